// One QApplication (offscreen) for every test of the toolbox, trash tool, iCloud and activity
// screens. Texts are looked up in Italian unless a test pins another language.
#include <QApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kToolboxScreensEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::QtTestEnvironment<QApplication>(
        {.programName = "CorvaneTests_ToolboxScreens", .offscreen = true}));

}  // namespace
