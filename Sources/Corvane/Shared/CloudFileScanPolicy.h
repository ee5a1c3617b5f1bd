#pragma once
// What the iCloud local-copies scan and eviction ask of a file: its sync state, the resource
// keys read before a local copy is evicted, and the mapping of the system's downloading status
// onto CloudAvailability. The resource keys name the values an injected metadata provider must
// supply; on this platform no system reads them.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvane {

enum class CloudAvailability;  // CloudItem.h

struct CloudFileScanPolicy {
    // The sync flags read from a file's resource values; an absent flag was not given.
    struct SyncState {
        bool isRegularFile = false;
        std::optional<bool> isUploaded;
        std::optional<bool> isUploading;
        std::optional<bool> isDownloading;
        std::optional<bool> hasUnresolvedConflicts;

        bool operator==(const SyncState&) const = default;
    };

    // The values of the downloading-status resource.
    static constexpr std::string_view downloadingStatusCurrent = "NSURLUbiquitousItemDownloadingStatusCurrent";
    static constexpr std::string_view downloadingStatusDownloaded = "NSURLUbiquitousItemDownloadingStatusDownloaded";
    static constexpr std::string_view downloadingStatusNotDownloaded =
        "NSURLUbiquitousItemDownloadingStatusNotDownloaded";

    // The eight resource keys read before an eviction; built once, on first use (thread-safe).
    static const std::set<std::string>& evictionResourceKeys();

    // current -> current, downloaded -> downloaded, not downloaded -> onlineOnly; no status or
    // any other value -> unknown.
    static CloudAvailability availability(std::optional<std::string_view> downloadingStatus) noexcept;
};

}  // namespace corvane
