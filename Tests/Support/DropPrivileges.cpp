/*
 * Runs a test body in a forked child so that access checks apply to it, even when the tests run as
 * root, and returns the child's exit code to the parent.
 */
#include "Support/DropPrivileges.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::testing {

bool canDropPrivileges() { return ::geteuid() == 0; }

int runWithoutPrivileges(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0) {
            // Groups are cleared and the group is set before the user, because once setuid drops
            // root the process can no longer change either one.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyID) != 0 || ::setuid(kNobodyID) != 0) ::_exit(255);
        }
        int code = 255;
        try {
            code = body();
        } catch (...) {
            code = 254;
        }
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace corvane::testing
