#pragma once
// What applications leave in the user's Library: the leftovers of one application (found by its
// bundle identifier, its name and shorter identity tokens, one level into vendor folders), and
// the orphans of applications no longer installed (bundle-identifier-like names nobody owns).
// These are the bodies of the scanner's `scanResiduals(for:)` and `scanOrphanResiduals`; the
// scanner passes its home folder and its batched `du` measurement. Static, no state; read-only
// (nothing is changed or removed). Never throws. Callable from any thread.

#include <array>
#include <functional>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/AppResidualKind.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/DiskUsageMeasurement.h"
#include "Corvane/Shared/ToolItem.h"

namespace corvane {

struct ApplicationResidualScan {
    std::vector<AppResidual> items;  // largest first, equal sizes by path
    // The folders that are there but could not be listed, with the system's error number: their
    // leftovers are missing from `items`, so an empty list is a finding about the rest only.
    std::vector<UnreadStartupFolder> unreadFolders;
    // Where the application's bundle lay when its leftovers were found: the uninstall moves it
    // only while it is still that bundle (none: never moved).
    std::optional<RemovalAnchor> applicationAnchor;

    bool operator==(const ApplicationResidualScan&) const = default;
};

struct ApplicationResiduals {
    // The scanner's batched measurement (`du -skx` in runs of 40), keyed by requested path;
    // paths of runs that never ran (a stop request) are missing.
    using DiskUsage = std::function<std::map<std::string, DiskUsageMeasurement>(const std::vector<std::string>& paths,
                                                                               std::stop_token stop)>;

    struct Folder {
        AppResidualKind kind;
        std::string_view relativePath;  // below the home folder
        std::string_view label;         // Italian; the leftover's `reason`, a localisation key
    };
    // The ten searched folders in order; the orphan scan searches the first seven.
    static const std::array<Folder, 10>& folders();
    static constexpr std::size_t orphanFolderCount = 7;
    // The label of a kind ("Da verificare" for `unknown`).
    static std::string_view label(AppResidualKind kind);

    // Lower-cased (full Unicode mapping), keeping letters, numbers, "." and "-".
    static std::string normalizedToken(std::string_view text);
    // Runs of letters and numbers of the lower-cased name with 4 or more characters, and the
    // lower-cased identifier's dot-separated pieces of 4 or more characters other than com, org,
    // net, app and macos.
    static std::set<std::string> identityTokens(const ApplicationItem& application);
    // The token has 4 or more characters and the candidate equals it, begins with it and ".",
    // or ends with "." and it.
    static bool tokenMatches(std::string_view candidate, std::string_view token);
    // A name the system's own applications use ("com.apple.…", "group.com.apple.…"), which a
    // match by name or token alone never claims.
    static bool isSystemName(std::string_view normalizedName);

    // The leftovers of `application` under `home`'s Library, measured in one batch.
    static ApplicationResidualScan scan(const ApplicationItem& application, const std::string& home,
                                        const DiskUsage& diskUsage, std::stop_token stop = {});
    // The orphans under `home`'s Library given the installed applications, measured, with at
    // least one byte each, largest first; and the places not read, with the system's error
    // number: a searched folder that is there but cannot be listed (refused, a link loop, a file
    // where the folder should be), an entry that cannot be looked at, and one whose size could
    // not be measured (0: opened, but not measured) or was measured without an unreadable part
    // (that part, listed with what could be measured).
    static ToolItemsReading scanOrphans(const std::vector<ApplicationItem>& installedApplications,
                                             const std::string& home, const DiskUsage& diskUsage,
                                             std::stop_token stop = {});
};

}  // namespace corvane
