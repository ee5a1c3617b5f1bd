#pragma once
// Application icons of the space map's items, read from disk off the main thread.
//
// SpaceMapApplicationIcons is the one serial loader: a single low-priority thread runs one load
// at a time and keeps the rendered icons (128 x 128 pixels) in a cache of 192 entries keyed by
// the map revision's text followed by the path, so a new map reads each bundle again. A load
// checks the path without following links (a folder, not dataless), reads the bundle's
// Contents/Info.plist (it needs a bundle identifier) and the icon file it names
// (CFBundleIconFile, else CFBundleIconName; ".icns" added unless present; only inside
// Contents/Resources), both reached as ApplicationIconFiles says (no link followed, regular
// files only) and refused above 8 MiB, and decodes the icon from its descriptor with the one
// bounded reader of pictures from outside, on the loader's thread. A bundle without a
// usable icon of its own (none named, missing, or refused by the reader) shows the item's symbol:
// nothing of it goes to the desktop's icon provider, which would read the refused file itself.
// Failures give no image and are not cached, so a later request tries again.
//
// SpaceMapItemIcon is the widget that shows an item's symbol until the image for exactly its
// request has arrived; SpaceMapIconImages does the same for painted items (bubbles, list rows)
// of one screen. Both are main-thread only and never show an image loaded for another request.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

#include <QCache>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QThreadPool>
#include <QWidget>

#include "Corvane/UI/SpaceMap/SpaceMapPresenter.h"

class QPainter;

namespace corvane {
class PlistValue;
}

namespace corvane::ui {

class SpaceMapApplicationIcons {
public:
    static constexpr int cacheLimit = 192;
    static constexpr int renderSide = 128;
    static constexpr std::size_t maximumFileBytes = std::size_t{8} << 20;

    // What a load found: a rendered image, a bundle without a usable icon of its own (the
    // symbol stands in), or nothing.
    struct Result {
        enum class Kind { image, placeholder, none };
        Kind kind = Kind::none;
        QImage image;
    };

    // One load's cancellation: a cancelled load delivers nothing, and its decode stops where it is.
    class Ticket {
    public:
        void cancel() noexcept { cancelled_.request_stop(); }
        bool cancelled() const noexcept { return cancelled_.stop_requested(); }
        std::stop_token token() const noexcept { return cancelled_.get_token(); }

    private:
        std::stop_source cancelled_;
    };

    static SpaceMapApplicationIcons& shared();

    SpaceMapApplicationIcons();
    ~SpaceMapApplicationIcons();
    SpaceMapApplicationIcons(const SpaceMapApplicationIcons&) = delete;
    SpaceMapApplicationIcons& operator=(const SpaceMapApplicationIcons&) = delete;

    // Queues a load; `done` runs later on the main thread with the image (null for none), unless
    // the ticket was cancelled or `context` was destroyed meanwhile.
    std::shared_ptr<Ticket> load(const SpaceMapIconRequest& request, QObject* context,
                                 std::function<void(const QImage&)> done);

    // The load itself on the calling thread (the loader's thread runs it; tests call it).
    Result icon(const SpaceMapIconRequest& request, const Ticket* ticket = nullptr);

    // The icon file a bundle's Info.plist names, ".icns" added when missing; none for no name, an
    // empty one or one with a "/".
    static std::optional<std::string> iconFileName(const PlistValue& info);

    bool isCached(const SpaceMapIconRequest& request) const;
    int cachedCount() const;
    // Loads that reached the disk (tests).
    int diskReads() const noexcept { return diskReads_.load(); }
    // Waits until every queued load has run (tests).
    void waitForIdle();

private:
    Result readBundle(const SpaceMapIconRequest& request, std::stop_token stop);

    QThreadPool pool_;
    mutable std::mutex cacheMutex_;
    QCache<QString, QImage> cache_{cacheLimit};
    std::atomic<int> diskReads_{0};
};

// Draws `image` fitted into `rect` when given, else the symbol in `color`.
void paintSpaceItemIcon(QPainter& painter, const QRectF& rect, const QString& symbol, const QImage* image,
                        const QColor& color);

class SpaceMapItemIcon : public QWidget {
    Q_OBJECT
public:
    SpaceMapItemIcon(const QString& symbol, std::optional<SpaceMapIconRequest> application, qreal size,
                     QWidget* parent = nullptr);
    ~SpaceMapItemIcon() override;

    void setItem(const QString& symbol, std::optional<SpaceMapIconRequest> application);
    void setColor(const QColor& color);
    QString symbol() const { return symbol_; }
    const std::optional<SpaceMapIconRequest>& application() const { return application_; }
    // True while the application's own image is shown.
    bool showsApplicationImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startLoad();

    QString symbol_;
    std::optional<SpaceMapIconRequest> application_;
    qreal size_;
    QColor color_;
    // The last image loaded and the request it was loaded for.
    std::optional<std::pair<SpaceMapIconRequest, QImage>> loaded_;
    std::shared_ptr<SpaceMapApplicationIcons::Ticket> ticket_;
};

class SpaceMapIconImages : public QObject {
    Q_OBJECT
public:
    explicit SpaceMapIconImages(QObject* parent = nullptr);
    ~SpaceMapIconImages() override;

    // The image loaded for exactly this request, or null; the first ask starts its load.
    const QImage* image(const SpaceMapIconRequest& request);
    // Cancels every load and forgets every image (a new map).
    void clear();

signals:
    void imageLoaded();

private:
    struct Entry {
        std::shared_ptr<SpaceMapApplicationIcons::Ticket> ticket;
        std::optional<QImage> image;  // set when the load came back (null image: none)
    };
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace corvane::ui
