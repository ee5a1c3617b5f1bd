#pragma once
// The one table of symbol names (the platform's symbol vocabulary, "trash.fill", "checkmark" …)
// to Corvane's own icons: SVG files in the resource bundle's "Symbols" folder, drawn in one
// style on a 24 x 24 grid and tinted at draw time. An unknown name, or a file that does not
// load, draws a neutral dotted ring instead; nothing fails. Main thread only (renderers and
// pixmaps are cached per process).

#include <vector>

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace corvane::ui {

struct Symbols {
    // Every name the screens use, sorted.
    static const std::vector<QString>& names();
    static bool contains(const QString& name);

    // The SVG file of a known name (it may be missing on disk); empty for an unknown name.
    static QString filePath(const QString& name);
    // True when the name is known and its file parses as SVG.
    static bool loads(const QString& name);

    // The glyph box for a symbol set in a text of `pointSize` (the platform's symbols are a
    // little taller than the type size).
    static qreal glyphSize(qreal pointSize) { return pointSize * 1.28; }

    // Draws the symbol tinted with `color`, fitted into `rect`.
    static void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
    // A square pixmap of `size` device-independent pixels at `devicePixelRatio`.
    static QPixmap pixmap(const QString& name, qreal size, const QColor& color, qreal devicePixelRatio = 2.0);
    static QIcon icon(const QString& name, const QColor& color);
};

}  // namespace corvane::ui
