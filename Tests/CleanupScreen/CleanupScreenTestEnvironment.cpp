// One QApplication (offscreen) for every test of the cleanup screen, the helper panel and the
// permissions card. Texts are looked up in Italian unless a test pins another language.
#include <QApplication>

#include "Support/ActivateApplication.h"
#include "Support/QtTestEnvironment.h"

namespace {

// The panels re-read on activation: the application is made active once, before any test.
[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new corvane::testing::QtTestEnvironment<QApplication>({.programName = "CorvaneTests_CleanupScreen",
                                                           .offscreen = true,
                                                           .afterCreation = corvane::testing::activateApplicationOnce}));

}  // namespace
