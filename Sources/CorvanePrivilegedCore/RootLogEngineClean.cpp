// Root log cleaning: the staging folder, the journal, one transaction per log and the list of
// pending recoveries.
//
// Data flow per request: validate → refuse while the staging folder holds anything → use up the
// snapshots of the selected logs → check pass: every planned file is reached again through its
// chain of folder identities and must still be exactly what the scan saw; the planned bytes may
// total 512 MiB → open or create the staging folder → per log: a fresh transaction folder with
// "transaction.json" naming every planned file, then for each file either
//   truncate: copy its content to the data file N, sync, check the file again, cut it to zero
//             length, sync it, and only then delete the copy; or
//   remove:   move it into the transaction folder as N, sync both folders, check it there, and
//             delete it;
// then the journal and the folder go.
//
// Invariants: nothing is touched unless the whole check pass succeeded; every data file and the
// journal are synced with their folder before the next irreversible step. On a failure a moved
// file goes back under its name; the folder stays (and blocks every later scan and cleanup)
// when a truncated file's copy may be the only copy of its content, or when a file could not go
// back. A crash at any point therefore leaves each file untouched, emptied with its copy kept in
// a transaction folder, removed as planned, or inside a transaction folder that
// pendingRecoveries() lists.

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/RootLogEngine.h"
#include "CorvanePrivilegedCore/RootLogEngineRules.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

using Code = PrivilegedOperationErrorCode;
using Action = PrivilegedLogEngine::Action;

[[noreturn]] void failLogClean(Code code) { throw PrivilegedOperationError(code); }

bool trustedStaging(int fd, std::uint32_t owner) {
    const fsx::Stat st = fsx::statDescriptor(fd);
    return st.isDirectory() && st.uid == owner && (st.mode & 07777) == 0700 &&
           (st.flags & MacFileFlag::kProtectedMask) == 0 && corvane_directory_has_no_extended_acl(fd);
}

void unlinkQuietly(int folder, const std::string& name) noexcept {
    try {
        fsx::unlinkAt(folder, name, false);
    } catch (...) {
    }
}

PrivilegedJSON planJSON(const PrivilegedLogEngine::FilePlan& plan) {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["components"] = plan.components;
    json["parentIdentities"] = plan.parentIdentities;
    json["fingerprint"] = plan.fingerprint;
    json["movedFingerprint"] = plan.movedFingerprint;
    json["action"] = std::string(toString(plan.action));
    json["bytes"] = plan.bytes;
    return json;
}

}  // namespace

std::vector<std::string> PrivilegedLogEngine::pendingRecoveries() {
    std::lock_guard lock(lock_);
    return recoveries();
}

std::vector<std::string> PrivilegedLogEngine::recoveries() const {
    try {
        const fsx::FD staging = staging_.open(false);
        if (!trustedStaging(staging.get(), owner_)) failLogClean(Code::unsafeEntry);
        std::vector<std::string> found;
        for (const auto& name : names(staging.get())) found.push_back(staging_.path + "/" + name);
        return found;
    } catch (...) {
        if (rootlog::isPOSIXError(std::current_exception(), ENOENT)) return {};  // no staging folder yet
        return {staging_.path};
    }
}

fsx::FD PrivilegedLogEngine::makeStaging() const {
    fsx::FD staging = staging_.open(true);
    if (!trustedStaging(staging.get(), owner_)) failLogClean(Code::unsafeEntry);
    return staging;
}

fsx::FD PrivilegedLogEngine::openMacStaging(const std::string& path, bool create) const {
    if (!create) return openDirectory(path);
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size()) failLogClean(Code::unsafeEntry);
    const fsx::FD parent = openDirectory(slash == 0 ? std::string("/") : path.substr(0, slash));
    const std::string last = path.substr(slash + 1);
    if (last == "." || last == "..") failLogClean(Code::unsafeEntry);
    try {
        fsx::makeDirectoryAt(parent.get(), last, 0700);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != EEXIST) throw;
    }
    return fsx::openDirectoryAt(parent.get(), last, fsx::Access::read);
}

std::pair<fsx::FD, fsx::FD> PrivilegedLogEngine::validatedFile(const FilePlan& plan, const Snapshot& snapshot,
                                                               bool writable) const {
    const PrivilegedLogRoot& root = snapshot.root;
    fsx::FD folder = openDirectory(rootlog::logFolder(root));
    const fsx::Stat top = fsx::statDescriptor(folder.get());
    if (fsx::stableIdentity(top) != snapshot.rootIdentity) failLogClean(Code::staleScan);
    if (plan.components.empty() || plan.parentIdentities.size() != plan.components.size()) failLogClean(Code::staleScan);
    const std::uint64_t device = top.device;
    const std::size_t last = plan.components.size() - 1;
    for (std::size_t i = 0; i < last; ++i) {
        rootlog::checkDirectory(folder.get(), root, device);
        if (fsx::stableIdentity(fsx::statDescriptor(folder.get())) != plan.parentIdentities[i]) failLogClean(Code::staleScan);
        folder = fsx::openDirectoryAt(folder.get(), plan.components[i], fsx::Access::read);
    }
    rootlog::checkDirectory(folder.get(), root, device);
    if (fsx::stableIdentity(fsx::statDescriptor(folder.get())) != plan.parentIdentities[last]) failLogClean(Code::staleScan);

    const std::string& name = plan.components[last];
    const fsx::Stat st = fsx::statAt(folder.get(), name);
    rootlog::checkFile(st, root, device);
    if (fsx::identity(st, false) != plan.fingerprint) failLogClean(Code::staleScan);
    const int flags = (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const int raw = ::openat(folder.get(), name.c_str(), flags);
    if (raw < 0) fsx::throwErrno("openat");
    fsx::FD file(raw);
    if (fsx::identity(fsx::statDescriptor(file.get()), false) != plan.fingerprint) failLogClean(Code::staleScan);
    if (!rootlog::allowedACL(file.get(), root.id, plan.action)) failLogClean(Code::staleScan);
    return {std::move(folder), std::move(file)};
}

void PrivilegedLogEngine::journal(const Snapshot& snapshot, int folder) {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["log"] = snapshot.root.id.rawValue();
    json["rootPath"] = snapshot.root.path;
    PrivilegedJSON files = PrivilegedJSON::array();
    for (const auto& plan : snapshot.files) files.push_back(planJSON(plan));
    json["files"] = std::move(files);
    const std::string bytes = json.dump();
    const fsx::FD file = fsx::createExclusive(folder, journalName, 0600);
    if (!fsx::writeAll(file.get(), bytes)) throw fsx::SystemError(EIO, "write");
    fsx::syncDescriptor(file.get());
    fsx::syncDescriptor(folder);
}

void PrivilegedLogEngine::copy(int source, int target, double deadline) const {
    const std::int64_t size = fsx::statDescriptor(source).size;
    if (size > maximumFileBytes) failLogClean(Code::timeLimit);
    const double effective = std::min(deadline, uptime() + copySeconds);
    std::vector<char> buffer(copyChunkBytes, 0);
    std::int64_t copied = 0;
    std::int64_t chunks = 0;
    bool inKernel = true;
    while (copied < size) {
        if (chunks >= maximumCopyChunks || uptime() >= effective) failLogClean(Code::timeLimit);
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(copyChunkBytes, size - copied));
        if (inKernel) {
            loff_t offset = copied;
            errno = 0;
            const ssize_t n = ::copy_file_range(source, &offset, target, nullptr, wanted, 0);
            if (n > 0) {
                chunks += 1;
                copied += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
            throw fsx::SystemError(errno != 0 ? errno : EIO, "copy_file_range");
        }
        errno = 0;
        const ssize_t n = ::pread(source, buffer.data(), wanted, copied);
        if (n < 1) {
            if (n < 0 && errno == EINTR) continue;
            throw fsx::SystemError(errno != 0 ? errno : EIO, "pread");
        }
        chunks += 1;
        if (!fsx::writeAll(target, std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            throw fsx::SystemError(EIO, "write");
        }
        copied += n;
    }
}

std::vector<PrivilegedLogOutcome> PrivilegedLogEngine::clean(const PrivilegedLogRequest& request) {
    std::lock_guard lock(lock_);
    request.validate();
    if (!recoveries().empty()) failLogClean(Code::pendingRecovery);

    // Tokens serve one cleanup at most, whatever happens below.
    const auto issued = snapshots_;
    for (const auto& selection : request.selections) snapshots_.erase(selection.id);
    const double deadline = uptime() + cleanSeconds;

    std::vector<const Snapshot*> selected;
    std::int64_t total = 0;
    for (const auto& selection : request.selections) {
        const auto found = issued.find(selection.id);
        if (found == issued.end() || found->second.token != selection.token) failLogClean(Code::staleScan);
        for (const auto& plan : found->second.files) {
            if (uptime() >= deadline) failLogClean(Code::timeLimit);
            (void)validatedFile(plan, found->second, false);
            total = saturatingAdd(total, plan.bytes);
        }
        selected.push_back(&found->second);
    }
    if (total > maximumCleanBytes) failLogClean(Code::timeLimit);

    const fsx::FD staging = makeStaging();
    std::vector<PrivilegedLogOutcome> outcomes;
    for (const Snapshot* snapshot : selected) outcomes.push_back(transaction(*snapshot, staging.get(), deadline));
    return outcomes;
}

PrivilegedLogOutcome PrivilegedLogEngine::transaction(const Snapshot& snapshot, int staging, double deadline) const {
    const PrivilegedLogID& id = snapshot.root.id;
    const std::string name = newUUIDString();
    PrivilegedLogOutcome outcome;
    outcome.id = id;

    // A file moved into the transaction folder and not yet deleted.
    struct Staged {
        std::string dataName;
        fsx::FD folder;
        std::string fileName;
    };
    std::vector<Staged> staged;
    bool created = false;
    fsx::FD transaction;
    bool truncationPending = false;  // the failing file was cut and its copy may be the only one
    bool changed = false;
    std::int64_t freed = 0;

    try {
        if (beforeMutation_) beforeMutation_(id);
        fsx::makeDirectoryAt(staging, name, 0700);
        created = true;
        transaction = fsx::openDirectoryAt(staging, name, fsx::Access::read);
    } catch (...) {
        if (created) {
            try {
                fsx::unlinkAt(staging, name, true);
            } catch (...) {
            }
        }
        outcome.error = rootlog::errorText(std::current_exception());
        return outcome;
    }

    try {
        journal(snapshot, transaction.get());
        fsx::syncDescriptor(staging);
        checkpoint("journal");

        for (std::size_t n = 0; n < snapshot.files.size(); ++n) {
            const FilePlan& plan = snapshot.files[n];
            const std::string dataName = std::to_string(n);
            if (uptime() >= deadline) failLogClean(Code::timeLimit);
            auto [folder, file] = validatedFile(plan, snapshot, plan.action == Action::truncate);

            if (plan.action == Action::truncate) {
                {
                    const fsx::FD copied = fsx::createExclusive(transaction.get(), dataName, 0600);
                    try {
                        copy(file.get(), copied.get(), deadline);
                        fsx::syncDescriptor(copied.get());
                        fsx::syncDescriptor(transaction.get());
                    } catch (...) {
                        unlinkQuietly(transaction.get(), dataName);
                        throw;
                    }
                }
                checkpoint("copied " + dataName);
                try {
                    (void)validatedFile(plan, snapshot, false);  // unchanged during the copy
                    if (::ftruncate(file.get(), 0) != 0) fsx::throwErrno("ftruncate");
                } catch (...) {
                    unlinkQuietly(transaction.get(), dataName);
                    throw;
                }
                truncationPending = true;
                changed = true;
                if (afterTruncate_) afterTruncate_(id);
                fsx::syncDescriptor(file.get());
                const std::int64_t left = std::max<std::int64_t>(0, saturatingMultiply(fsx::statDescriptor(file.get()).blocks, 512));
                // What a writer appended meanwhile stays; only the rest was freed.
                freed = saturatingAdd(freed, std::max<std::int64_t>(0, plan.bytes - left));
                fsx::unlinkAt(transaction.get(), dataName, false);
                truncationPending = false;
                checkpoint("truncated " + dataName);
                continue;
            }

            const std::string fileName = plan.components.back();
            fsx::renameNoReplace(folder.get(), fileName, transaction.get(), dataName);
            staged.push_back(Staged{dataName, std::move(folder), fileName});
            fsx::syncDescriptor(staged.back().folder.get());
            fsx::syncDescriptor(transaction.get());
            checkpoint("staged " + dataName);
            fsx::Stat moved;
            try {
                moved = fsx::statAt(transaction.get(), dataName);
            } catch (const fsx::SystemError&) {
                failLogClean(Code::staleScan);
            }
            if (fsx::identity(moved, true) != plan.movedFingerprint) failLogClean(Code::staleScan);
            rootlog::checkFile(moved, snapshot.root, moved.device);
            if (!rootlog::allowedACL(file.get(), id, Action::remove)) failLogClean(Code::unsafeEntry);
            fsx::unlinkAt(transaction.get(), dataName, false);
            staged.pop_back();
            freed = saturatingAdd(freed, plan.bytes);
            changed = true;
            checkpoint("removed " + dataName);
        }

        fsx::unlinkAt(transaction.get(), journalName, false);
        checkpoint("finished");
        fsx::unlinkAt(staging, name, true);
        outcome.completed = true;
        outcome.changed = !snapshot.files.empty();
        outcome.removedBytes = freed;
        return outcome;
    } catch (...) {
        outcome.error = rootlog::errorText(std::current_exception());
    }

    // Failure: put staged files back; keep the folder when it may hold the only copy of anything.
    bool keep = truncationPending;
    for (auto& file : staged) {
        try {
            (void)fsx::statAt(transaction.get(), file.dataName);
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != ENOENT) keep = true;  // unknown: it may still be there
            continue;
        } catch (...) {
            keep = true;
            continue;
        }
        try {
            fsx::renameNoReplace(transaction.get(), file.dataName, file.folder.get(), file.fileName);
            rootengine::syncQuietly(file.folder.get());
        } catch (...) {
            keep = true;
        }
    }
    if (keep) {
        outcome.recoveryPath = staging_.path + "/" + name;
    } else {
        try {
            for (const auto& left : names(transaction.get())) unlinkQuietly(transaction.get(), left);
        } catch (...) {
        }
        try {
            fsx::unlinkAt(staging, name, true);
        } catch (...) {
        }
    }
    outcome.completed = false;
    outcome.changed = changed;
    outcome.removedBytes = freed;
    return outcome;
}

}  // namespace corvane
