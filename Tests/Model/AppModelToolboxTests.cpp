// The toolbox in the model, on fake engines: every tool found / nothing found / without its
// folder / stopped; the state a run clears; the move of marked rows (browsers running, a row of
// another kind, counts and bytes from what moved, the list tidied by what the move handled); the
// snapshot deletion; screen cleaning; the permissions' readable flag; an engine that answers at
// once; and the System Settings shortcuts with their panes.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {

using testing::Gate;
using testing::ModelHarness;
using testing::waitUntil;

// Builds one toolbox row of the given kind; only path, size and kind vary, so the byte sums the
// tests expect come straight from `size`. The tests mark such rows by IDs written as the kind's
// name, a colon and the path, for example "aiClutter:/a".
ToolItem toolRow(ToolKind kind, std::string path, std::int64_t size) {
    ToolItem item;
    item.path = std::move(path);
    item.size = size;
    item.kind = kind;
    item.detail = "dettaglio";
    return item;
}

// An installed application with a fixed display name; only its path and bundle identifier matter
// to the fakes and to what the orphan-residual and permission runs are handed.
ApplicationItem application(std::string path, std::string bundleIdentifier) {
    ApplicationItem item;
    item.path = std::move(path);
    item.name = "App";
    item.bundleIdentifier = std::move(bundleIdentifier);
    return item;
}

// A value after `gate` opens (when given); ends with CancellationError when stopped while held.
template <class R>
QCoro::Task<R> heldValue(R value, Gate* gate, std::stop_token stop) {
    // With no gate the coroutine reaches `co_return` without suspending, which is the "answers at
    // once" case tested below. `value` is a by-value parameter, so a reading built from the
    // fixture's fields is copied when the operation is called, and changing a field later affects
    // only later runs.
    if (gate != nullptr) co_await gate->wait(stop);
    co_return value;
}

// A settings-panes fake: what opens, and the availability it answers.
class RecordingPanes final : public SettingsPanes {
public:
    // Only a URL ending in "Privacy_AllFiles" is reported as unopenable, with
    // `fullDiskAccessReason`; every other pane can open. That is why the full disk access shortcut
    // shows as unavailable while the login items one does not, and why an unread permissions
    // database names that reason.
    Availability availability(const std::string& url) const override {
        return url.ends_with("Privacy_AllFiles") ? Availability{false, fullDiskAccessReason} : Availability{true, {}};
    }
    // Records every URL in the order asked and always reports success, so a test can compare the
    // whole list of opened panes.
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// Fixture whose fake engines read its fields through `this` each time they are called. A test
// fills `rows`, `snapshots`, `permissions` and the rest, optionally points `hold` at a gate, and
// then starts a run; the model is built lazily by `model()`.
class AppModelToolboxTests : public ::testing::Test {
protected:
    // Everything here is installed on the harness before `model()` first calls `harness.make()`,
    // so the model made from the harness is built with these fakes and dependencies.
    AppModelToolboxTests() {
        auto& ops = harness.operations;
        // The AI-tool and privacy searches answer the same reading of `rows` and `unreadPlaces`,
        // waiting at `hold` when it is set; a test decides which tool runs by the kind it passes
        // to `scanTool`.
        ops.aiClutterScanOperation = [this](std::stop_token stop) {
            return heldValue(ToolItemsReading{rows, unreadPlaces}, hold, stop);
        };
        ops.privacyItemScanOperation = [this](std::stop_token stop) {
            return heldValue(ToolItemsReading{rows, unreadPlaces}, hold, stop);
        };
        // Keeps each folder the model passed, `std::nullopt` when it gave none, so the Mail test
        // can tell "Mail's own folder" from a chosen one.
        ops.mailAttachmentScanOperation = [this](std::optional<std::string> folder, std::stop_token stop) {
            mailFolders.push_back(folder);
            return heldValue(ToolItemsReading{rows, unreadPlaces}, hold, stop);
        };
        // Keeps the installed list the model handed over, letting a test check that the leftovers
        // search got the applications read just before it.
        ops.orphanResidualScanOperation = [this](std::vector<ApplicationItem> installed, std::stop_token stop) {
            orphanInstalled = installed;
            return heldValue(ToolItemsReading{rows, unreadPlaces}, hold, stop);
        };
        // Counts application reads and is never held (no gate), so the read that precedes an
        // orphan-residual search cannot be the await a test stops at.
        ops.applicationScanOperation = [this](std::stop_token stop) {
            ++applicationReads;
            return heldValue(ApplicationInventoryReading{installed, false}, nullptr, stop);
        };
        // Snapshot and permission reads copy the fixture's values at call time and wait at `hold`
        // when set; a stop while held ends them through `heldValue`.
        ops.timeMachineSnapshotScanOperation = [this](std::stop_token stop) { return heldValue(snapshots, hold, stop); };
        ops.appPermissionScanOperation = [this](std::stop_token stop) { return heldValue(permissions, hold, stop); };
        // Records which snapshot was asked for and answers `deletion` at once; it takes no stop
        // token, so a deletion cannot be stopped here.
        ops.snapshotDeletionOperation = [this](TimeMachineSnapshot snapshot) {
            deletedSnapshots.push_back(snapshot.identifier);
            return heldValue(deletion, nullptr, {});
        };
        // Reports every reviewed item as moved and records the paths of each call, so a test sees
        // whether the browser-cache route ran at all and with exactly which rows.
        ops.browserCacheTrashOperation = [this](std::vector<ReviewedItem> items) {
            ReviewedRemovalResult result;
            for (const auto& item : items) result.moved.push_back(item.path);
            browserMoves.push_back(result.moved);
            return heldValue(result, nullptr, {});
        };
        ops.trashScanOperation = [this](std::stop_token stop) { return heldValue(TrashScanReport{}, hold, stop); };
        // `runningApplications` returns the current `running` on each call, so a test can change
        // the running set between two moves and the model sees the new one.
        harness.configure = [this](AppModel::Dependencies& dependencies) {
            dependencies.settingsPanes = panes;
            dependencies.runningApplications = [this] { return running; };
        };
    }

    // Makes the model on first use and returns the same one afterwards; tests that loop reuse it,
    // so state from an earlier run carries into the next.
    AppModel& model() { return harness.model ? *harness.model : harness.make(); }

    ModelHarness harness;
    std::shared_ptr<RecordingPanes> panes = std::make_shared<RecordingPanes>();
    std::vector<RunningApplication> running;
    std::vector<ToolItem> rows;
    std::vector<UnreadStartupFolder> unreadPlaces;  // named by the AI-tool, browser-cache, Mail and leftovers readings
    std::vector<TimeMachineSnapshot> snapshots;
    AppPermissionReading permissions;
    std::vector<ApplicationItem> installed;
    // The default answer of the snapshot deletion fake; tests replace it before calling
    // `deleteSnapshot` to choose failure or success.
    MaintenanceResult deletion{MaintenanceTaskID::verifyDisk, true, "Istantanea rimossa."};
    // Null means every held fake answers at once; tests point it at a tracked gate to keep a run
    // waiting so that it can be stopped.
    Gate* hold = nullptr;
    int applicationReads = 0;
    std::vector<std::optional<std::string>> mailFolders;
    // Filled by the leftovers fake with the list it last received.
    std::vector<ApplicationItem> orphanInstalled;
    std::vector<std::string> deletedSnapshots;
    // One entry per browser-cache move, each the paths that move reported as moved.
    std::vector<std::vector<std::string>> browserMoves;
};

// ---- Every tool: found, nothing found, no folder, stopped ----

struct ToolCase {
    ToolKind tool;
    // True for the tools that need a folder from the caller; `folder()` then supplies one and the
    // no-folder path is checked.
    bool needsFolder = false;
    const char* foundStatus;  // with the fake's findings; null: the list text of rows of 1, 2 and 3 bytes
    const char* noneStatus;
    // Set only for the folder-needing tools: the notice shown when `scanTool` gets no folder.
    const char* noFolderStatus = nullptr;
};

// Lets GoogleTest print a failing parameter as its tool's name rather than as raw bytes.
void PrintTo(const ToolCase& c, std::ostream* out) { *out << toString(c.tool); }

// Runs each check once per tool listed in `AllTools`.
class ToolRuns : public AppModelToolboxTests, public ::testing::WithParamInterface<ToolCase> {
protected:
    // Fills the fakes with findings (or none) for the tool under test.
    void provide(bool found) {
        // Findings are shaped so the expected texts follow from them: three rows of 1, 2 and 3
        // bytes total 6, two snapshots, one similar-image group and two grants.
        const ToolKind tool = GetParam().tool;
        // With no findings the list is empty, which gives each tool's `noneStatus`.
        rows = found ? std::vector<ToolItem>{toolRow(tool, "/a", 1), toolRow(tool, "/b", 2), toolRow(tool, "/c", 3)}
                     : std::vector<ToolItem>{};
        snapshots = found ? std::vector<TimeMachineSnapshot>{{"com.apple.TimeMachine.2024-05-01-101010.local"},
                                                             {"com.apple.TimeMachine.2024-05-02-101010.local"}}
                          : std::vector<TimeMachineSnapshot>{};
        // Only this application is installed, so of the two grants below only the first belongs to
        // an installed app; that is why the found status reads "Letta 1 autorizzazione TCC.".
        installed = {application("/Applications/Mail.app", "com.apple.mail")};
        // On the "nothing found" pass `readable` is false too, so the permissions tool reports the
        // database as not read, with the full disk access reason from `RecordingPanes`, rather
        // than "no grants".
        permissions = {found ? std::vector<AppPermissionItem>{{"com.apple.mail", "kTCCServiceCamera", 2, std::nullopt},
                                                              {"org.gone", "kTCCServiceCamera", 2, std::nullopt}}
                             : std::vector<AppPermissionItem>{},
                       found};  // grants come only from a database that was read
        // The downloads tool reads its rows from the scanner fake, so the same three rows are
        // copied there.
        harness.scanner->downloads.items = rows;
        // One group of two images gives "Trovato 1 gruppo"; none gives the empty-group text.
        harness.scanner->similarImageGroups =
            found ? std::vector<SimilarImageGroup>{{7, {{"/p/1.jpg", 10}, {"/p/2.jpg", 10}}}} : std::vector<SimilarImageGroup>{};
    }
    // Only folder-needing tools get a folder; for the others passing `std::nullopt` keeps the call
    // the same for every tool.
    std::optional<std::string> folder() const {
        return GetParam().needsFolder ? std::optional<std::string>("/folder") : std::nullopt;
    }
};

// Runs the found pass and then the empty pass on the same model, so the second run must replace
// what the first published.
TEST_P(ToolRuns, FoundAndNothingFound) {
    const ToolCase& c = GetParam();
    for (const bool found : {true, false}) {
        provide(found);
        AppModel& m = model();
        // The active tool is set as soon as the run starts, which is why it is checked before
        // waiting for idle.
        m.scanTool(c.tool, folder());
        EXPECT_EQ(m.activeTool(), c.tool);
        harness.waitIdle();
        // Picks the expected status: the empty text when nothing was found, the tool's own text
        // when it has one, else the list text. For rows of 1, 2 and 3 bytes that is "Trovati 3
        // elementi per " plus the formatted 6 bytes.
        const std::string status = !found                    ? c.noneStatus
                                   : c.foundStatus != nullptr ? c.foundStatus
                                                              : "Trovati 3 elementi per " + ByteText::format(6) + ".";
        EXPECT_EQ(m.statusMessage(), status) << toString(c.tool) << (found ? " found" : " none");
        // The Trash tool only reads the Trashes, so there is no log entry to check and the rest of
        // the iteration is skipped.
        if (c.tool == ToolKind::trash) {
            EXPECT_TRUE(m.activities().empty());  // a read of the Trashes records nothing
            continue;
        }
        ASSERT_FALSE(m.activities().empty());
        // The log entry carries the tool's title and the same text as the status.
        EXPECT_EQ(m.activities().front().title, std::string(title(c.tool)));
        EXPECT_EQ(m.activities().front().detail, status);
        // Read later in English it is English, figures and all.
        EXPECT_NE(m.activities().front().detailIn("en"), status) << toString(c.tool);
        // A search moves nothing, so no bytes are counted as reclaimed.
        EXPECT_EQ(m.activities().front().reclaimedBytes, 0);
    }
}

// For tools needing a folder, first a run without one; then for every tool except screen cleaning
// a run held at its engine and stopped.
TEST_P(ToolRuns, WithoutItsFolderOrStoppedNothingIsPublishedOrRecorded) {
    const ToolCase& c = GetParam();
    provide(true);
    AppModel& m = model();
    // No folder means no search: a notice, no results, nothing logged.
    if (c.needsFolder) {
        m.scanTool(c.tool, std::nullopt);
        harness.waitIdle();
        EXPECT_EQ(m.statusMessage(), c.noFolderStatus);
        EXPECT_EQ(m.statusOutcome(), StatusOutcome::notice);
        EXPECT_TRUE(m.toolItems().empty());
        EXPECT_TRUE(m.similarImageGroups().empty());
        EXPECT_TRUE(m.activities().empty());
        // Not searched yet: the panel must not call the empty list a finding.
        EXPECT_EQ(m.toolSearch().outcome, StatusOutcome::notice);
    }
    if (c.tool == ToolKind::screenCleaning) return;  // no engine to stop
    // The gate holds both the fixture's operations (through `hold`) and the scanner's downloads
    // and similar-image calls, so whichever engine the tool uses waits there; exactly one wait is
    // expected.
    Gate held;
    harness.track(held);
    hold = &held;
    harness.scanner->gates = {{"scanDownloads", &held}, {"scanSimilarImages", &held}};
    m.scanTool(c.tool, folder());
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; })) << toString(c.tool);
    // The stop is sent while the engine is still waiting at the gate.
    m.stopScan();
    harness.waitIdle();
    // Every result list the toolbox can fill must be empty after the stop, not only the list of
    // the stopped tool.
    EXPECT_EQ(m.statusMessage(), "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.");
    EXPECT_TRUE(m.toolItems().empty());
    EXPECT_TRUE(m.similarImageGroups().empty());
    EXPECT_TRUE(m.timeMachineSnapshots().empty());
    EXPECT_TRUE(m.appPermissions().empty());
    // Only the stop is logged, under the section the run was started from.
    ASSERT_EQ(m.activities().size(), 1U);
    EXPECT_EQ(m.activities()[0].outcome, StatusOutcome::stopped);
    // The emptied results are kept as stopped, not as "nothing found".
    EXPECT_EQ(m.toolSearch().outcome, c.tool == ToolKind::trash ? std::nullopt : std::optional(StatusOutcome::stopped))
        << toString(c.tool);
}

// A search that fails (the engine throws) or is stopped before its work began leaves its own
// outcome beside the empty results, with the reason of a failure as the status shows it.
TEST_P(ToolRuns, AFailedOrEarlyStoppedSearchKeepsItsOutcome) {
    // Every engine a search can use is made to throw, and after the failure a second run is
    // stopped at once.
    const ToolCase& c = GetParam();
    if (c.tool == ToolKind::screenCleaning || c.tool == ToolKind::trash) return;  // no search of their own
    provide(true);
    auto& ops = harness.operations;
    // The generic parameter takes the stop token. The `co_return` after the throw makes each
    // lambda a coroutine, so the error comes out of the returned task rather than from the call
    // itself.
    const auto fail = [](auto) -> QCoro::Task<ToolItemsReading> {
        throw Error::posix(EACCES);
        co_return {};
    };
    ops.aiClutterScanOperation = fail;
    ops.privacyItemScanOperation = fail;
    // The Mail and leftovers operations take extra arguments, so they need their own failing
    // lambdas.
    ops.mailAttachmentScanOperation = [](std::optional<std::string>, std::stop_token) -> QCoro::Task<ToolItemsReading> {
        throw Error::posix(EACCES);
        co_return {};
    };
    ops.orphanResidualScanOperation = [](std::vector<ApplicationItem>, std::stop_token) -> QCoro::Task<ToolItemsReading> {
        throw Error::posix(EACCES);
        co_return {};
    };
    ops.timeMachineSnapshotScanOperation = [](std::stop_token) -> QCoro::Task<std::vector<TimeMachineSnapshot>> {
        throw Error::posix(EACCES);
        co_return {};
    };
    ops.appPermissionScanOperation = [](std::stop_token) -> QCoro::Task<AppPermissionReading> {
        throw Error::posix(EACCES);
        co_return {};
    };
    // Fails the scanner calls behind the downloads search and the duplicate search the
    // similar-image tool begins with; other scanner calls pass.
    harness.scanner->onCall = [](const std::string& name, std::stop_token) -> QCoro::Task<> {
        if (name == "scanDownloads" || name == "findDuplicates") throw Error::posix(EACCES);
        co_return;
    };
    AppModel& m = model();
    m.scanTool(c.tool, folder());
    harness.waitIdle();
    // A thrown error leaves both the status and the search state failed.
    EXPECT_EQ(m.statusOutcome(), StatusOutcome::failed) << toString(c.tool);
    EXPECT_EQ(m.toolSearch().outcome, StatusOutcome::failed) << toString(c.tool);
    ASSERT_TRUE(m.statusMessage());
    // The search's reason is the very text of the status, so the panel and the status bar say the
    // same.
    EXPECT_EQ(m.toolSearch().reason, *m.statusMessage());
    EXPECT_FALSE(m.toolSearch().reason.empty());

    // Stopped right after it starts, before its engine runs, the second search must end stopped
    // rather than repeat the failure.
    m.scanTool(c.tool, folder());
    EXPECT_EQ(m.toolSearch().outcome, StatusOutcome::working);  // the last failure is not shown over a new search
    m.stopScan();
    harness.waitIdle();
    EXPECT_EQ(m.toolSearch().outcome, StatusOutcome::stopped) << toString(c.tool);
}

// Each case names its tool's statuses; the last argument names every instance after its tool, so a
// failure shows which tool it was.
INSTANTIATE_TEST_SUITE_P(
    AllTools, ToolRuns,
    ::testing::Values(
        ToolCase{ToolKind::screenCleaning, false,
                 "Modalità pulizia schermo disponibile. Premi Avvia per coprire tutti i monitor.",
                 "Modalità pulizia schermo disponibile. Premi Avvia per coprire tutti i monitor."},
        ToolCase{ToolKind::trash, false, "Cestini letti. Nessun elemento è selezionato automaticamente.",
                 "Cestini letti. Nessun elemento è selezionato automaticamente."},
        ToolCase{ToolKind::aiClutter, false, nullptr, "Nessun elemento trovato."},
        ToolCase{ToolKind::privacy, false, nullptr, "Nessun elemento trovato."},
        ToolCase{ToolKind::mailAttachments, false, nullptr, "Nessun elemento trovato."},
        ToolCase{ToolKind::orphanResiduals, false, nullptr, "Nessun elemento trovato."},
        ToolCase{ToolKind::downloads, true, nullptr, "Nessun elemento trovato.",
                 "Scegli la cartella Download da analizzare."},
        ToolCase{ToolKind::similarImages, true, "Trovato 1 gruppo di immagini simili.", "Nessun gruppo di immagini simili.",
                 "Scegli la cartella di immagini da analizzare."},
        ToolCase{ToolKind::timeMachine, false, "Trovate 2 istantanee locali.", "Nessuna istantanea locale."},
        ToolCase{ToolKind::appPermissions, false, "Letta 1 autorizzazione TCC.",
                 // Not read: the setting is named only where it exists, and here it does not.
                 "Database TCC non letto. · Su questo sistema non esiste un’impostazione di accesso completo al disco: Corvane "
                 "legge ciò che i permessi dei file gli consentono."}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(toString(info.param.tool)); });

// ---- What a run clears and loads ----

TEST_F(AppModelToolboxTests, ARunClearsEveryToolsResultsAndTheTrashSelection) {
    // Publishes one AI-tool row, marks it and a similar image, and keeps the Trash report revision
    // to compare later.
    AppModel& m = model();
    rows = {toolRow(ToolKind::aiClutter, "/a", 1)};
    m.scanTool(ToolKind::aiClutter);
    harness.waitIdle();
    m.setSelectedToolIDs({"aiClutter:/a"});
    m.setSelectedSimilarImageIDs({"/p/1.jpg"});
    const UUID revision = m.trashReportRevision();

    snapshots = {{"snap"}};
    // Starting another tool clears everything at once, before its engine answers: rows, both sets
    // of marks, and a new Trash report revision.
    m.scanTool(ToolKind::timeMachine);
    EXPECT_TRUE(m.toolItems().empty());
    EXPECT_TRUE(m.selectedToolIDs().empty());
    EXPECT_TRUE(m.selectedSimilarImageIDs().empty());
    EXPECT_NE(m.trashReportRevision(), revision);
    EXPECT_EQ(m.statusMessage(), "Istantanee di Time Machine: scansione in corso…");
    harness.waitIdle();
    // Only after the run ends is the new tool's one snapshot published.
    EXPECT_EQ(m.timeMachineSnapshots().size(), 1U);

    // Busy: nothing changes, not even the active tool.
    AppModelTesting::beginPlainTask(m);
    m.scanTool(ToolKind::aiClutter);
    EXPECT_EQ(m.activeTool(), ToolKind::timeMachine);
    EXPECT_EQ(m.timeMachineSnapshots().size(), 1U);
    // Ends the busy state opened above.
    AppModelTesting::endPlainTask(m);
}

// The leftovers search needs the installed applications: the first run reads them (one read), and
// the second run uses the list now known instead of reading again.
TEST_F(AppModelToolboxTests, ApplicationsAreReadOnceWhenNoneAreKnown) {
    installed = {application("/Applications/Mail.app", "com.apple.mail")};
    AppModel& m = model();
    m.scanTool(ToolKind::orphanResiduals);
    harness.waitIdle();
    m.scanTool(ToolKind::orphanResiduals);
    harness.waitIdle();
    EXPECT_EQ(applicationReads, 1);
    // The list read is both what the leftovers search received and what the model now shows as its
    // applications.
    EXPECT_EQ(orphanInstalled, installed);
    EXPECT_EQ(m.applications(), installed);
}

// A run without a folder passes `std::nullopt`, and a run with one passes it unchanged, in that
// order.
TEST_F(AppModelToolboxTests, MailAttachmentsTakeTheGivenFolderOrMailsOwn) {
    AppModel& m = model();
    m.scanTool(ToolKind::mailAttachments);
    harness.waitIdle();
    m.scanTool(ToolKind::mailAttachments, "/Users/me/Allegati");
    harness.waitIdle();
    EXPECT_EQ(mailFolders, (std::vector<std::optional<std::string>>{std::nullopt, "/Users/me/Allegati"}));
}

// Of the three similar images, a.jpg and b.jpg are also an exact duplicate group, so one of the
// two is left out and the group keeps two images.
TEST_F(AppModelToolboxTests, SimilarImagesLeaveOutCopiesOfExactDuplicates) {
    harness.scanner->duplicateGroups = {{"sig", {testing::largeFileItem("/p/a.jpg", 200'000), testing::largeFileItem("/p/b.jpg", 200'000)}}};
    harness.scanner->similarImageGroups = {{7, {{"/p/a.jpg", 10}, {"/p/b.jpg", 10}, {"/p/x.jpg", 10}}}};
    AppModel& m = model();
    m.scanTool(ToolKind::similarImages, "/p");
    harness.waitIdle();
    ASSERT_EQ(m.similarImageGroups().size(), 1U);
    EXPECT_EQ(m.similarImageGroups()[0].images.size(), 2U);
    // The duplicate search is the first file scan, on the same folder as the similar-image search.
    EXPECT_EQ(harness.scanner->fileScans.front(), "findDuplicates /p 102400");
}

// The similar-image groups are the files section's list too: another tool leaves them alone, so
// does their own tool before it has a folder, and a run of their own tool that is stopped leaves that page saying "stopped", never "none found".
TEST_F(AppModelToolboxTests, OnlyTheSimilarImageToolReplacesTheSimilarImageList) {
    // One similar-image group is published first so that later runs can be checked against it.
    harness.scanner->similarImageGroups = {{7, {{"/p/1.jpg", 10}, {"/p/2.jpg", 10}}}};
    AppModel& m = model();
    m.scanTool(ToolKind::similarImages, "/p");
    harness.waitIdle();
    ASSERT_EQ(m.similarImageGroups().size(), 1U);

    // Other tools leave the list alone, the similar-image search still counts as done, and none of
    // them marks it stopped.
    for (const ToolKind other : {ToolKind::aiClutter, ToolKind::timeMachine, ToolKind::appPermissions}) {
        m.scanTool(other);
        harness.waitIdle();
        EXPECT_EQ(m.similarImageGroups().size(), 1U) << toString(other);
        EXPECT_TRUE(m.clutterSearches().similarImages) << toString(other);
        EXPECT_FALSE(m.stoppedClutterSearches().similarImages) << toString(other);
    }
    // Their own tool without a folder only asks for one: the page keeps its groups, never "none".
    m.scanTool(ToolKind::similarImages);
    harness.waitIdle();
    EXPECT_EQ(m.similarImageGroups().size(), 1U) << "the tool asked for a folder and searched nothing";

    // Only the similar-image scanner call is held, so the stop hits that tool's own search.
    Gate held;
    harness.track(held);
    harness.scanner->gates = {{"scanSimilarImages", &held}};
    m.scanTool(ToolKind::similarImages, "/p");
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    m.stopScan();
    harness.waitIdle();
    // The stop empties the list and flags the search as stopped, so the page does not read "none
    // found".
    EXPECT_TRUE(m.similarImageGroups().empty());
    EXPECT_TRUE(m.stoppedClutterSearches().similarImages) << "the emptied list is a stopped search, not an empty finding";

    // With the gate removed a new run finds the group again and clears the stopped flag.
    harness.scanner->gates.clear();
    m.scanTool(ToolKind::similarImages, "/p");
    harness.waitIdle();
    EXPECT_EQ(m.similarImageGroups().size(), 1U);
    EXPECT_FALSE(m.stoppedClutterSearches().similarImages);
}

// A place the AI-tool, browser-cache, Mail or leftovers search could not read makes its list partial, found
// rows or none, and the panel's search state names the place with the system's reason (or that
// its size could not be measured); a reading of every place is done.
TEST_F(AppModelToolboxTests, PlacesNotReadMakeTheListPartialAndAreNamed) {
    // One search run: the rows found, the places not read with their error number (0: size not
    // measurable) and the outcome expected.
    struct Case {
        ToolKind tool;
        std::vector<ToolItem> rows;
        std::vector<UnreadStartupFolder> unread;
        StatusOutcome outcome;
    };
    // Any unread place makes the outcome partial, whether rows were found or not; only a reading
    // with no unread place is done, even when it found nothing.
    const std::vector<Case> cases{
        {ToolKind::aiClutter, {}, {{"/home/.claude/cache", EACCES}}, StatusOutcome::partial},
        {ToolKind::aiClutter, {toolRow(ToolKind::aiClutter, "/a", 1)},
         {{"/home/.claude/cache", ELOOP}, {"/home/.gemini/tmp", 0}}, StatusOutcome::partial},
        {ToolKind::aiClutter, {}, {}, StatusOutcome::done},
        {ToolKind::privacy, {}, {{"/home/Library/Caches/Google/Chrome", EIO}}, StatusOutcome::partial},
        {ToolKind::privacy, {toolRow(ToolKind::privacy, "/b", 2)}, {}, StatusOutcome::done},
        {ToolKind::mailAttachments, {}, {{"/home/Library/Mail Downloads", EACCES}}, StatusOutcome::partial},
        {ToolKind::mailAttachments, {toolRow(ToolKind::mailAttachments, "/c", 3)}, {}, StatusOutcome::done},
        {ToolKind::orphanResiduals, {}, {{"/home/Library/Caches", ELOOP}, {"/home/Library/Logs", ENOTDIR}}, StatusOutcome::partial},
        {ToolKind::orphanResiduals, {toolRow(ToolKind::orphanResiduals, "/d", 4)},
         {{"/home/Library/Application Support/org.gone.tool", 0}}, StatusOutcome::partial},
        {ToolKind::orphanResiduals, {}, {}, StatusOutcome::done},
    };
    // All cases run on one model, so each run must replace the previous run's reason and outcome.
    AppModel& m = model();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(toString(c.tool)) + " unread " + std::to_string(c.unread.size()));
        rows = c.rows;
        unreadPlaces = c.unread;
        m.scanTool(c.tool);
        harness.waitIdle();
        EXPECT_EQ(m.toolItems().size(), c.rows.size());
        EXPECT_EQ(m.statusOutcome(), c.outcome);
        EXPECT_EQ(m.toolSearch().outcome, c.outcome);
        for (const auto& place : c.unread) {
            // Expected wording of one place: its path, then in parentheses the system's message
            // for its error in the current language, or the translated "size not measurable" for
            // error 0. Each such text must appear both in the search's reason and in the status.
            const std::string reason = place.error != 0
                                           ? AppErrorText::message(Error::posix(place.error), L10n::language())
                                           : L10n::tr("dimensione non misurabile");
            const std::string named = place.path + " (" + reason + ")";
            EXPECT_NE(m.toolSearch().reason.find(named), std::string::npos) << m.toolSearch().reason;
            ASSERT_TRUE(m.statusMessage());
            EXPECT_NE(m.statusMessage()->find(named), std::string::npos) << *m.statusMessage();
        }
        // A reading of every place leaves no reason behind.
        if (c.unread.empty()) {
            EXPECT_TRUE(m.toolSearch().reason.empty());
        }
        // The log entry carries the same outcome as the status.
        ASSERT_FALSE(m.activities().empty());
        EXPECT_EQ(m.activities().front().outcome, c.outcome);
    }
}

// The only grant belongs to an application that is not installed, so the readable database yields
// an empty list and the "no grants" message.
TEST_F(AppModelToolboxTests, PermissionsTellAnUnreadableDatabaseFromOneWithoutGrants) {
    installed = {application("/Applications/Mail.app", "com.apple.mail")};
    permissions = {{{"org.gone", "kTCCServiceCamera", 2, std::nullopt}}, true};
    AppModel& m = model();
    m.scanTool(ToolKind::appPermissions);
    harness.waitIdle();
    EXPECT_TRUE(m.appPermissions().empty());
    EXPECT_TRUE(m.appPermissionDatabaseReadable());
    EXPECT_EQ(m.statusMessage(), "Nessuna autorizzazione TCC registrata per le applicazioni installate.");

    // The same empty list from an unreadable database is a failure, and its message gives the full
    // disk access reason.
    permissions.readable = false;
    m.scanTool(ToolKind::appPermissions);
    harness.waitIdle();
    EXPECT_FALSE(m.appPermissionDatabaseReadable());
    EXPECT_EQ(m.statusMessage(), "Database TCC non letto. · Su questo sistema non esiste un’impostazione di accesso completo al disco: Corvane "
              "legge ciò che i permessi dei file gli consentono.");
    EXPECT_EQ(m.statusOutcome(), StatusOutcome::failed);
}

// No gate is set and the snapshot and move fakes pass a null gate, so each engine below returns
// without suspending.
TEST_F(AppModelToolboxTests, AnEngineThatAnswersAtOnceStillEndsIdle) {
    // Every fake here answers without suspending: the run must still end idle with no operation named.
    rows = {toolRow(ToolKind::aiClutter, "/a", 1)};
    AppModel& m = model();
    m.scanTool(ToolKind::aiClutter);
    harness.waitIdle();
    // Even when the engine answers before the run could yield, the model ends idle with no
    // operation left named.
    EXPECT_FALSE(m.isWorking());
    EXPECT_FALSE(m.workOperation().has_value());
    m.setSelectedToolIDs({"aiClutter:/a"});
    m.trashSelectedToolItems();
    harness.waitIdle();
    EXPECT_FALSE(m.workOperation().has_value());
    m.deleteSnapshot({"snap"});
    harness.waitIdle();
    EXPECT_FALSE(m.workOperation().has_value());
}

// ---- Moving marked rows ----

TEST_F(AppModelToolboxTests, MovesCountWhatMovedAndTidyByWhatTheMoveHandled) {
    // Sizes are distinct powers of two, so a reclaimed total shows exactly which rows moved: 100
    // means only "/a".
    rows = {toolRow(ToolKind::aiClutter, "/a", 100), toolRow(ToolKind::aiClutter, "/gone", 200),
            toolRow(ToolKind::aiClutter, "/refused", 400), toolRow(ToolKind::aiClutter, "/kept", 800)};
    // "/gone" is already missing and "/refused" is refused with EACCES, so of the three marked
    // rows only "/a" really moves.
    harness.scanner->missingPaths = {"/gone"};
    harness.scanner->refusedPaths.emplace("/refused", Error::posix(EACCES));
    AppModel& m = model();
    m.scanTool(ToolKind::aiClutter);
    harness.waitIdle();
    m.setSelectedToolIDs({"aiClutter:/a", "aiClutter:/gone", "aiClutter:/refused"});
    m.trashSelectedToolItems();
    // The move starts at once and names a modifying operation while it runs.
    EXPECT_TRUE(m.isWorking());
    EXPECT_EQ(m.workOperation(), WorkOperation::modifying());
    // A mark added while the move runs decides nothing: the row stays listed.
    m.setSelectedToolIDs({"aiClutter:/a", "aiClutter:/gone", "aiClutter:/refused", "aiClutter:/kept"});
    harness.waitIdle();
    // The engine was asked to move the three rows marked when the move began, not the row marked
    // afterwards.
    EXPECT_EQ(harness.scanner->trashRequests.back(), (std::vector<std::string>{"/a", "/gone", "/refused"}));
    std::vector<std::string> listed;
    for (const auto& item : m.toolItems()) listed.push_back(item.path);
    // The moved row and the missing one leave the list; the refused row and the unmarked one stay.
    EXPECT_EQ(listed, (std::vector<std::string>{"/refused", "/kept"}));
    // All marks are cleared, including the one added while the move ran.
    EXPECT_TRUE(m.selectedToolIDs().empty());
    // The status starts with the count of what moved and goes on after it; the log keeps only the
    // count sentence.
    EXPECT_TRUE(m.statusMessage()->starts_with("1 elemento spostato nel Cestino. "));
    EXPECT_EQ(m.activities().front().title, "Disordine IA");
    EXPECT_EQ(m.activities().front().detail, "1 elemento spostato nel Cestino.");
    EXPECT_EQ(m.activities().front().reclaimedBytes, 100);  // only what moved
}

// A move where every row was refused moved nothing, but it was tried: the log keeps it with the
// engine's reasons and its outcome (a check's refusal, or a failure), in the language it is read
// in. A move that found every row already gone did nothing and is not logged.
TEST_F(AppModelToolboxTests, AMoveThatEveryRowRefusedIsLoggedWithItsOutcome) {
    // Two reasons a row can be refused: the item was replaced after the scan, or access was
    // denied.
    const RemovalAnchors::ChangedError replaced(RemovalAnchors::Change::itemReplaced);
    const Error denied = Error::posix(EACCES);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, const Error*>> refused;
        std::vector<std::string> gone;
        std::optional<StatusOutcome> logged;  // none: nothing goes to the log
        std::string detail;
        std::string english;
    };
    // One replaced row is a refusal whose text names the file by its last path component; a denial
    // among the refusals makes the outcome failed and lists every name; rows all gone log nothing.
    const Case cases[] = {
        {"one replaced", {{"/a", &replaced}}, {}, StatusOutcome::refused,
         "Nessun elemento spostato nel Cestino. · Impossibile spostare a nel Cestino: " +
             AppErrorText::message(replaced, "it"),
         "Nothing was moved to the Trash. · Could not move a to the Trash: " + AppErrorText::message(replaced, "en")},
        {"two, one denied", {{"/a", &replaced}, {"/b", &denied}}, {}, StatusOutcome::failed,
         "Nessun elemento spostato nel Cestino. · Non spostati nel Cestino perché cambiati dopo l’analisi o non "
         "spostabili: a, b.",
         ""},
        {"all gone", {}, {"/a", "/b"}, std::nullopt, "", ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        harness.scanner->refusedPaths.clear();
        // The refusals and missing paths are reset per case, and the rows are scanned again, so
        // each case starts from the same two rows.
        for (const auto& [path, reason] : each.refused) harness.scanner->refusedPaths.emplace(path, *reason);
        harness.scanner->missingPaths = {each.gone.begin(), each.gone.end()};
        rows = {toolRow(ToolKind::aiClutter, "/a", 100), toolRow(ToolKind::aiClutter, "/b", 200)};
        AppModel& m = model();
        m.scanTool(ToolKind::aiClutter);
        harness.waitIdle();
        const std::size_t before = m.activities().size();
        std::set<std::string> marked;  // only the rows the move refuses or finds gone
        for (const auto& refused : each.refused) marked.insert("aiClutter:" + refused.first);
        for (const auto& gone : each.gone) marked.insert("aiClutter:" + gone);
        m.setSelectedToolIDs(marked);
        m.trashSelectedToolItems();
        harness.waitIdle();
        // A case with no outcome expects the log to keep its size.
        if (!each.logged) {
            EXPECT_EQ(m.activities().size(), before);
            continue;
        }
        EXPECT_EQ(m.statusOutcome(), *each.logged);
        ASSERT_EQ(m.activities().size(), before + 1);
        const ActivityRecord& entry = m.activities().front();
        EXPECT_EQ(entry.title, "Disordine IA");
        EXPECT_EQ(entry.outcome, *each.logged);
        // A refused move reclaimed nothing.
        EXPECT_EQ(entry.reclaimedBytes, 0);
        EXPECT_EQ(entry.detailIn("it"), each.detail);
        // The English text is compared only where the case gives one.
        if (!each.english.empty()) {
            EXPECT_EQ(entry.detailIn("en"), each.english);
        }
    }
}

// The scanner fails the move of one of the two rows as a whole, with an EACCES error.
TEST_F(AppModelToolboxTests, AFailedMoveChangesNeitherListNorMarks) {
    rows = {toolRow(ToolKind::downloads, "/d/a.dmg", 1), toolRow(ToolKind::downloads, "/d/b.zip", 2)};
    harness.scanner->downloads.items = rows;
    harness.scanner->failingTrashPath = "/d/b.zip";
    AppModel& m = model();
    m.scanTool(ToolKind::downloads, "/d");
    harness.waitIdle();
    const std::size_t activities = m.activities().size();
    m.setSelectedToolIDs({"downloads:/d/a.dmg", "downloads:/d/b.zip"});
    m.trashSelectedToolItems();
    harness.waitIdle();
    // The status reports the interruption with the error's message; the list, the marks and the
    // log all stay as they were, the row that could have moved included.
    EXPECT_EQ(m.statusMessage(), "Operazione interrotta: " + AppErrorText::message(Error::posix(EACCES), "it"));
    EXPECT_EQ(m.toolItems().size(), 2U);
    EXPECT_EQ(m.selectedToolIDs().size(), 2U);
    EXPECT_EQ(m.activities().size(), activities);
}

// Moving browser caches is refused while a browser runs and then goes through the browser-cache
// operation.
TEST_F(AppModelToolboxTests, BrowserCachesWaitForTheBrowsersToClose) {
    rows = {toolRow(ToolKind::privacy, "/c/Safari", 5)};
    AppModel& m = model();
    m.scanTool(ToolKind::privacy);
    harness.waitIdle();
    m.setSelectedToolIDs({"privacy:/c/Safari"});

    // Finder is not a browser and the entry with an empty name is not named, so only Safari is
    // listed.
    running = {{"com.apple.finder", "Finder"}, {"com.apple.Safari", "Safari"}, {"org.mozilla.firefox", ""}};
    m.trashSelectedToolItems();
    // The refusal comes before any work starts: the model never becomes busy.
    EXPECT_FALSE(m.isWorking());
    EXPECT_EQ(m.statusMessage(), "Chiudi prima i browser attivi: Safari.");
    // With several browsers running their names are listed in the order the running list gives
    // them.
    running = {{"org.mozilla.firefox", "Firefox"}, {"app.zen-browser.zen", "Zen"}, {"com.microsoft.edgemac", "Microsoft Edge"}};
    m.trashSelectedToolItems();
    EXPECT_EQ(m.statusMessage(), "Chiudi prima i browser attivi: Firefox, Zen, Microsoft Edge.");
    EXPECT_TRUE(browserMoves.empty());

    // With nothing running the row moves through the browser-cache operation, never through the
    // scanner's plain move.
    running = {};
    m.trashSelectedToolItems();
    harness.waitIdle();
    EXPECT_EQ(browserMoves, std::vector<std::vector<std::string>>{{"/c/Safari"}});
    EXPECT_TRUE(harness.scanner->trashRequests.empty());  // never the plain move
    EXPECT_EQ(m.statusMessage(), "1 elemento spostato nel Cestino.");
}

// A marked row of another kind stops a browser move before anything moves: no browser move is
// made, the status reports a write-permission error, and both rows stay listed.
TEST_F(AppModelToolboxTests, ABrowserMoveRefusesARowOfAnotherKindBeforeAnythingMoves) {
    rows = {toolRow(ToolKind::privacy, "/c/Safari", 5), toolRow(ToolKind::aiClutter, "/c/other", 5)};
    AppModel& m = model();
    m.scanTool(ToolKind::privacy);
    harness.waitIdle();
    m.setSelectedToolIDs({"privacy:/c/Safari", "aiClutter:/c/other"});
    m.trashSelectedToolItems();
    harness.waitIdle();
    EXPECT_TRUE(browserMoves.empty());
    EXPECT_EQ(m.statusMessage(),
              "Operazione interrotta: " + AppErrorText::message(Error::cocoa(CocoaCode::fileWriteNoPermission), "it"));
    EXPECT_EQ(m.toolItems().size(), 2U);
}

// Browsers are named in the given order; an entry without a bundle identifier and one whose
// identifier only begins with a browser's identifier are both left out.
TEST_F(AppModelToolboxTests, RunningBrowserNamesKeepThePlatformsOrder) {
    const std::vector<RunningApplication> apps = {{"com.google.Chrome", "Google Chrome"}, {"", "Terminal"},
                                                  {"com.apple.Safari", "Safari"}, {"com.apple.Safari.helper", "Helper"}};
    EXPECT_EQ(AppModel::runningBrowserNames(apps), (std::vector<std::string>{"Google Chrome", "Safari"}));
}

// ---- Snapshots and screen cleaning ----

TEST_F(AppModelToolboxTests, SnapshotDeletion) {
    // Two snapshots are listed, then a deletion fails and a later one succeeds.
    snapshots = {{"one"}, {"two"}};
    AppModel& m = model();
    m.scanTool(ToolKind::timeMachine);
    harness.waitIdle();
    // Set before the call, since the fake returns `deletion` as it is when called.
    deletion = MaintenanceResult::make(MaintenanceTaskID::verifyDisk, StatusOutcome::failed,
                                       "Non è stato possibile rimuovere l’istantanea Time Machine.");
    const std::size_t activities = m.activities().size();
    m.deleteSnapshot({"one"});
    harness.waitIdle();
    EXPECT_EQ(m.statusMessage(), deletion.message);
    // A failed deletion keeps both snapshots listed, yet it is logged, as failed.
    EXPECT_EQ(m.timeMachineSnapshots().size(), 2U);
    EXPECT_EQ(m.statusOutcome(), StatusOutcome::failed);
    ASSERT_EQ(m.activities().size(), activities + 1);
    EXPECT_EQ(m.activities().front().outcome, StatusOutcome::failed);

    deletion = MaintenanceResult::make(MaintenanceTaskID::verifyDisk, StatusOutcome::done, "Istantanea one rimossa.");
    m.deleteSnapshot({"one"});
    harness.waitIdle();
    // Only the deleted snapshot leaves the list, and the log entry can be read back in English.
    EXPECT_EQ(m.timeMachineSnapshots(), std::vector<TimeMachineSnapshot>{{"two"}});
    EXPECT_EQ(m.activities().front().title, "Time Machine");
    EXPECT_EQ(m.activities().front().detail, "Istantanea one rimossa.");
    EXPECT_EQ(m.activities().front().detailIn("en"), "Snapshot one removed.");
}

TEST_F(AppModelToolboxTests, ScreenCleaning) {
    AppModel& m = model();
    // Without the application's windows the mode is not available.
    m.startScreenCleaning();
    EXPECT_EQ(m.activeTool(), ToolKind::screenCleaning);
    EXPECT_EQ(m.statusMessage(), "La modalità pulizia schermo non è disponibile in questa versione di Corvane.");
    EXPECT_TRUE(m.activities().empty());

    std::function<void()> stop;
    // The starter keeps the callback that ends the mode and reports that the mode started; calling
    // that callback later stands for leaving the mode.
    m.setScreenCleaningStarter([&stop](std::function<void()> onStop) {
        stop = std::move(onStop);
        return true;
    });
    // Allowed while a scan runs: it takes no part in the one-operation rule.
    AppModelTesting::beginPlainTask(m);
    m.startScreenCleaning();
    EXPECT_EQ(m.statusMessage(), "Modalità pulizia schermo: premi Esc per tornare a Corvane.");
    EXPECT_EQ(m.activities().front().title, "Pulizia dello schermo");
    EXPECT_EQ(m.activities().front().detail, "Modalità di blocco visivo avviata.");
    AppModelTesting::endPlainTask(m);
    ASSERT_TRUE(stop);
    // Ending the mode through the kept callback sets the closing status.
    stop();
    EXPECT_EQ(m.statusMessage(), "Modalità pulizia schermo terminata.");

    // Choosing the tool again shows how to start and leave the mode.
    m.chooseScreenCleaningTool();
    EXPECT_EQ(m.statusMessage(), "Premi Avvia per coprire tutti i monitor; Esc termina la modalità.");
}

// ---- System Settings shortcuts ----

TEST_F(AppModelToolboxTests, SettingsAddressesAndPanes) {
    // The login items and full disk access shortcuts have fixed addresses.
    EXPECT_EQ(AppModel::loginItemsSettingsURL(), "x-apple.systempreferences:com.apple.LoginItems-Settings.extension");
    EXPECT_EQ(AppModel::fullDiskAccessSettingsURL(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
    // A known service opens its own privacy pane; an unknown service, one in a different case, or
    // none opens the general Privacy pane.
    const std::pair<std::optional<std::string>, const char*> privacy[] = {
        {"kTCCServiceCamera", "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"},
        {"kTCCServiceMicrophone", "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"},
        {"kTCCServiceScreenCapture", "x-apple.systempreferences:com.apple.preference.security?Privacy"},
        {"ktccservicecamera", "x-apple.systempreferences:com.apple.preference.security?Privacy"},
        {std::nullopt, "x-apple.systempreferences:com.apple.preference.security?Privacy"},
    };
    for (const auto& [service, url] : privacy) EXPECT_EQ(AppModel::privacySettingsURL(service), url);

    AppModel& m = model();
    AppModelTesting::beginPlainTask(m);  // not guarded: they work while busy
    m.openLoginItemsSettings();
    m.openPrivacySettings("kTCCServiceCamera");
    m.openFullDiskAccessSettings();
    AppModelTesting::endPlainTask(m);
    // The three shortcuts opened their panes in the order called, even while busy.
    EXPECT_EQ(panes->opened, (std::vector<std::string>{AppModel::loginItemsSettingsURL(),
                                                        AppModel::privacySettingsURL("kTCCServiceCamera"),
                                                        AppModel::fullDiskAccessSettingsURL()}));
    // Availability comes from the settings panes dependency: the full disk access pane cannot open
    // and carries its reason, while the login items pane can.
    EXPECT_FALSE(m.fullDiskAccessSettingsAvailability().canOpen);
    EXPECT_EQ(m.fullDiskAccessSettingsAvailability().reasonKey, SettingsPanes::fullDiskAccessReason);
    EXPECT_TRUE(m.loginItemsSettingsAvailability().canOpen);
    // Opening a pane sets no status message.
    EXPECT_FALSE(m.statusMessage().has_value());
}

}  // namespace
}  // namespace corvane
