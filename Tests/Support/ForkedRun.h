#pragma once
// Runs a piece of a test in a forked child process: to drop privileges (CI runs as root) or to
// let the child die at a chosen point. The child writes its findings to a pipe; the parent gets
// them with how the child ended. The child never returns into the test framework.

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane::testing {

struct ForkedResult {
    bool exited = false;  // ended through exit/_exit (else killed by `signal`)
    int exitStatus = -1;
    int signal = 0;
    std::string output;   // everything the child wrote to its pipe
};

struct ForkedIdentity {
    uid_t uid;
    gid_t gid;
};

// `body` gets the pipe's write end. The child exits 0 when `body` returns, 1 when it throws
// (after writing "exception: <what>"), 2 when the identity cannot be taken.
ForkedResult runForked(const std::function<void(int out)>& body, std::optional<ForkedIdentity> as = std::nullopt);

// Writes a whole string to a descriptor (for children reporting back).
void writeString(int fd, const std::string& text);

}  // namespace corvane::testing
