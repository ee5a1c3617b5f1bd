#pragma once
// The kernel's newer calls that some kernels, sandboxes and tools (valgrind) answer with ENOSYS,
// in one place, so that each road that uses one either takes its fallback of equal safety or
// says what could not be done and why, and tests can make any of them answer ENOSYS.
//
// Each returns what the system call returns (-1 with errno on failure). Thread-safe.

#include <cstddef>
#include <sys/types.h>

struct open_how;

namespace corvane::kernel {

enum class Call { openat2, pidfdOpen, pidfdSendSignal };

long openat2(int directoryFD, const char* path, open_how* how, std::size_t size) noexcept;
int pidfdOpen(pid_t pid, unsigned flags = 0) noexcept;
int pidfdSendSignal(int pidfd, int signal) noexcept;

// Tests: `call` answers ENOSYS (true) as on a kernel without it, or reaches the kernel again.
void setAbsentForTesting(Call call, bool absent) noexcept;

}  // namespace corvane::kernel
