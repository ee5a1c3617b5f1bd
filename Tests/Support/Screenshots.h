#pragma once
// Shared by the screenshot tests: where screenshots are written, for people to look at. What a
// test asserts about a screen is measured on the widgets (DrawnText.h), not on the picture.

#include <QDir>
#include <QImage>
#include <QString>

#include "Corvane/UI/Kit/Fonts.h"

namespace corvane::testing {

// <build>/screenshots/<font family>/<name>, the folder made when missing: each family the
// screens are drawn in keeps its own pictures.
inline QString screenshotPath(const QString& name) {
    QString family = ui::Fonts::family();
    family.remove(QLatin1Char(' '));
    const QString path = QStringLiteral(CORVANE_BINARY_DIR) + QStringLiteral("/screenshots/") + family + QLatin1Char('/') + name;
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    return path;
}

}  // namespace corvane::testing
