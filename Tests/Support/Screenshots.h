#pragma once
// Shared by the screenshot tests: where screenshots are written, for people to look at. What a
// test asserts about a screen is measured on the widgets (DrawnText.h), not on the picture.

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

#include "Corvane/UI/Kit/Fonts.h"
#include "Support/TempDir.h"

namespace corvane::testing {

// $CORVANE_SCREENSHOT_DIR when set, else <temp>/corvane-screenshots-<uid>: never the build
// folder, which the user running the tests may not write. Where neither is usable the pictures
// go to a private folder removed when the program ends, and a note says so; the tests' own
// assertions run all the same.
inline QString screenshotFolder() {
    static const QString folder = []() -> QString {
        const QString asked = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        QString kept;
        if (!asked.isEmpty()) {
            QDir().mkpath(asked);
            const QFileInfo info(asked);
            if (info.isDir() && ::access(QFile::encodeName(asked).constData(), W_OK | X_OK) == 0)
                kept = QDir(asked).absolutePath();
        } else {
            kept = QString::fromStdString(userKeptFolder("corvane-screenshots"));
        }
        if (!kept.isEmpty()) return kept;
        static QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/corvane-screenshots-XXXXXX"));
        std::fprintf(stderr, "Screenshots are not kept: %s is not a folder of yours to write in.\n",
                     asked.isEmpty() ? "the temporary folder's corvane-screenshots-<uid>" : qPrintable(asked));
        return scratch.path();
    }();
    return folder;
}

// <screenshot folder>/<font family>/<name>, the folder made when missing: each family the
// screens are drawn in keeps its own pictures.
inline QString screenshotPath(const QString& name) {
    QString family = ui::Fonts::family();
    family.remove(QLatin1Char(' '));
    const QString path = screenshotFolder() + QLatin1Char('/') + family + QLatin1Char('/') + name;
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    return path;
}

}  // namespace corvane::testing
