// The space map in the model: the scan and its texts, navigation with its history, the selection
// with its derived states and totals, the review order, and the removal with its revision check
// and failure texts. The scanner is a fake; maps are made by hand.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Model/SpaceRemovalOrder.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Support/ModelHarness.h"
#include "Support/SpaceMapRows.h"

namespace corvane {
namespace {

using testing::Gate;
using testing::ModelHarness;
using testing::ScopedLanguage;
using testing::SpaceRow;
using testing::waitUntil;
using NodeID = SpaceMap::NodeID;

// 0 r ─ 1 Movies ─ 2 film.mov (500)
//     │          ├ 3 Clips ─ 4 a.mp4 (100), 5 b.mp4 (50), 13 Raw ─ 14 r.mov (40)
//     │          ├ 6 Locked ─ 7 x (30, protected)
//     │          ├ 8 Empty (folder, no items)
//     │          └ 9 .hidden (5)
//     └ 10 Docs ─ 11 b.pdf (20), 12 a.pdf (10)
std::vector<SpaceRow> movieRows() {
    // Node ids are row indexes, as the tree above shows. Each row gives its parent's index (-1 for
    // the root), its size and whether it is a folder. The sixth field is set only on x, the
    // protected item.
    std::vector<SpaceRow> rows = {
        {"r", -1, 0, true},       {"Movies", 0, 0, true}, {"film.mov", 1, 500},       {"Clips", 1, 0, true},
        {"a.mp4", 3, 100},        {"b.mp4", 3, 50},       {"Locked", 1, 0, true},     {"x", 6, 30, false, false, true},
        {"Empty", 1, 0, true},    {".hidden", 1, 5},      {"Docs", 0, 0, true},       {"b.pdf", 10, 20},
        {"a.pdf", 10, 10},        {"Raw", 3, 0, true},    {"r.mov", 13, 40},
    };
    // Row 9 is .hidden. It is marked hidden here, yet the navigation test still lists it among
    // Movies' children.
    rows[9].isHidden = true;
    return rows;
}

SpaceMap movieMap() { return testing::makeSpaceMap(movieRows()); }

// A harness whose scanner returns `makeMap()` for every folder.
struct SpaceHarness : ModelHarness {
    // The scanner returns a freshly built map for any folder asked. make() runs here, so the model
    // exists as soon as the harness does.
    explicit SpaceHarness(std::function<SpaceMap()> makeMap = movieMap) {
        scanner->spaceMap = [makeMap](const std::string&) { return makeMap(); };
        make();
    }
    // Starts a space scan and blocks until the model is idle, so the tests read a settled map.
    void scan(const std::string& folder = "/r") {
        model->scanSpace(folder);
        waitIdle();
    }
    // Lists the children of the folder currently open in the navigation.
    std::vector<NodeID> children() const { return model->spaceChildIDs(); }
    SpaceMapSelection state(NodeID id) const { return model->spaceSelectionState(id); }
};

// Each case builds a root holding the given number of one-byte files. The status follows the
// language's singular or plural and its thousands separator: 1.234 in Italian, 1,234 in English.
// Every scan must also yield a new revision, an empty navigation and one child per file.
TEST(AppModelSpaceScan, InstallsTheMapAndCountsItsItems) {
    struct Case {
        const char* language;
        int files;
        std::string status;
    };
    const Case cases[] = {
        {"it", 1, "Mappa completata: 1 elemento."},
        {"it", 2, "Mappa completata: 2 elementi."},
        {"it", 1234, "Mappa completata: 1.234 elementi."},
        {"en", 1, "Map complete: 1 item."},
        {"en", 1234, "Map complete: 1,234 items."},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.language);
        SpaceHarness harness([files = c.files] {
            std::vector<SpaceRow> rows = {{"r", -1, 0, true}};
            for (int i = 0; i < files; ++i) rows.push_back({"f" + std::to_string(i), 0, 1});
            return testing::makeSpaceMap(rows);
        });
        // Read before the scan, so the test can show that the scan replaced the revision.
        const UUID before = harness.model->spaceMapRevision();
        harness.scan("/Users/demo");
        ASSERT_NE(harness.model->spaceMap(), nullptr);
        EXPECT_EQ(harness.scanner->spaceFolders, std::vector<std::string>{"/Users/demo"});
        EXPECT_EQ(harness.model->statusMessage().value_or(""), c.status) << c.files;
        EXPECT_NE(harness.model->spaceMapRevision(), before);
        EXPECT_EQ(harness.model->spaceNavigation(), SpaceMapNavigation{});
        EXPECT_EQ(harness.children().size(), static_cast<std::size_t>(c.files));
    }
}

// A map with a folder left unread below is no "completata": its figures are of what was read.
TEST(NothingWhereNothingWasRead, AnIncompleteSpaceMapIsNotCalledComplete) {
    struct Case {
        const char* language;
        bool incomplete;
        std::string status;
    };
    const Case cases[] = {
        {"it", false, "Mappa completata: 2 elementi."},
        {"it", true, "Mappa parziale: 2 elementi. Alcune cartelle non si sono lasciate leggere: le loro dimensioni "
                     "mancano dai totali."},
        {"en", true, "Partial map: 2 items."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.incomplete ? " incomplete" : " whole"));
        ScopedLanguage language(c.language);
        SpaceHarness harness([incomplete = c.incomplete] {
            SpaceRow root{"r", -1, 0, true};
            root.incomplete = incomplete;
            return testing::makeSpaceMap({root, {"a", 0, 1}, {"b", 0, 1}});
        });
        harness.scan("/Users/demo");
        ASSERT_TRUE(harness.model->statusMessage().has_value());
        EXPECT_TRUE(harness.model->statusMessage()->starts_with(c.status)) << *harness.model->statusMessage();
        EXPECT_EQ(harness.model->statusOutcome(), c.incomplete ? StatusOutcome::partial : StatusOutcome::done);
    }
}

// A first scan, a move into Movies and a selection of film.mov give state worth keeping. The
// second scan is held at its gate, so the in-progress operation and text can be read, and then
// throws a permission error. Afterwards the map pointer, revision, navigation and selection must
// all be the earlier ones, and the in-progress text must be gone.
TEST(AppModelSpaceScan, MeasuresAsItsOwnOperationAndAFailureKeepsThePreviousMap) {
    SpaceHarness harness;
    harness.scan();
    harness.model->navigateSpace(1);
    harness.model->toggleSpaceSelection(2);
    const SpaceMap* map = harness.model->spaceMap();
    const UUID revision = harness.model->spaceMapRevision();

    Gate gate;
    harness.track(gate);
    harness.scanner->gates["scanSpace"] = &gate;
    harness.scanner->spaceMap = [](const std::string&) -> SpaceMap { throw Error::posix(EACCES); };
    harness.model->scanSpace("/elsewhere");
    EXPECT_TRUE(harness.model->isWorking());
    EXPECT_EQ(harness.model->workOperation(), WorkOperation::measuringStorage());
    EXPECT_EQ(harness.model->statusMessage(), "Misuro cartelle e file senza campionamento…");
    gate.open();
    harness.waitIdle();

    EXPECT_EQ(harness.model->spaceMap(), map);
    EXPECT_EQ(harness.model->spaceMapRevision(), revision);
    EXPECT_EQ(harness.model->spaceNavigation().current(), 1);
    EXPECT_EQ(harness.model->selectedSpaceIDs(), SpaceMap::Selection{2});
    EXPECT_NE(harness.model->statusMessage().value_or(""), "Misuro cartelle e file senza campionamento…");
}

// While the held scan runs, resetSpaceMap is ignored. Once the scan is stopped and the model is
// idle, the reset clears the map, navigation, selection, derived states, totals and status, and
// issues a new revision.
TEST(AppModelSpaceScan, ResetForgetsEverythingButNotWhileWorking) {
    SpaceHarness harness;
    harness.scan();
    harness.model->navigateSpace(1);
    harness.model->toggleSpaceSelection(2);
    const UUID revision = harness.model->spaceMapRevision();

    Gate gate;
    harness.track(gate);
    harness.scanner->gates["scanSpace"] = &gate;
    harness.model->scanSpace("/r");
    harness.model->resetSpaceMap();
    EXPECT_NE(harness.model->spaceMap(), nullptr) << "refused while a scan runs";
    harness.model->stopScan();
    harness.waitIdle();

    harness.model->resetSpaceMap();
    EXPECT_EQ(harness.model->spaceMap(), nullptr);
    EXPECT_NE(harness.model->spaceMapRevision(), revision);
    EXPECT_EQ(harness.model->spaceNavigation(), SpaceMapNavigation{});
    EXPECT_TRUE(harness.children().empty());
    EXPECT_TRUE(harness.model->selectedSpaceIDs().empty());
    EXPECT_FALSE(harness.model->statusMessage().has_value());
    EXPECT_EQ(harness.state(2), SpaceMapSelection::none);
    EXPECT_EQ(harness.model->spaceSelectionTotals(), AppModel::SpaceSelectionTotals{});
}

// The history is the list of opened folders, and the offset is the index of the current one in it.
// Before any map exists, navigation is ignored.
TEST(AppModelSpaceNavigation, OpensFoldersOnlyAndDropsTheForwardHistory) {
    SpaceHarness harness;
    AppModel& model = *harness.model;
    model.navigateSpace(2);  // no map yet
    EXPECT_EQ(model.spaceNavigation(), SpaceMapNavigation{});
    harness.scan();

    model.navigateSpace(2);  // a file
    model.navigateSpace(99);  // no such node
    // Neither a file nor an unknown id is opened, so the history holds the root alone.
    EXPECT_EQ(model.spaceNavigation().history, std::vector<NodeID>{0});
    model.navigateSpace(1);
    model.navigateSpace(3);
    EXPECT_EQ(model.spaceNavigation().history, (std::vector<NodeID>{0, 1, 3}));
    // Children come largest first: Clips holds a.mp4 (100), b.mp4 (50) and Raw (40, through
    // r.mov).
    EXPECT_EQ(harness.children(), (std::vector<NodeID>{4, 5, 13}));
    model.navigateSpaceForward();  // already at the end
    // Offset 2 is the last entry of a three-entry history, so forward has nowhere to go.
    EXPECT_EQ(model.spaceNavigation().offset, 2);

    model.navigateSpaceBack();
    model.navigateSpaceBack();
    model.navigateSpaceBack();  // already at the start
    EXPECT_EQ(model.spaceNavigation().offset, 0);
    EXPECT_EQ(harness.children(), (std::vector<NodeID>{1, 10}));
    model.navigateSpaceForward();
    // Movies lists film.mov (500), Clips (190), Locked (30), .hidden (5) and Empty (0), again
    // largest first.
    EXPECT_EQ(harness.children(), (std::vector<NodeID>{2, 3, 6, 9, 8}));

    model.navigateSpace(1);  // the current folder: nothing changes
    EXPECT_EQ(model.spaceNavigation().history, (std::vector<NodeID>{0, 1, 3}));
    model.navigateSpaceBack();
    // After going back to the root, opening Docs drops the entries past the offset before
    // appending: {0, 1, 3} becomes {0, 10}, with the offset at 1.
    model.navigateSpace(10);
    EXPECT_EQ(model.spaceNavigation().history, (std::vector<NodeID>{0, 10})) << "forward history dropped";
    EXPECT_EQ(model.spaceNavigation().offset, 1);
}

TEST(AppModelSpaceNavigation, ANodeBelowARemovedFolderCannotBeOpened) {
    SpaceHarness harness;
    harness.scan();
    harness.model->toggleSpaceSelection(3);
    harness.model->trashSpaceItems({3}, harness.model->spaceMapRevision());
    harness.waitIdle();
    // Trashing Clips prunes its whole subtree, so Raw (13) is no longer present, and opening it is
    // ignored.
    ASSERT_FALSE(harness.model->spaceMap()->isPresent(13));
    harness.model->navigateSpace(13);
    EXPECT_EQ(harness.model->spaceNavigation().history, std::vector<NodeID>{0});
}

// A node is selected when it or a folder above it is selected, and partial when something below it
// is selected. It is none otherwise, including when there is no map and for an unknown id such as
// 99.
TEST(AppModelSpaceSelection, StatesOfSelectedPartialAndOtherNodes) {
    SpaceHarness harness;
    AppModel& model = *harness.model;
    EXPECT_EQ(model.spaceSelectionState(3), SpaceMapSelection::none) << "no map";
    harness.scan();
    model.toggleSpaceSelection(3);
    struct Case {
        NodeID id;
        SpaceMapSelection expected;
    };
    const Case afterFolder[] = {
        {4, SpaceMapSelection::selected}, {3, SpaceMapSelection::selected}, {1, SpaceMapSelection::partial},
        {0, SpaceMapSelection::partial},  {2, SpaceMapSelection::none},     {10, SpaceMapSelection::none},
        {99, SpaceMapSelection::none},
    };
    for (const Case& c : afterFolder) EXPECT_EQ(model.spaceSelectionState(c.id), c.expected) << c.id;

    // Unselecting a child of a selected folder swaps the folder for its remaining children: {3}
    // becomes {5, 13}, and Clips turns partial.
    model.toggleSpaceSelection(4);  // inside the selected folder: its siblings stay
    EXPECT_EQ(model.selectedSpaceIDs(), (SpaceMap::Selection{5, 13}));
    EXPECT_EQ(model.spaceSelectionState(3), SpaceMapSelection::partial);
    EXPECT_EQ(model.spaceSelectionState(4), SpaceMapSelection::none);

    model.toggleSpaceSelection(7);  // protected: nothing changes
    // Toggling a partial folder selects it and drops the selections below it, so {5, 13} becomes
    // {3}; toggling it again empties the selection.
    model.toggleSpaceSelection(3);  // a partial folder is selected whole
    EXPECT_EQ(model.selectedSpaceIDs(), SpaceMap::Selection{3});
    model.toggleSpaceSelection(3);
    EXPECT_TRUE(model.selectedSpaceIDs().empty());
    EXPECT_EQ(model.spaceSelectionState(0), SpaceMapSelection::none);
}

// The loops toggle first and open folders afterwards, then act on the folder left open. Locked
// (6), the folder holding the protected x, is left out, while Empty and .hidden are included. With
// Clips selected and Raw open, selecting changes nothing, while deselecting splits Clips into
// a.mp4 and b.mp4.
TEST(AppModelSpaceSelection, FolderContents) {
    struct Case {
        const char* what;
        std::vector<NodeID> open;         // folders opened from the root
        SpaceMap::Selection before;       // toggled one by one from the root
        bool select;
        SpaceMap::Selection after;
    };
    const Case cases[] = {
        {"every eligible child but the protected folder", {1}, {}, true, {2, 3, 8, 9}},
        {"a selection deeper inside is replaced", {1}, {4}, true, {2, 3, 8, 9}},
        {"a selection elsewhere stays", {1}, {11}, true, {2, 3, 8, 9, 11}},
        {"selecting inside a selected folder changes nothing", {1, 3, 13}, {3}, true, {3}},
        {"deselecting clears only inside the folder", {1}, {4, 2, 11}, false, {11}},
        {"deselecting under a selected parent keeps its other children", {1, 3, 13}, {3}, false, {4, 5}},
    };
    for (const Case& c : cases) {
        SpaceHarness harness;
        harness.scan();
        for (const NodeID id : c.before) harness.model->toggleSpaceSelection(id);
        for (const NodeID id : c.open) harness.model->navigateSpace(id);
        harness.model->selectSpaceFolderContents(c.select);
        EXPECT_EQ(harness.model->selectedSpaceIDs(), c.after) << c.what;
    }
}

TEST(AppModelSpaceSelection, TotalsCountEveryNodeAtLeastOnce) {
    SpaceHarness harness([] {
        std::vector<SpaceRow> rows = movieRows();
        rows.push_back({"Many", 0, 0, true});
        const NodeID many = static_cast<NodeID>(rows.size() - 1);
        for (int i = 0; i < 250; ++i) rows.push_back({"p" + std::to_string(i), many, 2});
        return testing::makeSpaceMap(rows);
    });
    harness.scan();
    AppModel& model = *harness.model;
    EXPECT_EQ(model.spaceSelectionTotals(), (AppModel::SpaceSelectionTotals{0, 0}));
    model.toggleSpaceSelection(8);  // an empty folder counts 0 items
    EXPECT_EQ(model.spaceSelectionTotals(), (AppModel::SpaceSelectionTotals{1, 0}));
    model.toggleSpaceSelection(2);
    EXPECT_EQ(model.spaceSelectionTotals(), (AppModel::SpaceSelectionTotals{2, 500}));
    model.toggleSpaceSelection(static_cast<NodeID>(movieRows().size()));  // a folder of 250 files
    EXPECT_EQ(model.spaceSelectionTotals(), (AppModel::SpaceSelectionTotals{252, 1000}));
}

TEST(AppModelSpaceSelection, DerivedStatesFollowEveryEditAndRemoval) {
    // A wider tree edited at random: the per-node index must always give the states the
    // selection itself implies.
    SpaceHarness harness([] {
        std::vector<SpaceRow> rows = {{"r", -1, 0, true}};
        std::mt19937 random(7);
        for (int i = 1; i < 160; ++i) {
            // A parent is drawn among the earlier nodes and falls back to the root when the draw
            // lands on a file, so every parent is a folder. Fixed seeds give the same tree and the
            // same edit sequence on every run.
            NodeID parent = static_cast<NodeID>(random() % static_cast<unsigned>(i));
            if (!rows[static_cast<std::size_t>(parent)].isDirectory) parent = 0;
            const bool folder = random() % 3 == 0;
            rows.push_back({"n" + std::to_string(i), parent, static_cast<std::int64_t>(random() % 90), folder});
        }
        return testing::makeSpaceMap(rows);
    });
    harness.scan();
    AppModel& model = *harness.model;
    const SpaceMap& map = *model.spaceMap();
    // The oracle derives each state from the selection alone. A node is selected if any entry of
    // its lineage is selected. It is partial if it appears past the first entry of a selected
    // node's lineage, that is, strictly above that node. Absent nodes are none.
    const auto expected = [&](NodeID id) {
        if (!map.isPresent(id)) return SpaceMapSelection::none;
        for (const NodeID line : map.lineage(id)) {
            if (model.selectedSpaceIDs().contains(line)) return SpaceMapSelection::selected;
        }
        for (const NodeID selected : model.selectedSpaceIDs()) {
            const std::vector<NodeID> lineage = map.lineage(selected);
            if (std::find(lineage.begin() + 1, lineage.end(), id) != lineage.end()) return SpaceMapSelection::partial;
        }
        return SpaceMapSelection::none;
    };
    std::mt19937 random(11);
    // About one step in eight opens a node and selects or clears its contents, one in eight
    // trashes the first selected id and waits, and the rest toggle a node. After every step, all
    // nodes, removed ones too, are compared with the oracle.
    for (int step = 0; step < 120; ++step) {
        const NodeID id = static_cast<NodeID>(random() % static_cast<unsigned>(map.nodeCount()));
        switch (random() % 8) {
            case 0:
                model.navigateSpace(id);
                model.selectSpaceFolderContents(random() % 2 == 0);
                break;
            case 1:
                if (!model.selectedSpaceIDs().empty()) {
                    // The request carries the current revision, so it is not refused as stale.
                    model.trashSpaceItems({*model.selectedSpaceIDs().begin()}, model.spaceMapRevision());
                    harness.waitIdle();
                }
                break;
            default:
                model.toggleSpaceSelection(id);
        }
        for (NodeID node = 0; node < map.nodeCount(); ++node) {
            ASSERT_EQ(model.spaceSelectionState(node), expected(node)) << "step " << step << ", node " << node;
        }
    }
}

// The selections are toggled out of path order; the review must list them sorted by full path.
TEST(AppModelSpaceReview, ListsRemovableSelectionsByPath) {
    SpaceHarness harness;
    harness.scan();
    harness.model->toggleSpaceSelection(11);  // /r/Docs/b.pdf
    harness.model->toggleSpaceSelection(12);  // /r/Docs/a.pdf
    harness.model->toggleSpaceSelection(2);   // /r/Movies/film.mov
    std::vector<std::string> paths;
    for (const auto& removal : harness.model->spaceRemovalReview()) paths.push_back(removal.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/r/Docs/a.pdf", "/r/Docs/b.pdf", "/r/Movies/film.mov"}));
}

// Sorting compares code points after composition. ASCII capitals therefore come before any
// lowercase letter, and e followed by a combining acute equals the precomposed é.
TEST(SpaceRemovalOrder, CodePointsAfterComposition) {
    const auto removal = [](std::string path, NodeID id) {
        SpaceMap::Removal value;
        value.path = std::move(path);
        value.entry.id = id;
        return value;
    };
    // Paths 4 and 5 are the two forms of /é, so they compare equal and must keep their input
    // order, 4 before 5.
    std::vector<SpaceMap::Removal> removals = {removal("/b", 1), removal("/A", 2), removal("/a", 3),
                                               removal("/e\u0301", 4), removal("/\u00e9", 5), removal("/Z", 6),
                                               removal("/f", 7)};
    SpaceRemovalOrder::sort(removals);
    std::vector<NodeID> order;
    for (const auto& value : removals) order.push_back(value.entry.id);
    // A, Z, a, b, f, then é twice (decomposed and composed are equal, so they keep their order).
    EXPECT_EQ(order, (std::vector<NodeID>{2, 6, 3, 1, 7, 4, 5}));
    EXPECT_FALSE(SpaceRemovalOrder::less("/\u00e9", "/e\u0301"));
    EXPECT_FALSE(SpaceRemovalOrder::less("/e\u0301", "/\u00e9"));
    EXPECT_TRUE(SpaceRemovalOrder::less("/Z", "/a"));
    // The function object orders removals by their paths, just as less orders strings.
    EXPECT_TRUE(SpaceRemovalOrder{}(removal("/a", 0), removal("/b", 0)));
}

// film.mov (500) and Clips (100 + 50 + 40 = 190) are asked for together, 690 bytes in all, along
// with the unknown id 99. The gate holds the move, so edits can be tried while it runs. Afterwards
// the map is pruned under the same revision, and Movies and the root shrink by 690.
TEST(AppModelSpaceRemoval, MovesAndPrunesTheMapWithoutANewScan) {
    SpaceHarness harness;
    harness.scan();
    AppModel& model = *harness.model;
    const std::int64_t rootSize = model.spaceMap()->size(0);
    const std::int64_t moviesSize = model.spaceMap()->size(1);
    model.navigateSpace(1);
    model.toggleSpaceSelection(2);
    model.toggleSpaceSelection(3);
    model.toggleSpaceSelection(11);
    model.navigateSpace(3);
    const UUID revision = model.spaceMapRevision();

    Gate gate;
    harness.track(gate);
    harness.scanner->gates["trashSpaceItems"] = &gate;
    // Id 99 names no node and is not passed on: the engine receives only 2 and 3.
    model.trashSpaceItems({2, 3, 99}, revision);
    ASSERT_TRUE(model.isWorking());
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    // Both edits are ignored while the move runs, so the selection stays {2, 3, 11}.
    model.toggleSpaceSelection(12);        // refused while working
    model.selectSpaceFolderContents(true);  // refused too
    EXPECT_EQ(model.selectedSpaceIDs(), (SpaceMap::Selection{2, 3, 11}));
    gate.open();
    harness.waitIdle();

    ASSERT_EQ(harness.scanner->spaceRemovals.size(), 1U);
    std::set<NodeID> asked;
    for (const auto& removal : harness.scanner->spaceRemovals.front()) asked.insert(removal.entry.id);
    EXPECT_EQ(asked, (std::set<NodeID>{2, 3}));
    EXPECT_EQ(model.spaceMapRevision(), revision);
    EXPECT_EQ(model.spaceMap()->size(1), moviesSize - 690);
    EXPECT_EQ(model.spaceMap()->size(0), rootSize - 690);
    // Clips was open and is gone, so Movies becomes current. b.pdf (11), selected but not asked
    // for, stays selected, which leaves Docs partial.
    EXPECT_EQ(model.spaceNavigation().current(), 1) << "the removed current folder gives way to its parent";
    EXPECT_EQ(harness.children(), (std::vector<NodeID>{6, 9, 8}));
    EXPECT_EQ(model.selectedSpaceIDs(), SpaceMap::Selection{11});
    EXPECT_EQ(model.spaceSelectionState(10), SpaceMapSelection::partial);
    EXPECT_EQ(model.spaceSelectionState(1), SpaceMapSelection::none);
    // The status and the activity entry share the Italian text, and the activity can also give it
    // in English.
    EXPECT_EQ(model.statusMessage(), "Elementi spostati nel Cestino: 2.");
    EXPECT_TRUE(model.spaceRemovalFailures().empty());
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities().front().title, "Mappa disco");
    EXPECT_EQ(model.activities().front().detail, "Elementi spostati nel Cestino: 2.");
    EXPECT_EQ(model.activities().front().detailIn("en"), "Items moved to the Trash: 2.");
}

// A request for an id that is not selected is ignored, and so is one carrying an earlier map's
// revision. Toggling 2 after the rescan gives {2}, which shows the rescan had cleared the earlier
// selection.
TEST(AppModelSpaceRemoval, StaleOrUnselectedRequestsMoveNothing) {
    SpaceHarness harness;
    harness.scan();
    AppModel& model = *harness.model;
    model.toggleSpaceSelection(2);
    const UUID old = model.spaceMapRevision();
    model.trashSpaceItems({11}, old);  // not selected
    harness.scan();                    // a new map, a new revision
    model.toggleSpaceSelection(2);
    model.trashSpaceItems({2}, old);
    EXPECT_FALSE(model.isWorking());
    EXPECT_TRUE(harness.scanner->spaceRemovals.empty());
    EXPECT_EQ(model.selectedSpaceIDs(), SpaceMap::Selection{2});
}

// The engine reports every path as failed. The count follows the plural rule, nothing is reclaimed
// and the root size is unchanged. The selection is kept, so the same items can be asked for again.
TEST(AppModelSpaceRemoval, EveryMoveFailingSaysSoAndKeepsTheMap) {
    struct Case {
        const char* language;
        std::vector<NodeID> ids;
        std::string status;
    };
    const Case cases[] = {
        {"it", {2, 11}, "Impossibile spostare nel Cestino 2 elementi."},
        {"it", {2}, "Impossibile spostare nel Cestino 1 elemento."},
        {"en", {2, 11}, "Could not move 2 items to the Trash."},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.language);
        SpaceHarness harness;
        harness.scanner->spaceTrash = [](const std::vector<SpaceMap::Removal>& removals) {
            SpaceTrashResult result;
            for (const auto& removal : removals) result.failed.push_back(removal.path);
            return result;
        };
        harness.scan();
        AppModel& model = *harness.model;
        for (const NodeID id : c.ids) model.toggleSpaceSelection(id);
        const std::int64_t rootSize = model.spaceMap()->size(0);
        // The selected ids are passed straight through, with the current revision.
        model.trashSpaceItems({c.ids.begin(), c.ids.end()}, model.spaceMapRevision());
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage().value_or(""), c.status);
        EXPECT_EQ(model.statusOutcome(), StatusOutcome::failed);
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::failed);
        EXPECT_EQ(model.activities()[0].reclaimedBytes, 0);
        EXPECT_EQ(model.spaceRemovalFailures().size(), c.ids.size());
        EXPECT_EQ(model.spaceMap()->size(0), rootSize);
        EXPECT_EQ(model.selectedSpaceIDs(), SpaceMap::Selection(c.ids.begin(), c.ids.end()));
    }
}

// withReason puts the reason's own text, in the case's language, where {R} stands. In the English
// log the status parts are joined by " · ". When some items move, the outcome is partial rather
// than failed.
TEST(AppModelSpaceRemoval, WhatStaysSaysWhyAsTheEngineReportedIt) {
    // The engine's reason travels to the status, the log and the failures list; a call that
    // throws leaves each item with what it threw. "{R}" stands for the reason's own text in the
    // language shown (its wording depends on the host). Reasons with no fixed text (a link
    // loop, our own multi-line descriptions) read in the language shown too, never in the one
    // the text was made in.
    enum class Engine { reasons, throws };
    const Error ownReason("Corvane.Test", 7, "L’elemento è in uso. Chiudi l’app interessata e riprova.\n/r/Docs/b.pdf");
    struct Case {
        const char* language;
        Engine engine;
        std::vector<NodeID> ids;  // 11 (b.pdf) and 2 (film.mov) stay, any other moves
        std::string status;
        StatusOutcome outcome;
        std::string logEnglish;
        Error reason;
    };
    const Case cases[] = {
        {"it", Engine::reasons, {11}, "Impossibile spostare b.pdf nel Cestino: {R}", StatusOutcome::failed,
         "Could not move b.pdf to the Trash: {R}", Error::posix(EACCES)},
        {"en", Engine::reasons, {11}, "Could not move b.pdf to the Trash: {R}", StatusOutcome::failed,
         "Could not move b.pdf to the Trash: {R}", Error::posix(EACCES)},
        {"en", Engine::reasons, {11}, "Could not move b.pdf to the Trash: {R}", StatusOutcome::failed,
         "Could not move b.pdf to the Trash: {R}", Error::posix(ELOOP)},
        {"it", Engine::reasons, {11}, "Impossibile spostare b.pdf nel Cestino: {R}", StatusOutcome::failed,
         "Could not move b.pdf to the Trash: {R}", Error::posix(ELOOP)},
        {"en", Engine::reasons, {11}, "Could not move b.pdf to the Trash: {R}", StatusOutcome::failed,
         "Could not move b.pdf to the Trash: {R}", ownReason},
        {"it", Engine::reasons, {2, 11}, "Impossibile spostare nel Cestino 2 elementi. Impossibile spostare film.mov nel Cestino: {R}",
         StatusOutcome::failed, "Could not move 2 items to the Trash. · Could not move film.mov to the Trash: {R}",
         Error::posix(EACCES)},
        {"it", Engine::reasons, {11, 12}, "Elementi spostati nel Cestino: 1. Impossibile spostare b.pdf nel Cestino: {R}",
         StatusOutcome::partial, "Items moved to the Trash: 1. · Could not move b.pdf to the Trash: {R}",
         Error::posix(EIO)},
        {"it", Engine::throws, {11}, "Impossibile spostare b.pdf nel Cestino: {R}", StatusOutcome::failed,
         "Could not move b.pdf to the Trash: {R}", Error::posix(ENOSPC)},
        {"en", Engine::throws, {11}, "Could not move b.pdf to the Trash: {R}", StatusOutcome::failed,
         "Could not move b.pdf to the Trash: {R}", Error::posix(EXDEV)},
    };
    const auto withReason = [](std::string text, const Error& reason, const std::string& language) {
        const std::string said = AppErrorText::message(reason, language);
        EXPECT_FALSE(said.empty());
        // Only the first {R} is replaced; each expected text holds exactly one.
        text.replace(text.find("{R}"), 3, said);
        return text;
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.language);
        const Error& reason = c.reason;
        SpaceHarness harness;
        // The reasons engine fails ids 11 and 2 with the case's error and reports every other id
        // as moved. The other engine throws for the whole call.
        if (c.engine == Engine::reasons) {
            harness.scanner->spaceTrash = [reason](const std::vector<SpaceMap::Removal>& removals) {
                SpaceTrashResult result;
                for (const auto& removal : removals) {
                    if (removal.entry.id == 11 || removal.entry.id == 2) {
                        result.failed.push_back(removal.path);
                        result.reasons[removal.path] = std::make_shared<const Error>(reason);
                    } else {
                        result.moved.insert(removal.entry.id);
                    }
                }
                return result;
            };
        } else {
            harness.scanner->spaceTrash = [reason](const std::vector<SpaceMap::Removal>&) -> SpaceTrashResult {
                throw reason;
            };
        }
        harness.scan();
        AppModel& model = *harness.model;
        for (const NodeID id : c.ids) model.toggleSpaceSelection(id);
        model.trashSpaceItems({c.ids.begin(), c.ids.end()}, model.spaceMapRevision());
        harness.waitIdle();
        SCOPED_TRACE(c.status + " / " + AppErrorText::message(reason, "en"));
        EXPECT_EQ(model.statusMessage().value_or(""), withReason(c.status, reason, c.language));
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities().front().outcome, c.outcome);
        EXPECT_EQ(model.activities().front().detailIn("en"), withReason(c.logEnglish, reason, "en"));
        ASSERT_FALSE(model.spaceRemovalFailures().empty());
        // Each listed failure must keep an error with the case's code. a.pdf, moved in one case
        // and never asked for in the rest, must have none.
        for (const std::string& path : model.spaceRemovalFailures()) {
            const auto kept = model.spaceRemovalFailureReason(path);
            ASSERT_NE(kept, nullptr) << path;
            EXPECT_EQ(kept->code(), reason.code()) << path;
        }
        EXPECT_EQ(model.spaceRemovalFailureReason("/r/Docs/a.pdf"), nullptr) << "moved or not asked: no reason";
    }
}

// A refused item is reported both as failed and as refused. In these cases an item that failed
// outright makes the outcome failed, and a move with no such failure makes it partial. Otherwise a
// refusal makes it refused, and it is stopped only when every item was stopped.
TEST(AppModelSpaceRemoval, ItemsACheckRefusedAreARefusalNotAFailure) {
    // 11 (b.pdf) and 2 (film.mov) are asked for; each case says what the engine did with them.
    // An item a stop came before is left with a cancellation as its reason, and is not refused.
    enum class Did { moved, refused, failed, stopped };
    struct Case {
        const char* name;
        Did b;
        Did film;
        StatusOutcome outcome;
    };
    const Case cases[] = {
        {"every item refused", Did::refused, Did::refused, StatusOutcome::refused},
        {"one refused, one failed", Did::refused, Did::failed, StatusOutcome::failed},
        {"one refused, one moved", Did::refused, Did::moved, StatusOutcome::partial},
        {"every item failed", Did::failed, Did::failed, StatusOutcome::failed},
        {"every item stopped before its turn", Did::stopped, Did::stopped, StatusOutcome::stopped},
        {"one refused, the other stopped", Did::refused, Did::stopped, StatusOutcome::refused},
        {"one failed, the other stopped", Did::failed, Did::stopped, StatusOutcome::failed},
        {"one moved, the other stopped", Did::moved, Did::stopped, StatusOutcome::partial},
    };
    // A stop leaves a cancellation error. A refusal gets ESTALE and a failure EIO, so the two
    // carry different codes.
    const auto reasonOf = [](Did did) -> std::shared_ptr<const Error> {
        if (did == Did::stopped) return std::make_shared<const CancellationError>();
        return std::make_shared<const Error>(Error::posix(did == Did::refused ? ESTALE : EIO));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpaceHarness harness;
        harness.scanner->spaceTrash = [c, reasonOf](const std::vector<SpaceMap::Removal>& removals) {
            SpaceTrashResult result;
            for (const auto& removal : removals) {
                const Did did = removal.entry.id == 11 ? c.b : c.film;
                if (did == Did::moved) {
                    result.moved.insert(removal.entry.id);
                    continue;
                }
                result.failed.push_back(removal.path);
                if (did == Did::refused) result.refused.insert(removal.path);
                result.reasons[removal.path] = reasonOf(did);
            }
            return result;
        };
        harness.scan();
        AppModel& model = *harness.model;
        model.toggleSpaceSelection(2);
        model.toggleSpaceSelection(11);
        model.trashSpaceItems({2, 11}, model.spaceMapRevision());
        harness.waitIdle();
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        ASSERT_FALSE(model.activities().empty());
        EXPECT_EQ(model.activities().back().outcome, c.outcome);
        // Whatever the outcome, each item left keeps why.
        for (const std::string& path : model.spaceRemovalFailures()) EXPECT_NE(model.spaceRemovalFailureReason(path), nullptr);
        const std::string status = model.statusMessage().value_or("");
        // The item checked is film.mov unless it moved, in which case it is b.pdf. The status must
        // contain that item's reason in its Italian wording.
        const Did firstLeft = c.film != Did::moved ? c.film : c.b;
        EXPECT_NE(status.find(AppErrorText::message(*reasonOf(firstLeft), "it")), std::string::npos)
            << "the reason of the first item left is named: " << status;
    }
}

// An empty engine answer leaves b.pdf neither moved nor failed. The model counts it as one item
// that could not be moved, lists it, and keeps no reason for it.
TEST(AppModelSpaceRemoval, AnAnswerThatLeavesItemsOutIsNoMove) {
    // An engine answer that names neither a move nor a failure for an item is no "0 moved, done".
    SpaceHarness harness;
    harness.scanner->spaceTrash = [](const std::vector<SpaceMap::Removal>&) { return SpaceTrashResult{}; };
    harness.scan();
    AppModel& model = *harness.model;
    model.toggleSpaceSelection(11);
    model.trashSpaceItems({11}, model.spaceMapRevision());
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage().value_or(""), "Impossibile spostare nel Cestino 1 elemento.");
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::failed);
    EXPECT_EQ(model.spaceRemovalFailures(), std::vector<std::string>{"/r/Docs/b.pdf"});
    EXPECT_EQ(model.spaceRemovalFailureReason("/r/Docs/b.pdf"), nullptr);
}

// The engine moves every asked item except b.pdf, which it fails without a reason.
TEST(AppModelSpaceRemoval, APartialMoveListsTheRestAndCountsTheMoved) {
    SpaceHarness harness;
    harness.scanner->spaceTrash = [](const std::vector<SpaceMap::Removal>& removals) {
        SpaceTrashResult result;
        for (const auto& removal : removals) {
            if (removal.entry.id == 11) {
                result.failed.push_back(removal.path);
            } else {
                result.moved.insert(removal.entry.id);
            }
        }
        return result;
    };
    harness.scan();
    AppModel& model = *harness.model;
    model.toggleSpaceSelection(2);
    model.toggleSpaceSelection(11);
    model.trashSpaceItems({2, 11}, model.spaceMapRevision());
    harness.waitIdle();
    // Partly done: the moved are counted, the ones left too.
    EXPECT_EQ(model.statusMessage(), "Elementi spostati nel Cestino: 1. Impossibile spostare nel Cestino 1 elemento.");
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::partial);
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::partial);
    EXPECT_EQ(model.spaceRemovalFailures(), std::vector<std::string>{"/r/Docs/b.pdf"});
    // Only the moved film.mov leaves the selection; b.pdf stays selected.
    EXPECT_EQ(model.selectedSpaceIDs(), SpaceMap::Selection{11});

    // The next removal starts with no failures listed.
    harness.scanner->spaceTrash = {};
    // With the engine hook cleared, the next request on b.pdf must begin with the earlier failure
    // list emptied.
    model.trashSpaceItems({11}, model.spaceMapRevision());
    harness.waitIdle();
    EXPECT_TRUE(model.spaceRemovalFailures().empty());
}

}  // namespace
}  // namespace corvane
