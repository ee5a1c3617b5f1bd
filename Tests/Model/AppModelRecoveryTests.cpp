// The recovery of interrupted thinning runs and the measurement of the protected caches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelRecoveryTests {

using testing::adminRow;
using testing::Gate;
using testing::ModelHarness;
using testing::plainOperation;
using testing::row;
using testing::scanResult;
using testing::waitUntil;

using Outcomes = std::vector<PrivilegedApplicationOutcome>;

// The two apps of every case: A is offered as a plain row and B as an administrator row.
const std::string kAppA = "/Applications/Alpha.app";
const std::string kAppB = "/Applications/Beta.app";

// A linear search through the model's current rows, returning null when no row has the path. The
// pointer stays valid only until the model's rows change.
const CleanupItem* find(const AppModel& model, const std::string& path) {
    for (const auto& item : model.cleanupItems()) {
        if (item.path == path) return &item;
    }
    return nullptr;
}

// Each case feeds one reply to the recovery operation. It then checks the final status text,
// whether app A's row went stale and left the selection, and what the log holds.
TEST(AppModelRecovery, Outcomes) {
    // The three malformed replies share this text: the reply is rejected as a whole, and rows and
    // selection stay as they were.
    const std::string invalid = "Impossibile ripristinare le app: La selezione non è più valida. Ripeti la lettura.";
    struct Case {
        const char* name;
        std::function<Outcomes()> reply;
        std::string text;
        bool rowsStale;
        std::optional<StatusOutcome> logged;  // the log line's outcome; none when nothing is logged
    };
    // `none` stands for no log line at all, which is distinct from any outcome.
    const std::optional<StatusOutcome> none, done = StatusOutcome::done, partial = StatusOutcome::partial,
                                             failed = StatusOutcome::failed;
    const Case cases[] = {
        {"nothing pending", [] { return Outcomes{}; }, "Nessuna app richiede un ripristino.", false, none},
        {"every application whole again",
         [] { return Outcomes{{kAppA, true, true, 10, {}, {}}, {kAppB, true, false, 0, "ignored", {}}}; },
         "Operazioni in sospeso risolte. Ripeti l’analisi prima di modificare altre app.", true, done},
        {"one application not whole, one recovery folder",
         [] {
             // A is not whole and keeps its contents in a recovery folder, so the text adds the
             // folder after a newline. B being whole does not change the partial outcome.
             return Outcomes{{kAppA, false, false, 0, {}, "/private/var/db/corvane/thin-a"}, {kAppB, true, true, 0, {}, {}}};
         },
         "Il ripristino di alcune app non è completo. Non aprire le app interessate.\nContenuti conservati per il "
         "recupero:\n/private/var/db/corvane/thin-a",
         true, partial},
        {"not whole, no recovery folder", [] { return Outcomes{{kAppA, false, false, 0, {}, {}}}; },
         "Il ripristino di alcune app non è completo. Non aprire le app interessate.", true, partial},
        {"129 outcomes",
         [] {
             Outcomes outcomes;
             // 129 distinct paths for a selection of two rows; a reply this long is treated as
             // invalid, not trimmed.
             for (int i = 0; i < 129; ++i) outcomes.push_back({"/Applications/A" + std::to_string(i) + ".app", true, true, 0, {}, {}});
             return outcomes;
         },
         invalid, false, failed},
        {"two outcomes for one application",
         [] { return Outcomes{{kAppA, true, true, 0, {}, {}}, {kAppA, true, true, 0, {}, {}}}; }, invalid, false, failed},
        {"negative bytes", [] { return Outcomes{{kAppA, true, true, -1, {}, {}}}; }, invalid, false, failed},
        {"the helper fails",
         []() -> Outcomes { throw PrivilegedOperationError(PrivilegedOperationErrorCode::timeLimit); },
         "Impossibile ripristinare le app: L’operazione ha superato il tempo disponibile. Ripeti la lettura prima di "
         "riprovare.",
         false, failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        // The reply is wrapped by `plainOperation`, so a case that throws, like the helper timing
        // out, reaches the model as the operation's failure.
        harness.operations.privilegedApplicationRecoveryOperation = plainOperation<Outcomes>(c.reply);
        AppModel& model = harness.make();
        // The helper is registered as enabled after the model is made; recovery refuses to run
        // without a current helper.
        harness.setHelper(PrivilegedServiceStatus::enabled);
        model.applyGeneralCleanupReport(scanResult({row(kAppA, 300, CleanupCategory::universalBinaries),
                                                    adminRow(kAppB, 400, CleanupCategory::universalBinaries)}));
        model.setSelectedCleanupIDs({kAppA, kAppB});

        // Right after the call, before any waiting, the model already counts as modifying and
        // shows the pending-recovery text.
        model.recoverUniversalApplications();
        EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
        EXPECT_EQ(model.statusMessage(), "Ripristino delle app in sospeso…");
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), c.text);
        EXPECT_FALSE(model.scanWasStopped());
        // Stale rows are made non-removable with a note asking for a new analysis, and A leaves
        // the selection; otherwise both selected IDs remain.
        EXPECT_EQ(find(model, kAppA)->isRemovable, !c.rowsStale);
        if (c.rowsStale) {
            EXPECT_EQ(find(model, kAppA)->removalNoteKey, "Ripeti l’analisi prima di riprovare.");
            EXPECT_FALSE(model.selectedCleanupIDs().contains(kAppA));
        } else {
            EXPECT_EQ(model.selectedCleanupIDs().size(), 2U);
        }
        ASSERT_EQ(model.activities().size(), c.logged ? 1U : 0U);
        if (c.logged) {
            EXPECT_EQ(model.activities()[0].outcome, c.logged);
        }
        // For a finished recovery the log entry repeats the status text and reports 0 reclaimed
        // bytes, even though A's outcome carried 10.
        if (c.logged == done) {
            EXPECT_EQ(model.activities()[0].title, "Ripristino app");
            EXPECT_EQ(model.activities()[0].detail, c.text);
            EXPECT_EQ(model.activities()[0].reclaimedBytes, 0);
            EXPECT_FALSE(model.activities()[0].logicalCodeRemovedBytes.has_value());
        }
    }
}

// Not registered at all, and registered but outdated: in both cases the operation is never called
// and no status is shown.
TEST(AppModelRecovery, NeedsACurrentHelper) {
    for (const bool registered : {false, true}) {
        ModelHarness harness;
        int calls = 0;
        harness.operations.privilegedApplicationRecoveryOperation = plainOperation<Outcomes>([&] {
            ++calls;
            return Outcomes{};
        });
        AppModel& model = harness.make();
        if (registered) harness.setHelper(PrivilegedServiceStatus::enabled, false);  // enabled but outdated
        model.recoverUniversalApplications();
        harness.waitIdle();
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(model.statusMessage().has_value());
    }
}

// The row is deliberately marked removable, so the tests show that the model itself turns measured
// protected caches into analysis-only rows.
CleanupItem measured(const std::string& path, std::int64_t size, DiskMeasurementState state) {
    CleanupItem item = row(path, size, CleanupCategory::systemCaches);
    item.measurementState = state;
    item.isRemovable = true;  // the model makes it analysis only
    return item;
}

class ProtectedCacheMeasurement : public ::testing::Test {
protected:
    ModelHarness harness;
    // Paths of two protected caches. Only `core` is in the starting report, but both are selected.
    const std::string core = path(PrivilegedCacheID::coreSymbolication);
    const std::string icon = path(PrivilegedCacheID::iconServices);

    // The starting report holds `core` at size 0 with an unavailable measurement, plus three
    // readable rows; the selection is /u/a, `core` and `icon`.
    AppModel& makeModel() {
        AppModel& model = harness.make();
        CleanupItem unmeasured = row(core, 0, CleanupCategory::systemCaches);
        unmeasured.measurementState = DiskMeasurementState::unavailable;
        model.applyGeneralCleanupReport(
            scanResult({row("/u/a", 500), unmeasured, row("/u/b", 300), row("/u/c", 300)}, 4, 1));
        model.setSelectedCleanupIDs({"/u/a", core, icon});
        return model;
    }
};

// The helper returns `core` at 300, a path not in the report, and `icon` at -1. Only `core`
// changes: it keeps its place among the four rows, and the other two are not added.
TEST_F(ProtectedCacheMeasurement, CompleteRowReplacesTheUnmeasuredOne) {
    harness.scanner->protectedMeasurement = [&] {
        return std::vector<CleanupItem>{measured(core, 300, DiskMeasurementState::complete),
                                        measured("/Library/Caches/other", 900, DiskMeasurementState::complete),
                                        measured(icon, -1, DiskMeasurementState::complete)};
    };
    AppModel& model = makeModel();
    model.measureProtectedCleanupCaches();
    EXPECT_EQ(model.statusMessage(), "Lettura autorizzata delle cache di sistema…");
    harness.waitIdle();

    EXPECT_EQ(model.statusMessage(), "Misurazione completata. Nessun file è stato modificato.");
    std::vector<std::string> order;
    for (const auto& item : model.cleanupItems()) order.push_back(item.path);
    // Sorted by size, largest first; equal sizes keep their order (the measured row comes last).
    EXPECT_EQ(order, (std::vector<std::string>{"/u/a", "/u/b", "/u/c", core}));
    const CleanupItem* row = find(model, core);
    EXPECT_FALSE(row->isRemovable);
    EXPECT_EQ(row->size, 300);
    // `core` is now analysis only, and `icon` has no row, so both leave the selection and only
    // /u/a remains.
    EXPECT_EQ(model.selectedCleanupIDs(), (std::set<std::string>{"/u/a"}));
    EXPECT_EQ(model.cleanupReport()->inaccessiblePaths, 0);
    // The stored report is rebuilt from the same rows, and with nothing left unmeasured, its
    // summary is complete and it counts no inaccessible path.
    EXPECT_EQ(model.cleanupReport()->items, model.cleanupItems());
    EXPECT_EQ(model.cleanupReport()->measurementSummary.state, DiskMeasurementState::complete);
}

// A partial measurement replaces the row but still counts it as one inaccessible path, and the
// status says so; `core` also leaves the selection.
TEST_F(ProtectedCacheMeasurement, PartialRowDoesNotCountAsMeasured) {
    harness.scanner->protectedMeasurement = [&] {
        return std::vector<CleanupItem>{measured(core, 100, DiskMeasurementState::partial)};
    };
    AppModel& model = makeModel();
    model.measureProtectedCleanupCaches();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Alcune misure sono parziali o non disponibili.");
    EXPECT_EQ(find(model, core)->measurementState, DiskMeasurementState::partial);
    EXPECT_EQ(model.cleanupReport()->inaccessiblePaths, 1);
    EXPECT_FALSE(model.selectedCleanupIDs().contains(core));
}

// Every failure must leave the rows and selection exactly as they were before the call, whatever
// the status and outcome.
TEST_F(ProtectedCacheMeasurement, FailuresChangeNoRow) {
    struct Case {
        const char* name;
        std::function<std::vector<CleanupItem>()> measurement;
        std::string text;
        StatusOutcome outcome;
    };
    const Case cases[] = {
        {"prompt cancelled",
         []() -> std::vector<CleanupItem> { throw Error::cocoa(CocoaCode::userCancelled); },
         "Lettura delle cache protette annullata.", StatusOutcome::cancelled},
        // The cancel's code in another domain is no cancel.
        {"the cancel's code in another domain",
         []() -> std::vector<CleanupItem> { throw Error("Corvane.Other", 3072, "x"); },
         "Impossibile misurare le cache protette: x", StatusOutcome::failed},
        {"no permission",
         []() -> std::vector<CleanupItem> { throw Error::cocoa(CocoaCode::fileReadNoPermission); },
         "Impossibile misurare le cache protette: Il sistema non consente l’accesso a questo elemento.",
         StatusOutcome::failed},
        {"prompt left unanswered past the time limit",
         []() -> std::vector<CleanupItem> { throw AdministratorPrompt::TimedOut(); },
         std::string("Impossibile misurare le cache protette: ") + AdministratorPrompt::TimedOut::kMessage,
         StatusOutcome::failed},
        {"authorisation refused",
         []() -> std::vector<CleanupItem> { throw AdministratorPrompt::Refused(); },
         std::string("Impossibile misurare le cache protette: ") + AdministratorPrompt::Refused::kMessage,
         StatusOutcome::refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.scanner->protectedMeasurement = c.measurement;
        AppModel& model = makeModel();
        // Copies taken before the call, to compare once the failed measurement has settled.
        const auto rows = model.cleanupItems();
        const auto selection = model.selectedCleanupIDs();
        model.measureProtectedCleanupCaches();
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), c.text);
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        EXPECT_FALSE(model.scanWasStopped());
        EXPECT_EQ(model.cleanupItems(), rows);
        EXPECT_EQ(model.selectedCleanupIDs(), selection);
        // The model is dropped so the next case's `makeModel` starts from a new one in the same
        // harness.
        harness.model.reset();
    }
}

// The gate holds the measurement as if the administrator prompt were open, so the stop arrives
// mid-measurement.
TEST_F(ProtectedCacheMeasurement, StopWhileThePromptIsOpen) {
    Gate prompt;
    harness.track(prompt);
    harness.scanner->gates["measureProtectedCaches"] = &prompt;
    harness.scanner->protectedMeasurement = [&] {
        return std::vector<CleanupItem>{measured(core, 300, DiskMeasurementState::complete)};
    };
    AppModel& model = makeModel();
    const auto rows = model.cleanupItems();
    model.measureProtectedCleanupCaches();
    // One waiter at the gate means the measurement has reached the prompt; the operation is then
    // reported as disk reading.
    ASSERT_TRUE(waitUntil([&] { return prompt.waiting() == 1; }));
    EXPECT_EQ(model.workOperation(), WorkOperation::readingDisk()) << "named after the overview section";
    // Stopping discards the result the gated measurement would have returned, so `core` keeps its
    // unmeasured row and the scan counts as stopped.
    model.stopScan();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.");
    EXPECT_TRUE(model.scanWasStopped());
    EXPECT_EQ(model.cleanupItems(), rows);
}

}  // namespace appModelRecoveryTests
}  // namespace
}  // namespace corvane
