/*
 * Maps symbol names to SVG files in the resource bundle and turns them into tinted pixmaps. The
 * name table is sorted once so that contains() can binary-search it, and filePath answers only for
 * known names. renderer() parses each file once and keeps the result for the process's life,
 * keeping a null for a failure too. pixmap() renders through it, or draws the dotted fallback, and
 * stores the tinted result in QPixmapCache. paint() and icon() call pixmap(), choosing the pixel
 * density and the sizes.
 */
#include "Corvane/UI/Kit/Symbols.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include "Corvane/Shared/AppBundle.h"

namespace corvane::ui {

namespace {

// Every symbol name used by the screens. The art generator (scripts/art) draws one SVG for each.
const std::vector<QString>& table() {
    // Built on first call as a function-local static and then sorted, since binary_search in
    // contains() needs sorted order and the listed order need not be.
    static const std::vector<QString> names = [] {
        std::vector<QString> list{
            "airpodspro",
            "app.badge.clock",
            "app.dashed",
            "app.fill",
            "app",
            "arrow.clockwise",
            "arrow.down.app.fill",
            "arrow.down.circle.fill",
            "arrow.down.circle",
            "arrow.down.doc.fill",
            "arrow.down.to.line.compact",
            "arrow.down.to.line",
            "arrow.right",
            "arrow.triangle.2.circlepath",
            "arrow.up.arrow.down",
            "arrow.up.right",
            "arrow.uturn.backward.circle.fill",
            "arrow.uturn.backward",
            "birthday.cake",
            "bolt.fill",
            "brain.head.profile.fill",
            "character.bubble",
            "chart.bar.doc.horizontal",
            "checklist",
            "checkmark.circle.fill",
            "checkmark.circle",
            "checkmark.seal.fill",
            "checkmark.seal",
            "checkmark.shield.fill",
            "checkmark.shield",
            "checkmark.square.fill",
            "checkmark",
            "chevron.down",
            "chevron.left",
            "chevron.right",
            "chevron.up",
            "circle.dotted",
            "circle.hexagongrid.fill",
            "circle",
            "clock.arrow.circlepath",
            "clock.badge.checkmark",
            "clock",
            "cpu.fill",
            "desktopcomputer",
            "display",
            "doc.badge.clock",
            "doc.fill",
            "doc.on.doc.fill",
            "doc",
            "doc.text.fill",
            "doc.text.magnifyingglass",
            "doc.text",
            "dot.radiowaves.left.and.right",
            "eject",
            "ellipsis.circle",
            "ellipsis",
            "envelope.badge.fill",
            "envelope",
            "exclamationmark.circle.fill",
            "exclamationmark.circle",
            "exclamationmark.shield.fill",
            "exclamationmark",
            "exclamationmark.triangle.fill",
            "exclamationmark.triangle",
            "externaldrive.badge.minus",
            "externaldrive.fill",
            "externaldrive",
            "eye.fill",
            "eye.slash",
            "flame.fill",
            "folder.badge.plus",
            "folder.fill",
            "folder",
            "gearshape.2.fill",
            "gearshape",
            "globe.badge.chevron.backward",
            "hammer.fill",
            "hand.raised.fill",
            "hand.raised.fingers.spread.fill",
            "hand.raised",
            "house.fill",
            "house",
            "icloud.and.arrow.down.fill",
            "icloud.and.arrow.up",
            "icloud.fill",
            "icloud",
            "info.circle",
            "internaldrive",
            "key.fill",
            "line.3.horizontal.decrease",
            "list.bullet.rectangle",
            "lock.app.dashed",
            "lock.circle",
            "lock.fill",
            "lock.open",
            "lock.shield.fill",
            "lock.shield",
            "lock.slash",
            "lock",
            "magnifyingglass.circle.fill",
            "magnifyingglass",
            "memorychip.fill",
            "mic.fill",
            "minus.circle.fill",
            "minus.square.fill",
            "network.badge.shield.half.filled",
            "network",
            "number",
            "person.crop.circle.badge.questionmark",
            "photo.on.rectangle.angled",
            "photo.stack.fill",
            "photo.stack",
            "photo",
            "power",
            "progress.indicator",
            "puzzlepiece.extension.fill",
            "questionmark.circle",
            "rectangle.stack.badge.minus",
            "rectangle.stack",
            "ruler.fill",
            "safari",
            "scope",
            "server.rack",
            "shield.lefthalf.filled",
            "shippingbox.fill",
            "shippingbox",
            "signature",
            "sparkles",
            "speaker.slash.fill",
            "speaker.wave.2.fill",
            "speedometer",
            "square.grid.2x2.fill",
            "square.grid.2x2",
            "square.on.square.dashed",
            "square.on.square",
            "square.stack.3d.up",
            "square",
            "stethoscope",
            "stop.fill",
            "switch.2",
            "text.cursor",
            "textformat",
            "trash.fill",
            "trash.slash.fill",
            "trash.slash",
            "trash",
            "video.fill",
            "waveform.path.ecg.rectangle.fill",
            "waveform.path.ecg.rectangle",
            "waveform",
            "wifi.exclamationmark",
            "wifi.slash",
            "wifi",
            "wrench.and.screwdriver.fill",
            "xmark.circle.fill",
            "xmark.octagon",
            "xmark.shield.fill",
            "xmark",
        };
        std::sort(list.begin(), list.end());
        return list;
    }();
    return names;
}

// Parsed renderers by name; nullptr remembers a file that is missing or does not parse.
QSvgRenderer* renderer(const QString& name) {
    // Entries are never evicted, so each name is parsed at most once per process.
    static std::unordered_map<QString, std::unique_ptr<QSvgRenderer>> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        std::unique_ptr<QSvgRenderer> loaded;
        const QString path = Symbols::filePath(name);
        // Unknown names give an empty path, so they are cached as null without touching the disk.
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            loaded = std::make_unique<QSvgRenderer>(path);
            // A file that exists but does not parse is also kept as null, so loads() reports false
            // and pixmap() draws the fallback without reading the file again.
            if (!loaded->isValid()) loaded.reset();
        }
        it = cache.emplace(name, std::move(loaded)).first;
    }
    return it->second.get();
}

// The neutral glyph: a ring of dots, recognisably "some symbol" without claiming a meaning.
void paintFallback(QPainter& painter, const QRectF& rect, const QColor& color) {
    // Save and restore keep the pen, brush and hint changes from reaching the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // One unit is a twenty-fourth of the box, the icons' grid: in a 24-pixel box, twelve dots of
    // radius 1.15 sit 30° apart on a circle of radius 8.6.
    const qreal unit = std::min(rect.width(), rect.height()) / 24.0;
    const QPointF centre = rect.center();
    for (int i = 0; i < 12; ++i) {
        const qreal angle = i * M_PI / 6.0;
        painter.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle)) * (8.6 * unit), 1.15 * unit, 1.15 * unit);
    }
    painter.restore();
}

}  // namespace

const std::vector<QString>& Symbols::names() { return table(); }

// binary_search relies on table() being sorted.
bool Symbols::contains(const QString& name) {
    const auto& list = table();
    return std::binary_search(list.begin(), list.end(), name);
}

QString Symbols::filePath(const QString& name) {
    if (!contains(name)) return {};
    return QString::fromStdString(AppBundle::resourceBundlePath()) + QStringLiteral("/Symbols/") + name +
           QStringLiteral(".svg");
}

// Goes through the renderer cache, so the first ask parses the file.
bool Symbols::loads(const QString& name) { return renderer(name) != nullptr; }

QPixmap Symbols::pixmap(const QString& name, qreal size, const QColor& color, qreal devicePixelRatio) {
    // Rounded to whole device pixels, with a floor of 1: size 12 at ratio 2 gives a 24-pixel
    // square.
    const int pixels = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    // The key holds the name, the pixel size and the colour as 8 hex digits of ARGB, so each tint
    // and size is cached on its own.
    const QString key = QStringLiteral("corvane-symbol:%1:%2:%3").arg(name).arg(pixels).arg(color.rgba(), 8, 16);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;

    // Filled transparent so every area the drawing does not cover stays see-through.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, pixels, pixels);
        if (QSvgRenderer* svg = renderer(name)) {
            svg->render(&painter, box);
            // Tint: keep the drawing's coverage, take the colour.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(box, color);
        } else {
            paintFallback(painter, box, color);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    // With the ratio set, the pixmap draws at `size` logical pixels while holding `pixels` device
    // pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, result);
    return result;
}

void Symbols::paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
    // For an empty rect nothing is drawn and no pixmap is made.
    if (rect.isEmpty()) return;
    const qreal side = std::min(rect.width(), rect.height());
    qreal ratio = 1.0;
    if (painter.device()) ratio = painter.device()->devicePixelRatioF();
    // The square root of the transform's determinant is its scale: a painter scaled by 2 has
    // determinant 4, giving 2.
    const qreal scale = std::sqrt(std::abs(painter.worldTransform().determinant()));
    // Scales below 1 count as 1. With ratio 2 and scale 1.5 the density is 3, so a 10-pixel side
    // renders 30 device pixels and stays sharp once drawn.
    const QPixmap glyph = pixmap(name, side, color, std::max<qreal>(1.0, ratio * std::max<qreal>(scale, 1.0)));
    // A square of the shorter side, centred in rect, so a wide rect does not stretch the symbol.
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // The source is the whole pixmap in device pixels; drawPixmap scales it into the logical
    // target.
    painter.drawPixmap(target, glyph, QRectF(QPointF(0, 0), QSizeF(glyph.size())));
}

QIcon Symbols::icon(const QString& name, const QColor& color) {
    QIcon icon;
    // Four fixed sizes at ratio 1, so QIcon can pick the nearest one for whatever size it is asked
    // for.
    for (qreal size : {16.0, 24.0, 32.0, 48.0}) icon.addPixmap(pixmap(name, size, color, 1.0));
    return icon;
}

}  // namespace corvane::ui
