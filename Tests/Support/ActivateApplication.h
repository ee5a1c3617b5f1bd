#pragma once
// For widget test programs: the application becomes active with its first window. Called once
// right after the application is made (QtTestEnvironment's afterCreation), so that no test sees
// a surprise activation and keyboard shortcuts reach the windows under test. Header only, so
// only the widget test programs need QtWidgets.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>

namespace corvane::testing {

inline void activateApplicationOnce() {
    auto* first = new QWidget;  // kept until exit
    first->resize(1, 1);
    first->show();
    QElapsedTimer timer;
    timer.start();
    while (QGuiApplication::applicationState() != Qt::ApplicationActive && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
}

}  // namespace corvane::testing
