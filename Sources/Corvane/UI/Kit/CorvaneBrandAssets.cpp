#include "Corvane/UI/Kit/CorvaneBrandAssets.h"

#include <algorithm>
#include <cstring>
#include <array>
#include <map>
#include <tuple>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include "Corvane/Shared/AppBundle.h"

namespace corvane::ui {

QImage CorvaneBrandAssets::loadImage(const QString& name, QSize pixels) {
    const QString path = QString::fromStdString(AppBundle::resourceBundlePath()) + QLatin1Char('/') + name +
                         QStringLiteral(".png");
    QImageReader reader(path, "png");
    // Ours are PNG files: Qt's own reader, without loading every image plug-in to sniff them.
    reader.setAutoDetectImageFormat(false);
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
    if (section == AppSection::overview) return coreIdle();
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

QString& drawnImageCacheFolder() {
    static QString folder;
    return folder;
}

// The kept copy is the image's premultiplied pixels after a short header, read back without
// decoding: "CORVANE-PIXELS-1", then width, height and bytes per line as 32-bit numbers. A file
// of any other size than the header and rows promise is not used.
constexpr char kKeptImageMagic[16] = {'C', 'O', 'R', 'V', 'A', 'N', 'E', '-', 'P', 'I', 'X', 'E', 'L', 'S', '-', '1'};

QImage readKeptImage(const QString& path, QSize pixels) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    constexpr qint64 header = sizeof kKeptImageMagic + 3 * sizeof(quint32);
    char head[header];
    if (file.read(head, header) != header || std::memcmp(head, kKeptImageMagic, sizeof kKeptImageMagic) != 0) return {};
    quint32 fields[3];
    std::memcpy(fields, head + sizeof kKeptImageMagic, sizeof fields);
    const auto [width, height, bytesPerLine] = fields;
    const qint64 body = static_cast<qint64>(bytesPerLine) * height;
    if (QSize(static_cast<int>(width), static_cast<int>(height)) != pixels || bytesPerLine != width * 4 ||
        file.size() != header + body) {
        return {};
    }
    // Straight into the image's rows (a 32-bit image's lines are exactly 4 bytes a pixel): no
    // buffer of the whole file first.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.sizeInBytes() != body) return {};
    if (file.read(reinterpret_cast<char*>(image.bits()), body) != body) return {};
    return image;
}

void writeKeptImage(const QString& path, const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const quint32 fields[3] = {static_cast<quint32>(image.width()), static_cast<quint32>(image.height()),
                               static_cast<quint32>(image.width() * 4)};
    QSaveFile file(path);  // written whole or not at all
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(kKeptImageMagic, sizeof kKeptImageMagic);
    file.write(reinterpret_cast<const char*>(fields), sizeof fields);
    for (int row = 0; row < image.height(); ++row) {
        file.write(reinterpret_cast<const char*>(image.constScanLine(row)), image.width() * 4);
    }
    file.commit();
}

QImage scaledBrandImage(const QString& name, QSize pixels) {
    const QString source = QString::fromStdString(AppBundle::resourceBundlePath()) + QLatin1Char('/') + name +
                           QStringLiteral(".png");
    const QString folder = drawnImageCacheFolder();
    const QFileInfo original(source);
    QString kept;
    if (!folder.isEmpty() && original.exists()) {
        kept = QStringLiteral("%1/%2-%3x%4-%5-%6.pixels")
                   .arg(folder, name)
                   .arg(pixels.width())
                   .arg(pixels.height())
                   .arg(original.size())
                   .arg(original.lastModified().toMSecsSinceEpoch());
        QImage image = readKeptImage(kept, pixels);
        if (!image.isNull()) return image;
    }
    QImage image = CorvaneBrandAssets::loadImage(name, pixels);
    if (!kept.isEmpty() && image.size() == pixels && QDir().mkpath(folder)) {
        // Copies made from an earlier version of the file go.
        QDir dir(folder);
        const QString prefix = QStringLiteral("%1-%2x%3-").arg(name).arg(pixels.width()).arg(pixels.height());
        for (const QString& old : dir.entryList({prefix + QStringLiteral("*")}, QDir::Files)) dir.remove(old);
        writeKeptImage(kept, image);
    }
    return image;
}

}  // namespace

void CorvaneBrandAssets::setDrawnImageCacheFolder(const QString& folder) { drawnImageCacheFolder() = folder; }

QString CorvaneBrandAssets::sectionResource(AppSection section) {
    if (section == AppSection::overview) return QString::fromLatin1(core);
    const std::string_view resource = sectionImageResource(section);
    return QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size()));
}

const QImage& CorvaneBrandAssets::drawn(const QString& resource, QSizeF logical, qreal ratio) {
    const QSize pixels = (logical * std::max<qreal>(ratio, 1.0)).toSize().expandedTo(QSize(1, 1));
    static std::map<std::tuple<QString, int, int>, QImage> kept;
    const auto key = std::make_tuple(resource, pixels.width(), pixels.height());
    auto found = kept.find(key);
    if (found == kept.end()) {
        QImage decoded = scaledBrandImage(resource, pixels);
        decoded.setDevicePixelRatio(std::max<qreal>(ratio, 1.0));
        found = kept.emplace(key, std::move(decoded)).first;
    }
    return found->second;
}

const QImage& CorvaneBrandAssets::navigationIcon(AppSection section) {
    // Drawn 24 points wide, kept at twice that so they are sharp on 2x screens too.
    const std::string_view resource = sidebarIconResource(section);
    return drawn(QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size())), QSizeF(24, 24), 2.0);
}

}  // namespace corvane::ui
