/*
 * Tests how the output of a personal discovery run (NUL-separated paths printed by find) is turned
 * into kept paths and a completion verdict. It also checks how listing and scan runs are
 * configured, lists one real folder with the system find, and refuses a fake find that prints more
 * than direct children. FakeTool and ScopedToolOverrides swap the find binary for a script where a
 * fixed output is needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace P = PersonalScanPlanner;
using PersonalDiscoveryProcess::parse;

// Builds the result of a run that launched, confirmed its end and had stdout read to the end. Each
// case then changes only the field it tests.
OwnedScanProcess::Result finishedRun(std::string output, std::int32_t status = 0) {
    OwnedScanProcess::Result result;
    result.output = std::move(output);
    result.launched = true;
    result.terminationConfirmed = true;
    result.exitStatus = status;
    result.stdoutComplete = true;
    return result;
}

// Each case gives a raw run and the paths, completion and terminated flag that parse must report
// for the root "/r/".
TEST(PersonalDiscoveryParse, KeepsPathsBelowTheRootAndDecidesTheCompletion) {
    using namespace std::string_literals;
    struct Case {
        std::string name;
        OwnedScanProcess::Result run;
        std::vector<std::string> urls;
        P::Completion completion;
        bool terminated = true;
    };
    std::vector<Case> cases;
    // The s suffix makes a std::string that keeps its embedded NULs. A plain literal would stop at
    // the first "\0".
    cases.push_back({"complete", finishedRun("/r/a\0/r/b c\0"s), {"/r/a", "/r/b c"}, P::Completion::complete()});
    cases.push_back({"empty", finishedRun(""), {}, P::Completion::complete()});
    // The root itself counts as below the root. "/r/./x//y" is normalised to "/r/x/y", and "/r/"
    // is normalised to "/r".
    cases.push_back({"the root itself and spellings",
                     finishedRun("/r\0/r/./x//y\0/r/\0"s),
                     {"/r", "/r/x/y", "/r"},
                     P::Completion::complete()});
    // A record with no closing NUL is dropped, and the whole output is marked invalid, while the
    // earlier records are kept.
    cases.push_back({"unfinished last record", finishedRun("/r/a\0/r/b"s), {"/r/a"}, P::Completion::invalidOutput()});
    cases.push_back({"no NUL at all", finishedRun("/r/a"), {}, P::Completion::invalidOutput()});
    // "/rx/b" shares the root's letters but is not below it; "/r/../etc" climbs out of it. Both
    // are dropped and the output is marked invalid.
    cases.push_back(
        {"outside the root", finishedRun("/r/a\0/rx/b\0/r/../etc\0"s), {"/r/a"}, P::Completion::invalidOutput()});
    cases.push_back({"relative record", finishedRun("r/a\0/r/b\0"s), {"/r/b"}, P::Completion::invalidOutput()});
    // One name that is not UTF-8 (legal on Linux) is dropped alone.
    cases.push_back(
        {"not UTF-8", finishedRun("/r/a\0/r/\xff\xfe.mov\0/r/c\0"s), {"/r/a", "/r/c"}, P::Completion::invalidOutput()});
    {
        // "\xc3" opens a two-byte sequence that never ends. Invalid output outranks the exit
        // status 1.
        auto run = finishedRun("/r/a\0/r/\xc3\0"s, 1);
        cases.push_back({"not UTF-8 outranks a failure", run, {"/r/a"}, P::Completion::invalidOutput()});
    }
    // A status of 1 alone keeps every well-formed path and reports commandFailed(1).
    cases.push_back({"exit 1 keeps its paths", finishedRun("/r/a\0"s, 1), {"/r/a"}, P::Completion::commandFailed(1)});
    {
        auto run = finishedRun("/r/a\0"s);
        run.stdoutComplete = false;
        cases.push_back({"output not read to its end", run, {"/r/a"}, P::Completion::invalidOutput()});
    }
    {
        auto run = finishedRun("/r/a\0"s);
        run.outputLimitExceeded = true;
        cases.push_back({"output limit", run, {"/r/a"}, P::Completion::invalidOutput()});
    }
    {
        auto run = finishedRun("/r/a\0"s);
        run.cancelled = true;
        run.timedOut = true;
        run.exitStatus = 15;
        // With both flags set, cancelled outranks timed out.
        cases.push_back({"cancelled and timed out", run, {"/r/a"}, P::Completion::cancelled()});
    }
    {
        auto run = finishedRun("/r/a\0/r/b"s);
        run.timedOut = true;
        run.exitStatus = 15;
        cases.push_back({"timed out", run, {"/r/a"}, P::Completion::timedOut()});
    }
    {
        // A default result has launched false, so no paths and commandFailed(-1).
        OwnedScanProcess::Result run;
        run.terminationConfirmed = true;
        cases.push_back({"not launched", run, {}, P::Completion::commandFailed(-1)});
    }
    {
        auto run = finishedRun("/r/a\0"s);
        run.terminationConfirmed = false;
        run.exitStatus.reset();
        // This is the only case where terminated is false: the end was not confirmed. The paths
        // read so far are still returned.
        cases.push_back({"end not confirmed", run, {"/r/a"}, P::Completion::commandFailed(-1), false});
    }
    {
        auto run = finishedRun("");
        run.exitStatus.reset();
        cases.push_back({"no exit status", run, {}, P::Completion::commandFailed(-1)});
    }
    for (const auto& c : cases) {
        const auto read = parse(c.run, "/r/");
        EXPECT_EQ(read.urls, c.urls) << c.name;
        EXPECT_EQ(read.completion, c.completion) << c.name << ": " << P::describe(read.completion);
        EXPECT_EQ(read.terminated, c.terminated) << c.name;
    }
}

// The configuration builders resolve find through the tool overrides, so the fake path stands in
// for /usr/bin/find.
TEST(PersonalDiscoveryProcess, RunsAreConfiguredAsOwnedDiscoveryChildren) {
    testing::TempDir dir;
    const testing::FakeTool find(dir.path(), "find", "exit 0");
    ScopedToolOverrides tools({{"/usr/bin/find", find.path()}});
    // Asked with 9, the listing's timeout comes out as 5. The listing is limited to depth 1 and
    // prints NUL-separated names.
    const auto listing = PersonalDiscoveryProcess::listingConfiguration("/h", 9);
    EXPECT_EQ(listing.executable, find.path());
    EXPECT_EQ(listing.arguments, (std::vector<std::string>{"/h", "-mindepth", "1", "-maxdepth", "1", "-print0"}));
    EXPECT_EQ(listing.timeout, 5);
    EXPECT_EQ(listing.terminationGrace, 0.3);
    EXPECT_EQ(listing.killConfirmationTimeout, 1);
    EXPECT_EQ(listing.drainTimeout, 0.25);
    // The cap is 16777216 bytes, which is 16 MiB.
    EXPECT_EQ(listing.maximumOutputBytes, 16777216);
    EXPECT_EQ(listing.workload, OwnedScanProcess::Workload::personalDiscovery);
    // Scan timeouts above 30 come out as 30, and NaN gives 30. A smaller value such as 2 is kept.
    const auto scan = PersonalDiscoveryProcess::scanConfiguration("/h/a", {"-type", "f"}, 180);
    EXPECT_EQ(scan.arguments, (std::vector<std::string>{"/h/a", "-type", "f"}));
    EXPECT_EQ(scan.timeout, 30);
    EXPECT_EQ(PersonalDiscoveryProcess::scanConfiguration("/h/a", {}, std::nan("")).timeout, 30);
    EXPECT_EQ(PersonalDiscoveryProcess::scanConfiguration("/h/a", {}, 2).timeout, 2);
}

TEST(PersonalDiscoveryProcess, ListsOneFolderWithTheRealFind) {
    testing::TempDir dir;
    dir.writeFile("home/b.txt", "b");
    dir.writeFile("home/a folder/inner", "x");
    dir.writeFile("home/.hidden", "h");
    dir.writeFile("home/[x]*?\\", "odd");
    auto listing = PersonalDiscoveryProcess::listing(dir / "home", 5);
    std::sort(listing.names.begin(), listing.names.end());
    EXPECT_EQ(listing.names, (std::vector<std::string>{".hidden", "[x]*?\\", "a folder", "b.txt"}));
    EXPECT_EQ(listing.completion, P::Completion::complete());

    // A stop requested before the listing launches nothing.
    std::stop_source stop;
    // Stopped before the call, so the listing returns no names and a cancelled verdict.
    stop.request_stop();
    EXPECT_EQ(PersonalDiscoveryProcess::listing(dir / "home", 5, stop.get_token()),
              (P::DirectoryListing{{}, P::Completion::cancelled()}));
    // A missing folder: find says so with status 1.
    EXPECT_EQ(PersonalDiscoveryProcess::listing(dir / "missing", 5).completion, P::Completion::commandFailed(1));
}

// The fake find prints one child and one grandchild. The grandchild makes the whole listing
// invalid, so even the child "a" is discarded.
TEST(PersonalDiscoveryProcess, AListingThatPrintsAnythingButChildrenIsRefused) {
    testing::TempDir dir;
    dir.makeDirectory("home");
    const testing::FakeTool find(dir.path(), "find", "printf '%s/a\\0%s/a/b\\0' \"$1\" \"$1\"");
    ScopedToolOverrides tools({{"/usr/bin/find", find.path()}});
    EXPECT_EQ(PersonalDiscoveryProcess::listing(dir / "home", 5),
              (P::DirectoryListing{{}, P::Completion::invalidOutput()}));
}

}  // namespace
}  // namespace corvane
