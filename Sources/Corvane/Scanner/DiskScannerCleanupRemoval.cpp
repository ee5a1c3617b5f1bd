// The cleanup removal: the user's selection, admitted against the last cleanup scan and removed
// by kind, as one operation of the scanner.
//
// Data flow: standardise the request → admission (simulator cache root, eligibility, speech
// cache, installers re-read; any refusal changes nothing) → user-cache plans checked and then
// consumed (a plan is used at most once, whatever follows) → language folders validated → the
// batch of all other paths, path by path → language folders last. The state of the scan stays
// as it was, apart from the consumed plans.
//
// Invariants: nothing is removed before every admission check passed; a path that is gone
// counts as completed only when lstat (inside the Mac root) says so (a link whose target is
// gone is still there and is moved as a link); every item moved to the Trash or deleted from it
// is reached by descriptor from the folder the scan checked, by that folder's real path with no
// link allowed on it, and only while folder and item are the objects the scan saw (its anchor);
// after the first failing path nothing else is touched, and the failure carries every path done
// before it, names the failing one and lists those never tried. A Trash item that is only partly
// deleted when its deletion fails is reported as changed, with how many objects went and how many
// remain as data; the failure is its cause itself (a dismissed or refused prompt stays one).

#include <cerrno>
#include <set>
#include <sys/stat.h>

#include "Corvane/Applications/ApplicationLanguageRemoval.h"
#include "Corvane/Platform/DescriptorTree.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/CleanupRemovalBatch.h"
#include "Corvane/Scanner/DeveloperCleanupLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Scanner/UserCacheCleanup.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

namespace P = PathUtilities;
using Disposition = CleanupRemovalBatch::Disposition;

constexpr const char* kRuntimeNotDeletable = "Xcode segnala che questo runtime non può essere rimosso.";
constexpr const char* kRuntimeDeletionFailed = "Xcode non è riuscito a rimuovere il runtime del simulatore.";
constexpr const char* kRuntimeNotRegistered =
    "Il runtime non risulta più registrato in Xcode. Ripeti la scansione prima di rimuoverlo.";

Error refused() { return Error::cocoa(CocoaCode::fileWriteNoPermission); }

bool isSameOrBelow(const std::string& path, const std::string& folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Objects counted at most in a Trash item whose deletion failed (the report only needs the order).
constexpr std::uint64_t kCountLimit = 10'000'000;

// lstat inside the Mac root: true when something (a dangling link included) is at `path`. Only
// "no such entry" counts as absent; a place not known is thrown, never reported as done.
bool entryExists(const MacRoot& root, const std::string& path) {
    const Presence found = inroot::presence(root, path);
    if (found.isUnknown()) throw fsx::SystemError(found.errnoValue(), "lstat");
    return found.isThere();
}

// Objects left of `name` in the Trash folder (0 when it is gone).
std::uint64_t objectsLeft(int trash, const std::string& name) {
    try {
        return fsx::countTree(trash, name, kCountLimit);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == ENOENT) return 0;
        return 1;  // something is there that cannot be walked
    }
}

// The failure of a Trash item whose deletion stopped part way: its cause as it is, and the row
// reported as changed with how many objects were deleted and how many remain.
CleanupRemovalFailure partlyDeleted(const Error& cause, const std::string& path, std::uint64_t deleted,
                                    std::uint64_t remaining) {
    CleanupRemovalResult changed;
    changed.changedPaths.push_back(path);
    changed.partlyDeleted.push_back({path, deleted, remaining});
    return CleanupRemovalFailure(cause, std::move(changed));
}

}  // namespace

std::vector<std::string> DiskScanner::standardizedCleanupRemovalPaths(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (!isAbsolutePath(path)) throw refused();
    }
    std::vector<std::string> standardized;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        std::string item = P::standardizedPath(path);
        if (seen.insert(item).second) standardized.push_back(std::move(item));
    }
    return standardized;
}

CleanupRemovalResult DiskScanner::removeCleanupItems(const std::vector<std::string>& paths,
                                                     const UserCacheCleanup::Operations* userCacheOperations,
                                                     std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) throw CancellationError();

    // ---- Admission: every refusal before anything changes ----
    const std::vector<std::string> request = standardizedCleanupRemovalPaths(paths);
    const CleanupState scan = withState([](State& state) { return state.cleanup; });

    const std::string simulatorCacheRoot = P::standardizedPath(DeveloperCleanupLocations::simulatorCacheRoot());
    for (const std::string& path : request) {
        if (isSameOrBelow(path, simulatorCacheRoot)) throw refused();
    }
    for (const std::string& path : request) {
        const auto eligible = scan.cleanupRemovalEligibility.find(path);
        if (eligible == scan.cleanupRemovalEligibility.end() || !eligible->second) throw refused();
    }
    const std::string speechRoot = P::standardizedPath(SiriTTSCacheCleanupPolicy::root());
    for (const std::string& path : request) {
        if (path == speechRoot) throw refused();
        if (P::deletingLastPathComponent(path) == speechRoot && !P::lastPathComponent(path).starts_with(".") &&
            !SiriTTSCacheCleanupPolicy::permitsRemoval(path, speechRoot)) {
            throw refused();
        }
    }
    for (const std::string& path : request) {
        if (!scan.cleanupInstallerPaths.contains(path)) continue;
        const std::optional<CleanupItem> installer = installerItem(path);
        if (!installer || !installer->isRemovable) throw refused();
    }

    // ---- Preparation ----
    std::vector<ApplicationLanguageResource> languageResources;
    std::vector<UserCacheCleanup::Plan> plans;
    for (const std::string& path : request) {
        if (const auto resource = scan.cleanupLanguageResources.find(path); resource != scan.cleanupLanguageResources.end()) {
            languageResources.push_back(resource->second);
        }
        if (const auto plan = scan.userCachePlans.find(path); plan != scan.userCachePlans.end()) {
            plans.push_back(plan->second);
        }
    }
    for (const UserCacheCleanup::Plan& plan : plans) UserCacheCleanup::validatedRoot(plan);

    std::map<std::string, UserCacheCleanup::Plan> planIndex;
    for (const UserCacheCleanup::Plan& plan : plans) {
        planIndex.emplace(P::standardizedPath(P::appendingPathComponent(plan.root.location.url, plan.name)), plan);
    }
    withState([&](State& state) {
        for (const auto& [key, plan] : planIndex) {
            state.cleanup.userCachePlans.erase(key);
            state.cleanup.cleanupRemovalEligibility[key] = false;
        }
    });

    const TrashFolder trashFolder = userTrash();
    UserCacheCleanup::Operations defaultCacheOperations;
    defaultCacheOperations.trash = [trashFolder](const std::string& stagedPath) { trashFolder.moveToTrash(stagedPath); };
    defaultCacheOperations.beforeStage = {};
    const UserCacheCleanup::Operations& cacheOperations =
        userCacheOperations != nullptr ? *userCacheOperations : defaultCacheOperations;

    ApplicationLanguageRemoval::Operations languageOperations;
    languageOperations.isRunning = ApplicationLanguageRemoval::runningCheck(runningApplications_);
    languageOperations.verifySignature = ApplicationLanguageRemoval::codesignVerifier(runner_);
    languageOperations.trashResource = [trashFolder](const std::string& folder) { return trashFolder.moveToTrash(folder); };
    languageOperations.preferredLanguages = preferredLanguages_;
    languageOperations.restoreResource = [trashFolder](const std::string& trashed, const std::string& original) {
        trashFolder.restore(trashed, original);
    };
    ApplicationLanguageRemoval::validate(languageResources, languageOperations);

    // ---- Removal ----
    std::vector<std::string> batchPaths;
    for (const std::string& path : request) {
        if (!scan.cleanupLanguageResources.contains(path)) batchPaths.push_back(path);
    }
    const std::string trashPrefix = P::standardizedPath(trashFolder.itemsFolder()) + "/";
    const MacRoot root = MacRoot::current();
    std::map<std::string, SimulatorRuntimeRecord> runtimes;
    // A bundle that cannot be reached now is not a runtime this removal can delete.
    std::vector<std::string> unreachableRuntimes;
    for (SimulatorRuntimeRecord& record : simulatorRuntimeRecords(stop, unreachableRuntimes)) {
        runtimes.emplace(P::standardizedPath(record.bundlePath), std::move(record));
    }

    const auto removeCleanupPath = [&](const std::string& path) -> Disposition {
        if (const auto plan = planIndex.find(path); plan != planIndex.end()) {
            UserCacheCleanup::moveToTrash(plan->second, cacheOperations);
            return Disposition::trashed;
        }
        // An item the scan anchored is judged only where the scan found it: gone there is gone,
        // anything else there, or a link on the way there, refuses the row.
        const auto anchored = scan.cleanupRemovalAnchors.find(path);
        if (anchored == scan.cleanupRemovalAnchors.end()) {
            if (!entryExists(root, path)) return Disposition::missing;
            if (const auto runtime = runtimes.find(path); runtime != runtimes.end()) {
                if (!runtime->second.deletable) {
                    throw Error(kCoreSimulatorErrorDomain, 1, L10n::tr(kRuntimeNotDeletable));
                }
                const CommandResult run = runMacTool(toolRunner(), "/usr/bin/xcrun",
                                                  {"simctl", "runtime", "delete", runtime->second.identifier},
                                                  kSimulatorRuntimeDeletionTimeLimit, stop);
                if (run.status == kCommandCancelled) throw CancellationError();
                if (run.status != 0) {
                    throw Error(kCoreSimulatorErrorDomain, run.status,
                                run.signal > 0 ? AppErrorText::commandStopped(kRuntimeDeletionFailed, run.signal,
                                                                             AppErrorText::kDescriptionLanguage)
                                               : AppErrorText::commandFailure(kRuntimeDeletionFailed, run.status,
                                                                             AppErrorText::kDescriptionLanguage));
                }
                return Disposition::runtimeDeleted;
            }
            if (lowercasePathExtension(path) == "simruntime" && path.find("/CoreSimulator/") != std::string::npos) {
                throw Error(kCoreSimulatorErrorDomain, 2, L10n::tr(kRuntimeNotRegistered));
            }
            throw CleanupRemovalAnchors::changedError();  // not where any scan found it
        }
        const CleanupRemovalAnchor& anchor = anchored->second;
        if (path.starts_with(trashPrefix)) {
            return deleteAnchoredTrashItem(trashFolder, path, anchor, stop) ? Disposition::deleted
                                                                            : Disposition::missing;
        }
        return CleanupRemovalAnchors::moveToTrash(trashFolder, root, anchor, path) ? Disposition::trashed
                                                                                   : Disposition::missing;
    };
    CleanupRemovalResult batch;
    try {
        batch = CleanupRemovalBatch::perform(batchPaths, removeCleanupPath);
    } catch (const CleanupRemovalFailure& failure) {
        // The language folders come last: a batch that stopped never reached them.
        CleanupRemovalResult stopped = failure.partialResult();
        for (const std::string& path : request) {
            if (scan.cleanupLanguageResources.contains(path)) stopped.notTriedPaths.push_back(path);
        }
        throw CleanupRemovalFailure(failure.underlyingShared(), std::move(stopped)).namingFailedPath(failure.failedPath());
    }

    try {
        return batch.adding(ApplicationLanguageRemoval::perform(languageResources, languageOperations));
    } catch (const CleanupRemovalFailure& failure) {
        throw CleanupRemovalFailure(failure.underlyingShared(), batch.adding(failure.partialResult()));
    } catch (const Error& error) {
        throw CleanupRemovalFailure(error, batch);
    }
}

bool DiskScanner::deleteAnchoredTrashItem(const TrashFolder& trash, const std::string& path,
                                          const CleanupRemovalAnchor& anchor, std::stop_token stop) const {
    TrashFolder::Checked checked;
    try {
        checked = trash.openChecked(false);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == ENOENT) return false;  // no Trash left, nor anything in it
        throw;
    }
    // The item's folder is the checked Trash itself, or a folder inside it.
    const bool direct = anchor.folder == checked.itemsPath;
    if (direct ? !RemovalAnchors::isFolder(anchor, checked.itemsStat, RemovalAnchors::birthTime(checked.items.get(), ""))
               : !anchor.folder.starts_with(checked.itemsPath + "/")) {
        throw CleanupRemovalAnchors::changedError();
    }
    const std::optional<CleanupRemovalAnchors::Reopened> item = CleanupRemovalAnchors::reopen(MacRoot::current(), anchor);
    if (!item) return false;
    const int folder = direct ? checked.items.get() : item->folder.get();

    std::uint64_t removed = 0;
    try {
        TrashFolder::removeItemAt(folder, anchor.name, &removed);
        trash.forgetItem(path);
        return true;
    } catch (const Error& error) {
        if (!isPermissionError(error) || !isDirectChildOfUserTrash(path)) {
            if (removed == 0) throw;
            throw partlyDeleted(error, path, removed, objectsLeft(folder, anchor.name));
        }
    }

    const std::uint64_t beforePrompt = objectsLeft(folder, anchor.name);
    try {
        removeTrashItemWithPrivileges(path, stop);
        return true;
    } catch (const Error& error) {
        const std::uint64_t left = objectsLeft(folder, anchor.name);
        if (left == 0) {
            trash.forgetItem(path);
            return true;  // the item is gone, whatever the script said
        }
        const std::uint64_t deleted = removed + (beforePrompt > left ? beforePrompt - left : 0);
        if (deleted == 0) throw;
        throw partlyDeleted(error, path, deleted, left);
    }
}

}  // namespace corvane
