// Start-up and animation cost of the application shell.
//
// 1. Start-up: the time from starting the Corvane process to its main window's first painted
//    frame, against the same for a bare Qt window (BenchmarkBareWindow: a separate program linked
//    to Qt Widgets alone, one empty main window of Corvane's size) and for /bin/true (the cost of
//    starting any process), run in turn; median, best and worst of each, and the ratio to the
//    bare window taken round by round (median and range; target: at most 1.5x), with the
//    machine's load before and after. The same program with "--first-screen-text" (the texts of
//    Corvane's first screen in its typefaces, in plain labels: what Qt alone needs for that text)
//    runs in the same rounds, and Corvane's ratio to it is printed too.
//    Under X11 both windows are timed from outside, on the X server: this program watches the
//    root window for the process's main window to be mapped, then reads a few rows of the
//    screen where it lies until they differ from what the screen showed there before (its first
//    frame has arrived), and ends the process. The processor time is what the process's threads
//    had run by then (/proc/PID/task/*/schedstat). Without X11 (offscreen) both programs report
//    their own first frame ("--startup-probe": "first-paint cpu-ms=…" after their first paint).
//    "--compare PROGRAM" adds another build of Corvane (placed in the same bundle) to the
//    rounds, for a before-and-after figure (Corvane's ratio to it taken round by round too).
//    "--startup-only" leaves the overlay animation out; "--rounds N" sets the rounds (15).
// 2. Overlay animation: the scan overlay shown for a few seconds, with the sweep and with a
//    progress bar, then under reduced motion: frames drawn, frames a second, and the CPU time
//    used (process CPU time over wall time, as a percentage of one core).
//
// Runs on the platform Qt picks (QT_QPA_PLATFORM=offscreen is set without a display; under Xvfb
// the numbers include the X server transfer). Built by CI, never run there.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "Corvane/UI/Kit/MotionSettings.h"
#include "BenchmarkSupport.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double wall = -1;    // milliseconds to the first frame; -1 when the run failed
    double cpu = -1;     // processor milliseconds until then; -1 without a figure
    double mapped = -1;  // milliseconds until the window was mapped (watched from outside only)
};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Starts `arguments` with standard output on `outputTo` (or /dev/null when it is -1) and
// standard error on /dev/null; the process, or -1.
pid_t spawnProgram(const std::vector<std::string>& arguments, int outputTo, int closeInChild) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outputTo >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputTo, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (closeInChild >= 0) posix_spawn_file_actions_addclose(&actions, closeInChild);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? child : -1;
}

// Starts `arguments` with stdout on a pipe; returns the milliseconds until a line starting with
// `marker` arrives (or the process ends, when `marker` is empty), and the "cpu-ms=" value of
// that line.
Run runUntil(const std::vector<std::string>& arguments, const std::string& marker) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
    const auto start = Clock::now();
    const pid_t child = spawnProgram(arguments, pipeEnds[1], pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (child < 0) {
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
            run.wall = millisecondsSince(start);
            const std::size_t cpu = output.find("cpu-ms=", found);
            if (cpu != std::string::npos) {  // the decimal point of any locale's probe line
                const char* first = output.c_str() + cpu + 7;
                std::from_chars(first, output.c_str() + output.size(), run.cpu);
            }
            break;
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (marker.empty()) run.wall = millisecondsSince(start);
    return run;
}

// The processor milliseconds the threads of `pid` have run (those still alive; a thread that has
// ended is counted in its process's own figure, which is not read here).
double threadProcessorMilliseconds(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr) return -1;
    double nanoseconds = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        std::FILE* file = std::fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
        if (file == nullptr) continue;
        unsigned long long running = 0;
        if (std::fscanf(file, "%llu", &running) == 1) nanoseconds += static_cast<double>(running);
        std::fclose(file);
    }
    ::closedir(folder);
    return nanoseconds / 1e6;
}

// Watches the X server for a process's first frame, from outside the process.
class XFirstFrameWatch {
public:
    // Null without an X display to watch.
    static std::unique_ptr<XFirstFrameWatch> open() {
        int screenNumber = 0;
        xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
        if (connection == nullptr || xcb_connection_has_error(connection) != 0) {
            if (connection != nullptr) xcb_disconnect(connection);
            return nullptr;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
        if (screens.rem == 0) {
            xcb_disconnect(connection);
            return nullptr;
        }
        return std::unique_ptr<XFirstFrameWatch>(new XFirstFrameWatch(connection, *screens.data));
    }

    ~XFirstFrameWatch() { xcb_disconnect(connection_); }

    // Starts `arguments` and times its main window: mapped, and its first frame on the screen.
    // Then ends the process and waits until its windows are gone.
    Run run(const std::vector<std::string>& arguments) {
        Window window;
        const auto start = Clock::now();
        const pid_t child = spawnProgram(arguments, -1, -1);
        if (child < 0) return {};
        Run run;
        bool exited = false;
        while (run.wall < 0 && millisecondsSince(start) < kGiveUpMilliseconds && !exited) {
            pollfd entry{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&entry, 1, 1);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event, child, window, run, start);
                std::free(event);
            }
            if (xcb_connection_has_error(connection_) != 0) break;
            if (window.mapped && framePainted(window)) {
                run.wall = millisecondsSince(start);
                run.cpu = threadProcessorMilliseconds(child);
            }
            int status = 0;
            exited = ::waitpid(child, &status, WNOHANG) == child;
        }
        if (!exited) {
            ::kill(child, SIGTERM);
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        waitUntilDestroyed(window);
        return run;
    }

private:
    static constexpr double kGiveUpMilliseconds = 30000;
    static constexpr int kSmallestWindow = 300;  // a main window is at least this wide and tall

    struct Window {
        xcb_window_t id = XCB_NONE;
        int x = 0, y = 0, width = 0, height = 0;
        bool mapped = false;
        bool destroyed = false;
        std::vector<std::string> before;  // the screen's rows where it lies, before it was mapped
    };

    XFirstFrameWatch(xcb_connection_t* connection, const xcb_screen_t& screen)
        : connection_(connection), root_(screen.root), screenWidth_(screen.width_in_pixels),
          screenHeight_(screen.height_in_pixels) {
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr);
        if (atom != nullptr) pidAtom_ = atom->atom;
        std::free(atom);
        xcb_flush(connection_);
    }

    void handle(const xcb_generic_event_t* event, pid_t child, Window& window, Run& run, Clock::time_point start) {
        switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
                if (window.id != XCB_NONE || created->parent != root_ || created->override_redirect != 0 ||
                    created->width < kSmallestWindow || created->height < kSmallestWindow) {
                    break;
                }
                window.id = created->window;
                place(window, created->x, created->y, created->width, created->height);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* configured = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
                if (configured->window == window.id && !window.mapped) {
                    place(window, configured->x, configured->y, configured->width, configured->height);
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                if (mapped->window != window.id || window.mapped) break;
                if (!ownedBy(window.id, child)) {
                    window = Window{};  // another program's window
                    break;
                }
                window.mapped = true;
                run.mapped = millisecondsSince(start);
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                if (destroyed->window == window.id) window.destroyed = true;
                break;
            }
            default:
                break;
        }
    }

    // The rows it reads: a quarter, half and three quarters down the window, across its width,
    // as far as they lie on the screen.
    std::vector<xcb_rectangle_t> rows(const Window& window) const {
        std::vector<xcb_rectangle_t> result;
        const int left = std::max(window.x, 0);
        const int right = std::min(window.x + window.width, screenWidth_);
        for (const int quarter : {1, 2, 3}) {
            const int y = window.y + window.height * quarter / 4;
            if (right > left && y >= 0 && y < screenHeight_) {
                result.push_back({static_cast<std::int16_t>(left), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(right - left), 1});
            }
        }
        return result;
    }

    std::vector<std::string> screenRows(const Window& window) {
        std::vector<xcb_get_image_cookie_t> cookies;
        for (const xcb_rectangle_t& row : rows(window)) {
            cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, row.x, row.y, row.width,
                                            row.height, ~0u));
        }
        std::vector<std::string> pixels;
        for (const xcb_get_image_cookie_t cookie : cookies) {
            xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
            pixels.emplace_back(reply != nullptr ? std::string(reinterpret_cast<const char*>(xcb_get_image_data(reply)),
                                                               static_cast<std::size_t>(xcb_get_image_data_length(reply)))
                                                 : std::string());
            std::free(reply);
        }
        return pixels;
    }

    // Before it is mapped the screen there shows what lies beneath; the window is created without
    // a background, so nothing changes there until the program draws its frame.
    void place(Window& window, int x, int y, int width, int height) {
        window.x = x;
        window.y = y;
        window.width = width;
        window.height = height;
        window.before = screenRows(window);
    }

    bool framePainted(const Window& window) { return screenRows(window) != window.before; }

    bool ownedBy(xcb_window_t window, pid_t pid) {
        if (windowPid(window) == pid) return true;
        // Below a window manager's frame.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        bool owned = false;
        if (tree != nullptr) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !owned; ++i) owned = windowPid(children[i]) == pid;
        }
        std::free(tree);
        return owned;
    }

    pid_t windowPid(xcb_window_t window) {
        if (pidAtom_ == XCB_NONE) return -1;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        pid_t pid = -1;
        if (property != nullptr && xcb_get_property_value_length(property) == 4) {
            pid = static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(property)));
        }
        std::free(property);
        return pid;
    }

    // The next run starts on a screen without this run's window.
    void waitUntilDestroyed(Window& window) {
        const auto start = Clock::now();
        Run ignored;
        while (window.id != XCB_NONE && !window.destroyed && millisecondsSince(start) < 5000) {
            pollfd entry{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&entry, 1, 10);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                handle(event, -1, window, ignored, start);
                std::free(event);
            }
            if (xcb_connection_has_error(connection_) != 0) return;
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
    int screenWidth_;
    int screenHeight_;
    xcb_atom_t pidAtom_ = XCB_NONE;
};

using Measure = std::function<Run()>;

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
std::vector<std::vector<Run>> measureInterleaved(const std::vector<Measure>& commands, int rounds) {
    std::vector<std::vector<Run>> times(commands.size());
    for (int round = -1; round < rounds; ++round) {
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const Run run = commands[i]();
            if (round >= 0) times[i].push_back(run);
        }
    }
    return times;
}

std::vector<double> field(const std::vector<Run>& runs, double Run::*member) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*member);
    return values;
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
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("Qt platform: %s\n", platform != nullptr ? platform : "(default)");

    // "--compare PROGRAM": another build of Corvane (inside the same bundle), measured in turn too.
    // "--startup-only": the start-up rounds without the overlay animation. "--rounds N".
    std::string other;
    bool startupOnly = false;
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compare") == 0 && i + 1 < argc) other = argv[i + 1];
        if (std::strcmp(argv[i], "--startup-only") == 0) startupOnly = true;
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(5, std::atoi(argv[i + 1]));
    }

    // 1. Start-up, on an empty Mac root so nothing of the user's is read.
    corvane::testing::TempDir root("corvane-startup-bench");
    const std::string corvane = std::string(CORVANE_APP_CONTENTS) + "/MacOS/Corvane";
    const bool onX11 = platform == nullptr || std::strcmp(platform, "xcb") == 0;
    const std::shared_ptr<XFirstFrameWatch> watch = onX11 ? XFirstFrameWatch::open() : nullptr;
    // A window program as it is timed here: from outside on X11, else by its own report.
    const auto window = [&](std::vector<std::string> arguments) -> Measure {
        if (watch) return [watch, arguments] { return watch->run(arguments); };
        arguments.push_back("--startup-probe");
        return [arguments] { return runUntil(arguments, "first-paint"); };
    };
    std::vector<Measure> commands = {
        window({corvane, "--mac-root", root.path()}),
        window({CORVANE_BARE_WINDOW}),
        [] { return runUntil({"/bin/true"}, ""); },
        window({CORVANE_BARE_WINDOW, "--first-screen-text"}),
    };
    if (!other.empty()) commands.push_back(window({other, "--mac-root", root.path()}));
    std::printf("first frame %s\n", watch ? "seen on the X server (mapped, then its pixels on the screen)"
                                          : "as each program reports it (--startup-probe)");
    const std::string loadBefore = corvane::bench::loadAverage();
    const std::vector<std::vector<Run>> runs = measureInterleaved(commands, rounds);
    const std::string loadAfter = corvane::bench::loadAverage();
    std::vector<std::vector<double>> times;
    std::vector<Summary> results;
    for (const auto& command : runs) {
        times.push_back(field(command, &Run::wall));
        results.push_back(summarizeRuns(times.back()));
    }
    const Summary& app = results[0];
    const Summary& bare = results[1];
    const Summary& process = results[2];
    const Summary& text = results[3];
    std::printf("\nStart to first painted main window (%d interleaved rounds; median, best, worst):\n", rounds);
    std::printf("  load before: %s, after: %s\n", loadBefore.c_str(), loadAfter.c_str());
    std::printf("  Corvane                      %7.1f ms  %7.1f ms  %7.1f ms\n", app.median, app.best, app.worst);
    std::printf("  bare Qt window (own program) %7.1f ms  %7.1f ms  %7.1f ms\n", bare.median, bare.best, bare.worst);
    std::printf("  /bin/true (process start)    %7.1f ms  %7.1f ms  %7.1f ms\n", process.median, process.best,
                process.worst);
    std::printf("  first screen's text, Qt only %7.1f ms  %7.1f ms  %7.1f ms  (%.2fx the bare window)\n",
                text.median, text.best, text.worst, text.median / bare.median);
    if (!other.empty()) {
        const Summary& compared = results[4];
        std::printf("  %-28s %7.1f ms  %7.1f ms  %7.1f ms  (%.2fx the bare window)\n", other.c_str(), compared.median,
                    compared.best, compared.worst, compared.median / bare.median);
        const Summary ratio = roundRatios(times[0], times[4]);
        std::printf("  Corvane / %s by round: %.2fx median, %.2fx to %.2fx\n", other.c_str(), ratio.median, ratio.best,
                    ratio.worst);
    }
    if (app.median > 0 && bare.median > 0) {
        const Summary ratio = roundRatios(times[0], times[1]);
        std::printf("  Corvane / bare Qt window: %.2fx of the medians, %.2fx of the bests\n", app.median / bare.median,
                    app.best / bare.best);
        std::printf("  Corvane / bare Qt window by round: %.2fx median, %.2fx to %.2fx (target: at most 1.5x)\n",
                    ratio.median, ratio.best, ratio.worst);
        const Summary overText = roundRatios(times[0], times[3]);
        std::printf("  Corvane / first screen's text, Qt only, by round: %.2fx median, %.2fx to %.2fx\n",
                    overText.median, overText.best, overText.worst);
    }
    if (watch) {
        const Summary appMapped = summarizeRuns(field(runs[0], &Run::mapped));
        const Summary bareMapped = summarizeRuns(field(runs[1], &Run::mapped));
        std::printf("  of which until the window was mapped: Corvane %.1f ms, bare Qt window %.1f ms (medians)\n",
                    appMapped.median, bareMapped.median);
    }
    // Processor time until the first frame.
    const std::vector<double> appCpu = field(runs[0], &Run::cpu);
    const std::vector<double> bareCpu = field(runs[1], &Run::cpu);
    const Summary appProcessor = summarizeRuns(appCpu);
    const Summary bareProcessor = summarizeRuns(bareCpu);
    if (appProcessor.median > 0 && bareProcessor.median > 0) {
        std::printf("\nProcessor time until the first frame (%s; median, best, worst):\n",
                    watch ? "its threads alive then" : "all threads, as reported");
        std::printf("  Corvane                      %7.1f ms  %7.1f ms  %7.1f ms\n", appProcessor.median,
                    appProcessor.best, appProcessor.worst);
        std::printf("  bare Qt window (own program) %7.1f ms  %7.1f ms  %7.1f ms\n", bareProcessor.median,
                    bareProcessor.best, bareProcessor.worst);
        const Summary textProcessor = summarizeRuns(field(runs[3], &Run::cpu));
        std::printf("  first screen's text, Qt only %7.1f ms  %7.1f ms  %7.1f ms  (%.2fx the bare window)\n",
                    textProcessor.median, textProcessor.best, textProcessor.worst,
                    textProcessor.median / bareProcessor.median);
        const Summary compared = other.empty() ? Summary{} : summarizeRuns(field(runs[4], &Run::cpu));
        if (compared.median > 0) {  // a build without the processor time in its line reports none
            std::printf("  %-28s %7.1f ms  %7.1f ms  %7.1f ms  (%.2fx the bare window)\n", other.c_str(),
                        compared.median, compared.best, compared.worst, compared.median / bareProcessor.median);
        }
        const Summary ratio = roundRatios(appCpu, bareCpu);
        std::printf("  Corvane / bare Qt window by round: %.2fx median, %.2fx to %.2fx\n", ratio.median, ratio.best,
                    ratio.worst);
        if (compared.median > 0) {
            const Summary against = roundRatios(appCpu, field(runs[4], &Run::cpu));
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
