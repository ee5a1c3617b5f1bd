// The model's going while its scans and plain tasks wait on engines (a window closed during a
// maintenance run, a removal or a scan): a wait that takes a stop is stopped with the model, and
// a task whose wait ends afterwards touches nothing of it. What a task would do to a dead model
// shows in what outlives it: the stored activity log and the fake scanner's calls. (A write
// through the dead model may also crash; under AddressSanitizer it always fails here.)
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Corvane/Shared/Error.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
namespace appModelTaskLifetimeTests {

using testing::Gate;
using testing::largeFileItem;
using testing::ModelHarness;
using testing::row;
using testing::spinLoop;
using testing::waitUntil;

struct Case {
    const char* name;
    bool stoppedWithTheModel;  // the held wait sees the model's stop
    // Fills the harness before the model is made; the gate holds the engine's answer.
    std::function<void(ModelHarness&, Gate&)> arrange;
    std::function<void(AppModel&, Gate&)> act;
};

std::optional<nlohmann::json> storedActivities(const ModelHarness& harness) {
    return harness.defaults->value(AppModel::activityDefaultsKey);
}

// A maintenance operation held at the gate; `honoursStop` passes the run's stop to the wait (as
// the real run does for its tool), else the tool ends only when the gate opens.
AppModel::Operation<MaintenanceResult, MaintenanceTaskID, std::stop_token> heldMaintenance(Gate gate, bool honoursStop) {
    return [gate, honoursStop](MaintenanceTaskID task, std::stop_token stop) mutable -> QCoro::Task<MaintenanceResult> {
        const std::stop_token held = honoursStop ? stop : std::stop_token{};  // named first: g++ 12 and temporaries in co_await
        co_await gate.wait(held);
        co_return MaintenanceResult::make(task, StatusOutcome::failed, "Terminato dal segnale 9.");
    };
}

TEST(AppModelTaskLifetime, ATaskWaitingWhenTheModelGoesEndsWithoutTouchingIt) {
    TimeMachineSnapshot snapshot;
    snapshot.identifier = "com.apple.TimeMachine.2026-03-14-100000.local";
    StartupItem agent;
    agent.path = "/Users/anna/Library/LaunchAgents/com.example.agent.plist";
    const std::vector<Case> cases = {
        {"a maintenance run", true,
         [](ModelHarness& harness, Gate& gate) { harness.operations.maintenanceOperation = heldMaintenance(gate, true); },
         [](AppModel& model, Gate&) { model.runMaintenance(MaintenanceTaskID::dnsCache); }},
        {"a maintenance run whose tool ignores the stop", false,
         [](ModelHarness& harness, Gate& gate) { harness.operations.maintenanceOperation = heldMaintenance(gate, false); },
         [](AppModel& model, Gate&) { model.runMaintenance(MaintenanceTaskID::dnsCache); }},
        {"the disk check under the scan runner", true,
         [](ModelHarness& harness, Gate& gate) { harness.operations.maintenanceOperation = heldMaintenance(gate, true); },
         [](AppModel& model, Gate&) { model.runMaintenance(MaintenanceTaskID::verifyDisk); }},
        {"a scan that stops when asked", true, {},
         [](AppModel& model, Gate& gate) {
             AppModelTesting::startScan(model, [gate](std::stop_token stop) mutable -> QCoro::Task<> {
                 co_await gate.wait(stop);
             });
         }},
        {"a scan whose work fails after the model went", false, {},
         [](AppModel& model, Gate& gate) {
             AppModelTesting::startScan(model, [gate](std::stop_token) mutable -> QCoro::Task<> {
                 co_await gate.wait();
                 throw Error::posix(EIO);
             });
         }},
        {"a cleanup removal", false,
         [](ModelHarness& harness, Gate& gate) {
             harness.operations.cleanupRemovalOperation = [gate](std::vector<std::string>) mutable -> QCoro::Task<CleanupRemovalResult> {
                 co_await gate.wait();
                 throw Error::posix(EACCES);
             };
         },
         [](AppModel& model, Gate&) {
             AppModelTesting::setCleanupItems(model, {row("/Users/anna/Library/Caches/com.example", 4'096)});
             model.setSelectedCleanupIDs({"/Users/anna/Library/Caches/com.example"});
             model.trashSelectedCleanup();
         }},
        {"a large file's move to the Trash", false,
         [](ModelHarness& harness, Gate& gate) { harness.scanner->gates["trash"] = &gate; },
         [](AppModel& model, Gate&) { model.trashLargeFile(largeFileItem("/Users/anna/Movies/Vacanze.mov", 900'000'000)); }},
        {"a snapshot deletion", false,
         [](ModelHarness& harness, Gate& gate) {
             harness.operations.snapshotDeletionOperation = [gate](TimeMachineSnapshot) mutable -> QCoro::Task<MaintenanceResult> {
                 co_await gate.wait();
                 co_return MaintenanceResult::make(MaintenanceTaskID::verifyDisk, StatusOutcome::failed, "Istantanea non rimossa.");
             };
         },
         [snapshot](AppModel& model, Gate&) { model.deleteSnapshot(snapshot); }},
        {"a removal of background items", false,
         [](ModelHarness& harness, Gate& gate) { harness.scanner->gates["removeStartupItems"] = &gate; },
         [agent](AppModel& model, Gate&) { model.removeStartupItems({agent}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        Gate gate;
        harness.track(gate);
        if (c.arrange) c.arrange(harness, gate);
        AppModel& model = harness.make();
        c.act(model, gate);
        ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
        const std::optional<nlohmann::json> activitiesBefore = storedActivities(harness);
        const std::vector<std::string> callsBefore = harness.scanner->calls;

        harness.model.reset();
        EXPECT_EQ(gate.waiting(), c.stoppedWithTheModel ? 0 : 1) << "the wait sees the model's stop";
        gate.open();
        spinLoop(20);
        EXPECT_EQ(storedActivities(harness), activitiesBefore) << "a task logged through its dead model";
        EXPECT_EQ(harness.scanner->calls, callsBefore) << "a task went on after its model";
    }
}

}  // namespace appModelTaskLifetimeTests
}  // namespace
}  // namespace corvane
