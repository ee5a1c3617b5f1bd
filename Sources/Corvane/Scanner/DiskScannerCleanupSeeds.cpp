// Measured roots of the cleanup scan and the folder helpers its sources share.
//
// Seeds on one file system are measured together in batched `du -skx` runs (40 paths, 20 s,
// halved on a time-out); each seed that crosses file systems gets its own `du -sk` run (30 s).
// The runs go a few at a time (OrderedRuns.h) and are merged in their serial order. Every seed gives at most one
// row, keyed by its standardized path. The folder helpers never follow a link or read contents.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/Chunked.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/OrderedRuns.h"

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane {

namespace {

std::optional<Date> contentModificationDate(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

bool isHiddenEntry(const std::string& name, const std::string& path) {
    if (!name.empty() && name.front() == '.') return true;
    const auto flags = FileFlags::read(path);
    return flags && (*flags & MacFileFlag::UF_HIDDEN) != 0;
}

}  // namespace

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
    // The runs in their serial order: the batches of seeds on one file system (each halved on a
    // time-out), then one run per seed that crosses file systems; a stop ends the list between runs.
    const auto chunks = chunked(sameFileSystem, kDiskUsageChunkSize);
    using Measurements = std::map<std::string, DiskUsageMeasurement>;
    const std::function<Measurements(std::size_t)> measureRun = [&](std::size_t index) -> Measurements {
        if (index < chunks.size()) return measureDiskUsageChunk(chunks[index], stop).measurements;
        const CleanupSeed& seed = *crossing[index - chunks.size()];
        const CommandResult run =
            runTool(ToolPaths::resolve("/usr/bin/du"), {"-sk", seed.url}, kCrossFileSystemTimeLimit, stop);
        const auto parsed = DiskUsageMeasurementParser::parse({seed.url}, run.output,
                                                              GNUDiskUsageErrorAdapter::adapt(run.error), run.status);
        DiskMeasurementState state = DiskMeasurementState::unavailable;
        std::int64_t size = 0;
        if (const auto found = parsed.find(seed.url); found != parsed.end()) {
            state = found->second.state;
            size = state == DiskMeasurementState::unavailable ? 0 : found->second.size;
        }
        const std::string key = standardizedPath(seed.url);
        return {{key, DiskUsageMeasurement{key, size, state}}};
    };
    Measurements measurements;
    runInOrder<Measurements>(chunks.size() + crossing.size(), cleanupMeasurementRuns_, StopBetweenRuns::checked, stop,
                             measureRun, [&measurements](Measurements&& part) {
                                 for (auto& [path, measurement] : part) measurements[path] = std::move(measurement);
                             });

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
        item.modifiedAt = contentModificationDate(seed.url);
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
    auto [names, failed] = cleanupCacheDirectoryNames(folder);
    if (failed) return {};
    std::sort(names.begin(), names.end());

    std::vector<CleanupSeed> seeds;
    for (const auto& name : names) {
        const std::string path = appendingPathComponent(folder, name);
        if (isHiddenEntry(name, path) || excluding.count(name) != 0) continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) continue;
        seeds.push_back(CleanupSeed{path, category, false, true, false, std::nullopt});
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
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result = standardizedPath(resolved);
    std::free(resolved);
    return result;
}

DiskScanner::CleanupCacheDirectoryState DiskScanner::cleanupCacheDirectoryState(const std::string& path) {
    if (!isAbsolutePath(path)) return CleanupCacheDirectoryState::unusable;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? CleanupCacheDirectoryState::absent
                                                   : CleanupCacheDirectoryState::unusable;
    }
    if (!S_ISDIR(st.st_mode)) return CleanupCacheDirectoryState::unusable;
    const auto flags = FileFlags::read(path);
    if (!flags || (*flags & MacFileFlag::SF_DATALESS) != 0) return CleanupCacheDirectoryState::unusable;
    return CleanupCacheDirectoryState::directory;
}

std::pair<std::vector<std::string>, bool> DiskScanner::cleanupCacheDirectoryNames(const std::string& path) {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return {{}, true};
    std::vector<std::string> names;
    bool failed = false;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (entry == nullptr) {
            failed = errno != 0;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(directory);
    return {std::move(names), failed};
}

}  // namespace corvane
