// The daemon program itself, started as it is in production: registered through the service
// manager in a temporary Mac root and started by socket activation on the first connection.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/CommandRunner.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
#include "CorvanePrivilegedHelper/FanControl.h"
#include "Daemon/DaemonTestSupport.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "Support/ForkedRun.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperDaemonTests {

using Op = PrivilegedServiceOperation;
using testing::FanSetup;
using testing::HelperMac;
using testing::RawHelperConnection;
using testing::replyError;
using testing::replyValue;

constexpr uid_t kOrdinaryUser = 4242;  // no account, so never an administrator

// Connects as `uid` (peer credentials are taken at connect time).
std::optional<RawHelperConnection> connectAs(const HelperMac& mac, uid_t uid, gid_t gid) {
    const testing::ScopedEffectiveUser user(uid, gid);
    if (!user.switched()) return std::nullopt;
    return RawHelperConnection::connect(mac.socketPath());
}

std::optional<RawHelperConnection> connectAsAdministrator(const HelperMac& mac) {
    return connectAs(mac, HelperMac::administratorUID(), HelperMac::administratorGID());
}

std::string fan(RawHelperConnection& connection, const char* command) {
    const auto reply = connection.call(Op::fanControl, "\"" + std::string(command) + "\"");
    if (!reply) return "no reply";
    const std::string error = replyError(*reply);
    return error.empty() ? replyValue(*reply).dump() : error;
}

TEST(HelperDaemonTests, RefusesToStartOtherwiseThanBySocketActivation) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    const std::string helper = HelperMac::helperProgram();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::optional<uid_t> user;
    };
    const Case cases[] = {
        {"an argument", {"--help"}, {"LISTEN_PID=1", "LISTEN_FDS=1"}, std::nullopt},
        {"not root", {}, {}, kOrdinaryUser},
        {"no activated socket", {}, {}, std::nullopt},
        {"a socket meant for another process", {}, {"LISTEN_PID=1", "LISTEN_FDS=1"}, std::nullopt},
        {"no descriptors", {}, {"LISTEN_PID=$$", "LISTEN_FDS=0"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(testing::runProgramAs(helper, c.arguments, c.environment, c.user), 77) << c.name;
    }
}

TEST(HelperDaemonTests, StartsOnTheFirstConnectionAndAnswersAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_TRUE(mac.registerHelper());
    ASSERT_TRUE(mac.job());
    EXPECT_EQ(mac.job()->launches, 0);

    auto connection = connectAs(mac, kOrdinaryUser, kOrdinaryUser);
    ASSERT_TRUE(connection);
    const auto reply = connection->call(Op::status, std::nullopt);
    ASSERT_TRUE(reply);
    const auto status = PrivilegedHelperStatus::fromJSON(replyValue(*reply));
    EXPECT_EQ(status.build, "7");
    EXPECT_EQ(status.effectiveUID, 0u);
    EXPECT_TRUE(status.pendingRecoveries.empty());
    // The launcher records the launch after handing the daemon its first connection.
    EXPECT_TRUE(testing::eventually([&] { return mac.job()->launches == 1 && mac.daemonPID() > 0; }));
}

TEST(HelperDaemonTests, ChecksEveryPeer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_TRUE(mac.registerHelper());
    struct Case {
        std::string name;
        uid_t uid;
        bool admitted;
    };
    // The host's first ordinary id is the floor (1000 on Debian): system accounts below it, such
    // as the Mac's old floor of 500 or polkitd's 996, are refused.
    const uid_t first = corvane_first_ordinary_uid();
    const Case cases[] = {{"the last system account", first - 1, false},
                          {"the Mac's floor", 500, first <= 500},
                          {"the first ordinary user", first, true},
                          {"root", 0, false}};
    for (const Case& c : cases) {
        auto connection = connectAs(mac, c.uid, c.uid);
        ASSERT_TRUE(connection) << c.name;
        EXPECT_EQ(connection->call(Op::status, std::nullopt).has_value(), c.admitted) << c.name;
    }
    // Another program of an ordinary user (the shell's python) is not the installed Corvane.
    const std::string probe =
        "import socket,struct,sys\n"
        "s=socket.socket(socket.AF_UNIX,socket.SOCK_STREAM);s.connect(sys.argv[1])\n"
        "try:\n"
        "    s.sendall(struct.pack('>IIBB',0,1,0,6)+b'status');s.settimeout(5)\n"
        "    print('answered' if s.recv(100) else 'refused')\n"
        "except OSError:\n"  // the daemon may close before the request is even sent
        "    print('refused')\n";
    const auto result = testing::runForked(
        [&](int out) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(out, 1);
            ::dup2(null, 2);
            ::execl("/usr/bin/python3", "python3", "-c", probe.c_str(), mac.socketPath().c_str(), nullptr);
        },
        testing::ForkedIdentity{kOrdinaryUser, kOrdinaryUser});
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3 to play another program";
    EXPECT_EQ(result.output, "refused\n");
}

TEST(HelperDaemonTests, OrdinaryUserMayNotClean) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_TRUE(mac.registerHelper());
    auto connection = connectAs(mac, kOrdinaryUser, kOrdinaryUser);
    ASSERT_TRUE(connection);
    struct Case {
        Op operation;
        std::string data;
        std::string error;
    };
    const Case cases[] = {
        {Op::cleanCaches, testing::paddedCleanupRequest(0), "unsupportedPeer"},
        {Op::cleanCaches, testing::paddedCleanupRequest(70000), "unsupportedPeer"},
        {Op::cleanLogs, R"({"version":4,"selections":[]})", "invalidRequest"},
        {Op::recoverApplications, "", "unsupportedPeer"},
        {Op::fanControl, R"("cool")", "fanControlNotAuthorized"},
    };
    for (const auto& c : cases) {
        const auto data = c.operation == Op::recoverApplications ? std::nullopt : std::optional<std::string>(c.data);
        EXPECT_EQ(replyError(connection->call(c.operation, data).value_or("")), c.error) << toString(c.operation);
    }
}

TEST(HelperDaemonTests, RefusesRequestsOverTheMessageLimit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_TRUE(mac.registerHelper());
    auto connection = connectAsAdministrator(mac);
    ASSERT_TRUE(connection);
    EXPECT_EQ(replyError(connection->call(Op::cleanCaches, testing::paddedCleanupRequest(65537)).value_or("")),
              "invalidRequest");
    // 65,536 bytes pass the limit and reach the engine, which judges the (unknown) token.
    const std::string atLimit = replyError(connection->call(Op::cleanCaches, testing::paddedCleanupRequest(65536)).value_or("?"));
    EXPECT_NE(atLimit, "invalidRequest");
    EXPECT_NE(atLimit, "?");
    EXPECT_TRUE(connection->call(Op::status, std::nullopt));
}

// Fans of the key store in the Mac root: one connection holds them; closing it, another
// program resetting a fan, and SIGTERM all give them back.
TEST(HelperDaemonTests, HoldsFansUnderALease) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    const SmcKeyStore store = mac.keyStore();
    ASSERT_NO_THROW(store.write(testing::fanStore({FanSetup{}, FanSetup{}})));
    ASSERT_TRUE(mac.registerHelper());

    auto first = connectAsAdministrator(mac);
    auto second = connectAsAdministrator(mac);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(fan(*first, "cool"), "true");
    EXPECT_EQ(store.number("F0md"), 1);
    EXPECT_FLOAT_EQ(static_cast<float>(store.number("F0Tg")), 3900.0f);
    EXPECT_EQ(fan(*second, "cool"), "false");
    EXPECT_EQ(fan(*first, "renew"), "true");

    first->close();
    EXPECT_TRUE(testing::eventually([&] { return store.number("F0md") == 0 && store.number("F1md") == 0; }));
    EXPECT_EQ(fan(*second, "maximum"), "true");
    EXPECT_FLOAT_EQ(static_cast<float>(store.number("F1Tg")), 6000.0f);

    // Another program gives fan 0 back: the next watchdog tick gives up fan 1 too.
    store.setKey("F0md", SmcKeyStore::ui8Key(0));
    EXPECT_TRUE(testing::eventually([&] { return store.number("F1md") == 0; }, std::chrono::seconds(6)));
    EXPECT_EQ(fan(*second, "renew"), "false");

    // SIGTERM: the fans go back, then the daemon ends with status 0.
    EXPECT_EQ(fan(*second, "cool"), "true");
    const pid_t daemon = mac.daemonPID();
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    const auto ended = mac.waitForDaemonExit();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->lastExitStatus, 0);
    EXPECT_FALSE(ended->lastSignal);
    EXPECT_EQ(store.number("F0md"), 0);
    EXPECT_EQ(store.number("F1md"), 0);

    // The launcher starts it again for the next client.
    auto third = connectAsAdministrator(mac);
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->call(Op::status, std::nullopt));
    EXPECT_TRUE(testing::eventually([&] { return mac.job()->launches == 2; }));
}

// The Mac root's owner holds the key store's writers' lock while an administrator holds the
// fans: "automatic" is
// answered (false) within about a second instead of waiting for the lock, the watchdog goes on
// trying, and SIGTERM still ends the daemon (with the status that says the fans were left).
TEST(HelperDaemonTests, AHeldKeyStoreLockHangsNeitherTheFansNorTheEnd) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    const SmcKeyStore store = mac.keyStore();
    ASSERT_NO_THROW(store.write(testing::fanStore({FanSetup{}, FanSetup{}})));
    ASSERT_TRUE(mac.registerHelper());
    auto administrator = connectAsAdministrator(mac);
    ASSERT_TRUE(administrator);
    ASSERT_EQ(fan(*administrator, "cool"), "true");

    testing::HeldFileLock lock(store.lockPath());
    ASSERT_TRUE(lock.held());
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(fan(*administrator, "automatic"), "false");
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    std::printf("automatic answered in %.2f s with the key store locked\n", waited);
    EXPECT_LT(waited, 2.0);

    const pid_t daemon = mac.daemonPID();
    ASSERT_GT(daemon, 0);
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(daemon, SIGTERM), 0);
    const auto ended = mac.waitForDaemonExit();
    ASSERT_TRUE(ended);
    std::printf("the daemon ended %.2f s after SIGTERM\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count());
    EXPECT_EQ(ended->lastExitStatus, FanControl::exitFansNotRestored);
    EXPECT_FALSE(ended->lastSignal);
}

// A daemon that ended without giving the fans back (its key store was locked) leaves them in
// manual mode; the next daemon, which holds no lease when it starts, gives back every fan it
// may control, and keys beyond the machine's fan count stay as they are.
TEST(HelperDaemonTests, ADaemonStartingWithoutALeaseGivesLeftoverFansBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    const SmcKeyStore store = mac.keyStore();
    FanSetup manual;
    manual.mode = 1;
    ASSERT_NO_THROW(store.write(testing::fanStore({manual, manual})));
    ASSERT_NO_THROW(store.setKey("F2md", SmcKeyStore::ui8Key(1)));  // no third fan ("FNum" is 2)
    ASSERT_TRUE(mac.registerHelper());
    auto connection = connectAs(mac, kOrdinaryUser, kOrdinaryUser);
    ASSERT_TRUE(connection && connection->call(Op::status, std::nullopt));
    EXPECT_TRUE(testing::eventually([&] { return store.number("F0md") == 0 && store.number("F1md") == 0; }));
    EXPECT_EQ(store.number("F2md"), 1);
}

// The Mac root's owner holds the key store's writers' lock when the daemon starts and lets it go
// a second later: the fans an earlier daemon left manual go back to automatic mode with nobody
// asking, and "automatic" answers false until then. That the first watchdog tick after the
// release is enough is counted in ticks by FanLeftoverSearchTests, not on the clock here.
TEST(HelperDaemonTests, LeftoverFansGoBackWithinATickOfTheKeyStoresRelease) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    const SmcKeyStore store = mac.keyStore();
    FanSetup manual;
    manual.mode = 1;
    ASSERT_NO_THROW(store.write(testing::fanStore({manual, manual})));
    std::optional<testing::HeldFileLock> lock(std::in_place, store.lockPath());
    ASSERT_TRUE(lock->held());
    ASSERT_TRUE(mac.registerHelper());
    auto administrator = connectAsAdministrator(mac);  // the daemon starts for it
    ASSERT_TRUE(administrator && administrator->call(Op::status, std::nullopt));
    EXPECT_EQ(fan(*administrator, "automatic"), "false") << "the fans are still manual";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(store.number("F0md"), 1);

    lock.reset();
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::eventually([&] { return store.number("F0md") == 0 && store.number("F1md") == 0; },
                                    std::chrono::seconds(10)));
    const auto took = std::chrono::steady_clock::now() - released;
    std::printf("leftover fans automatic %.2f s after the key store was released\n",
                std::chrono::duration<double>(took).count());
    EXPECT_EQ(fan(*administrator, "automatic"), "true");
}

TEST(HelperDaemonTests, SigtermWithoutFansEndsWithStatusZero) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_TRUE(mac.registerHelper());
    auto connection = connectAsAdministrator(mac);
    ASSERT_TRUE(connection && connection->call(Op::status, std::nullopt));
    ASSERT_TRUE(testing::eventually([&] { return mac.daemonPID() > 0; }));
    ASSERT_EQ(::kill(mac.daemonPID(), SIGTERM), 0);
    const auto ended = mac.waitForDaemonExit();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->lastExitStatus, 0);
    EXPECT_TRUE(connection->closedByPeer());
}

}  // namespace helperDaemonTests
}  // namespace
}  // namespace corvane
