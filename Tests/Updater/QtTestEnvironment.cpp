// One QCoreApplication for the whole test program, so the event loop can run timers, queued
// signals and the engine's worker results; texts are looked up in Italian.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "Corvane/Shared/L10n.h"

namespace {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "CorvaneTests_Updater";
        static char* argv[] = {name, nullptr};
        application_ = new QCoreApplication(argc, argv);
        corvane::L10n::setPreferredLanguagesOverride({"it"});
    }
    void TearDown() override {
        delete application_;
        application_ = nullptr;
    }

private:
    QCoreApplication* application_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
