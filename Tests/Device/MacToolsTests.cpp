// CorvaneMacTools on fixture /proc and /sys trees: each tool's output goes through the device
// status parsers, so what the application reads on Linux is what the kernel reported. Also the
// program's multi-call dispatch and the resolution of the Mac's tool paths to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <filesystem>
#include <sys/stat.h>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "Support/DemoMac.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using mactools::ToolRun;
using testing::TempDir;

// Folder of the built multi-call program and its per-tool entries, under the application contents
// the build names in CORVANE_APP_CONTENTS; the program and ToolPaths tests compare resolved paths
// against entries in it.
const std::string kToolsFolder = std::string(CORVANE_APP_CONTENTS) + "/Library/Tools";

// Runs one tool function in process against a fixture tree: the arguments go in as given, the
// sources' root is the fixture folder, and the captured standard output comes back. The tool's
// return code reaches the caller only when status is passed, so most checks look at output alone.
std::string run(int (*tool)(ToolRun&), const TempDir& root, std::vector<std::string> arguments, int* status = nullptr) {
    ToolRun run;
    run.arguments = std::move(arguments);
    run.sources.root = root.path();
    const int result = tool(run);
    if (status != nullptr) *status = result;
    return run.out;
}

// A /proc/meminfo in kB, shared by the memory and ps tests. MemTotal times 1024 is the 16710123520
// that sysctl hw.memsize must print. There is no zswap line, which is why the compressed figure
// below reads 0.
constexpr const char* kMeminfo =
    "MemTotal:       16318480 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:    8000000 kB\n"
    "Buffers:          200000 kB\n"
    "Cached:          6000000 kB\n"
    "Active:          5000000 kB\n"
    "Inactive:        4000000 kB\n"
    "Active(anon):    3000000 kB\n"
    "Inactive(anon):   500000 kB\n"
    "Active(file):    2000000 kB\n"
    "Inactive(file):  3500000 kB\n"
    "Unevictable:       10000 kB\n"
    "AnonPages:       3400000 kB\n"
    "KernelStack:       20000 kB\n"
    "PageTables:        30000 kB\n"
    "SUnreclaim:       140000 kB\n"
    "SwapTotal:       2097148 kB\n"
    "SwapFree:        1048060 kB\n";

TEST(MacTools, MemoryToolsFeedTheMemoryParsers) {
    TempDir root;
    root.writeFile("proc/meminfo", kMeminfo);
    root.writeFile("proc/swaps",
                   "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                   "/swapfile                               file\t\t2097148\t\t1049088\t\t-2\n");
    // Host page size: vm_stat counts whole pages, so the expected byte counts below are rounded
    // down to it.
    const long page = ::sysconf(_SC_PAGESIZE);

    // MemAvailable over MemTotal in integer percent: 8000000 * 100 / 16318480 is 49, and that is
    // what the parser must get from memory_pressure's text.
    const auto freePercentage = DiskScanner::memoryFreePercentage(run(mactools::memoryPressure, root, {"-Q"}));
    EXPECT_EQ(freePercentage, 8000000LL * 100 / 16318480);
    const std::string total = run(mactools::sysctl, root, {"-n", "hw.memsize"});
    EXPECT_EQ(total, "16710123520\n");
    // Swap used comes from proc/swaps' Used column: 1049088 kB is 1074266112 bytes, 1024.50 MiB,
    // so the printed text and byteCount's reading of it must agree.
    const std::string swap = run(mactools::sysctl, root, {"vm.swapusage"});
    EXPECT_NE(swap.find("used = 1024.50M"), std::string::npos) << swap;
    EXPECT_EQ(DiskScanner::byteCount(swap), 1074266112);

    // The status combines vm_stat's page counts with the hw.memsize total, the swap text and the
    // free percentage read above.
    const auto status = DiskScanner::memoryStatus(run(mactools::vmStat, root, {}), 16710123520, swap, *freePercentage, {});
    ASSERT_TRUE(status);
    // Converts kB to bytes rounded down to whole pages; on 4096-byte pages 1000000 kB is
    // 1024000000 bytes, exactly 250000 pages, so nothing is lost there.
    const auto pages = [page](long long kib) { return kib * 1024 / page * page; };
    // Free + the file cache the kernel drops first + the rest of what it counts as available.
    EXPECT_EQ(status->availableBytes, pages(1000000) + pages(3500000) + pages(8000000 - 1000000 - 3500000));
    EXPECT_EQ(status->activeBytes, pages(5000000));
    // Wired is expected as Unevictable + SUnreclaim + KernelStack + PageTables from kMeminfo:
    // 200000 kB in all.
    EXPECT_EQ(status->wiredBytes, pages(10000 + 140000 + 20000 + 30000));
    EXPECT_EQ(status->compressedBytes, 0);  // no zswap line: the label is left out
    EXPECT_EQ(status->swapUsedBytes, 1074266112);
}

// An empty root: every tool finds no source and prints nothing; vm_stat ends with some failure
// status, route with exactly 1.
TEST(MacTools, MissingSourcesPrintNothing) {
    TempDir root;
    int status = 0;
    EXPECT_EQ(run(mactools::vmStat, root, {}, &status), "");
    EXPECT_NE(status, 0);
    EXPECT_EQ(run(mactools::memoryPressure, root, {"-Q"}), "");
    EXPECT_EQ(run(mactools::sysctl, root, {"-n", "hw.memsize"}), "");
    EXPECT_EQ(run(mactools::sysctl, root, {"vm.swapusage"}), "");
    EXPECT_EQ(run(mactools::pmset, root, {"-g", "batt"}), "");
    EXPECT_EQ(run(mactools::ioreg, root, {"-rn", "AppleSmartBattery", "-a"}), "");
    EXPECT_EQ(run(mactools::systemProfiler, root, {"SPHardwareDataType", "-json"}), "");
    EXPECT_EQ(run(mactools::route, root, {"-n", "get", "default"}, &status), "");
    EXPECT_EQ(status, 1);
    // And the parsers read "not available", never a made-up value.
    EXPECT_FALSE(DiskScanner::memoryFreePercentage(""));
    // Empty pmset text with an empty ioreg text yields no battery rather than a zero percentage.
    EXPECT_FALSE(DiskScanner::batteryStatus("", std::string()));
    EXPECT_FALSE(DiskScanner::hardwareIdentity(""));
}

// Writes a mains supply and one laptop battery under sys/class/power_supply, plus a mouse battery
// with scope Device whose 12 % must not replace the 87 %.
void writeBattery(const TempDir& root, const std::string& status) {
    root.writeFile("sys/class/power_supply/AC/type", "Mains\n");
    // The mains supply reads offline only while discharging, so the Charging tree below also
    // counts as on external power.
    root.writeFile("sys/class/power_supply/AC/online", status == "Discharging" ? "0\n" : "1\n");
    const std::string battery = "sys/class/power_supply/BAT0/";
    root.writeFile(battery + "type", "Battery\n");
    root.writeFile(battery + "status", status + "\n");
    root.writeFile(battery + "capacity", "87\n");
    root.writeFile(battery + "charge_full", "4500000\n");
    root.writeFile(battery + "charge_full_design", "4000000\n");
    // Voltage and current in micro-units: 12.5 V times 1.5 A is the 18.75 W checked below,
    // negative while discharging.
    root.writeFile(battery + "voltage_now", "12500000\n");
    root.writeFile(battery + "current_now", "1500000\n");
    // Temperature in tenths of a degree: 305 becomes 30.5 °C.
    root.writeFile(battery + "temp", "305\n");
    root.writeFile(battery + "cycle_count", "212\n");
    // A wireless mouse's battery is not the machine's.
    root.writeFile("sys/class/power_supply/hid-mouse-battery/type", "Battery\n");
    root.writeFile("sys/class/power_supply/hid-mouse-battery/scope", "Device\n");
    root.writeFile("sys/class/power_supply/hid-mouse-battery/capacity", "12\n");
}

TEST(MacTools, PowerToolsFeedTheBatteryParsers) {
    TempDir root;
    writeBattery(root, "Discharging");
    const std::string pmset = run(mactools::pmset, root, {"-g", "batt"});
    const std::string ioreg = run(mactools::ioreg, root, {"-rn", "AppleSmartBattery", "-a"});
    const auto battery = DiskScanner::batteryStatus(pmset, ioreg);
    ASSERT_TRUE(battery) << pmset;
    EXPECT_EQ(battery->percentage, 87);
    EXPECT_EQ(battery->detail, "In uso a batteria");
    EXPECT_FALSE(battery->isOnExternalPower);
    // Health is charge_full over charge_full_design: 4500000 / 4000000 is 112.5 %, read as 113.
    EXPECT_EQ(battery->healthPercentage, 113);
    // charge_full in µAh: 4500000 is 4500 mAh.
    EXPECT_EQ(battery->maximumCapacityMilliampHours, 4500);
    EXPECT_EQ(battery->cycleCount, 212);
    ASSERT_TRUE(battery->batteryWatts);
    EXPECT_DOUBLE_EQ(*battery->batteryWatts, -18.75);
    ASSERT_TRUE(battery->temperatureCelsius);
    EXPECT_DOUBLE_EQ(*battery->temperatureCelsius, 30.5);
    EXPECT_FALSE(battery->designCycleCount);  // no Linux source
    EXPECT_FALSE(battery->systemWatts);

    // A second tree with the same battery charging, read through both tools in one call.
    TempDir charging;
    writeBattery(charging, "Charging");
    const auto plugged = DiskScanner::batteryStatus(run(mactools::pmset, charging, {"-g", "batt"}),
                                                    run(mactools::ioreg, charging, {"-rn", "AppleSmartBattery", "-a"}));
    ASSERT_TRUE(plugged);
    EXPECT_EQ(plugged->detail, "In carica");
    EXPECT_TRUE(plugged->isCharging);
    EXPECT_TRUE(plugged->isOnExternalPower);
    // Charging, the current flows in, so the watts turn positive.
    EXPECT_GT(*plugged->batteryWatts, 0);
}

TEST(MacTools, NoBatteryMeansNoBatteryStatus) {
    TempDir root;
    // The power_supply folder exists but is empty: neither tool has a battery to report.
    root.makeDirectory("sys/class/power_supply");
    EXPECT_FALSE(DiskScanner::batteryStatus(run(mactools::pmset, root, {"-g", "batt"}),
                                            run(mactools::ioreg, root, {"-rn", "AppleSmartBattery", "-a"})));
    // A desktop on mains: the source, no percentage.
    root.writeFile("sys/class/power_supply/ACAD/type", "Mains\n");
    root.writeFile("sys/class/power_supply/ACAD/online", "1\n");
    const std::string pmset = run(mactools::pmset, root, {"-g", "batt"});
    EXPECT_EQ(pmset, "Now drawing from 'AC Power'\n");
    // With only a mains supply pmset prints the source line alone, and without ioreg text there is
    // no percentage, so no battery status at all.
    EXPECT_FALSE(DiskScanner::batteryStatus(pmset, std::nullopt));
}

TEST(MacTools, IdentityToolsFeedTheIdentityParser) {
    TempDir root;
    root.writeFile("sys/class/dmi/id/product_family", "ThinkPad X1 Carbon Gen 9\n");
    root.writeFile("sys/class/dmi/id/product_name", "20XW0055GE\n");
    root.writeFile("proc/cpuinfo", "processor\t: 0\nmodel name\t: 11th Gen Intel(R) Core(TM) i7-1165G7\n\n"
                                   "processor\t: 1\nmodel name\t: 11th Gen Intel(R) Core(TM) i7-1165G7\n");
    // The DMI product family and name and the first cpuinfo model name make the identity; the
    // model appears twice in cpuinfo but once in the result.
    const auto identity = DiskScanner::hardwareIdentity(run(mactools::systemProfiler, root, {"SPHardwareDataType", "-json"}));
    EXPECT_EQ(identity, (DeviceHardwareIdentity{"ThinkPad X1 Carbon Gen 9", "20XW0055GE", "11th Gen Intel(R) Core(TM) i7-1165G7"}));

    // Placeholders of the firmware count as missing.
    TempDir generic;
    generic.writeFile("sys/class/dmi/id/product_family", "To Be Filled By O.E.M.\n");
    generic.writeFile("sys/class/dmi/id/product_name", "System Product Name\n");
    generic.writeFile("proc/cpuinfo", "processor\t: 0\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor\n");
    // With firmware placeholders the family falls back to "Computer" and the model is empty, while
    // the processor name is kept.
    EXPECT_EQ(DiskScanner::hardwareIdentity(run(mactools::systemProfiler, generic, {"SPHardwareDataType", "-json"})),
              (DeviceHardwareIdentity{"Computer", "", "AMD Ryzen 7 5800X 8-Core Processor"}));

    // PRETTY_HOSTNAME is quoted and holds escaped quotes; scutil must print it unquoted and
    // unescaped, while LocalHostName comes from the kernel hostname file.
    root.writeFile("etc/machine-info", "ICON_NAME=computer-laptop\nPRETTY_HOSTNAME=\"Portatile di \\\"Anna\\\"\"\n");
    root.writeFile("proc/sys/kernel/hostname", "anna-x1\n");
    EXPECT_EQ(run(mactools::scutil, root, {"--get", "ComputerName"}), "Portatile di \"Anna\"\n");
    EXPECT_EQ(run(mactools::scutil, root, {"--get", "LocalHostName"}), "anna-x1\n");
    EXPECT_EQ(run(mactools::scutil, generic, {"--get", "ComputerName"}), "");
}

TEST(MacTools, PsPrintsExecutablePathsTheRowParserReads) {
    TempDir root;
    root.writeFile("proc/uptime", "1000.00 3000.00\n");
    root.writeFile("proc/meminfo", kMeminfo);
    // Clock ticks per second, the unit of utime, stime and starttime in the stat line built below.
    const long ticks = ::sysconf(_SC_CLK_TCK);
    // Started 200 s after boot, 80 s of processor time since: 10 % over its life, but none of it
    // now (the tree stands still while ps reads it twice).
    const std::string stat = "4242 (Some App) S 1 4242 4242 0 -1 4194560 100 0 0 0 " + std::to_string(60 * ticks) + " " +
                             std::to_string(20 * ticks) + " 0 0 20 0 4 0 " + std::to_string(200 * ticks) +
                             " 123456 2500 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    // In this line utime is 60 s and stime 20 s of ticks, starttime 200 s; with an uptime of 1000
    // s that is 80 s over 800 s of life, the 10 %.
    root.writeFile("proc/4242/stat", stat);
    root.writeFile("proc/4242/statm", "30000 2500 100 10 0 2000 0\n");
    root.writeFile("proc/4242/status", "Name:\tSome App\nUid:\t1000\t1000\t1000\t1000\n");
    // The exe link ends in " (deleted)", as the kernel marks a replaced executable; the listed
    // path must drop that suffix.
    ASSERT_EQ(::symlink("/Applications/Some App.app/Contents/MacOS/Some App (deleted)", (root / "proc/4242/exe").c_str()), 0);
    // A kernel thread: no executable, its short name.
    root.writeFile("proc/2/stat", "2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 1 0 0 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    // statm in pages; its second field is the resident size.
    root.writeFile("proc/2/statm", "0 0 0 0 0 0 0\n");
    root.writeFile("proc/2/comm", "kthreadd\n");
    // A non-numeric proc entry: the count of 2 rows below shows it is not listed as a process.
    root.makeDirectory("proc/self");

    const std::string output = run(mactools::ps, root, {"-axo", "pid=,rss=,%cpu=,comm="});
    // The rows parser takes a CommandResult with status 0 and no error text wrapping the tool's
    // output.
    const auto rows = DiskScanner::processUsage({0, output, ""});
    ASSERT_EQ(rows.size(), 2u) << output;
    // Rows come in ascending pid order; the kernel thread has no exe link, so it has no executable
    // path and keeps its comm name.
    EXPECT_EQ(rows[0].processIdentifier, 2);
    EXPECT_EQ(rows[0].name, "kthreadd");
    EXPECT_FALSE(rows[0].executablePath);
    EXPECT_EQ(rows[1].processIdentifier, 4242);
    EXPECT_EQ(rows[1].executablePath, "/Applications/Some App.app/Contents/MacOS/Some App");
    EXPECT_EQ(rows[1].name, "Some App");
    // Resident memory is statm's 2500 pages times the page size.
    EXPECT_EQ(rows[1].residentMemoryBytes, 2500LL * ::sysconf(_SC_PAGESIZE));
    EXPECT_DOUBLE_EQ(rows[1].cpuPercentage, 0.0) << "the recent share, not the lifetime average";

    // With a header and a single pid, the comm column is the full executable path, the pid padded
    // with a leading space.
    EXPECT_EQ(run(mactools::ps, root, {"-o", "pid,comm", "-p", "4242"}),
              "PID COMM\n 4242 /Applications/Some App.app/Contents/MacOS/Some App\n");
    int status = 0;
    // An unknown field name ends ps with 64, the same usage status the program gives for an
    // unknown tool name.
    run(mactools::ps, root, {"-axo", "pid=,bogus="}, &status);
    EXPECT_EQ(status, 64);
}

// "Uso attuale" is the recent share: a process busy a moment ago and idle now reads about 0,
// where its lifetime average is about half a processor, and a sleep that just started is no
// busier than it is. Two whole listings 1.5 s apart, as the 4-second refresh takes them.
TEST(MacTools, PsPrintsTheRecentShareNotTheLifetimeAverage) {
    // The pipe carries one byte from the first child once it has used 0.4 s of processor time; the
    // parent blocks on it so the busy child starts only after that.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Forks a child that spins on its own CPU clock until it has used the given seconds, or
    // forever when they are negative, then writes the byte and pauses until killed; _exit keeps
    // the child from running the parent's exit handlers.
    const auto spinningChild = [&](double seconds) {
        const pid_t child = ::fork();
        if (child == 0) {
            timespec used{};
            do {
                ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
            } while (seconds < 0 || static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9 < seconds);
            const char done = 1;
            if (::write(ready[1], &done, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        return child;
    };
    const pid_t formerlyBusy = spinningChild(0.4);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    const pid_t busy = spinningChild(-1);  // never done
    // The cpuPercentage a listing gives for one pid, or none when the pid has no row.
    const auto share = [](const std::string& output, pid_t pid) -> std::optional<double> {
        for (const DeviceProcessUsage& row : DiskScanner::processUsage({0, output, ""})) {
            if (row.processIdentifier == pid) return row.cpuPercentage;
        }
        return std::nullopt;
    };
    // What the spinning child really got between the listings, from its own counters: on a busy
    // machine that is far less than a whole processor, and the listing must say what it got.
    const auto ticks = [](pid_t pid) -> double {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields are read after the last ')' since the command name may hold spaces or
        // parentheses; skipping ") " leaves the stream at field 3, the state.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double used = 0;
        for (int index = 3; fields >> field && index <= 15; ++index) {
            // Fields 14 and 15 are utime and stime in clock ticks; dividing by CLK_TCK gives
            // seconds.
            if (index == 14 || index == 15) used += std::stod(field);
        }
        return used / static_cast<double>(::sysconf(_SC_CLK_TCK));
    };
    const double usedBefore = ticks(busy);
    const auto before = std::chrono::steady_clock::now();
    ToolRun first;
    // Sources are left at their defaults, so both listings read the live system; only the second
    // listing's output is checked.
    first.arguments = {"-axo", "pid=,rss=,%cpu=,comm="};
    EXPECT_EQ(mactools::ps(first), 0);
    // The sleep is forked between the listings, so at the second it is at most about 1.5 s old;
    // execv takes an absolute path and the child ends with 127 if it cannot.
    const pid_t fresh = ::fork();
    if (fresh == 0) {
        char seconds[] = "60";
        char* argv[] = {const_cast<char*>("/usr/bin/sleep"), seconds, nullptr};
        ::execv("/usr/bin/sleep", argv);
        ::_exit(127);
    }
    // Long enough that the few clock ticks a start costs on a busy machine (the fork of this
    // large process, the loader) stay well under the bound below.
    ::usleep(1'500'000);
    ToolRun second;
    second.arguments = {"-axo", "pid=,rss=,%cpu=,comm="};
    EXPECT_EQ(mactools::ps(second), 0);
    // The busy child's own CPU seconds over the wall seconds since the first listing, as percent
    // of one processor: 1.2 s over 1.6 s is 75.
    const double got = 100.0 * (ticks(busy) - usedBefore) /
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // Children are killed and reaped before any ASSERT, so an assertion that returns early leaves
    // no spinning process behind; the pipe ends are closed for the same reason.
    for (const pid_t pid : {formerlyBusy, busy, fresh}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(ready[0]);
    ::close(ready[1]);

    ASSERT_TRUE(share(second.out, formerlyBusy)) << second.out;
    EXPECT_LT(*share(second.out, formerlyBusy), 5.0) << "idle since the first listing";
    ASSERT_TRUE(share(second.out, busy));
    // The tolerance is 5 points or half of what the child got, whichever is larger: at 75 that is
    // ±37.5.
    EXPECT_NEAR(*share(second.out, busy), got, std::max(5.0, got * 0.5)) << "it spins all the time, and got " << got << " %";
    // The fresh sleep is checked only when the second listing has a row for it.
    if (const auto freshShare = share(second.out, fresh)) {
        EXPECT_LT(*freshShare, 5.0) << "a sleep just started";
    }
}

TEST(MacTools, RouteAndHardwarePortsFeedTheNetworkParsers) {
    TempDir root;
    // Two default routes (destination 0): eth0 with metric 600 and wlan0 with metric 100; route
    // must report wlan0, the lower metric, and that line's gateway. The last line is wlan0's
    // subnet route, not a default.
    root.writeFile("proc/net/route",
                   "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                   "eth0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                   "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                   "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    root.writeFile("sys/class/net/wlan0/mtu", "1500\n");
    const std::string route = run(mactools::route, root, {"-n", "get", "default"});
    EXPECT_NE(route.find("  interface: wlan0\n"), std::string::npos) << route;
    EXPECT_NE(route.find("    gateway: 192.168.1.1\n"), std::string::npos) << route;

    // Three interfaces of kernel type 1 with addresses; only wlan0 has a wireless folder, and only
    // wlan0 and eth0 get a device link below, docker0 none.
    for (const char* name : {"wlan0", "eth0", "docker0"}) {
        root.writeFile(std::string("sys/class/net/") + name + "/type", "1\n");
        root.writeFile(std::string("sys/class/net/") + name + "/address", "02:00:00:00:00:01\n");
    }
    root.makeDirectory("sys/class/net/wlan0/wireless");
    root.makeDirectory("sys/devices/pci/wifi");
    root.makeDirectory("sys/devices/pci/ethernet");
    ASSERT_EQ(::symlink((root / "sys/devices/pci/wifi").c_str(), (root / "sys/class/net/wlan0/device").c_str()), 0);
    ASSERT_EQ(::symlink((root / "sys/devices/pci/ethernet").c_str(), (root / "sys/class/net/eth0/device").c_str()), 0);
    // lo has type 772, the kernel's loopback type.
    root.writeFile("sys/class/net/lo/type", "772\n");
    const std::string ports = run(mactools::networksetup, root, {"-listallhardwareports"});
    // The Wi-Fi interface is picked out of networksetup's port list, and eth0 is listed as the
    // Ethernet port.
    EXPECT_EQ(DiskScanner::wifiInterface(ports), "wlan0");
    EXPECT_NE(ports.find("Hardware Port: Ethernet\nDevice: eth0\n"), std::string::npos) << ports;
    EXPECT_EQ(ports.find("docker0"), std::string::npos) << "a virtual interface is no hardware port";
}

TEST(MacTools, EqualTickReadingsGiveNoProcessorBreakdown) {
    TempDir root;
    // The cpu line's fields in order: user 4705, nice 356, system 584, idle 3699, iowait 23, irq
    // 0, softirq 15; writeFile returns the file's full path.
    const std::string statPath = root.writeFile("proc/stat", "cpu  4705 356 584 3699 23 0 15 0 0 0\ncpu0 4705 356 584 3699 23 0 15 0 0 0\nbtime 1700000000\n");
    const auto ticks = DiskScanner::cpuTicks(statPath);
    ASSERT_TRUE(ticks);
    // The expected ticks group them as user, system + irq + softirq, idle + iowait, and nice.
    EXPECT_EQ(*ticks, (DiskScanner::CPUTicks{4705, 584 + 0 + 15, 3699 + 23, 356}));
    // The sampler reads the same unchanged file twice 1 ms apart; with no difference between the
    // readings there is no share to compute, so no breakdown.
    EXPECT_FALSE(DiskScanner::sampleCPUBreakdown([&] { return DiskScanner::cpuTicks(statPath); }, std::chrono::milliseconds(1)));
    EXPECT_FALSE(DiskScanner::cpuTicks(root / "missing"));
    // Time since boot is read from the same file, which has a btime line.
    EXPECT_GT(DiskScanner::timeSinceBoot(statPath), 0);
}

// ---- The program ----

TEST(MacToolsProgram, DispatchesByItsNameOrItsFirstArgument) {
    // The same program run through its sysctl entry and through its own name with sysctl as the
    // first argument must print the same online processor count.
    const auto byName = testing::runProgram(kToolsFolder + "/sysctl", {"-n", "hw.ncpu"});
    EXPECT_EQ(byName.status, 0);
    EXPECT_EQ(byName.output, std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + "\n");
    const auto byArgument = testing::runProgram(kToolsFolder + "/CorvaneMacTools", {"sysctl", "-n", "hw.ncpu"});
    EXPECT_EQ(byArgument.output, byName.output);
    // An unknown first argument ends with 64 and an error naming the tool.
    const auto unknown = testing::runProgram(kToolsFolder + "/CorvaneMacTools", {"corvane-no-such-tool", "-r"});
    EXPECT_EQ(unknown.status, 64);
    EXPECT_NE(unknown.error.find("no tool named corvane-no-such-tool"), std::string::npos);
}

TEST(MacToolsProgram, ToolPathsResolveTheToolsItImplements) {
    // The tools folder is global; it is saved here and restored at the end, which always runs
    // since every check before it is an EXPECT.
    const std::string previous = ToolPaths::macToolsFolder();
    ToolPaths::setMacToolsFolder(kToolsFolder);
    EXPECT_EQ(ToolPaths::resolve("/usr/bin/vm_stat"), kToolsFolder + "/vm_stat");
    EXPECT_EQ(ToolPaths::resolve("/usr/sbin/sysctl"), kToolsFolder + "/sysctl");  // before the host's own sysctl
    EXPECT_EQ(ToolPaths::resolve("/usr/bin/du"), "/usr/bin/du");                   // not one of ours
    // A tool this computer has no counterpart of stays absent on the host…
    EXPECT_EQ(ToolPaths::resolve("/usr/bin/qlmanage"), "/usr/bin/qlmanage");
    {
        // …and for a Mac root is ours, which reads its data; the Mac root's own program never runs.
        TempDir mac;
        // A Mac root whose programs would print "recorded" if they ran; the checks below show its
        // own paths are never resolved to.
        mac.makeDirectory("usr/bin");
        testing::writeShellScript(mac / "usr/bin/pmset", "echo recorded");
        testing::writeShellScript(mac / "usr/bin/qlmanage", "echo recorded");
        // The Mac root holds for this block only; ScopedMacRoot's destructor ends it before the
        // folder is restored.
        testing::ScopedMacRoot scoped(mac.path());
        // pmset has a Linux reading and resolves to the tool itself; qlmanage has none and
        // resolves to the MacRoot entry that reads recorded answers; ps resolves from /bin too.
        EXPECT_EQ(ToolPaths::resolve("/usr/bin/pmset"), kToolsFolder + "/pmset");
        EXPECT_EQ(ToolPaths::resolve("/usr/bin/qlmanage"), kToolsFolder + "/MacRoot/qlmanage");
        EXPECT_EQ(ToolPaths::resolve("/bin/ps"), kToolsFolder + "/ps");
    }
    ToolPaths::setMacToolsFolder(previous);
}

// A Mac folder's recorded answers for a tool that has nothing else (qlmanage): {the data file's
// text} → what the run prints and the status it ends with. Exactly the run's arguments, else the
// answer that names none; a file of any other shape is an error the tool prints, never a guess.
TEST(MacRootData, RecordedAnswersAreReadAsData) {
    // findMacTool returns null for a name the program does not implement, hence the check before
    // use.
    const mactools::MacTool* qlmanage = mactools::findMacTool("qlmanage");
    ASSERT_TRUE(qlmanage);
    // Each case's err is matched as a substring, so an empty err matches any error text; out and
    // status must match exactly.
    const struct {
        const char* name;
        const char* file;  // nullptr: none
        int status;
        const char* out;
        const char* err;  // a part of it
    } cases[] = {
        {"no file", nullptr, 1, "", "records no answer"},
        {"exact arguments", R"({"answers":[{"arguments":["-r"],"output":"no"},{"arguments":["-r","cache"],"output":"reset\n"}]})",
         0, "reset\n", ""},
        {"status and error", R"({"answers":[{"arguments":["-r","cache"],"output":"o","status":3,"error":"e\n"}]})", 3, "o",
         "e\n"},
        {"any arguments", R"({"answers":[{"arguments":["-x"],"output":"no"},{"output":"any\n"}]})", 0, "any\n", ""},
        {"not these arguments", R"({"answers":[{"arguments":["-r"],"output":"no"}]})", 1, "", "records no answer"},
        {"not JSON", "{\"answers\":", 1, "", "not a JSON object"},
        {"no list", R"({"answer":[]})", 1, "", "no \"answers\" list"},
        {"a number as argument", R"({"answers":[{"arguments":["-r",1],"output":"x"}]})", 1, "", "not a string"},
        {"no process ends so", R"({"answers":[{"arguments":["-r","cache"],"status":256}]})", 1, "", "not an exit status"},
        {"a text status", R"({"answers":[{"arguments":["-r","cache"],"status":"0"}]})", 1, "", "not an exit status"},
        {"output not a text", R"({"answers":[{"arguments":["-r","cache"],"output":["x"]}]})", 1, "", "not a string"},
    };
    for (const auto& c : cases) {
        TempDir mac;
        if (c.file != nullptr) mac.writeFile("private/var/db/io.corvane.demo/tools/qlmanage.json", c.file);
        // Every case asks with the Mac folder and the arguments -r cache: "exact arguments"
        // therefore picks the second answer, and "not these arguments" finds none.
        const mactools::ToolAnswer answered = mactools::answer(*qlmanage, {"--mac-root", mac.path(), "-r", "cache"});
        EXPECT_EQ(answered.status, c.status) << c.name;
        EXPECT_EQ(answered.out, c.out) << c.name;
        EXPECT_NE(answered.err.find(c.err), std::string::npos) << c.name << ": " << answered.err;
        // A run that succeeds must also leave its error text empty.
        if (c.status == 0) {
            EXPECT_EQ(answered.err, "") << c.name;
        }
    }
    // Without a Mac folder the tool has nothing to answer.
    const mactools::ToolAnswer onHost = mactools::answer(*qlmanage, {"-r", "cache"});
    EXPECT_EQ(onHost.status, 1);
    EXPECT_EQ(onHost.err, "qlmanage: this computer has no such tool\n");
    // A tool with its own reading answers the recorded arguments from the data, the others itself.
    TempDir mac;
    // Recorded for sysctl: hw.memsize only, so hw.ncpu below is answered from sysctl's own reading
    // of the host.
    mac.writeFile("private/var/db/io.corvane.demo/tools/sysctl.json",
                  R"({"answers":[{"arguments":["-n","hw.memsize"],"output":"19327352832\n"}]})");
    const mactools::MacTool* sysctl = mactools::findMacTool("sysctl");
    ASSERT_TRUE(sysctl);
    EXPECT_EQ(mactools::answer(*sysctl, {"--mac-root", mac.path(), "-n", "hw.memsize"}).out, "19327352832\n");
    EXPECT_EQ(mactools::answer(*sysctl, {"--mac-root", mac.path(), "-n", "hw.ncpu"}).out,
              std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + "\n");
}

// The data file is the Mac folder's own regular file, reached within it: a link in its place
// (to a host file or within the folder), a FIFO, a file too large or another owner's file is
// refused with the reason, nothing read; a link on the way to it resolves inside the folder.
TEST(MacRootData, TheDataFileIsTheMacFoldersOwnRegularFile) {
    namespace fs = std::filesystem;
    const mactools::MacTool* qlmanage = mactools::findMacTool("qlmanage");
    ASSERT_TRUE(qlmanage);
    const std::string answers = "private/var/db/io.corvane.demo/tools/qlmanage.json";
    TempDir host;
    const std::string hostFile = host.writeFile("answers.json", R"({"answers":[{"output":"the host's\n"}]})");
    // Each shape puts something other than a plain file owned by the user in the data file's
    // place, or along the way to it.
    enum class Shape { linkOutside, linkInside, folderLinkInside, fifo, tooLarge, anotherOwner, openWay, anotherOwnersFolder };
    const struct {
        Shape shape;
        const char* name;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {Shape::linkOutside, "an absolute link to a host file", 1, "", "qlmanage: "},
        {Shape::linkInside, "a link within the folder", 1, "", "qlmanage: "},
        {Shape::folderLinkInside, "a link to a folder on the way", 0, "inside\n", ""},
        {Shape::fifo, "a FIFO", 1, "", "qlmanage: "},
        {Shape::tooLarge, "a file too large", 1, "", "qlmanage: "},
        {Shape::anotherOwner, "another owner's file", 1, "", "qlmanage: "},
        // Her file, in a way others may change: they could rename her files into each other's places.
        {Shape::openWay, "a folder on the way anybody may write", 1, "", "qlmanage: "},
        {Shape::anotherOwnersFolder, "the answers' folder of another owner", 1, "", "qlmanage: "},
    };
    for (const auto& c : cases) {
        // The chown cases need root to give files to uid 4242, so they are skipped otherwise.
        if ((c.shape == Shape::anotherOwner || c.shape == Shape::anotherOwnersFolder) && ::geteuid() != 0) continue;  // needs chown
        TempDir mac;
        if (c.shape == Shape::folderLinkInside) {
            mac.makeDirectory("kept/tools");
            mac.makeDirectory("private/var/db/io.corvane.demo");
            // The link's absolute target is resolved against the Mac folder, not the host's root,
            // so it reaches mac/kept/tools.
            fs::create_symlink("/kept/tools", mac / "private/var/db/io.corvane.demo/tools");  // the folder's own "/"
        } else {
            mac.makeDirectory("private/var/db/io.corvane.demo/tools");
        }
        const std::string path = mac / answers;
        switch (c.shape) {
        case Shape::linkOutside:
            // An absolute link straight to the host's file.
            fs::create_symlink(hostFile, path);
            break;
        case Shape::linkInside:
            mac.writeFile("elsewhere.json", R"({"answers":[{"output":"inside\n"}]})");
            // Even a link whose target lies within the folder is refused when it stands in the
            // data file's own place.
            fs::create_symlink("/elsewhere.json", path);
            break;
        case Shape::folderLinkInside:
            mac.writeFile("kept/tools/qlmanage.json", R"({"answers":[{"output":"inside\n"}]})");
            break;
        case Shape::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Shape::tooLarge:
            mac.writeFile(answers, "{}");
            // One byte past the size limit; the refusal comes before any content is read.
            fs::resize_file(path, mactools::kMaximumMacRootDataBytes + 1);
            break;
        case Shape::anotherOwner:
            mac.writeFile(answers, R"({"answers":[{"output":"not yours\n"}]})");
            ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
            break;
        case Shape::openWay:
            mac.writeFile(answers, R"({"answers":[{"output":"hers\n"}]})");
            // private/var made writable by anybody, on the way to an otherwise proper file.
            ASSERT_EQ(::chmod((mac / "private/var").c_str(), 0777), 0);
            break;
        case Shape::anotherOwnersFolder:
            mac.writeFile(answers, R"({"answers":[{"output":"hers\n"}]})");
            // The answers' folder itself given to another owner, the file inside still the user's.
            ASSERT_EQ(::chown((mac / "private/var/db/io.corvane.demo/tools").c_str(), 4242, 4242), 0);
            break;
        }
        const mactools::ToolAnswer answered = mactools::answer(*qlmanage, {"--mac-root", mac.path(), "-r", "cache"});
        EXPECT_EQ(answered.status, c.status) << c.name;
        EXPECT_EQ(answered.out, c.out) << c.name;
        // Refusals are only checked for the "qlmanage: " prefix of the printed reason; the one
        // success passes since an empty err matches any text.
        EXPECT_NE(answered.err.find(c.err), std::string::npos) << c.name << ": " << answered.err;
    }
}

}  // namespace
}  // namespace corvane
