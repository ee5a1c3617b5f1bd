#include "Corvane/Platform/ToolPaths.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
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

std::vector<std::string> componentsOf(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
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

// Walks `resolvedFolder/relative` from "/" one component at a time, never through a link: every
// folder above the Mac root, the Mac root (which must be the folder opened at start) and every
// folder below it down to the program, and the program itself, can be changed by nobody but the
// owner and root. Then the path, run right away, names that very program.
Proof proveProgram(const MacRoot& root, const std::string& relative, std::uint32_t owner) {
    const std::optional<MacRoot::Identity> identity = root.identity();
    const std::string folder = root.resolvedFolder();
    if (!identity || folder.empty() || relative.empty()) return Proof::unsafe;
    const std::vector<std::string> above = componentsOf(folder);
    const std::vector<std::string> below = componentsOf(relative);
    for (const std::string& part : below) {
        if (part == "." || part == "..") return Proof::unsafe;
    }
    int current = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return Proof::unsafe;
    struct stat st {};
    if (::fstat(current, &st) != 0 || !changeableOnlyBy(st, owner, true)) {
        ::close(current);
        return Proof::unsafe;
    }
    const std::size_t total = above.size() + below.size();
    for (std::size_t i = 0; i < total; ++i) {
        const bool inRoot = i >= above.size();
        const std::string& name = inRoot ? below[i - above.size()] : above[i];
        const int next = ::openat(current, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const int openError = errno;
        ::close(current);
        if (next < 0) return inRoot && (openError == ENOENT || openError == ENOTDIR) ? Proof::absent : Proof::unsafe;
        current = next;
        if (::fstat(current, &st) != 0 || S_ISLNK(st.st_mode)) {
            ::close(current);
            return Proof::unsafe;
        }
        const bool last = i + 1 == total;
        if (i + 1 == above.size() &&
            (static_cast<std::uint64_t>(st.st_dev) != identity->device ||
             static_cast<std::uint64_t>(st.st_ino) != identity->inode)) {
            ::close(current);  // the path now leads to another folder
            return Proof::unsafe;
        }
        if (last && (!S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)) {
            ::close(current);
            return Proof::absent;
        }
        if (!last && !S_ISDIR(st.st_mode)) {
            ::close(current);
            return inRoot ? Proof::absent : Proof::unsafe;
        }
        // Sticky is enough only above the Mac root: the Mac root itself and what it holds are
        // written by nobody else at all.
        if (!changeableOnlyBy(st, owner, i + 1 < above.size())) {
            ::close(current);
            return Proof::unsafe;
        }
    }
    ::close(current);
    return Proof::proven;
}

// What may run for `executable` (a host path) and the path to start; see ToolPaths::launchable.
ToolPaths::Launch launchFor(const std::string& executable, bool overridden) {
    if (overridden) return {executable, std::nullopt};
    const MacRoot root = MacRoot::current();
    const std::uint32_t user = ToolPaths::processUser();
    if (const std::optional<std::string> relative = belowMacRoot(root, executable)) {
        const std::optional<MacRoot::Identity> identity = root.identity();
        if (identity && identity->owner == user && proveProgram(root, *relative, user) == Proof::proven) {
            return {root.resolvedFolder() + "/" + *relative, std::nullopt};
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
        switch (proveProgram(root, relative, processUser())) {
        case Proof::proven:
            return {root.resolvedFolder() + "/" + relative, {}, std::nullopt};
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
