#include "Corvane/Platform/ToolPaths.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

std::mutex& toolMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::string>& toolTable() {
    static std::map<std::string, std::string> table;
    return table;
}

std::string& macToolsFolderOverride() {
    static std::string folder;
    return folder;
}

std::optional<std::uint32_t>& injectedProcessUser() {
    static std::optional<std::uint32_t> uid;
    return uid;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool isOverride(const std::string& executable) {
    std::lock_guard lock(toolMutex());
    for (const auto& [mac, host] : toolTable()) {
        if (host == executable) return true;
    }
    return false;
}

// A program a process that does not own the Mac root may run: something is there, outside the
// Mac root, and nobody but root and the process's own user can change it or where its path leads.
bool isTrustedFor(const std::string& path, std::uint32_t user) {
    return isExecutableFile(path) && !PrivilegedTools::check(path, user);
}

std::string refusalText(std::string_view tool) { return L10n::format(ToolPaths::kRefusedMessage, std::string(tool)); }

// The part of `path` below the Mac root ("" for the root itself), under either spelling of its
// folder; nullopt when it does not lie in it.
std::optional<std::string> belowMacRoot(const MacRoot& root, const std::string& path) {
    if (root.isHost() || path.empty() || path.front() != '/') return std::nullopt;
    for (const std::string& folder : {root.folder(), root.resolvedFolder()}) {
        if (folder.empty()) continue;
        if (path == folder) return std::string();
        if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
            return path.substr(folder.size() + 1);
        }
    }
    return std::nullopt;
}

// The names on `path`, without the leading "/" of an absolute one.
std::vector<std::string> componentsOf(std::string_view path) {
    std::vector<std::string> parts = PathUtilities::pathComponents(path);
    if (!parts.empty() && parts.front() == "/") parts.erase(parts.begin());
    return parts;
}

enum class Proof { proven, absent, unsafe };

// Only `owner` and root can change it: theirs, and no group or other write, or where allowed a
// sticky folder (others cannot rename what is not theirs in it).
bool changeableOnlyBy(const struct stat& st, std::uint32_t owner, bool stickyAllowed) {
    if (st.st_uid != owner && st.st_uid != 0) return false;
    if ((st.st_mode & 022) == 0) return true;
    return stickyAllowed && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

struct Proven {
    Proof proof = Proof::unsafe;
    std::string path;  // proven: the program's host path, no link on it
};

// Walks from "/" to the Mac root's resolved folder one component at a time, never through a link,
// then from the Mac root down to `relative` the way the Mac resolves it (a link in it is read and
// its target walked in its place, an absolute one from the Mac root; ".." never above it). Every folder on the way, the Mac root
// (which must be the folder opened at start) and the program can be changed by nobody but the
// owner and root. The program's path with no link on it is given back: started right away, it is
// that very program, and nobody else can change what it names.
Proven proveProgram(const MacRoot& root, const std::string& relative, std::uint32_t owner) {
    const std::optional<MacRoot::Identity> identity = root.identity();
    const std::string folder = root.resolvedFolder();
    if (!identity || folder.empty() || relative.empty()) return {};
    std::vector<fsx::FD> walked;
    std::vector<std::string> names;  // below the Mac root
    const auto examine = [&](int parent, const std::string& name, struct stat& st) -> int {
        const int fd = ::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && ::fstat(fd, &st) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    struct stat st {};
    {
        fsx::FD top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!top || ::fstat(top.get(), &st) != 0 || !changeableOnlyBy(st, owner, true)) return {};
        walked.push_back(std::move(top));
    }
    const std::vector<std::string> above = componentsOf(folder);
    for (std::size_t i = 0; i < above.size(); ++i) {
        fsx::FD next(examine(walked.back().get(), above[i], st));
        const bool isRoot = i + 1 == above.size();
        // Sticky is enough only above the Mac root: the Mac root itself and what it holds are
        // written by nobody else at all.
        if (!next || !S_ISDIR(st.st_mode) || !changeableOnlyBy(st, owner, !isRoot)) return {};
        if (isRoot && (static_cast<std::uint64_t>(st.st_dev) != identity->device ||
                       static_cast<std::uint64_t>(st.st_ino) != identity->inode)) {
            return {};  // the path now leads to another folder
        }
        walked.clear();
        walked.push_back(std::move(next));
    }
    const auto pending0 = componentsOf(relative);
    std::deque<std::string> pending(pending0.begin(), pending0.end());
    int followed = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (walked.size() > 1) {
                walked.pop_back();
                names.pop_back();
            }
            continue;
        }
        const int fd = examine(walked.back().get(), name, st);
        if (fd < 0) return {errno == ENOENT || errno == ENOTDIR ? Proof::absent : Proof::unsafe, {}};
        fsx::FD next(fd);
        if (S_ISLNK(st.st_mode)) {
            // The owner's link, in a folder only the owner and root can change: walked in the Mac root.
            char target[4096];
            const ssize_t n = ::readlinkat(next.get(), "", target, sizeof target);
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target || ++followed > 40) return {};
            const std::string text(target, static_cast<std::size_t>(n));
            const std::vector<std::string> parts = componentsOf(text);
            pending.insert(pending.begin(), parts.begin(), parts.end());
            if (text.front() == '/') {
                walked.resize(1);
                names.clear();
            }
            continue;
        }
        const bool last = pending.empty();
        if (!changeableOnlyBy(st, owner, false)) return {};
        if (last ? !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0 : !S_ISDIR(st.st_mode)) return {Proof::absent, {}};
        walked.push_back(std::move(next));
        names.push_back(name);
    }
    if (names.empty()) return {};  // the Mac root itself
    std::string path = folder;
    for (const std::string& name : names) path += "/" + name;
    return {Proof::proven, path};
}

// What may run for `executable` (a host path) and the path to start; see ToolPaths::launchable.
ToolPaths::Launch launchFor(const std::string& executable, bool overridden) {
    if (overridden) return {executable, std::nullopt};
    const MacRoot root = MacRoot::current();
    const std::uint32_t user = ToolPaths::processUser();
    if (const std::optional<std::string> relative = belowMacRoot(root, executable)) {
        const std::optional<MacRoot::Identity> identity = root.identity();
        if (identity && identity->owner == user) {
            const Proven proven = proveProgram(root, *relative, user);
            // Nothing there to start: no refusal, and nothing is started either.
            if (proven.proof == Proof::absent) return {std::string(), std::nullopt};
            if (proven.proof == Proof::proven) return {proven.path, std::nullopt};
        }
        return {executable, refusalText(executable)};
    }
    if (ToolPaths::runsMacRootPrograms()) return {executable, std::nullopt};
    if (!executable.empty() && executable.front() == '/' && isTrustedFor(executable, user)) {
        return {executable, std::nullopt};
    }
    return {executable, refusalText(executable)};
}

}  // namespace

ToolPaths::Located ToolPaths::locate(std::string_view macToolPath) {
    const std::string key(macToolPath);
    {
        std::lock_guard lock(toolMutex());
        auto found = toolTable().find(key);
        if (found != toolTable().end()) return {found->second, {}, std::nullopt};
    }
    const MacRoot root = MacRoot::current();
    bool ownsRoot = runsMacRootPrograms();
    if (ownsRoot && !root.isHost()) {
        // The owner's own program, when nobody else can change it or the way to it; one that
        // others could is left alone as it is for them.
        std::string relative = key;
        relative.erase(0, relative.find_first_not_of('/'));
        const Proven proven = proveProgram(root, relative, processUser());
        switch (proven.proof) {
        case Proof::proven:
            return {proven.path, {}, std::nullopt};
        case Proof::unsafe:
            ownsRoot = false;
            break;
        case Proof::absent:
            break;
        }
    }
    const std::string folder = macToolsFolder();
    const auto slash = key.rfind('/');
    const std::string standIn =
        !folder.empty() && slash != std::string::npos && slash + 1 < key.size() ? folder + key.substr(slash) : std::string();
    if (ownsRoot) {
        if (!standIn.empty() && isExecutableFile(standIn)) return {standIn, {}, std::nullopt};
        return {key, {}, std::nullopt};
    }
    // Another user's Mac root: our stand-in, told whose data it reads, else the host's own tool.
    // The stand-in is told the folder opened at start, and only while its path still leads there.
    const std::uint32_t user = processUser();
    if (!standIn.empty() && isTrustedFor(standIn, user)) {
        if (!root.stillReached()) return {key, {}, refusalText(key)};
        return {standIn, macRootArguments(), std::nullopt};
    }
    if (isTrustedFor(key, user)) return {key, {}, std::nullopt};
    return {key, {}, refusalText(key)};
}

std::string ToolPaths::resolve(std::string_view macToolPath) { return locate(macToolPath).path; }

std::optional<std::string> ToolPaths::refusal(const std::string& executable) {
    return launchFor(executable, isOverride(executable)).refusal;
}

ToolPaths::Launch ToolPaths::launchable(const std::string& executable) {
    return launchFor(executable, isOverride(executable));
}

bool ToolPaths::runsMacRootPrograms() {
    if (MacRoot::current().isHost()) return true;
    const std::optional<std::uint32_t> owner = macRootOwner();
    return owner && *owner == processUser();
}

std::optional<std::uint32_t> ToolPaths::macRootOwner() {
    const MacRoot root = MacRoot::current();
    if (root.isHost()) return std::nullopt;
    const std::optional<MacRoot::Identity> identity = root.identity();
    if (!identity) return std::nullopt;
    return identity->owner;
}

std::vector<std::string> ToolPaths::macRootArguments() {
    const MacRoot root = MacRoot::current();
    if (root.isHost()) return {};
    const std::string resolved = root.resolvedFolder();
    std::vector<std::string> arguments{"--mac-root", resolved.empty() ? root.folder() : resolved};
    if (const std::optional<std::uint32_t> owner = macRootOwner()) {
        arguments.insert(arguments.end(), {"--mac-root-owner", std::to_string(*owner)});
    }
    return arguments;
}

std::uint32_t ToolPaths::processUser() {
    {
        std::lock_guard lock(toolMutex());
        if (injectedProcessUser()) return *injectedProcessUser();
    }
    return static_cast<std::uint32_t>(::geteuid());
}

void ToolPaths::setProcessUser(std::optional<std::uint32_t> uid) {
    std::lock_guard lock(toolMutex());
    injectedProcessUser() = uid;
}

void ToolPaths::setMacToolsFolder(const std::string& folder) {
    std::lock_guard lock(toolMutex());
    macToolsFolderOverride() = folder;
}

std::string ToolPaths::macToolsFolder() {
    {
        std::lock_guard lock(toolMutex());
        if (!macToolsFolderOverride().empty()) return macToolsFolderOverride();
    }
    const auto contents = AppBundle::contentsPath();
    return contents ? *contents + "/Library/Tools" : std::string();
}

void ToolPaths::setOverride(const std::string& macToolPath, const std::string& hostPath) {
    std::lock_guard lock(toolMutex());
    toolTable()[macToolPath] = hostPath;
}

void ToolPaths::removeOverride(const std::string& macToolPath) {
    std::lock_guard lock(toolMutex());
    toolTable().erase(macToolPath);
}

void ToolPaths::clearOverrides() {
    std::lock_guard lock(toolMutex());
    toolTable().clear();
}

std::map<std::string, std::string> ToolPaths::overrides() {
    std::lock_guard lock(toolMutex());
    return toolTable();
}

ScopedToolOverrides::ScopedToolOverrides(const std::map<std::string, std::string>& tools)
    : previous_(ToolPaths::overrides()) {
    for (const auto& [mac, host] : tools) ToolPaths::setOverride(mac, host);
}

ScopedToolOverrides::~ScopedToolOverrides() {
    ToolPaths::clearOverrides();
    for (const auto& [mac, host] : previous_) ToolPaths::setOverride(mac, host);
}

ScopedProcessUser::ScopedProcessUser(std::uint32_t uid) {
    {
        std::lock_guard lock(toolMutex());
        previous_ = injectedProcessUser();
    }
    ToolPaths::setProcessUser(uid);
}

ScopedProcessUser::~ScopedProcessUser() { ToolPaths::setProcessUser(previous_); }

}  // namespace corvane
