#pragma once
// Waiting inside the model's main-thread tasks without blocking the event loop:
// - sleepFor(duration, stop): resumes after `duration` on the monotonic clock, or at once with
//   CancellationError when `stop` fires first (also when it has fired already).
// - Completion: a one-shot event that any number of tasks await (wait() returns at once after
//   signal()); the tasks a loop or a lease starts hand one out so that others can await their end.
// Main thread only: stop requests on the tokens given here come from the main thread too, so a
// stop callback never races the timer.

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include <qcoro/qcorotask.h>

namespace corvane {

// A pause of a model task. Throws CancellationError when stopped.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {});

// The sleep the model's device tasks take (injectable: tests pass a fake clock).
using ModelSleep = std::function<QCoro::Task<>(std::chrono::milliseconds, std::stop_token)>;

class Completion {
public:
    Completion();
    // Wakes every waiter (on a later loop turn) and lets later waits return at once.
    void signal();
    bool isSignalled() const;
    QCoro::Task<> wait() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace corvane
