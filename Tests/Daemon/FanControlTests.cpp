// The fan lease: ownership by one connection, renewal, expiry, the watchdog and termination,
// with an injected clock and thermal state over the key-store controller.

#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "CorvanePrivilegedHelper/FanControl.h"
#include "Daemon/DaemonTestSupport.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace fanControlTests {

using testing::FanSetup;
using Command = PrivilegedFanCommand;

// Builds a key store with two default fans and a FanControl over it, with the clock, thermal state
// and process exit supplied from these fields. Members are destroyed in reverse order, so `fans`
// (declared last) goes first, before the atomics its lambdas still read through `this`.
struct FanRig {
    testing::TempDir dir{"corvane-fans"};
    SmcKeyStore store{dir / "keys.json"};
    ScopedSmcService service{store.service()};
    // The injected clock, in seconds, starts at 1000. Tests move it by assignment, so deadlines
    // read as 1000 plus an offset.
    std::atomic<double> now{1000};
    std::atomic<ThermalState> thermal{ThermalState::nominal};
    // Stays -1 until the injected `exitProcess` is called, so -1 means the process was never told
    // to end.
    std::atomic<int> exitStatus{-1};
    std::unique_ptr<FanControl> fans;

    // The one-hour default retry keeps termination retries from firing by themselves unless a test
    // passes a shorter one. Tests that pass their own Hardware run without root; those on the
    // default Hardware skip unless root.
    explicit FanRig(std::chrono::milliseconds watchdog = std::chrono::seconds(2),
                    FanControl::Hardware hardware = {},
                    std::chrono::milliseconds terminationRetry = std::chrono::hours(1)) {
        // The store must hold the fans before FanControl is built over it.
        store.write(testing::fanStore({FanSetup{}, FanSetup{}}));
        FanControl::Environment environment;
        environment.now = [this] { return now.load(); };
        environment.thermalState = [this] { return thermal.load(); };
        environment.exitProcess = [this](int status) { exitStatus = status; };
        environment.hardware = std::move(hardware);
        environment.watchdogInterval = watchdog;
        environment.terminationRetryInterval = terminationRetry;
        fans = std::make_unique<FanControl>(std::move(environment));
    }

    bool run(Command command, const std::shared_ptr<FanControlSession>& session) {
        return testing::ranFanCommand(*fans, command, session);
    }
    // Both helpers require both fans to agree, so a mixed state satisfies neither `manual()` nor
    // `automatic()`.
    bool manual() const { return store.number("F0md") == 1 && store.number("F1md") == 1; }
    bool automatic() const { return store.number("F0md") == 0 && store.number("F1md") == 0; }
};

// The lease runs 15 s from the last preset or renewal. Renewing at 1010 moves the deadline to
// 1025, so a renewal at 1026 is refused. That refusal also restores the fans, clears the owner and
// the owned bits, and stops the watchdog.
TEST(FanControlTests, LeaseRenewsAtTenSecondsAndLapsesAtSixteen) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    FanRig rig;
    const auto owner = std::make_shared<FanControlSession>();
    ASSERT_TRUE(rig.run(Command::cool, owner));
    EXPECT_TRUE(rig.manual());
    EXPECT_FLOAT_EQ(static_cast<float>(rig.store.number("F0Tg")), 3900.0f);

    rig.now = 1010;
    EXPECT_TRUE(rig.run(Command::renew, owner));
    EXPECT_EQ(rig.fans->snapshot().deadline, 1025.0);
    EXPECT_TRUE(rig.manual());

    rig.now = 1026;  // 16 s after the renewal
    EXPECT_FALSE(rig.run(Command::renew, owner));
    EXPECT_TRUE(rig.automatic());
    const auto state = rig.fans->snapshot();
    EXPECT_EQ(state.owner, nullptr);
    EXPECT_EQ(state.ownedFans, 0u);
    EXPECT_FALSE(state.watchdogRunning);
}

TEST(FanControlTests, LeaseEndsExactlyFifteenSecondsAfterThePreset) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    struct Case {
        double after;
        bool renewed;
    };
    // The boundary is exclusive: at 1014.9 the lease still renews, but at exactly 1015, where now
    // equals the deadline, it has already lapsed.
    for (const Case c : {Case{14.9, true}, Case{15, false}}) {
        FanRig rig;
        const auto owner = std::make_shared<FanControlSession>();
        ASSERT_TRUE(rig.run(Command::maximum, owner));
        rig.now = 1000 + c.after;
        EXPECT_EQ(rig.run(Command::renew, owner), c.renewed) << c.after;
        EXPECT_EQ(rig.manual(), c.renewed) << c.after;
    }
}

TEST(FanControlTests, OneConnectionHoldsTheFans) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    FanRig rig;
    const auto first = std::make_shared<FanControlSession>();
    const auto second = std::make_shared<FanControlSession>();
    // A renewal with no lease held fails instead of starting one.
    EXPECT_FALSE(rig.run(Command::renew, first));  // nothing to renew
    ASSERT_TRUE(rig.run(Command::cool, first));
    // While `first` holds the fans, every command from `second` is refused, `automatic` included,
    // and the fans stay manual.
    EXPECT_FALSE(rig.run(Command::cool, second));
    EXPECT_FALSE(rig.run(Command::automatic, second));
    EXPECT_FALSE(rig.run(Command::renew, second));
    EXPECT_TRUE(rig.manual());

    // The first connection closes: its fans go back at once, and the second may take them.
    first->close();
    // Release gives the fans back immediately rather than waiting for the deadline. The session
    // must be closed as well: the closed `first` is refused even though the fans are free.
    rig.fans->release(first);
    EXPECT_EQ(rig.fans->snapshot().owner, nullptr);
    EXPECT_TRUE(rig.automatic());
    EXPECT_FALSE(rig.run(Command::cool, first));  // a closed connection is refused
    EXPECT_TRUE(rig.run(Command::cool, second));
    EXPECT_EQ(rig.fans->snapshot().owner, second.get());

    // Releasing a connection that holds nothing changes nothing.
    rig.fans->release(first);
    EXPECT_TRUE(rig.manual());
    EXPECT_TRUE(rig.run(Command::automatic, second));
    EXPECT_TRUE(rig.automatic());
}

TEST(FanControlTests, SecondPresetChangesTheSpeedsOfTheFansItHolds) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    FanRig rig;
    const auto owner = std::make_shared<FanControlSession>();
    ASSERT_TRUE(rig.run(Command::cool, owner));
    ASSERT_TRUE(rig.run(Command::maximum, owner));
    EXPECT_FLOAT_EQ(static_cast<float>(rig.store.number("F0Tg")), 6000.0f);
    // The owner's second preset replaces the targets in place (3900 becomes 6000). `ownedFans`
    // keeps one bit per fan, so 3 means fans 0 and 1, just as the leftover search reports 5 for
    // fans 0 and 2.
    EXPECT_EQ(rig.fans->snapshot().ownedFans, 3u);
}

TEST(FanControlTests, HotMachineGetsAutomaticFans) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    FanRig rig;
    const auto owner = std::make_shared<FanControlSession>();
    // At `serious` a preset is refused outright, and the fans stay automatic.
    rig.thermal = ThermalState::serious;
    EXPECT_FALSE(rig.run(Command::cool, owner));
    EXPECT_TRUE(rig.automatic());

    rig.thermal = ThermalState::fair;
    ASSERT_TRUE(rig.run(Command::cool, owner));
    rig.thermal = ThermalState::critical;
    // A watchdog tick that reads `critical` ends an existing lease, and the later renewal fails.
    rig.fans->checkLeaseNow();
    EXPECT_TRUE(rig.automatic());
    EXPECT_FALSE(rig.run(Command::renew, owner));
}

TEST(FanControlTests, WatchdogGivesUpWhenAnotherProgramResetsAFan) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    FanRig rig;
    const auto owner = std::make_shared<FanControlSession>();
    ASSERT_TRUE(rig.run(Command::cool, owner));
    rig.fans->checkLeaseNow();
    EXPECT_TRUE(rig.manual());

    // Another writer puts fan 0 back in automatic mode. The next tick then gives up the whole
    // lease, restoring fan 1 too, instead of retaking fan 0.
    rig.store.setKey("F0md", SmcKeyStore::ui8Key(0));
    rig.fans->checkLeaseNow();
    EXPECT_TRUE(rig.automatic());
    EXPECT_EQ(rig.fans->snapshot().owner, nullptr);
    EXPECT_FALSE(rig.run(Command::renew, owner));
}

TEST(FanControlTests, WatchdogTimerRestoresAnExpiredLease) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    // A 30 ms watchdog ticks on its own. Once the clock passes the 1015 deadline, a real timer
    // tick, with no call from the test, restores the fans and stops the watchdog.
    FanRig rig(std::chrono::milliseconds(30));
    const auto owner = std::make_shared<FanControlSession>();
    ASSERT_TRUE(rig.run(Command::cool, owner));
    EXPECT_TRUE(rig.fans->snapshot().watchdogRunning);
    rig.now = 1016;
    EXPECT_TRUE(testing::eventually([&] { return rig.automatic(); }));
    EXPECT_FALSE(rig.fans->snapshot().watchdogRunning);
}

TEST(FanControlTests, TerminationRestoresThenExits) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    FanRig rig;
    const auto owner = std::make_shared<FanControlSession>();
    ASSERT_TRUE(rig.run(Command::maximum, owner));
    // Termination restores the fans first and only then calls `exitProcess` with 0. After that it
    // refuses any preset from the former owner.
    rig.fans->prepareForTermination();
    EXPECT_TRUE(rig.fans->snapshot().terminating);
    EXPECT_TRUE(rig.automatic());
    EXPECT_EQ(rig.exitStatus, 0);
    EXPECT_FALSE(rig.run(Command::cool, owner));
    EXPECT_TRUE(rig.automatic());
}

// A restore that fails keeps ownership and the watchdog, refuses new presets, and is retried
// until it succeeds; a termination waits for it.
TEST(FanControlTests, FailedRestoreIsRetried) {
    std::atomic<int> failuresLeft{2};
    FanControl::Hardware hardware;
    // The fake hardware marks fan 0 owned on any preset, so restores below have a nonzero mask to
    // clear.
    hardware.applyPreset = [](std::uint32_t* owned, double) {
        *owned = 1;
        return true;
    };
    hardware.restoreAutomatic = [&](std::uint32_t* owned) {
        // Because `&&` short-circuits, the counter is spent only while fans are owned. The trace:
        // termination fails (2 to 1), the first tick fails (1 to 0), and the second tick clears
        // the mask.
        if (*owned != 0 && failuresLeft-- > 0) return false;
        *owned = 0;
        return true;
    };
    // This reports the fans as still manual while any bit is owned, so the ticks below retry the
    // restore instead of treating the fans as reset by another program.
    hardware.stillManual = [](std::uint32_t owned) { return owned != 0; };
    FanRig rig(std::chrono::seconds(2), hardware);
    const auto owner = std::make_shared<FanControlSession>();
    ASSERT_TRUE(rig.run(Command::cool, owner));

    rig.fans->prepareForTermination();
    auto state = rig.fans->snapshot();
    EXPECT_EQ(state.owner, owner.get());
    EXPECT_TRUE(state.watchdogRunning);
    // Once termination has begun, the lease carries no deadline, and only a successful restore
    // ends it.
    EXPECT_FALSE(state.deadline);
    // The exit waits for the restore, so the status stays -1 while the fans are still owned.
    EXPECT_EQ(rig.exitStatus, -1);
    EXPECT_FALSE(rig.run(Command::cool, owner));

    rig.fans->checkLeaseNow();  // fails again
    EXPECT_EQ(rig.exitStatus, -1);
    rig.fans->checkLeaseNow();  // succeeds: ownership ends and the process exits
    state = rig.fans->snapshot();
    EXPECT_EQ(state.owner, nullptr);
    EXPECT_EQ(state.ownedFans, 0u);
    EXPECT_EQ(rig.exitStatus, 0);
}

// A controller that stays unusable (its key store held locked by someone else) does not keep
// the daemon from ending: the restore is tried again and again during the grace, then the
// process ends anyway, with the status that says the fans were not given back.
TEST(FanControlTests, TerminationEndsWhenTheFansCannotBeGivenBack) {
    std::atomic<int> attempts{0};
    FanControl::Hardware hardware;
    hardware.applyPreset = [](std::uint32_t* owned, double) {
        *owned = 3;
        return true;
    };
    hardware.restoreAutomatic = [&](std::uint32_t*) {
        ++attempts;
        return false;
    };
    hardware.stillManual = [](std::uint32_t owned) { return owned != 0; };
    // An hour-long watchdog never ticks here, so every attempt comes from the 10 ms termination
    // retry.
    FanRig rig(std::chrono::hours(1), hardware, std::chrono::milliseconds(10));
    const auto owner = std::make_shared<FanControlSession>();
    ASSERT_TRUE(rig.run(Command::cool, owner));

    rig.fans->prepareForTermination();
    EXPECT_TRUE(testing::eventually([&] { return attempts >= 5; }));
    // The grace is measured on the injected clock, from termination at 1000. Real retries alone
    // never end it.
    EXPECT_EQ(rig.exitStatus, -1) << "the grace has not run out on the injected clock";
    // Moving the clock to the end of the grace lets the next failed retry exit with
    // `exitFansNotRestored`, even though the fans were never given back.
    rig.now = 1000 + FanControl::terminationGraceSeconds;
    EXPECT_TRUE(testing::eventually([&] { return rig.exitStatus == FanControl::exitFansNotRestored; }));
    EXPECT_EQ(FanControl::exitFansNotRestored, 1);
}

TEST(FanControlTests, FailedPresetLeavesTheFansFree) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    FanRig rig;
    // A preset that cannot plan every fan takes none of them. Fan 0 is not left manual, no owner
    // is recorded, and no watchdog starts.
    rig.store.setKey("F1Mx", SmcKeyStore::floatKey(500));  // fan 1 cannot be planned
    const auto owner = std::make_shared<FanControlSession>();
    EXPECT_FALSE(rig.run(Command::cool, owner));
    EXPECT_TRUE(rig.automatic());
    const auto state = rig.fans->snapshot();
    EXPECT_EQ(state.owner, nullptr);
    EXPECT_FALSE(state.watchdogRunning);
    // Another connection may try at once.
    rig.store.setKey("F1Mx", SmcKeyStore::floatKey(6000));
    // A fresh session may take the fans right after the failure, with no lease left over from the
    // refused one.
    EXPECT_TRUE(rig.run(Command::cool, std::make_shared<FanControlSession>()));
}

}  // namespace fanControlTests
}  // namespace
}  // namespace corvane
