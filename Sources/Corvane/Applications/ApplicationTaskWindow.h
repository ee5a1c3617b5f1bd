#pragma once
// A sliding window of blocking child tasks, the task group of the application scan (4 `du` runs
// at once) and of the update check (6 requests at once):
//   1. start one child for each of the first `width` items, in order, checking the stop token
//      before each start;
//   2. take results as they finish; a result that arrives after a stop request is dropped and
//      no further result is taken (the children still running are awaited and their results
//      discarded); otherwise it is handed to `collect` and, while items remain, the next item's
//      child is started.
// Each child runs on its own thread with the caller's stop token; `collect` runs on the calling
// thread only, so it needs no lock. Children must not throw (one that does gives no result).
// Blocks the caller until every child has ended.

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
    std::vector<std::thread> threads;
    std::size_t next = 0;
    std::size_t running = 0;

    const auto runChild = [&](std::size_t index) {
        std::optional<Result> result;
        try {
            result.emplace(child(index, stop));
        } catch (...) {
        }
        std::lock_guard lock(mutex);
        results.emplace_back(index, std::move(result));
        finished.notify_one();
    };
    const auto start = [&] {
        const std::size_t index = next++;
        ++running;
        try {
            threads.emplace_back(runChild, index);
        } catch (const std::system_error&) {
            runChild(index);  // no thread to be had: run it here
        }
    };

    while (next < count && next < width && !stop.stop_requested()) start();
    bool collecting = true;
    while (running > 0) {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return !results.empty(); });
        auto [index, result] = std::move(results.front());
        results.pop_front();
        lock.unlock();
        --running;
        if (!collecting) continue;
        if (stop.stop_requested()) {
            collecting = false;
            continue;
        }
        if (result) collect(index, std::move(*result));
        if (next < count) start();
    }
    for (auto& thread : threads) thread.join();
}

}  // namespace corvane
