#pragma once
// Runs a check in a forked child without privileges: as the user "nobody" when the tests run as
// root (CI does), so permission checks behave as for an ordinary user; as the tests' own user
// otherwise. A test of what this user cannot read or write therefore closes it to its owner too
// (mode 0, or no write bit), which holds for nobody and for an ordinary owner alike. The body's
// return value becomes the child's exit status (0..255); -1 reports that the child could not run
// or died.

#include <functional>

namespace corvane::testing {

int runUnprivileged(const std::function<int()>& body);

}  // namespace corvane::testing
