// One QCoreApplication for the whole test program: the model's tasks resume on its event loop.
// Texts are looked up in Italian unless a test pins another language.
#include <QCoreApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
    new corvane::testing::QtTestEnvironment<QCoreApplication>({.programName = "CorvaneTests_Model",
                                                               .deleteAtTearDown = true}));

}  // namespace
