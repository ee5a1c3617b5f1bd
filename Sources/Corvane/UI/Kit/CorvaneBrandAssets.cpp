#include "Corvane/UI/Kit/CorvaneBrandAssets.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

#include "Corvane/Platform/AppBundle.h"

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

QImage scaledBrandImage(const QString& name, QSize pixels) {
    const QString source = QString::fromStdString(AppBundle::resourceBundlePath()) + QLatin1Char('/') + name +
                           QStringLiteral(".png");
    const QString folder = drawnImageCacheFolder();
    const QFileInfo original(source);
    QString kept;
    if (!folder.isEmpty() && original.exists()) {
        kept = QStringLiteral("%1/%2-%3x%4-%5-%6.png")
                   .arg(folder, name)
                   .arg(pixels.width())
                   .arg(pixels.height())
                   .arg(original.size())
                   .arg(original.lastModified().toMSecsSinceEpoch());
        QImageReader reader(kept, "png");
        reader.setAutoDetectImageFormat(false);
        if (QFileInfo::exists(kept) && reader.size() == pixels) {
            QImage image = reader.read();
            if (image.size() == pixels) return image;
        }
    }
    QImage image = CorvaneBrandAssets::loadImage(name, pixels);
    if (!kept.isEmpty() && image.size() == pixels && QDir().mkpath(folder)) {
        // Copies made from an earlier version of the file go.
        QDir dir(folder);
        const QString prefix = QStringLiteral("%1-%2x%3-").arg(name).arg(pixels.width()).arg(pixels.height());
        for (const QString& old : dir.entryList({prefix + QStringLiteral("*.png")}, QDir::Files)) dir.remove(old);
        QSaveFile file(kept);  // written whole or not at all
        if (file.open(QIODevice::WriteOnly) && image.save(&file, "png")) file.commit();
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
    static const std::array<QImage, kAllAppSections.size()> icons = [] {
        std::array<QImage, kAllAppSections.size()> table;
        for (AppSection s : kAllAppSections) {
            const std::string_view resource = sidebarIconResource(s);
            table[static_cast<std::size_t>(s)] =
                loadImage(QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size())));
        }
        return table;
    }();
    return icons[static_cast<std::size_t>(section)];
}

}  // namespace corvane::ui
