// Ended by SIGTERM, SIGINT or SIGHUP, the application quits through its event loop as by its Quit
// command: each signal reaches the quit once, the handler is then the default again (a second
// signal ends a quit that hangs), and the previous handlers come back with the object. End to
// end, a program ended by SIGTERM leaves no command folder behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/UI/Shell/TerminationSignals.h"
#include "Support/EventLoop.h"
#include "Support/TempDir.h"

extern char** environ;

namespace corvane::ui {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace terminationSignalsTests {

constexpr const char* kChildVariable = "CORVANE_TERMINATION_CHILD";

void (*handlerOf(int signal))(int) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(TerminationSignals, EachSignalQuitsOnceThenTheDefaultAndThePreviousHandlerReturn) {
    for (const int signal : TerminationSignals::kSignals) {
        SCOPED_TRACE(signal);
        struct sigaction original {};
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(signal, &ignore, &original);  // a known previous handler
        int quits = 0;
        {
            const TerminationSignals termination([&quits] { ++quits; });
            ASSERT_TRUE(termination.isInstalled());
            EXPECT_NE(handlerOf(signal), SIG_IGN);
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            ASSERT_TRUE(corvane::testing::waitUntil([&] { return quits > 0; }, 10)) << "the signal reached the quit";
            QCoreApplication::processEvents();
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(handlerOf(signal), SIG_DFL) << "a second signal ends the process at once";
        }
        EXPECT_EQ(handlerOf(signal), SIG_IGN) << "the previous handler is back";
        ::sigaction(signal, &original, nullptr);
    }
}

// Run by the test below in a process of its own: makes the command folder, says where it is,
// and runs the event loop until a signal ends it; the program then ends as it normally does.
TEST(TerminationSignalsChild, RunsUntilASignalEndsIt) {
    if (std::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "run by EndedBySIGTERMTheProgramLeavesNoCommandFolder";
    const std::string folder = commandOutputDirectory();
    ASSERT_FALSE(folder.empty());
    const TerminationSignals termination;
    std::printf("folder=%s\n", folder.c_str());
    std::fflush(stdout);
    QTimer::singleShot(std::chrono::seconds(60), [] { QCoreApplication::exit(3); });  // never left running
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

TEST(TerminationSignals, EndedBySIGTERMTheProgramLeavesNoCommandFolder) {
    corvane::testing::TempDir temporary("corvane-termination");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> environment{std::string(kChildVariable) + "=1", "TMPDIR=" + temporary.path(),
                                         "QT_QPA_PLATFORM=offscreen"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (text.rfind("TMPDIR=", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0) environment.push_back(text);
    }
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=TerminationSignalsChild.*";
    char* argv[] = {program.data(), filter.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    // Wait for the child's folder (a loaded machine may take a while to start a Qt program).
    std::string output;
    std::string folder;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (folder.empty() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, 200) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        const auto start = output.find("folder=");
        const auto end = start == std::string::npos ? std::string::npos : output.find('\n', start);
        if (end != std::string::npos) folder = output.substr(start + 7, end - start - 7);
    }
    ASSERT_FALSE(folder.empty()) << output;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "the command folder stayed behind";
    for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("corvane-commands-", 0), std::string::npos) << entry.path();
    }
}

}  // namespace terminationSignalsTests
}  // namespace
}  // namespace corvane::ui
