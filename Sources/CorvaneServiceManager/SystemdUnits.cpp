/*
 * Turns a job into a pair of systemd unit texts, a socket unit and the service it starts, and
 * installs or removes them under the unit folder. install builds both texts before it touches the
 * disk, so a bad label or a refused value throws with nothing written. It then writes the service
 * and the socket, reloads systemd and enables the socket. remove stops and disables the units,
 * tolerating failure, then deletes both files and reloads. quoted is the single escaping rule that
 * every free-form value passes through.
 */
#include "CorvaneServiceManager/SystemdUnits.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/Error.h"
#include "CorvaneServiceManager/ServiceFiles.h"

namespace corvane::SystemdUnits {

namespace {

// Every failure raised in this file carries code 3 in this domain.
Error unitError(const std::string& why) { return Error("Corvane.ServiceManagement", 3, why); }

void systemctlOrThrow(const std::vector<std::string>& arguments) {
    const int status = serviceFiles::runProgram(systemctl, arguments);
    if (status != 0) {
        std::string command = "systemctl";
        // The message repeats the full command line, e.g. "systemctl enable --now app.socket
        // failed with status 1".
        for (const auto& argument : arguments) command += " " + argument;
        throw unitError(command + " failed with status " + std::to_string(status));
    }
}

}  // namespace

bool hostRunsSystemd() {
    struct stat info {};
    // lstat does not follow links, so only a real directory at this path counts, not a symbolic
    // link to one.
    return ::lstat("/run/systemd/system", &info) == 0 && S_ISDIR(info.st_mode);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // A newline or other control byte would break the value's line in the unit file, so it is
        // refused rather than escaped.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) throw unitError("control character in a unit value");
        if (c == '\\' || c == '"') out.push_back('\\');
        // "%" is systemd's specifier sign, so it is doubled; e.g. a"b%c becomes "a\"b%%c".
        if (c == '%') out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string socketUnit(const ServiceJob& job, const std::string& socket) {
    // The label is pasted unquoted into keys and file names, so it must pass isServiceName first.
    if (!isServiceName(job.label)) throw unitError("bad label");
    return "[Unit]\n"
           "Description=Socket of " + job.label + "\n"
           "\n"
           "[Socket]\n"
           "ListenStream=" + quoted(socket) + "\n"
           "SocketMode=0666\n"
           "DirectoryMode=0755\n"
           "Service=" + job.label + ".service\n"
           "\n"
           "[Install]\n"
           "WantedBy=sockets.target\n";
}

std::string serviceUnit(const ServiceJob& job, const std::string& program) {
    if (!isServiceName(job.label)) throw unitError("bad label");
    std::string unit = "[Unit]\n"
                       "Description=" + job.label + "\n"
                       "Requires=" + job.label + ".socket\n"
                       "After=" + job.label + ".socket\n"
                       "\n"
                       "[Service]\n"
                       "Type=simple\n"
                       "ExecStart=" + quoted(program) + "\n"
                       "KillSignal=SIGTERM\n"
                       "TimeoutStopSec=10\n";
    // Each pair becomes one quoted assignment, e.g. PATH and /bin give Environment="PATH=/bin".
    for (const auto& [name, value] : job.environment) unit += "Environment=" + quoted(name + "=" + value) + "\n";
    return unit;
}

void install(const ServiceJob& job, const std::string& program, const std::string& socket) {
    const std::string socketText = socketUnit(job, socket);
    const std::string serviceText = serviceUnit(job, program);
    const fsx::FD folder = serviceFiles::openRootFolder(unitFolder, false);
    serviceFiles::writeFileAtomically(folder.get(), job.label + ".service", serviceText, 0644);
    serviceFiles::writeFileAtomically(folder.get(), job.label + ".socket", socketText, 0644);
    // Without a reload, systemd would not see the new files when the socket is enabled.
    systemctlOrThrow({"daemon-reload"});
    systemctlOrThrow({"enable", "--now", job.label + ".socket"});
}

void remove(const std::string& label) {
    if (!isServiceName(label)) throw unitError("bad label");
    // Failures here are not fatal: the units may never have been started.
    serviceFiles::runProgram(systemctl, {"disable", "--now", label + ".socket"});
    serviceFiles::runProgram(systemctl, {"stop", label + ".service"});
    const fsx::FD folder = serviceFiles::openRootFolder(unitFolder, false);
    for (const char* suffix : {".socket", ".service"}) {
        // A missing file is not an error, so removing a label twice or after a partial install
        // succeeds.
        if (::unlinkat(folder.get(), (label + suffix).c_str(), 0) != 0 && errno != ENOENT) throw Error::posix(errno);
    }
    systemctlOrThrow({"daemon-reload"});
}

}  // namespace corvane::SystemdUnits
