// Trash emptying: deletes chosen items of the last scan, each in its own small transaction.
//
// Data flow per request: take the plans (each serves one attempt) → validate every item against
// its plan before touching anything → per item: create a private recovery folder next to it,
// write "transaction.json", move the item in as "payload", walk it again and compare with the
// plan → delete its objects leaves first, each one moved to "deleting" beside a
// "deleting.json" journal, checked once more and only then unlinked → remove the journal and the
// recovery folder.
//
// Invariants: nothing is deleted unless it is exactly what the scan saw, in the place where it
// was seen; every move refuses to replace a name; journals are synced with their folder before
// the step they describe. On a failure the item goes back under its name (an object being
// deleted first goes back into the item); what cannot be put back stays in the recovery folder,
// whose path is reported and which blocks its trash folder until it is settled. A crash at any
// point therefore leaves every object deleted as planned, in place, or inside a recovery folder
// that the next scan (or emptying) settles by its journals (TrashInventoryEngineRecovery.cpp).

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Scanner/TrashInventoryEngine.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/UUID.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

using Kind = TrashEmptyingError::Kind;

constexpr const char* kPayload = "payload";
constexpr const char* kDeleting = "deleting";
constexpr const char* kTransactionJournal = "transaction.json";
constexpr const char* kLeafJournal = "deleting.json";

// The outcome's error text: the case name of a trash error, the description of anything else.
std::string errorText(const std::exception_ptr& exception) {
    const auto error = Error::capture(exception);
    if (!error) return "unknown";
    if (const auto* trash = dynamic_cast<const TrashEmptyingError*>(error.get())) return std::string(trash->rawValue());
    return error->description();
}

std::vector<std::string> components(const std::string& relative) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        if (end > start) parts.push_back(relative.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Best effort: a sync that fails after a step that already happened changes nothing about it.
void syncQuietly(int fd) noexcept {
    try {
        fsx::syncDescriptor(fd);
    } catch (...) {
    }
}

}  // namespace

// The state of one item's deletion, shared by the recursive `remove`.
struct TrashInventoryEngine::Removal {
    const Plan& plan;
    Budget& budget;
    int root = -1;
    int stage = -1;
    std::uint64_t stageDevice = 0;
    std::string recoveryURL;
    std::unordered_map<std::string, const Node*> nodes;
    std::unordered_map<std::string, std::vector<std::string>> children;
    bool changed = false;
    std::int64_t removedBytes = 0;

    // The folder holding an object inside the recovery folder.
    std::string parentURL(const std::string& relative) const {
        const auto parts = components(relative);
        if (parts.size() <= 1) return recoveryURL;
        std::string url = recoveryURL + "/" + kPayload;
        for (std::size_t i = 1; i + 1 < parts.size(); ++i) url += "/" + parts[i];
        return url;
    }
};

TrashEmptyingResult TrashInventoryEngine::empty(const std::vector<std::string>& ids, std::stop_token stop) {
    std::lock_guard lock(lock_);
    if (ids.empty() || ids.size() > maximumRequestIDs) throw TrashEmptyingError(Kind::invalidSelection);
    std::set<std::string> unique;
    for (const auto& id : ids) {
        if (!unique.insert(id).second || plans_.find(id) == plans_.end()) {
            throw TrashEmptyingError(Kind::invalidSelection);
        }
    }
    std::vector<Plan> plans;
    plans.reserve(ids.size());
    for (const auto& id : ids) {
        auto found = plans_.find(id);
        plans.push_back(std::move(found->second));
        plans_.erase(found);
    }

    // Recovery folders of earlier emptyings that did not finish are settled first, so that only
    // one that still holds data keeps its trash folder blocked.
    std::set<std::string> settledRoots;
    for (const auto& plan : plans) {
        if (settledRoots.insert(plan.root.id).second) settleRecoveryFolders(plan.root);
    }

    Budget budget(uptime() + validationSeconds, validationEntries, environment_.uptime, stop);
    std::set<std::string> checkedRoots;
    for (const auto& plan : plans) {
        const bool checkRecoveries = checkedRoots.insert(plan.root.id).second;
        (void)validatedRoot(plan, budget, checkRecoveries);  // closed at once
    }

    TrashEmptyingResult result;
    std::set<std::string> blockedRoots;
    for (const auto& plan : plans) {
        if (blockedRoots.count(plan.root.id) != 0) {
            TrashEmptyingOutcome outcome;
            outcome.id = plan.entry.id;
            outcome.sourceID = plan.root.id;
            outcome.error = std::string(toString(Kind::recoveryPending));
            result.outcomes.push_back(std::move(outcome));
            continue;
        }
        auto outcome = emptyOne(plan, stop);
        if (outcome.recoveryPath) blockedRoots.insert(plan.root.id);
        result.outcomes.push_back(std::move(outcome));
    }
    return result;
}

TrashInventoryEngine::FD TrashInventoryEngine::validatedRoot(const Plan& plan, Budget& budget,
                                                             bool checkRecoveries) const {
    const auto& root = plan.root;
    const FD volume = openDirectory(root.volumeURL);
    checkBinding(volume.get(), root.volumeURL);
    const fsx::Stat volumeStat = info(volume.get());
    if (stable(volumeStat) != plan.volumeIdentity) throw TrashEmptyingError(Kind::changed);

    FD folder = openRoot(root, info(volume.get()).device);
    checkBinding(folder.get(), root.trashURL);
    if (!safeRootDirectory(folder.get()) || stable(info(folder.get())) != plan.rootIdentity) {
        throw TrashEmptyingError(Kind::permissionRequired);
    }
    if (checkRecoveries) {
        for (const auto& name : names(folder.get(), &budget)) {
            if (name.rfind(recoveryPrefix, 0) == 0) throw TrashEmptyingError(Kind::recoveryPending);
        }
    }
    const Inventory inv = inventory(folder.get(), plan.entry.name, info(folder.get()).device, budget, std::nullopt);
    if (!inv.complete || !inv.safe || inv.fingerprint() != plan.fingerprint) throw TrashEmptyingError(Kind::changed);
    return folder;
}

TrashEmptyingOutcome TrashInventoryEngine::emptyOne(const Plan& plan, std::stop_token stop) {
    const auto& entry = plan.entry;
    TrashEmptyingOutcome outcome;
    outcome.id = entry.id;
    outcome.sourceID = plan.root.id;

    Budget budget(uptime() + itemSeconds, itemEntries, environment_.uptime, std::move(stop));
    Removal removal{plan, budget};

    // The hook and a fresh validation; nothing on disk changes yet.
    FD root;
    try {
        if (beforeStage_) beforeStage_(entry.id);
        root = validatedRoot(plan, budget, false);
    } catch (...) {
        outcome.error = errorText(std::current_exception());
        return outcome;
    }

    const std::string name = std::string(recoveryPrefix) + newUUIDString();
    removal.recoveryURL = fsx::standardizedPath(plan.root.trashURL + "/" + name);
    removal.root = root.get();

    try {
        fsx::makeDirectoryAt(root.get(), name, 0700);
    } catch (...) {
        outcome.error = errorText(std::current_exception());
        return outcome;
    }
    FD stage;
    try {
        stage = fsx::openDirectoryAt(root.get(), name, fsx::Access::read);
    } catch (...) {
        const auto failure = std::current_exception();
        try {
            fsx::unlinkAt(root.get(), name, true);
            syncQuietly(root.get());
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != ENOENT) outcome.recoveryPath = removal.recoveryURL;
        }
        outcome.error = errorText(failure);
        return outcome;
    }
    removal.stage = stage.get();

    // The item is not (or no longer) inside the recovery folder: remove the folder.
    const auto erasePath = [&](const std::exception_ptr& failure) {
        try {
            eraseStage(stage.get(), root.get(), name);
        } catch (...) {
            outcome.recoveryPath = descriptorPath(stage.get()).value_or(removal.recoveryURL);
        }
        outcome.completed = false;
        outcome.changed = removal.changed;
        outcome.removedBytes = removal.removedBytes;
        outcome.error = errorText(failure);
        return outcome;
    };

    // The item may be inside the recovery folder: put it back under its name, then erase.
    const auto restorePath = [&](const std::exception_ptr& failure) {
        outcome.changed = removal.changed;
        outcome.removedBytes = removal.removedBytes;
        outcome.error = errorText(failure);
        try {
            (void)fsx::statAt(stage.get(), kPayload);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() == ENOENT) return erasePath(failure);
            return outcome;  // its state cannot be read: the folder stays, unreported
        } catch (...) {
            return outcome;
        }
        try {
            checkBinding(root.get(), plan.root.trashURL);
            fsx::renameNoReplace(stage.get(), kPayload, root.get(), entry.name);
        } catch (...) {
            outcome.recoveryPath = descriptorPath(stage.get()).value_or(removal.recoveryURL);
            return outcome;
        }
        syncQuietly(root.get());
        syncQuietly(stage.get());
        return erasePath(failure);
    };

    // Check the new folder, write the journal, move the item in. A failure erases the folder.
    try {
        const fsx::Stat stageStat = info(stage.get());
        const fsx::Stat rootStat = info(root.get());
        if (stageStat.uid != uid_ || (stageStat.mode & 077) != 0 || stageStat.device != rootStat.device ||
            !corvane_directory_has_no_extended_acl(stage.get())) {
            throw TrashEmptyingError(Kind::permissionRequired);
        }
        removal.stageDevice = stageStat.device;
        TrashTransactionJournal journal;
        journal.sourceID = plan.root.id;
        journal.rootPath = plan.root.trashURL;
        journal.originalName = entry.name;
        journal.entryID = entry.id;
        journal.fingerprint = plan.movedFingerprint;
        writeJournal(encodeJournal(journal), stage.get(), kTransactionJournal);
        fsx::syncDescriptor(root.get());
        checkBinding(root.get(), plan.root.trashURL);
        if (stable(info(root.get())) != plan.rootIdentity) throw TrashEmptyingError(Kind::changed);
        fsx::renameNoReplace(root.get(), entry.name, stage.get(), kPayload);
    } catch (...) {
        return erasePath(std::current_exception());
    }

    // Walk the moved item again, then delete it object by object. A failure puts it back.
    try {
        fsx::syncDescriptor(root.get());
        fsx::syncDescriptor(stage.get());
        const Inventory moved =
            inventory(stage.get(), kPayload, info(stage.get()).device, budget, std::optional<std::string>(entry.name));
        if (!moved.complete || !moved.safe || moved.movedFingerprint() != plan.movedFingerprint) {
            throw TrashEmptyingError(Kind::changed);
        }
        checkBinding(stage.get(), removal.recoveryURL);
        for (const auto& node : plan.nodes) {
            budget.step();
            removal.nodes.emplace(node.relative, &node);
            const auto slash = node.relative.rfind('/');
            const std::string parent = slash == std::string::npos ? std::string() : node.relative.substr(0, slash);
            const std::string last = slash == std::string::npos ? node.relative : node.relative.substr(slash + 1);
            removal.children[parent].push_back(last);
        }
        for (auto& [parent, list] : removal.children) std::sort(list.begin(), list.end());
        remove(removal, stage.get(), kPayload, entry.name, 0);
    } catch (...) {
        return restorePath(std::current_exception());
    }

    // Done: remove the journal and the recovery folder.
    try {
        eraseStage(stage.get(), root.get(), name);
    } catch (...) {
        return erasePath(std::current_exception());
    }
    outcome.completed = true;
    outcome.changed = removal.changed;
    outcome.removedBytes = removal.removedBytes;
    return outcome;
}

void TrashInventoryEngine::placeChecks(Removal& removal, int parent, const std::string& relative) const {
    checkBinding(removal.root, removal.plan.root.trashURL);
    if (stable(info(removal.root)) != removal.plan.rootIdentity || !safeRootDirectory(removal.root)) {
        throw TrashEmptyingError(Kind::changed);
    }
    checkBinding(removal.stage, removal.recoveryURL);
    checkBinding(parent, removal.parentURL(relative));
}

void TrashInventoryEngine::remove(Removal& removal, int parent, const std::string& name, const std::string& relative,
                                  int depth) {
    removal.budget.step();
    if (beforeDelete_) beforeDelete_(removal.plan.entry.id, relative);

    const auto found = removal.nodes.find(relative);
    if (found == removal.nodes.end()) throw TrashEmptyingError(Kind::changed);
    const Node& node = *found->second;
    const bool top = depth == 0;

    fsx::Stat st = fsx::statAt(parent, name);
    const std::string seen = identity(st, top);
    if (seen != (top ? node.movedIdentity : node.identity)) throw TrashEmptyingError(Kind::changed);
    if (st.device != removal.stageDevice || (st.flags & MacFileFlag::kProtectedMask) != 0) {
        throw TrashEmptyingError(Kind::changed);
    }
    placeChecks(removal, parent, relative);

    if (node.kind == S_IFDIR) {
        const FD folder = fsx::openDirectoryAt(parent, name, fsx::Access::read);
        if (identity(info(folder.get()), top) != seen || !corvane_directory_has_no_extended_acl(folder.get())) {
            throw TrashEmptyingError(Kind::changed);
        }
        const auto listed = names(folder.get(), &removal.budget);
        const auto expected = removal.children.find(relative);
        const std::vector<std::string> none;
        if (listed != (expected == removal.children.end() ? none : expected->second)) {
            throw TrashEmptyingError(Kind::changed);
        }
        for (const auto& child : listed) remove(removal, folder.get(), child, relative + "/" + child, depth + 1);
        if (!names(folder.get(), nullptr).empty()) throw TrashEmptyingError(Kind::changed);
        const fsx::Stat emptied = fsx::statAt(parent, name);
        if (stable(emptied) != stable(st)) throw TrashEmptyingError(Kind::changed);
        checkBinding(folder.get(), removal.parentURL(relative) + "/" + name);
        st = emptied;
    } else if (node.kind == S_IFREG) {
        const FD file = fsx::openObjectAt(parent, name);
        if (identity(info(file.get()), top) != seen || !corvane_file_has_no_extended_acl(file.get())) {
            throw TrashEmptyingError(Kind::changed);
        }
    } else if (node.kind != S_IFLNK) {
        throw TrashEmptyingError(Kind::permissionRequired);
    }

    placeChecks(removal, parent, relative);
    TrashLeafJournal journal;
    journal.relative = relative;
    journal.parentPath = removal.parentURL(relative);
    journal.identity = identity(st, true);
    writeJournal(encodeJournal(journal), removal.stage, kLeafJournal);
    fsx::renameNoReplace(parent, name, removal.stage, kDeleting);

    try {
        fsx::syncDescriptor(parent);
        fsx::syncDescriptor(removal.stage);
        const fsx::Stat held = fsx::statAt(removal.stage, kDeleting);
        if (identity(held, true) != journal.identity) throw TrashEmptyingError(Kind::changed);
        placeChecks(removal, parent, relative);
        fsx::unlinkAt(removal.stage, kDeleting, node.kind == S_IFDIR);
    } catch (...) {
        // Rollback: the object goes back to its place inside the item.
        const auto failure = std::current_exception();
        try {
            fsx::renameNoReplace(removal.stage, kDeleting, parent, name);
            syncQuietly(parent);
            syncQuietly(removal.stage);
            ::unlinkat(removal.stage, kLeafJournal, 0);
        } catch (...) {
            // "deleting" and its journal stay in the recovery folder.
        }
        std::rethrow_exception(failure);
    }

    removal.changed = true;
    removal.removedBytes = saturatingAdd(removal.removedBytes, node.reclaimableBytes);
    try {
        fsx::syncDescriptor(removal.stage);
        fsx::unlinkAt(removal.stage, kLeafJournal, false);
        fsx::syncDescriptor(removal.stage);
    } catch (...) {
        ::unlinkat(removal.stage, kLeafJournal, 0);
        throw;
    }
}

}  // namespace corvane
