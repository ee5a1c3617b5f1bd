// The demo Mac's stateful tools are data that our stand-ins read and change: with every program
// of the demo Mac replaced by one that records its runs, the traffic sheet, Time Machine's
// snapshots, the simulators, the permissions, the launch jobs, the disks, Spotlight and the code
// signatures still answer, and the record stays empty.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationDiscovery.h"
#include "Corvane/Device/NetworkTrafficMonitor.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Privacy/CodeSignatureAssessment.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMacFixture.h"
#include "Support/FakeTool.h"

namespace corvane {
namespace {
namespace demoMacToolsAreDataTests {

namespace fs = std::filesystem;

class DemoMacToolsAreData : public testing::DemoMacFixture<2> {
protected:
    void TearDown() override {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root_ + "/private/var/run/io.corvane.demo", error)) {
            try {
                const int pid = std::stoi(testing::readFile(entry.path().string()));
                if (pid > 1) ::kill(pid, SIGTERM);
            } catch (const std::exception&) {
            }
        }
        DemoMacFixture::TearDown();
    }
};

TEST_F(DemoMacToolsAreData, NoProgramOfTheDemoMacRunsWhileItsStatefulToolsAnswer) {
    testing::TempDir outside("corvane-recorder");
    const std::string record = outside / "ran.log";
    // Every program of the demo Mac (any executable file) now only records that it ran.
    std::size_t replaced = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0111) == 0) continue;
        testing::writeShellScript(entry.path().string(), "echo \"$0 $*\" >> " + testing::shellQuoted(record));
        ++replaced;
    }
    ASSERT_GT(replaced, 0u);
    const CommandRunnerFunction processes = defaultCommandRunner();

    // The traffic of the demo's applications and services, from the agents our nettop starts.
    NetworkTrafficMonitor monitor;
    (void)monitor.sample();
    const NetworkTrafficSnapshot traffic = monitor.sample();
    ASSERT_EQ(traffic.state, NetworkTrafficState::available) << traffic.diagnostic.value_or("");
    std::set<std::string> rows;
    for (const NetworkAppTraffic& row : traffic.entries) rows.insert(row.displayName);
    EXPECT_EQ(rows, (std::set<std::string>{"Mail", "Musica", "News", "apsd", "nsurlsessiond", "mDNSResponder"}));

    // Time Machine: three snapshots, one deleted and remembered.
    DiskScanner scanner;
    const std::vector<TimeMachineSnapshot> snapshots = scanner.scanTimeMachineSnapshots();
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_TRUE(scanner.deleteTimeMachineSnapshot(snapshots.front()).succeeded);
    EXPECT_EQ(scanner.scanTimeMachineSnapshots().size(), 2u);

    // The simulators, the permissions, the launch jobs and the disks.
    const CommandResult runtimes = runMacTool(processes, "/usr/bin/xcrun", {"simctl", "runtime", "list", "-j"}, 30);
    ASSERT_EQ(runtimes.status, 0) << runtimes.error;
    EXPECT_EQ(DiskScanner::simulatorRuntimeRecords(runtimes.output).size(), 3u);
    const CommandResult reset = runMacTool(processes, "/usr/bin/tccutil", {"reset", "Camera", "us.zoom.xos"}, 30);
    EXPECT_EQ(reset.status, 0) << reset.error;
    EXPECT_EQ(runMacTool(processes, "/bin/launchctl", {"bootout", "gui/0", "/x.plist"}, 30).status, 0);
    const CommandResult disks = runMacTool(processes, "/usr/sbin/diskutil", {"list", "-plist"}, 30);
    EXPECT_EQ(disks.status, 0) << disks.error;
    EXPECT_NE(disks.output.find("/Volumes/Archivio Foto"), std::string::npos);

    // Spotlight's applications, and their code signatures (through processes, not answered here).
    ApplicationDiscovery::Environment discovery = ApplicationDiscovery::Environment::current();
    const auto applications = ApplicationDiscovery::spotlightApplications(root_ + "/Applications", discovery);
    ASSERT_TRUE(applications);
    EXPECT_GE(applications->size(), 10u);
    ApplicationItem safari;
    safari.path = root_ + "/Applications/Safari.app";
    safari.name = "Safari";
    (void)CodeSignatureAssessment::assess(safari, processes, "en");

    EXPECT_FALSE(fs::exists(record)) << testing::readFile(record);
}

}  // namespace demoMacToolsAreDataTests
}  // namespace
}  // namespace corvane
