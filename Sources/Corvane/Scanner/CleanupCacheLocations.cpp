/*
 * Lists the fixed folders that a cache scan may measure, and decides, by comparing standardized
 * paths after links are resolved, whether each folder is still where its origin allows. locations
 * builds the table from a home folder, an optional runtime cache folder and sandbox container
 * names. permitsMeasurement is then asked about one row at a time, with that row's resolved folder
 * and the resolved home. Two further policies judge single paths: whether an entry of the
 * speech-synthesis cache may be removed (path shape, realpath, lstat, file flags and access
 * checks), and whether a path is a browser cache folder offered for a home, both as spelled and as
 * resolved inside a MacRoot.
 */
#include "Corvane/Scanner/CleanupCacheLocations.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/PathText.h"

namespace corvane {

namespace {

// realpath with a null buffer allocates its result, which is copied and then freed here; a missing
// file or any other failure gives nullopt.
std::optional<std::string> realPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool isUsableHome(const std::string& home) {
    // A home of "/" is refused as well as relative paths, so home-based folders are never built
    // directly on the root.
    return isAbsolutePath(home) && standardizedPath(home) != "/";
}

std::string containerCachePath(const std::string& home, const std::string& name) {
    return standardizedPath(home + "/Library/Containers/" + name + "/Data/Library/Caches");
}

bool isProtectedSystemCache(const std::string& hostPath) {
    const MacRoot root = MacRoot::current();
    for (const auto protectedPath : CleanupCacheLocations::kProtectedSystemCachePaths) {
        // Each protected path is mapped through the current root and compared with the
        // standardized host path as an exact string.
        if (hostPath == standardizedPath(root.path(protectedPath))) return true;
    }
    return false;
}

}  // namespace

bool CleanupCacheLocations::validContainerName(std::string_view name) {
    // Together these checks admit only a single visible path component, refusing names such as
    // "..", ".hidden", "a/b" or one with an embedded NUL.
    if (name.empty() || name == "." || name == "..") return false;
    if (name.front() == '.') return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> CleanupCacheLocations::normalizedRuntimeCachePath(const std::string& path) {
    if (!isAbsolutePath(path)) return std::nullopt;
    const auto macPath = MacRoot::current().macPath(standardizedPath(path));
    if (!macPath) return std::nullopt;
    std::vector<std::string> components = pathComponents(*macPath);
    // The macOS "/private/var" spelling is folded to "/var" before counting, so
    // "/private/var/folders/ab/cd/C" becomes "/", "var", "folders", "ab", "cd", "C": six
    // components.
    if (components.size() >= 2 && components[1] == "private") components.erase(components.begin() + 1);
    // Exactly six components: "/var/folders/ab/cd/C/x", or a path without the final C folder, is
    // refused.
    if (components.size() != 6) return std::nullopt;
    if (components[0] != "/" || components[1] != "var" || components[2] != "folders" || components[3].empty() ||
        components[4].empty() || components[5] != "C") {
        return std::nullopt;
    }
    return "/var/folders/" + components[3] + "/" + components[4] + "/C";
}

std::vector<CleanupCacheLocations::Location> CleanupCacheLocations::locations(
    const std::string& home, const std::optional<std::string>& runtimeUserCacheDirectory,
    const std::vector<std::string>& sandboxContainerNames) {
    std::vector<Location> rows;
    if (!isUsableHome(home)) return rows;
    const MacRoot root = MacRoot::current();
    // For a usable home the first four rows are always present, whether or not their folders
    // exist; only the first protected path gets a row.
    rows.push_back({standardizedPath(home + "/Library/Caches"), Category::user, Enumeration::immediateChildren,
                    Origin::userLibrary, std::nullopt});
    rows.push_back({standardizedPath(home + "/.gradle/caches"), Category::user, Enumeration::aggregate,
                    Origin::gradleBuildCache, std::nullopt});
    rows.push_back({standardizedPath(root.path("/Library/Caches")), Category::system, Enumeration::immediateChildren,
                    Origin::systemLibrary, std::nullopt});
    rows.push_back({standardizedPath(root.path(kProtectedSystemCachePaths[0])), Category::system,
                    Enumeration::aggregate, Origin::systemProtected, std::nullopt});
    if (runtimeUserCacheDirectory && normalizedRuntimeCachePath(*runtimeUserCacheDirectory)) {
        // The row keeps the runtime path as given, only standardized, not its normal form;
        // permitsMeasurement normalizes both sides later.
        rows.push_back({standardizedPath(*runtimeUserCacheDirectory), Category::user, Enumeration::immediateChildren,
                        Origin::runtimeUserCache, std::nullopt});
    }
    std::vector<std::string> names;
    for (const auto& name : sandboxContainerNames) {
        if (validContainerName(name)) names.push_back(name);
    }
    // Sorting then unique drops duplicate names and fixes their order, so the table does not
    // depend on the input order.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const auto& name : names) {
        rows.push_back({containerCachePath(home, name), Category::user, Enumeration::immediateChildren,
                        Origin::sandboxedApplicationCache, name});
    }
    return rows;
}

bool CleanupCacheLocations::permitsMeasurement(const Location& location, const std::optional<std::string>& resolvedURL,
                                               const std::string& resolvedHome) {
    if (!resolvedURL || !isAbsolutePath(*resolvedURL) || !isUsableHome(resolvedHome)) return false;
    const std::string resolved = standardizedPath(*resolvedURL);
    std::string expected;
    // Each origin names one exact expected folder, rebuilt from the resolved home or the mapped
    // root, so a link that leads a location anywhere else fails the final comparison.
    switch (location.origin) {
        case Origin::userLibrary:
            expected = standardizedPath(resolvedHome + "/Library/Caches");
            break;
        case Origin::gradleBuildCache:
            expected = standardizedPath(resolvedHome + "/.gradle/caches");
            break;
        case Origin::systemLibrary:
            expected = standardizedPath(MacRoot::current().path("/Library/Caches"));
            break;
        case Origin::systemProtected:
            expected = standardizedPath(location.url);
            // The protected row's own folder must still be one of the protected paths.
            if (!isProtectedSystemCache(expected)) return false;
            break;
        case Origin::runtimeUserCache: {
            // The runtime folder may resolve through /private; both sides are normalized, so
            // "/var/folders/ab/cd/C" and "/private/var/folders/ab/cd/C" compare equal.
            const auto own = normalizedRuntimeCachePath(location.url);
            const auto real = normalizedRuntimeCachePath(resolved);
            return own && real && *own == *real;
        }
        case Origin::sandboxedApplicationCache:
            // The expected path is built only from a valid single-component container name; a
            // missing or invalid name refuses.
            if (!location.containerName || !validContainerName(*location.containerName)) return false;
            expected = containerCachePath(resolvedHome, *location.containerName);
            break;
    }
    return resolved == expected;
}

std::string SiriTTSCacheCleanupPolicy::root() {
    return standardizedPath(MacRoot::current().path("/Library/Caches/SiriTTS"));
}

bool SiriTTSCacheCleanupPolicy::permitsRemoval(const std::string& entry, const std::string& root) {
    if (!isAbsolutePath(entry) || !isAbsolutePath(root)) return false;
    const std::string standardEntry = standardizedPath(entry);
    const std::string standardRoot = standardizedPath(root);
    // The entry must be a direct child of the root; "/" is rejected first.
    if (standardEntry == "/" || deletingLastPathComponent(standardEntry) != standardRoot) return false;
    if (lastPathComponent(standardEntry).front() == '.') return false;
    // A realpath that differs from the standardized spelling means a symbolic link somewhere along
    // either path, and a path that does not exist also fails here.
    if (realPath(standardEntry) != standardEntry || realPath(standardRoot) != standardRoot) return false;

    struct stat rootStat {};
    // lstat does not follow a link at the root. The root must be a directory without protective
    // flags that the process can write to and search, which removing a child requires.
    if (::lstat(standardRoot.c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) return false;
    const auto rootFlags = FileFlags::read(standardRoot);
    if (!rootFlags || (*rootFlags & MacFileFlag::kProtectedMask) != 0) return false;
    if (::access(standardRoot.c_str(), W_OK | X_OK) != 0) return false;

    struct stat entryStat {};
    if (::lstat(standardEntry.c_str(), &entryStat) != 0 || S_ISLNK(entryStat.st_mode)) return false;
    const auto entryFlags = FileFlags::read(standardEntry);
    if (!entryFlags || (*entryFlags & MacFileFlag::kProtectedMask) != 0) return false;
    // The entry must exist, must not be a link and must carry no protective flags; only a regular
    // file or a directory passes, not a socket, device or fifo.
    return S_ISDIR(entryStat.st_mode) || S_ISREG(entryStat.st_mode);
}

std::vector<BrowserCacheCleanupPolicy::Candidate> BrowserCacheCleanupPolicy::candidates(const std::string& home) {
    if (!isUsableHome(home)) return {};
    static constexpr std::pair<std::string_view, std::string_view> kFolders[] = {
        {"Safari", "Library/Caches/com.apple.Safari"},
        {"Chrome", "Library/Caches/Google/Chrome"},
        {"Edge", "Library/Caches/Microsoft Edge"},
        {"Firefox", "Library/Caches/Firefox/Profiles"},
        {"Zen", "Library/Caches/zen/Profiles"},
    };
    std::vector<Candidate> result;
    for (const auto& [name, relative] : kFolders) {
        result.push_back({std::string(name), standardizedPath(home + "/" + std::string(relative))});
    }
    return result;
}

std::vector<BrowserCacheCleanupPolicy::Candidate> BrowserCacheCleanupPolicy::candidates(const MacRoot& root,
                                                                                       const std::string& home) {
    // A Mac root keeps the five macOS folders; only a host root uses the Linux cache folders.
    if (!root.isHost()) return candidates(home);
    if (!isUsableHome(home)) return {};
    static constexpr std::pair<std::string_view, std::string_view> kHostFolders[] = {
        {"Chrome", ".cache/google-chrome"},
        {"Chromium", ".cache/chromium"},
        {"Firefox", ".cache/mozilla/firefox"},
    };
    std::vector<Candidate> result;
    for (const auto& [name, relative] : kHostFolders) {
        result.push_back({std::string(name), standardizedPath(home + "/" + std::string(relative))});
    }
    return result;
}

bool BrowserCacheCleanupPolicy::isCandidate(const MacRoot& root, const std::string& home, const std::string& path) {
    if (!isAbsolutePath(path)) return false;
    const auto resolvedHome = inroot::resolvedPath(root, home);
    if (!resolvedHome) return false;
    const auto spelled = candidates(root, home);
    const auto resolved = candidates(root, *resolvedHome);
    const std::string standardized = standardizedPath(path);
    const auto resolvedPath = inroot::resolvedPath(root, path);
    // A path that does not resolve is accepted only when stat fails with ENOENT or ENOTDIR,
    // meaning nothing is there; a successful stat, or any other error, refuses it.
    if (!resolvedPath) {
        // Nothing there to move: only its spelling has to be a candidate. Anything that exists
        // but cannot be resolved is refused.
        try {
            (void)inroot::statPath(root, standardized);
            return false;
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != ENOENT && error.errnoValue() != ENOTDIR) return false;
        }
        return std::any_of(spelled.begin(), spelled.end(), [&](const Candidate& c) { return c.url == standardized; });
    }
    const std::string resolvedStandardized = standardizedPath(*resolvedPath);
    // Both lists come from the same table in the same order, so matching by index requires one
    // candidate to equal the path as spelled and, built from the resolved home, the path as
    // resolved. A link that points one candidate at another's folder is refused.
    for (std::size_t i = 0; i < std::min(spelled.size(), resolved.size()); ++i) {
        if (spelled[i].url == standardized && resolved[i].url == resolvedStandardized) return true;
    }
    return false;
}

}  // namespace corvane
