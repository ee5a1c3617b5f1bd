/*
 * Tests for the kit's chrome widgets: the primary button's hover growth, disabled opacity and
 * clicks, the mark's shadow, the signature's proportions and hover opacity, the outline overlay of
 * panels, and the header's texts. The hover helper sends enter and leave events straight to a
 * widget, so hover state is set without showing a window or moving a real pointer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "Corvane/UI/Kit/CorvaneMark.h"
#include "Corvane/UI/Kit/GlassPanel.h"
#include "Corvane/UI/Kit/OutlineOverlay.h"
#include "Corvane/UI/Kit/SectionWorkspaceBackground.h"
#include "Corvane/UI/Kit/PlenhartSignatureView.h"
#include "Corvane/UI/Kit/PrimaryButton.h"
#include "Corvane/UI/Kit/ScreenHeader.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace chromeTests {

// The enter point (5, 5) lies inside every widget this file hovers, and sendEvent delivers it at
// once, so the state can be checked on the next line.
void hover(QWidget& widget, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

TEST(PrimaryButtonTests, HoverGrowsAnEnabledButtonOnly) {
    PrimaryButton button(QStringLiteral("Avvia l’analisi"), QStringLiteral("arrow.right"));
    EXPECT_EQ(button.text(), QStringLiteral("Avvia l’analisi"));
    EXPECT_EQ(button.sizeHint().height(), 42);  // 40 points plus room for the hover growth
    hover(button, true);
    EXPECT_TRUE(button.isHovered());
    EXPECT_DOUBLE_EQ(button.currentScale(), 1.018);
    hover(button, false);
    EXPECT_DOUBLE_EQ(button.currentScale(), 1.0);

    // Disabling while hovered must drop the growth to 1.0 and the drawn opacity to 0.42, even
    // though the pointer has not left.
    button.setDisabled(true);
    hover(button, true);
    EXPECT_DOUBLE_EQ(button.currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(button.drawnOpacity(), 0.42);
    button.setDisabled(false);
    // No new enter event is sent here, so the button keeps its hovered state through being
    // disabled and grows again once enabled.
    EXPECT_DOUBLE_EQ(button.currentScale(), 1.018);  // still under the pointer
    EXPECT_DOUBLE_EQ(button.drawnOpacity(), 1.0);
}

TEST(PrimaryButtonTests, ClicksRunTheActionOnlyWhenEnabled) {
    PrimaryButton button(QStringLiteral("Analizza lo spazio"), QStringLiteral("magnifyingglass"));
    // Sized to its hint so that QTest's default click point, the widget's centre, falls inside the
    // button.
    button.resize(button.sizeHint());
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    button.setDisabled(true);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ChromeTests, MarkShadowScalesWithItsSize) {
    const auto shadow = CorvaneMark::shadowFor(38);
    // Both values scale with the size: at 38 points, 8.36 is 0.22 of it and 3.04 is 0.08 of it.
    EXPECT_NEAR(shadow.radius, 8.36, 1e-9);
    EXPECT_NEAR(shadow.offsetY, 3.04, 1e-9);
    CorvaneMark mark(34);
    EXPECT_EQ(mark.size(), QSize(34, 34));
}

TEST(ChromeTests, SignatureKeepsTheWordMarkProportionsAndHoverOpacity) {
    // The word mark image is 3016 by 560 pixels, so a width of 150 gives a height of about 27.85.
    EXPECT_NEAR(PlenhartSignatureView::logoHeight(150), 150.0 * 560 / 3016, 1e-9);
    PlenhartSignatureView signature(true, 96);
    EXPECT_DOUBLE_EQ(signature.drawnOpacity(), 0.72);
    hover(signature, true);
    EXPECT_DOUBLE_EQ(signature.drawnOpacity(), 1.0);
    EXPECT_EQ(signature.accessibleName(), QStringLiteral("Un prodotto di Plenhart"));
    EXPECT_EQ(signature.toolTip(), QStringLiteral("Visita il sito di Plenhart"));
}

TEST(ChromeTests, PanelOutlinesStayAboveContentAddedLater) {
    GlassPanel panel(14);
    SectionWorkspaceBackground workspace(17);
    for (QWidget* container : {static_cast<QWidget*>(&panel), static_cast<QWidget*>(&workspace)}) {
        container->resize(300, 200);
        auto* content = new QWidget(container);
        container->layout()->addWidget(content);
        new QWidget(container);  // a later child without layout
        container->show();
        // Lets queued events for the added children run before the stacking order is checked.
        QApplication::processEvents();
        QWidget* top = nullptr;
        // children() keeps sibling widgets in stacking order, bottom first, so the last widget
        // found is the one drawn on top.
        for (QObject* child : container->children())
            if (auto* widget = qobject_cast<QWidget*>(child)) top = widget;
        ASSERT_NE(top, nullptr);
        EXPECT_NE(qobject_cast<OutlineOverlay*>(top), nullptr);
        EXPECT_EQ(top->geometry(), container->rect());
        EXPECT_TRUE(top->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Hidden so the next container is checked on its own.
        container->hide();
    }
    EXPECT_EQ(panel.contentLayout()->contentsMargins(), QMargins(14, 14, 14, 14));
}

TEST(ChromeTests, HeaderShowsLookedUpTexts) {
    ScreenHeader header(AppSection::cleanup, QStringLiteral("Recupero spazio"), QStringLiteral("Cache, log e aree temporanee"));
    EXPECT_EQ(header.titleText(), QStringLiteral("Recupero spazio"));
    EXPECT_EQ(header.subtitleText(), QStringLiteral("Cache, log e aree temporanee"));
}

}  // namespace chromeTests
}  // namespace
}  // namespace corvane::ui
