// The process table from /proc (see the header). One small read of <pid>/stat and one readlink
// of <pid>/exe per process, both relative to a descriptor of the proc folder kept open for the
// reader's life (and <pid>/cmdline of a process running our stand-in program, in a Mac root).

#include "Corvane/Device/NetworkTrafficProcessReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Device/ProcessStatus.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/UTF8.h"
#include "CorvaneMacTools/MacTools.h"

namespace corvane {


NetworkTrafficProcessReader::NetworkTrafficProcessReader(std::string procFolder) : procFolder_(std::move(procFolder)) {
    // A failed open leaves -1 here, which identity() and bootTime() test, so a missing proc folder
    // yields no identities instead of an error.
    procDescriptor_ = ::open(procFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const long ticks = ::sysconf(_SC_CLK_TCK);
    // sysconf returns -1 on failure, and then the default of 100 ticks per second stays.
    if (ticks > 0) ticksPerSecond_ = static_cast<std::uint64_t>(ticks);
}

NetworkTrafficProcessReader::~NetworkTrafficProcessReader() {
    if (procDescriptor_ >= 0) ::close(procDescriptor_);
}

const std::optional<std::uint64_t>& NetworkTrafficProcessReader::bootTime() const {
    // Read at the first identity, not when the reader is made (with the model, before the window
    // paints): /proc/stat is long on a machine with many processors.
    std::call_once(bootTimeRead_, [this] {
        // Without a proc descriptor the boot time stays nullopt, and every identity then goes
        // without a start token.
        if (procDescriptor_ >= 0) bootTime_ = ProcessStatus::bootTime(procDescriptor_);
    });
    return bootTime_;
}

std::optional<std::string> NetworkTrafficProcessReader::startToken(std::int32_t pid, std::uint64_t startTicks,
                                                                   std::uint64_t bootTimeSeconds,
                                                                   std::uint64_t ticksPerSecond) {
    if (ticksPerSecond == 0) return std::nullopt;
    // Example: boot 1000 s, 12345 ticks at 100 per second gives 1000 + 123 = 1123 seconds and 45 *
    // 1000000 / 100 = 450000 microseconds, so pid 7 gets "7:1123:450000".
    const std::uint64_t seconds = bootTimeSeconds + startTicks / ticksPerSecond;
    const std::uint64_t microseconds = (startTicks % ticksPerSecond) * 1000000 / ticksPerSecond;
    if (seconds < 1 || microseconds > 999999) return std::nullopt;
    return std::to_string(pid) + ":" + std::to_string(seconds) + ":" + std::to_string(microseconds);
}

std::optional<std::string> NetworkTrafficProcessReader::demoAgentExecutable(int proc, std::int32_t pid,
                                                                        const std::string& executable) {
    // The cheap name test comes first, so most processes return here before the Mac root or any
    // realPath is consulted.
    if (PathUtilities::lastPathComponent(executable) != mactools::kMacToolsProgram) return std::nullopt;
    const MacRoot root = MacRoot::current();
    const std::string folder = ToolPaths::macToolsFolder();
    if (root.isHost() || folder.empty()) return std::nullopt;
    if (PathUtilities::realPath(folder + "/" + std::string(mactools::kMacToolsProgram)) != executable) return std::nullopt;
    const int fd = ::openat(proc, (std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    // The test runs before each read, so up to one extra 4096-byte chunk past 16384 may land
    // (20480 bytes at most); EINTR is retried, and an error or end of file ends the read.
    while (text.size() <= 16384) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    std::vector<std::string> words;
    // Splits at NULs; "a\0b\0" gives "a" and "b", because the trailing NUL leaves start at the
    // end, and a last word without a NUL still ends at the text's size.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::optional<std::string> program = mactools::demoAgentProgram(words);
    if (!program || !isValidUTF8(*program)) return std::nullopt;
    return root.path(*program);
}


std::optional<NetworkTrafficProcessIdentity> NetworkTrafficProcessReader::identity(std::int32_t pid) const {
    if (procDescriptor_ < 0 || pid < 1) return std::nullopt;
    const std::optional<ProcessStatus::Stat> stat = ProcessStatus::readStat(procDescriptor_, pid);
    // A stat whose own pid differs from the one asked for is refused rather than reported under
    // the wrong identifier.
    if (!stat || stat->pid != pid) return std::nullopt;
    NetworkTrafficProcessIdentity identity;
    identity.pid = pid;
    identity.parentPID = stat->parentPID;
    // The start token needs the boot time; without it the identity keeps only its pid and parent.
    if (const std::optional<std::uint64_t>& boot = bootTime()) {
        identity.startToken = startToken(pid, stat->startTicks, *boot, ticksPerSecond_);
    }

    const std::string link = std::to_string(pid) + "/exe";
    // Zero-filled because readlinkat writes no terminating NUL.
    char buffer[kMaximumPathBytes] = {};
    const ssize_t length = ::readlinkat(procDescriptor_, link.c_str(), buffer, sizeof buffer);
    // A length equal to the buffer size may be a cut-off path, so only 1 to 4095 bytes are
    // accepted.
    if (length >= 1 && static_cast<std::size_t>(length) <= kMaximumPathBytes - 1) {
        // strnlen stops at an embedded NUL, so nothing after it enters the path.
        const std::size_t end = ::strnlen(buffer, static_cast<std::size_t>(length));
        std::string path = repairedUTF8(std::string_view(buffer, end));
        // An empty or relative result leaves executablePath unset while the parent and token are
        // kept.
        if (!path.empty() && path.front() == '/' && path.size() < kMaximumPathBytes) {
            if (auto standing = demoAgentExecutable(procDescriptor_, pid, path)) path = std::move(*standing);
            identity.executablePath = std::move(path);
        }
    }
    return identity;
}

std::map<std::int32_t, NetworkTrafficProcessIdentity> NetworkTrafficProcessReader::snapshot() const {
    std::map<std::int32_t, NetworkTrafficProcessIdentity> identities;
    const std::vector<std::int32_t> pids = ProcessStatus::processIdentifiers(procDescriptor_);
    // An over-long list is treated like an unreadable one: an empty map.
    if (pids.size() > kMaximumProcesses) return identities;
    for (const std::int32_t pid : pids) {
        // A process that vanished between the listing and its read is simply skipped.
        if (auto found = identity(pid)) identities.emplace(pid, std::move(*found));
    }
    return identities;
}

std::map<std::int32_t, NetworkTrafficProcessIdentity> NetworkTrafficProcessReader::identities(
    const std::set<std::int32_t>& pids) const {
    std::map<std::int32_t, NetworkTrafficProcessIdentity> result;
    for (const std::int32_t requested : pids) {
        // visited is per requested pid: it stops a parent cycle and bounds each walk to
        // kMaximumAncestorSteps.
        std::set<std::int32_t> visited;
        std::int32_t current = requested;
        while (current > 0 && static_cast<int>(visited.size()) < kMaximumAncestorSteps && !visited.contains(current)) {
            visited.insert(current);
            // A process already read through an earlier chain is not read again, but the walk
            // still climbs through its parent.
            if (const auto known = result.find(current); known != result.end()) {
                current = known->second.parentPID;
                continue;
            }
            std::optional<NetworkTrafficProcessIdentity> found = identity(current);
            // An unreadable process ends this chain; a parent of 0 ends it at the loop test, so
            // 500 -> 400 -> 1 -> 0 stores 500, 400 and 1.
            if (!found) break;
            const std::int32_t parent = found->parentPID;
            result.emplace(current, std::move(*found));
            current = parent;
        }
    }
    return result;
}

}  // namespace corvane
