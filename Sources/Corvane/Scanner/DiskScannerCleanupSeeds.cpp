// Measured roots of the cleanup scan and the folder helpers its sources share.
//
// Seeds on one file system are measured together in batched `du -skx` runs (40 paths, 20 s,
// halved on a time-out); each seed that crosses file systems gets its own `du -sk` run (30 s).
// The runs go a few at a time (OrderedRuns.h) and are merged in their serial order. Every seed
// gives at most one row, keyed by its standardized path. Every folder is read inside the Mac
// root (a link resolves there, never outside), and `du` is given each seed's real path
// (CleanupMeasuredPaths.h). The folder helpers never follow a link at an entry or read contents.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/Chunked.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/CleanupMeasuredPaths.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/OrderedRuns.h"

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane {

std::pair<std::vector<CleanupItem>, int> DiskScanner::measureCleanupSeeds(const std::vector<CleanupSeed>& seeds,
                                                                          std::stop_token stop) const {
    std::vector<std::string> sameFileSystem;
    std::vector<const CleanupSeed*> crossing;
    for (const auto& seed : seeds) {
        if (seed.crossesFileSystems) {
            crossing.push_back(&seed);
        } else {
            sameFileSystem.push_back(standardizedPath(seed.url));
        }
    }
    // du is given the real paths inside the Mac root (CleanupMeasuredPaths.h).
    const cleanupscan::MeasurementPlan plan = cleanupscan::planMeasurement(sameFileSystem, false);
    std::vector<cleanupscan::MeasurementPlan> crossingPlans;
    crossingPlans.reserve(crossing.size());
    for (const CleanupSeed* seed : crossing) {
        crossingPlans.push_back(cleanupscan::planMeasurement({standardizedPath(seed->url)}, true));
    }
    // The runs in their serial order: the batches of seeds on one file system (each halved on a
    // time-out), then the runs of each seed that crosses file systems; a stop ends the list
    // between runs. A batch answers by the paths du was given; a crossing seed by its row.
    struct SeedRun {
        bool byRow = false;
        std::map<std::string, DiskUsageMeasurement> measurements;
    };
    const auto chunks = chunked(plan.toolPaths, kDiskUsageChunkSize);
    const std::function<SeedRun(std::size_t)> measureRun = [&](std::size_t index) -> SeedRun {
        if (index < chunks.size()) return {false, measureDiskUsageChunk(chunks[index], stop).measurements};
        const cleanupscan::MeasurementPlan& own = crossingPlans[index - chunks.size()];
        std::map<std::string, DiskUsageMeasurement> measured;
        for (const std::string& toolPath : own.toolPaths) {
            const CommandResult run =
                runTool(ToolPaths::resolve("/usr/bin/du"), {"-sk", toolPath}, kCrossFileSystemTimeLimit, stop);
            const auto parsed = DiskUsageMeasurementParser::parse({toolPath}, run.output,
                                                                  GNUDiskUsageErrorAdapter::adapt(run.error), run.status);
            DiskUsageMeasurement measurement{toolPath, 0, DiskMeasurementState::unavailable};
            if (const auto found = parsed.find(toolPath); found != parsed.end()) {
                measurement.state = found->second.state;
                measurement.size = measurement.state == DiskMeasurementState::unavailable ? 0 : found->second.size;
            }
            measured[toolPath] = measurement;
        }
        SeedRun result{true, {}};
        cleanupscan::adoptMeasurements(own, measured, result.measurements);
        return result;
    };
    std::map<std::string, DiskUsageMeasurement> byToolPath;
    std::map<std::string, DiskUsageMeasurement> measurements;
    runInOrder<SeedRun>(chunks.size() + crossing.size(), cleanupMeasurementRuns_, StopBetweenRuns::checked, stop,
                        measureRun, [&](SeedRun&& part) {
                            auto& into = part.byRow ? measurements : byToolPath;
                            for (auto& [path, measurement] : part.measurements) into[path] = std::move(measurement);
                        });
    cleanupscan::adoptMeasurements(plan, byToolPath, measurements);

    std::vector<CleanupItem> items;
    for (const auto& seed : seeds) {
        const std::string path = standardizedPath(seed.url);
        const auto found = measurements.find(path);
        if (found == measurements.end()) continue;
        const DiskUsageMeasurement& measurement = found->second;
        if (measurement.size <= 0 && measurement.state == DiskMeasurementState::complete && !seed.preservesEmptyRow) {
            continue;
        }
        CleanupItem item;
        item.path = path;
        item.size = measurement.size;
        item.category = seed.category;
        item.modifiedAt = cleanupscan::contentModificationDate(seed.url);
        item.measurementState = measurement.state;
        item.displayNameKey = seed.displayNameKey;
        item.isRemovable = seed.isRemovable && measurement.size >= 1 &&
                           (measurement.state == DiskMeasurementState::complete ||
                            (measurement.state == DiskMeasurementState::partial && seed.crossesFileSystems));
        items.push_back(std::move(item));
    }

    const int errors = static_cast<int>(std::count_if(measurements.begin(), measurements.end(), [](const auto& entry) {
        return entry.second.state != DiskMeasurementState::complete;
    }));
    return {std::move(items), errors};
}

std::vector<DiskScanner::CleanupSeed> DiskScanner::topLevelSeeds(const std::string& folder, CleanupCategory category,
                                                                 const std::set<std::string>& excluding,
                                                                 std::vector<std::string>& unlisted) const {
    fsx::FD listed;
    std::vector<std::string> names;
    try {
        listed = inroot::open(MacRoot::current(), folder, O_RDONLY | O_DIRECTORY);
        fsx::listDirectory(listed.get(), {}, [&](std::string_view name) { names.emplace_back(name); });
    } catch (const fsx::SystemError& error) {
        // Only a folder that is not there (or a file in its place) holds nothing; any other
        // failure left its items unread.
        if (error.errnoValue() != ENOENT && error.errnoValue() != ENOTDIR) unlisted.push_back(folder);
        return {};
    }
    std::sort(names.begin(), names.end());

    std::vector<CleanupSeed> seeds;
    for (const auto& name : names) {
        if (name.front() == '.' || excluding.count(name) != 0) continue;
        try {
            const fsx::Stat st = fsx::statAt(listed.get(), name);
            if (st.isSymbolicLink() || (st.flags & MacFileFlag::UF_HIDDEN) != 0) continue;
        } catch (const fsx::SystemError&) {
            // Measured as it is: the measurement tells what can be read.
        }
        seeds.push_back(CleanupSeed{appendingPathComponent(folder, name), category, false, true, false, std::nullopt});
    }
    return seeds;
}

DiskScanner::UserTrashSize DiskScanner::measureUserTrash(std::stop_token stop) const {
    // The folder as one seed: one measurement whatever it holds, hidden items included.
    const std::string items = userTrash().itemsFolder();
    struct stat st {};
    if (::lstat(items.c_str(), &st) != 0 && errno == ENOENT) return {};
    const CleanupSeed folder{items, CleanupCategory::trash, false, false, true, std::nullopt};
    const auto [rows, errors] = measureCleanupSeeds({folder}, stop);
    if (stop.stop_requested()) throw CancellationError();
    UserTrashSize size;
    size.complete = errors == 0;
    for (const CleanupItem& row : rows) size.bytes = saturatingAdd(size.bytes, std::max<std::int64_t>(0, row.size));
    return size;
}

std::pair<std::optional<std::string>, bool> DiskScanner::cleanupRuntimeUserCacheDirectory(std::stop_token stop) const {
    const CommandResult run =
        runTool(ToolPaths::resolve("/usr/bin/getconf"), {"DARWIN_USER_CACHE_DIR"}, kRuntimeCacheQueryTimeLimit, stop);
    const auto lines = nonEmptyLines(run.output);
    if (run.status != 0 || lines.size() != 1) return {std::nullopt, true};
    std::string line(lines.front());
    if (!isAbsolutePath(line)) return {std::nullopt, true};
    // The tool answers with a Mac path; inside a Mac root it names a folder of that root.
    const MacRoot root = MacRoot::current();
    if (!root.isHost() && !root.macPath(line)) line = root.path(line);
    for (const auto& location : CleanupCacheLocations::locations(home_, line, {})) {
        if (location.origin == CleanupCacheLocations::Origin::runtimeUserCache) return {location.url, false};
    }
    return {std::nullopt, true};
}

std::optional<std::string> DiskScanner::resolvedCleanupCacheURL(const std::string& path) {
    if (!isAbsolutePath(path)) return std::nullopt;
    const std::optional<std::string> resolved = inroot::resolvedPath(MacRoot::current(), path);
    if (!resolved) return std::nullopt;
    return standardizedPath(*resolved);
}

DiskScanner::CleanupCacheDirectoryState DiskScanner::cleanupCacheDirectoryState(const std::string& path) {
    if (!isAbsolutePath(path)) return CleanupCacheDirectoryState::unusable;
    fsx::Stat st;
    try {
        st = inroot::statPath(MacRoot::current(), path);
    } catch (const fsx::SystemError& error) {
        return error.errnoValue() == ENOENT || error.errnoValue() == ENOTDIR ? CleanupCacheDirectoryState::absent
                                                                             : CleanupCacheDirectoryState::unusable;
    }
    if (!st.isDirectory() || (st.flags & MacFileFlag::SF_DATALESS) != 0) return CleanupCacheDirectoryState::unusable;
    return CleanupCacheDirectoryState::directory;
}

std::pair<std::vector<std::string>, bool> DiskScanner::cleanupCacheDirectoryNames(const std::string& path) {
    std::vector<std::string> names;
    try {
        const fsx::FD folder = inroot::open(MacRoot::current(), path, O_RDONLY | O_DIRECTORY);
        fsx::listDirectory(folder.get(), {}, [&](std::string_view name) { names.emplace_back(name); });
    } catch (const fsx::SystemError&) {
        return {std::move(names), true};
    }
    return {std::move(names), false};
}

}  // namespace corvane
