// The scan overlay as a widget: Escape and the button stop a real scan once, operations that
// change something offer no stop, the meter follows the progress, and the animation draws at most
// 30 frames a second, none under reduced motion.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include <QElapsedTimer>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/ScanOverlay.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Shell/ShellTestSupport.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace scanOverlayTests {

using corvane::testing::ShellHarness;
using corvane::testing::waitUntil;

OverlayInputs readingInputs() {
    OverlayInputs inputs;
    inputs.section = AppSection::cleanup;
    inputs.operation = WorkOperation::measuringStorage();
    inputs.message = "Analisi…";
    inputs.canStop = true;
    return inputs;
}

// Runs the event loop for `ms` milliseconds.
void runFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(ScanOverlayWidget, EscapeStopsARealScanOnce) {
    ShellHarness harness;
    AppModel& model = harness.model();
    model.setSection(AppSection::cleanup);
    RootView root(model, harness.rootEnvironment());
    root.resize(1240, 790);
    root.show();
    harness.startLongScan();
    ASSERT_TRUE(waitUntil([&] { return harness.scanner->installerScans == 1; })) << "the scan is under way";
    ScanOverlay* overlay = root.overlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->presentation().showsStop);
    EXPECT_EQ(overlay->stopButton()->accessibleName(), QStringLiteral("Interrompi scansione"));
    QSignalSpy stops(overlay, &ScanOverlay::stopRequested);
    // A screen under the overlay with an Escape shortcut of its own: covered, it must not fire.
    int screenEscapes = 0;
    auto* screenShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), root.sectionSwitch()->currentScreen());
    QObject::connect(screenShortcut, &QShortcut::activated, [&] { ++screenEscapes; });
    EXPECT_FALSE(root.sidebar()->isEnabled());

    QTest::keyClick(overlay, Qt::Key_Escape);
    QTest::keyClick(overlay, Qt::Key_Escape);
    QTest::mouseClick(overlay->stopButton(), Qt::LeftButton);
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(model.isStoppingScan());
    EXPECT_EQ(overlay->presentation().stopTitle, "Interruzione…");
    EXPECT_FALSE(overlay->stopButton()->isEnabled());

    EXPECT_EQ(screenEscapes, 0);

    ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
    EXPECT_TRUE(model.scanWasStopped());
    EXPECT_EQ(harness.scanner->installerScans, 1);
    EXPECT_TRUE(root.sidebar()->isEnabled());
}

TEST(ScanOverlayWidget, TheButtonStopsOnceAndChangesOfferNoStop) {
    ScanOverlay overlay(readingInputs(), true);
    overlay.resize(1240, 790);
    overlay.show();
    QSignalSpy stops(&overlay, &ScanOverlay::stopRequested);
    QTest::mouseClick(overlay.stopButton(), Qt::LeftButton);
    QTest::mouseClick(overlay.stopButton(), Qt::LeftButton);
    EXPECT_EQ(stops.count(), 1);

    OverlayInputs modifying = readingInputs();
    modifying.operation = WorkOperation::modifying();
    ScanOverlay changing(modifying, true);
    changing.resize(1240, 790);
    changing.show();
    QSignalSpy none(&changing, &ScanOverlay::stopRequested);
    EXPECT_FALSE(changing.stopButton()->isVisible());
    QTest::keyClick(&changing, Qt::Key_Escape);
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(changing.presentation().kindLine, "Modifica in corso");
}

TEST(ScanOverlayWidget, TheMeterFollowsTheProgress) {
    ScanOverlay overlay(readingInputs(), true);
    overlay.resize(1240, 790);
    overlay.show();
    EXPECT_FALSE(overlay.meter()->displayedFraction().has_value()) << "the sweep runs";
    EXPECT_EQ(overlay.presentation().progressText, "Lettura in corso");

    OverlayInputs inputs = readingInputs();
    inputs.progress = 0.4567;
    overlay.setInputs(inputs);
    EXPECT_EQ(overlay.presentation().progressText, "45%");
    EXPECT_DOUBLE_EQ(*overlay.meter()->displayedFraction(), 0.4567) << "a bar that appears starts at its value";

    inputs.progress = 1.3;
    overlay.setInputs(inputs);
    EXPECT_DOUBLE_EQ(*overlay.meter()->targetFraction(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return *overlay.meter()->displayedFraction() == 1.0; }, 3)) << "springs to the full bar";

    inputs.progress = 0.001;
    overlay.setInputs(inputs);
    EXPECT_DOUBLE_EQ(*overlay.meter()->targetFraction(), 0.02);
}

// Frames are at least 1/30 s apart, measured at each frame by the overlay's own clock, also when
// the loop is held up (a loaded machine) and a frame comes late: the next one then still waits a
// whole interval, where a timer that kept its beat would catch up with a frame at once.
TEST(ScanOverlayWidget, AtMostThirtyFramesASecondAndNoneUnderReducedMotion) {
    MotionSettings::instance().setReduceMotion(false);
    ScanOverlay::Clock clock = ScanOverlay::Clock::system();
    auto readings = std::make_shared<std::vector<double>>();  // one per frame once shown
    clock.monotonic = [readings, system = clock.monotonic] {
        const double now = system();
        readings->push_back(now);
        return now;
    };
    ScanOverlay overlay(readingInputs(), true, nullptr, clock);
    overlay.resize(1240, 790);
    overlay.show();
    ASSERT_TRUE(overlay.isAnimating());
    readings->clear();
    const int before = overlay.frameCount();
    QElapsedTimer wall;
    wall.start();
    for (int round = 0; round < 6; ++round) {
        const std::size_t seen = readings->size();
        while (readings->size() == seen && wall.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(ScanOverlay::frameInterval + 20);  // the next frame is 20 ms late
        runFor(60);
    }
    const int frames = overlay.frameCount() - before;
    ASSERT_EQ(static_cast<std::size_t>(frames), readings->size()) << "one clock reading per frame";
    EXPECT_GE(frames, 6) << "the sweep moves";
    for (std::size_t index = 1; index < readings->size(); ++index) {
        EXPECT_GE((*readings)[index] - (*readings)[index - 1], 1.0 / 30.0) << "frames " << index - 1 << " and " << index;
    }
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    EXPECT_LE(frames, static_cast<int>(seconds * 30.0) + 1) << frames << " frames in " << seconds << " s";

    MotionSettings::instance().setReduceMotion(true);
    EXPECT_FALSE(overlay.isAnimating());
    EXPECT_DOUBLE_EQ(overlay.mascot()->phase(), 0.42);
    EXPECT_DOUBLE_EQ(overlay.meter()->phase(), 0.42);
    const int still = overlay.frameCount();
    runFor(250);
    EXPECT_EQ(overlay.frameCount(), still);

    // An overlay made under reduced motion never starts its timer.
    ScanOverlay calm(readingInputs(), true);
    calm.resize(1240, 790);
    calm.show();
    runFor(100);
    EXPECT_FALSE(calm.isAnimating());
    EXPECT_EQ(calm.frameCount(), 0);
    EXPECT_DOUBLE_EQ(calm.mascot()->phase(), 0.42);
    MotionSettings::instance().setReduceMotion(false);
    EXPECT_TRUE(calm.isAnimating());
}

}  // namespace scanOverlayTests
}  // namespace
}  // namespace corvane::ui
