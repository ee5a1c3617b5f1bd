// What the device sheets' busiest blocks cost per frame:
//
// 1. Traffic: a 5,000-entry traffic reading applied by the model (checked, sorted, split) and the
//    network sheet's traffic panel drawing its first page offscreen (its 250 rows, icons already
//    cached): the time from the reading to the painted picture. Target: under 30 ms.
// 2. Pulse: one frame of the dashboard's health pulse painted into a 330 x 286 image, as the
//    42 ms timer asks for it while motion is on. Target: under 2 ms.
//
// Each figure is the median and range of at least five runs. Usage: BenchmarkDeviceSheetBlocks.
// The machine is shared: the load is printed with the figures.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "BenchmarkSupport.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceHealthPulse.h"
#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficView.h"
#include "Support/ModelHarness.h"

namespace {

using namespace corvane;

// A reading as a busy Mac gives it: most rows loose processes, a fifth in applications (sharing
// bundles), a third system services, rates spread over six orders of magnitude, some unknown.
NetworkTrafficSnapshot busyReading(int entries, int round) {
    NetworkTrafficSnapshot reading;
    reading.capturedAt = std::chrono::system_clock::now();
    reading.state = NetworkTrafficState::available;
    reading.sampleDuration = 2;
    for (int index = 0; index < entries; ++index) {
        NetworkAppTraffic row;
        row.id = "process:" + std::to_string(index);
        row.displayName = (index % 7 == 0 ? "helper " : "Processo ") + std::to_string((index * 7919) % entries);
        if (index % 5 == 0) row.applicationPath = "/Applications/App" + std::to_string(index % 40) + ".app";
        row.processIDs = {1000 + index};
        if (index % 11 != 0) {
            row.downloadBytesPerSecond = static_cast<std::int64_t>((index * 2654435761u + round) % 1'000'000);
            row.uploadBytesPerSecond = static_cast<std::int64_t>((index * 40503u + round) % 50'000);
        }
        row.isSystemProcess = index % 3 == 0;
        reading.entries.push_back(std::move(row));
    }
    return reading;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    L10n::setPreferredLanguagesOverride({"it"});
    std::printf("device sheet blocks; load: %s (shared machine)\n", bench::loadAverage().c_str());

    {
        corvane::testing::ModelHarness harness;
        AppModel& model = harness.make();
        ui::NetworkTrafficIconCache::shared().setProvider([](const QString&) {
            QPixmap pixmap(60, 60);
            pixmap.fill(Qt::darkCyan);
            return QIcon(pixmap);
        });
        ui::NetworkTrafficView view(model);
        view.resize(900, 700);
        view.show();
        QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
        // The parts of each run: the model's apply, the panel's presentation, the painting.
        std::vector<double> applying, presenting, painting;
        const auto frame = [&](int round) {
            NetworkTrafficSnapshot reading = busyReading(5000, round);
            const auto start = std::chrono::steady_clock::now();
            model.applyNetworkTrafficSnapshot(std::move(reading));
            const auto applied = std::chrono::steady_clock::now();
            view.refreshNow();
            const auto presented = std::chrono::steady_clock::now();
            canvas.fill(Qt::black);
            view.render(&canvas);
            const auto end = std::chrono::steady_clock::now();
            applying.push_back(std::chrono::duration<double>(applied - start).count());
            presenting.push_back(std::chrono::duration<double>(presented - applied).count());
            painting.push_back(std::chrono::duration<double>(end - presented).count());
            return std::chrono::duration<double>(end - start).count();
        };
        frame(0);
        QApplication::processEvents();  // the icons of the first page
        std::vector<double> runs;
        for (int round = 1; round <= 9; ++round) runs.push_back(frame(round));
        const bench::Spread spread = bench::spreadOf(runs);
        std::printf("5,000-entry traffic reading applied and its first page painted: median %.1f ms (%.1f–%.1f ms, %zu runs; "
                    "target under 30 ms); rows shown: %zu applications, %zu services\n",
                    spread.median * 1000, spread.low * 1000, spread.high * 1000, runs.size(),
                    view.presentation().applications.size(), view.presentation().services.size());
        std::printf("  of which: apply %.1f ms, present %.1f ms, paint %.1f ms (medians)\n", bench::median(applying) * 1000,
                    bench::median(presenting) * 1000, bench::median(painting) * 1000);
        ui::NetworkTrafficIconCache::shared().setProvider({});
    }

    {
        QImage canvas(330, 286, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> runs;
        for (int run = 0; run < 7; ++run) {
            std::vector<double> frames;
            for (int index = 0; index < 100; ++index) {
                const double phase = ui::pulsePhase(index * 0.042);
                canvas.fill(Qt::transparent);
                const auto start = std::chrono::steady_clock::now();
                {
                    QPainter painter(&canvas);
                    ui::DeviceHealthPulse::paint(painter, QRectF(0, 0, 330, 286), DeviceHealthLevel::watch, phase);
                }
                frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            runs.push_back(bench::median(frames));
        }
        const bench::Spread spread = bench::spreadOf(runs);
        std::printf("one health pulse frame into a 330 x 286 image: median %.3f ms (%.3f–%.3f ms over %zu runs of 100 "
                    "frames; target under 2 ms)\n",
                    spread.median * 1000, spread.low * 1000, spread.high * 1000, runs.size());
        // Where a frame's time goes, layer by layer (medians of 100 frames).
        const auto layer = [&](const char* name, const std::function<void(QPainter&, const ui::PulseGeometry&)>& draw) {
            std::vector<double> frames;
            for (int index = 0; index < 100; ++index) {
                const ui::PulseGeometry geometry = ui::pulseGeometry(QSizeF(330, 286), ui::pulsePhase(index * 0.042));
                canvas.fill(Qt::transparent);
                const auto start = std::chrono::steady_clock::now();
                {
                    QPainter painter(&canvas);
                    painter.setRenderHint(QPainter::Antialiasing);
                    draw(painter, geometry);
                }
                frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
            std::printf("  %s: %.3f ms\n", name, bench::median(frames) * 1000);
        };
        layer("track", [](QPainter& p, const ui::PulseGeometry& g) { ui::DeviceHealthPulse::paintTrack(p, g); });
        layer("arcs", [](QPainter& p, const ui::PulseGeometry& g) {
            ui::DeviceHealthPulse::paintArcs(p, g, DeviceHealthLevel::watch);
        });
        layer("dots", [](QPainter& p, const ui::PulseGeometry& g) {
            ui::DeviceHealthPulse::paintDots(p, g, DeviceHealthLevel::watch);
        });
        layer("figure", [](QPainter& p, const ui::PulseGeometry& g) { ui::DeviceHealthPulse::paintFigure(p, g, 0.3); });
    }
    return 0;
}
