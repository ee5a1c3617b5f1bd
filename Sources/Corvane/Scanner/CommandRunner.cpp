// Minimal runner: posix_spawn with an argument vector, standard output and error in two
// private temporary files, polled every 50 ms; on time-out or cancellation the child is
// terminated, given 300 ms, then killed.
#include "Corvane/Scanner/CommandRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Shared/UUID.h"

// The parent's environment, which posix_spawn hands unchanged to the child.
extern char** environ;

namespace corvane {

namespace {

// Accepts only well-formed UTF-8. The lead byte sets the length, each following byte must be
// 10xxxxxx, and a sequence cut off by the end of the text fails. Overlong forms, surrogates and
// values above U+10FFFF also fail; for example C0 80 decodes to 0 in two bytes and fails the
// overlong check.
bool isValidUTF8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            value = c & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if ((length == 2 && value < 0x80) || (length == 3 && value < 0x800) || (length == 4 && value < 0x10000) ||
            value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string readAll(int fd) {
    std::string text;
    // The child wrote through a duplicate that shares this descriptor's offset, which is left at
    // the end, so reading must start again from the beginning.
    if (::lseek(fd, 0, SEEK_SET) < 0) return {};
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // A read failure or bytes that are not UTF-8 give an empty string, so the result is the whole
    // text or nothing.
    return isValidUTF8(text) ? text : std::string();
}

// Owns one temporary file. The destructor closes and removes it, so both files are gone on every
// return of runCommand.
struct TempFile {
    std::string path;
    int fd = -1;
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        if (!path.empty()) ::unlink(path.c_str());
    }
};

bool openTemp(TempFile& file, const std::string& folder, const std::string& name) {
    file.path = folder + "/" + name;
    // O_EXCL with O_NOFOLLOW only creates a new file and fails on any existing entry or link at
    // that name. 0600 limits it to the owner.
    file.fd = ::open(file.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0) {
        // Clearing the path keeps the destructor from removing an entry this call did not create.
        file.path.clear();
        return false;
    }
    return true;
}

// Waits up to `seconds` for the child; true when it was reaped.
bool waitFor(pid_t pid, int& status, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        // A waitpid failure other than an interruption also ends the wait as reaped.
        if (r < 0 && errno != EINTR) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void stopChild(pid_t pid, int& status) {
    ::kill(pid, SIGTERM);
    // Sends SIGTERM first and allows 0.3 s for the exit, then sends SIGKILL and waits up to 1 s
    // more.
    if (waitFor(pid, status, 0.3)) return;
    ::kill(pid, SIGKILL);
    waitFor(pid, status, 1.0);
}

}  // namespace

CommandResult runCommand(const std::string& executable, const std::vector<std::string>& arguments,
                         double timeoutSeconds, std::stop_token stop) {
    CommandResult result;
    // A stop that was already requested returns cancelled before any file or process is made.
    if (stop.stop_requested()) {
        result.status = kCommandCancelled;
        return result;
    }
    std::error_code ignored;
    const std::string folder = std::filesystem::temp_directory_path(ignored).string();
    const std::string base = "corvane-" + newUUIDString();
    TempFile out;
    TempFile err;
    if (folder.empty() || !openTemp(out, folder, base + ".out") || !openTemp(err, folder, base + ".err")) {
        result.status = kCommandLaunchFailed;
        result.error = "Impossibile preparare l’output temporaneo per " + executable + ".";
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads /dev/null. dup2 gives the child descriptors 1 and 2 without
    // close-on-exec, while the O_CLOEXEC originals close at exec.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd, STDERR_FILENO);

    std::vector<char*> argv;
    // argv[0] is the executable path, and the pointers point into strings that outlive the spawn.
    // posix_spawn does no PATH search.
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        result.status = kCommandLaunchFailed;
        result.error = std::strerror(spawnError);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    int status = 0;
    std::int32_t outcome = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (WIFEXITED(status)) {
                outcome = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                // A death by signal is reported shell style: SIGKILL (9) gives 137.
                outcome = 128 + WTERMSIG(status);
            }
            break;
        }
        // Cancellation is checked before the deadline, so when both hold the outcome is cancelled.
        if (stop.stop_requested()) {
            stopChild(pid, status);
            outcome = kCommandCancelled;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stopChild(pid, status);
            outcome = kCommandTimedOut;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    result.status = outcome;
    // Both files are read whatever the outcome, so a timed-out or cancelled run still returns what
    // it wrote.
    result.output = readAll(out.fd);
    result.error = readAll(err.fd);
    if (outcome == kCommandTimedOut) {
        if (!result.error.empty() && result.error.back() != '\n') result.error += '\n';
        // The time-out note goes on its own line after any existing error text.
        result.error += "Tempo massimo superato per " + executable + ".";
    }
    return result;
}

// Wraps runCommand with no captured state, for callers that take a CommandRunnerFunction.
CommandRunnerFunction defaultCommandRunner() {
    return [](const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
              std::stop_token stop) { return runCommand(executable, arguments, timeoutSeconds, stop); };
}

}  // namespace corvane
