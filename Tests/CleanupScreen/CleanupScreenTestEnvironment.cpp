// One QApplication (offscreen) for every test of the cleanup screen, the helper panel and the
// permissions card. Texts are looked up in Italian unless a test pins another language.
#include <gtest/gtest.h>

#include <QApplication>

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
        }
        corvane::L10n::setPreferredLanguagesOverride({"it"});
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new CleanupScreenEnvironment);

}  // namespace
