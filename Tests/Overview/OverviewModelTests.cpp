// The overview analysis in the model, on one fake that holds every engine call until the test
// releases it: whatever order the calls finish in (20 seeded orders), the results are published
// in one order with the same progress values and texts; a stop at each of the nine awaits keeps
// what was published, writes no summary and no record, stays in the section and leaves no child
// running; a held space map is not measured again, a failing one counts 0 areas, empty results
// count 0 everywhere, only installed applications' permissions are published, and the root
// helper's records and the toolbox's list stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/UUID.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"
#include "Corvane/UI/Overview/OverviewPresenter.h"
#include "Overview/HeldEngines.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace overviewModelTests {

using testing::HeldEngines;
using testing::ModelHarness;
using testing::waitUntil;

constexpr const char* kStopped = "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.";

// The model on the held engines, with every publication of the analysis written down in the
// order it reached the observers.
struct OverviewHarness : ModelHarness {
    std::shared_ptr<HeldEngines> engines = std::make_shared<HeldEngines>();
    std::vector<std::string> events;
    std::vector<std::optional<double>> progress;
    std::vector<std::string> texts;
    std::vector<int> runningWhenIdle;  // children still running each time the model turned idle
    std::map<std::string, std::vector<std::string>> finishedAtStart;  // the calls done when a later child began

    OverviewHarness() {
        scannerCalls = engines;
        engines->bind(operations);
        make();
        AppModel& m = *model;
        const auto note = [this](const char* event) { return [this, event] { events.push_back(event); }; };
        QObject::connect(&m, &AppModel::cleanupReportChanged, note("cleanup"));
        QObject::connect(&m, &AppModel::selectedCleanupIDsChanged, note("selection"));
        QObject::connect(&m, &AppModel::applicationsChanged, note("applications"));
        QObject::connect(&m, &AppModel::hasPartialApplicationInventoryChanged, note("partial"));
        QObject::connect(&m, &AppModel::startupItemsChanged, note("startup"));
        QObject::connect(&m, &AppModel::diskChanged, note("disk"));
        QObject::connect(&m, &AppModel::protectionReportChanged, note("protection"));
        QObject::connect(&m, &AppModel::protectionPrivacyReportChanged, note("privacy"));
        QObject::connect(&m, &AppModel::appPermissionsChanged, note("permissions"));
        QObject::connect(&m, &AppModel::spaceMapChanged, note("spaceMap"));
        QObject::connect(&m, &AppModel::activitiesChanged, note("activity"));
        QObject::connect(&m, &AppModel::sectionChanged, note("section"));
        QObject::connect(&m, &AppModel::workProgressChanged, [this] { progress.push_back(model->workProgress()); });
        QObject::connect(&m, &AppModel::statusMessageChanged,
                         [this] { texts.push_back(model->statusMessage().value_or("<none>")); });
        QObject::connect(&m, &AppModel::isWorkingChanged, [this] {
            if (!model->isWorking()) runningWhenIdle.push_back(engines->running);
        });
        // The starts of the children that begin later, among the publications.
        engines->onStart = [this](const std::string& name) {
            if (name == "scanSpace" || name == "inspectProtection" || name == "appPermissionScan" ||
                name == "scanCleanup") {
                events.push_back("start " + name);
            }
            finishedAtStart[name] = engines->finished;
        };
    }

    // Lets the held calls finish one at a time, each picked at random among those waiting,
    // until the model is idle.
    void finishInRandomOrder(std::mt19937& random) {
        while (model->isWorking()) {
            ASSERT_TRUE(waitUntil([&] { return !model->isWorking() || !engines->pending.empty(); }))
                << "the analysis waits for nothing it started";
            if (!model->isWorking()) break;
            std::uniform_int_distribution<std::size_t> pick(0, engines->pending.size() - 1);
            engines->releaseAt(pick(random));
        }
    }
};

const std::vector<std::string> kPublications = {"cleanup", "selection", "applications", "partial", "startup",
                                                 "disk", "protection", "privacy", "permissions", "spaceMap",
                                                 "activity", "section"};

std::vector<std::string> publicationsOnly(std::vector<std::string> events) {
    std::erase_if(events, [](const std::string& event) { return event.starts_with("start "); });
    return events;
}

// Where `event` stands among `events`; their size when it is not there.
std::size_t positionOf(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

TEST(OverviewAnalysis, PublishesInOneOrderWhateverOrderTheEnginesFinishIn) {
    std::set<std::vector<std::string>> finishOrders;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        OverviewHarness harness;
        harness.engines->fillWithResults();
        AppModel& model = *harness.model;
        std::mt19937 random(seed);

        model.runOverview();
        ASSERT_TRUE(model.isWorking());
        // The integrity check's two inputs start alone among the scans, so no other scan holds
        // the scanner ahead of them; the privacy report, which needs none of them, with them.
        ASSERT_TRUE(waitUntil([&] { return harness.engines->pending.size() == 3; }));
        testing::spinLoop(20);
        EXPECT_EQ(std::multiset<std::string>(harness.engines->started.begin(), harness.engines->started.end()),
                  (std::multiset<std::string>{"scanApplications", "scanStartupItems", "appPermissionScan"}));
        harness.finishInRandomOrder(random);
        if (::testing::Test::HasFatalFailure()) return;
        finishOrders.insert(harness.engines->finished);

        EXPECT_EQ(publicationsOnly(harness.events), kPublications);
        // The later children start as soon as their inputs are read, before anything is
        // published: the cleanup scan and the other scans once the startup items are read (the
        // inventory's reading, beside them, has had the scanner first), the space map and the
        // integrity check once the applications are read.
        const auto at = [&](const std::string& event) { return positionOf(harness.events, event); };
        const auto finishedBefore = [&](const std::string& child, const std::string& call) {
            const std::vector<std::string>& done = harness.finishedAtStart[child];
            return std::find(done.begin(), done.end(), call) != done.end();
        };
        EXPECT_TRUE(finishedBefore("scanSpace", "scanApplications"));
        EXPECT_TRUE(finishedBefore("inspectProtection", "scanApplications"));
        EXPECT_TRUE(finishedBefore("inspectProtection", "scanStartupItems"));
        EXPECT_LT(at("start scanSpace"), at("cleanup"));
        EXPECT_LT(at("start inspectProtection"), at("cleanup"));
        EXPECT_LT(at("start scanCleanup"), at("cleanup"));
        EXPECT_LT(at("start appPermissionScan"), at("start scanCleanup"));
        for (const char* scan : {"scanCleanup", "diskSnapshot", "scanAIClutter", "scanPrivacyItems"}) {
            EXPECT_TRUE(finishedBefore(scan, "scanStartupItems")) << scan;
        }
        EXPECT_EQ(harness.progress, (std::vector<std::optional<double>>{0.06, 0.24, 0.42, 0.58, 0.71, 0.86, 0.97,
                                                                         std::nullopt}));
        EXPECT_EQ(harness.texts,
                  (std::vector<std::string>{"Misuro cache, log e aree temporanee", "Leggo le applicazioni installate",
                                            "Controllo elementi di avvio e spazio disponibile",
                                            "Cerco cache locali di strumenti IA e browser",
                                            "Verifico firme, protezioni e persistenza", "Misuro le cartelle principali",
                                            "Analisi parziale: 3 elementi, 2 app, 3 elementi IA/privacy e controllo "
                                            "integrità. · Lette solo in parte: app installate."}));
        EXPECT_EQ(harness.runningWhenIdle, std::vector<int>{0});

        // Where each result landed.
        EXPECT_EQ(model.section(), AppSection::cleanup);
        EXPECT_EQ(model.selectedCleanupIDs(), (std::set<std::string>{"/c/cache", "/c/log"}));
        EXPECT_EQ(model.selectedCleanupMeasurement().knownBytes, 150'000'000);
        EXPECT_EQ(model.cleanupItems().size(), 3U);
        EXPECT_EQ(model.applications(), harness.engines->inventory.applications);
        EXPECT_TRUE(model.hasPartialApplicationInventory());
        EXPECT_EQ(model.startupItems(), harness.engines->startupItems);
        EXPECT_EQ(model.disk().volumeName, harness.engines->disk.volumeName);
        EXPECT_EQ(model.disk().available, harness.engines->disk.available);
        ASSERT_TRUE(model.protectionReport().has_value());
        EXPECT_EQ(model.protectionReport()->findings.size(), 1U);
        ASSERT_EQ(harness.engines->inspectedApplications.size(), 1U);
        EXPECT_EQ(harness.engines->inspectedApplications[0], harness.engines->inventory.applications)
            << "the integrity check reads the published applications";
        EXPECT_EQ(harness.engines->inspectedStartupItems[0], harness.engines->startupItems);
        EXPECT_EQ(harness.engines->spaceFolders, std::vector<std::string>{MacRoot::current().home()});
        ASSERT_NE(model.spaceMap(), nullptr);
        EXPECT_EQ(model.spaceChildIDs().size(), 2U);
        EXPECT_FALSE(model.isWorking());
        EXPECT_FALSE(model.scanWasStopped());
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].title, "Panoramica");
        // The fixture's inventory is partial (above): the summary names it.
        EXPECT_EQ(model.activities()[0].detail,
                  "3 elementi pulibili, 2 app, 2 aree e 3 elementi IA/privacy analizzati. · Lette solo in parte: app installate.");
        EXPECT_EQ(model.activities()[0].reclaimedBytes, 0);
        EXPECT_EQ(model.activities()[0].logicalCodeRemovedBytes, std::nullopt);
    }
    EXPECT_GT(finishOrders.size(), 10U) << "the seeds give different finish orders";
}

// The nine awaits, in the order the analysis makes them, with the calls of each child.
struct Await {
    const char* child;
    std::vector<std::string> calls;
    const char* lastPublicationBefore;  // what is published just before the analysis waits for it
};
const std::vector<Await> kAwaits = {
    {"C", {"scanStartupItems"}, nullptr},
    {"B", {"scanApplications"}, "start scanCleanup"},
    {"A", {"scanCleanup"}, "start inspectProtection"},
    {"D", {"diskSnapshot"}, "startup"},
    {"E", {"scanAIClutter"}, "disk"},
    {"F", {"scanPrivacyItems"}, "disk"},
    {"H", {"inspectProtection"}, "disk"},
    {"I", {"appPermissionScan", "browserPrivacySources", "recentItemGroups", "preferredWiFiNetworks"}, "protection"},
    {"G", {"scanSpace"}, "permissions"},
};

TEST(OverviewAnalysis, AStopAtEachAwaitKeepsWhatWasPublishedAndLeavesNoChildRunning) {
    for (std::size_t at = 0; at < kAwaits.size(); ++at) {
        const Await& await = kAwaits[at];
        SCOPED_TRACE(std::string("stopped while awaiting ") + await.child);
        // The calls of this child and every later one stay held; the earlier ones finish.
        std::set<std::string> held;
        for (std::size_t later = at; later < kAwaits.size(); ++later) {
            held.insert(kAwaits[later].calls.begin(), kAwaits[later].calls.end());
        }
        OverviewHarness harness;
        harness.engines->fillWithResults();
        AppModel& model = *harness.model;
        model.runOverview();

        const auto published = [&](const char* event) {
            return event == nullptr ||
                   std::find(harness.events.begin(), harness.events.end(), event) != harness.events.end();
        };
        const auto releasable = [&] {
            return std::any_of(harness.engines->pending.begin(), harness.engines->pending.end(),
                               [&](const auto& call) { return !held.contains(call.name); });
        };
        const auto waitingFor = [&] {
            return harness.engines->isPending(await.calls.front()) && published(await.lastPublicationBefore) &&
                   !releasable();
        };
        while (!waitingFor()) {
            ASSERT_TRUE(waitUntil([&] { return waitingFor() || releasable(); }))
                << "the analysis never waits for " << await.child;
            for (std::size_t index = 0; index < harness.engines->pending.size(); ++index) {
                if (!held.contains(harness.engines->pending[index].name)) {
                    harness.engines->releaseAt(index);
                    break;
                }
            }
        }
        testing::spinLoop(20);  // the last released result is taken (E's gives no publication)
        ASSERT_TRUE(waitingFor());
        const std::vector<std::string> before = harness.events;
        ASSERT_TRUE(model.isWorking());

        model.stopScan();
        // The startup items and the disk take no stop token: the analysis still waits for them.
        testing::spinLoop(20);
        const bool uncancellableHeld =
            harness.engines->isPending("scanStartupItems") || harness.engines->isPending("diskSnapshot");
        EXPECT_EQ(model.isWorking(), uncancellableHeld) << "the body returns only once every child has ended";
        harness.engines->release("scanStartupItems");
        harness.engines->release("diskSnapshot");
        harness.waitIdle();

        EXPECT_EQ(harness.runningWhenIdle, std::vector<int>{0}) << "a child outlived the analysis";
        EXPECT_TRUE(harness.engines->pending.empty());
        std::vector<std::string> after(harness.events.begin() + static_cast<std::ptrdiff_t>(before.size()),
                                       harness.events.end());
        // After the stop only its own line in the activity log is published: the stop, as it happened.
        EXPECT_EQ(after, std::vector<std::string>{"activity"});
        for (const std::string& call : harness.engines->cancelled) EXPECT_TRUE(held.contains(call)) << call;
        const bool takesAStopToken = await.calls.front() != "scanStartupItems" && await.calls.front() != "diskSnapshot";
        EXPECT_EQ(std::find(harness.engines->cancelled.begin(), harness.engines->cancelled.end(), await.calls.front()) !=
                      harness.engines->cancelled.end(),
                  takesAStopToken)
            << "the awaited call is cancelled through its token";

        EXPECT_EQ(model.statusMessage(), L10n::tr(kStopped));
        EXPECT_TRUE(model.scanWasStopped());
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::stopped);
        EXPECT_EQ(model.section(), AppSection::overview);
        EXPECT_EQ(model.workProgress(), std::nullopt);
        // What was published before the stop stays.
        // A, B and C are published together, once the cleanup scan (started last) is in.
        EXPECT_EQ(model.cleanupReport().has_value(), at > 2);
        EXPECT_EQ(model.selectedCleanupMeasurement().knownBytes, at > 2 ? 150'000'000 : 0);
        EXPECT_EQ(model.applications().size(), at > 2 ? 2U : 0U);
        EXPECT_EQ(model.startupItems().size(), at > 2 ? 2U : 0U);
        EXPECT_EQ(model.disk().volumeName, at > 3 ? "Demo HD" : "Macintosh HD");
        EXPECT_EQ(model.protectionReport().has_value(), at > 6);
        EXPECT_EQ(model.protectionPrivacyReport().has_value(), at > 7);
        EXPECT_EQ(model.spaceMap(), nullptr);
    }
}

TEST(OverviewAnalysis, PressingTheButtonWhileAnotherOperationRunsChangesNothing) {
    OverviewHarness harness;
    AppModel& model = *harness.model;
    AppModelTesting::beginPlainTask(model);
    harness.texts.clear();
    harness.progress.clear();
    model.runOverview();
    testing::spinLoop();
    EXPECT_TRUE(harness.texts.empty());
    EXPECT_TRUE(harness.progress.empty());
    EXPECT_TRUE(harness.engines->started.empty());
    AppModelTesting::endPlainTask(model);
}

TEST(OverviewAnalysis, AHeldSpaceMapIsNotMeasuredAgainAndItsAreasAreCounted) {
    OverviewHarness harness;
    HeldEngines& engines = *harness.engines;
    engines.holds = false;
    engines.spaceMap = [](const std::string&) { return testing::overviewHomeMap(); };
    AppModel& model = *harness.model;
    model.scanSpace("/elsewhere");
    harness.waitIdle();
    ASSERT_NE(model.spaceMap(), nullptr);
    const SpaceMap* held = model.spaceMap();
    const UUID revision = model.spaceMapRevision();

    model.runOverview();
    harness.waitIdle();
    EXPECT_EQ(engines.spaceFolders, std::vector<std::string>{"/elsewhere"}) << "no second measurement";
    EXPECT_EQ(model.spaceMap(), held);
    EXPECT_EQ(model.spaceMapRevision(), revision);
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].detail, "0 elementi pulibili, 0 app, 2 aree e 0 elementi IA/privacy analizzati.");
}

TEST(OverviewAnalysis, AFailingSpaceMapGivesNoMapAndCountsNoAreas) {
    OverviewHarness harness;
    HeldEngines& engines = *harness.engines;
    engines.fillWithResults();
    engines.holds = false;
    engines.spaceMap = [](const std::string&) -> SpaceMap { throw Error::posix(EACCES); };
    AppModel& model = *harness.model;
    model.runOverview();
    harness.waitIdle();
    EXPECT_EQ(model.spaceMap(), nullptr);
    EXPECT_FALSE(model.scanWasStopped());
    EXPECT_EQ(model.section(), AppSection::cleanup) << "the analysis still completes";
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].detail, "3 elementi pulibili, 2 app, 0 aree e 3 elementi IA/privacy analizzati. · Lette solo in parte: app "
                  "installate, cartelle principali.");
    // The screen's count of applications says it is of what was read.
    EXPECT_EQ(ui::OverviewPresenter::signalRows(ui::OverviewModelView::of(model))[1].value, "2 app, lette in parte");
}

// The summary's count of AI-tool and browser caches covers only what those readings read: a place
// either left out makes the summary partial and says which count it is.
TEST(OverviewAnalysis, CacheReadingsThatLeftAPlaceOutAreNamedInTheSummary) {
    struct Case {
        const char* name;
        bool aiUnread;
        bool browserUnread;
        const char* suffix;
    };
    const Case cases[] = {
        {"AI-tool caches", true, false, " · Lette solo in parte: app installate, cache degli strumenti IA."},
        {"browser caches", false, true, " · Lette solo in parte: app installate, cache dei browser."},
        {"both", true, true, " · Lette solo in parte: app installate, cache degli strumenti IA, cache dei browser."},
        {"neither", false, false, " · Lette solo in parte: app installate."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverviewHarness harness;
        HeldEngines& engines = *harness.engines;
        engines.fillWithResults();
        engines.holds = false;
        if (c.aiUnread) engines.aiToolsUnread = {{"/h/.claude/cache", ELOOP}};
        if (c.browserUnread) engines.browserCachesUnread = {{"/h/Library/Caches/Google/Chrome", EACCES}};
        AppModel& model = *harness.model;
        model.runOverview();
        harness.waitIdle();
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].detail,
                  std::string("3 elementi pulibili, 2 app, 2 aree e 3 elementi IA/privacy analizzati.") + c.suffix);
        EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::partial);
    }
}

// The analysis runs only the user-level cleanup scan and counts the AI-tool and browser caches for
// its summary: the root helper's cache and log records stay as they were (neither read nor
// cleared), and the toolbox keeps the list it shows.
TEST(OverviewAnalysis, LeavesTheHelpersRecordsAndTheToolboxListAsTheyWere) {
    OverviewHarness harness;
    HeldEngines& engines = *harness.engines;
    engines.fillWithResults();
    engines.holds = false;
    AppModel& model = *harness.model;
    model.scanTool(ToolKind::aiClutter);
    harness.waitIdle();
    const std::vector<ToolItem> listed = model.toolItems();
    ASSERT_EQ(listed, engines.aiTools);

    std::vector<PrivilegedCacheRecord> caches;
    for (const auto id : kAllPrivilegedCacheIDs) caches.push_back({id, 1'000, true, true, newUUIDString(), {}});
    model.applyPrivilegedCacheRecords(caches);
    const PrivilegedLogID log = PrivilegedLogID::allCases().front();
    model.applyPrivilegedLogRecords({{log, 50, true, true, newUUIDString(), std::nullopt}});
    const auto cacheRecords = model.privilegedCacheRecords();
    const auto logRecords = model.privilegedLogRecords();
    ASSERT_FALSE(cacheRecords.empty());
    ASSERT_FALSE(logRecords.empty());

    // The analysis finds other AI-tool caches than the toolbox lists.
    engines.aiTools.push_back(ToolItem{});
    engines.aiTools.back().path = "/h/.cache/c";
    engines.aiTools.back().kind = ToolKind::aiClutter;
    model.runOverview();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(),
              "Analisi parziale: 3 elementi, 2 app, 4 elementi IA/privacy e controllo integrità. · Lette solo in parte: app "
              "installate.");
    EXPECT_EQ(model.toolItems(), listed);
    EXPECT_EQ(model.activeTool(), ToolKind::aiClutter);
    EXPECT_EQ(model.privilegedCacheRecords(), cacheRecords);
    EXPECT_EQ(model.privilegedLogRecords(), logRecords);
    std::vector<std::string> rows;
    for (const CleanupItem& item : model.cleanupItems()) rows.push_back(item.path);
    EXPECT_EQ(rows, (std::vector<std::string>{"/c/cache", "/c/log", "/c/setup.dmg"})) << "the user-level scan's rows";
}

// A folder of launch items the analysis could not read is published with the items, reaches the
// integrity report as a place not checked, and makes the summary partial by name.
TEST(OverviewAnalysis, StartupFoldersNotReadMakeTheAnalysisPartial) {
    for (const bool unread : {false, true}) {
        SCOPED_TRACE(unread ? "a folder not read" : "every folder read");
        OverviewHarness harness;
        HeldEngines& engines = *harness.engines;
        engines.holds = false;
        const UnreadStartupFolder folder{"/Library/LaunchDaemons", EACCES};
        if (unread) engines.unreadStartupFolders = {folder};
        AppModel& model = *harness.model;
        model.runOverview();
        harness.waitIdle();
        const std::vector<UnreadStartupFolder> named = unread ? std::vector<UnreadStartupFolder>{folder}
                                                              : std::vector<UnreadStartupFolder>{};
        EXPECT_EQ(model.unreadStartupFolders(), named);
        ASSERT_TRUE(model.protectionReport().has_value());
        EXPECT_EQ(model.protectionReport()->unreadPersistencePlaces, named);
        EXPECT_EQ(model.statusOutcome(), unread ? StatusOutcome::partial : StatusOutcome::done);
        EXPECT_EQ(model.statusMessage(),
                  unread ? "Analisi parziale: 0 elementi, 0 app, 0 elementi IA/privacy e controllo integrità. · Lette solo "
                           "in parte: elementi in background."
                         : "Analisi completata: 0 elementi, 0 app, 0 elementi IA/privacy e controllo integrità.");
        // The screen's count of findings is of what was read: no bare zero that reads as all clear.
        const auto rows = ui::OverviewPresenter::signalRows(ui::OverviewModelView::of(model));
        EXPECT_EQ(rows[2].value, unread ? "0 tra quelli letti" : "0");
        EXPECT_EQ(rows[3].value, unread ? "0, letti in parte" : "0");
    }
}

// The integrity check the analysis makes over a partial list of applications did not see the
// ones left out: the record it keeps, in the session and after a restart, and the dashboard
// say it is not complete. A later analysis over the whole list clears that.
TEST(OverviewAnalysis, AnIntegrityCheckOverAPartialListOfApplicationsIsNotComplete) {
    OverviewHarness harness;
    HeldEngines& engines = *harness.engines;
    engines.holds = false;
    AppModel& model = *harness.model;
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "a partial list" : "the whole list");
        engines.inventory.isPartial = partial;
        model.runOverview();
        harness.waitIdle();
        ASSERT_TRUE(model.protectionReport().has_value());
        EXPECT_EQ(model.hasPartialApplicationInventory(), partial);
        EXPECT_EQ(model.protectionReportOverPartialApplications(), partial);
        ASSERT_TRUE(model.lastIntegrityCheck());
        EXPECT_EQ(model.lastIntegrityCheck()->complete, std::optional<bool>(!partial));
        EXPECT_EQ(model.lastIntegrityCheck()->partialApplications, partial);
        const auto inSession =
            ui::DeviceStatusPresenter::integrity(model.protectionReport(), model.protectionReportOverPartialApplications());
        ASSERT_TRUE(inSession);
        EXPECT_EQ(inSession->complete, std::optional<bool>(!partial));

        ModelHarness restarted;
        restarted.defaults = std::make_shared<UserDefaults>(harness.defaults->filePath());  // read from disk
        AppModel& next = restarted.make(true);
        restarted.waitIdle();
        ASSERT_TRUE(next.lastIntegrityCheck());
        EXPECT_EQ(next.lastIntegrityCheck()->complete, std::optional<bool>(!partial));
        EXPECT_EQ(next.lastIntegrityCheck()->partialApplications, partial);
    }
}

// Applications whose signature the integrity check did not assess were not checked: the one-pass
// record and banner are partial and name them, as Integrità's own state does, not "completata".
TEST(NothingWhereNothingWasRead, TheOverviewRecordIsPartialWhereTheIntegrityCheckLeftAppsUnassessed) {
    const struct Case {
        const char* what;
        bool unassessed;
        StatusOutcome outcome;
        const char* message;
        const char* detail;
    } cases[] = {
        {"every signature assessed", false, StatusOutcome::done,
         "Analisi completata: 0 elementi, 0 app, 0 elementi IA/privacy e controllo integrità.",
         "0 elementi pulibili, 0 app, 0 aree e 0 elementi IA/privacy analizzati."},
        {"a signature not assessed", true, StatusOutcome::partial,
         "Analisi parziale: 0 elementi, 0 app, 0 elementi IA/privacy e controllo integrità. · Lette solo in parte: "
         "firme delle app.",
         "0 elementi pulibili, 0 app, 0 aree e 0 elementi IA/privacy analizzati. · Lette solo in parte: firme delle "
         "app."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OverviewHarness harness;
        HeldEngines& engines = *harness.engines;
        engines.holds = false;
        if (c.unassessed) {
            engines.protection.unassessedApplications = {
                {"/Applications/Editor.app", "Editor", SignatureCheckGap::timedOut, 0}};
        }
        AppModel& model = *harness.model;
        model.runOverview();
        harness.waitIdle();
        ASSERT_TRUE(model.protectionReport().has_value());
        EXPECT_EQ(model.protectionReport()->unassessedApplications.empty(), !c.unassessed);
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        EXPECT_EQ(model.statusMessage(), c.message);
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].outcome, std::optional<StatusOutcome>(c.outcome));
        EXPECT_EQ(model.activities()[0].detail, c.detail);
    }
}

TEST(OverviewAnalysis, EmptyResultsCountZeroEverywhere) {
    OverviewHarness harness;
    harness.engines->holds = false;
    AppModel& model = *harness.model;
    model.runOverview();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(),
              "Analisi completata: 0 elementi, 0 app, 0 elementi IA/privacy e controllo integrità.");
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].detail, "0 elementi pulibili, 0 app, 0 aree e 0 elementi IA/privacy analizzati.");
    EXPECT_EQ(model.section(), AppSection::cleanup);
    EXPECT_TRUE(model.selectedCleanupIDs().empty());
    ASSERT_TRUE(model.protectionReport().has_value());
    EXPECT_TRUE(model.protectionReport()->findings.empty());
    EXPECT_TRUE(model.appPermissions().empty());
}

TEST(OverviewAnalysis, PublishesOnlyThePermissionsOfInstalledApplicationsWhateverTheirCase) {
    struct Case {
        const char* name;
        std::vector<ApplicationItem> applications;
        std::vector<std::string> keptClients;
    };
    const std::vector<Case> cases = {
        {"mixed case", {testing::overviewApplication("/Applications/Editor.app", "com.Example.Editor")},
         {"COM.EXAMPLE.EDITOR", "com.example.editor"}},
        {"no bundle identifier", {testing::overviewApplication("/Applications/Tool.app", std::nullopt)}, {}},
        {"no application", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverviewHarness harness;
        HeldEngines& engines = *harness.engines;
        engines.holds = false;
        engines.inventory.applications = c.applications;
        engines.permissions.items = {testing::overviewPermission("COM.EXAMPLE.EDITOR", "kTCCServiceCamera"),
                                     testing::overviewPermission("com.other.App", "kTCCServiceCamera"),
                                     testing::overviewPermission("com.example.editor", "kTCCServiceMicrophone"),
                                     testing::overviewPermission("/usr/local/bin/tool", "kTCCServiceMicrophone")};
        engines.permissions.readable = true;
        engines.recentItems = {RecentItemGroup{RecentItemCategory::documents, {}}};
        AppModel& model = *harness.model;
        model.runOverview();
        harness.waitIdle();
        std::vector<std::string> clients;
        for (const auto& item : model.appPermissions()) clients.push_back(item.client);
        EXPECT_EQ(clients, c.keptClients);
        ASSERT_TRUE(model.protectionPrivacyReport().has_value());
        EXPECT_EQ(model.protectionPrivacyReport()->permissions, model.appPermissions());
        EXPECT_TRUE(model.protectionPrivacyReport()->permissionDatabaseReadable);
        EXPECT_EQ(model.protectionPrivacyReport()->recentItems.size(), 1U) << "the other parts stay whole";
    }
}

}  // namespace overviewModelTests
}  // namespace
}  // namespace corvane
