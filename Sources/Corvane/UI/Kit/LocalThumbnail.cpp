/*
 * Paints cached local previews into rectangles: a dark backdrop first, then the preview once the
 * shared LocalImageCache has it ready. Image thumbnails show a "photo" symbol for as long as no
 * preview is ready. File thumbnails show nothing more while loading and, when unavailable, the
 * theme icon for the file's type, or a document symbol when the theme has none. Both pass the
 * requester through, so the cache's imageArrived can repaint just that row.
 */
#include "Corvane/UI/Kit/LocalThumbnail.h"

#include <QHash>
#include <QMimeDatabase>
#include <QPainter>

#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"
#include "Corvane/UI/Kit/ThemeIcons.h"

namespace corvane::ui {

namespace {

// Opacity of the black backdrop drawn under every thumbnail, loaded or not.
constexpr qreal kThumbnailBackdropOpacity = 0.24;

// Draws `pixmap` into `rect`, its aspect kept: whole and centred (fit) or covering it (fill,
// cut at the caller's clip).
void drawThumbnailPixmap(QPainter& painter, const QRectF& rect, const QPixmap& pixmap, ThumbnailContentMode mode) {
    // A 200 × 100 pixmap in a 100 × 100 rect: fit scales by min(0.5, 1) = 0.5 and shows 100 × 50
    // centred; fill scales by max(0.5, 1) = 1 and shows 200 × 100 centred, with the overhang
    // clipped. The scale uses the device-independent size and the source rect the pixel size, so
    // high-density pixmaps keep their detail.
    const QSizeF size = pixmap.deviceIndependentSize();
    // Also guards the divisions above against a zero width or height.
    if (size.isEmpty() || rect.isEmpty()) return;
    const qreal scale = mode == ThumbnailContentMode::fit ? std::min(rect.width() / size.width(), rect.height() / size.height())
                                                          : std::max(rect.width() / size.width(), rect.height() / size.height());
    const QSizeF shown = size * scale;
    const QRectF target(rect.center().x() - shown.width() / 2, rect.center().y() - shown.height() / 2, shown.width(),
                        shown.height());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // IntersectClip keeps the caller's clip, so a rounded clip still cuts the filled image.
    if (mode == ThumbnailContentMode::fill) painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
    painter.restore();
}

void drawThumbnailBackdrop(QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, CorvaneTheme::black(kThumbnailBackdropOpacity));
}

// The backdrop and, when the cache has it, the preview over it; the caller draws its placeholder
// from what the lookup says.
LocalImageCache::Lookup drawCachedThumbnail(QPainter& painter, const QRectF& rect, const std::string& path, int maxPixelSize,
                                            ThumbnailContentMode mode, LocalImageCache::Requester requester,
                                            LocalImageCache& cache) {
    // The backdrop goes down before the lookup, so loading and unavailable cells get it too.
    drawThumbnailBackdrop(painter, rect);
    LocalImageCache::Lookup found = cache.image(path, maxPixelSize, requester);
    if (found.state == LocalImageCache::State::ready) drawThumbnailPixmap(painter, rect, found.pixmap, mode);
    return found;
}

}  // namespace

LocalImageCache::State LocalImageThumbnail::paint(QPainter& painter, const QRectF& rect, const std::string& path,
                                                  int maxPixelSize, ThumbnailContentMode mode,
                                                  LocalImageCache::Requester requester, LocalImageCache& cache) {
    const LocalImageCache::Lookup found = drawCachedThumbnail(painter, rect, path, maxPixelSize, mode, requester, cache);
    if (found.state != LocalImageCache::State::ready) {
        // The symbol is whichever is smaller: glyphSize(22) or 60 % of the shorter side, so small
        // cells get a proportionally smaller glyph.
        const qreal side = std::min(Symbols::glyphSize(22), std::min(rect.width(), rect.height()) * 0.6);
        Symbols::paint(painter, QStringLiteral("photo"),
                       QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), CorvaneTheme::muted());
    }
    return found.state;
}

QIcon LocalFileThumbnail::themeIcon(const std::string& path) {
    // Function statics shared by every call: one icon per MIME type name, the null result
    // included, so a missing icon is looked up only once.
    static QHash<QString, QIcon> byType;
    static QMimeDatabase database;
    // By name only: the GUI thread never reads the file to guess its type.
    const QMimeType type = database.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    const auto known = byType.constFind(type.name());
    if (known != byType.constEnd()) return *known;
    QIcon icon = ThemeIcons::fromTheme(type.iconName());
    // Falls back to the type's generic icon when the theme lacks the specific one.
    if (icon.isNull()) icon = ThemeIcons::fromTheme(type.genericIconName());
    byType.insert(type.name(), icon);
    return icon;
}

LocalImageCache::State LocalFileThumbnail::paint(QPainter& painter, const QRectF& rect, const std::string& path,
                                                 int maxPixelSize, ThumbnailContentMode mode,
                                                 LocalImageCache::Requester requester, LocalImageCache& cache) {
    const LocalImageCache::Lookup found = drawCachedThumbnail(painter, rect, path, maxPixelSize, mode, requester, cache);
    // Only the unavailable state gets an icon; while loading the cell keeps just the backdrop
    // until the signal asks for a repaint.
    if (found.state == LocalImageCache::State::unavailable) {
        const qreal padding = iconPadding(maxPixelSize);
        const QRectF area = rect.adjusted(padding, padding, -padding, -padding);
        // Padding that eats the whole rect leaves nothing drawn.
        if (area.width() > 0 && area.height() > 0) {
            const QIcon icon = themeIcon(path);
            if (icon.isNull()) {
                const qreal side = std::min(area.width(), area.height());
                Symbols::paint(painter, QStringLiteral("doc.fill"),
                               QRectF(area.center().x() - side / 2, area.center().y() - side / 2, side, side),
                               CorvaneTheme::muted());
            } else {
                // Asks the icon for pixels at the device's ratio, or 1.0 when the painter has no
                // device, so the icon is sharp on high-density screens.
                const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
                const QPixmap pixmap = icon.pixmap(area.size().toSize(), ratio);
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawPixmap(painting::fittedRect(pixmap.deviceIndependentSize(), area), pixmap,
                                   QRectF(QPointF(0, 0), pixmap.size()));
                painter.restore();
            }
        }
    }
    return found.state;
}

}  // namespace corvane::ui
