// A kernel that lacks a newer call is told as such, never as an answer: a process that cannot be
// pinned without a pidfd is "cannot be reached safely" (ENOSYS), not "no such process".

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Platform/KernelCalls.h"
#include "Corvane/Platform/ProcessHandle.h"

namespace corvane {
namespace {

// `call` answers ENOSYS for the lifetime of a scope.
class WithoutCall {
public:
    explicit WithoutCall(kernel::Call call) : call_(call) { kernel::setAbsentForTesting(call_, true); }
    ~WithoutCall() { kernel::setAbsentForTesting(call_, false); }
    WithoutCall(const WithoutCall&) = delete;
    WithoutCall& operator=(const WithoutCall&) = delete;

private:
    kernel::Call call_;
};

TEST(NothingWhereNothingWasRead, AProcessThatCannotBePinnedWithoutAPidfdIsNotToldGone) {
    int error = -1;
    ASSERT_TRUE(ProcessHandle::open(::getpid(), &error));
    EXPECT_EQ(error, 0);
    {
        const WithoutCall noPidfd(kernel::Call::pidfdOpen);
        EXPECT_FALSE(ProcessHandle::open(::getpid(), &error));
        EXPECT_EQ(error, ENOSYS);  // this very process runs: it cannot be reached, it is not gone
    }
    // A process that is not there is told so.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(ProcessHandle::open(child, &error));
    EXPECT_EQ(error, ESRCH);
}

}  // namespace
}  // namespace corvane
