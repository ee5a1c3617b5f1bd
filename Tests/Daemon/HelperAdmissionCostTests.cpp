// What refused peers cost root: two users each keep one process knocking at the socket over
// and over, a program of their own padded to the client's size that renews its own file's change
// time (a chmod) before each connection, so no verdict applies and every connection costs the
// daemon the file's first and last MiB, read and hashed. Calls refused at once hold the user's
// lane (HelperRefusalCostTests); a refused connection should cost no more, however fast they
// come: the daemon's share of a core while the two users knock stays small, and the users'
// genuine Corvane is still admitted.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CorvanePrivilegedHelper/HelperListener.h"
#include "Daemon/DaemonTestSupport.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperAdmissionCostTests {

constexpr uid_t kFirstUser = 4242;
constexpr uid_t kSecondUser = 4243;
constexpr uid_t kThirdUser = 4244;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

std::int64_t sizeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Processor time of a whole process (this one: the daemon's listener and its threads), in
// seconds.
double processSeconds(const std::string& process = "self") {
    std::ifstream stat("/proc/" + process + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // After the name: state (3) … utime (14) and stime (15).
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The knocking program, started as `uid` (and the group of that number); killed by its pid.
pid_t startKnocker(const std::string& program, const std::string& socket, uid_t uid) {
    std::string variable = std::string(testing::kHelperProbeSocketVariable) + "=" + socket;
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    char* envp[] = {variable.data(), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only system calls here: the test process has threads.
        if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::execve(path.c_str(), argv, envp);
        ::_exit(127);
    }
    return child;
}

TEST(HelperAdmissionCostTests, RefusedPeersThatRenewTheirFileCostRootLittle) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the knockers as other users";
    testing::TempDir dir("corvane-admission-cost");
    ::chmod(dir.path().c_str(), 0755);
    // The pinned client: this test program with 2 MiB of zeros after it.
    const std::string client = dir / "Corvane";
    std::filesystem::copy_file(testing::HelperMac::selfExecutable(), client);
    ASSERT_EQ(::truncate(client.c_str(), sizeOf(testing::HelperMac::selfExecutable()) + 2 * kMiB), 0);
    ::chmod(client.c_str(), 0755);
    // Each user's knocker, padded to the client's size (a sparse tail costs its user nothing).
    std::vector<std::pair<uid_t, std::string>> knockers;
    for (const uid_t uid : {kFirstUser, kSecondUser}) {
        const std::string path = dir / ("knocker" + std::to_string(uid));
        std::filesystem::copy_file(CORVANE_HELPER_KNOCK_LOOP, path);
        ASSERT_EQ(::truncate(path.c_str(), sizeOf(client)), 0);
        ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
        ::chmod(path.c_str(), 0755);
        knockers.emplace_back(uid, path);
    }

    HelperListenerLimits limits;
    limits.isAdministrator = [](std::uint32_t) { return false; };
    testing::InProcessHelper helper(testing::InProcessHelper::pinning(client), limits,
                                    [](std::uint32_t) { return false; });
    std::vector<pid_t> pids;
    for (const auto& [uid, path] : knockers) pids.push_back(startKnocker(path, helper.socketPath, uid));

    // Past the start, then two seconds measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto refusedBefore = helper.listener->refusedCount();
    const std::uint64_t bytesBefore = helper.listener->peerChecker().executableBytesRead();
    const double cpuBefore = processSeconds();
    double knockersBefore = 0;
    for (const pid_t pid : pids) knockersBefore += processSeconds(std::to_string(pid));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double cpu = processSeconds() - cpuBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t bytes = helper.listener->peerChecker().executableBytesRead() - bytesBefore;
    const auto refused = helper.listener->refusedCount() - refusedBefore;
    double knockerSeconds = -knockersBefore;
    for (const pid_t pid : pids) knockerSeconds += processSeconds(std::to_string(pid));

    // Another user's Corvane is admitted while they knock, and a knocking user's own Corvane once
    // her knocker has ended (after the hold of her last refusal at most).
    const auto meanwhile = testing::finishHelperProbe(testing::startHelperProbeAs(helper.socketPath, kThirdUser, client));
    for (const pid_t pid : pids) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    const auto after = testing::finishHelperProbe(testing::startHelperProbeAs(helper.socketPath, kFirstUser, client));
    EXPECT_EQ(meanwhile.outcome, "probe: answered") << "another user's Corvane, while they knock";
    EXPECT_EQ(after.outcome, "probe: answered") << "the knocking user's own Corvane, once her knocker ended";
    std::printf("another user's Corvane answered in %.0f ms meanwhile; the knocking user's own in %.0f ms after\n",
                meanwhile.milliseconds, after.milliseconds);

    const double share = cpu / seconds;
    std::printf("two users knocking for %.2f s: %zu connections refused, %.1f MiB of their files read and hashed, "
                "the daemon busy %.0f%% of a core, the two knockers %.0f%%\n",
                seconds, static_cast<std::size_t>(refused), static_cast<double>(bytes) / static_cast<double>(kMiB),
                share * 100, knockerSeconds / seconds * 100);
    EXPECT_GT(refused, 0u) << "the knockers never reached the daemon";
    // A refused connection holds its user as a refused call does (one per answer spacing, 250 ms):
    // at most a few connections' reads per user and second, a few percent of a core.
    EXPECT_LE(static_cast<double>(bytes), 2.0 * 2 * kMiB * (seconds / 0.25 + 1));
    EXPECT_LT(share, 0.15) << "refused peers keep root busy";
}

}  // namespace helperAdmissionCostTests
}  // namespace
}  // namespace corvane
