#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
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

}  // namespace paintingTests
}  // namespace
}  // namespace corvane::ui
