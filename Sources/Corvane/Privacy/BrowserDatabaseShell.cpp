#include "Corvane/Privacy/BrowserDatabaseShell.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <csignal>
#include <dirent.h>
#include <exception>
#include <mutex>
#include <fcntl.h>
#include <optional>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pwd.h>
#include <linux/futex.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "Corvane/Platform/FolderTrust.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/SQLiteDotArgument.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Platform/ToolSpawn.h"
#include "Corvane/Shared/UTF8.h"

extern char** environ;

namespace corvane {

namespace {

using ShellClock = std::chrono::steady_clock;

constexpr int kOutputPipeBytes = 1 << 20;

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::int32_t shellTerminationStatus(int waitStatus) noexcept {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return waitStatus;
}

// A system call made without the C library, for the child of spawnShell: the kernel's result,
// a negative errno value on failure. That child runs beside the starting thread on the thread's
// own thread-local storage, so it never writes errno, and it binds nothing through the dynamic
// loader.
[[gnu::always_inline]] inline long kernelCall(long number, long a = 0, long b = 0, long c = 0, long d = 0,
                                              long e = 0) noexcept {
#if defined(__x86_64__)
    long result = 0;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                     : "rcx", "r11", "memory");
    return result;
#elif defined(__aarch64__)
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4) : "memory");
    return x0;
#else
#error "the database shell's child makes its system calls directly; add this architecture's form"
#endif
}

template <typename Pointer>
long word(Pointer* pointer) noexcept {
    return static_cast<long>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Makes `from` the child's descriptor `to`, open across exec; 0 or the negative errno value.
long placeDescriptor(int from, int to) {
    if (from == to) return kernelCall(SYS_fcntl, to, F_SETFD, 0);
    const long placed = kernelCall(SYS_dup3, from, to, 0);
    return placed < 0 ? placed : 0;
}

// What the child of spawnShell reads, prepared by the parent (the child allocates nothing), and
// how far it went.
struct ShellChild {
    const BrowserDatabaseShellRun* run = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const gid_t* groups = nullptr;
    std::size_t groupCount = 0;
    int input = -1;
    int output = -1;
    int error = -1;
    pid_t parent = 0;
    int openLimit = 0;  // descriptors below it are closed where close_range is missing
    // kNotExecuted until the child is about to exec: a child that dies before (a fault, a signal)
    // leaves it so, and the start is a failure, not a shell that ended with that signal.
    volatile int failure = kNotExecuted;
    static constexpr int kNotExecuted = -1;
    // A futex word the kernel sets to 0 (and wakes) when the child execs or ends: from then on it
    // no longer runs in this process's memory.
    alignas(4) std::uint32_t inMemory = 1;
};

// The kernel's own sigaction record (rt_sigaction), for dispositions set without glibc, which
// refuses to touch the signals it keeps for itself.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

// Every signal, glibc's own two included (pthread_sigmask leaves those unblocked).
void blockEverySignal(std::uint64_t* previous) {
    const std::uint64_t all = ~std::uint64_t{0};
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, previous, sizeof all);
}

void restoreSignalMask(const std::uint64_t& mask) {
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof mask);
}

// A child that changes account marks the memory it shares with this process as not dumpable until
// it execs or ends (so that its account cannot trace it, and through it this process). The mark
// this process had is taken back when the last such child has left the memory, so that no start
// records the mark another start's child set as the process's own.
struct SharedMemoryMark {
    std::mutex mutex;
    int children = 0;
    int dumpable = -1;

    void enter() {
        const std::lock_guard lock(mutex);
        if (children++ == 0) dumpable = ::prctl(PR_GET_DUMPABLE);
    }
    void leave() {
        const std::lock_guard lock(mutex);
        if (--children == 0 && dumpable >= 0 && ::prctl(PR_GET_DUMPABLE) != dumpable) {
            (void)::prctl(PR_SET_DUMPABLE, static_cast<unsigned long>(dumpable));
        }
    }
    static SharedMemoryMark& shared() {
        // Never destroyed: detached threads may start shells while the process exits.
        static SharedMemoryMark* const mark = new SharedMemoryMark;
        return *mark;
    }
};

// Every descriptor from 3 up but `keep`: 0 or the negative errno value.
long closeFrom3Keeping(int keep, int openLimit) {
    long closed = 0;
    if (keep > 3) closed = kernelCall(SYS_close_range, 3, keep - 1, 0);
    if (closed == 0) closed = kernelCall(SYS_close_range, keep >= 3 ? keep + 1 : 3, ~0U, 0);
    if (closed != -ENOSYS) return closed;
    // A kernel (or a tool such as valgrind) without close_range: one by one.
    for (int fd = 3; fd < openLimit; ++fd) {
        if (fd != keep) (void)kernelCall(SYS_close, fd);
    }
    return 0;
}

// The child's side, run on a stack of its own in the parent's memory beside the starting thread
// (CLONE_VM): nothing but direct system calls, every signal blocked until the end, so no handler
// of the parent's runs in it, no lock another thread holds is ever touched, and nothing of the
// starting thread's is written.
//
// It first drops every descriptor it copied but its three ends and the proven folder, while it
// still runs as this process's account, which alone may stop it: another runner's pipe end is
// never held by it once it could be stopped. Only then does it take the account, which may stop
// it before its exec for as long as it likes without holding anything but its own. The starting
// thread holds no lock meanwhile: a close may wait on whoever serves the file (a flush to a user's
// own file system server).
[[gnu::noinline]] __attribute__((no_sanitize("address"))) int shellChild(void* argument) {
    ShellChild& child = *static_cast<ShellChild*>(argument);
    const BrowserDatabaseShellRun& run = *child.run;
    long failure = 0;
    do {
        if ((failure = placeDescriptor(child.input, STDIN_FILENO)) != 0 ||
            (failure = placeDescriptor(child.output, STDOUT_FILENO)) != 0 ||
            (failure = placeDescriptor(child.error, STDERR_FILENO)) != 0 ||
            (failure = closeFrom3Keeping(run.folder, child.openLimit)) != 0) {
            break;
        }
        if (run.user) {
            if ((failure = kernelCall(SYS_setgroups, static_cast<long>(child.groupCount), word(child.groups))) != 0 ||
                (failure = kernelCall(SYS_setresgid, run.user->gid, run.user->gid, run.user->gid)) != 0 ||
                (failure = kernelCall(SYS_setresuid, run.user->uid, run.user->uid, run.user->uid)) != 0) {
                break;
            }
        }
        // Set after the account changed: a change of account clears it.
        if (kernelCall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || kernelCall(SYS_getppid) != child.parent) {
            failure = -ECHILD;
            break;
        }
        if ((failure = kernelCall(SYS_fchdir, run.folder)) != 0) break;
        if (run.folder > STDERR_FILENO) (void)kernelCall(SYS_close, run.folder);
        // The parent's handlers share this memory: every signal goes to its default, glibc's own
        // two included (glibc's sigaction refuses them), so none of its handlers runs here.
        for (int signal = 1; signal < NSIG; ++signal) {
            const KernelSignalAction action{SIG_DFL, 0, nullptr, 0};
            (void)kernelCall(SYS_rt_sigaction, signal, word(&action), 0, sizeof action.mask);
        }
        const std::uint64_t none = 0;
        child.failure = 0;
        (void)kernelCall(SYS_rt_sigprocmask, SIG_SETMASK, word(&none), 0, sizeof none);
        failure = kernelCall(SYS_execve, word(run.executable.c_str()), word(child.argv), word(child.envp));
    } while (false);
    child.failure = failure < 0 ? static_cast<int>(-failure) : EIO;
    (void)kernelCall(SYS_exit_group, 127);
    return 127;
}

// Waits until the child has exec'd or ended: true then; false when `deadline` passed or `stop` was
// asked first (no deadline: until then).
bool waitOutOfMemory(const ShellChild& child, std::optional<ShellClock::time_point> deadline,
                     const std::stop_token& stop) {
    using namespace std::chrono;
    while (__atomic_load_n(&child.inMemory, __ATOMIC_ACQUIRE) != 0) {
        // In slices, so that a stop is seen; the child's move wakes the wait at once.
        nanoseconds slice = milliseconds(100);
        if (deadline) {
            if (stop.stop_requested()) return false;
            const auto left = *deadline - ShellClock::now();
            if (left <= nanoseconds::zero()) return false;
            slice = std::min<nanoseconds>(slice, duration_cast<nanoseconds>(left));
        }
        const auto secondsPart = duration_cast<seconds>(slice);
        const timespec wait{static_cast<time_t>(secondsPart.count()), static_cast<long>((slice - secondsPart).count())};
        // Not a private futex: the kernel wakes the word it clears at exec as a shared one.
        (void)::syscall(SYS_futex, &child.inMemory, FUTEX_WAIT, 1, &wait, nullptr, 0);
    }
    return true;
}

// Starts the shell. The child sets up its descriptors, drops every other one, takes the account
// (groups, then group, then user: each step needs the rights the next one drops), dies with the
// thread that started it, works in the proven folder, has every signal at its default and none
// blocked, and execs. A clone that shares the parent's memory, as posix_spawn's does: no copy of a
// large process's page tables, no copy-on-write faults after it. posix_spawn itself cannot take
// another account's groups nor ask for the death signal. The child makes raw system calls for
// the account, so that they act on the child alone without glibc's broadcast to the parent's
// threads.
//
// The starting thread waits for the child's exec (or end) within the run's time: a child held
// before its exec (in a close, or stopped by its account) is killed when that time runs out or a
// stop is asked
// (`ended` kCommandTimedOut or kCommandCancelled). Returns 0 or the errno value that stopped the
// start.
int spawnShell(pid_t& pid, const BrowserDatabaseShellRun& run, int input, int output, int error,
               ShellClock::time_point deadline, std::int32_t& ended) {
    ended = kCommandLaunchFailed;
    if (ToolPaths::refusal(run.executable)) return EACCES;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(run.executable.c_str()));
    for (const auto& argument : run.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Another account gets a plain environment of its own, not the starting process's.
    std::vector<std::string> entries;
    std::vector<char*> environment;
    if (run.user) {
        entries = {"HOME=" + run.user->home, "PATH=/usr/bin:/bin", "LC_ALL=C"};
        for (auto& entry : entries) environment.push_back(entry.data());
        environment.push_back(nullptr);
    }
    ShellChild child;
    child.run = &run;
    child.argv = argv.data();
    child.envp = run.user ? environment.data() : environ;
    child.groups = run.user ? run.user->groups.data() : nullptr;
    child.groupCount = run.user ? run.user->groups.size() : 0;
    child.input = input;
    child.output = output;
    child.error = error;
    child.parent = ::getpid();
    rlimit open{};
    child.openLimit = ::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY
                          ? static_cast<int>(std::min<rlim_t>(open.rlim_cur, 1 << 20))
                          : 1 << 20;

    // The child's stack, with a page below it that faults.
    constexpr std::size_t kStackBytes = 64 * 1024;
    constexpr std::size_t kGuardBytes = 4096;
    void* mapping = ::mmap(nullptr, kStackBytes + kGuardBytes, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return errno;
    if (::mprotect(mapping, kGuardBytes, PROT_NONE) != 0) {
        const int failed = errno;
        ::munmap(mapping, kStackBytes + kGuardBytes);
        return failed;
    }
    // Like every start in the process: the clone copies this process's descriptors, and no other
    // runner's child end may be among them then. What is opened after the clone never reaches the
    // child, so the lock covers the clone alone, not the child's closing of what it copied.
    std::unique_lock starting(childStarts());
    if (run.user) SharedMemoryMark::shared().enter();
    // No handler of the parent's may run in the child before exec.
    std::uint64_t previous = 0;
    blockEverySignal(&previous);
    const pid_t started = ::clone(&shellChild, static_cast<char*>(mapping) + kStackBytes + kGuardBytes,
                                  CLONE_VM | CLONE_CHILD_CLEARTID | SIGCHLD, &child, nullptr, nullptr, &child.inMemory);
    const int cloneError = errno;
    restoreSignalMask(previous);
    starting.unlock();
    if (started < 0) {
        if (run.user) SharedMemoryMark::shared().leave();
        ::munmap(mapping, kStackBytes + kGuardBytes);
        return cloneError;
    }
    // To its exec or end, holding no lock: a close it makes, or its account, may hold it on the way.
    const bool reachedExec = waitOutOfMemory(child, deadline, run.stop);
    if (!reachedExec) {
        ::kill(started, SIGKILL);
        (void)waitOutOfMemory(child, std::nullopt, {});
    }
    // Out of the shared memory: its stack and this frame may go.
    if (run.user) SharedMemoryMark::shared().leave();
    ::munmap(mapping, kStackBytes + kGuardBytes);
    // A failure is written by now, and a child that ended before its exec (killed or faulted)
    // left kNotExecuted.
    const int failure = __atomic_load_n(&child.failure, __ATOMIC_ACQUIRE);
    if (!reachedExec || failure != 0) {
        int status = 0;
        while (::waitpid(started, &status, 0) < 0 && errno == EINTR) {
        }
        if (!reachedExec) {
            ended = run.stop.stop_requested() ? kCommandCancelled : kCommandTimedOut;
            return ETIMEDOUT;
        }
        return failure == ShellChild::kNotExecuted ? ECHILD : failure;
    }
    pid = started;
    return 0;
}

class ShellSession {
public:
    explicit ShellSession(const BrowserDatabaseShellRun& run) : run_(run) {}

    CommandResult run() {
        if (run_.stop.stop_requested()) return CommandResult{kCommandCancelled, {}, {}};
        int input[2];
        int output[2];
        int error[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) return launchFailed();
        input_.reset(input[0]);
        fsx::FD childInput(input[1]);
        if (::pipe2(output, O_CLOEXEC) != 0) return launchFailed();
        output_.reset(output[0]);
        fsx::FD childOutput(output[1]);
        if (::pipe2(error, O_CLOEXEC) != 0) return launchFailed();
        error_.reset(error[0]);
        fsx::FD childError(error[1]);

        // One time limit for the whole run, the start included: a shell its account stopped before
        // its exec is not waited for beyond it.
        const auto deadline = ShellClock::now() + std::chrono::duration_cast<ShellClock::duration>(
                                                      std::chrono::duration<double>(std::max(0.0, run_.timeoutSeconds)));
        std::int32_t startEnded = kCommandLaunchFailed;
        if (spawnShell(pid_, run_, childInput.get(), childOutput.get(), childError.get(), deadline, startEnded) != 0) {
            return CommandResult{startEnded, {}, {}};
        }
        // Only the child holds its ends now: an end of file means the shell is gone.
        childInput.reset();
        childOutput.reset();
        childError.reset();
        setNonBlocking(input_.get());
        setNonBlocking(output_.get());
        // A larger pipe: fewer wake-ups while a long reading prints (best effort).
        (void)::fcntl(output_.get(), F_SETPIPE_SZ, kOutputPipeBytes);
        setNonBlocking(error_.get());

        pending_ = run_.opening;
        closeWhenWritten_ = run_.readyLines <= 0;
        if (closeWhenWritten_ && pending_.empty()) closeInput();
        // A stop wakes the wait at once.
        wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        const std::stop_callback stopping(run_.stop, [this] {
            const std::uint64_t one = 1;
            (void)!::write(wake_.get(), &one, sizeof one);
        });
        bool timedOut = false;
        bool stopped = false;
        while (output_ || error_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ShellClock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            if (run_.stop.stop_requested()) {
                stopped = true;
                break;
            }
            pollOnce(static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        }
        if (timedOut || stopped) ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        if (refusal_) std::rethrow_exception(refusal_);
        CommandResult result;
        result.status = timedOut ? kCommandTimedOut : stopped ? kCommandCancelled : shellTerminationStatus(status);
        if (isValidUTF8(printed_)) result.output = std::move(printed_);
        if (isValidUTF8(errors_)) result.error = std::move(errors_);
        return result;
    }

private:
    static CommandResult launchFailed() { return CommandResult{kCommandLaunchFailed, {}, {}}; }

    void pollOnce(int milliseconds) {
        pollfd entries[4];
        nfds_t count = 0;
        if (wake_) entries[count++] = {wake_.get(), POLLIN, 0};
        const bool writing = input_ && !pending_.empty() && !killed_;
        if (writing) entries[count++] = {input_.get(), POLLOUT, 0};
        if (output_) entries[count++] = {output_.get(), POLLIN, 0};
        if (error_) entries[count++] = {error_.get(), POLLIN, 0};
        if (::poll(entries, count, milliseconds) < 0) return;
        for (nfds_t index = 0; index < count; ++index) {
            if (entries[index].revents == 0) continue;
            const int fd = entries[index].fd;
            if (fd == wake_.get()) {
                continue;  // the loop sees the stop
            } else if (fd == input_.get()) {
                write();
            } else if (fd == output_.get()) {
                if (!readInto(output_, printed_)) closeInput();
                if (run_.readyLines > 0) countReadyLines();
                while (answered_ < readyLines_ && answered_ < run_.readyLines && input_ && !killed_) {
                    ++answered_;
                    ready();
                }
            } else if (fd == error_.get()) {
                readInto(error_, errors_);
            }
        }
    }

    void write() {
        const ssize_t n = ::send(input_.get(), pending_.data(), pending_.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            closeInput();  // the shell stopped reading: it is ending
            return;
        }
        pending_.erase(0, static_cast<std::size_t>(n));
        if (pending_.empty() && closeWhenWritten_) closeInput();
    }

    // The ready lines (`readyMark` alone on a line) printed so far, counted over the lines
    // completed since the last count.
    void countReadyLines() {
        const std::string_view printed(printed_);
        const std::string_view mark(run_.readyMark);
        for (std::size_t end = printed.find('\n', lineStart_); end != std::string_view::npos;
             end = printed.find('\n', lineStart_)) {
            if (printed.substr(lineStart_, end - lineStart_) == mark) ++readyLines_;
            lineStart_ = end + 1;
        }
    }

    // False at the end of the stream (the descriptor is closed then).
    static bool readInto(fsx::FD& fd, std::string& into) {
        char buffer[1 << 16];
        while (true) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return true;
            fd.reset();
            return false;
        }
    }

    void ready() {
        // What the shell wrote on standard error before this ready line is in the pipe by now.
        if (error_) readInto(error_, errors_);
        try {
            pending_ += run_.opened(pid_, printed_, errors_);
            closeWhenWritten_ = answered_ >= run_.readyLines;
            if (pending_.empty() && closeWhenWritten_) closeInput();
        } catch (...) {
            refusal_ = std::current_exception();
            // Killed, never let go: standard input stays open until it is reaped, so the shell
            // never reads its end and closes the database.
            ::kill(pid_, SIGKILL);
            killed_ = true;
            pending_.clear();
        }
    }

    void closeInput() {
        pending_.clear();
        input_.reset();
    }

    const BrowserDatabaseShellRun& run_;
    pid_t pid_ = -1;
    fsx::FD input_;
    fsx::FD output_;
    fsx::FD error_;
    fsx::FD wake_;
    std::string pending_;
    std::string printed_;
    std::string errors_;
    int answered_ = 0;  // ready lines answered
    int readyLines_ = 0;  // ready lines printed
    std::size_t lineStart_ = 0;  // where the first line not yet counted starts
    bool closeWhenWritten_ = false;
    bool killed_ = false;
    std::exception_ptr refusal_;
};

std::mutex& guardMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& guardFolderOverride() {
    static std::string folder;
    return folder;
}

}  // namespace

std::optional<std::string> BrowserDatabaseShell::guard() {
    GuardLayer layer = guardLayer();
    if (layer.availability != GuardAvailability::available) return std::nullopt;
    return std::move(layer.path);
}

BrowserDatabaseShell::GuardLayer BrowserDatabaseShell::guardLayer() {
    std::string folder;
    {
        std::lock_guard lock(guardMutex());
        folder = guardFolderOverride();
    }
    if (folder.empty()) folder = ToolPaths::macToolsFolder();
    GuardLayer layer;
    if (folder.empty() || folder.front() != '/') return layer;
    layer.path = folder + "/" + std::string(kGuardFile);
    struct stat st {};
    if (::stat(layer.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return layer;
    // A library is loaded, not run: it need not be executable, only unchangeable by others.
    const std::optional<fsx::FD> end = FolderTrust::way(layer.path, ToolPaths::processUser(), FolderTrust::Target::file);
    layer.availability = end && *end ? GuardAvailability::available : GuardAvailability::changeableByOthers;
    return layer;
}

void BrowserDatabaseShell::setGuardFolder(const std::string& folder) {
    std::lock_guard lock(guardMutex());
    guardFolderOverride() = folder;
}

std::optional<BrowserDatabaseShell::Refusal> BrowserDatabaseShell::guardRefusal(std::string_view errors,
                                                                               std::string_view name) {
    static constexpr std::pair<std::string_view, Refusal> kRefusals[] = {
        {"not-a-file", Refusal::notAFile},       {"second-name", Refusal::secondName},
        {"replaced", Refusal::replaced},         {"other-owner", Refusal::otherOwner},
        {"other-device", Refusal::otherDevice},  {"hot-journal", Refusal::hotJournal},
        {"super-journal", Refusal::unexpected},  {"unexpected", Refusal::unexpected},
    };
    constexpr std::string_view kPrefix = "corvane-guard: refused ";
    std::size_t start = 0;
    while (start < errors.size()) {
        std::size_t end = errors.find('\n', start);
        if (end == std::string_view::npos) end = errors.size();
        std::string_view line = errors.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(kPrefix)) continue;
        line.remove_prefix(kPrefix.size());
        for (const auto& [what, refusal] : kRefusals) {
            if (line.size() == what.size() + 2 + name.size() && line.starts_with(what) &&
                line.substr(what.size(), 2) == ": " && line.ends_with(name)) {
                return refusal;
            }
        }
    }
    return std::nullopt;
}

bool BrowserDatabaseShell::guardNamed(std::string_view printed) {
    const std::string line = "vfs.zName      = \"" + std::string(kGuardVFS) + "\"\n";
    return printed.starts_with(line) || printed.find("\n" + line) != std::string_view::npos;
}

std::string BrowserDatabaseShell::dotArgument(std::string_view text) { return sqliteDotArgument(text); }

CommandResult BrowserDatabaseShell::run(const BrowserDatabaseShellRun& run) { return ShellSession(run).run(); }

std::optional<BrowserDatabaseShellUser> BrowserDatabaseShell::user(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_uid != uid) return std::nullopt;
    BrowserDatabaseShellUser account{uid, found->pw_gid, {}, found->pw_dir ? found->pw_dir : "/"};
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 32);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<std::size_t>(count));
    account.groups = std::move(groups);
    return account;
}

std::vector<BrowserDatabaseShell::OpenFile> BrowserDatabaseShell::openFiles(pid_t shell) {
    std::vector<OpenFile> files;
    const std::string folder = "/proc/" + std::to_string(shell) + "/fd";
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return files;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        const std::string link = folder + "/" + entry->d_name;
        struct stat st {};
        if (::stat(link.c_str(), &st) != 0) continue;  // the descriptor's own object
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        if (length <= 0) continue;
        std::string path(target, static_cast<std::size_t>(length));
        // The kernel's mark for a file whose name is gone. A live name that ends so reads as
        // deleted too: the checks refuse both.
        constexpr std::string_view kDeleted = " (deleted)";
        const bool deleted = path.ends_with(kDeleted);
        if (deleted) path.resize(path.size() - kDeleted.size());
        files.push_back(OpenFile{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                 static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint64_t>(st.st_nlink),
                                 S_ISREG(st.st_mode), std::move(path), deleted});
    }
    ::closedir(listing);
    return files;
}

}  // namespace corvane
