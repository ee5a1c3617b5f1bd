// tccutil for a Mac folder (--mac-root): the privacy permissions its user granted live in
// Users/<user>/Library/Application Support/com.apple.TCC/TCC.db (the user who runs the tool, as
// the application names the home folder of a Mac folder), a SQLite database read and changed as
// data:
//   tccutil reset <Service> [<bundle id>]   deletes the "kTCCService<Service>" grants (of that
//                                           client only, when one is named) from its access table;
//                                           "Successfully reset <Service> approval status for …"
// The change is made by this computer's sqlite3 shell with our file layer loaded first
// (corvane-sqlite-guard.so beside the stand-ins): its working folder is the database's folder,
// reached below the Mac folder's descriptor, and the layer opens the database only as the regular
// file of that name there, runs none of its triggers and trusts none of its schema. The shell runs
// as the Mac folder's owner. The file itself must be a regular file of that owner before it starts.
// A service name that is not letters, or a client that is not a bundle identifier: status 70, as
// the Mac's tool answers an unknown service. This computer itself keeps no such database: 69.

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/SQLiteDotArgument.h"
#include "Corvane/Platform/ToolPaths.h"
#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"

namespace corvane::mactools {

namespace {

namespace P = PathUtilities;

constexpr const char* kDatabaseFolder = "Library/Application Support/com.apple.TCC";
constexpr const char* kDatabaseName = "TCC.db";
constexpr const char* kSQLiteTool = "/usr/bin/sqlite3";
constexpr const char* kGuardFile = "corvane-sqlite-guard.so";
constexpr const char* kGuardEntry = "corvane_sqlite_guard_init";
constexpr const char* kTccutilErrorDomain = "CorvaneMacTools.tccutil";

bool onlyLetters(const std::string& text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

bool isBundleIdentifier(const std::string& text) {
    if (text.empty() || text.size() > 255 || text.front() == '-') return false;
    for (const char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Our file layer: beside the stand-ins (the folder the application names, else this program's).
std::string guardPath() {
    std::string folder = ToolPaths::macToolsFolder();
    if (folder.empty()) {
        if (const auto self = P::realPath("/proc/self/exe")) folder = P::deletingLastPathComponent(*self);
    }
    return folder + "/" + kGuardFile;
}

struct ShellOutcome {
    int status = 1;
    std::string printed;
};

// sqlite3 started in `folder` (a descriptor), as `owner` when root runs this for another user,
// with `input` on its standard input; its output and errors together.
ShellOutcome runShell(const std::string& executable, int folder, std::uint32_t owner, const std::string& input) {
    std::optional<std::pair<gid_t, std::vector<gid_t>>> account;
    if (::geteuid() == 0 && owner != 0) {
        const passwd* entry = ::getpwuid(owner);
        if (entry == nullptr) throw Error(kTccutilErrorDomain, ENOENT, "the Mac folder's owner has no account on this computer");
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        if (::getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) count = 0;
        groups.resize(static_cast<std::size_t>(count));
        account.emplace(entry->pw_gid, std::move(groups));
    }
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) fsx::throwErrno("pipe2");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        fsx::throwErrno("pipe2");
    }
    const std::vector<std::string> words{executable, "-init", "/dev/null", "-bail", "-batch"};
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    char* environment[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LC_ALL=C"), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        if (::fchdir(folder) != 0) ::_exit(126);
        if (account) {
            if (::setgroups(account->second.size(), account->second.data()) != 0 || ::setgid(account->first) != 0 ||
                ::setuid(owner) != 0) {
                ::_exit(126);
            }
        }
        ::execve(argv[0], argv.data(), environment);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (child < 0) {
        ::close(in[1]);
        ::close(out[0]);
        fsx::throwErrno("fork");
    }
    // A few hundred bytes: the pipe takes them whole before the shell reads any.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    (void)fsx::writeAll(in[1], input);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ::close(in[1]);
    ShellOutcome outcome;
    char buffer[4096];
    while (true) {
        const ssize_t count = ::read(out[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        if (outcome.printed.size() < 65536) outcome.printed.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return outcome;
}

}  // namespace

int tccutil(ToolRun& run) {
    const auto& arguments = run.arguments;
    if (arguments.size() < 2 || arguments.size() > 3 || arguments[0] != "reset") {
        run.err += "Usage: tccutil reset SERVICE [BUNDLE_ID]\n";
        return 64;
    }
    const std::string& service = arguments[1];
    const std::string client = arguments.size() == 3 ? arguments[2] : std::string();
    if (!onlyLetters(service)) {
        run.err += "tccutil: Unknown service name " + service + "\n";
        return 70;
    }
    if (arguments.size() == 3 && !isBundleIdentifier(client)) {
        run.err += "tccutil: Failed to reset " + service + " approval status for " + client + "\n";
        return 70;
    }
    if (run.macRoot.empty()) {
        run.err += "tccutil: this computer keeps no privacy permission database\n";
        return 69;
    }
    try {
        const MacRootFolder root = openMacRootFolder(run);
        const std::string folderPath = "/Users/" + currentUserName() + "/" + kDatabaseFolder;
        // The database as data first: a regular file of the folder's owner, no link.
        const MacRootFile database = openMacRootFile(root, folderPath + "/" + kDatabaseName);
        const std::string guard = guardPath();
        const std::string shell = ToolPaths::resolve(kSQLiteTool);
        if (::access(guard.c_str(), R_OK) != 0 ) {
            throw Error(kTccutilErrorDomain, ENOENT, "our file layer for SQLite (" + std::string(kGuardFile) + ") is missing");
        }
        if (shell.empty() || shell.front() != '/' || ::access(shell.c_str(), X_OK) != 0) {
            throw Error(kTccutilErrorDomain, ENOENT, "this computer has no sqlite3 to change the database with");
        }
        // Values are letters, digits and ". _ -" only: quoted as SQL strings, nothing to escape.
        std::string where = "service='kTCCService" + service + "'";
        if (!client.empty()) where += " AND client='" + client + "'";
        const std::string input = ".load " + sqliteDotArgument(guard) + " " + kGuardEntry + "\n.open --nofollow 'file:" +
                                  std::string(kDatabaseName) + "?mode=rw'\nPRAGMA trusted_schema=OFF;\n" +
                                  "DELETE FROM access WHERE " + where + ";\n";
        const ShellOutcome outcome = runShell(shell, database.folder.get(), root.owner, input);
        if (outcome.status != 0) {
            run.err += "tccutil: Failed to reset " + service + " approval status for " +
                       (client.empty() ? std::string("all applications") : client) + "\n" + outcome.printed;
            return 70;
        }
        run.out += "Successfully reset " + service + " approval status for " +
                   (client.empty() ? std::string("all applications") : client) + "\n";
        return 0;
    } catch (const Error& error) {
        return macRootToolFailure(run, "tccutil", error);
    }
}

}  // namespace corvane::mactools
