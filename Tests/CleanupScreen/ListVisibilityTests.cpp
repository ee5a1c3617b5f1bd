// The results list stays usable with the status banner up: at the default window (1240 x 790)
// at least five whole rows show (four while a banner of three lines takes its strip), at the
// smallest (1080 x 720) at least three, none of them under the banner; the rail's helper panel is
// in sight and the banner covers no control. Under every font family the application may pick.
// Measured on the real main-window content with the screen's own list rows; the pictures are
// written for review.
#include <gtest/gtest.h>

#include "CleanupScreen/CleanupWindow.h"
#include "Corvane/UI/Cleanup/CleanupList.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Kit/MotionSettings.h"
#include "Corvane/UI/Kit/StatusBeacon.h"
#include "Corvane/UI/Shell/CorvaneApplication.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Support/DrawnText.h"
#include "Support/FontFamilies.h"
#include "Support/ModelHarness.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {

using corvane::testing::ModelHarness;

using corvane::testing::visibleRect;

struct ListGeometry {
    int wholeRows = 0;        // cleanup rows wholly inside the list and not under the banner
    bool bannerShown = false;
    bool helperPanelShown = false;  // wholly visible and not under the banner
    QStringList coveredControls;    // buttons and fields of the screen the banner lies over
};

class CleanupListVisibility : public ::testing::Test {
protected:
    // Motion reduced: the banner takes its place at once, so what is measured is where it stays.
    void SetUp() override {
        CorvaneApplication::applyAppearance();
        MotionSettings::instance().setReduceMotion(true);
    }
    void TearDown() override { MotionSettings::instance().setReduceMotion(false); }

    void makeWindow(QSize size) { window = corvane::testing::makeCleanupWindow(harness, size); }

    void raiseBanner(const std::string& message) {
        AppModelTesting::setStatusMessage(*harness.model, message);
        corvane::testing::spinLoop();
    }

    ListGeometry measure() const {
        ListGeometry geometry;
        CleanupView* view = &corvane::testing::cleanupScreen(*window);
        QRect banner;
        if (StatusBeacon* beacon = window->banner(); beacon != nullptr && beacon->isVisible()) {
            geometry.bannerShown = true;
            banner = visibleRect(beacon, window.get());
        }
        CleanupListView* list = view->flatList();
        const QRect viewport = visibleRect(list->viewport(), window.get());
        const auto& entries = list->listModel()->entries();
        for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
            if (entries[static_cast<std::size_t>(row)].kind != CleanupListKind::cleanupRow) continue;
            const QRect rect(list->viewport()->mapTo(window.get(), list->rowRect(row).topLeft()), list->rowRect(row).size());
            if (viewport.contains(rect) && !rect.intersects(banner)) ++geometry.wholeRows;
        }
        for (const QWidget* control : view->findChildren<QWidget*>()) {
            if (!control->isVisible() || control->focusPolicy() == Qt::NoFocus) continue;
            const QRect shown = visibleRect(control, window.get());
            if (!shown.isEmpty() && shown.intersects(banner)) {
                geometry.coveredControls << control->metaObject()->className() + QStringLiteral(" ") + control->objectName();
            }
        }
        if (const auto* panel = view->findChild<QWidget*>(QStringLiteral("railHelperPanel")); panel && panel->isVisible()) {
            const QRect shown = visibleRect(panel, window.get());
            geometry.helperPanelShown = shown.size() == panel->size() && !shown.intersects(banner);
        }
        return geometry;
    }

    ModelHarness harness;
    std::unique_ptr<RootView> window;
};

TEST_F(CleanupListVisibility, RowsAndTheHelperPanelStayInSightWithTheBannerUp) {
    struct Case {
        const char* name;
        QSize size;
        int rows;
    };
    // A banner of three lines, the most it shows.
    const std::string longMessage =
        "Analisi completata: 48 elementi per 9,6 GB. Alcune misure sono parziali o non disponibili: apri Dettagli "
        "per vedere quali percorsi macOS non ha consentito di leggere e ripeti la lettura quando vuoi.";
    corvane::testing::forEachFontFamily([&](const std::string&) {
        for (const Case& c : {Case{"default", QSize(1240, 790), 5}, Case{"smallest", QSize(1080, 720), 3}}) {
            const int rowsWithBanner = c.rows == 5 ? 4 : c.rows;
            SCOPED_TRACE(c.name);
            makeWindow(c.size);
            const ListGeometry without = measure();
            EXPECT_FALSE(without.bannerShown);
            EXPECT_GE(without.wholeRows, c.rows);
            for (const std::string& message : {std::string("Analisi completata."), longMessage}) {
                raiseBanner(message);
                const ListGeometry with = measure();
                EXPECT_TRUE(with.bannerShown);
                EXPECT_GE(with.wholeRows, rowsWithBanner) << message;
                EXPECT_TRUE(with.helperPanelShown) << message;
                EXPECT_TRUE(with.coveredControls.isEmpty()) << with.coveredControls.join(QStringLiteral(", ")).toStdString();
            }
            window->grab().save(corvane::testing::screenshotPath(QStringLiteral("cleanup-banner-%1.png").arg(c.name)));
            window.reset();
            harness.model.reset();
        }
    });
}

}  // namespace
}  // namespace corvane::ui
