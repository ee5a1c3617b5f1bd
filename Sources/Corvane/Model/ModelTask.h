#pragma once
// How the model's main-thread tasks reach the Qt-free engines.
//
// - blockingTask(work): runs a blocking engine call on the engine thread pool and resumes the
//   awaiting coroutine on the main thread with its value or its exception.
// - nextMainLoopTurn(): resumes on a later turn of the main event loop (a task that must not
//   start before its caller has returned, a change announced one turn later).
// - throwIfStopped(stop): the cancellation check of a task.
// - TaskGroup: children started together and awaited in a fixed order; on a stop the children
//   not yet awaited are cancelled and awaited newest first, so none outlives the group.
//
// g++ 12 destroys some temporaries of a co_await expression twice: an aggregate-initialised
// awaiter and a lambda passed as an argument. So awaiters have a constructor, and a lambda
// handed to blockingTask inside co_await is named first:
//     const auto work = [engine] { return engine->read(); };
//     auto value = co_await blockingTask(work);
//
// Everything here is called on the main thread (the thread of QCoreApplication), except the
// work functions, which run on the pool and must not touch Qt objects of the main thread.

#include <coroutine>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "Corvane/Shared/Error.h"

namespace corvane {

// The pool that runs blocking engine calls. Helper calls may wait for many minutes, so it is
// wider than the machine's cores; the engines serialise their own work where they must.
QThreadPool& engineThreadPool();

// Throws CancellationError when a stop was requested.
inline void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

namespace taskDetail {

// Resumes `handle` on the main thread's event loop.
inline void resumeOnMainLoop(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

template <class R>
struct EngineCallState {
    std::function<R()> work;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

// The awaitable behind blockingTask.
template <class R>
class EngineCall {
public:
    explicit EngineCall(std::function<R()> work) : state_(std::make_shared<EngineCallState<R>>()) {
        state_->work = std::move(work);
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        engineThreadPool().start([state = state_, handle] {
            try {
                if constexpr (std::is_void_v<R>) {
                    state->work();
                    state->value.emplace(true);
                } else {
                    state->value.emplace(state->work());
                }
            } catch (...) {
                state->error = std::current_exception();
            }
            state->work = nullptr;  // captured engines are released on the pool, not later
            resumeOnMainLoop(handle);
        });
    }

    R await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<R>) return std::move(*state_->value);
    }

private:
    std::shared_ptr<EngineCallState<R>> state_;
};

struct NextMainLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { resumeOnMainLoop(handle); }
    void await_resume() const noexcept {}
};

}  // namespace taskDetail

// A task that runs `work()` on the engine pool. `work` is copied into the task, so it may be a
// temporary; it must be safe to run on another thread.
template <class F, class R = std::invoke_result_t<F&>>
QCoro::Task<R> blockingTask(F work) {
    if constexpr (std::is_void_v<R>) {
        co_await taskDetail::EngineCall<void>(std::function<void()>(std::move(work)));
    } else {
        co_return co_await taskDetail::EngineCall<R>(std::function<R()>(std::move(work)));
    }
}

inline taskDetail::NextMainLoopTurn nextMainLoopTurn() { return {}; }

// Children of one task, started together. A child is a QCoro task, which runs as soon as it is
// made; the group only keeps its result until it is taken. Main thread only; the group must
// not be destroyed while a child has not finished (take every child, or cancelAndDrain()).
class TaskGroup {
public:
    template <class T>
    class Child {
    public:
        Child() = default;

    private:
        friend class TaskGroup;
        struct Slot {
            std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
            std::exception_ptr error;
        };
        std::shared_ptr<Slot> slot_;
        std::size_t index_ = 0;
    };

    // Children see a stop of `parent` and a stop of the group.
    explicit TaskGroup(std::stop_token parent = {});
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // The token to hand to every child.
    std::stop_token token() const noexcept { return source_.get_token(); }

    // Keeps a child made with token(). Its value or error is kept until take().
    template <class T>
    Child<T> start(QCoro::Task<T> task) {
        Child<T> child;
        child.slot_ = std::make_shared<typename Child<T>::Slot>();
        child.index_ = children_.size();
        children_.push_back(Entry{capture<T>(std::move(task), child.slot_), false});
        return child;
    }

    // Awaits the child and returns its value or rethrows its error.
    template <class T>
    QCoro::Task<T> take(Child<T> child) {
        auto& entry = children_.at(child.index_);
        entry.taken = true;
        co_await entry.task;
        if (child.slot_->error) std::rethrow_exception(child.slot_->error);
        if constexpr (!std::is_void_v<T>) co_return std::move(*child.slot_->value);
    }

    // Requests a stop, then awaits every child not yet taken, the newest first; their results
    // and errors are dropped.
    QCoro::Task<> cancelAndDrain();

private:
    struct Entry {
        QCoro::Task<> task;
        bool taken = false;
    };

    template <class T>
    static QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<typename Child<T>::Slot> slot) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                slot->value.emplace(true);
            } else {
                slot->value.emplace(co_await task);
            }
        } catch (...) {
            slot->error = std::current_exception();
        }
    }

    std::stop_source source_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> parentLink_;
    std::vector<Entry> children_;
};

}  // namespace corvane
