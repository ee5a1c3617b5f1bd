// One QCoreApplication for the whole test program, so the event loop can run timers, queued
// signals and the engine's worker results; texts are looked up in Italian.
#include <QCoreApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
    new corvane::testing::QtTestEnvironment<QCoreApplication>({.programName = "CorvaneTests_Updater",
                                                               .deleteAtTearDown = true}));

}  // namespace
