#pragma once
// The fixed table of places where caches may live, and the rule that decides whether a place,
// once its symbolic links are resolved, is exactly where its kind allows. Stateless; any thread.
//
// Paths are host paths: every macOS location ("/Library/Caches" …) is mapped through the current
// MacRoot, and rules that compare with a literal compare with the mapped literal.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"

namespace corvane {

class CleanupCacheLocations {
public:
    enum class Category { user, system };
    enum class Enumeration { immediateChildren, aggregate };
    enum class Origin {
        userLibrary,
        gradleBuildCache,
        systemLibrary,
        systemProtected,
        runtimeUserCache,
        sandboxedApplicationCache,
    };

    struct Location {
        std::string url;  // standardized folder path
        Category category = Category::user;
        Enumeration enumeration = Enumeration::immediateChildren;
        Origin origin = Origin::userLibrary;
        std::optional<std::string> containerName;  // sandboxed application caches only

        bool operator==(const Location&) const = default;
    };

    // The two protected system caches, in their macOS spelling.
    static constexpr std::string_view kProtectedSystemCachePaths[] = {
        "/System/Library/Caches/com.apple.coresymbolicationd",
        "/Library/Caches/com.apple.iconservices.store",
    };

    // Empty when `home` is not absolute or is "/". The runtime folder gets a row only when it has
    // the per-user cache folder's normal form; container names are reduced to distinct valid names
    // in ascending byte order.
    static std::vector<Location> locations(const std::string& home,
                                           const std::optional<std::string>& runtimeUserCacheDirectory,
                                           const std::vector<std::string>& sandboxContainerNames);

    // True only when `resolvedURL` (the location's folder with links resolved) is exactly the
    // place that the location's origin allows, given the resolved home folder.
    static bool permitsMeasurement(const Location& location, const std::optional<std::string>& resolvedURL,
                                   const std::string& resolvedHome);

    // "/var/folders/<a>/<b>/C" (macOS spelling; a leading "/private" is dropped) or nullopt.
    static std::optional<std::string> normalizedRuntimeCachePath(const std::string& path);
    // Not empty, not "." or "..", no leading ".", no "/" and no NUL.
    static bool validContainerName(std::string_view name);
};

// Which entries of the system speech-synthesis cache may be removed.
class SiriTTSCacheCleanupPolicy {
public:
    // "/Library/Caches/SiriTTS" mapped through the current MacRoot.
    static std::string root();
    // All seven checks: direct visible child, no link on either path, root a writable searchable
    // directory without protective flags, entry a plain file or folder without them.
    static bool permitsRemoval(const std::string& entry, const std::string& root);
};

// The browser cache folders that the browser cache tool offers.
class BrowserCacheCleanupPolicy {
public:
    struct Candidate {
        std::string browserName;
        std::string url;  // standardized folder path

        bool operator==(const Candidate&) const = default;
    };
    // Five candidates, whether or not they exist; empty for a home folder that is not absolute or "/".
    static std::vector<Candidate> candidates(const std::string& home);
    // The candidates where `root` keeps them: the five above in a Mac root; on a Linux host where
    // Debian's browsers keep their caches, as the privacy engines map their traces (Google
    // Chrome's and Chromium's folders in ~/.cache, and ~/.cache/mozilla/firefox with one folder
    // per Firefox profile).
    static std::vector<Candidate> candidates(const MacRoot& root, const std::string& home);
    // Whether `path` is one of the candidates of `home`, spelled as such and still one with the
    // links of both resolved inside `root` (an absolute path only).
    static bool isCandidate(const MacRoot& root, const std::string& home, const std::string& path);
};

}  // namespace corvane
