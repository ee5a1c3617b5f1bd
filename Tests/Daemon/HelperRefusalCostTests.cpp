// What a flood of calls that are refused (or answered from remembered figures) costs root: the
// group lookup behind each refusal, counted. A refused call holds its user's lane as a
// remembered answer does, so the flood's calls wait or are answered `unavailable` at once,
// and the lookup runs once per spacing, not once per call.

#include <unistd.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>
#include <mutex>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"
#include "CorvanePrivilegedHelper/HelperSession.h"
#include "Daemon/DaemonTestSupport.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperRefusalCostTests {

using Op = PrivilegedServiceOperation;
using testing::replyError;

constexpr std::uint32_t kOrdinary = 4242;
constexpr std::uint32_t kAdministrator = 4300;
constexpr int kFlood = 100;

// Sessions over one queue with the daemon's bounds, counting the group lookups per user. The
// spacing is an hour, so what the counts show does not depend on how fast the machine is.
struct CostRig {
    SerialQueue operations{"test.refusal-cost"};
    HelperWorkLedger work;  // the daemon's bounds
    HelperScanMemory scans;
    FanControl fans{[] {
        FanControl::Environment environment;
        environment.exitProcess = [](int) {};
        return environment;
    }()};
    testing::FakeEngines engines;
    std::mutex mutex;
    std::map<std::uint32_t, int> lookups;

    CostRig() {
        engines.shared->cacheRecords = testing::sampleCacheRecords();
        engines.shared->logRecords = testing::sampleLogRecords();
    }

    std::shared_ptr<HelperSession> session(std::uint32_t uid) {
        HelperSessionContext context = testing::sessionContext(operations, work, scans, fans, engines);
        context.isAdministrator = [this](std::uint32_t id) {
            std::lock_guard lock(mutex);
            ++lookups[id];
            return id == kAdministrator;
        };
        context.uptime = [] { return 5000.0; };
        context.effectiveUID = [] { return 0u; };
        context.authenticatedHome = [](std::uint32_t) { return std::optional<std::string>("/Users/ada"); };
        context.answerSpacing = std::chrono::hours(1);
        return HelperSession::make(uid, context);
    }
    int lookupsOf(std::uint32_t uid) {
        std::lock_guard lock(mutex);
        return lookups[uid];
    }
};

// The answers of a flood, by error ("" for a success).
struct Tally {
    std::mutex mutex;
    std::map<std::string, int> answers;
    int total() {
        std::lock_guard lock(mutex);
        int sum = 0;
        for (const auto& [error, count] : answers) sum += count;
        return sum;
    }
    int of(const std::string& error) {
        std::lock_guard lock(mutex);
        return answers[error];
    }
};

// Each operation an ordinary user may not run, and a scan answered from remembered figures:
// a flood of 100 gets one answer of its kind, one group lookup for it, and otherwise calls
// that wait behind the held lane or are answered `unavailable` at once (which holds the lane
// too); an administrator's call meanwhile is answered.
TEST(HelperRefusalCostTests, AFloodOfRefusedCallsCostsOneLookupPerSpacing) {
    struct Case {
        Op operation;
        std::string data;
        std::string answer;  // the error of the one answer that runs ("" for a success)
    };
    const Case cases[] = {
        {Op::cleanCaches, testing::paddedCleanupRequest(60000), "unsupportedPeer"},
        {Op::cleanLogs, PrivilegedLogRequest({{PrivilegedLogID::asl(), newUUIDString()}}, 4).toJSON().dump(),
         "invalidRequest"},
        {Op::prepareApplications, PrivilegedApplicationPreparation({"/Applications/Ada.app"}, 4).toJSON().dump(),
         "invalidRequest"},
        {Op::thinApplications,
         PrivilegedApplicationRequest({{"/Applications/Ada.app", newUUIDString()}}, 4).toJSON().dump(),
         "invalidRequest"},
        {Op::recoverApplications, "", "unsupportedPeer"},
        {Op::scanCaches, "", ""},  // remembered figures, redacted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.operation));
        CostRig rig;
        const auto administrator = rig.session(kAdministrator);
        testing::ReplyBox walk;
        administrator->dispatch(Op::scanCaches, "", walk.reply());  // leaves figures to remember
        ASSERT_EQ(replyError(walk.wait()), "");

        const auto ordinary = rig.session(kOrdinary);
        Tally tally;
        const auto call = [&] {
            ordinary->dispatch(c.operation, c.data, [&tally](std::string reply) {
                std::lock_guard lock(tally.mutex);
                ++tally.answers[replyError(reply)];
            });
        };
        // The first call is answered and holds the lane; the flood follows. (Sent together, the
        // calls over the user's share of the queue could hold the lane before the first one ran.)
        call();
        ASSERT_TRUE(testing::eventually([&] { return tally.total() == 1; }, std::chrono::seconds(10)));
        for (int i = 1; i < kFlood; ++i) call();
        // Every call is answered or waits behind the hold.
        ASSERT_TRUE(testing::eventually([&] {
            return tally.of(c.answer) == 1 &&
                   tally.total() + static_cast<int>(rig.work.waiting(kOrdinary)) == kFlood;
        }, std::chrono::seconds(10)))
            << tally.of(c.answer) << " answered, " << tally.total() << " in all, " << rig.work.waiting(kOrdinary)
            << " waiting";
        EXPECT_EQ(rig.lookupsOf(kOrdinary), 1) << "one group lookup for the flood";
        EXPECT_EQ(tally.total(), 1 + tally.of("unavailable")) << "the rest were answered at once, unqueued";
        EXPECT_GE(tally.of("unavailable"), kFlood - 1 - static_cast<int>(HelperWorkLedger::defaultMaximumWaitingPerUser));

        // The administrator's call does not wait behind the held user.
        testing::ReplyBox logs;
        administrator->dispatch(Op::scanLogs, "", logs.reply());
        EXPECT_EQ(replyError(logs.wait()), "");
        ordinary->close();  // its waiting calls go unrun
        EXPECT_EQ(rig.work.waiting(kOrdinary), 0u);
        EXPECT_EQ(rig.lookupsOf(kOrdinary), 1);
        EXPECT_TRUE(rig.engines.shared->cacheCleans.empty());
        EXPECT_TRUE(rig.engines.shared->logCleans.empty());
    }
}

// Fan calls are answered on the connection's thread, not queued: a refused one is remembered
// for the spacing, so a flood of them costs one group lookup, each still answered as refused;
// an administrator's fan call meanwhile is answered.
TEST(HelperRefusalCostTests, AFloodOfRefusedFanCallsCostsOneLookupPerSpacing) {
    CostRig rig;
    const auto ordinary = rig.session(kOrdinary);
    Tally tally;
    for (int i = 0; i < kFlood; ++i) {
        ordinary->dispatch(Op::fanControl, R"("cool")", [&tally](std::string reply) {
            std::lock_guard lock(tally.mutex);
            ++tally.answers[replyError(reply)];
        });
    }
    ASSERT_TRUE(testing::eventually([&] { return tally.total() == kFlood; }, std::chrono::seconds(10)));
    EXPECT_EQ(tally.of(HelperSession::fanRefusal), kFlood);
    EXPECT_EQ(rig.lookupsOf(kOrdinary), 1) << "one group lookup for the flood";

    const auto administrator = rig.session(kAdministrator);
    testing::ReplyBox automatic;
    administrator->dispatch(Op::fanControl, R"("automatic")", automatic.reply());
    EXPECT_EQ(replyError(automatic.wait()), "");
}

// Over the socket, calls refused at once cost no more than queued refusals: the refusal holds
// the user's lane, and the listener reads none of that user's calls until the hold is over. Two
// users keeping 4 connections each with 16 such calls in flight get at most one answer per
// connection while held (an hour here, so the count does not depend on the machine's speed);
// an administrator's fan call is answered meanwhile. The waits are events (each user's first
// answer); their limits only end a broken run, far beyond any load.
TEST(HelperRefusalCostTests, CallsRefusedAtOnceWaitForTheUsersHoldOverTheSocket) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the helper is reached as other users";
    struct Case {
        const char* name;
        const char* operation;
        std::optional<std::string> data;
        std::string error;
    };
    const Case cases[] = {
        {"fan call of a user who is no administrator", "fanControl", R"("cool")", HelperSession::fanRefusal},
        {"unknown operation", "formatDisk", std::nullopt, "invalidRequest"},
        {"argument to an operation that takes none", "status", "{}", "invalidRequest"},
    };
    constexpr int kConnections = 4;
    constexpr int kInFlight = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HelperPeerPolicy policy;
        policy.minimumUID = 0;
        policy.clientDigest = testing::HelperMac::selfDigest();
        // Each case's listener reads this program afresh to check its peers; on a loaded machine
        // that read can outlast the usual limit, and a user whose every connection is refused
        // would never be answered. The hold is what is shown here, not how fast a peer is read.
        policy.checkTimeLimit = std::chrono::hours(1);
        testing::InProcessHelper helper(std::move(policy), {}, [](std::uint32_t uid) { return uid == kAdministrator; });
        helper.answerSpacing = std::chrono::hours(1);
        // Each connection is made by a child process running as the user, which stays until the
        // case ends: a seteuid here would change the user of every thread of this process, the
        // in-process helper's too, which then could not read its peers' records.
        std::vector<pid_t> children;
        std::vector<int> releases;
        const auto connectAs = [&](uid_t uid) -> std::optional<testing::RawHelperConnection> {
            int channel[2];
            int release[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return std::nullopt;
            if (::pipe2(release, O_CLOEXEC) != 0) return std::nullopt;
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(channel[0]);
                ::close(release[1]);
                if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::memcpy(address.sun_path, helper.socketPath.data(),
                            std::min(helper.socketPath.size(), sizeof address.sun_path - 1));
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
                char byte = 0;
                iovec vector{&byte, 1};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
                msghdr message{};
                message.msg_iov = &vector;
                message.msg_iovlen = 1;
                message.msg_control = control;
                message.msg_controllen = sizeof control;
                cmsghdr* header = CMSG_FIRSTHDR(&message);
                header->cmsg_level = SOL_SOCKET;
                header->cmsg_type = SCM_RIGHTS;
                header->cmsg_len = CMSG_LEN(sizeof(int));
                std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
                if (::sendmsg(channel[1], &message, MSG_NOSIGNAL) != 1) ::_exit(4);
                while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
                }
                ::_exit(0);
            }
            ::close(channel[1]);
            ::close(release[0]);
            if (child < 0) {
                ::close(channel[0]);
                ::close(release[1]);
                return std::nullopt;
            }
            children.push_back(child);
            releases.push_back(release[1]);
            char byte = 0;
            iovec vector{&byte, 1};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &vector;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t received = ::recvmsg(channel[0], &message, MSG_CMSG_CLOEXEC);
            ::close(channel[0]);
            const cmsghdr* header = CMSG_FIRSTHDR(&message);
            if (received != 1 || !header || header->cmsg_type != SCM_RIGHTS) return std::nullopt;
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
            return testing::RawHelperConnection::adopt(fd);
        };
        struct Release {
            std::vector<pid_t>& children;
            std::vector<int>& releases;
            ~Release() {
                for (const int fd : releases) ::close(fd);
                for (const pid_t child : children) {
                    int status = 0;
                    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
                    }
                }
            }
        } release{children, releases};

        std::map<std::uint32_t, std::vector<testing::RawHelperConnection>> users;
        for (const std::uint32_t uid : {kOrdinary, kOrdinary + 1}) {
            for (int i = 0; i < kConnections; ++i) {
                auto connection = connectAs(uid);
                ASSERT_TRUE(connection);
                std::string frames;
                for (int call = 1; call <= kInFlight; ++call) {
                    frames += encodePrivilegedFrame(static_cast<std::uint32_t>(call), c.operation, c.data);
                }
                ASSERT_TRUE(connection->sendRaw(frames));
                users[uid].push_back(std::move(*connection));
            }
        }
        // Every answer of every connection, read until each user has had one and 300 ms more have
        // passed: the first call of a connection may be answered before any hold began; after the
        // user's first refusal, none is read. (A slow machine only reads fewer answers in those
        // 300 ms; it cannot make a held call look answered.)
        std::map<const testing::RawHelperConnection*, int> answers;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        std::optional<std::chrono::steady_clock::time_point> allAnswered;
        while (std::chrono::steady_clock::now() < deadline &&
               (!allAnswered || std::chrono::steady_clock::now() < *allAnswered + std::chrono::milliseconds(300))) {
            bool everyUser = true;
            for (auto& [uid, connections] : users) {
                int mine = 0;
                for (auto& connection : connections) {
                    if (const auto reply = connection.nextReply(std::chrono::milliseconds(5))) {
                        EXPECT_EQ(replyError(reply->second), c.error);
                        ++answers[&connection];
                    }
                    mine += answers[&connection];
                }
                everyUser = everyUser && mine > 0;
            }
            if (everyUser && !allAnswered) allAnswered = std::chrono::steady_clock::now();
        }
        ASSERT_TRUE(allAnswered) << "a user's refusal was never answered (" << helper.listener->refusedCount()
                                 << " connections refused by the peer check)";
        for (const auto& [connection, count] : answers) EXPECT_LE(count, 1) << "a held user's call was read and answered";

        auto administrator = connectAs(kAdministrator);
        ASSERT_TRUE(administrator);
        EXPECT_TRUE(administrator->call(Op::fanControl, R"("automatic")", std::chrono::seconds(60)));
    }
}

}  // namespace helperRefusalCostTests
}  // namespace
}  // namespace corvane
