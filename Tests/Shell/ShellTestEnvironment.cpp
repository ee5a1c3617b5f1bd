// One QApplication for every shell test (offscreen), Italian texts, and motion allowed unless a
// test asks for reduced motion.
#include <gtest/gtest.h>

#include <QApplication>

#include "Corvane/Shared/L10n.h"

namespace {

class ShellEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "CorvaneTests_Shell";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);  // kept until exit
        }
        corvane::L10n::setPreferredLanguagesOverride({"it"});
    }
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);

}  // namespace
