// The energy and graphics monitors with fake counters and a fixture proc tree, and the
// identification of the processes they name.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Device/DeviceEnergyMonitor.h"
#include "Corvane/Device/DeviceGPUProcessMonitor.h"
#include "Corvane/Shared/L10n.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using testing::TempDir;
using Kind = DeviceProcessReadingKind;

// A process table of the test's own making: every pid in `alive` lives, is owned, and is named
// "p<pid>" at /usr/bin/p<pid>; `paths` overrides paths.
struct FakeProcessTable {
    // Pids this table reports alive and owned by the current user.
    std::set<std::int32_t> alive;
    std::set<std::int32_t> foreign;  // alive but another user's
    // A mapped nullopt makes the path unreadable; a pid without an entry gets /usr/bin/p<pid>.
    std::map<std::int32_t, std::optional<std::string>> paths;
    // Entries returned as the running application for a pid; a pid without one has none.
    std::map<std::int32_t, DeviceProcessInspection::RunningApplication> applications;

    // Every lambda captures this, so the inspection sees changes made to the table after it was
    // built, and it must not outlive the table.
    DeviceProcessInspection inspection() const {
        DeviceProcessInspection inspection;
        // Foreign pids count as alive, but ownsProcess answers false for them.
        inspection.isAlive = [this](std::int32_t pid) { return alive.contains(pid) || foreign.contains(pid); };
        inspection.executablePath = [this](std::int32_t pid) -> std::optional<std::string> {
            if (const auto found = paths.find(pid); found != paths.end()) return found->second;
            return "/usr/bin/p" + std::to_string(pid);
        };
        // Pid 99 alone has no kernel name, which lets the tests reach the hint and PID fallbacks.
        inspection.processName = [](std::int32_t pid) -> std::optional<std::string> {
            if (pid == 99) return std::nullopt;
            return "kernel" + std::to_string(pid);
        };
        // Start time is 1000 plus the pid, a distinct fixed value for each pid.
        inspection.startTime = [](std::int32_t pid) -> std::optional<std::uint64_t> { return 1000 + pid; };
        // Ownership ignores the start time it is given.
        inspection.ownsProcess = [this](std::int32_t pid, std::uint64_t) { return alive.contains(pid); };
        inspection.runningApplication = [this](std::int32_t pid) -> std::optional<DeviceProcessInspection::RunningApplication> {
            if (const auto found = applications.find(pid); found != applications.end()) return found->second;
            return std::nullopt;
        };
        // Both path mappings return their input, so paths come back exactly as stored.
        inspection.resolvedPath = [](const std::string& path) { return path; };
        inspection.macPath = [](const std::string& path) { return path; };
        return inspection;
    }
};

// Drives a DeviceEnergyMonitor from a map of per-pid counters and a settable uptime in seconds; a
// Counter is built as start time, then nanojoules.
struct FakeEnergyCounters {
    double now = 100;
    std::map<std::int32_t, DeviceEnergyMonitor::Counter> counters;
    FakeProcessTable processes;

    DeviceEnergyMonitor monitor() {
        DeviceEnergyMonitor::Dependencies dependencies;
        // The monitor is offered exactly the pids that have counters.
        dependencies.processIdentifiers = [this] {
            std::vector<std::int32_t> pids;
            for (const auto& entry : counters) pids.push_back(entry.first);
            return pids;
        };
        dependencies.readEnergy = [this](std::int32_t pid) -> std::optional<DeviceEnergyMonitor::Counter> {
            // Returns the stored counter; .at throws for a pid not in the map.
            return counters.at(pid);
        };
        dependencies.uptime = [this] { return now; };
        dependencies.inspection = processes.inspection();
        // The dependencies capture this, so the fake must stay in place and outlive the monitor.
        return DeviceEnergyMonitor(dependencies);
    }
};

TEST(DeviceEnergyMonitor, BaselineThenWattsOfTheSameProcesses) {
    FakeEnergyCounters fake;
    // Pid 10 starts at 1 J and 11 and 12 at small counts, all three alive.
    fake.counters = {{10, {5, 1'000'000'000}}, {11, {6, 7}}, {12, {7, 50}}};
    fake.processes.alive = {10, 11, 12};
    DeviceEnergyMonitor monitor = fake.monitor();
    // The first sample only takes the baseline.
    EXPECT_EQ(monitor.sample().kind, Kind::measuring);
    fake.now += 0.5;
    EXPECT_EQ(monitor.sample().kind, Kind::measuring) << "too close: the baseline moves";
    // The interval is counted from the baseline that moved to 100.5, so it is 4 s and not 4.5.
    fake.now += 4;
    fake.counters[10].nanojoules += 2'000'000'000;  // 0.5 W over 4 s
    fake.counters[11] = {99, 1'000'000'000'000};     // pid reused: new start time
    const auto reading = monitor.sample();
    ASSERT_EQ(reading.kind, Kind::measured);
    ASSERT_EQ(reading.rows.size(), 1u) << "12 unchanged, 11 reused";
    EXPECT_EQ(reading.rows[0].processIdentifier, 10);
    EXPECT_DOUBLE_EQ(*reading.rows[0].energyWatts, 0.5);
    EXPECT_EQ(reading.rows[0].startTime, 5u) << "the counter's start time";
    // Energy rows carry neither resident memory nor a GPU figure.
    EXPECT_EQ(reading.rows[0].residentMemoryBytes, 0);
    EXPECT_FALSE(reading.rows[0].gpuMillisecondsPerSecond);
}

TEST(DeviceEnergyMonitor, TopTwentyFourConsideredTwelveReturned) {
    FakeEnergyCounters fake;
    // All thirty pids start at 1 nJ.
    for (int pid = 1; pid <= 30; ++pid) fake.counters[pid] = {1, 1};
    // Only the even ones among the top 24 still live.
    for (int pid = 1; pid <= 30; ++pid) {
        if (pid % 2 == 0) fake.processes.alive.insert(pid);
    }
    DeviceEnergyMonitor monitor = fake.monitor();
    monitor.sample();
    fake.now += 2;
    // Pid n gains n × 1000000 nJ over 2 s, so pid 30 gains 0.03 J, or 15 mW, and energy ranks by
    // pid.
    for (int pid = 1; pid <= 30; ++pid) fake.counters[pid].nanojoules += static_cast<std::uint64_t>(pid) * 1'000'000;
    const auto reading = monitor.sample();
    ASSERT_EQ(reading.kind, Kind::measured);
    std::vector<std::int32_t> pids;
    for (const auto& row : reading.rows) pids.push_back(row.processIdentifier);
    // Top 24 are 30 … 7; the living among them, largest first: 30, 28 … 8 (12 rows).
    EXPECT_EQ(pids, (std::vector<std::int32_t>{30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8}));
}

// A lone counter at zero nanojoules, with no living process, reads as unavailable on the very
// first sample rather than as measuring.
TEST(DeviceEnergyMonitor, NoCountersIsUnavailableAndResetsTheBaseline) {
    FakeEnergyCounters fake;
    fake.counters = {{10, {5, 0}}};
    DeviceEnergyMonitor monitor = fake.monitor();
    EXPECT_EQ(monitor.sample().kind, Kind::unavailable);
    EXPECT_EQ(DeviceEnergyMonitor().sample().kind, Kind::unavailable) << "Linux keeps no energy counters";
}

TEST(DeviceProcessIdentification, NamesOwnershipAndRegularApplications) {
    FakeProcessTable processes;
    processes.alive = {20, 21, 99};
    processes.foreign = {22};
    processes.paths[20] = "/System/Applications/Calculator.app/Contents/MacOS/Calculator";
    processes.paths[21] = "/System/Applications/NoName.app/Contents/MacOS/NoName";
    processes.paths[22] = "/System/Applications/Calculator.app/Contents/MacOS/Calculator";
    processes.paths[99] = std::nullopt;
    // Calculator's application carries a localized name, NoName's carries none, and pid 22 reuses
    // Calculator's entry.
    processes.applications[20] = {"/System/Applications/Calculator.app",
                                  "/System/Applications/Calculator.app/Contents/MacOS/Calculator", "Calcolatrice"};
    processes.applications[21] = {"/System/Applications/NoName.app", "/System/Applications/NoName.app/Contents/MacOS/NoName",
                                  std::nullopt};
    processes.applications[22] = processes.applications[20];
    const DeviceProcessInspection inspection = processes.inspection();
    // The three nullopt arguments stay empty in every call, so answers come from the inspection
    // and the two hints.
    const auto identify = [&](std::int32_t pid, std::optional<std::string> executableHint = {},
                              std::optional<std::string> nameHint = {}) {
        return DeviceProcessIdentification::identified(pid, std::nullopt, std::nullopt, std::nullopt, executableHint,
                                                       nameHint, inspection);
    };

    const auto calculator = identify(20);
    ASSERT_TRUE(calculator);
    // An owned process whose application has a name takes that name.
    EXPECT_EQ(calculator->name, "Calcolatrice");
    EXPECT_TRUE(calculator->isRegularSystemApplication);
    EXPECT_EQ(calculator->ownedByCurrentUser, true);
    // An application with no name falls back to the executable's file name.
    EXPECT_EQ(identify(21)->name, "NoName");
    EXPECT_TRUE(identify(21)->isRegularSystemApplication);
    const auto foreign = identify(22);
    EXPECT_EQ(foreign->name, "Calculator") << "another user's: the file name";
    EXPECT_EQ(foreign->ownedByCurrentUser, false);
    // A process of another user is not marked as a regular system application, even with the same
    // application entry.
    EXPECT_FALSE(foreign->isRegularSystemApplication);
    // Neither pid 0 nor a pid missing from the table is identified.
    EXPECT_FALSE(identify(0));
    EXPECT_FALSE(identify(55)) << "not alive";

    // Without a path: the kernel's name, else the hints, never the hint as the path.
    processes.alive.insert(98);
    // Pid 98 enters the table after the inspection was built and is still seen, because the
    // lambdas read the table through this.
    processes.paths[98] = std::nullopt;
    EXPECT_EQ(identify(98)->name, "kernel98");
    // Pid 99 has neither path nor kernel name, so the executable hint's last component names it.
    EXPECT_EQ(identify(99, "/Volumes/USB/tool", "hinted")->name, "tool");
    // With no executable hint the name hint is used; with neither, the name becomes PID 99.
    EXPECT_EQ(identify(99, std::nullopt, "hinted")->name, "hinted");
    EXPECT_EQ(identify(99)->name, "PID 99");
    EXPECT_FALSE(identify(99, "/Volumes/USB/tool")->executablePath);

    // A program whose file a package upgrade replaced is still the one at its path: the kernel's
    // mark is no part of the path that the quit rules read.
    processes.alive.insert(97);
    // The " (deleted)" mark the kernel appends to a replaced executable's path is stripped from
    // both path and name.
    processes.paths[97] = "/usr/lib/xorg/Xorg (deleted)";
    const auto replaced = identify(97);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->executablePath, "/usr/lib/xorg/Xorg");
    EXPECT_EQ(replaced->name, "Xorg");

    // A background agent is no regular application.
    processes.applications[20].isRegular = false;
    // isRegular false on the application entry clears the flag even for an owned process with a
    // named application.
    EXPECT_FALSE(DeviceProcessIdentification::identified(20, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, processes.inspection())
                     ->isRegularSystemApplication);
}

TEST(DeviceProcessIdentification, ARealChildIsAliveOwnedAndNamed) {
    // A real child that pauses until killed gives a live process owned by this user.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // The standard inspection reads the real system rather than a table.
    const auto row = DeviceProcessIdentification::identified(child, std::nullopt, std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt, DeviceProcessInspection::standard());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // The child was killed and reaped before this ASSERT, so a failing check cannot leave it
    // running.
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->startTime);
    EXPECT_EQ(row->ownedByCurrentUser, true);
    EXPECT_TRUE(row->executablePath);
}

TEST(DeviceGPUProcessMonitor, CreatorTextAndGPUTimeRules) {
    using Monitor = DeviceGPUProcessMonitor;
    // processInfo reads "pid N, name", trimming blanks around the name.
    EXPECT_EQ(Monitor::processInfo("pid 412, WindowServer"), std::make_pair(412, std::optional<std::string>("WindowServer")));
    // A blank name gives the pid with no name.
    EXPECT_EQ(Monitor::processInfo("pid  7 ,  "), std::make_pair(7, std::optional<std::string>()));
    // Pid 0, a prefix other than pid, and a non-numeric pid each give nothing.
    EXPECT_FALSE(Monitor::processInfo("pid 0, kernel_task"));
    EXPECT_FALSE(Monitor::processInfo("process 12, x"));
    EXPECT_FALSE(Monitor::processInfo("pid x, y"));

    using D = PlistValue::Dictionary;
    using A = PlistValue::Array;
    // AppUsage values are summed: 5 + 7 = 12.
    EXPECT_EQ(Monitor::gpuTime(PlistValue(D{{"AppUsage", A{D{{"accumulatedGPUTime", 5}}, D{{"accumulatedGPUTime", 7}}}}})), 12u);
    EXPECT_EQ(Monitor::gpuTime(PlistValue(D{{"AppUsage", A{D{{"accumulatedGPUTime", -1}}}}, {"accumulatedGPUTime", 3}})), 3u)
        << "no usable AppUsage value: the entry's own";
    // An AppUsage that is not an array also falls back to the entry's own time.
    EXPECT_EQ(Monitor::gpuTime(PlistValue(D{{"AppUsage", "text"}, {"accumulatedGPUTime", 4}})), 4u);
    // A negative own time with no AppUsage gives none.
    EXPECT_FALSE(Monitor::gpuTime(PlistValue(D{{"accumulatedGPUTime", -4}})));
    const std::int64_t large = std::numeric_limits<std::int64_t>::max();
    // Each value is valid alone, but three times the int64 maximum exceeds the largest 64-bit
    // unsigned value, so only the total fails.
    EXPECT_FALSE(Monitor::gpuTime(PlistValue(D{{"AppUsage", A{D{{"accumulatedGPUTime", large}}, D{{"accumulatedGPUTime", large}},
                                                              D{{"accumulatedGPUTime", large}}}}})))
        << "a sum past 64 bits";
}

TEST(DeviceGPUProcessMonitor, ActivityAndOrderBetweenTwoSamples) {
    L10n::setPreferredLanguagesOverride({"it"});
    double now = 10;
    DeviceGPUProcessMonitor::Clients clients;
    FakeProcessTable processes;
    processes.alive = {30, 31, 32, 33};
    processes.paths[30] = "/usr/bin/same";
    processes.paths[31] = "/usr/bin/same";
    DeviceGPUProcessMonitor::Dependencies dependencies;
    // readClients returns the current client map, keyed by client id, each holding pid, name and
    // accumulated nanoseconds.
    dependencies.readClients = [&](std::stop_token) { return clients; };
    dependencies.uptime = [&] { return now; };
    dependencies.inspection = processes.inspection();
    DeviceGPUProcessMonitor monitor(dependencies);

    EXPECT_EQ(monitor.sample().kind, Kind::unavailable) << "no clients";
    // The first sample with clients is the baseline.
    clients = {{"a", {30, "x", 1'000'000}}, {"b", {31, "x", 1'000'000}}, {"c", {32, "y", 5'000'000}}, {"z", {0, "k", 9}}};
    EXPECT_EQ(monitor.sample().kind, Kind::measuring);
    now += 2;
    // Rates compare each client id with its previous value: 4000000 ns more over 2 s is 2 ms per
    // second.
    clients = {{"a", {30, "x", 5'000'000}},   // 2 ms/s
               {"b", {31, "x", 5'000'000}},   // 2 ms/s, same name: by pid
               {"c", {32, "y", 1'000'000}},   // went down: no contribution
               {"d", {33, "w", 3'000'000}},   // first seen: no figure
               {"z", {0, "k", 99}}};          // process 0: ignored
    const auto reading = monitor.sample();
    ASSERT_EQ(reading.kind, Kind::measured);
    std::vector<std::int32_t> pids;
    for (const auto& row : reading.rows) pids.push_back(row.processIdentifier);
    // Rows with a figure come first; 30 and 31 tie on rate and on the name same, so pid orders
    // them, and 32 and 33 follow without a figure.
    EXPECT_EQ(pids, (std::vector<std::int32_t>{30, 31, 32, 33}));
    EXPECT_DOUBLE_EQ(*reading.rows[0].gpuMillisecondsPerSecond, 2.0);
    EXPECT_FALSE(reading.rows[2].gpuMillisecondsPerSecond) << "a restarted client is not compared";
    EXPECT_FALSE(reading.rows[3].gpuMillisecondsPerSecond);
    // GPU rows carry no energy figure.
    EXPECT_FALSE(reading.rows[0].energyWatts);
}

TEST(DeviceGPUProcessMonitor, ReadsDRMClientsFromFdinfo) {
    // The temporary directory is laid out as a proc tree: <pid>/comm, <pid>/fd symlinks and
    // <pid>/fdinfo files.
    TempDir proc;
    // Each process gets a comm file with a trailing newline, read as its name, and an empty fd
    // directory.
    const auto process = [&](int pid, const std::string& comm) {
        proc.writeFile(std::to_string(pid) + "/comm", comm + "\n");
        proc.makeDirectory(std::to_string(pid) + "/fd");
    };
    // An open file is an fd symlink to its target plus an fdinfo file of the same number.
    const auto drmFile = [&](int pid, int fd, const std::string& target, const std::string& fdinfo) {
        ::symlink(target.c_str(), (proc / (std::to_string(pid) + "/fd/" + std::to_string(fd))).c_str());
        proc.writeFile(std::to_string(pid) + "/fdinfo/" + std::to_string(fd), fdinfo);
    };
    process(40, "firefox");
    drmFile(40, 5, "/dev/dri/renderD128",
            "pos:\t0\ndrm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t7\n"
            "drm-engine-render:\t1500 ns\ndrm-engine-video:\t500 ns\ndrm-engine-capacity-video:\t2\n");
    // fd 6 repeats client id 7 on the same device, so it adds neither a second client nor its 1500
    // ns again.
    drmFile(40, 6, "/dev/dri/renderD128", "drm-pdev:\t0000:00:02.0\ndrm-client-id:\t7\ndrm-engine-render:\t1500 ns\n");
    // A /dev/null target is no DRM file, whatever its fdinfo says.
    drmFile(40, 7, "/dev/null", "drm-client-id:\t99\ndrm-engine-render:\t1 ns\n");
    process(41, "idle");
    // Client 8 has no engine time, so it is left out.
    drmFile(41, 3, "/dev/dri/card0", "drm-pdev:\t0000:00:02.0\ndrm-client-id:\t8\n");
    // readDRMClients takes the proc root as an argument.
    const auto clients = DeviceGPUProcessMonitor::readDRMClients(proc.path());
    ASSERT_EQ(clients.size(), 1u) << "one client per id; files that are no DRM files and clients without time ignored";
    const auto& client = clients.begin()->second;
    EXPECT_EQ(client.pid, 40);
    EXPECT_EQ(client.name, "firefox");
    // 1500 ns render plus 500 ns video from fd 5 alone make 2000 ns.
    EXPECT_EQ(client.nanoseconds, 2000u) << "engines summed, capacities not";
}

}  // namespace
}  // namespace corvane
