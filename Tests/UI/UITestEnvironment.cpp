// One QApplication for every UI test (offscreen), created before the first test runs.
#include <QApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::QtTestEnvironment<QApplication>(
        {.programName = "CorvaneTests_UI", .offscreen = true, .italianTexts = false}));

}  // namespace
