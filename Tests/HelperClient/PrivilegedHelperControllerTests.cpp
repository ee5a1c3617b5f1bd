/*
 * Tests for the controller that decides whether the privileged helper can be used, works out a
 * revision digest of its files, and registers or removes it through a registration object. Each
 * test builds a temporary application bundle with BundleFixture and wires a ControllerHarness into
 * the controller. The harness hands over a scripted fake registration and a defaults file, plus
 * environment callbacks that record waits, login-item openings and registration requests instead
 * of acting on them. outcomeOf turns each enable or disable call into a string, so tables of cases
 * can compare successes, operation errors and cancellations alike.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <cstdio>
#include <future>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "Corvane/HelperClient/PrivilegedHelperController.h"
#include "Corvane/Shared/AppBundle.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "Support/Eventually.h"
#include "Support/FakePrivilegedServiceRegistration.h"
#include "Support/TempDir.h"
#include "Support/ThreadState.h"

// Passed to posix_spawnp below so the spawned program inherits this test process's environment,
// including PATH.
extern char** environ;

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedHelperControllerTests {

using State = PrivilegedHelperController::State;
using Status = PrivilegedServiceStatus;
using testing::FakePrivilegedServiceRegistration;

// Standard output of a program run with an argument vector.
std::string output(const std::vector<std::string>& arguments) {
    // If no pipe can be made, the result is empty; the digest test's size assertion then stops it,
    // rather than it comparing against garbage.
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes standard output and the read end is closed, so
    // the child holds no copy of the end the parent reads.
    posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFDs[0]);
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers. The strings belong to the caller's vector, which
    // outlives the spawn call.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]. On failure no child exists, the read below sees end
    // of file at once, and the result is empty.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFDs[1]);
    // The parent's write end is closed just before this. Without that, read would never see end of
    // file, because a writer would stay open after the child exits.
    std::string text;
    char buffer[4096];
    // The loop ends on end of file or on a read error (n < 0). Reading everything before waiting
    // keeps a child with more output than the pipe holds from blocking forever.
    for (ssize_t n; (n = ::read(pipeFDs[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFDs[0]);
    // Only a spawned child is reaped, since pid means nothing when the spawn failed.
    if (spawned == 0) ::waitpid(pid, nullptr, 0);
    return text;
}

// A Corvane.app laid out as on a Mac, with the parts the controller looks at.
struct BundleFixture {
    // dir must stay declared before path: members are initialized in declaration order, and path
    // is built from dir.
    testing::TempDir dir{"corvane-bundle"};
    std::string path = dir / "Corvane.app";

    // The defaults give an accepted identifier, the helper executable and the launch property
    // list; tests pass other info or false to leave a part out.
    explicit BundleFixture(PlistValue::Dictionary info = {{"CFBundleIdentifier", "io.corvane.app"}},
                           bool helper = true, bool launchPlist = true) {
        dir.makeDirectory("Corvane.app/Contents");
        // Info.plist is written from the dictionary as given, so cases can vary both the keys and
        // their value types.
        PropertyList::writeFile(path + "/Contents/Info.plist", PlistValue(std::move(info)));
        // These bytes are part of what the revision digest covers (see the digest test).
        if (helper) dir.writeFile("Corvane.app/Contents/Library/HelperTools/CorvanePrivilegedHelper", "\x7F" "ELF helper\n");
        if (launchPlist) {
            // The launch property list is the second input to the revision digest; leaving it out
            // gives a controller with no revision.
            dir.writeFile("Corvane.app/Contents/Library/LaunchDaemons/io.corvane.PrivilegedHelper.plist",
                          "<plist><dict><key>Label</key><string>io.corvane.PrivilegedHelper</string></dict></plist>\n");
        }
    }
};

// Stands in for the controller's surroundings and records what the controller asked of them.
struct ControllerHarness {
    // The one fake shared with every controller built from this harness, so a test can script it
    // and count its calls.
    std::shared_ptr<FakePrivilegedServiceRegistration> registration;
    std::shared_ptr<UserDefaults> defaults;
    // Every wait the controller requested, in seconds and in order, compared against each case's
    // expected waits.
    std::vector<double> sleeps;
    int loginItemsOpened = 0;
    // Counts makeRegistration calls. The availability test expects one for a usable bundle and
    // none otherwise.
    int registrationsMade = 0;

    // Both the harness's fake and its defaults file are fresh per harness, but the file lives in
    // folder, so harnesses sharing a folder share stored values.
    ControllerHarness(const std::string& folder, Status status = Status::notRegistered)
        : registration(std::make_shared<FakePrivilegedServiceRegistration>(status)),
          defaults(std::make_shared<UserDefaults>(folder + "/defaults.json")) {}

    // The callbacks capture this, so the harness must outlive any controller given this
    // environment and must not be copied or moved while one exists.
    PrivilegedHelperController::Environment environment() {
        PrivilegedHelperController::Environment e;
        e.makeRegistration = [this] {
            ++registrationsMade;
            return registration;
        };
        // Waits for no time at all. A stop already requested throws CancellationError, as a
        // cancelled wait would; otherwise the length is only recorded.
        e.sleep = [this](double seconds, std::stop_token stop) {
            if (stop.stop_requested()) throw CancellationError();
            sleeps.push_back(seconds);
        };
        e.openLoginItemsSettings = [this] { ++loginItemsOpened; };
        return e;
    }
    // Reads the bundle from disk at bundle.path, so a bundle moved after construction must be read
    // from its new path instead.
    std::unique_ptr<PrivilegedHelperController> make(const BundleFixture& bundle) {
        return std::make_unique<PrivilegedHelperController>(PrivilegedHelperController::Bundle::read(bundle.path),
                                                            defaults, environment());
    }
    // The revision the controller stored as registered, or nullopt when none is stored.
    std::optional<std::string> stored() const { return defaults->string(PrivilegedHelperController::revisionKey); }
};

// Yields an empty string on success, an operation error's raw value (such as "unavailable" or a
// scripted step's message), "cancelled", or any other Error's description. The narrower handlers
// come first because a handler for Error placed earlier would catch any of them that derive from
// it.
template <class Call>
std::string outcomeOf(Call&& call) {
    try {
        call();
        return "";
    } catch (const PrivilegedOperationError& error) {
        return std::string(error.rawValue());
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const Error& error) {
        return error.description();
    }
}

// Only the expected identifier, with no sandbox marker set to boolean true or number 1 and with
// the helper executable present, makes the controller usable. A sandbox marker given as text does
// not count.
TEST(PrivilegedHelperControllerTests, Availability) {
    struct Case {
        const char* name;
        PlistValue::Dictionary info;
        bool helper;
        bool available;
    };
    const Case cases[] = {
        {"the application", {{"CFBundleIdentifier", "io.corvane.app"}}, true, true},
        {"another identifier", {{"CFBundleIdentifier", "io.corvane.other"}}, true, false},
        {"no identifier", {}, true, false},
        {"sandboxed", {{"CFBundleIdentifier", "io.corvane.app"}, {"CorvaneSandbox", true}}, true, false},
        {"sandbox as number 1", {{"CFBundleIdentifier", "io.corvane.app"}, {"CorvaneSandbox", 1}}, true, false},
        {"sandbox false", {{"CFBundleIdentifier", "io.corvane.app"}, {"CorvaneSandbox", false}}, true, true},
        {"sandbox as text", {{"CFBundleIdentifier", "io.corvane.app"}, {"CorvaneSandbox", "true"}}, true, true},
        {"no helper executable", {{"CFBundleIdentifier", "io.corvane.app"}}, false, false},
    };
    for (const auto& c : cases) {
        // The bundle is built from the case's info and may lack the helper; the launch property
        // list is always present.
        BundleFixture bundle(c.info, c.helper);
        ControllerHarness harness(bundle.dir.path(), Status::enabled);
        auto controller = harness.make(bundle);
        EXPECT_EQ(controller->state(), c.available ? State::enabled : State::unavailable) << c.name;
        // An unusable bundle never even asks for a registration object.
        EXPECT_EQ(harness.registrationsMade, c.available ? 1 : 0) << c.name;
        if (!c.available) {
            controller->refresh();
            EXPECT_EQ(controller->state(), State::unavailable) << c.name;
            EXPECT_EQ(outcomeOf([&] { controller->enable(); }), "unavailable") << c.name;
            EXPECT_EQ(outcomeOf([&] { controller->disable(); }), "unavailable") << c.name;
            // Disabling an unusable helper must not reach the service at all.
            EXPECT_EQ(harness.registration->unregisterCalls(), 0) << c.name;
        }
    }
}

// The expected digest is computed independently, by hashing the same three inputs with an outside
// tool.
TEST(PrivilegedHelperControllerTests, RevisionIsTheDigestOfExecutablePropertyListAndLocation) {
    BundleFixture bundle;
    const std::string executable = testing::readFile(bundle.path + "/" + PrivilegedHelperController::helperExecutablePath);
    const std::string plist = testing::readFile(bundle.path + "/Contents/Library/LaunchDaemons/io.corvane.PrivilegedHelper.plist");
    // Executable bytes, then property list bytes, then the bundle path, concatenated in that
    // order. The joined file sits beside the bundle, not inside it.
    const std::string joined = bundle.dir.writeFile("joined", executable + plist + bundle.path);
    // sha256sum prints the hex digest followed by the file name; the first 64 characters are the
    // digest alone. If the tool is missing, the output is empty and the size assertion stops the
    // test.
    const std::string expected = output({"sha256sum", joined}).substr(0, 64);
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(PrivilegedHelperController::bundleRevision(bundle.path), expected);
    // A trailing separator is standardized away.
    EXPECT_EQ(PrivilegedHelperController::bundleRevision(bundle.path + "/"), expected);

    ControllerHarness harness(bundle.dir.path(), Status::enabled);
    // A stored revision equal to the bundle's own means the registration is current.
    harness.defaults->set(PrivilegedHelperController::revisionKey, expected);
    EXPECT_FALSE(harness.make(bundle)->needsUpdate());

    // The same bundle moved elsewhere has another digest: an update is needed.
    const std::string moved = bundle.dir / "Moved.app";
    // The whole bundle is renamed, so the file bytes stay the same while the location that is part
    // of the digest changes.
    ASSERT_EQ(std::rename(bundle.path.c_str(), moved.c_str()), 0);
    // Built by hand instead of with make, because make would read bundle.path, which no longer
    // exists.
    auto controller = std::make_unique<PrivilegedHelperController>(PrivilegedHelperController::Bundle::read(moved),
                                                                    harness.defaults, harness.environment());
    EXPECT_NE(controller->revision(), expected);
    EXPECT_TRUE(controller->needsUpdate());
}

// The digest is kept with the files' identity and taken again only when a file changes: a kept
// revision that no longer matches the bytes shows that nothing was read, and every kind of change
// (new contents of the same size with the old modification time put back, a replaced file, a
// moved bundle) makes it read again.
TEST(PrivilegedHelperControllerTests, TheRevisionIsKeptUntilTheFilesChange) {
    // Unlike the other tests, the revision functions are called statically here, with their own
    // defaults, and no controller is built.
    BundleFixture bundle;
    const std::string executable = bundle.path + "/" + PrivilegedHelperController::helperExecutablePath;
    UserDefaults defaults(bundle.dir / "defaults.json");
    const std::string digest = PrivilegedHelperController::bundleRevision(bundle.path);
    // The first call finds no stamp, reads the files, and stores the stamp that keepRevision edits
    // below.
    ASSERT_EQ(PrivilegedHelperController::cachedBundleRevision(bundle.path, defaults), digest);

    // Rewrites only the revision inside the stored stamp and keeps its other fields. A later call
    // that returns "kept" therefore trusted the stamp without rehashing. The stamp must already
    // exist, because the optional is dereferenced.
    const auto keepRevision = [&](const std::string& revision) {
        auto stamp = *defaults.value(PrivilegedHelperController::revisionStampKey);
        stamp["revision"] = revision;
        defaults.set(PrivilegedHelperController::revisionStampKey, stamp);
    };
    keepRevision("kept");
    EXPECT_EQ(PrivilegedHelperController::cachedBundleRevision(bundle.path, defaults), "kept");

    struct stat before {};
    ASSERT_EQ(::stat(executable.c_str(), &before), 0);
    // "r+" neither truncates nor appends, and the new text has the same length as the old.
    // Restoring the access and modification times leaves size and modification time as before, yet
    // a fresh read is still expected.
    const auto rewriteInPlace = [&] {  // same inode and size, modification time put back
        FILE* file = std::fopen(executable.c_str(), "r+");
        ASSERT_NE(file, nullptr);
        std::fputs("\x7F" "ELF HELPER\n", file);
        std::fclose(file);
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, executable.c_str(), times, 0), 0);
    };
    // "moved" must stay last: it changes bundle.path while executable still names the old
    // location, which the earlier changes rely on.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"rewritten in place", rewriteInPlace},
        {"replaced", [&] {
             // The new file is written outside the bundle and renamed over the executable, so the
             // path now names a different file.
             bundle.dir.writeFile("replacement", "\x7F" "ELF other\n");
             ASSERT_EQ(std::rename((bundle.dir / "replacement").c_str(), executable.c_str()), 0);
         }},
        {"moved", [&] {
             const std::string moved = bundle.dir / "Moved.app";
             ASSERT_EQ(std::rename(bundle.path.c_str(), moved.c_str()), 0);
             // Later digests are computed at the new location.
             bundle.path = moved;
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Each change is tested alone: the stamp is planted again first, so a read caused by an
        // earlier change cannot hide a missed one.
        keepRevision("kept");
        change();
        // The expected value is computed directly from the files after the change.
        const std::string fresh = PrivilegedHelperController::bundleRevision(bundle.path);
        EXPECT_EQ(PrivilegedHelperController::cachedBundleRevision(bundle.path, defaults), fresh);
        EXPECT_EQ(PrivilegedHelperController::cachedBundleRevision(bundle.path, defaults), fresh);  // and kept
    }
}

// The application's controller reads no status until asked: its window paints first.
TEST(PrivilegedHelperControllerTests, ADeferredControllerReadsTheStatusOnlyWhenRefreshed) {
    BundleFixture bundle;
    ControllerHarness harness(bundle.dir.path(), Status::enabled);
    // With whenRefreshed, no status is read during construction.
    PrivilegedHelperController controller(PrivilegedHelperController::Bundle::read(bundle.path), harness.defaults,
                                          harness.environment(),
                                          PrivilegedHelperController::FirstStatusRead::whenRefreshed);
    EXPECT_EQ(harness.registration->statusCalls(), 0);
    // Until the first refresh, the state is unavailable even though the fake reports enabled.
    EXPECT_EQ(controller.state(), State::unavailable);
    controller.refresh();
    EXPECT_EQ(controller.state(), State::enabled);
}

TEST(PrivilegedHelperControllerTests, MissingLaunchPropertyListLeavesNoRevision) {
    // The helper is present but the launch property list is not.
    BundleFixture bundle({{"CFBundleIdentifier", "io.corvane.app"}}, true, false);
    ControllerHarness harness(bundle.dir.path());
    auto controller = harness.make(bundle);
    // With one of the digest's inputs missing, there is no revision at all.
    EXPECT_FALSE(controller->revision());
    EXPECT_EQ(controller->state(), State::notRegistered);
    // Status is still read and followed without a revision; only enabling is refused.
    harness.registration->setStatus(Status::requiresApproval);
    controller->refresh();
    EXPECT_EQ(controller->state(), State::requiresApproval);
    EXPECT_EQ(outcomeOf([&] { controller->enable(); }), "unavailable");
    // The refusal comes before any attempt to register.
    EXPECT_EQ(harness.registration->registerCalls(), 0);
}

TEST(PrivilegedHelperControllerTests, StateAndNeedsUpdate) {
    struct Case {
        Status status;
        // Each case constructs the controller with "rev" as its revision, so "older" stands for a
        // revision that differs from it.
        std::optional<std::string> stored;  // "rev" is the bundle's revision
        State state;
        bool needsUpdate;
    };
    const Case cases[] = {
        {Status::enabled, std::nullopt, State::enabled, true},
        {Status::enabled, "rev", State::enabled, false},
        {Status::enabled, "older", State::enabled, true},
        {Status::requiresApproval, "older", State::requiresApproval, false},
        {Status::notRegistered, "older", State::notRegistered, false},
        {Status::notFound, std::nullopt, State::notRegistered, false},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        ControllerHarness harness(dir.path(), c.status);
        // Every case opens the same defaults file in dir, so a value left by the previous case is
        // removed first.
        harness.defaults->remove(PrivilegedHelperController::revisionKey);
        if (c.stored) harness.defaults->set(PrivilegedHelperController::revisionKey, *c.stored);
        // This constructor takes the registration and the revision directly, with no bundle on
        // disk.
        PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                              harness.environment());
        EXPECT_EQ(controller.state(), c.state) << toString(c.state);
        EXPECT_EQ(controller.needsUpdate(), c.needsUpdate) << toString(c.state) << " " << c.stored.value_or("-");
    }
}

// Two readings at once (the read after the first frame on a worker, a return to the application
// on the main thread): the one begun last is shown, whichever ends last.
TEST(PrivilegedHelperControllerTests, AReadingBegunEarlierDoesNotReplaceALaterOne) {
    testing::TempDir dir;
    ControllerHarness harness(dir.path(), Status::requiresApproval);
    PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                          harness.environment());
    ASSERT_EQ(controller.state(), State::requiresApproval);

    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The hook blocks the first refresh's status call until release is set. It may run only once,
    // since a second set_value on held would throw, so it is cleared before any other status read.
    harness.registration->setStatusHook([&] {
        held.set_value();
        released.wait();
    });
    std::thread early([&] { controller.refresh(); });  // finds "requires approval", then waits
    // Waits until the early refresh has read its status and is blocked.
    held.get_future().wait();
    // Cleared so the main thread's refresh is not blocked as well.
    harness.registration->setStatusHook(nullptr);
    harness.registration->setStatus(Status::notRegistered);
    controller.refresh();
    EXPECT_EQ(controller.state(), State::notRegistered);
    release.set_value();
    early.join();
    EXPECT_EQ(controller.state(), State::notRegistered) << "the earlier reading ended last and is dropped";

    // Dropping the stale reading does not block later readings from being shown.
    harness.registration->setStatus(Status::requiresApproval);
    controller.refresh();
    EXPECT_EQ(controller.state(), State::requiresApproval);
}

// The daemon accepts only the application executable pinned at registration: a registration
// made for another (an older build) needs an update, and enabling registers again.
TEST(PrivilegedHelperControllerTests, RegistrationForAnotherExecutableNeedsAnUpdate) {
    testing::TempDir dir;
    ControllerHarness harness(dir.path(), Status::enabled);
    // The stored revision matches, so only the registration's pinned executable makes it stale.
    harness.defaults->set(PrivilegedHelperController::revisionKey, "rev");
    harness.registration->setAcceptsThisApplication(false);
    PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                          harness.environment());
    EXPECT_EQ(controller.state(), State::enabled);
    EXPECT_TRUE(controller.needsUpdate());
    EXPECT_EQ(outcomeOf([&] { controller.enable(); }), "");
    // Enabling removes the old registration and registers again, each exactly once.
    EXPECT_EQ(harness.registration->unregisterCalls(), 1);
    EXPECT_EQ(harness.registration->registerCalls(), 1);
    EXPECT_FALSE(controller.needsUpdate());
}

TEST(PrivilegedHelperControllerTests, EnableRegistersWithRetries) {
    using Step = FakePrivilegedServiceRegistration::Step;
    // In these cases, each scripted Step makes one call fail with its message and leaves the fake
    // reporting its status afterwards. Calls beyond the script succeed.
    struct Case {
        const char* name;
        Status initial;
        std::optional<std::string> stored;
        std::vector<Step> unregisterSteps;
        std::vector<Step> registerSteps;
        std::string error;
        std::vector<double> sleeps;
        int unregisters;
        int registers;
        bool storesRevision;
        State state;
        int loginItems;
    };
    const Case cases[] = {
        {"first attempt fails, second succeeds", Status::notRegistered, std::nullopt, {},
         {{"busy", Status::notRegistered}}, "", {0.25}, 0, 2, true, State::enabled, 0},
        {"all three fail", Status::notFound, std::nullopt, {},
         {{"one", Status::notFound}, {"two", Status::notRegistered}, {"three", Status::notFound}}, "three",
         {0.25, 0.5}, 0, 3, false, State::notRegistered, 0},
        {"fails into approval", Status::notRegistered, std::nullopt, {}, {{"approve", Status::requiresApproval}}, "",
         {}, 0, 1, true, State::requiresApproval, 1},
        {"fails into another status", Status::notRegistered, std::nullopt, {}, {{"odd", Status::enabled}}, "odd", {},
         0, 1, false, State::enabled, 0},
        {"stale registration awaiting approval", Status::requiresApproval, "older", {}, {}, "", {}, 1, 1, true,
         State::enabled, 0},
        {"current registration", Status::enabled, "rev", {}, {}, "", {}, 0, 0, true, State::enabled, 0},
        {"current registration awaiting approval", Status::requiresApproval, "rev", {}, {}, "", {}, 0, 0, true,
         State::requiresApproval, 1},
        {"stale, unregistering fails while still registered", Status::enabled, std::nullopt,
         {{"denied", Status::enabled}}, {}, "denied", {}, 1, 0, false, State::enabled, 0},
        {"stale, unregistering fails yet it is gone", Status::enabled, "older", {{"late", Status::notFound}}, {}, "",
         {}, 1, 1, true, State::enabled, 0},
    };
    // All cases share one defaults file, so each one clears the stored revision before setting its
    // own.
    testing::TempDir dir;
    for (const auto& c : cases) {
        ControllerHarness harness(dir.path(), c.initial);
        harness.defaults->remove(PrivilegedHelperController::revisionKey);
        if (c.stored) harness.defaults->set(PrivilegedHelperController::revisionKey, *c.stored);
        for (const auto& step : c.unregisterSteps) harness.registration->scriptUnregister(step);
        for (const auto& step : c.registerSteps) harness.registration->scriptRegister(step);
        PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                              harness.environment());
        EXPECT_EQ(outcomeOf([&] { controller.enable(); }), c.error) << c.name;
        EXPECT_EQ(harness.sleeps, c.sleeps) << c.name;
        EXPECT_EQ(harness.registration->unregisterCalls(), c.unregisters) << c.name;
        EXPECT_EQ(harness.registration->registerCalls(), c.registers) << c.name;
        if (c.storesRevision) {
            EXPECT_EQ(harness.stored(), "rev") << c.name;
        } else {
            EXPECT_EQ(harness.stored(), c.stored) << c.name;
        }
        EXPECT_EQ(controller.state(), c.state) << c.name;
        EXPECT_EQ(harness.loginItemsOpened, c.loginItems) << c.name;
        // Every case, including each failure, must leave the controller no longer changing.
        EXPECT_FALSE(controller.isChanging()) << c.name;
        // A stored revision implies the registration is current.
        EXPECT_FALSE(controller.needsUpdate() && c.storesRevision) << c.name;
    }
}

TEST(PrivilegedHelperControllerTests, CancelledWaitEndsEnable) {
    testing::TempDir dir;
    ControllerHarness harness(dir.path());
    // The first register attempt fails, so enable reaches its wait before retrying.
    harness.registration->scriptRegister({"busy", Status::notRegistered});
    PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                          harness.environment());
    std::stop_source stop;
    // Stopped before the call, so the harness's fake wait throws at once after that first refusal.
    stop.request_stop();
    EXPECT_EQ(outcomeOf([&] { controller.enable(stop.get_token()); }), "cancelled");
    EXPECT_EQ(harness.registration->registerCalls(), 1);
    // A cancelled enable stores no revision and still ends its change.
    EXPECT_FALSE(harness.stored());
    EXPECT_FALSE(controller.isChanging());

    // With the real wait, a stop that comes while the caller sleeps after the refusal also ends
    // the call, without a second attempt.
    PrivilegedHelperController::Environment real = harness.environment();
    // Without a harness sleep, the controller's own wait is used, as the comment above describes.
    real.sleep = nullptr;
    // The same fake is reused, so its call count continues from 1; reaching 2 means one refusal in
    // this run.
    harness.registration->scriptRegister({"busy", Status::notRegistered});
    PrivilegedHelperController waiting(harness.registration, std::string("rev"), harness.defaults, real);
    std::stop_source later;
    // Taken on the calling thread so the stopper can tell when this thread is blocked in the wait.
    const pid_t caller = testing::currentThreadID();
    std::jthread stopper([&] {
        EXPECT_TRUE(testing::eventually(
            [&] { return harness.registration->registerCalls() == 2 && testing::threadIsAsleep(caller); }));
        later.request_stop();
    });
    EXPECT_EQ(outcomeOf([&] { waiting.enable(later.get_token()); }), "cancelled");
    EXPECT_EQ(harness.registration->registerCalls(), 2);  // the one refusal, no second attempt
}

// The real wait ends on a stop rather than at its time: a two-minute wait stopped once the caller
// sleeps in it returns with the cancellation well before its minute is up (a wait that ignored
// the stop would last the whole two minutes). Unstopped, a short wait ends by itself.
TEST(PrivilegedHelperControllerTests, TheRealWaitEndsOnAStop) {
    std::stop_source stop;
    const pid_t caller = testing::currentThreadID();
    std::jthread stopper([&] {
        EXPECT_TRUE(testing::eventually([&] { return testing::threadIsAsleep(caller); }));
        stop.request_stop();
    });
    const auto startedAt = std::chrono::steady_clock::now();
    // waitUnlessStopped is called directly, without a controller.
    EXPECT_THROW(PrivilegedHelperController::waitUnlessStopped(120, stop.get_token()), CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, std::chrono::seconds(60));
    stopper.join();

    // A token from a fresh source is never stopped, so the short wait must return normally.
    EXPECT_NO_THROW(PrivilegedHelperController::waitUnlessStopped(0.01, std::stop_source().get_token()));
}

TEST(PrivilegedHelperControllerTests, Disable) {
    testing::TempDir dir;
    {
        ControllerHarness harness(dir.path(), Status::notRegistered);
        harness.defaults->set(PrivilegedHelperController::revisionKey, "rev");
        PrivilegedHelperController controller(harness.registration, std::nullopt, harness.defaults,
                                              harness.environment());
        EXPECT_EQ(outcomeOf([&] { controller.disable(); }), "");
        EXPECT_EQ(harness.registration->unregisterCalls(), 0);
        EXPECT_FALSE(harness.stored());
        EXPECT_EQ(controller.state(), State::notRegistered);
    }
    {
        ControllerHarness harness(dir.path(), Status::enabled);
        harness.defaults->set(PrivilegedHelperController::revisionKey, "rev");
        // Only the first unregister is refused; the script is then used up.
        harness.registration->scriptUnregister({"refused", Status::enabled});
        PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                              harness.environment());
        EXPECT_EQ(outcomeOf([&] { controller.disable(); }), "refused");
        // A refused removal keeps both the stored revision and the state.
        EXPECT_EQ(harness.stored(), "rev");
        EXPECT_EQ(controller.state(), State::enabled);
        // The second attempt succeeds, clears the revision and updates the state.
        EXPECT_EQ(outcomeOf([&] { controller.disable(); }), "");
        EXPECT_FALSE(harness.stored());
        EXPECT_EQ(controller.state(), State::notRegistered);
    }
}

// isChanging refuses an overlapping change, and every change of it is announced.
TEST(PrivilegedHelperControllerTests, OverlappingChangesAreRefused) {
    testing::TempDir dir;
    ControllerHarness harness(dir.path(), Status::enabled);
    PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                          harness.environment());
    std::vector<bool> changing;
    // The handler runs on the disabling thread while this thread reads the vector at the end, so
    // both sides take the lock.
    std::mutex seen;
    controller.setChangeHandler([&] {
        std::lock_guard lock(seen);
        changing.push_back(controller.isChanging());
    });
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // Holds the disabling thread inside unregister so the change stays in progress while this
    // thread tries others.
    harness.registration->setUnregisterHook([&] {
        entered.set_value();
        released.wait();
    });
    std::thread disabling([&] { controller.disable(); });
    entered.get_future().wait();
    EXPECT_TRUE(controller.isChanging());
    // An overlapping change is refused with the same "unavailable" error an unusable helper gets.
    EXPECT_EQ(outcomeOf([&] { controller.enable(); }), "unavailable");
    EXPECT_EQ(outcomeOf([&] { controller.disable(); }), "unavailable");
    release.set_value();
    disabling.join();
    EXPECT_FALSE(controller.isChanging());
    EXPECT_EQ(controller.state(), State::notRegistered);
    std::lock_guard lock(seen);
    // Exactly three announcements are expected, and only the first sees the change in progress.
    EXPECT_EQ(changing, (std::vector<bool>{true, false, false}));
}

// A status the service manager did not give (it failed, or said something it never says) is not
// known: the window never offers it as "not registered", and a change never skips a step for it.
TEST(NothingWhereNothingWasRead, HelperStatusTheManagerDidNotGiveIsNotKnown) {
    struct Case {
        const char* script;
        Status expected;
    };
    // A known status word on standard output with exit 0 gives that status. A failing exit, even
    // after a valid word, or an unrecognized word gives notKnown.
    const Case cases[] = {
        {"echo enabled\n", Status::enabled},
        {"echo notFound\n", Status::notFound},
        {"echo 'cannot read the records' >&2\nexit 1\n", Status::notKnown},
        {"echo enabled\nexit 74\n", Status::notKnown},
        {"echo maybe\n", Status::notKnown},
    };
    for (const auto& c : cases) {
        testing::TempDir contents{"corvane-contents"};
        contents.makeDirectory("Library/HelperTools");
        // Mode 0755 makes the script executable, because it is run as the service manager.
        contents.writeFile("Library/HelperTools/CorvaneServiceManager", std::string("#!/bin/sh\n") + c.script, 0755);
        // Points the application's contents lookup at the temporary folder, so the system
        // registration runs this script.
        AppBundle::setContentsPathOverride(contents.path());
        // The status is saved first and checked only after the override is reset.
        const Status status = systemPrivilegedServiceRegistration(PrivilegedHelperIdentity::plist)->status();
        AppBundle::setContentsPathOverride("");
        EXPECT_EQ(status, c.expected) << c.script;
    }

    testing::TempDir dir;
    {
        // Told as not known, and leaving it is tried for real.
        ControllerHarness harness(dir.path(), Status::notKnown);
        harness.defaults->set(PrivilegedHelperController::revisionKey, "rev");
        PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                              harness.environment());
        EXPECT_EQ(controller.state(), State::notKnown);
        // An unknown status is not taken to mean not registered: unregister really runs once, and
        // the stored revision is cleared.
        EXPECT_EQ(outcomeOf([&] { controller.disable(); }), "");
        EXPECT_EQ(harness.registration->unregisterCalls(), 1);
        EXPECT_FALSE(harness.stored());
    }
    {
        // Enabling replaces what may be there: a refused removal stops it, told.
        ControllerHarness harness(dir.path(), Status::notKnown);
        // Enabling from an unknown status starts by removing whatever may be registered; only the
        // first removal is refused.
        harness.registration->scriptUnregister({"refused", Status::notKnown});
        PrivilegedHelperController controller(harness.registration, std::string("rev"), harness.defaults,
                                              harness.environment());
        EXPECT_EQ(outcomeOf([&] { controller.enable(); }), "refused");
        // No registration is tried after the refused removal.
        EXPECT_EQ(harness.registration->registerCalls(), 0);
        EXPECT_FALSE(harness.stored());
        EXPECT_EQ(outcomeOf([&] { controller.enable(); }), "");
        // The second enable removes again (two in all) and then registers once, storing the
        // revision.
        EXPECT_EQ(harness.registration->unregisterCalls(), 2);
        EXPECT_EQ(harness.registration->registerCalls(), 1);
        EXPECT_EQ(harness.stored(), "rev");
    }
}

}  // namespace privilegedHelperControllerTests
}  // namespace
}  // namespace corvane
