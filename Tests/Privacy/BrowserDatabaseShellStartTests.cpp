// What the database shell starts with, whoever starts it: only its three standard descriptors,
// the proven folder as its working folder, no signal blocked or ignored, and with another account
// that account's user, groups and plain environment. A start that fails leaves no child behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstddef>
#include <fcntl.h>
#include <future>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <stop_token>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <thread>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolSpawn.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace browserDatabaseShellStartTests {

using testing::TempDir;

// What the shell reports about itself: its descriptors, working folder, signal state, account
// and environment, one fact a line.
constexpr const char* kProbe =
    "echo \"fds $(ls /proc/$$/fd | sort -n | tr '\\n' ' ')\"; echo \"cwd $(pwd -P)\"; "
    "env | grep -E '^(HOME|PATH|LC_ALL|CORVANE_PROBE)='";
// The signal state and account of a program that changes neither (a shell may change its mask).
const std::vector<std::string> kStatusProbe = {"-E", "^(SigBlk|SigIgn|Uid|Gid|Groups):", "/proc/self/status"};

std::string lineStarting(const std::string& text, const std::string& start) {
    std::size_t at = text.starts_with(start) ? 0 : text.find("\n" + start);
    if (at == std::string::npos) return "(missing " + start + ")";
    if (at != 0) ++at;
    const std::size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

constexpr int kInheritedNumber = 57;

// A descriptor open across exec, a signal ignored and one blocked in the starting thread, and a
// variable in the environment, for the length of a test.
class StartingState {
public:
    StartingState() {
        // Open across exec on purpose, at a number no shell uses for itself.
        const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        inherited_ = opened >= 0 ? ::dup2(opened, kInheritedNumber) : -1;
        if (opened >= 0) ::close(opened);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGUSR1, &ignore, &previousAction_);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask_);
        ::setenv("CORVANE_PROBE", "1", 1);
    }
    ~StartingState() {
        ::unsetenv("CORVANE_PROBE");
        ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        ::sigaction(SIGUSR1, &previousAction_, nullptr);
        if (inherited_ >= 0) ::close(inherited_);
    }
    StartingState(const StartingState&) = delete;
    StartingState& operator=(const StartingState&) = delete;
    int inherited() const { return inherited_; }

private:
    int inherited_ = -1;
    struct sigaction previousAction_ {};
    sigset_t previousMask_ {};
};

struct StartCase {
    const char* name;
    bool otherAccount;  // run as nobody (needs root)
};

class BrowserDatabaseShellStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(BrowserDatabaseShellStart, StartsCleanInTheProvenFolder) {
    const StartCase& each = GetParam();
    if (each.otherAccount && ::geteuid() != 0) GTEST_SKIP() << "starting a shell as another account needs root";
    TempDir temp("corvane-shell-start");
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);  // reachable by the other account
    const std::string folder = temp.makeDirectory("proven");
    const fsx::FD proven(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(proven);
    StartingState state;
    ASSERT_EQ(state.inherited(), kInheritedNumber);

    constexpr uid_t kNobody = 65534;
    const auto probe = [&](const std::string& executable, const std::vector<std::string>& arguments) {
        BrowserDatabaseShellRun run;
        run.executable = executable;
        run.folder = proven.get();
        run.arguments = arguments;
        run.readyLines = 0;
        if (each.otherAccount) run.user = BrowserDatabaseShellUser{kNobody, kNobody, {kNobody}, "/nonexistent"};
        const CommandResult result = BrowserDatabaseShell::run(run);
        EXPECT_EQ(result.status, 0) << result.error;
        return result.output;
    };
    const int dumpable = ::prctl(PR_GET_DUMPABLE);
    const std::string out = probe("/bin/sh", {"-c", kProbe}) + probe("/bin/grep", kStatusProbe);
    // Whatever the shell's account, the starting process keeps its own state.
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), dumpable);

    // The shell's own descriptors (its command substitution's pipe) may follow the three.
    const std::string fds = lineStarting(out, "fds ");
    EXPECT_TRUE(fds.starts_with("fds 0 1 2 ")) << out;
    EXPECT_EQ(fds.find(" " + std::to_string(kInheritedNumber) + " "), std::string::npos) << out;
    EXPECT_EQ(lineStarting(out, "cwd "), "cwd " + *PathUtilities::realPath(folder)) << out;
    EXPECT_EQ(lineStarting(out, "SigBlk:"), "SigBlk:\t0000000000000000") << out;
    EXPECT_EQ(lineStarting(out, "SigIgn:"), "SigIgn:\t0000000000000000") << out;
    if (each.otherAccount) {
        EXPECT_EQ(lineStarting(out, "Uid:"), "Uid:\t65534\t65534\t65534\t65534") << out;
        EXPECT_EQ(lineStarting(out, "Gid:"), "Gid:\t65534\t65534\t65534\t65534") << out;
        EXPECT_EQ(lineStarting(out, "Groups:"), "Groups:\t65534 ") << out;
        EXPECT_EQ(lineStarting(out, "HOME="), "HOME=/nonexistent") << out;
        EXPECT_EQ(lineStarting(out, "LC_ALL="), "LC_ALL=C") << out;
        EXPECT_EQ(out.find("CORVANE_PROBE="), std::string::npos) << out;
    } else {
        const std::string uid = std::to_string(::getuid());
        EXPECT_EQ(lineStarting(out, "Uid:"), "Uid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid) << out;
        EXPECT_EQ(lineStarting(out, "CORVANE_PROBE="), "CORVANE_PROBE=1") << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Accounts, BrowserDatabaseShellStart,
                         ::testing::Values(StartCase{"ownAccount", false}, StartCase{"otherAccount", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Shells started as another account from several threads at once: each child's change of account
// marks the memory it shares with the starting process as not dumpable until it execs, so one
// start may find the mark another start's child set. The process ends as dumpable as it began.
TEST(BrowserDatabaseShellStartTogether, ShellsStartedAsAnotherAccountAtOnceLeaveTheProcessDumpable) {
    if (::geteuid() != 0) GTEST_SKIP() << "starting a shell as another account needs root";
    TempDir temp("corvane-shell-start");
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
    const std::string folder = temp.makeDirectory("proven");
    const fsx::FD proven(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(proven);
    const int dumpable = ::prctl(PR_GET_DUMPABLE);
    if (dumpable != 1) {
        GTEST_SKIP() << "this test program starts not dumpable (PR_GET_DUMPABLE is " << dumpable
                     << "), so it cannot show that the starts leave it dumpable";
    }
    constexpr int kThreads = 4;
    constexpr int kStartsEach = 40;
    std::vector<int> failures(kThreads, 0);
    {
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&, thread] {
                for (int start = 0; start < kStartsEach; ++start) {
                    BrowserDatabaseShellRun run;
                    run.executable = "/bin/true";
                    run.folder = proven.get();
                    run.readyLines = 0;
                    run.user = BrowserDatabaseShellUser{65534, 65534, {65534}, "/nonexistent"};
                    if (BrowserDatabaseShell::run(run).status != 0) ++failures[thread];
                }
            });
        }
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), dumpable);
    (void)::prctl(PR_SET_DUMPABLE, static_cast<unsigned long>(dumpable));
}

// A shell that cannot start (no such program, or a working folder that is not a folder) is a
// launch failure, and its would-be child is reaped, not left behind. Each start runs in a process
// of its own, whose only child is the shell's: "no child left" then speaks of that child alone,
// whatever else the test program has started.
TEST(BrowserDatabaseShellStartFailure, ALaunchFailureLeavesNoChild) {
    TempDir temp("corvane-shell-start");
    const std::string folder = temp.makeDirectory("proven");
    const std::string file = temp.writeFile("plain", "x");
    const fsx::FD proven(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const fsx::FD notFolder(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(proven);
    ASSERT_TRUE(notFolder);
    struct Case {
        const char* what;
        std::string executable;
        int folder;
    };
    const Case cases[] = {
        {"missing program", temp / "no-such-shell", proven.get()},
        {"working folder not a folder", "/bin/sh", notFolder.get()},
    };
    enum Outcome { launchFailed = 0, ranOrSaidMore = 1, childLeft = 2, otherChildFound = 3 };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const pid_t tester = ::fork();
        ASSERT_GE(tester, 0);
        if (tester == 0) {
            // A fresh process has no child of its own before the start.
            if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) ::_exit(otherChildFound);
            BrowserDatabaseShellRun run;
            run.executable = each.executable;
            run.folder = each.folder;
            run.arguments = {"-c", "echo started"};
            run.readyLines = 0;
            const CommandResult result = BrowserDatabaseShell::run(run);
            // No child is left, running or a zombie.
            errno = 0;
            if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) ::_exit(childLeft);
            ::_exit(result.status == kCommandLaunchFailed && result.output.empty() ? launchFailed : ranOrSaidMore);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(tester, &status, 0), tester);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), launchFailed);
    }
}

// A child that dies before its exec (here killed by the system for changing folder, as a fault or
// a signal would end it) is a launch failure, reaped, not a shell that ran and ended with a signal.
// In a process of its own, which alone carries the filter.
TEST(BrowserDatabaseShellStartFailure, AChildThatDiesBeforeItsExecIsALaunchFailure) {
    TempDir temp("corvane-shell-start");
    const std::string folder = temp.makeDirectory("proven");
    const fsx::FD proven(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(proven);
    enum Outcome { launchFailed = 0, ranAndEnded = 1, childLeft = 2, noFilter = 3 };
    const pid_t tester = ::fork();
    ASSERT_GE(tester, 0);
    if (tester == 0) {
        // Only the shell's child ever changes folder by descriptor: it is killed there.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchdir, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
            ::_exit(noFilter);
        }
        BrowserDatabaseShellRun run;
        run.executable = "/bin/sh";
        run.folder = proven.get();
        run.arguments = {"-c", "echo started"};
        run.readyLines = 0;
        const CommandResult result = BrowserDatabaseShell::run(run);
        if (::waitpid(-1, nullptr, WNOHANG) != -1) ::_exit(childLeft);
        ::_exit(result.status == kCommandLaunchFailed && result.output.empty() ? launchFailed : ranAndEnded);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(tester, &status, 0), tester);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == noFilter) GTEST_SKIP() << "this system refuses a seccomp filter";
    EXPECT_EQ(WEXITSTATUS(status), launchFailed);
}

// A shell that runs as another account can be stopped by that account between its change of
// account and its exec, for as long as she likes: no other child of the process may wait for it
// to start. Here the shell's child is held at its change of folder (after its change of account)
// by a supervisor of that one system call, and stopped there; another start must still go.
TEST(BrowserDatabaseShellStartHeld, AShellStoppedBeforeItsExecHoldsNoOtherStart) {
    TempDir temp("corvane-shell-start");
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);  // reachable by the other account
    const std::string folder = temp.makeDirectory("proven");
    const fsx::FD proven(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(proven);
    // As root the shell runs as nobody, as it would for her database; otherwise as the tests' own account.
    const bool otherAccount = ::geteuid() == 0;

    std::promise<int> listening;  // the supervisor's descriptor, or the negative errno value
    std::promise<CommandResult> ran;
    std::thread starter([&] {
        // Only this thread carries the filter, and the shell's child it starts.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchdir, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        long listener = -1;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
            listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        }
        listening.set_value(listener >= 0 ? static_cast<int>(listener) : -errno);
        if (listener < 0) return;
        BrowserDatabaseShellRun run;
        run.executable = "/bin/true";
        run.folder = proven.get();
        run.readyLines = 0;
        if (otherAccount) run.user = BrowserDatabaseShellUser{65534, 65534, {65534}, "/nonexistent"};
        ran.set_value(BrowserDatabaseShell::run(run));
    });
    const int listener = listening.get_future().get();
    if (listener < 0) {
        starter.join();
        GTEST_SKIP() << "this system gives no supervisor of a system call (errno " << -listener << ")";
    }
    fsx::FD supervisor(listener);

    // The child reaches its change of folder and waits there (a generous bound: a stuck start fails
    // the test instead of hanging it).
    pollfd waiting{listener, POLLIN, 0};
    seccomp_notif notification{};
    const bool held = ::poll(&waiting, 1, 60'000) == 1 &&
                      ::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &notification) == 0;
    EXPECT_TRUE(held) << "the shell's child never reached its change of folder";
    const auto heldChild = static_cast<pid_t>(notification.pid);
    if (held) {
        EXPECT_EQ(::kill(heldChild, SIGSTOP), 0);
    }

    auto other = std::async(std::launch::async, [] {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        pid_t pid = -1;
        const int error = spawnTool(pid, "/bin/true", {}, actions);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (error == 0) {
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        return error;
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "another child start waits for the stopped shell";

    // Let everything go: the held child killed, any call still waiting refused.
    if (held) ::kill(heldChild, SIGKILL);
    supervisor.reset();
    EXPECT_EQ(other.get(), 0);
    const CommandResult result = ran.get_future().get();
    starter.join();
    // Killed before its exec: a start that failed, not a shell that ran.
    EXPECT_EQ(result.status, kCommandLaunchFailed);
}

// Before its change of account the shell's child drops every descriptor it copied, and a close
// may wait on whoever serves the file (a flush to a user's own file system server, for as long as
// she likes). The child is held there by a supervisor of that one system call: another child
// start must still go, and the run must end when it is stopped, without the close ever answered.
TEST(BrowserDatabaseShellStartHeld, AShellHeldWhileItDropsItsDescriptorsHoldsNoOtherStart) {
    if (::syscall(SYS_close_range, ~0U - 1, ~0U, 0) != 0) {
        GTEST_SKIP() << "this kernel has no close_range (errno " << errno << "): the child closes one by one";
    }
    TempDir temp("corvane-shell-start");
    ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);  // reachable by the other account
    const std::string folder = temp.makeDirectory("proven");
    const fsx::FD proven(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(proven);
    const bool otherAccount = ::geteuid() == 0;

    std::stop_source stopping;
    std::promise<int> listening;  // the supervisor's descriptor, or the negative errno value
    std::promise<CommandResult> ran;
    auto result = ran.get_future();
    std::thread starter([&] {
        // Only this thread carries the filter, and the shell's child it starts.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
        long listener = -1;
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) {
            listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        }
        listening.set_value(listener >= 0 ? static_cast<int>(listener) : -errno);
        if (listener < 0) return;
        BrowserDatabaseShellRun run;
        run.executable = "/bin/true";
        run.folder = proven.get();
        run.readyLines = 0;
        run.stop = stopping.get_token();
        if (otherAccount) run.user = BrowserDatabaseShellUser{65534, 65534, {65534}, "/nonexistent"};
        ran.set_value(BrowserDatabaseShell::run(run));
    });
    const int listener = listening.get_future().get();
    if (listener < 0) {
        starter.join();
        GTEST_SKIP() << "this system gives no supervisor of a system call (errno " << -listener << ")";
    }
    fsx::FD supervisor(listener);

    // The child reaches its dropping of descriptors and waits there (generous bounds: a stuck start
    // fails the test instead of hanging it).
    pollfd waiting{listener, POLLIN, 0};
    seccomp_notif notification{};
    const bool held = ::poll(&waiting, 1, 60'000) == 1 &&
                      ::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &notification) == 0;
    EXPECT_TRUE(held) << "the shell's child never reached its dropping of descriptors";
    const auto heldChild = static_cast<pid_t>(notification.pid);

    // Another runner's start, one that reads its child's output to the end: the held child copied
    // nothing of it, so the end comes when its own child ends.
    auto other = std::async(std::launch::async, []() -> std::string {
        std::unique_lock starting(childStarts());
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) return "no pipe";
        const fsx::FD reading(ends[0]);
        fsx::FD writing(ends[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writing.get(), STDOUT_FILENO);
        pid_t pid = -1;
        const int error = spawnTool(pid, "/bin/echo", {"told"}, actions);
        posix_spawn_file_actions_destroy(&actions);
        writing.reset();
        starting.unlock();
        if (error != 0) return "not started: errno " + std::to_string(error);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::string printed;
        char buffer[64];
        for (ssize_t n = 0; (n = ::read(reading.get(), buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return "read failed: errno " + std::to_string(errno);
            printed.append(buffer, static_cast<std::size_t>(n));
        }
        return printed;
    });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "another child start, or the end of its output, waits for the held shell";
    stopping.request_stop();
    EXPECT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a stop does not end a run whose child is held before its exec";

    // Let everything go: the held child killed, any call still waiting refused.
    if (held) ::kill(heldChild, SIGKILL);
    supervisor.reset();
    EXPECT_EQ(other.get(), "told\n");
    const CommandResult ended = result.get();
    starter.join();
    EXPECT_EQ(ended.status, kCommandCancelled);
}

}  // namespace browserDatabaseShellStartTests
}  // namespace
}  // namespace corvane
