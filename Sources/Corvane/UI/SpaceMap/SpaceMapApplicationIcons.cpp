/*
 * Loads application icons from bundle folders on one background worker and delivers them to
 * main-thread views. load queues a job that checks its Ticket, runs icon, checks again, then posts
 * the result to the main thread, where the Ticket and the receiver's lifetime are checked a third
 * time. icon looks in a mutex-guarded QCache first and on a miss calls readBundle, which walks the
 * bundle through open descriptors and passes the icon file to the outside-picture reader; only
 * real images are cached. SpaceMapItemIcon keeps one Ticket and replaces it on each new request,
 * while SpaceMapIconImages keeps one Ticket per request key for painted screens. Only the result
 * for the request a view currently asks for is shown.
 */
#include "Corvane/UI/SpaceMap/SpaceMapApplicationIcons.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QThread>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/UI/Kit/ApplicationIcon.h"
#include "Corvane/UI/Kit/OutsidePicture.h"
#include "Corvane/UI/Kit/Painting.h"
#include "Corvane/UI/Kit/Symbols.h"

namespace corvane::ui {

namespace {


// True when the file's flags, looked up by device, inode and path, carry SF_DATALESS; such files
// are refused.
bool spaceIconIsDataless(const struct stat& status, const std::string& path) {
    return (FileFlags::overlayFor(static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                                  path) &
            MacFileFlag::SF_DATALESS) != 0;
}

// `name` in the open folder `folder` (no link followed): a regular file present on the disk, of at
// most the loader's limit.
fsx::FD spaceIconOpenFile(int folder, const std::string& name, const std::string& path) {
    struct stat status {};
    // The returned status describes the opened descriptor, so the checks below apply to the very
    // file that will be read.
    fsx::FD file = ApplicationIconFiles::open(folder, name, false, &status);
    // Any failure gives an empty descriptor, which spaceIconReadCapped then turns into no bytes.
    if (!file || spaceIconIsDataless(status, path) || status.st_size < 0 ||
        static_cast<std::size_t>(status.st_size) > SpaceMapApplicationIcons::maximumFileBytes) {
        return {};
    }
    return file;
}

// The whole content of the file behind `fd`, at most the loader's limit.
std::optional<QByteArray> spaceIconReadCapped(const fsx::FD& fd) {
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) return std::nullopt;
    QByteArray bytes;
    // One byte more than the reported size, so a file that grew fills the buffer and is noticed.
    // Example: size 1000 gives 1001 bytes; reads of 1000 and then 0 end with total 1000, which is
    // below 1001, so the buffer is trimmed to 1000.
    bytes.resize(static_cast<qsizetype>(status.st_size) + 1);
    qsizetype total = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), bytes.data() + total, static_cast<std::size_t>(bytes.size() - total));
        // A read interrupted by a signal is retried, not treated as failure.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        total += got;
        // The file grew past what its status said: read no further than the limit allows.
        if (total == bytes.size()) {
            if (static_cast<std::size_t>(total) > SpaceMapApplicationIcons::maximumFileBytes) return std::nullopt;
            // Each growth doubles the buffer but never past limit + 1 bytes, so a file still
            // filling that buffer has exceeded the limit and is rejected on the next pass.
            bytes.resize(std::min<qsizetype>(total * 2, static_cast<qsizetype>(SpaceMapApplicationIcons::maximumFileBytes) + 1));
        }
    }
    bytes.resize(total);
    return bytes;
}

QImage spaceIconRendered(const QImage& image) {
    const int side = SpaceMapApplicationIcons::renderSide;
    // Scaled to fit 128 × 128 with its aspect kept, then converted to premultiplied ARGB.
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

SpaceMapApplicationIcons& SpaceMapApplicationIcons::shared() {
    // One loader for the whole process, created on first use; every view shares its thread and
    // cache.
    static SpaceMapApplicationIcons icons;
    return icons;
}

SpaceMapApplicationIcons::SpaceMapApplicationIcons() {
    pool_.setMaxThreadCount(1);  // one load at a time: the cache is touched by one loader only
    pool_.setThreadPriority(QThread::LowPriority);
}

// Waits for the queued jobs first, because they capture this and use the cache and counter.
SpaceMapApplicationIcons::~SpaceMapApplicationIcons() { pool_.waitForDone(); }

void SpaceMapApplicationIcons::waitForIdle() { pool_.waitForDone(); }

std::shared_ptr<SpaceMapApplicationIcons::Ticket> SpaceMapApplicationIcons::load(
    const SpaceMapIconRequest& request, QObject* context, std::function<void(const QImage&)> done) {
    auto ticket = std::make_shared<Ticket>();
    QPointer<QObject> receiver(context);
    pool_.start([this, request, ticket, receiver, done = std::move(done)] {
        // A ticket cancelled while still queued skips the disk entirely.
        if (ticket->cancelled()) return;
        Result result = icon(request, ticket.get());
        if (ticket->cancelled()) return;
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) return;
        // The result is posted to the application object with a queued connection, so done always
        // runs on the main thread's event loop, never on the worker.
        QMetaObject::invokeMethod(
            application,
            [request, ticket, receiver, done, result = std::move(result)] {
                // Checked again on the main thread: the view may have gone or changed its request.
                if (receiver.isNull() || ticket->cancelled()) return;
                switch (result.kind) {
                    case Result::Kind::image: done(result.image); break;
                    case Result::Kind::placeholder:
                    // A placeholder and a failure both reach the view as a null image, so it keeps
                    // showing the symbol.
                    case Result::Kind::none: done(QImage()); break;
                }
            },
            Qt::QueuedConnection);
    });
    return ticket;
}

SpaceMapApplicationIcons::Result SpaceMapApplicationIcons::icon(const SpaceMapIconRequest& request,
                                                                const Ticket* ticket) {
    if (ticket != nullptr && ticket->cancelled()) return {};
    const QString key = QString::fromStdString(request.key());
    {
        std::lock_guard lock(cacheMutex_);
        // A hit returns a copy of the cached image and neither counts as a disk read nor touches
        // the disk.
        if (const QImage* cached = cache_.object(key)) return {Result::Kind::image, *cached};
    }
    // The lock is not held during the disk read, so isCached and cachedCount on the main thread do
    // not wait for a load.
    Result result = readBundle(request, ticket != nullptr ? ticket->token() : std::stop_token{});
    if (result.kind == Result::Kind::image) {
        std::lock_guard lock(cacheMutex_);
        // QCache takes ownership of the new image and drops the least recently used entries beyond
        // 192.
        cache_.insert(key, new QImage(result.image));
    }
    return result;
}

SpaceMapApplicationIcons::Result SpaceMapApplicationIcons::readBundle(const SpaceMapIconRequest& request,
                                                                      std::stop_token stop) {
    // Counted before any check, so every cache miss counts, including ones that fail at once.
    ++diskReads_;
    const std::string& path = request.path;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || spaceIconIsDataless(status, path)) return {};
    const fsx::FD bundle = ApplicationIconFiles::openBundle(path);
    struct stat opened {};
    // The opened folder must be the same device and inode that lstat saw; if the path was replaced
    // between the two calls, the load gives nothing.
    if (!bundle || ::fstat(bundle.get(), &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
        return {};
    }
    const fsx::FD contents = ApplicationIconFiles::open(bundle.get(), "Contents", true);
    if (!contents) return {};
    const std::optional<QByteArray> infoBytes =
        spaceIconReadCapped(spaceIconOpenFile(contents.get(), "Info.plist", path + "/Contents/Info.plist"));
    if (!infoBytes) return {};
    const std::optional<PlistValue> info =
        PropertyList::parse(std::string_view(infoBytes->constData(), static_cast<std::size_t>(infoBytes->size())));
    const std::optional<std::string> identifier = info ? info->stringForKey("CFBundleIdentifier") : std::nullopt;
    // Everything up to here fails as none; from here on a valid bundle without a usable icon gives
    // placeholder.
    if (!identifier || identifier->empty()) return {};

    // No icon of its own (or one the reader refused): the item's symbol, never the desktop's
    // icon provider, which would read the refused file itself.
    const Result placeholder{Result::Kind::placeholder, {}};
    const std::optional<std::string> name = iconFileName(*info);
    if (!name) return placeholder;
    const fsx::FD resources = ApplicationIconFiles::open(contents.get(), "Resources", true);
    if (!resources) return placeholder;
    const fsx::FD icon = spaceIconOpenFile(resources.get(), *name, path + "/Contents/Resources/" + *name);
    if (!icon) return placeholder;
    // The icon file may hold any picture, or anything: the picture worker decides.
    const QImage image = OutsidePicture::image(PictureCaller::spaceMapIcon, icon.get(), renderSide, nullptr, std::move(stop));
    if (image.isNull()) return placeholder;
    return {Result::Kind::image, spaceIconRendered(image)};
}

std::optional<std::string> SpaceMapApplicationIcons::iconFileName(const PlistValue& info) {
    std::optional<std::string> name = info.stringForKey("CFBundleIconFile");
    if (!name) name = info.stringForKey("CFBundleIconName");
    // A name containing "/" is refused, so the icon file can only be looked up directly inside
    // Resources.
    if (!name || name->empty() || name->find('/') != std::string::npos) return std::nullopt;
    std::string lowered = *name;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Only the check is case-insensitive: "AppIcon" becomes "AppIcon.icns", while "Foo.ICNS" is
    // returned unchanged.
    if (!lowered.ends_with(".icns")) *name += ".icns";
    return name;
}

bool SpaceMapApplicationIcons::isCached(const SpaceMapIconRequest& request) const {
    std::lock_guard lock(cacheMutex_);
    return cache_.contains(QString::fromStdString(request.key()));
}

int SpaceMapApplicationIcons::cachedCount() const {
    std::lock_guard lock(cacheMutex_);
    return static_cast<int>(cache_.count());
}

// ---- Drawing ----

void paintSpaceItemIcon(QPainter& painter, const QRectF& rect, const QString& symbol, const QImage* image,
                        const QColor& color) {
    if (image != nullptr && !image->isNull()) {
        // Saved and restored so that smooth scaling does not stay switched on for the caller's
        // later drawing.
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(painting::fittedRect(QSizeF(image->size()), rect), *image);
        painter.restore();
        return;
    }
    Symbols::paint(painter, symbol, rect, color);
}

// ---- SpaceMapItemIcon ----

SpaceMapItemIcon::SpaceMapItemIcon(const QString& symbol, std::optional<SpaceMapIconRequest> application, qreal size,
                                   QWidget* parent)
    : QWidget(parent), size_(size), color_(Qt::white) {
    // The icon ignores the mouse, so clicks reach the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
    setItem(symbol, std::move(application));
}

SpaceMapItemIcon::~SpaceMapItemIcon() {
    if (ticket_) ticket_->cancel();
}

void SpaceMapItemIcon::setItem(const QString& symbol, std::optional<SpaceMapIconRequest> application) {
    symbol_ = symbol;
    // A new symbol alone only repaints; a load starts only when the request itself differs.
    if (application != application_) {
        application_ = std::move(application);
        startLoad();
    }
    update();
}

void SpaceMapItemIcon::setColor(const QColor& color) {
    color_ = color;
    update();
}

bool SpaceMapItemIcon::showsApplicationImage() const {
    // Requires the stored image to belong to exactly the current request, so a late image for an
    // earlier request is never drawn.
    return application_ && loaded_ && loaded_->first == *application_ && !loaded_->second.isNull();
}

QSize SpaceMapItemIcon::sizeHint() const { return {width(), height()}; }

void SpaceMapItemIcon::startLoad() {
    // Cancelling the previous ticket keeps the earlier request's callback from running.
    if (ticket_) ticket_->cancel();
    ticket_.reset();
    if (!application_) return;
    const SpaceMapIconRequest request = *application_;
    // The callback captures this; load skips it once this widget, passed as context, has been
    // destroyed.
    ticket_ = SpaceMapApplicationIcons::shared().load(request, this, [this, request](const QImage& image) {
        // A load that came back empty clears the old image, so another request's image never shows.
        if (image.isNull()) {
            loaded_.reset();
        } else {
            loaded_.emplace(request, image);
        }
        update();
    });
}

void SpaceMapItemIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, size_, size_);
    if (showsApplicationImage()) {
        paintSpaceItemIcon(painter, square, symbol_, &loaded_->second, color_);
        return;
    }
    // The symbol is drawn like a glyph of text at this size.
    const qreal glyph = std::min(size_, Symbols::glyphSize(size_ * 0.8));
    paintSpaceItemIcon(painter, QRectF((size_ - glyph) / 2, (size_ - glyph) / 2, glyph, glyph), symbol_, nullptr, color_);
}

// ---- SpaceMapIconImages ----

namespace {
constexpr std::size_t kSpaceIconImagesLimit = 256;
}

SpaceMapIconImages::SpaceMapIconImages(QObject* parent) : QObject(parent) {}

SpaceMapIconImages::~SpaceMapIconImages() { clear(); }

const QImage* SpaceMapIconImages::image(const SpaceMapIconRequest& request) {
    const std::string key = request.key();
    // An entry is created on the first ask, so later asks return null until the load answers; a
    // null answer stays stored, and that request is not loaded again while its entry lives.
    if (const auto found = entries_.find(key); found != entries_.end()) {
        const Entry& entry = found->second;
        return entry.image && !entry.image->isNull() ? &*entry.image : nullptr;
    }
    // Clearing cancels every pending load of this screen as well as dropping the finished images.
    if (entries_.size() >= kSpaceIconImagesLimit) clear();  // a screen of many bundles starts over
    Entry& entry = entries_[key];
    entry.ticket = SpaceMapApplicationIcons::shared().load(request, this, [this, key](const QImage& loaded) {
        // Looked up again by key, because clear may have removed the entry after this load
        // started.
        const auto found = entries_.find(key);
        if (found == entries_.end()) return;
        found->second.image = loaded;
        // Tells painted users to repaint, since the image only appears when they ask again.
        emit imageLoaded();
    });
    return nullptr;
}

void SpaceMapIconImages::clear() {
    for (auto& [key, entry] : entries_) {
        // Cancelled tickets keep their queued callbacks from running after the entries are gone.
        if (entry.ticket) entry.ticket->cancel();
    }
    entries_.clear();
}

}  // namespace corvane::ui
