#pragma once
// The application lookup that one cleanup scan builds to attribute cache and log rows to installed
// applications. Plain value; the scan builds it, the model keeps it with the scan result.
// Only the tables live here so far; discovery, keys and annotation come with the attribution work.

#include <compare>
#include <map>
#include <set>
#include <string>

namespace corvane {

struct CleanupApplicationIdentity {
    struct Application {
        std::string path;              // standardized path of the bundle
        std::string name;              // display name
        std::string bundleIdentifier;  // never empty
        std::string executableName;

        auto operator<=>(const Application&) const = default;
    };

    std::map<std::string, Application> identifiers;       // lower-cased bundle identifier -> application
    std::map<std::string, std::set<Application>> names;   // lower-cased name -> every application of that name

    bool operator==(const CleanupApplicationIdentity&) const = default;
};

}  // namespace corvane
