/*
 * Checks the condition, then pumps Qt events for at most 5 ms at a time, so that queued signals
 * and timers can make it true before the deadline.
 */
#include "Support/EventLoop.h"

#include <QCoreApplication>

#include <chrono>

namespace corvane::testing {

bool waitUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

}  // namespace corvane::testing
