// One QApplication (offscreen) for every test of the files screen. Texts are looked up in
// Italian unless a test pins another language.
#include <QApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kClutterEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::QtTestEnvironment<QApplication>(
        {.programName = "CorvaneTests_ClutterScreen", .offscreen = true}));

}  // namespace
