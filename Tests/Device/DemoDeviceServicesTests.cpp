// The device services on the demo Mac, as a user of scripts/run meets them: the traffic of the
// demo's applications and services, the maintenance tools and the network test.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Device/DeviceVolumeAccess.h"
#include "Corvane/Device/NetworkTrafficMonitor.h"
#include "Corvane/Shared/L10n.h"
#include "Support/DemoMacFixture.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {

class DemoDeviceServices : public testing::DemoMacFixture<2> {
protected:
    // The network agents our nettop started: ended by their recorded identifiers.
    void TearDown() override {
        const std::string run = root_ + "/private/var/run/io.corvane.demo";
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(run, error)) {
            try {
                const int pid = std::stoi(testing::readFile(entry.path().string()));
                if (pid > 1) ::kill(pid, SIGTERM);
            } catch (const std::exception&) {
            }
        }
        DemoMacFixture::TearDown();
    }
};

TEST_F(DemoDeviceServices, TrafficOfTheDemoApplicationsAndServices) {
    NetworkTrafficMonitor monitor;
    // The first reading starts the demo's agents: they were not there before it, so they are
    // listed without rates.
    const NetworkTrafficSnapshot first = monitor.sample();
    EXPECT_EQ(first.state, NetworkTrafficState::available);
    EXPECT_EQ(first.diagnostic, "partial");
    EXPECT_EQ(first.entries.size(), 6u);

    const NetworkTrafficSnapshot snapshot = monitor.sample();
    ASSERT_EQ(snapshot.state, NetworkTrafficState::available) << snapshot.diagnostic.value_or("");
    EXPECT_FALSE(snapshot.diagnostic);
    std::map<std::string, NetworkAppTraffic> rows;
    for (const NetworkAppTraffic& row : snapshot.entries) rows[row.displayName] = row;
    for (const char* application : {"Mail", "Musica", "News"}) {
        ASSERT_TRUE(rows.contains(application)) << application;
        const NetworkAppTraffic& row = rows[application];
        EXPECT_FALSE(row.isSystemProcess);
        ASSERT_TRUE(row.applicationPath);
        EXPECT_EQ(MacRoot::current().macPath(*row.applicationPath).value_or("").rfind("/System/Applications/", 0), 0u);
        EXPECT_GT(row.downloadBytesPerSecond.value_or(0), 0) << application;
    }
    for (const char* service : {"apsd", "nsurlsessiond", "mDNSResponder"}) {
        ASSERT_TRUE(rows.contains(service)) << service;
        EXPECT_TRUE(rows[service].isSystemProcess) << "its executable lies in the Mac's system folders";
        EXPECT_FALSE(rows[service].applicationPath);
    }
    EXPECT_EQ(snapshot.entries.front().displayName, "Musica") << "the largest stream first";
}

// scripts/run starts the agents beside Corvane, as a Mac's daemons run before anyone looks, so
// the network sheet's first reading already has the applications and their rates.
TEST_F(DemoDeviceServices, AgentsStartedBeforehandAreInTheFirstReadingWithRates) {
    // As scripts/run starts them: the bundle's nettop, told the demo Mac.
    const testing::ProgramRun started = testing::runProgram(testing::BundleToolsFolder::path() + "/nettop",
                                                            {"--mac-root", root_, "--start-agents", "60"});
    ASSERT_EQ(started.status, 0) << started.error;
    EXPECT_EQ(started.output, "") << "it only starts them";

    NetworkTrafficMonitor monitor;
    const NetworkTrafficSnapshot first = monitor.sample();
    ASSERT_EQ(first.state, NetworkTrafficState::available) << first.diagnostic.value_or("");
    EXPECT_FALSE(first.diagnostic);
    ASSERT_EQ(first.entries.size(), 6u);
    for (const NetworkAppTraffic& row : first.entries) {
        EXPECT_GT(row.downloadBytesPerSecond.value_or(0), 0) << row.displayName;
    }
}

TEST_F(DemoDeviceServices, MaintenanceToolsAndTheNetworkTest) {
    L10n::setPreferredLanguagesOverride({"it"});
    const DeviceMaintenance maintenance;
    for (const MaintenanceTaskID task :
         {MaintenanceTaskID::dnsCache, MaintenanceTaskID::quickLook, MaintenanceTaskID::launchServices,
          MaintenanceTaskID::verifyDisk}) {
        const MaintenanceResult result = maintenance.runMaintenance(task);
        EXPECT_TRUE(result.succeeded) << toString(task) << ": " << result.message;
    }
    const DeviceNetworkTestResult test = maintenance.testNetworkQuality();
    EXPECT_NEAR(test.downloadMegabitsPerSecond, 412.86, 0.01);
    EXPECT_NEAR(test.uploadMegabitsPerSecond, 38.27, 0.01);
    EXPECT_EQ(test.responsiveness, 1834);
}

TEST_F(DemoDeviceServices, TheExternalDiskEjectsOnceNothingHoldsIt) {
    const auto volumes = DeviceExternalVolume::mounted();
    const auto archive = std::find_if(volumes.begin(), volumes.end(),
                                      [](const DeviceExternalVolume& volume) { return volume.name == "Archivio Foto"; });
    ASSERT_NE(archive, volumes.end());
    DeviceVolumeAccess access({});
    const DeviceVolumeAccess::EjectPlan plan = access.prepareEject(*archive);
    EXPECT_EQ(plan.mounts.size(), 1u);

    // A child with its working folder on the disk keeps it busy; diskutil names it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool entered = ::chdir(archive->id.mount.path.c_str()) == 0;
        (void)!::write(ready[1], entered ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    (void)!::read(ready[0], &answer, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const DeviceVolumeAccess::Ejection blocked = access.eject(plan);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(answer, 'y');
    ASSERT_EQ(blocked.kind, DeviceVolumeAccess::Ejection::Kind::blocked);
    EXPECT_TRUE(std::any_of(blocked.report.processes.begin(), blocked.report.processes.end(),
                            [&](const DeviceProcessUsage& row) { return row.processIdentifier == child; }));

    const DeviceVolumeAccess::Ejection ejected = access.eject(plan);
    EXPECT_EQ(ejected.kind, DeviceVolumeAccess::Ejection::Kind::ejected);
    EXPECT_FALSE(archive->isStillExternal()) << "the disk is gone from the demo's device state";
}

}  // namespace
}  // namespace corvane
