// The root cache engine: cache roots, descriptor operations, the inventory walk and the scan.
//
// Data flow: scan() opens every cache folder from "/" without following links and walks it
// once, depth first in name order, hashing what it sees into two fingerprints (the structure
// with every change time, the content without the change times of top-level entries), counting
// allocated bytes once per object, and judging every entry by the entry rules. A safe, non-empty
// cache gets a fresh token and a snapshot; clean() (RootCacheEngineClean.cpp) acts only on a
// snapshot whose cache still walks to the same structure fingerprint.
//
// Invariants: the walk only reads; it never follows a link, opens every folder relative to its
// parent and compares what it opened with what it examined, and stops with an error on anything
// that makes the measure meaningless (another device, a dataless folder, a folder that changes
// while it is read, too deep, too many entries, too long). An unsafe entry does not stop the
// walk: the cache is measured and reported unsafe with its first reason. Between entries the
// walk gives way to other users' waiting work (PrivilegedWorkYield.h) when its caller allows it.

#include "CorvanePrivilegedCore/RootCacheEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <syslog.h>
#include <unordered_set>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/SHA256.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/PrivilegedReply.h"
#include "CorvanePrivilegedCore/PrivilegedWorkYield.h"
#include "CorvanePrivilegedCore/RootCacheEngineRules.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

// The administrator group's name as PrivilegedMembership is configured, so the group-write rule
// of the Microsoft cache means the same group as the administrator checks.
std::string configuredAdministratorGroup() {
    std::string name(64, '\0');
    for (;;) {
        const std::size_t length = corvane_administrator_group(name.data(), name.size());
        if (length < name.size()) {
            name.resize(length);
            return name;
        }
        name.assign(length + 1, '\0');  // cut: make room and read again
    }
}

using Code = PrivilegedOperationErrorCode;

[[noreturn]] void fail(Code code) { throw PrivilegedOperationError(code); }

}  // namespace

namespace rootcache {

bool passesEntryRules(const fsx::Stat& st, const std::set<std::uint32_t>& owners,
                      const std::set<std::uint32_t>& writableGroups, std::optional<std::uint64_t> device) {
    if (device && st.device != *device) return false;
    if (owners.count(st.uid) == 0) return false;
    if ((st.flags & MacFileFlag::kProtectedMask) != 0) return false;
    if (!st.isRegular() && !st.isDirectory()) return false;
    if (st.isDirectory()) {
        if ((st.mode & S_IWOTH) != 0) return false;
        if ((st.mode & S_IWGRP) != 0 && writableGroups.count(st.gid) == 0) return false;
    }
    if (st.isRegular() && st.linkCount != 1) return false;
    return true;
}

std::string metadata(const fsx::Stat& st) {
    char text[160];
    std::snprintf(text, sizeof text, "uid=%u gid=%u mode=%o flags=%u links=%llu device=%llu", st.uid, st.gid,
                  st.mode, st.flags, static_cast<unsigned long long>(st.linkCount),
                  static_cast<unsigned long long>(st.device));
    return text;
}

std::string errorText(const std::exception_ptr& exception) {
    const auto error = Error::capture(exception);
    return error ? privilegedErrorText(*error) : std::string("unknown");
}

void checkMacPath(std::string_view macPath) {
    if (macPath.empty() || macPath.front() != '/' || macPath.find('\0') != std::string_view::npos) {
        fail(Code::unsafeEntry);
    }
    std::size_t start = 0;
    while (start <= macPath.size()) {
        std::size_t end = macPath.find('/', start);
        if (end == std::string_view::npos) end = macPath.size();
        const std::string_view part = macPath.substr(start, end - start);
        if (part == "." || part == "..") fail(Code::unsafeEntry);
        start = end + 1;
    }
}

}  // namespace rootcache

PrivilegedCacheRoot::PrivilegedCacheRoot(PrivilegedCacheID id_, std::string path_, std::set<std::uint32_t> owners_,
                                         std::optional<std::set<std::uint32_t>> rootOwners_,
                                         std::set<std::uint32_t> isolatedRootWritableGroups_)
    : id(id_), path(std::move(path_)), owners(std::move(owners_)),
      rootOwners(rootOwners_ ? std::move(*rootOwners_) : owners),
      isolatedRootWritableGroups(std::move(isolatedRootWritableGroups_)) {}

std::vector<PrivilegedCacheRoot> PrivilegedCacheRoot::production(std::optional<std::uint32_t> authenticatedUserID,
                                                                 const RootAccountLookup& accounts) {
    const auto withAccount = [&](const char* name) {
        std::set<std::uint32_t> owners{0};
        if (accounts.userID) {
            if (const auto uid = accounts.userID(name)) owners.insert(*uid);
        }
        return owners;
    };
    std::vector<PrivilegedCacheRoot> roots;
    for (const PrivilegedCacheID id : kAllPrivilegedCacheIDs) {
        const std::string path(macPath(id));
        switch (id) {
            case PrivilegedCacheID::coreSymbolication:
                roots.emplace_back(id, path, withAccount("root"));
                break;
            case PrivilegedCacheID::iconServices:
                roots.emplace_back(id, path, withAccount("_iconservices"));
                break;
            case PrivilegedCacheID::inferenceProvider:
                roots.emplace_back(id, path, withAccount("_modelmanagerd"));
                break;
            case PrivilegedCacheID::microsoftUpdateAssistant: {
                std::set<std::uint32_t> owners = withAccount("root");
                if (authenticatedUserID && *authenticatedUserID >= 500) owners.insert(*authenticatedUserID);
                std::set<std::uint32_t> groups{0};
                if (accounts.groupID) {
                    if (const auto admin = accounts.groupID(configuredAdministratorGroup())) groups.insert(*admin);
                }
                roots.emplace_back(id, path, std::move(owners), std::set<std::uint32_t>{0}, std::move(groups));
                break;
            }
        }
    }
    return roots;
}

PrivilegedCacheEngine::PrivilegedCacheEngine(std::vector<PrivilegedCacheRoot> roots, std::string stagingPath,
                                             std::uint32_t stagingOwner, BeforeTransaction beforeTransaction,
                                             Environment environment)
    : PrivilegedCacheEngine(std::move(roots), PrivilegedStagingArea{stagingPath, {}}, stagingOwner,
                            std::move(beforeTransaction), std::move(environment)) {
    // The engine is never moved (it holds a mutex), so its own address stays valid.
    staging_.open = [this, path = std::move(stagingPath)](bool create) { return openMacStaging(path, create); };
}

PrivilegedCacheEngine::PrivilegedCacheEngine(std::vector<PrivilegedCacheRoot> roots, PrivilegedStagingArea staging,
                                             std::uint32_t stagingOwner, BeforeTransaction beforeTransaction,
                                             Environment environment)
    : roots_(std::move(roots)), staging_(std::move(staging)), stagingOwner_(stagingOwner),
      beforeTransaction_(std::move(beforeTransaction)), environment_(std::move(environment)),
      macRoot_(environment_.macRoot ? *environment_.macRoot : MacRoot::current()) {
    if (!environment_.uptime) environment_.uptime = &systemUptime;
    if (!environment_.safetyLog) environment_.safetyLog = &PrivilegedCacheEngine::systemSafetyLog;
}

double PrivilegedCacheEngine::uptime() const { return environment_.uptime(); }

void PrivilegedCacheEngine::checkpoint(std::string_view step) const {
    if (environment_.checkpoint) environment_.checkpoint(step);
}

void PrivilegedCacheEngine::systemSafetyLog(std::string_view cache, std::string_view details) {
    const std::string id(cache);
    const std::string text(details);
    ::syslog(LOG_DAEMON | LOG_NOTICE, "%s[Safety]: Cache %s: %s", std::string(logSubsystem).c_str(), id.c_str(),
             text.c_str());
}

fsx::FD PrivilegedCacheEngine::openDirectory(std::string_view macPath) const {
    rootcache::checkMacPath(macPath);
    return fsx::openPath(rootengine::hostPath(macRoot_, macPath), fsx::Access::read);
}

std::vector<std::string> PrivilegedCacheEngine::names(int fd) {
    std::vector<std::string> found;
    fsx::listDirectory(fd, nullptr, [&](std::string_view name) {
        if (!rootengine::isSafeName(name)) fail(Code::unsafeEntry);
        found.emplace_back(name);
        if (found.size() > maximumNames) fail(Code::timeLimit);
    });
    std::sort(found.begin(), found.end());
    return found;
}

std::string PrivilegedCacheEngine::identity(const fsx::Stat& st, bool excludingChangeTime) {
    return fsx::identity(st, excludingChangeTime);
}

// The state of one inventory, shared by the recursive visits.
struct PrivilegedCacheEngine::Walk {
    const PrivilegedCacheRoot& root;
    Budget budget;
    SHA256 structure;
    SHA256 content;
    std::int64_t bytes = 0;
    std::unordered_set<std::string> seen;
    bool safe = true;
    std::optional<std::string> safetyDetails;
    std::set<std::uint32_t> writableGroups;
    std::uint64_t device = 0;

    void markUnsafe(std::string details) {
        safe = false;
        if (!safetyDetails) safetyDetails = std::move(details);
    }
};

namespace {

// The identity of an open folder, read again: a failure or a difference means it changed.
void expectUnchanged(int fd, const std::string& expected) {
    std::string now;
    try {
        now = fsx::identity(fsx::statDescriptor(fd), false);
    } catch (const fsx::SystemError&) {
        fail(Code::staleScan);
    }
    if (now != expected) fail(Code::staleScan);
}

}  // namespace

PrivilegedCacheEngine::Inventory PrivilegedCacheEngine::inventory(int fd, const PrivilegedCacheRoot& root,
                                                                  std::optional<std::uint32_t> validateRootOwner,
                                                                  std::optional<double> globalDeadline) const {
    Walk walk{root, {}, {}, {}, 0, {}, true, std::nullopt, {}, 0};
    walk.budget.deadline =
        std::min(globalDeadline.value_or(std::numeric_limits<double>::infinity()), uptime() + walkSeconds);

    const fsx::Stat rootStat = fsx::statDescriptor(fd);
    const std::set<std::uint32_t> rootOwners =
        validateRootOwner ? std::set<std::uint32_t>{*validateRootOwner} : root.rootOwners;
    const bool rootPasses = rootcache::passesEntryRules(rootStat, rootOwners, {}, std::nullopt);
    const bool aclClean = corvane_directory_has_no_extended_acl(fd);
    walk.safe = rootPasses && aclClean;
    walk.device = rootStat.device;
    if (!rootPasses) {
        walk.safetyDetails = "root " + rootcache::metadata(rootStat);
    } else if (!aclClean) {
        walk.safetyDetails = "root ACL";
    } else if (root.id == PrivilegedCacheID::microsoftUpdateAssistant && (rootStat.mode & (S_IXGRP | S_IXOTH)) == 0) {
        // A cache folder closed to group and others isolates what lies inside it.
        walk.writableGroups = root.isolatedRootWritableGroups;
    }
    const std::string rootIdentity = identity(rootStat, false);
    walk.structure.update(rootIdentity);

    std::vector<std::string> children = names(fd);
    if (validateRootOwner) std::erase(children, std::string(manifestName));

    // One entry and, for a folder, everything below it.
    const std::function<void(int, const std::string&, const std::string&, int)> visit =
        [&](int parent, const std::string& name, const std::string& relative, int depth) {
            // Others' waiting work may run here; the time it takes is not the walk's.
            walk.budget.deadline += privilegedwork::yieldPoint();
            walk.budget.count += 1;
            if (walk.budget.count > maximumEntries || uptime() >= walk.budget.deadline) fail(Code::timeLimit);
            if (depth >= maximumDepth) fail(Code::unsafeEntry);
            const fsx::Stat st = fsx::statAt(parent, name);

            const std::string full = identity(st, false);
            std::string line = relative;
            line.push_back('\0');
            walk.structure.update(line + full + "\n");
            // Moving a top-level entry into a transaction folder changes only its change time.
            walk.content.update(line + (depth == 0 ? identity(st, true) : full) + "\n");

            if (walk.seen.insert(fsx::objectKey(st)).second) {
                std::int64_t allocated = 0;
                if (__builtin_mul_overflow(st.blocks, std::int64_t{512}, &allocated) ||
                    __builtin_add_overflow(walk.bytes, allocated, &walk.bytes)) {
                    fail(Code::incompleteScan);
                }
            }
            if (!rootcache::passesEntryRules(st, root.owners, walk.writableGroups, walk.device)) {
                walk.markUnsafe("entry " + rootcache::metadata(st));
            }
            if (!st.isDirectory()) return;

            if (st.device != walk.device || (st.flags & MacFileFlag::SF_DATALESS) != 0) fail(Code::unsafeEntry);
            const fsx::FD folder = fsx::openDirectoryAt(parent, name, fsx::Access::read);
            expectUnchanged(folder.get(), full);
            if (!corvane_directory_has_no_extended_acl(folder.get())) {
                walk.markUnsafe("entry ACL " + rootcache::metadata(fsx::statDescriptor(folder.get())));
            }
            for (const auto& child : names(folder.get())) {
                visit(folder.get(), child, relative + "/" + child, depth + 1);
            }
            expectUnchanged(folder.get(), full);
        };
    for (const auto& name : children) visit(fd, name, name, 0);

    expectUnchanged(fd, rootIdentity);

    Inventory result;
    result.fingerprint = SHA256::hex(walk.structure.finish());
    result.contentFingerprint = SHA256::hex(walk.content.finish());
    result.children = std::move(children);
    result.bytes = walk.bytes;
    result.safe = walk.safe;
    result.safetyDetails = std::move(walk.safetyDetails);
    return result;
}

std::vector<PrivilegedCacheRecord> PrivilegedCacheEngine::scan() {
    std::lock_guard lock(lock_);
    snapshots_.clear();
    const bool pending = !pendingRecoveriesUnlocked().empty();

    std::vector<PrivilegedCacheRecord> records;
    records.reserve(roots_.size());
    for (const auto& root : roots_) {
        PrivilegedCacheRecord record;
        record.id = root.id;
        std::optional<Inventory> walked;
        try {
            const fsx::FD folder = openDirectory(root.path);
            walked = inventory(folder.get(), root, std::nullopt, std::nullopt);
        } catch (...) {
            record.diagnostic = rootcache::errorText(std::current_exception());
            records.push_back(std::move(record));
            continue;
        }
        if (walked->safetyDetails) {
            try {
                environment_.safetyLog(toString(root.id), *walked->safetyDetails);
            } catch (...) {
                // A log that cannot be written changes nothing about the record.
            }
        }
        record.bytes = walked->bytes;
        record.complete = true;
        if (!walked->safe) {
            record.diagnostic = "unsafeEntry";
        } else if (walked->children.empty()) {
            record.diagnostic = "empty";
        } else if (!pending) {
            Snapshot snapshot{root,           newUUIDString(), walked->fingerprint, walked->contentFingerprint,
                              walked->children, walked->bytes};
            record.canClean = true;
            record.token = snapshot.token;
            snapshots_[root.id] = std::move(snapshot);
        }
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace corvane
