#pragma once
// Brand images from the resource bundle (PNG). Each image is decoded once, on first use, and
// kept for the life of the process; an image drawn much smaller than its file (the 3016-pixel
// word mark in a 96-point signature, the 512-pixel core in a 34-point mark) is also kept once at
// the size it is drawn, so painting never scales it down again. A missing or undecodable file
// gives a transparent 1 x 1 image, so layouts keep their frames. Main thread only (the read-ahead
// below reads on a thread of its own and hands over through drawn()).

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include "Corvane/Platform/OwnFiles.h"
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

    // The section's picture: `overview` gives `coreIdle()` itself; every other section its own
    // file's image.
    static const QImage& section(AppSection section);
    // The flat sidebar icon of a section, 48 pixels square (drawn at 24 points, sharp at 2x).
    static const QImage& navigationIcon(AppSection section);

    // The PNG "<name>.png" of the resource bundle, or the 1 x 1 empty image; `pixels` (when
    // valid) is the size it is decoded to, smoothly scaled.
    static QImage loadImage(const QString& name, QSize pixels = {});

    // The resource names of the images drawn through drawn().
    static constexpr const char* wordmark = "plenhart-white";
    static constexpr const char* core = "corvane-core-idle";
    // The resource of a section's picture (`overview`: the core).
    static QString sectionResource(AppSection section);

    // The PNG `resource` at `logical` points drawn at `ratio` device pixels a point: made at that
    // pixel size on the first request, the same image afterwards (its device pixel ratio is
    // `ratio`). With a cache folder set, the scaled image is also kept there as plain pixels,
    // named after the size and the source file's size and modification time, so later launches
    // read it without decoding; an unreadable or mismatched copy is made again. The folder is one
    // of Corvane's own (OwnFiles.h): reached with no link, its files read without following one
    // and replaced by renaming a new file over them. The copy is
    // written on Qt's shared thread pool (the application waits for it as it ends): a first
    // launch does not wait for the disk while it draws its first frame.
    static const QImage& drawn(const QString& resource, QSizeF logical, qreal ratio);
    // Returns once every copy drawn() has started writing is written (or has failed).
    static void waitForKeptCopies();
    // Nowhere (the default) keeps nothing.
    static void setDrawnImageCacheFolder(const OwnPlace& folder);
    // Reads the kept copies of `resources` (every size kept for the current file) from the cache
    // folder on a thread of its own; drawn() takes an image from there instead of reading it,
    // waiting for the thread the first time it needs one. For start-up, while the window is built.
    static void readKeptCopiesAhead(const QStringList& resources);
};

}  // namespace corvane::ui
