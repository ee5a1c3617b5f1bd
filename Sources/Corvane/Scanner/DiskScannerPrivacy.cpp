// The privacy operations of the scanner: browser traces (read and deleted), privacy permissions
// (read and revoked) and the browser cache folders of the toolbox.
//
// Data flow: each operation runs the engine of Privacy/ with this scanner's home folder, runner
// and the current Mac root. The changes and the cache measurement take the operation slot, so
// their tools (sqlite3, tccutil, du) hold the actor as the other operations' tools do; the
// readings only read and take no slot, and a change waits for the readings under way.

#include <algorithm>
#include <cerrno>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace P = PathUtilities;

BrowserPrivacyEnvironment DiskScanner::privacyEnvironment(std::stop_token stop) const {
    BrowserPrivacyEnvironment environment{home_, MacRoot::current(), runner_, std::move(stop)};
    if (environment.root.isHost()) environment.configHome = BrowserPrivacySources::hostConfigHome(home_);
    return environment;
}

std::vector<BrowserPrivacySource> DiskScanner::browserPrivacySources(std::stop_token stop) {
    const auto reading = beginPrivacyReading(stop);
    if (!reading) return {};
    return BrowserPrivacySources::browserPrivacySources(privacyEnvironment(stop));
}

BrowserPrivacyRemovalOutcome DiskScanner::removeBrowserPrivacyRecords(const std::vector<BrowserPrivacyRecord>& records,
                                                                      std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    const auto change = beginPrivacyChange(stop);
    if (!change) throw CancellationError();
    // A removal that began runs to its end: its statements are not cut short by a stop.
    return BrowserPrivacyDeletion::removeBrowserPrivacyRecordsReporting(privacyEnvironment(), records);
}

AppPermissionScanResult DiskScanner::appPermissionScan(std::stop_token stop) {
    const auto reading = beginPrivacyReading(stop);
    if (!reading) return PrivacyPermissions::stoppedScan(home_);  // stopped: not read, never "absent"
    return PrivacyPermissions::appPermissionScan(privacyEnvironment(stop));
}

int DiskScanner::revokeAppPermissions(const std::vector<AppPermissionItem>& items, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    const auto change = beginPrivacyChange(stop);
    if (!change) throw CancellationError();
    return PrivacyPermissions::revokeAppPermissions(privacyEnvironment(), items);
}

ToolItemsReading DiskScanner::scanPrivacyItems(std::stop_token stop) {
    const auto slot = beginOperation(stop);
    // Stopped before it began, or while it measured: no empty or complete reading.
    if (!slot || stop.stop_requested()) throw CancellationError();
    const MacRoot root = MacRoot::current();
    // Links resolve inside the Mac root, as the Mac would resolve them.
    const auto resolvedHome = inroot::resolvedPath(root, home_);
    if (!resolvedHome || P::standardizedPath(home_) == "/" || P::standardizedPath(*resolvedHome) == "/") {
        // No home folder to look in: the reading names it as not read, never an empty "nothing
        // found". One that resolves to the root is no home (EPERM); else the system's reason.
        int error = 0;
        if (resolvedHome || P::standardizedPath(home_) == "/") {
            error = EPERM;
        } else if (const Presence found = cleanupscan::presence(home_); found.isUnknown()) {
            error = found.errnoValue();
        } else {
            error = ENOENT;
        }
        ToolItemsReading unread;
        unread.unreadPlaces.push_back({P::standardizedPath(home_.empty() ? std::string("/") : home_), error});
        return unread;
    }
    const auto candidates = BrowserCacheCleanupPolicy::candidates(root, home_);
    const auto resolvedCandidates = BrowserCacheCleanupPolicy::candidates(root, *resolvedHome);
    const std::size_t pairs = std::min(candidates.size(), resolvedCandidates.size());

    ToolItemsReading reading;
    std::vector<BrowserCacheCleanupPolicy::Candidate> measured;
    for (const auto& candidate : candidates) {
        const Presence presence = cleanupscan::presence(candidate.url);
        // A cache folder that cannot be looked at may hold a cache: it is named with the system's
        // error, not taken for absent.
        if (presence.isUnknown()) reading.unreadPlaces.push_back({P::standardizedPath(candidate.url), presence.errnoValue()});
        if (!presence.isThere()) continue;
        const auto resolved = inroot::resolvedPath(root, candidate.url);
        if (!resolved) continue;
        const std::string standardized = P::standardizedPath(candidate.url);
        const std::string resolvedStandardized = P::standardizedPath(*resolved);
        bool own = false;
        for (std::size_t i = 0; i < pairs && !own; ++i) {
            own = candidates[i].url == standardized && resolvedCandidates[i].url == resolvedStandardized;
        }
        if (own) measured.push_back(candidate);
    }

    std::vector<std::string> paths;
    for (const auto& candidate : measured) paths.push_back(P::standardizedPath(candidate.url));
    const auto sizes = measuredSizes(paths, stop);
    if (stop.stop_requested()) throw CancellationError();

    std::vector<ToolItem>& items = reading.items;
    for (const auto& candidate : measured) {
        const std::string path = P::standardizedPath(candidate.url);
        const auto size = sizes.find(path);
        if (size == sizes.end()) {
            if (!stop.stop_requested()) reading.unreadPlaces.push_back({path, cleanupscan::listingError(path)});
            continue;
        }
        if (size->second <= 0) continue;
        items.push_back(ToolItem{path, size->second, ToolKind::privacy, L10n::format("{0} · cache", candidate.browserName),
                                 cleanupscan::contentModificationDate(path), std::nullopt});
    }
    std::stable_sort(items.begin(), items.end(), [](const ToolItem& a, const ToolItem& b) { return a.size > b.size; });
    return reading;
}

}  // namespace corvane
