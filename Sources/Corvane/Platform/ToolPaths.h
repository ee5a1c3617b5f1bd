#pragma once
// System tools are named by their macOS path ("/usr/sbin/diskutil") and resolved here:
//   1. an override injected by tests (fake scripts);
//   2. the tool inside the current Mac root (stand-ins of the demo Mac), when executable and the
//      process's user owns that Mac root (see below);
//   3. our own stand-in of that name (CorvaneMacTools, answering from /proc, /sys and the
//      system services: vm_stat, pmset, ps …), when the stand-in folder has it;
//   4. the host's tool at that same path (du, find, sqlite3 …), when executable;
//   5. otherwise the Mac path itself, which fails to launch (status -1): the feature shows
//      its unavailable state.
// The stand-in folder is Corvane.app/Contents/Library/Tools beside the running application,
// or the one set with setMacToolsFolder (test programs, which run outside the bundle).
//
// A Mac root is its owner's (the owner of its folder as opened at start, see MacRoot): a program
// inside it runs only as that owner, and only when it, every folder from "/" down to it and the
// Mac root itself (still the folder opened at start) can be changed by nobody but the owner and
// root (theirs, no group or other write; a sticky folder above the Mac root also does); a link on
// the way is the owner's and resolves inside the Mac root, and what runs is the path with none. A
// program of the owner's that others could change is passed over as for another user. A process
// of any other user, root included, runs for it only our stand-in or the host's tool, and only
// one that passes the secure-path check of administrator steps (PrivilegedTools) with the
// process's own user trusted beside root; where neither does, the step is refused with a
// text that says so (`Located::refusal`), and every runner refuses such a program (`refusal`).
// Thread-safe.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class ToolPaths {
public:
    static constexpr const char* kRefusedMessage =
        "Corvane non esegue {0} per il Mac analizzato: i suoi programmi appartengono al suo proprietario e nessun "
        "programma sicuro di questo computer lo sostituisce.";

    // What runs for a Mac tool.
    struct Located {
        std::string path;  // what to run; the Mac path itself when nothing may
        // Put before the tool's own arguments: our stand-in told the Mac root it works for
        // ("--mac-root DIR --mac-root-owner UID") when it stands in for a Mac root's program.
        std::vector<std::string> leadingArguments;
        // Set when nothing may run for the current Mac root: the text the step shows.
        std::optional<std::string> refusal;

        bool operator==(const Located&) const = default;
    };

    static Located locate(std::string_view macToolPath);
    // locate(…).path.
    static std::string resolve(std::string_view macToolPath);

    // The refusal text when `executable` may not run for the current Mac root (see above); nullopt
    // when it may. A test's override always may.
    static std::optional<std::string> refusal(const std::string& executable);

    // What a runner starts for `executable`, decided right before it starts it: `path` is the
    // program itself, or for a program of the Mac root its path with no link on it (the owner's
    // links inside the Mac root resolved there), walked just now from "/" and found as described
    // above; empty when the Mac root has nothing there to start (then nothing starts, and no
    // refusal is given). The descriptor is not run: the Mac's tools find their folder from their
    // own path. `refusal` as refusal().
    struct Launch {
        std::string path;
        std::optional<std::string> refusal;
    };
    static Launch launchable(const std::string& executable);

    // Whether the process's user may run the current Mac root's own programs: the host, or a Mac
    // root it owns.
    static bool runsMacRootPrograms();
    // The owner of the current Mac root's folder as opened at start (a folder swapped later does
    // not change whom it belongs to); nullopt on the host or when it could not be opened.
    static std::optional<std::uint32_t> macRootOwner();
    // "--mac-root DIR --mac-root-owner UID" for our stand-ins (DIR: the resolved path of the
    // folder opened at start); empty on the host.
    static std::vector<std::string> macRootArguments();

    // The user the rules above are decided for: the effective uid, or the one a test injects.
    static std::uint32_t processUser();
    static void setProcessUser(std::optional<std::uint32_t> uid);

    static void setOverride(const std::string& macToolPath, const std::string& hostPath);
    static void removeOverride(const std::string& macToolPath);
    static void clearOverrides();
    static std::map<std::string, std::string> overrides();

    // The folder of our stand-in tools (one link per tool name); empty: the bundle's own, none
    // when not running from a bundle.
    static void setMacToolsFolder(const std::string& folder);
    static std::string macToolsFolder();
};

// Sets overrides for the lifetime of a scope and restores the previous table (tests).
class ScopedToolOverrides {
public:
    explicit ScopedToolOverrides(const std::map<std::string, std::string>& tools);
    ~ScopedToolOverrides();
    ScopedToolOverrides(const ScopedToolOverrides&) = delete;
    ScopedToolOverrides& operator=(const ScopedToolOverrides&) = delete;

private:
    std::map<std::string, std::string> previous_;
};

// Decides the Mac-root rule for `uid` for the lifetime of a scope (tests, which run as root).
class ScopedProcessUser {
public:
    explicit ScopedProcessUser(std::uint32_t uid);
    ~ScopedProcessUser();
    ScopedProcessUser(const ScopedProcessUser&) = delete;
    ScopedProcessUser& operator=(const ScopedProcessUser&) = delete;

private:
    std::optional<std::uint32_t> previous_;
};

}  // namespace corvane
