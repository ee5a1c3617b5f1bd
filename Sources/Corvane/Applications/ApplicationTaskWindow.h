#pragma once
// A sliding window of blocking child tasks, the task group of the application scan (4 `du` runs
// at once) and of the update check (6 requests at once):
//   1. children start for the first `width` items, in order, as long as no stop was requested;
//   2. results are taken as they finish; a result that arrives after a stop request is dropped
//      and no further result is taken (children still running are awaited, their results
//      discarded); otherwise it is handed to `collect`, and while items remain and no stop was
//      requested, the next item's child starts as soon as a child has ended.
// The children run on `width` worker threads (each takes the next item when its child ends)
// with the caller's stop token; `collect` runs on the calling thread only, so it needs no lock.
// Children must not throw (one that does gives no result). Blocks until every child has ended.

#include <algorithm>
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

template <class Result>
void runApplicationTaskWindow(std::size_t count, std::size_t width, std::stop_token stop,
                              const std::function<Result(std::size_t index, std::stop_token stop)>& child,
                              const std::function<void(std::size_t index, Result&& result)>& collect) {
    std::mutex mutex;
    std::condition_variable finished;
    std::deque<std::pair<std::size_t, std::optional<Result>>> results;
    std::size_t next = 0;
    bool collecting = true;
    std::size_t activeWorkers = 0;

    const auto work = [&] {
        for (;;) {
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex);
                if (!collecting || next >= count || stop.stop_requested()) {
                    --activeWorkers;
                    finished.notify_one();
                    return;
                }
                index = next++;
            }
            std::optional<Result> result;
            try {
                result.emplace(child(index, stop));
            } catch (...) {
            }
            std::lock_guard lock(mutex);
            results.emplace_back(index, std::move(result));
            finished.notify_one();
        }
    };

    std::vector<std::thread> workers;
    const std::size_t wanted = std::min(width, count);
    for (std::size_t i = 0; i < wanted; ++i) {
        {
            std::lock_guard lock(mutex);
            ++activeWorkers;
        }
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            std::lock_guard lock(mutex);
            --activeWorkers;  // fewer threads than wanted: the others take the work
        }
    }
    if (workers.empty() && count > 0) {
        ++activeWorkers;
        work();  // no thread to be had: everything runs here, one child at a time
    }

    for (;;) {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return !results.empty() || activeWorkers == 0; });
        if (results.empty()) break;
        auto [index, result] = std::move(results.front());
        results.pop_front();
        if (!collecting) continue;
        if (stop.stop_requested()) {
            collecting = false;
            continue;
        }
        lock.unlock();
        if (result) collect(index, std::move(*result));
    }
    for (auto& worker : workers) worker.join();
}

}  // namespace corvane
