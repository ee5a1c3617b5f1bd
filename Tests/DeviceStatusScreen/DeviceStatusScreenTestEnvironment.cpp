// One QApplication (offscreen) for every test of the device status screens. Texts are looked up
// in Italian unless a test pins another language.
#include <QApplication>

#include "Support/QtTestEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kDeviceStatusScreenEnvironment =
    ::testing::AddGlobalTestEnvironment(new corvane::testing::QtTestEnvironment<QApplication>(
        {.programName = "CorvaneTests_DeviceStatusScreen", .offscreen = true}));

}  // namespace
