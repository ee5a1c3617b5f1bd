#pragma once
// Small readers of the Linux process table (/proc), shared by the device engines that name,
// compare and attribute processes: the list of process identifiers, one process's stat line
// (name, parent, start ticks, owner's real user id) and the boot time. Everything is read
// relative to a descriptor of the proc folder, so tests can hand a fixture tree.
// Stateless; any thread. A process that vanished or cannot be read gives nullopt.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct ProcessStatus {
    struct Stat {
        std::int32_t pid = 0;
        std::string name;  // the kernel's short name (comm), up to 15 bytes, as written
        char state = '?';
        std::int32_t parentPID = 0;
        std::uint64_t startTicks = 0;  // clock ticks after boot
        std::uint64_t flags = 0;       // the kernel's process flags (field 9)

        bool operator==(const Stat&) const = default;

        // The kernel's own flag of a kernel thread, which runs no program of its own.
        bool isKernelThread() const noexcept { return (flags & kKernelThreadFlag) != 0; }
    };

    static constexpr std::uint64_t kKernelThreadFlag = 0x00200000;  // PF_KTHREAD
    static constexpr std::int32_t kKernelThreadDaemon = 2;         // kthreadd, where it is one

    // A small file below the proc folder ("<pid>/comm"), at most `limit` bytes; nullopt when it
    // cannot be read.
    static std::optional<std::string> readText(int procDescriptor, const std::string& relative, std::size_t limit);
    // <pid>/stat of the proc folder at `procDescriptor`.
    static std::optional<Stat> readStat(int procDescriptor, std::int32_t pid);
    // The text of a stat line; nullopt when it is not one.
    static std::optional<Stat> parseStat(std::string_view line);
    // A kernel thread: its flag, or a child of process 2 when that one is kthreadd (a kernel
    // thread itself; inside a process namespace process 2 is an ordinary process). False when
    // the process cannot be read.
    static bool isKernelThread(int procDescriptor, std::int32_t pid);
    // btime of <proc>/stat, seconds since 1970.
    static std::optional<std::uint64_t> bootTime(int procDescriptor);
    // The numeric entries of the proc folder, ascending; empty when it cannot be listed.
    static std::vector<std::int32_t> processIdentifiers(int procDescriptor);
};

}  // namespace corvane
