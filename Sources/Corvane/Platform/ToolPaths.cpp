#include "Corvane/Platform/ToolPaths.h"

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/AppBundle.h"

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

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string ToolPaths::resolve(std::string_view macToolPath) {
    const std::string key(macToolPath);
    {
        std::lock_guard lock(toolMutex());
        auto found = toolTable().find(key);
        if (found != toolTable().end()) return found->second;
    }
    const MacRoot root = MacRoot::current();
    if (!root.isHost()) {
        const std::string inRoot = root.path(key);
        if (isExecutableFile(inRoot)) return inRoot;
    }
    const std::string folder = macToolsFolder();
    const auto slash = key.rfind('/');
    if (!folder.empty() && slash != std::string::npos && slash + 1 < key.size()) {
        const std::string standIn = folder + key.substr(slash);
        if (isExecutableFile(standIn)) return standIn;
    }
    return key;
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

}  // namespace corvane
