/*
 * Draws the brand mark: the idle core image at the pixel size it is drawn, over a blurred ice
 * silhouette of that image shifted downwards. `paint` is static so any painter can use it, and
 * `paintEvent` just passes it the widget's rectangle. The silhouette is made once for each pixel
 * size, ratio and source image, and kept in a cache of eight entries shared by every mark.
 */
#include "Corvane/UI/Kit/CorvaneMark.h"

#include <cmath>

#include <QCache>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneBrandAssets.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Painting.h"

namespace corvane::ui {

CorvaneMark::CorvaneMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    const int side = static_cast<int>(std::lround(size));
    // The widget is fixed to the rounded size: a size of 34.4 gives a 34 x 34 widget.
    setFixedSize(side, side);
}

QSize CorvaneMark::sizeHint() const {
    const int side = static_cast<int>(std::lround(size_));
    return {side, side};
}

void CorvaneMark::paint(QPainter& painter, const QRectF& frame) {
    // The core is square: it fills the frame's centred square, drawn (and its shadow made) from
    // the image kept at that size rather than from the 512-pixel file.
    const qreal side = std::min(frame.width(), frame.height());
    const QRectF target = painting::fittedRect(QSizeF(side, side), frame);
    const Shadow shadow = shadowFor(side);
    // The ratio is held at 1 or more, so a device reporting less never gets a silhouette or image
    // with fewer pixels than points.
    const qreal ratio = painter.device() ? std::max<qreal>(1.0, painter.device()->devicePixelRatioF()) : 1.0;
    const QImage& image = CorvaneBrandAssets::drawn(QString::fromLatin1(CorvaneBrandAssets::core), target.size(), ratio);

    // The shadow is the image's silhouette in ice, blurred; cached per pixel size.
    const QSize pixels((target.size() * ratio).toSize());
    const qreal sigma = shadow.radius / 2.0;
    // The blur spreads about three sigmas, so the canvas gets that much margin on each side, plus
    // 2. For a 34-point mark the radius is 7.48 and sigma 3.74, so at ratio 2 the margin is
    // ceil(22.44) + 2 = 25 pixels.
    const int margin = static_cast<int>(std::ceil(sigma * 3 * ratio)) + 2;
    static QCache<QString, QImage> cache(8);
    // The image's cacheKey is part of the key, so a different image at the same size gets its own
    // silhouette.
    const QString key = QStringLiteral("%1x%2@%3:%4").arg(pixels.width()).arg(pixels.height()).arg(ratio).arg(image.cacheKey());
    QImage* silhouette = cache.object(key);
    if (!silhouette && !pixels.isEmpty()) {
        QImage canvas(pixels + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRect(QPoint(margin, margin), pixels), image);
            // SourceIn keeps the drawn core's alpha and replaces its colour with translucent ice,
            // which gives a tinted silhouette.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(canvas.rect(), CorvaneTheme::ice(0.18));
        }
        silhouette = new QImage(painting::blurred(canvas, sigma * ratio));
        // The cache owns the silhouette from here on and evicts the least recently used entry
        // beyond eight.
        cache.insert(key, silhouette);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (silhouette) {
        // The margin is in pixels and is turned back into points, so the silhouette lines up with
        // the target.
        const qreal m = margin / ratio;
        painter.drawImage(QRectF(target.left() - m, target.top() - m + shadow.offsetY, target.width() + 2 * m,
                                 target.height() + 2 * m),
                          *silhouette);
    }
    painter.drawImage(target, image);
    painter.restore();
}

void CorvaneMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()));
}

}  // namespace corvane::ui
