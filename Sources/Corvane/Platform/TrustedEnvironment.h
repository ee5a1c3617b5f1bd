#pragma once
// The environment names places the process reads settings and code from and programs it starts:
// $HOME and the XDG folders (Qt, fontconfig, xdg-open, Corvane's own files), fontconfig's and
// Qt's folders, the search path. Root started with another user's environment (sudo -E, a sudo
// that keeps HOME, su without "-") would obey her: read her settings, make the folders she
// names, load her modules, run her programs. So each such name is taken only when nobody but
// the effective user and root can change what it names: every folder on the way, as the kernel
// resolves the path (links included, each link's folder and target too), and what it names at
// the end pass FolderTrust for that user. A root-owned sticky folder such as /tmp is passed
// through to an entry of the user or root, which nobody else may rename or remove there; a
// missing part passes where its folder does (only the user or root could make it).
//
// A file's bare name counts as the working folder's, which may be hers, unless its reader looks
// it up in folders judged here (fontconfig's configuration, the codesign verifier on the search
// path). A name that fails is not used: $HOME becomes the password database's home, a list keeps
// its other entries (the search path, left with none, becomes the system's), anything else is
// removed, so the library or program that reads it takes its default, below the trusted home.
// A user running Corvane with her own environment keeps all of it; so does root with its own.
// Decided once, first thing in main, before any thread starts or anything reads the
// environment; what Corvane itself and every child it starts read afterwards is the result.
//
// The D-Bus addresses are judged too (the system's, the session's and the accessibility bus's;
// the input method's address file as a file): one may name a program to start ("unixexec:"), and
// what answers on a bus is believed; each must be a Unix socket that the user or root listens on
// (asked of the socket, SO_PEERCRED), else the system bus is the system's socket, the
// accessibility bus the one the session bus names, and there is no session bus. With no session
// bus named but a display, libdbus would ask the display for one (and a display's answer may name
// a program): unless the runtime folder's "bus" passes, there is none.
//
// The window is shown on the session's display and driven from it only, whoever's environment it
// is: a platform that serves it on the network or draws it on a device (QT_QPA_PLATFORM=vnc,
// linuxfb, eglfs) is dropped, and so are Qt's generic input plugins (tuiotouch takes touches from
// the network).
//
// Judged alike: the time zone file (TZ), OpenSSL's configuration and module folders, the sound
// stack's plugins, settings and servers (GStreamer, ALSA, PulseAudio, PipeWire), the dynamic
// loader's variables for the programs started (this process had them applied before main), the
// graphics stack's drivers, and below each XDG_DATA_DIRS and XDG_CONFIG_DIRS folder the
// subfolders readers take entries from (applications, autostart …).
//
// Root keeps nothing else: of the variables not judged here, only plain names that name no file,
// folder, module, program or server stay (the display and session the window is shown in,
// DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, SESSION_MANAGER, whose owner sees and drives the window
// whatever Corvane does; names looked up in the folders judged here, QT_QPA_PLATFORMTHEME,
// QT_STYLE_OVERRIDE, XDG_CURRENT_DESKTOP; scale factors, the terminal's name, the user's name).
// Every other is removed without a word: a library may read it in ways not listed here. Another
// user keeps the variables not judged here: hers are her own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/FolderTrust.h"

namespace corvane {

struct TrustedEnvironment {
    // A variable as the process has it from now on: `value` nullopt when it is removed.
    struct Change {
        std::string variable;
        std::optional<std::string> value;
        // False for a name the environment did not hold, set so that nothing is launched from
        // elsewhere (the session bus, see below); the terminal is not told of it.
        bool named = true;
        bool operator==(const Change&) const = default;
    };
    using Variables = std::map<std::string, std::string>;

    // What `path` (absolute) must name at the end of the way (FolderTrust::way).
    using Target = FolderTrust::Target;
    // Whether nobody but `uid` and root can change what `path` names or where it leads.
    static bool isTrusted(const std::string& path, std::uint32_t uid, Target target);

    // The changes that make `environment` hold only names `uid` can trust; `passwordHome`: the
    // user's home in the password database. Empty when nothing needs changing.
    static std::vector<Change> changesFor(const Variables& environment, std::uint32_t uid,
                                          const std::string& passwordHome);
    // changesFor this process's environment and effective user, applied (setenv, unsetenv).
    // Before any other thread runs.
    static std::vector<Change> applyToProcess();
    // What the terminal is told of `changes` (a catalogue text), "" when none is named.
    static std::string notice(const std::vector<Change>& changes, const std::string& language);
};

}  // namespace corvane
