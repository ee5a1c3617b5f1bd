#pragma once
// Shared by the screenshot tests: where screenshots are written and a check that a grab is not
// blank. Header only, so only the widget test programs need QtGui.

#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>

namespace corvane::testing {

// <build>/screenshots/<name>, the folder made when missing.
inline QString screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(CORVANE_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

// Number of distinct colours in a coarse sample: a blank or single-colour grab has one or two.
inline int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

}  // namespace corvane::testing
