// Corvane: the graphical application.
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QStringList>
#include <QStyleFactory>

#include <QDir>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/L10n.h"

namespace {

void useMacRoot(const QString& folder) {
    corvane::MacRoot::setCurrent(corvane::MacRoot(QDir(folder).absolutePath().toStdString()));
}

// Reads "--mac-root DIR" and "--language CODE" (also in the "--name=value" form); the rest is
// left to Qt.
void applyArguments(const QStringList& arguments) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        const bool hasNext = i + 1 < arguments.size();
        if (argument == QStringLiteral("--mac-root") && hasNext) {
            useMacRoot(arguments.at(++i));
        } else if (argument.startsWith(QStringLiteral("--mac-root="))) {
            useMacRoot(argument.mid(11));
        } else if (argument == QStringLiteral("--language") && hasNext) {
            corvane::L10n::setPreferredLanguagesOverride({arguments.at(++i).toStdString()});
        } else if (argument.startsWith(QStringLiteral("--language="))) {
            corvane::L10n::setPreferredLanguagesOverride({argument.mid(11).toStdString()});
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationDomain(QStringLiteral("corvane.io"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    applyArguments(QApplication::arguments());

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Corvane"));
    window.setMinimumSize(1080, 720);
    window.resize(1240, 790);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x10, 0x14, 0x1c));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.show();
    QApplication::setQuitOnLastWindowClosed(true);
    return QApplication::exec();
}
