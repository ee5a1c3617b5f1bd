// The maintenance runs of the model on a fake operation: what a run shows while it runs and when
// it ends (failed runs too), the disk check under the scan runner (stoppable, named as a
// maintenance even when the operation answers at once), and the guard.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/L10n.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/ModelHarness.h"
#include "Support/TrustedToolFolders.h"
#include <sys/stat.h>

namespace corvane {
namespace {
namespace appModelMaintenanceTests {

using testing::Gate;
using testing::ModelHarness;
using testing::spinLoop;
using testing::waitUntil;

// A maintenance operation that answers from `results` (a task missing there succeeds with "Fatto.")
// after `gate` opens (when given), and notes what the model showed when it was called.
struct FakeMaintenance {
    std::map<MaintenanceTaskID, MaintenanceResult> results;
    Gate* gate = nullptr;
    std::vector<MaintenanceTaskID> calls;
    std::vector<std::optional<WorkOperation>> operationsSeen;
    std::vector<bool> workingSeen;
    AppModel* model = nullptr;

    AppModel::Operation<MaintenanceResult, MaintenanceTaskID, std::stop_token> operation() {
        return [this](MaintenanceTaskID task, std::stop_token stop) -> QCoro::Task<MaintenanceResult> {
            calls.push_back(task);
            operationsSeen.push_back(model->workOperation());
            workingSeen.push_back(model->isWorking());
            if (gate != nullptr) co_await gate->wait(stop);
            const auto found = results.find(task);
            co_return found != results.end() ? found->second : MaintenanceResult::make(task, StatusOutcome::done, "Fatto.");
        };
    }
};

AppModel& makeModel(ModelHarness& harness, FakeMaintenance& maintenance) {
    harness.operations.maintenanceOperation = maintenance.operation();
    AppModel& model = harness.make();
    maintenance.model = &model;
    return model;
}

TEST(AppModelMaintenance, AFinishedTaskShowsItsMessageAndReplacesItsResult) {
    ModelHarness harness;
    FakeMaintenance maintenance;
    maintenance.results[MaintenanceTaskID::dnsCache] = MaintenanceResult::make(MaintenanceTaskID::dnsCache, StatusOutcome::failed, "Cache DNS non svuotata.");
    maintenance.results[MaintenanceTaskID::spotlight] = MaintenanceResult::make(MaintenanceTaskID::spotlight, StatusOutcome::done, "Indice ricreato.");
    AppModel& model = makeModel(harness, maintenance);

    model.runMaintenance(MaintenanceTaskID::dnsCache);
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workOperation(), WorkOperation::maintenance(MaintenanceTaskID::dnsCache));
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Svuota cache DNS…"));
    EXPECT_TRUE(maintenance.calls.empty()) << "the task is posted, not run inside the action";
    harness.waitIdle();
    // A failed run is stored, shown and logged like any other.
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Cache DNS non svuotata."));
    ASSERT_EQ(model.maintenanceResults().size(), 1U);
    EXPECT_FALSE(model.maintenanceResults().at(MaintenanceTaskID::dnsCache).succeeded);

    model.runMaintenance(MaintenanceTaskID::spotlight);
    harness.waitIdle();
    maintenance.results[MaintenanceTaskID::dnsCache] = MaintenanceResult::make(MaintenanceTaskID::dnsCache, StatusOutcome::done, "Cache DNS svuotata.");
    model.runMaintenance(MaintenanceTaskID::dnsCache);
    harness.waitIdle();

    EXPECT_EQ(model.maintenanceResults(),
              (std::map<MaintenanceTaskID, MaintenanceResult>{
                  {MaintenanceTaskID::dnsCache, MaintenanceResult::make(MaintenanceTaskID::dnsCache, StatusOutcome::done, "Cache DNS svuotata.")},
                  {MaintenanceTaskID::spotlight, MaintenanceResult::make(MaintenanceTaskID::spotlight, StatusOutcome::done, "Indice ricreato.")}}));
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Cache DNS svuotata."));
    ASSERT_EQ(model.activities().size(), 3U);
    EXPECT_EQ(model.activities()[0].title, "Manutenzione");
    EXPECT_EQ(model.activities()[0].detail, "Cache DNS svuotata.");
    EXPECT_EQ(model.activities()[2].detail, "Cache DNS non svuotata.");
    EXPECT_EQ(maintenance.workingSeen, (std::vector<bool>{true, true, true}));
}

// The runner names the operation after the section; the disk check names itself again, and the
// runner starts its work on a later loop turn, so an operation that answers at once still finds
// the model busy with the disk check.
TEST(AppModelMaintenance, TheDiskCheckIsNamedAsMaintenanceEvenWithAnInstantOperation) {
    ModelHarness harness;
    FakeMaintenance maintenance;
    AppModel& model = makeModel(harness, maintenance);
    model.setSection(AppSection::performance);

    model.runMaintenance(MaintenanceTaskID::verifyDisk);
    EXPECT_TRUE(model.isScanning());
    EXPECT_EQ(model.workOperation(), WorkOperation::maintenance(MaintenanceTaskID::verifyDisk));
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Controlla il disco…"));
    harness.waitIdle();
    ASSERT_EQ(maintenance.operationsSeen.size(), 1U);
    EXPECT_EQ(maintenance.operationsSeen[0], WorkOperation::maintenance(MaintenanceTaskID::verifyDisk));
    EXPECT_FALSE(model.isScanning());
    EXPECT_FALSE(model.workOperation().has_value());
    EXPECT_EQ(model.maintenanceResults().count(MaintenanceTaskID::verifyDisk), 1U);
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Fatto."));
}

TEST(AppModelMaintenance, StoppingTheDiskCheckKeepsTheResultsAndTheLog) {
    ModelHarness harness;
    FakeMaintenance maintenance;
    maintenance.results[MaintenanceTaskID::verifyDisk] = MaintenanceResult::make(MaintenanceTaskID::verifyDisk, StatusOutcome::done, "Il disco è in ordine.");
    AppModel& model = makeModel(harness, maintenance);
    model.runMaintenance(MaintenanceTaskID::verifyDisk);
    harness.waitIdle();
    const auto results = model.maintenanceResults();
    const auto activities = model.activities();

    Gate held;
    harness.track(held);
    maintenance.gate = &held;
    maintenance.results[MaintenanceTaskID::verifyDisk] = MaintenanceResult::make(MaintenanceTaskID::verifyDisk, StatusOutcome::failed, "Non deve comparire.");
    model.runMaintenance(MaintenanceTaskID::verifyDisk);
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    model.stopScan();
    harness.waitIdle();
    EXPECT_EQ(model.maintenanceResults(), results);
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Scansione interrotta. Puoi avviarla di nuovo quando vuoi."));
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::stopped);
    EXPECT_TRUE(model.scanWasStopped());
    // The stop is logged as a stop, and the earlier line stays as it was.
    ASSERT_EQ(model.activities().size(), activities.size() + 1);
    EXPECT_EQ(model.activities()[0].title, "Manutenzione");
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::stopped);
    EXPECT_EQ(model.activities()[1], activities[0]);
}

// What a run reports reaches the banner and the log as it happened: a refused administrator step
// is refused (never a green "done"), a declined prompt cancelled, a failure failed, a success done.
TEST(AppModelMaintenance, EachRunsOutcomeReachesTheBannerAndTheLog) {
    struct Row {
        MaintenanceTaskID task;
        StatusOutcome outcome;
        const char* message;
    };
    const Row rows[] = {
        {MaintenanceTaskID::dailyScripts, StatusOutcome::refused,
         "Corvane non esegue /usr/sbin/periodic come amministratore: si trova nel Mac analizzato, che il suo "
         "proprietario può modificare."},
        {MaintenanceTaskID::spotlight, StatusOutcome::cancelled,
         "Autorizzazione amministratore annullata: Spotlight non è stato modificato."},
        {MaintenanceTaskID::quickLook, StatusOutcome::failed, "Il sistema non ha completato il comando. Codice di errore: 2."},
        {MaintenanceTaskID::dnsCache, StatusOutcome::done, "Svuota cache DNS completato."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        ModelHarness harness;
        FakeMaintenance maintenance;
        maintenance.results[row.task] = MaintenanceResult::make(row.task, row.outcome, row.message);
        AppModel& model = makeModel(harness, maintenance);
        model.setSection(AppSection::performance);
        model.runMaintenance(row.task);
        harness.waitIdle();

        EXPECT_EQ(model.status(), (StatusMessage{row.message, row.outcome}));
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].outcome, row.outcome);
        EXPECT_EQ(model.activities()[0].detail, row.message);
        EXPECT_EQ(model.maintenanceResults().at(row.task).outcome, row.outcome);
    }
}

// The same through the model's own road to the tasks (the scanner's runMaintenance over fake
// tools): a program root would run from a folder anyone may change is refused, a tool that fails
// failed, a disk check stopped while its tool runs stopped; each in the banner and in the log,
// none as a done run.
TEST(AppModelMaintenance, TheRealTasksOutcomesReachTheBannerAndTheLog) {
    testing::TempDir folder("corvane-maintenance-road");
    const testing::TrustedToolFolders trusted{{folder / "bin"}};
    testing::FakeOsascript osascript{folder / "osascript-fake", folder.makeDirectory("sandbox")};
    std::map<std::string, std::string> tools = osascript.toolOverrides();
    folder.makeDirectory("bin");
    const std::string untrusted = folder.makeDirectory("untrusted");
    ASSERT_EQ(::chmod(untrusted.c_str(), 0777), 0);
    const testing::FakeTool periodic(untrusted, "periodic", "exit 0");
    const testing::FakeTool qlmanage(folder / "bin", "qlmanage", "exit 2");
    // Waits until the runner ends it (exec: the runner's kill reaches the waiting program itself).
    const testing::FakeTool diskutil(folder / "bin", "diskutil", "exec sleep 100000");
    tools[DeviceMaintenance::kPeriodicPath] = periodic.path();
    tools["/usr/bin/qlmanage"] = qlmanage.path();
    tools["/usr/sbin/diskutil"] = diskutil.path();
    const ScopedToolOverrides overrides(tools);

    struct Row {
        MaintenanceTaskID task;
        bool stop;  // stopped once its tool runs
        StatusOutcome outcome;
        const char* says;  // a part of the banner's text
    };
    const Row rows[] = {
        {MaintenanceTaskID::dailyScripts, false, StatusOutcome::refused, "come amministratore"},
        {MaintenanceTaskID::quickLook, false, StatusOutcome::failed, "Codice di errore: 2."},
        {MaintenanceTaskID::verifyDisk, true, StatusOutcome::stopped, "Scansione interrotta"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(toString(row.task)));
        ModelHarness harness;
        AppModel& model = harness.make();
        model.setSection(AppSection::performance);
        model.runMaintenance(row.task);
        if (row.stop) {
            ASSERT_TRUE(waitUntil([&] { return !diskutil.calls().empty(); }));
            model.stopScan();
        }
        harness.waitIdle();

        ASSERT_TRUE(model.statusMessage().has_value());
        EXPECT_NE(model.statusMessage()->find(row.says), std::string::npos) << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), row.outcome);
        ASSERT_FALSE(model.activities().empty());
        EXPECT_EQ(model.activities()[0].title, "Manutenzione");
        EXPECT_EQ(model.activities()[0].outcome, row.outcome) << model.activities()[0].detail;
        if (!row.stop) {
            EXPECT_EQ(model.maintenanceResults().at(row.task).outcome, row.outcome);
        }
        EXPECT_FALSE(model.maintenanceResults().contains(row.task) && model.maintenanceResults().at(row.task).succeeded);
    }
    EXPECT_TRUE(periodic.calls().empty()) << "a refused program is never run";
    EXPECT_TRUE(osascript.scripts().empty()) << "nothing was asked for a refused program";
}

// A failed task's record (the status it ended with and the tool's own reason) is written as
// Italian with its values filled in and worded when shown: written while either language is
// current, it reads in the language it is shown in; the banner speaks the current one.
TEST(NothingWhereNothingWasRead, AMaintenanceRecordReadsInTheLanguageItIsShownIn) {
    testing::TempDir folder("corvane-maintenance-language");
    folder.makeDirectory("bin");
    const testing::TrustedToolFolders trusted{{folder / "bin"}};
    const testing::FakeTool qlmanage(folder / "bin", "qlmanage", "echo boom >&2; exit 2");
    const ScopedToolOverrides overrides({{"/usr/bin/qlmanage", qlmanage.path()}});
    for (const char* written : {"it", "en"}) {
        SCOPED_TRACE(std::string("written in ") + written);
        L10n::setPreferredLanguagesOverride({written});
        ModelHarness harness;
        AppModel& model = harness.make();
        model.runMaintenance(MaintenanceTaskID::quickLook);
        harness.waitIdle();
        const std::string italian =
            L10n::tr("macOS non ha completato il comando.", "it") + " Codice di errore: 2. Lo strumento ha risposto: «boom».";
        const std::string english =
            L10n::tr("macOS non ha completato il comando.", "en") + " Error code: 2. The tool said: “boom”.";
        L10n::setPreferredLanguagesOverride({"it"});
        ASSERT_FALSE(model.activities().empty());
        EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::failed);
        EXPECT_EQ(model.activities()[0].detailIn("it"), italian);
        EXPECT_EQ(model.activities()[0].detailIn("en"), english);
        EXPECT_EQ(model.statusMessage(), std::string(written) == "it" ? italian : english);
    }
}

TEST(AppModelMaintenance, RunningWhileAScanRunsDoesNothing) {
    ModelHarness harness;
    FakeMaintenance maintenance;
    AppModel& model = makeModel(harness, maintenance);
    Gate held;
    harness.track(held);
    ASSERT_TRUE(AppModelTesting::startScan(model, [&held](std::stop_token stop) { return held.wait(stop); }));
    for (const MaintenanceTaskID task : kAllMaintenanceTaskIDs) model.runMaintenance(task);
    spinLoop();
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Analisi…"));
    EXPECT_TRUE(maintenance.calls.empty());
    held.open();
    harness.waitIdle();
    EXPECT_TRUE(model.maintenanceResults().empty());
}

}  // namespace appModelMaintenanceTests
}  // namespace
}  // namespace corvane
