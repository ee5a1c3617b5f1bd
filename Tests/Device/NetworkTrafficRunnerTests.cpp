// The traffic tool's runner with shell fakes: limits, time-out and termination, cancellation,
// the child's environment, and a signal that can never reach a recycled process identifier.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Device/NetworkTrafficProcessRunner.h"
#include "Corvane/Shared/Date.h"
#include "Support/Eventually.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Runner = NetworkTrafficProcessRunner;
using testing::TempDir;
using testing::writeShellScript;

// A static counter gives each script its own file name, so several scripts in one test never
// overwrite each other.
std::string runnerScript(const TempDir& folder, const std::string& body) {
    static int count = 0;
    return writeShellScript(folder / ("tool" + std::to_string(++count)), body);
}

// Returns the code of the NetworkTrafficCommandError the call throws; if it throws none the test
// fails and ioFailure is returned so the caller still has a value to compare. Any other exception
// passes through.
NetworkTrafficCommandErrorCode runnerFailureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const NetworkTrafficCommandError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no traffic command error";
    return NetworkTrafficCommandErrorCode::ioFailure;
}

// The limit of a run that is meant to finish: the runner's longest, which a busy machine keeps.
constexpr double kFinishes = Runner::kMaximumTimeout;

// Signal 0 only checks existence; EPERM means a process with that identifier exists but cannot be
// signalled by this one.
bool runnerProcessExists(std::int32_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

TEST(NetworkTrafficRunner, OutputAndStatusOfACompletedRun) {
    TempDir folder;
    // Standard output and standard error come back separately, together with the script's exit
    // code.
    const auto result = Runner::run(runnerScript(folder, "printf 'a,b\\n'; printf 'oops' >&2; exit 3"), {}, kFinishes, 1024);
    EXPECT_EQ(result.output, "a,b\n");
    EXPECT_EQ(result.errorOutput, "oops");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_GT(result.processID, 0);
    EXPECT_GE(result.duration, 0);
}

// A variable set in this process must not reach the child, whose environment holds PATH, LANG and
// LC_ALL and no HOME.
TEST(NetworkTrafficRunner, ChildGetsOnlyThreeVariablesAndNoInput) {
    TempDir folder;
    ::setenv("CORVANE_RUNNER_SECRET", "leak", 1);
    const auto result = Runner::run(runnerScript(folder, "/usr/bin/env; cat"), {}, kFinishes, 4096);
    ::unsetenv("CORVANE_RUNNER_SECRET");
    EXPECT_NE(result.output.find("PATH=/usr/bin:/bin:/usr/sbin:/sbin\n"), std::string::npos);
    EXPECT_NE(result.output.find("LANG=C\n"), std::string::npos);
    EXPECT_NE(result.output.find("LC_ALL=C\n"), std::string::npos);
    EXPECT_EQ(result.output.find("CORVANE_RUNNER_SECRET"), std::string::npos);
    EXPECT_EQ(result.output.find("HOME="), std::string::npos);
    // cat ends only when its input ends, so a zero exit code shows standard input was already at
    // its end.
    EXPECT_EQ(result.exitCode, 0) << "cat read the null device and ended";
}

// The cap of 4194304 bytes counts both pipes together: exactly 4194304 on standard output passes,
// one byte more fails, and 2097152 on standard output plus 2097153 on standard error, 4194305 in
// all, fails too.
TEST(NetworkTrafficRunner, CapCoversBothPipesToTheByte) {
    TempDir folder;
    const std::int64_t cap = 4194304;
    const auto exact = Runner::run(runnerScript(folder, "head -c 4194304 /dev/zero"), {}, kFinishes, cap);
    EXPECT_EQ(exact.output.size(), 4194304u);
    EXPECT_EQ(runnerFailureOf([&] { Runner::run(runnerScript(folder, "head -c 4194305 /dev/zero"), {}, kFinishes, cap); }),
              NetworkTrafficCommandErrorCode::outputLimit);
    EXPECT_EQ(runnerFailureOf([&] {
                  Runner::run(runnerScript(folder, "head -c 2097152 /dev/zero; head -c 2097153 /dev/zero >&2"), {}, kFinishes, cap);
              }),
              NetworkTrafficCommandErrorCode::outputLimit);
}

// A child ignoring SIGTERM must still end: after the 1 s limit the runner sends SIGTERM, waits its
// grace, then kills, and reports timeout.
TEST(NetworkTrafficRunner, ChildIgnoringTerminationIsKilledAfterTheGrace) {
    TempDir folder;
    std::int32_t child = 0;
    const double start = systemUptime();
    EXPECT_EQ(runnerFailureOf([&] {
                  // The time limit comes after the shell has set its trap, even on a loaded machine.
                  Runner::run(runnerScript(folder, "trap '' TERM; exec sleep 30"), {}, 1.0, 1024,
                              [&](std::int32_t pid) { child = pid; });
              }),
              NetworkTrafficCommandErrorCode::timeout);
    const double elapsed = systemUptime() - start;
    // The lower bound sits just under 1 s plus the 0.3 s grace, so timer jitter cannot fail it.
    EXPECT_GE(elapsed, 1.0 + 0.25) << "SIGTERM first, then the 0.3 s grace";
    EXPECT_LT(elapsed, 1.0 + 15.0) << "then SIGKILL, not the child's 30 s (with room for a loaded machine)";
    ASSERT_GT(child, 0);
    // The pid came from the launch callback; it must be gone, meaning it was both killed and
    // collected.
    EXPECT_FALSE(runnerProcessExists(child)) << "killed and collected";
}

// Closing both output pipes does not end the run: the runner waits for the exit, so the code is 7
// and the duration covers the 0.3 s sleep.
TEST(NetworkTrafficRunner, ChildThatClosesItsOutputIsAwaitedToItsExit) {
    TempDir folder;
    const auto result = Runner::run(runnerScript(folder, "exec 1>&- 2>&-; sleep 0.3; exit 7"), {}, kFinishes, 1024);
    EXPECT_EQ(result.exitCode, 7) << "the run waited for the exit, not for the end of the pipes";
    EXPECT_GE(result.duration, 0.25);
}

// Timeouts must be finite, above 0 and at most 30; caps above 0 and at most 16777216. Each bad
// pair fails with launchFailed before the launch callback fires, and a missing executable fails
// the same way.
TEST(NetworkTrafficRunner, OutOfRangeArgumentsStartNothing) {
    TempDir folder;
    const std::string tool = runnerScript(folder, "exit 0");
    struct Case {
        double timeout;
        std::int64_t cap;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    for (const Case& test : std::vector<Case>{{0, 1024}, {-1, 1024}, {infinity, 1024}, {notANumber, 1024}, {30.5, 1024},
                                              {5, 0}, {5, 16777217}}) {
        bool launched = false;
        EXPECT_EQ(runnerFailureOf([&] { Runner::run(tool, {}, test.timeout, test.cap, [&](std::int32_t) { launched = true; }); }),
                  NetworkTrafficCommandErrorCode::launchFailed)
            << test.timeout << " " << test.cap;
        EXPECT_FALSE(launched);
    }
    // The upper bounds themselves, 30 s and 16777216 bytes, are accepted.
    EXPECT_NO_THROW(Runner::run(tool, {}, 30, 16777216));
    EXPECT_EQ(runnerFailureOf([&] { Runner::run(folder / "missing", {}, 5, 1024); }), NetworkTrafficCommandErrorCode::launchFailed);
}

// A stop requested before run, or a Control cancelled before launch, throws CancellationError
// without spawning anything.
TEST(NetworkTrafficRunner, StopBeforeTheStartNeverStartsTheChild) {
    TempDir folder;
    std::stop_source stop;
    stop.request_stop();
    bool launched = false;
    EXPECT_THROW(Runner::run(runnerScript(folder, "exit 0"), {}, 5, 1024, [&](std::int32_t) { launched = true; }, stop.get_token()),
                 CancellationError);
    EXPECT_FALSE(launched);

    Runner::Control control;
    control.cancel();
    bool spawned = false;
    EXPECT_THROW(control.launch([&](pid_t&) {
        spawned = true;
        return 0;
    }),
                 CancellationError);
    EXPECT_FALSE(spawned);
}

// Requesting stop from inside the launch callback cancels a running child, which must be gone once
// run throws.
TEST(NetworkTrafficRunner, StopDuringTheRunTerminatesTheChild) {
    TempDir folder;
    std::stop_source stop;
    std::int32_t child = 0;
    EXPECT_THROW(Runner::run(runnerScript(folder, "exec sleep 30"), {}, 10, 1024,
                             [&](std::int32_t pid) {
                                 child = pid;
                                 stop.request_stop();  // the cancellation handler signals at once
                             },
                             stop.get_token()),
                 CancellationError);
    ASSERT_GT(child, 0);
    EXPECT_FALSE(runnerProcessExists(child));
}

// Makes the next process created in the caller's PID namespace get `pid` (root only); false when
// it cannot.
bool runnerNextPidWillBe(pid_t pid) {
    // Writing pid - 1 to ns_last_pid makes the kernel hand out pid next, e.g. 41 for 42; the file
    // is writable only by root, so a failed open or short write gives false.
    const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string value = std::to_string(pid - 1);
    const bool written = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    ::close(fd);
    return written;
}

// How the recycled-identifier run ended, as its process's exit status.
enum RecycledIdentifierOutcome : int {
    // These travel as an exit status; the failures start at 70 and run to 74 so they stay apart
    // from 0, the only success.
    kStrangerLeftAlone = 0,
    kNoNamespaceOfItsOwn = 70,
    kFirstRunFailed,
    kIdentifierNotHandedOn,
    kStrangerSignalled,
    kScenarioCrashed,
};

// A run whose child has ended and been reaped, its identifier given to a new, unrelated process,
// then the old run cancelled. Returns how the stranger fared.
RecycledIdentifierOutcome cancelAfterTheIdentifierWasRecycled() {
    // The launched child exits at once; the closure returns 0 on success or the fork errno.
    Runner::Control control;
    control.launch([](pid_t& pid) {
        pid = ::fork();
        if (pid == 0) ::_exit(0);
        return pid > 0 ? 0 : errno;
    });
    const pid_t reaped = control.processID();
    // The run must have ended and be reaped with status 0 before its identifier can be handed to
    // another process.
    if (reaped <= 0 || !testing::eventually([&] { return control.hasEnded(); })) return kFirstRunFailed;
    control.reap();
    if (control.terminationStatus() != 0) return kFirstRunFailed;

    // Steers the next fork in this namespace to the reaped identifier.
    if (!runnerNextPidWillBe(reaped)) return kIdentifierNotHandedOn;
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        ::pause();
        ::_exit(0);
    }
    // Any other identifier means the recycling failed; the stranger is killed and reaped so it
    // does not outlive the scenario.
    if (stranger != reaped) {
        if (stranger > 0) {
            ::kill(stranger, SIGKILL);
            ::waitpid(stranger, nullptr, 0);
        }
        return kIdentifierNotHandedOn;
    }
    // Cancelling the already reaped run must not signal the process that now holds its old
    // identifier.
    control.cancel();
    // The stranger is ended with a signal the runner never sends: a process ends with the first
    // fatal signal it was sent, so any other status means the runner reached it.
    ::kill(stranger, SIGUSR1);
    int status = 0;
    // Retries on EINTR so the stranger's status is always collected.
    while (::waitpid(stranger, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1 ? kStrangerLeftAlone : kStrangerSignalled;
}

// Played as the first process of a PID namespace of its own, where no other process can take the
// reaped identifier first (in the host's namespace any process of the machine may): root only.
TEST(NetworkTrafficRunner, CancelAfterReapNeverSignalsARecycledIdentifier) {
    // Only children created after unshare enter the new PID namespace, so the helper's first fork
    // becomes that namespace's process 1 and plays the scenario; the helper passes its exit code
    // on, or kScenarioCrashed if it did not exit normally.
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        // Creating a PID namespace needs privilege; failing it leads to a skip rather than a
        // failure.
        if (::unshare(CLONE_NEWPID) != 0) ::_exit(kNoNamespaceOfItsOwn);
        const pid_t first = ::fork();
        if (first < 0) ::_exit(kNoNamespaceOfItsOwn);
        if (first == 0) ::_exit(cancelAfterTheIdentifierWasRecycled());
        int status = 0;
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : kScenarioCrashed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status));
    const int outcome = WEXITSTATUS(status);
    if (outcome == kNoNamespaceOfItsOwn) GTEST_SKIP() << "no PID namespace of its own here (needs root)";
    const std::map<int, const char*> meaning{
        {kFirstRunFailed, "the first run did not end and get reaped"},
        {kIdentifierNotHandedOn, "the reaped identifier could not be handed to the stranger"},
        {kStrangerSignalled, "the stranger was signalled"},
        {kScenarioCrashed, "the run crashed"},
    };
    // The map turns a failing status into readable text, with a fallback for any status it does
    // not list.
    EXPECT_EQ(outcome, kStrangerLeftAlone) << (meaning.count(outcome) ? meaning.at(outcome) : "unknown outcome");
}

// Each raw name converts to its code and back to the same text; lookup is case-sensitive, and
// "notPermitted", a snapshot diagnostic, is not a command error code.
TEST(NetworkTrafficRunner, ErrorRawValuesRoundTrip) {
    for (const char* raw : {"timeout", "outputLimit", "launchFailed", "ioFailure"}) {
        const auto code = networkTrafficCommandErrorCodeFromString(raw);
        ASSERT_TRUE(code) << raw;
        EXPECT_EQ(toString(*code), raw);
    }
    EXPECT_FALSE(networkTrafficCommandErrorCodeFromString("Timeout"));
    EXPECT_FALSE(networkTrafficCommandErrorCodeFromString("notPermitted"));
}

}  // namespace
}  // namespace corvane
