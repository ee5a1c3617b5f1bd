// The overview screen on the real model over held engines: the signals fill in stage by stage
// while the button waits, the brand core animates at most 30 times a second and stands still
// with reduced motion, and the screen in the main window before, during and after an analysis
// with each state of the helper, grabbed into <build>/screenshots/ with no text cut off, in
// Italian and English.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneCoreView.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Overview/OverviewView.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Overview/HeldEngines.h"
#include "Support/DrawnText.h"
#include "Support/ModelHarness.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace overviewViewTests {

using corvane::testing::HeldEngines;
using corvane::testing::ModelHarness;
using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

// The model over held engines with something to publish at every step.
struct ScreenHarness : ModelHarness {
    std::shared_ptr<HeldEngines> engines = std::make_shared<HeldEngines>();

    explicit ScreenHarness(PrivilegedServiceStatus helperStatus = PrivilegedServiceStatus::notRegistered,
                           bool current = true) {
        scannerCalls = engines;
        engines->bind(operations);
        engines->fillWithResults();
        setHelper(helperStatus, current);
        make();
    }
    void releaseAll() {
        while (model->isWorking()) {
            ASSERT_TRUE(waitUntil([&] { return !model->isWorking() || !engines->pending.empty(); }));
            if (!engines->pending.empty()) engines->releaseAt(0);
        }
    }
};

// The window behind a screen, as the shell draws it.
class Host : public QWidget {
public:
    explicit Host(QWidget* content, QSize size = {1016, 790}) {
        resize(size);
        backdrop_ = new MotionBackdrop(CorvaneTheme::accent(AppSection::overview), this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        content->setParent(this);
        layout->addWidget(content);
    }

protected:
    void resizeEvent(QResizeEvent*) override { backdrop_->setGeometry(rect()); }

private:
    MotionBackdrop* backdrop_;
};

OverviewView::Environment grantedAccess() {
    OverviewView::Environment environment;
    environment.detectFullDiskAccess = [] { return FullDiskAccessStatus::granted; };
    return environment;
}

std::vector<std::string> values(const OverviewView& view) {
    std::vector<std::string> shown;
    for (const OverviewSignalRow* row : view.signalRows()) shown.push_back(row->valueText().toStdString());
    return shown;
}

void save(QWidget& widget, const QString& name) {
    spinLoop();
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(corvane::testing::screenshotPath(name))) << name.toStdString();
    corvane::testing::expectNoCutText(widget, name);
}

class OverviewScreen : public ::testing::Test {
protected:
    void SetUp() override { CorvaneApplication::applyAppearance(); }
    void TearDown() override { MotionSettings::instance().setReduceMotion(false); }
};

TEST_F(OverviewScreen, TheSignalsFillInStageByStageWhileTheButtonWaits) {
    ScreenHarness harness;
    AppModel& model = *harness.model;
    auto* view = new OverviewView(model, grantedAccess());
    Host host(view);
    host.show();
    spinLoop();
    EXPECT_EQ(values(*view), (std::vector<std::string>{"Da misurare", "Da misurare", "Da controllare", "Da controllare"}));
    EXPECT_EQ(view->signalRows()[0]->titleText(), QStringLiteral("Spazio recuperabile"));
    PrimaryButton* button = view->analysisButton();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->titleKey(), QStringLiteral("Avvia l’analisi"));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(model.isWorking());
    ASSERT_TRUE(waitUntil([&] { return !button->isEnabled(); }));
    EXPECT_EQ(button->titleKey(), QStringLiteral("Analisi in corso"));
    EXPECT_EQ(button->symbol(), QStringLiteral("waveform"));
    QTest::mouseClick(button, Qt::LeftButton);  // disabled: no second analysis
    spinLoop();
    EXPECT_EQ(std::count(harness.engines->started.begin(), harness.engines->started.end(), "scanApplications"), 1)
        << "one analysis";

    // The applications and the startup items are read first and shown with the cleanup rows.
    ASSERT_TRUE(harness.engines->release("scanApplications"));
    ASSERT_TRUE(harness.engines->release("scanStartupItems"));
    ASSERT_TRUE(waitUntil([&] { return harness.engines->isPending("scanCleanup"); }));
    EXPECT_EQ(values(*view), (std::vector<std::string>{"Da misurare", "Da misurare", "Da controllare", "Da controllare"}));
    ASSERT_TRUE(harness.engines->release("scanCleanup"));
    ASSERT_TRUE(waitUntil([&] { return values(*view)[0] == ByteText::format(150'000'000); }));
    EXPECT_EQ(values(*view)[1], "2 app, lette in parte") << "the inventory was read in part";
    EXPECT_EQ(values(*view)[3], "2");
    ASSERT_TRUE(harness.engines->release("diskSnapshot"));
    ASSERT_TRUE(waitUntil([&] { return view->core()->availableText() == QString::fromStdString(ByteText::format(250'000'000'000)); }));
    EXPECT_EQ(view->core()->volumeText(), QStringLiteral("Demo HD"));
    EXPECT_EQ(view->core()->accessibleName().toStdString(), ByteText::format(250'000'000'000) + " disponibili su Demo HD");
    EXPECT_EQ(values(*view)[2], "Da controllare") << "no integrity check yet";
    EXPECT_FALSE(button->isEnabled());

    harness.releaseAll();
    spinLoop();
    EXPECT_EQ(values(*view), (std::vector<std::string>{ByteText::format(150'000'000), "2 app, lette in parte", "1 tra quelli letti", "2"}));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->titleKey(), QStringLiteral("Avvia l’analisi"));
    EXPECT_EQ(model.section(), AppSection::cleanup);
}

TEST_F(OverviewScreen, TheCoreAnimatesAtMostThirtyTimesASecondAndStandsStillWithReducedMotion) {
    ScreenHarness harness;
    {
        auto* view = new OverviewView(*harness.model, grantedAccess());
        Host host(view);
        host.show();
        PhaseClock* clock = view->core()->clock();
        EXPECT_TRUE(clock->isTicking());
        EXPECT_GE(clock->frameInterval(), 34) << "at most 30 frames a second";
        QSignalSpy frames(clock, &PhaseClock::phaseChanged);
        ASSERT_TRUE(waitUntil([&] { return frames.count() >= 2; }));
        EXPECT_EQ(view->core()->coreView()->phase(), clock->phase());
        host.hide();
        EXPECT_FALSE(clock->isTicking()) << "no frames while the screen is not shown";
    }

    MotionSettings::instance().setReduceMotion(true);
    auto* view = new OverviewView(*harness.model, grantedAccess());
    Host host(view);
    host.show();
    spinLoop();
    PhaseClock* clock = view->core()->clock();
    EXPECT_FALSE(clock->isTicking());
    EXPECT_DOUBLE_EQ(view->core()->coreView()->phase(), 0.18);
    EXPECT_TRUE(view->core()->coreView()->reduceMotion());
    QSignalSpy frames(clock, &PhaseClock::phaseChanged);
    spinLoop(20);
    EXPECT_EQ(frames.count(), 0) << "not one more frame";

    // Motion allowed again while shown: the core moves on.
    MotionSettings::instance().setReduceMotion(false);
    EXPECT_TRUE(clock->isTicking());
}

// The screen says it paints all of itself (the window's backdrop is not drawn beneath it): its
// ambient backdrop follows its size, so no pixel is left to what lay beneath, at its first size
// or after the window is made larger or smaller.
TEST_F(OverviewScreen, PaintsEveryPixelAtEverySize) {
    ScreenHarness harness;
    auto* view = new OverviewView(*harness.model, grantedAccess());
    ASSERT_TRUE(view->testAttribute(Qt::WA_OpaquePaintEvent));
    Host host(view);
    host.show();
    const QColor beneath(255, 0, 255);
    for (const QSize size : {QSize(1016, 790), QSize(1400, 940), QSize(900, 700)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        host.resize(size);
        spinLoop();
        ASSERT_EQ(view->size(), size);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(beneath);
        view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int unpainted = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) unpainted += image.pixelColor(x, y) == beneath ? 1 : 0;
        }
        EXPECT_EQ(unpainted, 0);
    }
}

// The main window on the overview before, during and after an analysis, for each state of the
// helper the permissions card shows; the screen alone beside it while the overlay covers the
// window.
TEST_F(OverviewScreen, BeforeDuringAndAfterAnAnalysisWithEachHelperState) {
    struct HelperCase {
        const char* name;
        PrivilegedServiceStatus status;
        bool current;
        PrivilegedHelperController::State state;
    };
    const std::vector<HelperCase> helpers = {
        {"helper-off", PrivilegedServiceStatus::notRegistered, true, PrivilegedHelperController::State::notRegistered},
        {"helper-approval", PrivilegedServiceStatus::requiresApproval, true,
         PrivilegedHelperController::State::requiresApproval},
        {"helper-on", PrivilegedServiceStatus::enabled, true, PrivilegedHelperController::State::enabled},
        {"helper-outdated", PrivilegedServiceStatus::enabled, false, PrivilegedHelperController::State::enabled},
    };
    for (const char* language : {"it", "en"}) {
        corvane::testing::ScopedLanguage pinned(language);
        for (const HelperCase& helper : helpers) {
            // English once with the longest texts of the card.
            if (std::string(language) == "en" && helper.state != PrivilegedHelperController::State::enabled) continue;
            SCOPED_TRACE(std::string(language) + " " + helper.name);
            const std::string partlyRead = L10n::format("{0} app, lette in parte", 2);  // the inventory's
            // The check went over that partial list: its count is of what it read.
            const std::string findingsRead = L10n::format("{0} tra quelli letti", 1);
            const QString prefix = QStringLiteral("overview-%1-%2-").arg(QString::fromLatin1(language),
                                                                          QString::fromLatin1(helper.name));
            ScreenHarness harness(helper.status, helper.current);
            AppModel& model = *harness.model;
            ASSERT_EQ(harness.helper->state(), helper.state);
            RootView::Environment shell;
            shell.defaults = harness.defaults;
            shell.playSound = [](OperationSound) {};
            RootView window(model, shell);
            window.resize(1080, 720);  // the smallest window
            window.show();
            spinLoop();
            auto* screen = qobject_cast<OverviewView*>(window.sectionSwitch()->currentScreen());
            ASSERT_NE(screen, nullptr) << "the overview section shows the overview screen";
            EXPECT_EQ(screen->permissionsCard()->helperRow(),
                      PermissionsCardPresenter::helper(helper.state, harness.helper->needsUpdate(),
                                                       model.loginItemsSettingsAvailability()));
            save(window, prefix + QStringLiteral("before.png"));

            model.runOverview();
            ASSERT_TRUE(waitUntil([&] {
                return harness.engines->isPending("scanApplications") && harness.engines->isPending("scanStartupItems");
            }));
            ASSERT_TRUE(harness.engines->release("scanApplications"));
            ASSERT_TRUE(harness.engines->release("scanStartupItems"));
            ASSERT_TRUE(waitUntil([&] { return harness.engines->isPending("scanCleanup"); }));
            ASSERT_TRUE(harness.engines->release("scanCleanup"));
            ASSERT_TRUE(waitUntil([&] { return model.hasPartialApplicationInventory(); }));
            auto* alone = new OverviewView(model, grantedAccess());
            Host host(alone);
            host.show();
            save(host, prefix + QStringLiteral("during.png"));
            EXPECT_EQ(values(*alone)[1], partlyRead);

            harness.releaseAll();
            spinLoop();
            ASSERT_EQ(model.section(), AppSection::cleanup);
            model.setSection(AppSection::overview);
            spinLoop();
            screen = qobject_cast<OverviewView*>(window.sectionSwitch()->currentScreen());
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(values(*screen), (std::vector<std::string>{ByteText::format(150'000'000), partlyRead, findingsRead, "2"}));
            save(window, prefix + QStringLiteral("after.png"));
            window.resize(1240, 790);
            save(window, prefix + QStringLiteral("after-default-size.png"));
        }
    }
}

}  // namespace overviewViewTests
}  // namespace
}  // namespace corvane::ui
