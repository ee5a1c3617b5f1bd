// Measured roots of the cleanup scan and the folder helpers its sources share.
//
// Seeds on one file system are measured together through the batched `du -skx` measurer; each
// seed that crosses file systems gets its own `du -sk` run (30 s). Every seed gives at most one
// row, keyed by its standardized path. Every folder is read inside the Mac root (a link resolves
// there, never outside), and `du` is given each seed's real path (CleanupMeasuredPaths.h). The
// folder helpers never follow a link at an entry or read contents.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/CleanupMeasuredPaths.h"
#include "Corvane/Scanner/CleanupScanSupport.h"
#include "Corvane/Scanner/DiskScanner.h"

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Scanner/TextLines.h"

namespace corvane {

std::pair<std::vector<CleanupItem>, int> DiskScanner::measureCleanupSeeds(const std::vector<CleanupSeed>& seeds,
                                                                          std::stop_token stop) const {
    std::vector<std::string> sameFileSystem;
    for (const auto& seed : seeds) {
        if (!seed.crossesFileSystems) sameFileSystem.push_back(standardizedPath(seed.url));
    }
    const cleanupscan::MeasurementPlan plan = cleanupscan::planMeasurement(sameFileSystem, false);
    std::map<std::string, DiskUsageMeasurement> measurements;
    cleanupscan::adoptMeasurements(plan, measureDiskUsage(plan.toolPaths, stop).measurements, measurements);

    for (const auto& seed : seeds) {
        if (!seed.crossesFileSystems) continue;
        if (stop.stop_requested()) break;
        const std::string key = standardizedPath(seed.url);
        const cleanupscan::MeasurementPlan own = cleanupscan::planMeasurement({key}, true);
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
        cleanupscan::adoptMeasurements(own, measured, measurements);
    }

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
                                                                 const std::set<std::string>& excluding) const {
    fsx::FD listed;
    std::vector<std::string> names;
    try {
        listed = inroot::open(MacRoot::current(), folder, O_RDONLY | O_DIRECTORY);
        fsx::listDirectory(listed.get(), {}, [&](std::string_view name) { names.emplace_back(name); });
    } catch (const fsx::SystemError&) {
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
