#include "Corvane/Files/PersonalSeedSearch.h"

#include <unordered_set>

#include "Corvane/Files/CompletionOrderedWork.h"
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
    CompletionOrderedTasks<PersonalSeedRun> tasks;
    std::size_t nextSeed = 0;
    const auto launchNext = [&] {
        const std::string seed = plan.seeds[nextSeed++];
        tasks.start([&scan, &arguments, seed, timeout = request.timeout](std::stop_token token) {
            if (token.stop_requested()) {
                return PersonalSeedRun{{}, {}, {seed, PersonalScanPlanner::Completion::cancelled()}, true};
            }
            PersonalDiscoveryProcess::Read read = scan(seed, arguments, timeout, token);
            return PersonalSeedRun{std::move(read.urls), std::move(read.statuses), {seed, read.completion},
                                   read.terminated};
        });
    };
    // The search's stop reaches the running seeds through the tasks' own tokens.
    std::stop_callback stopTasks(stop, [&tasks] { tasks.cancelAll(); });

    while (nextSeed < plan.seeds.size() && nextSeed < static_cast<std::size_t>(kMaximumConcurrentSeeds)) launchNext();

    std::vector<std::string> collected;
    std::vector<PersonalScanPlanner::RootResult> results;
    bool launching = true;
    while (auto finished = tasks.next()) {
        collected.insert(collected.end(), finished->urls.begin(), finished->urls.end());
        results.push_back(std::move(finished->result));
        if (onBatch) onBatch(finished->urls, finished->statuses);
        if (launching && finished->terminated) {
            if (stop.stop_requested()) {
                tasks.cancelAll();
                launching = false;
            } else if (nextSeed < plan.seeds.size()) {
                launchNext();
            }
        } else {
            launching = false;
            tasks.cancelAll();
        }
    }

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
