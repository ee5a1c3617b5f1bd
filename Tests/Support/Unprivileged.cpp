/*
 * Runs body in a forked child and returns its exit status. When the process is root, the child
 * first drops its supplementary groups, then its group, then its user, to "nobody", or to 65534
 * when no such entry exists. setgid must come before setuid, since it would fail once the user is
 * dropped. The parent waits, retrying on EINTR, and returns -1 for a failed fork, a failed wait or
 * a child that did not exit normally.
 */
#include "Support/Unprivileged.h"

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::testing {

int runUnprivileged(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            uid_t uid = 65534;
            gid_t gid = 65534;
            if (const passwd* nobody = ::getpwnam("nobody")) {
                uid = nobody->pw_uid;
                gid = nobody->pw_gid;
            }
            // Failing to drop privileges exits with 254 before body runs; any exception from body
            // exits with 253.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(254);
        }
        int code = 255;
        try {
            code = body();
        } catch (...) {
            code = 253;
        }
        ::_exit(code & 0xff);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace corvane::testing
