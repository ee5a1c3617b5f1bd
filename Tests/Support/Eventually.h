#pragma once
// Waiting for a condition that another thread or process makes true (a fake tool's line, a
// child's connection), without an event loop: polls every few milliseconds until a generous
// deadline. Header only; any thread.

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::testing {

// True as soon as `condition` holds; false when `seconds` pass first.
inline bool eventually(const std::function<bool()>& condition, double seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace corvane::testing
