/*
 * Tests the administrator-run measurement of protected cache folders. For each path, shellCommand
 * writes a du line followed by a printf line that reports du's exit status under a marker.
 * authorizationScript wraps that text in an AppleScript do shell script with administrator
 * privileges, and parse reads the output back into one DiskUsageMeasurement per expected path.
 * DiskScanner joins these steps: it runs the script through a replaceable runner, turns
 * measurements into cleanup rows, and turns each kind of failed answer into its own error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/ProtectedCacheMeasurement.h"
#include "Support/AdministratorAnswers.h"
#include "Support/DemoMac.h"
#include "Support/FakeOsascript.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace protectedCacheMeasurementTests {

namespace fs = std::filesystem;
using State = DiskMeasurementState;

// These are the paths parse is told to expect. Results come back in this order, and lines for any
// other path are ignored.
const std::vector<std::string> kPaths = {"/S/core", "/L/icons"};

// Sizes are read in KiB and multiplied by 1024. A path is complete only with exactly one size line
// and one status line of 0, in either order. Status 1 with a size of 7 gives partial at 7168
// bytes, while status 2 with a size of 0 gives unavailable. A duplicate line, an extra or empty
// field, or a value that is not a plain number spoils that path to unavailable with size 0.
TEST(ProtectedCacheMeasurementTests, ParsesStrictly) {
    struct Case {
        std::string name;
        std::string output;
        DiskUsageMeasurement first;
        DiskUsageMeasurement second;
    };
    // Built from the class's own marker, so the cases follow whatever value it holds.
    const std::string m = std::string(ProtectedCacheMeasurement::kStatusMarker);
    // Status must lie in 0 to 255. The size 9007199254740992, which is 2^53, is refused, while one
    // less is accepted. A leading space, hex or a unit suffix is not a number, yet "+0" in the
    // last case but one counts as status 0. Lines may end in a line feed, a carriage return or
    // both; blank and short lines are skipped, and the last line needs no ending.
    const Case cases[] = {
        {"both complete", "12\t/S/core\n" + m + "\t/S/core\t0\n3\t/L/icons\n" + m + "\t/L/icons\t0\n",
         {"/S/core", 12 * 1024, State::complete}, {"/L/icons", 3 * 1024, State::complete}},
        {"carriage returns", "12\t/S/core\r" + m + "\t/S/core\t0\r3\t/L/icons\r" + m + "\t/L/icons\t0",
         {"/S/core", 12 * 1024, State::complete}, {"/L/icons", 3 * 1024, State::complete}},
        {"CRLF and blank lines", "\r\n12\t/S/core\r\n\r\n" + m + "\t/S/core\t0\r\n0\t/L/icons\r\n" + m + "\t/L/icons\t0\r\n",
         {"/S/core", 12 * 1024, State::complete}, {"/L/icons", 0, State::complete}},
        {"partial read, nothing printed", "7\t/S/core\n" + m + "\t/S/core\t1\n" + m + "\t/L/icons\t1\n",
         {"/S/core", 7 * 1024, State::partial}, {"/L/icons", 0, State::unavailable}},
        {"size without status", "7\t/S/core\n" + m + "\t/L/icons\t0\n0\t/L/icons\n",
         {"/S/core", 0, State::unavailable}, {"/L/icons", 0, State::complete}},
        {"zero size, failed status", "0\t/S/core\n" + m + "\t/S/core\t2\n", {"/S/core", 0, State::unavailable},
         {"/L/icons", 0, State::unavailable}},
        {"two status lines", "1\t/S/core\n" + m + "\t/S/core\t0\n" + m + "\t/S/core\t0\n",
         {"/S/core", 0, State::unavailable}, {"/L/icons", 0, State::unavailable}},
        {"two size lines", "1\t/S/core\n2\t/S/core\n" + m + "\t/S/core\t0\n", {"/S/core", 0, State::unavailable},
         {"/L/icons", 0, State::unavailable}},
        {"status out of range", "1\t/S/core\n" + m + "\t/S/core\t256\n1\t/L/icons\n" + m + "\t/L/icons\t-1\n",
         {"/S/core", 0, State::unavailable}, {"/L/icons", 0, State::unavailable}},
        {"size at the limit", "9007199254740992\t/S/core\n" + m + "\t/S/core\t0\n9007199254740991\t/L/icons\n" + m +
                                  "\t/L/icons\t0\n",
         {"/S/core", 0, State::unavailable}, {"/L/icons", 9007199254740991 * 1024, State::complete}},
        {"extra fields and empty fields", "1\t/S/core\t\n" + m + "\t/S/core\t0\n" + m + "\t/L/icons\t\t0\n1\t/L/icons\n",
         {"/S/core", 0, State::unavailable}, {"/L/icons", 0, State::unavailable}},
        {"not numbers", " 1\t/S/core\n" + m + "\t/S/core\t0x0\n1k\t/L/icons\n" + m + "\t/L/icons\t0\n",
         {"/S/core", 0, State::unavailable}, {"/L/icons", 0, State::unavailable}},
        {"other paths and short lines ignored", "5\t/other\n" + m + "\t/other\tx\n" + m + "\njunk\n4\t/S/core\n" + m +
                                                    "\t/S/core\t+0\n",
         {"/S/core", 4 * 1024, State::complete}, {"/L/icons", 0, State::unavailable}},
        {"empty", "", {"/S/core", 0, State::unavailable}, {"/L/icons", 0, State::unavailable}},
    };
    // Every case, empty output included, gets one entry per expected path.
    for (const auto& c : cases) {
        const auto measurements = ProtectedCacheMeasurement::parse(c.output, kPaths);
        ASSERT_EQ(measurements.size(), 2u) << c.name;
        EXPECT_EQ(measurements[0], c.first) << c.name;
        EXPECT_EQ(measurements[1], c.second) << c.name;
    }
}

// Each single quote is closed, escaped and reopened as '\''. Every path gets du -P -skx with its
// errors discarded, then a printf of the marker, the path and du's exit status. The lines are
// joined by line feeds, with none after the last.
TEST(ProtectedCacheMeasurementTests, ScriptText) {
    EXPECT_EQ(ProtectedCacheMeasurement::shellCommand({"/a/it's", "/b"}),
              "/usr/bin/du -P -skx '/a/it'\\''s' 2>/dev/null\n"
              "/usr/bin/printf '__CORVANE_PROTECTED_CACHE_STATUS__\\t%s\\t%d\\n' '/a/it'\\''s' \"$?\"\n"
              "/usr/bin/du -P -skx '/b' 2>/dev/null\n"
              "/usr/bin/printf '__CORVANE_PROTECTED_CACHE_STATUS__\\t%s\\t%d\\n' '/b' \"$?\"");
    // Inside the AppleScript string, backslashes are doubled, double quotes are escaped and each
    // line break is written as \n, so the shell receives the same text as above.
    EXPECT_EQ(ProtectedCacheMeasurement::authorizationScript({"/b"}),
              "do shell script \"/usr/bin/du -P -skx '/b' 2>/dev/null\\n"
              "/usr/bin/printf '__CORVANE_PROTECTED_CACHE_STATUS__\\\\t%s\\\\t%d\\\\n' '/b' \\\"$?\\\"\""
              " with administrator privileges");
    // With a Mac root in scope, paths() gives the two cache folders under that root, in this
    // order.
    testing::TempDir dir("corvane-protected");
    const testing::ScopedMacRoot root(dir.path());
    EXPECT_EQ(ProtectedCacheMeasurement::paths(),
              (std::vector<std::string>{dir / "System/Library/Caches/com.apple.coresymbolicationd",
                                        dir / "Library/Caches/com.apple.iconservices.store"}));
}

// The real script through the fake osascript and GNU du, on a Mac root whose folder name
// would break any quoting mistake.
TEST(ProtectedCacheMeasurementTests, MeasuresThroughThePromptWithRealDu) {
    // The root's name holds single and double quotes, $HOME, backticks and a backslash, each of
    // which would change the result if quoting failed at either the shell or the AppleScript
    // level.
    testing::TempDir dir("corvane-protected");
    const std::string root = dir / "mac 'q' \"d\" $HOME `x` \\n";
    const std::string core = root + "/System/Library/Caches/com.apple.coresymbolicationd";
    fs::create_directories(core + "/sub");
    // 300 KiB of data, so the measured size must reach at least that.
    std::ofstream(core + "/sub/blob", std::ios::binary) << std::string(300 * 1024, 'c');
    const testing::ScopedMacRoot macRoot(root);
    const testing::FakeOsascript osascript(dir / "fake", dir / "sandbox");
    // For this scope, the scanner's tools are the fake ones.
    const ScopedToolOverrides tools(osascript.toolOverrides());

    DiskScanner scanner;
    const std::vector<CleanupItem> rows = scanner.measureProtectedCleanupCachesWithAuthorization();
    ASSERT_EQ(rows.size(), 2u);
    // du run directly on the same folder gives the expected KiB count.
    const testing::ProgramRun du = testing::runProgram("/usr/bin/du", {"-P", "-skx", core});
    ASSERT_EQ(du.status, 0);
    EXPECT_EQ(rows[0].path, core);
    EXPECT_EQ(rows[0].size, std::stoll(du.output) * 1024);
    EXPECT_GE(rows[0].size, 300 * 1024);
    EXPECT_EQ(rows[0].measurementState, State::complete);
    EXPECT_EQ(rows[1].path, root + "/Library/Caches/com.apple.iconservices.store");
    EXPECT_EQ(rows[1].size, 0);
    EXPECT_EQ(rows[1].measurementState, State::unavailable);  // missing: du printed nothing
    // The measured rows are for showing only: not removable, not marked for administrator removal,
    // and with no name key, cache root, date or note.
    for (const auto& row : rows) {
        EXPECT_EQ(row.category, CleanupCategory::systemCaches);
        EXPECT_FALSE(row.isRemovable);
        EXPECT_FALSE(row.requiresAdministratorRemoval);
        EXPECT_FALSE(row.displayNameKey || row.cacheRootPath || row.modifiedAt || row.removalNoteKey);
    }
    // One prompt serves both paths, and its text equals authorizationScript() called with no
    // paths.
    ASSERT_EQ(osascript.scripts().size(), 1u);
    EXPECT_EQ(osascript.scripts()[0], ProtectedCacheMeasurement::authorizationScript());
}

// The runner is replaced by a lambda that returns a fixed answer and records the time limit it was
// given.
TEST(ProtectedCacheMeasurementTests, PromptOutcomes) {
    struct Case {
        CommandResult answer;
        std::string domain;
        std::int64_t code;
    };
    // A launch failure and an ordinary failed run both become fileReadNoPermission, and a cancel
    // by the runner becomes code 1 in the cancellation domain. The same cancel text counts as the
    // user's cancel only in the third field of the answer, not in the second.
    const Case cases[] = {
        // An unanswered prompt ended by the time limit is no cancel: the user did not decline.
        {{kCommandTimedOut, "", ""}, AdministratorPrompt::kDomain, AdministratorPrompt::TimedOut().code()},
        {{1, "", "0:12: execution error: User canceled. (-128)"}, kCocoaErrorDomain, CocoaCode::userCancelled},
        {{1, "User canceled. (-128)", ""}, kCocoaErrorDomain, CocoaCode::fileReadNoPermission},
        {{1, "", "0:12: execution error: du: failed (1)"}, kCocoaErrorDomain, CocoaCode::fileReadNoPermission},
        {{kCommandLaunchFailed, "", ""}, kCocoaErrorDomain, CocoaCode::fileReadNoPermission},
        {{kCommandCancelled, "", ""}, kCancellationErrorDomain, 1},
    };
    testing::TempDir dir("corvane-protected");
    const testing::FakeOsascript osascript(dir / "fake", dir / "sandbox");
    const ScopedToolOverrides tools(osascript.toolOverrides());
    for (const auto& c : cases) {
        double timeout = 0;
        DiskScanner scanner(DiskScanner::Dependencies{
            [&](const std::string&, const std::vector<std::string>&, double seconds, std::stop_token) {
                timeout = seconds;
                return c.answer;
            },
            dir.path()});
        // Every answer here is a failure, so the call must throw.
        try {
            scanner.measureProtectedCleanupCachesWithAuthorization();
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), c.domain) << c.answer.error << c.answer.output;
            EXPECT_EQ(error.code(), c.code) << c.answer.error << c.answer.output;
        }
        // Every prompt is given a limit of 120.
        EXPECT_EQ(timeout, 120);
    }
    // Every kind of answer, each told as what it was.
    for (const testing::AdministratorAnswer& answer : testing::administratorAnswers()) {
        SCOPED_TRACE(answer.name);
        DiskScanner scanner(DiskScanner::Dependencies{
            [&](const std::string&, const std::vector<std::string>&, double, std::stop_token) { return answer.answer; },
            dir.path()});
        const std::shared_ptr<const Error> error = testing::thrownError([&] { scanner.measureProtectedCleanupCachesWithAuthorization(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(AdministratorPrompt::statusOutcome(*error), answer.outcome) << error->description();
        EXPECT_EQ(dynamic_cast<const AdministratorPrompt::TimedOut*>(error.get()) != nullptr, answer.timedOut);
    }
}

}  // namespace protectedCacheMeasurementTests
}  // namespace
}  // namespace corvane
