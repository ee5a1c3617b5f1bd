// One QApplication (offscreen) for every test of the "Avvio e sistema" screen. Texts are looked up
// in Italian unless a test pins another language.
#include <QApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kPerformanceScreenEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::QtTestEnvironment<QApplication>(
        {.programName = "CorvaneTests_PerformanceScreen", .offscreen = true}));

}  // namespace
