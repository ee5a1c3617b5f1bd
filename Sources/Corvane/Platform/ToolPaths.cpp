#include "Corvane/Platform/ToolPaths.h"

#include <cerrno>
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

struct Launch {
    std::string path;
    std::optional<std::string> refusal;
};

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

// Filled in Italian, the language a step's texts are looked up from when shown (the one of the
// error texts' descriptions, which sit above this layer): a record that keeps the refusal reads
// right in any later language.
constexpr const char* kRefusalLanguage = "it";

std::string refusalText(std::string_view tool) {
    return L10n::trFormat(ToolPaths::kRefusedMessage, kRefusalLanguage, std::string(tool));
}
std::string insideText(std::string_view tool) {
    return L10n::trFormat(ToolPaths::kInsideMacRootMessage, kRefusalLanguage, std::string(tool));
}

// Our stand-ins for `macToolPath`, in the order they are tried: while a Mac root is looked at, the
// one of the folder of stand-ins that answer only from a Mac root's data (tools this computer has
// no counterpart of), then the one of the stand-in folder itself.
std::vector<std::string> standInCandidates(const std::string& macToolPath, const MacRoot& root) {
    const std::string folder = ToolPaths::macToolsFolder();
    const auto slash = macToolPath.rfind('/');
    if (folder.empty() || slash == std::string::npos || slash + 1 == macToolPath.size()) return {};
    const std::string name = macToolPath.substr(slash);
    std::vector<std::string> candidates;
    if (!root.isHost()) candidates.push_back(folder + "/" + ToolPaths::kMacRootOnlyFolder + name);
    candidates.push_back(folder + name);
    return candidates;
}

// Whether `path` lies in the Mac root, under either spelling of its folder.
bool liesInMacRoot(const MacRoot& root, const std::string& path) {
    if (root.isHost() || path.empty() || path.front() != '/') return false;
    for (const std::string& folder : {root.folder(), root.resolvedFolder()}) {
        if (folder.empty()) continue;
        if (path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/')) {
            return true;
        }
    }
    return false;
}

// Whether the process's user owns the current Mac root (as opened at start): its own programs
// outside the Mac root are trusted as on the host.
bool ownsMacRoot(const MacRoot& root, std::uint32_t user) {
    if (root.isHost()) return true;
    const std::optional<MacRoot::Identity> identity = root.identity();
    return identity && identity->owner == user;
}

// What may run for `executable` (a host path); see ToolPaths::refusal.
Launch launchFor(const std::string& executable, bool overridden) {
    if (overridden) return {executable, std::nullopt};
    const MacRoot root = MacRoot::current();
    if (root.isHost()) return {executable, std::nullopt};
    // Nothing that lies in the Mac root runs, however its path is spelt or where its links lead
    // (the check resolves them), whoever runs and whatever the owners on its files say.
    if (liesInMacRoot(root, executable)) return {executable, insideText(executable)};
    const std::uint32_t user = ToolPaths::processUser();
    const std::optional<PrivilegedTools::Failure> failure =
        executable.empty() || executable.front() != '/' ? std::optional(PrivilegedTools::Failure::missing)
                                                        : PrivilegedTools::check(executable, user);
    if (failure == PrivilegedTools::Failure::insideMacRoot) return {executable, insideText(executable)};
    if (!failure || ownsMacRoot(root, user)) return {executable, std::nullopt};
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
    const std::uint32_t user = processUser();
    const bool owns = ownsMacRoot(root, user);
    // Our stand-in first: it reads the Mac root's files as data, told which folder (the one opened
    // at start, and only while its path still leads there) and whose it is.
    for (const std::string& standIn : standInCandidates(key, root)) {
        if (liesInMacRoot(root, standIn) || !(owns ? isExecutableFile(standIn) : isTrustedFor(standIn, user))) continue;
        if (root.isHost()) return {standIn, {}, std::nullopt};
        if (!root.stillReached()) return {key, {}, refusalText(key)};
        return {standIn, macRootArguments(), std::nullopt};
    }
    // Else the host's own tool at that path, which knows nothing of the Mac root.
    if (liesInMacRoot(root, key)) return {key, {}, insideText(key)};
    if (owns) {
        if (const std::optional<std::string> refused = launchFor(key, false).refusal) return {key, {}, refused};
        return {key, {}, std::nullopt};
    }
    if (isTrustedFor(key, user)) return {key, {}, std::nullopt};
    return {key, {}, refusalText(key)};
}

std::string ToolPaths::resolve(std::string_view macToolPath) { return locate(macToolPath).path; }

std::optional<std::string> ToolPaths::refusal(const std::string& executable) {
    return launchFor(executable, isOverride(executable)).refusal;
}

std::vector<std::string> ToolPaths::argumentsFor(const std::string& executable, std::vector<std::string> arguments) {
    if (!arguments.empty() && arguments.front() == "--mac-root") return arguments;
    const std::string folder = macToolsFolder();
    const auto slash = executable.rfind('/');
    if (folder.empty() || slash == std::string::npos) return arguments;
    const std::string_view parent = std::string_view(executable).substr(0, slash);
    if (parent != folder && parent != folder + "/" + kMacRootOnlyFolder) return arguments;
    std::vector<std::string> told = macRootArguments();
    if (told.empty()) return arguments;
    told.insert(told.end(), std::make_move_iterator(arguments.begin()), std::make_move_iterator(arguments.end()));
    return told;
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
