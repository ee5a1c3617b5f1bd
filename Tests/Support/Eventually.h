#pragma once
// Waiting for a condition that another thread or process makes true (a fake tool's line, a
// child's connection), without an event loop: polls every few milliseconds until a generous
// deadline, long enough for a loaded two-core machine. Header only; any thread.

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::testing {

// True as soon as `condition` holds; false when `seconds` pass first.
inline bool eventually(const std::function<bool()>& condition, double seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace corvane::testing
