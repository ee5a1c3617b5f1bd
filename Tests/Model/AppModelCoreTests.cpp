// Construction, start-up loads, observers and the helper re-announcement.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelCoreTests {

using testing::Gate;
using testing::ModelHarness;
using testing::row;
using testing::spinLoop;
using testing::waitUntil;

// Builds a startup item that differs from others only by its path; domain and label are fixed, so
// a test that needs several rows tells them apart by path alone.
StartupItem startupItem(std::string path) {
    StartupItem item;
    item.path = std::move(path);
    item.domain = "user";
    item.label = "demo";
    return item;
}

// Builds a login item whose identifier is the name with the "io.demo." prefix: loginItem("Demo")
// gives identifier "io.demo.Demo", name "Demo" and a fixed application path.
LoginItem loginItem(std::string name) {
    LoginItem item;
    // The identifier reads `name` before the next line moves from it; swapping the two lines would
    // build the identifier from a moved-from string.
    item.identifier = "io.demo." + name;
    item.name = std::move(name);
    item.path = "/Applications/Demo.app";
    return item;
}

// Records the publication order of the four start-up values.
void recordStartupOrder(AppModel& model, std::vector<std::string>& order) {
    // Each lambda appends a tag when its signal fires, so the vector ends up in the order the
    // model emitted the four signals. They capture `order` by reference, so it must stay alive for
    // as long as these signals can fire.
    QObject::connect(&model, &AppModel::diskChanged, [&] { order.push_back("disk"); });
    QObject::connect(&model, &AppModel::startupItemsChanged, [&] { order.push_back("startupItems"); });
    QObject::connect(&model, &AppModel::loginItemsChanged, [&] { order.push_back("loginItems"); });
    QObject::connect(&model, &AppModel::deviceStatusChanged, [&] { order.push_back("deviceStatus"); });
}

// The disk snapshot is held at a gate while the startup, login and device readings finish. The
// test checks that nothing is published until the disk arrives, and that the four values then come
// out in one fixed order.
TEST(AppModelStartup, PublishesInFixedOrderWhenTheDeviceReadingFinishesFirst) {
    ModelHarness harness;
    Gate diskGate;
    harness.track(diskGate);
    // The fake scanner's diskSnapshot call waits at this gate until the test opens it.
    harness.scanner->gates["diskSnapshot"] = &diskGate;
    harness.scanner->startupItems = {startupItem("/Library/LaunchAgents/io.demo.plist")};
    // The login list is optional on the fake (the next test resets it to make the read throw), so
    // a vector is built and assigned explicitly.
    harness.scanner->loginItems = std::vector<LoginItem>{loginItem("Demo")};
    harness.scanner->device.computerName = "Demo Mac";

    // Passing true loads the initial state, which starts the four readings the test waits for.
    AppModel& model = harness.make(true);
    std::vector<std::string> order;
    recordStartupOrder(model, order);
    EXPECT_EQ(model.disk().volumeName, "Macintosh HD");  // placeholder until the snapshot

    // All four readings start together; the device reading is done while the disk is held.
    ASSERT_TRUE(waitUntil([&] { return harness.scanner->calls.size() == 4; }));
    // The fake records calls in the order they are made, so this also checks the order in which
    // the model starts the readings.
    EXPECT_EQ(harness.scanner->calls,
              (std::vector<std::string>{"diskSnapshot", "scanStartupItems", "scanLoginItems", "deviceStatusSnapshot"}));
    // Twenty loop turns give any queued publication time to run, so an early signal would show in
    // `order` here.
    spinLoop(20);
    EXPECT_TRUE(order.empty()) << "nothing may be published before the disk snapshot";
    EXPECT_FALSE(model.deviceStatus().has_value());

    diskGate.open();
    // The device status comes last in the publication order, so once it is set all four signals
    // have fired.
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"disk", "startupItems", "loginItems", "deviceStatus"}));
    EXPECT_EQ(model.disk().volumeName, "Demo HD");
    EXPECT_EQ(model.startupItems().size(), 1U);
    EXPECT_EQ(model.loginItems().size(), 1U);
    EXPECT_EQ(model.loginItemsReading().outcome, StatusOutcome::done);
    EXPECT_EQ(model.deviceStatus()->computerName, "Demo Mac");
    // The loads are no operation: no busy flag, no text.
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.statusMessage().has_value());
}

// A login read that throws leaves an empty list marked failed with a reason. It does not stop the
// device reading, and it sets no status line.
TEST(AppModelStartup, FailedLoginReadPublishesAnEmptyListAndTheRestGoesOn) {
    ModelHarness harness;
    harness.scanner->loginItems.reset();  // the read throws
    harness.scanner->device.computerName = "Demo Mac";
    AppModel& model = harness.make(true);
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    EXPECT_TRUE(model.loginItems().empty());
    // The empty list is told as not read, with the reason; a good read is told as done.
    EXPECT_EQ(model.loginItemsReading().outcome, StatusOutcome::failed);
    EXPECT_FALSE(model.loginItemsReading().reason.empty());
    EXPECT_FALSE(model.statusMessage().has_value());
    // Only the prompt-free read is made.
    EXPECT_EQ(std::count(harness.scanner->calls.begin(), harness.scanner->calls.end(), "scanLoginItems(prompt)"), 0);
}

// With false the model starts no readings and does not load the stored activity log, yet it still
// watches the helper's status.
TEST(AppModelStartup, WithoutInitialStateNothingIsReadButTheHelperIsObserved) {
    ModelHarness harness;
    // One well-formed activity record is stored under the model's key; because activities() stays
    // empty, even a valid record is not read without initial state.
    harness.defaults->set(AppModel::activityDefaultsKey,
                          R"([{"id":"7D3B0C5E-1111-4A4A-8B8B-000000000001","date":1.0,"title":"Pulizia",)"
                          R"("detail":"x","reclaimedBytes":1}])");
    AppModel& model = harness.make(false);
    int announced = 0;
    QObject::connect(&model, &AppModel::privilegedHelperChanged, [&] { ++announced; });
    spinLoop(20);
    EXPECT_TRUE(harness.scanner->calls.empty());
    EXPECT_TRUE(model.activities().empty());

    // The helper's status changes here, and the count is checked at once, before any loop turn has
    // run.
    harness.setHelper(PrivilegedServiceStatus::enabled);
    EXPECT_EQ(announced, 0) << "the model re-announces one loop turn later, not inside the change";
    spinLoop();
    // At least one, not exactly one: the test only requires that the announcement arrives after a
    // loop turn.
    EXPECT_GE(announced, 1);
}

// A section change clears the status line only when the section really changes and no task is
// running.
TEST(AppModelObservers, SectionChangeClearsTheStatusOnlyWhenIdleAndDifferent) {
    ModelHarness harness;
    AppModel& model = harness.make();

    AppModelTesting::setStatusMessage(model, "Testo");
    // Setting the section it already has counts as no change, so the message stays.
    model.setSection(AppSection::overview);  // the current value
    EXPECT_EQ(model.statusMessage(), "Testo");

    model.setSection(AppSection::cleanup);
    EXPECT_FALSE(model.statusMessage().has_value());
    EXPECT_EQ(model.section(), AppSection::cleanup);

    AppModelTesting::setStatusMessage(model, "Durante il lavoro");
    // With a task begun the model counts as busy: the section still changes, but the status text
    // survives.
    AppModelTesting::beginPlainTask(model);
    model.setSection(AppSection::activity);
    EXPECT_EQ(model.statusMessage(), "Durante il lavoro");
    EXPECT_EQ(model.section(), AppSection::activity);
    // Ends the task begun above, so each begin has its end.
    AppModelTesting::endPlainTask(model);
}

// Selection maps ids to rows in row order and skips unremovable rows and unknown ids. Reassigning
// the same rows still produces a new presentation and a single change signal.
TEST(AppModelObservers, CleanupRowsAndSelectionKeepTheDerivedState) {
    ModelHarness harness;
    AppModel& model = harness.make();
    CleanupItem locked = row("/Users/demo/Library/Caches/locked", 50);
    // Marked not removable with 50 bytes: if it were counted, the selected total below would be
    // 90, not 40.
    locked.isRemovable = false;
    AppModelTesting::setCleanupItems(model, {row("/Users/demo/Library/Caches/a", 10), locked,
                                             row("/Users/demo/Library/Caches/b", 30)});
    int itemSignals = 0;
    QObject::connect(&model, &AppModel::cleanupItemsChanged, [&] { ++itemSignals; });

    // Four ids are given in an order unlike the rows: b, the locked row, a, and a path that
    // matches no row.
    model.setSelectedCleanupIDs({"/Users/demo/Library/Caches/b", "/Users/demo/Library/Caches/locked",
                                 "/Users/demo/Library/Caches/a", "/nowhere"});
    ASSERT_EQ(model.selectedCleanupItems().size(), 2U);
    EXPECT_EQ(model.selectedCleanupItems()[0].path, "/Users/demo/Library/Caches/a");  // row order
    EXPECT_EQ(model.selectedCleanupItems()[1].path, "/Users/demo/Library/Caches/b");
    // Only a (10) and b (30) count, 10 + 30 = 40; the locked row's 50 bytes and "/nowhere" are
    // left out.
    EXPECT_EQ(model.selectedCleanupMeasurement().knownBytes, 40);
    EXPECT_EQ(model.selectedCleanupIDs().size(), 4U) << "ids of missing or locked rows stay in the set";

    // Assigning the same rows still renews the presentation and announces.
    const UUID before = model.cleanupPresentation().revision;
    AppModelTesting::setCleanupItems(model, model.cleanupItems());
    EXPECT_NE(model.cleanupPresentation().revision, before);
    EXPECT_EQ(model.cleanupPresentation().total.items.size(), 3U);
    // The counter was connected after the first assignment, and setSelectedCleanupIDs emitted none
    // of these signals, so the single signal comes from the reassignment at 155.
    EXPECT_EQ(itemSignals, 1);
}

// The status observer fires for every assignment, even of equal text, and clearing the working
// flag always drops the work operation.
TEST(AppModelObservers, StatusAndWorkingFlagObservers) {
    ModelHarness harness;
    AppModel& model = harness.make();
    int statusSignals = 0;
    QObject::connect(&model, &AppModel::statusMessageChanged, [&] { ++statusSignals; });

    AppModelTesting::setStatusMessage(model, "Uguale");
    AppModelTesting::setStatusMessage(model, "Uguale");
    EXPECT_EQ(statusSignals, 2) << "the status observer runs for an unchanged text too";

    // isWorking = false clears the operation even when the flag was already false.
    AppModelTesting::setWorkOperation(model, WorkOperation::modifying());
    AppModelTesting::setIsWorking(model, false);
    // The operation is dropped even though the flag was false before and after.
    EXPECT_FALSE(model.workOperation().has_value());
}

}  // namespace appModelCoreTests
}  // namespace
}  // namespace corvane
