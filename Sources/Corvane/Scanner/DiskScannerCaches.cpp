// The cache scan of the cleanup scan, and the merge of rows that name the same path.
//
// Data flow: withdraw the previous user-cache plans -> check the home folder -> container names
// (only from the real ~/Library/Containers) -> the location table -> per location: the per-user
// kinds through the user-cache engine (rows and removal plans), the others only where their real
// place is the one their kind allows, listed entry by entry (the speech cache through its own
// policy) -> `du -P -skx` in runs of 40 (a few at once, merged in order) -> rows -> merged with
// the protected and user-cache rows.
//
// Invariants: nothing reached through a symbolic link is listed or measured; only entries of the
// user's own Library/Caches folder, completely listed and measured, are removable here; a
// location that cannot be used is counted, and the per-user and protected kinds also show a row.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unordered_map>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/Chunked.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/CleanupMeasuredPaths.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"
#include "Corvane/Scanner/OrderedRuns.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Scanner/UserCacheCleanup.h"

namespace corvane {

namespace {

using Origin = CleanupCacheLocations::Origin;
using cleanupscan::secondsSince;

constexpr const char* kInaccessibleNote = "Contenuti non accessibili o protetti";

CleanupCategory categoryOf(const CleanupCacheLocations::Location& location) {
    return location.category == CleanupCacheLocations::Category::system ? CleanupCategory::systemCaches
                                                                        : CleanupCategory::caches;
}

CleanupItem unavailableRow(const std::string& path, CleanupCategory category) {
    CleanupItem row;
    row.path = path;
    row.size = 0;
    row.category = category;
    row.isRemovable = false;
    row.measurementState = DiskMeasurementState::unavailable;
    return row;
}

bool isProtectedSystemCacheEntry(const std::string& path) {
    const MacRoot root = MacRoot::current();
    for (const auto protectedPath : CleanupCacheLocations::kProtectedSystemCachePaths) {
        if (path == standardizedPath(root.path(protectedPath))) return true;
    }
    return false;
}

// The lstat of one listed entry; `error` is its errno, or 0 when it succeeded.
struct ExaminedEntry {
    int error = 0;
    struct stat st {};
};

// lstat of every visible name of a listed folder (relative to the open `folder`), in name
// order, a large folder split over a few threads (the entries are only looked at, never
// changed, so the order of the calls does not matter). Entries not reached before a stop are
// left as they are (the caller stops before it reads them).
std::vector<ExaminedEntry> examinedEntries(const fsx::FD& folder, const std::vector<std::string>& names,
                                           bool overlaps, std::stop_token stop) {
    std::vector<ExaminedEntry> entries(names.size());
    auto examine = [&](std::size_t begin, std::size_t end) {
        for (std::size_t index = begin; index < end; ++index) {
            if (stop.stop_requested()) return;
            const std::string& name = names[index];
            if (name.empty() || name.front() == '.') continue;
            const int examined = ::fstatat(folder.get(), name.c_str(), &entries[index].st, AT_SYMLINK_NOFOLLOW);
            entries[index].error = examined == 0 ? 0 : errno;
        }
    };
    cleanupscan::forEachSlice(names.size(), overlaps, examine);
    return entries;
}

CleanupScanResult failureReport(std::chrono::steady_clock::time_point start) {
    CleanupScanResult result;
    result.inaccessiblePaths = 1;
    result.elapsed = secondsSince(start);
    result.measurementSummary = CleanupMeasurementSummary({}, true);
    return result;
}

}  // namespace

std::vector<CleanupItem> DiskScanner::mergedCleanupCacheItems(const std::vector<CleanupItem>& base,
                                                              const std::vector<CleanupItem>& additions) {
    return mergedCleanupCacheItems(std::vector<CleanupItem>(base), std::vector<CleanupItem>(additions));
}

std::vector<CleanupItem> DiskScanner::mergedCleanupCacheItems(std::vector<CleanupItem>&& base,
                                                              std::vector<CleanupItem>&& additions) {
    // Rows stay where they first appeared and are replaced in place; the final order depends on
    // size and path alone (paths are distinct once folded), so no ordered table is needed.
    std::vector<CleanupItem> folded;
    folded.reserve(base.size() + additions.size());
    std::unordered_map<std::string, std::size_t> indexByKey;
    indexByKey.reserve(base.size() + additions.size());
    auto add = [&](CleanupItem& row) {
        const auto [found, inserted] = indexByKey.try_emplace(standardizedPath(row.path), folded.size());
        if (inserted) {
            folded.push_back(std::move(row));
            return;
        }
        CleanupItem& earlier = folded[found->second];
        const bool removable = row.isRemovable && earlier.isRemovable;
        const bool incomplete = row.measurementState != DiskMeasurementState::complete ||
                                earlier.measurementState != DiskMeasurementState::complete;
        earlier = std::move(row);
        earlier.isRemovable = removable;
        if (incomplete) {
            earlier.measurementState =
                earlier.size >= 1 ? DiskMeasurementState::partial : DiskMeasurementState::unavailable;
            earlier.isRemovable = false;
        }
    };
    for (auto& row : base) add(row);
    for (auto& row : additions) add(row);

    std::vector<std::size_t> order(folded.size());
    for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
    std::sort(order.begin(), order.end(), [&](std::size_t left, std::size_t right) {
        const CleanupItem& a = folded[left];
        const CleanupItem& b = folded[right];
        if (a.size != b.size) return a.size > b.size;
        return a.path < b.path;
    });
    std::vector<CleanupItem> rows;
    rows.reserve(folded.size());
    for (const std::size_t index : order) rows.push_back(std::move(folded[index]));
    return rows;
}

std::pair<std::map<std::string, DiskUsageMeasurement>, int> DiskScanner::measureCleanupCacheSeeds(
    const std::vector<CleanupSeed>& seeds, std::stop_token stop) const {
    std::map<std::string, DiskUsageMeasurement> values;
    std::vector<std::string> rows;
    rows.reserve(seeds.size());
    for (const auto& seed : seeds) rows.push_back(standardizedPath(seed.url));
    // du is given the real paths inside the Mac root (CleanupMeasuredPaths.h).
    const cleanupscan::MeasurementPlan plan = cleanupscan::planMeasurement(rows, false);
    using Measurements = std::map<std::string, DiskUsageMeasurement>;
    const auto chunks = chunked(plan.toolPaths, kDiskUsageChunkSize);
    const std::function<Measurements(std::size_t)> measureRun = [&](std::size_t index) {
        const std::vector<std::string>& paths = chunks[index];
        std::vector<std::string> arguments{"-P", "-skx"};
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        const CommandResult run = runTool(ToolPaths::resolve("/usr/bin/du"), arguments, kDiskUsageTimeLimit, stop);
        return DiskUsageMeasurementParser::parse(paths, run.output, GNUDiskUsageErrorAdapter::adapt(run.error),
                                                 run.status);
    };
    // No halving and no stop check between runs: after a stop every run returns at once and its
    // paths become unavailable.
    Measurements measured;
    runInOrder<Measurements>(chunks.size(), cleanupMeasurementRuns_, StopBetweenRuns::notChecked, stop, measureRun,
                             [&measured](Measurements&& part) {
                                 for (auto& [path, measurement] : part) measured[path] = std::move(measurement);
                             });
    cleanupscan::adoptMeasurements(plan, measured, values);
    const int inaccessible = static_cast<int>(std::count_if(values.begin(), values.end(), [](const auto& entry) {
        return entry.second.state != DiskMeasurementState::complete;
    }));
    return {std::move(values), inaccessible};
}

CleanupScanResult DiskScanner::scanSiriTTSCacheContents(const std::string& root, std::stop_token stop) const {
    const auto start = std::chrono::steady_clock::now();
    if (cleanupCacheDirectoryState(root) != CleanupCacheDirectoryState::directory) return failureReport(start);
    const auto resolved = resolvedCleanupCacheURL(root);
    if (!resolved || *resolved != standardizedPath(root)) return failureReport(start);

    CleanupScanResult result;
    const auto [names, failed] = cleanupCacheDirectoryNames(root);
    if (failed) {
        auto [rows, errors] = measureCleanupSeeds(
            {CleanupSeed{root, CleanupCategory::systemCaches, false, false, false, std::nullopt}}, stop);
        result.measuredPaths = 1;
        result.inaccessiblePaths = std::max(errors, 1);
        result.elapsed = secondsSince(start);
        result.measurementSummary = CleanupMeasurementSummary(rows, true);
        result.items = std::move(rows);
        return result;
    }

    std::vector<CleanupSeed> seeds;
    std::vector<CleanupItem> unreadable;
    for (const auto& name : names) {
        if (name.empty() || name.front() == '.') continue;
        const std::string entry = appendingPathComponent(root, name);
        fsx::Stat st;
        try {
            st = inroot::statPath(MacRoot::current(), entry);
        } catch (const fsx::SystemError&) {
            unreadable.push_back(unavailableRow(entry, CleanupCategory::systemCaches));
            continue;
        }
        if ((st.flags & MacFileFlag::SF_DATALESS) != 0) {
            unreadable.push_back(unavailableRow(entry, CleanupCategory::systemCaches));
            continue;
        }
        if (st.isSymbolicLink()) continue;
        seeds.push_back(CleanupSeed{entry, CleanupCategory::systemCaches, false,
                                    SiriTTSCacheCleanupPolicy::permitsRemoval(entry, root), false, "SiriTTS · " + name});
    }
    auto [rows, errors] = measureCleanupSeeds(seeds, stop);
    rows.insert(rows.end(), unreadable.begin(), unreadable.end());
    result.measuredPaths = static_cast<int>(seeds.size());
    result.inaccessiblePaths = errors + static_cast<int>(unreadable.size());
    result.elapsed = secondsSince(start);
    result.measurementSummary = CleanupMeasurementSummary(rows, result.inaccessiblePaths >= 1);
    result.items = std::move(rows);
    return result;
}

CleanupScanResult DiskScanner::scanCleanupCaches(const std::string& home,
                                                 const std::optional<std::string>& runtimeUserCacheDirectory,
                                                 bool includesSystemCaches, std::stop_token stop,
                                                 CleanupState* staged) {
    const auto start = std::chrono::steady_clock::now();
    const auto withCleanupState = [&](auto&& body) {
        if (staged != nullptr) {
            body(*staged);
        } else {
            withState([&](State& state) { body(state.cleanup); });
        }
    };

    // 1. The plans of the previous scan are withdrawn before anything else is looked at.
    withCleanupState([](CleanupState& cleanup) {
        for (const auto& [path, plan] : cleanup.userCachePlans) cleanup.cleanupRemovalEligibility[path] = false;
        cleanup.userCachePlans.clear();
    });

    // 2. A home folder that is, or resolves to, the root folder has no caches of its own.
    if (standardizedPath(home) == "/") return failureReport(start);
    const auto resolvedHome = resolvedCleanupCacheURL(home);
    if (!resolvedHome || *resolvedHome == "/") return failureReport(start);

    // 3. Container names, only from the home folder's own Library/Containers.
    int counter = 0;
    std::vector<std::string> containerNames;
    const std::string containers = appendingPathComponent(home, "Library/Containers");
    switch (cleanupCacheDirectoryState(containers)) {
        case CleanupCacheDirectoryState::absent:
            break;
        case CleanupCacheDirectoryState::unusable:
            counter = 1;
            break;
        case CleanupCacheDirectoryState::directory: {
            const auto resolved = resolvedCleanupCacheURL(containers);
            if (resolved && *resolved == standardizedPath(appendingPathComponent(*resolvedHome, "Library/Containers"))) {
                auto [names, failed] = cleanupCacheDirectoryNames(containers);
                counter = failed ? 1 : 0;
                containerNames = std::move(names);
            } else {
                counter = 1;
            }
            break;
        }
    }

    // 4.–5. The locations.
    std::vector<CleanupSeed> seeds;
    // The modification date of each seed, from the lstat that admitted it.
    std::vector<std::optional<Date>> seedDates;
    std::vector<CleanupItem> protectedRows;
    std::optional<CleanupScanResult> speechReport;
    const std::string speechRoot = SiriTTSCacheCleanupPolicy::root();

    // The per-user kinds give their rows in location order: an unusable folder's row at once, a
    // usable folder's rows from the user-cache engine, which may walk them on a worker while the
    // other locations are listed and measured.
    std::vector<std::vector<CleanupItem>> userCacheParts;
    std::vector<std::pair<std::size_t, CleanupCacheLocations::Location>> userCacheFolders;  // part, folder

    auto unusableLocation = [&](const CleanupCacheLocations::Location& location) {
        ++counter;
        if (location.origin == Origin::runtimeUserCache || location.origin == Origin::sandboxedApplicationCache) {
            CleanupItem row = unavailableRow(location.url, CleanupCategory::caches);
            row.removalNoteKey = kInaccessibleNote;
            row.cacheRootPath = location.url;
            userCacheParts.push_back({std::move(row)});
        } else if (location.origin == Origin::systemProtected) {
            protectedRows.push_back(unavailableRow(location.url, CleanupCategory::systemCaches));
        }
    };

    const auto locations = CleanupCacheLocations::locations(home, runtimeUserCacheDirectory, containerNames);
    std::vector<const CleanupCacheLocations::Location*> listed;  // usable locations of the other kinds
    for (const auto& location : locations) {
        if (!includesSystemCaches && location.category == CleanupCacheLocations::Category::system) continue;
        fsx::Stat st;
        try {
            st = inroot::statPath(MacRoot::current(), location.url);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR) continue;
            unusableLocation(location);
            continue;
        }
        if (!st.isDirectory() || (st.flags & MacFileFlag::SF_DATALESS) != 0) {
            unusableLocation(location);
            continue;
        }
        if (location.origin == Origin::runtimeUserCache || location.origin == Origin::sandboxedApplicationCache) {
            userCacheFolders.emplace_back(userCacheParts.size(), location);
            userCacheParts.emplace_back();
            continue;
        }
        listed.push_back(&location);
    }

    // The user-cache engine runs no tool; a stop leaves the folders not yet walked without rows.
    struct UserCacheWalk {
        std::vector<UserCacheCleanup::Scan> scans;  // one per folder walked, in order
    };
    auto walkUserCaches = [&home, folders = userCacheFolders, stop] {
        UserCacheWalk walk;
        for (const auto& [part, location] : folders) {
            if (stop.stop_requested()) break;
            walk.scans.push_back(UserCacheCleanup::scan(location, home));
        }
        return walk;
    };
    std::future<UserCacheWalk> userCacheWork;
    std::optional<UserCacheWalk> userCacheWalk;
    if (overlapsCleanupWork_) {
        userCacheWork = std::async(std::launch::async, walkUserCaches);
    } else {
        userCacheWalk = walkUserCaches();
    }

    for (const CleanupCacheLocations::Location* each : listed) {
        const auto& location = *each;
        const auto resolved = resolvedCleanupCacheURL(location.url);
        if (!CleanupCacheLocations::permitsMeasurement(location, resolved, *resolvedHome)) {
            unusableLocation(location);
            continue;
        }
        const CleanupCategory category = categoryOf(location);
        if (location.enumeration == CleanupCacheLocations::Enumeration::aggregate) {
            seeds.push_back(CleanupSeed{location.url, category, false, false, false, std::nullopt});
            seedDates.push_back(cleanupscan::entryModificationDate(standardizedPath(location.url)));
            continue;
        }

        // The folder is listed, and its entries examined, through one descriptor of its real
        // place (the one just permitted), so no entry is reached through a link.
        fsx::FD folder;
        std::vector<std::string> names;
        bool failed = false;
        try {
            folder = inroot::open(MacRoot::current(), *resolved, O_RDONLY | O_DIRECTORY, inroot::Links::refuse);
            fsx::listDirectory(folder.get(), {}, [&](std::string_view name) { names.emplace_back(name); });
        } catch (const fsx::SystemError&) {
            failed = true;
        }
        if (failed) ++counter;
        if (!folder) names.clear();
        const bool entriesRemovable = location.origin == Origin::userLibrary && !failed;
        const auto examined = examinedEntries(folder, names, overlapsCleanupWork_, stop);
        for (std::size_t index = 0; index < names.size(); ++index) {
            const std::string& name = names[index];
            if (name.empty() || name.front() == '.') continue;
            if (stop.stop_requested()) break;
            const std::string entry = appendingPathComponent(location.url, name);
            const struct stat& entryStat = examined[index].st;
            if (examined[index].error != 0) {
                ++counter;
                if (isProtectedSystemCacheEntry(entry)) protectedRows.push_back(unavailableRow(entry, category));
                continue;
            }
            if (S_ISLNK(entryStat.st_mode) || cleanupscan::isDataless(entry, entryStat)) continue;
            if (location.origin == Origin::systemLibrary && entry == speechRoot) {
                speechReport = scanSiriTTSCacheContents(speechRoot, stop);
                continue;
            }
            seeds.push_back(CleanupSeed{entry, category, false, entriesRemovable, false, std::nullopt});
            seedDates.push_back(cleanupscan::modificationDate(entryStat));
        }
    }

    // 6. Measured rows, largest first.
    const auto [values, measurementErrors] = measureCleanupCacheSeeds(seeds, stop);
    if (userCacheWork.valid()) userCacheWalk = userCacheWork.get();
    std::map<std::string, UserCacheCleanup::Plan> plans;
    for (std::size_t index = 0; index < userCacheWalk->scans.size(); ++index) {
        auto& scan = userCacheWalk->scans[index];
        userCacheParts[userCacheFolders[index].first] = std::move(scan.items);
        counter += scan.incompleteCount;
        for (auto& [path, plan] : scan.plans) plans[path] = std::move(plan);
    }
    std::vector<CleanupItem> userCacheRows;
    for (auto& part : userCacheParts) {
        userCacheRows.insert(userCacheRows.end(), std::make_move_iterator(part.begin()),
                             std::make_move_iterator(part.end()));
    }
    std::vector<CleanupItem> measuredRows;
    measuredRows.reserve(seeds.size());
    for (std::size_t index = 0; index < seeds.size(); ++index) {
        const CleanupSeed& seed = seeds[index];
        std::string path = standardizedPath(seed.url);
        const auto found = values.find(path);
        if (found == values.end()) continue;
        const DiskUsageMeasurement& measurement = found->second;
        if (measurement.size <= 0 && measurement.state == DiskMeasurementState::complete) continue;
        CleanupItem row;
        row.path = std::move(path);
        row.size = measurement.size;
        row.category = seed.category;
        row.modifiedAt = seedDates[index];
        row.isRemovable = seed.isRemovable && measurement.state == DiskMeasurementState::complete;
        row.measurementState = measurement.state;
        measuredRows.push_back(std::move(row));
    }
    std::stable_sort(measuredRows.begin(), measuredRows.end(),
                     [](const CleanupItem& a, const CleanupItem& b) { return a.size > b.size; });

    // 7. Interim eligibility of the user-cache rows; the plans of this scan.
    withCleanupState([&](CleanupState& cleanup) {
        for (const auto& row : userCacheRows) {
            cleanup.cleanupRemovalEligibility[row.path] = row.isRemovable && plans.count(row.path) != 0;
        }
        cleanup.userCachePlans = plans;
    });

    // 8.–9. Rows and counts.
    const auto userCacheRowCount = static_cast<int>(userCacheRows.size());
    std::vector<CleanupItem> additions = std::move(measuredRows);
    additions.insert(additions.end(), std::make_move_iterator(userCacheRows.begin()),
                     std::make_move_iterator(userCacheRows.end()));
    if (speechReport) additions.insert(additions.end(), speechReport->items.begin(), speechReport->items.end());

    CleanupScanResult result;
    result.items = mergedCleanupCacheItems(std::move(protectedRows), std::move(additions));
    result.measuredPaths = static_cast<int>(seeds.size()) + userCacheRowCount +
                           (speechReport ? speechReport->measuredPaths : 0);
    result.inaccessiblePaths = counter + measurementErrors + (speechReport ? speechReport->inaccessiblePaths : 0);
    result.elapsed = secondsSince(start);
    result.measurementSummary = CleanupMeasurementSummary(result.items, result.inaccessiblePaths > 0);
    return result;
}

}  // namespace corvane
