#pragma once
// Permission checks in tests: CI runs as root, which passes every access check. These helpers run
// a body in a forked child that has dropped to the unprivileged "nobody" user.

#include <functional>

namespace corvane::testing {

inline constexpr unsigned kNobodyID = 65534;

// Runs `body` in a forked child; when the test runs as root the child first switches to nobody
// (groups cleared), otherwise it runs as the tests' own user (so what it must not reach is closed
// to its owner too). Returns the body's result, or -1 when the child could not run it. The body
// must not use gtest assertions (they do not reach the parent); return a code instead.
int runWithoutPrivileges(const std::function<int()>& body);

// True when the process can switch users (tests that need a second user skip otherwise).
bool canDropPrivileges();

}  // namespace corvane::testing
