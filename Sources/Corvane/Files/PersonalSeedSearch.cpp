#include "Corvane/Files/PersonalSeedSearch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/PersonalPaths.h"

namespace corvane::PersonalSeedSearch {

namespace {

struct PersonalSeedRun {
    std::vector<std::string> urls;
    std::vector<std::optional<LocalFileStatus::Status>> statuses;
    PersonalScanPlanner::RootResult result;
    bool terminated = true;
};

}  // namespace

std::vector<std::string> seedArguments(const std::vector<std::string>& excludedSubtrees,
                                       const std::vector<std::string>& argumentsAfterRoot) {
    std::vector<std::vector<std::string>> groups;
    for (const auto& subtree : excludedSubtrees)
        groups.push_back({"-path", LargeFileScanPolicy::escapeFindPath(subtree)});
    std::vector<std::string> arguments = LargeFileScanPolicy::pruneExpression(groups);
    arguments.insert(arguments.end(), argumentsAfterRoot.begin(), argumentsAfterRoot.end());
    return arguments;
}

Outcome run(const Request& request, const BatchOperation& onBatch, const Operations& operations, std::stop_token stop) {
    StatusedBatchOperation withStatuses;
    if (onBatch) withStatuses = [&onBatch](const std::vector<std::string>& urls, const auto&) { onBatch(urls); };
    return runWithStatuses(request, withStatuses, operations, std::move(stop));
}

Outcome runWithStatuses(const Request& request, const StatusedBatchOperation& onBatch, const Operations& operations,
                        std::stop_token stop) {
    const PersonalScanPlanner::ListDirectory listDirectory =
        operations.listDirectory
            ? operations.listDirectory
            : PersonalScanPlanner::ListDirectory([stop](const std::string& directory, double timeout) {
                  return PersonalDiscoveryProcess::listing(directory, timeout, stop);
              });
    const auto scan = operations.scan ? operations.scan : &PersonalDiscoveryProcess::scan;

    const PersonalScanPlanner::Plan plan = PersonalScanPlanner::makePlan(
        request.root, request.excludedSubtrees, request.configuration, listDirectory, operations.metadata);
    if (plan.seeds.empty()) return {{}, plan.coverage({})};

    const std::vector<std::string> arguments = seedArguments(request.excludedSubtrees, request.argumentsAfterRoot);
    // The folders planning stopped at (too deep, too many, unlisted) hold the largest subtrees:
    // they start first, so that none of them starts last and runs on alone at the end.
    std::vector<std::string> launchOrder;
    launchOrder.reserve(plan.seeds.size());
    std::set<std::string> deferredSeeds;
    for (const auto& deferral : plan.deferred) deferredSeeds.insert(deferral.url);
    for (const auto& seed : plan.seeds) {
        if (deferredSeeds.count(seed) != 0) launchOrder.push_back(seed);
    }
    for (const auto& seed : plan.seeds) {
        if (deferredSeeds.count(seed) == 0) launchOrder.push_back(seed);
    }
    // Each runner takes the next seed itself as soon as its run ends: a search of many short
    // seeds would otherwise wait for this thread (busy with the last batch, or not yet woken)
    // before every launch.
    struct SeedRunners {
        std::mutex mutex;
        std::condition_variable finishedOne;
        std::deque<PersonalSeedRun> finished;
        std::size_t nextSeed = 0;
        std::size_t active = 0;
        bool launching = true;
        std::stop_source cancel;
    } runners;
    const auto serveSeeds = [&] {
        std::unique_lock lock(runners.mutex);
        while (runners.launching && runners.nextSeed < launchOrder.size()) {
            // A stop, or an end that could not be confirmed, launches nothing more.
            if (stop.stop_requested() || runners.cancel.stop_requested()) {
                runners.launching = false;
                break;
            }
            const std::string& seed = launchOrder[runners.nextSeed++];
            lock.unlock();
            const std::stop_token token = runners.cancel.get_token();
            PersonalSeedRun run{{}, {}, {seed, PersonalScanPlanner::Completion::cancelled()}, true};
            if (!token.stop_requested()) {
                PersonalDiscoveryProcess::Read read = scan(seed, arguments, request.timeout, token);
                run = PersonalSeedRun{std::move(read.urls), std::move(read.statuses), {seed, read.completion},
                                      read.terminated};
            }
            lock.lock();
            if (!run.terminated) {
                runners.launching = false;
                runners.cancel.request_stop();
            }
            runners.finished.push_back(std::move(run));
            runners.finishedOne.notify_one();
        }
        --runners.active;
        runners.finishedOne.notify_one();
    };
    // The search's stop reaches the running seeds through the runners' own token.
    std::stop_callback stopRunners(stop, [&runners] { runners.cancel.request_stop(); });

    std::vector<std::jthread> threads;  // joined when they go, also when a batch operation throws
    const std::size_t wanted = std::min(plan.seeds.size(), static_cast<std::size_t>(kMaximumConcurrentSeeds));
    runners.active = wanted;
    for (std::size_t started = 0; started < wanted; ++started) {
        try {
            threads.emplace_back(serveSeeds);
        } catch (const std::system_error&) {
            std::lock_guard lock(runners.mutex);
            runners.active -= wanted - started;
            break;
        }
    }
    if (threads.empty()) {
        // No thread could be had: the seeds run here, one after another.
        runners.active = 1;
        serveSeeds();
    }

    std::vector<std::string> collected;
    std::vector<PersonalScanPlanner::RootResult> results;
    try {
        std::unique_lock lock(runners.mutex);
        for (;;) {
            runners.finishedOne.wait(lock, [&runners] { return !runners.finished.empty() || runners.active == 0; });
            if (runners.finished.empty()) break;
            PersonalSeedRun finished = std::move(runners.finished.front());
            runners.finished.pop_front();
            lock.unlock();
            collected.insert(collected.end(), finished.urls.begin(), finished.urls.end());
            results.push_back(std::move(finished.result));
            if (onBatch) onBatch(finished.urls, finished.statuses);
            lock.lock();
        }
    } catch (...) {
        runners.cancel.request_stop();  // the runners end at their next check and launch nothing more
        throw;
    }
    threads.clear();

    Outcome outcome;
    outcome.coverage = plan.coverage(results);
    std::unordered_set<std::string> seen;
    seen.reserve(collected.size());
    for (auto& url : collected) {
        std::string key = PersonalPaths::standardized(url);
        if (seen.insert(std::move(key)).second) outcome.urls.push_back(std::move(url));
    }
    return outcome;
}

}  // namespace corvane::PersonalSeedSearch
