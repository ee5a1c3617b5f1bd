/*
 * Checks how the scanner reads simulator runtimes and developer cleanup folders: parsing the JSON
 * that `xcrun simctl runtime list -j` prints into sorted records, the case-insensitive order that
 * sorts them, and running a fake xcrun installed through ScopedToolOverrides under a temporary Mac
 * root. RuntimeToolFixture builds that root inside a TempDir, and tests that need tool output call
 * useXcrun before they read records or seeds through DiskScannerTesting. The last tests keep a
 * place that is absent, which yields nothing, apart from one that cannot be reached, which yields
 * no record or seed but is put in the unreadable list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include <unicode/locid.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DeveloperCleanupLocations.h"
#include "Corvane/Scanner/LocalizedCaseInsensitiveOrder.h"
#include "Corvane/Shared/L10n.h"
#include "Support/DiskScannerTesting.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
// Lets gtest print records in failed EXPECT_EQ messages; gtest finds it by argument-dependent
// lookup, so it has to sit in namespace corvane beside the record's class, not in the anonymous
// namespace below.
void PrintTo(const DiskScanner::SimulatorRuntimeRecord& record, std::ostream* out) {
    *out << "{" << record.identifier << ", " << record.bundlePath << ", " << record.deletable << "}";
}

namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace developerCleanupTests {

using Record = DiskScanner::SimulatorRuntimeRecord;

// Both are in UUID form, so the parser accepts them as identifiers; kIOS is upper case, and one
// case below uses its lower-case spelling.
constexpr const char* kIOS = "0A1B2C3D-1111-4222-8333-444455556666";
constexpr const char* kWatch = "9F8E7D6C-AAAA-4BBB-8CCC-DDDDEEEEFFFF";

// ---- Parsing the runtime list ----

struct ParseCase {
    // Passed to SCOPED_TRACE, so a failing case names itself; `expected` lists the records in the
    // order the parser must return them.
    const char* label;
    std::string json;
    std::vector<Record> expected;
};

// The cases pin the rules: the member's key stands in for an absent or non-text identifier, but a
// text identifier that is not a UUID drops the record; deletable is false unless it is a JSON
// Boolean; bundle paths must be absolute text and come back standardized; output that is not a
// top-level object gives no records. In the first case "/a/watchOS" sorts before "/B/iOS" because
// case is ignored, although a byte compare would put 'B' first.
TEST(SimulatorRuntimeListTests, RecordsNeedABundlePathAndAUUIDAndSortCaseInsensitively) {
    const std::vector<ParseCase> cases = {
        {"two runtimes in case-insensitive path order",
         std::string(R"({"x":{"identifier":")") + kIOS + R"(","runtimeBundlePath":"/B/iOS.simruntime","deletable":true},)" +
             R"("y":{"identifier":")" + kWatch + R"(","runtimeBundlePath":"/a/watchOS.simruntime","deletable":false}})",
         {{kWatch, "/a/watchOS.simruntime", false}, {kIOS, "/B/iOS.simruntime", true}}},
        {"the member's key stands in for a missing identifier",
         std::string(R"({")") + kIOS + R"(":{"runtimeBundlePath":"/r/iOS.simruntime","deletable":true}})",
         {{kIOS, "/r/iOS.simruntime", true}}},
        {"a lower-case UUID key is a UUID too",
         R"({"0a1b2c3d-1111-4222-8333-444455556666":{"runtimeBundlePath":"/r/x.simruntime"}})",
         {{"0a1b2c3d-1111-4222-8333-444455556666", "/r/x.simruntime", false}}},
        {"a key that is no UUID without an identifier is skipped",
         R"({"iOS 17.5":{"runtimeBundlePath":"/r/iOS.simruntime","deletable":true}})", {}},
        {"an identifier that is no UUID is skipped even under a UUID key",
         std::string(R"({")") + kIOS + R"(":{"identifier":"iOS-17-5","runtimeBundlePath":"/r/iOS.simruntime"}})", {}},
        {"a non-text identifier falls back to the key",
         std::string(R"({")") + kIOS + R"(":{"identifier":17,"runtimeBundlePath":"/r/iOS.simruntime"}})",
         {{kIOS, "/r/iOS.simruntime", false}}},
        {"deletable must be a Boolean",
         std::string(R"({")") + kIOS + R"(":{"runtimeBundlePath":"/r/iOS.simruntime","deletable":"true"}})",
         {{kIOS, "/r/iOS.simruntime", false}}},
        {"bundle paths are standardized",
         std::string(R"({")") + kIOS + R"(":{"runtimeBundlePath":"/r/./Runtimes//iOS.simruntime/"}})",
         {{kIOS, "/r/Runtimes/iOS.simruntime", false}}},
        {"a bundle path that is not text is skipped",
         std::string(R"({")") + kIOS + R"(":{"runtimeBundlePath":["/r/iOS.simruntime"]}})", {}},
        {"a relative bundle path names nothing",
         std::string(R"({")") + kIOS + R"(":{"runtimeBundlePath":"iOS.simruntime"}})", {}},
        {"a member that is not an object is skipped", std::string(R"({")") + kIOS + R"(":"/r/iOS.simruntime"})", {}},
        {"an array at the top", R"([{"runtimeBundlePath":"/r/iOS.simruntime"}])", {}},
        {"not JSON", "xcrun: error: unable to find utility \"simctl\"", {}},
        {"empty output", "", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // The static parser is called on the text alone, with no tool run.
        EXPECT_EQ(DiskScanner::simulatorRuntimeRecords(test.json), test.expected);
    }
}

TEST(LocalizedCaseInsensitiveOrderTests, CaseIsIgnoredAccentsAreNot) {
    // A strict order: two strings equal ignoring case give false both ways, and an accented letter
    // sits right after its base letter ("e" < "é" < "f"), not after every ASCII letter as bytes
    // would put it.
    const LocalizedCaseInsensitiveOrder before;
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"/a/watchOS.simruntime", "/B/iOS.simruntime", true},
        {"/B/iOS.simruntime", "/a/watchOS.simruntime", false},
        {"alpha", "Zeta", true},
        {"Library", "library", false},  // equal ignoring case: neither goes first
        {"library", "Library", false},
        {"e", "é", true},
        {"é", "f", true},
        {"", "a", true},
    };
    for (const auto& [a, b, expected] : cases) {
        SCOPED_TRACE(a + " < " + b);
        EXPECT_EQ(before(a, b), expected);
    }
}

// The order is the application language's, not the process locale's: a Swedish process locale
// (where "ö" sorts after "z") does not change how an Italian application sorts.
TEST(LocalizedCaseInsensitiveOrderTests, FollowsTheApplicationLanguageNotTheProcessLocale) {
    // Both settings are process-wide; the results are kept in bools and the settings restored
    // before they are checked, so a failed expectation does not leave the Swedish locale or the
    // Italian override to later tests.
    L10n::setPreferredLanguagesOverride({"it"});
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("sv", "SE"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const LocalizedCaseInsensitiveOrder order;
    // Under Swedish rules "zebra" would come first; under Italian "ö" sorts with "o", so "östra"
    // comes first and this is false.
    const bool swedishFirst = order("zebra", "östra");
    const bool italianFirst = order("östra", "zebra");
    icu::Locale::setDefault(previous, status);
    L10n::setPreferredLanguagesOverride({});
    EXPECT_TRUE(italianFirst);
    EXPECT_FALSE(swedishFirst);
}

// ---- Running the developer tools ----

class RuntimeToolFixture : public ::testing::Test {
protected:
    // Members are built in declaration order, so the scanner is made while the Mac root under dir_
    // is in force, and destroyed in reverse, so the tool override goes away before the temporary
    // folder does.
    RuntimeToolFixture() : root_(dir_ / "mac") { dir_.makeDirectory("mac/Users"); }

    // An xcrun that prints `json` and exits with `status`.
    void useXcrun(const std::string& json, int status) {
        // Drops the earlier override before the new one is made, so two overrides for xcrun never
        // stand at once.
        tools_.reset();
        dir_.writeFile("tools/runtimes.json", json);
        // The script prints the JSON file and exits with the given status, so a test can pair
        // valid output with a failing exit.
        xcrun_ = std::make_unique<testing::FakeTool>(
            dir_.makeDirectory("tools"), "xcrun",
            "cat " + testing::shellQuoted(dir_ / "tools/runtimes.json") + "\nexit " + std::to_string(status));
        // The scanner looks up the Mac's /usr/bin/xcrun through ToolPaths, which this override
        // sends to the fake script.
        tools_ = std::make_unique<ScopedToolOverrides>(std::map<std::string, std::string>{{"/usr/bin/xcrun", xcrun_->path()}});
    }

    testing::TempDir dir_;
    testing::ScopedMacRoot root_;
    std::unique_ptr<testing::FakeTool> xcrun_;
    std::unique_ptr<ScopedToolOverrides> tools_;
    DiskScanner scanner_;
};

// Only the iOS bundle exists on disk, so the watchOS record is dropped; the kept record's path is
// the tool's Mac path mapped under dir_/mac, and the tool is run once with exactly these
// arguments.
TEST_F(RuntimeToolFixture, MacPathsAreMappedIntoTheMacRootAndMissingBundlesDropped) {
    const std::string runtimes = "/Library/Developer/CoreSimulator/Volumes/iOS_21F79/Library/Developer/CoreSimulator/"
                                 "Profiles/Runtimes";
    dir_.makeDirectory("mac" + runtimes + "/iOS 17.5.simruntime");
    useXcrun(std::string(R"({")") + kIOS + R"(":{"runtimeBundlePath":")" + runtimes +
                 R"(/iOS 17.5.simruntime","deletable":true},")" + kWatch + R"(":{"runtimeBundlePath":")" + runtimes +
                 R"(/watchOS 10.5.simruntime","deletable":true}})",
             0);
    const auto records = DiskScannerTesting::simulatorRuntimeRecords(scanner_);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (Record{kIOS, dir_ / ("mac" + runtimes + "/iOS 17.5.simruntime"), true}));
    ASSERT_EQ(xcrun_->calls().size(), 1u);
    EXPECT_EQ(xcrun_->calls()[0], (std::vector<std::string>{"simctl", "runtime", "list", "-j"}));
}

// The bundle exists and the JSON is valid, so the empty result comes from the exit status of 1
// alone.
TEST_F(RuntimeToolFixture, AFailingToolGivesNoRecordsEvenWithValidOutput) {
    dir_.makeDirectory("mac/r/iOS.simruntime");
    useXcrun(std::string(R"({")") + kIOS + R"(":{"runtimeBundlePath":"/r/iOS.simruntime","deletable":true}})", 1);
    EXPECT_TRUE(DiskScannerTesting::simulatorRuntimeRecords(scanner_).empty());
}

TEST_F(RuntimeToolFixture, WithoutTheDeveloperToolsThereAreNoRecords) {
    // The path is never created, so there is no xcrun to run.
    ScopedToolOverrides missing({{"/usr/bin/xcrun", dir_ / "tools/none"}});
    EXPECT_TRUE(DiskScannerTesting::simulatorRuntimeRecords(scanner_).empty());
}

// ---- Developer seeds ----

TEST_F(RuntimeToolFixture, DeveloperSeedsAreTheExistingFoldersOfTheTable) {
    const std::string home = MacRoot::current().home();
    dir_.makeDirectory("mac/Users/" + MacRoot::current().userName() + "/Library/Developer/Xcode/DerivedData");
    dir_.makeDirectory("mac/Users/" + MacRoot::current().userName() + "/Library/Developer/CoreSimulator/Caches");

    // Seeds come only for table folders that exist; the fields are compared by position as the
    // CleanupSeed struct lays them out.
    auto seeds = DiskScannerTesting::developerCleanupSeeds(scanner_, home, true);
    ASSERT_EQ(seeds.size(), 2u);  // no device support, no system simulator cache yet
    EXPECT_EQ(seeds[0], (DiskScannerTesting::CleanupSeed{home + "/Library/Developer/Xcode/DerivedData",
                                                         CleanupCategory::developer, false, true, false, std::nullopt}));
    EXPECT_EQ(seeds[1], (DiskScannerTesting::CleanupSeed{home + "/Library/Developer/CoreSimulator/Caches",
                                                         CleanupCategory::developer, false, true, true,
                                                         "Cache Xcode dell’utente"}));

    dir_.makeDirectory("mac/Library/Developer/CoreSimulator/Caches");
    // With the last argument false, the system simulator cache stays out even now that it exists;
    // with true it becomes the third seed.
    EXPECT_EQ(DiskScannerTesting::developerCleanupSeeds(scanner_, home, false).size(), 2u);
    seeds = DiskScannerTesting::developerCleanupSeeds(scanner_, home, true);
    ASSERT_EQ(seeds.size(), 3u);
    EXPECT_EQ(seeds[2], (DiskScannerTesting::CleanupSeed{DeveloperCleanupLocations::simulatorCacheRoot(),
                                                         CleanupCategory::systemCaches, false, false, false,
                                                         "Cache CoreSimulator di sistema"}));
    // The system cache root follows the Mac root, not the real /Library.
    EXPECT_EQ(DeveloperCleanupLocations::simulatorCacheRoot(), dir_ / "mac/Library/Developer/CoreSimulator/Caches");
}

// Only a place that is not there holds nothing. One the scan cannot reach (a link loop gives
// ELOOP even to root) may hold items: it gives no seed and is named, never taken for absent.
TEST_F(RuntimeToolFixture, ADeveloperFolderThatCannotBeReachedIsNamedNotSkipped) {
    const std::string home = MacRoot::current().home();
    const std::string derived = home + "/Library/Developer/Xcode/DerivedData";
    const std::string xcode = home + "/Library/Developer/Xcode";
    struct Row {
        const char* name;
        std::function<void()> make;
        bool seed;
        bool named;
    };
    // A file in place of the Xcode folder fails the lookup the way an absent folder does, so it is
    // neither seeded nor named; only the link loop is named.
    const Row rows[] = {
        {"a folder", [&] { std::filesystem::create_directories(derived); }, true, false},
        {"missing", [] {}, false, false},
        {"a file where a folder on the way should be",
         [&] {
             std::filesystem::create_directories(std::filesystem::path(xcode).parent_path());
             std::ofstream(xcode) << "x";
         },
         false, false},
        {"a link loop",
         [&] {
             std::filesystem::create_directories(xcode);
             // The relative link named DerivedData points at itself, so resolving it gives ELOOP.
             // A failing ASSERT here returns from the lambda only.
             ASSERT_EQ(::symlink("DerivedData", derived.c_str()), 0);
         },
         false, true},
    };
    for (const Row& row : rows) {
        // Clears what the previous row made, so each row starts with no Developer folder.
        std::filesystem::remove_all(home + "/Library/Developer");
        row.make();
        std::vector<std::string> unreadable;
        const auto seeds = DiskScannerTesting::developerCleanupSeeds(scanner_, home, true, &unreadable);
        const bool seeded = std::any_of(seeds.begin(), seeds.end(), [&](const auto& seed) { return seed.url == derived; });
        EXPECT_EQ(seeded, row.seed) << row.name;
        EXPECT_EQ(unreadable, row.named ? std::vector<std::string>{derived} : std::vector<std::string>{}) << row.name;
    }
}

TEST_F(RuntimeToolFixture, ARuntimeBundleThatCannotBeReachedIsNamedNotDropped) {
    dir_.makeDirectory("mac/r");
    // The iOS bundle is a link to itself, while the watchOS bundle is a real folder; unlike a
    // missing bundle, which is dropped silently, the looping one is put in the unreadable list.
    ASSERT_EQ(::symlink("iOS.simruntime", (dir_ / "mac/r/iOS.simruntime").c_str()), 0);
    dir_.makeDirectory("mac/r/watchOS.simruntime");
    useXcrun(std::string(R"({")") + kIOS + R"(":{"runtimeBundlePath":"/r/iOS.simruntime","deletable":true},")" + kWatch +
                 R"(":{"runtimeBundlePath":"/r/watchOS.simruntime","deletable":true}})",
             0);
    std::vector<std::string> unreadable;
    const auto records = DiskScannerTesting::simulatorRuntimeRecords(scanner_, &unreadable);
    EXPECT_EQ(records, (std::vector<Record>{{kWatch, dir_ / "mac/r/watchOS.simruntime", true}}));
    EXPECT_EQ(unreadable, std::vector<std::string>{dir_ / "mac/r/iOS.simruntime"});
}

}  // namespace developerCleanupTests
}  // namespace
}  // namespace corvane
