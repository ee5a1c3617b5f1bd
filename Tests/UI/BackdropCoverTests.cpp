#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QBitmap>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QWidget>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace backdropCoverTests {

constexpr QSize kWindow{320, 200};

// A screen that paints every pixel of its rectangle and says so, as the overview does.
class OpaqueScreen : public QWidget {
public:
    explicit OpaqueScreen(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(40, 90, 160)); }
};

// The window's layers: the backdrop at the bottom, a column above it (as the workspace column
// holds a section's screen) and the screen inside the column.
struct Window {
    QWidget root;
    MotionBackdrop* backdrop;
    QWidget* column;
    OpaqueScreen* screen;

    Window() {
        root.resize(kWindow);
        backdrop = new MotionBackdrop(CorvaneTheme::accent(AppSection::overview), &root);
        backdrop->setGeometry(root.rect());
        column = new QWidget(&root);
        column->setGeometry(100, 0, 220, 200);
        screen = new OpaqueScreen(column);
        screen->setGeometry(0, 20, 220, 150);
    }

    // Renders the window over `beneath`: a pixel no layer paints keeps that colour.
    QImage render(QColor beneath) {
        QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
        image.fill(beneath);
        root.render(&image);
        return image;
    }
};

// The backdrop alone, as it paints the whole window.
QImage backdropAlone() {
    QImage image(kWindow, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    MotionBackdrop::paint(painter, QRectF(QPoint(), kWindow), CorvaneTheme::accent(AppSection::overview));
    return image;
}

void fadeHalfway(QWidget* widget) {
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.5);
    widget->setGraphicsEffect(effect);
}

// The pixels where the two images differ.
QRegion differences(const QImage& a, const QImage& b) {
    QRegion region;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) region += QRect(x, y, 1, 1);
        }
    }
    return region;
}

TEST(BackdropCover, WhatAnOpaqueScreenAboveDoesNotPaintIsStillPaintedByTheBackdrop) {
    // A screen covers the backdrop only where it paints opaquely and is not clipped away; each
    // row changes the first window in one way that lets the backdrop show through again.
    struct Case {
        std::string name;
        std::function<void(Window&)> change;
        QRect screenShown;  // in the window; where the screen's own colour shows
    };
    const std::vector<Case> cases = {
        {"inside its column", [](Window&) {}, QRect(100, 20, 220, 150)},
        {"partly outside its column",
         [](Window& w) { w.screen->setGeometry(-40, 120, 300, 150); }, QRect(100, 120, 220, 80)},
        {"column faded", [](Window& w) { fadeHalfway(w.column); }, QRect()},
        {"screen faded", [](Window& w) { fadeHalfway(w.screen); }, QRect()},
        {"column masked", [](Window& w) { w.column->setMask(QRegion(0, 0, 110, 200)); }, QRect(100, 20, 110, 150)},
        {"screen hidden", [](Window& w) { w.screen->hide(); }, QRect()},
        {"screen not opaque", [](Window& w) { w.screen->setAttribute(Qt::WA_OpaquePaintEvent, false); },
         QRect(100, 20, 220, 150)},
    };
    const QImage backdrop = backdropAlone();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Window window;
        row.change(window);
        window.root.show();
        // The first paint draws the backdrop straight, later ones copy its kept picture: over
        // two colours, every pixel comes out the same, so no layer left one unpainted.
        const QImage first = window.render(Qt::magenta);
        const QImage second = window.render(Qt::green);
        const QImage third = window.render(Qt::magenta);
        EXPECT_TRUE(differences(first, second).isEmpty());
        EXPECT_TRUE(differences(second, third).isEmpty());
        // Where the screen's colour does not show, the backdrop does, as it paints alone.
        const QRegion notBackdrop = differences(first, backdrop);
        if (row.screenShown.isEmpty()) {
            // Faded or hidden: the screen's colour shows through or not at all; outside the
            // column the backdrop is untouched.
            EXPECT_TRUE((notBackdrop & QRect(0, 0, 100, 200)).isEmpty());
        } else {
            EXPECT_EQ(notBackdrop, QRegion(row.screenShown));
            EXPECT_EQ(first.pixelColor(row.screenShown.center()), QColor(40, 90, 160));
        }
    }
}

}  // namespace backdropCoverTests
}  // namespace
}  // namespace corvane::ui
