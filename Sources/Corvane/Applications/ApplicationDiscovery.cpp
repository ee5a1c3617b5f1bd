// Discovery assembly. Data flow: Spotlight (home, then /Applications) → walk + validate (first
// pass) → registry lookup of the accepted identifiers, kept only under the home folder or
// /Applications → walk + validate again with the registry URLs (second pass) → the accepted
// bundles and the partial flag. Invariant: a source that failed or a walk that was cut short
// always leaves the inventory marked partial, so nothing downstream mistakes it for complete.
#include "Corvane/Applications/ApplicationDiscovery.h"

#include <set>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/Presence.h"

namespace corvane {

ApplicationDiscovery::Environment ApplicationDiscovery::Environment::current(std::stop_token stop) {
    const MacRoot root = MacRoot::current();
    return Environment{root.home(), root.path("/Applications"), defaultCommandRunner(), ApplicationRegistry::standard(),
                       std::move(stop)};
}

std::optional<std::vector<std::string>> ApplicationDiscovery::spotlightApplications(const std::string& folder,
                                                                                    const Environment& environment) {
    if (!environment.runCommand) return std::nullopt;
    const CommandResult result = runMacTool(
        environment.runCommand, "/usr/bin/mdfind",
        {"-0", "-onlyin", folder, "kMDItemContentTypeTree == 'com.apple.application-bundle'"}, spotlightTimeoutSeconds,
        environment.stop);
    if (result.status != 0) return std::nullopt;
    std::vector<std::string> urls;
    std::size_t start = 0;
    const std::string& output = result.output;
    while (start <= output.size()) {
        auto end = output.find('\0', start);
        if (end == std::string::npos) end = output.size();
        if (end > start) urls.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return urls;
}

ApplicationDiscovery::Result ApplicationDiscovery::applicationBundleURLs(bool includeIndexedApplications,
                                                                         const Environment& environment) {
    namespace Paths = ApplicationPaths;
    const std::vector<std::string> roots{environment.applicationsFolder,
                                         Paths::appending(environment.applicationsFolder, "Utilities"),
                                         Paths::appending(environment.home, "Applications")};

    bool spotlightFailed = false;
    std::vector<std::string> spotlight;
    if (includeIndexedApplications) {
        for (const auto& folder : {environment.home, environment.applicationsFolder}) {
            if (auto urls = spotlightApplications(folder, environment)) {
                spotlight.insert(spotlight.end(), urls->begin(), urls->end());
            } else {
                spotlightFailed = true;
            }
        }
    }

    auto walkAndValidate = [&](std::vector<std::string> registered) {
        auto walk = ApplicationInventory::directoryCandidates(roots, ApplicationInventory::maximumDepth,
                                                              ApplicationInventory::maximumEntriesPerRoot);
        return ApplicationInventory::validate(
            {{std::move(walk.candidates), ApplicationInventory::Source::directory},
             {spotlight, ApplicationInventory::Source::spotlight},
             {std::move(registered), ApplicationInventory::Source::launchServices}},
            std::move(walk.truncatedRoots), std::move(walk.unreadableDirectoryURLs));
    };

    ApplicationInventory::Report report;
    if (includeIndexedApplications) {
        const auto first = walkAndValidate({});
        std::set<std::string> identifiers;
        for (const auto& application : first.applications) {
            if (application.bundleIdentifier) identifiers.insert(*application.bundleIdentifier);
        }
        std::vector<std::string> kept;
        if (environment.registry) {
            const std::string homePrefix = environment.home == "/" ? "/" : environment.home + "/";
            const std::string applicationsPrefix = environment.applicationsFolder + "/";
            for (auto& url : ApplicationInventory::registeredURLs(identifiers, *environment.registry)) {
                if (url.starts_with(homePrefix) || url.starts_with(applicationsPrefix)) kept.push_back(std::move(url));
            }
        }
        report = walkAndValidate(std::move(kept));
    } else {
        report = walkAndValidate({});
    }

    Result result;
    // A bundle whose reading failed is neither listed nor rejected for good: the list lacks it.
    result.partialApplicationInventory =
        spotlightFailed || !report.truncatedRoots.empty() || !report.unreadBundles.empty();
    // A place not read that is gone since holds nothing; one there, or that cannot even be
    // looked at, leaves the inventory partial.
    for (const auto& unreadable : report.unreadableDirectoryURLs) {
        struct stat st {};
        if (::stat(unreadable.c_str(), &st) == 0 || !Presence::ofFailure(errno).isNotThere()) {
            result.partialApplicationInventory = true;
        }
    }
    for (const auto& application : report.applications) result.applicationURLs.push_back(application.url);
    result.unreadBundles = std::move(report.unreadBundles);
    return result;
}

}  // namespace corvane
