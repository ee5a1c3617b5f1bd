// A contact sheet of every symbol SVG, drawn at two sizes on the app's dark ink, for review.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Files are laid out in name order in an 8-column grid of 150x86 cells, and the function returns 0
// only if the PNG saved; with no SVGs the sheet has zero rows, so the save is expected to fail and
// return 1.
int writeSymbolSheet(const QString& bundle, const QString& output) {
    const QDir dir(bundle + "/Symbols");
    const QStringList files = dir.entryList({"*.svg"}, QDir::Files, QDir::Name);
    const int columns = 8, cellW = 150, cellH = 86;
    // Rounds up, so 17 files give (17 + 7) / 8 = 3 rows.
    const int rows = (static_cast<int>(files.size()) + columns - 1) / columns;
    QImage sheet(columns * cellW, rows * cellH, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor::fromRgbF(0.02f, 0.047f, 0.057f));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans");
    font.setPixelSize(9);
    p.setFont(font);
    for (int i = 0; i < files.size(); ++i) {
        const int x = (i % columns) * cellW, y = (i / columns) * cellH;
        QSvgRenderer renderer(dir.filePath(files[i]));
        for (int size : {40, 16}) {
            // The glyph is rendered at twice its size and then tagged with a pixel ratio of 2, so
            // it lands as size×size pixels on the sheet, drawn from twice the samples.
            QImage glyph(size * 2, size * 2, QImage::Format_ARGB32_Premultiplied);
            glyph.fill(Qt::transparent);
            {
                // This painter must end, as its scope does, before the glyph is drawn onto the
                // sheet.
                QPainter g(&glyph);
                renderer.render(&g, QRectF(0, 0, size * 2, size * 2));
                // SourceIn keeps the rendered alpha and replaces every colour with the light ink,
                // so the SVG's own colours never show; it only works after the render.
                g.setCompositionMode(QPainter::CompositionMode_SourceIn);
                g.fillRect(glyph.rect(), QColor::fromRgbF(0.933f, 0.957f, 0.945f));
            }
            glyph.setDevicePixelRatio(2);
            // The 40-pixel glyph sits at (20, 8) in its cell and the 16-pixel one at (90, 20).
            p.drawImage(QPointF(x + (size == 40 ? 20 : 90), y + (size == 40 ? 8 : 20)), glyph);
        }
        p.setPen(QColor(130, 155, 157));
        // The label is the file name minus its last suffix, so "a.b.svg" shows as "a.b".
        p.drawText(QRect(x + 2, y + 56, cellW - 4, 26), Qt::AlignHCenter | Qt::TextWordWrap, QFileInfo(files[i]).completeBaseName());
    }
    p.end();
    const bool ok = sheet.save(output);
    std::printf("%s %s\n", ok ? "wrote" : "failed", qPrintable(output));
    return ok ? 0 : 1;
}

// A contact sheet of the brand PNGs on the app's ink, for review.
int writeBrandSheet(const QString& bundle, const QString& output) {
    // The layout is fixed at 1400x1100, and the function returns 0 only if the save succeeds.
    const QDir dir(bundle);
    QImage sheet(1400, 1100, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor::fromRgbF(0.02f, 0.047f, 0.057f));
    QPainter p(&sheet);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, 400, 400), QImage(dir.filePath("corvane-core-idle.png")));
    p.drawImage(QRectF(400, 0, 400, 400), QImage(dir.filePath("corvane-core-scan.png")));
    p.drawImage(QRectF(820, 20, 560, 104), QImage(dir.filePath("plenhart-white.png")));
    const QStringList sections = dir.entryList({"corvane-section-*.png"}, QDir::Files, QDir::Name);
    for (int i = 0; i < sections.size(); ++i)
        p.drawImage(QRectF((i % 7) * 200, 410 + (i / 7) * 200, 200, 200), QImage(dir.filePath(sections[i])));
    const QStringList icons = dir.entryList({"corvane-nav-*.png"}, QDir::Files, QDir::Name);
    for (int i = 0; i < icons.size(); ++i) {
        p.drawImage(QRectF(20 + i * 70, 830, 64, 64), QImage(dir.filePath(icons[i])));
        // The 24-pixel copy is offset by 20 so it centres under the 64-pixel one.
        p.drawImage(QRectF(20 + i * 70 + 20, 900, 24, 24), QImage(dir.filePath(icons[i])));
    }
    const QStringList metrics = dir.entryList({"corvane-metric-*.png"}, QDir::Files, QDir::Name);
    for (int i = 0; i < metrics.size(); ++i) p.drawImage(QRectF(20 + i * 135, 950, 128, 128), QImage(dir.filePath(metrics[i])));
    p.end();
    return sheet.save(output) ? 0 : 1;
}
