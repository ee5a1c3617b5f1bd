// Start-up and animation cost of the application shell.
//
// 1. Start-up: the time from starting the Corvane process to its main window's first painted
//    frame ("--startup-probe"), against the same measure for a bare Qt window made by this
//    program ("--bare-window": QApplication, one empty QMainWindow; this program links the same
//    libraries as Corvane, so both pay the same loading) and for /bin/true (the cost of starting
//    any process), run in turn; median, best and worst of each, and the ratio to the bare window
//    taken round by round (median and range; target: at most 1.5x), with the machine's load
//    before and after. "--compare PROGRAM" adds another build of Corvane (placed in the same
//    bundle) to the rounds, for a before-and-after figure (Corvane's ratio to it taken round by
//    round too). Beside the wall time, the processor
//    time each window's process used until its first frame (all its threads, as it reports it
//    with its "first-paint" line): less sensitive to other work on the machine. "--startup-only"
//    leaves the overlay animation out.
// 2. Overlay animation: the scan overlay shown for a few seconds, with the sweep and with a
//    progress bar, then under reduced motion: frames drawn, frames a second, and the CPU time
//    used (process CPU time over wall time, as a percentage of one core).
//
// Runs on the platform Qt picks (set QT_QPA_PLATFORM=offscreen without a display; under Xvfb the
// numbers include the X server transfer). Built by CI, never run there.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>

#include "Corvane/UI/Kit/MotionSettings.h"
#include "BenchmarkSupport.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 15;

struct Run {
    double wall = -1;  // milliseconds; -1 when the run failed
    double cpu = -1;   // the processor milliseconds the line reported; -1 without one
};

// Starts `argv` with stdout on a pipe; returns the milliseconds until a line starting with
// `marker` arrives (or the process ends, when `marker` is empty), and the "cpu-ms=" value of
// that line.
Run runUntil(const std::vector<std::string>& arguments, const std::string& marker) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto start = Clock::now();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return {};
    }
    Run run;
    std::string output;
    char buffer[256];
    while (true) {
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
        const std::size_t found = marker.empty() ? std::string::npos : output.find(marker);
        if (found != std::string::npos && output.find('\n', found) != std::string::npos) {
            run.wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const std::size_t cpu = output.find("cpu-ms=", found);
            if (cpu != std::string::npos) run.cpu = std::atof(output.c_str() + cpu + 7);
            break;
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (marker.empty()) run.wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return run;
}

struct Summary {
    double median = -1;
    double best = -1;
    double worst = -1;
};

Summary summarize(std::vector<double> times) {
    if (times.empty()) return {};
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}

// The commands run in turn, one run of each per round, so a change in the machine's load falls
// on all of them alike; one warm-up round first fills the page cache. Each command's times, by
// round (-1 where a run failed).
std::vector<std::vector<Run>> measureInterleaved(
    const std::vector<std::pair<std::vector<std::string>, std::string>>& commands) {
    std::vector<std::vector<Run>> times(commands.size());
    for (int round = -1; round < kRuns; ++round) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const Run run = runUntil(commands[i].first, commands[i].second);
            if (round >= 0) times[i].push_back(run);
        }
    }
    return times;
}

std::vector<double> wallTimes(const std::vector<Run>& runs) {
    std::vector<double> times;
    for (const Run& run : runs) times.push_back(run.wall);
    return times;
}

std::vector<double> processorTimes(const std::vector<Run>& runs) {
    std::vector<double> times;
    for (const Run& run : runs) times.push_back(run.cpu);
    return times;
}

Summary summarizeRuns(const std::vector<double>& times) {
    std::vector<double> done;
    for (const double ms : times) {
        if (ms >= 0) done.push_back(ms);
    }
    return summarize(std::move(done));
}

// The ratio of two commands' times round by round: both ran side by side under the same load.
Summary roundRatios(const std::vector<double>& times, const std::vector<double>& baseline) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < times.size() && round < baseline.size(); ++round) {
        if (times[round] > 0 && baseline[round] > 0) ratios.push_back(times[round] / baseline[round]);
    }
    return summarize(std::move(ratios));
}

double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The bare window: the floor any Qt Widgets application pays to show its first frame.
int bareWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.resize(1240, 790);
    class Probe : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint && !done) {
                done = true;
                QTimer::singleShot(0, [] {
                    rusage usage{};
                    ::getrusage(RUSAGE_SELF, &usage);  // as Corvane's probe reports it
                    const double cpuMilliseconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                                                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
                    std::printf("first-paint cpu-ms=%.1f\n", cpuMilliseconds);
                    std::fflush(stdout);
                    QCoreApplication::quit();
                });
            }
            return false;
        }
        bool done = false;
    } probe;
    window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}

struct OverlayRun {
    int frames = 0;
    double seconds = 0;
    double cpuSeconds = 0;
};

OverlayRun runOverlay(std::optional<double> progress, double seconds) {
    corvane::ui::OverlayInputs inputs;
    inputs.section = corvane::AppSection::cleanup;
    inputs.operation = corvane::WorkOperation::measuringStorage();
    inputs.message = "Misuro le cache dell’utente e i log delle applicazioni…";
    inputs.progress = progress;
    inputs.canStop = true;
    corvane::ui::ScanOverlay overlay(inputs, true);
    overlay.resize(1240, 790);
    overlay.show();
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    const int frames = overlay.frameCount();
    const double cpu = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    OverlayRun run;
    run.seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    run.cpuSeconds = processCpuSeconds() - cpu;
    run.frames = overlay.frameCount() - frames;
    return run;
}

void printOverlay(const char* name, const OverlayRun& run) {
    const double fps = run.frames / run.seconds;
    const double percent = 100.0 * run.cpuSeconds / run.seconds;
    const double perFrame = run.frames > 0 ? 1000.0 * run.cpuSeconds / run.frames : 0.0;
    std::printf("  %-28s %4d frames in %.2f s = %5.1f fps   CPU %5.1f %% of one core   %6.2f ms CPU per frame\n", name,
                run.frames, run.seconds, fps, percent, perFrame);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0) return bareWindow(argc, argv);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    std::printf("Qt platform: %s\n", std::getenv("QT_QPA_PLATFORM") != nullptr ? std::getenv("QT_QPA_PLATFORM") : "(default)");

    // 1. Start-up, on an empty Mac root so nothing of the user's is read.
    corvane::testing::TempDir root("corvane-startup-bench");
    const std::string corvane = std::string(CORVANE_APP_CONTENTS) + "/MacOS/Corvane";
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string me = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : std::string(argv[0]);

    // "--compare PROGRAM": another build of Corvane (inside the same bundle), measured in turn too.
    // "--startup-only": the start-up rounds without the overlay animation.
    std::string other;
    bool startupOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc) other = argv[i + 1];
        if (std::strcmp(argv[i], "--startup-only") == 0) startupOnly = true;
    }
    std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
        {{corvane, "--mac-root", root.path(), "--startup-probe"}, "first-paint"},
        {{me, "--bare-window"}, "first-paint"},
        {{"/bin/true"}, ""},
    };
    if (!other.empty()) commands.push_back({{other, "--mac-root", root.path(), "--startup-probe"}, "first-paint"});
    const std::string loadBefore = corvane::bench::loadAverage();
    const std::vector<std::vector<Run>> runs = measureInterleaved(commands);
    const std::string loadAfter = corvane::bench::loadAverage();
    std::vector<std::vector<double>> times;
    std::vector<Summary> results;
    for (const auto& command : runs) {
        times.push_back(wallTimes(command));
        results.push_back(summarizeRuns(times.back()));
    }
    const Summary& app = results[0];
    const Summary& bare = results[1];
    const Summary& process = results[2];
    std::printf("\nStart to first painted main window (%d interleaved rounds; median, best, worst):\n", kRuns);
    std::printf("  load before: %s, after: %s\n", loadBefore.c_str(), loadAfter.c_str());
    std::printf("  Corvane                      %7.1f ms  %7.1f ms  %7.1f ms\n", app.median, app.best, app.worst);
    std::printf("  bare Qt window               %7.1f ms  %7.1f ms  %7.1f ms\n", bare.median, bare.best, bare.worst);
    std::printf("  /bin/true (process start)    %7.1f ms  %7.1f ms  %7.1f ms\n", process.median, process.best,
                process.worst);
    if (!other.empty()) {
        const Summary& compared = results[3];
        std::printf("  %-28s %7.1f ms  %7.1f ms  %7.1f ms  (%.2fx the bare window)\n", other.c_str(), compared.median,
                    compared.best, compared.worst, compared.median / bare.median);
    }
    if (!other.empty()) {
        const Summary ratio = roundRatios(times[0], times[3]);
        std::printf("  Corvane / %s by round: %.2fx median, %.2fx to %.2fx\n", other.c_str(), ratio.median, ratio.best,
                    ratio.worst);
    }
    if (app.median > 0 && bare.median > 0) {
        const Summary ratio = roundRatios(times[0], times[1]);
        std::printf("  Corvane / bare Qt window: %.2fx of the medians, %.2fx of the bests\n", app.median / bare.median,
                    app.best / bare.best);
        std::printf("  Corvane / bare Qt window by round: %.2fx median, %.2fx to %.2fx (target: at most 1.5x)\n",
                    ratio.median, ratio.best, ratio.worst);
    }
    // Processor time until the first frame, as each process reported it.
    const std::vector<double> appCpu = processorTimes(runs[0]);
    const std::vector<double> bareCpu = processorTimes(runs[1]);
    const Summary appProcessor = summarizeRuns(appCpu);
    const Summary bareProcessor = summarizeRuns(bareCpu);
    if (appProcessor.median > 0 && bareProcessor.median > 0) {
        std::printf("\nProcessor time until the first frame (all threads; median, best, worst):\n");
        std::printf("  Corvane                      %7.1f ms  %7.1f ms  %7.1f ms\n", appProcessor.median,
                    appProcessor.best, appProcessor.worst);
        std::printf("  bare Qt window               %7.1f ms  %7.1f ms  %7.1f ms\n", bareProcessor.median,
                    bareProcessor.best, bareProcessor.worst);
        const Summary compared = other.empty() ? Summary{} : summarizeRuns(processorTimes(runs[3]));
        if (compared.median > 0) {  // a build without the processor time in its line reports none
            std::printf("  %-28s %7.1f ms  %7.1f ms  %7.1f ms  (%.2fx the bare window)\n", other.c_str(),
                        compared.median, compared.best, compared.worst, compared.median / bareProcessor.median);
        }
        const Summary ratio = roundRatios(appCpu, bareCpu);
        std::printf("  Corvane / bare Qt window by round: %.2fx median, %.2fx to %.2fx\n", ratio.median, ratio.best,
                    ratio.worst);
        if (compared.median > 0) {
            const Summary against = roundRatios(appCpu, processorTimes(runs[3]));
            std::printf("  Corvane / %s by round: %.2fx median, %.2fx to %.2fx\n", other.c_str(), against.median,
                        against.best, against.worst);
        }
    }
    if (startupOnly) return 0;

    // 2. The overlay animation.
    QApplication application(argc, argv);
    std::printf("\nScan overlay at 1240 x 790, shown for 4 s each:\n");
    corvane::ui::MotionSettings::instance().setReduceMotion(false);
    printOverlay("sweep (no progress)", runOverlay(std::nullopt, 4));
    printOverlay("progress bar", runOverlay(0.62, 4));
    corvane::ui::MotionSettings::instance().setReduceMotion(true);
    printOverlay("reduced motion", runOverlay(std::nullopt, 4));
    return 0;
}
