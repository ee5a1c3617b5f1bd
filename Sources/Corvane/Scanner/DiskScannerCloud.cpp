// The scanner's iCloud local copies: the cloud scan and the eviction of local copies.
//
// Data flow: scanCloud takes the operation slot only to empty the remembered items (and count
// itself as the latest scan), lets it go, runs the cloud worker through CloudWorkerClient, turns
// the rows into items and, when the result is complete and no later scan began, remembers them.
// evictCloudItem takes the slot, admits only an item equal to a remembered one whose scanned
// state allows eviction, and hands it to CloudLocalCopyEviction, which re-checks the file on disk
// against what the scan kept of it (its folder, identity, size, change time and link count).
//
// Invariant: scannedCloudItems is non-empty only after a complete scan, and empty from the start
// of every scan, so an eviction during a scan, or after a failed one, is always refused.

#include "Corvane/Scanner/DiskScanner.h"

#include <algorithm>

#include "Corvane/Files/CloudLocalCopyEviction.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CloudWorkerClient.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"

namespace corvane {

namespace {

CloudAvailability cloudAvailabilityOf(CloudScanDownloadStatus status) {
    switch (status) {
        case CloudScanDownloadStatus::onlineOnly: return CloudAvailability::onlineOnly;
        case CloudScanDownloadStatus::downloaded: return CloudAvailability::downloaded;
        case CloudScanDownloadStatus::current: return CloudAvailability::current;
        case CloudScanDownloadStatus::unknown: break;
    }
    return CloudAvailability::unknown;
}

CloudItem cloudItemFromRow(const CloudScanRow& row) {
    CloudItem item;
    item.path = row.path;
    item.size = row.totals.logicalBytes.knownSubtotal;
    item.localSize = row.totals.localAllocatedBytes.knownSubtotal;
    item.largeSize = row.totals.largeLogicalBytes.knownSubtotal;
    item.largeLocalSize = row.totals.largeLocalAllocatedBytes.knownSubtotal;
    if (row.sync) {
        item.isUbiquitous = row.sync->isUbiquitous == true;
        item.availability = cloudAvailabilityOf(row.sync->downloadStatus);
        item.syncState.isRegularFile = row.sync->isRegularFile == true;
        item.syncState.isUploaded = row.sync->isUploaded;
        item.syncState.isUploading = row.sync->isUploading;
        item.syncState.isDownloading = row.sync->isDownloading;
        item.syncState.hasUnresolvedConflicts = row.sync->hasUnresolvedConflicts;
    }
    item.measurements = row.totals;
    item.measurementCoverage = row.coverage;
    return item;
}

// The folder the worker is given: inside a Mac root, the root's folder by its real path (the
// worker refuses a path with a link on the way) and the rest as it is. Elsewhere the path itself.
std::string cloudWorkerRootFor(const std::string& folder, const MacRoot& root) {
    if (root.isHost()) return folder;
    const std::string macFolder = root.folder();
    const bool inside = folder == macFolder ||
                        (folder.size() > macFolder.size() && folder.compare(0, macFolder.size(), macFolder) == 0 &&
                         folder[macFolder.size()] == '/');
    if (!inside) return folder;
    const auto real = PathUtilities::realPath(macFolder);
    return real ? *real + folder.substr(macFolder.size()) : folder;
}

// The items of a scan as the caller named the folder.
void respellCloudItems(std::vector<CloudItem>& items, const std::string& workerRoot, const std::string& folder) {
    if (workerRoot == folder) return;
    for (auto& item : items) {
        if (item.path.compare(0, workerRoot.size(), workerRoot) == 0) {
            item.path = folder + item.path.substr(workerRoot.size());
        }
    }
}

// Each file row's local file as it lies now, right after the worker measured it (inside a Mac
// root only, where an eviction can happen); a file with other names says why it stays.
void keepCloudLocalFiles(std::vector<CloudItem>& items, const MacRoot& root) {
    if (root.isHost()) return;
    RemovalAnchors::Maker anchors(root);
    for (CloudItem& item : items) {
        if (!item.syncState.isRegularFile) continue;
        item.localFile = CloudLocalCopyEviction::scannedLocalFile(anchors, item.path, item.size);
        if (item.localFile && item.localFile->linkCount > 1) item.evictionNoteKey = CloudLocalCopyEviction::otherNamesNote;
    }
}

bool cloudItemAsScannedAllowsEviction(const CloudItem& item) {
    const auto& sync = item.syncState;
    return item.measurementCoverage == CloudScanCoverage::complete && item.isUbiquitous &&
           item.availability == CloudAvailability::current && item.localSize >= 1 && sync.isRegularFile &&
           sync.isUploaded == true && sync.isUploading == false && sync.isDownloading == false &&
           sync.hasUnresolvedConflicts == false;
}

}  // namespace

CloudScanResult DiskScanner::scanCloud(const std::string& folder, std::stop_token stop) {
    std::uint64_t generation = 0;
    {
        const auto slot = beginOperation(stop);
        if (!slot) {
            CloudScanResult stopped;
            stopped.totals = CloudWorkerClient::emptyResult().totals;
            stopped.workerTerminationConfirmed = true;
            return stopped;
        }
        generation = withState([](State& state) {
            state.cloud.lastCloudScanComplete = false;
            state.cloud.scannedCloudItems.clear();
            return ++state.cloud.scanGeneration;
        });
    }

    // The worker runs without the slot: an eviction meanwhile finds nothing remembered.
    const std::string named = CloudScanPath::normalizedAbsolutePath(folder).value_or(folder);
    const std::string workerRoot = cloudWorkerRootFor(named, MacRoot::current());
    CloudWorkerClient::Result worker = CloudWorkerClient::scan(workerRoot, stop, cloud_.workerExecutable);

    CloudScanResult result;
    result.items.reserve(worker.rows.size());
    for (const auto& row : worker.rows) result.items.push_back(cloudItemFromRow(row));
    respellCloudItems(result.items, workerRoot, named);
    keepCloudLocalFiles(result.items, MacRoot::current());
    std::stable_sort(result.items.begin(), result.items.end(), [](const CloudItem& a, const CloudItem& b) {
        if (a.size != b.size) return a.size > b.size;
        return a.path < b.path;
    });
    result.totals = worker.totals;
    result.isComplete = worker.isComplete;
    result.workerTerminationConfirmed = worker.terminationConfirmed;

    withState([&](State& state) {
        if (state.cloud.scanGeneration != generation) return;  // a later scan owns the state
        state.cloud.lastCloudScanComplete = result.isComplete;
        if (!result.isComplete) return;
        for (const auto& item : result.items) state.cloud.scannedCloudItems.emplace(item.path, item);
    });
    return result;
}

void DiskScanner::evictCloudItem(const CloudItem& item, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();
    const bool remembered = withState([&](State& state) {
        const auto found = state.cloud.scannedCloudItems.find(item.path);
        return found != state.cloud.scannedCloudItems.end() && found->second == item &&
               state.cloud.lastCloudScanComplete;
    });
    if (!remembered || !cloudItemAsScannedAllowsEviction(item)) throw CloudLocalCopyEviction::refusal();

    std::shared_ptr<const CloudUbiquityProvider> ubiquity = cloud_.ubiquity;
    if (!ubiquity) ubiquity = std::make_shared<ExtendedAttributeCloudUbiquity>();
    CloudLocalCopyEviction::evict(item, MacRoot::current(), *ubiquity, [this] {
        return withState([](const State& state) { return state.cloud.lastCloudScanComplete; });
    });
}

}  // namespace corvane
