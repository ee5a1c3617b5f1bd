/*
 * Loads application bundle icons for list rows without blocking painting. A paint that misses the
 * cache queues the path. One low-priority worker then reads the bundle's Info.plist and icon file
 * through bounded opens that do not follow symbolic links. Each result is handed back through a
 * queued call that stores it in a pixmap cache and signals views to repaint. Hiding or destroying
 * a watched view abandons every queued and running load through a stop source. `pending_` is
 * changed only by request and by the queued deliveries. `queue_`, `draining_` and `loads_` are
 * guarded by `queueMutex_`.
 */
#include "Corvane/UI/Kit/ApplicationIcon.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/RegularFile.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/OutsidePicture.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {

// Cached pixmaps are marked as 2x, so an image N pixels on a side lays out at N/2.
constexpr qreal kIconPixelRatio = 2.0;

}  // namespace

namespace ApplicationIconFiles {

fsx::FD openBundle(const std::string& path) {
    // Only absolute paths are opened; an empty or relative path gives an empty handle.
    if (path.empty() || path.front() != '/') return {};
    const MacRoot root = MacRoot::current();
    // On the host root, O_NOFOLLOW refuses a symbolic link as the bundle itself. Other roots
    // resolve the path inside the root, and any exception there becomes an empty handle.
    if (root.isHost()) return fsx::FD(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    try {
        return inroot::open(root, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    } catch (const std::exception&) {
        return {};
    }
}

fsx::FD open(int folder, const std::string& name, bool folderWanted, struct stat* status) {
    // The name must be one path component, so every open stays directly inside `folder`.
    if (folder < 0 || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    fsx::FD opened;
    if (folderWanted) {
        do {
            opened = fsx::FD(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY));
        } while (!opened && errno == EINTR);
    } else {
        // Looked at before it is opened: a FIFO or device in a file's place is never opened.
        const fsx::FD handle(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (handle) opened = fsx::FD(reopenRegularFile(handle.get(), O_RDONLY));
    }
    struct stat own {};
    // The fstat on the opened descriptor confirms its type: a directory when `folderWanted`, else
    // a regular file. Anything else gives an empty handle.
    if (!opened || ::fstat(opened.get(), &own) != 0 || (folderWanted ? !S_ISDIR(own.st_mode) : !S_ISREG(own.st_mode))) {
        return {};
    }
    if (status != nullptr) *status = own;
    return opened;
}

// The size comes from fstat and is capped by `maximumBytes`. A read that ends early, because the
// file shrank or failed, returns nothing instead of a short text.
std::optional<std::string> read(int folder, const std::string& name, std::size_t maximumBytes) {
    struct stat status {};
    const fsx::FD file = open(folder, name, false, &status);
    if (!file || status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maximumBytes) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(file.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace ApplicationIconFiles

ApplicationIconCache& ApplicationIconCache::shared() {
    static ApplicationIconCache* cache = new ApplicationIconCache;  // kept until exit, like its thread
    return *cache;
}

ApplicationIconCache::ApplicationIconCache() {
    // A single low-priority thread does all loading. It exits after 2000 ms idle, and the next
    // request starts it again.
    pool_.setMaxThreadCount(1);
    pool_.setThreadPriority(QThread::LowPriority);
    pool_.setExpiryTimeout(2000);
}

QImage ApplicationIconCache::bundleImage(const std::string& path, int side, std::stop_token stop) {
    if (stop.stop_requested()) return {};
    const fsx::FD bundle = ApplicationIconFiles::openBundle(path);
    const fsx::FD contents = ApplicationIconFiles::open(bundle.get(), "Contents", true);
    // Info.plist is read only up to 1 MiB (1u << 20): a file of 1,048,577 bytes is refused.
    const std::optional<std::string> plist = ApplicationIconFiles::read(contents.get(), "Info.plist", 1u << 20);
    if (!plist) return {};
    std::optional<PlistValue> info;
    try {
        info = PropertyList::parse(*plist);
    } catch (...) {
        return {};
    }
    if (!info) return {};
    const std::optional<std::string> name = info->stringForKey("CFBundleIconFile");
    if (!name) return {};
    QString file = QString::fromStdString(*name);
    if (file.isEmpty() || file.contains(QLatin1Char('/'))) return {};
    // A name without a suffix gets ".icns": "AppIcon" becomes "AppIcon.icns", while "AppIcon.png"
    // stays as it is.
    if (QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".icns");
    const fsx::FD resources = ApplicationIconFiles::open(contents.get(), "Resources", true);
    const fsx::FD icon = ApplicationIconFiles::open(resources.get(), file.toStdString(), false);
    if (!icon) return {};
    const QImage image = OutsidePicture::image(PictureCaller::applicationIcon, icon.get(), side, nullptr, stop);
    if (image.isNull() || stop.stop_requested()) return {};
    // The result fits within side by side, keeping proportions: a 512×256 image with a side of 64
    // becomes 64×32.
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool ApplicationIconCache::contains(const std::string& path) const {
    return images_.contains(QString::fromStdString(path));
}

bool ApplicationIconCache::isLoading(const std::string& path) const { return pending_.contains(path); }

std::optional<QPixmap> ApplicationIconCache::icon(const std::string& path) {
    // A cached null pixmap is returned too: it means "no picture", and nothing is requested again.
    if (const QPixmap* cached = images_.object(QString::fromStdString(path))) return *cached;
    if (!path.empty()) request(path);
    return std::nullopt;
}

void ApplicationIconCache::request(const std::string& path) {
    // A path already pending is not queued twice.
    if (!pending_.insert(path).second) return;
    std::optional<std::string> dropped;
    bool start = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.push_back(path);
        // The queue holds at most `pendingLimit` paths. The oldest is dropped, and its pending
        // mark is cleared so a later paint can ask again.
        if (queue_.size() > static_cast<std::size_t>(pendingLimit)) {
            dropped = std::move(queue_.front());
            queue_.pop_front();
        }
        // `draining_` is set and cleared under the same lock that drain uses to find an empty
        // queue. So one drain task runs at a time, and no queued path is left without one.
        start = !draining_;
        draining_ = true;
    }
    if (dropped) pending_.erase(*dropped);  // asked again when its row shows again
    if (start) pool_.start([this] { drain(); });
}

void ApplicationIconCache::drain() {
    for (;;) {
        std::string path;
        std::stop_token stop;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) {
                draining_ = false;
                return;
            }
            path = std::move(queue_.back());  // the newest request: a row on screen now
            queue_.pop_back();
            // The path and the stop token are taken under one lock, so a concurrent abandonLoads
            // either stops this load or leaves it whole.
            stop = loads_.get_token();
        }
        struct stat status {};
        // When lstat cannot find the path, deliver caches nothing and emits nothing.
        const bool exists = ::lstat(path.c_str(), &status) == 0;
        QImage image = exists ? bundleImage(path, imageSide, stop) : QImage();
        if (stop.stop_requested()) {
            // Abandoned: whatever came of it is not the icon's answer.
            QMetaObject::invokeMethod(this, [this, path] { abandoned(path); }, Qt::QueuedConnection);
            continue;
        }
        QMetaObject::invokeMethod(
            this, [this, path, exists, image = std::move(image)] { deliver(path, exists, image); }, Qt::QueuedConnection);
    }
}

void ApplicationIconCache::deliver(const std::string& path, bool exists, const QImage& image) {
    pending_.erase(path);
    if (!exists) return;
    // An empty pixmap stands for "no picture": the placeholder is painted. A bundle whose own
    // icon the bounded reader did not give is never handed to the desktop's icon provider, which
    // would read that very file again (on the Mac, ImageIO in this process, with no bound).
    QPixmap pixmap;
    if (!image.isNull()) {
        pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(kIconPixelRatio);
    }
    const QString key = QString::fromStdString(path);
    // QCache takes ownership of the copy. A null pixmap is cached as the "no picture" answer.
    images_.insert(key, new QPixmap(pixmap));
    emit iconLoaded(key);
}

void ApplicationIconCache::abandonLoads() {
    std::deque<std::string> dropped;
    {
        std::lock_guard lock(queueMutex_);
        // The running load sees the stop. A fresh source keeps later loads unaffected. Each queued
        // path is then reported through abandoned.
        loads_.request_stop();
        loads_ = std::stop_source();
        dropped.swap(queue_);
    }
    for (const std::string& path : dropped) abandoned(path);
}

void ApplicationIconCache::abandoned(const std::string& path) {
    // If the path is no longer pending, because it was delivered or dropped, nothing is emitted.
    // Otherwise the signal makes the view repaint, and its next paint requests the icon again.
    if (pending_.erase(path) == 0) return;
    emit iconLoaded(QString::fromStdString(path));
}

namespace {

// Abandons the icons' loads when the list it watches is hidden.
class LeftListWatcher final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Any watched view being hidden abandons the shared cache's loads for every view.
        if (event->type() == QEvent::Hide) ApplicationIconCache::shared().abandonLoads();
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void ApplicationIconCache::repaintOnLoad(QAbstractItemView* view) {
    // Each loaded icon repaints the whole viewport. The viewport is the connection's context, so
    // the link ends with it.
    QObject::connect(&shared(), &ApplicationIconCache::iconLoaded, view->viewport(),
                     [viewport = view->viewport()] { viewport->update(); });
    view->installEventFilter(new LeftListWatcher(view));
    QObject::connect(view, &QObject::destroyed, &shared(), [] { shared().abandonLoads(); });
}

void ApplicationIcon::paintPlaceholder(QPainter& painter, const QRectF& rect, const QColor& tint) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The corner radius is 23% of the width and the symbol is inset 20% on each side. A 40-wide
    // rectangle gives a radius of 9.2 and a 24-wide symbol.
    painter.fillPath(painting::continuousRoundedRect(rect, rect.width() * 0.23), CorvaneTheme::withOpacity(tint, 0.1));
    const qreal inset = rect.width() * 0.2;
    Symbols::paint(painter, QStringLiteral("app.fill"), rect.adjusted(inset, inset, -inset, -inset), tint);
    painter.restore();
}

void ApplicationIcon::paint(QPainter& painter, const QRectF& rect, const std::string& path, const QColor& tint) {
    const std::optional<QPixmap> icon = ApplicationIconCache::shared().icon(path);
    // A load still under way and a bundle with no picture both paint the placeholder.
    if (!icon || icon->isNull()) {
        paintPlaceholder(painter, rect, tint);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target fits the pixmap's device-independent size into `rect`, while the source rectangle
    // is in device pixels.
    painter.drawPixmap(painting::fittedRect(icon->deviceIndependentSize(), rect), *icon,
                       QRectF(QPointF(0, 0), icon->size()));
    painter.restore();
}

}  // namespace corvane::ui
