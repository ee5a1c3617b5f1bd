#include "Corvane/Privacy/BrowserDatabaseShell.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/ToolSpawn.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

using ShellClock = std::chrono::steady_clock;

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

std::int32_t shellTerminationStatus(int waitStatus) noexcept {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return waitStatus;
}

// The ready lines in the shell's output so far.
int printedReadyLines(const std::string& output) {
    const std::string_view mark = BrowserDatabaseShell::kReadyMark;
    int lines = 0;
    for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1)) {
        const bool starts = at == 0 || output[at - 1] == '\n';
        const bool ends = at + mark.size() < output.size() && output[at + mark.size()] == '\n';
        if (starts && ends) ++lines;
    }
    return lines;
}

class ShellSession {
public:
    explicit ShellSession(const BrowserDatabaseShellRun& run) : run_(run) {}

    CommandResult run() {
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

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childInput.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, childError.get(), STDERR_FILENO);
        posix_spawn_file_actions_addfchdir_np(&actions, run_.folder);
        const int spawned = spawnTool(pid_, run_.executable, run_.arguments, actions);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return launchFailed();
        // Only the child holds its ends now: an end of file means the shell is gone.
        childInput.reset();
        childOutput.reset();
        childError.reset();
        setNonBlocking(input_.get());
        setNonBlocking(output_.get());
        setNonBlocking(error_.get());

        pending_ = run_.opening;
        const auto deadline = ShellClock::now() + std::chrono::duration_cast<ShellClock::duration>(
                                                      std::chrono::duration<double>(std::max(0.0, run_.timeoutSeconds)));
        bool timedOut = false;
        while (output_ || error_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ShellClock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            pollOnce(static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
        }
        if (timedOut) ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        if (refusal_) std::rethrow_exception(refusal_);
        CommandResult result;
        result.status = timedOut ? kCommandTimedOut : shellTerminationStatus(status);
        result.output = isValidUTF8(printed_) ? printed_ : std::string();
        result.error = isValidUTF8(errors_) ? errors_ : std::string();
        return result;
    }

private:
    static CommandResult launchFailed() { return CommandResult{kCommandLaunchFailed, {}, {}}; }

    void pollOnce(int milliseconds) {
        pollfd entries[3];
        nfds_t count = 0;
        const bool writing = input_ && !pending_.empty();
        if (writing) entries[count++] = {input_.get(), POLLOUT, 0};
        if (output_) entries[count++] = {output_.get(), POLLIN, 0};
        if (error_) entries[count++] = {error_.get(), POLLIN, 0};
        if (::poll(entries, count, milliseconds) < 0) return;
        for (nfds_t index = 0; index < count; ++index) {
            if (entries[index].revents == 0) continue;
            const int fd = entries[index].fd;
            if (fd == input_.get()) {
                write();
            } else if (fd == output_.get()) {
                if (!readInto(output_, printed_)) closeInput();
                for (const int lines = printedReadyLines(printed_); answered_ < lines && answered_ < run_.readyLines && input_;) {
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

    // False at the end of the stream (the descriptor is closed then).
    static bool readInto(fsx::FD& fd, std::string& into) {
        char buffer[1 << 14];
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
        try {
            pending_ += run_.opened(pid_, printed_);
            closeWhenWritten_ = answered_ >= run_.readyLines;
            if (pending_.empty() && closeWhenWritten_) closeInput();
        } catch (...) {
            refusal_ = std::current_exception();
            pending_.clear();
            closeInput();  // no COMMIT: the shell rolls back and ends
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
    std::string pending_;
    std::string printed_;
    std::string errors_;
    int answered_ = 0;  // ready lines answered
    bool closeWhenWritten_ = false;
    std::exception_ptr refusal_;
};

}  // namespace

CommandResult BrowserDatabaseShell::run(const BrowserDatabaseShellRun& run) { return ShellSession(run).run(); }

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
        files.push_back(OpenFile{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                 static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint64_t>(st.st_nlink),
                                 S_ISREG(st.st_mode),
                                 std::string(target, static_cast<std::size_t>(length))});
    }
    ::closedir(listing);
    return files;
}

}  // namespace corvane
