#pragma once
// Shared by the screenshot tests: where screenshots are written, for people to look at. What a
// test asserts about a screen is measured on the widgets (DrawnText.h), not on the picture.

#include <QDir>
#include <QImage>
#include <QString>

namespace corvane::testing {

// <build>/screenshots/<name>, the folder made when missing.
inline QString screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(CORVANE_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

}  // namespace corvane::testing
