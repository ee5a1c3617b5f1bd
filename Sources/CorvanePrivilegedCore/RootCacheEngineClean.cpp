// Root cache cleaning: the staging area, the manifest journal, the transaction of one cache and
// the list of pending recoveries.
//
// Data flow per request: validate → refuse while anything is pending → use up the snapshots of
// the selected caches → walk every selected cache again and demand the scan's structure
// fingerprint (nothing is touched before all pass) → open or create the staging area → per
// cache: a fresh transaction folder with its manifest, the top-level entries moved in with
// RENAME_NOREPLACE (both folders synced after each move), the moved content walked again and
// compared with the scan's content fingerprint, then deleted entry by entry with the entry
// rules checked again, the manifest removed and the folder with it.
//
// Invariants: every path is reached through descriptors opened without following links; a move
// never replaces a name; the manifest is on disk before the first move. On a failure whatever
// is left goes back into the cache under its name; what cannot go back stays in the
// transaction folder, which is then a pending recovery: scans offer no token and cleans refuse
// until someone outside the engine empties it. A crash at any point therefore leaves each entry
// deleted as requested, in the cache, or in a transaction folder that pendingRecoveries() lists.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/RootCacheEngine.h"
#include "CorvanePrivilegedCore/RootCacheEngineRules.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

using Code = PrivilegedOperationErrorCode;

[[noreturn]] void failCacheClean(Code code) { throw PrivilegedOperationError(code); }

// Parent and last component of an absolute Mac path.
std::pair<std::string, std::string> splitLast(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

bool trustedStagingFolder(const fsx::Stat& st, int fd, std::uint32_t owner, bool checkFlags) {
    return st.isDirectory() && st.uid == owner && (st.mode & 07777) == 0700 &&
           (!checkFlags || (st.flags & MacFileFlag::kProtectedMask) == 0) && corvane_directory_has_no_extended_acl(fd);
}

}  // namespace

// The state of one cache's deletion, shared by the recursive removeEntry.
struct PrivilegedCacheEngine::Removal {
    const PrivilegedCacheRoot& root;
    std::uint64_t device = 0;
    std::set<std::uint32_t> writableGroups;
    Budget budget;
    std::int64_t removedBytes = 0;
    bool changed = false;
};

fsx::FD PrivilegedCacheEngine::openMacStaging(const std::string& path, bool create) const {
    if (!create) return openDirectory(path);
    rootcache::checkMacPath(path);
    const auto [parentPath, last] = splitLast(path);
    if (last.empty()) failCacheClean(Code::unsafeEntry);
    const fsx::FD parent = openDirectory(parentPath);
    try {
        fsx::makeDirectoryAt(parent.get(), last, 0700);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != EEXIST) throw;
    }
    return fsx::openDirectoryAt(parent.get(), last, fsx::Access::read);
}

fsx::FD PrivilegedCacheEngine::makeStagingBase() const {
    fsx::FD staging = staging_.open(true);
    const fsx::Stat st = fsx::statDescriptor(staging.get());
    if (!trustedStagingFolder(st, staging.get(), stagingOwner_, true)) failCacheClean(Code::unsafeEntry);
    return staging;
}

void PrivilegedCacheEngine::writeManifest(const Snapshot& snapshot, int folder) {
    nlohmann::json manifest = nlohmann::json::object();
    manifest["version"] = 1;
    manifest["cache"] = std::string(toString(snapshot.root.id));
    manifest["names"] = snapshot.children;
    manifest["fingerprint"] = snapshot.contentFingerprint;
    const std::string bytes = manifest.dump();
    const fsx::FD file = fsx::createExclusive(folder, manifestName, 0600);
    if (!fsx::writeAll(file.get(), bytes)) throw fsx::SystemError(EIO, "write");
    fsx::syncDescriptor(file.get());
    fsx::syncDescriptor(folder);
}

std::optional<PrivilegedCacheID> PrivilegedCacheEngine::readManifest(int folder, std::uint32_t owner) {
    const int raw = ::openat(folder, manifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return std::nullopt;
    const fsx::FD file(raw);
    try {
        const fsx::Stat st = fsx::statDescriptor(file.get());
        if (!st.isRegular() || st.uid != owner || st.linkCount != 1 || st.size < 0 || st.size > maximumManifestBytes) {
            return std::nullopt;
        }
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        std::size_t read = 0;
        while (read < bytes.size()) {
            const ssize_t n = ::read(file.get(), bytes.data() + read, bytes.size() - read);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            read += static_cast<std::size_t>(n);
        }
        bytes.resize(read);
        const auto json = nlohmann::json::parse(bytes);
        if (!json.is_object()) return std::nullopt;
        const auto cache = json.find("cache");
        if (cache == json.end() || !cache->is_string()) return std::nullopt;
        return privilegedCacheIDFromString(cache->get<std::string>());
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<PrivilegedRecovery> PrivilegedCacheEngine::pendingRecoveries() {
    std::lock_guard lock(lock_);
    return pendingRecoveriesUnlocked();
}

std::vector<PrivilegedRecovery> PrivilegedCacheEngine::pendingRecoveriesUnlocked() const {
    const std::vector<PrivilegedRecovery> whole{PrivilegedRecovery{staging_.path, std::nullopt}};
    fsx::FD staging;
    try {
        staging = staging_.open(false);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() == ENOENT) return {};
        return whole;
    } catch (...) {
        return whole;
    }
    std::vector<std::string> entries;
    try {
        const fsx::Stat st = fsx::statDescriptor(staging.get());
        if (!trustedStagingFolder(st, staging.get(), stagingOwner_, false)) return whole;
        entries = names(staging.get());
    } catch (...) {
        return whole;
    }

    std::vector<PrivilegedRecovery> found;
    for (const auto& name : entries) {
        const std::string path = staging_.path + "/" + name;
        if (!isUUIDString(name)) {
            found.push_back({path, std::nullopt});
            continue;
        }
        fsx::FD folder;
        std::vector<std::string> inside;
        try {
            folder = fsx::openDirectoryAt(staging.get(), name, fsx::Access::read);
            inside = names(folder.get());
        } catch (...) {
            found.push_back({path, std::nullopt});
            continue;
        }
        std::erase(inside, std::string(manifestName));
        if (inside.empty()) continue;  // an empty transaction: nothing was moved in
        found.push_back({path, readManifest(folder.get(), stagingOwner_)});
    }
    return found;
}

std::vector<PrivilegedCacheOutcome> PrivilegedCacheEngine::clean(const PrivilegedCleanupRequest& request) {
    std::lock_guard lock(lock_);
    request.validate();
    if (!pendingRecoveriesUnlocked().empty()) failCacheClean(Code::pendingRecovery);
    const double deadline = uptime() + cleanSeconds;

    // Every selected cache needs a new scan from here on, whatever happens.
    const auto issued = snapshots_;
    for (const auto& selection : request.selections) snapshots_.erase(selection.id);

    struct Verified {
        const Snapshot* snapshot;
        fsx::FD folder;
    };
    std::vector<Verified> verified;
    for (const auto& selection : request.selections) {
        const auto found = issued.find(selection.id);
        if (found == issued.end() || found->second.token != selection.token) failCacheClean(Code::staleScan);
        const Snapshot& snapshot = found->second;
        fsx::FD folder = openDirectory(snapshot.root.path);
        const Inventory now = inventory(folder.get(), snapshot.root, std::nullopt, deadline);
        if (!now.safe || now.fingerprint != snapshot.fingerprint) failCacheClean(Code::staleScan);
        verified.push_back({&snapshot, std::move(folder)});
    }

    const fsx::FD staging = makeStagingBase();

    std::vector<PrivilegedCacheOutcome> outcomes;
    for (const auto& cache : verified) {
        bool failed = false;
        outcomes.push_back(transaction(*cache.snapshot, cache.folder.get(), staging.get(), deadline, failed));
        if (failed) break;
    }
    return outcomes;
}

PrivilegedCacheOutcome PrivilegedCacheEngine::transaction(const Snapshot& snapshot, int cacheFolder, int stagingFolder,
                                                          double cleanDeadline, bool& failed) const {
    PrivilegedCacheOutcome outcome;
    outcome.id = snapshot.root.id;
    const std::string name = newUUIDString();
    const std::string folderPath = staging_.path + "/" + name;
    bool created = false;
    fsx::FD folder;
    std::vector<std::string> moved;
    Removal removal{snapshot.root, 0, {}, {}, 0, false};

    try {
        if (beforeTransaction_) beforeTransaction_(snapshot.root.id);
        fsx::makeDirectoryAt(stagingFolder, name, 0700);
        created = true;
        folder = fsx::openDirectoryAt(stagingFolder, name, fsx::Access::read);
        writeManifest(snapshot, folder.get());
        fsx::syncDescriptor(stagingFolder);
        checkpoint("manifest");

        const fsx::Stat cacheStat = fsx::statDescriptor(cacheFolder);
        const fsx::Stat folderStat = fsx::statDescriptor(folder.get());
        if (cacheStat.device != folderStat.device) failCacheClean(Code::unsafeEntry);

        for (const auto& child : snapshot.children) {
            fsx::renameNoReplace(cacheFolder, child, folder.get(), child);
            moved.push_back(child);
            fsx::syncDescriptor(folder.get());
            fsx::syncDescriptor(cacheFolder);
            checkpoint("moved " + child);
        }

        const Inventory staged = inventory(folder.get(), snapshot.root, stagingOwner_, cleanDeadline);
        if (!staged.safe || staged.children != snapshot.children ||
            staged.contentFingerprint != snapshot.contentFingerprint) {
            failCacheClean(Code::staleScan);
        }
        checkpoint("verified");

        removal.device = folderStat.device;
        if (snapshot.root.id == PrivilegedCacheID::microsoftUpdateAssistant) {
            removal.writableGroups = snapshot.root.isolatedRootWritableGroups;
        }
        removal.budget = Budget{0, std::min(cleanDeadline, uptime() + deletionSeconds)};
        for (const auto& child : moved) removeEntry(removal, folder.get(), child, child);

        fsx::unlinkAt(folder.get(), manifestName, false);
        checkpoint("finished");
        try {
            fsx::unlinkAt(stagingFolder, name, true);
        } catch (...) {
            // An empty transaction folder is not a pending recovery.
        }
        outcome.completed = true;
        outcome.changed = removal.changed;
        outcome.removedBytes = removal.removedBytes;
        return outcome;
    } catch (...) {
        failed = true;
        outcome.error = rootcache::errorText(std::current_exception());
    }

    // Put back whatever is still in the transaction folder; what cannot go back stays there.
    for (const auto& child : moved) {
        try {
            (void)fsx::statAt(folder.get(), child);
            fsx::renameNoReplace(folder.get(), child, cacheFolder, child);
        } catch (...) {
        }
    }
    if (!moved.empty()) {
        rootengine::syncQuietly(folder.get());
        rootengine::syncQuietly(cacheFolder);
    }
    if (folder.valid()) {
        bool empty = false;
        try {
            auto left = names(folder.get());
            std::erase(left, std::string(manifestName));
            empty = left.empty();
        } catch (...) {
        }
        if (empty) {
            try {
                fsx::unlinkAt(folder.get(), manifestName, false);
            } catch (...) {
            }
            try {
                fsx::unlinkAt(stagingFolder, name, true);
            } catch (...) {
            }
        } else {
            outcome.recoveryPath = folderPath;
        }
    } else if (created) {
        try {
            fsx::unlinkAt(stagingFolder, name, true);
        } catch (...) {
        }
    }
    outcome.completed = false;
    outcome.changed = removal.changed;
    outcome.removedBytes = removal.removedBytes;
    return outcome;
}

void PrivilegedCacheEngine::removeEntry(Removal& removal, int parent, const std::string& name,
                                        const std::string& relative) const {
    removal.budget.count += 1;
    if (removal.budget.count > maximumEntries || uptime() >= removal.budget.deadline) failCacheClean(Code::timeLimit);
    const fsx::Stat st = fsx::statAt(parent, name);
    if (!rootcache::passesEntryRules(st, removal.root.owners, removal.writableGroups, removal.device)) {
        failCacheClean(Code::unsafeEntry);
    }
    std::int64_t allocated = 0;
    const bool fits = !__builtin_mul_overflow(st.blocks, std::int64_t{512}, &allocated);
    const auto count = [&] {
        removal.changed = true;
        std::int64_t sum = 0;
        if (fits && !__builtin_add_overflow(removal.removedBytes, allocated, &sum)) removal.removedBytes = sum;
    };
    if (st.isRegular()) {
        fsx::unlinkAt(parent, name, false);
        count();
        checkpoint("removed " + relative);
        return;
    }
    const fsx::FD folder = fsx::openDirectoryAt(parent, name, fsx::Access::read);
    std::string opened;
    try {
        opened = fsx::identity(fsx::statDescriptor(folder.get()), false);
    } catch (const fsx::SystemError&) {
        failCacheClean(Code::staleScan);
    }
    if (opened != fsx::identity(st, false)) failCacheClean(Code::staleScan);
    if (!corvane_directory_has_no_extended_acl(folder.get())) failCacheClean(Code::unsafeEntry);
    for (const auto& child : names(folder.get())) removeEntry(removal, folder.get(), child, relative + "/" + child);
    fsx::unlinkAt(parent, name, true);
    count();
    checkpoint("removed " + relative);
}

}  // namespace corvane
