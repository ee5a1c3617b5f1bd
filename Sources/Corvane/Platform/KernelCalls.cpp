/*
 * Wraps three newer system calls (openat2, pidfd_open, pidfd_send_signal) as raw syscalls. Each
 * first checks a process-wide bitmask that tests set. A set bit, or a build whose headers lack the
 * syscall number, makes the call return -1 with errno ENOSYS without reaching the kernel.
 * Otherwise the syscall's own result and errno pass straight through.
 */
#include "Corvane/Platform/KernelCalls.h"

#include <atomic>
#include <cerrno>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::kernel {

namespace {

// One bit per Call enumerator, at the enumerator's value: openat2 is 1, pidfdOpen 2,
// pidfdSendSignal 4.
std::atomic<unsigned> absentCalls{0};

bool absent(Call call) noexcept {
    return (absentCalls.load(std::memory_order_relaxed) & (1u << static_cast<unsigned>(call))) != 0;
}

// Mimics a kernel without the call, so callers take the same fallback either way.
long missing() noexcept {
    errno = ENOSYS;
    return -1;
}

}  // namespace

long openat2(int directoryFD, const char* path, open_how* how, std::size_t size) noexcept {
    if (absent(Call::openat2)) return missing();
#ifdef SYS_openat2
    return ::syscall(SYS_openat2, directoryFD, path, how, size);
#else
    (void)directoryFD;
    (void)path;
    (void)how;
    (void)size;
    return missing();
#endif
}

int pidfdOpen(pid_t pid, unsigned flags) noexcept {
    if (absent(Call::pidfdOpen)) return static_cast<int>(missing());
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, flags));
#else
    (void)pid;
    (void)flags;
    return static_cast<int>(missing());
#endif
}

int pidfdSendSignal(int pidfd, int signal) noexcept {
    if (absent(Call::pidfdSendSignal)) return static_cast<int>(missing());
#ifdef SYS_pidfd_send_signal
    // A null siginfo and zero flags make this a plain signal to the process.
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
#else
    (void)pidfd;
    (void)signal;
    return static_cast<int>(missing());
#endif
}

// fetch_or and fetch_and touch only this call's bit, so toggling one call never loses another's
// setting.
void setAbsentForTesting(Call call, bool absent) noexcept {
    const unsigned bit = 1u << static_cast<unsigned>(call);
    if (absent) {
        absentCalls.fetch_or(bit, std::memory_order_relaxed);
    } else {
        absentCalls.fetch_and(~bit, std::memory_order_relaxed);
    }
}

}  // namespace corvane::kernel
