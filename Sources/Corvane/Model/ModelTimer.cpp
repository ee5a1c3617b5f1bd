#include "Corvane/Model/ModelTimer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include "Corvane/Model/ModelTask.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

namespace {

// One pause: whichever of the timer and the stop comes first resumes the task, once, from the
// event loop (never from inside the timer's signal or the stop request).
struct Pause {
    std::coroutine_handle<> handle;
    std::unique_ptr<QTimer> timer;
    bool finished = false;
    bool cancelled = false;

    static void finish(const std::shared_ptr<Pause>& pause, bool cancelled) {
        if (pause->finished) return;
        pause->finished = true;
        pause->cancelled = cancelled;
        taskDetail::resumeOnMainLoop(pause->handle);
    }
};

class PauseAwaiter {
public:
    PauseAwaiter(std::chrono::milliseconds duration, std::stop_token stop)
        : duration_(duration), stop_(std::move(stop)), pause_(std::make_shared<Pause>()) {}

    bool await_ready() const noexcept { return stop_.stop_requested(); }

    void await_suspend(std::coroutine_handle<> handle) {
        pause_->handle = handle;
        pause_->timer = std::make_unique<QTimer>();
        pause_->timer->setSingleShot(true);
        pause_->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(pause_->timer.get(), &QTimer::timeout, [weak = std::weak_ptr<Pause>(pause_)] {
            if (const auto pause = weak.lock()) Pause::finish(pause, false);
        });
        pause_->timer->start(static_cast<int>(std::max<std::int64_t>(0, duration_.count())));
        callback_ = std::make_unique<std::stop_callback<std::function<void()>>>(
            stop_, std::function<void()>([pause = pause_] { Pause::finish(pause, true); }));
    }

    // True when the stop came first. (The caller throws after the co_await: an exception thrown
    // here would still be in flight while the awaiter is destroyed.)
    bool await_resume() {
        callback_.reset();
        pause_->timer.reset();
        return !pause_->handle || pause_->cancelled;
    }

private:
    std::chrono::milliseconds duration_;
    std::stop_token stop_;
    std::shared_ptr<Pause> pause_;
    // Movable: the task may move the awaiter before it suspends.
    std::unique_ptr<std::stop_callback<std::function<void()>>> callback_;
};

}  // namespace

QCoro::Task<> sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    const bool stopped = co_await PauseAwaiter(duration, std::move(stop));
    if (stopped) throw CancellationError();
}

struct Completion::State {
    bool signalled = false;
    std::vector<std::coroutine_handle<>> waiters;
};

namespace {

class CompletionAwaiter {
public:
    explicit CompletionAwaiter(std::shared_ptr<Completion::State> state) : state_(std::move(state)) {}
    bool await_ready() const noexcept { return state_->signalled; }
    void await_suspend(std::coroutine_handle<> handle) { state_->waiters.push_back(handle); }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<Completion::State> state_;
};

}  // namespace

Completion::Completion() : state_(std::make_shared<State>()) {}

void Completion::signal() {
    if (state_->signalled) return;
    state_->signalled = true;
    for (const auto handle : std::exchange(state_->waiters, {})) taskDetail::resumeOnMainLoop(handle);
}

bool Completion::isSignalled() const { return state_->signalled; }

QCoro::Task<> Completion::wait() const {
    co_await CompletionAwaiter(state_);
}

}  // namespace corvane
