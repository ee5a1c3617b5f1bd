// What the device status dashboard costs while it sits on screen, as a user leaves it open:
//
// 1. The real window: Corvane started as a user starts it, showing "Stato del Mac" (offscreen,
//    or on the display the environment names), once on a small demo Mac and once on this machine,
//    side by side with `top -b -d 4` (a monitor users know that refreshes as often), all three
//    running at once over the same span. Each one's processor time with its reaped children
//    (/proc/PID/stat: utime, stime, cutime, cstime) over the wall time, as a percentage of one
//    core, in consecutive windows: the median and the range of the windows, the whole span, the
//    children's share, and the ratio to top. Target: at most 1 % of one core for each window.
// 2. Applying snapshots: 1,000 snapshots published by a fake scanner, each drawn into the
//    dashboard and an open memory sheet: the time of the drawing alone (median and slowest), and
//    the count of objects under both before and after. Target: under 2 ms each, no growth.
// 3. Memory: the resident size after 100 and after 1,000 such refreshes. Target: within 1 MiB
//    (device monitors that run for days must stay flat).
//
// Usage: BenchmarkDeviceDashboardIdle [seconds [windows]]   (default 120 s in 5 windows, after a
// 20 s warm-up in which each window starts and reads its first snapshot; 0 s: only the parts
// in this process, with the health pulse's frame cost by layer)
// The machine is shared: the load is printed with the figures.
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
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
#include <thread>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QTimer>

#include "BenchmarkSupport.h"
#include "WatchedProcess.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceHealthPulse.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Support/DemoMac.h"
#include "Support/ModelHarness.h"
#include "Support/TempDir.h"

extern char** environ;

namespace {

using namespace corvane;

// Processor seconds of this process, every thread.
double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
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

using bench::Watched;

void realWindows(int seconds, int windows) {
    corvane::testing::TempDir dir("corvane-bench-dashboard");
    const std::string root = dir.makeDirectory("mac");
    corvane::testing::DemoMacOptions options;
    options.scale = 0.05;
    const auto made = corvane::testing::makeDemoMac(root, options);
    if (made.status != 0) std::printf("no demo Mac (%s): its window is left out\n", made.error.c_str());
    const std::string corvane = std::string(CORVANE_APP_CONTENTS) + "/MacOS/Corvane";
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");

    std::vector<std::unique_ptr<Watched>> watched;
    if (made.status == 0) {
        watched.push_back(std::make_unique<Watched>(
            "Corvane, demo Mac", std::vector<std::string>{corvane, "--mac-root", root, "--section", "deviceStatus"}));
    }
    watched.push_back(std::make_unique<Watched>("Corvane, this machine",
                                                std::vector<std::string>{corvane, "--section", "deviceStatus"}));
    watched.push_back(std::make_unique<Watched>("top -b -d 4", std::vector<std::string>{"top", "-b", "-d", "4"}));
    std::this_thread::sleep_for(std::chrono::seconds(20));  // start-up and the first readings

    const double windowSeconds = static_cast<double>(seconds) / windows;
    std::vector<std::vector<double>> shares(watched.size());
    std::vector<Watched::Times> first(watched.size()), before(watched.size());
    for (std::size_t i = 0; i < watched.size(); ++i) first[i] = before[i] = watched[i]->times();
    const auto start = std::chrono::steady_clock::now();
    auto mark = start;
    for (int window = 0; window < windows; ++window) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(windowSeconds * (window + 1)));
        const auto now = std::chrono::steady_clock::now();
        const double wall = std::chrono::duration<double>(now - mark).count();
        mark = now;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            const Watched::Times times = watched[i]->times();
            if (times.own >= 0 && before[i].own >= 0) {
                shares[i].push_back(100 * (times.own + times.children - before[i].own - before[i].children) / wall);
            }
            before[i] = times;
        }
    }
    const double span = std::chrono::duration<double>(mark - start).count();
    std::printf("the real window with \"Stato del Mac\" shown, %d windows of %.0f s after a 20 s warm-up (Qt platform %s); "
                "load: %s (shared machine)\n",
                windows, windowSeconds, platform != nullptr ? platform : "(default)", bench::loadAverage().c_str());
    const double topShare = [&] {
        const Watched::Times last = before.back();
        return last.own >= 0 ? 100 * (last.own + last.children - first.back().own - first.back().children) / span : -1;
    }();
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (shares[i].empty() || before[i].own < 0) {
            std::printf("%-24s ended before the span did\n", watched[i]->name().c_str());
            continue;
        }
        const bench::Spread spread = bench::spreadOf(shares[i]);
        const double whole = 100 * (before[i].own + before[i].children - first[i].own - first[i].children) / span;
        const double children = 100 * (before[i].children - first[i].children) / span;
        std::printf("%-24s %5.2f %% of one core (windows: median %5.2f, best %5.2f, worst %5.2f; children %5.2f %%)",
                    watched[i]->name().c_str(), whole, spread.median, spread.low, spread.high, children);
        if (i + 1 < watched.size() && topShare > 0) std::printf("   %.2fx top", whole / topShare);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    const int windows = argc > 2 ? std::max(5, std::atoi(argv[2])) : 5;
    if (seconds > 0) realWindows(std::max(20, seconds), windows);  // 0: the in-process parts alone

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});
    std::printf("device status dashboard in this process; load: %s (shared machine)\n", bench::loadAverage().c_str());

    // The health pulse's frames, by layer: each layer drawn over a backdrop into a frame of the
    // dashboard's size, the processor time of the whole process per frame (Qt spreads large
    // fills over its own threads), the median of five rounds.
    {
        const QSize size(330, 286);
        QImage backdrop(size, QImage::Format_RGB32);
        backdrop.fill(QColor(12, 18, 24));
        QImage frame(size, QImage::Format_RGB32);
        // The median of five rounds of 100 frames.
        const auto cpuPerFrame = [&](const std::function<void(QPainter&, const ui::PulseGeometry&)>& layer) {
            constexpr int kFrames = 100;
            std::vector<double> rounds;
            for (int round = 0; round < 5; ++round) {
                const double before = processorSeconds();
                for (int i = 0; i < kFrames; ++i) {
                    const ui::PulseGeometry geometry = ui::pulseGeometry(QSizeF(size), (i % 64) / 64.0);
                    QPainter painter(&frame);
                    painter.drawImage(0, 0, backdrop);
                    painter.setRenderHint(QPainter::Antialiasing);
                    layer(painter, geometry);
                }
                rounds.push_back((processorSeconds() - before) / kFrames * 1000);
            }
            return bench::median(rounds);
        };
        const double empty = cpuPerFrame([](QPainter&, const ui::PulseGeometry&) {});
        const double track = cpuPerFrame([](QPainter& p, const ui::PulseGeometry& g) { ui::DeviceHealthPulse::paintTrack(p, g); });
        const double arcs = cpuPerFrame([](QPainter& p, const ui::PulseGeometry& g) {
            ui::DeviceHealthPulse::paintArcs(p, g, DeviceHealthLevel::good);
        });
        const double dots = cpuPerFrame([](QPainter& p, const ui::PulseGeometry& g) {
            ui::DeviceHealthPulse::paintDots(p, g, DeviceHealthLevel::good);
        });
        const double figure = cpuPerFrame([](QPainter& p, const ui::PulseGeometry& g) {
            ui::DeviceHealthPulse::paintFigure(p, g, 0.3);
        });
        const double whole = cpuPerFrame([&](QPainter& p, const ui::PulseGeometry&) {
            ui::DeviceHealthPulse::paint(p, QRectF(QPointF(0, 0), QSizeF(size)), DeviceHealthLevel::good, 0.3);
        });
        std::printf("a health pulse frame (330 x 286), processor time: the backdrop copy %.2f ms; above it the track %.2f, "
                    "the arcs %.2f, the dots %.2f, the figure %.2f; the whole frame %.2f ms\n",
                    empty, track - empty, arcs - empty, dots - empty, figure - empty, whole - empty);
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
