#pragma once
// One running process held by a pidfd, so that what is read about it and every signal sent to
// it reach exactly the process that was opened, never a later one that reuses its identifier.
//
// open() takes the pidfd, then a descriptor of the process's /proc folder, then checks through
// the pidfd that the process still runs: the folder is then the one of that very process, and
// identity() reads its stat, status and executable link through it. send() signals through the
// pidfd (pidfd_send_signal), and hasExited() polls it (a pidfd turns readable when its process
// ends, also while it waits unreaped as a zombie, which a signal 0 would still reach).
// Move-only; any thread; nothing blocks.

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane {

class ProcessHandle {
public:
    struct Identity {
        std::uint64_t startTicks = 0;  // field 22 of stat: clock ticks after boot
        uid_t realUser = 0;
        uid_t effectiveUser = 0;
        // The executable link (" (deleted)" dropped); none when it cannot be read (kernel threads).
        std::optional<std::string> executable;
        bool kernelThread = false;  // the kernel's flag of a kernel thread (field 9 of stat)
    };

    // The running process `pid` (above 0); nullopt when there is none, it ended while being
    // opened, or it could not be pinned. `error`, when given, says which: ESRCH for no such
    // process (or one that ended), ENOSYS for a kernel that gives no pidfd (the process may well
    // run: it cannot be reached safely), else the errno of the call that failed.
    static std::optional<ProcessHandle> open(pid_t pid, int* error = nullptr);

    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    pid_t pid() const noexcept { return pid_; }
    // What /proc says of this process; nullopt when it cannot be read (it ended meanwhile).
    std::optional<Identity> identity() const;
    // Sends `signal` to this process: 0, or the errno (ESRCH once it has ended).
    int send(int signal) const;
    // True once the process has ended (exited, killed or a zombie).
    bool hasExited() const;

private:
    ProcessHandle(pid_t pid, int pidfd, int procfd) noexcept : pid_(pid), pidfd_(pidfd), procfd_(procfd) {}
    void reset() noexcept;

    pid_t pid_ = 0;
    int pidfd_ = -1;
    int procfd_ = -1;
};

}  // namespace corvane
