// The space-map scanner: measuring pass, branches, protection and the checked Trash move.
//
// Data flow of a scan: resolve the folder (inside a Mac root with RESOLVE_IN_ROOT, so no link
// leads out of it) → node 0 → the primary walk, which reads each folder with the bulk reader
// into `add` and walks the subfolders it found while within its depth limit → the folders left
// in `pending` become branches for the worker threads, each walked into a map of its own and
// appended to the primary map in the order the branches finish → hard links → roll-up.
//
// Invariants: children always get larger ids than their parents (a folder's entries are all
// appended before any of its subfolders is read, and a branch's nodes are appended after the
// primary's); a folder is read only when it is still the object that was listed (same device
// and inode), so a folder swapped for a link or another folder is marked, never followed.

#include "Corvane/Files/SpaceMapScanner.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/TrashEntryMove.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

namespace P = PathUtilities;
using NodeID = SpaceMap::NodeID;

constexpr std::uint32_t kSpaceHiddenFlag = MacFileFlag::UF_HIDDEN;
constexpr std::uint32_t kSpaceDatalessFlag = MacFileFlag::SF_DATALESS;
constexpr int kSpaceFolderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Linux folders that hold the system (the first component of a path), with the kernel's and the
// runtime's areas (never user data, even when measured directly); "lib*" is checked apart.
constexpr std::array<std::string_view, 9> kHostSystemFolders{"etc", "var", "boot", "opt", "root",
                                                             "srv", "proc", "sys", "run"};

// Splits a path into its non-empty components, so repeated, leading and trailing slashes vanish:
// "/a//b/" gives ["a", "b"], and "/" or "" gives an empty list.
std::vector<std::string_view> spacePathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// True when `path` is `folder` or lies below it at a component boundary: "/ab" is not within "/a"
// because the character after the prefix is 'b'. An empty folder holds nothing, which turns a
// missing home into no match, and "/" holds every absolute path.
bool spaceIsWithin(std::string_view path, std::string_view folder) {
    if (folder.empty()) return false;
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Strictly below: the folder itself does not count.
bool spaceIsBelow(std::string_view path, std::string_view folder) {
    return path != folder && spaceIsWithin(path, folder);
}

// A name on the protectedAncestors list protects a path wherever it appears as a component. Host
// rules also protect every name that starts with ".Trash-".
bool spaceIsProtectedAncestor(std::string_view name, bool hostRules) {
    for (const std::string_view protectedName : SpaceMapScanner::protectedAncestors) {
        if (name == protectedName) return true;
    }
    // The freedesktop volume Trash folders (".Trash-1000").
    return hostRules && name.starts_with(".Trash-");
}

bool spaceIsHomeContainer(std::string_view name) {
    return std::find(SpaceMapScanner::homeContainers.begin(), SpaceMapScanner::homeContainers.end(), name) !=
           SpaceMapScanner::homeContainers.end();
}

bool spaceIsHomeLibraryContainer(std::string_view name) {
    return std::find(SpaceMapScanner::homeLibraryContainers.begin(), SpaceMapScanner::homeLibraryContainers.end(),
                     name) != SpaceMapScanner::homeLibraryContainers.end();
}

// A path below the home folder, given by what follows the home's "/": a standard folder of the
// home, or one of the Library's folders that every application needs.
bool spaceIsProtectedHomeRemainder(std::string_view remainder) {
    // `remainder` must equal a home container exactly, or be "Library/" followed by exactly one
    // Library container name. A deeper path such as "Library/<container>/x" fails both tests, so
    // only the containers themselves are protected here.
    if (spaceIsHomeContainer(remainder)) return true;
    constexpr std::string_view library = "Library/";
    return remainder.starts_with(library) && spaceIsHomeLibraryContainer(remainder.substr(library.size()));
}

// Keeps the root from doubling its slash: folder "/" and name "a" give "/a", while "/x" and "a"
// give "/x/a".
std::string spaceChildPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path != "/") path += '/';
    path += name;
    return path;
}

// An errno of 0 becomes EIO, so a thrown Error always carries a failure code.
Error spacePOSIXError(int error) { return Error::posix(error != 0 ? error : EIO); }

// The processors this process may run on come first. Then the hardware count, then 1, so the
// result is never 0.
unsigned spaceActiveProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

// nullopt when the path cannot be resolved or resolves to text that is not valid UTF-8. Callers
// then keep the unresolved text.
std::optional<std::string> spaceResolvedText(const std::string& path) {
    const std::optional<std::string> resolved = P::realPath(path);
    if (!resolved || !isValidUTF8(*resolved)) return std::nullopt;
    return resolved;
}

// `macPath` (absolute, Mac spelling) resolved inside the Mac root whose resolved host folder is
// `rootFolder`: links resolve as on that Mac, and nothing resolves outside it.
std::string spaceResolveInRoot(const std::string& rootFolder, const std::string& macPath) {
    // An O_PATH descriptor only anchors the resolution below; nothing is read through it.
    const int rootFD = ::open(rootFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFD < 0) throw spacePOSIXError(errno);
    const fsx::FD root(rootFD);
    // openat2(RESOLVE_IN_ROOT), or where the kernel lacks it, InRoot's walk, which resolves the
    // same way: links inside the root, ".." never above it.
    fsx::FD target;
    try {
        target = inroot::openInFolder(root.get(), macPath, O_PATH);
    } catch (const fsx::SystemError& error) {
        throw spacePOSIXError(error.errnoValue());
    }
    // The kernel's path of the opened object is checked against the root again. A result outside
    // it is refused with EPERM, and one that is not valid UTF-8 with EIO.
    const std::optional<std::string> physical = fsx::descriptorPath(target.get());
    if (!physical || !isValidUTF8(*physical)) throw spacePOSIXError(EIO);
    if (!spaceIsWithin(*physical, rootFolder)) throw spacePOSIXError(EPERM);
    return *physical;
}

// Mac flags of an entry relative to an open folder: statx attributes (as the bulk reader maps
// them) and the overlay.
std::uint32_t spaceEntryFlags(int folderFD, const std::string& name, const fsx::Stat& status, const std::string& path) {
    // Without AT_SYMLINK_NOFOLLOW, statx would report a link's target instead of the entry itself.
    // If statx fails, no attribute bits are set, but the overlay flags still apply.
    std::uint32_t flags = 0;
    struct statx sx {};
    if (::statx(folderFD, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE, &sx) == 0) {
        // An attribute bit counts only if the mask says the file system reports it.
        const std::uint64_t set = sx.stx_attributes & sx.stx_attributes_mask;
        if (set & STATX_ATTR_IMMUTABLE) flags |= MacFileFlag::SF_IMMUTABLE;
        if (set & STATX_ATTR_APPEND) flags |= MacFileFlag::SF_APPEND;
    }
    return flags | FileFlags::overlayFor(status.device, status.inode, path);
}

}  // namespace

// ---- Rules ----

int SpaceMapScanner::workerCount(unsigned processors) noexcept {
    // Two workers for up to 3 processors, then half the processors, capped at 8: 4 gives 2, 6
    // gives 3, 20 gives 8.
    if (processors <= 3) return 2;
    return static_cast<int>(std::min(processors / 2, 8u));
}

// The Mac mount namespaces always count; the Linux ones only under host rules. "/Volumes/" must be
// followed by a name, so "/Volumes" itself is no namespace.
bool SpaceMapScanner::isMountNamespace(std::string_view path, bool hostRules) {
    if (path == "/System/Volumes" || path == "/dev" || path == "/.vol" || path == "/.nofollow" || path == "/.resolve" ||
        path.starts_with("/Volumes/")) {
        return true;
    }
    if (!hostRules) return false;
    return path == "/proc" || path == "/sys" || path == "/run" || path.starts_with("/media/") || path.starts_with("/mnt/");
}

// The same test with default rules except for the home.
bool SpaceMapScanner::protectedPath(std::string_view path, const std::string& home, bool protectsDescendants) {
    ProtectionRules rules;
    rules.home = home;
    return protectedPath(path, rules, protectsDescendants);
}

// `protectsDescendants` true asks whether everything inside the folder at `path` is off limits;
// walk uses it to deny removal of that folder's children. False asks whether the item at `path`
// itself may not be removed, as validateRemoval does.
bool SpaceMapScanner::protectedPath(std::string_view path, const ProtectionRules& rules, bool protectsDescendants) {
    const std::vector<std::string_view> parts = spacePathParts(path);
    // For "/" itself: the item is always protected, and its contents are off limits only for the
    // superuser.
    if (parts.empty()) return rules.superuser || !protectsDescendants;
    const std::string_view first = parts.front();
    // A home of "/" (an account without one) is no home: it would hold everything.
    const std::string_view home = rules.home == "/" ? std::string_view() : std::string_view(rules.home);
    const bool withinHome = spaceIsWithin(path, home);

    // The system folders are protected in both modes, except below "/usr/local". "/usr/local"
    // itself is protected as an item but not as a container, so its children stay open to the
    // later checks.
    if ((first == "System" || first == "bin" || first == "sbin" || first == "usr" || first == "dev") &&
        !path.starts_with("/usr/local/")) {
        return path == "/usr/local" ? !protectsDescendants : true;
    }
    for (const std::string_view part : parts) {
        if (spaceIsProtectedAncestor(part, rules.hostRules)) return true;
    }
    for (const std::string& trash : rules.trashFolders) {
        if (spaceIsWithin(path, trash)) return true;
    }
    // A folder directly in or below another user's home under /Users. "/Users" alone has one part
    // and does not match, and "Shared" is exempt.
    if (first == "Users" && parts.size() >= 2 && !withinHome && parts[1] != "Shared") return true;
    if (rules.hostRules && !withinHome) {
        if (first.starts_with("lib")) return true;
        if (std::find(kHostSystemFolders.begin(), kHostSystemFolders.end(), first) != kHostSystemFolders.end()) return true;
        if (first == "home" && parts.size() >= 2) return true;  // another user's home
    }
    // The superuser may remove things in the home folder only (it would pass every owner check).
    if (rules.superuser && (protectsDescendants ? !withinHome : !spaceIsBelow(path, home))) return true;
    // The remaining lines apply only to an item. The home itself is protected, and so are the
    // standard folders under it: with home "/Users/a", "/Users/a/Library/X" checks "X" against the
    // Library containers.
    if (protectsDescendants) return false;
    if (!home.empty() && path == home) return true;
    if (spaceIsBelow(path, home)) return spaceIsProtectedHomeRemainder(path.substr(home.size() + 1));
    return false;
}

// ---- Environment ----

SpaceMapScanner::Environment SpaceMapScanner::Environment::make(const Options& options, bool systemVolume) {
    Environment environment;
    // The uid option replaces the effective uid for every owner comparison.
    environment.uid = options.uid.value_or(static_cast<std::uint32_t>(::geteuid()));
    const MacRoot given = options.macRoot.value_or(MacRoot::current());
    if (given.isHost()) {
        environment.macRoot = given;
    } else {
        // The folder as it was opened, not the path resolved again: a link swapped since start leads nowhere new.
        const std::string opened = given.resolvedFolder();
        environment.macRoot = MacRoot(opened.empty() ? given.folder() : opened, given.userName());
    }
    const std::string home = options.home.empty() ? given.home() : options.home;
    // The home is resolved because the scanned paths are resolved too, so string and identity
    // comparisons see the same object. If resolving fails, the given text is kept.
    environment.home = spaceResolvedText(home).value_or(home);
    struct stat homeStatus {};
    // lstat gives the home's own identity. walk compares each opened folder to it, so home
    // containers are recognised by identity, whatever the path spelling.
    if (::lstat(environment.home.c_str(), &homeStatus) == 0) {
        environment.homeIdentity = SpaceMap::Identity{static_cast<std::uint64_t>(homeStatus.st_dev),
                                                      static_cast<std::uint64_t>(homeStatus.st_ino)};
    }
    // A "Library" counts only when lstat finds a real folder; a link of that name sets no
    // identity.
    if (::lstat((environment.home + "/Library").c_str(), &homeStatus) == 0 && S_ISDIR(homeStatus.st_mode)) {
        environment.homeLibraryIdentity = SpaceMap::Identity{static_cast<std::uint64_t>(homeStatus.st_dev),
                                                             static_cast<std::uint64_t>(homeStatus.st_ino)};
    }
    environment.systemVolume = systemVolume;
    environment.listingOnly = options.listingOnly;
    environment.processors = options.processors.value_or(spaceActiveProcessors());

    environment.rules.hostRules = environment.macRoot.isHost();
    environment.rules.superuser = environment.uid == 0;
    // A home outside the Mac root matches no path of it: then every home under /Users is foreign.
    environment.rules.home = environment.macRoot.macPath(environment.home).value_or(std::string());
    // Only on the host is the Trash folder added twice: walk protects it by name in its parent,
    // and the rules protect its path.
    if (environment.macRoot.isHost()) {
        const TrashFolder trash = TrashFolder::forHome(environment.home, environment.macRoot);
        const std::string folder = spaceResolvedText(trash.folder()).value_or(trash.folder());
        environment.trashFolders.push_back(folder);
        environment.rules.trashFolders.push_back(folder);
    }
    return environment;
}

// ---- Measuring ----

SpaceMapScanner::SpaceMapScanner(SpaceMap& map, const Environment& environment, bool isPrimary, unsigned char* buffer,
                                 std::stop_token stop)
    : map_(map),
      environment_(environment),
      isPrimary_(isPrimary),
      buffer_(buffer),
      stop_(std::move(stop)),
      overlayInstalled_(FileFlags::hasOverlay()) {}

void SpaceMapScanner::checkStop() const {
    if (stop_.stop_requested()) throw CancellationError();
}

// nullopt for a host path outside the Mac root. walk then treats the folder as not removable, and
// on the system volume as protected.
std::optional<std::string> SpaceMapScanner::macSpelling(const std::string& hostPath) const {
    return environment_.macRoot.macPath(hostPath);
}

SpaceMap SpaceMapScanner::scan(const std::string& path, const Options& options, std::stop_token stop) {
    if (stop.stop_requested()) throw CancellationError();
    std::string absolute = path;
    // A relative path is taken against the current directory before it is standardized.
    if (absolute.empty() || absolute.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) == nullptr) throw spacePOSIXError(errno);
        absolute = P::appendingPathComponent(cwd, absolute);
    }
    // The standardized path becomes the display root. The physical path below becomes the root on
    // disk.
    const std::string logical = P::standardizedPath(absolute);
    const MacRoot given = options.macRoot.value_or(MacRoot::current());

    std::string physical;
    bool systemVolume = false;
    if (given.isHost()) {
        const char* resolved = ::realpath(logical.c_str(), nullptr);
        if (resolved == nullptr) throw spacePOSIXError(errno);
        physical = resolved;
        // realpath allocated the text with malloc, so it is freed here after being copied.
        std::free(const_cast<char*>(resolved));
        if (!isValidUTF8(physical)) throw spacePOSIXError(EIO);
        systemVolume = logical == "/";
    } else {
        // A path may be spelled against the given root folder or its resolved form; each is tried,
        // and a path outside both is refused with EPERM.
        const std::string rootFolder = P::realPath(given.folder()).value_or(given.folder());
        const MacRoot resolvedRoot(rootFolder, given.userName());
        std::optional<std::string> macPath = given.macPath(logical);
        if (!macPath) macPath = resolvedRoot.macPath(logical);
        if (!macPath) throw spacePOSIXError(EPERM);  // not a folder of this Mac
        physical = spaceResolveInRoot(rootFolder, *macPath);
        systemVolume = *macPath == "/";
    }

    struct stat status {};
    if (::lstat(physical.c_str(), &status) != 0) throw spacePOSIXError(errno);
    if (!S_ISDIR(status.st_mode)) throw spacePOSIXError(ENOTDIR);
    const SpaceMap::Identity rootIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    // A root that the overlay marks dataless is refused with ENODATA. add likewise never queues a
    // dataless folder.
    if ((FileFlags::overlayFor(rootIdentity.device, rootIdentity.inode, physical) & kSpaceDatalessFlag) != 0) {
        throw spacePOSIXError(ENODATA);
    }

    // The environment is built only now because it needs to know whether the system volume is
    // being measured.
    const Environment environment = Environment::make(options, systemVolume);
    std::optional<DiskSnapshot> volume =
        options.volumeSnapshot ? options.volumeSnapshot(physical, environment.macRoot) : std::nullopt;
    SpaceMap::Node rootNode;
    rootNode.name = systemVolume ? (volume ? volume->volumeName : std::string(kStartupVolumeName))
                                 : P::lastPathComponent(logical);
    rootNode.identity = rootIdentity;
    rootNode.modified = static_cast<std::int64_t>(status.st_mtime);
    rootNode.isDirectory = true;
    // resetForReuse puts the prepared root node, with its identity, name and volume, in place of
    // the default node 0.
    SpaceMap map(logical, physical);
    map.resetForReuse(logical, physical, std::move(volume), rootNode);

    // One read buffer for the primary walk; each branch worker allocates its own.
    std::vector<unsigned char> buffer(kBufferBytes);
    SpaceMapScanner scanner(map, environment, true, buffer.data(), stop);
    scanner.run();
    return map;
}

void SpaceMapScanner::run() {
    // The order is required. walk leaves the folders beyond its depth limit in pending_ for
    // scanBranches. Hard-link sizes must be settled before rollUp adds the sizes up.
    walk(0, map_.physicalRoot(), -1, 0, environment_.systemVolume ? kSystemVolumeDepth : kPrimaryDepth);
    scanBranches();
    map_.assignHardLinkSizes();
    if (!map_.rollUp(stop_)) throw CancellationError();
}

void SpaceMapScanner::walk(NodeID id, const std::string& path, int parentFD, int depth, int limit) {
    checkStop();
    const std::optional<std::string> macPath = macSpelling(path);
    // On the system volume, a folder without a Mac spelling or inside a mount namespace is marked
    // protected and never read.
    if (environment_.systemVolume && (!macPath || isMountNamespace(*macPath, environment_.rules.hostRules))) {
        map_.setFlag(id, SpaceNodeFlag::protectedSubtree, true);
        return;
    }

    // Only a failure to open the measured folder ends the scan; any other folder is just marked
    // incomplete.
    const bool isMeasuredFolder = isPrimary_ && id == 0;
    // A child is opened by name relative to its parent's open descriptor, so a parent renamed or
    // swapped during the scan cannot redirect it. Node 0 of each map is opened by full path.
    const int opened = parentFD >= 0 ? ::openat(parentFD, std::string(map_.name(id)).c_str(), kSpaceFolderOpenFlags)
                                     : ::open(path.c_str(), kSpaceFolderOpenFlags);
    if (opened < 0) {
        if (isMeasuredFolder) throw spacePOSIXError(errno);
        map_.setFlag(id, SpaceNodeFlag::incomplete, true);
        return;
    }
    const fsx::FD folder(opened);
    struct stat status {};
    if (::fstat(folder.get(), &status) != 0) {
        map_.setFlag(id, SpaceNodeFlag::incomplete, true);
        return;
    }
    const SpaceMap::Identity found{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    // The listed identity is compared with what was opened. Same device but another inode means
    // the folder was swapped, so it is incomplete. Another device means something is now mounted
    // there, so it is protected; add never queues other-device folders.
    if (!isMeasuredFolder) {
        const SpaceMap::Identity listed = map_.identity(id);
        if (found.device == listed.device && found.inode != listed.inode) {
            map_.setFlag(id, SpaceNodeFlag::incomplete, true);
            return;
        }
        if (found.device != listed.device) {
            map_.setFlag(id, SpaceNodeFlag::protectedSubtree, true);
            return;
        }
    }

    // These fields describe the folder being read and serve only the add callbacks during this
    // read. currentPath_ is cleared right after the read.
    current_ = id;
    directoryDevice_ = found.device;
    currentPath_ = &path;
    currentIsHome_ = environment_.homeIdentity && *environment_.homeIdentity == found;
    currentIsHomeLibrary_ = environment_.homeLibraryIdentity && *environment_.homeLibraryIdentity == found;
    protectedChildNames_.clear();
    // If this folder is the parent of a Trash folder, the Trash's name is protected among its
    // children.
    for (const std::string& trash : environment_.trashFolders) {
        if (P::deletingLastPathComponent(trash) == path) protectedChildNames_.push_back(P::lastPathComponent(trash));
    }
    // Removal needs write and search permission on the folder. The owner's mode bits decide for
    // the owner; anyone else is checked with the effective ids through faccessat.
    if (!macPath || protectedPath(*macPath, environment_.rules, true)) {
        directoryAllowsRemoval_ = false;
    } else if (status.st_uid == environment_.uid) {
        directoryAllowsRemoval_ = (status.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
    } else {
        directoryAllowsRemoval_ = ::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    }

    // Entries of pending_ past `mark` are the subfolders this read found.
    const std::size_t mark = pending_.size();
    const int result = environment_.listingOnly
                           ? corvane_space_read_listing(folder.get(), this, &SpaceMapScanner::addEntry)
                           : corvane_space_read(folder.get(), buffer_, kBufferBytes, this, &SpaceMapScanner::addEntry);
    currentPath_ = nullptr;
    // An exception caught in the callback is rethrown only once the C reader has returned.
    if (callbackFailure_) std::rethrow_exception(std::exchange(callbackFailure_, nullptr));
    if (result == ECANCELED) throw CancellationError();
    // Any other reader failure keeps the entries already read and marks the folder incomplete.
    if (result != 0) map_.setFlag(id, SpaceNodeFlag::incomplete, true);

    // Below the limit, this folder's subfolders leave pending_ and are walked now, depth first,
    // through this descriptor. At the limit they stay in pending_ for branches. With limit 2,
    // folders read at depth 2 leave their subfolders queued.
    if (depth < limit && pending_.size() > mark) {
        // A copy, because the recursive walks push onto pending_ again.
        const std::vector<NodeID> children(pending_.begin() + static_cast<std::ptrdiff_t>(mark), pending_.end());
        pending_.resize(mark);
        for (const NodeID child : children) {
            walk(child, spaceChildPath(path, map_.name(child)), folder.get(), depth + 1, limit);
        }
    }
}

// The C callback returns 1 to continue the listing and 0 to stop it.
int SpaceMapScanner::addEntry(void* context, const char* name, const corvane_space_entry* entry) {
    auto* scanner = static_cast<SpaceMapScanner*>(context);
    try {
        return scanner->add(name, *entry) ? 1 : 0;
    } catch (...) {
        // Nothing may unwind through the C reader: stop it and rethrow after it returned.
        scanner->callbackFailure_ = std::current_exception();
        return 0;
    }
}

bool SpaceMapScanner::add(const char* rawName, const corvane_space_entry& entry) {
    // The stop token is checked every 128 entries; returning false asks the reader to stop.
    if (++received_ % 128 == 0 && stop_.stop_requested()) return false;
    const std::string_view name(rawName);
    // An unusable name skips its entry and marks the folder incomplete instead.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos || !isValidUTF8(name)) {
        map_.setFlag(current_, SpaceNodeFlag::incomplete, true);
        return true;
    }
    // In the system volume's root, only the first entry of each name is kept.
    if (current_ == 0 && environment_.systemVolume && isPrimary_) {
        if (!rootNames_.emplace(name).second) return true;
    }

    const bool otherDevice = entry.device != directoryDevice_;
    std::uint32_t flags = entry.flags;
    if (overlayInstalled_ && entry.error == 0) {
        flags |= FileFlags::overlayFor(entry.device, entry.file_id, spaceChildPath(*currentPath_, name));
    }
    const bool protective = (flags & kProtectiveFlags) != 0;
    const bool protectedName = spaceIsProtectedAncestor(name, environment_.rules.hostRules) ||
                               (currentIsHome_ && spaceIsHomeContainer(name)) ||
                               (currentIsHomeLibrary_ && spaceIsHomeLibraryContainer(name)) ||
                               std::find(protectedChildNames_.begin(), protectedChildNames_.end(), name) !=
                                   protectedChildNames_.end();
    const bool removableKind = entry.type == CORVANE_SPACE_TYPE_DIRECTORY || entry.type == CORVANE_SPACE_TYPE_REGULAR ||
                               entry.type == CORVANE_SPACE_TYPE_LINK;
    const bool mayRemove = entry.error == 0 && !otherDevice && !protective && !protectedName && directoryAllowsRemoval_ &&
                           !(isPrimary_ && environment_.systemVolume && current_ == 0) && entry.owner == environment_.uid &&
                           removableKind;
    const bool isFolder = entry.type == CORVANE_SPACE_TYPE_DIRECTORY;
    // An entry on another device adds no bytes, and a negative size counts as 0.
    const std::int64_t size = otherDevice ? 0 : std::max<std::int64_t>(entry.allocated_size, 0);

    std::uint8_t nodeFlags = 0;
    if (isFolder) nodeFlags |= SpaceNodeFlag::directory;
    if ((flags & kSpaceHiddenFlag) != 0 || name.front() == '.') nodeFlags |= SpaceNodeFlag::hidden;
    if (mayRemove) nodeFlags |= SpaceNodeFlag::mayRemove;
    if (entry.error != 0) nodeFlags |= SpaceNodeFlag::incomplete;
    if (protective || protectedName || otherDevice) nodeFlags |= SpaceNodeFlag::protectedSubtree;
    // A non-folder with more than one link keeps its size here for assignHardLinkSizes: 4,096
    // bytes with 2 links gives linkedSize 4,096.
    const std::int64_t linkedSize = !isFolder && size != 0 && entry.link_count > 1 ? size : 0;

    // The new node is put at the front of the parent's chain, so the chain comes out in reverse
    // read order until rollUp sorts it. Files count 1 and folders start at 0.
    const NodeID id = map_.append(name, current_, SpaceMap::Identity{entry.device, entry.file_id}, entry.modified,
                                  nodeFlags, map_.firstChild(current_), size, isFolder ? 0 : 1, linkedSize);
    map_.setFirstChild(current_, id);
    // Only readable folders on the same device that are not dataless are queued to be read.
    if (isFolder && entry.error == 0 && (flags & kSpaceDatalessFlag) == 0 && !otherDevice) pending_.push_back(id);
    return true;
}

// ---- Branches ----

// The worker threads of one scan: they take branch jobs, walk each into a map of their own and
// hand it back; the scanning thread merges results and schedules the next job, so at most
// `workers` branches run at once. Finished branch maps are handed back for reuse (their chunks
// stay mapped). Destruction stops and joins every worker.
class SpaceMapScanner::BranchWorkers {
public:
    // The branch root is a copy of the primary node with its links cleared, so the branch map
    // starts as that folder alone.
    struct Job {
        NodeID id = SpaceMap::kNoNode;
        std::string path;
        SpaceMap::Node root;
    };
    // A result carries either a map or the exception its walk threw.
    struct Result {
        NodeID id = SpaceMap::kNoNode;
        std::optional<SpaceMap> map;
        std::exception_ptr error;
    };

    // A stop on the scan's token is forwarded to the pool's own stop source, which every worker's
    // scanner watches.
    BranchWorkers(const Environment& environment, int workers, std::stop_token stop) : environment_(environment) {
        stopForwarding_.emplace(stop, [this] { stop_.request_stop(); });
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    // closing_ is set under the lock before the notify, so no waiting worker misses it. The stop
    // ends branches still running, so join does not wait for whole walks.
    ~BranchWorkers() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        stop_.request_stop();
        jobsReady_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    BranchWorkers(const BranchWorkers&) = delete;
    BranchWorkers& operator=(const BranchWorkers&) = delete;

    void schedule(Job job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        jobsReady_.notify_one();
    }
    // Blocks until a branch finishes; results arrive in finish order, not schedule order.
    Result next() {
        std::unique_lock lock(mutex_);
        resultsReady_.wait(lock, [this] { return !results_.empty(); });
        Result result = std::move(results_.front());
        results_.pop_front();
        return result;
    }
    void recycle(SpaceMap map) {
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(map));
    }
    std::stop_token stopToken() const { return stop_.get_token(); }

private:
    void work() {
        std::vector<unsigned char> buffer(kBufferBytes);
        for (;;) {
            Job job;
            std::optional<SpaceMap> map;
            {
                std::unique_lock lock(mutex_);
                jobsReady_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                // closing_ is tested before jobs, so jobs still queued at destruction are dropped.
                if (closing_) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
                // A recycled map is taken when one is available; otherwise a new one is built.
                if (!spare_.empty()) {
                    map.emplace(std::move(spare_.back()));
                    spare_.pop_back();
                }
            }
            Result result;
            result.id = job.id;
            // Any failure, cancellation included, goes back as the result's error rather than
            // ending the thread.
            try {
                if (!map) map.emplace(job.path, job.path);
                map->resetForReuse(job.path, job.path, std::nullopt, job.root);
                SpaceMapScanner scanner(*map, environment_, false, buffer.data(), stop_.get_token());
                scanner.walkBranch(job.path);
                result.map = std::move(map);
            } catch (...) {
                result.error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                results_.push_back(std::move(result));
            }
            resultsReady_.notify_one();
        }
    }

    const Environment& environment_;
    std::stop_source stop_;
    std::optional<std::stop_callback<std::function<void()>>> stopForwarding_;
    std::mutex mutex_;
    std::condition_variable jobsReady_;
    std::condition_variable resultsReady_;
    std::deque<Job> jobs_;
    std::deque<Result> results_;
    std::vector<SpaceMap> spare_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

void SpaceMapScanner::walkBranch(const std::string& path) {
    // Node 0 is walked by full path with isPrimary_ false, so its identity is checked against the
    // job's root and an open failure only marks it incomplete. Folders left at the depth limit are
    // then taken last first and opened by full physical path.
    walk(0, path, -1, 0, kBranchDepth);
    while (!pending_.empty()) {
        const NodeID id = pending_.back();
        pending_.pop_back();
        walk(id, map_.path(id, true), -1, 0, kBranchDepth);
    }
}

void SpaceMapScanner::scanBranches() {
    // No folder beyond the primary depth limit: nothing to branch.
    if (pending_.empty()) return;
    const int workers = workerCount(environment_.processors);
    // No more threads than queued folders. `workers` still caps how many branches are in flight.
    BranchWorkers pool(environment_, std::min<int>(workers, static_cast<int>(pending_.size())), stop_);
    int running = 0;
    // Takes the last queued folder and sends a copy of its node, cut loose from its links, as a
    // branch root.
    const auto scheduleNext = [&] {
        const NodeID id = pending_.back();
        pending_.pop_back();
        BranchWorkers::Job job;
        job.id = id;
        job.path = map_.path(id, true);
        job.root = map_.node(id);
        job.root.parent = SpaceMap::kNoNode;
        job.root.nextSibling = SpaceMap::kNoNode;
        job.root.firstChild = SpaceMap::kNoNode;
        pool.schedule(std::move(job));
        ++running;
    };
    while (running < workers && !pending_.empty()) scheduleNext();
    while (running > 0) {
        BranchWorkers::Result result = pool.next();
        --running;
        // The first failed branch fails the scan. Leaving scope destroys the pool, which stops and
        // joins the other workers.
        if (result.error) std::rethrow_exception(result.error);  // the pool stops the others
        checkStop();
        // The branch's nodes are appended after every node already in the map, so every child id
        // stays larger than its parent's.
        map_.mergeBranch(result.id, *result.map);
        // The merged map goes back to the pool so its storage serves another branch.
        pool.recycle(std::move(*result.map));
        if (!pending_.empty()) scheduleNext();
    }
}

// ---- Checking and moving a removal ----

SpaceMapScanner::ValidatedRemoval SpaceMapScanner::validateRemoval(const SpaceMap::Removal& removal,
                                                                   const Options& options) {
    // The environment is rebuilt at check time, so the rules and uid of now apply, not those of
    // the scan.
    const Environment environment = Environment::make(options, false);
    const std::optional<std::string> macPath = environment.macRoot.macPath(removal.physicalPath);
    if (!macPath || protectedPath(*macPath, environment.rules, false)) throw spacePOSIXError(EPERM);

    // The root itself and any "." or ".." component are refused before anything is opened.
    const std::vector<std::string_view> parts = spacePathParts(removal.physicalPath);
    if (parts.empty() || std::any_of(parts.begin(), parts.end(), [](std::string_view part) {
            return part == "." || part == "..";
        })) {
        throw spacePOSIXError(EPERM);
    }
    fsx::FD folder;
    try {
        folder = fsx::openRootDirectory(fsx::Access::search);
    } catch (const fsx::SystemError&) {
        throw spacePOSIXError(EPERM);
    }
    // The ancestor identities are aligned with the last folders of the path, the last one with the
    // parent. For "/Users/a/b/f" (3 folders) and 2 identities, "/Users/a" is checked against the
    // first and "/Users/a/b" against the second; "/Users" is opened but not compared.
    const std::size_t folders = parts.size() - 1;
    const std::size_t ancestors = removal.ancestorIdentities.size();
    // More ancestors than folders on the path: the request belongs to another tree.
    if (ancestors > folders) throw spacePOSIXError(ESTALE);
    std::string folderPath = "/";
    // Each folder is opened relative to the one before, so the chain checked is the chain actually
    // held open.
    for (std::size_t i = 0; i < folders; ++i) {
        const std::string part(parts[i]);
        try {
            folder = fsx::openDirectoryAt(folder.get(), part, fsx::Access::search);
        } catch (const fsx::SystemError& error) {
            throw spacePOSIXError(error.errnoValue());
        }
        folderPath = spaceChildPath(folderPath, part);
        if (i + ancestors >= folders) {
            const SpaceMap::Identity& expected = removal.ancestorIdentities[i + ancestors - folders];
            struct stat status {};
            if (::fstat(folder.get(), &status) != 0 || static_cast<std::uint64_t>(status.st_dev) != expected.device ||
                static_cast<std::uint64_t>(status.st_ino) != expected.inode) {
                throw spacePOSIXError(ESTALE);
            }
        }
    }

    const std::string name(parts.back());
    fsx::Stat item;
    try {
        item = fsx::statAt(folder.get(), name);
    } catch (const fsx::SystemError& error) {
        throw spacePOSIXError(error.errnoValue());
    }
    fsx::Stat folderStatus;
    try {
        folderStatus = fsx::statDescriptor(folder.get());
    } catch (const fsx::SystemError&) {
        throw spacePOSIXError(ESTALE);
    }
    // The item must be on its folder's device and still have the identity it had at scan time;
    // anything else is ESTALE.
    if (item.device != folderStatus.device || item.device != removal.identity.device ||
        item.inode != removal.identity.inode) {
        throw spacePOSIXError(ESTALE);
    }
    // Protective flags, another owner or no write and search permission in the folder refuse the
    // move with EPERM.
    if ((spaceEntryFlags(folder.get(), name, item, removal.physicalPath) & kProtectiveFlags) != 0 ||
        item.uid != environment.uid || ::faccessat(folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        throw spacePOSIXError(EPERM);
    }

    ValidatedRemoval validated;
    // The result keeps the checked parent folder open, together with the entry's name, path and
    // scan-time identity, for moveToTrash.
    validated.folder_ = std::move(folder);
    validated.name_ = name;
    validated.folderPath_ = std::move(folderPath);
    validated.identity_ = removal.identity;
    return validated;
}

std::string SpaceMapScanner::moveToTrash(const ValidatedRemoval& item, const TrashFolder& trash,
                                         const std::string& originalPath) {
    // The folder must still sit where it was checked: the user chose an item at a path, and a
    // folder moved away (or replaced by a link) no longer holds that item there.
    const std::optional<std::string> folderPath = fsx::descriptorPath(item.folder());
    // The descriptor's current path is compared with the path built during the check; a folder
    // moved away gives ESTALE.
    if (!folderPath || *folderPath != item.folderPath()) throw spacePOSIXError(ESTALE);
    try {
        // The entry is named relative to the open folder and passed along with its scan-time
        // identity. Platform errors are turned into POSIX errors.
        return moveEntryToTrash(trash, item.folder(), item.name(), item.identity().device, item.identity().inode,
                                originalPath);
    } catch (const fsx::SystemError& error) {
        throw spacePOSIXError(error.errnoValue());
    }
}

}  // namespace corvane
