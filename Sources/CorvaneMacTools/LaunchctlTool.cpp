// launchctl for a Mac folder (--mac-root): launchd itself is the Mac's, so the folder keeps what
// was asked of it as data, one line per call (its arguments separated by tabs, a backslash, tab,
// line end or other control character in one written as \\, \t, \n or \xHH) appended to
// /private/var/db/com.apple.launchd.demo/launchctl.log (made, as the folder owner's, when missing;
// its folder must exist). Loading, unloading, enabling, disabling and restarting a job succeed
// as launchd answers them; another subcommand is refused with status 64 and not recorded.
// This computer itself has no launchd: status 69.

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"

namespace corvane::mactools {

namespace {

namespace P = PathUtilities;

constexpr const char* kCallLog = "/private/var/db/com.apple.launchd.demo/launchctl.log";

bool isKnownSubcommand(const std::string& verb) {
    return verb == "bootout" || verb == "bootstrap" || verb == "enable" || verb == "disable" || verb == "kickstart";
}

// The log opened for appending, through folders nobody else may change: an existing regular file
// of the folder's owner with one name, writable by nobody else (never a link, a FIFO or a device),
// or a new one given to that owner.
fsx::FD openCallLog(const MacRootFolder& root) {
    const fsx::FD folder = openMacRootDataFolder(root, P::deletingLastPathComponent(kCallLog));
    const std::string name = P::lastPathComponent(kCallLog);
    fsx::FD log;
    try {
        log = fsx::openRegularAt(folder.get(), name, O_WRONLY | O_APPEND);
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != ENOENT) throw;
        log = fsx::createExclusive(folder.get(), name, 0644);
        if (::fchown(log.get(), root.owner, static_cast<gid_t>(-1)) != 0) fsx::throwErrno("fchown");
        return log;
    }
    // Appended to in place: a second name (a hard link) would carry the lines to a file elsewhere,
    // and a file others may write is not the owner's word.
    const fsx::Stat stat = fsx::statDescriptor(log.get());
    if (stat.uid != root.owner || stat.linkCount != 1 || (stat.mode & 022) != 0) throw fsx::SystemError(EPERM, "openat");
    return log;
}

// One argument as one field: nothing in it can end the field or the line, or forge another.
std::string logField(const std::string& argument) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string field;
    field.reserve(argument.size());
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            field += "\\\\";
        } else if (c == '\t') {
            field += "\\t";
        } else if (c == '\n') {
            field += "\\n";
        } else if (byte < 0x20 || byte == 0x7f) {
            field += "\\x";
            field += kDigits[byte >> 4];
            field += kDigits[byte & 0xf];
        } else {
            field += c;
        }
    }
    return field;
}

}  // namespace

int launchctl(ToolRun& run) {
    if (run.arguments.empty() || !isKnownSubcommand(run.arguments[0])) {
        run.err += "Unrecognized subcommand: " + (run.arguments.empty() ? std::string() : run.arguments[0]) + "\n";
        return 64;
    }
    if (run.macRoot.empty()) {
        run.err += "launchctl: launchd is not running on this computer\n";
        return 69;
    }
    std::string line;
    for (const std::string& argument : run.arguments) line += (line.empty() ? "" : "\t") + logField(argument);
    line += "\n";
    try {
        const fsx::FD log = openCallLog(openMacRootFolder(run));
        if (!fsx::writeAll(log.get(), line)) fsx::throwErrno("write");
        return 0;
    } catch (const Error& error) {
        return macRootToolFailure(run, "launchctl", error);
    }
}

}  // namespace corvane::mactools
