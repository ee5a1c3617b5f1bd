#pragma once
// The process table as the traffic reading needs it: for each process its parent, a start token
// and its executable path, read from /proc (<pid>/stat for the parent and the start ticks,
// <pid>/exe for the path, except that a demo Mac's network agent, a process of ours standing for
// a program of the current Mac root, has that program's path in the root; the boot time from /proc/stat's btime, read once, at the first
// reading: the reader is made with the application's model, before its window). The token is
// "<pid>:<seconds>:<microseconds>" of btime + start ticks / CLK_TCK, so a process that reuses
// an identifier has another token.
//
// Any thread: nothing changes after construction but the boot time's one read (once_flag). A
// process that vanishes or cannot be read has no identity; a missing /proc gives empty maps.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Corvane/Device/NetworkTrafficRecords.h"

namespace corvane {

class NetworkTrafficProcessReader {
public:
    static constexpr int kMaximumAncestorSteps = 32;
    static constexpr std::size_t kMaximumPathBytes = 4096;
    // A process list longer than this reads as unreadable.
    static constexpr std::size_t kMaximumProcesses = 99999;

    // `procFolder`: the proc file system to read (tests pass a fixture tree).
    explicit NetworkTrafficProcessReader(std::string procFolder = "/proc");

    // Every readable process; empty when the list cannot be read or is implausibly long.
    std::map<std::int32_t, NetworkTrafficProcessIdentity> snapshot() const;
    std::optional<NetworkTrafficProcessIdentity> identity(std::int32_t pid) const;
    // The readable identities of these processes and of their ancestors (at most 32 steps each).
    std::map<std::int32_t, NetworkTrafficProcessIdentity> identities(const std::set<std::int32_t>& pids) const;

    // The start token of a process from its pid, start ticks, the boot time and the clock rate;
    // nullopt when the seconds come out below 1.
    static std::optional<std::string> startToken(std::int32_t pid, std::uint64_t startTicks,
                                                 std::uint64_t bootTimeSeconds, std::uint64_t ticksPerSecond);

    // A demo Mac's network agent is a process of ours standing for a program of the Mac root (which
    // never runs here): its executable (`executable`, read from `procFolder`'s <pid>/exe) is our
    // stand-in program and its command line names that program. The program's path inside the
    // current Mac root; nullopt for any other process, and on the host.
    static std::optional<std::string> demoAgentExecutable(int procFolder, std::int32_t pid, const std::string& executable);

private:
    const std::optional<std::uint64_t>& bootTime() const;

    std::string procFolder_;
    int procDescriptor_ = -1;  // kept open for descriptor-relative reads; -1 without /proc
    mutable std::once_flag bootTimeRead_;
    mutable std::optional<std::uint64_t> bootTime_;
    std::uint64_t ticksPerSecond_ = 100;

public:
    ~NetworkTrafficProcessReader();
    NetworkTrafficProcessReader(const NetworkTrafficProcessReader&) = delete;
    NetworkTrafficProcessReader& operator=(const NetworkTrafficProcessReader&) = delete;
};

}  // namespace corvane
