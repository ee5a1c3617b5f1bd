#include "Corvane/Files/PersonalDiscoveryProcess.h"

#include <cmath>

#include "Corvane/Files/PersonalFindWalk.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane::PersonalDiscoveryProcess {

namespace {

OwnedScanProcess::Configuration discoveryConfiguration(std::vector<std::string> arguments, double timeout,
                                                       double limit) {
    OwnedScanProcess::Configuration configuration;
    configuration.executable = ToolPaths::resolve(kFindTool);
    configuration.arguments = std::move(arguments);
    configuration.timeout = std::isnan(timeout) ? limit : std::min(timeout, limit);
    configuration.terminationGrace = 0.3;
    configuration.killConfirmationTimeout = 1;
    configuration.drainTimeout = 0.25;
    configuration.maximumOutputBytes = kMaximumOutputBytes;
    configuration.workload = OwnedScanProcess::Workload::personalDiscovery;
    return configuration;
}

PersonalScanPlanner::Completion discoveryRunCompletion(const OwnedScanProcess::Result& result, bool wellFormed) {
    if (result.cancelled) return PersonalScanPlanner::Completion::cancelled();
    if (result.timedOut) return PersonalScanPlanner::Completion::timedOut();
    if (!result.launched) return PersonalScanPlanner::Completion::commandFailed(-1);
    if (!result.terminationConfirmed || !result.exitStatus) return PersonalScanPlanner::Completion::commandFailed(-1);
    if (*result.exitStatus != 0) return PersonalScanPlanner::Completion::commandFailed(*result.exitStatus);
    if (wellFormed && result.stdoutComplete && !result.outputLimitExceeded)
        return PersonalScanPlanner::Completion::complete();
    return PersonalScanPlanner::Completion::invalidOutput();
}

}  // namespace

OwnedScanProcess::Configuration listingConfiguration(const std::string& root, double timeout) {
    return discoveryConfiguration({root, "-mindepth", "1", "-maxdepth", "1", "-print0"}, timeout, kListingTimeLimit);
}

OwnedScanProcess::Configuration scanConfiguration(const std::string& root,
                                                  const std::vector<std::string>& argumentsAfterRoot, double timeout) {
    std::vector<std::string> arguments;
    arguments.reserve(argumentsAfterRoot.size() + 1);
    arguments.push_back(root);
    arguments.insert(arguments.end(), argumentsAfterRoot.begin(), argumentsAfterRoot.end());
    return discoveryConfiguration(std::move(arguments), timeout, kScanTimeLimit);
}

OwnedScanProcess::Result runFind(const OwnedScanProcess::Configuration& configuration, std::stop_token stop,
                                 bool planningListing) {
    if (PersonalFindWalk::answers(configuration)) {
        return PersonalFindWalk::run(configuration, std::move(stop),
                                     planningListing ? PersonalFindWalk::StopScope::beforeStart
                                                     : PersonalFindWalk::StopScope::whileRunning);
    }
    return planningListing ? OwnedScanProcess::runPlanningListing(configuration, std::move(stop))
                           : OwnedScanProcess::run(configuration, std::move(stop));
}

PersonalScanPlanner::DirectoryListing listing(const std::string& root, double timeout, std::stop_token stop) {
    return listingWith(listingConfiguration(root, timeout), root, std::move(stop));
}

PersonalScanPlanner::DirectoryListing listingWith(const OwnedScanProcess::Configuration& configuration,
                                                  const std::string& root, std::stop_token stop) {
    Read read;
    if (PersonalFindWalk::answers(configuration)) {
        // The walk reads each folder's status, as find does: the planner takes it from here.
        std::vector<std::optional<LocalFileStatus::Status>> statuses;
        read = parse(PersonalFindWalk::run(configuration, std::move(stop), PersonalFindWalk::StopScope::beforeStart, {},
                                           &statuses),
                     root, &statuses);
    } else {
        read = parse(runFind(configuration, std::move(stop), true), root);
    }
    const std::string standardRoot = PersonalPaths::standardized(root);
    PersonalScanPlanner::DirectoryListing result;
    result.names.reserve(read.urls.size());
    for (const auto& url : read.urls) {
        if (url == standardRoot || PathUtilities::deletingLastPathComponent(url) != standardRoot) {
            return {{}, PersonalScanPlanner::Completion::invalidOutput(), {}};
        }
        result.names.push_back(PathUtilities::lastPathComponent(url));
    }
    for (const auto& status : read.statuses) {
        result.entries.push_back(status ? std::optional(PersonalScanPlanner::localEntry(*status)) : std::nullopt);
    }
    result.completion = read.completion;
    return result;
}

Read scan(const std::string& root, const std::vector<std::string>& argumentsAfterRoot, double timeout,
          std::stop_token stop) {
    return scanWith(scanConfiguration(root, argumentsAfterRoot, timeout), root, std::move(stop));
}

Read scanWith(const OwnedScanProcess::Configuration& configuration, const std::string& root, std::stop_token stop) {
    if (PersonalFindWalk::answers(configuration)) {
        // The walk's status reads go along with its paths, so the search reads each file once.
        std::vector<std::optional<LocalFileStatus::Status>> statuses;
        const OwnedScanProcess::Result result = PersonalFindWalk::run(
            configuration, std::move(stop), PersonalFindWalk::StopScope::whileRunning, {}, &statuses);
        return parse(result, root, &statuses);
    }
    return parse(runFind(configuration, std::move(stop), false), root);
}

Read parse(const OwnedScanProcess::Result& result, const std::string& root,
           const std::vector<std::optional<LocalFileStatus::Status>>* printedStatuses) {
    const std::string_view output = result.output;
    const std::size_t lastNUL = output.rfind('\0');
    const std::string_view records =
        lastNUL == std::string_view::npos ? std::string_view{} : output.substr(0, lastNUL + 1);
    bool wellFormed = output.empty() || output.back() == '\0';
    bool undecodable = false;

    const std::string standardRoot = PersonalPaths::standardized(root);
    const bool rootUsable = !standardRoot.empty() && standardRoot.front() == '/';
    Read read;
    std::size_t start = 0;
    std::size_t recordIndex = 0;
    while (start < records.size()) {
        const std::size_t end = records.find('\0', start);
        const std::string_view record = records.substr(start, end - start);
        start = end + 1;
        const std::size_t index = recordIndex++;
        if (record.empty()) continue;
        if (!isValidUTF8(record)) {
            undecodable = true;
            continue;
        }
        if (record.front() != '/' || !rootUsable) {
            wellFormed = false;
            continue;
        }
        std::string path = PersonalPaths::standardized(record);
        if (!PersonalPaths::isWithin(path, standardRoot)) {
            wellFormed = false;
            continue;
        }
        read.urls.push_back(std::move(path));
        if (printedStatuses != nullptr) {
            read.statuses.push_back(index < printedStatuses->size() ? (*printedStatuses)[index] : std::nullopt);
        }
    }
    read.completion =
        undecodable ? PersonalScanPlanner::Completion::invalidOutput() : discoveryRunCompletion(result, wellFormed);
    read.terminated = result.terminationConfirmed;
    return read;
}

}  // namespace corvane::PersonalDiscoveryProcess
