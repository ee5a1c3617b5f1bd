// The space map's tree operations on hand-made maps: paths, selection, removal requests,
// pruning with hard links, sorting and the navigation history.

#include <gtest/gtest.h>

#include <type_traits>

#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Shared/L10n.h"
#include "Support/SpaceMapRows.h"

namespace corvane {
namespace {

using NodeID = SpaceMap::NodeID;

using Row = testing::SpaceRow;

SpaceMap makeMap(const std::vector<Row>& rows, SpaceMap::HardLinks links = {}, std::string root = "/r",
                 std::set<std::string> alternate = {}) {
    return testing::makeSpaceMap(rows, std::move(links), std::move(root), std::move(alternate));
}

// 0 r ─ 1 A ─ 2 B ─ 3 f, 4 g, 5 h (not removable)
//     │     └ 6 C ─ 7 c
//     └ 8 D
SpaceMap selectionMap() {
    return makeMap({
        {"r", -1, 0, true},
        {"A", 0, 0, true},
        {"B", 1, 0, true},
        {"f", 2, 10},
        {"g", 2, 20},
        {"h", 2, 30, false, false},
        {"C", 1, 0, true},
        {"c", 6, 5},
        {"D", 0, 7},
    });
}

TEST(SpaceMapTree, IsMoveOnly) {
    static_assert(!std::is_copy_constructible_v<SpaceMap> && std::is_nothrow_move_constructible_v<SpaceMap>);
    SpaceMap map = selectionMap();
    SpaceMap moved = std::move(map);
    EXPECT_EQ(moved.size(0), 72);
    EXPECT_EQ(moved.count(0), 5);
}

TEST(SpaceMapTree, PathsJoinNamesUnderTheRootAndTheDataVolume) {
    SpaceMap slashRoot = makeMap({{"Macintosh HD", -1, 0, true}, {"Users", 0, 0, true}, {"me", 1, 0, true}, {"etc", 0, 0, true}},
                                 {}, "/", {"Users"});
    struct Case {
        NodeID id;
        bool physical;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{{1, false, "/Users"},
                                           {1, true, "/System/Volumes/Data/Users"},
                                           {2, true, "/System/Volumes/Data/Users/me"},
                                           {3, true, "/etc"},
                                           {0, false, "/"},
                                           {0, true, "/"}}) {
        EXPECT_EQ(slashRoot.path(c.id, c.physical), c.expected) << c.id << " " << c.physical;
    }
    const SpaceMap map = selectionMap();
    EXPECT_EQ(map.path(0, false), "/r");
    EXPECT_EQ(map.path(0, true), "/physical/r");
    EXPECT_EQ(map.path(3, false), "/r/A/B/f");
    EXPECT_EQ(map.path(3, true), "/physical/r/A/B/f");
}

TEST(SpaceMapTree, ChildChainsSortBySizeThenByUnicodeScalars) {
    // Children chained in id order, as the scanner links them before its roll-up.
    std::vector<SpaceMap::Node> nodes(1);
    nodes[0].isDirectory = true;
    nodes[0].firstChild = 1;
    const std::vector<std::pair<std::string, std::int64_t>> children = {{"a", 5}, {"B", 5}, {"\xC3\xA9", 5}, {"z", 9}, {"A", 1}};
    for (std::size_t i = 0; i < children.size(); ++i) {
        SpaceMap::Node node;
        node.name = children[i].first;
        node.parent = 0;
        node.size = children[i].second;
        node.count = 1;
        node.nextSibling = i + 1 < children.size() ? static_cast<NodeID>(i + 2) : -1;
        nodes.push_back(node);
    }
    SpaceMap map = SpaceMap::fromNodes("/r", "/r", nodes);
    ASSERT_EQ(map.childIDs(0), (std::vector<NodeID>{1, 2, 3, 4, 5}));
    map.sortChildren(0);
    // z (9), then the three of size 5 by scalar value: B (U+0042), a (U+0061), é (U+00E9), then A (1).
    EXPECT_EQ(map.childIDs(0), (std::vector<NodeID>{4, 2, 1, 3, 5}));
}

TEST(SpaceMapTree, SelectionKeepsOnlyTopmostRemovableSubtrees) {
    struct Case {
        const char* what;
        SpaceMap::Selection before;
        NodeID id;
        bool selected;
        SpaceMap::Selection after;
    };
    const std::vector<Case> cases = {
        {"selecting a folder drops its selected descendants", {3, 7, 8}, 1, true, {1, 8}},
        {"selecting inside a selected folder changes nothing", {1}, 3, true, {1}},
        {"deselecting a file two levels inside splits the folder", {1, 8}, 3, false, {4, 6, 8}},
        {"deselecting the selected node itself", {1}, 1, false, {}},
        {"deselecting outside any selection drops selected descendants", {3, 4, 8}, 2, false, {8}},
        {"a node without mayRemove is never selected", {}, 5, true, {}},
        {"an id outside the map is ignored", {8}, 99, true, {8}},
        {"a negative id is ignored", {8}, -1, false, {8}},
    };
    const SpaceMap map = selectionMap();
    for (const Case& c : cases) {
        SpaceMap::Selection selection = c.before;
        map.setSelection(c.id, c.selected, selection);
        EXPECT_EQ(selection, c.after) << c.what;
    }
}

TEST(SpaceMapTree, ProtectedIncompleteAndRemovedNodesCanNeitherBeSelectedNorRemoved) {
    SpaceMap map = makeMap({
        {"r", -1, 0, true},
        {"P", 0, 0, true},
        {"p", 1, 1, false, true, true},  // protected
        {"I", 0, 0, true},
        {"i", 3, 1, false, true, false, true},  // unreadable
        {"x", 0, 4},
    });
    for (const NodeID id : {1, 2, 3, 4}) {
        SpaceMap::Selection selection;
        map.setSelection(id, true, selection);
        EXPECT_TRUE(selection.empty()) << id;
        EXPECT_FALSE(map.removal(id)) << id;
        EXPECT_FALSE(map.entry(id).isRemovable) << id;
    }
    EXPECT_TRUE(map.entry(4).isIncomplete);
    map.remove({5});
    SpaceMap::Selection selection;
    map.setSelection(5, true, selection);
    EXPECT_TRUE(selection.empty());
    EXPECT_FALSE(map.removal(5));
    EXPECT_FALSE(map.removal(1234));
}

TEST(SpaceMapTree, RemovalCarriesPathsIdentityAndAncestorsTopDown) {
    const SpaceMap map = selectionMap();
    const auto removal = map.removal(3);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->entry, map.entry(3));
    EXPECT_TRUE(removal->entry.isRemovable);
    EXPECT_EQ(removal->path, "/r/A/B/f");
    EXPECT_EQ(removal->physicalPath, "/physical/r/A/B/f");
    EXPECT_EQ(removal->identity, map.identity(3));
    EXPECT_EQ(removal->ancestorIdentities,
              (std::vector<SpaceMap::Identity>{map.identity(0), map.identity(1), map.identity(2)}));

    // Under "/" node 0 is left out: "/" itself is never matched.
    const SpaceMap slashRoot = makeMap({{"HD", -1, 0, true}, {"tmp", 0, 0, true}, {"x", 1, 3}}, {}, "/");
    const auto underRoot = slashRoot.removal(2);
    ASSERT_TRUE(underRoot);
    EXPECT_EQ(underRoot->physicalPath, "/tmp/x");
    EXPECT_EQ(underRoot->ancestorIdentities, (std::vector<SpaceMap::Identity>{slashRoot.identity(1)}));
}

TEST(SpaceMapTree, RemovingAFolderSubtractsItFromEveryAncestorAndResorts) {
    SpaceMap map = selectionMap();
    ASSERT_EQ(map.childIDs(0), (std::vector<NodeID>{1, 8}));
    map.remove({2});
    EXPECT_TRUE(map.isRemoved(2));
    EXPECT_FALSE(map.isPresent(2));
    EXPECT_FALSE(map.isPresent(3));  // inside the removed folder
    EXPECT_EQ(map.size(2), 60);      // its own numbers stay
    EXPECT_EQ(map.count(2), 3);
    EXPECT_EQ(map.size(1), 5);
    EXPECT_EQ(map.count(1), 1);
    EXPECT_EQ(map.size(0), 12);
    EXPECT_EQ(map.count(0), 2);
    EXPECT_EQ(map.childIDs(1), (std::vector<NodeID>{6}));
    EXPECT_EQ(map.childIDs(0), (std::vector<NodeID>{8, 1}));  // D (7) now before A (5)

    // An id its parent's chain no longer holds is skipped.
    map.remove({2});
    EXPECT_EQ(map.size(0), 12);
    EXPECT_EQ(map.count(0), 2);
}

// A move into a Trash folder inside the map: what moves leaves its folders for the Trash, so
// the folders both share keep their totals.
TEST(SpaceMapTree, MovingIntoAFolderKeepsTheTotalsOfTheirCommonAncestors) {
    SpaceMap map = selectionMap();
    // 8 D is a file; use C (6) as the "Trash".
    const std::set<NodeID> moved = map.moveInto({3, 2, 6, 7, 1, 0}, 6);
    // B (2) and its file f (3, inside B: skipped after B went); C itself, its own child c and
    // its ancestors A and r are skipped.
    EXPECT_EQ(moved, std::set<NodeID>{2});
    EXPECT_EQ(map.parent(2), 6);
    EXPECT_TRUE(map.isPresent(3));
    EXPECT_EQ(map.size(6), 65);
    EXPECT_EQ(map.count(6), 4);
    EXPECT_EQ(map.size(1), 65) << "A holds both: its total stays";
    EXPECT_EQ(map.size(0), 72);
    EXPECT_EQ(map.childIDs(6), (std::vector<NodeID>{2, 7}));
    EXPECT_EQ(map.childIDs(1), (std::vector<NodeID>{6}));
    EXPECT_EQ(map.path(3, false), "/r/A/C/B/f");
    // Out of the common ancestor: the root keeps its total, A grows by D.
    EXPECT_EQ(map.moveInto({8}, 6), std::set<NodeID>{8});
    EXPECT_EQ(map.size(1), 72);
    EXPECT_EQ(map.size(0), 72);
    EXPECT_EQ(map.childIDs(0), (std::vector<NodeID>{1}));
    // Not a present folder: nothing moves.
    EXPECT_TRUE(map.moveInto({4}, 7).empty());
    map.remove({6});
    EXPECT_TRUE(map.moveInto({4}, 6).empty());
}

TEST(SpaceMapTree, FindGoesByNamesFromThePhysicalRoot) {
    SpaceMap map = selectionMap();
    struct Case {
        const char* path;
        NodeID expected;
    };
    const std::vector<Case> cases{
        {"/physical/r", 0},
        {"/physical/r/A/B/g", 4},
        {"/physical/r/A//C/c", 7},
        {"/physical/r/A/B/missing", SpaceMap::kNoNode},
        {"/physical/rA/B", SpaceMap::kNoNode},  // shares the root's prefix only
        {"/r/A", SpaceMap::kNoNode},            // a display path is not a path on disk
        {"relative", SpaceMap::kNoNode},
    };
    for (const Case& entry : cases) EXPECT_EQ(map.find(entry.path), entry.expected) << entry.path;
    map.remove({2});
    EXPECT_EQ(map.find("/physical/r/A/B"), SpaceMap::kNoNode);
    EXPECT_EQ(map.find("/physical/r/A/B/g"), SpaceMap::kNoNode);
}

TEST(SpaceMapTree, HardLinkedSizeMovesToTheFirstRemainingLink) {
    const SpaceMap::Identity file{7, 4242};
    const auto linkedMap = [&] {
        // A (first link, carries 100) in X; B (second link, 0) in Y.
        return makeMap({{"r", -1, 0, true},
                        {"X", 0, 0, true},
                        {"A", 1, 100, false, true, false, false, 100, file},
                        {"Y", 0, 0, true},
                        {"B", 3, 0, false, true, false, false, 100, file},
                        {"z", 3, 1}},
                       {{file, {2, 4}}});
    };

    SpaceMap removingFirst = linkedMap();
    ASSERT_EQ(removingFirst.size(0), 101);
    removingFirst.remove({2});
    EXPECT_EQ(removingFirst.size(4), 100);
    EXPECT_EQ(removingFirst.size(3), 101);
    EXPECT_EQ(removingFirst.size(1), 0);
    EXPECT_EQ(removingFirst.size(0), 101);
    EXPECT_EQ(removingFirst.hardLinks().at(file), (std::vector<NodeID>{4, 2}));
    EXPECT_EQ(removingFirst.childIDs(0), (std::vector<NodeID>{3, 1}));

    SpaceMap removingSecond = linkedMap();
    removingSecond.remove({4});
    EXPECT_EQ(removingSecond.size(0), 101);
    EXPECT_EQ(removingSecond.size(3), 1);
    EXPECT_EQ(removingSecond.hardLinks().at(file), (std::vector<NodeID>{2, 4}));

    // Both links gone (the folder holding one, then the other): nothing is counted again.
    SpaceMap removingBoth = linkedMap();
    removingBoth.remove({1, 3});
    EXPECT_EQ(removingBoth.size(0), 0);
    EXPECT_EQ(removingBoth.count(0), 0);
}

TEST(SpaceMapTree, NavigationKeepsPresentFoldersAndMovesUpFromRemovedOnes) {
    // 0 ─ 5 (folder) ─ 9 (folder); the ids in between are files.
    std::vector<Row> rows = {{"r", -1, 0, true}};
    for (int i = 1; i <= 9; ++i) rows.push_back({"n" + std::to_string(i), i == 9 ? 5 : 0, 1, i == 5 || i == 9});
    struct Case {
        const char* what;
        std::vector<NodeID> history;
        std::int64_t offset;
        NodeID removed;
        std::vector<NodeID> history2;
        std::int64_t offset2;
    };
    const std::vector<Case> cases = {
        {"the current folder went; its parent was already before it", {0, 5, 9}, 2, 9, {0, 5}, 1},
        {"the current folder went with its parent", {0, 5, 9}, 1, 5, {0}, 0},
        {"a forward entry went", {0, 5, 9}, 1, 9, {0, 5}, 1},
        {"the current folder went and its parent was not in the history", {0, 9}, 1, 9, {0, 5}, 1},
    };
    for (const Case& c : cases) {
        SpaceMap map = makeMap(rows);
        map.remove({c.removed});
        SpaceMapNavigation navigation{c.history, c.offset};
        navigation.keepPresent(map);
        EXPECT_EQ(navigation.history, c.history2) << c.what;
        EXPECT_EQ(navigation.offset, c.offset2) << c.what;
    }

    SpaceMapNavigation navigation{{0, 5, 9}, 1};
    navigation.open(5);
    EXPECT_EQ(navigation, (SpaceMapNavigation{{0, 5, 9}, 1}));  // forward history kept
    navigation.open(7);
    EXPECT_EQ(navigation, (SpaceMapNavigation{{0, 5, 7}, 2}));
    EXPECT_EQ(navigation.current(), 7);
}

TEST(SpaceMapTree, FromNodesRefusesLinksThatLeaveTheMap) {
    SpaceMap::Node root;
    root.isDirectory = true;
    SpaceMap::Node child;
    child.parent = 0;
    child.nextSibling = 5;
    EXPECT_THROW(SpaceMap::fromNodes("/r", "/r", {root, child}), std::invalid_argument);
    child.nextSibling = -1;
    child.parent = 1;  // its own parent
    EXPECT_THROW(SpaceMap::fromNodes("/r", "/r", {root, child}), std::invalid_argument);
    EXPECT_THROW(SpaceMap::fromNodes("/r", "/r", {}), std::invalid_argument);
}

TEST(SpaceMapTree, ChildrenComeInChainOrderWhereverTheirIdsLie) {
    // Children of 0 in two runs of ids with another folder's children between them; after a
    // removal the chain skips one of them. childIDs must follow the chain exactly.
    const SpaceMap reference = makeMap({{"r", -1, 0, true},
                                        {"a", 0, 5},
                                        {"b", 0, 9},
                                        {"F", 0, 0, true},
                                        {"f1", 3, 1},
                                        {"f2", 3, 2},
                                        {"c", 0, 7},
                                        {"d", 0, 3}});
    EXPECT_EQ(reference.childIDs(0), (std::vector<NodeID>{2, 6, 1, 3, 7}));  // F and d tie at 3: by name
    EXPECT_EQ(reference.childIDs(3), (std::vector<NodeID>{5, 4}));
    SpaceMap pruned = makeMap({{"r", -1, 0, true}, {"a", 0, 5}, {"b", 0, 9}, {"c", 0, 7}});
    pruned.remove({3});
    EXPECT_EQ(pruned.childIDs(0), (std::vector<NodeID>{2, 1}));
    EXPECT_TRUE(pruned.childIDs(1).empty());
}

TEST(SpaceMapTree, SpaceNumberGroupsDigitsInTheApplicationsLanguage) {
    L10n::setPreferredLanguagesOverride({"it"});
    EXPECT_EQ(spaceNumber(1234567), "1.234.567");
    L10n::setPreferredLanguagesOverride({"en"});
    EXPECT_EQ(spaceNumber(1234567), "1,234,567");
    EXPECT_EQ(spaceNumber(-1200), "-1,200");
    L10n::clearPreferredLanguagesOverride();
}

}  // namespace
}  // namespace corvane
