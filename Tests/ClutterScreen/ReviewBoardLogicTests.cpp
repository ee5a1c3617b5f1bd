// The review boards' rules as tables: the chosen group and the focused item with their fallbacks,
// the duplicate board's repair (after the ids change, with no groups) and change of scope, the
// rail click, "Suggerite" and "Seleziona copie suggerite", the toggles, what the marks count,
// the group figures (reclaimable = first size × (n − 1), saturating, an empty group guarded),
// the groups whose every item is marked, and the similar board's pane widths.
#include <gtest/gtest.h>

#include <limits>

#include "Corvane/UI/Clutter/ReviewBoardLogic.h"
#include "ReviewBoardFixtures.h"

namespace corvane::ui {
namespace {

using Choice = DuplicateBoardLogic::Choice;
using Marks = std::set<std::string>;

Date day(int n) { return dateFromSeconds1970(1'700'000'000 + 86'400LL * n); }

LargeFileItem copy(std::string path, std::int64_t size, int createdDay) {
    LargeFileItem item;
    item.path = std::move(path);
    item.size = size;
    item.createdAt = day(createdDay);
    return item;
}

// Three groups; each group's oldest copy (its keeper) is not its first file.
std::vector<DuplicateGroup> duplicateGroups() {
    return {
        {"sigA", {copy("/a/1", 1000, 5), copy("/a/2", 1000, 1), copy("/a/3", 1000, 9)}},
        {"sigB", {copy("/b/1", 500, 3), copy("/b/2", 500, 2)}},
        {"sigC", {copy("/c/1", 70, 1), copy("/c/2", 70, 4)}},
    };
}

std::vector<std::string> selectedPaths(const DuplicateBoardLogic::Selection& selection) {
    std::vector<std::string> out;
    for (const LargeFileItem* item : selection.items) out.push_back(item->path);
    return out;
}

TEST(DuplicateBoardLogic, TheChosenGroupAndTheFocusFallBackToTheFirstGroupAndTheKeeper) {
    const auto groups = duplicateGroups();
    struct Case {
        const char* what;
        Choice stored;
        std::string group;
        std::string focus;
    };
    const Case cases[] = {
        {"nothing stored", {}, "sigA", "/a/2"},
        {"a group, no focus", {"sigB", std::nullopt}, "sigB", "/b/2"},
        {"the focus inside the group", {"sigA", "/a/3"}, "sigA", "/a/3"},
        {"a focus in another group", {"sigA", "/b/1"}, "sigA", "/a/2"},
        {"a group that is gone", {"sigGone", "/a/3"}, "sigA", "/a/3"},
        {"a removed copy", {"sigC", "/c/removed"}, "sigC", "/c/1"},
    };
    for (const Case& c : cases) {
        const DuplicateGroup* group = DuplicateBoardLogic::selectedGroup(groups, c.stored.groupID);
        ASSERT_NE(group, nullptr) << c.what;
        EXPECT_EQ(group->signature, c.group) << c.what;
        const LargeFileItem* focused = DuplicateBoardLogic::focusedItem(group, c.stored.focusedID);
        ASSERT_NE(focused, nullptr) << c.what;
        EXPECT_EQ(focused->path, c.focus) << c.what;
    }
    EXPECT_EQ(DuplicateBoardLogic::selectedGroup({}, std::string("sigA")), nullptr);
    EXPECT_EQ(DuplicateBoardLogic::focusedItem(nullptr, std::string("/a/1")), nullptr);
    const DuplicateGroup empty{"sigE", {}};
    EXPECT_EQ(DuplicateBoardLogic::focusedItem(&empty, std::nullopt), nullptr);
}

TEST(DuplicateBoardLogic, RepairKeepsAValidChoiceAndOtherwiseTakesTheFirstGroupsKeeper) {
    const auto groups = duplicateGroups();
    struct Case {
        const char* what;
        Choice stored;
        Choice repaired;
    };
    const Case cases[] = {
        {"first appearance", {}, {"sigA", "/a/2"}},
        {"all valid: nothing changes", {"sigB", "/b/1"}, {"sigB", "/b/1"}},
        {"a stale focus in a kept group", {"sigB", "/b/removed"}, {"sigB", "/b/2"}},
        {"a focus of another group", {"sigB", "/a/1"}, {"sigB", "/b/2"}},
        // The ids changed (a removal dropped the stored group): the old focus is not kept, even
        // when it names a file of the first group.
        {"the stored group is gone", {"sigGone", "/a/3"}, {"sigA", "/a/2"}},
        {"only a focus", {std::nullopt, "/c/2"}, {"sigA", "/a/2"}},
    };
    for (const Case& c : cases) {
        const auto change = DuplicateBoardLogic::repairing(groups, c.stored);
        EXPECT_EQ(change.choice, c.repaired) << c.what;
        EXPECT_FALSE(change.marks.has_value()) << c.what << ": the marks stay";
    }
    // No group in the scope: both ids go and the marks are emptied.
    const auto none = DuplicateBoardLogic::repairing({}, {"sigA", "/a/1"});
    EXPECT_EQ(none.choice, Choice{});
    ASSERT_TRUE(none.marks.has_value());
    EXPECT_TRUE(none.marks->empty());
}

TEST(DuplicateBoardLogic, AScopeSwitchClearsEveryMarkAndFocusesTheFirstKeeper) {
    const auto groups = duplicateGroups();
    const auto change = DuplicateBoardLogic::changingScope(groups);
    EXPECT_EQ(change.choice, (Choice{"sigA", "/a/2"}));
    ASSERT_TRUE(change.marks.has_value());
    EXPECT_TRUE(change.marks->empty()) << "also when the same groups exist in both scopes";
    const auto empty = DuplicateBoardLogic::changingScope({});
    EXPECT_EQ(empty.choice, Choice{});
    EXPECT_TRUE(empty.marks && empty.marks->empty());
}

TEST(DuplicateBoardLogic, ClicksTogglesAndSuggestions) {
    const auto groups = duplicateGroups();
    // A rail click, also on the group already chosen: its keeper focused, the marks untouched.
    EXPECT_EQ(DuplicateBoardLogic::choosing(groups[0]), (Choice{"sigA", "/a/2"}));
    EXPECT_EQ(DuplicateBoardLogic::choosing(groups[1]), (Choice{"sigB", "/b/2"}));

    Marks marks = DuplicateBoardLogic::toggled({}, "/a/2");
    EXPECT_EQ(marks, (Marks{"/a/2"})) << "the keeper can be marked";
    marks = DuplicateBoardLogic::toggled(marks, "/a/1");
    marks = DuplicateBoardLogic::toggled(marks, "/a/3");
    EXPECT_TRUE(DuplicateBoardLogic::takesEveryItem(groups[0], marks));
    EXPECT_TRUE(DuplicateBoardLogic::anyGroupTakesEveryItem(groups, marks));
    EXPECT_EQ(DuplicateBoardLogic::toggled(DuplicateBoardLogic::toggled(marks, "/b/1"), "/b/1"), marks)
        << "twice leaves the marks as they were";

    // "Suggerite" on a group marked by hand: exactly its suggested removals, keeper unmarked, focus
    // on the keeper, the group id as it was; other groups' marks stay.
    marks.insert("/c/2");
    const auto suggested = DuplicateBoardLogic::suggesting(groups[0], {"sigA", "/a/3"}, marks);
    EXPECT_EQ(suggested.choice, (Choice{"sigA", "/a/2"}));
    EXPECT_EQ(suggested.marks, (Marks{"/a/1", "/a/3", "/c/2"}));
    EXPECT_FALSE(DuplicateBoardLogic::anyGroupTakesEveryItem(groups, *suggested.marks));

    // "Seleziona copie suggerite": every copy but the keeper of every group, replacing all marks.
    EXPECT_EQ(DuplicateBoardLogic::allSuggestions(groups), (Marks{"/a/1", "/a/3", "/b/1", "/c/2"}));
    EXPECT_EQ(DuplicateBoardLogic::allSuggestions(DuplicateBoardLogic::Index(groups)), (Marks{"/a/1", "/a/3", "/b/1", "/c/2"}));
    EXPECT_TRUE(DuplicateBoardLogic::allSuggestions(std::vector<DuplicateGroup>{}).empty());
    EXPECT_TRUE(DuplicateBoardLogic::allSuggestions(DuplicateBoardLogic::Index()).empty());
}

// The boards read the marks through an index of their groups; it must count exactly what the
// plain pass counts, with few marks (each mark looked up) and with more marks than items.
TEST(DuplicateBoardLogic, TheMarksCountOnlyItemsOfTheGroupsInGroupOrder) {
    const auto groups = duplicateGroups();
    // A path in two groups counts in both; names beyond ASCII sort by their bytes on both sides.
    const std::vector<DuplicateGroup> sharing{{"sigP", {copy("/p", 10, 1), copy("/q", 20, 2)}},
                                              {"sigQ", {copy("/q", 20, 1), copy("/r", 30, 2)}},
                                              {"sigR", {copy("/perché", 1, 1), copy("/z", 2, 2), copy("/Ärger", 4, 3)}}};
    struct Case {
        const std::vector<DuplicateGroup>* groups;
        Marks marks;
        std::vector<std::string> items;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {&groups, {}, {}, 0},
        {&groups, {"/c/2", "/a/3", "/a/1"}, {"/a/1", "/a/3", "/c/2"}, 2070},
        {&groups, {"/elsewhere", "/b/1"}, {"/b/1"}, 500},  // a mark outside the groups counts nowhere
        {&groups, {"/a/1", "/a/2", "/a/3"}, {"/a/1", "/a/2", "/a/3"}, 3000},
        {&groups,
         {"/a/1", "/a/2", "/a/3", "/b/1", "/b/2", "/c/1", "/c/2", "/x", "/y"},
         {"/a/1", "/a/2", "/a/3", "/b/1", "/b/2", "/c/1", "/c/2"},
         4140},
        {&sharing, {"/q"}, {"/q", "/q"}, 40},
        {&sharing, {"/a", "/q", "/r", "/Ärger", "/perché"}, {"/q", "/q", "/r", "/perché", "/Ärger"}, 75},
    };
    for (const Case& c : cases) {
        const DuplicateBoardLogic::Index index(*c.groups);
        for (const auto& selection : {DuplicateBoardLogic::selection(*c.groups, c.marks), DuplicateBoardLogic::selection(index, c.marks)}) {
            EXPECT_EQ(selectedPaths(selection), c.items);
            EXPECT_EQ(selection.bytes, c.bytes);
        }
    }
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max() / 2 + 1;
    const std::vector<DuplicateGroup> big{{"sigH", {copy("/h/1", huge, 1), copy("/h/2", huge, 2), copy("/h/3", huge, 3)}}};
    EXPECT_EQ(DuplicateBoardLogic::selection(big, {"/h/1", "/h/2"}).bytes, std::numeric_limits<std::int64_t>::max());
}

TEST(DuplicateBoardLogic, GroupFiguresAreTheTotalAndTheFirstSizeTimesTheOtherCopies) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* what;
        DuplicateGroup group;
        std::int64_t total;
        std::int64_t reclaimable;
    };
    const Case cases[] = {
        {"three copies of 1,000 bytes", {"s", {copy("/1", 1000, 1), copy("/2", 1000, 2), copy("/3", 1000, 3)}}, 3000, 2000},
        {"two copies", {"s", {copy("/1", 400, 1), copy("/2", 400, 2)}}, 800, 400},
        {"an empty group", {"s", {}}, 0, 0},
        {"one file left", {"s", {copy("/1", 400, 1)}}, 400, 0},
        {"sizes past the range", {"s", {copy("/1", max / 2 + 1, 1), copy("/2", max / 2 + 1, 2), copy("/3", max / 2 + 1, 3)}}, max, max},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateBoardLogic::totalBytes(c.group), c.total) << c.what;
        EXPECT_EQ(DuplicateBoardLogic::reclaimableBytes(c.group), c.reclaimable) << c.what;
    }
}

using corvane::testing::reviewPicture;

// Group ids are their smallest paths; keepers are the largest pictures.
std::vector<SimilarImageGroup> similarGroups() {
    return {
        {1, {reviewPicture("/p/b.jpg", 300, 100, 100), reviewPicture("/p/a.jpg", 200, 400, 300), reviewPicture("/p/c.jpg", 100, 40, 30)}},
        {2, {reviewPicture("/q/x.png", 50, std::nullopt, 10), reviewPicture("/q/y.png", 80, std::nullopt, std::nullopt)}},
    };
}

TEST(SimilarBoardLogic, FallbacksAfterTheIdsChangeAndTheKeeperIsTheLargestPicture) {
    auto groups = similarGroups();
    EXPECT_EQ(SimilarBoardLogic::choosing(groups[0]), (SimilarBoardLogic::Choice{"/p/a.jpg", "/p/a.jpg"}));
    EXPECT_EQ(SimilarBoardLogic::choosing(groups[1]), (SimilarBoardLogic::Choice{"/q/x.png", "/q/y.png"}))
        << "without pixel sizes the larger file";
    const auto* shown = SimilarBoardLogic::selectedGroup(groups, std::string("/q/x.png"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(SimilarBoardLogic::focusedItem(shown, std::string("/p/b.jpg"))->path, "/q/y.png")
        << "a focus in another group: the shown group's keeper";

    // The image that gave the first group its id is moved away: its id changes, and the stored
    // id now names no group, so the first group shows, its keeper focused.
    groups[0].images.erase(groups[0].images.begin() + 1);
    EXPECT_EQ(groups[0].id(), "/p/b.jpg");
    const auto* fallback = SimilarBoardLogic::selectedGroup(groups, std::string("/p/a.jpg"));
    EXPECT_EQ(fallback, &groups[0]);
    EXPECT_EQ(SimilarBoardLogic::focusedItem(fallback, std::string("/p/a.jpg"))->path, "/p/b.jpg");
}

TEST(SimilarBoardLogic, SuggestionsSpanEveryGroupAndTheHeaderOnlyItsOwn) {
    const auto groups = similarGroups();
    EXPECT_EQ(SimilarBoardLogic::allSuggestions(groups), (Marks{"/p/b.jpg", "/p/c.jpg", "/q/x.png"}));
    const auto header = SimilarBoardLogic::suggesting(groups[0], {"/p/a.jpg", "/p/c.jpg"}, {"/p/a.jpg", "/q/y.png"});
    EXPECT_EQ(header.marks, (Marks{"/p/b.jpg", "/p/c.jpg", "/q/y.png"})) << "the keeper's mark goes, the other group's stays";
    EXPECT_EQ(header.choice.focusedID, "/p/a.jpg");
    const auto selection = SimilarBoardLogic::selection(groups, *header.marks);
    EXPECT_EQ(selection.items.size(), 3U);
    EXPECT_EQ(selection.bytes, 480);
    EXPECT_EQ(SimilarBoardLogic::reclaimableBytes(groups[0]), 400) << "every picture but the keeper";
    EXPECT_EQ(SimilarBoardLogic::totalBytes(groups[0]), 600);
    EXPECT_TRUE(SimilarBoardLogic::takesEveryItem(groups[1], {"/q/x.png", "/q/y.png"}));
}

TEST(SimilarBoardWidths, TheRailAndTheInspectorFollowTheBoardsWidthWithinTheirBounds) {
    struct Case {
        double board;
        double rail;
        double inspector;
    };
    const Case cases[] = {{700, 184, 280}, {800, 200, 280}, {1200, 236, 340}, {1000, 236, 320}, {400, 184, 280}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(SimilarBoardWidths::rail(c.board), c.rail) << c.board;
        EXPECT_DOUBLE_EQ(SimilarBoardWidths::inspector(c.board), c.inspector) << c.board;
    }
}

}  // namespace
}  // namespace corvane::ui
