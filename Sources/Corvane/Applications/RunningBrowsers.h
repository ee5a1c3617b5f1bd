#pragma once
// Which of the four browsers the privacy engines clean are running now: the stand-in for asking
// the workspace's running applications for a bundle identifier.
//
// - In a Mac root: a running executable (RunningApplications) that lies inside the root, inside
//   an application bundle whose Info.plist has exactly the browser's CFBundleIdentifier; every
//   enclosing bundle counts, so a helper inside the browser's bundle is the browser too.
//   Info.plist files are read inside the root (links resolve there), at most 1 MiB each.
// - On a Linux host: Debian's own executables of the browsers (Chrome or Chromium, Firefox or
//   Firefox ESR, Zen). Safari never runs there.
//
// The browsers' own profile locks stay the deletion's last check; this answers the question a
// screen and the model ask before anything starts. Stateless apart from the injected provider;
// any thread.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Applications/RunningApplications.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/PrivacyRecords.h"

namespace corvane {

class RunningBrowsers {
public:
    // The browsers' display names and the bundle identifiers of their applications.
    static std::string_view displayName(BrowserPrivacyBrowser browser) noexcept;
    static std::string_view bundleIdentifier(BrowserPrivacyBrowser browser) noexcept;

    // Over the current Mac root (read at each call) and the real process list.
    RunningBrowsers();
    // Over a fixed root (empty: the current one at each call) and the given executables.
    RunningBrowsers(std::optional<MacRoot> root, RunningApplications::Provider executables);

    // The browsers running now.
    std::set<BrowserPrivacyBrowser> running() const;
    bool isRunning(BrowserPrivacyBrowser browser) const { return running().contains(browser); }

    // The rule itself, for a root and a list of running executables (host paths).
    static std::set<BrowserPrivacyBrowser> running(const MacRoot& root, const std::vector<std::string>& executables);
    // The bundle identifiers of the application bundles (".app", any letter case) that hold
    // `executable` inside `root`, innermost first; empty outside the root.
    static std::vector<std::string> enclosingBundleIdentifiers(const MacRoot& root, const std::string& executable);
    // Where the browser's application is installed in `root` (the stand-in for asking the
    // workspace for the application with a bundle identifier): its usual bundle, when its
    // Info.plist names the browser's identifier; nothing on a host, whose browsers have none.
    static std::optional<std::string> applicationPath(const MacRoot& root, BrowserPrivacyBrowser browser);
    // On a host: the browser a Debian executable belongs to, if any.
    static std::optional<BrowserPrivacyBrowser> hostBrowser(std::string_view executable);

private:
    std::optional<MacRoot> root_;
    RunningApplications::Provider executables_;
};

}  // namespace corvane
