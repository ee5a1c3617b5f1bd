// The incremental cleanup selection against a plain recomputation: after any sequence of edits,
// the ids, the selected rows and their measurement must equal what the set alone gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Model/CleanupSelectionIndex.h"
#include "Corvane/Shared/CleanupMeasurementSummary.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupSelectionIndexTests {

using Store = CleanupSelectionIndex::Store;
using IDs = std::set<std::string>;
constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() - 5;

CleanupItem row(std::string path, std::int64_t size, bool removable = true,
                DiskMeasurementState state = DiskMeasurementState::complete,
                CleanupCategory category = CleanupCategory::caches) {
    CleanupItem item;
    item.path = std::move(path);
    item.size = size;
    item.isRemovable = removable;
    item.measurementState = state;
    item.category = category;
    return item;
}

Store store(std::vector<CleanupItem> rows) { return std::make_shared<const std::vector<CleanupItem>>(std::move(rows)); }

// Every kind of row the measurement treats apart, plus two rows of one id and ids that share
// long prefixes (the order the walks depend on).
std::vector<CleanupItem> mixedRows() {
    return {row("/c/a", 10),
            row("/c/b", 20, true, DiskMeasurementState::partial),
            row("/c/locked", 40, false),
            row("/c/twice", 5),
            row("/c/unmeasured", 70, true, DiskMeasurementState::unavailable),
            row("/c/twice", 6),
            row("/c/negative", -3),
            row("/c/huge1", kHuge),
            row("/c/huge2", kHuge),
            row("/c/universal", 900, true, DiskMeasurementState::partial, CleanupCategory::universalBinaries),
            row("/c/a/inner", 1),
            row("/c/a-", 2),
            row("/c/\xc3\xa9t\xc3\xa9", 3)};
}

// What the selection must be, computed from the set alone.
struct Expected {
    std::vector<CleanupItem> items;
    CleanupMeasurementSummary measurement;
};

Expected expected(const std::vector<CleanupItem>& rows, const IDs& ids) {
    Expected result;
    for (const auto& item : rows) {
        if (item.isRemovable && ids.contains(item.path)) result.items.push_back(item);
    }
    result.measurement = CleanupMeasurementSummary(result.items, false);
    return result;
}

void expectConsistent(const CleanupSelectionIndex& index, const std::vector<CleanupItem>& rows, const IDs& ids,
                      const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(index.ids(), ids);
    const Expected want = expected(rows, ids);
    EXPECT_EQ(index.items(), want.items);
    EXPECT_EQ(index.rows().toVector(), want.items);
    EXPECT_EQ(index.measurement(), want.measurement);
    EXPECT_EQ(index.count(), want.items.size());
    if (!index.rows().empty()) {
        EXPECT_EQ(index.rows().store(), index.store()) << "rows are shared, not copied";
    }
}

std::vector<std::string_view> views(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

TEST(CleanupSelectionIndex, EditsFollowThePlainSet) {
    // Adds and removes run both ways (a few ids searched one by one, many walked), with ids in
    // and out of order, repeated, naming no row, a locked row, or a row twice.
    struct Case {
        const char* name;
        IDs start;
        std::vector<std::string> ids;
        bool selected;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"add one", {}, {"/c/a"}, true, true},
        {"add a locked id: kept, selects nothing", {}, {"/c/locked"}, true, true},
        {"add an unknown id", {"/c/a"}, {"/nowhere"}, true, true},
        {"add what is there", {"/c/a", "/c/b"}, {"/c/b"}, true, false},
        {"add an id of two rows", {}, {"/c/twice"}, true, true},
        {"add many, out of order, repeated",
         {"/c/b"},
         {"/c/twice", "/c/a", "/nowhere", "/c/a", "/c/locked", "/c/huge1", "/c/a-", "/c/a/inner", "/c/twice",
          "/c/universal", "/c/unmeasured", "/c/negative", "/c/huge2", "/c/\xc3\xa9t\xc3\xa9", "/c/b"},
         true,
         true},
        {"remove one", {"/c/a", "/c/b"}, {"/c/a"}, false, true},
        {"remove what is not there", {"/c/a"}, {"/c/b", "/nowhere"}, false, false},
        {"remove an id of two rows", {"/c/twice", "/c/a"}, {"/c/twice"}, false, true},
        {"remove many, with unknown and locked ids, repeated",
         {"/c/a", "/c/b", "/c/twice", "/c/locked", "/nowhere", "/c/huge1", "/c/huge2", "/c/negative", "/zzz"},
         {"/zzz", "/c/huge1", "/c/twice", "/c/locked", "/c/twice", "/nowhere", "/c/a", "/c/huge2", "/c/negative"},
         false,
         true},
    };
    // Without padding every edit here walks; with 400 more rows every one is searched id by id.
    for (const int padding : {0, 400}) {
        std::vector<CleanupItem> rows = mixedRows();
        for (int n = 0; n < padding; ++n) rows.push_back(row("/p/" + std::to_string(n), 1));
        for (const Case& test : cases) {
            SCOPED_TRACE(padding);
            CleanupSelectionIndex index;
            index.reset(store(rows));
            index.assign(test.start);
            IDs want = test.start;
            for (const auto& id : test.ids) {
                if (test.selected) {
                    want.insert(id);
                } else {
                    want.erase(id);
                }
            }
            EXPECT_EQ(index.edit(views(test.ids), test.selected), test.changes) << test.name;
            expectConsistent(index, rows, want, test.name);
        }
    }
}

TEST(CleanupSelectionIndex, AnySequenceOfEditsMatchesARecomputation) {
    // Random edits of every kind over rows with repeated ids, locked rows and saturating sizes; new
    // rows halfway keep the ids and re-map them.
    std::vector<CleanupItem> rows = mixedRows();
    for (int extra = 0; extra < 300; ++extra) {
        rows.push_back(row("/u/" + std::to_string(extra % 250), extra * 7, extra % 11 != 0,
                           extra % 13 == 0 ? DiskMeasurementState::partial : DiskMeasurementState::complete));
    }
    std::vector<std::string> pool;
    for (const auto& item : rows) pool.push_back(item.path);
    pool.push_back("/nowhere");
    pool.push_back("/u/");

    std::mt19937 random(7);
    CleanupSelectionIndex index;
    index.reset(store(rows));
    IDs want;
    for (int step = 0; step < 400; ++step) {
        if (step == 200) {
            // Rows replaced: some ids become locked, some rows go.
            std::vector<CleanupItem> changed;
            for (std::size_t at = 0; at < rows.size(); at += 2) {
                CleanupItem item = rows[at];
                if (at % 6 == 0) item.isRemovable = !item.isRemovable;
                changed.push_back(item);
            }
            rows = changed;
            index.reset(store(rows));
            expectConsistent(index, rows, want, "new rows");
        }
        const int kind = static_cast<int>(random() % 4);
        // Few ids (searched) or many (walked).
        const std::size_t count = random() % 2 == 0 ? 1 + random() % 3 : 40 + random() % 300;
        std::vector<std::string> ids;
        for (std::size_t n = 0; n < count; ++n) ids.push_back(pool[random() % pool.size()]);
        if (random() % 2 == 0) std::sort(ids.begin(), ids.end());
        if (kind == 0) {
            const bool present = want.contains(ids[0]);
            index.toggle(ids[0]);
            if (present) {
                want.erase(ids[0]);
            } else {
                want.insert(ids[0]);
            }
        } else if (kind == 3) {
            IDs assigned(ids.begin(), ids.end());
            EXPECT_EQ(index.assign(assigned), assigned != want);
            want = assigned;
        } else {
            const bool selected = kind == 1;
            const IDs before = want;
            for (const auto& id : ids) {
                if (selected) {
                    want.insert(id);
                } else {
                    want.erase(id);
                }
            }
            EXPECT_EQ(index.edit(views(ids), selected), want != before);
        }
        expectConsistent(index, rows, want, "step " + std::to_string(step));
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(CleanupSelectionIndex, RemovalAfterASaturatedSumLeavesTheExactRest) {
    CleanupSelectionIndex index;
    index.reset(store({row("/h/1", kHuge), row("/h/2", kHuge), row("/h/3", 12)}));
    const std::vector<std::string> all = {"/h/1", "/h/2", "/h/3"};
    index.edit(views(all), true);
    EXPECT_EQ(index.measurement().knownBytes, std::numeric_limits<std::int64_t>::max());
    index.toggle("/h/1");
    index.toggle("/h/2");
    EXPECT_EQ(index.measurement().knownBytes, 12);
    EXPECT_EQ(index.measurement().state, DiskMeasurementState::complete);
}

TEST(CleanupSelectionIndex, IdsMayViewTheSelectionItself) {
    // "Deselect what is selected": the ids are views into the set being edited, with ids of rows
    // and of nothing. Many rows and few ids: searched id by id; many ids: walked.
    struct Shape {
        int extraRows;
        int extraIDs;
    };
    for (const Shape shape : {Shape{400, 0}, Shape{0, 400}}) {
        std::vector<CleanupItem> rows = mixedRows();
        for (int n = 0; n < shape.extraRows; ++n) rows.push_back(row("/p/" + std::to_string(n), 1));
        IDs start = {"/c/a", "/c/twice", "/c/locked", "/nowhere", "/c/b"};
        for (int n = 0; n < shape.extraIDs; ++n) start.insert("/x/" + std::to_string(n));
        CleanupSelectionIndex index;
        index.reset(store(rows));
        index.assign(start);
        const std::vector<std::string_view> selected(index.ids().begin(), index.ids().end());
        // Half of them (every other id), so that both a search and a walk run into erased nodes.
        std::vector<std::string_view> half;
        for (std::size_t at = 0; at < selected.size(); at += 2) half.push_back(selected[at]);
        IDs want = start;
        for (const auto id : half) want.erase(std::string(id));
        EXPECT_TRUE(index.edit(half, false));
        expectConsistent(index, rows, want, "half of " + std::to_string(start.size()));

        const std::vector<std::string_view> rest(index.ids().begin(), index.ids().end());
        EXPECT_TRUE(index.edit(rest, false));
        expectConsistent(index, rows, {}, "the rest");
    }
}

TEST(CleanupSelectionIndex, IdsViewingTheRowsOwnStringsInAnyOrder) {
    // The screen passes views of the rows' own paths; order is then mostly taken from the index,
    // which must not mistake an unsorted list for a sorted one.
    const std::vector<CleanupItem> rows = mixedRows();
    const Store shared = store(rows);
    std::vector<std::string_view> sorted;
    for (const auto& item : *shared) {
        if (item.isRemovable) sorted.push_back(item.path);
    }
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::string foreign = "/c/b0";  // between "/c/b" and "/c/huge1"

    struct Case {
        const char* name;
        std::vector<std::string_view> ids;
    };
    std::vector<Case> cases = {{"sorted", sorted}, {"reversed", {sorted.rbegin(), sorted.rend()}}};
    Case swapped{"one pair swapped", sorted};
    std::swap(swapped.ids[3], swapped.ids[4]);
    cases.push_back(swapped);
    Case foreignFirst{"a foreign id out of place", sorted};
    foreignFirst.ids.insert(foreignFirst.ids.begin() + 1, foreign);
    cases.push_back(foreignFirst);
    Case foreignInPlace{"a foreign id in place", sorted};
    foreignInPlace.ids.insert(std::upper_bound(foreignInPlace.ids.begin(), foreignInPlace.ids.end(),
                                               std::string_view(foreign)),
                              foreign);
    cases.push_back(foreignInPlace);

    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CleanupSelectionIndex index;
        index.reset(shared);
        IDs want(test.ids.begin(), test.ids.end());
        EXPECT_TRUE(index.edit(test.ids, true));
        expectConsistent(index, rows, want, "selected");
        EXPECT_TRUE(index.edit(test.ids, false));
        expectConsistent(index, rows, {}, "deselected");
    }
}

TEST(CleanupSelectionIndex, EmptyAndNullRows) {
    CleanupSelectionIndex index;
    expectConsistent(index, {}, {}, "new");
    index.reset(nullptr);
    EXPECT_TRUE(index.assign({"/c/a"}));
    EXPECT_FALSE(index.assign({"/c/a"}));
    expectConsistent(index, {}, {"/c/a"}, "ids without rows");
    const std::vector<CleanupItem> rows = mixedRows();
    index.reset(store(rows));
    expectConsistent(index, rows, {"/c/a"}, "rows arrive under the ids");
}

}  // namespace cleanupSelectionIndexTests
}  // namespace
}  // namespace corvane
