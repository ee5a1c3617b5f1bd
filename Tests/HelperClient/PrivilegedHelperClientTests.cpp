#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

#include "HelperClient/HelperClientFixture.h"
#include "Support/HelperOutcome.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedHelperClientTests {

using testing::FakeHelperAction;
using testing::FakePrivilegedHelper;
using testing::outcomeOf;
using Op = PrivilegedServiceOperation;
using Code = PrivilegedOperationErrorCode;

const std::string kToken = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

std::string soundStatusEnvelope() {
    return R"({"version":4,"value":)" + FakePrivilegedHelper::soundStatus().toJSON().dump() + "}";
}

// Every reply goes through the envelope checks; a failed call drops its connection, so the
// call after it opens a new one.
TEST_F(HelperClientTest, EnvelopeChecksOverTheSocket) {
    const std::string sound = soundStatusEnvelope();
    const auto withStatus = [](PrivilegedHelperStatus status) {
        return R"({"version":4,"value":)" + status.toJSON().dump() + "}";
    };
    PrivilegedHelperStatus version3("7", 0, {});
    version3.version = 3;
    struct Case {
        const char* name;
        std::string data;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"sound", sound, ""},
        {"exactly 65,536 bytes", FakePrivilegedHelper::padded(sound, 65536), ""},
        {"65,537 bytes", FakePrivilegedHelper::padded(sound, 65537), "invalidRequest"},
        {"envelope version 3", R"({"version":3,"value":)" + FakePrivilegedHelper::soundStatus().toJSON().dump() + "}",
         "unsupportedPeer"},
        {"envelope version 5", R"({"version":5,"error":"staleScan"})", "unsupportedPeer"},
        {"named error", R"({"version":4,"error":"timeLimit"})", "timeLimit"},
        {"unknown error text", R"({"version":4,"error":"fanControlNotAuthorized"})", "unavailable"},
        {"neither value nor error", R"({"version":4})", "unavailable"},
        {"not an envelope", "[]", "invalidRequest"},
        {"empty data", "", "invalidRequest"},
        {"status of version 3", withStatus(version3), "unsupportedPeer"},
        {"status of another build", withStatus(PrivilegedHelperStatus("8", 0, {})), "unsupportedPeer"},
        {"status of a helper not running as root", withStatus(PrivilegedHelperStatus("7", 501, {})),
         "unsupportedPeer"},
    };
    for (const auto& c : cases) {
        PrivilegedHelperClient client(options());
        const int before = helper->connectionsAccepted();
        helper->enqueue(Op::status, FakeHelperAction::reply(c.data));
        EXPECT_EQ(outcomeOf([&] { client.status(false); }), c.error) << c.name;
        EXPECT_EQ(outcomeOf([&] { client.status(false); }), "") << c.name;
        EXPECT_EQ(helper->connectionsAccepted() - before, c.error.empty() ? 1 : 2) << c.name;
    }
}

// A fan renewal that times out while a long clean is in flight on the same connection: the
// renewal fails alone, its late reply is dropped, the clean still gets its outcomes, the next
// call opens a new connection, and the old one closes once the clean has ended.
TEST_F(HelperClientTest, OverlappingCallsAndAReplyAfterTheTimeOut) {
    // Fan 1 s, clean 84 s. The fake answers the first fan call and the clean only when the test
    // says: the fan's answer once the call has timed out, the clean's once the next call is done.
    PrivilegedHelperClient client(options(0.2));
    const PrivilegedCacheOutcome outcome{PrivilegedCacheID::iconServices, true, true, 512, {}, {}};
    const auto cleanAnswer = std::make_shared<testing::FakeHelperGate>();
    const auto lateFanAnswer = std::make_shared<testing::FakeHelperGate>();
    helper->enqueue(Op::cleanCaches, FakeHelperAction::value(PrivilegedJSON::array({outcome.toJSON()})).heldBy(cleanAnswer));
    helper->enqueue(Op::fanControl, FakeHelperAction::value(true).heldBy(lateFanAnswer));
    helper->enqueue(Op::fanControl, FakeHelperAction::value(false));

    std::vector<PrivilegedCacheOutcome> cleaned;
    std::string cleanError = "unset";
    std::thread cleaner([&] {
        cleanError = outcomeOf([&] { cleaned = client.clean({{PrivilegedCacheID::iconServices, kToken}}); });
    });
    ASSERT_TRUE(helper->waitUntil([&] { return helper->calls().size() == 1; }));

    EXPECT_EQ(outcomeOf([&] { client.fanControl(PrivilegedFanCommand::renew); }), "timeLimit");
    // The late answer reaches the first connection ahead of the clean's.
    const int written = helper->repliesWritten();
    lateFanAnswer->open();
    EXPECT_TRUE(helper->waitUntil([&] { return helper->repliesWritten() > written; }));
    // The next call goes out on a new connection while the clean still runs on the first.
    bool fan = true;
    EXPECT_EQ(outcomeOf([&] { fan = client.fanControl(PrivilegedFanCommand::renew); }), "");
    EXPECT_FALSE(fan);  // the new call's own reply, not the late "true"
    EXPECT_EQ(helper->connectionsAccepted(), 2);
    EXPECT_EQ(helper->connectionsClosed(), 0);

    cleanAnswer->open();
    cleaner.join();
    EXPECT_EQ(cleanError, "");
    EXPECT_EQ(cleaned, std::vector<PrivilegedCacheOutcome>{outcome});
    EXPECT_TRUE(closedConnections(1));
    const auto calls = helper->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].connection, 1);
    EXPECT_EQ(calls[1].connection, 1);
    EXPECT_EQ(calls[2].connection, 2);
}

TEST_F(HelperClientTest, CancellationBeforeSendingSendsNothingAndDropsTheConnection) {
    PrivilegedHelperClient client(options());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(outcomeOf([&] { client.scan(stop.get_token()); }), "cancelled");
    // Opened for the call; the fake's accept thread may count it a moment after the client connected.
    EXPECT_TRUE(helper->waitUntil([&] { return helper->connectionsAccepted() == 1; }));
    EXPECT_TRUE(closedConnections(1));
    EXPECT_TRUE(helper->calls().empty());
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0].operation, Op::status);
}

TEST_F(HelperClientTest, CancellationWhileWaitingEndsTheCallAtOnce) {
    PrivilegedHelperClient client(options());  // real time-outs: 120 s and 135 s
    helper->setDefault(Op::scanCaches, FakeHelperAction::silent());
    std::stop_source stop;
    std::jthread stopper([&] {
        helper->waitUntil([&] { return helper->calls().size() == 2; });
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcomeOf([&] { client.scan(stop.get_token()); }), "cancelled");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // far below 120 s
    EXPECT_EQ(helper->operations(), (std::vector<Op>{Op::status, Op::scanCaches}));
    EXPECT_TRUE(closedConnections(1));

    // A call that is not cancellable ignores the stop and returns the reply.
    helper->enqueue(Op::status, FakeHelperAction::reply(soundStatusEnvelope(), 0.1));
    EXPECT_EQ(outcomeOf([&] { client.status(false, stop.get_token()); }), "");
}

TEST_F(HelperClientTest, ConnectionErrors) {
    PrivilegedHelperClient client(options());
    helper->enqueue(Op::status, FakeHelperAction::dropConnection());
    EXPECT_EQ(outcomeOf([&] { client.status(false); }), "cocoa:4097");
    EXPECT_EQ(outcomeOf([&] { client.status(false); }), "");
    EXPECT_TRUE(helper->waitUntil([&] { return helper->connectionsAccepted() == 2; }));

    // The helper went away between calls and came back (listening before its constructor
    // returns): the next call reconnects. The client may not have seen the old connection end
    // yet; a call that meets it is interrupted, and the one after it reconnects.
    helper.reset();
    helper = std::make_unique<FakePrivilegedHelper>(dir.path());
    std::string reconnected = outcomeOf([&] { client.status(false); });
    if (reconnected == "cocoa:4097") reconnected = outcomeOf([&] { client.status(false); });
    EXPECT_EQ(reconnected, "");

    // No helper at all. A call may still race the old connection's end and see it interrupted;
    // the one after it finds no helper.
    helper.reset();
    std::string outcome = outcomeOf([&] { client.status(false); });
    if (outcome == "cocoa:4097") outcome = outcomeOf([&] { client.status(false); });
    EXPECT_EQ(outcome, "cocoa:4099");
}

// In place of the signature pin: the socket's folder must be a real folder of the expected
// user that nobody else may write, and the listening process must run as that user.
TEST_F(HelperClientTest, PeerChecks) {
    testing::TempDir other("corvane-link");
    const std::string alias = other / "alias";
    ASSERT_EQ(::symlink(dir.path().c_str(), alias.c_str()), 0);
    struct Case {
        const char* name;
        mode_t folderMode;
        std::string socketPath;
        uid_t expectedUID;
        bool accepted;
    };
    const std::string real = helper->socketPath();
    const Case cases[] = {
        {"root-owned folder", 0755, real, ::geteuid(), true},
        {"group-writable folder", 0775, real, ::geteuid(), false},
        {"world-writable folder", 0757, real, ::geteuid(), false},
        {"folder reached through a link", 0755, alias + "/helper.sock", ::geteuid(), false},
        {"folder of another user", 0755, real, ::geteuid() + 1, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(dir.path().c_str(), c.folderMode), 0);
        auto o = options();
        o.socketPath = c.socketPath;
        o.expectedUID = c.expectedUID;
        PrivilegedHelperClient client(o);
        EXPECT_EQ(outcomeOf([&] { client.status(false); }), c.accepted ? "" : "cocoa:4099") << c.name;
    }
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(helper->calls().size(), 1u);  // only the accepted peer was ever asked
}

TEST_F(HelperClientTest, RefusesAHelperThatDoesNotRunAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a server as another user";
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t nobodyUID = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t nobodyGID = nobody != nullptr ? nobody->pw_gid : 65534;
    const std::string path = dir / "other.sock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Bound as root inside the root-owned folder, listening as nobody.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        if (::setgid(nobodyGID) != 0 || ::setuid(nobodyUID) != 0 || ::listen(fd, 4) != 0) ::_exit(2);
        if (::write(ready[1], "r", 1) != 1) ::_exit(3);
        for (;;) {
            if (::accept(fd, nullptr, nullptr) < 0) ::_exit(0);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    auto o = options(0.01);  // a server that is wrongly accepted never answers: fail fast
    o.socketPath = path;
    o.expectedUID = 0;
    PrivilegedHelperClient client(o);
    EXPECT_EQ(outcomeOf([&] { client.status(false); }), "cocoa:4099");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace privilegedHelperClientTests
}  // namespace
}  // namespace corvane
