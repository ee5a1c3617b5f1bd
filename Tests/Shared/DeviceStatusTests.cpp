/*
 * Tests the device status rules: how a snapshot's health level follows thresholds on free disk,
 * free memory, battery and protection, and whether a listed process may be quit. Each health case
 * starts from a fixed baseline and changes one thing, so a case isolates one rule; where several
 * apply, the worst level wins. Quitting is decided by quitOffer, where a judged role takes
 * precedence over the rule by path, owner and start time. canQuit is true exactly when that offer
 * is not none.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <unistd.h>

#include "Corvane/Shared/DeviceStatusSnapshot.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace deviceStatusTests {

// Gatekeeper on, XProtect known, half the disk free, nothing else known: good.
DeviceStatusSnapshot healthySnapshot() {
    DeviceStatusSnapshot snapshot;
    // Capacity 1000 with 500 free gives 50 % free, well above the 14 % mark.
    snapshot.disk = {"Macintosh HD", 1000, 500};
    snapshot.protection = {true, "5287"};
    return snapshot;
}

// Builds a battery reading with only the percentage and the power source set.
DeviceBatteryStatus battery(int percentage, bool externalPower) {
    DeviceBatteryStatus status;
    status.percentage = percentage;
    status.isOnExternalPower = externalPower;
    return status;
}

TEST(DeviceStatusTests, HealthLevelAtItsThresholds) {
    using L = DeviceHealthLevel;
    struct Case {
        const char* name;
        // Mutates a fresh copy of the baseline in place.
        std::function<void(DeviceStatusSnapshot&)> change;
        DeviceHealthLevel expected;
    };
    // Worked thresholds from the table: free disk under 6 % gives attention and under 14 % gives
    // watch (59/1000 is 5.9 %, 60/1000 is exactly 6 %). Free memory under 8 % gives attention and
    // under 18 % gives watch. A battery below 15 % gives watch only on battery power. Gatekeeper
    // off gives attention and an unknown XProtect version gives watch.
    const Case cases[] = {
        {"healthy", [](auto&) {}, L::good},
        {"gatekeeper off", [](auto& s) { s.protection.gatekeeperEnabled = false; }, L::attention},
        {"xprotect unknown", [](auto& s) { s.protection.xProtectVersion.reset(); }, L::watch},
        {"no capacity never lowers", [](auto& s) { s.disk = {"", 0, 0}; }, L::good},
        {"negative capacity never lowers", [](auto& s) { s.disk = {"", -5, 0}; }, L::good},
        {"free 5.9 %", [](auto& s) { s.disk = {"", 1000, 59}; }, L::attention},
        {"free exactly 6 %", [](auto& s) { s.disk = {"", 1000, 60}; }, L::watch},
        {"free 13.9 %", [](auto& s) { s.disk = {"", 1000, 139}; }, L::watch},
        {"free exactly 14 %", [](auto& s) { s.disk = {"", 1000, 140}; }, L::good},
        {"memory free 7", [](auto& s) { s.memoryFreePercentage = 7; }, L::attention},
        {"memory free 8", [](auto& s) { s.memoryFreePercentage = 8; }, L::watch},
        {"memory free 17", [](auto& s) { s.memoryFreePercentage = 17; }, L::watch},
        {"memory free 18", [](auto& s) { s.memoryFreePercentage = 18; }, L::good},
        {"battery 14 on battery power", [](auto& s) { s.battery = battery(14, false); }, L::watch},
        {"battery exactly 15", [](auto& s) { s.battery = battery(15, false); }, L::good},
        {"battery 10 on external power", [](auto& s) { s.battery = battery(10, true); }, L::good},
        {"attention wins over watch",
         [](auto& s) {
             // An unknown XProtect version alone gives watch; with memory at 3 % the result is
             // also attention, and the worse level is reported.
             s.protection.xProtectVersion.reset();
             s.memoryFreePercentage = 3;
         },
         L::attention},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh baseline for each case, so one case's change cannot leak into the next.
        DeviceStatusSnapshot snapshot = healthySnapshot();
        c.change(snapshot);
        EXPECT_EQ(snapshot.healthLevel(), c.expected);
    }
}

TEST(DeviceStatusTests, CanQuitFollowsOwnershipAndLocation) {
    // Passed as the caller's own pid to canQuit(self), so a process with this identifier counts as
    // the application itself.
    constexpr std::int32_t self = 4242;
    // Start time defaults to 100; start time and the system-app flag decide the outcome only for
    // the system applications below.
    auto process = [](std::int32_t pid, std::optional<std::string> path, std::optional<bool> owned,
                      std::optional<std::uint64_t> start = 100, bool regularSystemApp = false) {
        DeviceProcessUsage usage;
        usage.processIdentifier = pid;
        usage.executablePath = std::move(path);
        usage.ownedByCurrentUser = owned;
        usage.startTime = start;
        usage.isRegularSystemApplication = regularSystemApp;
        return usage;
    };
    struct Case {
        const char* name;
        DeviceProcessUsage usage;
        bool expected;
    };
    // By the rule by folders, pids 0, 1 and below zero and the application itself are refused, as
    // is any process another user owns. User processes under /bin, /usr/sbin or /usr/libexec are
    // refused, while /usr/local/bin and /Applications are allowed. Unknown ownership is accepted
    // except for system apps, and a user-owned process without a path is refused. A regular system
    // application passes only with a known owner and start time.
    const Case cases[] = {
        {"launchd", process(1, "/sbin/launchd", std::nullopt), false},
        {"process zero", process(0, std::nullopt, std::nullopt), false},
        {"negative identifier", process(-3, "/Applications/A.app/Contents/MacOS/A", true), false},
        {"the application itself", process(self, "/Applications/Corvane.app/Contents/MacOS/Corvane", true), false},
        {"root-owned with a path", process(500, "/Applications/A.app/Contents/MacOS/A", false), false},
        {"another user without path", process(500, std::nullopt, false), false},
        {"user's libexec helper", process(500, "/usr/libexec/helper", true), false},
        {"user's /bin tool", process(500, "/bin/sleep", true), false},
        {"user's /usr/sbin tool", process(500, "/usr/sbin/tool", true), false},
        {"user's tool in /usr/local/bin", process(500, "/usr/local/bin/tool", true), true},
        {"user's application", process(500, "/Applications/A.app/Contents/MacOS/A", true), true},
        {"unknown ownership under /Applications", process(500, "/Applications/A.app/Contents/MacOS/A", std::nullopt), true},
        {"unknown ownership, no path", process(500, std::nullopt, std::nullopt), true},
        {"user-owned, no path", process(500, std::nullopt, true), false},
        {"system app of the user", process(500, "/System/Applications/Notes.app/Contents/MacOS/Notes", true, 100, true), true},
        {"system app without start time",
         process(500, "/System/Applications/Notes.app/Contents/MacOS/Notes", true, std::nullopt, true), false},
        {"system app of unknown owner", process(500, "/System/Applications/N.app/Contents/MacOS/N", std::nullopt, 100, true),
         false},
        {"system daemon of the user", process(500, "/System/Library/CoreServices/Dock.app/Contents/MacOS/Dock", true, 100,
                                              false),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.usage.canQuit(self), c.expected);
    }
    // The plain form judges against this very process.
    EXPECT_FALSE(process(static_cast<std::int32_t>(::getpid()), "/Applications/A.app/Contents/MacOS/A", true).canQuit());
}

// A judged role replaces the rule by folders: the session's machinery never, a host's application
// in one click and any other program after a question, each only for the user's own process.
TEST(DeviceStatusTests, TheRoleDecidesHowARowQuits) {
    using Role = DeviceProcessRole;
    using Offer = DeviceProcessQuitOffer;
    // Passed as the caller's pid, so the case that uses it counts as this very process.
    constexpr std::int32_t self = 4242;
    struct Case {
        const char* name;
        std::int32_t pid;
        std::optional<std::string> path;
        std::optional<bool> owned;
        std::optional<Role> role;
        Offer expected;
    };
    // Worked: with a role, an offer needs ownership to be a definite true; system gives none,
    // application gives oneClick and otherProgram gives afterQuestion. Pid 1 and the caller's own
    // pid give none whatever the role. Without a role the folder rule applies, so /usr/bin/tool
    // gives none while an /Applications bundle gives oneClick.
    const Case cases[] = {
        {"the session's server, the user's", 500, "/usr/lib/xorg/Xorg", true, Role::system, Offer::none},
        {"the session's server, owner unknown", 500, "/usr/lib/xorg/Xorg", std::nullopt, Role::system, Offer::none},
        {"a host application in /usr/bin", 500, "/usr/bin/gedit", true, Role::application, Offer::oneClick},
        {"another user's application", 500, "/usr/bin/gedit", false, Role::application, Offer::none},
        {"an application of unknown owner", 500, "/usr/bin/gedit", std::nullopt, Role::application, Offer::none},
        {"another program of the user", 500, "/usr/lib/helper", true, Role::otherProgram, Offer::afterQuestion},
        {"another program of another user", 500, "/usr/lib/helper", false, Role::otherProgram, Offer::none},
        {"process 1, whatever its role", 1, "/usr/lib/systemd/systemd", true, Role::application, Offer::none},
        {"this very process", self, "/opt/Corvane", true, Role::application, Offer::none},
        {"no role: the rule by folders", 500, "/usr/bin/tool", true, std::nullopt, Offer::none},
        {"no role, an application bundle", 500, "/Applications/A.app/Contents/MacOS/A", true, std::nullopt, Offer::oneClick},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceProcessUsage usage;
        usage.processIdentifier = c.pid;
        usage.executablePath = c.path;
        usage.ownedByCurrentUser = c.owned;
        // A known start time is set in every case, so it never decides the outcome here.
        usage.startTime = 100;
        usage.role = c.role;
        EXPECT_EQ(usage.quitOffer(self), c.expected);
        // Checks that canQuit agrees with the offer, being true exactly when something is offered.
        EXPECT_EQ(usage.canQuit(self), c.expected != Offer::none);
    }
}

}  // namespace deviceStatusTests
}  // namespace
}  // namespace corvane
