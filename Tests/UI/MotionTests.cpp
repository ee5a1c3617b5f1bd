/*
 * Checks the motion helpers behind the mascot and core views. It covers the frame functions that
 * turn an active flag or core state, a phase and a reduce-motion flag into drawing values, and the
 * PhaseClock that maps seconds to a phase. It also checks that the core view's kept picture
 * matches painting every part afresh, and that views follow the shared MotionSettings flag. The
 * frame tests compare each field against tables worked out from the wave formula. MotionSettings
 * is one process-wide instance, so every test that turns reduce motion on turns it off again
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <QImage>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneCoreView.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/MotionSettings.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace motionTests {

// The frame functions do plain arithmetic on the same constants as the tables, so only rounding
// separates them, and any change to a formula shows up.
constexpr double kTolerance = 1e-9;

// Compares every MascotFrame field under the shared tolerance and tags each failure with the row's
// label, so the failing input can be found among the rows.
void expectNear(const MascotFrame& actual, const MascotFrame& expected, const std::string& label) {
    EXPECT_NEAR(actual.glowOpacity, expected.glowOpacity, kTolerance) << label;
    EXPECT_NEAR(actual.glowScale, expected.glowScale, kTolerance) << label;
    EXPECT_NEAR(actual.imageScale, expected.imageScale, kTolerance) << label;
    EXPECT_NEAR(actual.offsetY, expected.offsetY, kTolerance) << label;
    EXPECT_NEAR(actual.rotation, expected.rotation, kTolerance) << label;
}

TEST(MascotFrameTests, FollowsThePhaseAndReducedMotion) {
    struct Row {
        bool active;
        double phase;
        bool reduce;
        MascotFrame expected;
    };
    // wave = 0.5 - 0.5 cos(2 pi phase): 0 at 0, 0.5 at 0.25, 1 at 0.5; sin: 0, 1, 0.
    const Row rows[] = {
        {true, 0.0, false, {0.17, 1.0, 1.0, 0.0, 0.0}},
        {true, 0.25, false, {0.17 + 0.035, 1.04, 1.0125, 4.0, 1.8}},
        {true, 0.5, false, {0.24, 1.08, 1.025, 0.0, 0.0}},
        {true, 0.75, false, {0.17 + 0.035, 1.04, 1.0125, -4.0, -1.8}},
        {false, 0.25, false, {0.17, 1.0, 1.0, 1.5, 0.5}},
        {false, 0.5, false, {0.17, 1.0, 1.0, 0.0, 0.0}},
        // Reduced motion: fixed sizes, no movement, whatever the phase.
        {true, 0.0, true, {0.24, 1.08, 1.025, 0.0, 0.0}},
        {true, 0.25, true, {0.24, 1.08, 1.025, 0.0, 0.0}},
        {true, 0.5, true, {0.24, 1.08, 1.025, 0.0, 0.0}},
        {false, 0.25, true, {0.17, 1.0, 1.0, 0.0, 0.0}},
    };
    for (const Row& row : rows) {
        // Worked row: active at phase 0.25 gives wave 0.5, so glowOpacity is 0.17 + 0.07 * 0.5 =
        // 0.205 and offsetY is 4 * sin(pi / 2) = 4. An inactive mascot still bobs (1.5, 0.5) but
        // keeps its resting glow.
        expectNear(mascotFrame(row.active, row.phase, row.reduce), row.expected,
                   "active=" + std::to_string(row.active) + " phase=" + std::to_string(row.phase) +
                       " reduce=" + std::to_string(row.reduce));
    }
}

TEST(CoreFrameTests, PulseCrossFadesAndReducedMotionHoldsStill) {
    struct Row {
        CorvaneCoreState state;
        double phase;
        bool reduce;
        CoreFrame expected;
    };
    using S = CorvaneCoreState;
    // pulse = clamp(1.18 wave, 0, 1): 0 at 0, 0.59 at 0.25, 1 (clamped from 1.18) at 0.5.
    const Row rows[] = {
        {S::active, 0.0, false, {0, 1, 0.18, 0.075, 1, 0, 1, 0, 0}},
        {S::active, 0.25, false,
         {0.59, 1 - 0.08 * 0.59, 0.18 + 0.059, 0.075 + 0.045 * 0.59, 1 + 0.05 * 0.59, 0.59, 1 + 0.018 * 0.59, 5, 2.2}},
        {S::active, 0.5, false, {1, 0.92, 0.28, 0.12, 1.05, 1, 1.018, 0, 0}},
        {S::idle, 0.25, false, {0, 1, 0.18, 0.075, 1, 0, 1, 5, 2.2}},
        {S::idle, 0.5, false, {0, 1, 0.18, 0.075, 1, 0, 1, 0, 0}},
        {S::active, 0.0, true, {1, 0.92, 0.28, 0.12, 1.05, 1, 1.018, 0, 0}},
        {S::active, 0.25, true, {1, 0.92, 0.28, 0.12, 1.05, 1, 1.018, 0, 0}},
        {S::idle, 0.25, true, {0, 1, 0.18, 0.075, 1, 0, 1, 0, 0}},
    };
    for (const Row& row : rows) {
        // At phase 0.25 the pulse is 0.59, so shadowScaleX is 1 - 0.08 * 0.59 = 0.9528. The idle
        // rows keep pulse 0 but still move. Reduced motion holds an active core at full pulse 1
        // with no movement.
        const CoreFrame f = coreFrame(row.state, row.phase, row.reduce);
        const std::string label = "state=" + std::to_string(static_cast<int>(row.state)) +
                                  " phase=" + std::to_string(row.phase) + " reduce=" + std::to_string(row.reduce);
        EXPECT_NEAR(f.pulse, row.expected.pulse, kTolerance) << label;
        EXPECT_NEAR(f.shadowScaleX, row.expected.shadowScaleX, kTolerance) << label;
        EXPECT_NEAR(f.glowCentreOpacity, row.expected.glowCentreOpacity, kTolerance) << label;
        EXPECT_NEAR(f.glowMiddleOpacity, row.expected.glowMiddleOpacity, kTolerance) << label;
        EXPECT_NEAR(f.glowScale, row.expected.glowScale, kTolerance) << label;
        EXPECT_NEAR(f.scanOpacity, row.expected.scanOpacity, kTolerance) << label;
        EXPECT_NEAR(f.scanScale, row.expected.scanScale, kTolerance) << label;
        EXPECT_NEAR(f.offsetY, row.expected.offsetY, kTolerance) << label;
        EXPECT_NEAR(f.rotation, row.expected.rotation, kTolerance) << label;
    }
}

TEST(PhaseClockTests, PhaseWrapsEveryPeriodAndStandsStillWhenMotionIsReduced) {
    // 1.8 s of a 3.6 s period is phase 0.5. 3600.9 s wraps to 0.9 / 3.6 = 0.25, with a looser
    // tolerance because a large time loses precision. -2.5 s of 10 s wraps up to 0.75, not to a
    // negative phase. A period of 0 answers 0.
    EXPECT_DOUBLE_EQ(PhaseClock::phaseAt(0, 3.6), 0);
    EXPECT_NEAR(PhaseClock::phaseAt(1.8, 3.6), 0.5, 1e-12);
    EXPECT_NEAR(PhaseClock::phaseAt(3.6 * 1000 + 0.9, 3.6), 0.25, 1e-6);
    EXPECT_NEAR(PhaseClock::phaseAt(-2.5, 10), 0.75, 1e-12);
    EXPECT_DOUBLE_EQ(PhaseClock::phaseAt(5, 0), 0);

    // With reduce motion on, start() emits the starting phase 0.42 at once and the clock stays
    // there. Once motion is allowed again, time moves, so only the range [0, 1) is checked.
    MotionSettings::instance().setReduceMotion(true);
    PhaseClock clock(3.6, 0.42);
    double seen = -1;
    QObject::connect(&clock, &PhaseClock::phaseChanged, [&](double phase) { seen = phase; });
    clock.start();
    EXPECT_DOUBLE_EQ(seen, 0.42);
    EXPECT_DOUBLE_EQ(clock.phase(), 0.42);
    MotionSettings::instance().setReduceMotion(false);
    EXPECT_GE(clock.phase(), 0.0);
    EXPECT_LT(clock.phase(), 1.0);
    clock.stop();
}

// The kept picture of the core draws what drawing every part afresh draws, within resampling:
// the idle core in several places and turns, the scanning core at several pulses, on a dark
// ground; the idle core composes its picture once however long it moves, the scanning one at
// most once per step of its pulse.
TEST(CoreViewTests, TheKeptPictureDrawsWhatEveryPartDrawsAndIsComposedOnce) {
    const QSize size(330, 330);
    const auto render = [&](const std::function<void(QPainter&)>& draw) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(12, 18, 24));
        QPainter painter(&image);
        draw(painter);
        return image;
    };
    CorvaneCoreView::KeptLayers layers;
    struct Case {
        CorvaneCoreState state;
        double phase;
    };
    const Case cases[] = {{CorvaneCoreState::idle, 0.0},   {CorvaneCoreState::idle, 0.25},  {CorvaneCoreState::idle, 0.6},
                          {CorvaneCoreState::active, 0.1}, {CorvaneCoreState::active, 0.5}, {CorvaneCoreState::active, 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.state)) + " at " + std::to_string(c.phase));
        const CoreFrame frame = coreFrame(c.state, c.phase, false);
        // The live drawing at the pulse the kept picture takes.
        CoreFrame stepped = coreFrame(c.state, 0, false);
        if (c.state == CorvaneCoreState::active) {
            const double pulse = std::round(frame.pulse * CorvaneCoreView::kPulseSteps) / CorvaneCoreView::kPulseSteps;
            // Inverts pulse = 1.18 * (0.5 - 0.5 cos(2 pi phase)) to get cos = 1 - 2 pulse / 1.18.
            // Because acos lies in [0, pi], this gives a phase in [0, 0.5] that reaches the
            // rounded pulse.
            stepped = coreFrame(CorvaneCoreState::active, std::acos(1 - 2 * pulse / 1.18) / (2 * M_PI), false);
        }
        // Position and turn are not stepped in the kept picture, so they are copied from the real
        // frame.
        stepped.offsetY = frame.offsetY;
        stepped.rotation = frame.rotation;
        const QImage live = render([&](QPainter& p) { CorvaneCoreView::paint(p, QRectF(QPointF(0, 0), QSizeF(size)), stepped); });
        const QImage kept = render([&](QPainter& p) { CorvaneCoreView::paintKept(p, QRectF(QPointF(0, 0), QSizeF(size)), frame, layers); });
        double total = 0;
        int largest = 0;
        for (int y = 0; y < size.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(live.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                // Only the blue, green and red bytes are compared. Alpha stays opaque because the
                // ground is filled opaque first.
                for (const int shift : {0, 8, 16}) {
                    const int d = std::abs(static_cast<int>((a[x] >> shift) & 0xff) - static_cast<int>((b[x] >> shift) & 0xff));
                    total += d;
                    largest = std::max(largest, d);
                }
            }
        }
        const double mean = total / (3.0 * size.width() * size.height());
        // A mean below one level per channel, and no channel off by 64 or more, leaves room for
        // resampling differences but not for a missing or misplaced layer.
        EXPECT_LT(mean, 1.0) << "largest difference " << largest;
        EXPECT_LT(largest, 64);
        // Not a blank picture: the core is there.
        EXPECT_NE(kept.pixelColor(165, 165), QColor(12, 18, 24));
    }

    CorvaneCoreView::KeptLayers idle;
    // 300 frames cover one whole period. The idle pulse never changes, so one composition must
    // serve all of them.
    for (int frame = 0; frame < 300; ++frame) {
        (void)render([&](QPainter& p) {
            CorvaneCoreView::paintKept(p, QRectF(QPointF(0, 0), QSizeF(size)), coreFrame(CorvaneCoreState::idle, frame / 300.0, false), idle);
        });
    }
    EXPECT_EQ(idle.composed, 1);
    CorvaneCoreView::KeptLayers active;
    // Across one period the active pulse rises to its clamp and falls back, passing each step up
    // to twice.
    for (int frame = 0; frame < 300; ++frame) {
        (void)render([&](QPainter& p) {
            CorvaneCoreView::paintKept(p, QRectF(QPointF(0, 0), QSizeF(size)), coreFrame(CorvaneCoreState::active, frame / 300.0, false), active);
        });
    }
    // Up and down through the steps: each step once on the way up and once on the way down.
    EXPECT_LE(active.composed, 2 * (CorvaneCoreView::kPulseSteps + 1));
}

TEST(MascotViewTests, FollowsTheSettingUntilOverridden) {
    MotionSettings::instance().setReduceMotion(false);
    CorvaneSectionMascotView mascot(AppSection::cleanup, true, 0.25);
    CorvaneCoreView core(CorvaneCoreState::active, 0.25);
    EXPECT_FALSE(mascot.reduceMotion());
    MotionSettings::instance().setReduceMotion(true);
    EXPECT_TRUE(mascot.reduceMotion());
    EXPECT_TRUE(core.reduceMotion());
    // The view's own setting wins over the shared flag, which is still on here.
    mascot.setReduceMotion(false);
    EXPECT_FALSE(mascot.reduceMotion());
    MotionSettings::instance().setReduceMotion(false);
    // Both views let mouse events through to the widgets beneath them.
    EXPECT_TRUE(mascot.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(core.testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace motionTests
}  // namespace
}  // namespace corvane::ui
