// Renders the cleanup screen, the helper panel and the permissions card offscreen with
// QWidget::grab() into <build>/screenshots/, for people to look at: the intro, the results of
// each area and report, the confirmation, the helper panel in each state and the card.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

#include "CleanupScreen/CleanupScreenFixtures.h"
#include "CleanupScreen/ConfirmationAnswers.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Helper/HelperPanel.h"
#include "Corvane/UI/Shell/AlertPanel.h"
#include "Corvane/UI/Shell/ConfirmationPresenter.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"
#include "Corvane/UI/Permissions/PermissionsCard.h"
#include "Support/ModelHarness.h"
#include "Support/DrawnText.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupScreenshotTests {

using corvane::testing::expectNoCutText;
using corvane::testing::ModelHarness;
using corvane::testing::screenshotPath;

// The window behind a screen, as the shell draws it.
class Host : public QWidget {
public:
    // Sizes the window first, then lays a MotionBackdrop in the cleanup accent behind the content
    // and gives the layout zero margins, so the content fills the window edge to edge as it does
    // in the shell.
    explicit Host(QSize size) {
        resize(size);
        // The backdrop is a child of the window but is not placed in the layout; resizeEvent keeps
        // it over the whole rect, and content added later by put is stacked above it because later
        // siblings draw on top.
        backdrop_ = new MotionBackdrop(CorvaneTheme::accent(AppSection::cleanup), this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Reparents before adding, so the window owns the content and deletes it with itself, and the
    // layout decides where it goes.
    void put(QWidget* content) {
        content->setParent(this);
        layout()->addWidget(content);
    }

protected:
    // Without this the backdrop would keep its first geometry when a test resizes the window, as
    // SmallestWindowFitsEveryArea does.
    void resizeEvent(QResizeEvent*) override { backdrop_->setGeometry(rect()); }

private:
    MotionBackdrop* backdrop_;
};

// The event loop is spun after show so that layout and the first paint settle before the grab; a
// null image stops the helper before anything is written, and the saved file is also checked for
// text that is cut off.
void save(QWidget& widget, const QString& name) {
    widget.show();
    corvane::testing::spinLoop();
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshotPath(name))) << name.toStdString();
    expectNoCutText(widget, name);
}

class CleanupScreenshots : public ::testing::Test {
protected:
    // Applies the application's appearance before each test, so every screenshot is drawn with the
    // same style.
    void SetUp() override { CorvaneApplication::applyAppearance(); }

    // The helper must be set before the harness makes the model, because make() builds the model
    // around it; with items, the fixture's report and rows are installed and the recommended rows
    // selected, as after a real scan.
    CleanupView& makeView(bool withItems, PrivilegedServiceStatus helper = PrivilegedServiceStatus::notRegistered,
                          bool current = true) {
        harness.setHelper(helper, current);
        AppModel& model = harness.make();
        if (withItems) {
            const auto items = corvane::testing::screenFixtureItems();
            AppModelTesting::setCleanupReport(model, corvane::testing::screenFixtureReport(items));
            AppModelTesting::setCleanupItems(model, items);
            model.setSelectedCleanupIDs(AppModel::recommendedCleanupIDs(items));
        }
        // Each call replaces the window; the old window deletes the view it owned, so `view` only
        // ever points into the current host.
        host = std::make_unique<Host>(QSize(1016, 790));
        CleanupView::Environment environment;
        // A default Environment: these tests click nothing that needs a folder chooser or a
        // settings link.
        view = new CleanupView(model, environment);
        host->put(view);
        // Forces the first refresh so the view has its content before the first grab rather than
        // on a later event.
        view->refreshNow();
        return *view;
    }

    ModelHarness harness;
    // Collects the confirmations the screen asks for; the Confirmation test reads the pending one
    // through hasPending and last.
    corvane::testing::ConfirmationAnswers confirmations;
    std::unique_ptr<Host> host;
    // Owned by the host through Qt's parent; never deleted here.
    CleanupView* view = nullptr;
};

TEST_F(CleanupScreenshots, Intro) {
    makeView(false);
    save(*host, QStringLiteral("cleanup-intro.png"));
}

TEST_F(CleanupScreenshots, ResultsOfEveryAreaAndReport) {
    auto& shown = makeView(true);
    save(*host, QStringLiteral("cleanup-routine.png"));
    shown.selectRoutineFilter(RoutineCleanupFilter::userCaches);
    shown.cacheList()->activate(0, CleanupHit::expansion);
    save(*host, QStringLiteral("cleanup-routine-user-caches.png"));
    shown.selectRoutineFilter(RoutineCleanupFilter::languageFiles);
    shown.reportList()->activate(1, CleanupHit::expansion);
    shown.reportList()->activate(2, CleanupHit::expansion);
    save(*host, QStringLiteral("cleanup-routine-languages.png"));
    shown.selectRoutineFilter(RoutineCleanupFilter::systemLogs);
    shown.toggleReadOnlyLogs();
    save(*host, QStringLiteral("cleanup-routine-system-logs.png"));
    shown.selectRoutineFilter(RoutineCleanupFilter::diagnostics);
    shown.selectRoutineFilter(RoutineCleanupFilter::userLogs);
    shown.selectArea(CleanupArea::developer);
    save(*host, QStringLiteral("cleanup-developer.png"));
    shown.selectArea(CleanupArea::installers);
    save(*host, QStringLiteral("cleanup-installers.png"));
    shown.selectArea(CleanupArea::applications);
    save(*host, QStringLiteral("cleanup-applications-locked.png"));
}

// The main window's smallest workspace (1080 x 720, less the 224-point sidebar) still holds every
// area: the screen's minimum width and its height at that width fit.
TEST_F(CleanupScreenshots, SmallestWindowFitsEveryArea) {
    // The helper is enabled so the applications area lays out its unlocked rows as well.
    auto& shown = makeView(true, PrivilegedServiceStatus::enabled);
    // 856 x 720 is the 1080 x 720 window less the 224-point sidebar.
    host->setFixedSize(856, 720);
    host->show();
    for (const CleanupArea area : kAllCleanupAreas) {
        shown.selectArea(area);
        corvane::testing::spinLoop();
        EXPECT_LE(shown.minimumSizeHint().width(), 856) << toString(area);
        // Height is measured at the 856-point width when the view trades height for width;
        // otherwise its minimum height is the one that must fit.
        const int height = shown.hasHeightForWidth() ? shown.heightForWidth(856) : shown.minimumSizeHint().height();
        EXPECT_LE(height, 720) << toString(area);
    }
    shown.selectArea(CleanupArea::routine);
    save(*host, QStringLiteral("cleanup-routine-smallest-window.png"));
}

TEST_F(CleanupScreenshots, ApplicationsWithACurrentHelper) {
    auto& shown = makeView(true, PrivilegedServiceStatus::enabled);
    shown.selectArea(CleanupArea::applications);
    shown.toggleItem("/Applications/Blender.app");
    save(*host, QStringLiteral("cleanup-applications.png"));
}

TEST_F(CleanupScreenshots, EmptyAreaAndFilter) {
    auto& shown = makeView(true);
    shown.selectRoutineFilter(RoutineCleanupFilter::systemCaches);
    shown.deselectAll();
    // The model's selection is cleared too, then its rows are replaced by one user cache, so the
    // installers area has nothing to list.
    harness.model->setSelectedCleanupIDs({});
    AppModelTesting::setCleanupItems(*harness.model, {corvane::testing::fixtureRow("/Users/anna/Library/Caches/x", 1000,
                                                                                    CleanupCategory::caches)});
    shown.refreshNow();
    shown.selectArea(CleanupArea::installers);
    save(*host, QStringLiteral("cleanup-empty-installers.png"));
}

TEST_F(CleanupScreenshots, Confirmation) {
    auto& shown = makeView(true);
    shown.requestRemoval();
    ASSERT_TRUE(confirmations.hasPending());
    // Presented with no parent, the panel becomes a top-level window; the loop below keeps the
    // last visible AlertPanel it finds among them.
    AlertPanelPresenter().present(nullptr, confirmations.last(), {});
    AlertPanel* box = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<AlertPanel*>(widget); candidate != nullptr && candidate->isVisible()) box = candidate;
    }
    ASSERT_NE(box, nullptr);
    // adjustSize gives the panel its preferred size before the grab; it is closed afterwards so it
    // does not linger into later tests.
    box->adjustSize();
    save(*box, QStringLiteral("cleanup-confirmation.png"));
    box->close();
}

TEST_F(CleanupScreenshots, HelperPanelInEachState) {
    struct Case {
        const char* name;
        std::optional<PrivilegedServiceStatus> status;
        bool current;
    };
    const std::vector<Case> cases = {
        {"unavailable", std::nullopt, true},
        {"not-registered", PrivilegedServiceStatus::notRegistered, true},
        {"requires-approval", PrivilegedServiceStatus::requiresApproval, true},
        {"enabled-outdated", PrivilegedServiceStatus::enabled, false},
        {"enabled", PrivilegedServiceStatus::enabled, true},
    };
    for (const auto& c : cases) {
        // A fresh harness and model for each state, so no state carries over from the case before.
        ModelHarness local;
        if (c.status) {
            local.setHelper(*c.status, c.current);
        } else {
            // No status: a controller built with a null first argument and no status, the state
            // the text-fit tests treat as a helper that is not offered.
            local.helper = std::make_shared<PrivilegedHelperController>(nullptr, std::nullopt, local.defaults);
        }
        AppModel& model = local.make();
        Host frame(QSize(226, 150));
        // The panel is put into the frame, which owns it and deletes it when the frame leaves
        // scope at the end of each case.
        auto* panel = new PrivilegedHelperControls(model);
        frame.put(panel);
        save(frame, QStringLiteral("helper-panel-%1.png").arg(QString::fromLatin1(c.name)));
    }
}

TEST_F(CleanupScreenshots, PermissionsCard) {
    harness.setHelper(PrivilegedServiceStatus::requiresApproval);
    AppModel& model = harness.make();
    Host frame(QSize(620, 200));
    // The card reads Full Disk Access through the given function, which here always answers
    // denied.
    auto* card = new OverviewPermissions(model, [] { return FullDiskAccessStatus::denied; });
    frame.put(card);
    frame.layout()->setContentsMargins(20, 20, 20, 20);
    frame.show();
    // The card's reading can arrive after show, so the test waits until the card reports denied
    // before grabbing.
    ASSERT_TRUE(corvane::testing::waitUntil([&] { return card->fullDiskAccess() == FullDiskAccessStatus::denied; }));
    save(frame, QStringLiteral("permissions-card.png"));
}

}  // namespace cleanupScreenshotTests
}  // namespace
}  // namespace corvane::ui
