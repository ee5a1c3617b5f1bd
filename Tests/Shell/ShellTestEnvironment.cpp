// One QApplication for every shell test (offscreen), Italian texts, and motion allowed unless a
// test asks for reduced motion.
#include <QApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new corvane::testing::QtTestEnvironment<QApplication>({.programName = "CorvaneTests_Shell", .offscreen = true}));

}  // namespace
