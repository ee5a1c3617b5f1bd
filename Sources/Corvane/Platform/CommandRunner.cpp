// The system-command runner.
//
// Data flow: stop check -> two fresh files "corvane-<UUID>.out/.err" in a private 0700 folder
// (O_CREAT|O_EXCL|O_NOFOLLOW, 0600) -> posix_spawn with the files as standard output and error
// -> waits of at most 50 ms (a pidfd wakes the wait when the child ends), after each one the
// stop request and the deadline are checked -> on either: SIGTERM, up to 300 ms, SIGKILL, up to
// 1 s -> both files read through their descriptors, then closed. The files are unlinked as soon
// as both are open, before the child starts.
// Invariants: both names are gone before the child starts, so a process killed while its tool
// runs leaves no output file; the child's pid is only signalled while it has not been reaped (so
// never a recycled pid); a child that outlives the stop sequence is handed to a detached reaper so
// it does not stay a zombie. The private folder ("corvane-commands-XXXXXX" in the temporary
// folder) is locked (flock) while its process lives: a process killed leaves it unlocked, and the
// next one of the same user removes it (removeAbandonedCommandFolders, also done once before the
// first folder is made).

#include "Corvane/Platform/CommandRunner.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/AbandonedFolders.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Platform/ToolSpawn.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/TextLines.h"
#include "Corvane/Shared/UUID.h"


namespace corvane {

namespace {

constexpr double kPollInterval = 0.05;
constexpr double kTerminationGrace = 0.3;
constexpr double kKillConfirmation = 1.0;

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& folderPath() {
    static std::string path;
    return path;
}

// The open folder whose lock says its process lives, and the process that made it: a child
// forked from this process makes a folder of its own.
int& folderLock() {
    static int fd = -1;
    return fd;
}

pid_t& folderMaker() {
    static pid_t pid = 0;
    return pid;
}

void removeFolderAtExit() {
    const std::string& path = folderPath();
    if (!path.empty() && folderMaker() == ::getpid()) ::rmdir(path.c_str());  // only when empty
}

bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 07777) == 0700;
}

constexpr std::string_view kFolderPrefix = "corvane-commands-";
constexpr std::size_t kFolderSuffixSize = 6;  // mkdtemp's

// The folder `name` of `temporary` when it is a folder of this process's user with mode 0700,
// opened without following a link; -1 otherwise.
int ownFolderAt(int temporary, const std::string& name) {
    const int fd = ::openat(temporary, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        ::close(fd);
        return -1;
    }
    return fd;
}


std::string systemTemporaryDirectory() {
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error).string();
    if (error || base.empty() || base.front() != '/') base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }
    void reset() noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Reads the whole file from offset 0; nullopt on a read error.
std::optional<std::string> readAll(int fd) {
    std::string contents;
    char buffer[65536];
    off_t offset = 0;
    while (true) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (count == 0) return contents;
        contents.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

std::string textOf(int fd) {
    auto contents = readAll(fd);
    if (!contents || !isValidUTF8(*contents)) return {};
    return std::move(*contents);
}

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// One spawned child: waits for its end and signals it only while it is unreaped.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(pidfdOpen(pid)) {}
    ~Child() {
        if (!reaped_) {
            const pid_t pid = pid_;
            std::thread([pid] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool reaped() const noexcept { return reaped_; }
    int status() const noexcept { return status_; }

    void signal(int signalNumber) const noexcept {
        if (!reaped_) ::kill(pid_, signalNumber);
    }

    // Waits up to `seconds` for the child to end; true when it has ended (and is reaped).
    bool waitFor(double seconds) {
        const double deadline = systemUptime() + seconds;
        while (!reaped_) {
            if (tryReap()) return true;
            const double remaining = deadline - systemUptime();
            if (remaining <= 0) return false;
            if (pidfd_.get() >= 0) {
                pollfd entry{pidfd_.get(), POLLIN, 0};
                const int milliseconds = static_cast<int>(std::ceil(remaining * 1000));
                const int ready = ::poll(&entry, 1, milliseconds);
                if (ready < 0 && errno != EINTR) return tryReapBlocking(deadline);
            } else {
                const double step = remaining < 0.002 ? remaining : 0.002;
                std::this_thread::sleep_for(std::chrono::duration<double>(step));
            }
        }
        return true;
    }

private:
    bool tryReap() {
        int status = 0;
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            reaped_ = true;
            status_ = status;
            return true;
        }
        if (result < 0 && errno == ECHILD) {
            // Reaped elsewhere (SIGCHLD ignored): the child is gone, its status unknown.
            reaped_ = true;
            status_ = 1 << 8;
            return true;
        }
        return false;
    }

    // Fallback when the pidfd cannot be polled: short sleeps until the deadline.
    bool tryReapBlocking(double deadline) {
        while (!tryReap()) {
            if (systemUptime() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    pid_t pid_;
    FileDescriptor pidfd_;
    bool reaped_ = false;
    int status_ = 0;
};

std::int32_t terminationStatus(int waitStatus) noexcept {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return waitStatus;
}

std::string preparationFailure(const std::string& executable) {
    return "Impossibile preparare l’output temporaneo per " + executable + ".";
}

}  // namespace

namespace {

std::size_t removeAbandonedIn(const std::string& folder) {
    static const AbandonedFolderShape shape{kFolderPrefix, kFolderSuffixSize,
                                            [](std::uint32_t permissions) { return permissions == 0700; }};
    return removeAbandonedFolders(folder, shape, folderPath());
}

}  // namespace

std::size_t removeAbandonedCommandFolders(const std::string& temporaryFolder) {
    std::lock_guard lock(folderMutex());
    return removeAbandonedIn(temporaryFolder.empty() ? systemTemporaryDirectory() : temporaryFolder);
}

std::string commandOutputDirectory() {
    std::lock_guard lock(folderMutex());
    std::string& path = folderPath();
    // Once per process (a forked child sweeps again: its parent's sweep was done elsewhere).
    static pid_t sweptBy = 0;
    if (sweptBy != ::getpid()) {
        sweptBy = ::getpid();
        (void)removeAbandonedIn(systemTemporaryDirectory());
    }
    if (!path.empty() && folderLock() >= 0 && folderMaker() == ::getpid() && isPrivateFolder(path)) return path;
    const std::string temporaryPath = systemTemporaryDirectory();
    const FileDescriptor temporary(::open(temporaryPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (temporary.get() < 0) return {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string pattern = temporaryPath + "/" + std::string(kFolderPrefix) + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return {};
        const std::string name = pattern.substr(temporaryPath.size() + 1);
        if (::fchmodat(temporary.get(), name.c_str(), 0700, 0) != 0) {
            ::unlinkat(temporary.get(), name.c_str(), AT_REMOVEDIR);
            return {};
        }
        // Another process's sweep may hold it, or have removed it, between its making and the
        // lock: then it is left to that sweep and another one is made.
        const int held = ownFolderAt(temporary.get(), name);
        if (held < 0) continue;
        if (::flock(held, LOCK_EX | LOCK_NB) != 0 || !fsx::stillNamed(temporary.get(), name, held)) {
            ::close(held);
            continue;
        }
        static std::once_flag registered;
        std::call_once(registered, [] { std::atexit(removeFolderAtExit); });
        // The folder left behind (gone, or one a forked parent made) is no longer ours to lock.
        if (folderLock() >= 0 && folderMaker() == ::getpid()) ::close(folderLock());
        folderLock() = held;
        folderMaker() = ::getpid();
        path = pattern;
        return path;
    }
    return {};
}

std::string commandTimedOutMessage(const std::string& executable) {
    return "Tempo massimo superato per " + executable + ".";
}

CommandResult runCommand(const std::string& executable, const std::vector<std::string>& arguments,
                         double timeoutSeconds, std::stop_token stop) {
    if (stop.stop_requested()) return {kCommandCancelled, {}, {}};
    // A program of the Mac root never starts: refused like a failed launch.
    if (std::optional<std::string> refused = ToolPaths::refusal(executable)) {
        return {kCommandLaunchFailed, {}, std::move(*refused)};
    }

    const std::string folder = commandOutputDirectory();
    if (folder.empty()) return {kCommandLaunchFailed, {}, preparationFailure(executable)};
    const std::string base = folder + "/corvane-" + newUUIDString();
    const std::string outPath = base + ".out";
    const std::string errPath = base + ".err";
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    FileDescriptor outFile(::open(outPath.c_str(), kFlags, 0600));
    FileDescriptor errFile(outFile.get() >= 0 ? ::open(errPath.c_str(), kFlags, 0600) : -1);
    // Named only until both are open: the child writes and this process reads through the
    // descriptors, so a process killed while its tool runs leaves no output behind.
    if (outFile.get() >= 0) ::unlink(outPath.c_str());
    if (errFile.get() >= 0) ::unlink(errPath.c_str());
    if (outFile.get() < 0 || errFile.get() < 0) return {kCommandLaunchFailed, {}, preparationFailure(executable)};
    auto removeFiles = [&] {
        outFile.reset();
        errFile.reset();
    };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFile.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFile.get(), STDERR_FILENO);
    pid_t pid = -1;
    const int spawnError = spawnTool(pid, executable, arguments, actions);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        removeFiles();
        CommandResult failed{kCommandLaunchFailed, {}, Error::posix(spawnError).description()};
        failed.launchError = spawnError;
        return failed;
    }

    const double deadline = systemUptime() + (std::isnan(timeoutSeconds) ? 0.0 : timeoutSeconds);
    bool timedOut = false;
    bool cancelled = false;
    bool endedByItself = false;
    std::int32_t exitStatus = 0;
    std::int32_t endingSignal = 0;
    {
        Child child(pid);
        while (true) {
            if (child.waitFor(kPollInterval)) {
                endedByItself = true;
                exitStatus = terminationStatus(child.status());
                if (WIFSIGNALED(child.status())) endingSignal = WTERMSIG(child.status());
                break;
            }
            cancelled = stop.stop_requested();
            timedOut = systemUptime() >= deadline;
            if (cancelled || timedOut) {
                child.signal(SIGTERM);
                if (!child.waitFor(kTerminationGrace)) {
                    child.signal(SIGKILL);
                    child.waitFor(kKillConfirmation);
                }
                break;
            }
        }
    }

    CommandResult result;
    result.output = textOf(outFile.get());
    result.error = textOf(errFile.get());
    removeFiles();

    if (endedByItself) {
        result.status = exitStatus;
        result.signal = endingSignal;
    } else if (timedOut) {
        if (!result.error.empty() && result.error.back() != '\n') result.error += '\n';
        result.error += commandTimedOutMessage(executable);
        result.status = cancelled ? kCommandCancelled : kCommandTimedOut;
    } else {
        result.status = kCommandCancelled;
    }
    return result;
}

CommandResult runMacTool(const CommandRunnerFunction& runner, std::string_view macToolPath,
                         std::vector<std::string> arguments, double timeoutSeconds, std::stop_token stop) {
    ToolPaths::Located tool = ToolPaths::locate(macToolPath);
    if (tool.refusal) return {kCommandLaunchFailed, {}, std::move(*tool.refusal)};
    tool.leadingArguments.insert(tool.leadingArguments.end(), std::make_move_iterator(arguments.begin()),
                                 std::make_move_iterator(arguments.end()));
    return runner(tool.path, tool.leadingArguments, timeoutSeconds, std::move(stop));
}

CommandRunnerFunction defaultCommandRunner() {
    return [](const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
              std::stop_token stop) { return runCommand(executable, arguments, timeoutSeconds, stop); };
}

}  // namespace corvane
