// The cleanup removal: the four steps, the failure matrix, reconciliation, summary and activity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Applications/ApplicationLanguageRemoval.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Scanner/CleanupRemovalAnchor.h"
#include "Corvane/Scanner/CleanupRemovalBatch.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelRemovalTests {

using testing::adminRow;
using testing::ModelHarness;
using testing::operationWith;
using testing::row;
using testing::scanResult;

using CacheOutcomes = std::vector<PrivilegedCacheOutcome>;
using LogOutcomes = std::vector<PrivilegedLogOutcome>;
using AppRecords = std::vector<PrivilegedApplicationRecord>;
using AppOutcomes = std::vector<PrivilegedApplicationOutcome>;

// The administrator-only universal row the constructor adds; the tests also use it as the thinning
// case that stops first.
const std::string kAppA = "/Applications/Alpha.app";
// The plain universal row the constructor adds beside kAppA. Both rows go through prepare and
// thin, never through the scanner's Trash step.
const std::string kAppB = "/Applications/Beta.app";
// kLogA and kLogB each get a helper log record of 50 bytes in the constructor, so both rows start
// removable.
const auto kLogA = PrivilegedLogID::cups();
const auto kLogB = PrivilegedLogID::install();

// A model with plain, universal, helper cache and helper log rows, and helper and scanner fakes
// that succeed unless a test replaces their behaviour. Records every engine call.
struct RemovalWorld {
    // Owns the model and its operations. model() can only be used once the constructor has called
    // harness.make().
    ModelHarness harness;
    // The order in which the fakes were entered, one name per call ("clean", "cleanLogs",
    // "prepare", "thin", "remove"). The tests compare it whole, so a step that is skipped or
    // repeated shows up.
    std::vector<std::string> calls;
    int diskSnapshots = 0;

    // Default cache step: every selection succeeds with 1'000 bytes. Going by how the cases below
    // use them, the first flag marks the outcome completed and the second marks that something
    // changed.
    std::function<CacheOutcomes(const std::vector<PrivilegedCacheSelection>&)> clean = [](const auto& selections) {
        CacheOutcomes outcomes;
        for (const auto& s : selections) outcomes.push_back({s.id, true, true, 1'000, {}, {}});
        return outcomes;
    };
    // Default log step: every selection succeeds with 50 bytes, so one log group adds 50 to the
    // reclaimed total.
    std::function<LogOutcomes(const std::vector<PrivilegedLogSelection>&)> cleanLogs = [](const auto& selections) {
        LogOutcomes outcomes;
        for (const auto& s : selections) outcomes.push_back({s.id, true, true, 50, {}, {}});
        return outcomes;
    };
    // Default preparation: one thinnable record per path, in path order. Each record gets a fresh
    // UUID token; the case with the token "nope" shows a token of any other form is turned away.
    std::function<AppRecords(const std::vector<std::string>&)> prepare = [](const auto& paths) {
        AppRecords records;
        for (const auto& p : paths) records.push_back({p, 10, "arm64", 3, true, newUUIDString(), {}});
        return records;
    };
    // Default thinning: every application completes and changes with 64 bytes. Two applications
    // give the 128 logical code bytes of the first test.
    std::function<AppOutcomes(const std::vector<PrivilegedApplicationSelection>&)> thin = [](const auto& selections) {
        AppOutcomes outcomes;
        for (const auto& s : selections) outcomes.push_back({s.applicationPath, true, true, 64, {}, {}});
        return outcomes;
    };
    // Default Trash step: every path it is given counts as moved, completed and changed. The "N
    // nel Cestino" figure therefore equals the number of paths the scanner received.
    std::function<CleanupRemovalResult(const std::vector<std::string>&)> remove = [](const auto& paths) {
        CleanupRemovalResult result;
        result.movedToTrash = static_cast<int>(paths.size());
        result.completedPaths = paths;
        result.changedPaths = paths;
        return result;
    };

    // Each operation records its name and then calls the matching member function when it runs,
    // not when it is installed. A test can therefore swap world.clean and the others after
    // construction and still be heard.
    RemovalWorld() {
        auto& ops = harness.operations;
        ops.privilegedRemovalOperation = operationWith<CacheOutcomes, std::vector<PrivilegedCacheSelection>>(
            [this](const auto& s) {
                calls.push_back("clean");
                return clean(s);
            });
        ops.privilegedLogRemovalOperation = operationWith<LogOutcomes, std::vector<PrivilegedLogSelection>>(
            [this](const auto& s) {
                calls.push_back("cleanLogs");
                return cleanLogs(s);
            });
        ops.privilegedApplicationPrepareOperation = operationWith<AppRecords, std::vector<std::string>>(
            [this](const auto& p) {
                calls.push_back("prepare");
                return prepare(p);
            });
        ops.privilegedApplicationRemovalOperation =
            operationWith<AppOutcomes, std::vector<PrivilegedApplicationSelection>>(
                [this](const auto& s) {
                calls.push_back("thin");
                return thin(s);
            });
        ops.cleanupRemovalOperation = operationWith<CleanupRemovalResult, std::vector<std::string>>(
            [this](const auto& p) {
                calls.push_back("remove");
                return remove(p);
            });
        // The operations are set before this call, and nothing touches the model until after it.
        harness.make();

        // kAppA as an administrator row and kAppB as a plain row, both universal binaries, so
        // thinning covers both kinds of row.
        CleanupItem universalA = adminRow(kAppA, 300, CleanupCategory::universalBinaries);
        CleanupItem universalB = row(kAppB, 400, CleanupCategory::universalBinaries);
        // Five plain rows sized 100 to 500 plus the two universal rows. Reclaimed totals below are
        // sums of these plain sizes and the helpers' bytes.
        model().applyGeneralCleanupReport(
            scanResult({row("/u/p1", 100), row("/u/p2", 200), row("/u/p3", 300), row("/u/p4", 400), row("/u/p5", 500),
                        universalA, universalB},
                       7, 1));
        std::vector<PrivilegedCacheRecord> caches;
        // A removable record with a fresh token for every cache ID. Cache rows not selected in a
        // run are the ones later expected to need a new read.
        for (const auto id : kAllPrivilegedCacheIDs) caches.push_back({id, 1'000, true, true, newUUIDString(), {}});
        model().applyPrivilegedCacheRecords(caches);
        // Only kLogA and kLogB get records. After a log step, the other one is the row expected to
        // go stale.
        model().applyPrivilegedLogRecords({{kLogA, 50, true, true, newUUIDString(), {}},
                                           {kLogB, 50, true, true, newUUIDString(), {}}});
    }

    AppModel& model() { return *harness.model; }

    // Replaces the whole selection rather than adding to it.
    void select(std::set<std::string> ids) { model().setSelectedCleanupIDs(std::move(ids)); }

    // The removal must already report a modifying operation when trashSelectedCleanup returns,
    // before any engine work is awaited. waitIdle then lets the queued steps and the result
    // handling finish.
    void run() {
        model().trashSelectedCleanup();
        EXPECT_EQ(model().workOperation(), WorkOperation::modifying());
        harness.waitIdle();
    }

    // Returns a pointer into the model's current rows, or nullptr once a row has been dropped.
    // Callers read it at once, before anything else changes the rows.
    const CleanupItem* find(const std::string& path) {
        for (const auto& item : model().cleanupItems()) {
            if (item.path == path) return &item;
        }
        return nullptr;
    }
};

// Maps a cache ID to the path its cleanup row is listed and selected under.
std::string cachePath(PrivilegedCacheID id) { return path(id); }

// The selection holds two plain rows, two caches, one log and both universal apps. Each of the
// five engines must run exactly once, in the fixed order cache, log, prepare, thin, Trash.
TEST(AppModelRemoval, EveryStepInOrderWithOneSummary) {
    RemovalWorld world;
    world.select({"/u/p1", "/u/p2", cachePath(PrivilegedCacheID::iconServices),
                  cachePath(PrivilegedCacheID::coreSymbolication), kLogA.path(), kAppA, kAppB});
    world.run();

    // Only two paths reach the scanner, as "2 nel Cestino" shows: the universal apps go through
    // prepare and thin, never through the Trash step.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"clean", "cleanLogs", "prepare", "thin", "remove"}));
    EXPECT_EQ(world.model().statusMessage(),
              "2 nel Cestino · 2 cache di sistema pulite · 1 gruppo di log di sistema pulito · 2 app ridotte "
              "all’architettura compatibile");
    ASSERT_EQ(world.model().activities().size(), 1U);
    const ActivityRecord& activity = world.model().activities()[0];
    EXPECT_EQ(activity.title, "Pulizia");
    EXPECT_EQ(activity.detail, *world.model().statusMessage());
    // 2 × 1'000 (caches) + 50 (log) + 100 + 200 (plain rows) = 2'350. The universal rows' 300 and
    // 400 are not added, and the 64 thinning bytes per app go to logicalCodeRemovedBytes instead.
    EXPECT_EQ(activity.reclaimedBytes, 2'000 + 50 + 100 + 200) << "helper bytes and plain row sizes only";
    // 64 from each of the two thinned applications.
    EXPECT_EQ(activity.logicalCodeRemovedBytes, 128);

    // Removed rows are gone; the helper's other rows of each kind now need a new read.
    for (const std::string& gone : std::vector<std::string>{"/u/p1", "/u/p2", kAppA, kAppB, kLogA.path()}) {
        EXPECT_EQ(world.find(gone), nullptr) << gone;
    }
    // inferenceProvider was not selected, but after the cache step it must be read again and
    // carries the cache note. kLogB gets the log note the same way.
    EXPECT_EQ(world.find(cachePath(PrivilegedCacheID::inferenceProvider))->removalNoteKey,
              "Ripeti la lettura delle cache di sistema");
    EXPECT_EQ(world.find(kLogB.path())->removalNoteKey, "Ripeti la lettura dei log di sistema");
    EXPECT_TRUE(world.model().selectedCleanupIDs().empty());
    // The harness's disk snapshot after a successful removal reads "Demo HD". The failure matrix
    // expects "Macintosh HD" because no refresh happens there.
    EXPECT_EQ(world.model().disk().volumeName, "Demo HD") << "the disk snapshot is refreshed";
    // The stored report is rewritten to the rows left, so it never lists rows that are gone.
    EXPECT_EQ(world.model().cleanupReport()->items, world.model().cleanupItems());
}

TEST(AppModelRemoval, NothingChangedStillRecords) {
    RemovalWorld world;
    // The path is completed but no move is counted and nothing is marked changed.
    world.remove = [](const auto& paths) {
        CleanupRemovalResult result;
        result.completedPaths = paths;  // done, nothing removed
        return result;
    };
    world.select({"/u/p1"});
    world.run();
    EXPECT_EQ(world.model().statusMessage(), "Nessun elemento rimosso.");
    // A completed path is dropped from the list even though the scanner changed nothing.
    EXPECT_EQ(world.find("/u/p1"), nullptr);
    ASSERT_EQ(world.model().activities().size(), 1U);
    EXPECT_EQ(world.model().activities()[0].reclaimedBytes, 0);
    // No thinning ran, so the activity holds no logical code byte figure at all, not zero.
    EXPECT_FALSE(world.model().activities()[0].logicalCodeRemovedBytes.has_value());
}

TEST(AppModelRemoval, ThinnedWithoutBytesIsNotCountedAndUniversalSizesNeverReclaimed) {
    RemovalWorld world;
    // Completed and changed, but with 0 bytes. Such an application is counted as changed without
    // freeing space, not as reduced.
    world.thin = [](const auto& selections) {
        AppOutcomes outcomes;
        for (const auto& s : selections) outcomes.push_back({s.applicationPath, true, true, 0, {}, {}});
        return outcomes;
    };
    world.select({kAppB});
    world.run();
    // Changed, nothing freed: said as such (never "nothing removed" beside a done), and partial.
    EXPECT_EQ(world.model().statusMessage(), "1 app modificata senza liberare spazio");
    // Changed without freeing space is reported as partial, not done.
    EXPECT_EQ(world.model().statusOutcome(), StatusOutcome::partial);
    // kAppB's listed 400 bytes are not counted as reclaimed, and the thinning itself freed 0.
    EXPECT_EQ(world.model().activities().at(0).reclaimedBytes, 0);
    EXPECT_EQ(world.model().activities().at(0).outcome, StatusOutcome::partial);
    EXPECT_EQ(world.model().activities().at(0).detailIn("en"), "1 app changed without freeing space");
    // The row still goes, because its outcome was completed.
    EXPECT_EQ(world.find(kAppB), nullptr) << "completed, so dropped";
}

// Beside what did free space, each application changed without freeing any is told apart; an
// application the thinning did not change is in neither count.
TEST(AppModelRemoval, ThinnedAndUnfreedApplicationsAreToldApart) {
    struct Case {
        const char* name;
        std::int64_t bytesA, bytesB;
        bool changedB;
        const char* status;
        StatusOutcome outcome;
    };
    // In "one unchanged", kAppB completes without change and with 0 bytes, so it is in neither
    // count and the result stays done.
    const Case cases[] = {
        {"both freed", 64, 64, true, "2 app ridotte all’architettura compatibile", StatusOutcome::done},
        {"one unfreed", 64, 0, true,
         "1 app ridotta all’architettura compatibile · 1 app modificata senza liberare spazio", StatusOutcome::partial},
        {"none freed", 0, 0, true, "2 app modificate senza liberare spazio", StatusOutcome::partial},
        {"one unchanged", 64, 0, false, "1 app ridotta all’architettura compatibile", StatusOutcome::done},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        RemovalWorld world;
        // kAppA always changes; kAppB changes only when the case says so. Each application takes
        // its own byte figure.
        world.thin = [each](const auto& selections) {
            AppOutcomes outcomes;
            for (const auto& s : selections) {
                const bool isA = s.applicationPath == kAppA;
                outcomes.push_back({s.applicationPath, true, isA || each.changedB, isA ? each.bytesA : each.bytesB, {}, {}});
            }
            return outcomes;
        };
        world.select({kAppA, kAppB});
        world.run();
        EXPECT_EQ(world.model().statusMessage(), each.status);
        EXPECT_EQ(world.model().statusOutcome(), each.outcome);
    }
}

TEST(AppModelRemoval, HelperByteTotalsSaturateAndIgnoreNegatives) {
    RemovalWorld world;
    const auto huge = std::numeric_limits<std::int64_t>::max();
    // The fake reads selections[0] to [2], so all three selected caches must reach it. The third
    // reports no change and −500 bytes, and is left out of the "2 cache" count.
    world.clean = [huge](const auto& selections) {
        return CacheOutcomes{{selections[0].id, true, true, huge, {}, {}},
                             {selections[1].id, true, true, huge, {}, {}},
                             {selections[2].id, true, false, -500, {}, {}}};
    };
    // Two cache maxima, one log maximum and p1's 100 bytes would overflow int64. The expected
    // total stays at the maximum, so the sum is clamped at the top rather than wrapping.
    world.cleanLogs = [huge](const auto& selections) { return LogOutcomes{{selections[0].id, true, true, huge, {}, {}}}; };
    world.select({cachePath(PrivilegedCacheID::coreSymbolication), cachePath(PrivilegedCacheID::iconServices),
                  cachePath(PrivilegedCacheID::inferenceProvider), kLogA.path(), "/u/p1"});
    world.run();
    ASSERT_EQ(world.model().activities().size(), 1U);
    EXPECT_EQ(world.model().activities()[0].reclaimedBytes, huge);
    EXPECT_EQ(world.model().statusMessage(), "1 nel Cestino · 2 cache di sistema pulite · 1 gruppo di log di sistema pulito");

    // A separate world, so the saturated total cannot hide the negative case. A changed cache
    // reporting −500 bytes adds 0, not a negative amount.
    RemovalWorld negative;
    negative.clean = [](const auto& selections) { return CacheOutcomes{{selections[0].id, true, true, -500, {}, {}}}; };
    negative.select({cachePath(PrivilegedCacheID::coreSymbolication)});
    negative.run();
    EXPECT_EQ(negative.model().activities().at(0).reclaimedBytes, 0);
}

TEST(AppModelRemoval, RefusedWhenIdleChecksFail) {
    RemovalWorld world;
    // An empty selection is refused at once: nothing starts.
    world.model().setSelectedCleanupIDs({});
    world.model().trashSelectedCleanup();
    EXPECT_FALSE(world.model().isWorking());
    // A selected row marked not removable is refused in the same way.
    CleanupItem locked = row("/u/locked", 5);
    locked.isRemovable = false;
    AppModelTesting::setCleanupItems(world.model(), {locked});
    world.select({"/u/locked"});
    world.model().trashSelectedCleanup();
    EXPECT_FALSE(world.model().isWorking());
    AppModelTesting::setCleanupItems(world.model(), {row("/u/p1", 1)});
    world.select({"/u/p1"});
    // While another task holds the model, the removal is refused. The task is ended before the
    // checks, so only the refusal at the time of the call is tested.
    AppModelTesting::beginPlainTask(world.model());
    world.model().trashSelectedCleanup();
    AppModelTesting::endPlainTask(world.model());
    // None of the three refusals reached any engine or set a status message.
    EXPECT_TRUE(world.calls.empty());
    EXPECT_FALSE(world.model().statusMessage().has_value());
}

// Every way a removal stops, as one table: what the user reads, which rows go, which go stale,
// what is recorded and which engines were called.
TEST(AppModelRemoval, FailureMatrix) {
    // Each case's expected text starts with this prefix and goes on to the reason, any named path
    // or recovery folders, and the counts line "X di N elementi rimossi, M non tentati".
    const std::string interrupted = "Pulizia interrotta: ";
    const std::string stale = "La selezione non è più valida. Ripeti la lettura.";
    const std::string cacheStale = "Ripeti la lettura delle cache di sistema";
    const std::string logStale = "Ripeti la lettura dei log di sistema";
    const std::string universalStale = "Ripeti l’analisi prima di riprovare.";
    // The four cache rows the cases select or expect notes on. Each has a helper record from the
    // constructor.
    const std::string core = cachePath(PrivilegedCacheID::coreSymbolication);
    const std::string icon = cachePath(PrivilegedCacheID::iconServices);
    const std::string inference = cachePath(PrivilegedCacheID::inferenceProvider);
    const std::string microsoft = cachePath(PrivilegedCacheID::microsoftUpdateAssistant);

    struct Case {
        const char* name;
        std::set<std::string> selection;
        std::function<void(RemovalWorld&)> arrange;
        std::string text;
        std::vector<std::string> calls;
        std::set<std::string> dropped;           // rows gone afterwards
        std::map<std::string, std::string> notes;  // row -> note afterwards
        // std::nullopt means nothing went before the stop. The activity then has 0 bytes and the
        // outcome nothingDone; a value means partial with that many bytes.
        std::optional<std::int64_t> reclaimed;     // activity stored with these bytes, or none
        // What it is told as when nothing went: a check's refusal is no failure.
        StatusOutcome nothingDone = StatusOutcome::failed;
    };
    const Case cases[] = {
        {"an administrator row of another kind", {"/u/admin-cache", "/u/p1"},
         [](RemovalWorld& w) {
             // An administrator row in the caches category has no helper record behind it. The
             // removal stops before any engine runs, and the core cache row keeps a note that is
             // not the stale one: nothing was marked for a new read.
             auto rows = w.model().cleanupItems();
             rows.push_back(adminRow("/u/admin-cache", 10, CleanupCategory::caches));
             AppModelTesting::setCleanupItems(w.model(), rows);
         },
         interrupted + stale, {}, {}, {{core, "Rimozione definitiva tramite helper amministrativo"}}, std::nullopt},
        {"a root cache without a usable record", {core, "/u/p1"},
         [&](RemovalWorld& w) {
             // The cache records are replaced with their fourth flag false and no token. core is
             // then forced removable, so its row no longer agrees with its record.
             std::vector<PrivilegedCacheRecord> caches;
             for (const auto id : kAllPrivilegedCacheIDs) caches.push_back({id, 1'000, true, false, {}, {}});
             w.model().applyPrivilegedCacheRecords(caches);
             auto rows = w.model().cleanupItems();
             for (auto& r : rows) {
                 if (r.path == core) r.isRemovable = true;  // a row that no longer matches its record
             }
             AppModelTesting::setCleanupItems(w.model(), rows);
             // Applying records may change the selection, so it is set again after the rows are
             // edited.
             w.select({core, "/u/p1"});
         },
         interrupted + stale + "\n0 di 2 elementi rimossi, 1 non tentato.", {}, {}, {{core, cacheStale}, {icon, cacheStale}},
         std::nullopt, StatusOutcome::refused},
        {"the cache cleaning call throws", {core, "/u/p1"},
         [](RemovalWorld& w) {
             // The helper call fails outright. core and the other cache rows go stale, while p1,
             // never tried, keeps no note. "0 di 2 …, 1 non tentato" counts core as failed and p1
             // as not tried.
             w.clean = [](const auto&) -> CacheOutcomes {
                 throw PrivilegedOperationError(PrivilegedOperationErrorCode::timeLimit);
             };
         },
         interrupted + "L’operazione ha superato il tempo disponibile. Ripeti la lettura prima di riprovare." +
             "\n0 di 2 elementi rimossi, 1 non tentato.",
         {"clean"}, {}, {{core, cacheStale}, {"/u/p1", ""}}, std::nullopt},
        {"three cache outcomes for four selections", {core, icon, inference, microsoft, kLogA.path(), "/u/p1"},
         [](RemovalWorld& w) {
             // An outcome is missing for the last selection, microsoft. The three answered caches
             // are dropped (3 × 1'000 = 3'000). microsoft goes stale, and the log and p1 make "2
             // non tentati" out of six.
             w.clean = [](const auto& selections) {
                 CacheOutcomes outcomes;
                 for (std::size_t i = 0; i + 1 < selections.size(); ++i) {
                     outcomes.push_back({selections[i].id, true, true, 1'000, {}, {}});
                 }
                 return outcomes;
             };
         },
         interrupted + "Pulizia delle cache interrotta. Ripeti la lettura prima di riprovare." +
             "\n3 di 6 elementi rimossi, 2 non tentati.",
         {"clean"}, {core, icon, inference}, {{microsoft, cacheStale}}, 3'000},
        {"a cache step with recovery folders", {core, icon},
         [](RemovalWorld& w) {
             // Both caches fail and name recovery folders. The text lists every folder in outcome
             // order, and here carries no counts line.
             w.clean = [](const auto& selections) {
                 CacheOutcomes outcomes;
                 outcomes.push_back({selections[0].id, false, false, 0, "x", "/private/var/db/corvane/r1"});
                 outcomes.push_back({selections[1].id, false, false, 0, "x", "/private/var/db/corvane/r2"});
                 return outcomes;
             };
         },
         interrupted +
             "Pulizia delle cache interrotta. Ripeti la lettura prima di riprovare.\nContenuti conservati per il "
             "recupero:\n/private/var/db/corvane/r1\n/private/var/db/corvane/r2",
         {"clean"}, {}, {{core, cacheStale}}, std::nullopt},
        {"a system log without a usable record", {core, kLogA.path()},
         [](RemovalWorld& w) {
             // The log records are dropped and kLogA made removable again, so its row no longer
             // has a usable record. The cache step still runs first and removes core (1'000
             // bytes), which makes the result partial. icon goes stale because that step ran.
             AppModelTesting::invalidateLogRows(w.model());  // records gone, the row made selectable again
             auto rows = w.model().cleanupItems();
             for (auto& r : rows) {
                 if (r.path == kLogA.path()) r.isRemovable = true;
             }
             AppModelTesting::setCleanupItems(w.model(), rows);
             w.select({cachePath(PrivilegedCacheID::coreSymbolication), kLogA.path()});
         },
         interrupted + stale + "\n1 di 2 elementi rimossi, 0 non tentati.", {"clean"}, {core}, {{icon, cacheStale}},
         1'000},
        {"the log cleaning call throws", {kLogA.path(), "/u/p1"},
         [](RemovalWorld& w) {
             // An unavailable helper in the log step marks both log rows stale, including kLogB,
             // which was not selected.
             w.cleanLogs = [](const auto&) -> LogOutcomes {
                 throw PrivilegedOperationError(PrivilegedOperationErrorCode::unavailable);
             };
         },
         interrupted + "L’helper amministrativo non è disponibile. Controlla il suo stato e riprova." +
             "\n0 di 2 elementi rimossi, 1 non tentato.",
         {"cleanLogs"},
         {}, {{kLogA.path(), logStale}, {kLogB.path(), logStale}}, std::nullopt},
        {"log outcomes not completed", {kLogA.path(), kLogB.path(), kAppA},
         [](RemovalWorld& w) {
             // The first log completes (50 bytes); the second fails. prepare is never called, so a
             // log failure stops the run before the application steps, and kAppA counts as not
             // tried.
             w.cleanLogs = [](const auto& selections) {
                 return LogOutcomes{{selections[0].id, true, true, 50, {}, {}}, {selections[1].id, false, false, 0, "x", {}}};
             };
         },
         interrupted + "Pulizia dei log interrotta. Ripeti la lettura prima di riprovare." +
             "\n1 di 3 elementi rimossi, 1 non tentato.",
         {"cleanLogs"},
         {kLogA.path()}, {{kLogB.path(), logStale}}, 50},
        {"two universal rows at one path", {kAppA},
         [](RemovalWorld& w) {
             // A second universal row at kAppA's path makes the selection ambiguous. It is refused
             // before any engine call. rowsBefore is taken after this, so the added row is part of
             // the count.
             auto rows = w.model().cleanupItems();
             rows.push_back(adminRow(kAppA, 1, CleanupCategory::universalBinaries));
             AppModelTesting::setCleanupItems(w.model(), rows);
             w.select({kAppA});
         },
         interrupted + stale, {}, {}, {{kAppA, universalStale}}, std::nullopt},
        {"preparation records that do not match the paths", {kAppA, kAppB, "/u/p1"},
         [](RemovalWorld& w) {
             // Only the first path gets a record. Any mismatch between records and paths stops
             // before thinning, marks both applications stale and leaves p1 not tried.
             w.prepare = [](const auto& paths) {
                 return AppRecords{{paths[0], 10, "arm64", 3, true, newUUIDString(), {}}};
             };
         },
         interrupted + stale + "\n0 di 3 elementi rimossi, 1 non tentato.", {"prepare"}, {},
         {{kAppA, universalStale}, {kAppB, universalStale}, {"/u/p1", ""}},
         std::nullopt},
        {"a thinnable record with a bad token", {kAppA},
         [](RemovalWorld& w) {
             // A token that is not a UUID stops before thinning, exactly like a mismatch.
             w.prepare = [](const auto& paths) { return AppRecords{{paths[0], 10, "arm64", 3, true, "nope", {}}}; };
         },
         interrupted + stale, {"prepare"}, {}, {{kAppA, universalStale}}, std::nullopt},
        {"an application that cannot be thinned", {kAppA, kAppB},
         [](RemovalWorld& w) {
             // The records come back in reverse order, yet the text names kAppA's own refusal
             // rather than a mismatch: records are matched by path. The refusal reason is mapped
             // to its Italian advice.
             w.prepare = [](const auto& paths) {
                 return AppRecords{{paths[1], 10, "arm64", 3, true, newUUIDString(), {}},
                                   {paths[0], 10, {}, 3, false, {}, "Refused: ApplicationRunning"}};
             };
         },
         interrupted + "Impossibile ridurre " + kAppA + ": Chiudi l’app e ripeti l’analisi", {"prepare"}, {},
         {{kAppA, universalStale}, {kAppB, universalStale}}, std::nullopt, StatusOutcome::refused},
        {"the preparation call throws", {kAppA},
         [](RemovalWorld& w) {
             // A pending recovery from the helper is reported as a refusal, not a failure.
             w.prepare = [](const auto&) -> AppRecords {
                 throw PrivilegedOperationError(PrivilegedOperationErrorCode::pendingRecovery);
             };
         },
         interrupted + "Ripristina le app in sospeso prima di continuare.", {"prepare"}, {}, {{kAppA, universalStale}},
         std::nullopt, StatusOutcome::refused},
        {"a thinning outcome for a path not selected", {kAppA},
         [](RemovalWorld& w) {
             // An outcome for a path that was not selected is treated as a stale plan.
             w.thin = [](const auto&) { return AppOutcomes{{"/Applications/Other.app", true, true, 1, {}, {}}}; };
         },
         interrupted + stale, {"prepare", "thin"}, {}, {{kAppA, universalStale}}, std::nullopt},
        {"a negative thinning outcome", {kAppA},
         [](RemovalWorld& w) {
             // Unlike the cache step, which clamps negative bytes to 0, a negative thinning figure
             // makes the whole outcome set invalid.
             w.thin = [](const auto& s) { return AppOutcomes{{s[0].applicationPath, true, true, -1, {}, {}}}; };
         },
         interrupted + stale, {"prepare", "thin"}, {}, {{kAppA, universalStale}}, std::nullopt},
        {"thinning bytes beyond 64 bits", {kAppA, kAppB},
         [](RemovalWorld& w) {
             // Two maxima would overflow when added. Unlike the cache totals, which saturate, this
             // is rejected as stale.
             w.thin = [](const auto& s) {
                 const auto huge = std::numeric_limits<std::int64_t>::max();
                 return AppOutcomes{{s[0].applicationPath, true, true, huge, {}, {}},
                                    {s[1].applicationPath, true, true, huge, {}, {}}};
             };
         },
         interrupted + stale, {"prepare", "thin"}, {}, {{kAppA, universalStale}}, std::nullopt},
        {"thinning not completed", {core, kAppA, kAppB, "/u/p1"},
         [](RemovalWorld& w) {
             // core is cleaned (1'000), prepare and thin run, kAppA completes and kAppB fails with
             // a recovery folder. "2 di 4" counts core and kAppA; p1 is the one not tried. The 64
             // thinning bytes are not part of the reclaimed figure.
             w.thin = [](const auto& s) {
                 return AppOutcomes{{s[0].applicationPath, true, true, 64, {}, {}},
                                    {s[1].applicationPath, false, false, 0, "x", "/private/var/db/corvane/thin-b"}};
             };
         },
         interrupted + "Riduzione delle app interrotta. Ripeti l’analisi prima di riprovare.\n" + kAppB +
             ": x\nContenuti conservati per il recupero:\n/private/var/db/corvane/thin-b\n2 di 4 elementi rimossi, 1 "
             "non tentato.",
         {"clean", "prepare", "thin"}, {core, kAppA}, {{kAppB, universalStale}}, 1'000},
        // The application that stopped the thinning is named with its reason: a check's refusal
        // before it changed is told as refused, a restore that failed as failed.
        {"the helper refuses the app while thinning", {kAppA},
         [](RemovalWorld& w) {
             // "applicationRunning" is mapped to the same advice as the preparation refusal.
             // Nothing changed, so the result is refused.
             w.thin = [](const auto& s) {
                 return AppOutcomes{{s[0].applicationPath, false, false, 0, "applicationRunning", {}}};
             };
         },
         interrupted + "Riduzione delle app interrotta. Ripeti l’analisi prima di riprovare.\n" + kAppA +
             ": Chiudi l’app e ripeti l’analisi",
         {"prepare", "thin"}, {}, {{kAppA, universalStale}}, std::nullopt, StatusOutcome::refused},
        {"the helper finds the plan stale while thinning", {kAppA},
         [](RemovalWorld& w) {
             // "staleScan" takes its words from the staleScan helper error's Italian message.
             w.thin = [](const auto& s) { return AppOutcomes{{s[0].applicationPath, false, false, 0, "staleScan", {}}}; };
         },
         interrupted + "Riduzione delle app interrotta. Ripeti l’analisi prima di riprovare.\n" + kAppA + ": " +
             AppErrorText::message(PrivilegedOperationError(PrivilegedOperationErrorCode::staleScan), "it"),
         {"prepare", "thin"}, {}, {{kAppA, universalStale}}, std::nullopt, StatusOutcome::refused},
        {"an app the helper could not put back", {kAppA},
         [](RemovalWorld& w) {
             // Not completed but changed, with "restoreFailed": the application was left altered,
             // so this is a failure, not a refusal.
             w.thin = [](const auto& s) {
                 return AppOutcomes{{s[0].applicationPath, false, true, 0, "restoreFailed", "/private/var/db/corvane/a"}};
             };
         },
         interrupted + "Riduzione delle app interrotta. Ripeti l’analisi prima di riprovare.\n" + kAppA +
             ": L’app non è stata riportata com’era.\nContenuti conservati per il recupero:\n/private/var/db/corvane/a",
         {"prepare", "thin"}, {}, {{kAppA, universalStale}}, std::nullopt, StatusOutcome::failed},
        {"the scanner fails on the third of five paths", {"/u/p1", "/u/p2", "/u/p3", "/u/p4", "/u/p5"},
         [](RemovalWorld& w) {
             // The partial result counts p1 and p2, and p3 is named as the failing path. The
             // counts come only from the failure, and notTriedPaths is empty, so p4 and p5 do not
             // appear in "0 non tentati". Reclaimed is 100 + 200.
             w.remove = [](const auto& paths) -> CleanupRemovalResult {
                 CleanupRemovalResult partial;
                 partial.movedToTrash = 2;
                 partial.completedPaths = {paths[0], paths[1]};
                 partial.changedPaths = {paths[0], paths[1]};
                 throw CleanupRemovalFailure(Error::posix(EBUSY), partial).namingFailedPath(paths[2]);
             };
         },
         interrupted + "L’elemento è in uso. Chiudi l’app interessata e riprova.\n/u/p3\n2 di 5 elementi rimossi, 0 non "
                       "tentati.",
         {"remove"}, {"/u/p1", "/u/p2"},
         {{"/u/p3", ""}}, 300},
        {"the scanner throws a plain error after a helper step", {kLogA.path(), "/u/p1"},
         [](RemovalWorld& w) {
             // A plain error, not a CleanupRemovalFailure, names no path and carries no partial
             // result. Only the log removed before it counts: "1 di 2" and 50 bytes.
             w.remove = [](const auto&) -> CleanupRemovalResult { throw Error::cocoa(CocoaCode::fileWriteNoPermission); };
         },
         interrupted + "Il sistema non consente l’accesso a questo elemento.\n1 di 2 elementi rimossi, 0 non tentati.",
         {"cleanLogs", "remove"}, {kLogA.path()},
         {{"/u/p1", ""}}, 50},
        {"the scanner refuses the first row, changed since its scan", {"/u/p1", "/u/p2"},
         [](RemovalWorld& w) {
             // The changed-anchor error counts as a check's refusal. With an empty partial result,
             // nothing is removed and no counts line follows.
             w.remove = [](const auto& paths) -> CleanupRemovalResult {
                 throw CleanupRemovalFailure(CleanupRemovalAnchors::changedError(), {}).namingFailedPath(paths[0]);
             };
         },
         interrupted + "L’elemento è cambiato dopo l’analisi. Ripeti l’analisi prima di rimuoverlo.\n/u/p1", {"remove"},
         {}, {{"/u/p1", ""}, {"/u/p2", ""}}, std::nullopt, StatusOutcome::refused},
        {"the scanner fails on the first row", {"/u/p1"},
         [](RemovalWorld& w) {
             // The same shape as the case above, but EIO is a failure, not a refusal.
             w.remove = [](const auto& paths) -> CleanupRemovalResult {
                 throw CleanupRemovalFailure(Error::posix(EIO), {}).namingFailedPath(paths[0]);
             };
         },
         interrupted + AppErrorText::message(Error::posix(EIO), "it") + "\n/u/p1", {"remove"}, {}, {{"/u/p1", ""}},
         std::nullopt, StatusOutcome::failed},
        // The language folders' checks: a running app, a bundle changed since the search, a
        // signature that does not verify. Nothing moved (or it was put back): refused.
        {"a language folder's application is running", {"/u/p1"},
         [](RemovalWorld& w) {
             // The language removal failure is thrown bare, not wrapped. It is still caught and
             // worded from its own message.
             w.remove = [](const auto&) -> CleanupRemovalResult {
                 throw ApplicationLanguageRemoval::Failure(ApplicationLanguageRemoval::FailureCode::applicationRunning);
             };
         },
         interrupted + AppErrorText::message(ApplicationLanguageRemoval::Failure(
                                                 ApplicationLanguageRemoval::FailureCode::applicationRunning),
                                             "it"),
         {"remove"}, {}, {{"/u/p1", ""}}, std::nullopt, StatusOutcome::refused},
        {"a language folder changed since the search, after its app's folders were put back", {"/u/p1"},
         [](RemovalWorld& w) {
             // Wrapped in a CleanupRemovalFailure with an empty result, the language failure's
             // words are still the ones shown.
             w.remove = [](const auto&) -> CleanupRemovalResult {
                 throw CleanupRemovalFailure(
                     ApplicationLanguageRemoval::Failure(ApplicationLanguageRemoval::FailureCode::resourceChanged), {});
             };
         },
         interrupted + AppErrorText::message(ApplicationLanguageRemoval::Failure(
                                                 ApplicationLanguageRemoval::FailureCode::resourceChanged),
                                             "it"),
         {"remove"}, {}, {{"/u/p1", ""}}, std::nullopt, StatusOutcome::refused},
        {"a language folder's app whose signature no longer verifies", {"/u/p1"},
         [](RemovalWorld& w) {
             // A signature that no longer verifies is also a refusal, because nothing is left
             // moved.
             w.remove = [](const auto&) -> CleanupRemovalResult {
                 throw CleanupRemovalFailure(
                     ApplicationLanguageRemoval::Failure(ApplicationLanguageRemoval::FailureCode::signatureInvalid), {});
             };
         },
         interrupted + AppErrorText::message(ApplicationLanguageRemoval::Failure(
                                                 ApplicationLanguageRemoval::FailureCode::signatureInvalid),
                                             "it"),
         {"remove"}, {}, {{"/u/p1", ""}}, std::nullopt, StatusOutcome::refused},
        {"the cache cleaning call finds the reading stale", {core},
         [](RemovalWorld& w) {
             // staleScan from the cache call gets the generic stale text and a refusal, unlike
             // timeLimit, which is a failure.
             w.clean = [](const auto&) -> CacheOutcomes {
                 throw PrivilegedOperationError(PrivilegedOperationErrorCode::staleScan);
             };
         },
         interrupted + stale, {"clean"}, {}, {{core, cacheStale}}, std::nullopt, StatusOutcome::refused},
    };

    // Each case gets a fresh world. The selection is set before arrange, because some arrangements
    // must reselect after changing rows or records.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemovalWorld world;
        world.select(c.selection);
        c.arrange(world);
        // Counted after arrange, so rows that arrange added or replaced are included.
        const std::size_t rowsBefore = world.model().cleanupItems().size();
        world.run();

        EXPECT_EQ(world.model().statusMessage(), c.text);
        EXPECT_EQ(world.calls, c.calls);
        // A stopped cleanup must not leave the scan flagged as stopped, nor leave progress behind.
        EXPECT_FALSE(world.model().scanWasStopped());
        EXPECT_FALSE(world.model().workProgress().has_value());
        for (const auto& path : c.dropped) EXPECT_EQ(world.find(path), nullptr) << "dropped: " << path;
        // Exactly the listed rows go. Any other drop, or a kept row listed as dropped, changes the
        // count.
        EXPECT_EQ(world.model().cleanupItems().size(), rowsBefore - c.dropped.size());
        for (const auto& [path, note] : c.notes) {
            const CleanupItem* item = world.find(path);
            ASSERT_NE(item, nullptr) << path;
            EXPECT_EQ(item->removalNoteKey.value_or(""), note) << path;
            // A stale note must come with the row made not removable and taken out of the
            // selection, so it cannot be retried without a new read.
            if (note == cacheStale || note == logStale || note == universalStale) {
                EXPECT_FALSE(item->isRemovable) << path;
                EXPECT_FALSE(world.model().selectedCleanupIDs().contains(path)) << path;
            }
        }
        // Every failure is logged: partly done when rows went before it, else refused or failed.
        ASSERT_EQ(world.model().activities().size(), 1U);
        EXPECT_EQ(world.model().activities()[0].detail, c.text);
        EXPECT_EQ(world.model().activities()[0].reclaimedBytes, c.reclaimed.value_or(0));
        // Partial whenever bytes were reclaimed before the stop, otherwise the case's nothingDone.
        // The status must agree with the recorded outcome.
        EXPECT_EQ(world.model().activities()[0].outcome, c.reclaimed ? StatusOutcome::partial : c.nothingDone);
        EXPECT_EQ(world.model().statusOutcome(), world.model().activities()[0].outcome);
        // "Macintosh HD" is the snapshot from before the run; a successful run reads "Demo HD".
        EXPECT_EQ(world.model().disk().volumeName, "Macintosh HD") << "no disk refresh after a failure";
    }
}

// A cleanup stopped by one locked row (the scanner's batch stops there): the user is told how many
// of the selected rows went and how many were never tried, worded from the counts the failure
// carries, beside the reason and the row that stopped it.
TEST(NothingWhereNothingWasRead, ACleanupStoppedByALockedRowSaysHowManyMovedAndHowManyWereNotTried) {
    struct Case {
        const char* name;
        std::size_t locked;  // its place among the 37 rows the scanner is given
        std::string counts;
        StatusOutcome outcome;
    };
    const Case cases[] = {
        {"the first of 37 rows locked", 0, "0 di 37 elementi rimossi, 36 non tentati.", StatusOutcome::failed},
        {"the second of 37 rows locked", 1, "1 di 37 elementi rimossi, 35 non tentati.", StatusOutcome::partial},
        {"the last of 37 rows locked", 36, "36 di 37 elementi rimossi, 0 non tentati.", StatusOutcome::partial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemovalWorld world;
        // 37 plain rows of 10 bytes replace the constructor's rows, so the counts come from this
        // list alone.
        std::vector<CleanupItem> rows;
        std::set<std::string> ids;
        for (int i = 0; i < 37; ++i) {
            rows.push_back(row("/u/row-" + std::to_string(i), 10));
            ids.insert(rows.back().path);
        }
        AppModelTesting::setCleanupItems(world.model(), rows);
        world.select(ids);
        std::string locked;
        // The locked path is chosen inside the call from the order the scanner is given. It is
        // captured by reference, so the expected text built after run can read it.
        world.remove = [&](const std::vector<std::string>& paths) {
            locked = paths.at(c.locked);
            // The batch trashes each path in turn until the locked one throws. The counts are then
            // built from what it reports: locked index k gives "k di 37 rimossi, 36 − k non
            // tentati".
            return CleanupRemovalBatch::perform(paths, [&](const std::string& path) {
                if (path == locked) throw Error::posix(EPERM);  // as an immutable file answers
                return CleanupRemovalBatch::Disposition::trashed;
            });
        };
        world.run();
        const std::string expected =
            "Pulizia interrotta: " + AppErrorText::message(Error::posix(EPERM), "it") + "\n" + locked + "\n" + c.counts;
        EXPECT_EQ(world.model().statusMessage(), expected);
        // Failed only when the first row is locked and nothing went; any earlier removal makes it
        // partial.
        EXPECT_EQ(world.model().statusOutcome(), c.outcome);
        ASSERT_EQ(world.model().activities().size(), 1U);
        EXPECT_EQ(world.model().activities()[0].detail, expected);
        // The k rows before the locked one are dropped; the locked row and all after it stay.
        EXPECT_EQ(world.model().cleanupItems().size(), 37 - c.locked) << "the rows that went are dropped";
    }
}

// A Trash row deleted in part before the administrator was asked, the prompt then dismissed or the
// authorisation refused: partly done, not "stopped" or "nothing ran", with how much of it went,
// and why the rest stayed told from the kind of the prompt's answer.
TEST(NothingWhereNothingWasRead, ATrashRowDeletedInPartBeforeThePromptIsToldAsPartlyDone) {
    const std::string item = "/u/p2";
    struct Case {
        const char* name;
        // A plain error for the dismissed prompt, and the prompt's Refused type for the refusal.
        // The reason wording is chosen by the kind of cause.
        std::shared_ptr<const Error> cause;
        std::string reason;
    };
    const Case cases[] = {
        {"the prompt dismissed", std::make_shared<Error>(Error::cocoa(CocoaCode::userCancelled)),
         "Il resto non è stato eliminato: la richiesta di autorizzazione è stata annullata."},
        {"the authorisation refused", std::make_shared<AdministratorPrompt::Refused>(),
         "Il resto non è stato eliminato: l’autorizzazione da amministratore è stata negata."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemovalWorld world;
        world.select({"/u/p1", item, "/u/p3"});
        world.remove = [&](const std::vector<std::string>& paths) -> CleanupRemovalResult {
            // The scanner's answer: the first row moved, the second deleted in part, the third never tried.
            CleanupRemovalResult partial;
            partial.movedToTrash = 1;
            partial.completedPaths = {paths.at(0)};
            partial.changedPaths = {paths.at(0), paths.at(1)};
            // p2: 2 objects deleted, 3 still in the Trash. It is among the changed paths but not
            // the completed ones.
            partial.partlyDeleted = {{paths.at(1), 2, 3}};
            partial.notTriedPaths = {paths.at(2)};
            // p2 is named as the failing path, so it appears twice: first as the path, then in its
            // partial deletion line.
            throw CleanupRemovalFailure(c.cause, partial).namingFailedPath(paths.at(1));
        };
        world.run();
        const std::string expected = "Pulizia interrotta: " + c.reason + "\n" + item + "\n" + item +
                                     ": eliminato solo in parte, 2 oggetti eliminati e 3 ancora nel Cestino.\n"
                                     "1 di 3 elementi rimossi, 1 non tentato.";
        EXPECT_EQ(world.model().statusMessage(), expected);
        EXPECT_EQ(world.model().statusOutcome(), StatusOutcome::partial);
        ASSERT_EQ(world.model().activities().size(), 1U);
        EXPECT_EQ(world.model().activities()[0].detail, expected);
        EXPECT_EQ(world.model().activities()[0].outcome, StatusOutcome::partial);
        // Only p1's 100 bytes count. p2, deleted in part, adds nothing.
        EXPECT_EQ(world.model().activities()[0].reclaimedBytes, 100) << "only the row that went counts";
        // A row deleted in part is not completed, so it is kept in the list.
        EXPECT_NE(world.find(item), nullptr) << "a row deleted in part stays listed";
    }
}

// A stopped cleanup is logged as keys and values: written while one language is current, its
// record reads in the language it is shown in, its reason (an error's words, the prompt's answer,
// the Trash step's administrator failure) and its counts alike, line breaks kept.
TEST(NothingWhereNothingWasRead, AStoppedCleanupsRecordReadsInTheLanguageItIsShownIn) {
    // The Trash step's administrator failure text for code 69, built in the language used for
    // error descriptions. The expected texts show it worded again in each display language.
    const std::string trashFailure = AppErrorText::commandFailure(DiskScanner::kPrivilegedTrashRemovalMessage, 69,
                                                                  AppErrorText::kDescriptionLanguage);
    struct Case {
        const char* name;
        std::shared_ptr<const Error> cause;
        bool partlyDeleted;  // the second row deleted in part, the third never tried
        std::string italian;
        std::string english;
    };
    const Case cases[] = {
        {"a row the system keeps", std::make_shared<Error>(Error::posix(EPERM)), false,
         "Pulizia interrotta: " + AppErrorText::message(Error::posix(EPERM), "it") + "\n/u/p1\n0 di 3 elementi rimossi, 2 non tentati.",
         "Cleanup interrupted: " + AppErrorText::message(Error::posix(EPERM), "en") + "\n/u/p1\n0 of 3 items removed, 2 not tried."},
        {"the Trash step's administrator failure",
         std::make_shared<Error>(DiskScanner::kPrivilegedTrashRemovalDomain, 69, trashFailure), false,
         "Pulizia interrotta: Non è stato possibile eliminare l’elemento dal Cestino. Codice di errore: 69.\n/u/p1\n"
         "0 di 3 elementi rimossi, 2 non tentati.",
         "Cleanup interrupted: The item could not be deleted from the Trash. Error code: 69.\n/u/p1\n"
         "0 of 3 items removed, 2 not tried."},
        {"a row deleted in part, the prompt dismissed", std::make_shared<Error>(Error::cocoa(CocoaCode::userCancelled)), true,
         "Pulizia interrotta: Il resto non è stato eliminato: la richiesta di autorizzazione è stata annullata.\n/u/p2\n"
         "/u/p2: eliminato solo in parte, 2 oggetti eliminati e 3 ancora nel Cestino.\n1 di 3 elementi rimossi, 1 non tentato.",
         "Cleanup interrupted: The rest was not deleted: the authorisation request was dismissed.\n/u/p2\n"
         "/u/p2: only partly deleted, 2 objects deleted and 3 still in the Trash.\n1 of 3 items removed, 1 not tried."},
    };
    for (const Case& c : cases) {
        // Every case is recorded once under each language, and must read the same both ways
        // afterwards.
        for (const char* written : {"it", "en"}) {
            SCOPED_TRACE(std::string(c.name) + ", written in " + written);
            // Sets the language current while the cleanup runs and its status and record are
            // written.
            L10n::setPreferredLanguagesOverride({written});
            RemovalWorld world;
            world.select({"/u/p1", "/u/p2", "/u/p3"});
            world.remove = [&](const std::vector<std::string>& paths) -> CleanupRemovalResult {
                CleanupRemovalResult partial;
                if (c.partlyDeleted) {
                    partial.movedToTrash = 1;
                    partial.completedPaths = {paths.at(0)};
                    partial.changedPaths = {paths.at(0), paths.at(1)};
                    partial.partlyDeleted = {{paths.at(1), 2, 3}};
                    partial.notTriedPaths = {paths.at(2)};
                    throw CleanupRemovalFailure(c.cause, partial).namingFailedPath(paths.at(1));
                }
                // Nothing moved: p2 and p3 are not tried and p1 is named, giving "0 di 3 …, 2 non
                // tentati".
                partial.notTriedPaths = {paths.at(1), paths.at(2)};
                throw CleanupRemovalFailure(c.cause, partial).namingFailedPath(paths.at(0));
            };
            world.run();
            // Italian again before the checks, so the stored detail is read in Italian, and later
            // cases and tests start from Italian too.
            L10n::setPreferredLanguagesOverride({"it"});
            ASSERT_EQ(world.model().activities().size(), 1U);
            const ActivityRecord& record = world.model().activities()[0];
            // The record keeps keys and values rather than fixed text, so it renders in either
            // language, whichever was current when it was written.
            EXPECT_EQ(record.detailIn("it"), c.italian);
            EXPECT_EQ(record.detailIn("en"), c.english);
            EXPECT_EQ(record.detail, c.italian) << "the stored text is the Italian one";
            // The status shown right after the run is in the language that was current while it
            // ran.
            EXPECT_EQ(world.model().statusMessage(), std::string(written) == "it" ? c.italian : c.english);
        }
    }
}

}  // namespace appModelRemovalTests
}  // namespace
}  // namespace corvane
