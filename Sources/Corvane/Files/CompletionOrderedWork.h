#pragma once
// Bounded parallel work whose results come back in the order the work finishes.
//
// - ClosableQueue<T>: a thread-safe stream. Producers push and finally close; a consumer's pop
//   waits for the next element and gives nullopt once the queue is closed and drained (or when
//   its stop token is requested).
// - CompletionOrderedTasks<R>: the caller starts tasks (each on its own thread, handed a stop
//   token) and takes their results one at a time, first finished first. The caller decides
//   after each result whether to start more, so launching rules stay with the caller. The
//   destructor cancels and joins whatever is still running.
// - CompletionOrderedWork::compactMap: at most N transforms of a stream's elements at once,
//   the present values in finishing order; a stop request cancels the running transforms,
//   waits for them and returns the values gathered before it.
//
// Ownership: a CompletionOrderedTasks belongs to the thread that starts tasks and takes results
// (start/next/cancelAll are for that one thread); the tasks run on threads of their own, joined
// when their result is taken or at destruction.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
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
        for (auto& [id, thread] : threads_) thread.join();
    }

    // Starts `work` on a thread of its own (on the calling thread, before returning, when no
    // thread can be had). Its token is requested by cancelAll().
    void start(Work work) {
        const std::size_t id = nextID_++;
        std::unique_lock lock(mutex_);
        ++running_;
        auto body = [this, id, work, token = stopSource_.get_token()] {
            Result result = work(token);
            {
                std::lock_guard innerLock(mutex_);
                finished_.emplace_back(id, std::move(result));
            }
            changed_.notify_all();
        };
        try {
            threads_.emplace(id, std::thread(body));
        } catch (const std::system_error&) {
            lock.unlock();
            body();
        }
    }

    // The result of the next task to finish (waiting for it); nullopt when no task is left whose
    // result has not been taken.
    std::optional<Result> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !finished_.empty() || running_ == 0; });
        if (finished_.empty()) return std::nullopt;
        auto [id, result] = std::move(finished_.front());
        finished_.pop_front();
        --running_;
        auto thread = threads_.extract(id);
        lock.unlock();
        if (!thread.empty()) thread.mapped().join();  // it has handed over its result and is ending
        return std::move(result);
    }

    // Requests the stop token of every started task, running or still to start.
    void cancelAll() { stopSource_.request_stop(); }
    bool cancelled() const noexcept { return stopSource_.stop_requested(); }

    // Tasks started whose result has not been taken yet.
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::stop_source stopSource_;
    std::map<std::size_t, std::thread> threads_;
    std::deque<std::pair<std::size_t, Result>> finished_;
    std::size_t running_ = 0;
    std::size_t nextID_ = 0;
};

namespace CompletionOrderedWork {

// Applies `transform` to the elements of `stream`, at most `maximumConcurrentTasks` at once,
// and returns the present values in the order the transforms finished. A bound of 0 (or less)
// starts nothing and reads nothing. When `stop` is requested: no further element is read, the
// running transforms see their token requested, and once every started transform has ended the
// values gathered before the stop are returned (those of the cancelled ones are dropped).
template <typename Element, typename Value>
std::vector<Value> compactMap(ClosableQueue<Element>& stream, int maximumConcurrentTasks,
                              const std::function<std::optional<Value>(Element, std::stop_token)>& transform,
                              std::stop_token stop = {}) {
    std::vector<Value> values;
    if (maximumConcurrentTasks <= 0) return values;
    CompletionOrderedTasks<std::optional<Value>> tasks;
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
