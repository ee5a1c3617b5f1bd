// One QApplication (offscreen) for every test of the applications screens. Texts are looked up in
// Italian unless a test pins another language.
#include <QApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kApplicationsScreenEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::QtTestEnvironment<QApplication>(
        {.programName = "CorvaneTests_ApplicationsScreen", .offscreen = true}));

}  // namespace
