// One QCoreApplication for the whole test program (the model's scanner calls resume on its event
// loop). Texts are looked up in Italian unless a test names another language.
#include <QCoreApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
    new corvane::testing::QtTestEnvironment<QCoreApplication>({.programName = "CorvaneTests_Startup",
                                                               .deleteAtTearDown = true}));

}  // namespace
