/*
 * Runs a test body in a forked child, optionally after switching to another group and user, and
 * gathers what the child writes to a pipe together with how the child ended. The parent reads the
 * pipe to end of file before it waits, so a child that writes more than the pipe holds is never
 * left blocked.
 */
#include "Support/ForkedRun.h"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::testing {

// Retries interrupted writes and carries on after partial ones; any other failure, or a write of
// zero bytes, stops and leaves the rest unwritten.
void writeString(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

ForkedResult runForked(const std::function<void(int out)>& body, std::optional<ForkedIdentity> as) {
    int fds[2];
    ForkedResult result;
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return result;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // Groups are set before the user, because once setuid gives up root the process can no
        // longer change them.
        if (as && (::setgroups(0, nullptr) != 0 || ::setgid(as->gid) != 0 || ::setuid(as->uid) != 0)) ::_exit(2);
        try {
            body(fds[1]);
        } catch (const std::exception& error) {
            writeString(fds[1], std::string("exception: ") + error.what());
            ::_exit(1);
        } catch (...) {
            writeString(fds[1], "exception");
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace corvane::testing
