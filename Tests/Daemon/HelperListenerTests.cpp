// The daemon's transport in this process, over a real socket: peer admission, the message
// limit while reading, malformed frames, the end of a connection, and a prepared token.

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedHelper/HelperListener.h"
#include "Daemon/DaemonTestSupport.h"
#include "Support/ForkedRun.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperListenerTests {

using Op = PrivilegedServiceOperation;
using testing::FanSetup;
using testing::RawHelperConnection;
using testing::replyError;
using testing::replyValue;

int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 64) != 0) {
        return -1;
    }
    return fd;
}

struct ListenerRig {
    testing::TempDir dir{"corvane-listener"};
    std::string socketPath = dir / "helper.sock";
    SmcKeyStore store{dir / "keys.json"};
    ScopedSmcService service{store.service()};
    SerialQueue operations{"test.operations"};
    HelperWorkLedger work;
    FanControl fans{[] {
        FanControl::Environment environment;
        environment.exitProcess = [](int) {};
        return environment;
    }()};
    testing::FakeEngines engines;
    std::atomic<std::uint32_t> lastUID{0};
    int listenFD = -1;
    std::unique_ptr<HelperListener> listener;
    std::thread thread;

    explicit ListenerRig(HelperPeerPolicy policy = selfPolicy(), HelperListenerLimits limits = {}) {
        ::chmod(dir.path().c_str(), 0755);
        store.write(testing::fanStore({FanSetup{}}));
        engines.shared->cacheRecords = testing::sampleCacheRecords();
        listenFD = listenAt(socketPath);
        listener = std::make_unique<HelperListener>(
            listenFD, std::move(policy),
            [this](std::uint32_t uid) {
                lastUID = uid;
                HelperSessionContext context;
                context.operations = &operations;
                context.work = &work;
                context.fans = &fans;
                context.engines = engines.factory();
                context.isAdministrator = [](std::uint32_t) { return true; };
                return HelperSession::make(uid, context);
            },
            fans, limits);
        thread = std::thread([this] { listener->run(); });
    }
    ~ListenerRig() {
        listener->stop();
        thread.join();
        ::close(listenFD);
    }

    // The test program itself is the client; root may connect (the real floor is tested with
    // forked users below and against the daemon program).
    static HelperPeerPolicy selfPolicy() {
        HelperPeerPolicy policy;
        policy.minimumUID = 0;
        policy.clientDigest = testing::HelperMac::selfDigest();
        return policy;
    }

    RawHelperConnection connect() {
        auto connection = RawHelperConnection::connect(socketPath);
        EXPECT_TRUE(connection);
        return std::move(*connection);
    }

    RawHelperConnection connectAs(uid_t uid) {
        const testing::ScopedEffectiveUser user(uid, uid);
        EXPECT_TRUE(user.switched());
        return connect();
    }

    // Makes every cache scan after this call wait until the returned promise is fulfilled;
    // `started` is fulfilled when the first one waits.
    std::shared_ptr<std::promise<void>> holdScans(std::promise<void>& started) {
        auto release = std::make_shared<std::promise<void>>();
        auto gate = release->get_future().share();
        auto first = std::make_shared<std::atomic<bool>>(true);
        engines.shared->onScan = [gate, first, &started] {
            if (first->exchange(false)) started.set_value();
            gate.wait();
        };
        return release;
    }
};

constexpr uid_t kOrdinaryUser = 4242;

std::string scanFrames(std::uint32_t firstID, int count) {
    std::string frames;
    for (int i = 0; i < count; ++i) {
        frames += encodePrivilegedFrame(firstID + static_cast<std::uint32_t>(i), "scanCaches", std::nullopt);
    }
    return frames;
}

TEST(HelperListenerTests, PreparedTokenWorksOnceOverTheSocket) {
    ListenerRig rig;
    auto connection = rig.connect();
    const std::string app = "/Applications/Ada.app";
    const auto prepared = connection.call(Op::prepareApplications,
                                          PrivilegedApplicationPreparation({app}, 4).toJSON().dump());
    ASSERT_TRUE(prepared);
    const auto records = PrivilegedCoding<std::vector<PrivilegedApplicationRecord>>::decode(replyValue(*prepared));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(records[0].token);
    const std::string request = PrivilegedApplicationRequest({{app, *records[0].token}}, 4).toJSON().dump();
    EXPECT_EQ(replyError(connection.call(Op::thinApplications, request).value_or("")), "");
    EXPECT_EQ(replyError(connection.call(Op::thinApplications, request).value_or("")), "staleScan");

    // Tokens belong to the connection that prepared them.
    const auto again = connection.call(Op::prepareApplications, PrivilegedApplicationPreparation({app}, 4).toJSON().dump());
    const auto token = *PrivilegedCoding<std::vector<PrivilegedApplicationRecord>>::decode(replyValue(*again))[0].token;
    auto other = rig.connect();
    EXPECT_EQ(replyError(other.call(Op::thinApplications, PrivilegedApplicationRequest({{app, token}}, 4).toJSON().dump())
                             .value_or("")),
              "staleScan");
    EXPECT_EQ(rig.engines.shared->performed, std::vector<std::string>{app});
}

TEST(HelperListenerTests, MessageLimitIsEnforcedWhileReading) {
    ListenerRig rig;
    auto connection = rig.connect();
    EXPECT_EQ(replyError(connection.call(Op::cleanCaches, testing::paddedCleanupRequest(65537)).value_or("")),
              "invalidRequest");
    EXPECT_TRUE(rig.engines.shared->cacheCleans.empty());
    // The stream is still in step: the next calls are answered.
    EXPECT_EQ(replyError(connection.call(Op::cleanCaches, testing::paddedCleanupRequest(65536)).value_or("")), "");
    EXPECT_EQ(rig.engines.shared->cacheCleans.size(), 1u);
    EXPECT_EQ(replyError(connection.call(Op::status, std::nullopt).value_or("")), "");
}

TEST(HelperListenerTests, MalformedFrames) {
    ListenerRig rig;
    {
        auto connection = rig.connect();
        EXPECT_EQ(replyError(connection.call(static_cast<Op>(0), std::string("{}")).value_or("")), "invalidRequest")
            << "status carries no argument";
        ASSERT_TRUE(connection.sendRaw(encodePrivilegedFrame(9, "deleteEverything", std::string_view("{}"))));
        const auto reply = connection.nextReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->first, 9u);
        EXPECT_EQ(replyError(reply->second), "invalidRequest");
    }
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"operation name of no bytes", std::string("\0\0\0\0\0\0\0\1\0\0", 10)},
        {"unknown flags", std::string("\0\0\0\0\0\0\0\1\x82\6status", 16)},
        {"announces 4 GiB and ends", std::string("\xFF\xFF\xFF\xFF\0\0\0\1\1\x0B" "cleanCaches{}", 23)},
    };
    for (const auto& c : cases) {
        auto connection = rig.connect();
        ASSERT_TRUE(connection.sendRaw(c.bytes)) << c.name;
        connection.shutdownWrite();
        EXPECT_TRUE(connection.closedByPeer()) << c.name;
    }
    // The listener goes on serving.
    auto connection = rig.connect();
    EXPECT_EQ(replyError(connection.call(Op::status, std::nullopt).value_or("")), "");
    EXPECT_TRUE(testing::eventually([&] { return rig.listener->connectionCount() == 1; }));
}

TEST(HelperListenerTests, ManyCallsInFlightAreAllAnswered) {
    ListenerRig rig;
    auto connection = rig.connect();
    std::string frames;
    for (std::uint32_t id = 1; id <= 40; ++id) frames += encodePrivilegedFrame(id, "scanCaches", std::nullopt);
    ASSERT_TRUE(connection.sendRaw(frames));
    std::set<std::uint32_t> answered;
    for (int i = 0; i < 40; ++i) {
        const auto reply = connection.nextReply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(replyError(reply->second), "");
        answered.insert(reply->first);
    }
    EXPECT_EQ(answered.size(), 40u);
}

TEST(HelperListenerTests, ClosingTheConnectionGivesTheFansBack) {
    ListenerRig rig;
    auto first = rig.connect();
    auto second = rig.connect();
    EXPECT_EQ(replyValue(first.call(Op::fanControl, std::string(R"("cool")")).value_or("")), true);
    EXPECT_EQ(rig.store.number("F0md"), 1);
    EXPECT_EQ(replyValue(second.call(Op::fanControl, std::string(R"("cool")")).value_or("")), false);
    first.close();
    EXPECT_TRUE(testing::eventually([&] { return rig.store.number("F0md") == 0; }));
    EXPECT_EQ(replyValue(second.call(Op::fanControl, std::string(R"("maximum")")).value_or("")), true);
    EXPECT_EQ(rig.store.number("F0md"), 1);
}

TEST(HelperListenerTests, PeersOtherThanTheClientAreRefused) {
    HelperPeerPolicy policy = ListenerRig::selfPolicy();
    policy.clientDigest = std::string(64, '0');
    ListenerRig rig(policy);
    auto connection = rig.connect();
    EXPECT_TRUE(connection.closedByPeer());
    EXPECT_EQ(rig.listener->refusedCount(), 1u);

    HelperPeerPolicy unset = ListenerRig::selfPolicy();
    unset.clientDigest.clear();
    ListenerRig closed(unset);
    auto refused = closed.connect();
    EXPECT_TRUE(refused.closedByPeer());
}

// The content check on a /proc folder laid out by the test: a file of another size than the
// pinned client's is refused by its size (a 64 GB sparse one, which would take minutes to
// hash), hashing stops at the time limit, and executable memory without a file is refused
// unless it is the kernel's own.
TEST(HelperListenerTests, PeerCheckOfAProcessFolder) {
    testing::TempDir proc("corvane-proc");
    proc.writeFile("status", "Name:\tCorvane\nTracerPid:\t0\n");
    const std::string vdso = "7ffd1000-7ffd3000 r-xp 00000000 00:00 0                          [vdso]\n";
    const std::string hello = "hello";
    const std::string helloDigest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    struct Case {
        const char* name;
        std::int64_t exeSize;  // 0: "hello"; else a sparse file of that size
        std::string maps;
        std::int64_t pinnedSize;
        std::chrono::milliseconds limit;
        const char* refusal;  // a part of it; "" when admitted
    };
    const Case cases[] = {
        {"the client", 0, vdso, 5, std::chrono::seconds(5), ""},
        {"a 64 GB file", std::int64_t{64} << 30, vdso, 5, std::chrono::seconds(5), "68719476736 bytes"},
        {"hashing past the limit", std::int64_t{2} << 30, vdso, std::int64_t{2} << 30, std::chrono::milliseconds(0),
         "took too long"},
        {"an anonymous executable page", 0, vdso + "7f0000000000-7f0000001000 r-xp 00000000 00:00 0 \n", 5,
         std::chrono::seconds(5), "anonymous executable memory"},
        {"a named anonymous page", 0, "7f0000000000-7f0000001000 r-xp 00000000 00:00 0   [anon:vdso]\n", 5,
         std::chrono::seconds(5), "anonymous executable memory"},
        {"anonymous memory that cannot run", 0, vdso + "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n", 5,
         std::chrono::seconds(5), ""},
    };
    for (const Case& c : cases) {
        ::unlink((proc / "exe").c_str());
        proc.writeFile("exe", c.exeSize == 0 ? hello : "");
        if (c.exeSize != 0) {
            ASSERT_EQ(::truncate((proc / "exe").c_str(), c.exeSize), 0);
        }
        proc.writeFile("maps", c.maps);
        HelperPeerPolicy policy;
        policy.clientDigest = helloDigest;
        policy.clientSize = c.pinnedSize;
        policy.checkTimeLimit = c.limit;
        const int fd = ::open(proc.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string refusal = checkHelperPeerProcess(fd, policy);
        ::close(fd);
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(refusal, "") << c.name;
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
        }
    }
}

// Users below 500 are refused; 500 is admitted and its session carries its user id.
TEST(HelperListenerTests, UserIdFloor) {
    HelperPeerPolicy policy = ListenerRig::selfPolicy();
    policy.minimumUID = HelperPeerPolicy::kMinimumUID;
    ListenerRig rig(policy);
    struct Case {
        uid_t uid;
        bool admitted;
    };
    for (const Case& c : {Case{499, false}, Case{500, true}, Case{0, false}}) {
        const auto result = testing::runForked(
            [&](int out) {
                auto connection = RawHelperConnection::connect(rig.socketPath);
                if (!connection) return testing::writeString(out, "no connection");
                const auto reply = connection->call(Op::status, std::nullopt, std::chrono::seconds(5));
                testing::writeString(out, reply ? "answered" : "refused");
            },
            c.uid == 0 ? std::nullopt : std::optional<testing::ForkedIdentity>({c.uid, c.uid}));
        EXPECT_EQ(result.output, c.admitted ? "answered" : "refused") << c.uid;
        if (c.admitted) {
            EXPECT_EQ(rig.lastUID.load(), c.uid);
        }
    }
}

// One user's connections take no more than that user's share: the rest are closed at once,
// and another user is still served.
TEST(HelperListenerTests, ConnectionsAreSharedPerUser) {
    HelperListenerLimits limits;
    limits.maximumConnectionsPerUser = 4;
    ListenerRig rig(ListenerRig::selfPolicy(), limits);
    std::vector<RawHelperConnection> mine;
    for (int i = 0; i < 12; ++i) mine.push_back(rig.connectAs(kOrdinaryUser));
    int answered = 0;
    for (auto& connection : mine) answered += connection.call(Op::status, std::nullopt, std::chrono::seconds(5)) ? 1 : 0;
    EXPECT_EQ(answered, 4);
    EXPECT_EQ(rig.listener->refusedCount(), 8u);

    auto other = rig.connect();
    EXPECT_EQ(replyError(other.call(Op::status, std::nullopt).value_or("?")), "");
    // A closed connection gives its place back.
    mine.front().close();
    EXPECT_TRUE(testing::eventually([&] { return rig.listener->connectionCount() == 4; }));
    auto again = rig.connectAs(kOrdinaryUser);
    EXPECT_EQ(replyError(again.call(Op::status, std::nullopt).value_or("?")), "");
}

// A connection without a call in flight is closed after the idle time-out; one whose call is
// still running is not.
TEST(HelperListenerTests, IdleConnectionsAreClosed) {
    HelperListenerLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(200);
    ListenerRig rig(ListenerRig::selfPolicy(), limits);
    std::promise<void> scanning;
    const auto release = rig.holdScans(scanning);
    auto busy = rig.connect();
    ASSERT_TRUE(busy.sendRaw(scanFrames(1, 1)));
    ASSERT_EQ(scanning.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    auto idle = rig.connect();
    EXPECT_TRUE(idle.closedByPeer(std::chrono::seconds(5)));
    EXPECT_FALSE(busy.closedByPeer(std::chrono::milliseconds(600)));
    release->set_value();
    const auto reply = busy.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(replyError(reply->second), "");
    EXPECT_TRUE(busy.closedByPeer(std::chrono::seconds(5)));
}

// 3,000 calls sent on connections that close at once never run: what was queued is dropped
// with its connection, the rest was never read, and a new caller's call runs next.
TEST(HelperListenerTests, WorkOfClosedConnectionsIsDropped) {
    ListenerRig rig;
    std::promise<void> scanning;
    const auto release = rig.holdScans(scanning);
    auto first = rig.connectAs(kOrdinaryUser);
    ASSERT_TRUE(first.sendRaw(scanFrames(1, 1)));
    scanning.get_future().wait();

    for (int i = 0; i < 200; ++i) {
        auto connection = rig.connectAs(kOrdinaryUser);
        connection.sendRaw(scanFrames(1, 15));
    }
    ASSERT_TRUE(testing::eventually([&] { return rig.listener->connectionCount() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(rig.work.waiting(), 0u);

    auto administrator = rig.connect();
    ASSERT_TRUE(administrator.sendRaw(scanFrames(7, 1)));
    ASSERT_TRUE(testing::eventually([&] { return rig.work.waiting() == 1; }));
    release->set_value();
    const auto reply = administrator.nextReply(std::chrono::seconds(10));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->first, 7u);
    EXPECT_EQ(replyError(reply->second), "");
    EXPECT_EQ(replyError(first.nextReply().value_or(std::make_pair(0u, std::string("?"))).second), "");
    std::lock_guard lock(rig.engines.shared->mutex);
    EXPECT_EQ(rig.engines.shared->cacheScans, 2);
}

// A peer that sends calls but never reads the replies holds up only itself: replies are
// written by its own connection's writer, never by the shared queue.
TEST(HelperListenerTests, PeerThatDoesNotReadHoldsUpNobody) {
    ListenerRig rig;
    auto silent = rig.connect();
    ASSERT_TRUE(silent.sendRaw(scanFrames(1, 3000)));
    // Its unread replies fill its socket: from then on none of its calls runs.
    const auto scans = [&] {
        std::lock_guard lock(rig.engines.shared->mutex);
        return rig.engines.shared->cacheScans;
    };
    int last = -1;
    for (int i = 0; i < 100 && (last < 100 || scans() != last); ++i) {
        last = scans();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_LT(last, 3000);
    auto other = rig.connect();
    EXPECT_EQ(replyError(other.call(Op::scanCaches, std::nullopt, std::chrono::seconds(5)).value_or("?")), "");
}

}  // namespace helperListenerTests
}  // namespace
}  // namespace corvane
