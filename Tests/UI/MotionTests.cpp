#include <gtest/gtest.h>

#include "Corvane/UI/Kit/CorvaneCoreView.h"
#include "Corvane/UI/Kit/CorvaneSectionMascotView.h"
#include "Corvane/UI/Kit/MotionSettings.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace motionTests {

constexpr double kTolerance = 1e-9;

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
    EXPECT_DOUBLE_EQ(PhaseClock::phaseAt(0, 3.6), 0);
    EXPECT_NEAR(PhaseClock::phaseAt(1.8, 3.6), 0.5, 1e-12);
    EXPECT_NEAR(PhaseClock::phaseAt(3.6 * 1000 + 0.9, 3.6), 0.25, 1e-6);
    EXPECT_NEAR(PhaseClock::phaseAt(-2.5, 10), 0.75, 1e-12);
    EXPECT_DOUBLE_EQ(PhaseClock::phaseAt(5, 0), 0);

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

TEST(MascotViewTests, FollowsTheSettingUntilOverridden) {
    MotionSettings::instance().setReduceMotion(false);
    CorvaneSectionMascotView mascot(AppSection::cleanup, true, 0.25);
    CorvaneCoreView core(CorvaneCoreState::active, 0.25);
    EXPECT_FALSE(mascot.reduceMotion());
    MotionSettings::instance().setReduceMotion(true);
    EXPECT_TRUE(mascot.reduceMotion());
    EXPECT_TRUE(core.reduceMotion());
    mascot.setReduceMotion(false);
    EXPECT_FALSE(mascot.reduceMotion());
    MotionSettings::instance().setReduceMotion(false);
    EXPECT_TRUE(mascot.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(core.testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace motionTests
}  // namespace
}  // namespace corvane::ui
