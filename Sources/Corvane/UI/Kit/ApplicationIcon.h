#pragma once
// Application and file icons for painted rows (the cleanup lists, the applications screens).
//
// `ApplicationIconCache::shared()` keeps up to 256 icons by path for the life of the process
// (least recently used ones go first). Asking for a path that is not cached yet returns nothing
// at once and queues a load on one background thread of low priority, newest request first (the
// rows on screen load before those scrolled past; at most 128 requests wait, the oldest are
// dropped). The load checks the path with lstat and decodes, for an application bundle, the image
// its Info.plist names ("CFBundleIconFile", ".icns" added when it has no extension), reached as
// ApplicationIconFiles says and decoded by the one bounded reader of pictures from outside (an
// icon file may be any picture, or anything at all). Back on the main thread the icon is cached
// and `iconLoaded` announces it, so views repaint. A path without such an image (its icon file
// missing, refused or undecodable) gets no picture and shows the placeholder: nothing of it is
// handed to the desktop's icon provider, which would read the refused file itself.
// A path with no file behind it gives nothing and is not cached, so a file that appears later is
// looked up again at its next request.
// Leaving a list (a view given to repaintOnLoad hidden or destroyed) abandons the loads: the
// waiting requests are dropped and the decode under way is stopped (its worker killed), none of
// them cached; each is announced by `iconLoaded` as ended, so a view still showing it asks again.
//
// `ApplicationIcon::paint` draws the cached icon fitted into a rectangle, or a placeholder tile
// while it loads or when there is none. Main thread only (the decoding runs on its own thread).

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <sys/stat.h>

#include <QCache>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QThreadPool>

#include "Corvane/Platform/GuardedFS.h"

class QAbstractItemView;
class QPainter;
class QRectF;

namespace corvane::ui {

// The files of another application's bundle, as its icon is read (here and by the space map):
// everything reached by descriptor from the bundle's folder, no link followed inside the bundle,
// only regular files, and a FIFO never waited on. Any thread.
namespace ApplicationIconFiles {
// The bundle's folder: inside a Mac root beneath its folder (a link on the way resolves inside
// it, nothing outside is reached), the bundle itself no link. Invalid when it cannot be opened.
fsx::FD openBundle(const std::string& path);
// `name` (no "/", not "." or "..") in the open folder `folder`, not through a link: a folder
// when `folderWanted`, else a regular file; invalid otherwise. `status` receives its fstat.
fsx::FD open(int folder, const std::string& name, bool folderWanted, struct stat* status = nullptr);
// The whole regular file `name` in `folder`, when it holds at most `maximumBytes`.
std::optional<std::string> read(int folder, const std::string& name, std::size_t maximumBytes);
}  // namespace ApplicationIconFiles

class ApplicationIconCache : public QObject {
    Q_OBJECT
public:
    static constexpr int countLimit = 256;
    static constexpr int pendingLimit = 128;
    // Edge of the decoded images in device pixels (a 44-point icon at 2x).
    static constexpr int imageSide = 96;

    static ApplicationIconCache& shared();

    // The cached icon; an empty pixmap means the file exists but has no picture. Nothing while it
    // is not cached: a load is queued (once per path until it ends).
    std::optional<QPixmap> icon(const std::string& path);
    bool contains(const std::string& path) const;
    bool isLoading(const std::string& path) const;
    int count() const { return images_.count(); }
    // Drops the cached icons (requests already queued still arrive).
    void clear() { images_.clear(); }

    // Repaints the view's viewport whenever an icon arrives, and abandons the loads when the view
    // is hidden or destroyed (the list is left).
    static void repaintOnLoad(QAbstractItemView* view);
    // Drops the waiting requests and stops the load under way; nothing of them is cached, and each
    // is announced by iconLoaded. Main thread.
    void abandonLoads();
    // The image of a bundle's own icon, decoded at `side` device pixels, or a null image (also when
    // `stop` came first: its decode is ended at once). Any thread; reads at most a 1 MiB
    // Info.plist, and the icon as the picture reader bounds it.
    static QImage bundleImage(const std::string& path, int side = imageSide, std::stop_token stop = {});

signals:
    // The load of `path` ended: its icon (or its lack of one) is cached, or the load was abandoned
    // and the path is asked for again at its next look-up.
    void iconLoaded(const QString& path);

private:
    ApplicationIconCache();
    void request(const std::string& path);
    void drain();
    void deliver(const std::string& path, bool exists, const QImage& image);
    void abandoned(const std::string& path);

    QCache<QString, QPixmap> images_{countLimit};
    std::set<std::string> pending_;  // main thread
    QThreadPool pool_;
    std::mutex queueMutex_;
    std::deque<std::string> queue_;  // under queueMutex_
    bool draining_ = false;          // under queueMutex_
    std::stop_source loads_;         // under queueMutex_: stops the loads begun since the last abandonment
};

struct ApplicationIcon {
    // Draws the icon of `path` fitted into `rect`, or the placeholder tinted with `tint`.
    static void paint(QPainter& painter, const QRectF& rect, const std::string& path, const QColor& tint);
    static void paintPlaceholder(QPainter& painter, const QRectF& rect, const QColor& tint);
};

}  // namespace corvane::ui
