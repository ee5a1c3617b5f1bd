#pragma once
// Bounded parallel work whose results come back in the order the work finishes.
//
// - ClosableQueue<T>: a thread-safe stream. Producers push and finally close; a consumer's pop
//   waits for the next element and gives nullopt once the queue is closed and drained (or when
//   its stop token is requested).
// - CompletionOrderedTasks<R>: the caller starts tasks (each on a thread of its own while it
//   runs, handed a stop token; a thread that finished a task takes the next) and takes their
//   results one at a time, first finished first. The caller decides
//   after each result whether to start more, so launching rules stay with the caller. The
//   destructor cancels and joins whatever is still running.
// - CompletionOrderedWork::compactMap: at most N transforms of a stream's elements at once,
//   the present values in finishing order; a stop request cancels the running transforms,
//   waits for them and returns the values gathered before it.
//
// Ownership: a CompletionOrderedTasks belongs to the thread that starts tasks and takes results
// (start/next are for that one thread; cancelAll for any); the tasks run on threads the object keeps
// until its destruction, which joins them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

template <typename T>
class ClosableQueue {
public:
    // False (and the element dropped) once the queue is closed.
    bool push(T element) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            elements_.push_back(std::move(element));
        }
        changed_.notify_one();
        return true;
    }

    // No further elements; consumers drain what is there, then get nullopt.
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }

    // The next element; nullopt when closed and drained, or when `stop` is requested first.
    std::optional<T> pop(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, stop, [this] { return !elements_.empty() || closed_; });
        if (elements_.empty()) return std::nullopt;
        T element = std::move(elements_.front());
        elements_.pop_front();
        return element;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> elements_;
    bool closed_ = false;
};

template <typename Result>
class CompletionOrderedTasks {
public:
    using Work = std::function<Result(std::stop_token)>;

    CompletionOrderedTasks() = default;
    CompletionOrderedTasks(const CompletionOrderedTasks&) = delete;
    CompletionOrderedTasks& operator=(const CompletionOrderedTasks&) = delete;
    ~CompletionOrderedTasks() {
        cancelAll();
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

    // Starts `work` on a thread of its own: one whose task is done and whose result was handed
    // over, or a new one (on the calling thread, before returning, when no thread can be had).
    // Its token is requested by cancelAll().
    void start(Work work) {
        std::unique_lock lock(mutex_);
        ++running_;
        waiting_.push_back(std::move(work));
        if (threads_.size() - busy_ >= waiting_.size()) {
            // A thread not running a task (waiting, finishing one or not started yet) takes it:
            // a search of many short tasks would spend more on starting threads than on its work.
            wake_.notify_one();
            return;
        }
        try {
            threads_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            Work onThisThread = std::move(waiting_.back());
            waiting_.pop_back();
            run(std::move(onThisThread), lock);
        }
    }

    // The result of the next task to finish (waiting for it); nullopt when no task is left whose
    // result has not been taken. A task's work (and what it holds) is gone once its result is.
    std::optional<Result> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !finished_.empty() || running_ == 0; });
        if (finished_.empty()) return std::nullopt;
        std::optional<Result> result(std::move(finished_.front()));
        finished_.pop_front();
        --running_;
        return result;
    }

    // Requests the stop token of every started task, running or still to start. Any thread.
    void cancelAll() { stopSource_.request_stop(); }
    bool cancelled() const noexcept { return stopSource_.stop_requested(); }

    // Tasks started whose result has not been taken yet.
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    // A thread's loop: the waiting tasks one after another, until the object goes.
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return !waiting_.empty() || closing_; });
            if (waiting_.empty()) return;
            Work work = std::move(waiting_.front());
            waiting_.pop_front();
            ++busy_;
            run(std::move(work), lock);
            --busy_;  // still under the lock its result was handed over with
        }
    }

    // Runs one task outside the lock (held before and after) and hands its result over; the work
    // and what it holds are gone before the result is.
    void run(Work work, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        Result result = work(stopSource_.get_token());
        work = nullptr;
        lock.lock();
        finished_.push_back(std::move(result));
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;  // a result came
    std::condition_variable wake_;     // a task waits, or the object goes
    std::stop_source stopSource_;
    std::vector<std::thread> threads_;
    std::deque<Work> waiting_;
    std::deque<Result> finished_;
    std::size_t running_ = 0;  // started, result not taken
    std::size_t busy_ = 0;     // threads running a task
    bool closing_ = false;
};

namespace CompletionOrderedWork {

// Applies `transform` to the elements of `stream`, at most `maximumConcurrentTasks` at once,
// and returns the present values in the order the transforms finished. A bound of 0 (or less)
// starts nothing and reads nothing. When `stop` is requested: no further element is read, the
// running transforms see their token requested at once, and once every started transform has ended the
// values gathered before the stop are returned (those of the cancelled ones are dropped).
template <typename Element, typename Value>
std::vector<Value> compactMap(ClosableQueue<Element>& stream, int maximumConcurrentTasks,
                              const std::function<std::optional<Value>(Element, std::stop_token)>& transform,
                              std::stop_token stop = {}) {
    std::vector<Value> values;
    if (maximumConcurrentTasks <= 0) return values;
    CompletionOrderedTasks<std::optional<Value>> tasks;
    // The running transforms see a stop at once, not once one of them has ended on its own.
    std::stop_callback cancelRunning(stop, [&tasks] { tasks.cancelAll(); });
    const auto startNext = [&]() {
        if (stop.stop_requested()) return false;
        std::optional<Element> element = stream.pop(stop);
        if (!element) return false;
        tasks.start([&transform, element = std::move(*element)](std::stop_token token) mutable {
            return transform(std::move(element), token);
        });
        return true;
    };

    for (int started = 0; started < maximumConcurrentTasks && startNext(); ++started) {
    }
    while (auto finished = tasks.next()) {
        if (*finished) values.push_back(std::move(**finished));
        if (stop.stop_requested()) break;
        startNext();
    }
    if (stop.stop_requested()) {
        tasks.cancelAll();
        while (tasks.next()) {
        }
    }
    return values;
}

}  // namespace CompletionOrderedWork

}  // namespace corvane
