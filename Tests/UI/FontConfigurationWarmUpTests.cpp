#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGuiApplication>

#include "Corvane/UI/Kit/FontConfigurationWarmUp.h"

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace fontConfigurationWarmUpTests {

// Made while an application already runs (its start-up routines long called), the warm-up still
// ends, and twice over: waiting never hangs on an application start that has already happened.
TEST(FontConfigurationWarmUp, MadeAfterTheApplicationStartedItEndsWithTheFontListReady) {
    ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    FontConfigurationWarmUp warmUp;
    warmUp.wait();
    warmUp.wait();
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

}  // namespace fontConfigurationWarmUpTests
}  // namespace
}  // namespace corvane::ui
