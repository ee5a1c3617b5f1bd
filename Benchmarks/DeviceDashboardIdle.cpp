// What the device status dashboard costs while it sits on screen, as a user leaves it open:
//
// 1. Idle: the dashboard shown (offscreen, 1240 x 790) on a small demo Mac with the real scanner,
//    its stand-in tools and the 4-second refresh, for a span (default 120 s): the processor time
//    of this process and its reaped children (the snapshot's tools) over the wall time, as a
//    percentage of one core, with reduce motion on and then off; beside it, `top -b -d 4 -p`
//    watching this process over the same span (the tools it starts are not in top's figure).
//    Target: at most 1 % of one core.
// 2. Applying snapshots: 1,000 snapshots published by a fake scanner, each drawn into the
//    dashboard and an open memory sheet: the time of the drawing alone (median and slowest), and
//    the count of objects under both before and after. Target: under 2 ms each, no growth.
// 3. Memory: the resident size after 100 and after 1,000 such refreshes. Target: within 1 MiB
//    (device monitors that run for days must stay flat).
//
// Usage: BenchmarkDeviceDashboardIdle [seconds]   (default 120; the idle span of each run)
// The machine is shared: the load is printed with the figures.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>

#include "BenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Support/DemoMac.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

extern char** environ;

namespace {

using namespace corvane;

// Processor seconds of this process (RUSAGE_SELF) or of its reaped children (RUSAGE_CHILDREN).
double processorSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The resident size once the allocator has handed back what it holds free.
long residentKiB() {
    ::malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// `top` in batch mode watching this process every 4 s, its output kept in a file.
struct TopWatch {
    pid_t pid = -1;
    std::string output;

    TopWatch(int seconds, const std::string& file) : output(file) {
        const std::string iterations = std::to_string(std::max(1, seconds / 4));
        const std::string self = std::to_string(::getpid());
        std::vector<std::string> arguments = {"top", "-b", "-d", "4", "-n", iterations, "-p", self};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawnp(&pid, "top", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // Waits for top and returns the mean of its %CPU samples after the first (which counts from
    // the process's start), or a negative value without top.
    double meanPercent() {
        if (pid <= 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream in(output);
        const std::string self = std::to_string(::getpid());
        std::string line;
        std::vector<double> samples;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string first;
            fields >> first;
            if (first != self) continue;
            std::vector<std::string> columns{first};
            for (std::string column; fields >> column;) columns.push_back(column);
            if (columns.size() > 8) samples.push_back(std::atof(columns[8].c_str()));
        }
        if (samples.size() > 1) samples.erase(samples.begin());
        if (samples.empty()) return -1;
        double sum = 0;
        for (double value : samples) sum += value;
        return sum / static_cast<double>(samples.size());
    }
};

void idleRun(AppModel& model, bool reduceMotion, int seconds, const std::string& topFile) {
    ui::MotionSettings::instance().setReduceMotion(reduceMotion);
    ui::DeviceStatusView view(model, true);
    view.resize(1240, 790);
    view.show();
    QApplication::processEvents();
    // Let the first snapshot (the hardware identity, system_profiler) pass before measuring.
    while (!model.deviceStatus() || model.isRefreshingDeviceStatus()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    TopWatch top(seconds, topFile);
    const double selfBefore = processorSeconds(RUSAGE_SELF);
    const double toolsBefore = processorSeconds(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    QApplication::exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read before top is reaped, so that top's own time is not counted.
    const double self = processorSeconds(RUSAGE_SELF) - selfBefore;
    const double tools = processorSeconds(RUSAGE_CHILDREN) - toolsBefore;
    const double topPercent = top.meanPercent();
    std::printf("idle, reduce motion %-3s: %5.2f %% of one core (this process %.2f %%, the snapshot's tools %.2f %%; %.0f s)",
                reduceMotion ? "on" : "off", 100 * (self + tools) / wall, 100 * self / wall, 100 * tools / wall, wall);
    if (topPercent >= 0) {
        std::printf("   top -b -d 4 (this process): %5.2f %%\n", topPercent);
    } else {
        std::printf("   top: not available\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(8, std::atoi(argv[1])) : 120;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});
    ToolPaths::setMacToolsFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    std::printf("device status dashboard; load: %s (shared machine)\n", bench::loadAverage().c_str());

    // 1. Idle on the demo Mac with the real engines.
    {
        corvane::testing::TempDir dir("corvane-bench-dashboard");
        const std::string root = dir.makeDirectory("mac");
        corvane::testing::DemoMacOptions options;
        options.scale = 0.05;
        const auto made = corvane::testing::makeDemoMac(root, options);
        if (made.status != 0) {
            std::printf("skipped the idle runs: no demo Mac (%s)\n", made.error.c_str());
        } else {
            const corvane::testing::ScopedMacRoot macRoot(root);
            const auto defaults = std::make_shared<UserDefaults>(dir / "defaults.json");
            AppModel::Dependencies dependencies;
            dependencies.loadInitialState = false;
            dependencies.defaults = defaults;
            dependencies.scanner = std::make_shared<DiskScanner>();
            dependencies.privilegedHelperController = std::make_shared<PrivilegedHelperController>(
                std::make_shared<corvane::testing::FakePrivilegedServiceRegistration>(), std::string("demo"), defaults);
            AppModel model(std::move(dependencies));
            idleRun(model, true, seconds, dir / "top-reduced.txt");
            idleRun(model, false, seconds, dir / "top-motion.txt");
        }
    }

    // 2 and 3. Snapshots applied from a fake scanner.
    corvane::testing::ModelHarness harness;
    auto snapshot = DeviceStatusSnapshot{};
    snapshot.computerName = "Mac di prova";
    snapshot.hardware = {"MacBook Pro", "Mac15,6", "Apple M3 Pro"};
    snapshot.disk = {"Macintosh HD", 1'000'000'000'000, 300'000'000'000};
    snapshot.protection = {true, "5290"};
    DeviceMemoryStatus memory;
    memory.totalBytes = 36'000'000'000;
    for (int i = 0; i < 8; ++i) {
        DeviceProcessUsage row;
        row.processIdentifier = 1000 + i;
        row.name = "Processo " + std::to_string(i);
        row.residentMemoryBytes = 100'000'000 * (8 - i);
        memory.topConsumers.push_back(row);
    }
    snapshot.memory = memory;
    harness.scanner->device = snapshot;
    AppModel& model = harness.make();
    ui::DeviceStatusView view(model, false);
    view.resize(1240, 790);
    view.show();
    ui::DeviceMetricDetailView sheet(model, ui::DeviceMetricKind::memory, &view);
    sheet.open();
    const auto objects = [&] {
        return view.findChildren<QObject*>().size() + sheet.findChildren<QObject*>().size();
    };
    const auto refresh = [&](int index) {
        harness.scanner->device.cpuUsagePercentage = index % 100;
        harness.scanner->device.disk.available = 300'000'000'000 + static_cast<std::int64_t>(index) * 1'000'000;
        harness.scanner->device.memory->pressurePercentage = index % 100;
        harness.scanner->device.memory->availableBytes = 10'000'000'000 + static_cast<std::int64_t>(index) * 1'000'000;
        harness.scanner->device.capturedAt = std::chrono::system_clock::now();
        model.refreshDeviceStatus();
        while (model.isRefreshingDeviceStatus()) QApplication::processEvents();
        harness.scanner->calls.clear();  // the fake's own log of calls is not the application's memory
        const auto start = std::chrono::steady_clock::now();
        view.refreshNow();
        sheet.refreshNow();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    refresh(0);
    QApplication::processEvents();
    const auto objectsBefore = objects();
    std::vector<double> applied;
    long residentAfter100 = 0;
    for (int index = 1; index <= 1000; ++index) {
        applied.push_back(refresh(index));
        if (index % 50 == 0) QApplication::processEvents();  // repaints and deferred deletions
        if (index == 100) residentAfter100 = residentKiB();
    }
    QApplication::processEvents();
    const long residentAfter1000 = residentKiB();
    const bench::Spread spread = bench::spreadOf(applied);
    std::printf("applying a snapshot to the dashboard and the memory sheet, 1,000 times: median %.3f ms, slowest %.3f ms "
                "(target under 2 ms)\n",
                spread.median * 1000, spread.high * 1000);
    std::printf("objects under the dashboard and the sheet: %lld before, %lld after\n",
                static_cast<long long>(objectsBefore), static_cast<long long>(objects()));
    std::printf("resident size: %ld KiB after 100 refreshes, %ld KiB after 1,000 (%+ld KiB; target within 1,024)\n",
                residentAfter100, residentAfter1000, residentAfter1000 - residentAfter100);
    sheet.reject();
    return 0;
}
