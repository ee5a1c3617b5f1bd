/*
 * Finds which known browsers are running and where they are installed. On the host, executables
 * are recognized by well-known Linux paths and file names. Under a mapped macOS root, each
 * executable's enclosing ".app" bundles are read for their CFBundleIdentifier, which is compared
 * with the fixed table. The table also supplies each browser's display name and the Applications
 * path derived from it.
 */
#include "Corvane/Applications/RunningBrowsers.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationPaths.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace {

// Info.plist files larger than 1 MiB are not read.
constexpr std::size_t kMaximumInfoBytes = std::size_t{1} << 20;

struct BrowserFacts {
    BrowserPrivacyBrowser browser;
    std::string_view displayName;
    std::string_view bundleIdentifier;
};

constexpr BrowserFacts kFacts[] = {
    {BrowserPrivacyBrowser::safari, "Safari", "com.apple.Safari"},
    {BrowserPrivacyBrowser::chrome, "Google Chrome", "com.google.Chrome"},
    {BrowserPrivacyBrowser::firefox, "Firefox", "org.mozilla.firefox"},
    {BrowserPrivacyBrowser::zen, "Zen", "app.zen-browser.zen"},
};

const BrowserFacts& facts(BrowserPrivacyBrowser browser) {
    for (const auto& entry : kFacts) {
        if (entry.browser == browser) return entry;
    }
    // A browser missing from the table falls back to the first entry.
    return kFacts[0];
}

// Matches a name ending in ".app" in any case, with at least one character before it. OR-ing with
// 0x20 folds ASCII capitals to lowercase, so "Zen.APP" matches but ".app" does not.
bool isBundleName(std::string_view name) {
    if (name.size() <= 4) return false;
    const std::string_view extension = name.substr(name.size() - 4);
    return extension.size() == 4 && extension[0] == '.' && (extension[1] | 0x20) == 'a' &&
           (extension[2] | 0x20) == 'p' && (extension[3] | 0x20) == 'p';
}

// The whole file inside the root, or nothing when it cannot be read or is too large.
std::optional<std::string> readInRoot(const MacRoot& root, const std::string& hostPath) {
    return inroot::readSmallFile(root, hostPath, kMaximumInfoBytes);
}

// The part of `path` below `folder` ("a/b" for "/f/a/b" under "/f"); nothing when outside.
std::optional<std::string> relativeBelow(const std::string& path, const std::string& folder) {
    // With "/" as the folder, only the leading slash is removed: "/a/b" gives "a/b", and "/" alone
    // gives nothing.
    if (folder == "/") return path.size() > 1 ? std::optional(path.substr(1)) : std::nullopt;
    if (!ApplicationPaths::isStrictlyUnder(path, folder)) return std::nullopt;
    // For example, "/f/a/b" under "/f" skips "/f/" and gives "a/b".
    return path.substr(folder.size() + 1);
}

}  // namespace

std::string_view RunningBrowsers::displayName(BrowserPrivacyBrowser browser) noexcept { return facts(browser).displayName; }

std::string_view RunningBrowsers::bundleIdentifier(BrowserPrivacyBrowser browser) noexcept {
    return facts(browser).bundleIdentifier;
}

RunningBrowsers::RunningBrowsers() : RunningBrowsers(std::nullopt, RunningApplications::standardProvider()) {}

RunningBrowsers::RunningBrowsers(std::optional<MacRoot> root, RunningApplications::Provider executables)
    : root_(std::move(root)), executables_(std::move(executables)) {}

std::set<BrowserPrivacyBrowser> RunningBrowsers::running() const {
    // Uses the injected root and provider when they were given, otherwise the current root and the
    // live process list.
    const MacRoot root = root_ ? *root_ : MacRoot::current();
    const std::vector<std::string> executables = executables_ ? executables_() : RunningApplications::executablePaths();
    return running(root, executables);
}

std::set<BrowserPrivacyBrowser> RunningBrowsers::running(const MacRoot& root, const std::vector<std::string>& executables) {
    std::set<BrowserPrivacyBrowser> found;
    if (root.isHost()) {
        for (const auto& executable : executables) {
            if (const auto browser = hostBrowser(executable)) found.insert(*browser);
        }
        return found;
    }
    for (const auto& executable : executables) {
        for (const auto& identifier : enclosingBundleIdentifiers(root, executable)) {
            for (const auto& entry : kFacts) {
                if (identifier == entry.bundleIdentifier) found.insert(entry.browser);
            }
        }
    }
    return found;
}

std::vector<std::string> RunningBrowsers::enclosingBundleIdentifiers(const MacRoot& root, const std::string& executable) {
    // The process list names executables by their real paths; the root folder may be spelled
    // through a link, so both of its spellings are tried.
    const std::string folder = root.folder();
    std::optional<std::string> relative = relativeBelow(executable, folder);
    if (!relative) relative = relativeBelow(executable, ApplicationPaths::resolvingSymlinks(folder));
    if (!relative) return {};
    std::vector<std::string> identifiers;
    std::string macPath;
    // The Mac-side path is rebuilt one component at a time. Each ".app" component along the way
    // has its Info.plist read through the root, and unreadable or unparsable ones are skipped.
    for (const auto& component : ApplicationPaths::components(*relative)) {
        macPath += "/" + component;
        if (!isBundleName(component)) continue;
        const auto info = readInRoot(root, root.path(macPath + "/Contents/Info.plist"));
        if (!info) continue;
        const auto plist = PropertyList::parse(*info);
        if (!plist) continue;
        if (auto identifier = plist->stringForKey("CFBundleIdentifier"); identifier && !identifier->empty()) {
            // Inserting at the front puts the innermost bundle first. For example,
            // "Safari.app/…/X.app/…" gives X's identifier first, then Safari's.
            identifiers.insert(identifiers.begin(), std::move(*identifier));
        }
    }
    return identifiers;
}

std::optional<std::string> RunningBrowsers::applicationPath(const MacRoot& root, BrowserPrivacyBrowser browser) {
    // The host has no bundles to inspect, so it never reports an application path.
    if (root.isHost()) return std::nullopt;
    std::vector<std::string> candidates{"/Applications/" + std::string(displayName(browser)) + ".app"};
    if (browser == BrowserPrivacyBrowser::safari) candidates.emplace_back("/System/Applications/Safari.app");
    for (const auto& candidate : candidates) {
        const auto info = readInRoot(root, root.path(candidate + "/Contents/Info.plist"));
        const auto plist = info ? PropertyList::parse(*info) : std::nullopt;
        // A candidate is accepted only when its Info.plist names exactly this browser's
        // identifier. It is returned as a host path mapped through the root.
        if (plist && plist->stringForKey("CFBundleIdentifier") == std::optional<std::string>(std::string(bundleIdentifier(browser)))) {
            return root.path(candidate);
        }
    }
    return std::nullopt;
}

std::optional<BrowserPrivacyBrowser> RunningBrowsers::hostBrowser(std::string_view executable) {
    // Chrome is recognized only by these two full paths, while Firefox and Zen are recognized by
    // file name in any folder.
    if (executable == "/opt/google/chrome/chrome" || executable == "/usr/lib/chromium/chromium") {
        return BrowserPrivacyBrowser::chrome;
    }
    const std::string name = ApplicationPaths::lastComponent(executable);
    if (name == "firefox-esr" || name == "firefox" || name == "firefox-bin") return BrowserPrivacyBrowser::firefox;
    if (name == "zen" || name == "zen-bin") return BrowserPrivacyBrowser::zen;
    return std::nullopt;
}

}  // namespace corvane
