#pragma once
// The files of an iCloud Drive folder as the local-copies scan hands them to the model, and the
// scan's result. The scanner keeps the items of its last cloud scan by path, so that only those
// may have their local copies evicted. Plain values; the byte totals and coverage are the cloud
// worker's own wire types.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/CloudFileScanPolicy.h"
#include "Corvane/Shared/RemovalAnchor.h"
#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {

enum class CloudAvailability {
    unknown,
    onlineOnly,  // only in iCloud, no local data
    downloaded,  // a local copy exists
    current,     // the local copy is the current version
};

// The local file of an item as the scan saw it: where it lies (its checked folder and its own
// identity) and what it was. The eviction proves all of it again through the one descriptor it
// frees the blocks through.
struct CloudLocalFile {
    RemovalAnchor anchor;
    std::int64_t size = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;
    std::uint64_t linkCount = 0;

    bool operator==(const CloudLocalFile&) const = default;
};

struct CloudItem {
    std::string path;  // identity
    std::int64_t size = 0;            // logical bytes
    std::int64_t localSize = 0;       // locally allocated bytes
    std::int64_t largeSize = 0;       // logical bytes, counted only above the large-file threshold
    std::int64_t largeLocalSize = 0;  // local bytes, counted only above the large-file threshold
    bool isUbiquitous = false;
    CloudAvailability availability = CloudAvailability::unknown;
    CloudFileScanPolicy::SyncState syncState;             // mutable
    std::optional<CloudScanByteTotals> measurements;      // mutable
    CloudScanCoverage measurementCoverage = CloudScanCoverage::unavailable;  // mutable
    // The regular file of a file row, read by the scan inside a Mac root with no link on the
    // way; none otherwise (and then its local copy is never freed).
    std::optional<CloudLocalFile> localFile;
    // Why the local copy stays although iCloud holds the file (a localisation key): a file with
    // other names on the disk, which freeing it would empty too.
    std::optional<std::string> evictionNoteKey;

    const std::string& id() const noexcept { return path; }
    bool operator==(const CloudItem&) const = default;
};

// No equality.
struct CloudScanResult {
    std::vector<CloudItem> items;
    CloudScanByteTotals totals;
    bool isComplete = false;
    bool workerTerminationConfirmed = false;
};

}  // namespace corvane
