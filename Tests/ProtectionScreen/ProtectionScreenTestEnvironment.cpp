// One QApplication (offscreen) for every test of the integrity screen. Texts are looked up in
// Italian unless a test pins another language.
#include <QApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kProtectionScreenEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::QtTestEnvironment<QApplication>(
        {.programName = "CorvaneTests_ProtectionScreen", .offscreen = true}));

}  // namespace
