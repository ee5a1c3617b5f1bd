// A contact sheet of every symbol SVG, drawn at two sizes on the app's dark ink, for review.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int writeSymbolSheet(const QString& bundle, const QString& output) {
    const QDir dir(bundle + "/Symbols");
    const QStringList files = dir.entryList({"*.svg"}, QDir::Files, QDir::Name);
    const int columns = 8, cellW = 150, cellH = 86;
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
            QImage glyph(size * 2, size * 2, QImage::Format_ARGB32_Premultiplied);
            glyph.fill(Qt::transparent);
            {
                QPainter g(&glyph);
                renderer.render(&g, QRectF(0, 0, size * 2, size * 2));
                g.setCompositionMode(QPainter::CompositionMode_SourceIn);
                g.fillRect(glyph.rect(), QColor::fromRgbF(0.933f, 0.957f, 0.945f));
            }
            glyph.setDevicePixelRatio(2);
            p.drawImage(QPointF(x + (size == 40 ? 20 : 90), y + (size == 40 ? 8 : 20)), glyph);
        }
        p.setPen(QColor(130, 155, 157));
        p.drawText(QRect(x + 2, y + 56, cellW - 4, 26), Qt::AlignHCenter | Qt::TextWordWrap, QFileInfo(files[i]).completeBaseName());
    }
    p.end();
    const bool ok = sheet.save(output);
    std::printf("%s %s\n", ok ? "wrote" : "failed", qPrintable(output));
    return ok ? 0 : 1;
}
