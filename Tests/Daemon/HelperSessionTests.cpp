// The session's rules, called directly: who may run what, size limits in their order,
// decoding, the status, and the tokens of prepared applications.

#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <pwd.h>
#include <thread>
#include <sys/stat.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedApplicationRecords.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvanePrivilegedCore/PrivilegedWorkYield.h"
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
    HelperWorkLedger work{8, 4, 0};
    HelperScanMemory scans;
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
        HelperSessionContext context = testing::sessionContext(operations, work, scans, fans, engines);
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

// The last places of the queue are kept for administrators: ordinary users together never take
// them, however many of them wait; an administrator takes them, within its own share. The
// group lookup happens only when those places are all that is left.
TEST(HelperSessionTests, WaitingPlacesAreKeptForAdministrators) {
    HelperWorkLedger ledger(8, 4, 2);
    int lookups = 0;
    const auto ordinary = [&] {
        ++lookups;
        return false;
    };
    const auto administrator = [&] {
        ++lookups;
        return true;
    };
    struct Step {
        std::uint32_t uid;
        bool isAdministrator;
        bool admitted;
    };
    const Step steps[] = {
        {1001, false, true}, {1001, false, true}, {1001, false, true}, {1001, false, true},
        {1001, false, false},  // over its own share
        {1002, false, true}, {1002, false, true},
        {1003, false, false},  // six wait: the rest is the administrators'
        {1002, false, false},
        {1900, true, true},  {1900, true, true},
        {1900, true, false},  // the queue is full
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        EXPECT_EQ(ledger.admit(step.uid, step.isAdministrator ? std::function<bool()>(administrator)
                                                             : std::function<bool()>(ordinary)),
                  step.admitted)
            << "step " << i;
    }
    EXPECT_EQ(ledger.waiting(), 8u);
    EXPECT_EQ(lookups, 4) << "asked only for the users who reached the administrators' places";
    // Places given back are open to everyone again.
    ledger.release(1001, 3);
    EXPECT_TRUE(ledger.admit(1003, ordinary));
    EXPECT_EQ(ledger.waiting(1003), 1u);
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

// Callers who are no administrators make root walk at most once a minute: inside the minute
// after any walk the answer is that walk's figures, redacted. An administrator's scan always
// walks and is remembered too.
TEST(HelperSessionTests, OrdinaryUsersMakeRootWalkAtMostOnceAMinute) {
    SessionRig rig;
    auto context = rig.contextFor();
    std::map<std::uint32_t, bool> administrators{{501, false}, {502, false}, {503, true}};
    context.isAdministrator = [&](std::uint32_t uid) { return administrators.at(uid); };
    std::map<std::uint32_t, std::shared_ptr<HelperSession>> sessions;
    for (const auto& [uid, administrator] : administrators) sessions[uid] = HelperSession::make(uid, context);
    const auto scan = [&](std::uint32_t uid) {
        testing::ReplyBox box;
        sessions.at(uid)->dispatch(Op::scanCaches, "", box.reply());
        return PrivilegedCoding<std::vector<PrivilegedCacheRecord>>::decode(replyValue(box.wait()));
    };
    struct Step {
        const char* name;
        double uptime;
        std::uint32_t uid;
        int walks;                 // engine walks so far, this step included
        std::int64_t answerBytes;  // the first record's bytes in the answer
    };
    // Each walk finds the first cache 1000 bytes bigger than the walk before.
    const Step steps[] = {
        {"a first scan walks", 0, 501, 1, 1001},
        {"the same user inside the minute", 10, 501, 1, 1001},
        {"another user inside the minute", 59, 502, 1, 1001},
        {"another user once the minute is over", 61, 502, 2, 2001},
        {"the first user inside the minute of that walk", 100, 501, 2, 2001},
        {"the first user, a minute after any walk", 121, 501, 3, 3001},
        {"an administrator always walks", 123, 503, 4, 4001},
        {"an ordinary user after the administrator's walk", 124, 502, 4, 4001},
    };
    for (const auto& step : steps) {
        rig.uptime = step.uptime;
        {
            std::lock_guard lock(rig.engines.shared->mutex);
            rig.engines.shared->cacheRecords[0].bytes = 1 + 1000 * (rig.engines.shared->cacheScans + 1);
        }
        const auto records = scan(step.uid);
        ASSERT_EQ(records.size(), 4u) << step.name;
        EXPECT_EQ(rig.engines.shared->cacheScans, step.walks) << step.name;
        EXPECT_EQ(records[0].bytes, step.answerBytes) << step.name;
        for (const auto& record : records) {
            EXPECT_EQ(record.token.has_value(), administrators.at(step.uid)) << step.name;
            EXPECT_EQ(record.diagnostic == std::optional<std::string>("administratorRequired"), !administrators.at(step.uid))
                << step.name;
        }
    }
    // Logs are remembered on their own.
    rig.uptime = 125;
    testing::ReplyBox logs;
    sessions.at(501)->dispatch(Op::scanLogs, "", logs.reply());
    const auto logRecords = PrivilegedCoding<std::vector<PrivilegedLogRecord>>::decode(replyValue(logs.wait()));
    ASSERT_EQ(logRecords.size(), 1u);
    EXPECT_FALSE(logRecords[0].token);
}

// A walk gives way to other users' calls; another ordinary user's scan run inside it starts no
// walk of its own while anything is remembered, however old: it is answered from that. Only
// before the first walk ever has ended do walks overlap.
TEST(HelperSessionTests, ScansInsideAWalkDoNotWalkAgain) {
    struct Case {
        const char* name;
        bool rememberedBefore;  // a walk a minute and more ago
        int walks;              // of the walk under way and the scan run inside it
        std::int64_t insideBytes;
    };
    const Case cases[] = {
        {"an old walk remembered", true, 1, 1001},
        {"nothing remembered yet", false, 2, 3001},
    };
    for (const auto& c : cases) {
        SessionRig rig;
        rig.administrator = false;
        auto walker = HelperSession::make(4242, rig.contextFor());
        auto other = HelperSession::make(4243, rig.contextFor());
        // Each walk finds the first cache 1000 bytes bigger than the walk before.
        rig.engines.shared->cacheRecords[0].bytes = 1001;
        if (c.rememberedBefore) {
            rig.uptime = 0;
            testing::ReplyBox first;
            walker->dispatch(Op::scanCaches, "", first.reply());
            ASSERT_EQ(replyError(first.wait()), "") << c.name;
        }
        rig.uptime = 100;
        const int walksBefore = rig.engines.shared->cacheScans;
        std::promise<void> walking;
        std::promise<std::string> insideReply;
        auto inside = insideReply.get_future();
        std::atomic<bool> first{true};
        rig.engines.shared->onScan = [&] {
            {
                std::lock_guard lock(rig.engines.shared->mutex);
                rig.engines.shared->cacheRecords[0].bytes += 1000;
            }
            if (!first.exchange(false)) return;
            walking.set_value();
            // Give way until the other user's scan has been answered inside this walk.
            for (int entry = 0; entry < 2000 && inside.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
                 ++entry) {
                privilegedwork::yieldPoint();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        testing::ReplyBox walked;
        walker->dispatch(Op::scanCaches, "", walked.reply());
        walking.get_future().wait();
        other->dispatch(Op::scanCaches, "", [&](std::string reply) { insideReply.set_value(std::move(reply)); });
        ASSERT_EQ(inside.wait_for(std::chrono::seconds(20)), std::future_status::ready) << c.name;
        EXPECT_EQ(replyError(walked.wait(std::chrono::seconds(20))), "") << c.name;
        const auto records = PrivilegedCoding<std::vector<PrivilegedCacheRecord>>::decode(replyValue(inside.get()));
        ASSERT_EQ(records.size(), 4u) << c.name;
        EXPECT_EQ(records[0].bytes, c.insideBytes) << c.name;
        EXPECT_FALSE(records[0].token) << c.name;
        EXPECT_EQ(rig.engines.shared->cacheScans - walksBefore, c.walks) << c.name;
        rig.engines.shared->onScan = nullptr;
    }
}

// A scan's walk gives way to the other users' waiting calls: another user's call is answered
// while a long scan is still walking, and the walk then finishes.
TEST(HelperSessionTests, LongScansGiveWayToOtherUsers) {
    SessionRig rig;
    auto walker = HelperSession::make(4242, rig.contextFor());
    auto other = HelperSession::make(4243, rig.contextFor());
    std::mutex mutex;
    std::vector<std::string> events;
    std::promise<void> walking;
    std::atomic<bool> first{true};
    std::atomic<bool> otherAnswered{false};
    rig.engines.shared->onScan = [&] {
        if (!first.exchange(false)) return;
        {
            std::lock_guard lock(mutex);
            events.push_back("walk begins");
        }
        walking.set_value();
        // A walk of entries of 5 ms each, with a yield point before each: it goes on until the
        // other call is answered (however slowly the test's thread asks), at most 4,000 entries.
        for (int entry = 0; entry < 4'000 && !otherAnswered; ++entry) {
            privilegedwork::yieldPoint();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(mutex);
        events.push_back("walk ends");
    };
    testing::ReplyBox walked;
    walker->dispatch(Op::scanCaches, "", walked.reply());
    walking.get_future().wait();
    other->dispatch(Op::scanLogs, "", [&](std::string reply) {
        std::lock_guard lock(mutex);
        events.push_back(replyError(reply).empty() ? "other answered" : "other failed");
        otherAnswered = true;
    });
    EXPECT_EQ(replyError(walked.wait(std::chrono::seconds(60))), "");
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"walk begins", "other answered", "walk ends"}));
}

// Two lanes, one flooding the queue with calls of a fixed 200 ms of work: the other lane's single
// call waits for at most the one call that is running, whatever the flood holds behind it.
TEST(HelperSessionTests, AFloodingLaneHoldsUpAnotherCallByOneOfItsCalls) {
    SerialQueue queue("test.flood");
    std::mutex mutex;
    std::vector<std::string> ran;
    std::promise<void> floodStarted;
    std::promise<void> singleQueued;  // the first call runs on until the single one waits
    std::shared_future<void> queued = singleQueued.get_future().share();
    std::promise<void> done;
    for (int i = 0; i < 5; ++i) {
        queue.async(
            [&, i] {
                if (i == 0) {
                    floodStarted.set_value();
                    queued.wait();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::lock_guard lock(mutex);
                ran.push_back("flood");
            },
            nullptr, 1);
    }
    floodStarted.get_future().wait();
    const auto asked = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    queue.async(
        [&] {
            waited = std::chrono::steady_clock::now() - asked;
            std::lock_guard lock(mutex);
            ran.push_back("single");
        },
        nullptr, 2);
    singleQueued.set_value();
    queue.async([&] { done.set_value(); }, nullptr, 1);
    done.get_future().wait();
    std::printf("the single call waited %.0f ms behind a flood of 200 ms calls\n",
                std::chrono::duration<double, std::milli>(waited).count());
    std::lock_guard lock(mutex);
    const auto single = std::find(ran.begin(), ran.end(), "single");
    ASSERT_NE(single, ran.end());
    EXPECT_EQ(single - ran.begin(), 1) << "calls of the flood that ran first";
}

// One lane walks with a give-way point before every entry while two lanes re-queue a call forever
// (as clients answered from memory re-send at once). The walk gives way once per slice, not once
// per entry: what it gives away is bounded by its own walking, whatever the number of entries,
// and however long the others' calls are, it keeps at least half of the time. The clock is the
// queue's slice clock, moved by the work itself, so the counts are exact on any machine.
TEST(HelperSessionTests, AWalkGivesAwayABoundedShareWhateverItsEntries) {
    using Clock = SerialQueue::Clock;
    using std::chrono::microseconds;
    struct Case {
        int entries;
        microseconds otherCall;
    };
    const microseconds walking = std::chrono::milliseconds(40);  // the walk's own work, in all
    const Case cases[] = {
        {1'000, microseconds(100)},
        {10'000, microseconds(100)},
        {100'000, microseconds(100)},
        {10'000, microseconds(20'000)},
    };
    for (const auto& c : cases) {
        // Before the queue: its last items may still read them while it is destroyed.
        std::atomic<std::int64_t> now{0};  // microseconds of the slice clock
        std::atomic<bool> flooding{true};
        std::atomic<int> served{0};
        SerialQueue queue("test.slices", [&] { return Clock::time_point(microseconds(now.load())); });
        std::function<void(std::uint64_t)> call = [&](std::uint64_t lane) {
            queue.async(
                [&, lane] {
                    now += c.otherCall.count();
                    ++served;
                    if (flooding) call(lane);
                },
                nullptr, lane);
        };
        std::promise<void> walked;
        std::int64_t servedDuringWalk = 0;
        std::int64_t elapsed = 0;
        std::promise<void> floodQueued;
        queue.async(
            [&] {
                floodQueued.get_future().wait();
                const std::int64_t start = now;
                const int servedBefore = served;
                const std::int64_t step = walking.count() * 1000 / c.entries;  // nanoseconds
                std::int64_t carried = 0;  // nanoseconds not on the clock yet
                for (int entry = 0; entry < c.entries; ++entry) {
                    queue.yieldToOtherLanes();
                    carried += step;
                    now += carried / 1000;
                    carried %= 1000;
                }
                elapsed = now - start;
                servedDuringWalk = served - servedBefore;
                walked.set_value();
            },
            nullptr, 1);
        call(2);
        call(3);
        floodQueued.set_value();
        walked.get_future().wait();
        flooding = false;
        queue.sync([] {});

        const auto slices = walking / SerialQueue::giveWayInterval + 1;
        const std::string name = std::to_string(c.entries) + " entries, calls of " +
                                 std::to_string(c.otherCall.count()) + " us";
        // It did give way, a round of both lanes at a time, once per slice at most.
        EXPECT_GE(servedDuringWalk, 2) << name;
        EXPECT_LE(servedDuringWalk, 2 * slices) << name;
        // What it gave away is no more than its own walking plus one round of the others.
        const std::int64_t given = elapsed - walking.count();
        EXPECT_LE(given, walking.count() + 2 * c.otherCall.count()) << name;
        EXPECT_EQ(given, servedDuringWalk * c.otherCall.count()) << name;
    }
}

// A held lane's items wait for the end of the hold while the other lanes' items run; then they
// run in their turn.
TEST(HelperSessionTests, HeldLanesWaitTheirTime) {
    SerialQueue queue("test.hold");
    std::mutex mutex;
    std::vector<std::string> ran;
    const auto record = [&](std::string name) {
        std::lock_guard lock(mutex);
        ran.push_back(std::move(name));
    };
    const auto hold = std::chrono::milliseconds(300);
    const auto held = SerialQueue::Clock::now();
    queue.holdLane(7, held + hold);
    std::promise<SerialQueue::Clock::time_point> heldRan;
    queue.async([&] {
        record("held lane");
        heldRan.set_value(SerialQueue::Clock::now());
    }, nullptr, 7);
    queue.async([&] { record("other lane"); }, nullptr, 8);
    queue.async([&] { record("other lane again"); }, nullptr, 8);
    const auto at = heldRan.get_future().get();
    EXPECT_GE(at - held, hold);
    queue.sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"other lane", "other lane again", "held lane"}));
}

// A user answered from remembered figures waits a quarter second before the queue serves that
// user again, so re-sending at once gets a few answers a second; an administrator's call queued
// meanwhile is not held.
TEST(HelperSessionTests, RememberedAnswersAreSpacedPerUser) {
    SessionRig rig;
    auto context = rig.contextFor();
    context.isAdministrator = [](std::uint32_t uid) { return uid == 503; };
    auto ordinary = HelperSession::make(501, context);
    auto administrator = HelperSession::make(503, context);
    testing::ReplyBox first;
    ordinary->dispatch(Op::scanCaches, "", first.reply());  // walks
    ASSERT_EQ(replyError(first.wait()), "");

    std::mutex mutex;
    std::vector<std::string> answered;
    std::vector<SerialQueue::Clock::time_point> times;
    const int remembered = 3;
    std::promise<void> all;
    for (int i = 0; i < remembered; ++i) {
        ordinary->dispatch(Op::scanCaches, "", [&, i](std::string reply) {
            std::lock_guard lock(mutex);
            answered.push_back(replyError(reply).empty() ? "ordinary" : "ordinary failed");
            times.push_back(SerialQueue::Clock::now());
            if (i == remembered - 1) all.set_value();
        });
    }
    testing::ReplyBox admin;
    administrator->dispatch(Op::scanLogs, "", admin.reply());
    EXPECT_EQ(replyError(admin.wait()), "");
    {
        std::lock_guard lock(mutex);
        answered.push_back("administrator");
    }
    all.get_future().wait();
    std::lock_guard lock(mutex);
    ASSERT_EQ(times.size(), static_cast<std::size_t>(remembered));
    for (std::size_t i = 1; i < times.size(); ++i) {
        // Less a little: each time is taken just after its hold began.
        EXPECT_GE(times[i] - times[i - 1], HelperSession::rememberedAnswerSpacing - std::chrono::milliseconds(20)) << i;
    }
    // The administrator's call did not wait behind the held user's calls.
    const auto position = std::find(answered.begin(), answered.end(), "administrator") - answered.begin();
    EXPECT_LT(position, remembered) << ::testing::PrintToString(answered);
}

// Items that give way let the other lanes' waiting items run inside them, one of each lane in
// turn, and those may give way in their turn; a lane whose item is paused never runs another
// item meanwhile, and the paused items finish afterwards.
TEST(HelperSessionTests, YieldingItemsNeverRunTwoItemsOfOneLane) {
    SerialQueue queue("test.yield");
    std::mutex mutex;
    std::map<std::uint64_t, int> running;
    std::vector<std::string> violations;
    std::vector<std::string> ended;
    const auto item = [&](std::uint64_t lane, std::string name, int steps) {
        return [&, lane, name, steps] {
            {
                std::lock_guard lock(mutex);
                if (running[lane]++ != 0) violations.push_back(name + " began while its lane ran");
            }
            for (int step = 0; step < steps; ++step) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                queue.yieldToOtherLanes();
            }
            std::lock_guard lock(mutex);
            --running[lane];
            ended.push_back(name);
        };
    };
    std::promise<void> longStarted;
    std::promise<void> allQueued;
    queue.async([&, walk = item(1, "long walk", 60), queued = allQueued.get_future().share()] {
        longStarted.set_value();
        queued.wait();
        walk();
    }, nullptr, 1);
    longStarted.get_future().wait();
    queue.async(item(1, "long walk's next call", 1), nullptr, 1);
    queue.async(item(2, "second lane's walk", 20), nullptr, 2);
    queue.async(item(2, "second lane's next walk", 20), nullptr, 2);
    for (const char* name : {"short 1", "short 2", "short 3"}) queue.async(item(3, name, 0), nullptr, 3);
    allQueued.set_value();
    ASSERT_TRUE(testing::eventually([&] {
        std::lock_guard lock(mutex);
        return ended.size() == 7;
    }));
    // Off the queue's thread, giving way does nothing.
    EXPECT_EQ(queue.yieldToOtherLanes(), SerialQueue::Clock::duration::zero());

    std::lock_guard lock(mutex);
    EXPECT_EQ(violations, std::vector<std::string>{});
    ASSERT_EQ(ended.size(), 7u);
    const auto at = [&](const std::string& name) { return std::find(ended.begin(), ended.end(), name) - ended.begin(); };
    // Everything of the other lanes ran inside the long walk; its own lane's next call after it.
    for (const char* name : {"short 1", "short 2", "short 3", "second lane's walk", "second lane's next walk"}) {
        EXPECT_LT(at(name), at("long walk")) << name;
    }
    EXPECT_EQ(at("long walk's next call"), 6);
    EXPECT_LT(at("short 1"), at("short 2"));
    EXPECT_LT(at("short 2"), at("short 3"));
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the engines' state lives in root's host folders";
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
