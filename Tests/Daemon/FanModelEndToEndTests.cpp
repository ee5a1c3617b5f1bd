// The fan modes through the whole road: the application model, the helper client, the service
// manager's launcher and the daemon program writing the demo Mac's fan key store.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include <QCoreApplication>

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"
#include "Daemon/DaemonTestSupport.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "Support/ScopedMacRoot.h"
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



TEST(FanModelEndToEndTests, CoolHoldsTheDemoFansAndAutomaticGivesThemBack) {
    application();
    HelperMac mac;
    const auto made = mac.makeSmallDemo();
    ASSERT_EQ(made.status, 0) << made.error;
    const testing::ScopedMacRoot root(mac.root());
    const testing::ModelProcessSettings settings(HelperMac::administratorGroup());
    testing::TempDir state("corvane-fans-e2e");
    ASSERT_EQ(::chown(state.path().c_str(), HelperMac::administratorUID(), HelperMac::administratorGID()), 0);

    const auto defaults = std::make_shared<UserDefaults>(state / "defaults.json");
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = false;
    dependencies.defaults = defaults;
    dependencies.scanner = std::make_shared<DiskScanner>();
    dependencies.privilegedHelperController =
        std::make_shared<PrivilegedHelperController>(PrivilegedHelperController::Bundle::read(HelperMac::bundle()), defaults);
    AppModel model(std::move(dependencies));

    model.enablePrivilegedHelper();
    ASSERT_TRUE(pumpUntil([&] { return !model.isWorking(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(model.hasCurrentPrivilegedHelper()) << model.statusMessage().value_or("");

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

}  // namespace fanModelEndToEndTests
}  // namespace
}  // namespace corvane
