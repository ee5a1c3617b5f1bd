// End to end on a generated demo Mac, through the main window: the sidebar opens "Stato del
// Mac", whose refresh loop reads the demo's MacBook through the real scanner and its stand-in
// tools; every tile then opens its sheet over the window. Pictures go to <build>/screenshots/.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "Corvane/Model/AppModel.h"
#include "Corvane/UI/DeviceStatus/DeviceMetricDetailView.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusTiles.h"
#include "Corvane/UI/DeviceStatus/DeviceStatusView.h"
#include "Corvane/UI/Shell/RootView.h"
#include "Support/DemoMacWindow.h"
#include "Support/DrawnText.h"
#include "Support/Screenshots.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace deviceStatusDemoMacTests {

using corvane::testing::spinLoop;
using corvane::testing::waitUntil;

TEST(DeviceStatusDemoMac, TheWindowShowsTheDemoMacBookAndEveryTileOpensItsSheet) {
    corvane::testing::DemoMacWindow demo("corvane-device-demo");
    if (!demo.made()) GTEST_SKIP() << "no demo Mac: " << demo.error();
    auto* view = demo.open<DeviceStatusView>(AppSection::deviceStatus);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->refreshTimer().isActive());
    ASSERT_TRUE(waitUntil([&] { return demo.model().deviceStatus().has_value(); }, 60));
    view->refreshNow();
    ASSERT_TRUE(view->presentation().has_value());
    const auto& shown = *view->presentation();
    EXPECT_EQ(shown.title, "Stato di MacBook Pro di " + MacRoot::current().userName());
    EXPECT_EQ(shown.subtitle, "MacBook Pro con Apple M3 Pro");
    EXPECT_EQ(shown.modelIdentifier, "Mac15,6");
    EXPECT_EQ(shown.tiles[4].value, "87%");  // the battery
    EXPECT_NE(shown.tiles[3].value, "Non disponibile");  // the fans of the key store
    EXPECT_EQ(shown.tiles[7].value, "2");  // the headset and the keyboard; the mouse is not connected
    EXPECT_EQ(shown.tiles[7].detail.rfind("Cuffie di " + MacRoot::current().userName() + ", batteria ", 0), 0u)
        << shown.tiles[7].detail;
    spinLoop();
    demo.window().grab().save(corvane::testing::screenshotPath("device-status-demo-window.png"));
    corvane::testing::expectNoCutText(*view, QStringLiteral("the demo dashboard"));

    for (const DeviceMetricKind kind : kAllDeviceMetricKinds) {
        SCOPED_TRACE(toString(kind));
        QTest::mouseClick(view->tilesPanel()->tile(kind), Qt::LeftButton);
        spinLoop();
        DeviceMetricDetailView* sheet = view->detailSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->kind(), kind);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_FALSE(sheet->showsProgress());
        sheet->grab().save(corvane::testing::screenshotPath(
            QStringLiteral("device-demo-sheet-%1.png").arg(QString::fromLatin1(toString(kind).data()))));
        sheet->reject();
        ASSERT_TRUE(waitUntil([&] { return view->detailSheet() == nullptr; }));
    }

    // Leaving the section hides the screen (it goes on the next turn of the loop) and its loop stops.
    QPointer<DeviceStatusView> gone(view);
    demo.open<QWidget>(AppSection::cleanup);
    EXPECT_TRUE(gone.isNull() || !gone->refreshTimer().isActive());
}

}  // namespace deviceStatusDemoMacTests
}  // namespace
}  // namespace corvane::ui
