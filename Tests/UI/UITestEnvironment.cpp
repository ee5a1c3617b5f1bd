// One QApplication for every UI test (offscreen), created before the first test runs.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "CorvaneTests_UI";
            static char* argv[] = {name, nullptr};
            application_ = new QApplication(argc, argv);
        }
    }
    void TearDown() override {}

private:
    QApplication* application_ = nullptr;  // deliberately kept until exit
};

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
