#pragma once
// Runs a check in a forked child without privileges: as the user "nobody" when the tests run as
// root (CI does), so permission checks behave as for an ordinary user. The body's return value
// becomes the child's exit status (0..255); -1 reports that the child could not run or died.

#include <functional>

namespace corvane::testing {

int runUnprivileged(const std::function<int()>& body);

}  // namespace corvane::testing
