#pragma once
// Application icons of the cleanup rows. `CleanupApplicationIconCache::shared()` keeps up to 256
// icons by path for the life of the process (least recently used ones go first). A path with no
// file behind it gives nothing and is not cached, so a file that appears later is looked up
// again. An application bundle shows the icon its Info.plist names when that image decodes,
// else the desktop's icon for the file. `paint` draws the icon fitted into a 30 x 30 square, or
// the "app.fill" placeholder on a mint tile. Main thread only.

#include <optional>
#include <string>

#include <QCache>
#include <QPixmap>

class QPainter;
class QRectF;

namespace corvane::ui {

class CleanupApplicationIconCache {
public:
    static constexpr int countLimit = 256;
    static constexpr int iconSize = 30;

    static CleanupApplicationIconCache& shared();

    // The cached or newly loaded icon of the file at `path`, or nothing when no file exists there.
    std::optional<QPixmap> icon(const std::string& path);
    bool contains(const std::string& path) const;
    int count() const { return images_.count(); }
    void clear() { images_.clear(); }

private:
    QCache<QString, QPixmap> images_{countLimit};
};

struct CleanupApplicationIcon {
    // Draws the icon of `path` into `rect` (30 x 30), or the placeholder.
    static void paint(QPainter& painter, const QRectF& rect, const std::string& path);
    static void paintPlaceholder(QPainter& painter, const QRectF& rect);
};

}  // namespace corvane::ui
