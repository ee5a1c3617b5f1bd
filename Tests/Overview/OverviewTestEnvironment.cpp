// One QApplication (offscreen) for every test of the overview: the model's tasks resume on its
// event loop and the screens draw offscreen. Texts are looked up in Italian unless a test pins
// another language.
#include <QApplication>

#include "Support/ActivateApplication.h"
#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new corvane::testing::QtTestEnvironment<QApplication>({.programName = "CorvaneTests_Overview",
                                                           .offscreen = true,
                                                           .afterCreation = corvane::testing::activateApplicationOnce}));

}  // namespace
