#pragma once
// The application lookup that one cleanup scan builds to attribute cache and log rows to installed
// applications: from each row an association key (a bundle identifier, a sandbox container name,
// a runtime cache entry or a log file's base name), from the installed bundles two tables
// (identifier -> application, name -> applications). A plain value: the scan builds it, the model
// keeps it with the scan result and attributes the helper's rows with the same table.
//
// Paths are host paths; macOS locations ("/Applications", "/Library/Caches" …) are compared
// through the current MacRoot. Everything here is callable from any thread; `discover` reads
// bundles from disk, the rest is pure.

#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/CleanupItem.h"

namespace corvane {

class ApplicationRegistry;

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

    // Lower-cased key -> the bundle identifier that answers for it (a helper service whose
    // caches belong to another bundle).
    static const std::map<std::string, std::string>& serviceAliases();

    // The bundle that Microsoft's update helper runs from, looked at in every discovery (Mac path).
    static constexpr std::string_view kMicrosoftUpdateAssistantPath =
        "/Library/Application Support/Microsoft/MAU2.0/Microsoft AutoUpdate.app/Contents/MacOS/"
        "Microsoft Update Assistant.app";

    CleanupApplicationIdentity() = default;
    // Bundles in "/Applications" first, then by path; the first bundle of an identifier wins, and
    // only the winners are known by their names (display name, executable, bundle folder name).
    explicit CleanupApplicationIdentity(const std::vector<Application>& applications);

    // The owners of the rows' keys among the installed applications, the bundles the registry
    // knows for the keys that look like bundle identifiers (and the aliases' targets), and the
    // Microsoft update assistant. Unreadable bundles and bundles without an identifier are skipped.
    static CleanupApplicationIdentity discover(const std::vector<CleanupItem>& rows,
                                               const std::vector<std::string>& applicationURLs,
                                               const std::string& home, const ApplicationRegistry& registry);
    // Bundle path (as given) -> its record, nullopt when unreadable or without an identifier.
    using ApplicationRecords = std::map<std::string, std::optional<Application>>;
    // The records of the given bundles, read now (so a scan can read them ahead, on a worker).
    static ApplicationRecords applicationRecords(const std::vector<std::string>& applicationURLs);
    // discover, taking the records of `known` instead of reading those bundles again.
    static CleanupApplicationIdentity discover(const std::vector<CleanupItem>& rows,
                                               const std::vector<std::string>& applicationURLs,
                                               const std::string& home, const ApplicationRegistry& registry,
                                               const ApplicationRecords& known);

    // The row's association key, keeping its case; nullopt when the row's category or place has none.
    static std::optional<std::string> associationKey(const CleanupItem& row, const std::string& home);

    // Alias, exact identifier, the one application of that name, then the longest identifier that
    // the key extends with "."; case is ignored. nullopt when none answers or a name is shared.
    std::optional<Application> application(std::string_view key) const;

    // Fills applicationName and applicationPath of each row that has none yet and whose key finds
    // an application. Order and length are kept.
    std::vector<CleanupItem> annotate(std::vector<CleanupItem> rows, const std::string& home) const;

    // Unicode lower case, locale-independent (the form of every table key).
    static std::string lowercased(std::string_view text);

    bool operator==(const CleanupApplicationIdentity&) const = default;

private:
    class KeyContext;
};

}  // namespace corvane
