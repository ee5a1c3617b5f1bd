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
    setFixedSize(side, side);
}

QSize CorvaneMark::sizeHint() const {
    const int side = static_cast<int>(std::lround(size_));
    return {side, side};
}

void CorvaneMark::paint(QPainter& painter, const QRectF& frame) {
    const QImage& image = CorvaneBrandAssets::coreIdle();
    const QRectF target = painting::fittedRect(image.size(), frame);
    const Shadow shadow = shadowFor(std::min(frame.width(), frame.height()));
    const qreal ratio = painter.device() ? std::max<qreal>(1.0, painter.device()->devicePixelRatioF()) : 1.0;

    // The shadow is the image's silhouette in ice, blurred; cached per pixel size.
    const QSize pixels((target.size() * ratio).toSize());
    const qreal sigma = shadow.radius / 2.0;
    const int margin = static_cast<int>(std::ceil(sigma * 3 * ratio)) + 2;
    static QCache<QString, QImage> cache(8);
    const QString key = QStringLiteral("%1x%2@%3:%4").arg(pixels.width()).arg(pixels.height()).arg(ratio).arg(image.cacheKey());
    QImage* silhouette = cache.object(key);
    if (!silhouette && !pixels.isEmpty()) {
        QImage canvas(pixels + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRect(QPoint(margin, margin), pixels), image);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(canvas.rect(), CorvaneTheme::ice(0.18));
        }
        silhouette = new QImage(painting::blurred(canvas, sigma * ratio));
        cache.insert(key, silhouette);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (silhouette) {
        const qreal m = margin / ratio;
        painter.drawImage(QRectF(target.left() - m, target.top() - m + shadow.offsetY, target.width() + 2 * m,
                                 target.height() + 2 * m),
                          *silhouette);
    }
    // The core at the size it is drawn: scaled down once, not at every paint.
    painter.drawImage(target, CorvaneBrandAssets::drawn(CorvaneBrandAssets::Image::coreIdle, target.size(), ratio));
    painter.restore();
}

void CorvaneMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()));
}

}  // namespace corvane::ui
