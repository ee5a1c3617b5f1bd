#include "Corvane/UI/Kit/CorvaneBrandAssets.h"

#include <array>

#include <QImageReader>

#include "Corvane/Shared/AppBundle.h"

namespace corvane::ui {

QImage CorvaneBrandAssets::loadImage(const QString& name) {
    const QString path = QString::fromStdString(AppBundle::resourceBundlePath()) + QLatin1Char('/') + name +
                         QStringLiteral(".png");
    QImageReader reader(path, "png");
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

namespace {

const QImage& deviceStatusMascot() {
    static const QImage image =
        CorvaneBrandAssets::loadImage(QString::fromUtf8(sectionImageResource(AppSection::deviceStatus).data()));
    return image;
}

}  // namespace

QImage CorvaneBrandAssets::section(AppSection section) {
    switch (section) {
    case AppSection::overview:
        return coreIdle();
    case AppSection::deviceStatus:
        return deviceStatusMascot();
    default: {
        const std::string_view resource = sectionImageResource(section);
        return loadImage(QString::fromUtf8(resource.data(), static_cast<qsizetype>(resource.size())));
    }
    }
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
