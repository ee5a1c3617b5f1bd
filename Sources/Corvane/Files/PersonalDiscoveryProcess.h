#pragma once
// The two `find` runs of personal discovery: the single-level listing the planner makes of one
// directory, and the whole-subtree search of one seed. `find` is /usr/bin/find resolved through
// ToolPaths. When that is the host's own find, the run is answered in this process by
// PersonalFindWalk with find's own output and exit status (no process per seed: a seed that is
// a file costs one status read); otherwise (a stand-in, a test's fake) it is an owned
// `personalDiscovery` child of OwnedScanProcess (at most 8 at once), run with an argument
// vector, never a shell. Either way the output is capped at 16 MiB and the time limits hold.
//
// Output is NUL-separated paths, used up to its last NUL; paths outside the run's root are
// refused, and so is a record that is not UTF-8 (a legal Linux file name): it is dropped alone
// and marks the run invalidOutput. The paths of an incomplete run are still returned.
//
// Thread-safe; every call blocks its calling thread for the run.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Files/LocalFileStatus.h"
#include "Corvane/Files/PersonalScanPlanner.h"
#include "Corvane/Platform/OwnedScanProcess.h"

namespace corvane::PersonalDiscoveryProcess {

inline constexpr const char* kFindTool = "/usr/bin/find";
inline constexpr double kListingTimeLimit = 5;
inline constexpr double kScanTimeLimit = 30;
inline constexpr std::int64_t kMaximumOutputBytes = 16 * 1024 * 1024;

// The parsed result of one run.
struct Read {
    std::vector<std::string> urls;  // standardized, in output order
    PersonalScanPlanner::Completion completion;
    bool terminated = false;  // the runner saw the process end
    // When the walk answered the run: the status it read of each url (same order), nullopt where
    // it read none. Empty for a child's output. Not part of equality.
    std::vector<std::optional<LocalFileStatus::Status>> statuses;
    bool operator==(const Read& other) const {
        return urls == other.urls && completion == other.completion && terminated == other.terminated;
    }
};

// The run configurations: `find ROOT -mindepth 1 -maxdepth 1 -print0` within min(timeout, 5 s),
// and `find ROOT <argumentsAfterRoot>` within min(timeout, 30 s); a time-out that is not a number
// takes the limit.
OwnedScanProcess::Configuration listingConfiguration(const std::string& root, double timeout);
OwnedScanProcess::Configuration scanConfiguration(const std::string& root,
                                                  const std::vector<std::string>& argumentsAfterRoot, double timeout);

// The run of a configuration above, in this process or as a child (see the top): `planningListing`
// runs it as runPlanningListing does (only a stop requested before the call counts).
OwnedScanProcess::Result runFind(const OwnedScanProcess::Configuration& configuration, std::stop_token stop,
                                 bool planningListing);

// One listing, run as runPlanningListing does (a stop requested before the call launches nothing).
// Names are the printed entries' last components in output order; a printed path that is not a
// direct child of the root gives no names and invalidOutput.
PersonalScanPlanner::DirectoryListing listing(const std::string& root, double timeout, std::stop_token stop = {});
// The same of a listingConfiguration(root, …) whose limits the caller may have changed.
PersonalScanPlanner::DirectoryListing listingWith(const OwnedScanProcess::Configuration& configuration,
                                                  const std::string& root, std::stop_token stop = {});

// One seed's search; a stop request stops the run.
Read scan(const std::string& root, const std::vector<std::string>& argumentsAfterRoot, double timeout,
          std::stop_token stop = {});
// The same of a scanConfiguration(root, …) whose limits the caller may have changed.
Read scanWith(const OwnedScanProcess::Configuration& configuration, const std::string& root, std::stop_token stop = {});

// The paths of a run's output below `root` (the root itself included) and the run's completion;
// with `printedStatuses` (one per output record, as PersonalFindWalk gives them) the statuses of
// the paths kept.
Read parse(const OwnedScanProcess::Result& result, const std::string& root,
           const std::vector<std::optional<LocalFileStatus::Status>>* printedStatuses = nullptr);

}  // namespace corvane::PersonalDiscoveryProcess
