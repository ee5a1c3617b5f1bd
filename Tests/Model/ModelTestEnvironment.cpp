// One QCoreApplication for the whole test program: the model's tasks resume on its event loop.
// Texts are looked up in Italian unless a test pins another language.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "Corvane/Shared/L10n.h"

namespace {

class ModelTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "CorvaneTests_Model";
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
    ::testing::AddGlobalTestEnvironment(new ModelTestEnvironment);

}  // namespace
