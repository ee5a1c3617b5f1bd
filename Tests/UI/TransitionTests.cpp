// The small eased transitions of the screens: a level that eases or jumps, and the rolling
// figure label.
#include <gtest/gtest.h>

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QWidget>

#include "Corvane/UI/Kit/EasedLevel.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/NumericTextLabel.h"
#include "Support/EventLoop.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace transitionTests {

using corvane::testing::waitUntil;

// Animation time that moves only when the test moves it: what a level shows mid-way does not
// depend on how busy the machine is.
class SteppedAnimationDriver final : public QAnimationDriver {
public:
    SteppedAnimationDriver() { install(); }
    ~SteppedAnimationDriver() override { uninstall(); }
    qint64 elapsed() const override { return now_; }
    // An animation joins the timer through calls queued on the loop (two of them).
    static void startQueuedAnimations() {
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    }
    void advanceBy(qint64 milliseconds) {
        now_ += milliseconds;
        advance();
    }

private:
    qint64 now_ = 0;
};

TEST(EasedLevelTests, EasesThroughTheMiddleToTheTargetAndReversesFromWhereItStands) {
    MotionSettings::instance().setReduceMotion(false);
    SteppedAnimationDriver clock;
    EasedLevel level(600, QEasingCurve::OutCubic, 0.0);
    std::vector<qreal> seen;
    QObject::connect(&level, &EasedLevel::changed, [&](qreal value) { seen.push_back(value); });
    level.setTarget(1);
    EXPECT_EQ(level.target(), 1.0);
    EXPECT_LT(level.value(), 1.0);  // not there yet: it eases
    clock.startQueuedAnimations();
    clock.advanceBy(150);  // a quarter of the way in time, more than half of it in level
    const qreal midway = level.value();
    EXPECT_GT(midway, 0.5);
    EXPECT_LT(midway, 0.7);
    EXPECT_TRUE(level.isRunning());
    level.setTarget(0);  // reversed mid-way: no jump back to 1 or to 0
    EXPECT_NEAR(level.value(), midway, 0.05);
    clock.startQueuedAnimations();
    clock.advanceBy(10);
    EXPECT_LT(level.value(), midway);
    EXPECT_GT(level.value(), 0.0);
    clock.advanceBy(600);
    EXPECT_EQ(level.value(), 0.0);
    EXPECT_FALSE(level.isRunning());
    for (qreal value : seen) {
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
    }
}

TEST(EasedLevelTests, JumpsWhenNotAnimatedOrWhenMotionIsReducedAndClampsItsTarget) {
    struct Case {
        const char* name;
        bool animated;
        bool reduceMotion;
    };
    for (const Case& c : {Case{"not animated", false, false}, Case{"reduced motion", true, true}}) {
        MotionSettings::instance().setReduceMotion(c.reduceMotion);
        EasedLevel level(180, QEasingCurve::InOutQuad, 0.0);
        int changes = 0;
        QObject::connect(&level, &EasedLevel::changed, [&] { ++changes; });
        level.setTarget(7, c.animated);  // clamped to 1
        EXPECT_EQ(level.value(), 1.0) << c.name;
        EXPECT_FALSE(level.isRunning()) << c.name;
        EXPECT_EQ(changes, 1) << c.name;
        level.setTarget(1, c.animated);  // the same target again: nothing
        EXPECT_EQ(changes, 1) << c.name;
    }
    MotionSettings::instance().setReduceMotion(false);
}

TEST(NumericTextLabelTests, SharedPrefixStopsAtTheFirstDifferenceAndNeverSplitsAPair) {
    struct Case {
        QString from, to;
        qsizetype shared;
    };
    const QString rocket = QString::fromUtf8("\xF0\x9F\x9A\x80");  // a surrogate pair
    const QString ship = QString::fromUtf8("\xF0\x9F\x9A\xA2");    // same high surrogate
    for (const Case& c : {Case{"1,2 GB", "1,5 GB", 2}, Case{"850 MB", "1,2 GB", 0}, Case{"12 KB", "12 KB", 5},
                          Case{"", "3 MB", 0}, Case{"3 MB", "3 MB ", 4}, Case{"1" + rocket, "1" + ship, 1}}) {
        EXPECT_EQ(NumericTextLabel::sharedPrefix(c.from, c.to), c.shared) << c.from.toStdString() << " → " << c.to.toStdString();
    }
}

TEST(NumericTextLabelTests, TheTextChangesAtOnceAndRollsOnlyOnScreenWithMotion) {
    MotionSettings::instance().setReduceMotion(false);
    QWidget window;
    auto* label = new NumericTextLabel(&window);
    label->setFigure("0 byte");  // not yet shown: no roll
    EXPECT_EQ(label->text(), "0 byte");
    EXPECT_FALSE(label->isRolling());
    window.show();
    label->setFigure("1,2 GB");
    EXPECT_EQ(label->text(), "1,2 GB");  // readers see the final value during the roll
    EXPECT_TRUE(label->isRolling());
    EXPECT_FALSE(label->grab().isNull());  // paints mid-roll
    ASSERT_TRUE(waitUntil([&] { return !label->isRolling(); }, 2));

    MotionSettings::instance().setReduceMotion(true);
    label->setFigure("2 GB");
    EXPECT_EQ(label->text(), "2 GB");
    EXPECT_FALSE(label->isRolling());
    MotionSettings::instance().setReduceMotion(false);
}

}  // namespace transitionTests
}  // namespace
}  // namespace corvane::ui
