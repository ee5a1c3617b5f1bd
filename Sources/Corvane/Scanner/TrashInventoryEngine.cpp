// Trash inventory.
//
// Data flow: roots (given, or discovered from the home folder and the mounted volumes) → for
// each root: open the volume's root folder and the trash folder without following links, check
// owner and device, decide whether the folder is a safe root, list it → walk every item
// depth-first (sorted names), collecting a node per object with its identity texts, sizes and
// diagnostics → one entry per item and, for each deletable item, a plan kept in memory.
//
// Invariants: a scan never throws and changes the file system only to settle the recovery
// folders of emptyings that did not finish (TrashInventoryEngineRecovery.cpp); every object is counted
// once per item and once per folder (by device and inode); the walk shares one budget of
// steps, seconds and retained memory, and what does not fit is reported partial, never guessed;
// entry ids depend only on the root, the folder's stable identity, the name and the item's
// content fingerprint, so an unchanged item keeps its id; a recovery folder of an interrupted
// emptying that cannot be settled blocks its whole trash folder; plans are replaced by every
// scan, consumed by the emptying, and only touched under the lock.

#include "Corvane/Scanner/TrashInventoryEngine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Scanner/TrashRootACL.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/SHA256.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/UTF8.h"
#include "Corvane/Shared/UUID.h"
#include "PrivilegedMembership/PrivilegedMembership.h"

namespace corvane {

namespace {

using Kind = TrashEmptyingError::Kind;

// Upper bound on st_blocks. visit multiplies the block count by 512 (2^9), so any count below 2^54
// gives at most 2^63 − 512 bytes, which still fits in int64. visit rejects any count at or above
// this bound as changed.
constexpr std::int64_t kMaximumBlocks = std::int64_t{1} << 54;

// Byte-wise prefix test: true for an empty prefix, false whenever text is shorter than prefix.
bool trashStartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// realpath allocates the resolved path, and the unique_ptr with std::free releases it. Any failure
// gives nullopt, and the callers then fall back to the unresolved path.
std::optional<std::string> trashRealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
}

// Adds a slash only when folder does not already end in one, so ("/", "x") gives "/x" rather than
// "//x". With an empty name the result is folder plus a trailing slash, which the volume prefix
// below relies on.
std::string joinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Returns the text after the last slash of the standardized path, or the whole text when there is
// no slash. For example, "/home/u/.local/share/Trash/files" gives "files".
std::string trashLastComponent(const std::string& path) {
    const std::string clean = fsx::standardizedPath(path);
    const auto slash = clean.rfind('/');
    return slash == std::string::npos ? clean : clean.substr(slash + 1);
}

// `path` equals `folder` or lies below it (whole components).
bool trashIsWithin(const std::string& path, const std::string& folder) {
    // Every absolute path lies within "/". For other folders a slash must follow the prefix, so
    // "/Volumes/Disk2" is not within "/Volumes/Disk".
    if (folder == "/") return trashStartsWith(path, "/");
    return path == folder || (trashStartsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// A name with this prefix is a recovery folder of an emptying that did not finish. scanRoot treats
// one such name as blocking every entry of its trash folder.
bool isRecoveryName(const std::string& name) { return trashStartsWith(name, TrashInventoryEngine::recoveryPrefix); }

// A name for the screen: every byte sequence that is not UTF-8 becomes U+FFFD.
std::string displayableName(std::string_view raw) {
    std::string shown;
    std::size_t index = 0;
    while (index < raw.size()) {
        const auto lead = static_cast<unsigned char>(raw[index]);
        // Sequence length from the lead byte: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3
        // and 11110xxx gives 4. Continuation bytes and any other lead give 0.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
        // A sequence is copied only if it fits in the input and isValidUTF8 accepts it. Otherwise
        // one replacement is written and the scan moves on by a single byte, so "a\xFFb" becomes
        // "a", U+FFFD, "b".
        if (length != 0 && index + length <= raw.size() && isValidUTF8(raw.substr(index, length))) {
            shown.append(raw.substr(index, length));
            index += length;
        } else {
            // The three UTF-8 bytes of U+FFFD.
            shown.append("\xEF\xBF\xBD");
            index += 1;
        }
    }
    return shown;
}

// A complete measurement stays complete. An incomplete one with a size of zero or less is
// unavailable, and any positive size makes it partial.
DiskMeasurementState measuredState(bool complete, std::int64_t size, bool strictlyPositive) {
    if (complete) return DiskMeasurementState::complete;
    const bool empty = strictlyPositive ? size < 1 : size <= 0;
    return empty ? DiskMeasurementState::unavailable : DiskMeasurementState::partial;
}

// Hashes the nodes in walk order: a newline between nodes, and a NUL byte between a node's
// relative path and its identity. With `moved`, the top node contributes the identity without its
// change time, so a change of the item's own ctime alone leaves that fingerprint unchanged.
std::string fingerprintOf(const std::vector<TrashInventoryEngine::Node>& nodes, bool moved) {
    SHA256 digest;
    bool first = true;
    for (const auto& node : nodes) {
        if (!first) digest.update("\n");
        first = false;
        digest.update(node.relative);
        digest.update(std::string_view("\0", 1));
        digest.update(moved ? node.movedIdentity : node.identity);
    }
    return SHA256::hex(digest.finish());
}

}  // namespace

std::string TrashInventoryEngine::Inventory::fingerprint() const { return fingerprintOf(nodes, false); }

std::string TrashInventoryEngine::Inventory::movedFingerprint() const { return fingerprintOf(nodes, true); }

TrashInventoryEngine::TrashInventoryEngine(std::optional<std::vector<TrashRootSpecification>> roots,
                                           std::uint32_t authenticatedUID, int maximumEntries, double scanSeconds,
                                           BeforeStage beforeStage, BeforeDelete beforeDelete,
                                           Environment environment)
    : uid_(authenticatedUID), roots_(std::move(roots)), maximumEntries_(maximumEntries), scanSeconds_(scanSeconds),
      beforeStage_(std::move(beforeStage)), beforeDelete_(std::move(beforeDelete)),
      environment_(std::move(environment)) {
    // Fills in the default clock and volume list, so uptime() and scan() can call them without
    // checking.
    if (!environment_.uptime) environment_.uptime = [] { return systemUptime(); };
    if (!environment_.volumes) environment_.volumes = [] { return mountedVolumes(); };
}

double TrashInventoryEngine::uptime() const { return environment_.uptime(); }

std::vector<std::string> TrashInventoryEngine::plannedIDs() const {
    // Taken under the same lock as scan and empty. std::map yields the ids sorted.
    std::lock_guard lock(lock_);
    std::vector<std::string> ids;
    for (const auto& [id, plan] : plans_) ids.push_back(id);
    return ids;
}

// MARK: roots

std::vector<TrashRootSpecification> TrashInventoryEngine::productionRoots(std::uint32_t uid) {
    // Uses the live Mac root and mount list. The defaulted empty home means the Mac root's own
    // home.
    return productionRoots(uid, MacRoot::current(), mountedVolumes());
}

std::vector<TrashRootSpecification> TrashInventoryEngine::productionRoots(
    std::uint32_t uid, const MacRoot& macRoot, const std::vector<TrashMountedVolume>& volumes,
    const std::string& homeFolder) {
    std::vector<TrashRootSpecification> roots;
    const std::string uidText = std::to_string(uid);

    // The same Trash that the scanner's moves fill. Its folders are resolved, but never the
    // items folder itself: the walk opens that one without following a link.
    const std::string givenHome = homeFolder.empty() ? macRoot.home() : homeFolder;
    // The layout of this folder decides how trashURL is built below.
    const TrashFolder userTrash = TrashFolder::forHome(givenHome, macRoot);
    // Inside a Mac root the home folder resolves there, never outside.
    const std::string home = inroot::resolvedPath(macRoot, givenHome).value_or(fsx::standardizedPath(givenHome));
    std::string trashURL;
    // On the macOS layout the trash is "<resolved home>/.Trash". Otherwise it is the canonical
    // trash folder joined with the items folder's last component, such as "files".
    if (userTrash.layout() == TrashFolder::Layout::macOS) {
        trashURL = joinPath(home, ".Trash");
    } else {
        trashURL = joinPath(PathUtilities::canonicalPath(userTrash.folder(), macRoot),
                            trashLastComponent(userTrash.itemsFolder()));
    }
    // The volume holding the trash folder's parent (the home folder on a Mac): the innermost
    // mount point above it (a later mount on the same point hides an earlier one).
    const std::string trashParent = PathUtilities::deletingLastPathComponent(trashURL);
    const TrashMountedVolume* homeVolume = nullptr;
    // Keeps the longest mount path that contains trashParent. `>=` lets a later mount of equal
    // length win. For example, with "/" and "/home" mounted, "/home/u" picks "/home".
    for (const auto& volume : volumes) {
        if (!trashIsWithin(trashParent, volume.path)) continue;
        if (homeVolume == nullptr || volume.path.size() >= homeVolume->path.size()) homeVolume = &volume;
    }
    TrashRootSpecification homeRoot;
    homeRoot.id = "trash-home:" + uidText;
    // Falls back to a fixed name when no volume matched or the matching one has no name.
    homeRoot.name = homeVolume != nullptr && homeVolume->name ? *homeVolume->name : "Macintosh HD";
    homeRoot.trashURL = trashURL;
    // Without a matching volume the resolved home stands in as the volume. Its id is then the real
    // path, or the path itself when resolution fails.
    homeRoot.volumeURL = homeVolume != nullptr ? homeVolume->path : home;
    if (homeVolume != nullptr && homeVolume->uuid) {
        homeRoot.volumeID = *homeVolume->uuid;
    } else {
        homeRoot.volumeID = trashRealPath(homeRoot.volumeURL).value_or(homeRoot.volumeURL);
    }
    homeRoot.kind = TrashSource::Kind::home;
    // Standardized trash paths already listed. A volume whose trash path equals one of them is
    // skipped, so no folder is read twice in one scan.
    std::set<std::string> trashPaths{fsx::standardizedPath(homeRoot.trashURL)};
    roots.push_back(std::move(homeRoot));

    // The trailing slash makes this match only mounts strictly below the Mac root's "/Volumes/",
    // not "/Volumes" itself.
    const std::string volumesPrefix = joinPath(fsx::standardizedPath(macRoot.path("/Volumes")), "");
    for (const auto& volume : volumes) {
        if (!trashStartsWith(volume.path, volumesPrefix)) continue;
        if (!volume.isLocal || !volume.isBrowsable) continue;
        // A volume is skipped when its writability is unknown as well as when it is read-only.
        if (!volume.isReadOnly.has_value() || *volume.isReadOnly) continue;
        struct statfs fileSystem {};
        // statfs only has to succeed here; its result is not read.
        if (::statfs(volume.path.c_str(), &fileSystem) != 0) continue;
        if (!isTrashFileSystemType(volume.fileSystemType)) continue;
        // The per-user trash of a volume: "<volume>/.Trashes/<uid>".
        const std::string trashPath = fsx::standardizedPath(joinPath(volume.path, ".Trashes/" + uidText));
        if (!trashPaths.insert(trashPath).second) continue;
        TrashRootSpecification root;
        root.volumeID = volume.uuid ? *volume.uuid : trashRealPath(volume.path).value_or(volume.path);
        // Hashing the volume id with the uid keeps the root id stable for as long as the volume
        // keeps its UUID or real path.
        root.id = "trash-volume:" + hash(root.volumeID + ":" + uidText);
        root.name = volume.name ? *volume.name : trashLastComponent(volume.path);
        root.trashURL = trashPath;
        root.volumeURL = volume.path;
        root.kind = TrashSource::Kind::volume;
        roots.push_back(std::move(root));
    }

    // On a Linux host an item of another file system goes to that file system's own trash.
    if (macRoot.isHost()) {
        const std::string trashName = ".Trash-" + uidText;
        for (const auto& volume : volumes) {
            if (!volume.isLocal || !volume.isBrowsable) continue;
            if (!volume.isReadOnly.has_value() || *volume.isReadOnly) continue;
            if (!isTrashFileSystemType(volume.fileSystemType)) continue;
            const std::string folder = joinPath(volume.path, trashName);
            struct stat st {};
            if (::lstat(folder.c_str(), &st) != 0) continue;  // only where one was ever made
            const std::string trashPath = fsx::standardizedPath(joinPath(folder, "files"));
            if (!trashPaths.insert(trashPath).second) continue;
            TrashRootSpecification root;
            root.volumeID = volume.uuid ? *volume.uuid : trashRealPath(volume.path).value_or(volume.path);
            // Including trashName keeps this id distinct from the ".Trashes/<uid>" root of the
            // same volume.
            root.id = "trash-volume:" + hash(root.volumeID + ":" + uidText + ":" + trashName);
            root.name = volume.name ? *volume.name : trashLastComponent(volume.path);
            root.trashURL = trashPath;
            root.volumeURL = volume.path;
            root.kind = TrashSource::Kind::volume;
            roots.push_back(std::move(root));
        }
    }
    return roots;
}

// MARK: folder checks

TrashInventoryEngine::FD TrashInventoryEngine::openRoot(const TrashRootSpecification& root,
                                                        std::optional<std::uint64_t> volumeDevice) const {
    // Mail roots and relative paths are refused as changed before anything is opened.
    if (root.kind == TrashSource::Kind::mail || !trashStartsWith(root.trashURL, "/") || !trashStartsWith(root.volumeURL, "/")) {
        throw TrashEmptyingError(Kind::changed);
    }
    // Opens the path component by component without following links. A missing component surfaces
    // as an fsx::SystemError, which scanRoot turns into an empty source when its errno is ENOENT.
    FD folder = openDirectory(root.trashURL);
    // The opened descriptor's kernel path must equal the expected text, which catches a folder
    // reached through a different name.
    checkBinding(folder.get(), root.trashURL);
    const fsx::Stat st = info(folder.get());
    // The folder must be owned by the authenticated uid, be a directory, and, when a device is
    // given, lie on the volume's device. Otherwise the error is permissionRequired.
    if (st.uid != uid_ || !st.isDirectory() || (volumeDevice && st.device != *volumeDevice)) {
        throw TrashEmptyingError(Kind::permissionRequired);
    }
    return folder;
}

bool TrashInventoryEngine::safeRootDirectory(int fd) const {
    fsx::Stat st;
    try {
        // A folder that cannot even be stat'ed is simply not safe; this check never throws.
        st = info(fd);
    } catch (...) {
        return false;
    }
    // A safe root has no group or other write bit, no protected flag and an acceptable ACL, and
    // the caller can read, write and search it.
    return st.uid == uid_ && (st.mode & 022) == 0 && st.isDirectory() &&
           (st.flags & MacFileFlag::kProtectedMask) == 0 && corvane_directory_has_safe_trash_root_acl(fd) != 0 &&
           fsx::accessible(fd, R_OK | W_OK | X_OK);
}

// MARK: item walk

TrashInventoryEngine::Inventory TrashInventoryEngine::inventory(int parent, const std::string& name,
                                                                std::uint64_t device, Budget& budget,
                                                                const std::optional<std::string>& logicalName) const {
    Inventory result;
    try {
        // logicalName becomes the relative path of the top node. For a raw non-UTF-8 name, the
        // nodes and the fingerprint therefore carry the displayable name.
        visit(result, parent, name, logicalName.value_or(name), 0, device, budget);
    } catch (const UnsupportedName&) {
        result.complete = false;
        result.safe = false;
        result.diagnostic = TrashDiagnostic::unsupportedName;
    } catch (const TrashEmptyingError& error) {
        result.complete = false;
        result.safe = false;
        // cloudOnly maps to cloudOnlyEntry and scanLimit to scanLimit. Every other kind, and
        // anything else thrown (such as a cancellation), ends as permissionRequired. Nodes and
        // bytes collected before the throw stay in the result.
        result.diagnostic = error.kind() == Kind::cloudOnly   ? TrashDiagnostic::cloudOnlyEntry
                            : error.kind() == Kind::scanLimit ? TrashDiagnostic::scanLimit
                                                              : TrashDiagnostic::permissionRequired;
    } catch (...) {
        result.complete = false;
        result.safe = false;
        result.diagnostic = TrashDiagnostic::permissionRequired;
    }
    return result;
}

void TrashInventoryEngine::visit(Inventory& inv, int parent, const std::string& name, const std::string& relative,
                                 int depth, std::uint64_t device, Budget& budget) const {
    // Each visited object costs one step of the budget shared by the whole scan. The step may
    // throw scanLimit or a cancellation.
    budget.step();
    // Depth is 0 for the item itself, so at most 128 levels are walked. A relative path longer
    // than 1023 bytes also counts as over the limit.
    if (depth >= maximumDepth || relative.size() > maximumRelativeBytes) throw TrashEmptyingError(Kind::scanLimit);

    const fsx::Stat st = fsx::statAt(parent, name);
    // An object on another device lies past a mount point inside the item, so the walk stops as
    // changed rather than crossing into it.
    if (st.device != device) throw TrashEmptyingError(Kind::changed);
    if (st.flags & MacFileFlag::SF_DATALESS) throw TrashEmptyingError(Kind::cloudOnly);

    // A regular file with more than one link is measured, but deleting it frees nothing, so it
    // adds no reclaimable bytes.
    const bool hardLinked = st.isRegular() && st.linkCount != 1;
    if (!st.isDirectory() && !st.isRegular() && !st.isSymbolicLink()) {
        inv.safe = false;
        inv.diagnostic = TrashDiagnostic::unsupportedEntry;
    }
    if (st.flags & MacFileFlag::kImmutableMask) {
        inv.safe = false;
        inv.diagnostic = TrashDiagnostic::protectedEntry;
    }
    // Diagnostics set later overwrite earlier ones, across the whole walk. The hard-link
    // diagnostic therefore wins over the protected one, which wins over the unsupported one.
    if (hardLinked) {
        inv.safe = false;
        inv.diagnostic = TrashDiagnostic::hardLinkedEntry;
    }

    if (st.blocks < 0 || st.blocks >= kMaximumBlocks) throw TrashEmptyingError(Kind::changed);
    const std::int64_t allocated = st.blocks * 512;

    std::string full = identity(st, false);
    std::int64_t retained = 0;
    // Rough memory retained by this node: its relative path, the two identity strings it keeps,
    // and 200 bytes of overhead. The total accumulates in the budget across every item of the
    // scan.
    const auto estimate = static_cast<std::int64_t>(relative.size() + 2 * full.size() + 200);
    // Both an overflowing sum and a sum above 64 MiB end the walk as scanLimit.
    if (__builtin_add_overflow(budget.retainedBytes, estimate, &retained) || retained > maximumRetainedBytes) {
        throw TrashEmptyingError(Kind::scanLimit);
    }
    budget.retainedBytes = retained;

    const std::string key = fsx::objectKey(st);
    // An object seen again within the same item, such as a second hard link, adds no bytes.
    // byteIdentities lets scanRoot de-duplicate across items as well.
    if (inv.seen.insert(key).second) {
        inv.bytes = saturatingAdd(inv.bytes, allocated);
        inv.byteIdentities[key] = allocated;
        if (!hardLinked) inv.reclaimableBytes = saturatingAdd(inv.reclaimableBytes, allocated);
    }
    Node node;
    node.relative = relative;
    // Only the top node omits its change time from the moved identity; every node below keeps the
    // full identity.
    node.movedIdentity = depth == 0 ? identity(st, true) : full;
    node.identity = full;
    node.kind = st.type();
    node.reclaimableBytes = hardLinked ? 0 : allocated;
    inv.nodes.push_back(std::move(node));

    if (st.isDirectory()) {
        // The folder is opened after the stat, and comparing identities catches a swap between the
        // two.
        const FD folder = fsx::openDirectoryAt(parent, name, fsx::Access::read);
        if (identity(info(folder.get()), false) != full) throw TrashEmptyingError(Kind::changed);
        const auto children = names(folder.get(), &budget);
        // A folder with an extended ACL, or a non-empty folder the caller cannot write and search,
        // makes the item unsafe, because its children could not be unlinked.
        if (!corvane_directory_has_no_extended_acl(folder.get()) ||
            (!children.empty() && !fsx::accessible(folder.get(), W_OK | X_OK))) {
            inv.safe = false;
            inv.diagnostic = TrashDiagnostic::permissionRequired;
        }
        for (const auto& child : children) {
            // Names arrive sorted, so nodes come out in a deterministic pre-order and fingerprints
            // are reproducible.
            visit(inv, folder.get(), child, relative + "/" + child, depth + 1, device, budget);
        }
        // Checked again after the children were walked: a folder that changed during the walk
        // fails the whole item.
        if (identity(info(folder.get()), false) != full) throw TrashEmptyingError(Kind::changed);
    } else if (st.isRegular()) {
        const FD file = fsx::openObjectAt(parent, name);
        // The same open-then-compare check for files. Symbolic links are recorded but never
        // opened.
        if (identity(info(file.get()), false) != full) throw TrashEmptyingError(Kind::changed);
        if (!corvane_file_has_no_extended_acl(file.get())) {
            inv.safe = false;
            inv.diagnostic = TrashDiagnostic::permissionRequired;
        }
    }
}

// MARK: scan

TrashScanReport TrashInventoryEngine::scan(std::stop_token stop) {
    // The lock is held for the whole scan, so no emptying can run against plans being rebuilt.
    std::lock_guard lock(lock_);
    const double start = uptime();
    // Cleared first, so a scan that finds nothing, or fails, leaves no plan of an earlier scan
    // behind.
    plans_.clear();

    std::vector<TrashRootSpecification> roots;
    if (roots_) {
        roots = *roots_;
    } else {
        try {
            roots = productionRoots(uid_, environment_.macRoot.value_or(MacRoot::current()), environment_.volumes(),
                                    environment_.home.value_or(std::string()));
        } catch (...) {
            roots.clear();  // discovery itself failing leaves nothing to read
        }
    }

    // One budget, started now, serves every root. An early root can use up the time or step limit
    // for the later ones.
    Budget budget(uptime() + scanSeconds_, maximumEntries_, environment_.uptime, std::move(stop));
    TrashScanReport report;
    // Roots are scanned in order, each adding its source, entries and counts to the same report.
    for (const auto& root : roots) scanRoot(root, budget, report);
    report.elapsed = uptime() - start;
    return report;
}

void TrashInventoryEngine::scanRoot(const TrashRootSpecification& root, Budget& budget, TrashScanReport& report) {
    TrashSource source;
    source.id = root.id;
    source.name = root.name;
    source.path = fsx::standardizedPath(root.trashURL);
    source.volumeID = root.volumeID;
    source.kind = root.kind;

    std::vector<TrashEntry> entries;
    std::unordered_map<std::string, std::int64_t> folderBytes;
    bool complete = true;
    bool safe = false;
    bool pending = false;
    std::optional<std::string> failure;

    try {
        // The volume's root folder supplies the device that the trash folder, and every object
        // below it, must share.
        const FD volume = openDirectory(root.volumeURL);
        const fsx::Stat volumeStat = info(volume.get());
        FD folder;
        try {
            folder = openRoot(root, volumeStat.device);
        } catch (const fsx::SystemError& error) {
            // Any other failure of openRoot reaches the outer handler and marks the whole source
            // as failed.
            if (error.errnoValue() != ENOENT) throw;
            // No trash folder on this volume: an empty, complete source.
            source.path = root.trashURL;
            report.sources.push_back(std::move(source));
            return;
        }
        // Recovery folders are settled before listing, so items put back by settling are listed
        // and measured like any other.
        settleRecoveryFolders(folder.get());
        // Stat'ed after settling; its stable identity enters every entry id and plan of this
        // folder.
        const fsx::Stat rootStat = info(folder.get());
        safe = safeRootDirectory(folder.get());
        std::vector<std::string> unsupported;
        // Non-UTF-8 names are collected separately instead of aborting the listing.
        const auto list = names(folder.get(), &budget, &unsupported);
        // A single recovery name marks every entry of this folder as pending and not deletable.
        for (const auto& name : list) pending = pending || isRecoveryName(name);

        for (const auto& name : list) {
            Inventory inv = inventory(folder.get(), name, rootStat.device, budget, std::nullopt);
            // A failure here ends the listing of this root, and the error becomes the source's
            // failure.
            const fsx::Stat itemStat = fsx::statAt(folder.get(), name);

            const bool inRecovery = pending || isRecoveryName(name);
            TrashEntry entry;
            entry.name = name;
            entry.sourceID = root.id;
            // NUL separators keep the parts apart, since names contain no NUL. An unchanged item
            // in an unchanged folder therefore keeps its id across scans.
            entry.id = "trash:" + hash(root.id + std::string(1, '\0') + stable(rootStat) + std::string(1, '\0') +
                                       name + std::string(1, '\0') + inv.fingerprint());
            // Unlike the id, the token is new on every scan.
            entry.token = newUUIDString();
            entry.path = fsx::standardizedPath(joinPath(root.trashURL, name));
            entry.size = inv.bytes;
            entry.measurementState = measuredState(inv.complete, inv.bytes, true);
            // Priority of the shown diagnostic: recoveryPending, then permissionRequired for an
            // unsafe folder, then the item's own diagnostic.
            if (inRecovery) {
                entry.diagnostic = TrashDiagnostic::recoveryPending;
            } else if (!safe) {
                entry.diagnostic = TrashDiagnostic::permissionRequired;
            } else {
                entry.diagnostic = inv.diagnostic;
            }
            entry.canEmpty = inv.complete && inv.safe && safe && !inRecovery;
            entry.isDirectory = itemStat.isDirectory();

            if (entry.canEmpty) {
                Plan plan;
                plan.entry = entry;
                plan.root = root;
                plan.rootIdentity = stable(rootStat);
                plan.volumeIdentity = stable(volumeStat);
                plan.fingerprint = inv.fingerprint();
                plan.movedFingerprint = inv.movedFingerprint();
                plan.reclaimableBytes = inv.reclaimableBytes;
                // The nodes are moved only after both fingerprints were computed from them.
                plan.nodes = std::move(inv.nodes);
                plans_[entry.id] = std::move(plan);
            }
            // emplace keeps the first size recorded for an object, so an object shared by two
            // items counts once in the folder's size.
            for (const auto& [key, bytes] : inv.byteIdentities) folderBytes.emplace(key, bytes);
            if (!inv.complete) {
                report.inaccessibleCount += 1;
                complete = false;
            }
            entries.push_back(std::move(entry));
        }
        // Items whose names are not UTF-8: measured and shown, never emptied.
        for (const auto& raw : unsupported) {
            const std::string shown = displayableName(raw);
            Inventory inv = inventory(folder.get(), raw, rootStat.device, budget, shown);
            TrashEntry entry;
            entry.name = shown;
            entry.sourceID = root.id;
            // Hashes the raw bytes, so two raw names with the same displayable form still get
            // different ids.
            entry.id = "trash:" + hash(root.id + std::string(1, '\0') + stable(rootStat) + std::string(1, '\0') + raw +
                                       std::string(1, '\0') + inv.fingerprint());
            entry.token = newUUIDString();
            entry.path = fsx::standardizedPath(joinPath(root.trashURL, shown));
            entry.size = inv.bytes;
            entry.measurementState = measuredState(inv.complete, inv.bytes, true);
            entry.diagnostic = pending ? TrashDiagnostic::recoveryPending : TrashDiagnostic::unsupportedName;
            entry.canEmpty = false;
            try {
                // A name that cannot be stat'ed is shown as not a directory.
                entry.isDirectory = fsx::statAt(folder.get(), raw).isDirectory();
            } catch (const fsx::SystemError&) {
                entry.isDirectory = false;
            }
            for (const auto& [key, bytes] : inv.byteIdentities) folderBytes.emplace(key, bytes);
            // An item whose walk stopped only on a non-UTF-8 name below it is not counted as
            // inaccessible.
            if (!inv.complete && inv.diagnostic != TrashDiagnostic::unsupportedName) {
                report.inaccessibleCount += 1;
                complete = false;
            }
            entries.push_back(std::move(entry));
        }
    } catch (const TrashEmptyingError& error) {
        // scanLimit stays scanLimit; every other failure of the root is shown as
        // permissionRequired.
        failure = error.kind() == Kind::scanLimit ? TrashDiagnostic::scanLimit : TrashDiagnostic::permissionRequired;
    } catch (...) {
        failure = TrashDiagnostic::permissionRequired;
    }

    if (failure) {
        report.inaccessibleCount += 1;
        complete = false;
    }
    std::int64_t size = 0;
    // The folder's size is the sum over distinct objects, not over entries, so shared objects
    // count once.
    for (const auto& [key, bytes] : folderBytes) size = saturatingAdd(size, bytes);
    source.size = size;
    source.entryCount = static_cast<int>(entries.size());
    source.measurementState = measuredState(complete, size, false);
    // The source can be emptied when at least one of its entries can.
    for (const auto& entry : entries) source.canEmpty = source.canEmpty || entry.canEmpty;
    // Priority of the source's diagnostic: a failure, then a pending recovery, then an unsafe
    // folder.
    if (failure) {
        source.diagnostic = failure;
    } else if (pending) {
        source.diagnostic = TrashDiagnostic::recoveryPending;
    } else if (!safe) {
        source.diagnostic = TrashDiagnostic::permissionRequired;
    }
    if (!complete) report.isPartial = true;
    report.sources.push_back(std::move(source));
    // Entries gathered before a failure are still reported, next to the failed source.
    for (auto& entry : entries) report.entries.push_back(std::move(entry));
}

}  // namespace corvane
