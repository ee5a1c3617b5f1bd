#pragma once
// System tools are named by their macOS path ("/usr/sbin/diskutil") and resolved here:
//   1. an override injected by tests (fake scripts);
//   2. the tool inside the current Mac root (stand-ins of the demo Mac), when executable;
//   3. the host's tool at that same path (du, find, sqlite3 …), when executable;
//   4. otherwise the Mac path itself, which fails to launch (status -1): the feature shows
//      its unavailable state.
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
