#pragma once
// systemd's unit files read as systemd reads them, for the list of what starts by itself on a
// Linux host:
//   - the folders of a scope in systemd's order of precedence (system: the control, transient and
//     generated folders, /etc/systemd/system, /run/systemd/system, /usr/local/lib, /lib and
//     /usr/lib; user: ~/.config/systemd/user, $XDG_CONFIG_DIRS, /etc/systemd/user, the runtime
//     folders, ~/.local/share/systemd/user, $XDG_DATA_DIRS, /usr/local/lib and /usr/lib). The
//     first file of a name wins; an empty file or a link to /dev/null masks the name; a link to
//     a file of another name is an alias of that unit;
//   - a unit's text: its file, then its drop-ins (name.d/*.conf, its template's, its dashed
//     prefixes' and its type's folders in every folder, sorted by file name, a higher folder's
//     file of a name winning), each read as systemd's parser reads lines (comment lines, a
//     trailing backslash continuing the line);
//   - ExecStart= after the drop-ins (an empty assignment resets the list), split as systemd splits
//     a command line (quotes, C escapes, the prefixes "@-:+!", a lone ";" between commands);
//     a few specifiers (%%, %h, %n, %N, %p, %i, %I) are expanded in each word once it is
//     unquoted, others kept as written;
//   - timers, sockets and paths by the unit they start (Unit=, Service=, else the same name; a
//     socket with Accept=yes starts the template);
//   - whether a unit starts by itself: a link named after it (its name, an Alias= of it, or an
//     instance of it when it is a template) in a .wants, .requires or .upholds folder of a folder
//     where the administrator or the user configures (/etc/systemd/system, /etc/systemd/user,
//     ~/.config/systemd/user and every runtime folder: systemctl's "enabled"), or in any such
//     folder of the user's own (~/.config/systemd/user.control, ~/.local/share/systemd/user),
//     which the user's manager obeys as well. Links shipped under /usr and /lib are part of the
//     system (systemctl's "static") and not counted. Units of the generated and transient
//     folders are made at run time by other programs and are not listed.
// Reads only: every file is reached inside `root` (a folder laid out like a host in tests; an
// absolute link resolves inside it), whole and streamed: only the settings the listing reads are
// kept (up to maximumUnitBytes of what is not comment and maximumKeptBytes of kept settings, far
// above any real unit; a unit with a larger file is marked as such). Stateless apart from the
// folder listings taken at construction; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/StartupRecords.h"

namespace corvane {

enum class SystemdScope { system, user };

// Where one host keeps its units: the machine's folders under `root` and the user's.
struct SystemdPlaces {
    std::string root = "/";                // host folder of the machine's "/"
    std::string home;                      // host path
    std::string configHome;                // host path ($XDG_CONFIG_HOME, else home/.config)
    std::string dataHome;                  // host path ($XDG_DATA_HOME, else home/.local/share)
    std::vector<std::string> configDirs;   // machine paths ($XDG_CONFIG_DIRS, else /etc/xdg)
    std::vector<std::string> dataDirs;     // machine paths ($XDG_DATA_DIRS, else /usr/local/share, /usr/share)
    std::string runtimeDir;                // machine path ($XDG_RUNTIME_DIR); empty: none

    // The defaults of `home` (a host path inside `root`), no environment read.
    static SystemdPlaces standard(const std::string& home, const std::string& root = "/");
    // The defaults with the process's XDG variables (absolute values only, as systemd takes them).
    static SystemdPlaces fromEnvironment(const std::string& home);
    // The host path of a machine path.
    std::string hostPath(std::string_view machinePath) const;

    bool operator==(const SystemdPlaces&) const = default;
};

struct SystemdUnitFolder {
    std::string path;        // host path
    bool configures = false; // a link in its .wants/.requires/.upholds folders enables (systemctl's "enabled")
    bool generated = false;  // generator or transient output: its units are not listed
    bool usersOwn = false;   // the user's own: any link naming a unit there starts it

    bool operator==(const SystemdUnitFolder&) const = default;
};

// The folders of `scope`, highest precedence first.
std::vector<SystemdUnitFolder> systemdSearchFolders(const SystemdPlaces& places, SystemdScope scope);

// Unit names ("backup.service", "getty@.service", "getty@tty1.service").
namespace systemdName {
bool isValid(std::string_view name);
std::string_view type(std::string_view name);  // "service"; empty for an invalid name
bool isTemplate(std::string_view name);        // "getty@.service"
bool isInstance(std::string_view name);        // "getty@tty1.service"
std::string templateOf(std::string_view instance);  // "getty@.service"
std::string withInstance(std::string_view templateName, std::string_view instance);
// The kinds listed as starting by themselves: service, socket, timer, path.
bool isListedType(std::string_view type);
}  // namespace systemdName

// One file's assignments as systemd's parser reads them.
struct SystemdUnitText {
    struct Assignment {
        std::string section;  // without brackets
        std::string key;
        std::string value;
        bool operator==(const Assignment&) const = default;
    };
    // What is read of one file, comment and blank lines left out: systemd reads a unit whole, so
    // this is far above any real one.
    static constexpr std::size_t maximumUnitBytes = 64u << 20;
    // systemd's longest line (LONG_LINE_MAX), a continued line's whole included: a longer one
    // makes systemd refuse the file, and it gives no assignments.
    static constexpr std::size_t maximumLineBytes = 1048576;
    // What the assignments kept of one unit's files may cost (their characters and, for each
    // word a value splits into, a string's own size): far above any real unit's settings.
    static constexpr std::size_t maximumKeptBytes = 32u << 20;
    static std::vector<Assignment> assignments(std::string_view text);

    // Which assignments a reader keeps, by section and key.
    using Wanted = std::function<bool(std::string_view section, std::string_view key)>;
    // An open unit file read to its end in chunks of `chunkBytes`, parsed line by line as
    // assignments() parses a whole text, keeping only the assignments `wanted` asks for: time
    // goes with the file's size, memory with one line and what is kept. nullopt when it cannot be
    // read, or (`tooLarge` set) when more than maximumUnitBytes of it is meaningful or what is
    // kept, added to `kept` (shared by the files of one unit), passes maximumKeptBytes. A file
    // systemd refuses (an over-long line) gives no assignments.
    static std::optional<std::vector<Assignment>> read(int fd, const Wanted& wanted, bool& tooLarge, std::size_t& kept,
                                                       std::size_t chunkBytes = 65536);
    static std::optional<std::vector<Assignment>> read(int fd, const Wanted& wanted);
};

// An ExecStart= value split as systemd splits it: each command is the program then its arguments
// (an "@" prefix's argv[0] left out). nullopt for a value systemd refuses (an unterminated quote,
// an unknown escape, a command without a program).
struct SystemdCommandLine {
    static std::optional<std::vector<std::vector<std::string>>> commands(std::string_view value);
    // systemd's C unescaping of one word's escapes ("\n", "\x41", "\u00e8" …); nullopt for an
    // unknown or zero escape.
    static std::optional<std::string> unescaped(std::string_view text);
};

// The first ExecStart= program of one unit file's text alone; nullopt when it has none.
struct SystemdUnitReader {
    static constexpr std::size_t maximumUnitBytes = SystemdUnitText::maximumUnitBytes;
    static std::optional<std::string> program(std::string_view unit);
};

struct SystemdUnit {
    std::string name;
    std::string path;         // the file systemd loads (host path)
    std::size_t folder = 0;   // the search folder where its name was found
    bool enabled = false;     // starts by itself (see above)
    bool installable = false; // its [Install] names a WantedBy=, RequiredBy=, UpheldBy= or Alias=
    std::vector<std::string> aliases;
    std::vector<std::string> wantedBy;
    std::vector<std::string> requiredBy;
    std::vector<std::string> upheldBy;
    std::optional<std::string> defaultInstance;
    std::optional<std::string> starts;                // a timer's, socket's or path's unit
    std::vector<std::vector<std::string>> commands;   // ExecStart= of the service (or of the one it starts)
    // A file of it (its own, a drop-in, or one of the unit it starts) was over maximumUnitBytes
    // and not read, so the fields above may miss what systemd, which reads it whole, makes of it.
    bool tooLargeToRead = false;

    bool operator==(const SystemdUnit&) const = default;
};

class SystemdUnitFolders {
public:
    // Lists the folders of `scope` once; files are read when asked for.
    SystemdUnitFolders(SystemdPlaces places, SystemdScope scope);

    const std::vector<SystemdUnitFolder>& folders() const noexcept { return folders_; }
    // The service, socket, timer and path units of the folders, each name once (where it wins),
    // without masked names, aliases, generated units and names whose file cannot be read; in
    // folder order, then by name.
    std::vector<SystemdUnit> units() const;
    // The file at `path` read as the unit `name` with its drop-ins from the folders (a unit kept
    // outside them).
    SystemdUnit unitAt(const std::string& name, const std::string& path) const;
    // The names of the links in `folder`'s .wants/.requires/.upholds folders and its own links
    // that name `unit` (see above), as paths relative to `folder`.
    std::vector<std::string> linksNaming(const SystemdUnit& unit, std::size_t folder) const;
    // The folders (and their .wants/.requires/.upholds folders) that exist but could not be
    // listed, in folder order: what they hold is missing from units().
    const std::vector<UnreadStartupFolder>& unreadFolders() const noexcept { return unread_; }

private:
    struct Entry {
        enum class Kind { file, link, folder, other } kind = Kind::other;
        std::int64_t size = 0;
        std::string target;  // a link's text
    };
    struct Listing {
        std::map<std::string, Entry> entries;
        // link name -> the subfolders (".wants" …) holding a link of that name
        std::multimap<std::string, std::string> pulling;
    };

    // The assignments of the file that the listing reads; nullopt when it cannot be read.
    // `tooLarge` is set (never cleared) for a file over the bounds; `kept` counts what the
    // unit's files keep.
    std::optional<std::vector<SystemdUnitText::Assignment>> read(const std::string& hostPath, bool& tooLarge,
                                                                 std::size_t& kept) const;
    std::optional<std::size_t> winningFolder(const std::string& name) const;
    // The file behind `name` in folder `index`: nullopt for a mask, an alias or an unreadable link.
    std::optional<std::string> unitFile(const std::string& name, std::size_t index) const;
    std::vector<std::string> dropIns(const std::string& name, bool forTheManager) const;
    void load(SystemdUnit& unit, bool withTrigger) const;
    bool startsByItself(const SystemdUnit& unit) const;

    SystemdPlaces places_;
    MacRoot root_;  // of places_.root
    SystemdScope scope_;
    std::vector<SystemdUnitFolder> folders_;
    std::vector<Listing> listings_;
    std::vector<UnreadStartupFolder> unread_;
};

}  // namespace corvane
