#pragma once
// Waiting on the Qt event loop in tests that run model tasks, timers and queued signals on the
// main thread. Main thread only; needs the program's Qt application (QtTestEnvironment.h).

#include <functional>

namespace corvane::testing {

// Pumps the event loop until `condition` holds; false after `seconds` (long enough for a loaded
// two-core machine: a condition that holds ends the wait at once).
bool waitUntil(const std::function<bool()>& condition, double seconds = 30);

}  // namespace corvane::testing
