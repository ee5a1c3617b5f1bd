// What the overview costs while it sits on screen with its brand core moving, as a user leaves
// it open:
//
// 1. The core alone, drawn as it was and as it is, side by side: a window of the overview's size
//    with its ambient backdrop and a 330-point core moved by a phase clock, once as it was (every
//    part of each frame drawn afresh: the ground shadow, the glow, the two turned core images,
//    band by band; 30 frames a second) and once as it is (the picture kept for its pulse, moved;
//    the overview's 20 frames a second), and once more the kept picture at 30 frames a second to
//    tell the two changes apart; interleaved, R rounds of S seconds each (default 5 of 8 s), this process's processor
//    time (every thread) over the wall time as a percentage of one core: median and range. Also
//    the processor time of one frame of each kind, drawn into an image (median of five rounds of
//    100 frames). Target: the kept core at most a few percent of one core.
// 2. The real window: Corvane started as a user starts it, showing "Panoramica" on a small demo
//    Mac (offscreen, or on the display the environment names), beside `top -b -d 4`, both over the
//    same span after a 20 s warm-up: each one's processor time with its reaped children over the
//    wall time, in consecutive windows (median and range), and the ratio to top.
//
// Usage: BenchmarkOverviewIdle [rounds [seconds [window seconds]]]   (window seconds 0: part 1 only)
// The machine is shared: the load is printed with the figures.
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QPaintEvent>
#include <QPainter>

#include "BenchmarkSupport.h"
#include "WatchedProcess.h"
#include "Corvane/UI/Kit/CorvaneCoreView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PaintBands.h"
#include "Corvane/UI/Kit/SectionAmbientBackdrop.h"
#include "Corvane/UI/Overview/OverviewView.h"
#include "Corvane/Shared/AppSection.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

extern char** environ;

namespace {

using namespace corvane;
namespace bench = corvane::bench;

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The core as it was drawn: every part of every frame afresh, band by band.
class LiveCoreView final : public ui::CorvaneCoreView {
public:
    using CorvaneCoreView::CorvaneCoreView;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const ui::CoreFrame frame = ui::coreFrame(state(), phase(), reduceMotion());
        ui::painting::paintInBands(painter, event->rect(), [&] { paint(painter, rect(), frame); });
    }
};

// A window of the overview's size: its backdrop and a core driven by a phase clock.
struct Stage {
    Stage(bool live, bool overviewRate) {
        window.resize(1240, 790);
        backdrop = new ui::SectionAmbientBackdrop(ui::CorvaneTheme::accent(AppSection::overview), &window);
        backdrop->setGeometry(window.rect());
        core = live ? new LiveCoreView(ui::CorvaneCoreState::idle, 0.18, &window)
                    : new ui::CorvaneCoreView(ui::CorvaneCoreState::idle, 0.18, &window);
        core->setGeometry(220, 160, 330, 330);
        clock = new ui::PhaseClock(10, 0.18, &window);
        if (overviewRate) clock->setFrameInterval(ui::OverviewView::kCoreFrameInterval);  // as the overview moves it now
        QObject::connect(clock, &ui::PhaseClock::phaseChanged, core, &ui::CorvaneCoreView::setPhase);
    }
    QWidget window;
    ui::SectionAmbientBackdrop* backdrop = nullptr;
    ui::CorvaneCoreView* core = nullptr;
    ui::PhaseClock* clock = nullptr;
};

// The share of one core this process spends while `stage` is shown and moving for `seconds`.
double movingShare(Stage& stage, double seconds) {
    const auto run = [](int milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    };
    stage.window.show();
    stage.clock->start();
    run(1000);  // the first frames
    const double before = processorSeconds();
    QElapsedTimer wall;
    wall.start();
    run(static_cast<int>(seconds * 1000));
    const double share = 100 * (processorSeconds() - before) / (static_cast<double>(wall.elapsed()) / 1000);
    stage.clock->stop();
    stage.window.hide();
    return share;
}

using bench::Watched;

void realWindow(int seconds, int windows) {
    corvane::testing::TempDir dir("corvane-bench-overview");
    const std::string root = dir.makeDirectory("mac");
    corvane::testing::DemoMacOptions options;
    options.scale = 0.05;
    const auto made = corvane::testing::makeDemoMac(root, options);
    if (made.status != 0) {
        std::printf("no demo Mac (%s): the real window is left out\n", made.error.c_str());
        return;
    }
    const std::string corvane = std::string(CORVANE_APP_CONTENTS) + "/MacOS/Corvane";
    std::vector<std::unique_ptr<Watched>> watched;
    watched.push_back(std::make_unique<Watched>(
        "Corvane, Panoramica", std::vector<std::string>{corvane, "--mac-root", root, "--section", "overview"}));
    watched.push_back(std::make_unique<Watched>("top -b -d 4", std::vector<std::string>{"top", "-b", "-d", "4"}));
    std::this_thread::sleep_for(std::chrono::seconds(20));
    const double windowSeconds = static_cast<double>(seconds) / windows;
    std::vector<std::vector<double>> shares(watched.size());
    std::vector<double> first(watched.size()), before(watched.size());
    for (std::size_t i = 0; i < watched.size(); ++i) first[i] = before[i] = watched[i]->seconds();
    const auto start = std::chrono::steady_clock::now();
    auto mark = start;
    for (int window = 0; window < windows; ++window) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(windowSeconds * (window + 1)));
        const auto now = std::chrono::steady_clock::now();
        const double wall = std::chrono::duration<double>(now - mark).count();
        mark = now;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            const double times = watched[i]->seconds();
            if (times >= 0 && before[i] >= 0) shares[i].push_back(100 * (times - before[i]) / wall);
            before[i] = times;
        }
    }
    const double span = std::chrono::duration<double>(mark - start).count();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::printf("the real window with \"Panoramica\" shown, %d windows of %.0f s after a 20 s warm-up (Qt platform %s); "
                "load: %s (shared machine)\n",
                windows, windowSeconds, platform != nullptr ? platform : "(default)", bench::loadAverage().c_str());
    const double topWhole = before.back() >= 0 ? 100 * (before.back() - first.back()) / span : -1;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (shares[i].empty() || before[i] < 0) {
            std::printf("%-22s ended before the span did\n", watched[i]->name().c_str());
            continue;
        }
        const bench::Spread spread = bench::spreadOf(shares[i]);
        const double whole = 100 * (before[i] - first[i]) / span;
        std::printf("%-22s %5.2f %% of one core (windows: median %5.2f, best %5.2f, worst %5.2f)", watched[i]->name().c_str(),
                    whole, spread.median, spread.low, spread.high);
        if (i + 1 < watched.size() && topWhole > 0) std::printf("   %.2fx top", whole / topWhole);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 5;
    const double seconds = argc > 2 ? std::max(2.0, std::atof(argv[2])) : 8.0;
    const int windowSeconds = argc > 3 ? std::atoi(argv[3]) : 60;
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    {
        QApplication application(argc, argv);
        ui::MotionSettings::instance().setReduceMotion(false);

        // One frame of each kind, drawn into an image over a backdrop.
        const QSize size(330, 330);
        QImage backdrop(size, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&backdrop);
            ui::SectionAmbientBackdrop::paint(painter, QRectF(QPointF(0, 0), QSizeF(size)),
                                              ui::CorvaneTheme::accent(AppSection::overview));
        }
        QImage frameImage(size, QImage::Format_ARGB32_Premultiplied);
        ui::CorvaneCoreView::KeptLayers layers;
        const auto perFrame = [&](bool live) {
            std::vector<double> fiveRounds;
            for (int round = 0; round < 5; ++round) {
                const double before = processorSeconds();
                for (int i = 0; i < 100; ++i) {
                    const ui::CoreFrame frame = ui::coreFrame(ui::CorvaneCoreState::idle, i / 100.0, false);
                    QPainter painter(&frameImage);
                    painter.drawImage(0, 0, backdrop);
                    ui::painting::paintInBands(painter, QRect(QPoint(0, 0), size), [&] {
                        if (live) {
                            ui::CorvaneCoreView::paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), frame);
                        } else {
                            ui::CorvaneCoreView::paintKept(painter, QRectF(QPointF(0, 0), QSizeF(size)), frame, layers);
                        }
                    });
                }
                fiveRounds.push_back((processorSeconds() - before) / 100 * 1000);
            }
            return bench::median(fiveRounds);
        };
        const double liveFrame = perFrame(true);
        const double keptFrame = perFrame(false);
        std::printf("one frame of the idle core (330 x 330, over its backdrop), processor time: every part afresh %.2f ms, "
                    "the kept picture %.2f ms (%.1fx); load: %s (shared machine)\n",
                    liveFrame, keptFrame, keptFrame > 0 ? liveFrame / keptFrame : 0.0, bench::loadAverage().c_str());

        // The core moving in a window, interleaved.
        std::vector<double> live, keptAt30, kept;
        for (int round = 0; round < rounds; ++round) {
            {
                Stage stage(true, false);
                live.push_back(movingShare(stage, seconds));
            }
            {
                Stage stage(false, false);
                keptAt30.push_back(movingShare(stage, seconds));
            }
            {
                Stage stage(false, true);
                kept.push_back(movingShare(stage, seconds));
            }
        }
        const bench::Spread a = bench::spreadOf(live);
        const bench::Spread b = bench::spreadOf(keptAt30);
        const bench::Spread c = bench::spreadOf(kept);
        std::printf("the overview's backdrop and moving core in a 1240 x 790 window, %d rounds of %.0f s, %% of one core:\n",
                    rounds, seconds);
        std::printf("  as it was: every part afresh, 30 frames/s   median %5.2f %%  (%.2f–%.2f)\n", a.median, a.low, a.high);
        std::printf("  the kept picture, 30 frames/s               median %5.2f %%  (%.2f–%.2f)   %.1fx less\n", b.median,
                    b.low, b.high, b.median > 0 ? a.median / b.median : 0.0);
        std::printf("  as it is: the kept picture, %2d frames/s     median %5.2f %%  (%.2f–%.2f)   %.1fx less; load: %s "
                    "(shared machine)\n",
                    1000 / ui::OverviewView::kCoreFrameInterval, c.median, c.low, c.high, c.median > 0 ? a.median / c.median : 0.0,
                    bench::loadAverage().c_str());
    }
    if (windowSeconds > 0) realWindow(std::max(20, windowSeconds), 5);
    return 0;
}
