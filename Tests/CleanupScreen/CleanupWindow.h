#pragma once
// The main window's content showing the cleanup section on the harness's model, as a user sees
// it after a scan (the fixture rows, the recommended selection) or before one; sounds silenced.
// The pointer rests on the sidebar, as after choosing the section: a banner that comes then takes
// its strip from the page (over the page it would wait for the pointer to leave).

#include <memory>

#include <QSize>
#include <QTest>

#include "CleanupScreen/CleanupScreenFixtures.h"
#include "Corvane/UI/Cleanup/CleanupView.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Corvane/UI/Shell/SectionSwitch.h"
#include "Corvane/UI/Shell/SidebarView.h"
#include "Support/ModelHarness.h"

namespace corvane::testing {

inline std::unique_ptr<ui::RootView> makeCleanupWindow(ModelHarness& harness, QSize size, bool withItems = true) {
    AppModel& model = harness.make();
    model.setSection(AppSection::cleanup);
    if (withItems) {
        const auto items = screenFixtureItems();
        AppModelTesting::setCleanupReport(model, screenFixtureReport(items));
        AppModelTesting::setCleanupItems(model, items);
        model.setSelectedCleanupIDs(AppModel::recommendedCleanupIDs(items));
    }
    ui::RootView::Environment environment;
    environment.defaults = harness.defaults;
    environment.playSound = [](ui::OperationSound) {};
    auto window = std::make_unique<ui::RootView>(model, environment);
    window->resize(size);
    window->show();
    // The platform's pointer first (later enter events carry its place), then the window's.
    QTest::mouseMove(window->sidebar());
    QTest::mouseMove(window->windowHandle(), window->sidebar()->mapTo(window.get(), window->sidebar()->rect().center()));
    spinLoop();
    return window;
}

// The cleanup screen inside such a window.
inline ui::CleanupView& cleanupScreen(const ui::RootView& window) {
    return *qobject_cast<ui::CleanupView*>(window.sectionSwitch()->currentScreen());
}

}  // namespace corvane::testing
