// The model's in-place selection edits: each must leave the model as the assignment of the
// resulting set would, announce like it, and have the derived rows current when announced.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelSelectionTests {

using testing::ModelHarness;
using testing::row;

// Five rows in this order: a (10 bytes), locked (50, not removable), b (30), partial (7, partial
// measurement) and c (1), each keyed by its path. The locked and partial rows are what make the
// derived selection differ from the plain id set.
std::vector<CleanupItem> rows() {
    CleanupItem locked = row("/u/locked", 50);
    locked.isRemovable = false;
    CleanupItem partial = row("/u/partial", 7);
    partial.measurementState = DiskMeasurementState::partial;
    return {row("/u/a", 10), locked, row("/u/b", 30), partial, row("/u/c", 1)};
}

// What one observer sees: every signal in order, with the derived state read inside the handler.
struct Recorder {
    std::vector<std::string> events;
    QObject context;  // disconnects the handlers when the recorder goes

    // Each selectedCleanupIDsChanged records the sizes of the ids, rows and items and the known
    // bytes, all read inside the handler. A derived value updated only after the signal would
    // therefore show as a stale count. changed() records just its name.
    explicit Recorder(AppModel& model) {
        QObject::connect(&model, &AppModel::selectedCleanupIDsChanged, &context, [this, &model] {
            events.push_back("ids " + std::to_string(model.selectedCleanupIDs().size()) + " rows " +
                             std::to_string(model.selectedCleanupRows().size()) + " items " +
                             std::to_string(model.selectedCleanupItems().size()) + " bytes " +
                             std::to_string(model.selectedCleanupMeasurement().knownBytes));
        });
        QObject::connect(&model, &AppModel::changed, &context, [this] { events.push_back("changed"); });
    }
};

// For each case, two fresh models get the same rows and start set. One runs the edit; the other is
// assigned the expected result. The ids, items, rows, measurement and recorded signals of the two
// must then match.
TEST(AppModelSelectionEdits, EachEditEqualsTheAssignmentOfItsResult) {
    using Edit = std::function<void(AppModel&)>;
    // Returns its argument unchanged, so the cases can write id lists inline as a vector of string
    // views.
    const auto ids = [](std::vector<std::string_view> list) { return list; };
    struct Case {
        const char* name;
        std::set<std::string> start;
        Edit edit;
        std::set<std::string> result;
    };
    // The expected results carry the rules: a locked or unknown id stays in the id set, a repeated
    // id counts once, and deselecting ids that were never selected leaves the set as it was.
    const std::vector<Case> cases = {
        {"toggle on", {"/u/a"}, [](AppModel& m) { m.toggleCleanupSelection("/u/b"); }, {"/u/a", "/u/b"}},
        {"toggle off", {"/u/a", "/u/b"}, [](AppModel& m) { m.toggleCleanupSelection("/u/a"); }, {"/u/b"}},
        {"toggle a locked id",
         {},
         [](AppModel& m) { m.toggleCleanupSelection("/u/locked"); },
         {"/u/locked"}},
        {"select all, unsorted, with unknown and locked ids",
         {"/u/a"},
         [&](AppModel& m) { m.selectAllCleanup(ids({"/u/partial", "/nowhere", "/u/b", "/u/locked", "/u/b"})); },
         {"/u/a", "/u/b", "/u/partial", "/u/locked", "/nowhere"}},
        {"select all of what is selected",
         {"/u/a", "/u/b"},
         [&](AppModel& m) { m.selectAllCleanup(ids({"/u/a", "/u/b"})); },
         {"/u/a", "/u/b"}},
        {"deselect all",
         {"/u/a", "/u/b", "/u/c", "/nowhere"},
         [&](AppModel& m) { m.deselectAllCleanup(ids({"/u/c", "/nowhere", "/u/a"})); },
         {"/u/b"}},
        {"deselect what is not selected",
         {"/u/a"},
         [&](AppModel& m) { m.deselectAllCleanup(ids({"/u/b"})); },
         {"/u/a"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ModelHarness editedHarness;
        ModelHarness assignedHarness;
        AppModel& edited = editedHarness.make();
        AppModel& assigned = assignedHarness.make();
        // The start state is set before the recorders connect, so only the edit's own signals are
        // compared.
        for (AppModel* model : {&edited, &assigned}) {
            AppModelTesting::setCleanupItems(*model, rows());
            model->setSelectedCleanupIDs(test.start);
        }
        Recorder editedEvents(edited);
        Recorder assignedEvents(assigned);

        test.edit(edited);
        assigned.setSelectedCleanupIDs(test.result);

        EXPECT_EQ(edited.selectedCleanupIDs(), test.result);
        EXPECT_EQ(edited.selectedCleanupItems(), assigned.selectedCleanupItems());
        // The rows view, flattened to a vector, must list the same items as the assigned model's
        // items.
        EXPECT_EQ(edited.selectedCleanupRows().toVector(), assigned.selectedCleanupItems());
        EXPECT_EQ(edited.selectedCleanupMeasurement(), assigned.selectedCleanupMeasurement());
        EXPECT_EQ(editedEvents.events, assignedEvents.events);
    }
}

// Checks the order and contents of the signals, then that the derived rows follow a new row list
// while the ids stay untouched.
TEST(AppModelSelectionEdits, DerivedRowsAreCurrentWhenAnnouncedAndFollowNewRows) {
    ModelHarness harness;
    AppModel& model = harness.make();
    AppModelTesting::setCleanupItems(model, rows());
    Recorder recorder(model);

    model.setSelectedCleanupIDs({"/u/a", "/u/locked", "/u/partial"});
    model.setSelectedCleanupIDs({"/u/a", "/u/locked", "/u/partial"});  // unchanged: changed() only
    const std::vector<std::string_view> both = {"/u/b", "/u/c"};
    model.selectAllCleanup(both);
    // The first assignment gives 3 ids but 2 rows, because the locked row is left out as not
    // removable; bytes are 10 + 7 = 17. Repeating the same set emits changed only. Adding b and c
    // gives 5 ids, 4 rows and 10 + 30 + 7 + 1 = 48 bytes. Including the partial row makes the
    // summed state partial.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"ids 3 rows 2 items 2 bytes 17", "changed", "changed",
                                                         "ids 5 rows 4 items 4 bytes 48", "changed"}));
    EXPECT_EQ(model.selectedCleanupMeasurement().state, DiskMeasurementState::partial);

    // New rows: the ids stay and select what they name now (the locked row became removable, the
    // partial one went).
    std::vector<CleanupItem> next = rows();
    // With locked now removable and partial erased, the 5 ids select a, locked, b and c in row
    // order. The known bytes are 10 + 50 + 30 + 1 = 91.
    next[1].isRemovable = true;
    next.erase(next.begin() + 3);
    AppModelTesting::setCleanupItems(model, next);
    EXPECT_EQ(model.selectedCleanupIDs().size(), 5U);
    ASSERT_EQ(model.selectedCleanupRows().size(), 4U);
    EXPECT_EQ(model.selectedCleanupRows()[1].path, "/u/locked");  // row order
    // The measurement must equal a summary built directly from the selected items.
    EXPECT_EQ(model.selectedCleanupMeasurement(),
              CleanupMeasurementSummary(model.selectedCleanupItems(), false));
    EXPECT_EQ(model.selectedCleanupMeasurement().knownBytes, 91);
}

}  // namespace appModelSelectionTests
}  // namespace
}  // namespace corvane
