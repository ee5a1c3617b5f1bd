/*
 * Gives tests and benchmarks static forwarders to DiskScanner members that are not public; each
 * returns exactly what the forwarded member returns and keeps no state. Most take the scanner
 * (const, or non-const where the member needs it); the cache-directory helpers are static on the
 * scanner and take only a path. Where the member needs a stop token or an output vector the caller
 * may not care about, the forwarder supplies a default token or a local vector that is thrown
 * away.
 */
#pragma once
// Reaches the scanner's private helpers from tests and benchmarks (the scanner befriends this type).

#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {

struct DiskScannerTesting {
    using CleanupSeed = DiskScanner::CleanupSeed;
    using CleanupCacheDirectoryState = DiskScanner::CleanupCacheDirectoryState;

    // A default-constructed stop_token never reports a stop, so leaving `stop` out measures to the
    // end.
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
                                                  CleanupCategory category, const std::set<std::string>& excluding,
                                                  std::vector<std::string>* unlisted = nullptr) {
        std::vector<std::string> ignored;
        // With `unlisted` null, the member still needs a vector to fill; `ignored` takes those
        // names and is dropped on return.
        return scanner.topLevelSeeds(folder, category, excluding, unlisted != nullptr ? *unlisted : ignored);
    }
    static std::pair<std::optional<std::string>, bool> cleanupRuntimeUserCacheDirectory(const DiskScanner& scanner,
                                                                                        std::stop_token stop = {}) {
        return scanner.cleanupRuntimeUserCacheDirectory(stop);
    }
    // This and the next two call static members, so no scanner is needed.
    static std::optional<std::string> resolvedCleanupCacheURL(const std::string& path) {
        return DiskScanner::resolvedCleanupCacheURL(path);
    }
    static CleanupCacheDirectoryState cleanupCacheDirectoryState(const std::string& path) {
        return DiskScanner::cleanupCacheDirectoryState(path);
    }
    static std::pair<std::vector<std::string>, bool> cleanupCacheDirectoryNames(const std::string& path) {
        return DiskScanner::cleanupCacheDirectoryNames(path);
    }

    // ---- The cleanup scan's sources ----
    static CleanupScanResult scanCleanupCaches(DiskScanner& scanner, const std::string& home,
                                               const std::optional<std::string>& runtimeUserCacheDirectory,
                                               bool includesSystemCaches, std::stop_token stop = {}) {
        // Needs a non-const scanner, unlike most forwarders here.
        return scanner.scanCleanupCaches(home, runtimeUserCacheDirectory, includesSystemCaches, stop);
    }
    static CleanupScanResult scanSiriTTSCacheContents(const DiskScanner& scanner, const std::string& root) {
        // The empty token means this scan can never be cancelled from a test.
        return scanner.scanSiriTTSCacheContents(root, {});
    }
    static std::vector<CleanupSeed> developerCleanupSeeds(const DiskScanner& scanner, const std::string& home,
                                                          bool includesSystemCaches,
                                                          std::vector<std::string>* unreadable = nullptr) {
        std::vector<std::string> ignored;
        // Same pattern as topLevelSeeds: unreadable paths go to the caller's vector only when one
        // is given.
        return scanner.developerCleanupSeeds(home, includesSystemCaches, unreadable != nullptr ? *unreadable : ignored);
    }
    static std::vector<DiskScanner::SimulatorRuntimeRecord> simulatorRuntimeRecords(
        const DiskScanner& scanner, std::vector<std::string>* unreadable = nullptr) {
        std::vector<std::string> ignored;
        // The member takes the stop token first; an empty one is passed because this forwarder
        // offers no cancellation.
        return scanner.simulatorRuntimeRecords(std::stop_token{}, unreadable != nullptr ? *unreadable : ignored);
    }
    static CleanupScanResult scanSystemLogFiles(const DiskScanner& scanner, const std::vector<std::string>& roots,
                                                std::stop_token stop = {}) {
        return scanner.scanSystemLogFiles(roots, stop);
    }
    static std::pair<CleanupScanResult, std::vector<ApplicationLanguageResource>> scanApplicationLanguageFiles(
        const DiskScanner& scanner, const std::vector<std::string>& applicationURLs,
        const std::vector<std::string>& preferredLanguages, const std::vector<std::string>& runningApplications) {
        // Cancellation is again left out by passing an empty token.
        return scanner.scanApplicationLanguageFiles(applicationURLs, preferredLanguages, runningApplications, {});
    }
    static std::vector<std::pair<std::string, std::string>> aiClutterCandidates(const DiskScanner& scanner) {
        return scanner.aiClutterCandidates();
    }
    static std::vector<std::string> applicationBundleURLs(DiskScanner& scanner, bool includeIndexedApplications) {
        // Takes the scanner non-const and passes an empty token, so the listing runs to the end.
        return scanner.applicationBundleURLs(includeIndexedApplications, {});
    }
};

}  // namespace corvane
