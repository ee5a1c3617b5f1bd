// One QGuiApplication for the whole test program, as in the application: the image decoder's
// readers run on the engines' threads beside it. Without one, Qt adopts each decoding thread on
// its own and its globals may be torn down while they still hold what those threads made.
#include <QGuiApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
    new corvane::testing::QtTestEnvironment<QGuiApplication>({.programName = "CorvaneTests_Files",
                                                              .offscreen = true,
                                                              .italianTexts = false}));

}  // namespace
