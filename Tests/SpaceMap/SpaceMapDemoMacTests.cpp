// The space map of the demo Mac, as the user would see it: the home folder measured with its
// hard-linked presentation counted once, the read-only folder's contents kept, other homes
// untouchable, the external volume measured on its own and never read from "/".

#include <gtest/gtest.h>

#include "Corvane/Scanner/DiskScanner.h"
#include "SpaceMap/SpaceMapFixtures.h"
#include "Support/DemoMacFixture.h"
#include "Support/FolderTree.h"

namespace corvane {
namespace {

using spacetest::invariantViolations;
using spacetest::nodeAt;
using spacetest::NodeID;
using SpaceMapDemoMacTests = testing::DemoMacFixture<5>;

TEST_F(SpaceMapDemoMacTests, TheHomeFolderCountsTheHardLinkedPresentationOnce) {
    DiskScanner scanner;
    const std::string home = MacRoot::current().home();
    // Node 0 is the scanned folder itself, and its size and count must match what `find` reports:
    // 512 times the blocks of each distinct device:inode, and every entry that is not a folder.
    const SpaceMap map = scanner.scanSpace(home);
    EXPECT_EQ(invariantViolations(map), "");
    EXPECT_EQ(map.size(0), spacetest::findTotals(home).bytes);
    EXPECT_EQ(map.count(0), spacetest::findTotals(home).entries);
    EXPECT_EQ(map.node(0).name, currentUserName());

    const NodeID first = nodeAt(map, "Documents/Presentazioni/Lancio Corvane.pdf");
    const NodeID second = nodeAt(map, "Documents/Progetti/Corvo/Lancio Corvane.pdf");
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    EXPECT_EQ(map.identity(first), map.identity(second));
    EXPECT_EQ(map.hardLinks().at(map.identity(first)).size(), 2u);
    // Only one of the two names carries the file's size, so the two sizes add up to its allocated
    // bytes counted once.
    EXPECT_EQ(map.size(first) + map.size(second), testing::allocatedBytes(map.path(first, true)));

    const NodeID readOnly = nodeAt(map, "Documents/Dichiarazioni 2019 (sola lettura)");
    ASSERT_GE(readOnly, 0);
    // The read-only folder itself may be removed, but nothing inside it may, and its parent
    // "Documents" may not be removed either.
    EXPECT_TRUE(map.entry(readOnly).isRemovable);
    ASSERT_FALSE(map.childIDs(readOnly).empty());
    for (const NodeID inside : map.childIDs(readOnly)) EXPECT_FALSE(map.entry(inside).isRemovable) << map.name(inside);
    EXPECT_FALSE(map.entry(nodeAt(map, "Documents")).isRemovable);
    EXPECT_TRUE(map.entry(nodeAt(map, "Documents/Relazione trimestrale.docx")).isRemovable);
}

TEST_F(SpaceMapDemoMacTests, OtherHomesAreUntouchableAndTheVolumeIsMeasuredOnItsOwn) {
    DiskScanner scanner;
    const MacRoot mac = MacRoot::current();
    const SpaceMap users = scanner.scanSpace(mac.path("/Users"));
    const std::vector<NodeID> homes = users.childIDs(0);
    ASSERT_EQ(homes.size(), 3u);  // the user's, Shared and another user's
    // The other user's home is whichever of the two names is not the current user.
    const NodeID other = nodeAt(users, currentUserName() == "giulia" ? "marco" : "giulia");
    ASSERT_GE(other, 0);
    EXPECT_GT(users.size(other), 0);
    for (const NodeID inside : users.childIDs(other)) EXPECT_FALSE(users.entry(inside).isRemovable);
    EXPECT_GT(users.size(nodeAt(users, "Shared")), 0);

    const SpaceMap slash = scanner.scanSpace(mac.path("/"));
    EXPECT_EQ(slash.node(0).name, "Macintosh HD");
    const NodeID archive = nodeAt(slash, "Volumes/Archivio Foto");
    ASSERT_GE(archive, 0);
    EXPECT_TRUE(slash.isProtectedSubtree(archive));
    // Seen from "/", the volume is a protected subtree with size 0, so its bytes are not added to
    // the startup disk.
    EXPECT_EQ(slash.size(archive), 0);

    // Scanned directly, the volume gets volume details and its full size, matched against `find`.
    const SpaceMap volume = scanner.scanSpace(mac.path("/Volumes/Archivio Foto"));
    ASSERT_TRUE(volume.volume());
    EXPECT_EQ(volume.volume()->volumeName, "Archivio Foto");
    EXPECT_EQ(volume.size(0), spacetest::findTotals(mac.path("/Volumes/Archivio Foto")).bytes);
    EXPECT_GT(volume.count(nodeAt(volume, "DCIM/100CANON")), 0);
}

TEST_F(SpaceMapDemoMacTests, TrashingOneNameOfTheLinkedFileKeepsItCountedUnderTheOther) {
    DiskScanner scanner;
    const std::string home = MacRoot::current().home();
    SpaceMap map = scanner.scanSpace(home);
    const std::int64_t total = map.size(0);
    const NodeID first = nodeAt(map, "Documents/Presentazioni/Lancio Corvane.pdf");
    const NodeID second = nodeAt(map, "Documents/Progetti/Corvo/Lancio Corvane.pdf");
    // The name holding the size is trashed, so the test covers the size moving to the other name.
    const NodeID carrier = map.size(first) != 0 ? first : second;
    const NodeID other = carrier == first ? second : first;
    const auto removal = map.removal(carrier);
    ASSERT_TRUE(removal);

    const DiskScanner::SpaceTrashResult result = scanner.trashSpaceItems({*removal});
    ASSERT_EQ(result.moved, (std::set<NodeID>{carrier}));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_TRUE(testing::exists(home + "/.Trash/Lancio Corvane.pdf"));
    EXPECT_FALSE(testing::exists(removal->physicalPath));

    map.remove(result.moved);
    EXPECT_EQ(invariantViolations(map), "");
    // The remaining name now carries the whole linked size that the trashed one held.
    EXPECT_EQ(map.size(other), map.linkedSize(other));
    // The file is still on disk under its other name (and now in the Trash too): counted once.
    EXPECT_EQ(map.size(0), total);
    EXPECT_EQ(map.size(0), spacetest::findTotals(home).bytes);
}

}  // namespace
}  // namespace corvane
