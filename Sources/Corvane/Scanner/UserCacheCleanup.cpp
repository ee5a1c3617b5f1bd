// User-cache cleanup: listing one per-user cache folder and moving single entries to the Trash
// through a recovery folder.
//
// Data flow. `scan` binds the folder (its canonical path must be exactly where its kind of
// location may lie), opens it one component at a time without following links, and walks every
// top-level entry under one shared budget. The walk feeds one line per object (relative path,
// NUL, identity text, line feed) into two SHA-256 states: `hasher` with every change time and
// `movedHasher` without the entry's own change time (a rename changes it). A removable entry
// gets a Plan: the folder's stable identity and both fingerprints.
//
// `moveToTrash` validates the plan twice (around `beforeStage`), creates
// ".corvane-cache-recovery-<UUID>" (0700) in the cache folder, writes and syncs the journal,
// renames the entry into it without replacing anything, re-walks it there against the moved
// fingerprint, re-checks the folders and only then calls `trash`. Afterwards the entry must be
// gone from the recovery folder, which is then removed.
//
// Invariants:
// - Nothing is changed unless the folder and the entry match the plan: same folder identity,
//   same fingerprint of every object below, every object owned by us, on the folder's device,
//   free of protective flags, extended ACLs, hard links and links, no recovery folder present.
// - Once the entry has left its place, every failure ends with the entry back in place, or in
//   the recovery folder with its journal (the retained state), never anywhere else. A process
//   that dies in between leaves the same: the entry in place, in the recovery folder, or in the
//   Trash. A recovery folder blocks later removals in that cache folder until the next scan
//   settles it by its journal (the entry back in place, or on to the Trash when its place was
//   taken; a folder with nothing to recover removed); one it cannot settle stays and blocks.
// - Work budgets count steps and seconds of uptime; file contents are never read.

#include "Corvane/Scanner/UserCacheCleanup.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/SHA256.h"
#include "Corvane/Shared/TextLines.h"
#include "Corvane/Shared/UUID.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

UserCacheCleanupError::UserCacheCleanupError(Kind kind, std::string description, std::string recoveryPath)
    : Error(domainName, static_cast<int>(kind), std::move(description)), kind_(kind),
      recoveryPath_(std::move(recoveryPath)) {}

UserCacheCleanupError UserCacheCleanupError::changed() {
    return UserCacheCleanupError(Kind::changed, L10n::tr(UserCacheCleanup::changedTextKey), {});
}

UserCacheCleanupError UserCacheCleanupError::retainedRecovery(const std::string& recoveryPath) {
    return UserCacheCleanupError(Kind::retainedRecovery,
                                 L10n::tr(UserCacheCleanup::recoveryTextKey) + "\n" + recoveryPath, recoveryPath);
}

namespace UserCacheCleanup {

namespace {

constexpr int kFullAccess = R_OK | W_OK | X_OK;

[[noreturn]] void throwChanged() { throw UserCacheCleanupError::changed(); }
[[noreturn]] void throwNotAllowed() { throw Error::cocoa(CocoaCode::fileReadNoPermission); }
[[noreturn]] void throwReadUnknown() { throw Error::cocoa(CocoaCode::fileReadUnknown); }

bool hasRecoveryPrefix(std::string_view name) { return name.substr(0, recoveryPrefix.size()) == recoveryPrefix; }

// One walk's allowance of steps and uptime, shared by every folder listing and object visit of
// that walk.
struct Budget {
    double deadline;
    std::int64_t maximum;
    std::int64_t entries = 0;

    explicit Budget(std::int64_t maximumSteps = maximumEntries, double seconds = timeLimit)
        : deadline(systemUptime() + seconds), maximum(maximumSteps) {}

    void step() {
        entries += 1;
        if (entries > maximum || systemUptime() >= deadline) throwReadUnknown();
    }
};

struct Inventory {
    std::int64_t bytes = 0;
    bool complete = true;
    bool safe = true;
    SHA256 hasher;
    SHA256 movedHasher;
    std::set<std::string> seen;

    static std::string fingerprint(SHA256& state) { return SHA256::hex(state.finish()); }
};

// The real path of an absolute path, links resolved inside the Mac root (realpath on the
// host); nullopt when it is not absolute or cannot be resolved.
std::optional<std::string> physical(const std::string& path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    return inroot::resolvedPath(MacRoot::current(), path);
}

// A real path opened inside the Mac root with every link refused.
fsx::FD openDirectory(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) throwNotAllowed();
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") throwNotAllowed();
        start = end + 1;
    }
    return inroot::open(MacRoot::current(), path, O_RDONLY | O_DIRECTORY, inroot::Links::refuse);
}

Root boundRoot(const CleanupCacheLocations::Location& location, const std::string& home) {
    using Origin = CleanupCacheLocations::Origin;
    if (location.origin != Origin::sandboxedApplicationCache && location.origin != Origin::runtimeUserCache) {
        throwNotAllowed();
    }
    const auto physicalHome = physical(home);
    const auto physicalPath = physical(location.url);
    if (!physicalHome || !physicalPath) throwNotAllowed();
    if (!CleanupCacheLocations::permitsMeasurement(location, physicalPath, *physicalHome)) throwNotAllowed();
    return Root{location, home, *physicalHome, *physicalPath};
}

fsx::FD openRoot(const Root& root) {
    if (physical(root.home) != root.physicalHome || physical(root.location.url) != root.physicalPath) throwChanged();
    return openDirectory(root.physicalPath);
}

bool safe(const fsx::Stat& st, std::uint64_t device) {
    if (st.uid != ::geteuid() || st.device != device) return false;
    if ((st.flags & MacFileFlag::kProtectedMask) != 0) return false;
    if (st.isRegular()) return st.linkCount == 1;
    if (st.isDirectory()) return (st.mode & 022) == 0;
    return false;
}

// A folder we may change: a safe directory without extended ACL that we can read, write and search.
bool writableFolder(int fd, const fsx::Stat& st) {
    return st.isDirectory() && safe(st, st.device) && corvane_directory_has_no_extended_acl(fd) &&
           fsx::accessible(fd, kFullAccess);
}

std::vector<std::string> names(int fd, Budget* budget) {
    std::vector<std::string> result;
    fsx::listDirectory(
        fd,
        [&] {
            if (budget != nullptr) budget->step();
        },
        [&](std::string_view name) {
            if (!isValidUTF8(name) || name.find('/') != std::string_view::npos ||
                name.find('\0') != std::string_view::npos) {
                throwReadUnknown();
            }
            result.emplace_back(name);
            if (result.size() > maximumNames) throwReadUnknown();
        });
    std::sort(result.begin(), result.end());
    return result;
}

void feed(SHA256& hasher, const std::string& relative, const std::string& identity) {
    hasher.update(relative);
    hasher.update(std::string_view("\0", 1));
    hasher.update(identity);
    hasher.update("\n");
}

void visit(Inventory& inventory, int parent, const std::string& name, const std::string& relative, int depth,
           std::uint64_t device, Budget& budget) {
    budget.step();
    if (depth >= maximumDepth) throwReadUnknown();
    const fsx::Stat st = fsx::statAt(parent, name);
    const std::string full = fsx::identity(st, false);
    feed(inventory.hasher, relative, full);
    feed(inventory.movedHasher, relative, depth == 0 ? fsx::identity(st, true) : full);

    if (inventory.seen.insert(fsx::objectKey(st)).second) {
        std::int64_t bytes = 0;
        if (st.blocks < 0 || __builtin_mul_overflow(st.blocks, std::int64_t{512}, &bytes) ||
            __builtin_add_overflow(inventory.bytes, bytes, &inventory.bytes)) {
            throwReadUnknown();
        }
    }
    inventory.safe = inventory.safe && safe(st, device);
    if (!st.isDirectory()) return;
    if (st.device != device || (st.flags & MacFileFlag::SF_DATALESS) != 0) throwNotAllowed();

    const fsx::FD folder = fsx::openDirectoryAt(parent, name, fsx::Access::read);
    const fsx::Stat opened = fsx::statDescriptor(folder.get());
    const std::string openedIdentity = fsx::identity(opened, false);
    if (openedIdentity != full) throwChanged();
    inventory.safe = inventory.safe && opened.isDirectory() && safe(opened, device) &&
                     corvane_directory_has_no_extended_acl(folder.get()) &&
                     fsx::accessible(folder.get(), kFullAccess);
    for (const auto& child : names(folder.get(), &budget)) {
        visit(inventory, folder.get(), child, relative + "/" + child, depth + 1, device, budget);
    }
    if (fsx::identity(fsx::statDescriptor(folder.get()), false) != openedIdentity) throwChanged();
}

// Walks one entry. The inventory keeps what was counted when the walk throws.
void inventory(Inventory& into, int parent, const std::string& name, std::uint64_t device, Budget& budget) {
    visit(into, parent, name, name, 0, device, budget);
}

// Walks one entry with a fresh budget; a walk that throws leaves `complete` false.
void checkedInventory(Inventory& into, int parent, const std::string& name, std::uint64_t device) {
    Budget budget;
    try {
        inventory(into, parent, name, device, budget);
    } catch (...) {
        into.complete = false;
    }
}

std::string standardizedRowPath(const std::string& folder, const std::string& name) {
    return PathUtilities::standardizedPath(PathUtilities::appendingPathComponent(folder, name));
}

CleanupItem folderRow(const CleanupCacheLocations::Location& location, DiskMeasurementState state,
                      std::string_view note) {
    CleanupItem item;
    item.path = PathUtilities::standardizedPath(location.url);
    item.size = 0;
    item.category = CleanupCategory::caches;
    item.isRemovable = false;
    item.measurementState = state;
    item.removalNoteKey = std::string(note);
    item.cacheRootPath = item.path;
    return item;
}

Scan unavailableFolder(const CleanupCacheLocations::Location& location) {
    Scan result;
    result.items.push_back(folderRow(location, DiskMeasurementState::unavailable, protectedNoteKey));
    result.incompleteCount = 1;
    return result;
}

void removeQuietly(int dirfd, const std::string& name, bool directory) noexcept {
    try {
        fsx::unlinkAt(dirfd, name, directory);
    } catch (...) {
    }
}

// The recovery folder's journal and then the folder itself; failures leave them for a person.
void removeRecovery(int root, int recovery, const std::string& recoveryName) noexcept {
    removeQuietly(recovery, std::string(journalName), false);
    removeQuietly(root, recoveryName, true);
}

// The default `trash`: the user's Trash as the scanner knows it (TrashFolder of the Mac root's
// home: "<home>/.Trash" inside a Mac root, the freedesktop Trash on a Linux host). It renames
// without following links, under a free name, and never replaces an existing item.
void moveIntoUserTrash(const std::string& stagedPath) {
    TrashFolder::forHome(MacRoot::current().home()).moveToTrash(stagedPath);
}

void writeJournal(const Journal& journal, int recovery) {
    const std::string bytes = journal.json();
    if (!fsx::writeJournal(recovery, std::string(journalName), bytes)) throw Error::posix(EIO);
}

// The journal of a recovery folder, when it is one this user wrote and it reads as one.
std::optional<Journal> readJournal(int recovery) {
    constexpr std::size_t kMaximumJournalBytes = 64 * 1024;
    const std::optional<std::string> text =
        fsx::readOwnedFile(recovery, std::string(journalName), ::geteuid(), kMaximumJournalBytes);
    if (!text) return std::nullopt;
    try {
        const nlohmann::json object = nlohmann::json::parse(*text);
        Journal journal{object.at("root").get<std::string>(), object.at("name").get<std::string>(),
                        object.at("fingerprint").get<std::string>()};
        const std::string& name = journal.name;
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\0') != std::string::npos || hasRecoveryPrefix(name) || !isValidUTF8(name)) {
            return std::nullopt;
        }
        return journal;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Settles a recovery folder that a removal left behind (a failed restore, or the process ended
// between its steps), by its journal: the entry goes back to its place, or on to the user's
// Trash where that place is taken again; a folder with nothing to recover is removed. A folder
// that is not exactly ours (owner, mode, device, access list), holds anything else, or whose
// journal cannot be read stays as it is: it still holds the user's data.
void settleRecoveryFolder(int root, const fsx::Stat& rootStat, const std::string& recoveryName, const Root& bound) {
    try {
        const fsx::FD recovery = fsx::openDirectoryAt(root, recoveryName, fsx::Access::read);
        const fsx::Stat st = fsx::statDescriptor(recovery.get());
        if (!st.isDirectory() || st.uid != ::geteuid() || (st.mode & 077) != 0 || st.device != rootStat.device ||
            !corvane_directory_has_no_extended_acl(recovery.get())) {
            return;
        }
        std::vector<std::string> held = names(recovery.get(), nullptr);
        const std::string journalFile(journalName);
        const bool hasJournal = std::find(held.begin(), held.end(), journalFile) != held.end();
        held.erase(std::remove(held.begin(), held.end(), journalFile), held.end());
        if (!held.empty()) {
            const std::optional<Journal> journal = readJournal(recovery.get());
            if (!journal || held.size() != 1 || held.front() != journal->name) return;
            try {
                fsx::renameNoReplace(recovery.get(), journal->name, root, journal->name);
            } catch (const fsx::SystemError& error) {
                if (error.errnoValue() != EEXIST) return;
                // Its place holds a new entry: the removal the user asked for is finished instead.
                TrashFolder::forHome(bound.home).moveToTrashAt(recovery.get(), journal->name,
                                                              standardizedRowPath(bound.location.url, journal->name));
            }
            fsx::syncDescriptor(root);
            fsx::syncDescriptor(recovery.get());
        }
        if (hasJournal) fsx::unlinkAt(recovery.get(), journalFile, false);
        fsx::unlinkAt(root, recoveryName, true);
        fsx::syncDescriptor(root);
    } catch (...) {
        // Left as it is; the scan shows it, and the next one tries again.
    }
}

}  // namespace

Operations::Operations() : trash(moveIntoUserTrash) {}

std::string Journal::json() const {
    if (!isValidUTF8(root) || !isValidUTF8(name) || !isValidUTF8(fingerprint)) throwReadUnknown();
    nlohmann::ordered_json object;
    object["root"] = root;
    object["name"] = name;
    object["fingerprint"] = fingerprint;
    return object.dump();
}

std::string rowPath(const Plan& plan) { return standardizedRowPath(plan.root.location.url, plan.name); }

Scan scan(const CleanupCacheLocations::Location& location, const std::string& home, const Limits& limits) {
    Root root;
    fsx::FD folder;
    fsx::Stat folderStat;
    std::vector<std::string> entries;
    try {
        const fsx::Stat link = fsx::statAt(AT_FDCWD, location.url);
        if (!link.isDirectory() || (link.flags & MacFileFlag::SF_DATALESS) != 0) throwNotAllowed();
        root = boundRoot(location, home);
        folder = openRoot(root);
        folderStat = fsx::statDescriptor(folder.get());
        entries = names(folder.get(), nullptr);
    } catch (...) {
        return unavailableFolder(location);
    }
    if (entries.size() > limits.topLevelEntries) return unavailableFolder(location);
    // Recovery folders of removals that did not finish are settled first (only in a folder we
    // may change), so that only one that still holds data keeps blocking the others.
    if (std::any_of(entries.begin(), entries.end(), hasRecoveryPrefix) && writableFolder(folder.get(), folderStat)) {
        for (const auto& name : entries) {
            if (hasRecoveryPrefix(name)) settleRecoveryFolder(folder.get(), folderStat, name, root);
        }
        try {
            folderStat = fsx::statDescriptor(folder.get());
            entries = names(folder.get(), nullptr);
        } catch (...) {
            return unavailableFolder(location);
        }
    }
    if (entries.empty()) {
        Scan result;
        result.items.push_back(folderRow(location, DiskMeasurementState::complete, emptyNoteKey));
        return result;
    }

    const bool writable = writableFolder(folder.get(), folderStat);
    const bool recoveryPresent = std::any_of(entries.begin(), entries.end(), hasRecoveryPrefix);
    const std::string rootIdentity = fsx::stableIdentity(folderStat);
    const std::string cacheRootPath = PathUtilities::standardizedPath(location.url);

    Scan result;
    Budget budget(limits.steps, limits.seconds);
    for (const auto& name : entries) {
        Inventory walked;
        try {
            inventory(walked, folder.get(), name, folderStat.device, budget);
        } catch (...) {
            walked.complete = false;
            walked.safe = false;
        }
        const bool recovery = hasRecoveryPrefix(name);
        const bool removable = writable && !recoveryPresent && name.front() != '.' && walked.safe && walked.complete;

        CleanupItem item;
        item.path = standardizedRowPath(location.url, name);
        item.size = walked.bytes;
        item.category = CleanupCategory::caches;
        item.isRemovable = removable;
        item.measurementState = walked.complete      ? DiskMeasurementState::complete
                                : walked.bytes < 1 ? DiskMeasurementState::unavailable
                                                   : DiskMeasurementState::partial;
        if (recovery) item.displayNameKey = std::string(recoveryTextKey);
        if (!removable) item.removalNoteKey = std::string(recovery ? recoveryTextKey : protectedNoteKey);
        item.requiresAdministratorRemoval = false;
        item.cacheRootPath = cacheRootPath;

        if (removable) {
            result.plans[item.path] = Plan{root, name, rootIdentity, Inventory::fingerprint(walked.hasher),
                                           Inventory::fingerprint(walked.movedHasher)};
        }
        if (!walked.complete) result.incompleteCount += 1;
        result.items.push_back(std::move(item));
    }
    return result;
}

fsx::FD validatedRoot(const Plan& plan) {
    fsx::FD folder = openRoot(plan.root);
    const fsx::Stat st = fsx::statDescriptor(folder.get());
    if (!writableFolder(folder.get(), st) || fsx::stableIdentity(st) != plan.rootIdentity) throwChanged();
    const auto entries = names(folder.get(), nullptr);
    if (std::any_of(entries.begin(), entries.end(), hasRecoveryPrefix)) throwChanged();
    Inventory walked;
    checkedInventory(walked, folder.get(), plan.name, st.device);
    if (!walked.complete || !walked.safe || Inventory::fingerprint(walked.hasher) != plan.fingerprint) throwChanged();
    return folder;
}

void moveToTrash(const Plan& plan, const Operations& operations) {
    const auto checkpoint = [&](Step step) {
        if (operations.checkpoint) operations.checkpoint(step);
    };

    // 1. Two validations around the caller's hook; the first descriptor is the one used.
    const fsx::FD root = validatedRoot(plan);
    if (operations.beforeStage) operations.beforeStage();
    (void)validatedRoot(plan);

    // 2-3. The private recovery folder.
    const std::string recoveryName = std::string(recoveryPrefix) + newUUIDString();
    fsx::makeDirectoryAt(root.get(), recoveryName, 0700);
    fsx::FD recovery;
    try {
        recovery = fsx::openDirectoryAt(root.get(), recoveryName, fsx::Access::read);
    } catch (...) {
        removeQuietly(root.get(), recoveryName, true);
        throw;
    }
    const std::string recoveryPath = PathUtilities::appendingPathComponent(plan.root.physicalPath, recoveryName);

    // 5-7. Journal first, then the move; a failure here leaves the entry where it was.
    try {
        checkpoint(Step::recoveryFolderCreated);
        writeJournal(Journal{plan.root.physicalPath, plan.name, plan.movedFingerprint}, recovery.get());
        checkpoint(Step::journalWritten);
        fsx::syncDescriptor(root.get());
        fsx::renameNoReplace(root.get(), plan.name, recovery.get(), plan.name);
    } catch (...) {
        removeRecovery(root.get(), recovery.get(), recoveryName);
        throw;
    }

    // 8-15. The entry has left its place: every failure from here on puts it back.
    std::shared_ptr<const Error> failure;
    try {
        fsx::syncDescriptor(root.get());
        fsx::syncDescriptor(recovery.get());
        checkpoint(Step::staged);

        const fsx::Stat recoveryStat = fsx::statDescriptor(recovery.get());
        Inventory moved;
        checkedInventory(moved, recovery.get(), plan.name, recoveryStat.device);
        if (!moved.complete || !moved.safe || Inventory::fingerprint(moved.movedHasher) != plan.movedFingerprint) {
            throwChanged();
        }

        const fsx::FD reopened = openRoot(plan.root);
        if (fsx::stableIdentity(fsx::statDescriptor(reopened.get())) != plan.rootIdentity) throwChanged();
        const fsx::Stat staging = fsx::statDescriptor(recovery.get());
        if (!writableFolder(recovery.get(), staging)) throwChanged();
        const fsx::FD again = fsx::openDirectoryAt(reopened.get(), recoveryName, fsx::Access::read);
        if (fsx::stableIdentity(fsx::statDescriptor(again.get())) != fsx::stableIdentity(staging)) throwChanged();

        const std::string stagedPath = PathUtilities::appendingPathComponent(recoveryPath, plan.name);
        if (operations.trash) {
            operations.trash(stagedPath);
        } else {
            moveIntoUserTrash(stagedPath);
        }
        checkpoint(Step::trashed);

        bool gone = false;
        try {
            (void)fsx::statAt(recovery.get(), plan.name);
        } catch (const fsx::SystemError& error) {
            gone = error.errnoValue() == ENOENT;
        }
        if (!gone) throw Error::cocoa(CocoaCode::fileWriteUnknown);
        fsx::unlinkAt(recovery.get(), std::string(journalName), false);
        fsx::unlinkAt(root.get(), recoveryName, true);
        return;
    } catch (...) {
        failure = Error::captureCurrent();
    }

    // Restore.
    CleanupRemovalResult partial;
    partial.changedPaths.push_back(rowPath(plan));
    bool stillStaged = true;
    try {
        (void)fsx::statAt(recovery.get(), plan.name);
    } catch (const fsx::SystemError& error) {
        stillStaged = error.errnoValue() != ENOENT;
    } catch (...) {
    }
    if (stillStaged) {
        try {
            fsx::renameNoReplace(recovery.get(), plan.name, root.get(), plan.name);
        } catch (...) {
            throw CleanupRemovalFailure(UserCacheCleanupError::retainedRecovery(recoveryPath), std::move(partial));
        }
    }
    removeRecovery(root.get(), recovery.get(), recoveryName);
    throw CleanupRemovalFailure(std::move(failure), std::move(partial));
}

}  // namespace UserCacheCleanup

}  // namespace corvane
