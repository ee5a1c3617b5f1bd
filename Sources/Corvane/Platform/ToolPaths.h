#pragma once
// System tools are named by their macOS path ("/usr/sbin/diskutil") and resolved here:
//   1. an override injected by tests (fake scripts);
//   2. the tool inside the current Mac root (stand-ins of the demo Mac), when executable;
//   3. our own stand-in of that name (CorvaneMacTools, answering from /proc, /sys and the
//      system services: vm_stat, pmset, ps …), when the stand-in folder has it;
//   4. the host's tool at that same path (du, find, sqlite3 …), when executable;
//   5. otherwise the Mac path itself, which fails to launch (status -1): the feature shows
//      its unavailable state.
// The stand-in folder is Corvane.app/Contents/Library/Tools beside the running application,
// or the one set with setMacToolsFolder (test programs, which run outside the bundle).
// Thread-safe.

#include <map>
#include <string>
#include <string_view>

namespace corvane {

class ToolPaths {
public:
    static std::string resolve(std::string_view macToolPath);

    static void setOverride(const std::string& macToolPath, const std::string& hostPath);
    static void removeOverride(const std::string& macToolPath);
    static void clearOverrides();
    static std::map<std::string, std::string> overrides();

    // The folder of our stand-in tools (one link per tool name); empty: the bundle's own, none
    // when not running from a bundle.
    static void setMacToolsFolder(const std::string& folder);
    static std::string macToolsFolder();
};

// Sets overrides for the lifetime of a scope and restores the previous table (tests).
class ScopedToolOverrides {
public:
    explicit ScopedToolOverrides(const std::map<std::string, std::string>& tools);
    ~ScopedToolOverrides();
    ScopedToolOverrides(const ScopedToolOverrides&) = delete;
    ScopedToolOverrides& operator=(const ScopedToolOverrides&) = delete;

private:
    std::map<std::string, std::string> previous_;
};

}  // namespace corvane
