#pragma once
// Reaches the scanner's private helpers from tests and benchmarks (the scanner befriends this type).

#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

struct DiskScannerTesting {
    using CleanupSeed = DiskScanner::CleanupSeed;
    using CleanupCacheDirectoryState = DiskScanner::CleanupCacheDirectoryState;

    static DiskUsageResult measureDiskUsage(const DiskScanner& scanner, const std::vector<std::string>& paths,
                                            std::stop_token stop = {}) {
        return scanner.measureDiskUsage(paths, stop);
    }
    static std::pair<std::vector<CleanupItem>, int> measureCleanupSeeds(const DiskScanner& scanner,
                                                                        const std::vector<CleanupSeed>& seeds,
                                                                        std::stop_token stop = {}) {
        return scanner.measureCleanupSeeds(seeds, stop);
    }
    static std::vector<CleanupSeed> topLevelSeeds(const DiskScanner& scanner, const std::string& folder,
                                                  CleanupCategory category, const std::set<std::string>& excluding) {
        return scanner.topLevelSeeds(folder, category, excluding);
    }
    static std::pair<std::optional<std::string>, bool> cleanupRuntimeUserCacheDirectory(const DiskScanner& scanner,
                                                                                        std::stop_token stop = {}) {
        return scanner.cleanupRuntimeUserCacheDirectory(stop);
    }
    static std::optional<std::string> resolvedCleanupCacheURL(const std::string& path) {
        return DiskScanner::resolvedCleanupCacheURL(path);
    }
    static CleanupCacheDirectoryState cleanupCacheDirectoryState(const std::string& path) {
        return DiskScanner::cleanupCacheDirectoryState(path);
    }
    static std::pair<std::vector<std::string>, bool> cleanupCacheDirectoryNames(const std::string& path) {
        return DiskScanner::cleanupCacheDirectoryNames(path);
    }
};

}  // namespace corvane
