// The session's rules, called directly: who may run what, size limits in their order,
// decoding, the status, and the tokens of prepared applications.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <pwd.h>
#include <sys/stat.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedHelper/HelperSession.h"
#include "Daemon/DaemonTestSupport.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace helperSessionTests {

using Op = PrivilegedServiceOperation;
using testing::replyError;
using testing::replyValue;

struct SessionRig {
    SerialQueue operations{"test.operations"};
    HelperWorkLedger work{8, 4};
    std::atomic<bool> presetSucceeds{true};
    FanControl fans{[this] {
        FanControl::Environment environment;
        environment.hardware.applyPreset = [this](std::uint32_t* owned, double) {
            if (presetSucceeds) *owned = 1;
            return presetSucceeds.load();
        };
        environment.hardware.restoreAutomatic = [](std::uint32_t* owned) {
            *owned = 0;
            return true;
        };
        environment.hardware.stillManual = [](std::uint32_t owned) { return owned != 0; };
        environment.exitProcess = [](int) {};
        return environment;
    }()};
    testing::FakeEngines engines;
    std::atomic<bool> administrator{true};
    std::atomic<double> uptime{5000};
    std::optional<std::string> home = std::string("/Users/ada");
    std::shared_ptr<HelperSession> session;

    explicit SessionRig(std::uint32_t uid = 501, std::optional<std::string> homeFolder = std::string("/Users/ada"))
        : home(std::move(homeFolder)) {
        engines.shared->cacheRecords = testing::sampleCacheRecords();
        engines.shared->logRecords = testing::sampleLogRecords();
        session = HelperSession::make(uid, contextFor());
    }

    HelperSessionContext contextFor() {
        HelperSessionContext context;
        context.operations = &operations;
        context.work = &work;
        context.fans = &fans;
        context.engines = engines.factory();
        context.isAdministrator = [this](std::uint32_t) { return administrator.load(); };
        context.uptime = [this] { return uptime.load(); };
        context.effectiveUID = [] { return 0u; };
        context.authenticatedHome = [this](std::uint32_t) { return home; };
        return context;
    }

    std::string call(Op operation, std::string data = {}) {
        testing::ReplyBox box;
        session->dispatch(operation, std::move(data), box.reply());
        return box.wait();
    }

    std::vector<PrivilegedApplicationRecord> prepare(const std::vector<std::string>& paths) {
        const std::string reply = call(Op::prepareApplications, PrivilegedApplicationPreparation(paths, 4).toJSON().dump());
        return PrivilegedCoding<std::vector<PrivilegedApplicationRecord>>::decode(replyValue(reply));
    }

    std::string thin(const std::vector<PrivilegedApplicationSelection>& selections) {
        return call(Op::thinApplications, PrivilegedApplicationRequest(selections, 4).toJSON().dump());
    }

    std::vector<PrivilegedApplicationOutcome> outcomes(const std::string& reply) {
        return PrivilegedCoding<std::vector<PrivilegedApplicationOutcome>>::decode(replyValue(reply));
    }
};

std::string cleanRequest() { return testing::paddedCleanupRequest(0); }

std::string logRequest() {
    return PrivilegedLogRequest({{PrivilegedLogID::asl(), newUUIDString()}}, 4).toJSON().dump();
}

std::string preparation() { return PrivilegedApplicationPreparation({"/Applications/Ada.app"}, 4).toJSON().dump(); }

std::string thinning() {
    return PrivilegedApplicationRequest({{"/Applications/Ada.app", newUUIDString()}}, 4).toJSON().dump();
}

TEST(HelperSessionTests, NonAdministratorGetsRedactedScansAndRefusals) {
    SessionRig rig;
    rig.administrator = false;
    struct Case {
        Op operation;
        std::string data;
        std::string error;
    };
    const Case cases[] = {
        {Op::cleanCaches, cleanRequest(), "unsupportedPeer"},
        {Op::cleanCaches, std::string(65537, 'x'), "unsupportedPeer"},  // administrator test first
        {Op::cleanLogs, logRequest(), "invalidRequest"},
        {Op::prepareApplications, preparation(), "invalidRequest"},
        {Op::thinApplications, thinning(), "invalidRequest"},
        {Op::recoverApplications, "", "unsupportedPeer"},
        {Op::fanControl, R"("cool")", "fanControlNotAuthorized"},
        {Op::status, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replyError(rig.call(c.operation, c.data)), c.error) << toString(c.operation);
    }
    EXPECT_TRUE(rig.engines.shared->cacheCleans.empty());
    EXPECT_TRUE(rig.engines.shared->logCleans.empty());

    const auto caches = PrivilegedCoding<std::vector<PrivilegedCacheRecord>>::decode(replyValue(rig.call(Op::scanCaches)));
    ASSERT_EQ(caches.size(), 4u);
    for (std::size_t i = 0; i < caches.size(); ++i) {
        EXPECT_EQ(caches[i].id, rig.engines.shared->cacheRecords[i].id);
        EXPECT_EQ(caches[i].bytes, rig.engines.shared->cacheRecords[i].bytes);
        EXPECT_TRUE(caches[i].complete);
        EXPECT_FALSE(caches[i].canClean);
        EXPECT_FALSE(caches[i].token);
        EXPECT_EQ(caches[i].diagnostic, "administratorRequired");
    }
    const auto logs = PrivilegedCoding<std::vector<PrivilegedLogRecord>>::decode(replyValue(rig.call(Op::scanLogs)));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_FALSE(logs[0].token);
    EXPECT_EQ(logs[0].diagnostic, "administratorRequired");

    // The same session becomes an administrator: membership is tested anew for each call.
    rig.administrator = true;
    const auto tokens = PrivilegedCoding<std::vector<PrivilegedCacheRecord>>::decode(replyValue(rig.call(Op::scanCaches)));
    EXPECT_EQ(tokens, rig.engines.shared->cacheRecords);
}

// Holds the operations queue until released (at the latest when it goes away).
struct QueueLatch {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;

    explicit QueueLatch(SerialQueue& queue) {
        queue.async([this, gate = released] {
            entered.set_value();
            gate.wait();
        });
        entered.get_future().wait();
    }
    ~QueueLatch() { open(); }
    void open() {
        if (!opened_.exchange(true)) release.set_value();
    }

private:
    std::atomic<bool> opened_{false};
};

// A user's waiting work is bounded: calls over the bound are answered at once as
// "unavailable"; the rest run in order once the queue moves.
TEST(HelperSessionTests, WaitingWorkIsBoundedPerUser) {
    SessionRig rig;
    QueueLatch latch(rig.operations);
    std::vector<testing::ReplyBox> boxes(6);
    for (auto& box : boxes) rig.session->dispatch(Op::scanCaches, "", box.reply());
    for (std::size_t i = 4; i < boxes.size(); ++i) {
        EXPECT_EQ(replyError(boxes[i].wait(std::chrono::seconds(5))), "unavailable") << i;
    }
    EXPECT_EQ(rig.work.waiting(501), 4u);
    // Another user still has a share of its own.
    auto second = HelperSession::make(502, rig.contextFor());
    testing::ReplyBox otherBox;
    second->dispatch(Op::scanCaches, "", otherBox.reply());
    EXPECT_EQ(rig.work.waiting(502), 1u);

    latch.open();
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(replyError(boxes[i].wait()), "") << i;
    EXPECT_EQ(replyError(otherBox.wait()), "");
    EXPECT_EQ(rig.work.waiting(), 0u);
    EXPECT_EQ(rig.engines.shared->cacheScans, 5);
}

// Users take turns on the one queue: with 32 slow calls of one user waiting, an administrator's
// call runs after at most the one that is running, not after all of them.
TEST(HelperSessionTests, UsersTakeTurnsOnTheQueue) {
    SessionRig rig;
    HelperWorkLedger ledger;
    auto context = rig.contextFor();
    context.work = &ledger;
    auto user = HelperSession::make(4242, context);
    auto administrator = HelperSession::make(501, context);
    std::promise<void> scanning;
    std::promise<void> release;
    auto released = release.get_future().share();
    rig.engines.shared->onScan = [&, first = std::make_shared<std::atomic<bool>>(true)] {
        if (first->exchange(false)) scanning.set_value();
        released.wait();
    };
    std::vector<testing::ReplyBox> slow(HelperWorkLedger::defaultMaximumWaitingPerUser + 1);
    user->dispatch(Op::scanCaches, "", slow.front().reply());
    scanning.get_future().wait();
    for (std::size_t i = 1; i < slow.size(); ++i) user->dispatch(Op::scanCaches, "", slow[i].reply());
    EXPECT_EQ(ledger.waiting(4242), HelperWorkLedger::defaultMaximumWaitingPerUser);

    std::promise<int> scansBefore;
    administrator->dispatch(Op::scanLogs, "", [&](std::string) {
        std::lock_guard lock(rig.engines.shared->mutex);
        scansBefore.set_value(rig.engines.shared->cacheScans);
    });
    release.set_value();
    EXPECT_EQ(scansBefore.get_future().get(), 1);
    for (auto& box : slow) EXPECT_EQ(replyError(box.wait()), "");
}

// The queue itself: lanes with waiting items take turns, one item each, each lane in its own
// order; items of no lane keep plain submission order.
TEST(HelperSessionTests, SerialQueueServesLanesInTurn) {
    SerialQueue queue("test.lanes");
    std::vector<std::string> ran;
    std::promise<void> done;
    {
        QueueLatch latch(queue);
        for (const auto& [lane, name] : std::vector<std::pair<int, std::string>>{
                 {1, "a1"}, {1, "a2"}, {1, "a3"}, {2, "b1"}, {3, "c1"}, {2, "b2"}}) {
            queue.async([&ran, name = name] { ran.push_back(name); }, nullptr, static_cast<std::uint64_t>(lane));
        }
        // Lane 1 has the most items: its last one runs last.
        queue.async([&done] { done.set_value(); }, nullptr, 1);
    }
    done.get_future().wait();
    EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2", "a3"}));

    ran.clear();
    {
        QueueLatch latch(queue);
        for (const char* name : {"x", "y", "z"}) queue.async([&ran, name] { ran.push_back(name); });
    }
    queue.sync([] {});
    EXPECT_EQ(ran, (std::vector<std::string>{"x", "y", "z"}));
}

// Closing a session takes its waiting work off the queue unrun and frees its share; work that
// was already running finishes.
TEST(HelperSessionTests, ClosingDropsWorkThatHasNotStarted) {
    SessionRig rig;
    std::promise<void> scanning;
    std::promise<void> finishScan;
    auto finish = finishScan.get_future().share();
    rig.engines.shared->onScan = [&, first = std::make_shared<std::atomic<bool>>(true)] {
        if (first->exchange(false)) {
            scanning.set_value();
            finish.wait();
        }
    };
    testing::ReplyBox running;
    rig.session->dispatch(Op::scanCaches, "", running.reply());
    scanning.get_future().wait();
    std::vector<testing::ReplyBox> waiting(3);
    rig.session->dispatch(Op::scanLogs, "", waiting[0].reply());
    rig.session->dispatch(Op::cleanCaches, cleanRequest(), waiting[1].reply());
    rig.session->dispatch(Op::recoverApplications, "", waiting[2].reply());
    EXPECT_EQ(rig.work.waiting(501), 3u);

    rig.session->close();
    EXPECT_EQ(rig.work.waiting(), 0u);
    // A closed session queues nothing more.
    testing::ReplyBox late;
    rig.session->dispatch(Op::scanCaches, "", late.reply());
    EXPECT_EQ(replyError(late.wait()), "unavailable");

    finishScan.set_value();
    EXPECT_EQ(replyError(running.wait()), "");
    rig.operations.sync([] {});
    for (auto& box : waiting) EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(rig.engines.shared->cacheScans, 1);
    EXPECT_TRUE(rig.engines.shared->cacheCleans.empty());
}

TEST(HelperSessionTests, SizeLimitsOfArguments) {
    SessionRig rig;
    struct Case {
        const char* name;
        Op operation;
        std::string data;
        std::string error;
        std::size_t cleansAfter;
    };
    const Case cases[] = {
        {"clean of 65,536 bytes is decoded", Op::cleanCaches, testing::paddedCleanupRequest(65536), "", 1},
        {"clean of 65,537 bytes", Op::cleanCaches, testing::paddedCleanupRequest(65537), "invalidRequest", 1},
        {"the transport's stand-in for a dropped argument", Op::cleanCaches, std::string(65537, '\0'),
         "invalidRequest", 1},
        {"logs of 65,537 bytes", Op::cleanLogs, logRequest() + std::string(65537, ' '), "invalidRequest", 1},
        {"preparation of 65,537 bytes", Op::prepareApplications, preparation() + std::string(65537, ' '),
         "invalidRequest", 1},
        {"thinning of 65,537 bytes", Op::thinApplications, thinning() + std::string(65537, ' '), "invalidRequest", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(replyError(rig.call(c.operation, c.data)), c.error) << c.name;
        EXPECT_EQ(rig.engines.shared->cacheCleans.size(), c.cleansAfter) << c.name;
    }
}

TEST(HelperSessionTests, UndecodableAndInvalidRequestsFail) {
    SessionRig rig;
    struct Case {
        const char* name;
        Op operation;
        std::string data;
        std::string error;  // "*": a decoder's description
    };
    const Case cases[] = {
        {"not JSON", Op::cleanCaches, "{", "*"},
        {"no selections", Op::cleanCaches, R"({"version":4})", "*"},
        {"unknown cache", Op::cleanCaches,
         R"({"version":4,"selections":[{"id":"IconServices","token":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}]})", "*"},
        {"version 3", Op::cleanCaches, PrivilegedCleanupRequest({{PrivilegedCacheID::iconServices, newUUIDString()}}, 3).toJSON().dump(),
         "invalidRequest"},
        {"preparation of a path that is no bundle", Op::prepareApplications,
         PrivilegedApplicationPreparation({"/Applications/Ada"}, 4).toJSON().dump(), "invalidRequest"},
        {"thinning with a token that is no UUID", Op::thinApplications,
         PrivilegedApplicationRequest({{"/Applications/Ada.app", "token"}}, 4).toJSON().dump(), "invalidRequest"},
        {"empty argument", Op::cleanLogs, "", "*"},
    };
    for (const auto& c : cases) {
        const std::string error = replyError(rig.call(c.operation, c.data));
        if (std::string(c.error) == "*") {
            EXPECT_FALSE(error.empty()) << c.name;
            EXPECT_FALSE(privilegedOperationErrorCodeFromString(error)) << c.name << ": " << error;
        } else {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
    EXPECT_TRUE(rig.engines.shared->cacheCleans.empty());
}

TEST(HelperSessionTests, FanArguments) {
    SessionRig rig;
    struct Case {
        const char* name;
        std::string data;
        bool presetSucceeds;
        std::string reply;  // error text, or "true" / "false"
    };
    const Case cases[] = {
        {"65 bytes", R"("cool")" + std::string(59, ' '), true, "fanControlNotAuthorized"},
        {"64 bytes", R"("cool")" + std::string(58, ' '), true, "true"},
        {"names no command", R"("spin")", true, "fanControlNotAuthorized"},
        {"an object", R"({"command":"cool"})", true, "fanControlNotAuthorized"},
        {"refused by the fan control", R"("maximum")", false, "false"},
    };
    for (const auto& c : cases) {
        rig.presetSucceeds = c.presetSucceeds;
        const std::string reply = rig.call(Op::fanControl, c.data);
        const std::string error = replyError(reply);
        EXPECT_EQ(error.empty() ? replyValue(reply).dump() : error, c.reply) << c.name;
        rig.call(Op::fanControl, R"("automatic")");
    }
}

TEST(HelperSessionTests, StatusListsCacheThenLogThenThinningRecoveries) {
    SessionRig rig;
    rig.engines.shared->cacheRecoveries = {{"/private/var/db/io.corvane.PrivilegedHelper/A", PrivilegedCacheID::iconServices}};
    rig.engines.shared->logRecoveries = {"/private/var/db/io.corvane.PrivilegedHelper.logs/B"};
    rig.engines.shared->thinningRecoveries = {"/private/var/db/io.corvane.PrivilegedHelper.universal/C"};
    const auto status = PrivilegedHelperStatus::fromJSON(replyValue(rig.call(Op::status)));
    EXPECT_EQ(status.version, 4);
    EXPECT_EQ(status.build, "7");
    EXPECT_EQ(status.effectiveUID, 0u);
    ASSERT_EQ(status.pendingRecoveries.size(), 3u);
    EXPECT_EQ(status.pendingRecoveries[0].cache, PrivilegedCacheID::iconServices);
    EXPECT_EQ(status.pendingRecoveries[1], (PrivilegedRecovery{"/private/var/db/io.corvane.PrivilegedHelper.logs/B", std::nullopt}));
    EXPECT_EQ(status.pendingRecoveries[2].path, "/private/var/db/io.corvane.PrivilegedHelper.universal/C");
    EXPECT_FALSE(status.pendingRecoveries[2].cache);
}

TEST(HelperSessionTests, EnginesGetTheirFoldersAndAllowedRoots) {
    const testing::TempDir mac("corvane-mac");
    const testing::ScopedMacRoot root(mac.path());
    {
        SessionRig rig(777);
        EXPECT_EQ(rig.engines.shared->cacheStaging, "/private/var/db/io.corvane.PrivilegedHelper");
        EXPECT_EQ(rig.engines.shared->logStaging, "/private/var/db/io.corvane.PrivilegedHelper.logs");
        EXPECT_EQ(rig.engines.shared->thinningState, "/private/var/db/io.corvane.PrivilegedHelper.universal");
        EXPECT_EQ(rig.engines.shared->thinningUID, 777u);
        EXPECT_EQ(rig.engines.shared->allowedRoots,
                  (std::vector<std::string>{"/Applications", "/Users/ada/Applications"}));
    }
    const SessionRig homeless(501, std::nullopt);
    EXPECT_EQ(homeless.engines.shared->allowedRoots, std::vector<std::string>{"/Applications"});
}

TEST(HelperSessionTests, AuthenticatedHome) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    EXPECT_EQ(HelperSession::authenticatedHome(nobody->pw_uid), std::string(nobody->pw_dir));
    EXPECT_EQ(HelperSession::authenticatedHome(3999999), std::nullopt);
    {
        const testing::TempDir mac("corvane-mac");
        const testing::ScopedMacRoot root(mac.path());
        EXPECT_EQ(HelperSession::authenticatedHome(nobody->pw_uid), "/Users/nobody");
    }
    // A user whose home is "/" has none.
    ::setpwent();
    while (const passwd* user = ::getpwent()) {
        if (std::string(user->pw_dir) == "/") {
            EXPECT_EQ(HelperSession::authenticatedHome(user->pw_uid), std::nullopt) << user->pw_name;
            break;
        }
    }
    ::endpwent();
}

TEST(HelperSessionTests, PreparedTokenIsUsedOnce) {
    SessionRig rig;
    const std::string a = "/Applications/Ada.app";
    const std::string b = "/Applications/Bea.app";
    const std::string c = "/Users/ada/Applications/Cy.app";
    auto records = rig.prepare({a, b, c});
    ASSERT_EQ(records.size(), 3u);
    for (const auto& record : records) {
        EXPECT_TRUE(record.canThin);
        ASSERT_TRUE(record.token);
        EXPECT_EQ(record.bytes, 4096);
        EXPECT_EQ(record.architecture, "arm64");
        EXPECT_EQ(record.fileCount, 3);
    }

    auto outcomes = rig.outcomes(rig.thin({{a, *records[0].token}}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].completed);
    EXPECT_EQ(outcomes[0].removedBytes, 4000);
    EXPECT_EQ(replyError(rig.thin({{a, *records[0].token}})), "staleScan");

    // A token with another path fails, and is spent: the right path fails afterwards too.
    EXPECT_EQ(replyError(rig.thin({{c, *records[1].token}})), "staleScan");
    EXPECT_EQ(replyError(rig.thin({{b, *records[1].token}})), "staleScan");
    // Tokens are compared as UUIDs, whatever their letter case.
    std::string lower = *records[2].token;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(rig.outcomes(rig.thin({{c, lower}})).size(), 1u);

    // A new preparation voids every earlier token.
    records = rig.prepare({a, b});
    const auto second = rig.prepare({a});
    EXPECT_EQ(replyError(rig.thin({{b, *records[1].token}})), "staleScan");
    EXPECT_EQ(rig.outcomes(rig.thin({{a, *second[0].token}})).size(), 1u);
    EXPECT_EQ(rig.engines.shared->performed, (std::vector<std::string>{a, c, a}));
}

TEST(HelperSessionTests, PreparedApplicationsLastThirtyMinutes) {
    struct Case {
        double after;
        std::string error;
    };
    for (const Case& c : {Case{1800, ""}, Case{1801, "staleScan"}}) {
        SessionRig rig;
        const auto records = rig.prepare({"/Applications/Ada.app"});
        rig.uptime = rig.uptime + c.after;
        EXPECT_EQ(replyError(rig.thin({{"/Applications/Ada.app", *records[0].token}})), c.error) << c.after;
    }
}

TEST(HelperSessionTests, ThinningStopsAtTheFirstFailure) {
    SessionRig rig;
    const std::vector<std::string> paths{"/Applications/A.app", "/Applications/B.app", "/Applications/C.app"};
    rig.engines.shared->performFailures[paths[1]] = "signatureInvalid";
    const auto records = rig.prepare(paths);
    std::vector<PrivilegedApplicationSelection> selections;
    for (std::size_t i = 0; i < 3; ++i) selections.push_back({paths[i], *records[i].token});
    const auto outcomes = rig.outcomes(rig.thin(selections));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_TRUE(outcomes[0].completed);
    EXPECT_FALSE(outcomes[1].completed);
    EXPECT_EQ(outcomes[1].error, "signatureInvalid");
    EXPECT_TRUE(outcomes[1].changed);
    EXPECT_EQ(outcomes[1].removedBytes, 10);
    EXPECT_EQ(outcomes[1].recoveryPath, paths[1] + ".recovery");
    EXPECT_EQ(rig.engines.shared->performed, (std::vector<std::string>{paths[0], paths[1]}));
}

TEST(HelperSessionTests, PreparationRecordsPerApplicationFailures) {
    SessionRig rig;
    rig.engines.shared->prepareFailures["/Applications/Busy.app"] = "applicationRunning";
    rig.engines.shared->preparedPathFor["/Applications/Moved.app"] = "/Applications/Other.app";
    const auto records = rig.prepare({"/Applications/Busy.app", "/Applications/Moved.app", "/Applications/Ok.app"});
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (PrivilegedApplicationRecord{"/Applications/Busy.app", 0, std::nullopt, 0, false,
                                                       std::nullopt, "applicationRunning"}));
    EXPECT_FALSE(records[1].canThin);
    EXPECT_FALSE(records[1].token);
    EXPECT_EQ(records[1].diagnostic, "invalidRequest");
    EXPECT_TRUE(records[2].canThin);
}

TEST(HelperSessionTests, PreparationHasTenMinutes) {
    SessionRig rig;
    rig.engines.shared->onPrepare = [&] { rig.uptime = rig.uptime + 300; };
    const std::string reply = rig.call(
        Op::prepareApplications,
        PrivilegedApplicationPreparation({"/Applications/A.app", "/Applications/B.app", "/Applications/C.app"}, 4)
            .toJSON()
            .dump());
    EXPECT_EQ(replyError(reply), "timeLimit");
}

TEST(HelperSessionTests, RecoveryVoidsTokensAndReportsEachJournal) {
    SessionRig rig;
    rig.engines.shared->recovered = {{"/Applications/A.app", 300, true}, {"/Applications/B.app", 0, false}};
    const auto records = rig.prepare({"/Applications/A.app"});
    const auto outcomes = rig.outcomes(rig.call(Op::recoverApplications));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], (PrivilegedApplicationOutcome{"/Applications/A.app", true, true, 300, std::nullopt, std::nullopt}));
    EXPECT_EQ(outcomes[1], (PrivilegedApplicationOutcome{"/Applications/B.app", true, false, 0, std::nullopt, std::nullopt}));
    EXPECT_EQ(replyError(rig.thin({{"/Applications/A.app", *records[0].token}})), "staleScan");
}

// The production thinning engine inside a Mac root: the state directory and roots are mapped
// into it, nothing is pending before a run, and a missing application is refused by its rules
// rather than as unavailable.
TEST(HelperSessionTests, ProductionThinningEngineInAMacRoot) {
    SessionRig rig;
    testing::TempDir mac("corvane-session-thinning");
    std::filesystem::create_directories(mac / "Applications");
    const testing::ScopedMacRoot root(mac.path());
    HelperSessionContext context;
    SerialQueue operations("test.production-thinning");
    context.operations = &operations;
    context.fans = &rig.fans;
    context.engines = rig.engines.factory();
    context.engines.applications = HelperEngineFactory::production().applications;
    context.isAdministrator = [](std::uint32_t) { return true; };
    const auto session = HelperSession::make(501, context);
    const auto call = [&](Op operation, std::string data = {}) {
        testing::ReplyBox box;
        session->dispatch(operation, std::move(data), box.reply());
        return box.wait();
    };
    EXPECT_TRUE(PrivilegedHelperStatus::fromJSON(replyValue(call(Op::status))).pendingRecoveries.empty());
    const std::string missing = mac / "Applications/Ada.app";
    const auto records = PrivilegedCoding<std::vector<PrivilegedApplicationRecord>>::decode(replyValue(
        call(Op::prepareApplications, PrivilegedApplicationPreparation({missing}, 4).toJSON().dump())));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].canThin);
    ASSERT_TRUE(records[0].diagnostic.has_value());
    EXPECT_NE(records[0].diagnostic, "unavailable");
    EXPECT_TRUE(PrivilegedCoding<std::vector<PrivilegedApplicationOutcome>>::decode(
                    replyValue(call(Op::recoverApplications)))
                    .empty());
    // What the Mac root's owner plants in her root is not root's state: it holds up nothing.
    std::filesystem::create_directories(mac / "private/var/db/io.corvane.PrivilegedHelper.universal/stage");
    EXPECT_TRUE(PrivilegedHelperStatus::fromJSON(replyValue(call(Op::status))).pendingRecoveries.empty());
    // Root's state folder lies in the Mac root's host folder; one that fails its checks blocks
    // everything.
    const std::string hostState = PrivilegedHostPaths::stateFolder(MacRoot(mac.path()));
    const std::string journals = hostState + "/" + std::string(PrivilegedHostPaths::thinningFolderName);
    std::filesystem::create_directories(journals);
    ::chmod(journals.c_str(), 0755);
    const auto pending = PrivilegedHelperStatus::fromJSON(replyValue(call(Op::status))).pendingRecoveries;
    std::filesystem::remove_all(hostState);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].path, journals);
}

}  // namespace helperSessionTests
}  // namespace
}  // namespace corvane
