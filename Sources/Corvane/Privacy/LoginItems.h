#pragma once
// Login items: what opens when the user logs in. Two sources are merged into one list of
// LoginItem records:
//   - the shared login list (SharedLoginList), read without any prompt;
//   - when asked for, the system's background-task records as `sfltool dumpbtm` prints them
//     (run again behind the administrator prompt when it fails without: then as root's own
//     program, the host's sfltool or our stand-in reading a Mac root's records as data, never
//     the one the Mac root holds; PrivilegedTools); on a Linux host the machine's XDG autostart
//     entries (/etc/xdg/autostart, XdgAutostart::backgroundRecords) are written in that format
//     instead (hostBackgroundRecords), so the same parser reads them.
// The merge keys items by their lower-cased standardised path; a background record wins over a
// shared-list entry. Removal takes entries off the shared list first, then asks System Events
// (AppleScript run by osascript) to delete the rest, matched by path only — never by name, so
// another item that merely shares a display name is never deleted. Without an osascript (a
// Linux host, a Mac root without the tool) the script is read back in process and done on the
// shared login list, as System Events would: background records it cannot reach stay and are
// reported as still registered. Applications themselves are never touched.
// Paths in records are host paths (a Mac root's Mac paths mapped into it).
// Stateless between calls; blocking; any thread.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/LoginItemsSharedList.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

class LoginItems {
public:
    static constexpr const char* kDumpToolPath = "/usr/bin/sfltool";
    static constexpr const char* kScriptToolPath = "/usr/bin/osascript";
    static constexpr double kDumpTimeLimit = 45;
    static constexpr double kPromptTimeLimit = 120;
    static constexpr const char* kReadingDomain = "Corvane.LoginItems";
    static constexpr const char* kReadingFailure = "macOS non ha consentito la lettura degli elementi di login.";
    static constexpr const char* kRemovalDomain = "Corvane.LoginItemRemoval";
    static constexpr const char* kRemovalFailure = "macOS non ha consentito la rimozione degli elementi di login.";

    struct Dependencies {
        CommandRunnerFunction runner;  // must not be empty
        MacRoot root = MacRoot::current();
        // Opens the shared login list; null opens nothing (no items, no removals).
        std::function<std::unique_ptr<SharedLoginList>()> sharedList;
        // The background records in the dump's format, when they come from the host rather than
        // from `sfltool`, adding the folders of records it could not list to `unread`; empty: run
        // the tool.
        std::function<std::string(std::vector<UnreadStartupFolder>& unread)> hostBackgroundRecords;
        std::string language;
    };

    // The standard sources of `home` (a host path) under `root` (see the list headers).
    static Dependencies standard(CommandRunnerFunction runner, const std::string& home, const MacRoot& root,
                                 std::string language);

    // One reading: the items, and the folders that exist but could not be listed.
    using Reading = LoginItemsReading;

    explicit LoginItems(Dependencies dependencies);

    // The merged, sorted items; with false only the shared list (no process, no prompt).
    // Throws Cocoa userCancelled for a dismissed prompt, AdministratorPrompt's Refused and
    // TimedOut, CancellationError for a stop, kReadingDomain with the exit status when both dump
    // runs fail.
    std::vector<LoginItem> scan(bool requestingAuthorization, std::stop_token stop = {}) const;
    // The same, with the folders that could not be listed. Throws as scan().
    Reading read(bool requestingAuthorization, std::stop_token stop = {}) const;
    // Removes the items (see above). Throws as `scan` does, or kRemovalDomain with the exit
    // status when the script fails (the shared-list removals stay done).
    LoginItemRemovalResult remove(const std::vector<LoginItem>& items, std::stop_token stop = {}) const;

    // ---- The texts (pure) ----

    // The login items a dump describes (paths as the dump names them).
    static std::vector<LoginItem> loginItems(std::string_view dump);
    // The local path a record's "URL" value names.
    static std::optional<std::string> filePath(std::string_view url);
    // Merged by lower-cased standardised path, then sorted by name (stable; localised,
    // case-insensitive); merging stops at a stop request.
    static std::vector<LoginItem> merged(const std::vector<LoginItem>& items, std::stop_token stop = {});
    // The System Events script that deletes, for each item, the first login item with its path
    // and returns the indexes of the deleted ones joined by "|".
    static std::string loginRemovalAppleScript(const std::vector<LoginItem>& items);
    // The (index, path) targets of such a script; nullopt for any other text.
    static std::optional<std::vector<std::pair<int, std::string>>> loginRemovalTargets(std::string_view script);
    // The distinct indexes in [0, count) of the script's output ("0|2").
    static std::vector<int> removedIndexes(std::string_view output, std::size_t count);

private:
    std::vector<LoginItem> sharedListItems(std::vector<UnreadStartupFolder>& unread) const;
    std::set<std::string> removeFromSharedList(const std::vector<LoginItem>& items) const;
    CommandResult runRemovalScript(const std::string& script, std::stop_token stop) const;

    Dependencies d_;
};

}  // namespace corvane
