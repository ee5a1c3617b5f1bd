// Personal files as scanner operations: the large-file search, the content searches' candidate
// search, the old-downloads scan, the coverage kept per kind of search, and the defaults of the
// personal dependencies (iCloud answers from the iCloud stand-in).
//
// Data flow: an operation takes the slot (planning holds the scanner, as the listings run one
// after the other), removes the stored coverage of its kind, runs the engines of Files/ (the seed
// search with its `find` runs, or the folder walk), stores the new coverage, then amends it
// (unreadable paths, an excluded root, a cancellation). The coverage store is only touched under
// the state mutex, never across a run. Every row found is anchored where it lies (RemovalAnchors),
// so that a later move reaches that very file.

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/LargeFileWalk.h"
#include "Corvane/Files/LocalCalendar.h"
#include "Corvane/Files/PersonalCandidateSearch.h"
#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"

namespace corvane {

namespace {

// Stable, so files of equal size keep the order in which the seed search or the walk delivered
// them; for example, two 2 GB files listed as b then a stay b, a.
void sortLargeFilesLargestFirst(std::vector<LargeFileItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const LargeFileItem& a, const LargeFileItem& b) { return a.size > b.size; });
}

// The coverage stored when the operation slot cannot be taken. It has no seeds and one failure
// naming the root as a cancelled worker, so a later read of this kind's coverage reports a stopped
// search instead of an earlier run's coverage.
PersonalScanPlanner::Coverage personalScanCancelledBeforeStart(const std::string& root) {
    PersonalScanPlanner::Coverage coverage;
    coverage.failures.push_back(
        {root, PersonalScanPlanner::FailureReason::workerIncomplete(PersonalScanPlanner::Completion::cancelled())});
    return coverage;
}

// Built once, on the first call. It is matched against the lowercased extension in scanDownloads,
// so "Setup.DMG" counts as an installer.
const std::set<std::string>& oldInstallerExtensions() {
    static const std::set<std::string> extensions = {"dmg", "pkg", "mpkg", "zip", "xip", "rar", "7z", "tar", "gz"};
    return extensions;
}

// Whether `folder` holds a regular file directly (links not followed); for telling an empty
// listing from one that was dropped because it could not be read as text.
bool downloadsFolderHoldsRegularFile(const std::string& folder) {
    // A folder that cannot be opened counts as holding no regular file, so its completeness then
    // rests on the find run's status alone.
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(directory)) {
        // A symbolic link reports DT_LNK, not DT_REG, so links are not followed here.
        if (entry->d_type == DT_REG) {
            found = true;
        } else if (entry->d_type == DT_UNKNOWN) {
            // File systems that leave d_type unset report DT_UNKNOWN; a status read of the child
            // decides for them instead.
            const auto status = LocalFileStatus::read(PersonalPaths::childPath(folder, entry->d_name));
            found = status && status->isRegularFile;
        }
        if (found) break;
    }
    ::closedir(directory);
    return found;
}

}  // namespace

// Fills only the closures left empty. When both are given they are returned unchanged and no
// ubiquity provider is built; with no provider given, the extended-attribute one is used.
DiskScanner::Dependencies::Personal DiskScanner::personalDefaults(Dependencies::Personal personal,
                                                                   std::shared_ptr<const CloudUbiquityProvider> ubiquity) {
    if (personal.isCloudItem && personal.isOnlyInCloud) return personal;
    if (!ubiquity) ubiquity = std::make_shared<ExtendedAttributeCloudUbiquity>();
    // The application keeps iCloud state only for items inside a Mac root, as the eviction does.
    const auto insideMacRoot = [](const std::string& path) {
        // The Mac root is read on every call, not when the closures are made, so a root chosen
        // later applies to them.
        const MacRoot root = MacRoot::current();
        return !root.isHost() && PersonalPaths::isWithin(PersonalPaths::standardized(path), root.folder());
    };
    // Outside a Mac root, or when the state read throws, an item is not taken for a cloud item.
    if (!personal.isCloudItem) {
        personal.isCloudItem = [ubiquity, insideMacRoot](const std::string& path) {
            if (!insideMacRoot(path)) return false;
            try {
                return ubiquity->stateAt(path).has_value();
            } catch (const std::exception&) {
                return false;  // not examinable: the status read that follows fails as well
            }
        };
    }
    // Here a thrown state read answers true, so an item whose cloud state cannot be examined is
    // handled as held only in the cloud.
    if (!personal.isOnlyInCloud) {
        personal.isOnlyInCloud = [ubiquity, insideMacRoot](const std::string& path) {
            if (!insideMacRoot(path)) return false;
            try {
                const auto state = ubiquity->stateAt(path);
                return state && state->downloadStatus() == CloudScanDownloadStatus::onlineOnly;
            } catch (const std::exception&) {
                return true;
            }
        };
    }
    return personal;
}

std::optional<LargeFileItem> DiskScanner::localLargeFileItem(const std::string& path) {
    return LocalFileStatus::largeFileItem(path);
}

// Only size and the two dates are kept; an item that cannot be read gives nullopt.
std::optional<DiskScanner::LocalFileMetadata> DiskScanner::localFileMetadata(const std::string& path) {
    const auto item = localLargeFileItem(path);
    if (!item) return std::nullopt;
    return LocalFileMetadata{item->size, item->modifiedAt, item->createdAt};
}

// True only when lstat fails for a reason other than the entry being gone (ENOENT, ENOTDIR). A
// file deleted since it was listed is not counted as unreadable, while EACCES is; errno is read
// straight after the failing lstat.
bool DiskScanner::listedEntryUnreadable(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return false;
    return errno != ENOENT && errno != ENOTDIR;
}

// Passing nullopt erases the kind. The operations do this once they hold the slot, so the amending
// calls below find nothing to change until the new coverage is stored.
void DiskScanner::storePersonalScanCoverage(PersonalScanKind kind,
                                            std::optional<PersonalScanPlanner::Coverage> coverage) {
    withState([&](State& state) {
        auto& store = state.personal.personalScanCoverage;
        if (coverage) {
            store.insert_or_assign(kind, std::move(*coverage));
        } else {
            store.erase(kind);
        }
    });
}

// Returns a copy taken under the state mutex, so the caller never holds a reference into the
// store.
std::optional<PersonalScanPlanner::Coverage> DiskScanner::personalScanCoverage(PersonalScanKind kind) const {
    std::lock_guard lock(stateMutex_);
    const auto& store = state_.personal.personalScanCoverage;
    const auto found = store.find(kind);
    if (found == store.end()) return std::nullopt;
    return found->second;
}

// The root is standardized so the duplicate check compares equal paths; calling this twice adds
// the cancelled failure once. With no coverage stored for the kind, nothing is recorded.
void DiskScanner::markPersonalScanCancelled(PersonalScanKind kind, const std::string& root) {
    const PersonalScanPlanner::Failure cancelled{
        PathUtilities::standardizedPath(root),
        PersonalScanPlanner::FailureReason::workerIncomplete(PersonalScanPlanner::Completion::cancelled())};
    withState([&](State& state) {
        auto& store = state.personal.personalScanCoverage;
        const auto found = store.find(kind);
        if (found == store.end()) return;
        auto& failures = found->second.failures;
        if (std::find(failures.begin(), failures.end(), cancelled) == failures.end()) failures.push_back(cancelled);
    });
}

// Unlike the cancellation, paths are appended as given and without a duplicate check; an empty
// list returns before taking the state.
void DiskScanner::markPersonalScanUnreadable(PersonalScanKind kind, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    withState([&](State& state) {
        auto& store = state.personal.personalScanCoverage;
        const auto found = store.find(kind);
        if (found == store.end()) return;
        for (const auto& path : paths) {
            found->second.failures.push_back({path, PersonalScanPlanner::FailureReason::metadataUnavailable()});
        }
    });
}

// The root defaults to the home folder and the excluded subtrees to the large-file policy's. The
// seed search's coverage replaces whatever is stored for the kind, and its URLs are returned.
std::vector<std::string> DiskScanner::findAcrossPersonalSeeds(
    const std::vector<std::string>& argumentsAfterRoot, double timeout, PersonalScanKind kind,
    const std::optional<std::string>& scanRoot, const std::optional<std::vector<std::string>>& excludedRoots,
    const PersonalSeedSearch::StatusedBatchOperation& onBatch, std::stop_token stop) {
    PersonalSeedSearch::Request request;
    request.root = scanRoot.value_or(home_);
    request.excludedSubtrees = excludedRoots ? *excludedRoots : LargeFileScanPolicy::excludedSubtrees(home_);
    request.argumentsAfterRoot = argumentsAfterRoot;
    request.timeout = timeout;
    PersonalSeedSearch::Outcome outcome =
        PersonalSeedSearch::runWithStatuses(request, onBatch, personal_.seedSearch, std::move(stop));
    storePersonalScanCoverage(kind, std::move(outcome.coverage));
    return std::move(outcome.urls);
}

// The standardized folder decides the engine: only the home folder itself uses the seed search
// with find; any other root is walked.
std::vector<LargeFileItem> DiskScanner::scanLargeFiles(const std::string& folder, std::int64_t minimumSize,
                                                       std::stop_token stop) {
    const std::string root = PathUtilities::standardizedPath(folder);
    const auto slot = beginOperation(stop);
    if (!slot) {
        storePersonalScanCoverage(PersonalScanKind::largeFiles, personalScanCancelledBeforeStart(root));
        return {};
    }
    // Cleared before the run, so a failure or stop below never leaves the previous run's coverage
    // standing.
    storePersonalScanCoverage(PersonalScanKind::largeFiles, std::nullopt);
    if (root != PathUtilities::standardizedPath(home_)) return scanLargeFilesByEnumeration(root, minimumSize, stop);

    const std::vector<std::string> found =
        findAcrossPersonalSeeds(LargeFileScanPolicy::findArguments(home_, minimumSize), kPersonalSeedTimeLimit,
                                PersonalScanKind::largeFiles, std::nullopt, std::nullopt, {}, stop);
    std::vector<LargeFileItem> items;
    for (const auto& path : found) {
        // Each found path is re-read and its size checked again, since the file may have changed
        // or gone after find listed it; unreadable paths drop out.
        if (!LargeFileScanPolicy::shouldIncludeFile(path)) continue;
        auto item = localLargeFileItem(path);
        if (item && item->size >= minimumSize) items.push_back(std::move(*item));
    }
    sortLargeFilesLargestFirst(items);
    RemovalAnchors::anchorRows(items);
    return items;
}

std::vector<LargeFileItem> DiskScanner::scanLargeFilesByEnumeration(const std::string& root, std::int64_t minimumSize,
                                                                    std::stop_token stop) {
    // The walk's coverage has the root as its only seed and the walk's own failures.
    LargeFileWalk::Outcome outcome = LargeFileWalk::walk(root, home_, minimumSize, std::move(stop));
    PersonalScanPlanner::Coverage coverage;
    coverage.seeds = {root};
    coverage.failures = std::move(outcome.failures);
    storePersonalScanCoverage(PersonalScanKind::largeFiles, std::move(coverage));
    sortLargeFilesLargestFirst(outcome.items);
    RemovalAnchors::anchorRows(outcome.items);
    return std::move(outcome.items);
}

// Image searches keep acceptance order; the other kinds return paths sorted.
std::vector<std::string> DiskScanner::personalContentCandidateURLs(
    const std::string& folder, std::int64_t minimumSize, PersonalScanKind kind, bool imagesOnly,
    const PersonalCandidateSearch::Accepted& onAccepted, std::stop_token stop) {
    // The search is built before taking the slot, so its root is at hand for the cancelled
    // coverage.
    PersonalCandidateSearch search({folder, home_, minimumSize, imagesOnly, personal_.isCloudItem, onAccepted});
    const auto slot = beginOperation(stop);
    if (!slot) {
        storePersonalScanCoverage(kind, personalScanCancelledBeforeStart(search.root()));
        return {};
    }
    storePersonalScanCoverage(kind, std::nullopt);

    findAcrossPersonalSeeds(
        search.findArguments(), kPersonalSeedTimeLimit, kind, search.root(), search.excludedSubtrees(),
        [&search, stop](const std::vector<std::string>& batch,
                        const std::vector<std::optional<LocalFileStatus::Status>>& statuses) {
            search.accept(batch, statuses, stop);
        },
        stop);
    // The search's own failures are appended only when the seed search stored coverage for this
    // kind.
    withState([&](State& state) {
        const auto stored = state.personal.personalScanCoverage.find(kind);
        if (stored == state.personal.personalScanCoverage.end()) return;
        for (auto& failure : search.coverageFailures(stored->second))
            stored->second.failures.push_back(std::move(failure));
    });
    if (stop.stop_requested()) markPersonalScanCancelled(kind, search.root());

    std::vector<std::string> accepted = search.accepted();
    if (!imagesOnly) std::sort(accepted.begin(), accepted.end());
    return accepted;
}

// Without the slot it returns no items, marked incomplete.
DiskScanner::OldDownloadsScan DiskScanner::scanDownloads(const std::string& folder, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) return {{}, false};
    const std::string directory = PathUtilities::standardizedPath(folder);
    // Only regular files directly inside the folder, NUL-separated so names holding newlines split
    // correctly.
    const CommandResult listing = runTool(ToolPaths::resolve(PersonalDiscoveryProcess::kFindTool),
                                          {directory, "-mindepth", "1", "-maxdepth", "1", "-type", "f", "-print0"},
                                          kDownloadsListingTimeLimit, stop);
    OldDownloadsScan scan;
    // A failed, stopped or timed-out run lists fewer files; so does output the runner could not
    // read as text (one file name that is not UTF-8 drops it all).
    scan.isComplete = listing.status == 0 && !(listing.output.empty() && downloadsFolderHoldsRegularFile(directory));

    // The clock can be injected through personal_.now. If the calendar cannot subtract the days,
    // the cutoff is Date::min and no file counts as old.
    const Date now = personal_.now ? personal_.now() : std::chrono::system_clock::now();
    const Date cutoff = LocalCalendar{}.adding(now, {.days = -kOldDownloadDays}).value_or(Date::min());
    const std::string_view output = listing.output;
    std::size_t start = 0;
    // Splits on NUL. For "a\0b\0" the pieces are "a" and "b", and start reaches 4 and ends the
    // loop; a final piece without a trailing NUL is taken up to the end, and empty pieces are
    // skipped.
    while (start < output.size()) {
        std::size_t end = output.find('\0', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view piece = output.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        const std::string path(piece);
        const auto metadata = localFileMetadata(path);
        // A listed file whose details cannot be read may be an old download: the list covers the rest only.
        if (!metadata && listedEntryUnreadable(path)) scan.isComplete = false;
        // Kept only when the size is at least one byte and a modification date exists strictly
        // before the cutoff.
        if (!metadata || metadata->size < 1 || !metadata->modifiedAt || !(*metadata->modifiedAt < cutoff)) continue;
        const bool installer = oldInstallerExtensions().count(PersonalPaths::lowercasedExtension(path)) != 0;
        scan.items.push_back({PersonalPaths::standardized(path), metadata->size, ToolKind::downloads,
                              installer ? kOldInstallerDetail : kOldDownloadDetail, metadata->modifiedAt,
                              std::nullopt});
    }
    // Largest first; equal sizes keep the listing order.
    std::stable_sort(scan.items.begin(), scan.items.end(),
                     [](const ToolItem& a, const ToolItem& b) { return a.size > b.size; });
    RemovalAnchors::anchorRows(scan.items);
    return scan;
}

}  // namespace corvane
