#include "Corvane/UI/Shell/MainWindow.h"

#include <QCloseEvent>
#include <QTimer>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Kit/CorvaneTheme.h"
#include "Corvane/UI/Kit/MotionBackdrop.h"
#include "Corvane/UI/Shell/RootView.h"

namespace corvane::ui {

MainWindow::MainWindow(AppModel&, RootView* content, QWidget* parent) : QMainWindow(parent), root_(content) {
    setObjectName(QString::fromLatin1(identifier));
    setWindowTitle(QString::fromStdString(L10n::tr("Corvane")));
    setMinimumSize(1080, 720);
    resize(1240, 790);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, CorvaneTheme::ink());
    setPalette(palette);
    setCentralWidget(root_);
    // The backdrop is the bottom layer: its first paint starts the first frame.
    root_->backdrop()->installEventFilter(this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

void MainWindow::setVisible(bool visible) {
    // Its backing store's pages are mapped while the window is polished and laid out.
    if (visible && !testAttribute(Qt::WA_WState_Created)) {
        create();  // as showing would, first
        storeWarmUp_.start(this);
    }
    QMainWindow::setVisible(visible);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // After the content has appeared, as a task of the window would start.
    QTimer::singleShot(0, this, [this] { emit firstShown(); });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!painted_ && event->type() == QEvent::Paint && watched == root_->backdrop()) {
        painted_ = true;
        storeWarmUp_.wait();  // long done by now: the thread ends with the first frame
        // Announced after this paint event has been handled.
        QTimer::singleShot(0, this, [this] { emit firstPainted(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace corvane::ui
