#include "Corvane/Platform/ToolPaths.h"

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

// Mac root folder -> its owner when first seen.
std::map<std::string, std::uint32_t>& seenOwners() {
    static std::map<std::string, std::uint32_t> owners;
    return owners;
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

}  // namespace

ToolPaths::Located ToolPaths::locate(std::string_view macToolPath) {
    const std::string key(macToolPath);
    {
        std::lock_guard lock(toolMutex());
        auto found = toolTable().find(key);
        if (found != toolTable().end()) return {found->second, {}, std::nullopt};
    }
    const MacRoot root = MacRoot::current();
    const bool ownsRoot = runsMacRootPrograms();
    if (ownsRoot && !root.isHost()) {
        const std::string inRoot = root.path(key);
        if (isExecutableFile(inRoot)) return {inRoot, {}, std::nullopt};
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
    const std::uint32_t user = processUser();
    if (!standIn.empty() && isTrustedFor(standIn, user)) return {standIn, macRootArguments(), std::nullopt};
    if (isTrustedFor(key, user)) return {key, {}, std::nullopt};
    return {key, {}, refusalText(key)};
}

std::string ToolPaths::resolve(std::string_view macToolPath) { return locate(macToolPath).path; }

std::optional<std::string> ToolPaths::refusal(const std::string& executable) {
    if (runsMacRootPrograms() || isOverride(executable)) return std::nullopt;
    if (!executable.empty() && executable.front() == '/' && isTrustedFor(executable, processUser())) return std::nullopt;
    return refusalText(executable);
}

bool ToolPaths::runsMacRootPrograms() {
    if (MacRoot::current().isHost()) return true;
    const std::optional<std::uint32_t> owner = macRootOwner();
    return owner && *owner == processUser();
}

std::optional<std::uint32_t> ToolPaths::macRootOwner() {
    const MacRoot root = MacRoot::current();
    if (root.isHost()) return std::nullopt;
    const std::string folder = root.folder();
    std::lock_guard lock(toolMutex());
    if (const auto seen = seenOwners().find(folder); seen != seenOwners().end()) return seen->second;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    seenOwners().emplace(folder, static_cast<std::uint32_t>(st.st_uid));
    return static_cast<std::uint32_t>(st.st_uid);
}

std::vector<std::string> ToolPaths::macRootArguments() {
    const MacRoot root = MacRoot::current();
    if (root.isHost()) return {};
    std::vector<std::string> arguments{"--mac-root", root.folder()};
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
