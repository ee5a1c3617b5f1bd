// The daemon's transport in this process, over a real socket: peer admission, the message
// limit while reading, malformed frames, the end of a connection, and a prepared token.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Shared/UUID.h"
#include "Corvane/Shared/SHA256.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedClientSeal.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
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

// The in-process daemon with a fan key store, admitting this test program.
struct ListenerRig : testing::InProcessHelper {
    SmcKeyStore store{dir / "keys.json"};
    ScopedSmcService service{store.service()};

    explicit ListenerRig(HelperPeerPolicy policy = selfPolicy(), HelperListenerLimits limits = {})
        : InProcessHelper(std::move(policy), std::move(limits)) {
        store.write(testing::fanStore({FanSetup{}}));
    }

    // The test program itself is the client, whoever runs it: root, or an account above the
    // ordinary range such as "nobody" (the real floor and ceiling are tested with forked users
    // below and against the daemon program).
    static HelperPeerPolicy selfPolicy() {
        HelperPeerPolicy policy;
        policy.minimumUID = 0;
        policy.maximumUID = std::numeric_limits<std::uint32_t>::max();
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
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
// hash), one of the right size by its first and last MiB, hashing stops at the time limit,
// executable memory without a file is refused unless it is the kernel's own, and so is a page
// of a mapped file's code that the process wrote over.
TEST(HelperListenerTests, PeerCheckOfAProcessFolder) {
    testing::TempDir proc("corvane-proc");
    proc.writeFile("status", "Name:\tCorvane\nTracerPid:\t0\n");
    const std::string vdso = "7ffd1000-7ffd3000 r-xp 00000000 00:00 0                          [vdso]\n"
                             "Size:                  8 kB\nAnonymous:             0 kB\nVmFlags: rd ex mr mw me de sd\n";
    const std::string hello = "hello";
    const std::string helloDigest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    const std::int64_t mib = std::int64_t{1} << 20;
    const std::string plain(3 * mib, 'b');
    const std::string otherMiddle = std::string(mib, 'b') + std::string(mib, 'x') + std::string(mib, 'b');
    const auto edgeOf = [&](const std::string& content) {
        proc.writeFile("edge", content);
        const int fd = ::open((proc / "edge").c_str(), O_RDONLY | O_CLOEXEC);
        const std::string edge = PrivilegedClientSeal::edgeDigest(fd, static_cast<std::int64_t>(content.size()));
        ::close(fd);
        return edge;
    };
    const std::string plainEdge = edgeOf(plain);
    const std::string plainDigest = SHA256::hexHash(plain);
    // A mapping of the executable itself, once it exists.
    const auto ownText = [&] {
        struct stat info {};
        ::stat((proc / "exe").c_str(), &info);
        char line[512];
        std::snprintf(line, sizeof line, "55d000000000-55d000001000 r-xp 00000000 %02x:%02x %llu %s\nAnonymous: 0 kB\n",
                      major(info.st_dev), minor(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                      (proc / "exe").c_str());
        return std::string(line);
    };
    struct Case {
        const char* name;
        std::string exe;       // the content; "" with exeSize: a sparse file of that size
        std::int64_t exeSize;
        std::function<std::string()> smaps;
        std::string pinnedDigest;
        std::int64_t pinnedSize;
        std::string pinnedEdge;
        std::chrono::milliseconds limit;
        const char* refusal;  // a part of it; "" when admitted
        std::uint64_t bytesRead;
    };
    const auto fixed = [](std::string text) { return [text] { return text; }; };
    const auto seconds = std::chrono::seconds(5);
    const Case cases[] = {
        {"the client", hello, 0, fixed(vdso), helloDigest, 5, "", seconds, "", 5},
        {"the client mapping its own text", hello, 0, [&] { return vdso + ownText(); }, helloDigest, 5, "", seconds, "", 5},
        {"a 64 GB file", "", std::int64_t{64} << 30, fixed(vdso), helloDigest, 5, "", seconds, "68719476736 bytes", 0},
        {"the right size, other first and last MiB", std::string(3 * mib, 'a'), 0, fixed(vdso), plainDigest, 3 * mib,
         plainEdge, seconds, "first or last MiB", static_cast<std::uint64_t>(2 * mib)},
        {"the right edges, another middle", otherMiddle, 0, fixed(vdso), plainDigest, 3 * mib, plainEdge, seconds,
         "not the pinned client", static_cast<std::uint64_t>(5 * mib)},
        {"the client by its edges and whole", plain, 0, fixed(vdso), plainDigest, 3 * mib, plainEdge, seconds, "",
         static_cast<std::uint64_t>(5 * mib)},
        {"hashing past the limit", "", std::int64_t{2} << 30, fixed(vdso), helloDigest, std::int64_t{2} << 30, "",
         std::chrono::milliseconds(0), "took too long", 0},
        {"an anonymous executable page", hello, 0,
         fixed(vdso + "7f0000000000-7f0000001000 r-xp 00000000 00:00 0 \nAnonymous: 4 kB\n"), helloDigest, 5, "",
         seconds, "anonymous executable memory", 5},
        {"a named anonymous page", hello, 0, fixed("7f0000000000-7f0000001000 r-xp 00000000 00:00 0   [anon:vdso]\n"),
         helloDigest, 5, "", seconds, "anonymous executable memory", 5},
        {"anonymous memory that cannot run", hello, 0,
         fixed(vdso + "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \nAnonymous: 4 kB\n"), helloDigest, 5, "",
         seconds, "", 5},
        {"library text written over", hello, 0,
         fixed(vdso + "7f1000000000-7f1000100000 r-xp 00028000 fd:00 4242 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
                      "Size: 1024 kB\nRss: 900 kB\nAnonymous: 4 kB\nVmFlags: rd ex mr mw me sd\n"),
         helloDigest, 5, "", seconds, "changed the code of /usr/lib/x86_64-linux-gnu/libc.so.6", 5},
        {"a field before any mapping", hello, 0, fixed("Anonymous: 0 kB\n" + vdso), helloDigest, 5, "", seconds,
         "mappings unreadable", 5},
        {"an Anonymous field that is no number", hello, 0, fixed(vdso + "7f0-7f1 r-xp 0 fd:00 1 /x\nAnonymous: many kB\n"),
         helloDigest, 5, "", seconds, "mappings unreadable", 5},
    };
    for (const Case& c : cases) {
        ::unlink((proc / "exe").c_str());
        proc.writeFile("exe", c.exe);
        if (c.exeSize != 0) {
            ASSERT_EQ(::truncate((proc / "exe").c_str(), c.exeSize), 0);
        }
        proc.writeFile("smaps", c.smaps());
        HelperPeerPolicy policy;
        policy.clientDigest = c.pinnedDigest;
        policy.clientSize = c.pinnedSize;
        policy.clientEdgeDigest = c.pinnedEdge;
        policy.checkTimeLimit = c.limit;
        HelperPeerChecker checker(policy);
        const int fd = ::open(proc.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string refusal = checker.checkProcess(fd, 4242);
        ::close(fd);
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(refusal, "") << c.name;
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.name << ": " << refusal;
        }
        EXPECT_EQ(checker.executableBytesRead(), c.bytesRead) << c.name;
    }
}

// Only ordinary users may connect: below the host's first ordinary id (root, system accounts)
// and above its last ("nobody", dynamic service accounts) the connection is refused; the
// range's ends are admitted and their sessions carry their user ids.
TEST(HelperListenerTests, UserIdRange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
    HelperPeerPolicy policy = ListenerRig::selfPolicy();
    policy.minimumUID = HelperPeerPolicy{}.minimumUID;
    policy.maximumUID = HelperPeerPolicy{}.maximumUID;
    policy.isAdministrator = [](std::uint32_t) { return false; };
    ASSERT_EQ(policy.minimumUID, corvane_first_ordinary_uid());
    ASSERT_EQ(policy.maximumUID, corvane_last_ordinary_uid());
    ListenerRig rig(policy);
    struct Case {
        const char* name;
        uid_t uid;
    };
    const uid_t first = corvane_first_ordinary_uid();
    const uid_t last = corvane_last_ordinary_uid();
    const Case cases[] = {
        {"root", 0},
        {"below UID_MIN", first - 1},
        {"UID_MIN", first},
        {"an ordinary user", first + 3242},
        {"UID_MAX", last},
        {"UID_MAX + 1", last + 1},
        {"nobody", 65534},
    };
    for (const Case& c : cases) {
        const bool admitted = c.uid >= first && c.uid <= last;
        const auto result = testing::runForked(
            [&](int out) {
                auto connection = RawHelperConnection::connect(rig.socketPath);
                if (!connection) return testing::writeString(out, "no connection");
                const auto reply = connection->call(Op::status, std::nullopt, std::chrono::seconds(5));
                testing::writeString(out, reply ? "answered" : "refused");
            },
            c.uid == 0 ? std::nullopt : std::optional<testing::ForkedIdentity>({c.uid, c.uid}));
        EXPECT_EQ(result.output, admitted ? "answered" : "refused") << c.name << " " << c.uid;
        if (admitted) {
            EXPECT_EQ(rig.lastUID.load(), c.uid) << c.name;
        }
    }
    // Debian's range leaves nobody out.
    if (last < 65534) {
        EXPECT_NE(policy.userRefusal(65534), "");
    }
    // An account above the range that the administrator group names is an administrator's choice.
    policy.isAdministrator = [](std::uint32_t uid) { return uid == 65534; };
    EXPECT_EQ(policy.userRefusal(65534), "");
    EXPECT_NE(policy.userRefusal(65533), "");
}

// One user's connections take no more than that user's share: the rest are closed at once,
// and another user is still served.
TEST(HelperListenerTests, ConnectionsAreSharedPerUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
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

// However many other users fill their shares, the last connections are kept for
// administrators; a closed connection gives its place back. Each refusal is told with its reason.
TEST(HelperListenerTests, AdministratorsKeepTheirRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
    constexpr uid_t kAdministrator = 4300;
    auto reasons = std::make_shared<std::vector<std::pair<uid_t, std::string>>>();
    auto mutex = std::make_shared<std::mutex>();
    HelperListenerLimits limits;
    limits.maximumConnections = 6;
    limits.maximumConnectionsPerUser = 2;
    limits.connectionsKeptForAdministrators = 2;
    limits.isAdministrator = [](std::uint32_t uid) { return uid == kAdministrator; };
    limits.onRefusedPeer = [reasons, mutex](const HelperPeer& peer, const std::string& reason) {
        std::lock_guard lock(*mutex);
        reasons->emplace_back(peer.uid, reason);
    };
    ListenerRig rig(ListenerRig::selfPolicy(), limits);
    const auto answered = [](RawHelperConnection& connection) {
        return connection.call(Op::status, std::nullopt, std::chrono::seconds(5)).has_value();
    };
    std::vector<RawHelperConnection> ordinary;
    for (const uid_t uid : {4242u, 4242u, 4243u, 4243u}) {
        ordinary.push_back(rig.connectAs(uid));
        EXPECT_TRUE(answered(ordinary.back())) << uid;
    }
    struct Case {
        const char* name;
        uid_t uid;
        bool admitted;
    };
    std::vector<RawHelperConnection> later;
    for (const Case& c : {Case{"a third user, with only the administrators' places left", 4244, false},
                          Case{"an administrator", kAdministrator, true},
                          Case{"the administrator again", kAdministrator, true},
                          Case{"the administrator over the share of one user", kAdministrator, false}}) {
        later.push_back(rig.connectAs(c.uid));
        EXPECT_EQ(answered(later.back()), c.admitted) << c.name;
    }
    {
        std::lock_guard lock(*mutex);
        ASSERT_EQ(reasons->size(), 2u);
        EXPECT_EQ((*reasons)[0].first, 4244u);
        EXPECT_NE((*reasons)[0].second.find("kept for administrators"), std::string::npos) << (*reasons)[0].second;
        EXPECT_EQ((*reasons)[1].first, kAdministrator);
        EXPECT_NE((*reasons)[1].second.find("holds 2 connections"), std::string::npos) << (*reasons)[1].second;
    }
    // Every connection counts against the places open to all: with five in use, the third user
    // still finds only the administrators' places; once the administrators leave, it gets one.
    ordinary.front().close();
    ASSERT_TRUE(testing::eventually([&] { return rig.listener->connectionCount() == 5; }));
    auto third = rig.connectAs(4244);
    EXPECT_FALSE(answered(third));
    later[1].close();
    later[2].close();
    ASSERT_TRUE(testing::eventually([&] { return rig.listener->connectionCount() == 3; }));
    auto again = rig.connectAs(4244);
    EXPECT_TRUE(answered(again));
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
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
