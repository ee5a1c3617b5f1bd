#pragma once
// What starts by itself on a Linux host, as launch items: systemd's units (SystemdUnitFolders)
// made into StartupItem records, and the switch of the user's own units.
//
// Listed: every unit of the user's manager and of the machine's that starts by itself (its
// timers, sockets and paths showing the program of the unit they start), and the user's own
// units (~/.config/systemd/user, "Utente") that could: those whose [Install] names where they
// belong, shown switched off while nothing links them. Units of the user's manager found
// elsewhere are "Sistema", the machine's "Daemon", the switched-off store's "Disabilitato".
//
// The switch keeps a unit and its links together, so the listing and the switch always agree:
// switching off stops the unit, moves its file into the store and the links that name it in
// ~/.config/systemd/user (its .wants/.requires/.upholds entries and Alias= links) into the
// store's hidden ".links/<unit>" folder, with their folders; switching on moves them back (or,
// for a unit that never had links, makes those its [Install] asks for, relative, as
// `systemctl enable` would) and starts it. A removed unit's links are deleted with it (links
// only: anything else found there stays). The user's manager is told through `tell`, and only
// after every check that can refuse has passed. Below the store and the user's unit folder
// every folder is opened without following a link: a links record swapped for a link refuses
// the switch and the removal (RemovalAnchors::ChangedError, worded as the other removal roads
// word it), and nothing outside is ever moved or deleted.
// Blocking; any thread; keeps no state between calls.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/SystemdUnitFolders.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

class SystemdStartupItems {
public:
    static constexpr const char* kLinksFolder = ".links";

    struct Dependencies {
        SystemdPlaces places;
        std::string userUnits;  // host path: the user's own units
        std::string store;      // host path: the switched-off units
        std::string language;   // of the display names
        MacRoot root;           // of the moves (host paths)
        // Every missing folder of a path made; a file moved without replacing anything (throw
        // fsx::SystemError).
        std::function<void(const std::string& folder)> makeFolders;
        std::function<void(const std::string& from, const std::string& to)> move;
        // The store's folder, reached as Corvane's own (OwnFiles.h), made when `create`; throws
        // fsx::SystemError when it cannot be had. Default: the store's path in the root.
        std::function<fsx::FD(bool create)> openStore;
        // Throws when the unit file at `path` may not be moved (no longer the file the list
        // showed); asked before the unit is stopped. Optional.
        std::function<void(const std::string& path)> prove;
        // The user's manager asked to "start" or "stop" a unit; its exit status (0: done).
        std::function<int(const std::string& verb, const std::string& unit)> tell;
    };

    explicit SystemdStartupItems(Dependencies dependencies);

    // The records, unsorted. Never fails.
    std::vector<StartupItem> items() const;
    // The same with the folders that exist but could not be listed (their units are missing).
    StartupItemsReading reading() const;
    // Switches one of the user's own units (or stored ones) off or on: `unchanged` when nothing
    // was done (any other item, or one already in that state); `notStopped` or `notStarted` with
    // the manager's exit status when the unit moved but the manager did not stop or start it.
    // Throws fsx::SystemError of the unit file's move (its links then stay where they were; the
    // unit is started again), or LaunchItems::kStoppedMessage's error when it could not be.
    StartupSwitchOutcome setEnabled(const StartupItem& item, bool enabled) const;
    // Removes the user's or stored unit at `path` through `trash`; after it succeeded the unit's
    // links are deleted.
    void remove(const std::string& path, const std::function<void()>& trash) const;

    // The extensions the listing and the removal guard take: service, socket, timer, path.
    static bool isUnitExtension(std::string_view extension);

private:
    StartupItem record(const SystemdUnit& unit, const char* domain, bool enabled) const;
    // The unit's links in ~/.config/systemd/user moved into its open kept-links folder.
    void storeLinks(const SystemdUnit& unit, int kept) const;
    // The links of an open kept-links folder moved back; false when it kept none.
    bool restoreLinks(int kept) const;
    void makeInstallLinks(const SystemdUnit& unit) const;

    Dependencies d_;
    MacRoot placesRoot_;  // of d_.places.root
};

}  // namespace corvane
