#include <gtest/gtest.h>

#include <functional>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"
#include "Corvane/UI/Kit/PaintBands.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace paintingTests {

TEST(PaintingTests, FadeToClearKeepsTheTintsHue) {
    // A non-premultiplied blend towards transparent black would darken the middle of the fade.
    const QGradientStops stops = painting::evenStops({CorvaneTheme::mint(0.8), painting::clear()});
    QLinearGradient gradient(0, 0, 100, 0);
    gradient.setStops(stops);
    QImage image(101, 1, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(image.rect(), gradient);
    const QColor middle = image.pixelColor(50, 0);
    const QColor mint = CorvaneTheme::mint();
    EXPECT_NEAR(middle.alphaF(), 0.4, 0.02);
    EXPECT_NEAR(middle.redF(), mint.redF(), 0.03);
    EXPECT_NEAR(middle.greenF(), mint.greenF(), 0.03);
    EXPECT_NEAR(middle.blueF(), mint.blueF(), 0.03);
}

TEST(PaintingTests, RadialGradientStartsAtTheStartRadius) {
    const QRadialGradient gradient = painting::radialGradient({0, 0}, 8, 690, painting::evenStops({Qt::red, Qt::blue}));
    QImage image(700, 1, QImage::Format_ARGB32);
    QPainter(&image).fillRect(image.rect(), gradient);
    EXPECT_EQ(image.pixelColor(4, 0), QColor(Qt::red));       // inside the start radius: the first colour
    EXPECT_EQ(image.pixelColor(695, 0), QColor(Qt::blue));    // beyond the end radius: the last
    const QColor half = image.pixelColor(349, 0);             // halfway between 8 and 690
    EXPECT_NEAR(half.redF(), 0.5, 0.03);
}

TEST(PaintingTests, BlurSpreadsInkAndSaturationGreys) {
    QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixelColor(20, 20, Qt::white);
    dot.setPixelColor(21, 20, Qt::white);
    const QImage soft = painting::blurred(dot, 3);
    EXPECT_GT(qAlpha(soft.pixel(20, 24)), 0);
    EXPECT_LT(qAlpha(soft.pixel(20, 20)), 255);
    EXPECT_EQ(qAlpha(soft.pixel(0, 0)), 0);

    QImage coral(1, 1, QImage::Format_ARGB32);
    coral.setPixelColor(0, 0, CorvaneTheme::coral());
    const QColor grey = painting::saturated(coral, 0).pixelColor(0, 0);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_EQ(painting::saturated(coral, 1).pixelColor(0, 0), coral.pixelColor(0, 0));
}

TEST(PaintingTests, ContinuousCornersStayInsideTheRectangle) {
    const QRectF rect(10, 10, 200, 40);
    for (qreal radius : {0.0, 10.0, 13.0, 40.0}) {
        const QPainterPath path = painting::continuousRoundedRect(rect, radius);
        EXPECT_TRUE(rect.adjusted(-0.01, -0.01, 0.01, 0.01).contains(path.boundingRect())) << radius;
        EXPECT_TRUE(path.contains(rect.center())) << radius;
        if (radius > 0) {
            EXPECT_FALSE(path.contains(rect.topLeft() + QPointF(0.5, 0.5))) << radius;
        }
    }
}

// Drawing in bands must leave exactly the pixels of one paint: no line left out between two bands
// and none drawn twice (a translucent fill would darken there), at any pixel ratio or scale, and
// nothing outside the area or the clip the painter already had.
// A shadow drawn ahead on a thread is the picture drawShadow() would draw itself, at the same
// place, on a device of either pixel ratio. (The second shape is the first moved by whole pixels:
// the same picture under another key, so neither finds the other's in the shared cache.)
TEST(PaintingTests, AShadowDrawnAheadIsTheOneDrawnInPlace) {
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QPainterPath shape;
        shape.addEllipse(QPointF(0, 0), 40 + ratio, 9);
        const QPainterPath moved = shape.translated(-3, 5);
        const QColor colour = CorvaneTheme::black(0.44);
        const auto draw = [&](const QPainterPath& path, QPointF shift) {
            QImage image(QSize(160, 80) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.translate(QPointF(80, 40) + shift);
            painting::drawShadow(painter, path, colour, 11);
            return image;
        };
        const QImage inPlace = draw(shape, {});
        painting::prepareShadow(moved, colour, 11, ratio);
        const QImage ahead = draw(moved, QPointF(3, -5));
        EXPECT_EQ(ahead, inPlace);
        EXPECT_NE(inPlace.pixelColor(QPoint(80, 40) * ratio), QColor(Qt::white)) << "a shadow was drawn";
    }
}

TEST(PaintingTests, DrawingInBandsLeavesThePixelsOfOnePaint) {
    QImage wheel(90, 90, QImage::Format_ARGB32_Premultiplied);
    {
        wheel.fill(Qt::transparent);
        QPainter painter(&wheel);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(CorvaneTheme::coral(0.8));
        painter.setPen(QPen(CorvaneTheme::ice(), 3));
        painter.drawEllipse(QRectF(5, 5, 80, 80));
    }
    const QRectF whole(0, 0, 160, 150);
    const QRectF panel(12.5, 9.5, 130, 128);
    using Draw = std::function<void(QPainter&)>;
    const Draw backdrop = [&](QPainter& painter) { MotionBackdrop::paint(painter, whole, CorvaneTheme::coral()); };
    const Draw translucentPanel = [&](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(painting::continuousRoundedRect(panel, 14), CorvaneTheme::surface(0.66));
    };
    const Draw turnedImage = [&](QPainter& painter) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(80, 75);
        painter.rotate(2.2);
        painter.scale(1.3, 1.3);
        painter.setOpacity(0.7);
        painter.drawImage(QPointF(-45, -45), wheel);
    };
    struct Case {
        const char* name;
        qreal ratio;
        qreal scale;          // a world transform set before the bands
        QRect area;
        QRegion clip;         // a clip the painter already has; none when empty
        const Draw* draw;
    };
    const Case cases[] = {
        {"backdrop", 1, 1, QRect(0, 0, 160, 150), {}, &backdrop},
        {"backdrop at 2x", 2, 1, QRect(0, 0, 160, 150), {}, &backdrop},
        {"backdrop in part of a clip region", 1, 1, QRect(7, 13, 140, 101),
         QRegion(0, 0, 80, 150) + QRegion(100, 40, 60, 70), &backdrop},
        {"translucent panel", 1, 1, QRect(0, 0, 160, 150), {}, &translucentPanel},
        {"translucent panel at 2x, scaled", 2, 1.5, QRect(0, 0, 107, 100), {}, &translucentPanel},
        {"turned translucent image", 1, 1, QRect(3, 5, 150, 141), {}, &turnedImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto paint = [&](bool inBands) {
            const QSize pixels = (QSizeF(whole.size()) * c.ratio).toSize();
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(c.ratio);
            image.fill(CorvaneTheme::ink());
            QPainter painter(&image);
            painter.scale(c.scale, c.scale);
            if (!c.clip.isEmpty()) painter.setClipRegion(c.clip);
            if (inBands) {
                painting::paintInBands(painter, c.area, [&] { (*c.draw)(painter); });
            } else {
                painter.setClipRect(c.area, Qt::IntersectClip);
                (*c.draw)(painter);
            }
            return image;
        };
        const QImage once = paint(false);
        const QImage banded = paint(true);
        ASSERT_EQ(banded.size(), once.size());
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < once.height(); ++y) {
            for (int x = 0; x < once.width(); ++x) {
                if (once.pixel(x, y) == banded.pixel(x, y)) continue;
                if (differing++ == 0) first = QPoint(x, y);
            }
        }
        EXPECT_EQ(differing, 0) << "first at " << first.x() << "," << first.y();
        // The fixture is drawn at all: the area differs from the untouched ink.
        const QPoint inside = (QPointF(c.area.center()) * c.scale * c.ratio).toPoint();
        EXPECT_NE(once.pixelColor(inside), CorvaneTheme::ink()) << "nothing drawn at the area's centre";
    }
}

}  // namespace paintingTests
}  // namespace
}  // namespace corvane::ui
