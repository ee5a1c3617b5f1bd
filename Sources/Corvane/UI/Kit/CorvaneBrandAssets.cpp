/*
 * Loads the brand images from the resource bundle's PNG files and keeps drawn copies of them at
 * chosen pixel sizes. The fixed images and the section images are decoded once, at their own size.
 * drawn() keeps each resource at each pixel size for the life of the process. It takes the image
 * first from copies read ahead in the background by readKeptCopiesAhead, else from a pixel file in
 * the folder given to setDrawnImageCacheFolder, else by decoding and scaling the PNG; a decoded
 * image is then written back as a pixel file on Qt's shared pool. Pixel files are named after the
 * resource, the size, and the PNG's byte count and modification time, so a changed PNG is drawn
 * again and its older copies are deleted.
 */
#include "Corvane/UI/Kit/CorvaneBrandAssets.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>

#include "Corvane/Shared/AppBundle.h"

namespace corvane::ui {

// Reads "<resource bundle>/<name>.png". A missing or unreadable file gives a 1 × 1 transparent
// image rather than a null one.
QImage CorvaneBrandAssets::loadImage(const QString& name, QSize pixels) {
    const QString path = QString::fromStdString(AppBundle::resourceBundlePath()) + QLatin1Char('/') + name +
                         QStringLiteral(".png");
    QImageReader reader(path, "png");
    // Ours are PNG files: Qt's own reader, without loading every image plug-in to sniff them.
    reader.setAutoDetectImageFormat(false);
    // Only a valid, non-empty size scales the image; the default QSize() leaves it at its own
    // size.
    if (pixels.isValid() && !pixels.isEmpty()) {
        reader.setScaledSize(pixels);
        reader.setQuality(100);  // smooth scaling where the reader scales
    }
    QImage image = reader.read();
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    return image;
}

// Each accessor decodes its image once, at the first call, at the image's own size. Initialising a
// function-local static is thread-safe in C++.
#define CORVANE_BRAND_IMAGE(member, resource)                                 \
    const QImage& CorvaneBrandAssets::member() {                              \
        static const QImage image = loadImage(QStringLiteral(resource));      \
        return image;                                                         \
    }

CORVANE_BRAND_IMAGE(plenhartWordmark, "plenhart-white")
CORVANE_BRAND_IMAGE(coreIdle, "corvane-core-idle")
CORVANE_BRAND_IMAGE(coreScan, "corvane-core-scan")
CORVANE_BRAND_IMAGE(metricStorage, "corvane-metric-storage")
CORVANE_BRAND_IMAGE(metricMemory, "corvane-metric-memory")
CORVANE_BRAND_IMAGE(metricCPU, "corvane-metric-cpu")
CORVANE_BRAND_IMAGE(metricGPU, "corvane-metric-gpu")
CORVANE_BRAND_IMAGE(metricFan, "corvane-metric-fan")
CORVANE_BRAND_IMAGE(metricBattery, "corvane-metric-battery")
CORVANE_BRAND_IMAGE(metricNetwork, "corvane-metric-network")
CORVANE_BRAND_IMAGE(metricDevices, "corvane-metric-devices")

#undef CORVANE_BRAND_IMAGE

const QImage& CorvaneBrandAssets::section(AppSection section) {
    // The overview uses the idle core image, so its slot in the table below stays a null image.
    if (section == AppSection::overview) return coreIdle();
    // Built once, holding every other section's image, indexed by the section's value as a number.
    static const std::array<QImage, kAllAppSections.size()> images = [] {
        std::array<QImage, kAllAppSections.size()> table;
        for (AppSection s : kAllAppSections) {
            if (s == AppSection::overview) continue;
            const std::string_view resource = sectionImageResource(s);
            table[static_cast<std::size_t>(s)] =
                loadImage(QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size())));
        }
        return table;
    }();
    return images[static_cast<std::size_t>(section)];
}

namespace {

// The folder set by setDrawnImageCacheFolder. Kept copies are skipped while it isNowhere().
OwnPlace& drawnImageCacheFolder() {
    static OwnPlace place;
    return place;
}

// The kept copy is the image's premultiplied pixels after a short header, read back without
// decoding: "CORVANE-PIXELS-1", then width, height and bytes per line as 32-bit numbers. A file
// of any other size than the header and rows promise is not used.
constexpr char kKeptImageMagic[16] = {'C', 'O', 'R', 'V', 'A', 'N', 'E', '-', 'P', 'I', 'X', 'E', 'L', 'S', '-', '1'};
// 16 bytes of magic plus three 4-byte fields make a 28-byte header.
constexpr qint64 kKeptImageHeader = sizeof kKeptImageMagic + 3 * sizeof(quint32);

bool readFully(int fd, char* into, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, into + done, static_cast<std::size_t>(size - done));
        // A read cut short by a signal is retried. End of file before `size` bytes, or any other
        // error, fails.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// The kept copy `name` in `folder`: read from the folder opened with no link, never through a
// link of that name.
QImage readKeptImage(const OwnFolder& folder, const QString& name, QSize pixels) {
    const fsx::FD file = folder.openFile(name.toStdString());
    if (!file) return {};
    struct stat st {};
    // The size is taken from the same descriptor that is read, so it belongs to the file actually
    // opened.
    if (::fstat(file.get(), &st) != 0) return {};
    char head[kKeptImageHeader];
    if (!readFully(file.get(), head, kKeptImageHeader) ||
        std::memcmp(head, kKeptImageMagic, sizeof kKeptImageMagic) != 0) {
        return {};
    }
    quint32 fields[3];
    std::memcpy(fields, head + sizeof kKeptImageMagic, sizeof fields);
    const auto [width, height, bytesPerLine] = fields;
    // Example: at 96 × 96 a line is 384 bytes and the body 36 864, so the file must be exactly 36
    // 892 bytes. Every check happens before any image is allocated.
    const qint64 body = static_cast<qint64>(bytesPerLine) * height;
    if (QSize(static_cast<int>(width), static_cast<int>(height)) != pixels || bytesPerLine != width * 4 ||
        st.st_size != kKeptImageHeader + body) {
        return {};
    }
    // Straight into the image's rows (a 32-bit image's lines are exactly 4 bytes a pixel): no
    // buffer of the whole file first.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A zero size or a failed allocation gives a null image. The byte count also confirms that the
    // rows have no padding, so one read fills them.
    if (image.isNull() || image.sizeInBytes() != body) return {};
    if (!readFully(file.get(), reinterpret_cast<char*>(image.bits()), body)) return {};
    return image;
}

// Written whole or not at all: a new file in the folder, renamed over the name.
void writeKeptImage(const OwnFolder& folder, const QString& name, const QImage& source) {
    // Converted so the bytes written are in the same format readKeptImage builds.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const quint32 fields[3] = {static_cast<quint32>(image.width()), static_cast<quint32>(image.height()),
                               static_cast<quint32>(image.width() * 4)};
    (void)folder.replace(name.toStdString(), [&](int fd) {
        std::string head(kKeptImageMagic, sizeof kKeptImageMagic);
        head.append(reinterpret_cast<const char*>(fields), sizeof fields);
        if (!fsx::writeAll(fd, head)) return false;
        // Each row is written at exactly width × 4 bytes, leaving out any scan-line padding, to
        // match the line length in the header.
        for (int row = 0; row < image.height(); ++row) {
            const std::string_view line(reinterpret_cast<const char*>(image.constScanLine(row)),
                                        static_cast<std::size_t>(image.width()) * 4);
            if (!fsx::writeAll(fd, line)) return false;
        }
        return true;
    }, 0600);
}

// The kept copies being written; the writes run on Qt's shared pool, which QCoreApplication waits
// for as it ends (a write started without an application is made at once, as before).
class KeptCopyWrites {
public:
    void start(std::function<void()> write) {
        // Without an application, nothing would wait for the pool at exit, so the write runs on
        // the caller's thread.
        if (QCoreApplication::instance() == nullptr) {
            write();
            return;
        }
        {
            const std::lock_guard lock(mutex_);
            // Counted before the task is queued, so wait() cannot return between queueing the task
            // and counting it.
            ++pending_;
        }
        QThreadPool::globalInstance()->start([this, write = std::move(write)] {
            write();
            {
                const std::lock_guard lock(mutex_);
                --pending_;
            }
            // Notified after the lock is released; wait() checks pending_ again under the lock.
            done_.notify_all();
        });
    }

    void wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    int pending_ = 0;
};

KeptCopyWrites& keptCopyWrites() {
    static KeptCopyWrites writes;
    return writes;
}

QFileInfo brandSource(const QString& name) {
    return QFileInfo(QString::fromStdString(AppBundle::resourceBundlePath()) + QLatin1Char('/') + name +
                     QStringLiteral(".png"));
}

// "<name>-<width>x<height>-<file size>-<modification time>.pixels"
QString keptCopyName(const QString& name, QSize pixels, const QFileInfo& original) {
    return QStringLiteral("%1-%2x%3-%4-%5.pixels")
        .arg(name)
        .arg(pixels.width())
        .arg(pixels.height())
        .arg(original.size())
        .arg(original.lastModified().toMSecsSinceEpoch());
}

using DrawnKey = std::tuple<QString, int, int>;  // resource, width and height in pixels

// The kept copies read ahead, handed to drawn() once the thread reading them has ended.
struct KeptCopiesAhead {
    std::future<std::map<DrawnKey, QImage>> reading;
    std::map<DrawnKey, QImage> read;

    std::optional<QImage> take(const DrawnKey& key) {
        // The first take blocks until the read-ahead thread ends, then moves its whole map in. The
        // future is no longer valid after that, so later calls only search the map.
        if (reading.valid()) read = reading.get();
        const auto found = read.find(key);
        if (found == read.end()) return std::nullopt;
        QImage image = std::move(found->second);
        // Each copy is handed out once; after that, drawn() keeps it in its own map.
        read.erase(found);
        return image;
    }
};

KeptCopiesAhead& keptCopiesAhead() {
    static KeptCopiesAhead ahead;
    return ahead;
}

std::map<DrawnKey, QImage> readKeptCopies(const OwnPlace& place, const QStringList& resources) {
    std::map<DrawnKey, QImage> read;
    // Opened without creating it (false): when there is no folder yet, there is nothing to read.
    const std::optional<OwnFolder> folder = place.open(false);
    if (!folder) return read;
    QStringList files;
    for (const std::string& name : folder->names()) {
        if (name.ends_with(".pixels")) files.append(QString::fromStdString(name));
    }
    for (const QString& name : resources) {
        const QFileInfo original = brandSource(name);
        // A resource whose PNG is missing can have no matching copy, because the name includes the
        // PNG's byte count and time.
        if (!original.exists()) continue;
        // Only copies of the current file, named as drawn() would name them.
        for (const QString& file : files) {
            if (!file.startsWith(name + QLatin1Char('-'))) continue;
            // Example: for resource "logo" and file "logo-96x96-1234-5678.pixels", the text after
            // "logo-" up to the next dash is "96x96", which gives 96 × 96.
            const QStringList size = file.mid(name.size() + 1).section(QLatin1Char('-'), 0, 0).split(QLatin1Char('x'));
            if (size.size() != 2) continue;
            const QSize pixels(size[0].toInt(), size[1].toInt());
            // Rebuilding the full name rejects copies of an older PNG (another byte count or
            // time), and also names whose numbers only happen to parse, such as "096x96".
            if (pixels.isEmpty() || keptCopyName(name, pixels, original) != file) continue;
            QImage image = readKeptImage(*folder, file, pixels);
            if (!image.isNull()) read.emplace(DrawnKey(name, pixels.width(), pixels.height()), std::move(image));
        }
    }
    return read;
}

QImage scaledBrandImage(const QString& name, QSize pixels) {
    // Copied, so the write task keeps this place even if the folder is set again meanwhile.
    const OwnPlace place = drawnImageCacheFolder();
    const QFileInfo original = brandSource(name);
    QString kept;
    // With no folder or no PNG, `kept` stays empty and nothing is written.
    if (!place.isNowhere() && original.exists()) {
        kept = keptCopyName(name, pixels, original);
        if (const std::optional<OwnFolder> folder = place.open(false)) {
            QImage image = readKeptImage(*folder, kept, pixels);
            if (!image.isNull()) return image;
        }
    }
    QImage image = CorvaneBrandAssets::loadImage(name, pixels);
    // Only a decode that reached the wanted size is kept; the 1 × 1 fallback of a failed load is
    // not.
    if (!kept.isEmpty() && image.size() == pixels) {
        // Matches every copy of this resource at this size, whatever its byte count and time, e.g.
        // "logo-96x96-". The closing dash keeps "logo-96x960-…" out.
        const QString prefix = QStringLiteral("%1-%2x%3-").arg(name).arg(pixels.width()).arg(pixels.height());
        keptCopyWrites().start([place, prefix, kept, image] {
            // The folder is created if missing (true) only here, when there is something to write.
            const std::optional<OwnFolder> folder = place.open(true);
            if (!folder) return;
            // Copies made from an earlier version of the file go.
            for (const std::string& old : folder->names()) {
                // This also deletes a file already carrying the name `kept`; writeKeptImage then
                // writes it afresh.
                if (QString::fromStdString(old).startsWith(prefix)) (void)folder->remove(old);
            }
            writeKeptImage(*folder, kept, image);
        });
    }
    return image;
}

}  // namespace

void CorvaneBrandAssets::setDrawnImageCacheFolder(const OwnPlace& folder) { drawnImageCacheFolder() = folder; }

void CorvaneBrandAssets::waitForKeptCopies() { keptCopyWrites().wait(); }

void CorvaneBrandAssets::readKeptCopiesAhead(const QStringList& resources) {
    KeptCopiesAhead& ahead = keptCopiesAhead();
    const OwnPlace folder = drawnImageCacheFolder();
    // At most one read-ahead per process: once started, the future stays valid until drawn() takes
    // it.
    if (folder.isNowhere() || ahead.reading.valid()) return;
    try {
        // If the thread cannot be started, `reading` stays invalid, and drawn() falls back to
        // scaledBrandImage.
        ahead.reading = std::async(std::launch::async, [folder, resources] { return readKeptCopies(folder, resources); });
    } catch (const std::system_error&) {
    }
}

QString CorvaneBrandAssets::sectionResource(AppSection section) {
    if (section == AppSection::overview) return QString::fromLatin1(core);
    const std::string_view resource = sectionImageResource(section);
    return QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size()));
}

const QImage& CorvaneBrandAssets::drawn(const QString& resource, QSizeF logical, qreal ratio) {
    // Example: 24 × 24 points at ratio 2 gives 48 × 48 pixels. Ratios below 1 count as 1, and an
    // empty size becomes 1 × 1.
    const QSize pixels = (logical * std::max<qreal>(ratio, 1.0)).toSize().expandedTo(QSize(1, 1));
    // Kept for the life of the process and keyed by pixel size. std::map never moves its elements,
    // so the returned references stay valid.
    static std::map<DrawnKey, QImage> kept;
    const auto key = std::make_tuple(resource, pixels.width(), pixels.height());
    auto found = kept.find(key);
    if (found == kept.end()) {
        std::optional<QImage> readAhead = keptCopiesAhead().take(key);
        QImage decoded = readAhead ? std::move(*readAhead) : scaledBrandImage(resource, pixels);
        // This ratio makes a painter draw the image at its logical size rather than its pixel
        // size.
        decoded.setDevicePixelRatio(std::max<qreal>(ratio, 1.0));
        found = kept.emplace(key, std::move(decoded)).first;
    }
    return found->second;
}

const QImage& CorvaneBrandAssets::navigationIcon(AppSection section) {
    // Drawn 24 points wide, kept at twice that so they are sharp on 2x screens too.
    const std::string_view resource = sidebarIconResource(section);
    // Always 48 × 48 pixels marked with ratio 2, whatever screen the icon is drawn on.
    return drawn(QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size())), QSizeF(24, 24), 2.0);
}

}  // namespace corvane::ui
