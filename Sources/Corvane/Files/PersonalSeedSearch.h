#pragma once
// The seed search every personal-content search runs through: plan the folder tree (listings
// one after the other), then one `find` per seed, at most 8 at once, each finished seed's paths
// handed to the caller as it arrives, and the coverage of the whole search.
//
// Flow: plan (calling thread) -> min(seeds, 8) runner threads, each taking the next seed as its
// run ends (deferred seeds first, then the others, each in seed order), unless the search was
// stopped or a run's process could not be confirmed to have ended (launching then stops for good
// and the running ones are cancelled) -> the calling thread hands each run's batch over as the
// runs finish -> coverage. Seeds never started are `notScanned`. The batch operation runs on the
// calling thread, one batch at a time, while other seeds run, so the caller's state needs no lock.

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Files/PersonalScanPlanner.h"

namespace corvane {

// The kind of a personal-content search: the key of its stored coverage.
enum class PersonalScanKind { largeFiles, duplicates, similarImages };

namespace PersonalSeedSearch {

inline constexpr int kMaximumConcurrentSeeds = 8;

struct Request {
    std::string root;                             // the folder to cover
    std::vector<std::string> excludedSubtrees;    // left out with everything below them
    std::vector<std::string> argumentsAfterRoot;  // the tests and output action of each seed run
    double timeout = 180;                         // per seed run (the run lowers it to 30 s)
    PersonalScanPlanner::Configuration configuration;
};

// The operations underneath; empty members take the real ones (`find` listings and runs, the
// local status).
struct Operations {
    PersonalScanPlanner::ListDirectory listDirectory;
    PersonalScanPlanner::MetadataReader metadata;
    std::function<PersonalDiscoveryProcess::Read(const std::string& seed, const std::vector<std::string>& arguments,
                                                 double timeout, std::stop_token stop)>
        scan;
};

struct Outcome {
    std::vector<std::string> urls;  // every seed's paths without duplicates, first occurrence kept
    PersonalScanPlanner::Coverage coverage;
};

using BatchOperation = std::function<void(const std::vector<std::string>& urls)>;
// The same with the statuses the seed's walk read of the urls (PersonalDiscoveryProcess::Read).
using StatusedBatchOperation = std::function<void(const std::vector<std::string>& urls,
                                                  const std::vector<std::optional<LocalFileStatus::Status>>& statuses)>;

// "(" "-path" S1 "-o" "-path" S2 … ")" "-prune" "-o" in front of `argumentsAfterRoot` (paths
// escaped for find patterns); `argumentsAfterRoot` alone without excluded subtrees.
std::vector<std::string> seedArguments(const std::vector<std::string>& excludedSubtrees,
                                       const std::vector<std::string>& argumentsAfterRoot);

// Runs the whole search. A stop request reaches the listings not yet started, the seeds not
// yet started (never launched) and the running seed runs (stopped by the runner).
Outcome run(const Request& request, const BatchOperation& onBatch = {}, const Operations& operations = {},
            std::stop_token stop = {});
// run() handing each batch over with its statuses.
Outcome runWithStatuses(const Request& request, const StatusedBatchOperation& onBatch,
                        const Operations& operations = {}, std::stop_token stop = {});

}  // namespace PersonalSeedSearch

}  // namespace corvane
