/*
 * Answers two static questions for the cloud scan: which resource key names a metadata provider
 * must supply before a local copy is evicted, and which CloudAvailability a downloading-status
 * string stands for.
 */
#include "Corvane/Shared/CloudFileScanPolicy.h"

#include "Corvane/Shared/CloudItem.h"

namespace corvane {

const std::set<std::string>& CloudFileScanPolicy::evictionResourceKeys() {
    // A function-local static is built once, on the first call, and every caller gets a reference
    // to that same set.
    static const std::set<std::string> keys{
        "NSURLIsRegularFileKey",
        "NSURLIsUbiquitousItemKey",
        "NSURLIsAliasFileKey",
        "NSURLUbiquitousItemDownloadingStatusKey",
        "NSURLUbiquitousItemIsUploadedKey",
        "NSURLUbiquitousItemIsUploadingKey",
        "NSURLUbiquitousItemIsDownloadingKey",
        "NSURLUbiquitousItemHasUnresolvedConflictsKey",
    };
    return keys;
}

CloudAvailability CloudFileScanPolicy::availability(std::optional<std::string_view> downloadingStatus) noexcept {
    // Each status is matched as an exact string, so any spelling other than the three constants
    // falls through to unknown.
    if (!downloadingStatus) return CloudAvailability::unknown;
    if (*downloadingStatus == downloadingStatusCurrent) return CloudAvailability::current;
    if (*downloadingStatus == downloadingStatusDownloaded) return CloudAvailability::downloaded;
    if (*downloadingStatus == downloadingStatusNotDownloaded) return CloudAvailability::onlineOnly;
    return CloudAvailability::unknown;
}

}  // namespace corvane
