// The cleanup scan in the model: summary texts, preselection, the helper step, stops and the
// folder scan for installers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelCleanupTests {

using testing::Gate;
using testing::ModelHarness;
using testing::row;
using testing::scanResult;
using testing::ScopedLanguage;
using testing::stoppableOperation;
using testing::waitUntil;

// The stop status the tests expect, in Italian: tests that set no ScopedLanguage compare Italian
// texts throughout.
constexpr const char* kStoppedText = "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.";

// Builds one record for each ID in kAllPrivilegedCacheIDs, each with 1'000 bytes, both flags true
// and a fresh UUID string, so two calls never give equal records. The tests below expect these
// records to become four cleanup rows.
std::vector<PrivilegedCacheRecord> soundCacheRecords() {
    std::vector<PrivilegedCacheRecord> records;
    for (const auto id : kAllPrivilegedCacheIDs) records.push_back({id, 1'000, true, true, newUUIDString(), {}});
    return records;
}

// Counts the helper reads a test makes.
struct HelperReads {
    // Raised by the cache lambda that installHelperReads installs, once per call.
    int caches = 0;
    // Raised by the log lambda that installHelperReads installs, once per call.
    int logs = 0;
};

// Replaces both helper operations with stoppable ones that count each call and return what
// caches() or logs() gives. The two functions are copied into the lambdas, but reads is captured
// by reference, so it must outlive every scan that can call them.
void installHelperReads(ModelHarness& harness, HelperReads& reads,
                        std::function<std::vector<PrivilegedCacheRecord>()> caches,
                        std::function<std::vector<PrivilegedLogRecord>()> logs) {
    harness.operations.privilegedCacheScanOperation = stoppableOperation<std::vector<PrivilegedCacheRecord>>(
        [&reads, caches] {
            // Counted before caches() runs, so a read that raises still counts. The failure test
            // relies on this: a failing log read leaves reads.logs at 1.
            ++reads.caches;
            return caches();
        });
    harness.operations.privilegedLogScanOperation = stoppableOperation<std::vector<PrivilegedLogRecord>>(
        [&reads, logs] {
            ++reads.logs;
            return logs();
        });
}

// Each case builds a fresh harness under its own language. When helperRows is set, the helper is
// enabled, and its four cache rows join the general rows.
TEST(AppModelCleanupScan, SummaryTexts) {
    struct Case {
        const char* language;
        CleanupScanResult result;
        bool helperRows;
        std::string expected;
        // Most cases end as done; only those with unreadable paths, given explicitly, are partial.
        StatusOutcome outcome = StatusOutcome::done;
    };
    // The expected texts show how scanResult's arguments read: rows, paths read, paths not
    // accessible, seconds. For example, 1234 and 12.34 become "1.234 … 12,3 s" in Italian and
    // "1,234 … 12.3 s" in English, one decimal in each.
    const std::vector<CleanupItem> someRows = {row("/Users/demo/Library/Caches/a", 10)};
    // Nothing to suggest is a finding only when everything was read; a path not read makes it partial.
    const Case cases[] = {
        {"it", scanResult({}, 0, 0, 0.5), true, "Scansione completa: nessun elemento da suggerire."},
        {"en", scanResult({}, 0, 3, 0.5), false, "Nothing to suggest among the paths read · 3 paths not accessible.",
         StatusOutcome::partial},
        {"it", scanResult(someRows, 1234, 0, 12.34), false, "Scansione completa: 1.234 percorsi in 12,3 s."},
        {"en", scanResult(someRows, 1234, 0, 12.34), false, "Scan complete: 1,234 paths in 12.3 s."},
        {"it", scanResult(someRows, 1234, 5, 12.34), true,
         "Scansione parziale: 1.234 percorsi in 12,3 s · 5 percorsi non accessibili.", StatusOutcome::partial},
        {"en", scanResult(someRows, 1234, 5, 12.34), false,
         "Partial scan: 1,234 paths in 12.3 s · 5 paths not accessible.", StatusOutcome::partial},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedLanguage language(c.language);
        ModelHarness harness;
        HelperReads reads;
        // Captures the loop's case by reference; the operation runs before waitIdle returns, while
        // c is still the current case.
        harness.operations.cleanupScanOperation = stoppableOperation<CleanupScanResult>([&] { return c.result; });
        installHelperReads(harness, reads, soundCacheRecords, [] { return std::vector<PrivilegedLogRecord>{}; });
        AppModel& model = harness.make();
        // Without this call, the helper is not enabled, so no helper rows are added.
        if (c.helperRows) harness.setHelper(PrivilegedServiceStatus::enabled);
        model.scanCleanup();
        // Checked before waitIdle, so this is the working text, and the same Italian text is
        // expected whatever the case's language.
        EXPECT_EQ(model.statusMessage(), "Analisi delle aree sicure…");
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), c.expected);
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        // Worked case: one general row plus four helper rows gives 5; with no helper, the count is
        // the scan's own rows.
        EXPECT_EQ(model.cleanupItems().size(), c.result.items.size() + (c.helperRows ? 4U : 0U));
    }
}

// Each row is checked alone and then all rows together, so the combined selection must equal the
// union of the single ones.
TEST(AppModelCleanupScan, RecommendedRows) {
    struct Case {
        const char* name;
        CleanupItem item;
        bool selected;
    };
    // Takes the row by value, applies the change to that copy and returns it, so a case can alter
    // one field of a stock row.
    auto with = [](CleanupItem item, auto change) {
        change(item);
        return item;
    };
    // Only complete, removable rows in the cache, log or diagnostics categories are preselected.
    // The last two cases show that Corvane's own folders are matched by the whole path, not by its
    // prefix: ".helper" after the same name is still chosen.
    const Case cases[] = {
        {"complete removable cache", row("/c/cache", 5), true},
        {"complete removable log", row("/c/log", 5, CleanupCategory::logs), true},
        {"complete removable diagnostics", row("/c/diag", 5, CleanupCategory::diagnostics), true},
        {"cache inside a cache root", with(row("/c/root", 5), [](auto& i) { i.cacheRootPath = "/c"; }), false},
        {"partly measured cache",
         with(row("/c/partial", 5), [](auto& i) { i.measurementState = DiskMeasurementState::partial; }), false},
        {"locked cache", with(row("/c/locked", 5), [](auto& i) { i.isRemovable = false; }), false},
        {"system cache", row("/c/system", 5, CleanupCategory::systemCaches), false},
        {"installer", row("/c/installer.dmg", 5, CleanupCategory::installers), false},
        {"developer data", row("/c/DerivedData", 5, CleanupCategory::developer), false},
        {"language files", row("/c/fr.lproj", 5, CleanupCategory::languageFiles), false},
        {"trash", row("/c/.Trash", 5, CleanupCategory::trash), false},
        {"AI clutter", row("/c/ai", 5, CleanupCategory::aiClutter), false},
        {"universal binary", row("/c/App.app", 5, CleanupCategory::universalBinaries), false},
        {"system log", row("/c/syslog", 5, CleanupCategory::systemLogs), false},
        // Corvane never chooses its own data for the user.
        {"Corvane's own cache", row("/u/Library/Caches/io.corvane.app", 5), false},
        {"Corvane's own logs", row("/u/Library/Logs/io.corvane.app", 5, CleanupCategory::logs), false},
        {"another application's cache named like it", row("/u/Library/Caches/io.corvane.app.helper", 5), true},
    };
    std::vector<CleanupItem> all;
    for (const auto& c : cases) {
        all.push_back(c.item);
        // recommendedCleanupIDs gives a set of paths, so membership is tested by the row's path.
        EXPECT_EQ(AppModel::recommendedCleanupIDs({c.item}).contains(c.item.path), c.selected) << c.name;
    }
    EXPECT_EQ(AppModel::recommendedCleanupIDs(all),
              (std::set<std::string>{"/c/cache", "/c/log", "/c/diag", "/u/Library/Caches/io.corvane.app.helper"}));
    // No rows give an empty selection.
    EXPECT_TRUE(AppModel::recommendedCleanupIDs({}).empty());
}

TEST(AppModelCleanupScan, GeneralScanReplacesEveryRowAndPreselects) {
    ModelHarness harness;
    HelperReads reads;
    installHelperReads(harness, reads, soundCacheRecords, [] { return std::vector<PrivilegedLogRecord>{}; });
    // The second row is in the developer category, so only the first is expected in the
    // preselection.
    const auto result = scanResult({row("/Users/demo/Library/Caches/a", 10), row("/Users/demo/Library/Logs/x", 3,
                                                                                  CleanupCategory::developer)});
    harness.operations.cleanupScanOperation = stoppableOperation<CleanupScanResult>([&] { return result; });
    AppModel& model = harness.make();

    // Earlier helper rows and an installer row are all replaced when the helper is not enabled.
    model.applyPrivilegedCacheRecords(soundCacheRecords());
    // The lambda runs at once; it copies the current rows and appends an installer row before
    // handing them to the model.
    AppModelTesting::setCleanupItems(model, [&] {
        auto rows = model.cleanupItems();
        rows.push_back(row("/Users/demo/Downloads/old.dmg", 99, CleanupCategory::installers));
        return rows;
    }());
    ASSERT_EQ(model.cleanupItems().size(), 5U);

    model.scanCleanup();
    harness.waitIdle();
    // The helper is not enabled in this test, so the scan must not call either helper operation.
    EXPECT_EQ(reads.caches + reads.logs, 0) << "no helper call while it is not enabled";
    EXPECT_EQ(model.cleanupItems(), result.items);
    // The earlier helper records are dropped along with their rows, not carried into the new list.
    EXPECT_TRUE(model.privilegedCacheRecords().empty());
    // The developer row is left out, as the RecommendedRows cases require.
    EXPECT_EQ(model.selectedCleanupIDs(), (std::set<std::string>{"/Users/demo/Library/Caches/a"}));
    ASSERT_TRUE(model.cleanupReport().has_value());
    // The report holds only the general scan's rows, not the helper or installer rows.
    EXPECT_EQ(model.cleanupReport()->items, result.items);
}

// The summary is partial even though scanResult reports no unreadable paths, because the helper's
// part failed. With only rows given, scanResult yields the 10 paths and 1,0 s this summary reads.
TEST(AppModelCleanupScan, HelperFailuresFollowTheSummaryOnTheirOwnLine) {
    // The helper's part not read makes the scan partial, and its headline says so.
    const std::string summary = "Scansione parziale: 10 percorsi in 1,0 s.";
    struct Case {
        const char* name;
        bool cacheFails;
        std::shared_ptr<const Error> error;
        std::string failureLine;
        int logReads;
        // Worked cases: a failed cache read stops before the logs (0 reads, 0 rows); a failed log
        // read comes after the four cache rows were applied (1 read, 4 rows).
        std::size_t helperRows;
    };
    const Case cases[] = {
        {"cache read refused by an outdated helper", true,
         std::make_shared<PrivilegedOperationError>(PrivilegedOperationErrorCode::unsupportedPeer),
         "Aggiorna l’helper per usare le nuove operazioni di pulizia.", 0, 0},
        {"cache read times out", true, std::make_shared<PrivilegedOperationError>(PrivilegedOperationErrorCode::timeLimit),
         "Helper amministrativo non disponibile: L’operazione ha superato il tempo disponibile. Ripeti la lettura "
         "prima di riprovare.",
         0, 0},
        {"log read fails after the caches were applied", false,
         std::make_shared<PrivilegedOperationError>(PrivilegedOperationErrorCode::unavailable),
         "Helper amministrativo non disponibile: L’helper amministrativo non è disponibile. Controlla il suo stato e "
         "riprova.",
         1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        HelperReads reads;
        installHelperReads(
            harness, reads,
            [&] {
                // Raises the case's error only when the cache read is meant to fail; otherwise the
                // stock records are returned.
                if (c.cacheFails) c.error->raise();
                return soundCacheRecords();
            },
            [&]() -> std::vector<PrivilegedLogRecord> {
                // The log read always raises, but it is reached only when the cache read
                // succeeded.
                c.error->raise();
                return {};
            });
        harness.operations.cleanupScanOperation =
            stoppableOperation<CleanupScanResult>([] { return scanResult({row("/Users/demo/Library/Caches/a", 1)}); });
        AppModel& model = harness.make();
        harness.setHelper(PrivilegedServiceStatus::enabled, false);  // an outdated helper still reads
        model.scanCleanup();
        harness.waitIdle();
        // The failure gets its own line after the summary, joined by a single newline.
        EXPECT_EQ(model.statusMessage(), summary + "\n" + c.failureLine);
        EXPECT_EQ(model.statusOutcome(), StatusOutcome::partial);
        EXPECT_EQ(reads.logs, c.logReads);
        EXPECT_EQ(model.cleanupItems().size(), 1 + c.helperRows);
        // A helper failure is not a stop, so the stop flag stays clear.
        EXPECT_FALSE(model.scanWasStopped());
    }
}

TEST(NothingWhereNothingWasRead, CleanupHelperPartFailedIsKeptForTheReadout) {
    // The model keeps that the helper's part failed, so the screen's readout does not call the
    // scan complete; a later scan whose helper part reads clears it.
    ModelHarness harness;
    HelperReads reads;
    // Captured by reference, so flipping it between scans changes what the next cache read does.
    bool fail = true;
    installHelperReads(
        harness, reads,
        [&] {
            if (fail) PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable).raise();
            return soundCacheRecords();
        },
        [] { return std::vector<PrivilegedLogRecord>{}; });
    harness.operations.cleanupScanOperation =
        stoppableOperation<CleanupScanResult>([] { return scanResult({row("/Users/demo/Library/Caches/a", 1)}); });
    AppModel& model = harness.make();
    harness.setHelper(PrivilegedServiceStatus::enabled, false);
    model.scanCleanup();
    harness.waitIdle();
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::partial);
    // The failed helper part is recorded on the model, beside the partial outcome.
    EXPECT_TRUE(model.cleanupHelperPartUnread());
    fail = false;
    model.scanCleanup();
    harness.waitIdle();
    // The second scan's helper part reads, so both the outcome and the flag return to their
    // complete state.
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::done);
    EXPECT_FALSE(model.cleanupHelperPartUnread());
}

TEST(AppModelCleanupScan, StopsAreSeenAfterEachAwait) {
    // Stopped while the general scan runs: nothing applied.
    {
        ModelHarness harness;
        Gate gate;
        harness.track(gate);
        harness.operations.cleanupScanOperation =
            stoppableOperation<CleanupScanResult>([] { return scanResult({row("/Users/demo/Library/Caches/a", 1)}); },
                                                  &gate);
        AppModel& model = harness.make();
        model.scanCleanup();
        // Waiting until the operation sits on the gate ensures the stop lands during the general
        // scan, not before it starts.
        ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
        model.stopScan();
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), kStoppedText);
        EXPECT_TRUE(model.scanWasStopped());
        // A stop before the list arrives applies nothing: no rows and no report.
        EXPECT_TRUE(model.cleanupItems().empty());
        EXPECT_FALSE(model.cleanupReport().has_value());
    }
    // Stopped while the helper's logs are read: the general rows and cache rows stay, no summary.
    {
        ModelHarness harness;
        Gate gate;
        harness.track(gate);
        harness.operations.cleanupScanOperation =
            stoppableOperation<CleanupScanResult>([] { return scanResult({row("/Users/demo/Library/Caches/a", 1)}); });
        harness.operations.privilegedCacheScanOperation =
            stoppableOperation<std::vector<PrivilegedCacheRecord>>(soundCacheRecords);
        harness.operations.privilegedLogScanOperation =
            stoppableOperation<std::vector<PrivilegedLogRecord>>([] { return std::vector<PrivilegedLogRecord>{}; }, &gate);
        AppModel& model = harness.make();
        harness.setHelper(PrivilegedServiceStatus::enabled);
        model.scanCleanup();
        ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
        model.stopScan();
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), kStoppedText);
        // One general row plus four cache rows are kept, while the status shows the stop text
        // instead of a summary.
        EXPECT_EQ(model.cleanupItems().size(), 5U);
    }
}

// A stopped re-run keeps the earlier scan's rows (their removal state stays with them): the
// model says whose rows they are, or that only the helper's part of this scan is missing.
TEST(AppModelCleanupScan, AStopSaysWhoseRowsAreShown) {
    using Stop = AppModel::CleanupScanStop;
    struct Case {
        const char* name;
        bool holdsTheGeneralScan;
        Stop expected;
    };
    const Case cases[] = {
        {"stopped before the list", true, Stop::beforeList},
        {"stopped while the helper reads the logs", false, Stop::duringHelperReads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        Gate gate;
        harness.track(gate);
        // Both operation lambdas read held by reference at each call, so the first scan runs
        // ungated and the re-run blocks once held points to the gate.
        Gate* held = nullptr;  // no call is held until the re-run
        // Built on deliver directly instead of stoppableOperation, so the gate can be chosen per
        // call; holdsTheGeneralScan decides whether the general scan or the log read waits.
        harness.operations.cleanupScanOperation = [&](std::stop_token stop) {
            return testing::detail::deliver<CleanupScanResult>(
                [] { return scanResult({row("/Users/demo/Library/Caches/a", 1)}); },
                c.holdsTheGeneralScan ? held : nullptr, stop);
        };
        harness.operations.privilegedCacheScanOperation =
            stoppableOperation<std::vector<PrivilegedCacheRecord>>(soundCacheRecords);
        harness.operations.privilegedLogScanOperation = [&](std::stop_token stop) {
            return testing::detail::deliver<std::vector<PrivilegedLogRecord>>(
                [] { return std::vector<PrivilegedLogRecord>{}; }, c.holdsTheGeneralScan ? nullptr : held, stop);
        };
        AppModel& model = harness.make();
        harness.setHelper(PrivilegedServiceStatus::enabled);
        model.scanCleanup();
        harness.waitIdle();
        // A scan that ran to the end leaves no stop recorded.
        ASSERT_EQ(model.cleanupScanStop(), Stop::none);

        held = &gate;
        model.scanCleanup();
        ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
        model.stopScan();
        harness.waitIdle();
        EXPECT_EQ(model.cleanupScanStop(), c.expected);
        // The first scan's five rows (one general, four cache) are still shown after the stopped
        // re-run.
        EXPECT_EQ(model.cleanupItems().size(), 5U);

        held = nullptr;
        model.scanCleanup();
        harness.waitIdle();
        // The third run is ungated again, since held was reset.
        EXPECT_EQ(model.cleanupScanStop(), Stop::none) << "a scan that gives its list clears the stop";
    }
}

TEST(AppModelInstallerScan, ReplacesInstallerRowsSortsStablyAndAddsToTheSelection) {
    ModelHarness harness;
    AppModel& model = harness.make();
    const auto general = scanResult({row("/u/cache-a", 50), row("/u/cache-b", 20), row("/u/cache-c", 50)});
    // The three general rows are 50, 20 and 50 in size; the selection is then set to the 20 one
    // alone.
    model.applyGeneralCleanupReport(general);
    model.setSelectedCleanupIDs({"/u/cache-b"});

    CleanupItem locked = row("/u/Downloads/locked.pkg", 50, CleanupCategory::installers);
    // A row that cannot be removed must stay out of the added selection.
    locked.isRemovable = false;
    harness.scanner->installers = {row("/u/Downloads/big.dmg", 80, CleanupCategory::installers), locked,
                                   row("/u/Downloads/small.zip", 5, CleanupCategory::installers)};
    model.scanInstallers("/u/Downloads");
    EXPECT_EQ(model.statusMessage(), "Cerco installer e archivi nella cartella autorizzata…");
    harness.waitIdle();

    std::vector<std::string> order;
    for (const auto& item : model.cleanupItems()) order.push_back(item.path);
    // Rows are sorted by size, largest first, and equal sizes keep their order: the three 50s stay
    // cache-a, cache-c, then the installer row appended after them.
    EXPECT_EQ(order, (std::vector<std::string>{"/u/Downloads/big.dmg", "/u/cache-a", "/u/cache-c",
                                               "/u/Downloads/locked.pkg", "/u/cache-b", "/u/Downloads/small.zip"}));
    // The earlier mark is kept, and only the removable installers are added; the locked one is
    // left out.
    EXPECT_EQ(model.selectedCleanupIDs(),
              (std::set<std::string>{"/u/cache-b", "/u/Downloads/big.dmg", "/u/Downloads/small.zip"}));
    EXPECT_EQ(model.statusMessage(), "Trovati 3 installer nella cartella scelta.");
    EXPECT_EQ(harness.scanner->installerFolders, (std::vector<std::string>{"/u/Downloads"}));
    // The general report is unchanged by the folder scan.
    EXPECT_EQ(model.cleanupReport()->items, general.items) << "a folder scan leaves the report alone";

    // A second scan replaces the first one's rows; finding nothing removes them all.
    harness.scanner->installers = {row("/u/Desktop/other.iso", 1, CleanupCategory::installers)};
    model.scanInstallers("/u/Desktop");
    harness.waitIdle();
    // The three general rows plus one new installer: the first installer scan's three rows are
    // gone.
    EXPECT_EQ(model.cleanupItems().size(), 4U);
    harness.scanner->installers.clear();
    model.scanInstallers("/u/Desktop");
    harness.waitIdle();
    // Finding nothing leaves only the three general rows.
    EXPECT_EQ(model.cleanupItems().size(), 3U);
    EXPECT_EQ(model.statusMessage(), "Nessun installer trovato.");
}

TEST(AppModelInstallerScan, BusyModelRefusesBothScans) {
    ModelHarness harness;
    AppModel& model = harness.make();
    // Makes the model busy, so the two scan calls below must do nothing.
    AppModelTesting::beginPlainTask(model);
    model.scanCleanup();
    model.scanInstallers("/u/Downloads");
    // A refused scan sets no status and does not count as scanning.
    EXPECT_FALSE(model.statusMessage().has_value());
    EXPECT_FALSE(model.isScanning());
    AppModelTesting::endPlainTask(model);
    // The installer scanner never received a folder.
    EXPECT_TRUE(harness.scanner->installerFolders.empty());
}

}  // namespace appModelCleanupTests
}  // namespace
}  // namespace corvane
