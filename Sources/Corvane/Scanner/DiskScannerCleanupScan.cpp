// The cleanup scan: one operation of the scanner that finds everything the user may reclaim.
//
// Data flow, the tool runs in this order: runtime cache folder query
// -> Spotlight's applications -> cache scan (which replaces the user-cache plans) -> seeds of
// logs, the user's Trash, diagnostic reports, developer folders, simulator runtimes (or mounted
// runtime volumes, for analysis only) and AI-tool folders -> de-duplicated, sorted, measured ->
// installed applications -> universal-binary estimates -> language folders -> system logs ->
// every row merged by path into the cache rows -> attributed to applications -> removal
// eligibility replaced -> counts.
//
// Work that runs no tool overlaps the tool runs: once Spotlight has answered, one worker
// discovers the applications and reads their seals while the caches and seeds are measured, and
// the cache scan walks the per-user caches on another. Their results join the flow where the
// sequential scan would have made them. Each measurement (the caches' entries, the seeds, the
// language folders, the system logs) keeps 2 to 4 of its `du` runs in flight and merges them in
// their order; every other tool runs alone. So rows, counts, failures and the runs made are the
// same either way (Dependencies::overlapsCleanupWork false runs everything on the calling thread,
// one tool at a time, in the serial order).
//
// Invariants: a removal may touch only paths this scan marked removable, and each such path only
// where this scan found it (the eligibility table, the language resources, the user-cache plans
// and the removal anchors are built aside and replace the last scan's together, only when the
// scan finished without a stop); every Mac path is read inside the Mac root; every path that
// could not be read is counted, so measured + inaccessible adds up over the sources; a stop
// request makes the remaining tool runs return at once, and the scan still returns what it
// gathered while the state of the last scan stays.

#include <algorithm>
#include <future>

#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CleanupApplicationIdentity.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "Corvane/Scanner/DeveloperCleanupLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/LocalizedCaseInsensitiveOrder.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/AppBundle.h"

namespace corvane {

CleanupScanResult DiskScanner::scanCleanup(std::stop_token stop) {
    // A stop that came before the scan began leaves the last scan's state in place.
    const auto slot = stop.stop_requested() ? std::nullopt : beginOperation(stop);
    if (!slot) {
        CleanupScanResult nothing;
        nothing.measurementSummary = CleanupMeasurementSummary({}, true);
        return nothing;
    }
    const auto start = std::chrono::steady_clock::now();
    const MacRoot root = MacRoot::current();
    std::vector<CleanupSeed> seeds;
    auto append = [&seeds](const std::vector<CleanupSeed>& more) { seeds.insert(seeds.end(), more.begin(), more.end()); };

    const auto [runtimeFolder, runtimeQueryFailed] = cleanupRuntimeUserCacheDirectory(stop);

    // The applications and their language folders need no tool once Spotlight has answered: they
    // are read while the caches and the other seeds are measured.
    const auto spotlight = std::make_shared<const SpotlightAnswers>(applicationSpotlightAnswers(stop));
    const std::vector<std::string> preferredLanguages = preferredLanguages_();
    struct ApplicationsRead {
        std::vector<std::string> applications;
        CleanupApplicationIdentity::ApplicationRecords records;
        ApplicationLanguageReading languages;
    };
    auto readApplications = [this, spotlight, &preferredLanguages, stop] {
        ApplicationsRead read;
        read.applications = applicationBundleURLs(spotlight, stop);
        read.records = CleanupApplicationIdentity::applicationRecords(read.applications);
        read.languages = readApplicationLanguageFiles(read.applications, preferredLanguages, stop);
        return read;
    };
    std::future<ApplicationsRead> applicationsWork;
    if (overlapsCleanupWork_) applicationsWork = std::async(std::launch::async, readApplications);

    CleanupState staged;
    CleanupScanResult caches = scanCleanupCaches(home_, runtimeFolder, true, stop, &staged);

    std::vector<std::string> unlistedFolders;
    append(topLevelSeeds(appendingPathComponent(home_, "Library/Logs"), CleanupCategory::logs, {"DiagnosticReports"},
                         unlistedFolders));
    // The items of the user's Trash (on a Linux host its "files" folder, never the records beside it).
    append(topLevelSeeds(userTrash().itemsFolder(), CleanupCategory::trash, {}, unlistedFolders));
    append(topLevelSeeds(appendingPathComponent(home_, "Library/Logs/DiagnosticReports"), CleanupCategory::diagnostics,
                         {}, unlistedFolders));
    // Places that may hold items but could not be reached (a link loop, a refused search).
    std::vector<std::string> unreachable;
    append(developerCleanupSeeds(home_, true, unreachable));

    const auto runtimes = simulatorRuntimeRecords(stop, unreachable);
    if (!runtimes.empty()) {
        for (const auto& record : runtimes) {
            seeds.push_back(
                CleanupSeed{record.bundlePath, CleanupCategory::developer, true, record.deletable, false, std::nullopt});
        }
    } else {
        // Without the developer tools' list, mounted runtime volumes are shown for analysis only.
        for (auto seed :
             topLevelSeeds(DeveloperCleanupLocations::simulatorVolumesRoot(), CleanupCategory::developer, {},
                           unlistedFolders)) {
            seed.crossesFileSystems = true;
            seed.isRemovable = false;
            seeds.push_back(std::move(seed));
        }
    }

    std::vector<UnreadStartupFolder> unreachableAITools;
    for (const auto& [path, label] : aiClutterCandidates(&unreachableAITools)) {
        seeds.push_back(CleanupSeed{path, CleanupCategory::aiClutter, false, true, false, std::nullopt});
    }
    for (auto& place : unreachableAITools) unreachable.push_back(std::move(place.path));

    // One seed per path (the later one wins), in the platform's localized case-insensitive order.
    std::vector<CleanupSeed> distinct;
    std::map<std::string, std::size_t> indexByPath;
    for (auto& seed : seeds) {
        const auto [found, inserted] = indexByPath.emplace(standardizedPath(seed.url), distinct.size());
        if (inserted) {
            distinct.push_back(std::move(seed));
        } else {
            distinct[found->second] = std::move(seed);
        }
    }
    const LocalizedCaseInsensitiveOrder order;
    std::stable_sort(distinct.begin(), distinct.end(),
                     [&](const CleanupSeed& a, const CleanupSeed& b) { return order(a.url, b.url); });
    auto [seedRows, seedErrors] = measureCleanupSeeds(distinct, stop);

    const auto languagesStart = std::chrono::steady_clock::now();
    ApplicationsRead read = applicationsWork.valid() ? applicationsWork.get() : readApplications();
    const auto& applications = read.applications;
    const UniversalBinaryEstimates universal = scanUniversalBinaryEstimates(applications, stop);
    const auto [languages, resources] =
        measureApplicationLanguageFiles(std::move(read.languages), runningApplications_(), languagesStart, stop);
    const CleanupScanResult systemLogs =
        scanSystemLogFiles({root.path("/Library/Logs"), root.path("/private/var/log")}, stop);

    std::map<std::string, ApplicationLanguageResource> languageResources;
    for (const auto& resource : resources) languageResources.emplace(standardizedPath(resource.url), resource);

    std::vector<CleanupItem> gathered = std::move(seedRows);
    gathered.insert(gathered.end(), universal.rows.begin(), universal.rows.end());
    gathered.insert(gathered.end(), languages.items.begin(), languages.items.end());
    gathered.insert(gathered.end(), systemLogs.items.begin(), systemLogs.items.end());
    std::vector<CleanupItem> merged = mergedCleanupCacheItems(std::move(caches.items), std::move(gathered));
    // Corvane's own data (its folders carry its bundle identifier as their name) is no clutter:
    // it writes its caches while it runs and makes them again, so they are never offered, as the
    // leftovers tool never offers them.
    const std::string own = AppBundle::bundleIdentifier();
    std::erase_if(merged, [&own](const CleanupItem& row) { return PathUtilities::lastPathComponent(row.path) == own; });

    const auto registry = applicationRegistry();
    CleanupApplicationIdentity identities =
        CleanupApplicationIdentity::discover(merged, applications, home_, *registry, read.records);
    std::vector<CleanupItem> rows = identities.annotate(std::move(merged), home_);

    staged.cleanupLanguageResources = std::move(languageResources);
    anchorCleanupRows(rows, staged, runtimes);
    // A universal-binary row names a whole application: the helper thins it, and the scanner's
    // own removal (which moves paths to the Trash) must never take it.
    std::map<std::string, bool> eligibility;
    for (const auto& row : rows) {
        const bool removable = row.isRemovable && row.category != CleanupCategory::universalBinaries;
        const auto [found, inserted] = eligibility.emplace(row.path, removable);
        if (!inserted) found->second = found->second && removable;
    }
    staged.cleanupRemovalEligibility = std::move(eligibility);
    withState([&](State& state) {
        // A stopped scan's rows are dropped by its caller: the state must stay the one of the
        // rows the caller still shows.
        if (stop.stop_requested()) return;
        staged.cleanupInstallerPaths = state.cleanup.cleanupInstallerPaths;
        state.cleanupCommit.replaced = std::move(state.cleanup);
        state.cleanupCommit.stop = stop;
        state.cleanup = std::move(staged);
    });

    CleanupScanResult result;
    result.measuredPaths = caches.measuredPaths + static_cast<int>(distinct.size()) +
                           static_cast<int>(universal.rows.size()) + languages.measuredPaths + systemLogs.measuredPaths;
    result.inaccessiblePaths = caches.inaccessiblePaths + seedErrors + universal.failedApplications +
                               (runtimeQueryFailed ? 1 : 0) + languages.inaccessiblePaths +
                               systemLogs.inaccessiblePaths + static_cast<int>(unlistedFolders.size()) +
                               static_cast<int>(unreachable.size());
    if (runtimeQueryFailed) {
        result.unreadParts.push_back(
            {"Cache temporanee dell’utente non lette: il sistema non ha indicato la loro cartella.", 1});
    }
    if (universal.failedApplications > 0) {
        result.unreadParts.push_back(
            {"{0} app non lette per intero: la stima delle architetture non le comprende.", universal.failedApplications});
    }
    if (languages.inaccessiblePaths > 0) {
        result.unreadParts.push_back({"{0} cartelle di lingua delle app non lette.", languages.inaccessiblePaths});
    }
    for (const std::string& folder : unlistedFolders) {
        result.unreadParts.push_back({"Cartella non elencata, il suo contenuto non è stato letto:", 1, folder});
    }
    for (const std::string& place : unreachable) {
        result.unreadParts.push_back({"Percorso non raggiungibile, non è stato letto:", 1, place});
    }
    result.elapsed = cleanupscan::secondsSince(start);
    result.measurementSummary = CleanupMeasurementSummary(rows, result.inaccessiblePaths > 0);
    result.items = std::move(rows);
    result.applicationIdentities = std::move(identities);
    return result;
}

}  // namespace corvane
