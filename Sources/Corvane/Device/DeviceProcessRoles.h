#pragma once
// What a running program is to the machine's session, for the quit rule of the process lists
// (DeviceProcessUsage::quitOffer). Judged from the executable as /proc gives it (links resolved):
//
// - The session's own machinery, by the executable's file name, wherever it lies and whoever runs
//   it: display servers (X, Xorg, Xwayland, Xvfb …), compositors and desktop shells (gnome-shell,
//   mutter, kwin_*, weston, sway …), service managers (systemd, also as `systemd --user`, init),
//   audio servers (pipewire*, pulseaudio, wireplumber), message buses (dbus-daemon, dbus-broker*),
//   display managers with their greeters and session helpers (gdm*, lightdm*, sddm*,
//   gnome-session*, xinit, login, sshd …). Quitting one ends the session or every application in
//   it, so it is `system` on any machine: a Mac root's processes are the host's too.
// - On a Linux host, an application: a program an installed desktop entry starts, or one below
//   the user's home folder; any other program is `otherProgram` (quit after a question).
//   The desktop entries are the "applications" folders of $XDG_DATA_HOME (else ~/.local/share)
//   and $XDG_DATA_DIRS (else /usr/local/share:/usr/share), subfolders included; an entry is
//   known by its desktop-file id (its path below the folder, "/" read as "-") from the first
//   folder that has it, so the user's copy replaces the machine's. Only what nobody but the user
//   and root can change counts (FolderTrust on each folder and file): an applications folder is
//   opened as named, below it no link is followed, and a file is read only as the very object
//   listed and judged; anything else starts no application. Files are read with the
//   startup section's DesktopEntry. An entry starts its program when it is a desktop file of an
//   application, neither Hidden= nor NoDisplay=, with an Exec= the rules accept; the program is
//   Exec='s first argument (after an `env` with its settings), looked up in $PATH when it names no
//   folder, its links resolved: Debian's /usr/bin/firefox-esr is /usr/lib/firefox-esr/firefox-esr.
//   An interpreter or launcher named there (a shell, python, perl, flatpak, xdg-open …) is no
//   application of its own, or every script it runs would be one.
// - Inside a Mac root nothing here but the session's machinery: the rule by the Mac's folders
//   decides (DeviceProcessIdentification reads it with the Mac spelling).
//
// Reads only. The entries read are kept while no folder or file of them changed (identity, size,
// modification and change times, looked at once a second at most), at most kMaximumEntries files
// of at most kMaximumEntryBytes each. Thread-safe; never throws.

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"

namespace corvane {

struct DesktopApplicationPrograms {
    static constexpr std::size_t kMaximumEntries = 4096;
    static constexpr std::size_t kMaximumEntryBytes = 1u << 20;
    static constexpr int kMaximumDepth = 4;  // subfolders below an applications folder

    struct Context {
        std::vector<std::string> folders;     // the applications folders, the user's first (host paths)
        std::vector<std::string> searchPath;  // $PATH, for an Exec= program without a folder

        // The folders of `home` ($XDG_DATA_HOME, $XDG_DATA_DIRS) and $PATH.
        static Context fromEnvironment(const std::string& home);
        bool operator==(const Context&) const = default;
    };

    // The programs the entries start (host paths, links resolved), read now.
    static std::set<std::string> read(const Context& context);
    // The same, read again only when a folder or a file of the entries changed; whether they did
    // is looked at no more often than `recheckAfter` (a snapshot judges a dozen rows at once).
    static constexpr std::chrono::milliseconds kRecheckInterval{1000};
    static std::set<std::string> current(const Context& context,
                                         std::chrono::milliseconds recheckAfter = kRecheckInterval);
    // The program an Exec= command line starts, resolved; nullopt for none, or an interpreter.
    static std::optional<std::string> program(const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& searchPath);
};

struct DeviceProcessRoles {
    // Whether the executable (its file name) is one of the session's own programs.
    static bool isSessionProgram(std::string_view executablePath);
    // Whether the executable (its file name) interprets or launches other programs.
    static bool isInterpreter(std::string_view executablePath);
    // On a Linux host: `system`, `application` (one of `applications`, or below `home`, which
    // counts only when it is a folder below "/"), else `otherProgram`.
    static DeviceProcessRole hostRole(const std::string& executable, const std::set<std::string>& applications,
                                      const std::string& home);
    // Under `root`: on the host, hostRole over the installed entries and the user's home; inside
    // a Mac root `system` for the session's programs, else nullopt.
    static std::optional<DeviceProcessRole> of(const std::string& executable, const MacRoot& root);
};

}  // namespace corvane
