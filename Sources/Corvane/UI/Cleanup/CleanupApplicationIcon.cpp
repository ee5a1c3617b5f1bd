/*
 * Loads and caches application icons for cleanup lists, keyed by path, and paints them. The cache
 * first decodes the image a bundle's Info.plist names, at twice iconSize under a 32 MiB allocation
 * limit, then falls back to the desktop's icon for the file; a path that exists but gives no
 * picture is cached as an empty pixmap. CleanupApplicationIcon::paint asks the shared cache and
 * draws the pixmap fitted into the rect, or a mint placeholder when there is none.
 */
#include "Corvane/UI/Cleanup/CleanupApplicationIcon.h"

#include <sys/stat.h>

#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Pixmaps are made at twice their logical size and tagged with this ratio, so they draw sharply on
// high-density displays.
constexpr qreal kRetina = 2.0;

// The image a bundle's Info.plist names ("CFBundleIconFile", ".icns" added when it has no
// extension), when it decodes; bounded so that a hostile file cannot claim much memory.
QPixmap bundleIcon(const std::string& path) {
    std::optional<PlistValue> info;
    try {
        // Info.plist is read with a 1 MiB cap (1 << 20); any exception from reading or parsing
        // counts as no icon.
        info = PropertyList::readFile(path + "/Contents/Info.plist", 1u << 20);
    } catch (...) {
        return {};
    }
    if (!info) return {};
    const std::optional<std::string> name = info->stringForKey("CFBundleIconFile");
    if (!name) return {};
    QString file = QString::fromStdString(*name);
    // An empty name or one containing a slash is refused, so the file looked up always stays
    // directly inside Contents/Resources.
    if (file.isEmpty() || file.contains(QLatin1Char('/'))) return {};
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".icns");
    QImageReader reader(QString::fromStdString(path) + QStringLiteral("/Contents/Resources/") + file);
    reader.setAllocationLimit(32);  // MiB
    const int side = static_cast<int>(CleanupApplicationIconCache::iconSize * kRetina);
    // When the format can scale while decoding, the image is decoded straight at the target side;
    // otherwise it is read in full and scaled below.
    if (reader.supportsOption(QImageIOHandler::ScaledSize)) reader.setScaledSize(QSize(side, side));
    const QImage image = reader.read();
    if (image.isNull()) return {};
    // Keeping the aspect ratio means a non-square image comes out smaller than side on one axis;
    // the ratio of 2 then gives it a logical size of at most iconSize.
    QPixmap pixmap = QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(kRetina);
    return pixmap;
}

QPixmap desktopIcon(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    QIcon icon;
    // For a directory ending in .app the theme's executable icon is tried first; anything else, or
    // a missing theme icon, goes to the file icon provider.
    if (info.isDir() && info.suffix().compare(QStringLiteral("app"), Qt::CaseInsensitive) == 0) {
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    }
    if (icon.isNull()) icon = QFileIconProvider().icon(info);
    if (icon.isNull()) return {};
    return icon.pixmap(QSize(CleanupApplicationIconCache::iconSize, CleanupApplicationIconCache::iconSize), kRetina);
}

}  // namespace

CleanupApplicationIconCache& CleanupApplicationIconCache::shared() {
    static CleanupApplicationIconCache cache;
    return cache;
}

bool CleanupApplicationIconCache::contains(const std::string& path) const {
    return images_.contains(QString::fromStdString(path));
}

std::optional<QPixmap> CleanupApplicationIconCache::icon(const std::string& path) {
    const QString key = QString::fromStdString(path);
    // Cached entries, including empty pixmaps, are returned without touching the disk, so a path
    // with no picture is not looked up again.
    if (const QPixmap* cached = images_.object(key)) return *cached;
    struct stat status {};
    // An empty or missing path returns nullopt and is not cached, so a later call retries once the
    // file exists.
    if (path.empty() || ::lstat(path.c_str(), &status) != 0) return std::nullopt;
    QPixmap pixmap = bundleIcon(path);
    if (pixmap.isNull()) pixmap = desktopIcon(path);
    // The file exists but the desktop has no picture for it: an empty pixmap stands for "none",
    // and the placeholder is drawn.
    images_.insert(key, new QPixmap(pixmap));
    return pixmap;
}

void CleanupApplicationIcon::paintPlaceholder(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(painting::continuousRoundedRect(rect, 7), CorvaneTheme::mint(0.1));
    const QRectF inner = rect.adjusted(6, 6, -6, -6);
    Symbols::paint(painter, QStringLiteral("app.fill"), inner, CorvaneTheme::mint());
    painter.restore();
}

void CleanupApplicationIcon::paint(QPainter& painter, const QRectF& rect, const std::string& path) {
    const std::optional<QPixmap> icon = CleanupApplicationIconCache::shared().icon(path);
    // Both a missing path and a cached empty pixmap fall back to the placeholder.
    if (!icon || icon->isNull()) {
        paintPlaceholder(painter, rect);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF size = icon->deviceIndependentSize();
    // The target is fitted from the pixmap's device-independent size, while the source covers
    // every device pixel, so the whole double-resolution image is scaled into the fitted rect.
    painter.drawPixmap(painting::fittedRect(size, rect), *icon, QRectF(QPointF(0, 0), icon->size()));
    painter.restore();
}

}  // namespace corvane::ui
