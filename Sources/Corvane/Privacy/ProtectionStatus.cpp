/*
 * Reads whether Gatekeeper is on and which protection definitions are installed. Inside a Mac
 * root, it runs the resolved spctl tool through the supplied runner and parses the XProtect
 * Info.plist files, read through SharedFileListFile and PropertyList. On a Linux host, read() only
 * reports that there are no Mac protections. Called directly, gatekeeperStatus and
 * definitionsVersion fall back to the kernel's security files under /sys and to ClamAV database
 * headers. hostFileStart is the single small-read helper behind every host file. Each call reads
 * afresh and keeps nothing between calls.
 */
#include "Corvane/Privacy/ProtectionStatus.h"

#include <fcntl.h>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/SharedFileListFile.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/PropertyList.h"

namespace corvane {

namespace {

// Cap on the bytes of a version property list passed to bytesFollowingLinks: 4 MiB.
constexpr std::size_t kMaximumVersionListBytes = 4194304;
// Enough bytes to reach the colon-separated fields at the start of a ClamAV database header.
constexpr std::size_t kClamAVHeaderBytes = 512;

// The first bytes of a host file, or nullopt.
std::optional<std::string> hostFileStart(const std::string& path, std::size_t bytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO or device, and O_NOCTTY keeps a terminal
    // from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::string data(bytes, '\0');
    // A single read: only what this one call returns is kept, which may be fewer bytes than asked
    // for.
    const ssize_t n = ::read(fd, data.data(), data.size());
    ::close(fd);
    // An empty file and a read error both give nullopt, so an empty file reads the same as a
    // missing one.
    if (n <= 0) return std::nullopt;
    data.resize(static_cast<std::size_t>(n));
    return data;
}

}  // namespace

std::string ProtectionStatus::hostAssessmentStatus(const std::string& sys) {
    // Each kernel file is read up to 4096 bytes and trimmed; a file that cannot be opened reads as
    // "".
    const auto read = [&](const char* relative) {
        return startupText::trimmed(hostFileStart(PathUtilities::appendingPathComponent(sys, relative), 4096).value_or(""));
    };
    bool enforcing = read("fs/selinux/enforce") == "1";
    // AppArmor is consulted only when SELinux does not already report "1" in its enforce file.
    if (!enforcing && read("module/apparmor/parameters/enabled").starts_with("Y")) {
        // With the profile list readable (root), AppArmor enforces only with a profile in enforce
        // mode; without it, an enabled AppArmor is taken at its word.
        const auto profiles = hostFileStart(PathUtilities::appendingPathComponent(sys, "kernel/security/apparmor/profiles"),
                                            1048576);
        // Unreadable profile list (not root): nullopt, so enforcing. Readable list with no
        // "(enforce)" entry: not enforcing.
        enforcing = !profiles || startupText::contains(*profiles, "(enforce)");
    }
    // Worded like spctl so gatekeeperEnabled can judge it; "disabled" does not contain "enabled".
    return enforcing ? "assessments enabled\n" : "assessments disabled\n";
}

std::optional<std::string> ProtectionStatus::clamAVVersion(const std::string& databaseFolder) {
    // Order decides: daily before main, and the .cld of each before its .cvd.
    for (const char* name : {"daily.cld", "daily.cvd", "main.cld", "main.cvd"}) {
        const auto header = hostFileStart(PathUtilities::appendingPathComponent(databaseFolder, name), kClamAVHeaderBytes);
        if (!header || !header->starts_with("ClamAV-VDB:")) continue;
        // For "ClamAV-VDB:d:123:rest", date is 10, version is 12, end is 16, and text is "123".
        const std::size_t date = header->find(':');
        const std::size_t version = header->find(':', date + 1);
        if (version == std::string::npos) continue;
        const std::size_t end = header->find(':', version + 1);
        const std::string text = header->substr(version + 1, end == std::string::npos ? std::string::npos : end - version - 1);
        // An empty or non-digit field moves on to the next file rather than failing.
        if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) return text;
    }
    return std::nullopt;
}

CommandResult ProtectionStatus::gatekeeperStatus(const CommandRunnerFunction& runner, double timeoutSeconds,
                                                 const MacRoot& root, std::stop_token stop) {
    const std::string tool = ToolPaths::resolve(kToolPath);
    // Only a host without an executable spctl gets the kernel-based answer, with status 0.
    if (root.isHost() && !startupText::isExecutable(tool)) return {0, hostAssessmentStatus(), {}};
    return runner(tool, {"--status"}, timeoutSeconds, stop);
}

bool ProtectionStatus::gatekeeperEnabled(const CommandResult& status) {
    // Lower-casing lets "Enabled" count as on.
    return startupText::contains(startupText::lowercased(status.output), "enabled");
}

std::optional<std::string> ProtectionStatus::version(const std::string& hostPath, const MacRoot& root) {
    const auto bytes = SharedFileListFile::bytesFollowingLinks(hostPath, kMaximumVersionListBytes, root);
    const auto list = bytes ? PropertyList::parse(*bytes) : std::nullopt;
    // A list that fails to parse, or whose top level is not a dictionary, gives no version.
    if (!list || !list->dictionary()) return std::nullopt;
    if (auto shortVersion = list->stringForKey("CFBundleShortVersionString")) return shortVersion;
    return list->stringForKey("CFBundleVersion");
}

std::optional<std::string> ProtectionStatus::definitionsVersion(const MacRoot& root) {
    // Both lists are read every time; the first that gives a version wins.
    auto current = version(root.path(kXProtectInfo), root);
    auto legacy = version(root.path(kLegacyXProtectInfo), root);
    if (current) return current;
    if (legacy) return legacy;
    // Only a Linux host falls back to ClamAV, and only in its default folder.
    if (root.isHost()) return clamAVVersion();
    return std::nullopt;
}

DeviceProtectionStatus ProtectionStatus::read(const CommandRunnerFunction& runner, const MacRoot& root,
                                              std::stop_token stop) {
    DeviceProtectionStatus status;
    // A Linux host has neither protection: nothing to run or read, and nothing to judge.
    if (root.isHost()) {
        // The other fields keep their defaults; nothing is run.
        status.hasMacProtections = false;
        return status;
    }
    status.gatekeeperEnabled = gatekeeperEnabled(gatekeeperStatus(runner, kStatusTimeLimit, root, stop));
    status.xProtectVersion = definitionsVersion(root);
    return status;
}

}  // namespace corvane
