// One QApplication (offscreen) for every test of the cleanup screen, the helper panel and the
// permissions card. Texts are looked up in Italian unless a test pins another language.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "Corvane/Shared/L10n.h"

namespace {

class CleanupScreenEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "CorvaneTests_CleanupScreen";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // kept until exit
            // The application becomes active with its first window. Let that happen here, once,
            // so that no test sees a surprise activation (the panels re-read on activation).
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
        corvane::L10n::setPreferredLanguagesOverride({"it"});
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new CleanupScreenEnvironment);

}  // namespace
