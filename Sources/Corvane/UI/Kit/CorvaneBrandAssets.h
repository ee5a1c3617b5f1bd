#pragma once
// Brand images from the resource bundle (PNG). Each named image is decoded once, on first use,
// and kept for the life of the process; section images other than the overview's and the
// device status's are decoded anew on each request. A missing or undecodable file gives a
// transparent 1 x 1 image, so layouts keep their frames. Main thread only.

#include <QImage>
#include <QString>

#include "Corvane/Shared/AppSection.h"

namespace corvane::ui {

struct CorvaneBrandAssets {
    static const QImage& plenhartWordmark();
    static const QImage& coreIdle();
    static const QImage& coreScan();
    static const QImage& metricStorage();
    static const QImage& metricMemory();
    static const QImage& metricCPU();
    static const QImage& metricGPU();
    static const QImage& metricFan();
    static const QImage& metricBattery();
    static const QImage& metricNetwork();
    static const QImage& metricDevices();

    // The section's picture: `overview` gives `coreIdle()` itself, `deviceStatus` the cached
    // device status mascot; every other section is read from its file on each call.
    static QImage section(AppSection section);
    // The flat sidebar icon of a section (decoded once).
    static const QImage& navigationIcon(AppSection section);

    // The PNG "<name>.png" of the resource bundle, or the 1 x 1 empty image.
    static QImage loadImage(const QString& name);
};

}  // namespace corvane::ui
