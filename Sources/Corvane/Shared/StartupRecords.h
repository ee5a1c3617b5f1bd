#pragma once
// What starts automatically: launchd property lists (launch agents and daemons) and login items.
// Plain values made by the startup engines and published by the model.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/RawValueTable.h"
#include "Corvane/Shared/RemovalAnchor.h"
#include "Corvane/Shared/StatusOutcome.h"

namespace corvane {

// What a row says of a startup file larger than its scan reads (Italian, a localisation key):
// its command is unknown, though its starter reads it whole and may still start it.
inline constexpr const char* kStartupFileTooLargeNote = "File troppo grande da leggere: potrebbe comunque avviarsi";

struct StartupItem {
    std::string path;    // the property list's path; identity
    std::string domain;  // where it lives, as the scanner names it
    std::string label;   // the job label, possibly empty
    std::optional<std::string> program;
    bool isEnabled = true;
    std::optional<std::string> originalPath;      // where a disabled user agent came from
    std::optional<std::string> presentationName;  // display name from the owning application
    std::optional<bool> declaredDisabled;         // the property list's own flag, when it has one
    // The file (for a systemd unit: its file, a drop-in, or those of the unit it starts) is larger
    // than the scan reads, so what it runs is not known, though it may still start.
    bool tooLargeToRead = false;
    // Where the scan found the file; a removal or switch acts on that very file or refuses.
    std::optional<RemovalAnchor> anchor;
    // What it runs, each command as its program then its arguments, where the scan reads more
    // than the file at `path` says: a systemd unit's ExecStart= after its drop-ins (a timer's,
    // socket's or path's: those of the unit it starts). Empty otherwise.
    std::vector<std::vector<std::string>> commands;

    const std::string& id() const noexcept { return path; }
    // presentationName when present; else a non-empty label; else the file name of `path`
    // without its extension.
    std::string name() const;

    bool operator==(const StartupItem&) const = default;
};

// A folder where startup items live that could not be read: its path and the system's error
// number. A folder that does not exist is not one of these (it holds nothing).
struct UnreadStartupFolder {
    std::string path;
    int error = 0;

    bool operator==(const UnreadStartupFolder&) const = default;
};

// One reading of the launch items: what was listed, and the folders left out (so an empty or
// short list is told apart from one that could not be read whole).
struct StartupItemsReading {
    std::vector<StartupItem> items;
    std::vector<UnreadStartupFolder> unreadFolders;

    bool operator==(const StartupItemsReading&) const = default;
};

// What switching one launch agent off or on did: it moved (`switched`); nothing moved because it
// is no item Corvane switches, is in that state already or no longer lies where its record says
// (`unchanged`); it is back among the agents but the service manager did not start it
// (`notStarted`, with the manager's exit status), so it runs from the next login; or it was
// moved into the store but the service manager did not stop it (`notStopped`, with the exit
// status), so it runs until the next login.
struct StartupSwitchOutcome {
    enum class Kind { switched, unchanged, notStarted, notStopped };
    Kind kind = Kind::switched;
    int serviceStatus = 0;

    bool operator==(const StartupSwitchOutcome&) const = default;
};

// How the last reading of the login items ended: none before the first; `failed` (or `stopped`,
// `cancelled`) with the reason as the user reads it, so an empty list is not taken for "none";
// `partial` with the folders it could not list, whose items are missing from the list.
struct LoginItemsReadingState {
    std::optional<StatusOutcome> outcome;
    std::string reason;
    std::vector<UnreadStartupFolder> unreadFolders;

    bool operator==(const LoginItemsReadingState&) const = default;
};

struct LoginItem {
    enum class Source {
        backgroundTaskManagement,  // read from the system's background task records
        sharedFileList,            // read from the session's login list
    };

    std::string identifier;
    std::string name;
    std::optional<std::string> developer;
    std::string path;
    bool isEnabled = true;
    Source source = Source::backgroundTaskManagement;

    // identifier, "|" and path: one identifier at two paths gives two items.
    std::string id() const;
    // For a path ending in ".app": the identifier in that bundle's Info.plist, read from disk on
    // every call (any thread). nullopt for other paths, an unreadable bundle or no identifier.
    std::optional<std::string> bundleIdentifier() const;

    bool operator==(const LoginItem&) const = default;
};

// One reading of the login items: what was listed, and the folders of entries that exist but
// could not be listed (their items are missing, so the list is partial rather than whole).
struct LoginItemsReading {
    std::vector<LoginItem> items;
    std::vector<UnreadStartupFolder> unreadFolders;

    bool operator==(const LoginItemsReading&) const = default;
};

// What a removal of login items did.
struct LoginItemRemovalResult {
    std::set<std::string> removedIDs;         // ids of the items removed, by either means
    std::vector<std::string> unremovedNames;  // names of the requested items still registered, in request order

    bool operator==(const LoginItemRemovalResult&) const = default;
};

std::string_view toString(LoginItem::Source source) noexcept;
std::optional<LoginItem::Source> loginItemSourceFromString(std::string_view raw) noexcept;

// The last component of a path without its extension ("/a/b.plist" -> "b"; ".hidden" stays).
std::string fileNameWithoutExtension(std::string_view path);

}  // namespace corvane
