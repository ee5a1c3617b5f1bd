// Corvane: the graphical application.
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <QStringList>
#include <QStyleFactory>

#include "Corvane/Platform/MacRoot.h"

namespace {

// Reads "--mac-root DIR" (or "--mac-root=DIR"); the rest is left to Qt.
void applyMacRootArgument(const QStringList& arguments) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QStringLiteral("--mac-root") && i + 1 < arguments.size()) {
            corvane::MacRoot::setCurrent(corvane::MacRoot(arguments.at(i + 1).toStdString()));
        } else if (argument.startsWith(QStringLiteral("--mac-root="))) {
            corvane::MacRoot::setCurrent(corvane::MacRoot(argument.mid(11).toStdString()));
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationDomain(QStringLiteral("corvane.io"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    applyMacRootArgument(QApplication::arguments());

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
