// Root (or an administrator through sudo) may start Corvane with another user's home still in
// its environment: sudo -E, or a sudo that keeps HOME. Corvane's own files then refuse that home
// (OwnFiles: it is neither root's nor the process user's), but nothing else may take its word
// either. Here the user's home holds a font setting of hers (~/.config/fontconfig/fonts.conf, read
// through the system's conf.d/50-user.conf) naming a font folder of hers and a cache folder
// where she wants root to write. Corvane's font warm-up loads the configuration before the
// application exists, so root makes that folder and writes font caches into it, and reads her
// setting and font folder (fonts in it would be parsed as root).

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Support/TempDir.h"
#include "Support/TreeSnapshot.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace foreignHomeTests {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TreeSnapshot;

constexpr std::uint32_t kHerUID = 4811;  // no entry in the user database

struct CorvaneRun {
    int status = -1;
    std::string output;
};

// Corvane as root with `environment` only, offscreen, `arguments` after the program; a minute at
// most. Standard error goes with standard output.
CorvaneRun runCorvane(const std::vector<std::string>& arguments, std::vector<std::string> environment) {
    const std::string program = std::string(CORVANE_APP_CONTENTS) + "/MacOS/Corvane";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    CorvaneRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pollfd descriptor{out[0], POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        if (::poll(&descriptor, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    ::kill(pid, SIGKILL);  // ended already unless the minute passed
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ForeignHomeTests, RootStartedWithAnotherUsersHomeDoesNotFollowHerFontSettings) {
    if (::geteuid() != 0) GTEST_SKIP() << "shows what root does with another user's home";
    if (!fs::exists("/etc/fonts/conf.d/50-user.conf")) GTEST_SKIP() << "fontconfig reads no user settings here";
    TempDir dir("corvane-foreign-home");
    ::chmod(dir.path().c_str(), 0755);
    // Her home, hers: a font folder and a font setting of her own.
    const std::string home = dir.makeDirectory("home");
    const std::string planted = dir / "made-at-her-word";
    dir.makeDirectory("home/fonts");
    dir.writeFile("home/.config/fontconfig/fonts.conf",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                  "  <dir>" + home + "/fonts</dir>\n  <cachedir>" + planted + "</cachedir>\n</fontconfig>\n");
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), kHerUID, kHerUID), 0);
    }
    ASSERT_EQ(::chown(home.c_str(), kHerUID, kHerUID), 0);

    TreeSnapshot::markUnread(home);
    const TreeSnapshot before = TreeSnapshot::of(home, false);
    // As `sudo -E` leaves it: her home and her XDG folders.
    const CorvaneRun run = runCorvane({"--startup-probe"}, {"HOME=" + home, "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                                            "QT_QPA_PLATFORM=offscreen",
                                                            "XDG_CONFIG_HOME=" + home + "/.config",
                                                            "XDG_CACHE_HOME=" + home + "/.cache"});
    SCOPED_TRACE(run.output);

    std::string made;
    if (fs::exists(planted)) {
        for (const auto& entry : fs::directory_iterator(planted)) made += entry.path().filename().string() + "\n";
    }
    EXPECT_FALSE(fs::exists(planted)) << "root made the folder her setting names, and wrote in it:\n" << made;
    std::string read;
    for (const std::string& path : before.readIn(TreeSnapshot::of(home, false))) read += path + "\n";
    EXPECT_EQ(read, "") << "root read her settings and folders";
}

}  // namespace foreignHomeTests
}  // namespace
}  // namespace corvane
