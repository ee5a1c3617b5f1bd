// The device status snapshot: the order of its probes with fake tools and readers, a hung tool
// ending at its time-out while everything else still fills, the cached hardware identity, the
// network rates over two readings, the snapshot of this machine and of the demo Mac.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

#include "Corvane/Device/DeviceProcessIdentification.h"
#include "Corvane/Device/DeviceStandIns.h"
#include "Corvane/Device/InProcessToolAnswers.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/ProtectionStatus.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusPresenter.h"
#include "Support/DemoMacFixture.h"
#include "Support/FakeTool.h"
#include "Support/PatientRunner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "TemperatureSensors/HwmonSmcBackend.h"
#include "TemperatureSensors/TemperatureSensors.h"

namespace corvane {
namespace {

using testing::TempDir;
using Clock = std::chrono::steady_clock;

// One log of every probe, in order: the fake tools append "name arguments…" lines to it, the
// injected readers their own names.
class ProbeLog {
public:
    // The log file sits in the test's temporary folder, so the shell fakes and the in-process
    // readers write to the same path.
    explicit ProbeLog(const TempDir& folder) : path_(folder / "probes.log") {}
    const std::string& path() const noexcept { return path_; }
    // Opens, appends and closes the file on each call; the mutex keeps in-process readers from
    // interleaving their lines, while the shell fakes append through their own redirection outside
    // it.
    void append(const std::string& line) const {
        std::lock_guard lock(mutex_);
        std::ofstream(path_, std::ios::app) << line << "\n";
    }
    // Reads back every line in the order written; a file never written gives an empty list.
    std::vector<std::string> lines() const {
        std::ifstream in(path_);
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    std::string path_;
    // Mutable so the const append can lock it; the fakes hold the log by const reference.
    mutable std::mutex mutex_;
};

// A fake tool that logs its call and prints the file `<name>.out` of the folder (so a test can
// change the answer between snapshots).
std::string fakeTool(const TempDir& folder, const ProbeLog& log, const std::string& name, const std::string& output,
                     const std::string& extra = "") {
    // The answer lives in its own file, so a test can rewrite it between snapshots while the
    // script stays the same.
    const std::string answer = folder.writeFile(name + ".out", output);
    // The script appends its name and arguments to the log, runs extra, then prints the answer;
    // with extra "exec sleep 60" the shell is replaced by sleep and cat never runs. With no
    // arguments "$*" is empty, which is why the log holds "vm_stat " with a trailing space.
    return testing::writeShellScript(folder / name, "echo \"" + name + " $*\" >> " + testing::shellQuoted(log.path()) + "\n" + extra +
                                                        "cat " + testing::shellQuoted(answer) + "\n");
}

// Recorded vm_stat output in the page-count layout, which the snapshot's memory reading parses.
constexpr const char* kVMStat =
    "Mach Virtual Memory Statistics: (page size of 16384 bytes)\n"
    "Pages free:                               10000.\n"
    "Pages active:                            200000.\n"
    "Pages inactive:                          150000.\n"
    "Pages speculative:                         5000.\n"
    "Pages wired down:                        120000.\n"
    "Pages occupied by compressor:             40000.\n";

// ps rows of pid, resident size, CPU percent and command, matching "-axo pid=,rss=,%cpu=,comm=":
// by size Safari leads and five processes tie at 100000; by CPU busy leads, and six, the smallest
// by size, comes second.
constexpr const char* kPS =
    "    1  13808   0.0 /sbin/launchd\n"
    "  100 900000   1.0 /Applications/Safari.app/Contents/MacOS/Safari\n"
    "  101 100000  55.0 /usr/libexec/busy\n"
    "  102 100000   3.0 /usr/bin/two\n"
    "  103 100000   2.0 /usr/bin/three\n"
    "  104 100000   7.0 /usr/bin/four\n"
    "  105 100000   4.0 /usr/bin/five\n"
    "  106     10   9.0 /usr/bin/six\n";

class FakeWifi final : public WifiClient {
public:
    // The reading is stored once and returned for any interface name asked.
    FakeWifi(const ProbeLog& log, std::optional<WifiInterfaceReading> reading) : log_(log), reading_(std::move(reading)) {}
    // Logs the interface name asked for, so the probe order records which interface the scanner
    // took as Wi-Fi.
    std::optional<WifiInterfaceReading> interfaceWithName(const std::string& name) const override {
        log_.append("wifi " + name);
        return reading_;
    }

private:
    const ProbeLog& log_;
    std::optional<WifiInterfaceReading> reading_;
};

// The five paired entries cover a padded name, separate left and right batteries, a device not
// connected, one without an address and a blank name; the snapshot test expects three back.
class FakeBluetooth final : public BluetoothProvider {
public:
    explicit FakeBluetooth(const ProbeLog& log) : log_(log) {}
    BluetoothPairedReading pairedDevices() const override {
        log_.append("bluetooth");
        return {{
                    {"aa:bb", "  zeta  ", true, {{"batteryPercentCombined", 50}}},
                    {"cc:dd", "Alfa", true, {{"batteryPercentLeft", 80}, {"batteryPercentRight", 75}}},
                    {"ee:ff", "Mouse", false, {}},
                    {std::nullopt, "alfa", true, {}},
                    {"gg", " ", true, {}},
                },
                std::nullopt};
    }

private:
    const ProbeLog& log_;
};

// Builds a scanner whose every probe is a fake logging to one ProbeLog. hangingTool must be set
// before addTools for the hang to be written into its script, and addTools must run before the
// ScopedToolOverrides is built from tools.
struct SnapshotFixture {
    TempDir folder{"corvane-snapshot"};
    ProbeLog log{folder};
    std::map<std::string, std::string> tools;
    // A tool name, not a path; empty when every tool answers.
    std::string hangingTool;  // a tool that never answers

    void addTools() {
        const auto add = [&](const std::string& mac, const std::string& name, const std::string& output) {
            // Keyed by the macOS path the product asks for; the value is the script in the test's
            // folder that the overrides run instead.
            tools[mac] = fakeTool(folder, log, name, output, name == hangingTool ? "exec sleep 60\n" : "");
        };
        add("/usr/sbin/scutil", "scutil", "  MacBook di Prova \n");
        add("/usr/sbin/system_profiler", "system_profiler",
            R"({"SPHardwareDataType":[{"machine_name":"MacBook Air","machine_model":"Mac14,2","chip_type":"Apple M2"}]})");
        add("/usr/bin/memory_pressure", "memory_pressure", "System-wide memory free percentage: 64%\n");
        add("/usr/bin/vm_stat", "vm_stat", kVMStat);
        add("/usr/sbin/sysctl", "sysctl", "17179869184\n");
        // Battery at 87% and charging, as the snapshot test reads back.
        add("/usr/bin/pmset", "pmset", "Now drawing from 'AC Power'\n -InternalBattery-0 (id=1)\t87%; charging; 0:41 remaining present: true\n");
        // ioreg prints nothing, so the battery carries no health percentage.
        add("/usr/sbin/ioreg", "ioreg", "");
        add("/bin/ps", "ps", kPS);
        add("/sbin/route", "route", "   route to: default\n  interface: en0\n");
        add("/usr/sbin/networksetup", "networksetup", "Hardware Port: Wi-Fi\nDevice: en0\n");
    }

    // The clock is read through the pointer on each call, so a test moves time by changing its own
    // variable between snapshots.
    DiskScanner::Dependencies dependencies(Clock::time_point* clock) {
        DiskScanner::Dependencies dependencies;
        dependencies.home = folder.path();
        // The fakes answer, however long a busy machine takes to start them; only the hung tool
        // meets the product's own limit.
        dependencies.runCommand = [patient = testing::PatientRunner().function(),
                                   hung = hangingTool.empty() ? std::string() : folder / hangingTool](
                                      const std::string& executable, const std::vector<std::string>& arguments,
                                      double timeout, std::stop_token stop) {
            // The hung tool keeps the product's own runner, so the time limit it meets is the one
            // the product passes; every other call goes through the patient runner.
            if (executable == hung) return runCommand(executable, arguments, timeout, std::move(stop));
            return patient(executable, arguments, timeout, std::move(stop));
        };
        auto& device = dependencies.device;
        // Network "Casa", WPA2 Personal, signal -60, which the snapshot is expected to show as
        // strength 80.
        device.wifi = std::make_shared<FakeWifi>(log, WifiInterfaceReading{"Casa", WifiSecurity::wpa2Personal, -60});
        device.bluetooth = std::make_shared<FakeBluetooth>(log);
        // This reader and the ones below capture this, so a scanner built from these dependencies
        // must not outlive the fixture.
        device.externalVolumes = [this] {
            log.append("volumes");
            return std::vector<DeviceExternalVolume>{{"Archivio", {{"/media/archivio", "/dev/sdb1", {1, 2}}, "UUID"}}};
        };
        device.protectionStatus = [this] {
            log.append("protection");
            return DeviceProtectionStatus{true, "5287"};
        };
        // The count lives in a shared_ptr so every copy of this function advances the same
        // counter. Read 0 gives {1000, 500, 8000, 0}, read 1 adds 100 ticks as {1050, 525, 8025,
        // 0}: deltas of 50, 25, 25 and 0 out of 100, which the test expects as 50% user, 25% idle
        // and 75% in use.
        device.cpuTicks = [this, reads = std::make_shared<int>(0)]() -> std::optional<DiskScanner::CPUTicks> {
            log.append("cpuTicks");
            const std::uint64_t step = static_cast<std::uint64_t>((*reads)++) * 100;
            return DiskScanner::CPUTicks{1000 + step / 2, 500 + step / 4, 8000 + step / 4, 0};
        };
        device.networkCounters = [this] {
            log.append("networkCounters");
            // Counters for en0 and eth9, no overall reason and no interface left out; the route
            // names en0, whose 1000 received bytes the snapshot reports.
            return DiskScanner::NetworkCountersReading{{{"en0", {1000, 500}}, {"eth9", {1, 1}}}, std::nullopt, {}};
        };
        device.gpuUsage = [this] {
            log.append("gpuUsage");
            return std::optional<double>(12.5);
        };
        // 3600 s since boot, read back both as the snapshot's uptime and the CPU's.
        device.timeSinceBoot = [this] {
            log.append("timeSinceBoot");
            return 3600.0;
        };
        // The scanner is expected to pass both values in as NaN; only the CPU is set, so the GPU
        // temperature stays absent.
        device.temperatures = [this](double* cpu, double* gpu) {
            log.append("temperatures");
            EXPECT_TRUE(std::isnan(*cpu) && std::isnan(*gpu));
            *cpu = 61;
        };
        device.fanStatus = [this] {
            log.append("fans");
            // One fan reading and control supported; the tests check only supportsControl.
            return std::optional<DeviceFanStatus>(DeviceFanStatus{{{0, 1300, 1200, 6000, 0}}, true});
        };
        device.monotonicClock = [clock] { return *clock; };
        device.now = [this] {
            log.append("now");
            return Date{std::chrono::seconds(1700000000)};
        };
        // A host name, which the hung-tool test expects as the computer name when scutil gives
        // none.
        device.hostName = [this] {
            log.append("hostName");
            return std::optional<std::string>("host-name");
        };
        // The listed processes as the kernel describes them: each runs what ps printed, started
        // at 1000 + its identifier, and is this user's.
        auto inspection = std::make_shared<DeviceProcessInspection>();
        // Parses kPS with the product's own ps parser, so the kernel's view and ps agree on every
        // executable path.
        inspection->executablePath = [](std::int32_t pid) -> std::optional<std::string> {
            for (const auto& row : DiskScanner::processUsage({0, kPS, ""})) {
                if (row.processIdentifier == pid) return row.executablePath;
            }
            return std::nullopt;
        };
        // Each process started at 1000 + its pid, so Safari (pid 100) has start time 1100;
        // ownsProcess accepts exactly that start, making every listed process this user's.
        inspection->startTime = [](std::int32_t pid) { return std::optional<std::uint64_t>(1000 + pid); };
        inspection->ownsProcess = [](std::int32_t pid, std::uint64_t start) { return start == std::uint64_t(1000 + pid); };
        // No process is reported as a running application.
        inspection->runningApplication = [](std::int32_t) { return std::optional<DeviceProcessInspection::RunningApplication>(); };
        // Paths resolve, and map into the Mac, to themselves.
        inspection->resolvedPath = [](const std::string& path) { return path; };
        inspection->macPath = [](const std::string& path) { return path; };
        device.processInspection = std::move(inspection);
        return dependencies;
    }
};

TEST(DeviceSnapshot, ProbesRunInTheirOrderAndFillEveryField) {
    SnapshotFixture fixture;
    fixture.addTools();
    // The overrides last for the whole test, covering both snapshots.
    const ScopedToolOverrides tools(fixture.tools);
    Clock::time_point clock{std::chrono::seconds(100)};
    DiskScanner scanner(fixture.dependencies(&clock));
    const DeviceStatusSnapshot snapshot = scanner.deviceStatusSnapshot();

    // Every probe's line in call order. cpuTicks appears twice because one snapshot takes the CPU
    // figures from two readings.
    EXPECT_EQ(fixture.log.lines(), (std::vector<std::string>{
                                       "scutil --get ComputerName",
                                       "system_profiler SPHardwareDataType -json",
                                       "memory_pressure -Q",
                                       "vm_stat ",
                                       "sysctl -n hw.memsize",
                                       "sysctl vm.swapusage",
                                       "pmset -g batt",
                                       "ioreg -rn AppleSmartBattery -a",
                                       "ps -axo pid=,rss=,%cpu=,comm=",
                                       "cpuTicks",
                                       "cpuTicks",
                                       "temperatures",
                                       "gpuUsage",
                                       "timeSinceBoot",
                                       "route -n get default",
                                       "networkCounters",
                                       "networksetup -listallhardwareports",
                                       "wifi en0",
                                       "networksetup -getairportnetwork en0",
                                       "bluetooth",
                                       "volumes",
                                       "protection",
                                       "now",
                                       "fans",
                                   }));

    // scutil's padded answer comes back trimmed.
    EXPECT_EQ(snapshot.computerName, "MacBook di Prova");
    EXPECT_EQ(snapshot.hardware, (DeviceHardwareIdentity{"MacBook Air", "Mac14,2", "Apple M2"}));
    EXPECT_GE(snapshot.disk.total, 1);
    EXPECT_EQ(snapshot.memoryFreePercentage, 64);
    ASSERT_TRUE(snapshot.memory);
    EXPECT_EQ(snapshot.memory->totalBytes, 17179869184);
    // 64% free from memory_pressure gives a pressure of 100 − 64 = 36.
    EXPECT_EQ(snapshot.memory->pressurePercentage, 36);
    // Six rows kept out of the eight ps printed.
    ASSERT_EQ(snapshot.memory->topConsumers.size(), 6u);
    EXPECT_EQ(snapshot.memory->topConsumers[0].name, "Safari");
    EXPECT_EQ(snapshot.memory->topConsumers[1].name, "busy");  // equal sizes keep the ps order
    EXPECT_EQ(snapshot.memory->topConsumers[5].name, "five");  // launchd and six are cut
    ASSERT_TRUE(snapshot.cpu);
    // 75 is 100 minus the 25% idle share of the 100 ticks between the two cpuTicks reads.
    EXPECT_DOUBLE_EQ(*snapshot.cpuUsagePercentage, 75);
    EXPECT_DOUBLE_EQ(snapshot.cpu->userPercentage, 50);
    EXPECT_DOUBLE_EQ(snapshot.cpu->idlePercentage, 25);
    EXPECT_EQ(snapshot.cpu->temperatureCelsius, 61);
    EXPECT_EQ(snapshot.cpu->uptimeSeconds, 3600);
    ASSERT_EQ(snapshot.cpu->topConsumers.size(), 6u);
    EXPECT_EQ(snapshot.cpu->topConsumers[0].name, "busy");
    // By CPU busy leads at 55.0, then six at 9.0 although its resident size is only 10.
    EXPECT_EQ(snapshot.cpu->topConsumers[1].name, "six");
    // Both lists identified from the processes: Safari may be quit, the system's tools not.
    const DeviceProcessUsage& safari = snapshot.memory->topConsumers[0];
    // Safari has pid 100, so the fake inspection gives it start time 1000 + 100.
    EXPECT_EQ(safari.startTime, std::optional<std::uint64_t>(1100));
    EXPECT_EQ(safari.ownedByCurrentUser, std::optional<bool>(true));
    EXPECT_TRUE(safari.canQuit(1));
    for (const auto* list : {&snapshot.memory->topConsumers, &snapshot.cpu->topConsumers}) {
        for (const DeviceProcessUsage& row : *list) {
            EXPECT_TRUE(row.ownedByCurrentUser.has_value()) << row.name;
            if (row.name != "Safari") {
                EXPECT_FALSE(row.canQuit(1)) << row.name;
            }
        }
    }
    EXPECT_EQ(snapshot.cpuTemperatureCelsius, 61);
    // The GPU temperature is absent because the temperatures reader left it NaN.
    EXPECT_EQ(snapshot.gpu, (DeviceGPUStatus{12.5, std::nullopt}));
    EXPECT_EQ(snapshot.uptimeSeconds, 3600);
    ASSERT_TRUE(snapshot.battery);
    EXPECT_EQ(snapshot.battery->percentage, 87);
    EXPECT_TRUE(snapshot.battery->isCharging);
    EXPECT_FALSE(snapshot.battery->healthPercentage);  // ioreg printed nothing
    ASSERT_TRUE(snapshot.network);
    EXPECT_EQ(snapshot.network->interfaceName, "en0");
    EXPECT_EQ(snapshot.network->displayName, "Casa");
    EXPECT_EQ(snapshot.network->detail, "en0");
    EXPECT_EQ(snapshot.network->receivedBytes, 1000);
    EXPECT_FALSE(snapshot.network->downloadBytesPerSecond);  // the first reading has no rates
    EXPECT_EQ(snapshot.network->securityDescription, "WPA2 Personal");
    // The Wi-Fi reading's -60 is expected as strength 80.
    EXPECT_EQ(snapshot.network->signalStrength, 80);
    ASSERT_EQ(snapshot.connectedPeripherals.size(), 3u);
    // Alfa's left and right batteries, 80 and 75, average 77.5 and show as 78; the device not
    // connected and the blank name are dropped, and the order is Alfa, alfa, zeta.
    EXPECT_EQ(snapshot.connectedPeripherals[0], (DeviceConnectedPeripheral{"cc:dd", "Alfa", 78, 80, 75}));
    // An entry without an address carries its name in the first field as well, with no batteries.
    EXPECT_EQ(snapshot.connectedPeripherals[1], (DeviceConnectedPeripheral{"alfa", "alfa", std::nullopt, std::nullopt, std::nullopt}));
    // The padded "  zeta  " comes back trimmed.
    EXPECT_EQ(snapshot.connectedPeripherals[2].name, "zeta");
    ASSERT_EQ(snapshot.externalVolumes.size(), 1u);
    // Gatekeeper on, from the injected protection reader.
    EXPECT_TRUE(snapshot.protection.gatekeeperEnabled);
    EXPECT_EQ(snapshot.capturedAt, Date{std::chrono::seconds(1700000000)});
    ASSERT_TRUE(snapshot.fans);
    EXPECT_TRUE(snapshot.fans->supportsControl);

    // The identity is read once per scanner, and rates come from the second reading.
    clock += std::chrono::seconds(4);
    const DeviceStatusSnapshot second = scanner.deviceStatusSnapshot();
    const auto lines = fixture.log.lines();
    // system_profiler was logged once across both snapshots.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "system_profiler SPHardwareDataType -json"), 1);
    EXPECT_EQ(second.hardware, snapshot.hardware);
    EXPECT_EQ(second.network->downloadBytesPerSecond, 0);
}

// A list of mounted volumes that cannot be read is carried as such, with the system's error
// number, and the rest of the snapshot still fills; a list that was read carries no error.
TEST(DeviceSnapshot, AMountListNotReadIsCarriedWithItsReason) {
    // Each case rebuilds the whole fixture, so nothing carries from one case to the next.
    const struct Case {
        const char* what;
        std::function<std::vector<DeviceExternalVolume>()> volumes;
        std::optional<int> error;
        std::size_t listed;
    } cases[] = {
        {"read, none connected", [] { return std::vector<DeviceExternalVolume>{}; }, std::nullopt, 0},
        {"not read", []() -> std::vector<DeviceExternalVolume> { throw Error::posix(EACCES); }, EACCES, 0},
        {"not read, not a system error", []() -> std::vector<DeviceExternalVolume> { throw Error::cocoa(256); }, EIO, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SnapshotFixture fixture;
        fixture.addTools();
        const ScopedToolOverrides tools(fixture.tools);
        Clock::time_point clock{std::chrono::seconds(100)};
        DiskScanner::Dependencies dependencies = fixture.dependencies(&clock);
        // Only the volume reader is replaced; every other probe is the fixture's.
        dependencies.device.externalVolumes = c.volumes;
        DiskScanner scanner(std::move(dependencies));
        const DeviceStatusSnapshot snapshot = scanner.deviceStatusSnapshot();
        // A POSIX error's number is carried as thrown, and a list that was read carries none.
        EXPECT_EQ(snapshot.externalVolumesError, c.error);
        EXPECT_EQ(snapshot.externalVolumes.size(), c.listed);
        EXPECT_TRUE(snapshot.protection.gatekeeperEnabled) << "the rest of the snapshot stands";
        EXPECT_TRUE(snapshot.fans);
    }
}

// Inside a Mac root the paired devices and the mounted volumes come from its device state file:
// a file that is missing, malformed or over the limit is no reading, carried with its reason,
// never "no accessory" and "no volume"; a file that was read and lists none is a reading of none.
TEST(DeviceSnapshot, AMacRootsDeviceStateFileNotReadIsCarriedAsNotRead) {
    // Valid JSON of over 1.1 million bytes, used only to be over the reader's size limit.
    const std::string big = R"({"bluetooth": [], "pad": ")" + std::string(1100000, 'x') + R"("})";
    const struct Case {
        const char* what;
        std::optional<std::string> file;  // none: no file
        std::optional<int> error;
        std::optional<std::string> problem;
    } cases[] = {
        {"read, none", std::string(R"({"bluetooth": [], "volumes": []})"), std::nullopt, std::nullopt},
        {"read, no lists at all", std::string("{}"), std::nullopt, std::nullopt},
        {"missing", std::nullopt, ENOENT, "Il file dello stato dei dispositivi di questo Mac non c’è."},
        {"malformed", std::string("{\"bluetooth\": ["), EBADMSG, "Il file dello stato dei dispositivi di questo Mac non è valido."},
        {"not an object", std::string("[]"), EBADMSG, "Il file dello stato dei dispositivi di questo Mac non è valido."},
        {"over the limit", big, EFBIG, "Il file dello stato dei dispositivi di questo Mac non si può leggere."},
    };
    // Each case gets a fresh folder laid out as a Mac root, with the state file written only when
    // the case has one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir mac;
        mac.makeDirectory("private/var/db");
        // In the missing case only the folder exists, so the read fails with ENOENT.
        if (c.file) mac.writeFile("private/var/db/io.corvane.DeviceState.json", *c.file);
        // Makes this folder the current Mac root for the readers below that take no root argument:
        // DeviceExternalVolume::mounted and currentNetworkCounters.
        const testing::ScopedMacRoot root(mac.path());
        // The state reader reports the errno expected: none for a file that was read, ENOENT,
        // EBADMSG or EFBIG otherwise.
        EXPECT_EQ(readDeviceStandInState(MacRoot(mac.path())).unreadError, c.error);

        DiskScanner::Dependencies dependencies;
        dependencies.device.bluetooth = makeStandInBluetoothProvider(MacRoot(mac.path()));
        // Only Bluetooth is injected; the call tested reads just the peripherals.
        DiskScanner scanner(dependencies);
        const DevicePeripheralsReading peripherals = scanner.connectedBluetoothPeripherals();
        EXPECT_TRUE(peripherals.peripherals.empty());
        // No peripherals in any case, so only this reason, rendered in Italian, tells a failed
        // read from an empty one.
        EXPECT_EQ(peripherals.unread ? std::optional<std::string>(peripherals.unread->render("it")) : std::nullopt, c.problem);

        // Where the file was not read, mounted() must throw the same POSIX errno rather than
        // return an empty list.
        if (c.error) {
            try {
                (void)DeviceExternalVolume::mounted();
                ADD_FAILURE() << "an unread volume list reads as none";
            } catch (const Error& error) {
                EXPECT_EQ(error.domain(), kPOSIXErrorDomain);
                EXPECT_EQ(error.code(), *c.error);
            }
        } else {
            // A file that was read with no volumes gives an empty list, also when it has no lists
            // at all.
            EXPECT_TRUE(DeviceExternalVolume::mounted().empty());
        }

        // The network's counters come from the same file: not read is no "no interface".
        const DiskScanner::NetworkCountersReading counters = DiskScanner::currentNetworkCounters();
        // Empty counters in every case; the reason is what tells a failed read apart.
        EXPECT_TRUE(counters.counters.empty());
        EXPECT_EQ(counters.unread ? std::optional<std::string>(counters.unread->render("it")) : std::nullopt, c.problem);
    }
}

// The dashboard's network tile and sheet after a snapshot whose network counters were not read
// (a folder laid out as a Mac without its device state file): "not read", never "not connected".
TEST(DeviceSnapshot, NetworkCountersNotReadAreShownAsNotReadNotAsNoConnection) {
    SnapshotFixture fixture;
    fixture.addTools();
    const ScopedToolOverrides tools(fixture.tools);
    TempDir mac;
    mac.makeDirectory("private/var/db");
    const testing::ScopedMacRoot root(mac.path());
    Clock::time_point clock{std::chrono::seconds(100)};
    DiskScanner::Dependencies dependencies = fixture.dependencies(&clock);
    // Cleared so the scanner uses its own reading, which inside this Mac root finds no device
    // state file.
    dependencies.device.networkCounters = nullptr;  // the Mac root's own reading
    DiskScanner scanner(dependencies);
    const DeviceStatusSnapshot snapshot = scanner.deviceStatusSnapshot();
    // Tiles rendered in Italian with the fans in automatic mode.
    const auto tiles = ui::DeviceStatusPresenter::tiles(snapshot, DeviceFanMode::automatic, "it");
    // Index 6 is taken as the network tile; the title check guards that assumption.
    const auto& tile = tiles[6];
    EXPECT_EQ(tile.title, "Rete");
    EXPECT_EQ(tile.value, "Non letta");
    EXPECT_EQ(tile.detail, "Lettura della rete non riuscita");
}

TEST(DeviceSnapshot, AHungToolEndsAtItsTimeLimitAndTheRestStillFills) {
    SnapshotFixture fixture;
    // scutil's script ends in "exec sleep 60", longer than the product's limit for the computer
    // name.
    fixture.hangingTool = "scutil";
    fixture.addTools();
    const ScopedToolOverrides tools(fixture.tools);
    // The clock starts at its epoch; no rate is checked here.
    Clock::time_point clock{};
    DiskScanner scanner(fixture.dependencies(&clock));
    const auto start = Clock::now();
    const DeviceStatusSnapshot snapshot = scanner.deviceStatusSnapshot();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The snapshot waited at least the limit and ended before the 60 s sleep would have.
    EXPECT_GE(seconds, DiskScanner::kComputerNameTimeLimit);
    EXPECT_LT(seconds, 60) << "the hung tool ran on past its limit";
    // One wait for the hung tool, not two: it was asked once.
    const auto lines = fixture.log.lines();
    // A single scutil line in the log: the snapshot did not ask the hung tool a second time.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("scutil"); }),
              1);
    EXPECT_EQ(snapshot.computerName, "host-name");  // scutil gave nothing: the host's own name
    EXPECT_EQ(snapshot.hardware.modelName, "MacBook Air");
    // Every later probe still filled after the wait.
    EXPECT_TRUE(snapshot.memory);
    EXPECT_TRUE(snapshot.cpu);
    EXPECT_TRUE(snapshot.battery);
    EXPECT_TRUE(snapshot.network);
    EXPECT_TRUE(snapshot.fans);
}

TEST(DeviceSnapshot, AFailedFirstIdentityStaysForTheScannersLife) {
    SnapshotFixture fixture;
    fixture.addTools();
    // These answers are rewritten before the overrides are installed; the scripts read them at
    // each call.
    fixture.folder.writeFile("system_profiler.out", "system_profiler: error\n");
    // No free percentage in this answer, so the snapshot is expected to carry no memory reading at
    // all.
    fixture.folder.writeFile("memory_pressure.out", "no percentage here\n");
    fixture.folder.writeFile("scutil.out", "");
    const ScopedToolOverrides tools(fixture.tools);
    Clock::time_point clock{};
    auto dependencies = fixture.dependencies(&clock);
    // No host name either, so the computer name falls back one step further.
    dependencies.device.hostName = [] { return std::optional<std::string>(); };
    DiskScanner scanner(dependencies);
    const auto first = scanner.deviceStatusSnapshot();
    // An unparsable system_profiler answer gives the fallback identity.
    EXPECT_EQ(first.hardware, DiskScanner::fallbackHardwareIdentity());
    EXPECT_EQ(first.computerName, "Computer");  // no scutil name, no host name: the model name (a host's)
    EXPECT_FALSE(first.memory);             // no free percentage
    EXPECT_TRUE(first.cpu);
    // A valid answer now, yet the next snapshot keeps the fallback: the identity is cached for the
    // scanner even when its first read failed.
    fixture.folder.writeFile("system_profiler.out", R"({"SPHardwareDataType":[{"machine_name":"MacBook Air"}]})");
    EXPECT_EQ(scanner.deviceStatusSnapshot().hardware, DiskScanner::fallbackHardwareIdentity());
}

// ---- Network ----

struct NetworkFixture {
    TempDir folder{"corvane-network"};
    ProbeLog log{folder};
    DiskScanner::NetworkCounters counters;
    std::optional<LocalizedText> unread;                    // the interfaces not listed
    std::map<std::string, LocalizedText> unreadInterfaces;  // interfaces left out
    // Starts at 1000 s; tests advance it to set the time between readings.
    Clock::time_point clock{std::chrono::seconds(1000)};
    std::optional<WifiInterfaceReading> wifi;
    // Tool path overrides, installed by each test after it has set its answers.
    std::map<std::string, std::string> tools;

    // Default answers: the route names eth0 and the port list has only an Ethernet port, so no
    // Wi-Fi device is known.
    NetworkFixture() {
        tools["/sbin/route"] = fakeTool(folder, log, "route", "  interface: eth0\n");
        tools["/usr/sbin/networksetup"] = fakeTool(folder, log, "networksetup", "Hardware Port: Ethernet\nDevice: eth0\n");
    }
    // An empty name writes an empty route answer, as when there is no default route.
    void route(const std::string& interface) { folder.writeFile("route.out", interface.empty() ? "" : "  interface: " + interface + "\n"); }
    void ports(const std::string& text) { folder.writeFile("networksetup.out", text); }

    // Each call builds a new scanner, so earlier readings and any remembered Wi-Fi port start
    // empty.
    std::unique_ptr<DiskScanner> scanner() {
        DiskScanner::Dependencies dependencies;
        dependencies.home = folder.path();
        // The reader returns the fixture's fields as they are at each call, so a test changes them
        // between readings.
        dependencies.device.networkCounters = [this] {
            return DiskScanner::NetworkCountersReading{counters, unread, unreadInterfaces};
        };
        dependencies.device.monotonicClock = [this] { return clock; };
        // FakeWifi stores its own copy of wifi, so wifi must be set before scanner() is called.
        dependencies.device.wifi = std::make_shared<FakeWifi>(log, wifi);
        return std::make_unique<DiskScanner>(dependencies);
    }
};

TEST(DeviceNetworkRates, RatesOnTheMonotonicClock) {
    NetworkFixture fixture;
    const ScopedToolOverrides tools(fixture.tools);
    fixture.counters = {{"eth0", {1000, 5000}}};
    const auto scanner = fixture.scanner();
    // The first reading has no earlier one to take rates against.
    EXPECT_FALSE(scanner->currentNetworkStatus().status->downloadBytesPerSecond);

    // 8,000,000 bytes received in 4 s.
    fixture.clock += std::chrono::seconds(4);
    fixture.counters = {{"eth0", {8001000, 5000}}};
    auto status = scanner->currentNetworkStatus().status;
    // 8001000 − 1000 = 8,000,000 bytes over 4 s gives 2,000,000 per second; sent bytes did not
    // change, so upload is 0.
    EXPECT_EQ(status->downloadBytesPerSecond, 2000000);
    EXPECT_EQ(status->uploadBytesPerSecond, 0);

    // A counter that went down (a reset): its traffic since is not known, so no rate (never
    // negative, and no 0 shown as a rate measured); the other counter's rate stands.
    fixture.clock += std::chrono::seconds(2);
    fixture.counters = {{"eth0", {100, 7000}}};
    status = scanner->currentNetworkStatus().status;
    EXPECT_FALSE(status->downloadBytesPerSecond);
    // Upload 7000 − 5000 = 2000 bytes over 2 s gives 1000 per second.
    EXPECT_EQ(status->uploadBytesPerSecond, 1000);

    // Within 0.1 s of the previous reading: no rates.
    fixture.clock += std::chrono::milliseconds(50);
    // Counters unchanged and only 50 ms since the last reading.
    EXPECT_FALSE(scanner->currentNetworkStatus().status->downloadBytesPerSecond);

    // The default route moved to another interface: no rates.
    fixture.clock += std::chrono::seconds(1);
    // eth0's counters are unchanged, yet the rates drop because the route now names wlan0.
    fixture.counters = {{"eth0", {100, 7000}}, {"wlan0", {50, 50}}};
    fixture.route("wlan0");
    status = scanner->currentNetworkStatus().status;
    EXPECT_EQ(status->interfaceName, "wlan0");
    EXPECT_FALSE(status->downloadBytesPerSecond);
}

TEST(DeviceNetworkRates, WithoutARouteTheBusiestCandidateCarriesTheTraffic) {
    NetworkFixture fixture;
    const ScopedToolOverrides tools(fixture.tools);
    // No default route: the interface is chosen among the counters.
    fixture.route("");
    fixture.counters = {{"en0", {600, 400}}, {"en1", {3000, 2000}}, {"docker0", {900000, 900000}}};
    const auto scanner = fixture.scanner();
    // en1 carries 5000 bytes against en0's 1000; docker0, busier still, is not taken.
    EXPECT_EQ(scanner->currentNetworkStatus().status->interfaceName, "en1");
    fixture.counters = {{"docker0", {900000, 900000}}, {"veth0", {1, 1}}};
    // Only docker0 and veth0 remain, so there is no candidate and no status.
    EXPECT_FALSE(scanner->currentNetworkStatus().status);
    fixture.route("tun0");  // a route through an interface without counters
    fixture.counters = {{"eth0", {5, 5}}};
    // The route's tun0 has no counters, so eth0 is taken from the counters instead.
    EXPECT_EQ(scanner->currentNetworkStatus().status->interfaceName, "eth0");
}

// The reading holds names and devices as read (a missing name empty, no words of one language);
// the screens word what is missing.
TEST(DeviceNetworkRates, NamesAndDetailsOfTheConnection) {
    struct Case {
        const char* name;
        std::string ports;
        std::optional<WifiInterfaceReading> wifi;
        std::string airport;
        std::string displayName;
        std::string detail;  // the Wi-Fi device
        std::optional<std::string> security;
        std::optional<int> signal;
        const char* shownEnglish;
    };
    const std::string wifiPort = "Hardware Port: Wi-Fi\nDevice: en0\n";
    // Signal -45 and -50 are expected as 100 and -60 as 80; an empty displayName is shown in
    // English as "Wired network" or "Wi-Fi", a client name without location access is taken
    // trimmed from networksetup's airport line.
    const Case cases[] = {
        {"wired only", "Hardware Port: Ethernet\nDevice: eth0\n", std::nullopt, "", "", "", std::nullopt, std::nullopt,
         "Wired network"},
        {"Wi-Fi named by the client", wifiPort, WifiInterfaceReading{"Casa", WifiSecurity::wpa3Personal, -45}, "",
         "Casa", "en0", "WPA3 Personal", 100, "Casa"},
        {"no location access, networksetup still names it", wifiPort, WifiInterfaceReading{std::nullopt, WifiSecurity::unknown, -60},
         "Current Wi-Fi Network:   Bar Centrale  \n", "Bar Centrale", "en0", "Protezione non comunicata da macOS", 80,
         "Bar Centrale"},
        {"no name at all", wifiPort, WifiInterfaceReading{"  ", WifiSecurity::unknown, std::nullopt},
         "You are not associated with an AirPort network.\n", "", "en0", "Protezione non comunicata da macOS", std::nullopt,
         "Wi-Fi"},
        {"a network named as the wired one is still the user's name", wifiPort,
         WifiInterfaceReading{"Rete cablata", WifiSecurity::wpa2Personal, -50}, "", "Rete cablata", "en0", "WPA2 Personal", 100,
         "Rete cablata"},
    };
    // Each case has its own fixture and scanner; eth0 is the routed interface with counters.
    for (const Case& c : cases) {
        NetworkFixture fixture;
        fixture.counters = {{"eth0", {1, 1}}};
        fixture.wifi = c.wifi;
        // networksetup answers both calls from one file: the port list and the airport line.
        fixture.ports(c.ports + c.airport);
        const ScopedToolOverrides tools(fixture.tools);
        const auto status = fixture.scanner()->currentNetworkStatus().status;
        ASSERT_TRUE(status) << c.name;
        EXPECT_EQ(status->displayName, c.displayName) << c.name;
        EXPECT_EQ(status->detail, c.detail) << c.name;
        EXPECT_EQ(status->securityDescription, c.security) << c.name;
        EXPECT_EQ(status->signalStrength, c.signal) << c.name;
        // The presenter's English name is checked beside the raw reading.
        EXPECT_EQ(ui::DeviceStatusPresenter::networkName(*status, "en"), c.shownEnglish) << c.name;
    }
}

TEST(DeviceNetworkRates, APortListThatFailsKeepsTheWifiPortLastRead) {
    NetworkFixture fixture;
    fixture.counters = {{"eth0", {1, 1}}};
    fixture.wifi = WifiInterfaceReading{"Casa", WifiSecurity::wpa3Personal, -45};
    fixture.ports("Hardware Port: Wi-Fi\nDevice: en0\n");
    const ScopedToolOverrides tools(fixture.tools);
    const auto scanner = fixture.scanner();
    // The first reading learns en0 as the Wi-Fi device.
    EXPECT_EQ(scanner->currentNetworkStatus().status->detail, "en0");
    // networksetup fails (as one that runs out of time on a busy Mac): still the Wi-Fi network,
    // not the wired interface of the default route.
    testing::writeShellScript(fixture.folder / "networksetup", "exit 1\n");
    const auto failed = scanner->currentNetworkStatus().status;
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->displayName, "Casa");
    EXPECT_EQ(failed->detail, "en0");
    // The traffic still comes from eth0, the route's interface; only the Wi-Fi name and device are
    // kept.
    EXPECT_EQ(failed->interfaceName, "eth0");
    // A list read again without a Wi-Fi port is believed: the route's interface is asked for
    // instead (this fake client answers for any interface).
    fakeTool(fixture.folder, fixture.log, "networksetup", "Hardware Port: Ethernet\nDevice: eth0\n");
    // Without a Wi-Fi port in the new list, the detail is the route's eth0.
    EXPECT_EQ(scanner->currentNetworkStatus().status->detail, "eth0");
}

// Counters not read (the list of interfaces, or the interface that carries the traffic) give
// no status and say why; read counters with no active interface give neither (not connected).
TEST(DeviceNetworkRates, CountersNotReadAreNoDisconnection) {
    // The expected reasons use the same texts and values as the product; verbatim values go in
    // untranslated, and 13 is simply the error number passed in.
    const LocalizedText listing = LocalizedText::of("L’elenco delle interfacce di rete ({0}) non si può leggere (errore {1}).",
                                                    {LocalizedValue::verbatim("/sys/class/net"), LocalizedValue::verbatim("13")});
    const LocalizedText eth0 = LocalizedText::of("I dati dell’interfaccia {0} non sono validi.", {LocalizedValue::verbatim("eth0")});
    const LocalizedText wlan0 =
        LocalizedText::of("I dati dell’interfaccia {0} non si possono leggere.", {LocalizedValue::verbatim("wlan0")});
    const LocalizedText veth0 =
        LocalizedText::of("I dati dell’interfaccia {0} non si possono leggere.", {LocalizedValue::verbatim("veth0")});
    // eth0.then(wlan0) joins both reasons, eth0's first; a virtual veth0 not read gives no reason,
    // and a read route interface stands even when another interface was not read.
    const struct Case {
        const char* what;
        std::string route;
        DiskScanner::NetworkCounters counters;
        std::optional<LocalizedText> unread;
        std::map<std::string, LocalizedText> unreadInterfaces;
        const char* interface;  // none: no status
        std::optional<LocalizedText> why;
    } cases[] = {
        {"the list not read", "eth0", {}, listing, {}, nullptr, listing},
        {"the route's interface not read, another one idle", "eth0", {{"wlan1", {5, 5}}}, std::nullopt, {{"eth0", eth0}},
         nullptr, eth0},
        {"no route, the only candidates not read", "", {{"docker0", {9, 9}}}, std::nullopt, {{"eth0", eth0}, {"wlan0", wlan0}},
         nullptr, eth0.then(wlan0)},
        {"no route, only a virtual interface not read", "", {{"docker0", {9, 9}}}, std::nullopt, {{"veth0", veth0}}, nullptr,
         std::nullopt},
        {"read, none active", "", {}, std::nullopt, {}, nullptr, std::nullopt},
        {"the route's interface read, another not", "eth0", {{"eth0", {5, 5}}}, std::nullopt, {{"wlan0", wlan0}}, "eth0",
         std::nullopt},
    };
    // Fresh fixture per case; reasons are compared as LocalizedText values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkFixture fixture;
        fixture.route(c.route);
        fixture.counters = c.counters;
        fixture.unread = c.unread;
        fixture.unreadInterfaces = c.unreadInterfaces;
        const ScopedToolOverrides tools(fixture.tools);
        const DeviceNetworkReading reading = fixture.scanner()->currentNetworkStatus();
        // Names are compared as optionals, so a missing status matches a nullptr interface.
        EXPECT_EQ(reading.status ? std::optional<std::string>(reading.status->interfaceName) : std::nullopt,
                  c.interface ? std::optional<std::string>(c.interface) : std::nullopt);
        EXPECT_EQ(reading.unread, c.why);
    }
}

// A reading that failed breaks the run of samples: the next one has no rate yet, never one taken
// across the failure.
TEST(DeviceNetworkRates, NoRateIsTakenAcrossAReadingThatFailed) {
    NetworkFixture fixture;
    const ScopedToolOverrides tools(fixture.tools);
    fixture.counters = {{"eth0", {1000, 1000}}};
    const auto scanner = fixture.scanner();
    // Sets the first reading, at 1000 s.
    ASSERT_TRUE(scanner->currentNetworkStatus().status);
    fixture.clock += std::chrono::seconds(2);
    // Empty counters with a reason: a failed read, not an idle machine.
    fixture.counters = {};
    fixture.unread = LocalizedText::of("Il file dello stato dei dispositivi di questo Mac non c’è.");
    EXPECT_FALSE(scanner->currentNetworkStatus().status);
    fixture.clock += std::chrono::seconds(2);
    fixture.counters = {{"eth0", {1000, 1000}}};
    fixture.unread.reset();
    // The same counters as two readings ago, yet no rate: the failed reading broke the run.
    const DeviceNetworkReading after = scanner->currentNetworkStatus();
    ASSERT_TRUE(after.status);
    EXPECT_FALSE(after.status->downloadBytesPerSecond);
    EXPECT_FALSE(after.status->uploadBytesPerSecond);
    // The reading after that is measured against it.
    fixture.clock += std::chrono::seconds(2);
    fixture.counters = {{"eth0", {3000, 1000}}};
    // 3000 − 1000 = 2000 bytes over 2 s gives 1000 per second, measured against the reading just
    // before.
    EXPECT_EQ(scanner->currentNetworkStatus().status->downloadBytesPerSecond, 1000);
}

// The host's kernel files: a folder that cannot be listed is unread with the system's error; an
// interface whose state or counters cannot be read or are no number is left out and named.
TEST(DeviceNetworkRates, TheKernelsCountersNotReadAreNamed) {
    // Each case lays out interface files as the kernel does: type, flags and statistics/rx_bytes
    // and tx_bytes. Letters or an empty line in a counter are invalid; missing flags leave eth0
    // unread while eth1 still counts; flags 0x1002, without the up bit, skip the interface; the
    // folder errors expected are 2 when it is missing and 20 when a file stands in its place, the
    // system's ENOENT and ENOTDIR.
    const struct Case {
        const char* what;
        std::map<std::string, std::string> files;  // below the folder; none: the folder itself missing
        bool folderIsAFile;
        std::map<std::string, std::string> unreadInterfaces;  // rendered in Italian
        std::optional<std::string> unread;                    // "{folder}" stands for the folder
        std::size_t readInterfaces;
    } cases[] = {
        {"a counter that is no number",
         {{"eth0/type", "1\n"}, {"eth0/flags", "0x1003\n"}, {"eth0/statistics/rx_bytes", "12x\n"},
          {"eth0/statistics/tx_bytes", "4\n"}},
         false, {{"eth0", "I dati dell’interfaccia eth0 non sono validi."}}, std::nullopt, 0},
        {"an empty counter",
         {{"eth0/type", "1\n"}, {"eth0/flags", "0x1003\n"}, {"eth0/statistics/rx_bytes", "\n"},
          {"eth0/statistics/tx_bytes", "4\n"}},
         false, {{"eth0", "I dati dell’interfaccia eth0 non sono validi."}}, std::nullopt, 0},
        {"no flags: whether it is up is unknown",
         {{"eth0/type", "1\n"}, {"eth0/statistics/rx_bytes", "1\n"}, {"eth0/statistics/tx_bytes", "4\n"},
          {"eth1/type", "1\n"}, {"eth1/flags", "0x1003\n"}, {"eth1/statistics/rx_bytes", "1\n"},
          {"eth1/statistics/tx_bytes", "4\n"}},
         false, {{"eth0", "I dati dell’interfaccia eth0 non si possono leggere."}}, std::nullopt, 1},
        {"a down interface's counters are not needed",
         {{"eth0/type", "1\n"}, {"eth0/flags", "0x1002\n"}}, false, {}, std::nullopt, 0},
        {"no folder", {}, false, {}, "L’elenco delle interfacce di rete ({folder}) non si può leggere (errore 2).", 0},
        {"a file in place of the folder", {}, true, {},
         "L’elenco delle interfacce di rete ({folder}) non si può leggere (errore 20).", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The net folder is built under a fresh temporary folder for each case.
        TempDir top;
        const std::string folder = top / "net";
        if (c.folderIsAFile) top.writeFile("net", "");
        // Writing below net/ also creates the folder; with no files and no file in its place, net
        // does not exist.
        for (const auto& [path, text] : c.files) top.writeFile("net/" + path, text);
        // Reads the layout directly, with no Mac root involved.
        const DiskScanner::NetworkCountersReading reading = DiskScanner::networkCounters(folder);
        std::map<std::string, std::string> unreadInterfaces;
        for (const auto& [name, why] : reading.unreadInterfaces) unreadInterfaces[name] = why.render("it");
        EXPECT_EQ(unreadInterfaces, c.unreadInterfaces);
        std::optional<std::string> unread = c.unread;
        // Puts the temporary folder's path in place of the 8 characters of "{folder}".
        if (unread) unread->replace(unread->find("{folder}"), 8, folder);
        EXPECT_EQ(reading.unread ? std::optional<std::string>(reading.unread->render("it")) : std::nullopt, unread);
        EXPECT_EQ(reading.counters.size(), c.readInterfaces);
    }
}

TEST(DeviceNetworkRates, CountersOfTheInterfacesThatAreUp) {
    TempDir net;
    const auto interface = [&](const std::string& name, const char* type, const char* flags, const char* received, const char* sent) {
        net.writeFile(name + "/type", type);
        net.writeFile(name + "/flags", flags);
        if (received != nullptr) net.writeFile(name + "/statistics/rx_bytes", received);
        if (sent != nullptr) net.writeFile(name + "/statistics/tx_bytes", sent);
    };
    // lo is up (0x9) but of type 772, the kernel's loopback type, and is not expected among the
    // counters.
    interface("lo", "772\n", "0x9\n", "500\n", "500\n");
    // rx_bytes lies above the int64 range but within uint64; tx_bytes is 2^32.
    interface("eth0", "1\n", "0x1003\n", "18446744073709551000\n", "4294967296\n");
    interface("wlan0", "1\n", "0x1002\n", "10\n", "10\n");  // down
    // Up, with rx_bytes but no tx_bytes.
    interface("eth1", "1\n", "0x1003\n", "7\n", nullptr);    // no statistics
    const DiskScanner::NetworkCountersReading reading = DiskScanner::networkCounters(net.path());
    // Only eth0 is counted, its values at their full unsigned width.
    EXPECT_EQ(reading.counters, (DiskScanner::NetworkCounters{{"eth0", {18446744073709551000ULL, 4294967296ULL}}}));
    // The folder was listed, so there is no overall reason.
    EXPECT_FALSE(reading.unread);
    // An interface that is up without its counters is named as not read, not taken as idle.
    ASSERT_EQ(reading.unreadInterfaces.size(), 1u);
    EXPECT_EQ(reading.unreadInterfaces.at("eth1").render("it"), "I dati dell’interfaccia eth1 non si possono leggere.");

    // Counters beyond the signed range read as its largest value.
    NetworkFixture fixture;
    const ScopedToolOverrides tools(fixture.tools);
    // Feeds the same counters to a scanner through the fixture's reader.
    fixture.counters = DiskScanner::networkCounters(net.path()).counters;
    // 18446744073709551000 exceeds the int64 maximum, so receivedBytes is clamped to it.
    EXPECT_EQ(fixture.scanner()->currentNetworkStatus().status->receivedBytes, std::numeric_limits<std::int64_t>::max());
}

// Inside a Mac root the interfaces are the Mac's, from its stand-in file: two readings give back
// the rates it states (so the dashboard's tile and the traffic sheet speak of the same Mac), and a
// malformed entry is left out. On the host nothing of a Mac root's file is read.
TEST(DeviceNetworkRates, AMacRootsInterfacesComeFromItsStandInFile) {
    // en1's negative rate and en2's string make both entries malformed; only en0 is kept.
    const DeviceStandInState parsed = parseDeviceStandInState(
        R"({"interfaces": {"en0": {"bytesInPerSecond": 520000, "bytesOutPerSecond": 41000},
                           "en1": {"bytesInPerSecond": -1, "bytesOutPerSecond": 5}, "en2": "fast"}})");
    ASSERT_EQ(parsed.interfaces.size(), 1u);
    EXPECT_EQ(parsed.interfaces.at("en0").bytesInPerSecond, 520000);
    EXPECT_EQ(parsed.interfaces.at("en0").bytesOutPerSecond, 41000);
    EXPECT_EQ(parsed.malformedInterfaces, (std::set<std::string>{"en1", "en2"}));
    {
        // A malformed entry is named as not read: the network reading never takes it for an idle
        // or absent interface.
        TempDir broken;
        broken.writeFile("private/var/db/io.corvane.DeviceState.json", R"({"interfaces": {"en0": {"bytesInPerSecond": "fast"}}})");
        const testing::ScopedMacRoot brokenRoot(broken.path());
        // With its only entry malformed there are no counters, yet en0 is named rather than
        // absent.
        const DiskScanner::NetworkCountersReading reading = DiskScanner::currentNetworkCounters();
        EXPECT_TRUE(reading.counters.empty());
        EXPECT_FALSE(reading.unread);
        ASSERT_TRUE(reading.unreadInterfaces.contains("en0"));
        EXPECT_EQ(reading.unreadInterfaces.at("en0").render("it"),
                  "La voce dell’interfaccia en0 nel file dello stato dei dispositivi di questo Mac non è valida.");
    }

    // A second root with one valid entry, made current for the two readings below.
    TempDir mac;
    mac.writeFile("private/var/db/io.corvane.DeviceState.json",
                  R"({"interfaces": {"en0": {"bytesInPerSecond": 520000, "bytesOutPerSecond": 41000}}})");
    const testing::ScopedMacRoot root(mac.path());
    // The time is taken before the first reading, so elapsed bounds the interval between the two
    // from above.
    const auto before = std::chrono::steady_clock::now();
    const auto first = DiskScanner::currentNetworkCounters();
    // 50 ms between readings so the stated rates move the counters.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto second = DiskScanner::currentNetworkCounters();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_FALSE(first.unread);
    EXPECT_TRUE(first.unreadInterfaces.empty());
    ASSERT_EQ(first.counters.size(), 1u);
    ASSERT_TRUE(second.counters.contains("en0"));
    // The counters move by the stated rate over the time between the readings (the readings'
    // own time bounds it from above).
    const double received = static_cast<double>(second.counters.at("en0").received - first.counters.at("en0").received);
    EXPECT_GT(received, 0);
    // Received bytes can grow by at most the stated 520000 per second over the measured time, plus
    // 1 for rounding.
    EXPECT_LE(received, 520000 * elapsed + 1);
    // Both counters advance at their stated rates, so their growth keeps the ratio 41000 : 520000
    // within 0.001.
    EXPECT_NEAR(static_cast<double>(second.counters.at("en0").sent - first.counters.at("en0").sent) / received, 41000.0 / 520000.0, 1e-3);
}

// ---- This machine ----

// The machine's own battery: not that of a device (a mouse, a headset), and present.
bool hostHasBattery() {
    std::error_code error;
    // The error code keeps a missing folder from throwing: the loop just has no entries.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/power_supply", error)) {
        const auto line = [&](const char* name) {
            std::ifstream file(entry.path() / name);
            std::string text;
            std::getline(file, text);
            return text;
        };
        // Only this machine's battery counts: of type Battery, not scoped to a device, not marked
        // absent, and with a capacity reading.
        if (line("type") == "Battery" && line("scope") != "Device" && line("present") != "0" && !line("capacity").empty()) return true;
    }
    return false;
}

bool hostHasGraphicsLoad() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", error)) {
        // A DRM card exposing gpu_busy_percent means the host reports graphics load.
        if (std::filesystem::exists(entry.path() / "device/gpu_busy_percent")) return true;
    }
    return false;
}

std::int64_t hostMemoryBytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t kib = 0;
    // The first line of /proc/meminfo is expected to be MemTotal in kB; its value times 1024 gives
    // bytes, and any other key gives -1.
    meminfo >> key >> kib;
    return key == "MemTotal:" ? kib * 1024 : -1;
}

std::optional<std::string> hostDefaultRouteInterface() {
    std::ifstream route("/proc/net/route");
    std::string line;
    // Skips the table's header line.
    std::getline(route, line);
    while (std::getline(route, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refs, use, metric, mask;
        fields >> name >> destination >> gateway >> flags >> refs >> use >> metric >> mask;
        // Destination and mask both zero in the table's hex form mark the default route.
        if (destination == "00000000" && mask == "00000000") return name;
    }
    return std::nullopt;
}

// The scanner's own runner (our stand-ins and recorded answers in this process, the rest as
// children), logging every run that reaches a child.
struct ChildRuns {
    // Shared so every copy of the runner logs into the vector the test reads.
    std::shared_ptr<std::vector<std::string>> started = std::make_shared<std::vector<std::string>>();
    CommandRunnerFunction runner() const {
        // Calls answered by InProcessToolAnswers in this process never reach the lambda; only
        // those passed on run as children and are logged.
        return InProcessToolAnswers::answering([started = started](const std::string& executable,
                                                                   const std::vector<std::string>& arguments,
                                                                   double timeout, std::stop_token stop) {
            started->push_back(executable);
            // The real runner, with the timeout and stop token the scanner gave.
            return runCommand(executable, arguments, timeout, std::move(stop));
        });
    }
};

TEST(DeviceSnapshotOfThisMachine, ReadsWhatTheHostHasAndInventsNothing) {
    const std::string previous = ToolPaths::macToolsFolder();
    ToolPaths::setMacToolsFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    const sensors::ScopedSources standard({});
    TempDir home;
    ChildRuns children;
    DiskScanner::Dependencies dependencies;
    dependencies.home = home.path();
    dependencies.runCommand = children.runner();
    DiskScanner scanner(dependencies);
    const auto first = scanner.deviceStatusSnapshot();
    // A second snapshot so the network has a previous reading and carries rates.
    const auto second = scanner.deviceStatusSnapshot();
    ToolPaths::setMacToolsFolder(previous);

    EXPECT_EQ(*children.started, std::vector<std::string>{}) << "every tool of a snapshot is ours, answered here";

    EXPECT_FALSE(second.computerName.empty());
    // A battery is reported exactly when the host has one of its own.
    EXPECT_EQ(second.battery.has_value(), hostHasBattery());
    // Fans are reported exactly when the sensors backend finds controllable ones.
    EXPECT_EQ(second.fans.has_value(), HwmonSmcBackend::hasControllableFans());
    ASSERT_TRUE(second.gpu);
    EXPECT_EQ(second.gpu->usagePercentage.has_value(), hostHasGraphicsLoad());
    ASSERT_TRUE(second.memory) << "memory_pressure, vm_stat and sysctl answer from /proc";
    // Total memory matches MemTotal from /proc/meminfo.
    EXPECT_EQ(second.memory->totalBytes, hostMemoryBytes());
    EXPECT_FALSE(second.memory->topConsumers.empty()) << "ps answers from /proc";
    // Executables are read where this user may read them: every process's as root; run as an
    // ordinary user, whose largest processes may all be other users', its own only.
    const auto& top = second.memory->topConsumers;
    // The executable check runs only when a path can be expected: as root, or when at least one
    // listed process is this user's.
    if (::geteuid() == 0 || std::any_of(top.begin(), top.end(), [](const DeviceProcessUsage& row) {
            return row.ownedByCurrentUser == true;
        })) {
        EXPECT_TRUE(std::any_of(top.begin(), top.end(),
                                [](const DeviceProcessUsage& row) { return row.executablePath.has_value(); }));
    }
    for (const auto* list : {&second.memory->topConsumers, &second.cpu->topConsumers}) {
        for (const DeviceProcessUsage& row : *list) {
            EXPECT_TRUE(row.ownedByCurrentUser.has_value()) << row.name << ": identified from the process";
            // A row without a start time must not be quittable.
            if (!row.startTime) {
                EXPECT_FALSE(row.canQuit()) << row.name;
            }
        }
    }
    ASSERT_TRUE(second.cpu);
    EXPECT_GT(second.uptimeSeconds, 0);
    EXPECT_FALSE(second.hardware.chipName.empty()) << "the processor's name from /proc/cpuinfo";
    // Network checks run only when /proc/net/route holds a default route.
    if (const auto routed = hostDefaultRouteInterface()) {
        ASSERT_TRUE(second.network);
        EXPECT_EQ(second.network->interfaceName, *routed);
        EXPECT_TRUE(second.network->downloadBytesPerSecond) << "the second reading has rates";
        EXPECT_GE(*second.network->downloadBytesPerSecond, 0);
        EXPECT_TRUE(second.network->receivedBytes);
    }
    // The snapshot's protection matches a direct read with the default runner.
    EXPECT_EQ(second.protection, ProtectionStatus::read(defaultCommandRunner()))
        << "Gatekeeper from AppArmor or SELinux, the definitions from ClamAV's database";
    // The hardware identity is the same across both snapshots of one scanner.
    EXPECT_EQ(first.hardware, second.hardware);
}

// ---- The demo Mac ----

using DemoMacDeviceSnapshot = testing::DemoMacFixture<5>;

TEST_F(DemoMacDeviceSnapshot, ALaptopWithBatteryWifiAccessoriesAndAnExternalDisk) {
    const std::string previous = ToolPaths::macToolsFolder();
    ToolPaths::setMacToolsFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    const sensors::ScopedSources standard({});
    ChildRuns children;
    DiskScanner::Dependencies dependencies;
    dependencies.runCommand = children.runner();
    DiskScanner scanner(dependencies);
    const auto snapshot = scanner.deviceStatusSnapshot();
    ToolPaths::setMacToolsFolder(previous);

    EXPECT_EQ(*children.started, std::vector<std::string>{})
        << "the demo's recorded outputs and our own stand-ins are answered here";

    // rfind from position 0 returns 0 only when the name begins with "MacBook Pro di ".
    EXPECT_EQ(snapshot.computerName.rfind("MacBook Pro di ", 0), 0u) << snapshot.computerName;
    EXPECT_EQ(snapshot.hardware, (DeviceHardwareIdentity{"MacBook Pro", "Mac15,6", "Apple M3 Pro"}));
    EXPECT_EQ(snapshot.disk.volumeName, "Macintosh HD");
    ASSERT_TRUE(snapshot.battery);
    EXPECT_EQ(snapshot.battery->percentage, 87);
    EXPECT_TRUE(snapshot.battery->isCharging);
    EXPECT_EQ(snapshot.battery->detail, "In carica");
    EXPECT_DOUBLE_EQ(*snapshot.battery->temperatureCelsius, 30.55);
    EXPECT_EQ(snapshot.battery->adapterRatedWatts, 70);
    ASSERT_TRUE(snapshot.memory);
    EXPECT_EQ(snapshot.memory->totalBytes, 19327352832);
    EXPECT_EQ(snapshot.memory->swapUsedBytes, 1074266112);
    EXPECT_FALSE(snapshot.memory->topConsumers.empty()) << "the host's processes";
    ASSERT_TRUE(snapshot.network);
    EXPECT_EQ(snapshot.network->displayName, "Casa Bianchi");
    EXPECT_EQ(snapshot.network->detail, "en0");
    EXPECT_EQ(snapshot.network->securityDescription, "WPA2/WPA3 Personal");
    EXPECT_TRUE(snapshot.network->signalStrength);
    ASSERT_EQ(snapshot.connectedPeripherals.size(), 2u);
    EXPECT_EQ(snapshot.connectedPeripherals[0].leftBatteryPercentage, 80);
    EXPECT_EQ(snapshot.connectedPeripherals[0].rightBatteryPercentage, 75);
    // Left and right at 80 and 75 give 78 for the device.
    EXPECT_EQ(snapshot.connectedPeripherals[0].batteryPercentage, 78);
    EXPECT_EQ(snapshot.connectedPeripherals[1].name, "Tastiera");
    ASSERT_EQ(snapshot.externalVolumes.size(), 1u);
    EXPECT_EQ(snapshot.externalVolumes[0].name, "Archivio Foto");
    // The mount path lies inside the current Mac root, not at the host's /Volumes.
    EXPECT_EQ(snapshot.externalVolumes[0].id.mount.path, MacRoot::current().path("/Volumes/Archivio Foto"));
    EXPECT_TRUE(snapshot.externalVolumes[0].isStillExternal());
    ASSERT_TRUE(snapshot.cpuTemperatureCelsius);
    EXPECT_GE(*snapshot.cpuTemperatureCelsius, 47.5);
    ASSERT_TRUE(snapshot.gpu && snapshot.gpu->temperatureCelsius);
    ASSERT_TRUE(snapshot.fans);
    EXPECT_EQ(snapshot.fans->readings.size(), 2u);
    EXPECT_TRUE(snapshot.fans->supportsControl);
}

}  // namespace
}  // namespace corvane
