#pragma once
// Launch agents and daemons ("elementi in background"): listing the property lists of the four
// folders, disabling a user agent into the application's store and back, and removing items by
// moving them to the Trash (machine-wide ones with one administrator script).
//
// Where they live (LaunchItemsLayout):
//   - on a Mac and inside a Mac root: ~/Library/LaunchAgents ("Utente"), /Library/LaunchAgents
//     ("Sistema"), /Library/LaunchDaemons ("Daemon") and the store of disabled agents,
//     ~/Library/Application Support/Corvane/DisabledLaunchAgents ("Disabilitato"); launchd is
//     told through `launchctl bootout` and `bootstrap`;
//   - on a Linux host: systemd's units that start by itself (SystemdStartupItems): the user's
//     own in ~/.config/systemd/user ("Utente"), the rest of the user's manager ("Sistema"), the
//     machine's ("Daemon"), and the store ~/.local/share/Corvane/DisabledLaunchAgents; the label
//     is the unit's name and the program the first of its ExecStart= after its drop-ins;
//     `systemctl --user stop` and `start` stand for bootout and bootstrap, and a unit's links
//     move with it; units outside the user's own folder are only listed, never removed.
//
// Removal is guarded: every item must be a plain file (not a link, and its attributes readable)
// directly in one of the folders a removal may touch, checked for all items before anything
// changes. Then each item is acted on only as its scan found it (its RemovalAnchor: the folder
// reopened by its real path refusing links, the folder and the file compared with the scan's
// identities, the file moved by name from that folder): one that changed since the scan (another
// file, a link, a folder on the way swapped for a link) is refused and named, the others go on.
// Switching off and on act the same way, and a file swapped in between is put back. An agent
// stopped for a move that then fails is started again, or the error says it stays stopped.
//
// Machine-wide items go to the user's Trash through one administrator script. Root runs only
// root's own programs (PrivilegedTools): launchd's launchctl where this computer has one, and our
// corvane-trash-move, which proves each item again as root and moves it by descriptor, never
// replacing anything (PrivilegedTrashMove), so two items of the same name both survive.
// Every file is reached inside the Mac root. Stateless; blocking; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PrivilegedTrashMove.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/RemovalAnchor.h"
#include "Corvane/Privacy/SystemdUnitFolders.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

struct LaunchItemFolder {
    std::string path;    // host path
    std::string domain;  // "Utente", "Sistema", "Daemon", "Disabilitato"
    bool isEnabled = true;
    bool userControlled = false;  // disabled and enabled, removed directly
    bool machineWide = false;     // removed through the administrator script
    bool removable = true;        // false: only listed

    bool operator==(const LaunchItemFolder&) const = default;
};

struct LaunchItemsLayout {
    std::vector<LaunchItemFolder> folders;  // in scan order
    std::string store;                      // the disabled agents (host path)
    std::string userAgents;                 // where a re-enabled agent returns
    std::string extension;                  // of the listed files: "plist" (systemd: its unit types)
    bool systemd = false;
    SystemdPlaces places;                   // systemd's folders (systemd only)

    // The Mac's folders of `home` (a host path) under `root`.
    static LaunchItemsLayout mac(const std::string& home, const MacRoot& root);
    // systemd's folders of `places` (the host's, or a fixture laid out like one).
    static LaunchItemsLayout systemdUnits(const SystemdPlaces& places);
    // mac() inside a Mac root, systemdUnits() on the host.
    static LaunchItemsLayout forHome(const std::string& home, const MacRoot& root = MacRoot::current());

    // Whether a file of that extension (any letter case) is one the layout lists.
    bool listsExtension(std::string_view extension) const;
};

class LaunchItems {
public:
    static constexpr double kLaunchControlTimeLimit = 120;
    static constexpr double kRemovalTimeLimit = 600;
    static constexpr const char* kRemovalDomain = "Corvane.StartupRemoval";
    static constexpr const char* kRemovalFailure = "macOS non ha consentito la rimozione degli elementi in background.";
    static constexpr const char* kStoppedMessage =
        "{0} L’elemento è stato fermato e non è stato possibile riavviarlo: resterà fermo fino al prossimo accesso.";
    static constexpr const char* kLaunchControlToolPath = "/bin/launchctl";
    static constexpr const char* kSystemdToolPath = "/usr/bin/systemctl";

    // The guard's refusal of an item that is no startup item Corvane manages: kRemovalDomain,
    // code 1. A script that exits with status 1 carries the same domain and code, so a refusal
    // is known by this type, never by its code.
    class Unmanaged : public Error {
    public:
        explicit Unmanaged(const std::string& name);
        CORVANE_ERROR_BOILERPLATE(Unmanaged)
    };

    struct Dependencies {
        CommandRunnerFunction runner;  // must not be empty
        std::string home;              // host path
        MacRoot root = MacRoot::current();
        LaunchItemsLayout layout;
        std::uint32_t userID = 0;       // the real user id of the "gui/<uid>" domain
        std::string language;           // of the display names
    };

    explicit LaunchItems(Dependencies dependencies);

    // The items of the four folders, sorted by name (localised, case-insensitive, stable:
    // equal names keep folder order, then listing order), each anchored where it was found.
    // Never fails.
    std::vector<StartupItem> scan() const;
    // The same, with the folders that exist but could not be read (named, never skipped silently).
    StartupItemsReading read() const;
    // Disables (moves into the store) or re-enables (moves back) one user agent, and says what
    // happened: `unchanged` for any other item or one already in that state, `notStarted` when
    // the agent is back but the service manager's start failed, `notStopped` when it went into
    // the store but the service manager's stop failed. Throws RemovalAnchors::ChangedError for
    // an item that is no longer the scanned file, Unmanaged for one that was no plain file, fsx::SystemError of the folder creation or the move (EEXIST: a file of that name is
    // there already, and nothing was stopped), and kStoppedMessage's error when the agent was
    // stopped, its move failed and starting it again failed too.
    StartupSwitchOutcome setEnabled(const StartupItem& item, bool enabled, std::stop_token stop = {}) const;
    // Moves the reviewed items to the Trash (the integrity findings of launch items come here
    // too): what moved, what was already gone, and what was refused with its reason (changed
    // since the scan, or a failed move), in the order given. Throws Unmanaged for an item the
    // guard refuses (nothing changed), Cocoa userCancelled for a dismissed prompt,
    // AdministratorPrompt's Refused and TimedOut, CancellationError for a stop, kRemovalDomain
    // with the exit status for a failed script, and PrivilegedTools::Refused when
    // a program the script needs may not run as root (nothing changed).
    ReviewedRemovalResult remove(const std::vector<StartupItem>& items, std::stop_token stop = {}) const;

    // The guard: a plain file (not a link; unreadable attributes refuse) with the listed
    // extension in any letter case, directly inside a folder a removal may touch.
    bool isAllowedStartupPlist(const std::string& path) const;
    // Whether `path` names a file of the user's launch agents (by its folder and extension; the
    // disk is not looked at).
    bool isUserAgentPath(const std::string& path) const;

    // One machine-wide removal as root: when the item is still the reviewed one, launchd lets it
    // go (`launchControl`, the launchctl's command text; none where this computer has no
    // launchd; its failure ignored); then `mover` (corvane-trash-move's command text) proves it
    // again and moves it, printing the line of `request.tag`.
    static std::string privilegedStartupRemovalCommand(const PrivilegedTrashMove::Request& request,
                                                       const std::string& launchDomain, const std::string& mover,
                                                       const std::optional<std::string>& launchControl);

    // The record of one listed launchd property list (systemd units are listed by their own road).
    StartupItem item(const std::string& path, const LaunchItemFolder& folder) const;

private:
    // launchctl bootstrap (loading) or bootout of a user agent; systemctl --user enable or
    // disable --now of a user unit. The tool's exit status.
    int control(bool loading, const std::string& path, std::stop_token stop) const;
    // After `control(false, path)` and a move that failed with `failure`: the agent started
    // again when `path` still holds the anchored file; throws `failure` when it runs again, else
    // the error saying it stays stopped.
    [[noreturn]] void restartAfterFailedMove(const std::string& path, const RemovalAnchor& anchor, const Error& failure,
                                             std::stop_token stop) const;
    std::string launchDomain(const std::string& domain) const;
    // The folder of the layout holding `path` (by its standardised parent), or nullptr.
    const LaunchItemFolder* folderOf(const std::string& path) const;
    // The guard's refusal of one item, or nullopt.
    std::optional<Unmanaged> guardRefusal(const StartupItem& item) const;
    // The machine-wide items' script and what it did with each.
    void removeMachineWide(const std::vector<std::pair<const StartupItem*, const LaunchItemFolder*>>& items,
                           const TrashFolder& trash, ReviewedRemovalResult& result, std::stop_token stop) const;
    // What root's answer is checked against: the anchored file's name is absent from its proven
    // folder (an unreachable folder proves nothing); the anchored file lies at `destination`,
    // directly in the Trash.
    bool provenAbsent(const RemovalAnchor& anchor) const;
    static bool inTrash(const TrashFolder& trash, const std::string& destination, const RemovalAnchor& anchor);

    Dependencies d_;
};

}  // namespace corvane
