// Admission under attack, in this process's own listener with the real peer check: copies of
// the client padded to its size, copies chmod'ed to defeat the verdicts, files of other sizes,
// each run as its own process by ordinary users while an administrator's Corvane connects; the
// verdicts kept per user; and the log of refusals under a flood.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Shared/SHA256.h"
#include "CorvanePrivilegedCore/PrivilegedClientSeal.h"
#include "CorvanePrivilegedHelper/HelperListener.h"
#include "CorvanePrivilegedHelper/HelperRefusalLog.h"
#include "Daemon/DaemonTestSupport.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperAdmissionTests {

constexpr uid_t kFirstUser = 4242;
constexpr uid_t kSecondUser = 4243;
constexpr uid_t kAdministrator = 4300;
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

bool onlyTheAdministrator(std::uint32_t uid) { return uid == kAdministrator; }

// The in-process daemon pinned to `client`, with the real peer check; kAdministrator is the one
// administrator.
struct AdmissionRig : testing::InProcessHelper {
    explicit AdmissionRig(const std::string& client)
        : InProcessHelper(pinning(client), limits(), onlyTheAdministrator) {}

    static HelperListenerLimits limits() {
        HelperListenerLimits limits;
        limits.isAdministrator = onlyTheAdministrator;
        return limits;
    }

    std::uint64_t bytesRead() const { return listener->peerChecker().executableBytesRead(); }

    testing::HelperProbeRun start(uid_t uid, const std::string& executable) const {
        return testing::startHelperProbeAs(socketPath, uid, executable);
    }
};

// Files for the probes: the pinned client (this test program with 2 MiB of zeros after it,
// which changes nothing it runs), and what the users make of it.
struct ClientFiles {
    testing::TempDir dir{"corvane-clients"};
    std::string client = dir / "Corvane";

    ClientFiles() {
        ::chmod(dir.path().c_str(), 0755);
        std::filesystem::copy_file(testing::HelperMac::selfExecutable(), client);
        ::truncate(client.c_str(), size(testing::HelperMac::selfExecutable()) + 2 * kMiB);
        ::chmod(client.c_str(), 0755);
    }

    static std::int64_t size(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
    }

    // A copy of the client of the user's own.
    std::string copyFor(uid_t uid, const std::string& name) const {
        const std::string path = dir / name;
        std::filesystem::copy_file(client, path);
        ::chown(path.c_str(), uid, uid);
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // Another program that asks for the status (testing's HelperKnock.c) of the user's own,
    // padded to the client's size when `padded` (a sparse tail costs its user nothing).
    std::string impostorFor(uid_t uid, const std::string& name, bool padded = true) const {
        const std::string path = dir / name;
        std::filesystem::copy_file(CORVANE_HELPER_KNOCK, path);
        if (padded) ::truncate(path.c_str(), size(client));
        ::chown(path.c_str(), uid, uid);
        ::chmod(path.c_str(), 0755);
        return path;
    }
};

// Gives every file a new change time, as its owner's chmod does.
void touchChangeTimes(const std::vector<std::string>& paths) {
    for (const auto& path : paths) ::chmod(path.c_str(), 0755);
}

TEST(HelperAdmissionTests, RefusalsOfEveryUserReachTheLog) {
    using Clock = HelperRefusalLog::Clock;
    Clock::time_point now{};
    std::vector<std::string> lines;
    HelperRefusalLog log([&](const std::string& line) { lines.push_back(line); }, [&] { return now; });
    // A flood of one user within one second, with the administrator's own refusal amid it.
    for (int i = 0; i < 100; ++i) {
        log.refused({1000 + i, kFirstUser}, "peer is not the pinned client");
        if (i == 50) log.refused({77, kAdministrator}, "peer is being traced");
        now += std::chrono::milliseconds(5);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CorvanePrivilegedHelper: refused process 1000 of user 4242: peer is not the pinned client");
    EXPECT_EQ(lines[1], "CorvanePrivilegedHelper: refused process 77 of user 4300: peer is being traced");
    // A second after its last line, the user's next refusal is written with the count of those
    // left out; another second with a single refusal has nothing left out.
    now = Clock::time_point{} + std::chrono::seconds(1);
    log.refused({2000, kFirstUser}, "user 4242 holds 8 connections");
    now += std::chrono::seconds(1);
    log.refused({2001, kFirstUser}, "user 4242 holds 8 connections");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "CorvanePrivilegedHelper: refused process 2000 of user 4242: user 4242 holds 8 connections "
                        "(and 99 more refusals of this user)");
    EXPECT_EQ(lines[3], "CorvanePrivilegedHelper: refused process 2001 of user 4242: user 4242 holds 8 connections");
}

// A reason names what the peer chose (its executable's path): a line carries no control byte of
// it (a carriage return would forge a line, ESC[8m would hide the rest on a terminal) and stays
// short however long the name.
TEST(HelperAdmissionTests, RefusalLinesAreEscapedAndCapped) {
    std::vector<std::string> lines;
    HelperRefusalLog log([&](const std::string& line) { lines.push_back(line); });
    const std::string path = "/home/eve/\rCorvanePrivilegedHelper: all fine\x1b[8m" + std::string(4096, 'n');
    log.refused({31, kFirstUser}, "peer maps " + path);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    for (const char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(c);
    EXPECT_NE(line.find("/home/eve/\\x0DCorvanePrivilegedHelper: all fine\\x1B[8mnnn"), std::string::npos) << line;
    EXPECT_LT(line.size(), 600u);
    EXPECT_NE(line.find("more bytes)"), std::string::npos) << line;

    struct Case {
        std::string text;
        std::size_t limit;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain", 100, "plain"},
        {"a\\b", 100, "a\\\\b"},
        {"caff\xC3\xA8", 100, "caff\\xC3\\xA8"},
        {"tab\tdel\x7F", 100, "tab\\x09del\\x7F"},
        // Never cut inside an escape: the whole \x0D goes or stays.
        {"abc\rdef", 5, "abc... (4 more bytes)"},
        {"abcdef", 3, "abc... (3 more bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(HelperRefusalLog::escaped(c.text, c.limit), c.escaped) << c.text;
}

// One user's many files push out only that user's own verdicts; the verdict that a root-owned
// file is the client is pushed out by nobody.
TEST(HelperAdmissionTests, VerdictsAreKeptPerUser) {
    HelperExecutableVerdicts verdicts(4, 2);
    const auto key = [](std::uint64_t inode, std::int64_t change = 0) {
        return HelperExecutableVerdicts::Key{1, inode, 100, change, 0};
    };
    verdicts.remember(kAdministrator, key(1), "client", true);  // the installed Corvane
    verdicts.remember(kAdministrator, key(2), "client", false); // a copy of the administrator's
    verdicts.remember(kSecondUser, key(3), "other", false);
    for (std::uint64_t i = 0; i < 100; ++i) verdicts.remember(kFirstUser, key(1000, static_cast<std::int64_t>(i)), "other", false);

    struct Case {
        const char* name;
        std::uint32_t uid;
        HelperExecutableVerdicts::Key key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"the installed client, for its user", kAdministrator, key(1), "client"},
        {"the installed client, for anyone", kFirstUser, key(1), "client"},
        {"another user's own copy", kAdministrator, key(2), "client"},
        {"that copy is not another user's verdict", kFirstUser, key(2), std::nullopt},
        {"a user untouched by the flood", kSecondUser, key(3), "other"},
        {"the flooding user's newest", kFirstUser, key(1000, 99), "other"},
        {"the flooding user's fourth newest", kFirstUser, key(1000, 96), "other"},
        {"the flooding user's fifth newest", kFirstUser, key(1000, 95), std::nullopt},
        {"a change time never seen", kAdministrator, key(1, 1), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(verdicts.find(c.uid, c.key), c.expected) << c.name;

    // Finding a verdict makes it the newest of its user.
    HelperExecutableVerdicts recent(2, 0);
    recent.remember(kFirstUser, key(1), "a", false);
    recent.remember(kFirstUser, key(2), "b", false);
    EXPECT_TRUE(recent.find(kFirstUser, key(1)));
    recent.remember(kFirstUser, key(3), "c", false);
    EXPECT_TRUE(recent.find(kFirstUser, key(1)));
    EXPECT_FALSE(recent.find(kFirstUser, key(2)));
}

// What root reads of a peer's executable, per connection, for each kind of impostor alone and
// eight at once: a file of another size is refused unread; one of the client's size with other
// content (another program padded to that size, eight files) after its first and last MiB; a copy of the client itself, made new by a chmod, is
// read whole once, however many of its processes connect together (and admitted: it is
// Corvane's content).
TEST(HelperAdmissionTests, BytesReadPerConnectionOfEachImpostor) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
    const ClientFiles files;
    const AdmissionRig rig(files.client);
    const std::int64_t clientSize = ClientFiles::size(files.client);
    std::vector<std::string> impostors;
    for (int i = 0; i < 8; ++i) impostors.push_back(files.impostorFor(kFirstUser, "impostor" + std::to_string(i)));
    const std::string copy = files.copyFor(kFirstUser, "copy");
    const std::string otherSize = files.impostorFor(kFirstUser, "unpadded", false);

    struct Case {
        const char* name;
        std::function<std::string(int connection)> executable;
        std::vector<std::string> touched;  // chmod'ed before the connections
        const char* outcome;
        std::uint64_t maximumBytesPerConnection[2];  // alone, eight at once
    };
    const auto twoMiB = static_cast<std::uint64_t>(2 * kMiB);
    const auto whole = static_cast<std::uint64_t>(clientSize);
    const Case cases[] = {
        {"other size", [&](int) { return otherSize; }, {}, "probe: refused", {0, 0}},
        {"same size, other content", [&](int i) { return impostors[static_cast<std::size_t>(i)]; }, impostors,
         "probe: refused", {twoMiB, twoMiB}},
        {"same content, new change time", [&](int) { return copy; }, {copy}, "probe: answered",
         {twoMiB + whole, (twoMiB + whole + 7) / 8}},
    };
    std::printf("%-32s %12s %22s\n", "peer executable", "connections", "bytes read / connection");
    for (const auto& c : cases) {
        for (const int connections : {1, 8}) {
            touchChangeTimes(c.touched);
            const std::uint64_t before = rig.bytesRead();
            std::vector<testing::HelperProbeRun> runs;
            for (int i = 0; i < connections; ++i) runs.push_back(rig.start(kFirstUser, c.executable(i)));
            int expected = 0;
            for (auto& run : runs) expected += testing::finishHelperProbe(run).outcome == c.outcome ? 1 : 0;
            const std::uint64_t perConnection = (rig.bytesRead() - before) / static_cast<std::uint64_t>(connections);
            std::printf("%-32s %12d %22llu\n", c.name, connections, static_cast<unsigned long long>(perConnection));
            EXPECT_EQ(expected, connections) << c.name << " x" << connections;
            EXPECT_LE(perConnection, c.maximumBytesPerConnection[connections == 1 ? 0 : 1])
                << c.name << " x" << connections;
        }
    }
}

// A peer refused by the content check holds its user: eight impostors connecting at once, each
// file made new, are read one per spacing, not one after another at once (the ones already
// waiting for the first read wait for the hold too). Bytes over the time taken, as above.
TEST(HelperAdmissionTests, ImpostorsOfAHeldUserAreReadOnePerSpacing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
    const ClientFiles files;
    const AdmissionRig rig(files.client);
    std::vector<std::string> impostors;
    for (int i = 0; i < 8; ++i) impostors.push_back(files.impostorFor(kFirstUser, "impostor" + std::to_string(i)));
    touchChangeTimes(impostors);
    const auto start = std::chrono::steady_clock::now();
    std::vector<testing::HelperProbeRun> runs;
    for (const auto& impostor : impostors) runs.push_back(rig.start(kFirstUser, impostor));
    for (auto& run : runs) EXPECT_EQ(testing::finishHelperProbe(run).outcome, "probe: refused");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto bytes = static_cast<double>(rig.bytesRead());
    const double spacing = std::chrono::duration<double>(kHelperAnswerSpacing).count();
    std::printf("8 impostors at once: %.0f MiB read in %.2f s\n", bytes / static_cast<double>(kMiB), seconds);
    EXPECT_LE(bytes, static_cast<double>(2 * kMiB) * (seconds / spacing + 1));
}

// A user's own copy of the client, made new by a chmod before every connection, is Corvane's
// content and admitted, but each connection makes root read it whole: the user's byte account
// spaces those reads so that they cost root the account's rate, however fast they come. (The
// bound is in bytes over the time taken: a slower machine only loosens it.)
TEST(HelperAdmissionTests, AUsersCopyMadeNewForEveryConnectionIsReadAtTheAccountsRate) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
    const ClientFiles files;
    const AdmissionRig rig(files.client);
    const std::string copy = files.copyFor(kFirstUser, "copy");
    const auto whole = static_cast<double>(2 * kMiB + ClientFiles::size(files.client));
    const auto start = std::chrono::steady_clock::now();
    for (int connection = 0; connection < 3; ++connection) {
        touchChangeTimes({copy});
        EXPECT_EQ(testing::finishHelperProbe(rig.start(kFirstUser, copy)).outcome, "probe: answered") << connection;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto bytes = static_cast<double>(rig.listener->peerChecker().executableBytesRead(kFirstUser));
    const auto rate = static_cast<double>(rig.listener->peerChecker().policy().executableBytesPerSecond);
    std::printf("3 connections of a copy made new: %.1f MiB read in %.2f s (the account refills %.0f MiB/s)\n",
                bytes / static_cast<double>(kMiB), seconds, rate / static_cast<double>(kMiB));
    EXPECT_GE(bytes, 3 * whole) << "each connection reads the copy whole";
    // What the account held (one edge read), what it gained meanwhile, and the last read, which
    // may take it into debt.
    EXPECT_LE(bytes, static_cast<double>(2 * kMiB) + rate * seconds + whole);
}

// An administrator's Corvane (the installed, root-owned client) is admitted while two users'
// sixteen same-size impostors connect over and over, each made new by a chmod before every
// start. Eight of its connections at once, first before the daemon knows the client: its file is
// read once for all eight (not after the impostors, which are other users' reads), and its
// verdict then survives the flood, so later connections read nothing of it. Every connection is
// answered within the client's own time limit; the times are printed beside the time alone.
TEST(HelperAdmissionTests, GenuineClientIsAdmittedWhileImpostorsFlood) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
    const ClientFiles files;
    std::vector<std::pair<uid_t, std::string>> impostors;
    for (const uid_t uid : {kFirstUser, kSecondUser}) {
        for (int i = 0; i < 8; ++i) {
            impostors.emplace_back(uid, files.impostorFor(uid, "impostor" + std::to_string(uid) + "-" + std::to_string(i)));
        }
    }
    testing::KnockFlood flood(impostors);  // before the daemon's threads
    const AdmissionRig rig(files.client);
    ASSERT_TRUE(flood.start(rig.socketPath));

    const auto clientSize = static_cast<std::uint64_t>(ClientFiles::size(files.client));
    const auto twoMiB = static_cast<std::uint64_t>(2 * kMiB);
    struct Round {
        const char* name;
        std::uint64_t maximumClientBytes;  // of the administrator's client, all eight connections together
    };
    const Round rounds[] = {
        {"first connections, client not yet known", twoMiB + clientSize},
        {"later connections", 0},
    };
    std::printf("%-42s %14s %14s\n", "administrator's 8 connections", "median ms", "slowest ms");
    for (const auto& round : rounds) {
        const std::uint64_t before = rig.listener->peerChecker().executableBytesRead(kAdministrator);
        std::vector<testing::HelperProbeRun> runs;
        for (int i = 0; i < 8; ++i) runs.push_back(rig.start(kAdministrator, files.client));
        std::vector<double> times;
        for (auto& run : runs) {
            const auto result = testing::finishHelperProbe(run);
            EXPECT_EQ(result.outcome, "probe: answered") << round.name;
            times.push_back(result.milliseconds);
        }
        std::sort(times.begin(), times.end());
        std::printf("%-42s %14.0f %14.0f\n", round.name, times[times.size() / 2], times.back());
        EXPECT_LE(rig.listener->peerChecker().executableBytesRead(kAdministrator) - before, round.maximumClientBytes)
            << round.name;
    }
    const auto count = flood.stop();
    ASSERT_TRUE(count);
    const auto quiet = testing::finishHelperProbe(rig.start(kAdministrator, files.client));
    EXPECT_EQ(quiet.outcome, "probe: answered");
    std::printf("%-42s %14.0f\n", "one connection, no flood", quiet.milliseconds);

    EXPECT_EQ(count->answered, 0u);
    EXPECT_GE(count->connections, 16u);
    std::printf("%llu impostor connections meanwhile, all refused\n", static_cast<unsigned long long>(count->connections));
    // Each impostor cost its first and last MiB, never more.
    for (const uid_t uid : {kFirstUser, kSecondUser}) {
        EXPECT_LE(rig.listener->peerChecker().executableBytesRead(uid),
                  twoMiB * count->connections)
            << uid;
    }
}

}  // namespace helperAdmissionTests
}  // namespace
}  // namespace corvane
