/*
 * Tests DiskScanner::scanDownloads, which lists files in a Downloads folder last modified before a
 * cutoff of 180 calendar days before an injected now, largest first. Installer and archive names
 * get their own detail text. The fixture writes files with chosen modification times through touch
 * and builds scanners with a fixed clock and a runner that waits for every command. Further tests
 * replace find with fake scripts to check that a failed or unreadable listing, or an entry whose
 * details cannot be read, marks the scan incomplete while gone entries and dangling links do not.
 */
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Files/ScopedTimeZone.h"
#include "Support/FakeTool.h"
#include "Support/FlagOverlay.h"
#include "Support/PatientRunner.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

constexpr std::int64_t kDownloadsNow = 1736938800;     // 2025-01-15 12:00 CET
constexpr std::int64_t kDownloadsCutoff = 1721383200;  // 180 calendar days earlier: 2024-07-19 12:00 CEST

class OldDownloadsFixture : public ::testing::Test {
protected:
    // A file of `size` bytes last modified at `seconds1970`, dated with touch -d.
    std::string download(const std::string& name, std::int64_t size, std::int64_t seconds1970) {
        // The content is size copies of 'x', so the scanned size equals the requested size.
        const std::string path = dir_.writeFile("Downloads/" + name, std::string(static_cast<std::size_t>(size), 'x'));
        // touch -d with an @ prefix takes seconds since 1970 and sets the file's modification time
        // to that instant. The 10 is the command's time limit.
        const auto touched =
            DiskScanner().runCommand("/usr/bin/touch", {"-d", "@" + std::to_string(seconds1970), path}, 10);
        EXPECT_EQ(touched.status, 0) << touched.error;
        return path;
    }
    DiskScanner scanner() {
        // The temporary folder acts as home, so its Downloads subfolder is the one scanned.
        DiskScanner::Dependencies dependencies{.home = dir_.path()};
        // Every listing here finishes: the product's 5-second limit is not what is tested.
        dependencies.runCommand = testing::PatientRunner();
        // The clock is pinned to kDownloadsNow, so the cutoff is always the same instant whatever
        // the real date.
        dependencies.personal.now = [] { return Date(std::chrono::seconds(kDownloadsNow)); };
        return DiskScanner(std::move(dependencies));
    }

    testing::TempDir dir_;
};

TEST_F(OldDownloadsFixture, ListsFilesUntouchedFor180CalendarDaysLargestFirst) {
    testing::ScopedTimeZone rome("Europe/Rome");
    if (!rome.available()) GTEST_SKIP() << "no time-zone data";
    const std::int64_t day = 86400;
    // The cases around the cutoff: exactly.pdf, at the cutoff itself, is not old; photo.jpg, one
    // second earlier, is old.
    download("Setup.DMG", 40, kDownloadsCutoff - day);
    download("Archive.Tar.GZ", 30, kDownloadsCutoff - 200 * day);
    download("photo.jpg", 20, kDownloadsCutoff - 1);
    download("exactly.pdf", 50, kDownloadsCutoff);
    download("summer-time.txt", 50, kDownloadsCutoff + 1800);  // 180 × 86,400 s would call it old
    // The zero-byte file, the dataless cloud file, the file in a subfolder and the symlink are all
    // expected to be left out even though they are old enough.
    download("empty.zip", 0, kDownloadsCutoff - day);
    download("cloud.pkg", 60, kDownloadsCutoff - day);
    download("Folder/inside.zip", 70, kDownloadsCutoff - day);
    const std::string old = download("old.bin", 10, kDownloadsCutoff - day);
    ASSERT_EQ(::symlink(old.c_str(), (dir_ / "Downloads/link.dmg").c_str()), 0);
    testing::FlagOverlay overlay({{dir_ / "Downloads/cloud.pkg", MacFileFlag::SF_DATALESS}});

    auto personal = scanner();
    // The trailing slash on the folder path must not change the result.
    const auto scan = personal.scanDownloads(dir_ / "Downloads/");
    EXPECT_TRUE(scan.isComplete);
    const std::string installer = "Installer o archivio non usato da oltre 6 mesi";
    const std::string plain = "Non modificato da oltre 6 mesi";
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Setup.DMG", installer}, {"Archive.Tar.GZ", installer}, {"photo.jpg", plain}, {"old.bin", plain}};
    ASSERT_EQ(scan.items.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& item = scan.items[i];
        EXPECT_EQ(item.path, dir_ / "Downloads/" + expected[i].first);
        EXPECT_EQ(item.detail, expected[i].second) << item.path;
        EXPECT_EQ(item.kind, ToolKind::downloads);
        EXPECT_FALSE(item.residualKind);
        EXPECT_TRUE(item.modifiedAt.has_value());
    }
    EXPECT_EQ(scan.items.front().size, 40);
    EXPECT_EQ(scan.items.front().modifiedAt, Date(std::chrono::seconds(kDownloadsCutoff - day)));
}

TEST_F(OldDownloadsFixture, AListingThatFailedOrCouldNotBeReadIsIncomplete) {
    download("old.dmg", 10, kDownloadsCutoff - 86400);
    struct Case {
        std::string name;
        std::string body;
        std::size_t items;
    };
    // The fake find prints NUL-terminated paths under its first argument, the folder. A non-zero
    // exit keeps what was printed but marks the scan incomplete. An undecodable name discards the
    // whole listing, and a killed listing gives nothing.
    const std::vector<Case> cases = {
        {"exit 1 after printing", "printf '%s/old.dmg\\0' \"$1\"; exit 1", 1},
        {"a name that is not UTF-8", "printf '%s/old.dmg\\0%s/\\377\\0' \"$1\" \"$1\"", 0},
        {"killed", "kill -9 $$", 0},
    };
    for (const auto& c : cases) {
        // The case index makes each fake tool's file name distinct.
        const testing::FakeTool find(dir_.path(), "find-" + std::to_string(&c - cases.data()), c.body);
        // For this scope, calls to /usr/bin/find run the fake script instead.
        ScopedToolOverrides tools({{"/usr/bin/find", find.path()}});
        auto personal = scanner();
        const auto scan = personal.scanDownloads(dir_ / "Downloads");
        EXPECT_FALSE(scan.isComplete) << c.name;
        EXPECT_EQ(scan.items.size(), c.items) << c.name;
    }
    // An empty folder listed completely is complete.
    dir_.makeDirectory("Empty");
    auto personal = scanner();
    const auto empty = personal.scanDownloads(dir_ / "Empty");
    EXPECT_TRUE(empty.isComplete);
    EXPECT_TRUE(empty.items.empty());
}

// A listed file whose details cannot be read (here a link loop on its way) may be an old download:
// the list covers the rest only. One that is gone, or is a link rather than a file, is skipped
// on purpose and leaves the list complete.
TEST_F(OldDownloadsFixture, AListedFileWhoseDetailsCannotBeReadMakesTheListIncomplete) {
    const std::string old = download("old.dmg", 10, kDownloadsCutoff - 86400);
    const std::string folder = dir_ / "Downloads";
    // A link pointing to itself makes any path through it fail with a loop error when its details
    // are read.
    ASSERT_EQ(::symlink("loop", (folder + "/loop").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (folder + "/dangling.dmg").c_str()), 0);
    struct Case {
        std::string name;
        std::string listed;  // the entry the listing names beside old.dmg
        bool complete;
    };
    const std::vector<Case> cases = {
        {"behind a link loop", "loop/inside.dmg", false},
        {"gone since the listing", "vanished.dmg", true},
        {"a dangling link", "dangling.dmg", true},
    };
    // Each case lists old.dmg plus one other entry. Only the entry behind the loop makes the scan
    // incomplete, and in every case old.dmg is the single item.
    for (const auto& c : cases) {
        const testing::FakeTool find(dir_.path(), "find-listed-" + std::to_string(&c - cases.data()),
                                     "printf '%s/old.dmg\\0%s/" + c.listed + "\\0' \"$1\" \"$1\"");
        ScopedToolOverrides tools({{"/usr/bin/find", find.path()}});
        auto personal = scanner();
        const auto scan = personal.scanDownloads(folder);
        EXPECT_EQ(scan.isComplete, c.complete) << c.name;
        ASSERT_EQ(scan.items.size(), 1U) << c.name;
        EXPECT_EQ(scan.items[0].path, old) << c.name;
    }
}

}  // namespace
}  // namespace corvane
