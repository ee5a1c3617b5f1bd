#pragma once
// The programs an administrator script may run, and the one check they all pass.
//
// Root runs whatever the script names, so a program qualifies only on a secure path: a regular
// executable file owned by root that only root may write, every step to it kept by its folder
// (FolderTrust::keepsEntry: a folder owned by root and writable by root alone, or a sticky folder
// of root's such as /tmp holding an entry of root's; through a link, the same for the link's own
// folders and for every folder above its target), and nothing of it inside the Mac root being
// looked at (a Mac root is its user's folder, whatever its owner). A program that fails the check
// is refused with a `Refused` error that names it; nothing runs.
//
// Which program stands for a Mac tool (`find`):
//   1. a test's override (ToolPaths), checked like any other;
//   2. while a Mac root is looked at: our own stand-in of that name from the bundle's tools
//      folder (ToolPaths::macToolsFolder(), its kMacRootOnlyFolder first), told the Mac root's folder ("--mac-root DIR"), which
//      it reads and changes as data; else the host's program at that very path (/bin/mv);
//   3. on the host itself: the host's program at that path, else our stand-in of that name.
// The Mac root's own tools are never candidates: they belong to the Mac root's user.
//
// The check reads the file system through a view that tests may replace (setView).
// Thread-safe.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

class PrivilegedTools {
public:
    static constexpr const char* kErrorDomain = "Corvane.AdministratorPrompt";
    static constexpr const char* kInsecureMessage =
        "Corvane non esegue {0} come amministratore: il programma, o una cartella che lo contiene, può essere "
        "modificato da chi non è l’amministratore.";
    static constexpr const char* kInsideMacRootMessage =
        "Corvane non esegue {0} come amministratore: si trova nel Mac analizzato, che il suo proprietario può "
        "modificare.";
    static constexpr const char* kNotExecutableMessage =
        "Corvane non esegue {0} come amministratore: il file non è eseguibile.";
    static constexpr const char* kMissingMessage =
        "Corvane non esegue {0} come amministratore: a quel percorso non c’è un programma.";

    // Why a program may not run as root.
    enum class Failure {
        missing,        // nothing there, or no regular file (a folder, a link that leads nowhere)
        insecure,       // not root's alone: another owner, or writable by group or others, on the way
        insideMacRoot,  // in the Mac root being looked at
        notExecutable,  // root's own regular file, on a secure path, without an execute bit
    };

    // The refusal of a privileged step: code 2, a text in the current language that names the
    // program and the failure's own reason.
    class Refused : public Error {
    public:
        Refused(std::string path, Failure failure);
        const std::string& path() const noexcept { return path_; }
        Failure failure() const noexcept { return failure_; }
        CORVANE_ERROR_BOILERPLATE(Refused)

    private:
        std::string path_;
        Failure failure_;
    };

    // A program that passed the check.
    struct Program {
        std::string path;     // what root runs
        bool standIn = false;  // ours, from the bundle's tools folder
        std::string macRoot;  // the Mac root's folder our stand-in is told about; empty on the host
        // Whom that folder belongs to (ToolPaths::macRootOwner): our stand-in works on it only
        // while it still does.
        std::optional<std::uint32_t> macRootOwner;

        // How the script names it: `macPath` itself where it is the host's program at that path
        // (the Mac's own spelling), else the path single-quoted; our stand-in followed by
        // "--mac-root '<folder>' --mac-root-owner <uid>" while a Mac root is looked at.
        std::string commandText(std::string_view macPath) const;
        bool operator==(const Program&) const = default;
    };

    // The program root runs for `macToolPath` (see above); nullopt when none exists, so the step
    // cannot launch. Throws Refused when the one found fails the check.
    static std::optional<Program> find(std::string_view macToolPath);
    // Our own tool `name` from the bundle's tools folder (told the Mac root like a stand-in);
    // nullopt when the folder has none. Throws Refused when it fails the check.
    static std::optional<Program> own(std::string_view name);

    // The check alone, on an absolute path; nullopt when root may run it.
    static std::optional<Failure> check(const std::string& path);
    // The same for a program run by `trustedUser`, whose own files it may trust beside root's.
    static std::optional<Failure> check(const std::string& path, std::uint32_t trustedUser);

    // What the check reads: lstat of a path (nullopt when nothing is there) and the target of a
    // link. Tests replace it; a view with empty functions restores the real file system.
    struct View {
        std::function<std::optional<fsx::Stat>(const std::string& path)> lstat;
        std::function<std::optional<std::string>(const std::string& path)> readLink;
    };
    static void setView(View view);
    static View view();
    // The real file system's lstat, as the default view reads it.
    static std::optional<fsx::Stat> hostLstat(const std::string& path);
};

}  // namespace corvane
