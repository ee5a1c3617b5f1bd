#pragma once
// Drawing helpers shared by the kit's painted views: continuous-corner shapes, gradients whose
// colours blend as the platform's do (premultiplied, so "clear" never darkens a tint), Gaussian
// blur and soft shadows. Pure functions; the shadow cache is main-thread only.

#include <initializer_list>

#include <QColor>
#include <QGradient>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRadialGradient>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvane::ui::painting {

// A rounded rectangle with continuous (curvature-smooth) corners, as the platform draws them.
QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius);
// A capsule: fully rounded short sides.
QPainterPath capsule(const QRectF& rect);

// A fully transparent colour for "clear" gradient stops.
inline QColor clear() { return QColor(0, 0, 0, 0); }

// Evenly spaced stops through `colors`; segments are subdivided so that the result matches a
// premultiplied blend (a fade from a tint to clear keeps the tint's hue all the way).
QGradientStops evenStops(std::initializer_list<QColor> colors);
QGradientStops premultipliedStops(const QGradientStops& stops);

// A radial gradient whose stops run from `startRadius` to `endRadius` around `centre`
// (inside the start radius the first colour, outside the end radius the last).
QRadialGradient radialGradient(QPointF centre, qreal startRadius, qreal endRadius, const QGradientStops& stops);

// Gaussian blur with standard deviation `sigma` (three box passes). The image is converted to
// premultiplied ARGB; its size is unchanged, so callers leave a margin of about 3 sigma.
QImage blurred(const QImage& image, qreal sigma);

// Draws `shape` filled with `color`, blurred by `radius` (the platform's shadow radius) and moved
// by `offset`. Shadows of equal shape size, radius and colour are cached.
void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset = {});
// Starts drawing, on a thread of its own, the shadow drawShadow() draws for `shape`, `color` and
// `radius` on a device of `devicePixelRatio`; the first drawShadow() of it takes that picture,
// waiting for it if need be. For a view's first frame, from the view's construction.
void prepareShadow(const QPainterPath& shape, const QColor& color, qreal radius, qreal devicePixelRatio);

// The same shadow kept by one view for as long as its shape stays: for a shape that changes
// with every value (a gauge's arc), which would only churn the shared cache.
class OwnShadow {
public:
    void draw(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset = {});

private:
    QString key_;
    QImage image_;
};

// `image` with its colour saturation scaled by `saturation` (0 grey, 1 unchanged), as the sidebar
// shows the icons of the rows that are not selected.
QImage saturated(const QImage& image, qreal saturation);

// The rectangle of `size` scaled to fit `bounds` without distortion, centred.
QRectF fittedRect(QSizeF size, const QRectF& bounds);

}  // namespace corvane::ui::painting
