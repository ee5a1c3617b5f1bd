// The device status area of the model: one snapshot in flight, the one-shot location request,
// quitting real child processes through their pidfds (and refusing what is not the listed
// process any more), freeing memory, the network test, and fan modes with their lease on a fake
// clock.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/KernelCalls.h"
#include "Corvane/Platform/ProcessHandle.h"
#include "Corvane/Platform/SmallFiles.h"
#include "Corvane/Shared/L10n.h"
#include "Support/ModelHarness.h"
#include "Support/TempDir.h"

// The process environment, handed to posix_spawn so children inherit the test's environment.
extern char** environ;

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appModelDeviceTests {

using namespace std::chrono_literals;
using testing::FakeClock;
using testing::Gate;
using testing::ModelHarness;
using testing::ScopedLanguage;
using testing::plainOperation;
using testing::spinLoop;
using testing::waitUntil;

// A location manager that answers when the test says so.
class FakeLocation final : public LocationManager {
public:
    // Returned by authorizationStatus(); tests change it before firing a delegate callback, so the
    // model reads the new state inside the callback.
    Authorization status = Authorization::notDetermined;
    int authorizationRequests = 0;
    int locationRequests = 0;
    // The last accuracy the model asked for, in meters; the location test expects 3000.
    double accuracy = 0;
    // The callbacks the model installs; tests call them directly to play the system's answers.
    Delegate delegate;

    Authorization authorizationStatus() const override { return status; }
    void requestWhenInUseAuthorization() override { ++authorizationRequests; }
    void setDesiredAccuracy(double meters) override { accuracy = meters; }
    void requestLocation() override { ++locationRequests; }
    void setDelegate(Delegate given) override { delegate = std::move(given); }
};

// A child process of the test, ended and reaped at the end.
class Child {
public:
    // argv holds pointers into `arguments`, which outlives the spawn call. posix_spawn (not
    // posix_spawnp) takes argv[0] as a path, with no PATH search. On failure pid_ stays -1, so the
    // destructor does nothing.
    explicit Child(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    // A child that runs as another user (nobody).
    static Child asNobody() {
        // The private default constructor leaves pid_ at -1 until fork sets it.
        Child child;
        child.pid_ = ::fork();
        // In the child, the group is dropped before the user: once the user id is an unprivileged
        // one, the group can no longer be changed. Exit code 2 means the switch failed and 3 means
        // exec failed; endingSignal reports both as -1.
        if (child.pid_ == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(3);
        }
        // In the parent, a failed fork leaves pid_ at -1, and the destructor skips it.
        return child;
    }
    // The source is left at -1, so only one Child kills and reaps the process. Declaring a move
    // constructor also removes the implicit copy, so no second owner can exist.
    Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    // Killing and reaping at scope end leaves no stray process or zombie behind a failed
    // assertion.
    ~Child() {
        // Covers a spawn that failed, a moved-from object and a child already reaped by
        // endingSignal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }
    // Its start ticks (0 when unreadable).
    std::uint64_t startTicks() const {
        // Reads the start ticks through a process handle. A handle that cannot be opened, or an
        // identity that cannot be read, gives 0.
        const auto handle = ProcessHandle::open(pid_);
        const auto identity = handle ? handle->identity() : std::nullopt;
        return identity ? identity->startTicks : 0;
    }
    bool running() const {
        const auto handle = ProcessHandle::open(pid_);
        // Running means a handle opens and reports no exit; a pid with no process gives false.
        return handle && !handle->hasExited();
    }
    // Its exit, once it has ended: the signal that ended it, or -1.
    int endingSignal() {
        // Blocks until the child ends and reaps it. pid_ is then set to -1, so the destructor
        // never signals an identifier the system may have given to another process.
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    // Waits until the child ignores SIGTERM (its shell has run the trap).
    bool waitForIgnoredTerm() const {
        return waitUntil([&] {
            // /proc/<pid>/status is read with a cap of 65536 bytes; a missing file returns false
            // and the poll goes on.
            const auto status = smallfiles::read("/proc/" + std::to_string(pid_) + "/status", 65536);
            // The leading newline makes the search match only the field at the start of a line.
            const auto line = status ? status->find("\nSigIgn:") : std::string::npos;
            if (line == std::string::npos) return false;
            // The 8 characters of "\nSigIgn:" are skipped. stoull skips the tab, parses the hex
            // mask and stops at the newline. Bit n-1 stands for signal n, so SIGTERM (15) is bit
            // 14. Waiting for it matters: a quit sent before the trap runs would end the shell and
            // void the test.
            const unsigned long long ignored = std::stoull(status->substr(line + 8, 24), nullptr, 16);
            return (ignored & (1ULL << (SIGTERM - 1))) != 0;
        });
    }
    // Waits until /proc shows the child running its program (the exec is done).
    bool waitForExec(const std::string& program) const {
        // Until exec completes, /proc still shows the program that forked, so matching the new
        // program's suffix proves the exec is done.
        return waitUntil([&] {
            const auto handle = ProcessHandle::open(pid_);
            const auto identity = handle ? handle->identity() : std::nullopt;
            // A suffix match: "/sleep" accepts both "/bin/sleep" and "/usr/bin/sleep".
            return identity && identity->executable && identity->executable->ends_with(program);
        });
    }

private:
    Child() = default;
    pid_t pid_ = -1;
};

// A copy of sleep outside the system's tool folders: a process the user owns there may be quit.
std::string sleeper() {
    // Both statics are created on the first call, so one copy serves the whole test program and
    // the folder lasts until exit.
    static testing::TempDir dir("corvane-sleeper");
    static const std::string path = [] {
        const std::string copy = dir / "sleeper";
        // overwrite_existing avoids a throw if a file of that name is already there.
        std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
        // 0755 makes the copy executable for exec and posix_spawn.
        std::filesystem::permissions(copy, std::filesystem::perms(0755));
        return copy;
    }();
    return path;
}

// The text of a quit's final note.
std::optional<std::string> textOf(const std::optional<ProcessQuitNote>& note) {
    // Keeps only the note's text; no note gives nullopt.
    return note ? std::optional<std::string>(note->text) : std::nullopt;
}

// Only the identifier, name and optional path are set. startTime and ownedByCurrentUser keep their
// defaults, which the "forced quit without start time" case relies on.
DeviceProcessUsage rowOf(pid_t pid, std::string name, std::optional<std::string> path = std::nullopt) {
    DeviceProcessUsage row;
    row.processIdentifier = static_cast<std::int32_t>(pid);
    row.name = std::move(name);
    row.executablePath = std::move(path);
    return row;
}

// The model on fakes, in Italian, with no running application unless a test adds some.
struct DeviceRig {
    // Every hook is placed in harness.device and harness.operations before make(), which builds
    // the model with them. Tests that change a hook later call make() again.
    explicit DeviceRig(bool currentHelper = false) {
        harness.device.locationManager = location;
        // The running applications are the test's; everything else of a process is /proc's.
        DeviceProcessInspection inspection = DeviceProcessInspection::standard();
        // The lambda reads runningApplications at call time through `this`, so entries a test adds
        // after construction are still seen.
        inspection.runningApplication = [this](std::int32_t pid) -> std::optional<DeviceProcessInspection::RunningApplication> {
            const auto found = runningApplications.find(pid);
            if (found == runningApplications.end()) return std::nullopt;
            return found->second;
        };
        harness.device.inspection = inspection;
        // The process list is just the map's keys: with an empty map the model sees no running
        // processes.
        harness.device.processIdentifiers = [this] {
            std::vector<std::int32_t> pids;
            for (const auto& [pid, application] : runningApplications) pids.push_back(pid);
            return pids;
        };
        // The function is copied here, so a later change to `sleep` has no effect. Tests set
        // harness.device.sleep and rebuild the model instead.
        harness.device.sleep = sleep;
        // Each command is recorded, then answered from fanReplies by its 1-based count, clamped to
        // the last reply. With {true, true, false}, commands 1 and 2 get true and every later one
        // gets false.
        harness.operations.fanControlOperation = [this](PrivilegedFanCommand command) -> QCoro::Task<bool> {
            commands.push_back(command);
            const bool reply = fanReplies.empty() ? true : fanReplies[std::min(commands.size(), fanReplies.size()) - 1];
            // Answering on a later loop turn lets the test see isApplyingFanMode() true before the
            // reply.
            co_await nextMainLoopTurn();  // the helper answers later
            // The throw comes after the await, so the command is already recorded and the model
            // gets the error from the task it awaited.
            if (fanFailure) fanFailure();
            co_return reply;
        };
        harness.operations.fanControlDisconnect = [this] { ++disconnects; };
        harness.make();
        // A current, enabled helper is needed for fan commands to be sent at all; the first fan
        // test checks that nothing goes out without one.
        if (currentHelper) harness.setHelper(PrivilegedServiceStatus::enabled, true);
        // The model announces the helper one loop turn later, so this turn lets the announcement
        // land before the test acts.
        spinLoop();
    }
    // Valid only after make(); the reference changes each time make() rebuilds the model.
    AppModel& model() { return *harness.model; }

    // Declared first, so the language is set before the harness exists and is restored only after
    // the harness and its model are destroyed.
    ScopedLanguage italian{"it"};
    ModelHarness harness;
    // Shared between the model and the test, which calls its delegate and changes its status.
    std::shared_ptr<FakeLocation> location = std::make_shared<FakeLocation>();
    std::map<std::int32_t, DeviceProcessInspection::RunningApplication> runningApplications;
    ModelSleep sleep;  // empty: the real pauses
    std::vector<PrivilegedFanCommand> commands;
    std::function<void()> fanFailure;  // set: the helper call throws
    std::vector<bool> fanReplies;  // the replies in order; the last repeats; none: true
    int disconnects = 0;
};

// ---- Readings ----

TEST(AppModelDeviceStatus, OneSnapshotAtATimeAndItsDiskIsPublished) {
    // A second refresh while one is in flight starts no second snapshot. The one that finishes
    // publishes both the device status and its disk.
    DeviceRig rig;
    Gate gate;
    rig.harness.track(gate);
    rig.harness.scanner->gates["deviceStatusSnapshot"] = &gate;
    rig.harness.scanner->device.computerName = "Mac di Anna";
    // The third value is the one disk().available reports once the snapshot is published.
    rig.harness.scanner->device.disk = {"Macintosh HD", 1000, 300};
    AppModel& model = rig.model();

    model.refreshDeviceStatus();
    // Sent while the first snapshot waits at the gate; it must not reach the scanner.
    model.refreshDeviceStatus();
    EXPECT_TRUE(model.isRefreshingDeviceStatus());
    spinLoop();
    EXPECT_EQ(std::count(rig.harness.scanner->calls.begin(), rig.harness.scanner->calls.end(), "deviceStatusSnapshot"), 1);

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !model.isRefreshingDeviceStatus(); }));
    ASSERT_TRUE(model.deviceStatus().has_value());
    EXPECT_EQ(model.deviceStatus()->computerName, "Mac di Anna");
    EXPECT_EQ(model.disk().available, 300);
    // The first refresh has ended, so this one reaches the scanner, which brings the count to 2.
    model.refreshDeviceStatus();  // a new one may start now
    ASSERT_TRUE(waitUntil([&] { return !model.isRefreshingDeviceStatus(); }));
    EXPECT_EQ(std::count(rig.harness.scanner->calls.begin(), rig.harness.scanner->calls.end(), "deviceStatusSnapshot"), 2);
}

// A model that goes while its tasks wait on engines (a window closed during a refresh, a quit
// during a removal): each task ends without touching it, the engine calls that take a stop
// are stopped, and nothing further is asked of the engines. Under AddressSanitizer a task that
// wrote into the model afterwards fails here.
TEST(AppModelLifetime, WorkInFlightWhenTheModelGoesEndsWithoutTouchingIt) {
    // heldCall names the fake scanner call that waits at the gate. Cases whose engine is an
    // operation set it to null and hold the operation through `arrange`.
    struct Case {
        const char* name;
        const char* heldCall;          // a call of the fake scanner held at the gate, or none
        bool stoppedWithTheModel;      // the held call sees the model's stop
        std::function<void(ModelHarness&, Gate&)> arrange;
        std::function<void(AppModel&)> act;
    };
    RecentItemEntry entry;
    entry.itemID = 1;
    entry.name = "Relazione.pages";
    const std::vector<Case> cases = {
        {"a device status refresh", "deviceStatusSnapshot", true, {}, [](AppModel& model) { model.refreshDeviceStatus(); }},
        {"the start-up loads", "diskSnapshot", false, {}, [](AppModel&) {}},
        {"a refresh of the startup items", "scanStartupItems", false, {},
         [](AppModel& model) { model.refreshStartupItems(); }},
        {"a privacy change", "removeRecentItems", false, {},
         [entry](AppModel& model) { model.removeRecentItems({entry}); }},
        {"freeing memory", nullptr, false,
         [](ModelHarness& harness, Gate& gate) {
             // The lambda holds its own copy of the gate. waiting() and open() on the test's gate
             // are expected to see it, so copies of a Gate share one state.
             harness.operations.freeMemoryOperation = [gate]() mutable -> QCoro::Task<> { co_await gate.wait(); };
         },
         [](AppModel& model) { model.freeMemory(); }},
        {"the network test", nullptr, false,
         [](ModelHarness& harness, Gate& gate) {
             harness.operations.networkQualityOperation = [gate]() mutable -> QCoro::Task<DeviceNetworkTestResult> {
                 co_await gate.wait();
                 co_return DeviceNetworkTestResult{};
             };
         },
         [](AppModel& model) { model.testNetworkQuality(); }},
    };
    // Each case gets a fresh harness and gate, so one case's leftover task cannot affect the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        Gate gate;
        if (c.heldCall != nullptr) harness.scanner->gates[c.heldCall] = &gate;
        if (c.arrange) c.arrange(harness, gate);
        // Only the start-up case loads initial state; the others build a quiet model, so only
        // their own action reaches the engines.
        AppModel& model = harness.make(std::string(c.name) == "the start-up loads");
        c.act(model);
        // Exactly one waiter means the task is suspended inside the engine when the model goes.
        ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));
        // The calls so far; any call added after the model is gone shows a task that went on.
        const std::vector<std::string> callsBefore = harness.scanner->calls;

        harness.model.reset();
        // Only the device refresh passes the model's stop into its held call, which leaves the
        // gate at once. The others still wait until the gate opens.
        EXPECT_EQ(gate.waiting(), c.stoppedWithTheModel ? 0 : 1);
        // Opening the gate resumes the remaining tasks; they must end without calling the engines
        // again.
        gate.open();
        spinLoop(20);
        EXPECT_EQ(harness.scanner->calls, callsBefore) << "a task went on after its model";
    }
}

// A device reading stopped by the model's going resumes after the model is destroyed: its task
// must not read the model's clock (or anything else of it) to describe the stop. The clock here
// is the test's own, so a read of it through the dead model shows even without a sanitizer.
TEST(AppModelLifetime, AReadingStoppedByTheModelsGoingDoesNotDescribeItselfOnTheDeadModel) {
    const struct Case {
        const char* name;
        const char* heldCall;
        std::function<void(AppModel&)> act;
    } cases[] = {
        {"a status refresh", "deviceStatusSnapshot", [](AppModel& model) { model.refreshDeviceStatus(); }},
        {"a measurement of the Trash", "measureUserTrash", [](AppModel& model) { model.measureTrash(); }},
        {"the reading after freeing memory", "deviceStatusSnapshot", [](AppModel& model) { model.freeMemory(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        Gate gate;
        harness.scanner->gates[c.heldCall] = &gate;
        // Freeing memory finishes at once, so the third case reaches the device reading that
        // follows it.
        harness.operations.freeMemoryOperation = []() -> QCoro::Task<> { co_return; };
        auto modelGone = std::make_shared<bool>(false);
        auto clockReadAfterwards = std::make_shared<bool>(false);
        // The clock is the model's only view of time here. Any read after modelGone is set flips
        // the flag.
        harness.device.now = [modelGone, clockReadAfterwards] {
            if (*modelGone) *clockReadAfterwards = true;
            return dateFromSeconds1970(1'773'481'260);
        };
        AppModel& model = harness.make();
        c.act(model);
        ASSERT_TRUE(waitUntil([&] { return gate.waiting() == 1; }));

        harness.model.reset();
        *modelGone = true;
        EXPECT_EQ(gate.waiting(), 0) << "the reading sees the model's stop";
        spinLoop(20);  // the stopped reading resumes its task now
        EXPECT_FALSE(*clockReadAfterwards) << "the task read the model after it went";
    }
}

TEST(AppModelLifetime, AQuitWaitingForItsProcessEndsWithTheModel) {
    ScopedLanguage italian("it");
    ModelHarness harness;
    FakeClock clock;
    harness.device.sleep = clock.sleep();
    AppModel& model = harness.make();
    // The shell ignores SIGTERM, so the quit keeps pausing and checking instead of finishing.
    Child child({"/bin/sh", "-c", "trap '' TERM; while :; do sleep 1; done"});
    ASSERT_TRUE(child.waitForIgnoredTerm());
    model.quitProcess(rowOf(child.pid(), "sh"));
    // One pending pause on the fake clock means the quit is waiting between its checks.
    ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));  // the first pause after the request

    harness.model.reset();
    EXPECT_EQ(clock.waiting(), 0) << "the pause ends with the model";
    // Advancing would release a pause if one were left; none should be.
    clock.advance();
    spinLoop(20);
    // The single pause requested before the model went is the only one ever asked for.
    EXPECT_EQ(clock.requested.size(), 1u) << "no further pause after the model went";
    // The shell ignores SIGTERM and no later signal was sent, so it is still alive.
    EXPECT_TRUE(child.running());
}

// The storage sheet's Trash: measured when asked, one measurement at a time, with its time; a
// failed measurement keeps the last reading.
TEST(AppModelDeviceStatus, TheTrashIsMeasuredWithItsTimeAndAFailureKeepsTheLastReading) {
    ModelHarness harness;
    Gate gate;
    harness.track(gate);
    Date now = dateFromSeconds1970(1'773'481'260);
    // Captured by reference, so later changes to `now` become the time the model reads.
    harness.device.now = [&now] { return now; };
    harness.scanner->gates["measureUserTrash"] = &gate;
    // The second field is passed through to the reading unchanged, as the expected value below
    // shows.
    harness.scanner->userTrash = DiskScanner::UserTrashSize{22'200'000, true};
    AppModel& model = harness.make();
    EXPECT_FALSE(model.trashSize().has_value());

    model.measureTrash();
    // Made while the first measurement waits at the gate; the count below proves it was dropped.
    model.measureTrash();
    EXPECT_TRUE(model.isMeasuringTrash());
    spinLoop();
    EXPECT_EQ(std::count(harness.scanner->calls.begin(), harness.scanner->calls.end(), "measureUserTrash"), 1);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !model.isMeasuringTrash(); }));
    // The reading combines the scanner's two values with the time the measurement ended.
    EXPECT_EQ(model.trashSize(), (AppModel::TrashSizeReading{22'200'000, true, now}));

    // Items moved to the Trash since: the next measurement shows them, with its own time.
    harness.scanner->userTrash = DiskScanner::UserTrashSize{48'000'000, false};
    // Three minutes later, the second reading carries this time instead of the first.
    const Date later = now + std::chrono::minutes(3);
    now = later;
    model.measureTrash();
    ASSERT_TRUE(waitUntil([&] { return !model.isMeasuringTrash(); }));
    EXPECT_EQ(model.trashSize(), (AppModel::TrashSizeReading{48'000'000, false, later}));

    EXPECT_FALSE(model.trashSizeFailure());

    // With no value the fake measurement fails; the model is expected to report a POSIX EACCES
    // error.
    harness.scanner->userTrash.reset();  // the measurement fails
    now += std::chrono::minutes(3);
    const Date failedAt = now;
    model.measureTrash();
    ASSERT_TRUE(waitUntil([&] { return !model.isMeasuringTrash(); }));
    // The failed measurement leaves the earlier reading, with its earlier time.
    EXPECT_EQ(model.trashSize(), (AppModel::TrashSizeReading{48'000'000, false, later}));
    // The failure is published with its reason and time: the older figure is not the current one.
    ASSERT_TRUE(model.trashSizeFailure());
    EXPECT_EQ(model.trashSizeFailure()->outcome, StatusOutcome::failed);
    ASSERT_TRUE(model.trashSizeFailure()->error);
    EXPECT_TRUE(model.trashSizeFailure()->error->is(kPOSIXErrorDomain, EACCES));
    // The failure carries its own time, three minutes after `later`, so the two can be told apart.
    EXPECT_EQ(model.trashSizeFailure()->endedAt, failedAt);

    // A measurement that works again clears it.
    harness.scanner->userTrash = DiskScanner::UserTrashSize{1'000, true};
    model.measureTrash();
    ASSERT_TRUE(waitUntil([&] { return !model.isMeasuringTrash(); }));
    EXPECT_FALSE(model.trashSizeFailure());
    EXPECT_EQ(model.trashSize()->bytes, 1'000);
}

// A status reading that fails keeps the older snapshot, and says that it failed, why and when;
// so does the reading after freeing memory. The next reading that works clears it.
TEST(AppModelDeviceStatus, AFailedReadingIsPublishedBesideTheOlderSnapshot) {
    const struct Case {
        const char* what;
        std::function<void(AppModel&)> read;
    } cases[] = {
        {"a refresh", [](AppModel& model) { model.refreshDeviceStatus(); }},
        {"the reading after freeing memory", [](AppModel& model) { model.freeMemory(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLanguage italian("it");
        ModelHarness harness;
        Date now = dateFromSeconds1970(1'773'481'260);
        harness.device.now = [&now] { return now; };
        harness.operations.freeMemoryOperation = []() -> QCoro::Task<> { co_return; };
        AppModel& model = harness.make();
        // Both flags are checked because the freeing case refreshes the status after freeing, and
        // waiting on one flag alone could stop between them.
        const auto idle = [&] { return !model.isRefreshingDeviceStatus() && !model.isFreeingMemory(); };
        harness.scanner->device.computerName = "Mac di Anna";
        // The first snapshot's time; the failed reading two minutes later must leave it unchanged.
        harness.scanner->device.capturedAt = now;
        model.refreshDeviceStatus();
        ASSERT_TRUE(waitUntil(idle));
        ASSERT_TRUE(model.deviceStatus());
        EXPECT_FALSE(model.deviceStatusFailure());

        // From here the fake's snapshot fails with EMFILE.
        harness.scanner->deviceFailure = std::make_shared<Error>(Error::posix(EMFILE));
        // Worked times: the failure ends at start + 2 min, while the kept snapshot still says
        // start, which is now - 2 min.
        now += std::chrono::minutes(2);
        c.read(model);
        ASSERT_TRUE(waitUntil(idle));
        ASSERT_TRUE(model.deviceStatusFailure());
        EXPECT_EQ(model.deviceStatusFailure()->outcome, StatusOutcome::failed);
        ASSERT_TRUE(model.deviceStatusFailure()->error);
        EXPECT_TRUE(model.deviceStatusFailure()->error->is(kPOSIXErrorDomain, EMFILE));
        EXPECT_EQ(model.deviceStatusFailure()->endedAt, now);
        ASSERT_TRUE(model.deviceStatus()) << "the older snapshot stays, of its own time";
        EXPECT_EQ(model.deviceStatus()->capturedAt, now - std::chrono::minutes(2));

        harness.scanner->deviceFailure.reset();
        model.refreshDeviceStatus();
        ASSERT_TRUE(waitUntil(idle));
        // A reading that works clears the failure in both cases.
        EXPECT_FALSE(model.deviceStatusFailure());
    }
}

// Authorization is asked once. One location request is in flight at a time, and its fix triggers a
// status refresh; denial and failure stop further requests.
TEST(AppModelDeviceStatus, TheLocationIsAskedOnceAndItsAnswerRefreshes) {
    DeviceRig rig;
    AppModel& model = rig.model();
    // With authorization not determined, only the permission is asked, and no location is
    // requested.
    model.requestNetworkLocation();
    EXPECT_EQ(rig.location->authorizationRequests, 1);
    EXPECT_EQ(rig.location->locationRequests, 0);

    rig.location->status = LocationManager::Authorization::authorized;
    rig.location->delegate.didChangeAuthorization();
    // Two authorization callbacks plus another request lead to one location request, since one is
    // already in flight.
    rig.location->delegate.didChangeAuthorization();
    model.requestNetworkLocation();
    EXPECT_EQ(rig.location->locationRequests, 1);
    EXPECT_EQ(rig.location->accuracy, 3000);

    // The fix ends the pending request and starts one device status refresh.
    rig.location->delegate.didUpdateLocations();
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    EXPECT_EQ(std::count(rig.harness.scanner->calls.begin(), rig.harness.scanner->calls.end(), "deviceStatusSnapshot"), 1);
    model.requestNetworkLocation();  // the fix arrived: a new one may be asked
    EXPECT_EQ(rig.location->locationRequests, 2);

    rig.location->status = LocationManager::Authorization::denied;
    // After denial and a failure, a request sends neither a location request nor a second
    // permission prompt.
    rig.location->delegate.didFail();
    model.requestNetworkLocation();
    EXPECT_EQ(rig.location->locationRequests, 2);
    EXPECT_EQ(rig.location->authorizationRequests, 1);
}

// ---- Quitting ----

TEST(AppModelDeviceQuit, ASleepingChildIsClosed) {
    DeviceRig rig;
    AppModel& model = rig.model();
    Child child({"/bin/sleep", "60"});
    // Waiting for exec makes /proc show sleep, so the row's name and path match what runs.
    ASSERT_TRUE(child.waitForExec("/sleep"));
    std::vector<std::string> messages;
    std::vector<ProcessQuitOutcome> outcomes;
    std::vector<std::set<std::int32_t>> quitting;
    // Each change of the quit message is recorded with the note's outcome, so the sequence of
    // steps can be checked.
    QObject::connect(&model, &AppModel::processQuitMessageChanged, [&] {
        messages.push_back(model.processQuitMessage().value_or(""));
        if (model.processQuitNote()) outcomes.push_back(model.processQuitNote()->outcome);
    });
    QObject::connect(&model, &AppModel::quittingProcessIDsChanged, [&] { quitting.push_back(model.quittingProcessIDs()); });
    std::optional<std::optional<std::string>> text;
    // An immediately invoked coroutine lambda with no captures: the row is copied into its frame,
    // and `m` and `out` refer to locals that outlive it. The task is not awaited; the outer
    // optional becomes set when it ends, and the inner one holds the final text, if any.
    [](AppModel& m, DeviceProcessUsage row, auto& out) -> QCoro::Task<> {
        out = textOf(co_await m.performProcessQuit(std::move(row), false));
    }(model, rowOf(child.pid(), "sleep", "/usr/bin/sleep"), text);
    ASSERT_TRUE(waitUntil([&] { return text.has_value(); }, 10));
    // First the in-progress text, then the completion text; no other message is emitted in
    // between.
    EXPECT_EQ(messages, (std::vector<std::string>{"Uscita da sleep…", "Uscita da sleep completata."}));
    EXPECT_EQ(outcomes, (std::vector<ProcessQuitOutcome>{ProcessQuitOutcome::quitting, ProcessQuitOutcome::closed}));
    EXPECT_EQ(model.statusOutcome(), std::optional<StatusOutcome>(StatusOutcome::done));
    // The identifier is added to the set while quitting and removed when the quit ends.
    EXPECT_EQ(quitting, (std::vector<std::set<std::int32_t>>{{child.pid()}, {}}));
    EXPECT_EQ(*text, std::optional<std::string>("Uscita da sleep completata."));
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Uscita da sleep completata."));
    EXPECT_EQ(model.processQuitMessage(), model.statusMessage());
    EXPECT_TRUE(model.quittingProcessIDs().empty());
    // A graceful quit sends SIGTERM, and that is what ended the child.
    EXPECT_EQ(child.endingSignal(), SIGTERM);
    EXPECT_TRUE(model.isRefreshingDeviceStatus() || model.deviceStatus().has_value());  // a refresh followed
}

// Against a process that ignores SIGTERM, a graceful quit checks twelve times with 250 ms pauses,
// 12 × 250 = 3000 ms, then gives up with "still open". A second quit of the same process returns
// at once.
TEST(AppModelDeviceQuit, AChildThatIgnoresTheRequestIsStillOpenAfterTwelvePauses) {
    DeviceRig rig;
    std::vector<std::chrono::milliseconds> pauses;
    // Records each pause, then sleeps for real with the stop token, so the test also sees the
    // elapsed time.
    rig.harness.device.sleep = [&pauses](std::chrono::milliseconds pause, std::stop_token stop) -> QCoro::Task<> {
        pauses.push_back(pause);
        co_await sleepFor(pause, stop);
    };
    // The rig's first model was built without this sleep; this rebuild uses it.
    rig.harness.make();
    AppModel& model = *rig.harness.model;
    Child child({"/bin/sh", "-c", "trap '' TERM; while :; do sleep 1; done"});
    ASSERT_TRUE(child.waitForIgnoredTerm());
    std::optional<std::optional<std::string>> text;
    const auto started = std::chrono::steady_clock::now();
    model.quitProcess(rowOf(child.pid(), "sh"));
    // A second quit of the same process while the first waits does nothing.
    ASSERT_TRUE(waitUntil([&] { return model.quittingProcessIDs().contains(child.pid()); }));
    [](AppModel& m, DeviceProcessUsage row, auto& out) -> QCoro::Task<> {
        out = textOf(co_await m.performProcessQuit(std::move(row), false));
    }(model, rowOf(child.pid(), "sh"), text);
    // Checked without waiting: the second quit finishes inside the call itself, with no text.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return model.quittingProcessIDs().empty(); }, 15));
    // The 100 ms margin under the 3000 ms of pauses allows for timer and clock granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2900ms);
    EXPECT_EQ(model.processQuitMessage(), std::optional<std::string>("sh è ancora aperta. Salva il lavoro e riprova."));
    ASSERT_TRUE(model.processQuitNote());
    EXPECT_EQ(model.processQuitNote()->outcome, ProcessQuitOutcome::stillOpen);
    EXPECT_EQ(model.statusOutcome(), std::optional<StatusOutcome>(StatusOutcome::failed));
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(12, 250ms));
    EXPECT_TRUE(child.running());
}

TEST(AppModelDeviceQuit, WhatIsNotTheListedProcessIsNotSignalled) {
    struct Case {
        const char* name;
        std::function<DeviceProcessUsage(const Child&)> row;
        bool force;
        const char* message;
        std::optional<std::string> status;  // the status line after it; none: unchanged
        ProcessQuitOutcome outcome;
    };
    const std::string gone = "Il processo è già terminato o non è più disponibile.";
    const Case cases[] = {
        {"another start time (a reused identifier)",
         [](const Child& c) {
             // The child's real start ticks plus one, so the row cannot be the process now running
             // at that identifier.
             auto row = rowOf(c.pid(), "sleep", sleeper());
             row.startTime = c.startTicks() + 1;
             row.ownedByCurrentUser = true;
             return row;
         },
         false, "Il processo è già terminato o non è più disponibile.", std::nullopt, ProcessQuitOutcome::gone},
        {"another executable", [](const Child& c) { return rowOf(c.pid(), "sleep", "/usr/bin/yes"); }, false,
         "Il processo è già terminato o non è più disponibile.", std::nullopt, ProcessQuitOutcome::gone},
        {"a forced quit without start time", [](const Child& c) { return rowOf(c.pid(), "sleep"); }, true,
         "Il processo è già terminato o non è più disponibile.", std::nullopt, ProcessQuitOutcome::gone},
        {"process 1", [](const Child&) { return rowOf(1, "launchd"); }, false,
         "launchd è un processo di sistema: Corvane non può farlo uscire.",
         "launchd è un processo di sistema: Corvane non può farlo uscire.", ProcessQuitOutcome::refused},
        {"this application", [](const Child&) { return rowOf(::getpid(), "Corvane"); }, false,
         "Corvane è un processo di sistema: Corvane non può farlo uscire.",
         "Corvane è un processo di sistema: Corvane non può farlo uscire.", ProcessQuitOutcome::refused},
    };
    // Each case gets its own rig and child, so a wrong signal in one case cannot leave the next
    // without a process.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        AppModel& model = rig.model();
        Child child({"/bin/sleep", "60"});
        ASSERT_TRUE(child.waitForExec("/sleep"));
        std::optional<std::optional<std::string>> text;
        [](AppModel& m, DeviceProcessUsage row, bool force, auto& out) -> QCoro::Task<> {
            out = textOf(co_await m.performProcessQuit(std::move(row), force));
        }(model, c.row(child), c.force, text);
        ASSERT_TRUE(waitUntil([&] { return text.has_value(); }));
        EXPECT_EQ(*text, std::optional<std::string>(c.message));
        EXPECT_EQ(model.processQuitMessage(), std::optional<std::string>(c.message));
        ASSERT_TRUE(model.processQuitNote());
        EXPECT_EQ(model.processQuitNote()->outcome, c.outcome);
        // Where no status is given, the status line is still the nullopt it started with.
        EXPECT_EQ(model.statusMessage(), c.status);
        if (c.status) {
            EXPECT_EQ(model.statusOutcome(), std::optional<StatusOutcome>(StatusOutcome::refused));
        }
        EXPECT_TRUE(model.quittingProcessIDs().empty());
        // In every case the real child must still be running: nothing was signalled.
        EXPECT_TRUE(child.running());
    }
}

// The session's machinery is refused by what runs at the click, whatever the row says: a row
// that knows nothing of its role (a stale or a hand-made one) still signals no display server.
TEST(AppModelDeviceQuit, TheSessionsProgramIsRefusedAtTheClick) {
    testing::TempDir dir("corvane-session-program");
    const std::string server = dir / "Xorg";
    std::filesystem::copy_file("/bin/sleep", server);
    std::filesystem::permissions(server, std::filesystem::perms(0755));
    // Checked for both a graceful and a forced quit.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "graceful");
        DeviceRig rig;
        AppModel& model = rig.model();
        Child child({server, "60"});
        ASSERT_TRUE(child.waitForExec("/Xorg"));
        auto row = rowOf(child.pid(), "Xorg", server);
        row.startTime = child.startTicks();
        row.ownedByCurrentUser = true;
        // The row has a start time and the current user as owner, so the refusal can only come
        // from the program found running at the click.
        ASSERT_TRUE(row.canQuit()) << "the row alone would allow it";
        std::optional<std::optional<std::string>> text;
        [](AppModel& m, DeviceProcessUsage quitRow, bool forced, auto& out) -> QCoro::Task<> {
            out = textOf(co_await m.performProcessQuit(std::move(quitRow), forced));
        }(model, row, force, text);
        ASSERT_TRUE(waitUntil([&] { return text.has_value(); }));
        EXPECT_EQ(*text, std::optional<std::string>("Xorg è un processo di sistema: Corvane non può farlo uscire."));
        EXPECT_EQ(model.processQuitMessage(), *text);
        EXPECT_TRUE(model.quittingProcessIDs().empty());
        // Twenty loop turns give a late signal time to arrive before the check that the server
        // still runs.
        spinLoop(20);
        EXPECT_TRUE(child.running());
    }
}

TEST(AppModelDeviceQuit, AProcessListedBeforeItStartedIsAnotherOne) {
    DeviceRig rig;
    // The listing is dated 30 seconds ago; the child below starts after it, so it cannot be the
    // process that was listed.
    rig.harness.scanner->device.capturedAt = std::chrono::system_clock::now() - 30s;
    AppModel& model = rig.model();
    model.refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value() && !model.isRefreshingDeviceStatus(); }));
    Child child({"/bin/sleep", "60"});
    ASSERT_TRUE(child.waitForExec("/sleep"));
    std::optional<std::optional<std::string>> text;
    [](AppModel& m, DeviceProcessUsage row, auto& out) -> QCoro::Task<> {
        out = textOf(co_await m.performProcessQuit(std::move(row), false));
    }(model, rowOf(child.pid(), "sleep", "/usr/bin/sleep"), text);
    ASSERT_TRUE(waitUntil([&] { return text.has_value(); }));
    EXPECT_EQ(*text, std::optional<std::string>("Il processo è già terminato o non è più disponibile."));
    EXPECT_TRUE(child.running());
}

// On a kernel without pidfds the listed process cannot be pinned: it may well run, so it is
// neither signalled by its bare identifier nor told gone; the quit is refused with that reason.
TEST(NothingWhereNothingWasRead, AProcessThatCannotBePinnedIsRefusedNotToldGone) {
    const std::string unreachable = "Corvane non può raggiungere sleep in modo sicuro su questo sistema: "
                                    "nessuna richiesta di uscita è stata inviata.";
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "graceful");
        DeviceRig rig;
        AppModel& model = rig.model();
        Child child({"/bin/sleep", "60"});
        ASSERT_TRUE(child.waitForExec("/sleep"));
        auto row = rowOf(child.pid(), "sleep", sleeper());
        row.startTime = child.startTicks();
        row.ownedByCurrentUser = true;
        std::optional<std::optional<std::string>> text;
        // pidfd_open is reported absent, so the model cannot pin the process.
        kernel::setAbsentForTesting(kernel::Call::pidfdOpen, true);
        [](AppModel& m, DeviceProcessUsage quitRow, bool forced, auto& out) -> QCoro::Task<> {
            out = textOf(co_await m.performProcessQuit(std::move(quitRow), forced));
        }(model, row, force, text);
        const bool ended = waitUntil([&] { return text.has_value(); });
        // Restored before the assertions, so a failing ASSERT cannot leave pidfds switched off for
        // later tests.
        kernel::setAbsentForTesting(kernel::Call::pidfdOpen, false);
        ASSERT_TRUE(ended);
        EXPECT_EQ(*text, std::optional<std::string>(unreachable));
        ASSERT_TRUE(model.processQuitNote());
        EXPECT_EQ(model.processQuitNote()->outcome, ProcessQuitOutcome::refused);
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(unreachable));
        EXPECT_EQ(model.statusOutcome(), std::optional<StatusOutcome>(StatusOutcome::refused));
        EXPECT_TRUE(model.quittingProcessIDs().empty());
        spinLoop(20);
        EXPECT_TRUE(child.running());
    }
}

TEST(AppModelDeviceQuit, AnotherUsersProcessRefusesTheRequest) {
    // Skipped unless the test runs as root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    DeviceRig rig;
    AppModel& model = rig.model();
    Child child = Child::asNobody();
    ASSERT_TRUE(child.waitForExec("/sleep"));
    std::optional<std::optional<std::string>> text;
    [](AppModel& m, DeviceProcessUsage row, auto& out) -> QCoro::Task<> {
        out = textOf(co_await m.performProcessQuit(std::move(row), false));
    }(model, rowOf(child.pid(), "sleep"), text);
    ASSERT_TRUE(waitUntil([&] { return text.has_value(); }));
    // The signal is rejected because the process belongs to another user; the model reports that
    // the request was not accepted, and the child keeps running.
    EXPECT_EQ(*text, std::optional<std::string>("sleep non ha accettato la richiesta di uscita."));
    EXPECT_TRUE(child.running());
}

TEST(AppModelDeviceQuit, AForcedQuitOfAProcessWithItsStartTimeKillsIt) {
    DeviceRig rig;
    AppModel& model = rig.model();
    // Runs the copy outside the system's tool folders, which a forced quit may end.
    Child child({sleeper(), "60"});
    ASSERT_TRUE(child.waitForExec("/sleeper"));
    auto row = rowOf(child.pid(), "sleep", sleeper());
    row.startTime = child.startTicks();
    row.ownedByCurrentUser = true;
    model.forceQuitDeviceProcess(row);
    // Up to 10 seconds for the completion text.
    ASSERT_TRUE(waitUntil([&] { return model.statusMessage() == std::optional<std::string>("Uscita da sleep completata."); }, 10));
    // A forced quit sends SIGKILL.
    EXPECT_EQ(child.endingSignal(), SIGKILL);

    // Without a start time a forced quit is not even started.
    model.forceQuitDeviceProcess(rowOf(12345, "altro"));
    spinLoop(20);
    // The status still shows the earlier quit's text, so the second call started nothing.
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Uscita da sleep completata."));
}

// A helper's row quits the outer application, found by its bundle among the running processes;
// what is signalled is the process the pidfd holds, so it must run the application's executable:
// an identifier taken by another program between the lookup and the click is left alone.
TEST(AppModelDeviceQuit, AHelperInsideAnApplicationQuitsTheOuterApplicationStillRunningThere) {
    testing::TempDir dir("corvane-outer-app");
    const std::string bundle = dir / "Outer.app";
    const std::string executable = bundle + "/Contents/MacOS/Outer";
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    // The executable inside the bundle, matching the executablePath given to the running
    // application below.
    std::filesystem::copy_file("/bin/sleep", executable);
    std::filesystem::permissions(executable, std::filesystem::perms(0755));
    struct Case {
        const char* name;
        std::string program;  // what runs at the identifier the lookup found
        const char* message;
        int endingSignal;     // 0: still running
    };
    const Case cases[] = {
        {"the application itself", executable, "Uscita da Outer completata.", SIGTERM},
        {"another program at its identifier", "/bin/sleep", "Il processo è già terminato o non è più disponibile.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig;
        // The child runs the case's program at the identifier the lookup will find.
        Child child({c.program, "60"});
        ASSERT_TRUE(child.waitForExec(std::filesystem::path(c.program).filename().string()));
        DeviceProcessInspection::RunningApplication outer;
        outer.bundlePath = bundle;
        outer.executablePath = executable;
        outer.localizedName = "Outer";
        // The child's identifier is listed as the outer application, so the bundle lookup resolves
        // the helper's row to this process.
        rig.runningApplications[static_cast<std::int32_t>(child.pid())] = outer;
        AppModel& model = rig.model();
        std::optional<std::optional<std::string>> text;
        [](AppModel& m, DeviceProcessUsage row, auto& out) -> QCoro::Task<> {
            out = textOf(co_await m.performProcessQuit(std::move(row), false));
        }(model, rowOf(4'000'000, "Inner Helper", bundle + "/Contents/Frameworks/Inner.app/Contents/MacOS/Inner Helper"),
          text);
        ASSERT_TRUE(waitUntil([&] { return text.has_value(); }, 10));
        EXPECT_EQ(*text, std::optional<std::string>(c.message));
        if (c.endingSignal != 0) {
            EXPECT_EQ(child.endingSignal(), c.endingSignal);
        } else {
            // Loop turns give a late signal time to land before checking that the child still
            // runs.
            spinLoop(20);
            EXPECT_TRUE(child.running());
        }
    }
}

TEST(AppModelDeviceQuit, TheOutermostApplicationBundleEnclosesAPath) {
    // The outermost ".app" folder wins, the extension is matched without regard to case, and "."
    // and ".." are resolved. Relative paths, paths with no bundle, and a bare ".app" name give
    // none.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"relative/A.app/Contents/MacOS/A", std::nullopt},
        {"/usr/bin/sleep", std::nullopt},
        {"/Applications/A.app/Contents/MacOS/A", "/Applications/A.app"},
        {"/Applications/A.APP/Contents/Frameworks/B.app/Contents/MacOS/B", "/Applications/A.APP"},
        {"/Applications/A.app", std::nullopt},  // the bundle itself is no folder holding it
        {"/Applications/./A.app/Contents/../Contents/MacOS/A", "/Applications/A.app"},
        {"/Apps/.app/x", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.value_or("(none)"));
        EXPECT_EQ(AppModel::enclosingApplicationURL(path), expected);
    }
}

// ---- Memory and the network test ----

TEST(AppModelDeviceActions, MemoryIsFreedOnceAtATime) {
    ScopedLanguage italian("it");
    ModelHarness harness;
    Gate gate;
    harness.track(gate);
    int runs = 0;
    // Counts how many times the operation starts; the gate keeps the first run busy while the
    // second call is made.
    harness.operations.freeMemoryOperation = [&]() -> QCoro::Task<> {
        ++runs;
        co_await gate.wait();
    };
    AppModel& model = harness.make();
    model.freeMemory();
    // Made while the first run is held; runs stays 1.
    model.freeMemory();
    EXPECT_TRUE(model.isFreeingMemory());
    // Shown while the work is in progress, before the gate opens.
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Libero la memoria inattiva senza chiudere le app…"));
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !model.isFreeingMemory(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(model.statusMessage(),
              std::optional<std::string>("Memoria inattiva liberata. macOS continuerà a gestirla automaticamente."));
    // After freeing, a device reading follows and its snapshot is published.
    ASSERT_TRUE(model.deviceStatus().has_value());
    ASSERT_FALSE(model.activities().empty());
    EXPECT_EQ(model.activities().front().title, "Memoria");
    // The activity record keeps the status text as its detail.
    EXPECT_EQ(model.activities().front().detail, *model.statusMessage());
}

TEST(AppModelDeviceActions, MemoryFailuresSayWhy) {
    ScopedLanguage italian("it");
    struct Case {
        const char* name;
        std::function<void()> fail;
        const char* message;
        StatusOutcome outcome;
        bool logged;  // a failure is logged; a prompt the user declined is not
    };
    const Case cases[] = {
        {"the prompt was dismissed", [] { throw Error::cocoa(CocoaCode::userCancelled); },
         "Liberazione della memoria annullata.", StatusOutcome::cancelled, false},
        {"stopped", [] { throw CancellationError(); }, "Liberazione della memoria annullata.", StatusOutcome::stopped,
         false},
        {"purge failed", [] { throw Error("Corvane.Memory", 1, "Il comando purge non è riuscito."); },
         "Impossibile liberare la memoria: ", StatusOutcome::failed, true},
        // A prompt nobody answered in time was not declined: a failure, logged.
        {"the prompt timed out", [] { throw AdministratorPrompt::TimedOut(); }, "Impossibile liberare la memoria: ",
         StatusOutcome::failed, true},
        {"the authorisation was refused", [] { throw AdministratorPrompt::Refused(); }, "Impossibile liberare la memoria: ",
         StatusOutcome::refused, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        // Wraps the throwing function as the free-memory operation.
        harness.operations.freeMemoryOperation = plainOperation<void>(c.fail);
        AppModel& model = harness.make();
        model.freeMemory();
        ASSERT_TRUE(waitUntil([&] { return !model.isFreeingMemory(); }));
        ASSERT_TRUE(model.statusMessage().has_value());
        // Failure texts add the reason after the prefix, so only the prefix is compared.
        EXPECT_TRUE(model.statusMessage()->starts_with(c.message)) << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        if (c.logged) {
            ASSERT_EQ(model.activities().size(), 1U);
            EXPECT_EQ(model.activities()[0].outcome, c.outcome);
            // The record says why, as the status does.
            EXPECT_NE(model.activities()[0].detail.find(model.statusMessage()->substr(std::string(c.message).size())),
                      std::string::npos)
                << model.activities()[0].detail;
        } else {
            EXPECT_TRUE(model.activities().empty());
        }
        // A failed freeing is not followed by a device reading.
        EXPECT_FALSE(model.deviceStatus().has_value());
    }
}

TEST(AppModelDeviceActions, TheNetworkTestReportsOneDecimalEach) {
    ScopedLanguage italian("it");
    ModelHarness harness;
    Gate gate;
    harness.track(gate);
    harness.operations.networkQualityOperation = plainOperation<DeviceNetworkTestResult>(
        [] { return DeviceNetworkTestResult{92.34, 11.06, 640}; }, &gate);
    AppModel& model = harness.make();
    model.testNetworkQuality();
    model.testNetworkQuality();
    EXPECT_TRUE(model.isTestingNetwork());
    EXPECT_FALSE(model.networkTestResult().has_value());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !model.isTestingNetwork(); }));
    // One decimal each: 92.34 rounds to 92.3 and 11.06 to 11.1.
    EXPECT_EQ(model.statusMessage(),
              std::optional<std::string>("Test completato: 92.3 Mbps in download · 11.1 Mbps in upload."));
    // The stored result keeps the unrounded values.
    EXPECT_EQ(model.networkTestResult(), (DeviceNetworkTestResult{92.34, 11.06, 640}));

    harness.operations.networkQualityOperation = plainOperation<DeviceNetworkTestResult>(
        []() -> DeviceNetworkTestResult { throw Error("Corvane.NetworkQuality", 1, "Test non riuscito."); });
    // Rebuilds the model so the new, throwing operation is the one it uses.
    harness.make();
    harness.model->testNetworkQuality();
    ASSERT_TRUE(waitUntil([&] { return !harness.model->isTestingNetwork(); }));
    EXPECT_TRUE(harness.model->statusMessage()->starts_with("Test della connessione interrotto: "));
    // A failed test leaves no result.
    EXPECT_FALSE(harness.model->networkTestResult().has_value());
}

// ---- Fans ----

DeviceFanStatus fans(bool supportsControl, std::optional<std::int32_t> mode = 0) {
    // Two fan readings share `mode` as their last field: 0 is taken as automatic and 1 as a manual
    // mode still in effect.
    DeviceFanStatus status;
    status.supportsControl = supportsControl;
    status.readings = {{0, 1800, 1200, 6000, mode}, {1, 1900, 1200, 6000, mode}};
    return status;
}

void publishFans(DeviceRig& rig, std::optional<DeviceFanStatus> status) {
    // The fans are stored on the fake, then a refresh publishes them; the function returns once
    // the refresh has ended.
    rig.harness.scanner->device.fans = std::move(status);
    rig.model().refreshDeviceStatus();
    ASSERT_TRUE(waitUntil([&] { return !rig.model().isRefreshingDeviceStatus(); }));
}

// The rig's model again, its pauses on `clock`, a current helper and controllable fans published.
AppModel& withLeaseClock(DeviceRig& rig, FakeClock& clock) {
    // The clock goes in before make(), and the helper is set after it, because make() builds a new
    // model with no helper state.
    rig.harness.device.sleep = clock.sleep();
    rig.harness.make();
    rig.harness.setHelper(PrivilegedServiceStatus::enabled, true);
    spinLoop();
    publishFans(rig, fans(true));
    return rig.model();
}

TEST(AppModelDeviceFans, NothingIsSentWithoutControllableFansOrACurrentHelper) {
    {
        DeviceRig rig(true);
        // Sent before any snapshot: the model has no fans to control yet.
        rig.model().setDeviceFanMode(DeviceFanMode::cool);  // no snapshot yet
        publishFans(rig, fans(false));
        rig.model().setDeviceFanMode(DeviceFanMode::maximum);
        // The published fans report mode 0, so automatic is already in effect and nothing needs
        // sending.
        rig.model().setDeviceFanMode(DeviceFanMode::automatic);  // already the mode
        spinLoop();
        EXPECT_TRUE(rig.commands.empty());
        EXPECT_FALSE(rig.model().fanControlMessage().has_value());
    }
    {
        DeviceRig rig(false);
        publishFans(rig, fans(true));
        rig.model().setDeviceFanMode(DeviceFanMode::cool);
        spinLoop();
        // Controllable fans but a helper that is not current: nothing is sent.
        EXPECT_TRUE(rig.commands.empty());
    }
}

TEST(AppModelDeviceFans, AManualModeIsRenewedEveryFourSecondsUntilARenewalFails) {
    FakeClock clock;
    DeviceRig rig(true);
    AppModel& model = withLeaseClock(rig, clock);

    model.setDeviceFanMode(DeviceFanMode::cool);
    EXPECT_TRUE(model.isApplyingFanMode());
    ASSERT_TRUE(waitUntil([&] { return !model.isApplyingFanMode(); }));
    EXPECT_EQ(model.activeFanMode(), DeviceFanMode::cool);
    // The first command sets the mode; after it the lease begins.
    EXPECT_EQ(rig.commands, std::vector<PrivilegedFanCommand>{PrivilegedFanCommand::cool});
    ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));
    // Each lease pause lasts 4000 ms, the renewal period.
    EXPECT_EQ(clock.requested.back(), 4000ms);

    clock.advance();
    ASSERT_TRUE(waitUntil([&] { return rig.commands.size() == 2 && clock.waiting() == 1; }));
    // A renewal is a separate command, sent when the pause ends.
    EXPECT_EQ(rig.commands.back(), PrivilegedFanCommand::renew);
    EXPECT_EQ(model.activeFanMode(), DeviceFanMode::cool);

    // The third command gets false, so the renewal about to be sent is refused.
    rig.fanReplies = {true, true, false};  // the next renewal is refused
    clock.advance();
    ASSERT_TRUE(waitUntil([&] { return model.activeFanMode() == DeviceFanMode::automatic; }));
    EXPECT_EQ(rig.commands.size(), 3u);
    EXPECT_EQ(model.fanControlNote(),
              std::optional<StatusMessage>({"La regolazione manuale delle ventole è terminata.", StatusOutcome::failed}));
    // The end of the lease closes the helper connection once.
    EXPECT_EQ(rig.disconnects, 1);
    spinLoop();
    // No further pause: the lease has stopped renewing.
    EXPECT_EQ(clock.waiting(), 0);

    // The next manual mode starts a fresh lease.
    rig.fanReplies.clear();
    model.setDeviceFanMode(DeviceFanMode::maximum);
    ASSERT_TRUE(waitUntil([&] { return model.activeFanMode() == DeviceFanMode::maximum && clock.waiting() == 1; }));
    EXPECT_FALSE(model.fanControlMessage().has_value());
}

TEST(AppModelDeviceFans, AutomaticEndsTheLeaseQuietly) {
    FakeClock clock;
    DeviceRig rig(true);
    AppModel& model = withLeaseClock(rig, clock);
    model.setDeviceFanMode(DeviceFanMode::cool);
    ASSERT_TRUE(waitUntil([&] { return clock.waiting() == 1; }));

    model.setDeviceFanMode(DeviceFanMode::automatic);
    ASSERT_TRUE(waitUntil([&] { return !model.isApplyingFanMode(); }));
    spinLoop();
    // Returning to automatic stops the lease's pause, and no renewal follows.
    EXPECT_EQ(clock.waiting(), 0);  // the lease's pause was stopped
    EXPECT_EQ(model.activeFanMode(), DeviceFanMode::automatic);
    EXPECT_FALSE(model.fanControlMessage().has_value());
    EXPECT_EQ(rig.commands,
              (std::vector<PrivilegedFanCommand>{PrivilegedFanCommand::cool, PrivilegedFanCommand::automatic}));
    clock.advance();
    // Advancing the clock afterwards sends nothing.
    EXPECT_EQ(rig.commands.size(), 2u);
}

TEST(AppModelDeviceFans, AutomaticIsSentAgainWhileAFanStillReportsManualMode) {
    DeviceRig rig(true);
    publishFans(rig, fans(true));
    AppModel& model = rig.model();
    model.setDeviceFanMode(DeviceFanMode::cool);
    ASSERT_TRUE(waitUntil([&] { return model.activeFanMode() == DeviceFanMode::cool; }));
    // One fan now reports mode 1 while the model believes cool is set.
    publishFans(rig, fans(true, 1));

    // The first command, cool, succeeded; the second, automatic, gets false.
    rig.fanReplies = {true, false};  // the return to automatic fails
    model.setDeviceFanMode(DeviceFanMode::automatic);
    ASSERT_TRUE(waitUntil([&] { return !model.isApplyingFanMode(); }));
    // The model shows automatic even after the failed command, with the notice beside it.
    EXPECT_EQ(model.activeFanMode(), DeviceFanMode::automatic);
    EXPECT_EQ(model.fanControlMessage(), std::optional<std::string>("Non è stato possibile applicare la modalità delle ventole."));
    EXPECT_EQ(rig.disconnects, 1);

    // The fans still report mode 1: automatic is sent again.
    rig.fanReplies.clear();
    model.setDeviceFanMode(DeviceFanMode::automatic);
    ASSERT_TRUE(waitUntil([&] { return !model.isApplyingFanMode(); }));
    // Because a fan still reports mode 1, automatic is sent again even though it is the active
    // mode.
    EXPECT_EQ(rig.commands.size(), 3u);
    EXPECT_EQ(rig.commands.back(), PrivilegedFanCommand::automatic);
    EXPECT_FALSE(model.fanControlMessage().has_value());

    // Once the fans report automatic again, nothing is sent.
    publishFans(rig, fans(true, 0));
    // With both fans at mode 0, choosing automatic sends nothing.
    model.setDeviceFanMode(DeviceFanMode::automatic);
    spinLoop();
    EXPECT_EQ(rig.commands.size(), 3u);
}

TEST(AppModelDeviceFans, AHelperThatFailsLeavesAutomaticWithTheNotice) {
    DeviceRig rig(true);
    publishFans(rig, fans(true));
    // The first command, cool, is refused.
    rig.fanReplies = {false};
    rig.harness.model->setDeviceFanMode(DeviceFanMode::cool);
    ASSERT_TRUE(waitUntil([&] { return !rig.model().isApplyingFanMode(); }));
    EXPECT_EQ(rig.model().activeFanMode(), DeviceFanMode::automatic);
    EXPECT_EQ(rig.model().fanControlMessage(),
              std::optional<std::string>("Non è stato possibile applicare la modalità delle ventole."));
}

// The notice carries what happened: the helper's "no" is a refusal; a call that failed is a
// failure that names its error; a lease that ends without the user is a failure too.
TEST(AppModelDeviceFans, TheNoticeCarriesTheOutcomeAndTheReason) {
    struct Case {
        const char* name;
        std::vector<bool> replies;
        std::function<void()> failure;
        StatusMessage notice;
    };
    const std::vector<Case> cases{
        {"the helper says no", {false}, {},
         {"Non è stato possibile applicare la modalità delle ventole.", StatusOutcome::refused}},
        {"the call fails", {true}, [] { throw Error("Corvane.Helper", 4, "Il collegamento con l’helper si è interrotto."); },
         {"Non è stato possibile applicare la modalità delle ventole: Il collegamento con l’helper si è interrotto.",
          StatusOutcome::failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRig rig(true);
        publishFans(rig, fans(true));
        rig.fanReplies = c.replies;
        // The failure throws after the reply is chosen, so in the second case the throw wins over
        // the true reply.
        rig.fanFailure = c.failure;
        rig.model().setDeviceFanMode(DeviceFanMode::cool);
        ASSERT_TRUE(waitUntil([&] { return !rig.model().isApplyingFanMode(); }));
        EXPECT_EQ(rig.model().activeFanMode(), DeviceFanMode::automatic);
        EXPECT_EQ(rig.model().fanControlNote(), std::optional<StatusMessage>(c.notice));
    }
}

}  // namespace appModelDeviceTests
}  // namespace
}  // namespace corvane
