// Fans left in manual mode by an earlier daemon, while the key store's writers' lock is held or
// the store cannot be read: the search and the restore are tried again on every watchdog tick,
// "automatic" gives back every fan found manual, and nothing answers true while the fans could
// not be looked at or given back. Only the store's owner and root can hold that lock.

#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <thread>

#include "CorvanePrivilegedHelper/FanControl.h"
#include "Daemon/DaemonTestSupport.h"
#include "TemperatureSensors/CorvaneFans.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace fanLeftoverSearchTests {

using testing::FanSetup;
using Command = PrivilegedFanCommand;
using Clock = std::chrono::steady_clock;

FanSetup manualFan() {
    FanSetup fan;
    fan.mode = 1;
    return fan;
}

// A key store with the given fans, and a fan control over it with the watchdog interval given.
struct LeftoverRig {
    testing::TempDir dir{"corvane-leftover-fans"};
    SmcKeyStore store{dir / "keys.json"};
    ScopedSmcService service{store.service()};
    std::unique_ptr<FanControl> fans;

    LeftoverRig(const std::vector<FanSetup>& setup, std::chrono::milliseconds watchdog,
                FanControl::Hardware hardware = {}) {
        ::chmod(dir.path().c_str(), 0755);  // other users may read the store, as on a Mac
        store.write(testing::fanStore(setup));
        FanControl::Environment environment;
        environment.exitProcess = [](int) {};
        environment.watchdogInterval = watchdog;
        environment.hardware = std::move(hardware);
        fans = std::make_unique<FanControl>(std::move(environment));
    }

    bool run(Command command, const std::shared_ptr<FanControlSession>& session) {
        return testing::ranFanCommand(*fans, command, session);
    }
    double mode(int fan) const { return store.number("F" + std::to_string(fan) + "md"); }
};

// The daemon starts while the store's owner holds the key store's lock and lets it go a second
// later: the watchdog brings the leftover fans back to automatic mode, with nobody asking. That
// the first tick after the release is enough is the next test's, tick by tick.
TEST(FanLeftoverSearchTests, AStoreLockedAtStartIsTriedAgainUntilTheFansAreBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    constexpr auto interval = std::chrono::milliseconds(400);
    LeftoverRig rig({manualFan(), manualFan()}, interval);
    std::optional<testing::HeldFileLock> lock(std::in_place, rig.store.lockPath());
    ASSERT_TRUE(lock->held());
    const auto started = Clock::now();
    rig.fans->giveBackLeftoverFans();

    const auto locked = rig.fans->snapshot();  // after the first try, which met the lock
    EXPECT_EQ(locked.ownedFans, 3u) << "the leftovers were found";
    EXPECT_TRUE(locked.watchdogRunning) << "nothing would try again";
    EXPECT_FALSE(rig.run(Command::automatic, std::make_shared<FanControlSession>()))
        << "\"automatic\" cannot be true while the fans stay manual";
    EXPECT_EQ(rig.mode(0), 1);

    std::this_thread::sleep_until(started + std::chrono::seconds(1));
    lock.reset();
    const auto released = Clock::now();
    ASSERT_TRUE(testing::eventually([&] { return rig.mode(0) == 0 && rig.mode(1) == 0; }, std::chrono::seconds(10)));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released);
    std::printf("fans automatic %lld ms after the key store was released (watchdog interval %lld ms)\n",
                static_cast<long long>(took.count()), static_cast<long long>(interval.count()));

    const auto after = rig.fans->snapshot();
    EXPECT_FALSE(after.searchPending);
    EXPECT_FALSE(after.watchdogRunning) << "the watchdog stops once the fans are back";
    EXPECT_EQ(after.ownedFans, 0u);
    EXPECT_TRUE(rig.run(Command::automatic, std::make_shared<FanControlSession>()));
}

// The same, tick by tick: with a watchdog that never ticks by itself (an hour), the ticks are
// run here. One while the lock is held leaves the fans manual; the first one after the release
// gives them back. Counted in ticks, not on the clock, so a loaded machine changes nothing.
TEST(FanLeftoverSearchTests, TheFirstTickAfterTheStoresReleaseGivesTheFansBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    LeftoverRig rig({manualFan(), manualFan()}, std::chrono::hours(1));
    std::optional<testing::HeldFileLock> lock(std::in_place, rig.store.lockPath());
    ASSERT_TRUE(lock->held());
    rig.fans->giveBackLeftoverFans();
    ASSERT_TRUE(rig.fans->snapshot().watchdogRunning) << "nothing would try again";
    rig.fans->checkLeaseNow();
    EXPECT_EQ(rig.mode(0), 1) << "a tick while the lock is held";
    EXPECT_NE(rig.fans->snapshot().ownedFans, 0u) << "still to be given back";

    lock.reset();
    rig.fans->checkLeaseNow();
    EXPECT_EQ(rig.mode(0), 0);
    EXPECT_EQ(rig.mode(1), 0);
    const auto after = rig.fans->snapshot();
    EXPECT_FALSE(after.searchPending);
    EXPECT_FALSE(after.watchdogRunning) << "the watchdog stops once the fans are back";
    EXPECT_EQ(after.ownedFans, 0u);
}

// Another user can read the store (mode 0644) and so lock it, but not open its writers' lock:
// what she holds delays nothing, and the leftovers go back at once.
TEST(FanLeftoverSearchTests, AnotherUsersLockDelaysNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    LeftoverRig rig({manualFan(), manualFan()}, std::chrono::hours(1));
    const testing::HeldFileLock onTheStore(rig.store.path(), 4243, 4243);
    ASSERT_TRUE(onTheStore.held()) << "every user may read the store";
    const testing::HeldFileLock onTheLock(rig.store.lockPath(), 4243, 4243);
    EXPECT_FALSE(onTheLock.held()) << "the writers' lock is the owner's and root's";
    rig.fans->giveBackLeftoverFans();
    const auto state = rig.fans->snapshot();
    EXPECT_EQ(state.ownedFans, 0u) << "given back at the first try, not left to the watchdog";
    EXPECT_FALSE(state.watchdogRunning);
    EXPECT_EQ(rig.mode(0), 0);
    EXPECT_EQ(rig.mode(1), 0);
}

// "automatic" from a connection when nobody holds the fans gives back every fan found in manual
// mode, whoever left it so, and keeps the automatic ones as they are.
TEST(FanLeftoverSearchTests, AutomaticGivesBackEveryFanFoundManual) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    struct Case {
        const char* name;
        std::vector<FanSetup> fans;
    };
    FanSetup legacyManual = manualFan();
    legacyManual.modeKey = "Md";
    const Case cases[] = {
        {"one of two left manual", {manualFan(), FanSetup{}}},
        {"both left manual", {manualFan(), manualFan()}},
        {"the mode under Md", {FanSetup{}, legacyManual}},
        {"none manual", {FanSetup{}, FanSetup{}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeftoverRig rig(c.fans, std::chrono::hours(1));
        EXPECT_TRUE(rig.run(Command::automatic, std::make_shared<FanControlSession>()));
        for (std::size_t i = 0; i < c.fans.size(); ++i) {
            EXPECT_EQ(rig.store.number("F" + std::to_string(i) + c.fans[i].modeKey), 0) << "fan " << i;
        }
        const auto state = rig.fans->snapshot();
        EXPECT_EQ(state.ownedFans, 0u);
        EXPECT_FALSE(state.watchdogRunning);
    }
}

// The search that cannot read the controller stays pending through every tick and every
// command that would restore, each answered false, until the controller answers; a preset
// meanwhile is refused rather than taking fans nobody has looked at.
TEST(FanLeftoverSearchTests, AnUnreadableControllerKeepsTheSearchPending) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root sets the fans";
    std::atomic<int> unreadable{3};
    std::atomic<int> searches{0};
    FanControl::Hardware hardware;
    hardware.manualFans = [&]() -> std::optional<std::uint32_t> {
        ++searches;
        if (unreadable-- > 0) return std::nullopt;
        std::uint32_t manual = 0;
        return CorvaneFindManualFans(&manual) ? std::optional(manual) : std::nullopt;
    };
    LeftoverRig rig({manualFan(), FanSetup{}}, std::chrono::hours(1), hardware);
    const auto session = std::make_shared<FanControlSession>();
    rig.fans->giveBackLeftoverFans();  // 1st search
    EXPECT_TRUE(rig.fans->snapshot().searchPending);
    EXPECT_FALSE(rig.run(Command::automatic, session));  // 2nd
    EXPECT_FALSE(rig.run(Command::cool, session));       // 3rd: refused, nothing taken
    EXPECT_EQ(rig.fans->snapshot().owner, nullptr);
    EXPECT_EQ(rig.mode(0), 1);
    EXPECT_EQ(rig.mode(1), 0) << "the preset took no fan";
    EXPECT_TRUE(rig.fans->snapshot().watchdogRunning);

    rig.fans->checkLeaseNow();  // 4th: the controller answers
    EXPECT_EQ(searches, 4);
    EXPECT_EQ(rig.mode(0), 0);
    const auto state = rig.fans->snapshot();
    EXPECT_FALSE(state.searchPending);
    EXPECT_FALSE(state.watchdogRunning);
    EXPECT_TRUE(rig.run(Command::cool, session)) << "free again";
}

// The search tells a controller it could not read from one without manual fans.
TEST(FanLeftoverSearchTests, TheSearchTellsAnUnreadableControllerFromAnEmptyOne) {
    testing::TempDir dir("corvane-leftover-search");
    const SmcKeyStore store(dir / "keys.json");
    store.write(testing::fanStore({manualFan(), FanSetup{}, manualFan()}));
    const SmcKeyStore missing(dir / "missing.json");
    const SmcKeyStore noFans(dir / "no-fans.json");
    noFans.write(SmcKeyStore::Contents{});
    const SmcKeyStore broken(dir / "broken.json");
    dir.writeFile("broken.json", "{\"keys\": {\"FNum\"");

    struct Case {
        const char* name;
        SmcService service;
        bool lock;
        std::optional<std::uint32_t> found;
    };
    const Case cases[] = {
        {"fans 0 and 2 manual", store.service(), false, 5u},
        {"its writers' lock held", store.service(), true, 5u},
        {"the store gone", missing.service(), false, std::nullopt},
        {"the store cut short", broken.service(), false, std::nullopt},
        {"no FNum", noFans.service(), false, 0u},
        {"no controller at all", SmcService{}, false, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedSmcService service(c.service);
        std::optional<testing::HeldFileLock> lock;
        if (c.lock) {
            lock.emplace(store.lockPath());
            ASSERT_TRUE(lock->held());
        }
        std::uint32_t manual = 77;
        const bool read = CorvaneFindManualFans(&manual);
        EXPECT_EQ(read ? std::optional(manual) : std::nullopt, c.found);
        if (!read) {
            EXPECT_EQ(manual, 77u) << "left untouched";
        }
    }
}

}  // namespace fanLeftoverSearchTests
}  // namespace
}  // namespace corvane
