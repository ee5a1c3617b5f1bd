// Checking removals on disk and moving them to the Trash relative to the folder that was checked.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Error.h"
#include "SpaceMap/SpaceMapFixtures.h"
#include "Support/FlagOverlay.h"
#include "Support/FolderTree.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using spacetest::hostOptions;
using spacetest::nodeAt;
using spacetest::posixCode;
using spacetest::NodeID;
using testing::TempDir;

// Each test gets a fresh temporary folder holding a home with work/report.txt, work/notes.txt,
// elsewhere/report.txt and old/a.bin. The two report.txt files share a name in different folders,
// so a test can swap one for the other and show that validation follows the measured item, not its
// name.
class SpaceMapRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = dir_.makeDirectory("home");
        dir_.writeFile("home/work/report.txt", "report");
        dir_.writeFile("home/work/notes.txt", "notes");
        dir_.writeFile("home/elsewhere/report.txt", "another report");
        dir_.writeFile("home/old/a.bin", std::string(20000, 'a'));
        // The scan and every validation use these options. Tests that need another user or home
        // copy them and change the copy.
        options_ = hostOptions(home_);
        // This replaces the placeholder Trash built by the member initializer with the freedesktop
        // Trash under the home. Its folder is not created here, so tests that need it in a given
        // state (a link, or writable by others) make it themselves.
        trash_ = TrashFolder(TrashFolder::Layout::freedesktop, dir_ / "home/.local/share/Trash");
    }

    // Each call rescans from the home. A map taken before a change on disk keeps the identities
    // measured then, which the stale-item tests rely on.
    SpaceMap scan() { return SpaceMapScanner::scan(home_, options_); }
    // Finds the node by its path relative to the scanned root and asks the map for its removal
    // record. A refusal is reported as a test failure, but an empty Removal is still returned so
    // the test can go on.
    SpaceMap::Removal removalOf(const SpaceMap& map, const std::string& relative) {
        const auto removal = map.removal(nodeAt(map, relative));
        EXPECT_TRUE(removal) << relative;
        return removal.value_or(SpaceMap::Removal{});
    }
    // Names in the home Trash's files folder, used to show that a refused move put nothing there.
    std::vector<std::string> trashed() const { return testing::namesIn(dir_ / "home/.local/share/Trash/files"); }
    // Another file takes the name, as an editor saves: written beside it, then renamed over it.
    void replace(const std::string& relative, const std::string& contents) {
        // Writing beside the target and renaming over it keeps the name present throughout. Only
        // the file's identity changes, and that is what the stale checks must notice.
        dir_.writeFile(relative + ".new", contents);
        ASSERT_EQ(::rename((dir_ / (relative + ".new")).c_str(), (dir_ / relative).c_str()), 0);
    }

    TempDir dir_{"corvane-spacemap-removal"};
    std::string home_;
    SpaceMapScanner::Options options_;
    // A placeholder so the member can be constructed before SetUp assigns the real Trash.
    TrashFolder trash_{TrashFolder::Layout::freedesktop, "/nonexistent"};
};

// Validation returns the item's name and its containing folder. The move returns the new path
// inside Trash/files and writes a matching .trashinfo record.
TEST_F(SpaceMapRemovalTest, AValidatedItemMovesIntoTheTrashWithItsRecord) {
    const SpaceMap map = scan();
    const SpaceMap::Removal removal = removalOf(map, "work/report.txt");
    // validateRemoval checks the item on disk against what the scan recorded. moveToTrash takes
    // its result rather than a bare path.
    const auto validated = SpaceMapScanner::validateRemoval(removal, options_);
    EXPECT_EQ(validated.name(), "report.txt");
    EXPECT_EQ(validated.folderPath(), dir_ / "home/work");
    // The physical path is passed again, and the record's Path= line must equal it, as checked
    // below.
    const std::string trashedPath = SpaceMapScanner::moveToTrash(validated, trash_, removal.physicalPath);
    EXPECT_EQ(trashedPath, dir_ / "home/.local/share/Trash/files/report.txt");
    EXPECT_EQ(testing::describePath(trashedPath), "file:report");
    EXPECT_FALSE(testing::exists(dir_ / "home/work/report.txt"));
    // In the freedesktop layout each files/<name> is paired with info/<name>.trashinfo.
    const std::string record = testing::readFile(dir_ / "home/.local/share/Trash/info/report.txt.trashinfo");
    EXPECT_NE(record.find("Path=" + removal.physicalPath + "\n"), std::string::npos) << record;

    // A second item of the same name gets a free name of its own.
    dir_.writeFile("home/work/report.txt", "new report");
    // A fresh scan is needed: the new report.txt is another file, so the earlier removal would now
    // be refused as stale.
    const SpaceMap again = scan();
    const SpaceMap::Removal second = removalOf(again, "work/report.txt");
    const std::string secondPath =
        SpaceMapScanner::moveToTrash(SpaceMapScanner::validateRemoval(second, options_), trash_, second.physicalPath);
    // report.txt is already taken in Trash/files, so the second item must land under a different
    // free name.
    EXPECT_NE(secondPath, trashedPath);
    EXPECT_EQ(testing::describePath(secondPath), "file:new report");
}

// All three removals are taken before the disk changes beneath them. Each kind of change is
// expected to produce its own POSIX code.
TEST_F(SpaceMapRemovalTest, ValidationRefusesWhatIsNoLongerTheMeasuredItem) {
    const SpaceMap map = scan();
    const SpaceMap::Removal report = removalOf(map, "work/report.txt");
    const SpaceMap::Removal notes = removalOf(map, "work/notes.txt");
    const SpaceMap::Removal folder = removalOf(map, "old");

    // Replaced by another file of the same name (written beside it, then renamed over it).
    replace("home/work/report.txt", "impostor");
    // Same name, different file: ESTALE rather than success.
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(report, options_); }), ESTALE);

    // Its folder replaced by a link (to a folder holding an item of the same name).
    ASSERT_EQ(::rename((dir_ / "home/work").c_str(), (dir_ / "home/work-moved").c_str()), 0);
    ASSERT_EQ(::symlink("work-moved", (dir_ / "home/work").c_str()), 0);
    // The link in the folder path is refused with ELOOP instead of being followed to the notes.txt
    // in work-moved.
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(notes, options_); }), ELOOP);

    // Its folder replaced by another folder.
    ASSERT_EQ(::rename((dir_ / "home/old").c_str(), (dir_ / "home/old-moved").c_str()), 0);
    // A new empty folder now sits under the measured folder's name. Its identity differs from the
    // measured one, so the result is ESTALE.
    dir_.makeDirectory("home/old");
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(folder, options_); }), ESTALE);

    // Gone.
    SpaceMap::Removal missing = folder;
    // The copy keeps the folder's recorded identity, but nothing exists at the new path, so the
    // answer is ENOENT.
    missing.physicalPath = dir_ / "home/never there";
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(missing, options_); }), ENOENT);
}

// Protected paths, an immutable flag and a user who does not own the item each give EPERM, while
// the unchanged removal still passes.
TEST_F(SpaceMapRemovalTest, ValidationRefusesProtectedPathsFlagsAndOtherOwners) {
    const SpaceMap map = scan();
    const SpaceMap::Removal report = removalOf(map, "work/report.txt");

    SpaceMap::Removal homeContainer = report;
    // home/Documents was never created here, yet the answer is EPERM rather than ENOENT. The
    // protection rule is decided by the path alone.
    homeContainer.physicalPath = home_ + "/Documents";
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(homeContainer, options_); }), EPERM);
    SpaceMap::Removal root = report;
    root.physicalPath = "/";
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(root, options_); }), EPERM);

    {
        // The file reports UF_IMMUTABLE only while the overlay lives. Leaving the block drops the
        // flag, and the final check relies on that.
        testing::FlagOverlay overlay({{report.physicalPath, MacFileFlag::UF_IMMUTABLE}});
        EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(report, options_); }), EPERM);
    }
    SpaceMapScanner::Options otherUser = options_;
    // Adding 4242 to the effective uid gives an id that differs from the file's owner, so the
    // owner check refuses.
    otherUser.uid = ::geteuid() + 4242;
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(report, otherUser); }), EPERM);
    // A code of 0 means no error. With the original options and no overlay the same removal
    // passes, so each refusal above came from its changed input.
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(report, options_); }), 0);

    // The superuser rule applies only to a process running as root.
    if (::geteuid() == 0) {
        // The superuser's files outside the home folder are never removable, whatever owns them.
        dir_.writeFile("outside/mine.txt", "x");
        // The same options are used, so home is still home_ and this folder lies outside it.
        const SpaceMap outside = SpaceMapScanner::scan(dir_ / "outside", options_);
        EXPECT_FALSE(outside.entry(nodeAt(outside, "mine.txt")).isRemovable);
        // Identity and ancestor identities are taken from the real scan of the outside file, so
        // only the superuser rule is left to refuse. Node 0 is the scanned root.
        SpaceMap::Removal forged = report;
        forged.physicalPath = dir_ / "outside/mine.txt";
        forged.identity = outside.identity(nodeAt(outside, "mine.txt"));
        forged.ancestorIdentities = {outside.identity(0)};
        EXPECT_EQ(posixCode([&] { SpaceMapScanner::validateRemoval(forged, options_); }), EPERM);
    }
}

// Validation passes first, then work is replaced by a link to elsewhere, which holds a different
// report.txt. The move must reach neither file.
TEST_F(SpaceMapRemovalTest, AFolderSwappedForALinkAfterValidationMovesNothing) {
    const SpaceMap map = scan();
    const SpaceMap::Removal report = removalOf(map, "work/report.txt");
    const auto validated = SpaceMapScanner::validateRemoval(report, options_);

    ASSERT_EQ(::rename((dir_ / "home/work").c_str(), (dir_ / "home/work-moved").c_str()), 0);
    // The link target is relative, so home/work now resolves to home/elsewhere.
    ASSERT_EQ(::symlink("elsewhere", (dir_ / "home/work").c_str()), 0);
    // The move answers ESTALE instead of trashing elsewhere/report.txt through the link.
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::moveToTrash(validated, trash_, report.physicalPath); }), ESTALE);

    // Both files stay where they were, and nothing reached the Trash.
    EXPECT_EQ(testing::describePath(dir_ / "home/work-moved/report.txt"), "file:report");
    EXPECT_EQ(testing::describePath(dir_ / "home/elsewhere/report.txt"), "file:another report");
    EXPECT_TRUE(trashed().empty());
}

TEST_F(SpaceMapRemovalTest, AnItemSwappedAfterValidationMovesNothing) {
    const SpaceMap map = scan();
    const SpaceMap::Removal report = removalOf(map, "work/report.txt");
    const auto validated = SpaceMapScanner::validateRemoval(report, options_);
    // The other report.txt is renamed over the validated one between the check and the move.
    ASSERT_EQ(::rename((dir_ / "home/elsewhere/report.txt").c_str(), (dir_ / "home/work/report.txt").c_str()), 0);

    EXPECT_EQ(posixCode([&] { SpaceMapScanner::moveToTrash(validated, trash_, report.physicalPath); }), ESTALE);
    // The file that replaced it stays in place, untouched.
    EXPECT_EQ(testing::describePath(dir_ / "home/work/report.txt"), "file:another report");
    EXPECT_TRUE(trashed().empty());
}

// The Trash is refused when it is a link (ELOOP) or when others may write to it (EACCES), and the
// item stays put both times.
TEST_F(SpaceMapRemovalTest, TheTrashMustBeTheUsersOwnFolder) {
    const SpaceMap map = scan();
    const SpaceMap::Removal report = removalOf(map, "work/report.txt");
    // A Trash that is a link to a folder elsewhere takes nothing.
    dir_.makeDirectory("decoy");
    // The parent folders must exist before a link can be placed at the Trash's path.
    dir_.makeDirectory("home/.local/share");
    ASSERT_EQ(::symlink((dir_ / "decoy").c_str(), (dir_ / "home/.local/share/Trash").c_str()), 0);
    EXPECT_EQ(posixCode([&] {
                  SpaceMapScanner::moveToTrash(SpaceMapScanner::validateRemoval(report, options_), trash_,
                                               report.physicalPath);
              }),
              ELOOP);
    // One that others may write takes nothing either.
    ASSERT_EQ(::unlink((dir_ / "home/.local/share/Trash").c_str()), 0);
    // Mode 0777 makes the Trash writable by everyone, which gives EACCES.
    dir_.makeDirectory("home/.local/share/Trash", 0777);
    EXPECT_EQ(posixCode([&] {
                  SpaceMapScanner::moveToTrash(SpaceMapScanner::validateRemoval(report, options_), trash_,
                                               report.physicalPath);
              }),
              EACCES);
    EXPECT_EQ(testing::describePath(dir_ / "home/work/report.txt"), "file:report");
    // The decoy the link pointed at stays empty.
    EXPECT_TRUE(testing::namesIn(dir_ / "decoy").empty());
}

// The batch entry point moves each passing item and records a reason for each failure instead of
// stopping at the first one.
TEST_F(SpaceMapRemovalTest, TrashSpaceItemsMovesWhatPassesAndNamesWhatFails) {
    DiskScanner::Dependencies dependencies;
    dependencies.home = home_;
    DiskScanner scanner(std::move(dependencies));
    // An empty list gives a default result with nothing moved, failed or refused.
    EXPECT_EQ(scanner.trashSpaceItems({}), DiskScanner::SpaceTrashResult{});

    SpaceMap map = scanner.scanSpace(home_);
    // The root total is kept so the removal below can be checked by subtraction.
    const std::int64_t before = map.size(0);
    const SpaceMap::Removal folder = removalOf(map, "old");
    const SpaceMap::Removal notes = removalOf(map, "work/notes.txt");
    const SpaceMap::Removal report = removalOf(map, "work/report.txt");
    // report is replaced after its removal was taken, so its validation will fail with a stale
    // identity.
    replace("home/work/report.txt", "impostor");

    // The failing item sits between two good ones, and notes after it still moves.
    const DiskScanner::SpaceTrashResult result = scanner.trashSpaceItems({folder, report, notes});
    // moved holds node ids, while failed and refused hold the items' display paths.
    EXPECT_EQ(result.moved, (std::set<NodeID>{folder.entry.id, notes.entry.id}));
    EXPECT_EQ(result.failed, (std::vector<std::string>{report.path}));
    // refused names only items that a check turned down; failed is a wider list, as the cancelled
    // case below shows.
    EXPECT_EQ(result.refused, (std::set<std::string>{report.path})) << "not the item measured: a check refused it";
    // The refusal travels with the path, as the check that refused it said.
    ASSERT_EQ(result.reasons.size(), 1U);
    ASSERT_NE(result.reasons.at(report.path), nullptr);
    EXPECT_FALSE(isCancellation(*result.reasons.at(report.path)));
    // The reason carries the POSIX domain of the check, not a cancellation.
    EXPECT_EQ(result.reasons.at(report.path)->domain(), kPOSIXErrorDomain);
    // The folder old moves as a whole under its own name, and report.txt is absent.
    EXPECT_EQ(trashed(), (std::vector<std::string>{"notes.txt", "old"}));
    EXPECT_EQ(testing::describePath(dir_ / "home/work/report.txt"), "file:impostor");

    // Removing the moved ids takes their sizes off the root: before minus old's size (including
    // a.bin) minus notes' size.
    map.remove(result.moved);
    EXPECT_EQ(map.size(0), before - folder.entry.size - notes.entry.size);
    // The map's own invariants must still hold after nodes are removed.
    EXPECT_EQ(spacetest::invariantViolations(map), "");

    std::stop_source stopped;
    // The stop is requested before the call, so no item gets its turn.
    stopped.request_stop();
    const SpaceMap fresh = scanner.scanSpace(home_);
    const SpaceMap::Removal elsewhere = removalOf(fresh, "elsewhere/report.txt");
    // The token is passed so the batch can stop between items.
    const auto refused = scanner.trashSpaceItems({elsewhere}, stopped.get_token());
    EXPECT_TRUE(refused.moved.empty());
    EXPECT_EQ(refused.failed, (std::vector<std::string>{elsewhere.path}));
    ASSERT_NE(refused.reasons.at(elsewhere.path), nullptr);
    // An untried item is still listed in failed, with a cancellation as its reason.
    EXPECT_TRUE(isCancellation(*refused.reasons.at(elsewhere.path))) << "stopped before its turn, not failed";
    EXPECT_TRUE(refused.refused.empty()) << "not tried is no check's refusal";
    // The file is untouched.
    EXPECT_TRUE(testing::exists(dir_ / "home/elsewhere/report.txt"));
}

// An item on another filesystem goes to that volume's own .Trash-<uid>, created with mode 0700,
// and not to the home Trash.
TEST_F(SpaceMapRemovalTest, AnItemOnAnotherFileSystemGoesToThatVolumesTrash) {
    const std::string volume = dir_.makeDirectory("volume");
    const spacetest::ScopedTmpfs tmpfs(volume);
    // Mounting needs privileges the test may lack, so it skips rather than fails.
    if (!tmpfs.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    dir_.writeFile("volume/photos/holiday.jpg", std::string(3000, 'p'));

    // The volume is the user's here (the superuser may remove things in the home folder only).
    SpaceMapScanner::Options options = options_;
    // Home is set to the volume so a root run does not hit the superuser rule, which allows
    // removals only inside the home.
    options.home = volume;
    const SpaceMap map = SpaceMapScanner::scan(volume + "/photos", options);
    const SpaceMap::Removal photo = removalOf(map, "holiday.jpg");
    // trash_ is the home Trash, yet the expected result is the volume's Trash.
    const std::string trashedPath =
        SpaceMapScanner::moveToTrash(SpaceMapScanner::validateRemoval(photo, options), trash_, photo.physicalPath);
    // The folder's name ends in the effective uid, for example .Trash-1000 for uid 1000.
    const std::string volumeTrash = volume + "/.Trash-" + std::to_string(::geteuid());
    EXPECT_EQ(trashedPath, volumeTrash + "/files/holiday.jpg");
    EXPECT_EQ(testing::describePath(trashedPath), "file:" + std::string(3000, 'p'));
    EXPECT_TRUE(testing::exists(volumeTrash + "/info/holiday.jpg.trashinfo"));
    struct stat status {};
    // lstat checks the folder itself, not a link's target. Only the owner's permission bits may be
    // set.
    ASSERT_EQ(::lstat(volumeTrash.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The home Trash receives nothing.
    EXPECT_TRUE(trashed().empty());
}

}  // namespace
}  // namespace corvane
