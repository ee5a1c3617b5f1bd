#pragma once
// Which application bundles are installed for this user: the folder walk of /Applications,
// /Applications/Utilities and ~/Applications, the Spotlight index (`mdfind`) and the
// registry of bundle identifiers, all validated together. This is the scanner's
// `applicationBundleURLs(includeIndexedApplications:)` with its dependencies passed in; the
// scanner stores `partialApplicationInventory` and the bundles not read from the result.
// Synchronous; blocks the calling thread while the walks and the tool runs last.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Platform/CommandRunner.h"

namespace corvane {

class ApplicationRegistry;

struct ApplicationDiscovery {
    struct Environment {
        std::string home;                // host path of the user's home folder
        std::string applicationsFolder;  // host path of "/Applications"
        CommandRunnerFunction runCommand;
        std::shared_ptr<const ApplicationRegistry> registry;
        std::stop_token stop;  // reaches only the Spotlight runs

        // The current Mac root, the real runner and the standard registry.
        static Environment current(std::stop_token stop = {});
    };

    struct Result {
        std::vector<std::string> applicationURLs;  // canonical paths, ascending
        bool partialApplicationInventory = false;
        // Bundles there whose reading failed, each with what failed and its errno (by bundle
        // path); any of them leaves the inventory partial.
        std::vector<ApplicationInventory::UnreadBundle> unreadBundles;
    };

    static constexpr double spotlightTimeoutSeconds = 30;

    static Result applicationBundleURLs(bool includeIndexedApplications, const Environment& environment);

    // One Spotlight query for application bundles under `folder`; nullopt when the run failed
    // (any non-zero status, the runner's launch failure, time-out and cancellation included).
    static std::optional<std::vector<std::string>> spotlightApplications(const std::string& folder,
                                                                         const Environment& environment);
};

}  // namespace corvane
