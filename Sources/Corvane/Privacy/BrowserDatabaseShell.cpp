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
#include <sys/prctl.h>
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

// Makes `from` the child's descriptor `to`, open across exec (raw system calls: see shellChild).
bool placeDescriptor(int from, int to) {
    if (from == to) return ::syscall(SYS_fcntl, to, F_SETFD, 0) == 0;
    return ::syscall(SYS_dup3, from, to, 0) == to;
}

// What the child of spawnShell reads, prepared by the parent (the child allocates nothing), and
// the errno value it leaves when it stops before exec.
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
    // kNotExecuted until the child is about to exec: a child that dies before (a fault, a signal)
    // leaves it so, and the start is a failure, not a shell that ended with that signal.
    volatile int failure = kNotExecuted;
    static constexpr int kNotExecuted = -1;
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

// The change of account's mark on the shared memory is taken back under this lock, so that one
// start never records the mark another start's child set as the process's own.
std::mutex& accountStartMutex() {
    static std::mutex mutex;
    return mutex;
}

// The child's side, run on a stack of its own in the parent's memory while the starting thread
// waits (CLONE_VM | CLONE_VFORK): nothing but system calls, every signal blocked until the end,
// so no handler of the parent's runs in it and no lock another thread holds is ever touched.
// Only through syscall(), which the parent has called before the clone: a library function
// called here for the first time would be bound by the dynamic loader, which marks the starting
// thread's own record and may wait for its lock.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) int shellChild(void* argument) {
    ShellChild& child = *static_cast<ShellChild*>(argument);
    const BrowserDatabaseShellRun& run = *child.run;
    int failure = 0;
    do {
        if (!placeDescriptor(child.input, STDIN_FILENO) || !placeDescriptor(child.output, STDOUT_FILENO) ||
            !placeDescriptor(child.error, STDERR_FILENO)) {
            failure = errno;
            break;
        }
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        if (run.user) {
            if (::syscall(SYS_setgroups, child.groupCount, child.groups) != 0 ||
                ::syscall(SYS_setresgid, run.user->gid, run.user->gid, run.user->gid) != 0 ||
                ::syscall(SYS_setresuid, run.user->uid, run.user->uid, run.user->uid) != 0) {
                failure = errno;
                break;
            }
        }
        // Set after the account changed: a change of account clears it.
        if (::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::syscall(SYS_getppid) != child.parent) {
            failure = ECHILD;
            break;
        }
        if (::syscall(SYS_fchdir, run.folder) != 0) {
            failure = errno;
            break;
        }
        // The parent's handlers share this memory: every signal goes to its default, glibc's own
        // two included (glibc's sigaction refuses them), so none of its handlers runs here.
        for (int signal = 1; signal < NSIG; ++signal) {
            const KernelSignalAction action{SIG_DFL, 0, nullptr, 0};
            ::syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask);
        }
        const std::uint64_t none = 0;
        child.failure = 0;
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
        ::syscall(SYS_execve, run.executable.c_str(), child.argv, child.envp);
        failure = errno;
    } while (false);
    child.failure = failure == 0 ? EIO : failure;
    ::syscall(SYS_exit_group, 127);
    return 127;
}

// Starts the shell. The child sets up its descriptors, takes the account (groups, then group,
// then user: each step needs the rights the next one drops), dies with the thread that started
// it, works in the proven folder, has every signal at its default and none blocked, and execs.
// A clone that shares the parent's memory and holds the starting thread until the exec, as
// posix_spawn does: no copy of a large process's page tables, no copy-on-write faults after it.
// posix_spawn itself cannot take another account's groups nor ask for the death signal. The
// child makes raw system calls for the account, so that they act on the child alone without
// glibc's broadcast to the parent's threads. Returns 0 or the errno value that stopped the start.
int spawnShell(pid_t& pid, const BrowserDatabaseShellRun& run, int input, int output, int error) {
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
    // The child's change of account marks the memory it shares, the parent's, as not dumpable
    // until it execs; the parent takes its own mark back. Starts that change account are taken
    // one at a time, so the mark read first is never one another start's child set.
    // Like every start in the process: no other runner's child end is copied into this child.
    const std::lock_guard starting(childStarts());
    std::unique_lock<std::mutex> accountStart;
    if (run.user) accountStart = std::unique_lock(accountStartMutex());
    const int dumpable = ::prctl(PR_GET_DUMPABLE);
    // No handler of the parent's may run in the child before exec.
    std::uint64_t previous = 0;
    blockEverySignal(&previous);  // also binds syscall() before the child calls it
    errno = 0;                    // and the errno accessor
    const pid_t started = ::clone(&shellChild, static_cast<char*>(mapping) + kStackBytes + kGuardBytes,
                                  CLONE_VM | CLONE_VFORK | SIGCHLD, &child);
    // The child ran on this thread's thread-local storage: its errno is this thread's.
    const int cloneError = errno;
    if (run.user && dumpable >= 0 && ::prctl(PR_GET_DUMPABLE) != dumpable) {
        (void)::prctl(PR_SET_DUMPABLE, static_cast<unsigned long>(dumpable));
    }
    restoreSignalMask(previous);
    if (accountStart.owns_lock()) accountStart.unlock();
    ::munmap(mapping, kStackBytes + kGuardBytes);
    if (started < 0) return cloneError;
    // Back here once the child has exec'd or ended: a failure is written by then, and a child that
    // ended before its exec (killed or faulted) left kNotExecuted.
    if (child.failure != 0) {
        int status = 0;
        while (::waitpid(started, &status, 0) < 0 && errno == EINTR) {
        }
        return child.failure == ShellChild::kNotExecuted ? ECHILD : child.failure;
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

        if (spawnShell(pid_, run_, childInput.get(), childOutput.get(), childError.get()) != 0) return launchFailed();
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
        const auto deadline = ShellClock::now() + std::chrono::duration_cast<ShellClock::duration>(
                                                      std::chrono::duration<double>(std::max(0.0, run_.timeoutSeconds)));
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
