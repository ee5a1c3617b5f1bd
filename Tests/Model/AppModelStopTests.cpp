// A stopped scan never leaves the model stuck: every scan of the four live sections (cleanup,
// files, applications, space map) is stopped at each of its awaits in turn, and afterwards the
// model is idle with the stop reported, and every start action of the four sections starts its
// work again and finishes.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
namespace stopTests {

using testing::Gate;
using testing::ModelHarness;
using testing::waitUntil;

// Every await of the scans, in order: the fake scanner's calls and the fake operations. The
// await numbered `holdAt` (counted from the last reset) waits for `gate`.
struct Awaits {
    std::vector<std::string> names;
    std::optional<std::size_t> holdAt;
    Gate gate;

    QCoro::Task<> enter(std::string name, std::stop_token stop) {
        names.push_back(std::move(name));
        if (holdAt && names.size() - 1 == *holdAt) co_await gate.wait(stop);
    }
};

struct Start {
    const char* name;
    std::function<void(AppModel&)> action;
};

ApplicationItem lumenEditor() {
    ApplicationItem application;
    application.path = "/Applications/Lumen Editor.app";
    application.name = "Lumen Editor";
    application.bundleIdentifier = "com.lumenapps.editor";
    return application;
}

// The start buttons of the four sections, as model actions.
const std::vector<Start>& starts() {
    static const std::vector<Start> list{
        {"Analizza (cleanup)", [](AppModel& model) { model.scanCleanup(); }},
        {"Aggiungi installer", [](AppModel& model) { model.scanInstallers("/r/Downloads"); }},
        {"Analizza la cartella Inizio (files)", [](AppModel& model) { model.scanClutter("/r"); }},
        {"Cerca duplicati", [](AppModel& model) { model.scanDuplicates("/r"); }},
        {"Leggi le applicazioni", [](AppModel& model) { model.loadApplications(); }},
        {"Cerca installer", [](AppModel& model) { model.scanApplicationInstallers(); }},
        {"Controlla aggiornamenti", [](AppModel& model) { model.scanApplicationUpdates(); }},
        {"Disinstalla (review)", [](AppModel& model) { model.reviewApplicationRemoval(lumenEditor()); }},
        {"Analizza Macintosh HD", [](AppModel& model) { model.scanSpace("/"); }},
    };
    return list;
}

class AppModelStopTests : public ::testing::Test {
protected:
    // A harness whose scanner calls and operations all pass through `awaits`.
    std::unique_ptr<ModelHarness> makeHarness(Awaits& awaits) {
        auto harness = std::make_unique<ModelHarness>();
        harness->track(awaits.gate);
        harness->scanner->onCall = [&awaits](const std::string& name, std::stop_token stop) {
            return awaits.enter(name, stop);
        };
        harness->scanner->largeFiles = {testing::largeFileItem("/r/big.mov", 60'000'000)};
        AppModel::Operations& ops = harness->operations;
        ops.cleanupScanOperation = [&awaits](std::stop_token stop) -> QCoro::Task<CleanupScanResult> {
            co_await awaits.enter("cleanupScan", stop);
            co_return testing::scanResult({testing::row("/r/Library/Caches/a", 10)});
        };
        ops.applicationScanOperation = [&awaits](std::stop_token stop) -> QCoro::Task<ApplicationInventoryReading> {
            co_await awaits.enter("applicationScan", stop);
            ApplicationInventoryReading reading;
            reading.applications = {lumenEditor()};
            co_return reading;
        };
        ops.residualScanOperation = [&awaits](ApplicationItem, std::stop_token stop) -> QCoro::Task<ApplicationResidualScan> {
            co_await awaits.enter("residualScan", stop);
            co_return ApplicationResidualScan{};
        };
        ops.applicationUpdateScanOperation = [&awaits](std::vector<ApplicationItem>,
                                                       std::stop_token stop) -> QCoro::Task<ApplicationUpdateScanResult> {
            co_await awaits.enter("updateScan", stop);
            co_return ApplicationUpdateScanResult{};
        };
        harness->make();
        return harness;
    }
};

TEST_F(AppModelStopTests, AScanStoppedAtAnyAwaitLeavesEveryStartButtonWorking) {
    for (const Start& scan : starts()) {
        // First the scan's awaits, without a stop.
        std::size_t count = 0;
        {
            Awaits awaits;
            auto harness = makeHarness(awaits);
            scan.action(*harness->model);
            harness->waitIdle();
            count = awaits.names.size();
            ASSERT_GE(count, 1U) << scan.name;
        }
        for (std::size_t held = 0; held < count; ++held) {
            SCOPED_TRACE(std::string(scan.name) + ", stopped at await " + std::to_string(held));
            Awaits awaits;
            awaits.holdAt = held;
            auto harness = makeHarness(awaits);
            AppModel& model = *harness->model;
            scan.action(model);
            ASSERT_TRUE(waitUntil([&] { return awaits.gate.waiting() == 1; })) << "never reached the await";
            model.stopScan();
            // An engine call without a stop token still ends; a stoppable one ends at the stop.
            awaits.gate.open();
            harness->waitIdle();
            EXPECT_FALSE(model.isScanning());
            EXPECT_FALSE(model.isStoppingScan());
            EXPECT_FALSE(AppModelTesting::hasScanTask(model));
            EXPECT_FALSE(model.workOperation().has_value());
            EXPECT_TRUE(model.scanWasStopped());
            EXPECT_EQ(model.statusMessage(), "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.");

            awaits.holdAt.reset();
            for (const Start& next : starts()) {
                SCOPED_TRACE(std::string("then ") + next.name);
                const std::size_t before = awaits.names.size();
                // "Leggi le applicazioni" reads only while none are listed (its button shows only then).
                const bool expectsWork = !(std::string_view(next.name) == "Leggi le applicazioni" && !model.applications().empty());
                next.action(model);
                EXPECT_EQ(model.isWorking(), expectsWork);
                harness->waitIdle();
                if (expectsWork) {
                    EXPECT_GT(awaits.names.size(), before) << "the work never ran";
                }
                EXPECT_FALSE(model.isWorking());
                EXPECT_FALSE(model.scanWasStopped());
            }
        }
    }
}

}  // namespace stopTests
}  // namespace
}  // namespace corvane
