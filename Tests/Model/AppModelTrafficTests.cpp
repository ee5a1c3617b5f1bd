// Per-application traffic in the model: the monitoring loop on a fake clock (the placeholder,
// three warm-ups give "noSamples", a failed reading gives "collectionFailed", an unavailable one
// ends it, a newer call takes over and the monitor is stopped once per loop), the checks of a
// reading, the order of its rows and the lists derived from it.
#include <gtest/gtest.h>

#include <deque>
#include <limits>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelTrafficTests {

using testing::FakeClock;
using testing::Gate;
using testing::ModelHarness;
using testing::spinLoop;
using testing::waitUntil;

// Builds one row. A std::nullopt rate is a rate the sampler could not give, which the tests use as
// an unknown rate; the byte counts are left at their defaults.
NetworkAppTraffic row(std::string id, std::string name, std::optional<std::int64_t> down,
                      std::optional<std::int64_t> up, bool system = false) {
    NetworkAppTraffic traffic;
    traffic.id = std::move(id);
    traffic.displayName = std::move(name);
    traffic.downloadBytesPerSecond = down;
    traffic.uploadBytesPerSecond = up;
    traffic.isSystemProcess = system;
    return traffic;
}

// Only an available reading gets a positive sample duration; the other states get zero, and every
// reading is stamped with the current time.
NetworkTrafficSnapshot reading(NetworkTrafficState state, std::vector<NetworkAppTraffic> entries = {},
                               std::optional<std::string> diagnostic = std::nullopt) {
    NetworkTrafficSnapshot snapshot;
    snapshot.entries = std::move(entries);
    snapshot.capturedAt = std::chrono::system_clock::now();
    snapshot.sampleDuration = state == NetworkTrafficState::available ? 1 : 0;
    snapshot.state = state;
    snapshot.diagnostic = std::move(diagnostic);
    return snapshot;
}

// The model with a scripted sampler: each reading is the next of `readings` (a function may
// throw), taken a loop turn later; a held reading waits for `hold` when set.
struct TrafficRig {
    // The model's sleep goes through the fake clock, so each pause between readings is recorded in
    // `requested` and lasts until a test calls `advance`.
    TrafficRig() {
        harness.device.sleep = clock.sleep();
        // Each call is counted before it waits, so a reading held at the gate already counts.
        // After the gate and one loop turn, a stop requested meanwhile becomes a CancellationError
        // instead of a reading, so nothing is published. With nothing queued, the sampler keeps
        // returning warm-ups.
        harness.operations.networkTrafficSampleOperation = [this](std::stop_token stop) -> QCoro::Task<NetworkTrafficSnapshot> {
            ++samples;
            if (hold != nullptr) co_await hold->wait(stop);
            co_await nextMainLoopTurn();
            if (stop.stop_requested()) throw CancellationError();
            if (readings.empty()) co_return reading(NetworkTrafficState::warmingUp);
            auto next = std::move(readings.front());
            readings.pop_front();
            // The function runs inside the sampler, so a case that throws fails the reading
            // itself, as a broken collection would.
            co_return next();
        };
        // Only counted, because the tests check that each loop stops the monitor exactly once.
        harness.operations.networkTrafficStopOperation = [this]() -> QCoro::Task<> {
            ++stops;
            co_return;
        };
        harness.make();
    }
    AppModel& model() { return *harness.model; }
    // Starts a loop whose caller stops with `stop`; `ended` turns true when the call returns.
    void start(std::stop_source& stop, bool& ended) {
        // An immediately invoked coroutine: the model, token and flag are parameters, so they live
        // in its frame after the lambda temporary is gone. The task runs up to its first
        // suspension at once, which is why a test can check the placeholder right after `start`.
        // `ended` must outlive the loop.
        [](AppModel& m, std::stop_token token, bool& done) -> QCoro::Task<> {
            co_await m.monitorNetworkTraffic(token);
            done = true;
        }(model(), stop.get_token(), ended);
    }
    // The snapshot is copied into the function, so the queued reading does not depend on the
    // caller's object.
    void queue(NetworkTrafficSnapshot snapshot) {
        readings.push_back([snapshot] { return snapshot; });
    }

    FakeClock clock;
    ModelHarness harness;
    // Taken from the front, one per sample.
    std::deque<std::function<NetworkTrafficSnapshot()>> readings;
    // When set, every sample waits on this gate. Tests clear it before opening the gate so that
    // later samples do not wait.
    Gate* hold = nullptr;
    int samples = 0;
    int stops = 0;
};

TEST(AppModelTraffic, ThreeWarmUpsInARowEndTheLoopWithNoSamples) {
    TrafficRig rig;
    AppModel& model = rig.model();
    std::stop_source stop;
    bool ended = false;
    rig.start(stop, ended);
    ASSERT_TRUE(model.networkTrafficSnapshot().has_value());
    EXPECT_EQ(model.networkTrafficSnapshot()->state, NetworkTrafficState::warmingUp);  // the placeholder
    EXPECT_TRUE(model.networkTrafficSnapshot()->entries.empty());
    EXPECT_TRUE(model.isMonitoringNetworkTraffic());

    // warming, warming, available (resets), then three warm-ups.
    rig.queue(reading(NetworkTrafficState::warmingUp));
    rig.queue(reading(NetworkTrafficState::warmingUp));
    rig.queue(reading(NetworkTrafficState::available, {row("app:/A.app", "A", 10, 0)}));
    for (int turn = 0; turn < 6 && !ended; ++turn) {
        // One waiter on the clock means the loop is sleeping between two readings, so advancing it
        // lets exactly one more sample run.
        ASSERT_TRUE(waitUntil([&] { return rig.clock.waiting() == 1 || ended; }));
        if (!ended) rig.clock.advance();
    }
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    // Trace: warm, warm, available (the count restarts), then three warm-ups from the empty queue,
    // six samples in all. The loop pauses 2000 ms after each of the first five and ends on the
    // sixth without sleeping, so five pauses are recorded.
    EXPECT_EQ(rig.samples, 6);
    EXPECT_EQ(rig.clock.requested, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(2000)));
    EXPECT_EQ(model.networkTrafficSnapshot()->state, NetworkTrafficState::unavailable);
    EXPECT_EQ(model.networkTrafficSnapshot()->diagnostic, std::optional<std::string>("noSamples"));
    EXPECT_FALSE(model.isMonitoringNetworkTraffic());
    EXPECT_EQ(rig.stops, 1);
    // The unavailable end does not clear the date taken from the earlier available reading.
    EXPECT_TRUE(model.networkTrafficLastGoodDate().has_value());  // the available reading's
}

TEST(AppModelTraffic, AFailedOrUnavailableReadingEndsTheLoop) {
    struct Case {
        const char* name;
        std::function<NetworkTrafficSnapshot()> next;
        const char* diagnostic;
    };
    const Case cases[] = {
        {"the sampler fails", []() -> NetworkTrafficSnapshot { throw Error("Corvane.Test", 1, "guasto"); },
         "collectionFailed"},
        {"the tool timed out", [] { return reading(NetworkTrafficState::unavailable, {}, "timeout"); }, "timeout"},
        {"two rows with one id",
         [] {
             return reading(NetworkTrafficState::available, {row("a", "A", 1, 1), row("a", "B", 1, 1)});
         },
         "malformedOutput"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrafficRig rig;
        // Pushed as a function rather than through `queue`, so the first case can throw.
        rig.readings.push_back(c.next);
        std::stop_source stop;
        bool ended = false;
        rig.start(stop, ended);
        // Each case ends on its first reading, so the clock is never advanced and no pause is
        // needed.
        ASSERT_TRUE(waitUntil([&] { return ended; }));
        EXPECT_EQ(rig.model().networkTrafficSnapshot()->state, NetworkTrafficState::unavailable);
        // A throw is reported as "collectionFailed", an unavailable reading keeps its own
        // diagnostic, and two rows sharing an id are rejected as "malformedOutput".
        EXPECT_EQ(rig.model().networkTrafficSnapshot()->diagnostic, std::optional<std::string>(c.diagnostic));
        EXPECT_EQ(rig.stops, 1);
        EXPECT_FALSE(rig.model().isMonitoringNetworkTraffic());
    }
}

TEST(AppModelTraffic, ANewerCallTakesOverAndTheFirstLoopStopsTheMonitorOnce) {
    TrafficRig rig;
    Gate hold;
    rig.harness.track(hold);
    rig.hold = &hold;
    AppModel& model = rig.model();
    std::stop_source firstStop;
    bool firstEnded = false;
    rig.start(firstStop, firstEnded);
    // The first loop is parked inside its first reading.
    ASSERT_TRUE(waitUntil([&] { return hold.waiting() == 1; }));  // the first loop's reading runs

    std::stop_source secondStop;
    bool secondEnded = false;
    rig.queue(reading(NetworkTrafficState::available, {row("app:/B.app", "B", 5, 5)}));
    rig.start(secondStop, secondEnded);
    // The first loop ends even though its caller never requested a stop: the newer call takes
    // over.
    ASSERT_TRUE(waitUntil([&] { return firstEnded; }));
    EXPECT_EQ(rig.stops, 1);  // once, for the first loop, before the second samples
    EXPECT_TRUE(model.isMonitoringNetworkTraffic());
    // Cleared before opening, so the second loop's later samples do not wait. Opening the gate
    // releases the second loop's held reading.
    rig.hold = nullptr;
    hold.open();
    // Two samples means one per loop; one waiter means the second loop has published its reading
    // and is sleeping.
    ASSERT_TRUE(waitUntil([&] { return rig.samples == 2 && rig.clock.waiting() == 1; }));
    EXPECT_EQ(model.networkTrafficApplications().size(), 1u);
    EXPECT_EQ(model.networkTrafficApplications()[0].id, "app:/B.app");

    // Closing the screen: the loop ends, the monitor is stopped, nothing new is published.
    secondStop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return secondEnded; }));
    EXPECT_EQ(rig.stops, 2);
    EXPECT_FALSE(model.isMonitoringNetworkTraffic());
    EXPECT_EQ(model.networkTrafficSnapshot()->state, NetworkTrafficState::available);
}

TEST(AppModelTraffic, StoppingDuringAReadingStopsTheMonitor) {
    TrafficRig rig;
    Gate hold;
    rig.harness.track(hold);
    rig.hold = &hold;
    std::stop_source stop;
    bool ended = false;
    rig.start(stop, ended);
    ASSERT_TRUE(waitUntil([&] { return hold.waiting() == 1; }));
    // The caller's stop reaches the held reading, which ends by CancellationError. The monitor is
    // still stopped once, and only the placeholder remains.
    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(rig.stops, 1);
    EXPECT_FALSE(rig.model().isMonitoringNetworkTraffic());
    EXPECT_EQ(rig.model().networkTrafficSnapshot()->state, NetworkTrafficState::warmingUp);  // nothing new
}

TEST(AppModelTraffic, MalformedReadingsArePublishedAsUnavailable) {
    struct Case {
        const char* name;
        std::function<void(NetworkTrafficSnapshot&)> change;
    };
    const Case cases[] = {
        {"an empty id", [](auto& s) { s.entries[0].id.clear(); }},
        {"an empty name", [](auto& s) { s.entries[0].displayName.clear(); }},
        {"a negative rate", [](auto& s) { s.entries[0].uploadBytesPerSecond = -1; }},
        {"a negative byte count", [](auto& s) { s.entries[0].receivedBytes = -5; }},
        {"a duration that is not a number", [](auto& s) { s.sampleDuration = std::nan(""); }},
        {"a negative duration", [](auto& s) { s.sampleDuration = -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        AppModel& model = harness.make();
        // The change hits only the first of two rows, so the test shows that one bad field rejects
        // the whole reading: no applications and no last good date.
        auto snapshot = reading(NetworkTrafficState::available, {row("a", "A", 1, 1), row("b", "B", 2, 2)});
        c.change(snapshot);
        // Applied directly, without the loop, so only the reading checks run.
        model.applyNetworkTrafficSnapshot(snapshot);
        EXPECT_EQ(model.networkTrafficSnapshot()->state, NetworkTrafficState::unavailable);
        EXPECT_EQ(model.networkTrafficSnapshot()->diagnostic, std::optional<std::string>("malformedOutput"));
        EXPECT_TRUE(model.networkTrafficApplications().empty());
        EXPECT_FALSE(model.networkTrafficLastGoodDate().has_value());
    }
}

TEST(AppModelTraffic, RowsAreOrderedByTotalRateThenNameThenId) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const std::vector<NetworkAppTraffic> entries = {
        row("z", "Quieto", std::nullopt, std::nullopt),
        row("b", "App 10", 100, 0),
        row("a", "App 2", 100, 0),
        row("d", "Upload", std::nullopt, 100),  // its upload alone counts
        row("c", "Ovunque", max, 1),            // overflows: the busiest possible
        row("y", "quieto", 0, 0),               // equal to "Quieto" in the Finder's order: by id
        row("x", "Zeta", 500, 500),
    };
    struct Pair {
        std::size_t a;
        std::size_t b;
        bool aFirst;
    };
    // Pairs with a trace. (4,6): max plus 1 beats 1000. (2,1): "App 2" comes before "App 10", so
    // names compare their digits as numbers. (5,0): "quieto" ties with "Quieto", so id "y" comes
    // before "z". (3,2): an upload of 100 alone ties with a download of 100, and the names decide.
    // (0,0): a row never precedes itself.
    for (const Pair& p : {Pair{4, 6, true}, Pair{2, 1, true}, Pair{1, 2, false}, Pair{5, 0, true}, Pair{0, 5, false},
                          Pair{3, 2, false}, Pair{2, 3, true}, Pair{0, 0, false}}) {
        EXPECT_EQ(AppModel::networkTrafficPrecedes(entries[p.a], entries[p.b]), p.aFirst) << p.a << " " << p.b;
    }
    // The sum saturates at the largest value instead of wrapping to a negative one.
    EXPECT_EQ(AppModel::networkTrafficTotalRate(entries[4]), max);

    ModelHarness harness;
    AppModel& model = harness.make();
    model.applyNetworkTrafficSnapshot(reading(NetworkTrafficState::available, entries));
    std::vector<std::string> ids;
    for (const auto& r : model.networkTrafficApplications()) ids.push_back(r.id);
    // Trace of totals: c is max, x is 1000, then a, b and d tie at 100 and go by name, then y and
    // z tie at 0 (unknown rates count as nothing) and go by id.
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "x", "a", "b", "d", "y", "z"}));
    // Only the derived list is sorted; the published snapshot keeps the sampler's order.
    EXPECT_EQ(model.networkTrafficSnapshot()->entries[0].id, "z");  // the reading keeps the sampler's order
}

TEST(AppModelTraffic, ApplicationsServicesAndActiveRows) {
    ModelHarness harness;
    AppModel& model = harness.make();
    const auto before = std::chrono::system_clock::now() - std::chrono::hours(1);
    auto available = reading(NetworkTrafficState::available,
                             {row("app:/S.app", "Safari", 900, 100), row("process:1:mdns", "mDNSResponder", 10, 0, true),
                              row("process:2:x", "Attesa", std::nullopt, std::nullopt, true), row("app:/M.app", "Mail", 0, 0)});
    available.capturedAt = before;
    model.applyNetworkTrafficSnapshot(available);
    // System rows go to services, the rest to applications. Safari counts as an active
    // application, Mail at zero does not. mDNSResponder counts as an active service, Attesa with
    // unknown rates does not. Attesa is also why unknown rates are reported.
    EXPECT_EQ(model.networkTrafficApplications().size(), 2u);
    EXPECT_EQ(model.networkTrafficActiveApplications().size(), 1u);
    EXPECT_EQ(model.networkTrafficServices().size(), 2u);
    EXPECT_EQ(model.networkTrafficActiveServices().size(), 1u);
    EXPECT_TRUE(model.networkTrafficHasUnknownRates());
    // The last good date is the available reading's own capture time, not the time it was applied.
    EXPECT_EQ(model.networkTrafficLastGoodDate(), std::optional<Date>(before));

    // A warm-up reading still lists its rows, and an upload alone makes a row active, but it does
    // not move the last good date.
    model.applyNetworkTrafficSnapshot(reading(NetworkTrafficState::warmingUp, {row("a", "A", std::nullopt, 5)}));
    EXPECT_EQ(model.networkTrafficLastGoodDate(), std::optional<Date>(before));  // kept
    EXPECT_EQ(model.networkTrafficActiveApplications().size(), 1u);               // the upload alone
    // An unavailable reading lists no applications even when it carries rows, and it clears the
    // unknown-rate flag.
    model.applyNetworkTrafficSnapshot(reading(NetworkTrafficState::unavailable, {row("a", "A", 1, 1)}, "notPermitted"));
    EXPECT_TRUE(model.networkTrafficApplications().empty());
    EXPECT_FALSE(model.networkTrafficHasUnknownRates());

    const UUID key = model.networkTrafficRefreshID();
    // Renewing always yields a different id from the current one.
    model.renewNetworkTrafficRefreshID();
    EXPECT_NE(model.networkTrafficRefreshID(), key);
}

}  // namespace appModelTrafficTests
}  // namespace
}  // namespace corvane
