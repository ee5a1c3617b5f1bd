#include "CorvanePictureWorker/PictureWorkerSandbox.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "CorvanePictureWorker/PictureWorkerWire.h"

namespace corvane::pictureworker {

bool closeInheritedDescriptors() {
    static_assert(kSocketDescriptor == 3, "the socket sits right after the standard descriptors");
    if (::syscall(SYS_close_range, kSocketDescriptor + 1, ~0U, 0) == 0) return true;
    if (errno != ENOSYS && errno != EPERM) return false;
    // A kernel (or sandbox) without close_range: the descriptors the process holds, as /proc
    // lists them, each closed; without /proc, every number the descriptor limit allows.
    std::vector<int> open;
    if (DIR* listing = ::opendir("/proc/self/fd"); listing != nullptr) {
        const int own = ::dirfd(listing);
        while (const dirent* entry = ::readdir(listing)) {
            char* end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || number <= kSocketDescriptor || number == own) continue;
            open.push_back(static_cast<int>(number));
        }
        ::closedir(listing);
        for (const int descriptor : open) ::close(descriptor);
        return true;
    }
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY || limit.rlim_max > (1u << 30)) {
        return false;
    }
    for (rlim_t descriptor = kSocketDescriptor + 1; descriptor < limit.rlim_max; ++descriptor) {
        ::close(static_cast<int>(descriptor));
    }
    return true;
}

bool dropIdentity() {
    if (::getuid() != 0 && ::geteuid() != 0) return true;
    if (::setgroups(0, nullptr) != 0) return false;
    if (::setresgid(kUnprivilegedIdentity, kUnprivilegedIdentity, kUnprivilegedIdentity) != 0) return false;
    if (::setresuid(kUnprivilegedIdentity, kUnprivilegedIdentity, kUnprivilegedIdentity) != 0) return false;
    // Root's rights must be gone for good: getting them back has to fail.
    return ::setuid(0) != 0 && ::getuid() == kUnprivilegedIdentity && ::geteuid() == kUnprivilegedIdentity &&
           ::getgid() == kUnprivilegedIdentity && ::getgroups(0, nullptr) == 0;
}

bool limitResources(std::uint64_t memoryBytes, std::uint64_t processorSeconds) {
    const auto set = [](int resource, rlim_t value) {
        const rlimit limit{value, value};
        return ::setrlimit(resource, &limit) == 0;
    };
    // Processor time in all: a worker the window no longer watches (it crashed, or the worker sits
    // idle in its pool) still ends. The pool retires a worker well before this, between pictures.
    return set(RLIMIT_AS, memoryBytes) && set(RLIMIT_CORE, 0) && set(RLIMIT_NOFILE, kMostDescriptors) &&
           set(RLIMIT_CPU, processorSeconds);
}

bool forbidWritingFiles() {
    const rlimit none{0, 0};
    return ::setrlimit(RLIMIT_FSIZE, &none) == 0;
}

bool forbidNewPrivileges() {
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
}

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kFilterArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kFilterArchitecture = AUDIT_ARCH_AARCH64;
#endif

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kDeny = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr std::uint32_t kNoMore = SECCOMP_RET_ERRNO | (EAGAIN & SECCOMP_RET_DATA);

// The low 32 bits of a call's argument (both architectures are little-endian).
constexpr std::uint32_t argumentOffset(int index) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * static_cast<unsigned>(index));
}

// A filter program written rule by rule. Every rule starts with the call's number in the
// accumulator and leaves it there for the next when the call is not its own.
class FilterProgram {
public:
    void statement(std::uint16_t code, std::uint32_t k) { code_.push_back(BPF_STMT(code, k)); }
    void jump(std::uint16_t code, std::uint32_t k, std::uint8_t whenTrue, std::uint8_t whenFalse) {
        code_.push_back(BPF_JUMP(code, k, whenTrue, whenFalse));
    }
    void loadNumber() { statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)); }

    void allow(long number) { answer(number, kAllow); }
    void answer(long number, std::uint32_t action) {
        jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1);
        statement(BPF_RET | BPF_K, action);
    }
    // Allowed when none of `mask`'s bits is set in argument `index`.
    void allowWithout(long number, int index, std::uint32_t mask) {
        jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 4);
        statement(BPF_LD | BPF_W | BPF_ABS, argumentOffset(index));
        jump(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1);
        statement(BPF_RET | BPF_K, kDeny);
        statement(BPF_RET | BPF_K, kAllow);
    }
    // Allowed when argument `index` is one of `values` (at most 250).
    void allowOneOf(long number, int index, const std::vector<std::uint32_t>& values) {
        const auto count = static_cast<std::uint8_t>(values.size());
        jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, static_cast<std::uint8_t>(count + 3));
        statement(BPF_LD | BPF_W | BPF_ABS, argumentOffset(index));
        for (std::uint8_t i = 0; i < count; ++i) {
            // A match jumps over the remaining comparisons and the refusal, to the allowance.
            jump(BPF_JMP | BPF_JEQ | BPF_K, values[i], static_cast<std::uint8_t>(count - i), 0);
        }
        statement(BPF_RET | BPF_K, kDeny);
        statement(BPF_RET | BPF_K, kAllow);
    }

    std::vector<sock_filter>& code() { return code_; }

private:
    std::vector<sock_filter> code_;
};

}  // namespace

bool installSystemCallFilter() {
#if !defined(__x86_64__) && !defined(__aarch64__)
    return false;  // no table of this architecture's calls: never decode unfiltered
#else
    FilterProgram program;
    program.statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
    program.jump(BPF_JMP | BPF_JEQ | BPF_K, kFilterArchitecture, 1, 0);
    program.statement(BPF_RET | BPF_K, kKill);
    program.loadNumber();
#if defined(__x86_64__)
    // The x32 calls share the architecture's tag; their numbers carry this bit.
    program.jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1);
    program.statement(BPF_RET | BPF_K, kKill);
#endif

    // The handed descriptor and the socket: read, seek, learn its size, write, close.
    for (const long call : {SYS_read, SYS_readv, SYS_pread64, SYS_preadv, SYS_preadv2, SYS_lseek, SYS_write, SYS_writev,
                            SYS_recvmsg, SYS_recvfrom, SYS_sendmsg, SYS_sendto, SYS_close, SYS_fstat}) {
        program.allow(call);
    }
    // Descriptor flags only: no F_SETOWN/F_SETSIG (a signal to any process of the user), no leases
    // or locks, no copies of handed descriptors.
    program.allowOneOf(SYS_fcntl, 1, {F_GETFD, F_SETFD, F_GETFL, F_SETFL});
    // fstat is newfstatat(descriptor, "", …, AT_EMPTY_PATH) in today's C library.
    program.allowOneOf(SYS_newfstatat, 3, {AT_EMPTY_PATH});
    // Memory, never executable: the decoders' code was mapped before the filter.
    program.allowWithout(SYS_mmap, 2, PROT_EXEC);
    program.allowWithout(SYS_mprotect, 2, PROT_EXEC);
    for (const long call : {SYS_munmap, SYS_mremap, SYS_brk, SYS_madvise}) program.allow(call);
    // No new thread or process: the threads made before the filter are all the worker has.
    // Refused as the system refuses one past its limit, so a library that tries copes with it.
    program.answer(SYS_clone, kNoMore);
    program.answer(SYS_clone3, kNoMore);
#if defined(__x86_64__)
    program.answer(SYS_fork, kNoMore);
    program.answer(SYS_vfork, kNoMore);
#endif
    // Its threads' futexes and stacks.
    for (const long call : {SYS_futex, SYS_set_robust_list, SYS_rseq, SYS_set_tid_address, SYS_sched_yield,
                            SYS_sched_getaffinity, SYS_gettid, SYS_getpid, SYS_sigaltstack, SYS_rt_sigprocmask,
                            SYS_rt_sigaction, SYS_rt_sigreturn, SYS_restart_syscall}) {
        program.allow(call);
    }
    // The wake-up descriptor of an event dispatcher Qt makes for a thread when first asked: no file.
    for (const long call : {SYS_eventfd2, SYS_pipe2}) program.allow(call);
    program.allowOneOf(SYS_prctl, 0, {PR_SET_NAME, PR_GET_NAME, PR_GET_NO_NEW_PRIVS});
    // A signal only to itself (abort()).
    program.allowOneOf(SYS_tgkill, 0, {static_cast<std::uint32_t>(::getpid())});
    // Clocks, sleeps, its own figures, randomness.
    for (const long call : {SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_clock_nanosleep, SYS_nanosleep,
                            SYS_getrusage, SYS_times, SYS_getrandom, SYS_uname, SYS_getuid, SYS_geteuid, SYS_getgid,
                            SYS_getegid, SYS_getgroups, SYS_ppoll}) {
        program.allow(call);
    }
#if defined(__x86_64__)
    for (const long call : {SYS_pause, SYS_poll}) program.allow(call);
#endif
    for (const long call : {SYS_exit, SYS_exit_group}) program.allow(call);
    // Everything else: open, openat, execve, socket, connect, kill, setuid, setrlimit, ptrace…
    program.statement(BPF_RET | BPF_K, kDeny);

    std::vector<sock_filter>& code = program.code();
    const sock_fprog filter{static_cast<unsigned short>(code.size()), code.data()};
    // Every thread of the process at once (the image plug-ins' loader keeps one).
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) == 0;
#endif
}

}  // namespace corvane::pictureworker
