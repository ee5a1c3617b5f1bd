// One QApplication (offscreen) for every test of the space map screen. Texts are looked up in
// Italian unless a test pins another language.
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "Support/QtTestEnvironment.h"

namespace {

// The application becomes active with its first window; let that happen once, here, so that
// keyboard shortcuts reach the screens under test.
void activateSpaceMapTestsOnce() {
    auto* first = new QWidget;  // kept until exit
    first->resize(1, 1);
    first->show();
    QElapsedTimer timer;
    timer.start();
    while (QGuiApplication::applicationState() != Qt::ApplicationActive && timer.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
}

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::QtTestEnvironment<QApplication>(
        {.programName = "CorvaneTests_SpaceMapScreen", .offscreen = true, .afterCreation = activateSpaceMapTestsOnce}));

}  // namespace
