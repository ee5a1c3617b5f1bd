// The fan modes through the whole road: the application model, the helper client, the service
// manager's launcher and the daemon program writing the demo Mac's fan key store; then the fan
// sheet on the same road: "Fresco" pressed in the sheet turns the key store's fans manual and the
// renewals hold them there, "Auto" hands them back, and a dropped helper connection ends the hold
// within the lease while the sheet says so.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceFanControls.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Kit/PlainButton.h"
#include "Daemon/DaemonTestSupport.h"
#include "Support/ScopedMacRoot.h"
#include "Support/Screenshots.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace fanModelEndToEndTests {

using testing::HelperMac;
using testing::pumpUntil;

QCoreApplication& application() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "CorvaneTests_Daemon";
    static char* argv[] = {name, nullptr};
    static QCoreApplication made(argc, argv);
    return made;
}


// The small demo Mac as its root, the real helper enabled through the service manager's
// launcher, and the model on the real scanner with the helper's controller.
struct FanRig {
    void start() {
        const auto made = mac.makeSmallDemo();
        ASSERT_EQ(made.status, 0) << made.error;
        root.emplace(mac.root());
        ASSERT_EQ(::chown(state.path().c_str(), HelperMac::administratorUID(), HelperMac::administratorGID()), 0);
        const auto defaults = std::make_shared<UserDefaults>(state / "defaults.json");
        AppModel::Dependencies dependencies;
        dependencies.loadInitialState = false;
        dependencies.defaults = defaults;
        dependencies.scanner = std::make_shared<DiskScanner>();
        dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
            PrivilegedHelperController::Bundle::read(HelperMac::bundle()), defaults);
        model = std::make_unique<AppModel>(std::move(dependencies));
        model->enablePrivilegedHelper();
        ASSERT_TRUE(pumpUntil([&] { return !model->isWorking(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(model->hasCurrentPrivilegedHelper()) << model->statusMessage().value_or("");
    }

    HelperMac mac;
    testing::ModelProcessSettings settings{HelperMac::administratorGroup()};
    testing::TempDir state{"corvane-fans-e2e"};
    std::optional<testing::ScopedMacRoot> root;
    std::unique_ptr<AppModel> model;  // last: it goes first
};

TEST(FanModelEndToEndTests, CoolHoldsTheDemoFansAndAutomaticGivesThemBack) {
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    application();
    FanRig rig;
    rig.start();
    if (::testing::Test::HasFatalFailure()) return;
    AppModel& model = *rig.model;
    HelperMac& mac = rig.mac;

    // As an administrator of this Mac, as the application runs.
    const testing::ScopedEffectiveUser administrator(HelperMac::administratorUID(), HelperMac::administratorGID());
    ASSERT_TRUE(administrator.switched());
    model.refreshDeviceStatus();
    ASSERT_TRUE(pumpUntil([&] { return model.deviceStatus().has_value() && !model.isRefreshingDeviceStatus(); },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(model.deviceStatus()->fans.has_value());
    ASSERT_TRUE(model.deviceStatus()->fans->supportsControl);

    const SmcKeyStore fans = mac.keyStore();
    ASSERT_EQ(fans.number("F0md"), 0);
    model.setDeviceFanMode(DeviceFanMode::cool);
    ASSERT_TRUE(pumpUntil([&] { return !model.isApplyingFanMode(); }, std::chrono::seconds(20)));
    EXPECT_EQ(model.activeFanMode(), DeviceFanMode::cool) << model.fanControlMessage().value_or("");
    EXPECT_EQ(fans.number("F0md"), 1);
    EXPECT_EQ(fans.number("F1md"), 1);

    model.setDeviceFanMode(DeviceFanMode::automatic);
    ASSERT_TRUE(pumpUntil([&] { return !model.isApplyingFanMode(); }, std::chrono::seconds(20)));
    EXPECT_EQ(model.activeFanMode(), DeviceFanMode::automatic);
    EXPECT_FALSE(model.fanControlMessage().has_value());
    EXPECT_EQ(fans.number("F0md"), 0);
    EXPECT_EQ(fans.number("F1md"), 0);
    // The snapshot taken after the change reads the fans automatic again.
    ASSERT_TRUE(pumpUntil([&] { return !model.isRefreshingDeviceStatus(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(model.deviceStatus()->fans.has_value());
    for (const auto& reading : model.deviceStatus()->fans->readings) EXPECT_NE(reading.mode, 1) << reading.id;
}

TEST(FanModelEndToEndTests, TheSheetsFrescoHoldsTheFansUnderRenewalsAutoAndADroppedHelperGiveThemBack) {
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    // Widgets need a QApplication: under ctest every test runs in a process of its own.
    std::unique_ptr<QApplication> made;
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "CorvaneTests_Daemon";
        static char* argv[] = {name, nullptr};
        made = std::make_unique<QApplication>(argc, argv);
    } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        GTEST_SKIP() << "another test of this run made a QCoreApplication";
    }
    FanRig rig;
    rig.start();
    if (::testing::Test::HasFatalFailure()) return;
    AppModel& model = *rig.model;
    HelperMac& mac = rig.mac;

    const testing::ScopedEffectiveUser administrator(HelperMac::administratorUID(), HelperMac::administratorGID());
    ASSERT_TRUE(administrator.switched());
    ui::DeviceStatusView dashboard(model, false);
    dashboard.resize(1240, 790);
    dashboard.show();
    model.refreshDeviceStatus();
    ASSERT_TRUE(pumpUntil([&] { return model.deviceStatus().has_value() && !model.isRefreshingDeviceStatus(); },
                          std::chrono::seconds(60)));
    dashboard.openDetail(ui::DeviceMetricKind::fan);
    ASSERT_NE(dashboard.detailSheet(), nullptr);
    ui::DeviceFanControls* panel = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (panel = dashboard.detailSheet()->findChild<ui::DeviceFanControls*>()) != nullptr; },
                          std::chrono::seconds(10)));
    panel->refreshNow();
    ASSERT_TRUE(panel->modeButton(DeviceFanMode::cool)->isEnabled()) << panel->statusLabel()->text().toStdString();

    const SmcKeyStore fans = mac.keyStore();
    const auto fanTile = [&] {
        dashboard.refreshNow();
        for (const auto& tile : dashboard.presentation()->tiles) {
            if (tile.kind == ui::DeviceMetricKind::fan) return tile.detail;
        }
        return std::string();
    };

    // Fresco: both fans manual, aimed at 65 % of their maximum (never below their minimum).
    panel->modeButton(DeviceFanMode::cool)->click();
    ASSERT_TRUE(pumpUntil([&] { return model.activeFanMode() == DeviceFanMode::cool && !model.isApplyingFanMode(); },
                          std::chrono::seconds(20)))
        << model.fanControlMessage().value_or("");
    for (const char* fan : {"F0", "F1"}) {
        const std::string prefix(fan);
        EXPECT_EQ(fans.number(prefix + "md"), 1) << fan;
        const double minimum = fans.number(prefix + "Mn"), maximum = fans.number(prefix + "Mx");
        EXPECT_GE(fans.number(prefix + "Tg") + 1, std::max(minimum, 0.65 * maximum)) << fan;
    }
    // The 15-second lease outlives itself on renewals.
    const auto held = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    EXPECT_FALSE(pumpUntil([&] { return fans.number("F0md") != 1 || model.fanControlMessage().has_value(); },
                           std::chrono::seconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now(), held);
    EXPECT_EQ(fanTile(), "Fresco");
    panel->refreshNow();
    EXPECT_TRUE(panel->presentation().modes[1].selected);
    dashboard.detailSheet()->grab().save(testing::screenshotPath("device-fan-sheet-fresco.png"));

    // Auto: back to automatic control.
    panel->modeButton(DeviceFanMode::automatic)->click();
    ASSERT_TRUE(pumpUntil([&] { return model.activeFanMode() == DeviceFanMode::automatic && !model.isApplyingFanMode(); },
                          std::chrono::seconds(20)));
    EXPECT_EQ(fans.number("F0md"), 0);
    EXPECT_EQ(fans.number("F1md"), 0);

    // Fresco again, once the sheet has the fans' new reading (until then they read as held by
    // another program), then the helper's connection goes: the helper restores the fans and the
    // next renewal fails, well within one lease.
    ASSERT_TRUE(pumpUntil(
        [&] {
            panel->refreshNow();
            return !model.isRefreshingDeviceStatus() && panel->modeButton(DeviceFanMode::cool)->isEnabled();
        },
        std::chrono::seconds(60)))
        << panel->statusLabel()->text().toStdString();
    panel->modeButton(DeviceFanMode::cool)->click();
    ASSERT_TRUE(pumpUntil([&] { return model.activeFanMode() == DeviceFanMode::cool && !model.isApplyingFanMode(); },
                          std::chrono::seconds(20)));
    ASSERT_EQ(fans.number("F0md"), 1);
    model.privilegedHelper()->client()->disconnect();
    const std::string ended = "La regolazione manuale delle ventole è terminata.";
    EXPECT_TRUE(pumpUntil(
        [&] {
            panel->refreshNow();
            return fans.number("F0md") == 0 && fans.number("F1md") == 0 &&
                   panel->statusLabel()->text().toStdString() == ended;
        },
        std::chrono::seconds(17)))
        << panel->statusLabel()->text().toStdString();
    EXPECT_EQ(model.activeFanMode(), DeviceFanMode::automatic);
    dashboard.detailSheet()->grab().save(testing::screenshotPath("device-fan-sheet-ended.png"));
    dashboard.detailSheet()->reject();
}

}  // namespace fanModelEndToEndTests
}  // namespace
}  // namespace corvane
