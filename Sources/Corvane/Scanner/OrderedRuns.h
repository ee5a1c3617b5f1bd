#pragma once
// Runs a list of blocking jobs (tool runs) a few at a time and hands their results over in list
// order, so a caller that merges them sees exactly what a loop running them one after another
// would have seen. Scanner-internal; the jobs must be safe to run on several threads at once.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace corvane {

// How a stop request bears on the jobs not yet started.
enum class StopBetweenRuns {
    // The serial loop checks the stop before each job and ends there: job i is merged only when
    // the stop had not been requested by the end of job i-1 (or, for job 0, by the start).
    // Jobs past that point are not merged, and not started once the stop is seen.
    checked,
    // The serial loop runs every job whatever happens (each job sees the stop on its own, as the
    // command runner does by returning at once): every job runs and is merged.
    notChecked,
};

// Calls job(0) … job(count - 1), at most `concurrency` at a time (the calling thread takes part;
// 1 or less runs them one after another on it), then merge(result) in index order on the calling
// thread. An exception of a job is rethrown there, in index order, once every job has ended;
// the results before it are merged first.
template <typename Result>
void runInOrder(std::size_t count, int concurrency, StopBetweenRuns policy, std::stop_token stop,
                const std::function<Result(std::size_t)>& job, const std::function<void(Result&&)>& merge) {
    const bool checksStop = policy == StopBetweenRuns::checked;
    if (concurrency <= 1 || count <= 1) {
        for (std::size_t index = 0; index < count; ++index) {
            if (checksStop && stop.stop_requested()) return;
            merge(job(index));
        }
        return;
    }

    struct Slot {
        std::optional<Result> result;
        std::exception_ptr failure;
        bool stopSeenAtEnd = false;
        bool started = false;
    };
    std::vector<Slot> runs(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        while (true) {
            const std::size_t index = next.fetch_add(1);
            if (index >= count) return;
            if (checksStop && stop.stop_requested()) return;
            Slot& slot = runs[index];
            slot.started = true;
            try {
                slot.result.emplace(job(index));
            } catch (...) {
                slot.failure = std::current_exception();
            }
            slot.stopSeenAtEnd = stop.stop_requested();
        }
    };
    {
        const std::size_t helpers = std::min(count, static_cast<std::size_t>(concurrency)) - 1;
        std::vector<std::jthread> threads;
        threads.reserve(helpers);
        for (std::size_t each = 0; each < helpers; ++each) threads.emplace_back(work);
        work();
    }  // joined: every job has ended

    for (std::size_t index = 0; index < count; ++index) {
        Slot& slot = runs[index];
        if (!slot.started) return;
        if (checksStop && index > 0 && runs[index - 1].stopSeenAtEnd) return;
        if (slot.failure) std::rethrow_exception(slot.failure);
        merge(std::move(*slot.result));
    }
}

}  // namespace corvane
