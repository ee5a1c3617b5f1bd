/*
 * Lists the executables of running processes by reading each numeric /proc entry's exe link. It
 * also decides whether a bundle is running by comparing resolved executable paths against the
 * bundle path.
 */
#include "Corvane/Applications/RunningApplications.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationPaths.h"

namespace corvane {

std::vector<std::string> RunningApplications::executablePaths() {
    std::vector<std::string> paths;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return paths;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Only entries whose names are all digits are treated as process folders. Every other
        // /proc entry is skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        char buffer[PATH_MAX];
        const std::string link = "/proc/" + name + "/exe";
        // readlink adds no terminating zero, so the string is built from the returned length. A
        // process that exited or cannot be examined returns -1 and is skipped.
        const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        if (length <= 0) continue;
        std::string target(buffer, static_cast<std::size_t>(length));
        // A replaced or deleted executable reads "<path> (deleted)"; it is still running code
        // of that bundle, so keep the path it had.
        static constexpr std::string_view deleted = " (deleted)";
        // The length test keeps a target that is exactly " (deleted)" unchanged.
        if (target.size() > deleted.size() && target.ends_with(deleted)) target.resize(target.size() - deleted.size());
        paths.push_back(ApplicationPaths::resolvingSymlinks(target));
    }
    ::closedir(proc);
    // Several processes often share an executable, so sorting and removing duplicates leaves each
    // path once.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

bool RunningApplications::isRunning(const std::string& bundlePath, const std::vector<std::string>& executables) {
    const std::string bundle = ApplicationPaths::resolvingSymlinks(bundlePath);
    for (const auto& executable : executables) {
        const std::string resolved = ApplicationPaths::resolvingSymlinks(executable);
        // For example, "/A/B.app/Contents/MacOS/B" lies strictly under "/A/B.app", so the bundle
        // counts as running.
        if (resolved == bundle || ApplicationPaths::isStrictlyUnder(resolved, bundle)) return true;
    }
    return false;
}

RunningApplications::Provider RunningApplications::standardProvider() { return &RunningApplications::executablePaths; }

}  // namespace corvane
