// One QApplication (offscreen) for every test of the cleanup screen, the helper panel and the
// permissions card. Texts are looked up in Italian unless a test pins another language.
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "Support/QtTestEnvironment.h"

namespace {

// The application becomes active with its first window. Let that happen here, once, so that no
// test sees a surprise activation (the panels re-read on activation).
void activateOnce() {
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
        {.programName = "CorvaneTests_CleanupScreen", .offscreen = true, .afterCreation = activateOnce}));

}  // namespace
