// Temperatures (HID sensors, then the controller's preferred keys or the average of the rest),
// fans with their control candidacy, hwmon as the HID source, and the process identity readers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Scanner/DiskScanner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/DropPrivileges.h"
#include "TemperatureSensors/SmcKeyStore.h"
#include "TemperatureSensors/TemperatureSensors.h"

namespace corvane {
namespace {

using testing::TempDir;
// Expected value where no source gives a valid reading; expectTemperature checks it with isnan,
// because NaN never compares equal to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A key store file with the given keys; its service counts the connections opened.
struct KeyStoreFixture {
    // Each fixture has its own folder, so cases run in a loop never see each other's keys.
    TempDir folder{"corvane-sensors"};
    SmcKeyStore store{folder / "keys.json"};
    // Held through a shared pointer because the connector lambda captures a copy of the pointer,
    // so connections counted through any copy of the Sources show up in the fixture.
    std::shared_ptr<std::atomic<int>> opened = std::make_shared<std::atomic<int>>(0);

    // The keys are written once here, and each later connect opens the file as it stands then.
    explicit KeyStoreFixture(const std::map<std::string, SmcKeyStore::Key>& keys) {
        SmcKeyStore::Contents contents;
        contents.keys = keys;
        store.write(contents);
    }
    // By default the HID source reports an empty sensor list. That differs from a source returning
    // nullopt, which stands for no HID sensor system at all. The third member, the energy source,
    // is left empty.
    sensors::Sources sources(sensors::HidSensorSource hid = [] { return std::vector<sensors::HidTemperatureSensor>{}; }) const {
        // The store and the counter pointer are captured by value, so the connector keeps its own
        // copies.
        return {[store = store, opened = opened] {
                    ++*opened;
                    return store.connect();
                },
                std::move(hid), {}};
    }
};

// Lets a caller pass one target, both or neither. A null target is replaced by a local, so
// CorvaneReadTemperatures always gets two here. The test that passes a null target calls it
// directly instead.
std::pair<double, double> temperatures(double* cpu = nullptr, double* gpu = nullptr) {
    double cpuValue = 0;
    double gpuValue = 0;
    CorvaneReadTemperatures(cpu != nullptr ? cpu : &cpuValue, gpu != nullptr ? gpu : &gpuValue);
    return {cpu != nullptr ? *cpu : cpuValue, gpu != nullptr ? *gpu : gpuValue};
}

// An expected NaN is checked with isnan. Any other expected value must match within
// EXPECT_DOUBLE_EQ's four-ulp tolerance.
void expectTemperature(double actual, double expected, const char* what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " " << actual;
    } else {
        EXPECT_DOUBLE_EQ(actual, expected) << what;
    }
}

TEST(DeviceTemperatures, HottestValidSensorThenPreferredKeyOrAverage) {
    struct Case {
        const char* name;
        std::vector<sensors::HidTemperatureSensor> hid;
        std::map<std::string, SmcKeyStore::Key> keys;
        double cpu;
        double gpu;
    };
    // Traced: the first case takes the larger of the processor sensors 45.5 and 61, because 130 is
    // dropped. The second passes over TG0D's 5, takes TG0P's 52 and ignores Tg0f's 90. In the
    // third, TG0D's 126 is not valid, so Tg0f and Tg0j are averaged, (50 + 54) / 2 = 52, while the
    // CPU comes from TC0P and Tp01's 99 does not count. In the last, neither the HID sensor nor
    // Tp0a counts, so both values are NaN.
    const Case cases[] = {
        {"hottest processor sensor, 130 dropped",
         {{"pACC MTR Temp Sensor0", 45.5}, {"eACC MTR Temp Sensor1", 61.0}, {"pACC MTR Temp Sensor2", 130}, {"GPU MTR Temp Sensor0", 48}},
         {},
         61.0,
         48},
        {"first valid preferred key, nothing further",
         {{"pACC MTR Temp Sensor0", 50}},
         {{"TG0D", SmcKeyStore::sp78Key(5)}, {"TG0P", SmcKeyStore::sp78Key(52)}, {"Tg0f", SmcKeyStore::sp78Key(90)}},
         50,
         52},
        {"the other keys averaged when no preferred key is valid",
         {},
         {{"TG0D", SmcKeyStore::sp78Key(126)}, {"Tg0f", SmcKeyStore::floatKey(50)}, {"Tg0j", SmcKeyStore::sp78Key(54)},
          {"TC0P", SmcKeyStore::sp78Key(47.5)}, {"Tp01", SmcKeyStore::sp78Key(99)}},
         47.5,
         52},
        {"no valid value anywhere", {{"Other Sensor", 40}}, {{"Tp0a", SmcKeyStore::sp78Key(9.5)}}, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        // Fixture and sources are built anew for each case, so each case reads only its own keys
        // and sensors.
        const KeyStoreFixture fixture(c.keys);
        // The case's HID list is copied into the lambda, which returns that copy on every call.
        const sensors::ScopedSources scoped(fixture.sources([hid = c.hid] { return hid; }));
        const auto [cpu, gpu] = temperatures();
        expectTemperature(cpu, c.cpu, c.name);
        expectTemperature(gpu, c.gpu, c.name);
    }
}

TEST(DeviceTemperatures, ANullTargetIsSkippedAndTheControllerOpenedOnlyWhenNeeded) {
    const KeyStoreFixture fixture({{"TC0P", SmcKeyStore::sp78Key(47.5)}, {"TG0P", SmcKeyStore::sp78Key(44.25)}});
    {
        const sensors::ScopedSources scoped(fixture.sources([] {
            return std::vector<sensors::HidTemperatureSensor>{{"pACC MTR Temp Sensor0", 58}};
        }));
        double cpu = 0;
        // The GPU target is null, so the GPU is not looked for. With the CPU answered by HID, the
        // key store is never opened, which the counter of zero confirms.
        CorvaneReadTemperatures(&cpu, nullptr);
        EXPECT_DOUBLE_EQ(cpu, 58);
        EXPECT_EQ(*fixture.opened, 0);
    }
    {
        // No HID sensor system at all: the controller for both.
        const sensors::ScopedSources scoped(fixture.sources([] { return std::nullopt; }));
        // With nullopt from the HID source, both values fall to the keys: TC0P gives 47.5 and TG0P
        // gives 44.25, read over one connection.
        const auto [cpu, gpu] = temperatures();
        EXPECT_DOUBLE_EQ(cpu, 47.5);
        EXPECT_DOUBLE_EQ(gpu, 44.25);
        EXPECT_EQ(*fixture.opened, 1);
    }
}

TEST(DeviceTemperatures, HwmonChipsReadAsSensorsOfTheirKind) {
    TempDir hwmon;
    // Each hwmon folder's name file decides the kind of its sensors; the input files hold
    // millidegrees.
    hwmon.writeFile("hwmon0/name", "coretemp\n");
    hwmon.writeFile("hwmon0/temp1_input", "45500\n");
    hwmon.writeFile("hwmon0/temp2_input", "61000\n");
    hwmon.writeFile("hwmon0/temp2_label", "Core 0\n");
    hwmon.writeFile("hwmon1/name", "amdgpu\n");
    hwmon.writeFile("hwmon1/temp1_input", "52000\n");
    hwmon.writeFile("hwmon2/name", "nvme\n");
    hwmon.writeFile("hwmon2/temp1_input", "70850\n");
    const auto sensors = sensors::hwmonTemperatureSensors(hwmon.path());
    ASSERT_TRUE(sensors);
    // Expected: coretemp inputs become processor sensors numbered in order, and temp2's label is
    // not used in the name. amdgpu gives a GPU sensor. nvme keeps its chip name plus an index, and
    // 70850 / 1000 = 70.85.
    EXPECT_EQ(*sensors, (std::vector<sensors::HidTemperatureSensor>{{"pACC MTR Temp Sensor0", 45.5},
                                                                     {"pACC MTR Temp Sensor1", 61},
                                                                     {"GPU MTR Temp Sensor0", 52},
                                                                     {"nvme 0", 70.85}}));
    // The connector returns nullptr, so there is no controller and both values must come from
    // hwmon. The CPU gets the hotter of 45.5 and 61, the GPU gets 52, and the nvme sensor counts
    // for neither.
    const sensors::ScopedSources scoped({[] { return nullptr; }, [&] { return sensors::hwmonTemperatureSensors(hwmon.path()); }, {}});
    const auto [cpu, gpu] = temperatures();
    EXPECT_DOUBLE_EQ(cpu, 61);
    EXPECT_DOUBLE_EQ(gpu, 52);
    // A folder that does not exist yields no list at all, rather than an empty one.
    EXPECT_FALSE(sensors::hwmonTemperatureSensors(hwmon / "missing"));
}

// ---- Fans ----

std::map<std::string, SmcKeyStore::Key> fanKeys(int count, double maximumOfSecond = 6000) {
    // FNum holds the fan count. Each fan gets speed, minimum, maximum, mode and target keys.
    // Speeds are 1300 plus the fan's index, so readings can be told apart. Only the second fan's
    // maximum can be changed.
    std::map<std::string, SmcKeyStore::Key> keys{{"FNum", SmcKeyStore::ui8Key(static_cast<std::uint8_t>(count))}};
    for (int fan = 0; fan < count; ++fan) {
        const std::string prefix = "F" + std::to_string(fan);
        keys[prefix + "Ac"] = SmcKeyStore::floatKey(1300 + fan);
        keys[prefix + "Mn"] = SmcKeyStore::floatKey(1200);
        keys[prefix + "Mx"] = SmcKeyStore::floatKey(fan == 1 ? maximumOfSecond : 6000);
        keys[prefix + "md"] = SmcKeyStore::ui8Key(0);
        keys[prefix + "Tg"] = SmcKeyStore::floatKey(1300);
    }
    return keys;
}

TEST(DeviceFans, ReadingsAndControlCandidacy) {
    struct Case {
        const char* name;
        std::map<std::string, SmcKeyStore::Key> keys;
        int capacity;
        int result;
        bool control;
    };
    // Variants built by editing a full set: a target key dropped, a mode key replaced by F0Md
    // together with Ftst, and a speed dropped.
    auto noTarget = fanKeys(2);
    noTarget.erase("F1Tg");
    auto modeOnlyFallbackWithTest = fanKeys(1);
    modeOnlyFallbackWithTest.erase("F0md");
    modeOnlyFallbackWithTest["F0Md"] = SmcKeyStore::ui8Key(1);
    modeOnlyFallbackWithTest["Ftst"] = SmcKeyStore::ui8Key(0);
    auto unreadableSpeed = fanKeys(2);
    unreadableSpeed.erase("F0Ac");
    // Traced: with room for two, three fans fill two readings and control is refused. Eleven fans
    // give -1 even with room for ten. When fan 0 has no speed, only one reading comes back and
    // control is refused.
    const Case cases[] = {
        {"two drivable fans", fanKeys(2), 10, 2, true},
        {"no fans", fanKeys(0), 10, 0, false},
        {"no fan count", {}, 10, -1, false},
        {"second maximum below 1000", fanKeys(2, 900), 10, 2, false},
        {"three fans, room for two", fanKeys(3), 2, 2, false},
        {"a target key missing", noTarget, 10, 2, false},
        {"Ftst without F0md", modeOnlyFallbackWithTest, 10, 1, false},
        {"a fan without speed is not written", unreadableSpeed, 10, 1, false},
        {"more than ten fans", fanKeys(11), 10, -1, false},
    };
    for (const Case& c : cases) {
        const KeyStoreFixture fixture(c.keys);
        const sensors::ScopedSources scoped(fixture.sources());
        // Room for ten readings, the most any case's capacity claims.
        CorvaneFanReading readings[10];
        // Starts true, so each case shows the reader itself writes false where control is refused.
        bool control = true;
        EXPECT_EQ(CorvaneReadFans(readings, c.capacity, &control), c.result) << c.name;
        EXPECT_EQ(control, c.control) << c.name;
    }
    // The connector returns nullptr, so there is no controller and the call gives -1. A null array
    // likewise gives -1, and a null control pointer is accepted.
    const sensors::ScopedSources scoped({[] { return nullptr; }, {}, {}});
    CorvaneFanReading reading;
    EXPECT_EQ(CorvaneReadFans(&reading, 1, nullptr), -1) << "no controller";
    EXPECT_EQ(CorvaneReadFans(nullptr, 1, nullptr), -1);
}

TEST(DeviceFans, StatusKeepsValidValuesAndModes) {
    // F0md 3 is kept as a mode. F1md is stored as a float, not a ui8 like the rest, and gives no
    // mode. F1Mn -5 gives no minimum. F1Mx 900 is still reported, though it denies control.
    auto keys = fanKeys(2, 900);
    keys["F0md"] = SmcKeyStore::ui8Key(3);
    keys["F1md"] = SmcKeyStore::floatKey(300);
    keys["F1Mn"] = SmcKeyStore::floatKey(-5);
    const KeyStoreFixture fixture(keys);
    const sensors::ScopedSources scoped(fixture.sources());
    const auto status = DiskScanner::fanStatus();
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->supportsControl);
    ASSERT_EQ(status->readings.size(), 2u);
    // The fields match fanKeys in order: index, speed 1300, minimum 1200, maximum 6000, mode 3.
    EXPECT_EQ(status->readings[0], (DeviceFanStatus::Reading{0, 1300, 1200, 6000, 3}));
    EXPECT_EQ(status->readings[1], (DeviceFanStatus::Reading{1, 1301, std::nullopt, 900, std::nullopt}));

    const KeyStoreFixture noFans(fanKeys(0));
    const sensors::ScopedSources scopedNone(noFans.sources());
    // No fans gives a status with no readings and no control, not an empty result.
    EXPECT_EQ(DiskScanner::fanStatus(), (DeviceFanStatus{{}, false}));
}

TEST(DeviceFans, TheDemoKeyStoreIsReadInsideItsMacRoot) {
    TempDir mac;
    mac.makeDirectory("private/var/db");
    // The private/var/db folder is made first so the write has its folder. The store is placed
    // where insideRoot puts it under the Mac folder.
    SmcKeyStore::insideRoot(mac.path()).write({fanKeys(2), std::nullopt});
    const testing::ScopedMacRoot root(mac.path());
    // Nothing is injected, and the assertions show the reading then finds the store inside the Mac
    // root.
    const sensors::ScopedSources standard({});
    const auto status = DiskScanner::fanStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->readings.size(), 2u);
    EXPECT_TRUE(status->supportsControl);
}

// ---- Process identity ----

TEST(DeviceProcessIdentity, StartTimeOfProcStatText) {
    // After the name, the state is field 3 and the start time is field 22 of proc(5), here 987654.
    const std::string tail = " S 1 2 3 0 -1 4194560 1 0 0 0 5 6 0 0 20 0 1 0 987654 1 2 3\n";
    EXPECT_EQ(sensors::startTimeFromProcStat("77 (plain)" + tail), 987654u);
    EXPECT_EQ(sensors::startTimeFromProcStat("77 (a) (b c) d)" + tail), 987654u);  // the name ends at the last ')'
    // Refused: too few fields, no parenthesised name, and a start time of 0.
    EXPECT_FALSE(sensors::startTimeFromProcStat("77 (short) S 1 2"));
    EXPECT_FALSE(sensors::startTimeFromProcStat("77 no name at all"));
    EXPECT_FALSE(sensors::startTimeFromProcStat("77 (zero) S 1 2 3 0 -1 4194560 1 0 0 0 5 6 0 0 20 0 1 0 0 1"));
}

// A child that stops in pause(); as `uid` when given. Killed and reaped at the end.
class PausedChild {
public:
    explicit PausedChild(std::optional<uid_t> uid = std::nullopt) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_NAME, "paused) (child");
            // Groups and gid are dropped before the uid, because once setuid runs a non-root
            // process can no longer change them. Any failure exits with 1 rather than pausing as
            // the wrong user.
            if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(1);
            // pause returns after a handled signal, so the loop keeps the child stopped until
            // SIGKILL.
            for (;;) ::pause();
        }
    }
    ~PausedChild() {
        // A failed fork leaves -1, and there is then nothing to kill or reap.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const noexcept { return pid_; }
    // Waits (30 s at most: room for a loaded machine) until the kernel reports the child as
    // running as `uid`.
    bool runsAs(uid_t uid) const {
        // The child's setuid runs after fork has returned in the parent, hence the polling.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                // The Uid line lists real, effective, saved and filesystem ids. stoul skips
                // leading whitespace and reads the first one, the real uid.
                if (line.rfind("Uid:", 0) == 0 && std::stoul(line.substr(4)) == uid) return true;
            }
            // The status file is reopened on each pass so a change is seen.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

TEST(DeviceProcessIdentity, OwnsProcessOnlyForAnotherLiveProcessOfThisUserWithItsStartTime) {
    const PausedChild child;
    ASSERT_GT(child.pid(), 0);
    std::uint64_t start = 0;
    ASSERT_TRUE(CorvaneReadProcessStartTime(child.pid(), &start));
    EXPECT_GT(start, 0u);
    EXPECT_TRUE(CorvaneOwnsProcess(child.pid(), start));
    // The same pid with another start time is refused.
    EXPECT_FALSE(CorvaneOwnsProcess(child.pid(), start + 1)) << "a reused identifier has another start time";
    // pid 1 is refused even with the child's start time.
    EXPECT_FALSE(CorvaneOwnsProcess(1, start));
    std::uint64_t ownStart = 0;
    ASSERT_TRUE(CorvaneReadProcessStartTime(::getpid(), &ownStart));
    // The test process itself is refused even though it belongs to this user.
    EXPECT_FALSE(CorvaneOwnsProcess(::getpid(), ownStart));
    EXPECT_FALSE(CorvaneReadProcessStartTime(0, &start));
    std::uint64_t energy = 0;
    EXPECT_FALSE(CorvaneReadProcessEnergy(child.pid(), &start, &energy)) << "Linux keeps no per-process energy";
}

TEST(DeviceProcessIdentity, AProcessOfAnotherUserIsNotOwned) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    const PausedChild child(testing::kNobodyID);
    // Waits for the uid change, since otherwise ownership could be checked while the child still
    // runs as the test's user.
    ASSERT_TRUE(child.runsAs(testing::kNobodyID));
    std::uint64_t start = 0;
    ASSERT_TRUE(CorvaneReadProcessStartTime(child.pid(), &start));
    EXPECT_FALSE(CorvaneOwnsProcess(child.pid(), start));
}

TEST(DeviceProcessIdentity, AnInjectedEnergySourceIsAskedAndAZeroStartRefused) {
    // The injected source answers true for every pid, with start 0 for pid 42 and 5 otherwise.
    const sensors::ScopedSources scoped({{}, {}, [](pid_t pid, std::uint64_t* start, std::uint64_t* energy) {
                                             *start = pid == 42 ? 0 : 5;
                                             *energy = 1'500'000'000;
                                             return true;
                                         }});
    std::uint64_t start = 0;
    std::uint64_t energy = 0;
    EXPECT_TRUE(CorvaneReadProcessEnergy(7, &start, &energy));
    EXPECT_EQ(energy, 1'500'000'000u);
    // A zero start time is refused even though the source reports success.
    EXPECT_FALSE(CorvaneReadProcessEnergy(42, &start, &energy));
    // pid 0 is refused although the source would give start 5.
    EXPECT_FALSE(CorvaneReadProcessEnergy(0, &start, &energy));
}

}  // namespace
}  // namespace corvane
