#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/CodeSignatureAssessment.h"
#include "Corvane/Privacy/ProtectionStatus.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Date.h"
#include "Support/Eventually.h"
#include "Support/FakeTool.h"
#include "Support/FolderTree.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/ThreadState.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace commandRunnerTests {

std::vector<std::string> outputFolderEntries() {
    std::vector<std::string> names;
    const std::string folder = commandOutputDirectory();
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(directory);
    return names;
}

struct ScriptCase {
    const char* name;
    const char* script;
    double timeout;
    CommandResult expected;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class CommandRunnerOutcome : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(CommandRunnerOutcome, ReportsStatusAndTexts) {
    const ScriptCase& c = GetParam();
    EXPECT_EQ(runCommand("/bin/sh", {"-c", c.script}, c.timeout), c.expected);
    EXPECT_TRUE(outputFolderEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CommandRunnerOutcome,
    ::testing::Values(
        ScriptCase{"ExitStatusIsNotAFailure", "printf out; printf err >&2; exit 3", 5, {3, "out", "err"}},
        // A signal is carried apart from an exit status, which the same number may also be.
        ScriptCase{"SignalIsCarriedBesideItsNumber", "printf partial; kill -9 $$", 5, {9, "partial", "", 9}},
        ScriptCase{"ExitStatusNineIsNoSignal", "exit 9", 5, {9, "", "", 0}},
        ScriptCase{"NonUTF8OutputIsEmpty", "printf 'a\\377b'; printf 'fine' >&2", 5, {0, "", "fine"}},
        ScriptCase{"EncodedSurrogateIsNotUTF8", "printf '\\355\\240\\200'", 5, {0, "", ""}},
        ScriptCase{"TimeOutWithEmptyErrorIsOnlyTheSentence", "exec sleep 30", 0.2,
                   {-2, "", "Tempo massimo superato per /bin/sh."}},
        // The lines must be out before the limit: 2 s leaves room for a loaded machine.
        ScriptCase{"TimeOutAfterLineFeedAddsNoSecondOne", "echo so-far; echo warn >&2; exec sleep 30", 2,
                   {-2, "so-far\n", "warn\nTempo massimo superato per /bin/sh."}},
        ScriptCase{"ArgumentZeroIsTheExecutablePath", "printf '%s|' \"$0\"", 5, {0, "/bin/sh|", ""}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

TEST(CommandRunner, ArgumentsReachTheChildWithoutAShell) {
    const CommandResult result =
        runCommand("/bin/sh", {"-c", "printf '%s|' \"$@\"", "zero", "a b", "$HOME", "", "'q'"}, 5);
    EXPECT_EQ(result, (CommandResult{0, "a b|$HOME||'q'|", ""}));
}

TEST(CommandRunner, ChildIgnoringTerminationIsKilledAfterTheGrace) {
    const double start = systemUptime();
    const CommandResult result =
        runCommand("/bin/sh", {"-c", "echo $$; printf x >&2; trap '' TERM; exec sleep 300"}, 1.0);
    const double elapsed = systemUptime() - start;

    EXPECT_EQ(result.status, kCommandTimedOut);
    EXPECT_EQ(result.error, "x\nTempo massimo superato per /bin/sh.");
    // The deadline, then 300 ms of ignored SIGTERM before SIGKILL; the upper bound only has to
    // stay below the child's five minutes, which no load comes near.
    EXPECT_GE(elapsed, 1.3);
    EXPECT_LT(elapsed, 150.0);
    const pid_t pid = std::stoi(result.output);
    EXPECT_NE(::kill(pid, 0), 0) << "the child must be gone (killed and reaped)";
}

TEST(CommandRunner, StopRequestEndsARunningChildPromptly) {
    testing::TempDir dir;
    std::stop_source source;
    double stopped = 0;
    std::thread stopper([&] {
        // The child marks that its output is written; only then comes the stop.
        EXPECT_TRUE(testing::eventually([&] { return ::access((dir / "printed").c_str(), F_OK) == 0; }));
        stopped = systemUptime();
        source.request_stop();
    });
    const CommandResult result = runCommand(
        "/bin/sh", {"-c", "printf started; touch " + testing::shellQuoted(dir / "printed") + "; exec sleep 300"}, 600,
        source.get_token());
    const double elapsed = systemUptime() - stopped;
    stopper.join();

    EXPECT_EQ(result, (CommandResult{kCommandCancelled, "started", ""}));
    // Ended by the stop, not by the child's own five minutes, which no load comes near.
    EXPECT_LT(elapsed, 150.0);
}

TEST(CommandRunner, AlreadyStoppedCallLaunchesNothing) {
    testing::TempDir dir;
    std::stop_source source;
    source.request_stop();
    const CommandResult result =
        runCommand("/bin/sh", {"-c", "touch " + dir / "ran"}, 5, source.get_token());
    EXPECT_EQ(result, (CommandResult{kCommandCancelled, "", ""}));
    struct stat st {};
    EXPECT_NE(::stat((dir / "ran").c_str(), &st), 0);
}

TEST(CommandRunner, MissingExecutableFailsToLaunchAndLeavesNoFile) {
    const CommandResult result = runCommand("/nonexistent/corvane-tool", {"x"}, 5);
    EXPECT_EQ(result.status, kCommandLaunchFailed);
    EXPECT_EQ(result.launchError, ENOENT) << "not started: the system's reason travels with the run";
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(outputFolderEntries().empty());
}

TEST(CommandRunner, OutputFilesArePrivate) {
    const std::string folder = commandOutputDirectory();
    ASSERT_FALSE(folder.empty());
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    const CommandResult result =
        runCommand("/bin/sh", {"-c", "stat -L -c '%a %n' /proc/$$/fd/1 /proc/$$/fd/2 | sed 's|/proc.*||'"}, 5);
    EXPECT_EQ(result.output, "600 \n600 \n");
}

TEST(CommandRunner, LargeOutputIsReadWhole) {
    const CommandResult result = runCommand("/bin/sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' a"}, 10);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(3000000, 'a'));
}

TEST(CommandRunner, VanishedOutputFolderIsMadeAgain) {
    const std::string first = commandOutputDirectory();
    ASSERT_EQ(::rmdir(first.c_str()), 0);
    const CommandResult result = runCommand("/bin/sh", {"-c", "printf ok"}, 5);
    EXPECT_EQ(result, (CommandResult{0, "ok", ""}));
    EXPECT_NE(commandOutputDirectory(), "");
}

// A process killed while its tool runs (the tool says it started, then waits): what it ran leaves
// no output file in the command folder, whatever the tool printed by then.
TEST(CommandRunner, AProcessKilledWhileItsToolRunsLeavesNoOutputFile) {
    testing::TempDir temporary("corvane-killed-command");
    const std::string started = temporary / "started";
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        // The tool prints, tells its own process id and waits until it is ended.
        (void)runCommand("/bin/sh", {"-c", "echo private output; echo private error >&2; echo $$ > \"$0\"; exec sleep 100000",
                                     started},
                         1e6);
        ::_exit(0);
    }
    // Opens once the tool has opened it to write: its output is written by then.
    std::FILE* fifo = std::fopen(started.c_str(), "r");
    ASSERT_NE(fifo, nullptr);
    int tool = 0;
    ASSERT_EQ(std::fscanf(fifo, "%d", &tool), 1);
    std::fclose(fifo);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary.path())) {
        if (entry.is_regular_file()) left.push_back(entry.path().string());
    }
    // The tool is no child of this process: it is ended by its id, read from the FIFO above.
    ::kill(tool, SIGKILL);
    EXPECT_EQ(left, std::vector<std::string>{});
}

// The names of the runner's output folders in `folder`.
std::vector<std::string> commandFoldersIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("corvane-commands-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A process killed while its tool runs leaves its output folder; the next start removes it, and
// nothing else: not a folder a living process holds, nor another user's, nor one of another
// name or mode, nor what a link of that name points to.
TEST(CommandRunner, AFolderOfAKilledRunIsRemovedByTheNextStartAndNothingElse) {
    testing::TempDir temporary("corvane-killed-folder");
    const std::string started = temporary / "started";
    ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        (void)runCommand("/bin/sh", {"-c", "echo $$ > \"$0\"; exec sleep 100000", started}, 1e6);
        ::_exit(0);
    }
    std::FILE* fifo = std::fopen(started.c_str(), "r");
    ASSERT_NE(fifo, nullptr);
    int tool = 0;
    ASSERT_EQ(std::fscanf(fifo, "%d", &tool), 1);
    std::fclose(fifo);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::kill(tool, SIGKILL);  // no child of this process: ended by its id
    const std::vector<std::string> killed = commandFoldersIn(temporary.path());
    ASSERT_EQ(killed.size(), 1U) << "the killed run made its folder in its temporary folder";

    // What must stay.
    const std::string held = temporary.makeDirectory("corvane-commands-held00");
    ASSERT_EQ(::chmod(held.c_str(), 0700), 0);
    const int heldLock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(heldLock, 0);
    ASSERT_EQ(::flock(heldLock, LOCK_EX), 0);
    const std::string open = temporary.makeDirectory("corvane-commands-open00");
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::string longer = temporary.makeDirectory("corvane-commands-longer00");
    ASSERT_EQ(::chmod(longer.c_str(), 0700), 0);
    const std::string target = temporary.makeDirectory("target");
    ASSERT_EQ(::chmod(target.c_str(), 0700), 0);
    temporary.writeFile("target/kept", "kept");
    ASSERT_EQ(::symlink(target.c_str(), (temporary / "corvane-commands-link00").c_str()), 0);
    std::vector<std::string> expected = {"corvane-commands-held00", "corvane-commands-link00", "corvane-commands-longer00",
                                         "corvane-commands-open00"};
    if (::geteuid() == 0) {
        const std::string others = temporary.makeDirectory("corvane-commands-other0");
        ASSERT_EQ(::chmod(others.c_str(), 0700), 0);
        ASSERT_EQ(::chown(others.c_str(), 4242, 4242), 0);
        expected.push_back("corvane-commands-other0");
        std::sort(expected.begin(), expected.end());
    }

    EXPECT_EQ(removeAbandonedCommandFolders(temporary.path()), 1U);
    EXPECT_EQ(commandFoldersIn(temporary.path()), expected);
    EXPECT_EQ(testing::describePath(temporary / "target/kept"), "file:kept");
    ::close(heldLock);
}

// The next start's first command sweeps by itself: a process that runs a command after the kill
// leaves no folder of the killed run behind.
TEST(CommandRunner, TheFirstCommandOfTheNextStartRemovesAKilledRunsFolder) {
    testing::TempDir temporary("corvane-next-start");
    const std::string killedFolder = temporary.makeDirectory("corvane-commands-killed");
    ASSERT_EQ(::chmod(killedFolder.c_str(), 0700), 0);
    temporary.writeFile("corvane-commands-killed/corvane-left.out", "private output");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
        const std::string before = commandOutputDirectory();
        (void)runCommand("/bin/true", {}, 10);
        ::_exit(before.rfind(temporary.path(), 0) == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child made its folder in its own temporary folder";
    EXPECT_FALSE(testing::exists(temporary / "corvane-commands-killed"));
}

// ---- The actor's operation slot ----

TEST(DiskScannerOperations, RunOneAtATimeAndStateStaysReadable) {
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<bool> release{false};
    DiskScanner scanner(DiskScanner::Dependencies{
        [&](const std::string&, const std::vector<std::string>&, double, std::stop_token) {
            const int now = ++running;
            int seen = mostAtOnce.load();
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            // Held until the test has read the state; then a little work, so that runs that
            // were not kept apart would overlap.
            EXPECT_TRUE(testing::eventually([&] { return release.load(); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --running;
            return CommandResult{0, "done", ""};
        },
        "/home/someone"});

    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] { EXPECT_EQ(scanner.runCommand("/bin/true", {}, 1).output, "done"); });
    }
    EXPECT_TRUE(testing::eventually([&] { return running > 0; }));
    // Read on another thread while an operation is held: a read that waited for the operation
    // would never come back before the release.
    std::atomic<bool> read{false};
    std::thread reader([&] {
        (void)scanner.stateSnapshot();
        read = true;
    });
    EXPECT_TRUE(testing::eventually([&] { return read.load(); })) << "reading state must not wait for the running operation";
    release = true;
    reader.join();
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(mostAtOnce.load(), 1);
}

TEST(DiskScannerOperations, StopWhileWaitingForTheSlotReturnsCancelledWithoutRunning) {
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    DiskScanner scanner(DiskScanner::Dependencies{
        [&](const std::string&, const std::vector<std::string>&, double, std::stop_token) {
            ++calls;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return CommandResult{};
        },
        "/home/someone"});
    std::thread holder([&] { scanner.runCommand("/bin/true", {}, 1); });
    EXPECT_TRUE(testing::eventually([&] { return calls > 0; }));

    // The stop comes once the second caller sleeps, waiting for the slot.
    std::stop_source source;
    const pid_t waiter = testing::currentThreadID();
    std::thread stopper([&] {
        EXPECT_TRUE(testing::eventually([&] { return testing::threadIsAsleep(waiter); }));
        source.request_stop();
    });
    const CommandResult waited = scanner.runCommand("/bin/true", {}, 1, source.get_token());
    stopper.join();
    EXPECT_EQ(waited, (CommandResult{kCommandCancelled, "", ""}));
    EXPECT_EQ(calls.load(), 1);
    release = true;
    holder.join();
}

// ---- The privacy readings beside the operations ----

// A scanner whose Wi-Fi listing and tccutil runs wait at a gate the test opens; any other run
// (an operation's tool) waits at the same gate. Counts what runs at once.
struct GatedPrivacyTools {
    std::atomic<bool> open{false};
    std::atomic<int> listings{0};
    std::atomic<int> resets{0};
    std::atomic<int> others{0};
    std::atomic<bool> overlapped{false};  // a reset ran while a listing did, or the reverse
    std::atomic<int> listingsNow{0};
    std::atomic<int> resetsNow{0};

    DiskScanner::Dependencies dependencies() {
        return DiskScanner::Dependencies{
            [this](const std::string&, const std::vector<std::string>& arguments, double, std::stop_token) {
                const std::string verb = arguments.empty() ? "" : arguments.front();
                if (verb == "-listallhardwareports") return CommandResult{0, "Hardware Port: Wi-Fi\nDevice: en0\n", ""};
                std::atomic<int>& now = verb == "reset" ? resetsNow : listingsNow;
                ++(verb == "reset" ? resets : verb == "-listpreferredwirelessnetworks" ? listings : others);
                ++now;
                if (resetsNow > 0 && listingsNow > 0) overlapped = true;
                EXPECT_TRUE(testing::eventually([&] { return open.load(); }));
                --now;
                return CommandResult{0, "Preferred networks on en0:\n\tCasa\n", ""};
            },
            "/home/someone"};
    }
};

TEST(DiskScannerOperations, ThePrivacyReadingsRunWhileAnotherOperationHoldsTheSlot) {
    GatedPrivacyTools tools;
    DiskScanner scanner(tools.dependencies());
    std::thread holder([&] { scanner.runCommand("/bin/true", {}, 5); });
    EXPECT_TRUE(testing::eventually([&] { return tools.others > 0; }));

    std::vector<WiFiPrivacyEntry> networks;
    std::thread reader([&] { networks = scanner.preferredWiFiNetworks().networks; });
    // The listing starts while the slot is held; opening the gate lets both end.
    EXPECT_TRUE(testing::eventually([&] { return tools.listings > 0; })) << "the reading waited for the operation";
    tools.open = true;
    reader.join();
    holder.join();
    ASSERT_EQ(networks.size(), 1U);
    EXPECT_EQ(networks[0].name, "Casa");
}

TEST(DiskScannerOperations, APrivacyChangeAndTheReadingsNeverOverlap) {
    const AppPermissionItem camera{"com.example.app", "kTCCServiceCamera", 2, std::nullopt};
    for (const bool readingFirst : {true, false}) {
        SCOPED_TRACE(readingFirst ? "a reading under way, then a change" : "a change under way, then a reading");
        GatedPrivacyTools tools;
        DiskScanner scanner(tools.dependencies());
        std::thread reading;
        std::thread change;
        std::atomic<pid_t> waiter{0};
        const auto startReading = [&] {
            reading = std::thread([&] {
                waiter = testing::currentThreadID();
                (void)scanner.preferredWiFiNetworks();
            });
        };
        const auto startChange = [&] {
            change = std::thread([&] {
                waiter = testing::currentThreadID();
                EXPECT_EQ(scanner.revokeAppPermissions({camera}), 1);
            });
        };
        if (readingFirst) {
            startReading();
        } else {
            startChange();
        }
        EXPECT_TRUE(testing::eventually([&] { return (readingFirst ? tools.listings : tools.resets) > 0; }));
        waiter = 0;
        if (readingFirst) {
            startChange();
        } else {
            startReading();
        }
        // The second one sleeps before its tool: it waits for the first to end.
        EXPECT_TRUE(testing::eventually([&] { return waiter != 0 && testing::threadIsAsleep(waiter); }));
        EXPECT_EQ((readingFirst ? tools.resets : tools.listings).load(), 0);
        tools.open = true;
        reading.join();
        change.join();
        EXPECT_EQ(tools.resets.load(), 1);
        EXPECT_EQ(tools.listings.load(), 1);
        EXPECT_FALSE(tools.overlapped.load());
    }
}

// ---- The integrity check beside the operations ----

TEST(DiskScannerOperations, TheIntegrityCheckAssessesSignaturesBesideAnOperationAndReadsOnlyInsideTheSlot) {
    // Both tools exist (so Gatekeeper is asked through the runner); the runner tells the calls
    // apart by their arguments. In a Mac root: a Linux host has no Gatekeeper to ask.
    testing::TempDir mac("corvane-slot-mac");
    const testing::ScopedMacRoot root(mac.path());
    ScopedToolOverrides tools(
        {{CodeSignatureAssessment::kToolPath, "/bin/true"}, {ProtectionStatus::kToolPath, "/bin/true"}});
    std::atomic<bool> release{false};
    std::atomic<int> held{0};
    std::atomic<int> verifications{0};
    std::atomic<int> statusReads{0};
    std::atomic<bool> readWhileHeld{false};
    DiskScanner scanner(DiskScanner::Dependencies{
        [&](const std::string&, const std::vector<std::string>& arguments, double, std::stop_token) {
            if (arguments.empty()) {  // the operation holding the slot
                ++held;
                EXPECT_TRUE(testing::eventually([&] { return release.load(); }));
                return CommandResult{0, "", ""};
            }
            if (arguments.front() == "--status") {
                if (!release) readWhileHeld = true;
                ++statusReads;
                return CommandResult{0, "assessments enabled\n", ""};
            }
            ++verifications;  // codesign --verify: a valid signature
            return CommandResult{0, "", ""};
        },
        "/home/someone"});
    std::thread holder([&] { scanner.runCommand("/bin/true", {}, 5); });
    ASSERT_TRUE(testing::eventually([&] { return held > 0; }));

    ApplicationItem application;
    application.path = "/Applications/Example.app";
    application.name = "Example";
    ProtectionReport report;
    std::atomic<pid_t> checker{0};
    std::thread check([&] {
        checker = testing::currentThreadID();
        report = scanner.inspectProtection({application}, {});
    });
    EXPECT_TRUE(testing::eventually([&] { return verifications > 0; })) << "the signatures waited for the operation";
    // The Gatekeeper reading (and the persistence pass with it) waits for the slot.
    EXPECT_TRUE(testing::eventually([&] { return checker != 0 && testing::threadIsAsleep(checker); }));
    EXPECT_EQ(statusReads.load(), 0);
    release = true;
    check.join();
    holder.join();
    EXPECT_EQ(statusReads.load(), 1);
    EXPECT_FALSE(readWhileHeld.load());
    EXPECT_EQ(verifications.load(), 1);
    EXPECT_TRUE(report.applicationIntegrityItems.empty());
}

}  // namespace commandRunnerTests
}  // namespace
}  // namespace corvane
