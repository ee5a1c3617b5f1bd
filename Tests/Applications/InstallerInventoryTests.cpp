/*
 * Exercises the installer inventory: it sorts single paths into installer rows, measures package
 * trees, recognises virtual-device folders, scans a chosen folder or the home folder, rechecks
 * rows before trashing them, and totals rows into a summary. Each test builds real files in a
 * temporary folder. FlagOverlay makes chosen paths report macOS file flags such as compressed or
 * dataless, which the temporary file system cannot set itself. Scans go through an injected
 * Environment whose runCommand records every call, answers mdfind with canned output and runs find
 * for real. The injected environment therefore lets tests check both which commands ran and which
 * rows came back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Applications/InstallerInventorySummary.h"
#include "Corvane/Applications/InstallerLocationPolicy.h"
#include "Corvane/Shared/Error.h"
#include "Support/FlagOverlay.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace installerInventoryTests {

using testing::FlagOverlay;
using testing::TempDir;
using Availability = InstallerAvailability;
using Measurement = InstallerMeasurementState;
using State = InstallerInventory::UbiquitousItemState;

// Bytes the file takes on disk, computed as st_blocks times 512. lstat reports on a link itself
// rather than its target. If lstat fails, the zeroed struct gives 0.
std::int64_t allocatedOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

// A file of `logical` bytes of which only the first byte is written (sparse where supported).
std::string sparseFile(const TempDir& dir, const std::string& relative, off_t logical) {
    // Writing one byte and then truncating up leaves, for example, 10000 logical bytes backed by a
    // single allocated block.
    const std::string path = dir.writeFile(relative, "x");
    ::truncate(path.c_str(), logical);
    return path;
}

// Bundle layout: an 8-byte Info.plist, a 700-byte Archive.bom and, unless withArchive is false, a
// 3000-byte Archive.pax.gz. The tests below expect no row when the archive is missing.
std::string legacyPackage(const TempDir& dir, const std::string& name, bool withArchive = true) {
    dir.writeFile(name + "/Contents/Info.plist", "<plist/>");
    dir.writeFile(name + "/Contents/Archive.bom", std::string(700, 'b'));
    if (withArchive) dir.writeFile(name + "/Contents/Archive.pax.gz", std::string(3000, 'p'));
    return dir / name;
}

// Each test gets a fresh temporary folder, so paths never collide between tests.
class InstallerItemTests : public ::testing::Test {
protected:
    TempDir dir{"corvane-installers"};
};

// Table-driven: each case builds its path only when the loop reaches it, so later cases can rely
// on files made by earlier ones.
TEST_F(InstallerItemTests, ClassifiesFilesByKindLayoutAndPlace) {
    struct Case {
        std::string name;
        std::function<std::string()> build;
        std::optional<Availability> availability;  // nullopt: no row
        Measurement measurement = Measurement::complete;
        bool removable = false;
    };
    // Both files start out sparse. Only the flag overlay below makes "compressed" read as local
    // instead of sparseLocal.
    const std::string sparse = sparseFile(dir, "Downloads/Sparse.dmg", 10000);
    const std::string compressed = sparseFile(dir, "Downloads/Compressed.dmg", 10000);
    const std::string dataless = dir.writeFile("Downloads/Cloud.xip", std::string(5000, 'c'));
    // A dataless file is expected to be cloudOnly and not removable, even though its 5000 bytes
    // are really on disk here.
    FlagOverlay flags({{compressed, MacFileFlag::UF_COMPRESSED}, {dataless, MacFileFlag::SF_DATALESS}});
    // Without real sparse files the sparseLocal expectation would be meaningless, so the test
    // stops here instead.
    ASSERT_LT(allocatedOf(sparse), 10000) << "the test folder's file system does not make sparse files";

    // Cases with no availability list only a name and a builder; the defaults for measurement and
    // removable are never read for them.
    const std::vector<Case> cases{
        {"disk image", [&] { return dir.writeFile("Downloads/Tool.dmg", std::string(9000, 'd')); },
         Availability::local, Measurement::complete, true},
        {"archive", [&] { return dir.writeFile("Downloads/Xcode.xip", std::string(9000, 'x')); }, Availability::local,
         Measurement::complete, true},
        {"upper-case extension", [&] { return dir.writeFile("Downloads/Setup.DMG", "d"); }, Availability::local,
         Measurement::complete, true},
        {"sparse disk image", [&] { return sparse; }, Availability::sparseLocal, Measurement::complete, true},
        {"sparse but compressed", [&] { return compressed; }, Availability::local, Measurement::complete, true},
        {"evicted to iCloud", [&] { return dataless; }, Availability::cloudOnly, Measurement::complete, false},
        {"flat package", [&] { return dir.writeFile("Downloads/Flat.pkg", std::string("xar!") + "rest"); },
         Availability::local, Measurement::complete, true},
        {"flat package of 3 bytes", [&] { return dir.writeFile("Downloads/Short.pkg", "xar"); }, std::nullopt},
        {"flat package with other magic", [&] { return dir.writeFile("Downloads/Zip.pkg", "PK\x03\x04"); },
         std::nullopt},
        {"package bundle", [&] { return legacyPackage(dir, "Downloads/Legacy.pkg"); }, Availability::local,
         Measurement::complete, true},
        {"package bundle without archive", [&] { return legacyPackage(dir, "Downloads/NoArchive.pkg", false); },
         std::nullopt},
        {"meta-package with README only",
         [&] {
             // A meta-package whose Packages folder holds nothing ending in .pkg gives no row.
             dir.writeFile("Downloads/Readme.mpkg/Contents/Info.plist", "<plist/>");
             dir.writeFile("Downloads/Readme.mpkg/Contents/Packages/README", "read me");
             return dir / "Downloads/Readme.mpkg";
         },
         std::nullopt},
        {"meta-package with a .PKG",
         [&] {
             dir.writeFile("Downloads/Suite.mpkg/Contents/Info.plist", "<plist/>");
             // The inner package is an empty directory with an upper-case extension, and it still
             // makes the meta-package qualify.
             dir.makeDirectory("Downloads/Suite.mpkg/Contents/Packages/Core.PKG");
             return dir / "Downloads/Suite.mpkg";
         },
         Availability::local, Measurement::complete, true},
        {"plain folder named .dmg", [&] { return dir.makeDirectory("Downloads/Folder.dmg"); }, std::nullopt},
        {"link to a disk image",
         [&] {
             // Points at Tool.dmg, which exists only because the "disk image" case ran earlier in
             // this vector. A link is rejected even when its target is a valid installer.
             std::filesystem::create_symlink(dir / "Downloads/Tool.dmg", dir / "Downloads/Link.dmg");
             return dir / "Downloads/Link.dmg";
         },
         std::nullopt},
        {"vanished", [&] { return dir / "Downloads/Gone.dmg"; }, std::nullopt},
        {"inside a virtual device", [&] { return dir.writeFile("avd/Pixel.AVD/userdata.img", "u"); }, std::nullopt},
        {"inside .android/avd", [&] { return dir.writeFile(".android/avd/disk.dmg", "u"); }, std::nullopt},
    };
    for (const auto& c : cases) {
        // Tags every failure in this iteration with the case name.
        SCOPED_TRACE(c.name);
        const std::string path = c.build();
        const auto row = InstallerInventory::installerItem(path);
        // Cases without an expected availability assert that no row at all is produced.
        if (!c.availability) {
            EXPECT_FALSE(row.has_value());
            continue;
        }
        ASSERT_TRUE(row.has_value());
        ASSERT_TRUE(row->installerMetadata);
        // Comparing through toString makes a failure print readable names instead of enum numbers.
        EXPECT_EQ(toString(row->installerMetadata->availability), toString(*c.availability));
        EXPECT_EQ(toString(row->installerMetadata->measurementState), toString(c.measurement));
        EXPECT_EQ(row->isRemovable, c.removable);
        EXPECT_EQ(row->category, CleanupCategory::installers);
        EXPECT_EQ(row->measurementState, DiskMeasurementState::complete);
        EXPECT_TRUE(row->modifiedAt.has_value());
        // The row size is the local allocated size, or 0 when that size is unknown.
        EXPECT_EQ(row->size, row->installerMetadata->localAllocatedSize.value_or(0));
    }
}

// A sparse image reports its full logical size separately from the blocks it really allocates.
TEST_F(InstallerItemTests, SparseSizesAndPackageTreeMeasurement) {
    const std::string sparse = sparseFile(dir, "Sparse.dmg", 10000);
    const auto row = InstallerInventory::installerItem(sparse);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->installerMetadata->logicalSize, 10000);
    EXPECT_EQ(row->installerMetadata->localAllocatedSize, allocatedOf(sparse));

    const std::string package = legacyPackage(dir, "Hard.pkg");
    ::link((package + "/Contents/Archive.pax.gz").c_str(), (package + "/Contents/Again.pax.gz").c_str());
    std::filesystem::create_symlink("/etc/passwd", package + "/Contents/Link");
    const auto measured = InstallerInventory::measureInstallerPackage(package);
    EXPECT_EQ(measured.logicalSize, 8 + 700 + 3000);  // the hard link and the link count nothing
    EXPECT_EQ(toString(measured.measurementState), "complete");
    // The expected allocation counts the two directories themselves as well as the three distinct
    // files. It leaves out the hard link and the symlink.
    const std::int64_t allocated = allocatedOf(package) + allocatedOf(package + "/Contents") +
                                   allocatedOf(package + "/Contents/Info.plist") +
                                   allocatedOf(package + "/Contents/Archive.bom") +
                                   allocatedOf(package + "/Contents/Archive.pax.gz");
    EXPECT_EQ(measured.localAllocatedSize, allocated);
}

// One dataless subfolder makes the package measurement partial. The logical size is then withheld
// rather than undercounted, and the row cannot be removed.
TEST_F(InstallerItemTests, HalfReadPackageIsPartialAndNotRemovable) {
    const std::string package = legacyPackage(dir, "Half.pkg");
    const std::string evicted = dir.makeDirectory("Half.pkg/Contents/Resources");
    FlagOverlay flags({{evicted, MacFileFlag::SF_DATALESS}});
    const auto row = InstallerInventory::installerItem(package);
    ASSERT_TRUE(row);
    EXPECT_EQ(toString(row->installerMetadata->measurementState), "partial");
    EXPECT_FALSE(row->installerMetadata->logicalSize.has_value());
    EXPECT_FALSE(row->isRemovable);
}

TEST_F(InstallerItemTests, UnreadableCandidatesStayVisibleButNotRemovable) {
    // The content starts with "xar!" so the file would pass the flat-package check if it could be
    // read.
    const std::string flat = dir.writeFile("Private/Locked.pkg", "xar!....", 0600);
    const std::string hidden = dir.writeFile("Closed/Inside.dmg", "d");
    // Closed to their owner too, when the tests run as one.
    ::chmod(flat.c_str(), 0);
    ::chmod((dir / "Closed").c_str(), 0);
    // The checks run in an unprivileged process, because a privileged one could read the files
    // anyway. Each nonzero return code names the first check that failed.
    const int code = testing::runUnprivileged([&] {
        const auto locked = InstallerInventory::installerItem(flat);
        if (!locked || locked->isRemovable) return 1;
        if (locked->installerMetadata->availability != Availability::unavailable) return 2;
        if (locked->installerMetadata->measurementState != Measurement::unavailable) return 3;
        const auto closed = InstallerInventory::installerItem(hidden);
        // The file inside the closed folder cannot even be stat'ed, yet it still appears as a row,
        // with size 0 and no modification date.
        if (!closed || closed->isRemovable || closed->size != 0 || closed->modifiedAt) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// The second argument of installerItem injects the iCloud state for a path, so no real iCloud
// account is needed.
TEST_F(InstallerItemTests, ICloudStatesAreNeverRemovable) {
    const std::string written = dir.writeFile("Cloud/Written.dmg", std::string(8192, 'w'));
    // Truncating to 0 and back to 4096 throws away the one written byte, leaving a 4096-byte file
    // with no allocated data.
    const std::string empty = sparseFile(dir, "Cloud/Empty.dmg", 4096);
    ::truncate(empty.c_str(), 0);
    ::truncate(empty.c_str(), 4096);
    struct Case {
        std::string path;
        State state;
        Availability expected;
    };
    // The same iCloud state gives partiallyDownloaded for the written file but cloudOnly for the
    // empty one. A false first field gives local whatever the other fields say. Only local rows
    // may be removed.
    const Case cases[] = {
        {written, {true, State::DownloadingStatus::notDownloaded, false}, Availability::partiallyDownloaded},
        {empty, {true, State::DownloadingStatus::notDownloaded, false}, Availability::cloudOnly},
        {empty, {true, State::DownloadingStatus::current, true}, Availability::partiallyDownloaded},
        {written, {true, State::DownloadingStatus::current, false}, Availability::local},
        {written, {false, State::DownloadingStatus::notDownloaded, true}, Availability::local},
    };
    for (const auto& c : cases) {
        const auto row = InstallerInventory::installerItem(
            c.path, [&](const std::string&) { return std::optional<State>(c.state); });
        ASSERT_TRUE(row);
        EXPECT_EQ(toString(row->installerMetadata->availability), toString(c.expected)) << c.path;
        EXPECT_EQ(row->isRemovable, c.expected == Availability::local);
    }
}

// Takes a path and its resolved target. Either one lying inside a folder whose name ends in .avd,
// in any case, or under .android/avd counts.
TEST(InstallerLocationPolicyTests, VirtualDeviceFolders) {
    struct Case {
        std::string url;
        std::string resolved;
        bool expected;
    };
    // "avd.img" is a file, not a folder, so it does not match. Relative paths never match.
    const Case cases[] = {
        {"/Users/me/.android/avd/Pixel.avd/userdata.img", "", true},
        {"/Users/me/Devices/Phone.AVD/system.img", "", true},
        {"/Users/me/.android/avd.img", "", false},
        {"/Users/me/Downloads/link.img", "/Users/me/.android/avd/x/link.img", true},
        {"/Users/me/Downloads/Pixel.avd", "", false},  // the item's own name does not count
        {"relative/x.avd/system.img", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InstallerLocationPolicy::isMutableVirtualDeviceData(c.url, c.resolved), c.expected) << c.url;
    }
}

class InstallerScanTests : public ::testing::Test {
protected:
    TempDir dir{"corvane-scan"};
    // A fake home folder inside the temporary folder, so home scans never touch the real user's
    // files.
    std::string home = dir.makeDirectory("Users/me");
    // Every command the scan runs, as the executable followed by its arguments, in the order they
    // were called.
    std::vector<std::vector<std::string>> calls;

    // mdfind answers `spotlight` with `status`; find runs for real.
    InstallerInventory::Environment environment(std::string spotlight, int status = 0) {
        InstallerInventory::Environment env;
        env.home = home;
        // Any executable ending in mdfind gets the canned output and status. Every other command
        // runs /usr/bin/find with the scan's own arguments, timeout and stop token.
        env.runCommand = [this, spotlight, status](const std::string& executable, const std::vector<std::string>& args,
                                                   double timeout, std::stop_token stop) {
            std::vector<std::string> call{executable};
            call.insert(call.end(), args.begin(), args.end());
            calls.push_back(call);
            if (executable.ends_with("mdfind")) return CommandResult{status, spotlight, {}};
            return runCommand("/usr/bin/find", args, timeout, stop);
        };
        return env;
    }

    // Row paths in the scan's output order.
    std::vector<std::string> paths(const std::vector<CleanupItem>& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row.path);
        return out;
    }
};

// A folder other than home is walked directly, so no command runs at all.
TEST_F(InstallerScanTests, ChosenFolderIsWalkedSortedAndRegistered) {
    const std::string folder = dir.makeDirectory("Chosen");
    const auto big = dir.writeFile("Chosen/Big.dmg", std::string(64 * 1024, 'b'));
    const auto small = dir.writeFile("Chosen/sub/Setup.DMG", "s");
    const auto tool = legacyPackage(dir, "Chosen/Tool.pkg");
    dir.writeFile("Chosen/Tool.pkg/Contents/Nested.dmg", "n");
    // The hidden folder, the nested image inside the package, the text file and the folder behind
    // the symlink must all stay out of the results. node_modules, however, is kept in a chosen
    // folder.
    dir.writeFile("Chosen/.hidden/Secret.dmg", "h");
    dir.writeFile("Chosen/node_modules/Kept.xip", "k");
    dir.writeFile("Chosen/notes.txt", "t");
    std::filesystem::create_directory_symlink(dir / "Users", folder + "/LinkToUsers");
    dir.writeFile("Users/me/Elsewhere.dmg", "e");

    std::vector<std::pair<std::string, bool>> registered;
    auto env = environment("");
    env.registerRow = [&](const std::string& path, bool removable) { registered.emplace_back(path, removable); };
    // The trailing slash must not change the paths that come back.
    const auto rows = InstallerInventory::scanInstallers(folder + "/", env);
    EXPECT_TRUE(calls.empty());
    // The four expected rows are Big.dmg, the upper-case Setup.DMG in sub, Tool.pkg and
    // node_modules/Kept.xip.
    ASSERT_EQ(rows.size(), 4u);
    // At 64 KiB, Big.dmg sorts first. The three one-block files are checked as a set because their
    // relative order depends on allocated size.
    EXPECT_EQ(rows[0].path, big);
    std::vector<std::string> rest{rows[1].path, rows[2].path, rows[3].path};
    EXPECT_EQ(std::set<std::string>(rest.begin(), rest.end()),
              (std::set<std::string>{small, tool, folder + "/node_modules/Kept.xip"}));
    // Adjacent rows after the first must be in descending size order, with ties broken by
    // ascending path.
    for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].size > rows[i + 1].size || (rows[i].size == rows[i + 1].size && rows[i].path < rows[i + 1].path));
    }
    // registerRow is called exactly once per row, in output order, with that row's removable flag.
    ASSERT_EQ(registered.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(registered[i], std::make_pair(rows[i].path, rows[i].isRemovable));
}

// A symlinked folder, a dataless folder and an already cancelled scan each give no rows.
TEST_F(InstallerScanTests, LinkedDatalessOrCancelledFoldersGiveNoRows) {
    dir.writeFile("Real/One.dmg", "1");
    std::filesystem::create_directory_symlink(dir / "Real", dir / "Linked");
    EXPECT_TRUE(InstallerInventory::scanInstallers(dir / "Linked", environment("")).empty());
    {
        FlagOverlay flags({{dir / "Real", MacFileFlag::SF_DATALESS}});
        EXPECT_TRUE(InstallerInventory::scanInstallers(dir / "Real", environment("")).empty());
    }
    std::stop_source stop;
    stop.request_stop();
    auto env = environment("");
    env.stop = stop.get_token();
    EXPECT_TRUE(InstallerInventory::scanInstallers(dir / "Real", env).empty());
    // The same folder scanned normally gives its one row, so the empty results above come from the
    // link, the flag and the cancellation.
    EXPECT_EQ(InstallerInventory::scanInstallers(dir / "Real", environment("")).size(), 1u);
}

TEST_F(InstallerScanTests, WalkStopsWhenCancelledMidway) {
    for (int i = 0; i < 5; ++i) dir.writeFile("Big/f" + std::to_string(i) + "/x.dmg", "x");
    std::stop_source stop;
    int folders = 0;
    // The hidden-flag check of each entry reads its flags; stop after the walk has begun.
    FlagOverlay flags({}, [&](const std::string& path) {
        if (path.ends_with("/x.dmg") && ++folders == 2) stop.request_stop();
    });
    const auto seeds = InstallerInventory::recursiveInstallerSeeds(dir / "Big", stop.get_token());
    // Cancelling midway must drop some of the five seeds without throwing away the ones already
    // found.
    EXPECT_LT(seeds.size(), 5u);
    EXPECT_GE(seeds.size(), 1u);
}

TEST_F(InstallerScanTests, HomeFolderAsksSpotlightFirst) {
    const auto a = dir.writeFile("Users/me/Library/Caches/Indexed.dmg", std::string(16384, 'a'));
    const auto b = dir.writeFile("Users/me/node_modules/pkg/Other.xip", "b");
    const auto text = dir.writeFile("Users/me/readme.txt", "t");
    // The "/./" in the path is normalised: mdfind is given plain home after -onlyin.
    const auto rows =
        InstallerInventory::scanInstallers(home + "/./", environment(a + "\n" + b + "\n" + a + "\n\n" + text + "\n"));
    // A single call shows that find is not run once Spotlight returns results.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0][1], "-onlyin");
    EXPECT_EQ(calls[0][2], home);
    // The duplicate of a, the blank line and the text file are dropped. The larger a sorts before
    // b.
    EXPECT_EQ(paths(rows), (std::vector<std::string>{a, b}));
}

TEST_F(InstallerScanTests, EmptySpotlightFallsBackToFindWithItsPruning) {
    const auto downloads = dir.writeFile("Users/me/Downloads/App.dmg", std::string(256 * 1024, 'd'));
    const auto package = legacyPackage(dir, "Users/me/Downloads/Tool.pkg");
    dir.writeFile("Users/me/Downloads/Tool.pkg/Contents/Inner.dmg", "i");
    dir.writeFile("Users/me/Library/Hidden.dmg", "l");
    dir.writeFile("Users/me/Applications/Bundled.dmg", "a");
    dir.writeFile("Users/me/.cache/Dot.dmg", "c");
    dir.writeFile("Users/me/project/node_modules/Dep.dmg", "n");
    dir.writeFile("Users/me/project/build/Out.dmg", "o");
    const auto flat = dir.writeFile("Users/me/Desktop/Flat.PKG", "xar!flat");
    const auto image = dir.writeFile("Users/me/Library/Android/sdk/system-images/android-34/arm64/system.img", "s");
    const auto upper = dir.writeFile("Users/me/Library/Android/sdk/system-images/android-34/arm64/USERDATA.IMG", "u");
    dir.writeFile("Users/me/Library/Android/sdk/system-images/android-34/arm64/cache.img", "c");

    // mdfind output that holds only a newline counts as empty, so find runs as the second call.
    const auto rows = InstallerInventory::scanInstallers(home, environment("\n"));
    ASSERT_EQ(calls.size(), 2u);
    const auto& find = calls[1];
    // The full argument count is pinned so that any change to the pruning list shows up here.
    ASSERT_EQ(find.size(), 56u);
    EXPECT_EQ(find[1], home);
    // Library and Applications appear as prune targets right after the start folder.
    EXPECT_EQ(find[4], home + "/Library");
    EXPECT_EQ(find[7], home + "/Applications");
    EXPECT_EQ(find.back(), "-print0");
    const auto found = paths(rows);
    // Library, Applications, dot folders, node_modules and build are pruned, unlike in the
    // chosen-folder walk. Android system images under Library are still found, but only system.img
    // and userdata.img, matched in any case. cache.img is not.
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{downloads, package, flat, image, upper}));
    // At 256 KiB, the Downloads image is the largest row and comes first.
    EXPECT_EQ(rows.front().path, downloads);
}

// The dataless file allocates next to nothing locally. It still sorts ahead of the 16 KiB local
// file, by its 3000000-byte logical size.
TEST_F(InstallerScanTests, CloudOnlyRowsSortByLogicalSize) {
    const auto local = dir.writeFile("Chosen/Local.dmg", std::string(16384, 'l'));
    const auto cloud = sparseFile(dir, "Chosen/Cloud.dmg", 3000000);
    FlagOverlay flags({{cloud, MacFileFlag::SF_DATALESS}});
    const auto rows = InstallerInventory::scanInstallers(dir / "Chosen", environment(""));
    EXPECT_EQ(paths(rows), (std::vector<std::string>{cloud, local}));
}

// trashInstallers rechecks each row before handing it to the trash callback. The callback here
// records what it gets and reports every item as moved.
TEST_F(InstallerScanTests, TrashRechecksEveryRowAndRefusesTheOnesNoLongerInstallersByName) {
    const auto a = dir.writeFile("Chosen/A.dmg", "a");
    const auto b = dir.writeFile("Chosen/B.dmg", "b");
    const auto rows = InstallerInventory::scanInstallers(dir / "Chosen", environment(""));
    ASSERT_EQ(rows.size(), 2u);
    std::vector<ReviewedItem> moved;
    auto trash = [&](const std::vector<ReviewedItem>& items) {
        moved = items;
        ReviewedRemovalResult result;
        for (const auto& item : items) result.moved.push_back(item.path);
        return result;
    };
    // An empty list gives an empty result.
    EXPECT_TRUE(InstallerInventory::trashInstallers({}, trash).moved.empty());
    auto anchored = rows;
    // The anchor values are arbitrary; this callback never checks them against the disk.
    anchored[0].anchor = RemovalAnchor{.folder = "/somewhere", .name = "A.dmg", .device = 3, .inode = 4};
    EXPECT_EQ(InstallerInventory::trashInstallers(anchored, trash).moved.size(), 2u);
    // Each row goes with the anchor its scan gave it.
    EXPECT_EQ(moved, (std::vector<ReviewedItem>{{rows[0].path, anchored[0].anchor}, {rows[1].path, std::nullopt}}));

    // A row that no longer qualifies is refused by name and never handed over; the others are.
    moved.clear();
    ::unlink(b.c_str());
    // B has been deleted, so its recheck fails. It comes back refused with a no-permission error
    // and never reaches the callback.
    const ReviewedRemovalResult vanished = InstallerInventory::trashInstallers(rows, trash);
    ASSERT_EQ(vanished.refused.size(), 1u);
    EXPECT_EQ(vanished.refused[0].path, b);
    EXPECT_TRUE(vanished.refused[0].reason->is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission));
    EXPECT_EQ(moved, (std::vector<ReviewedItem>{{a, std::nullopt}}));

    moved.clear();
    auto notRemovable = rows;
    notRemovable[0].isRemovable = false;
    // B is recreated so that only A's not-removable flag causes a refusal.
    dir.writeFile("Chosen/B.dmg", "b");
    const ReviewedRemovalResult kept = InstallerInventory::trashInstallers(notRemovable, trash);
    ASSERT_EQ(kept.refused.size(), 1u);
    EXPECT_EQ(kept.refused[0].path, a);
    EXPECT_EQ(moved, (std::vector<ReviewedItem>{{b, std::nullopt}}));
}

// Builds a bare row for the summary tests. The category defaults to installers.
CleanupItem row(std::string path, std::int64_t size, std::optional<InstallerMetadata> metadata,
                CleanupCategory category = CleanupCategory::installers) {
    CleanupItem item;
    item.path = std::move(path);
    item.size = size;
    item.category = category;
    item.installerMetadata = metadata;
    return item;
}

// The expected values show the summary rules. Only installer rows are counted, and each path is
// counted once, keeping its first size. Cloud-only rows add their logical size to the online-only
// total. Negative sizes count as 0, and sums that would overflow stop at the maximum.
TEST(InstallerInventorySummaryTests, SumsAndLowerBounds) {
    constexpr auto maxBytes = std::numeric_limits<std::int64_t>::max();
    // The fields are positional: logical size, local allocated size, availability and measurement
    // state.
    const InstallerMetadata local{100, 40, Availability::local, Measurement::complete};
    const InstallerMetadata cloud{3000, 0, Availability::cloudOnly, Measurement::complete};
    const InstallerMetadata partial{std::nullopt, 70, Availability::local, Measurement::partial};
    const InstallerMetadata unknownLocal{10, std::nullopt, Availability::local, Measurement::complete};
    const InstallerMetadata huge{maxBytes, maxBytes, Availability::local, Measurement::complete};
    struct Case {
        std::string name;
        std::vector<CleanupItem> rows;
        InstallerInventorySummary expected;
    };
    // Starts from the summary of no rows and then sets each expected field.
    auto summary = [](int count, std::int64_t localBytes, std::int64_t online, std::int64_t total, bool lower) {
        InstallerInventorySummary s({});
        s.installerCount = count;
        s.localBytes = localBytes;
        s.onlineOnlyBytes = online;
        s.totalBytes = total;
        s.isLowerBound = lower;
        return s;
    };
    // isLowerBound is set whenever a figure may be too small: a conflicting duplicate size, a
    // partial measurement, an unknown local size, a negative size or an overflow. A row without
    // metadata still counts its size as local bytes.
    const std::vector<Case> cases{
        {"empty", {}, summary(0, 0, 0, 0, false)},
        {"other categories only", {row("/c", 10, std::nullopt, CleanupCategory::caches)}, summary(0, 0, 0, 0, false)},
        {"local and cloud-only", {row("/a", 40, local), row("/b", 0, cloud)}, summary(2, 40, 3000, 3040, false)},
        {"same row twice", {row("/a", 40, local), row("/a", 40, local)}, summary(1, 40, 0, 40, false)},
        {"same path, other size", {row("/a", 40, local), row("/a", 41, local)}, summary(1, 40, 0, 40, true)},
        {"partial measurement", {row("/p", 70, partial)}, summary(1, 70, 0, 70, true)},
        {"unknown local size", {row("/u", 0, unknownLocal)}, summary(1, 0, 0, 0, true)},
        {"no metadata", {row("/n", 5, std::nullopt)}, summary(1, 5, 0, 5, false)},
        {"negative size", {row("/n", -5, std::nullopt)}, summary(1, 0, 0, 0, true)},
        {"overflow", {row("/h", maxBytes, huge), row("/a", 40, local)}, summary(2, maxBytes, 0, maxBytes, true)},
    };
    // Relies on the summary's equality operator, which compares every field at once.
    for (const auto& c : cases) EXPECT_EQ(InstallerInventorySummary(c.rows), c.expected) << c.name;
}

}  // namespace installerInventoryTests
}  // namespace
}  // namespace corvane
