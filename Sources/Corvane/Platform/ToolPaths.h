#pragma once
// System tools are named by their macOS path ("/usr/sbin/diskutil") and resolved here:
//   1. an override injected by tests (fake scripts);
//   2. our own stand-in of that name (CorvaneMacTools …, answering from /proc, /sys and the
//      system services, and from the Mac root's files read as data), when the stand-in folder
//      has it (while a Mac root is looked at, first its kMacRootOnlyFolder); while a Mac root is
//      looked at it is told which ("--mac-root DIR --mac-root-owner UID"), whoever runs;
//   3. the host's tool at that same path (du, find, sqlite3 …), which knows nothing of the Mac
//      root;
//   4. otherwise the Mac path itself, which fails to launch (status -1): the feature shows
//      its unavailable state.
// The stand-in folder is Corvane.app/Contents/Library/Tools beside the running application,
// or the one set with setMacToolsFolder (test programs, which run outside the bundle).
//
// A Mac root is data: no runner ever starts a program that lies in it (its path in the Mac root
// under either spelling of its folder, or a link leading into it), whoever runs Corvane and
// whatever the owners on its files say; such a run is refused with a text that says so
// (`refusal`: Italian with its values filled in, looked up when shown). A process that does not own the Mac root (root included) runs for it only a
// stand-in or host tool that passes the secure-path check of administrator steps
// (PrivilegedTools) with the process's own user trusted beside root; else the step is refused
// (`Located::refusal`). A test's override always runs.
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
        "Corvane non esegue {0} per il Mac analizzato: nessun programma sicuro di questo computer lo sostituisce.";
    static constexpr const char* kInsideMacRootMessage =
        "Corvane non esegue {0}: si trova nel Mac analizzato, i cui file sono per Corvane solo dati.";

    // The subfolder of the stand-in folder whose tools answer only from a Mac root's data (this
    // computer has no counterpart of them): consulted only while a Mac root is looked at.
    static constexpr const char* kMacRootOnlyFolder = "MacRoot";

    // What runs for a Mac tool.
    struct Located {
        std::string path;  // what to run; the Mac path itself when nothing may
        // Put before the tool's own arguments: our stand-in told the Mac root it reads
        // ("--mac-root DIR --mac-root-owner UID") while one is looked at.
        std::vector<std::string> leadingArguments;
        // Set when nothing may run for the current Mac root: the text the step shows.
        std::optional<std::string> refusal;

        bool operator==(const Located&) const = default;
    };

    static Located locate(std::string_view macToolPath);
    // locate(…).path.
    static std::string resolve(std::string_view macToolPath);

    // The refusal text when `executable` may not run for the current Mac root (see above); nullopt
    // when it may. A test's override always may. Runners ask right before they start a program.
    static std::optional<std::string> refusal(const std::string& executable);

    // The arguments to start `executable` with: when it is one of our stand-ins (a link of the
    // stand-in folder or its kMacRootOnlyFolder) and a Mac root is looked at, macRootArguments()
    // before `arguments` unless they already begin with "--mac-root"; else `arguments`. Every
    // runner applies it, so a stand-in always reads the Mac root, however its path was found.
    static std::vector<std::string> argumentsFor(const std::string& executable, std::vector<std::string> arguments);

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
