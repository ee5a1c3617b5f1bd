/*
 * Exercises LargeFileWalk::walk, which takes a root, a home folder, a minimum size and an optional
 * stop token and returns items plus failures. The tests check that the size threshold is inclusive
 * and that links, hidden entries and package contents are left out. A root that the rules exclude,
 * that is cancelled or that is missing turns into a single failure rather than an empty result.
 * Entries that an unprivileged user cannot examine are run in a forked child as nobody and must
 * show up as failures.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/LargeFileWalk.h"
#include "Corvane/Platform/FileFlags.h"
#include "Support/DropPrivileges.h"
#include "Support/FlagOverlay.h"
#include "Support/ForkedRun.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace P = PersonalScanPlanner;

// Flattens an outcome into lines relative to base, items first and then failures, so the
// expectations also fix their order. A failure on the base itself gives an empty relative path,
// hence the double space in the cancelled case.
std::vector<std::string> walkLines(const LargeFileWalk::Outcome& outcome, const std::string& base) {
    std::vector<std::string> lines;
    for (const auto& item : outcome.items)
        lines.push_back(item.path.substr(base.size()) + " " + std::to_string(item.size));
    for (const auto& failure : outcome.failures) {
        lines.push_back("failure " + failure.url.substr(base.size()) + " " + P::describe(failure.reason));
    }
    return lines;
}

TEST(LargeFileWalk, ReportsLargeFilesAndSkipsLinksHiddenEntriesAndPackageContents) {
    testing::TempDir dir;
    dir.writeFile("Disk/a/exact.bin", std::string(100, 'x'));
    dir.writeFile("Disk/a/small.bin", std::string(99, 'x'));
    dir.writeFile("Disk/b/cloud.mov", std::string(300, 'x'));
    dir.writeFile("Disk/b/flagged.mov", std::string(300, 'x'));
    dir.writeFile("Disk/Essay.rtfd/TXT.rtf", std::string(300, 'x'));
    dir.writeFile("Disk/.Trashes/old.bin", std::string(300, 'x'));
    dir.writeFile("Disk/Pods.framework/lib.bin", std::string(300, 'x'));
    dir.writeFile("Disk/vendor/lib.bin", std::string(300, 'x'));
    ASSERT_EQ(::symlink((dir / "Disk/a/exact.bin").c_str(), (dir / "Disk/a/link.bin").c_str()), 0);
    testing::FlagOverlay overlay(
        {{dir / "Disk/b/cloud.mov", MacFileFlag::SF_DATALESS}, {dir / "Disk/b/flagged.mov", MacFileFlag::UF_HIDDEN}});
    // With a minimum of 100, exact.bin at 100 bytes is kept and small.bin at 99 is dropped. The
    // walk also leaves out the link, the flagged and dotted hidden entries, the contents of .rtfd
    // and .framework folders, and vendor/lib.bin.
    const auto outcome = LargeFileWalk::walk(dir / "Disk", "/nonexistent/home", 100);
    // A dataless file is reported with its size: the walk reads status, not content.
    EXPECT_EQ(walkLines(outcome, dir / "Disk"), (std::vector<std::string>{"/a/exact.bin 100", "/b/cloud.mov 300"}));
}

// Each folder in turn is the walk's root, with a minimum of 1. A root that the rules exclude as a
// whole yields exactly one excludedByPolicy failure for itself and no items, not a silently empty
// list.
TEST(LargeFileWalk, AFolderTheRulesExcludeWholeIsAFailure) {
    testing::TempDir dir;
    const std::string home = dir.makeDirectory("home");
    for (const char* folder : {"home/.cache/x", "home/web/node_modules/pkg", "home/Tools/Foo.app/Contents",
                               "home/Library/Caches", "Volumes/.hidden/disk"}) {
        dir.writeFile(std::string(folder) + "/big.bin", std::string(300, 'x'));
        const auto outcome = LargeFileWalk::walk(dir / folder, home, 1);
        EXPECT_EQ(walkLines(outcome, dir.path()),
                  std::vector<std::string>{"failure /" + std::string(folder) + " excludedByPolicy"})
            << folder;
    }
}

TEST(LargeFileWalk, AStoppedWalkSaysSo) {
    testing::TempDir dir;
    dir.writeFile("Disk/big.bin", std::string(300, 'x'));
    std::stop_source stop;
    // The stop is requested before the walk begins, so the walk reports a cancelled, incomplete
    // result on the root instead of any items.
    stop.request_stop();
    const auto outcome = LargeFileWalk::walk(dir / "Disk", "/nonexistent/home", 1, stop.get_token());
    EXPECT_EQ(walkLines(outcome, dir / "Disk"), std::vector<std::string>{"failure  workerIncomplete(cancelled)"});
    // A root that does not exist is a metadataUnavailable failure, not an empty success.
    EXPECT_EQ(walkLines(LargeFileWalk::walk(dir / "missing", "/h", 1), dir.path()),
              std::vector<std::string>{"failure /missing metadataUnavailable"});
}

// Entries an ordinary user cannot examine are failures, not silent gaps: a folder it may list
// but not search (each entry's status fails) and a folder it may not open.
TEST(LargeFileWalk, EntriesThatCannotBeReadAreFailures) {
    if (!testing::canDropPrivileges()) GTEST_SKIP() << "needs to switch to another user";
    testing::TempDir dir;
    // Opens the temporary folder to others so that the nobody user can reach the Disk tree at all.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    dir.writeFile("Disk/Open/big.bin", std::string(300, 'x'));
    dir.writeFile("Disk/Listable/secret.bin", std::string(300, 'x'));
    dir.writeFile("Disk/Closed/secret.bin", std::string(300, 'x'));
    // Mode 0744 gives others read but not search permission: the names can be listed, but each
    // entry's status fails, so the failure falls on secret.bin.
    ASSERT_EQ(::chmod((dir / "Disk/Listable").c_str(), 0744), 0);
    // Mode 0700 shuts others out completely, so the failure falls on the Closed folder itself.
    ASSERT_EQ(::chmod((dir / "Disk/Closed").c_str(), 0700), 0);
    // The walk runs in a child switched to nobody, and its lines come back through the out
    // descriptor as text.
    const auto run = testing::runForked(
        [&](int out) {
            const auto outcome = LargeFileWalk::walk(dir / "Disk", "/nonexistent/home", 1);
            std::string text;
            for (const auto& line : walkLines(outcome, dir / "Disk")) text += line + "\n";
            testing::writeString(out, text);
        },
        testing::ForkedIdentity{testing::kNobodyID, testing::kNobodyID});
    // The output is compared only if the child exited normally with status 0; otherwise the output
    // is shown.
    ASSERT_TRUE(run.exited && run.exitStatus == 0) << run.output;
    EXPECT_EQ(run.output,
              "/Open/big.bin 300\n"
              "failure /Closed metadataUnavailable\n"
              "failure /Listable/secret.bin metadataUnavailable\n");
}

}  // namespace
}  // namespace corvane
