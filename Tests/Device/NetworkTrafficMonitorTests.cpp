// The traffic monitor: one shared reading, stop and its generation, failures as diagnostics,
// process identities from /proc, attribution and the application names read from Info.plist.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Device/NetworkTrafficMonitor.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/Date.h"
#include "Corvane/Shared/PropertyList.h"
#include "Support/FakeTool.h"
#include "Support/Eventually.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using testing::FakeTool;
using testing::TempDir;
using Identities = std::map<std::int32_t, NetworkTrafficProcessIdentity>;

// Builds dependencies around the given collect operation with a running-applications lookup that
// returns an empty map, so attribution in these tests never finds an application by process
// identifier.
NetworkTrafficMonitor::Dependencies monitorWithoutApplications(NetworkTrafficMonitor::CollectOperation collect) {
    NetworkTrafficMonitor::Dependencies dependencies;
    dependencies.collect = std::move(collect);
    dependencies.runningApplications = [] { return std::map<std::int32_t, std::string>{}; };
    return dependencies;
}

// Checks that a caller arriving while a reading is under way waits for that same run instead of
// starting another: the fake counts its calls and must be called once, with the monitor's own
// arguments, and both callers must get equal snapshots.
TEST(NetworkTrafficMonitor, ConcurrentSamplesShareOneToolRun) {
    TempDir folder;
    // The fake logs its call, then waits until the test releases it.
    const FakeTool nettop(folder.path(), "nettop",
                          "while [ ! -e " + testing::shellQuoted(folder / "release") + " ]; do sleep 0.01; done\n"
                          "printf ',bytes_in,bytes_out\\nx.%s,1,2\\n,bytes_in,bytes_out\\nx.%s,3,4\\n' $$ $$\n");
    // Points the tool path at the fake for the life of this scope, so ToolPaths::resolve inside
    // the collect operation finds the script.
    ScopedToolOverrides tools({{"/usr/bin/nettop", nettop.path()}});
    // The tool run as the monitor's own (the tool through ToolPaths, its arguments), held until
    // released under the runner's longest limit, not the product's 5 s: on a busy machine the
    // two callers may take longer than that to meet.
    NetworkTrafficMonitor monitor([](std::stop_token stop) {
        return NetworkTrafficProcessRunner::run(ToolPaths::resolve(NetworkTrafficMonitor::kToolPath),
                                                NetworkTrafficMonitor::nettopArguments(),
                                                NetworkTrafficProcessRunner::kMaximumTimeout,
                                                NetworkTrafficMonitor::kToolOutputCap, {}, std::move(stop));
    });
    // The first caller starts the tool; waiting until the fake has logged its call proves the run
    // is in progress before the second caller arrives.
    auto first = std::async(std::launch::async, [&] { return monitor.sample(); });
    ASSERT_TRUE(testing::eventually([&] { return nettop.calls().size() == 1; }));
    EXPECT_TRUE(monitor.isReading());
    auto second = std::async(std::launch::async, [&] { return monitor.sample(); });
    // Releasing only once both callers are counted as waiting ensures the second one joined the
    // running read rather than arriving after it ended and starting its own.
    ASSERT_TRUE(testing::eventually([&] { return monitor.waitingCallers() == 2; }));
    // Creating the release file ends the fake's polling loop, so it prints its two samples and
    // exits.
    folder.writeFile("release", "");
    const NetworkTrafficSnapshot a = first.get();
    const NetworkTrafficSnapshot b = second.get();
    EXPECT_EQ(a, b);
    EXPECT_EQ(nettop.calls().size(), 1u);
    EXPECT_EQ(nettop.calls()[0], NetworkTrafficMonitor::nettopArguments());
    // Once the shared run has handed out its result, the monitor is no longer reading.
    EXPECT_FALSE(monitor.isReading());
}

// Checks that stop() cancels a reading in flight, empties the application-name cache and moves the
// generation by one, and that the monitor stays usable: a later sample runs the collect operation
// again.
TEST(NetworkTrafficMonitor, StopCancelsTheReadingAndEmptiesTheNameCache) {
    TempDir folder;
    folder.writeFile("Demo.app/Contents/Info.plist", PropertyList::toXML(PlistValue::Dictionary{{"CFBundleName", "Demo"}}));
    std::mutex mutex;
    std::condition_variable_any changed;
    bool started = false;
    // Counts collect calls across both samples; atomic because the operation runs on the async
    // threads.
    std::atomic<int> runs = 0;
    NetworkTrafficMonitor monitor(monitorWithoutApplications([&](std::stop_token stop) -> NetworkTrafficCommandResult {
        ++runs;
        {
            std::lock_guard lock(mutex);
            started = true;
        }
        changed.notify_all();
        std::unique_lock lock(mutex);
        // The predicate is always false, so this wait returns only when the stop token is
        // requested; the collect then reports cancellation by throwing.
        changed.wait(lock, stop, [] { return false; });
        throw CancellationError();
    }));
    // Reading one name first gives the cache an entry whose removal by stop() can be observed.
    EXPECT_EQ(monitor.applicationName(folder / "Demo.app"), "Demo");
    EXPECT_EQ(monitor.cachedNameCount(), 1u);

    auto waiting = std::async(std::launch::async, [&] { return monitor.sample(); });
    {
        std::unique_lock lock(mutex);
        // Waits until the collect is inside its blocking wait, so the stop below lands on a
        // running read and not before one; the 20 s bound keeps a broken monitor from hanging the
        // test.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return started; }));
    }
    monitor.stop();
    EXPECT_THROW(waiting.get(), CancellationError);
    EXPECT_FALSE(monitor.isReading());
    EXPECT_EQ(monitor.cachedNameCount(), 0u);
    // One stop has been made, so the generation has gone from zero to one.
    EXPECT_EQ(monitor.generation(), 1u);

    // A sample after the stop starts a fresh run.
    started = false;
    // This time the cancellation comes from the caller's own stop source passed to sample(), not
    // from stop() on the monitor.
    std::stop_source stop;
    auto next = std::async(std::launch::async, [&] { return monitor.sample(stop.get_token()); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return started; }));
    }
    stop.request_stop();
    EXPECT_THROW(next.get(), CancellationError);
    // Two runs show that the sample after the stop started a new collect instead of reusing the
    // cancelled one.
    EXPECT_EQ(runs, 2);
}

// Each way a collect can fail must give an unavailable snapshot with no entries and a diagnostic
// naming the cause: the two command error codes map to their own raw names, any other error to
// "unavailable", a refusal to "notPermitted" and output with no samples to "malformedOutput".
TEST(NetworkTrafficMonitor, FailuresBecomeUnavailableReadings) {
    struct Case {
        const char* name;
        NetworkTrafficMonitor::CollectOperation collect;
        const char* diagnostic;
    };
    const std::vector<Case> cases{
        {"time-out", [](std::stop_token) -> NetworkTrafficCommandResult {
             throw NetworkTrafficCommandError(NetworkTrafficCommandErrorCode::timeout);
         }, "timeout"},
        {"cap", [](std::stop_token) -> NetworkTrafficCommandResult {
             throw NetworkTrafficCommandError(NetworkTrafficCommandErrorCode::outputLimit);
         }, "outputLimit"},
        {"other error", [](std::stop_token) -> NetworkTrafficCommandResult { throw Error::posix(EIO); }, "unavailable"},
        {"refused with valid CSV", [](std::stop_token) {
             // Even with a well-formed CSV in the output, the "not permitted" text on the error
             // stream and the nonzero exit code make the reading unavailable.
             return NetworkTrafficCommandResult{",bytes_in,bytes_out\nx.1,1,1\n", "not permitted", 1, 1, 42};
         }, "notPermitted"},
        {"empty output", [](std::stop_token) { return NetworkTrafficCommandResult{"", "", 0, 1, 42}; }, "malformedOutput"},
    };
    for (const Case& test : cases) {
        // A fresh monitor for each case, so no reading or cached state carries from one case into
        // the next.
        NetworkTrafficMonitor monitor(monitorWithoutApplications(test.collect));
        const NetworkTrafficSnapshot snapshot = monitor.sample();
        EXPECT_EQ(snapshot.state, NetworkTrafficState::unavailable) << test.name;
        EXPECT_EQ(snapshot.diagnostic, test.diagnostic) << test.name;
        EXPECT_TRUE(snapshot.entries.empty()) << test.name;
    }
}

// Reads a real forked child through the default /proc: its parent, a start token stable across
// reads, its executable path, and its presence both in the full table and in the table built from
// its parent chain.
TEST(NetworkTrafficProcessReader, ReadsParentStartTokenAndPathOfAChild) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    const NetworkTrafficProcessReader reader;
    // Every read happens before the child is killed and reaped, so a failing assertion below
    // cannot leave the child running.
    const auto identity = reader.identity(child);
    const auto again = reader.identity(child);
    const Identities table = reader.snapshot();
    const Identities withAncestors = reader.identities({child});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->parentPID, ::getpid());
    ASSERT_TRUE(identity->startToken);
    EXPECT_TRUE(identity->startToken->starts_with(std::to_string(child) + ":"));
    EXPECT_EQ(identity->startToken, again->startToken) << "stable for one process";
    char self[4096] = {};
    // A forked child runs the same executable as this test, so its path must equal the test's own
    // /proc/self/exe link.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(identity->executablePath, std::string(self));
    EXPECT_TRUE(table.contains(child));
    EXPECT_TRUE(table.contains(::getpid()));
    EXPECT_TRUE(withAncestors.contains(child));
    EXPECT_TRUE(withAncestors.contains(::getpid())) << "the parent chain is read too";
    // After waitpid the identifier has no /proc entry, so the reader returns nothing for it.
    EXPECT_FALSE(reader.identity(child)) << "gone after it was reaped";
}

TEST(NetworkTrafficProcessReader, StartTokenFromBootTimeAndTicks) {
    // Ticks are split by the clock rate and added to the boot time: 12345 ticks at 100 per second
    // are 123 s and 45 ticks, so 1700000000 + 123 = 1700000123 seconds and 45 × 1000000 / 100 =
    // 450000 microseconds. With zero boot time and zero ticks the seconds are 0, below 1, so there
    // is no token.
    EXPECT_EQ(NetworkTrafficProcessReader::startToken(42, 12345, 1700000000, 100), "42:1700000123:450000");
    EXPECT_EQ(NetworkTrafficProcessReader::startToken(42, 0, 0, 100), std::nullopt) << "seconds below 1";
}

// The command name "(a) (b)" holds parentheses and a space, yet the parent and start-time fields
// after it must still be found, while an entry whose stat line does not parse is left out of the
// table.
TEST(NetworkTrafficProcessReader, ReadsAFixtureTableWithAnOddName) {
    TempDir proc;
    proc.writeFile("stat", "cpu  1 2 3\nbtime 1700000000\n");
    proc.writeFile("77/stat", "77 (a) (b) S 5 77 77 0 -1 4194304 1 0 0 0 0 0 0 0 20 0 1 0 250 1 1 1\n");
    proc.writeFile("78/stat", "not a stat line\n");
    const NetworkTrafficProcessReader reader(proc.path());
    const Identities table = reader.snapshot();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(77).parentPID, 5);
    // The expected token is built with this machine's clock rate, so the check holds whatever
    // sysconf(_SC_CLK_TCK) returns.
    EXPECT_EQ(table.at(77).startToken, "77:" + std::to_string(1700000000 + 250 / ::sysconf(_SC_CLK_TCK)) + ":" +
                                           std::to_string((250 % ::sysconf(_SC_CLK_TCK)) * 1000000 / ::sysconf(_SC_CLK_TCK)));
    // The fixture has no exe link for 77, so its identity carries no executable path.
    EXPECT_FALSE(table.at(77).executablePath);
}

// Attribution: a bundle path of its own or of an ancestor gives an application id; otherwise the
// id is "process:" with the identifier and start token, or "unknown" when the process has no
// identity; the parent walk stops after 32 steps and on loops.
TEST(NetworkTrafficAttribution, RulesOfTheTable) {
    Identities after;
    const auto add = [&](std::int32_t pid, std::int32_t parent, std::optional<std::string> path) {
        // Every start token here is "<pid>:1:0", so a loose process's id reads
        // "process:<pid>:<pid>:1:0".
        after[pid] = {pid, parent, std::to_string(pid) + ":1:0", std::move(path)};
    };
    add(10, 1, "/Applications/Foo.app/Contents/Frameworks/Foo Renderer.app/Contents/MacOS/Foo Renderer");
    add(11, 10, "/usr/bin/curl");                 // started by the application
    add(12, 1, "/usr/sbin/mDNSResponder");       // a daemon of launchd
    add(13, 1, "/Applications/loose-tool");      // outside any bundle, not in a system folder
    add(14, 1, "/Users/me/Downloads/APP.APP/Contents/MacOS/x");  // the suffix ignores case
    add(15, 16, "/opt/helper");                  // running application by pid
    // Each of pids 100 to 139 names the next as parent, so reaching 140 inside Deep.app would take
    // 40 steps, more than the 32 the walk allows.
    for (int pid = 100; pid < 140; ++pid) add(pid, pid + 1, "/opt/chain");  // longer than 32 steps
    add(140, 1, "/Applications/Deep.app/x");
    // 200 and 201 are each other's parent, a cycle the walk must leave.
    add(200, 201, "/opt/loop");
    add(201, 200, "/opt/loop");
    const std::map<std::int32_t, std::string> running{{15, "/Applications/Runner.app"}};
    NetworkTrafficCSVParser::Sample latest;
    // Pid 1 has a sampled row but no entry in the identity table, which is what yields its
    // "unknown" id below.
    for (const std::int32_t pid : {10, 11, 12, 13, 14, 15, 100, 200, 1}) latest[pid] = {pid, "name" + std::to_string(pid), 0, 0};
    const auto name = [](const std::string& bundle) { return "N(" + bundle + ")"; };
    const auto attribute = [&](std::int32_t pid) {
        return NetworkTrafficMonitor::attribute(pid, after, running, latest, name);
    };

    // The outermost bundle is used, not the nested Foo Renderer.app.
    EXPECT_EQ(attribute(10).id, "app:/Applications/Foo.app");
    EXPECT_EQ(attribute(10).name, "N(/Applications/Foo.app)");
    EXPECT_EQ(attribute(11).id, "app:/Applications/Foo.app") << "through the parent chain";
    EXPECT_EQ(attribute(12).id, "process:12:12:1:0");
    EXPECT_TRUE(attribute(12).isSystemProcess);
    EXPECT_EQ(attribute(12).name, "name12");
    EXPECT_FALSE(attribute(13).isSystemProcess);
    EXPECT_EQ(attribute(13).path, std::nullopt);
    EXPECT_EQ(attribute(14).id, "app:/Users/me/Downloads/APP.APP");
    // Pid 15's own path lies outside any bundle; its application comes from the
    // running-applications map.
    EXPECT_EQ(attribute(15).id, "app:/Applications/Runner.app");
    EXPECT_EQ(attribute(100).id, "process:100:100:1:0") << "the chain ends after 32 steps";
    EXPECT_EQ(attribute(200).id, "process:200:200:1:0") << "a loop ends";
    EXPECT_TRUE(attribute(1).isSystemProcess);
    EXPECT_EQ(attribute(1).id, "process:1:unknown");
    // Even with an empty identity table, the running-applications map still attributes pid 15.
    EXPECT_EQ(NetworkTrafficMonitor::attribute(15, {}, running, latest, name).id, "app:/Applications/Runner.app");
    EXPECT_EQ(NetworkTrafficMonitor::attribute(11, {}, {}, latest, name).id, "process:11:unknown")
        << "no identities at all: loose";
}

TEST(NetworkTrafficAttribution, OutermostApplication) {
    // The result is the first path component ending in .app, case ignored; relative paths, paths
    // holding a NUL byte and paths with no such component give nothing.
    EXPECT_EQ(NetworkTrafficMonitor::outermostApplication("/Applications/Foo.app/Contents/Helpers/Bar.app/x"),
              "/Applications/Foo.app");
    // Doubled and trailing slashes are dropped from the result, and the suffix keeps its case.
    EXPECT_EQ(NetworkTrafficMonitor::outermostApplication("//Applications//Foo.App/"), "/Applications/Foo.App");
    EXPECT_EQ(NetworkTrafficMonitor::outermostApplication("Applications/Foo.app"), std::nullopt);
    // The explicit length of 9 keeps the embedded NUL byte inside the string.
    EXPECT_EQ(NetworkTrafficMonitor::outermostApplication(std::string("/A.app\0/b", 9)), std::nullopt);
    EXPECT_EQ(NetworkTrafficMonitor::outermostApplication("/usr/bin/app"), std::nullopt);
}

// Name rules: CFBundleDisplayName unless empty or too long, then CFBundleName, else the folder
// name without .app; that last case also covers an oversized, empty, non-dictionary, symlinked or
// missing Info.plist.
TEST(NetworkTrafficNames, InfoPlistRulesAndCache) {
    TempDir folder;
    const auto plist = [&](const std::string& bundle, PlistValue::Dictionary values) {
        return folder.writeFile(bundle + "/Contents/Info.plist", PropertyList::toXML(PlistValue(std::move(values))));
    };
    NetworkTrafficMonitor monitor(monitorWithoutApplications([](std::stop_token) { return NetworkTrafficCommandResult{}; }));
    plist("Display.app", {{"CFBundleDisplayName", "Visible"}, {"CFBundleName", "Short"}});
    plist("Empty.app", {{"CFBundleDisplayName", ""}, {"CFBundleName", "Short"}});
    // A 513-character display name is rejected and there is no CFBundleName, so the folder name is
    // used.
    plist("Long.app", {{"CFBundleDisplayName", std::string(513, 'x')}});
    // 1048577 bytes is one byte over 1 MiB.
    folder.writeFile("Huge.app/Contents/Info.plist", std::string(1048577, ' '));
    folder.writeFile("Zero.app/Contents/Info.plist", "");
    folder.writeFile("Array.app/Contents/Info.plist", PropertyList::toXML(PlistValue(PlistValue::Array{"x"})));
    folder.makeDirectory("Link.app/Contents");
    ::symlink((folder / "Display.app/Contents/Info.plist").c_str(), (folder / "Link.app/Contents/Info.plist").c_str());
    EXPECT_EQ(monitor.applicationName(folder / "Display.app"), "Visible");
    EXPECT_EQ(monitor.applicationName(folder / "Empty.app"), "Short");
    EXPECT_EQ(monitor.applicationName(folder / "Long.app"), "Long");
    EXPECT_EQ(monitor.applicationName(folder / "Huge.app"), "Huge");
    EXPECT_EQ(monitor.applicationName(folder / "Zero.app"), "Zero");
    EXPECT_EQ(monitor.applicationName(folder / "Array.app"), "Array");
    EXPECT_EQ(monitor.applicationName(folder / "Link.app"), "Link") << "a linked Info.plist is not followed";
    EXPECT_EQ(monitor.applicationName(folder / "Missing.app"), "Missing");
    // Three of the eight lookups were stored.
    EXPECT_EQ(monitor.cachedNameCount(), 3u) << "only names read from a file are kept";

    // A changed Info.plist (another size) is read again.
    plist("Display.app", {{"CFBundleDisplayName", "Renamed app"}});
    // The Display.app entry is replaced, not added, so the count stays at 3.
    EXPECT_EQ(monitor.applicationName(folder / "Display.app"), "Renamed app");

    // The 257th name empties the cache.
    for (int i = 0; i < 253; ++i) {
        const std::string bundle = "Many" + std::to_string(i) + ".app";
        plist(bundle, {{"CFBundleName", "M"}});
        monitor.applicationName(folder / bundle);
    }
    EXPECT_EQ(monitor.cachedNameCount(), 256u);
    plist("Last.app", {{"CFBundleName", "L"}});
    EXPECT_EQ(monitor.applicationName(folder / "Last.app"), "L");
    // The 257th distinct name clears every entry, leaving none after the lookup.
    EXPECT_EQ(monitor.cachedNameCount(), 0u);
}

}  // namespace
}  // namespace corvane
