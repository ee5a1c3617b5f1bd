// A Mac root is data, end to end: over a demo Mac whose every executable file is replaced by one
// that records its runs in a log outside it, the device status snapshot, the maintenance tasks
// that go through the runner, the network test, getconf's folders and the Wi-Fi list all show the
// demo's figures and rows, read by our stand-ins from the demo's data, and the log stays empty:
// no program of the Mac root ran, nor does one when a runner is handed it directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Device/InProcessToolAnswers.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/L10n.h"
#include "Support/DemoMacFixture.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"
#include "TemperatureSensors/TemperatureSensors.h"

namespace corvane {
namespace {
namespace macRootIsDataTests {

namespace fs = std::filesystem;

// A demo Mac of its own (another scale than the other suites'), since its programs are replaced.
using DemoMacOfRecorders = testing::DemoMacFixture<3>;

TEST_F(DemoMacOfRecorders, NoProgramOfTheMacRootRunsAndEveryReadingIsStillThere) {
    const std::string tools = std::string(CORVANE_APP_CONTENTS) + "/Library/Tools";
    if (::access((tools + "/CorvaneMacTools").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    L10n::setPreferredLanguagesOverride({"it"});
    const testing::TempDir outside("corvane-mac-root-runs");
    const std::string log = outside / "runs.log";
    std::vector<std::string> replaced;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0) continue;
        replaced.push_back(entry.path().string());
    }
    ASSERT_FALSE(replaced.empty()) << "the demo's applications have programs";
    for (const std::string& program : replaced) {
        fs::remove(program);
        testing::writeShellScript(program, "echo \"$0\" >> " + testing::shellQuoted(log));
    }

    const std::string previous = ToolPaths::macToolsFolder();
    ToolPaths::setMacToolsFolder(tools);
    const sensors::ScopedSources standard({});
    const CommandRunnerFunction runner = InProcessToolAnswers::answering(defaultCommandRunner());

    // The device status snapshot: the demo's recorded MacBook.
    DiskScanner::Dependencies dependencies;
    dependencies.runCommand = runner;
    DiskScanner scanner(dependencies);
    const DeviceStatusSnapshot snapshot = scanner.deviceStatusSnapshot();
    EXPECT_EQ(snapshot.computerName.rfind("MacBook Pro di ", 0), 0u) << snapshot.computerName;
    EXPECT_EQ(snapshot.hardware, (DeviceHardwareIdentity{"MacBook Pro", "Mac15,6", "Apple M3 Pro"}));
    ASSERT_TRUE(snapshot.battery);
    EXPECT_EQ(snapshot.battery->percentage, 87);
    ASSERT_TRUE(snapshot.memory);
    EXPECT_EQ(snapshot.memory->totalBytes, 19327352832);
    ASSERT_TRUE(snapshot.network);
    EXPECT_EQ(snapshot.network->displayName, "Casa Bianchi");
    EXPECT_TRUE(snapshot.protection.gatekeeperEnabled);

    // The maintenance tasks that go through the runner, and the network test.
    const DeviceMaintenance maintenance(runner);
    for (const MaintenanceTaskID task :
         {MaintenanceTaskID::dnsCache, MaintenanceTaskID::quickLook, MaintenanceTaskID::launchServices}) {
        const MaintenanceResult result = maintenance.runMaintenance(task);
        EXPECT_TRUE(result.succeeded) << DeviceMaintenance::title(task) << ": " << result.message;
    }
    const DeviceNetworkTestResult network = maintenance.testNetworkQuality();
    EXPECT_DOUBLE_EQ(network.downloadMegabitsPerSecond, 412.863544);
    EXPECT_EQ(network.responsiveness, 1834);

    // getconf's per-user folder, and the remembered Wi-Fi networks.
    const CommandResult cache = runMacTool(runner, "/usr/bin/getconf", {"DARWIN_USER_CACHE_DIR"}, 10);
    EXPECT_EQ(cache, (CommandResult{0, runtimeFolder_ + "/C/\n", ""}));
    const std::vector<WiFiPrivacyEntry> networks =
        PreferredWifiNetworks::list({runner, &DiskScanner::wifiInterface}).networks;
    ASSERT_FALSE(networks.empty());
    EXPECT_EQ(networks[0].name, "Casa Bianchi");

    // Handed a program of the Mac root directly, every runner refuses it.
    for (const std::string& program : replaced) {
        const CommandResult run = runner(program, {}, 10, {});
        ASSERT_EQ(run, (CommandResult{kCommandLaunchFailed, {}, L10n::format(ToolPaths::kInsideMacRootMessage, program)}))
            << program;
    }
    ToolPaths::setMacToolsFolder(previous);

    EXPECT_FALSE(fs::exists(log)) << testing::readFile(log);
}

}  // namespace macRootIsDataTests
}  // namespace
}  // namespace corvane
