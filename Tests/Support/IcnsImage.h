#pragma once
// An Apple icon file (.icns) holding one PNG image of a solid colour, as bundles carry their
// icons. Header only, so only the programs that draw need QtGui.

#include <string>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

namespace corvane::testing {

// `side` 128 is stored as "ic07", 256 as "ic08".
inline std::string icnsWithPNG(const QColor& colour, int side = 128) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian(value, bytes.data());
        return bytes;
    };
    const QByteArray type = side >= 256 ? QByteArray("ic08") : QByteArray("ic07");
    const QByteArray entry = type + bigEndian(static_cast<quint32>(8 + png.size())) + png;
    const QByteArray file = QByteArray("icns") + bigEndian(static_cast<quint32>(8 + entry.size())) + entry;
    return file.toStdString();
}

}  // namespace corvane::testing
