/*
 * Builds shapes, gradient stops, blurred images and soft shadows for painted views. Continuous
 * corners are three chained cubics per corner, with Qt's circular corners as the fallback when the
 * rectangle is too small for them. Gradient stops are subdivided so that Qt's straight-colour
 * interpolation follows a premultiplied blend. A shadow is the shape filled into an image padded
 * by a margin at device scale, then blurred by three pairs of horizontal and vertical box passes.
 * drawShadow reuses such images from a 64-entry cache, or takes one that prepareShadow started on
 * its own thread, or renders it on the spot; OwnShadow keeps one image per owner instead.
 */
#include "Corvane/UI/Kit/Painting.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <system_error>
#include <vector>

#include <QCache>
#include <QPainter>
#include <QPixmap>

namespace corvane::ui::painting {

namespace {

// Control points of a continuous corner (fractions of the corner radius), top-right corner,
// measured from the corner point; the corner starts 1.52866 radii before it.
constexpr qreal kExtent = 1.52866;

// Appends three cubics that run from kExtent·r before the corner on the incoming edge to kExtent·r
// past it on the outgoing edge, so the caller must already have drawn up to that start point. The
// third cubic mirrors the first (a and c swapped) and the middle one mirrors itself, so the curve
// is symmetric about the corner's diagonal.
void addCorner(QPainterPath& path, QPointF corner, QPointF along, QPointF across, qreal r) {
    // `along` points back along the incoming edge, `across` along the outgoing edge.
    auto at = [&](qreal a, qreal c) { return corner + along * (a * r) + across * (c * r); };
    path.cubicTo(at(1.08849, 0), at(0.86841, 0), at(0.63149, 0.07491));
    path.cubicTo(at(0.37282, 0.16906), at(0.16906, 0.37282), at(0.07491, 0.63149));
    path.cubicTo(at(0, 0.86841), at(0, 1.08849), at(0, kExtent));
}

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    // Half the shorter side is the largest extent a corner may take without meeting the opposite
    // corner.
    const qreal limit = std::min(rect.width(), rect.height()) / 2.0;
    qreal r = std::max<qreal>(0, radius);
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // Example: a 100×40 rectangle has a limit of 20. Radius 10 needs 15.29 and gets smooth
    // corners; radius 15 needs 22.93 and falls back to circular corners of radius 15.
    if (r * kExtent > limit) {
        // Too small for the smooth corner: fall back to a circular arc of the largest radius.
        path.addRoundedRect(rect, std::min(r, limit), std::min(r, limit));
        return path;
    }
    const qreal e = r * kExtent;
    const qreal l = rect.left(), t = rect.top(), rr = rect.right(), b = rect.bottom();
    // The path starts where the top-left corner ends and goes round clockwise in y-down
    // coordinates. Each lineTo ends exactly where the next corner's curves begin, and each
    // addCorner ends where the next edge starts, so the outline has no gaps.
    path.moveTo(l + e, t);
    path.lineTo(rr - e, t);
    addCorner(path, {rr, t}, {-1, 0}, {0, 1}, r);
    path.lineTo(rr, b - e);
    addCorner(path, {rr, b}, {0, -1}, {-1, 0}, r);
    path.lineTo(l + e, b);
    addCorner(path, {l, b}, {1, 0}, {0, -1}, r);
    path.lineTo(l, t + e);
    addCorner(path, {l, t}, {0, 1}, {1, 0}, r);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    QPainterPath path;
    // The radius is half the shorter side, so the short sides become half circles and a square
    // becomes a circle.
    const qreal r = std::min(rect.width(), rect.height()) / 2.0;
    path.addRoundedRect(rect, r, r);
    return path;
}

QGradientStops premultipliedStops(const QGradientStops& stops) {
    // With fewer than two stops there is nothing to blend between, so the stops are returned as
    // they are.
    if (stops.size() < 2) return stops;
    constexpr int kSteps = 8;
    QGradientStops out;
    // Each segment between neighbours becomes up to eight evenly spaced stops, and the last stop
    // is added once, so n stops yield at most 8(n−1)+1.
    out.reserve(stops.size() * kSteps);
    for (int i = 0; i + 1 < stops.size(); ++i) {
        const auto& [p0, c0] = stops[i];
        const auto& [p1, c1] = stops[i + 1];
        // When the alphas match, or the RGB values match, straight interpolation already equals
        // the premultiplied blend, so that segment keeps only its starting stop.
        const bool sameTint = c0.alphaF() == c1.alphaF() || c0.rgb() == c1.rgb();
        const int steps = sameTint ? 1 : kSteps;
        for (int s = 0; s < steps; ++s) {
            const qreal f = static_cast<qreal>(s) / steps;
            const qreal a0 = c0.alphaF(), a1 = c1.alphaF();
            const qreal a = a0 + (a1 - a0) * f;
            QColor c;
            // The alpha falls to zero only at a segment's first stop when that stop is clear. The
            // stop then takes the other end's RGB at zero alpha, so Qt's interpolation toward it
            // keeps that hue.
            if (a <= 0) {
                c = QColor(0, 0, 0, 0);
                // Keep the neighbouring tint so Qt's own interpolation stays in hue.
                const QColor& tint = a0 > 0 ? c0 : c1;
                c = QColor::fromRgbF(tint.redF(), tint.greenF(), tint.blueF(), 0);
            } else {
                // Interpolates the premultiplied channel (value × alpha) linearly and divides by
                // the interpolated alpha to get a straight colour again. Example: opaque red
                // fading to clear at f = 0.5 gives a = 0.5 and red = (1 − 1·0.5)/0.5 = 1, so the
                // midpoint is full red at half alpha, not a darkened red.
                auto channel = [&](qreal v0, qreal v1) { return (v0 * a0 + (v1 * a1 - v0 * a0) * f) / a; };
                c = QColor::fromRgbF(static_cast<float>(channel(c0.redF(), c1.redF())),
                                     static_cast<float>(channel(c0.greenF(), c1.greenF())),
                                     static_cast<float>(channel(c0.blueF(), c1.blueF())), static_cast<float>(a));
            }
            out.append({p0 + (p1 - p0) * f, c});
        }
    }
    // The final stop is added after the loop. If it is clear, it borrows the RGB of the stop
    // before it for the same reason as in the loop.
    QColor last = stops.last().second;
    if (last.alphaF() <= 0) {
        const QColor& tint = stops[stops.size() - 2].second;
        last = QColor::fromRgbF(tint.redF(), tint.greenF(), tint.blueF(), 0);
    }
    out.append({stops.last().first, last});
    return out;
}

QGradientStops evenStops(std::initializer_list<QColor> colors) {
    QGradientStops stops;
    const int n = static_cast<int>(colors.size());
    int i = 0;
    for (const QColor& c : colors) {
        // Positions run i/(n−1): three colours sit at 0, 0.5 and 1. A single colour sits at 0 and
        // passes through premultipliedStops unchanged, and an empty list gives no stops.
        stops.append({n <= 1 ? 0.0 : static_cast<qreal>(i) / (n - 1), c});
        ++i;
    }
    return premultipliedStops(stops);
}

// A Qt radial gradient runs from the centre, so the start radius is folded into the stop
// positions. Example: start 20 and end 80 give start = 0.25, and stops at 0, 0.5 and 1 move to
// 0.25, 0.625 and 1.
QRadialGradient radialGradient(QPointF centre, qreal startRadius, qreal endRadius, const QGradientStops& stops) {
    // A radius of at least 0.001 keeps the gradient valid for a zero or negative end radius. In
    // that case start is 0 and the stops are not moved.
    QRadialGradient gradient(centre, std::max<qreal>(endRadius, 0.001));
    const qreal start = endRadius > 0 ? std::clamp(startRadius / endRadius, 0.0, 1.0) : 0.0;
    QGradientStops mapped;
    mapped.reserve(stops.size());
    for (const auto& [position, color] : stops) mapped.append({start + position * (1.0 - start), color});
    // The extra stop at 0 repeats the first colour, so the disc inside the start radius is filled
    // solid with it.
    if (start > 0 && !mapped.isEmpty()) mapped.prepend({0.0, mapped.first().second});
    gradient.setStops(mapped);
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

namespace {

// One horizontal box pass of width 2r+1 over premultiplied ARGB rows (transposing output).
void boxPass(const std::vector<quint32>& in, std::vector<quint32>& out, int w, int h, int r) {
    const int window = 2 * r + 1;
    // The rounded mean of every sum a window can hold, looked up instead of divided per channel.
    std::vector<quint32> means(static_cast<std::size_t>(255 * window + 1));
    for (std::size_t sum = 0; sum < means.size(); ++sum) {
        means[sum] = static_cast<quint32>((static_cast<int>(sum) + window / 2) / window);
    }
    for (int y = 0; y < h; ++y) {
        const quint32* row = in.data() + static_cast<std::size_t>(y) * w;
        // One running sum per byte of the ARGB32 pixel, in the order alpha, red, green, blue.
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](quint32 p, int sign) {
            sum[0] += sign * static_cast<int>((p >> 24) & 0xff);
            sum[1] += sign * static_cast<int>((p >> 16) & 0xff);
            sum[2] += sign * static_cast<int>((p >> 8) & 0xff);
            sum[3] += sign * static_cast<int>(p & 0xff);
        };
        // Columns outside the row count as transparent, so the image's edges fade toward clear
        // rather than smearing their border pixels.
        auto pixel = [&](int x) -> quint32 { return (x < 0 || x >= w) ? 0u : row[x]; };
        // Primes the window centred on x = 0 before the first output is written.
        for (int x = -r; x <= r; ++x) add(pixel(x), 1);
        for (int x = 0; x < w; ++x) {
            // Rounded, so faint edges are not lost pass after pass.
            auto mean = [&](int c) { return means[static_cast<std::size_t>(sum[c])]; };
            const quint32 value = (mean(0) << 24) | (mean(1) << 16) | (mean(2) << 8) | mean(3);
            // Output rows hold h entries, so the result is w rows by h columns. The next call,
            // with w and h swapped, therefore runs along the original columns.
            out[static_cast<std::size_t>(x) * h + y] = value;  // transposed
            // Slides the window one step: the pixel at x+r+1 enters and the one at x−r leaves,
            // leaving the window centred on x+1.
            add(pixel(x + r + 1), 1);
            add(pixel(x - r), -1);
        }
    }
}

}  // namespace

QImage blurred(const QImage& image, qreal sigma) {
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A sigma this small changes next to nothing, so the image is only converted. A null image is
    // likewise returned as converted.
    if (sigma <= 0.2 || src.isNull()) return src;
    const int w = src.width(), h = src.height();
    // Box sizes for three passes approximating a Gaussian of this sigma.
    const qreal ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    // m is how many passes use the lower width. For sigma 2 it is round(−24/−16) = 2, so the
    // widths are 3, 3 and 5, which means radii 1, 1 and 2.
    const qreal m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0));
    int sizes[3];
    for (int i = 0; i < 3; ++i) sizes[i] = i < m ? lower : upper;

    std::vector<quint32> a(static_cast<std::size_t>(w) * h), b(a.size());
    // Copies each scanline into one contiguous w×h buffer, which boxPass indexes as y·w + x.
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const quint32*>(src.constScanLine(y));
        std::copy(line, line + w, a.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    for (int pass = 0; pass < 3; ++pass) {
        // A box of odd width n has radius (n−1)/2: width 3 gives 1 and width 5 gives 2.
        const int r = std::max(0, (sizes[pass] - 1) / 2);
        boxPass(a, b, w, h, r);  // horizontal, result transposed (h x w)
        boxPass(b, a, h, w, r);  // vertical on the transposed image, back to w x h
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    // After each pair of passes the data is back in `a` in its original orientation, so the output
    // is copied from there.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(out.scanLine(y));
        std::copy(a.begin() + static_cast<std::ptrdiff_t>(y) * w, a.begin() + static_cast<std::ptrdiff_t>(y + 1) * w, line);
    }
    return out;
}

namespace {

// Shared by the cached and own-shadow paths. `scale` is the device scale, never below 1; `margin`
// is the padding around the shape in logical pixels; `bounds` is the shape's bounding rectangle;
// `key` identifies the rendered image.
struct ShadowGeometry {
    qreal scale;
    qreal margin;
    QRectF bounds;
    QString key;
};

ShadowGeometry shadowGeometry(qreal devicePixelRatio, const QPainterPath& shape, const QColor& color, qreal radius) {
    ShadowGeometry geometry;
    geometry.scale = std::max<qreal>(1.0, devicePixelRatio);
    const qreal sigma = std::max<qreal>(radius, 0) / 2.0;
    // The margin is three sigmas plus 2, rounded up, so the blur's tail fits inside the image.
    // Example: radius 10 gives sigma 5 and a margin of 17.
    geometry.margin = std::ceil(sigma * 3.0 + 2.0);
    geometry.bounds = shape.boundingRect();
    // The key joins bounds size, radius and scale, each to two decimals, with the colour as hex
    // ARGB and a hash of the shape's fill polygon rounded to integer points.
    geometry.key = QStringLiteral("shadow:%1:%2:%3:%4:%5:%6")
                       .arg(geometry.bounds.width(), 0, 'f', 2)
                       .arg(geometry.bounds.height(), 0, 'f', 2)
                       .arg(radius, 0, 'f', 2)
                       .arg(color.rgba(), 0, 16)
                       .arg(geometry.scale, 0, 'f', 2)
                       .arg(qHash(shape.toFillPolygon().toPolygon()), 0, 16);
    return geometry;
}

ShadowGeometry shadowGeometry(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius) {
    // A painter without a device is treated as drawing at scale 1.
    return shadowGeometry(painter.device() ? painter.device()->devicePixelRatioF() : 1.0, shape, color, radius);
}

QImage renderShadow(const QPainterPath& shape, const QColor& color, qreal radius, const ShadowGeometry& geometry) {
    const qreal sigma = std::max<qreal>(radius, 0) / 2.0;
    // The image is the bounds plus a margin on each side, in device pixels. Example: bounds
    // 100×40, radius 10 and scale 2 give a margin of 17 and a 268×148 image, blurred with sigma
    // 10.
    const QSize size(static_cast<int>(std::ceil((geometry.bounds.width() + 2 * geometry.margin) * geometry.scale)),
                     static_cast<int>(std::ceil((geometry.bounds.height() + 2 * geometry.margin) * geometry.scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(geometry.scale, geometry.scale);
        // Moves the shape's top-left corner to (margin, margin), so the blur has room on every
        // side.
        p.translate(geometry.margin - geometry.bounds.left(), geometry.margin - geometry.bounds.top());
        p.fillPath(shape, color);
    }
    // The image is at device scale, so sigma is converted to device pixels as well.
    return blurred(image, sigma * geometry.scale);
}

void placeShadow(QPainter& painter, const QImage& image, const ShadowGeometry& geometry, QPointF offset) {
    // Draws the image back at logical size, starting one margin above and left of the shape's
    // bounds and shifted by `offset`, so the filled area lies under the shape.
    painter.drawImage(QRectF(geometry.bounds.left() - geometry.margin + offset.x(),
                             geometry.bounds.top() - geometry.margin + offset.y(), image.width() / geometry.scale,
                             image.height() / geometry.scale),
                      image);
}

}  // namespace

namespace {

// The shared shadows, and those being drawn ahead (main thread only; the drawing ahead reads only
// what it was handed).
QCache<QString, QImage>& shadowCache() {
    // Each insert costs 1 by default, so at most 64 images are kept. The cache owns them and
    // evicts the least recently used.
    static QCache<QString, QImage> cache(64);
    return cache;
}

std::map<QString, std::future<QImage>>& shadowsAhead() {
    // Futures of shadows being rendered ahead of time, under the same keys as the cache.
    // drawShadow removes an entry once it has taken the image.
    static std::map<QString, std::future<QImage>> ahead;
    return ahead;
}

}  // namespace

void prepareShadow(const QPainterPath& shape, const QColor& color, qreal radius, qreal devicePixelRatio) {
    // Skips the same inputs that drawShadow skips.
    if (shape.isEmpty() || color.alpha() == 0) return;
    const ShadowGeometry geometry = shadowGeometry(devicePixelRatio, shape, color, radius);
    auto& ahead = shadowsAhead();
    // A key that is already cached or already being rendered is not rendered a second time.
    if (shadowCache().contains(geometry.key) || ahead.count(geometry.key) > 0) return;
    try {
        // The lambda captures copies of the shape, colour and geometry, so the thread touches
        // neither the caller's objects nor the shared cache and map.
        ahead.emplace(geometry.key, std::async(std::launch::async, [shape, color, radius, geometry] {
                          return renderShadow(shape, color, radius, geometry);
                      }));
    } catch (const std::system_error&) {
        // No thread to spare: the first drawShadow() draws it.
    }
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset) {
    if (shape.isEmpty() || color.alpha() == 0) return;
    const ShadowGeometry geometry = shadowGeometry(painter, shape, color, radius);
    QCache<QString, QImage>& cache = shadowCache();
    // The pointer belongs to the cache. A miss returns null.
    QImage* cached = cache.object(geometry.key);
    if (!cached) {
        auto& ahead = shadowsAhead();
        const auto drawing = ahead.find(geometry.key);
        if (drawing != ahead.end()) {
            // get() blocks until the thread finishes if it is still running. The entry is then
            // erased, since a future yields its value only once.
            cached = new QImage(drawing->second.get());
            ahead.erase(drawing);
        } else {
            cached = new QImage(renderShadow(shape, color, radius, geometry));
        }
        // The cache takes ownership of the new image and may evict older ones to stay within 64.
        cache.insert(geometry.key, cached);
    }
    const QImage copy = *cached;
    placeShadow(painter, copy, geometry, offset);
}

void OwnShadow::draw(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset) {
    if (shape.isEmpty() || color.alpha() == 0) return;
    const ShadowGeometry geometry = shadowGeometry(painter, shape, color, radius);
    // Renders again only when the geometry key differs from the one kept, so a shape that keeps
    // its size, colour, radius, scale and outline reuses its image.
    if (geometry.key != key_) {
        image_ = renderShadow(shape, color, radius, geometry);
        key_ = geometry.key;
    }
    placeShadow(painter, image_, geometry, offset);
}

QImage saturated(const QImage& image, qreal saturation) {
    // Converts to straight ARGB32, so the colour channels are mixed as true colours and alpha is
    // carried over untouched.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const qreal s = std::clamp<qreal>(saturation, 0, 1);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            // Rec. 709 luminance, as the platform's saturation filter uses.
            const qreal luma = 0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p);
            // Moves each channel toward luma by the factor s. Example: pixel (200, 100, 50) has
            // luma 117.65; at s = 0.5 it becomes (159, 109, 84), at s = 0 all three are 118, and
            // at s = 1 it is unchanged.
            auto channel = [&](int c) { return std::clamp(static_cast<int>(std::lround(luma + (c - luma) * s)), 0, 255); };
            line[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), qAlpha(p));
        }
    }
    return out;
}

QRectF fittedRect(QSizeF size, const QRectF& bounds) {
    // An empty size or bounds cannot be scaled, so the bounds are returned as they are.
    if (size.isEmpty() || bounds.isEmpty()) return bounds;
    // The smaller ratio keeps the aspect. Example: 200×100 into 100×100 gives a factor of 0.5 and
    // a 100×50 rectangle placed 25 below the top.
    const qreal factor = std::min(bounds.width() / size.width(), bounds.height() / size.height());
    const QSizeF fitted = size * factor;
    return QRectF(bounds.center().x() - fitted.width() / 2, bounds.center().y() - fitted.height() / 2, fitted.width(),
                  fitted.height());
}

}  // namespace corvane::ui::painting
