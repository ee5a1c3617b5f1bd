// Memory freeing, the network quality test and the maintenance tasks with fake tools: the
// administrator prompt receives the command unchanged, a dismissed prompt is a cancellation,
// and every tool outcome turns into its text (the host's: the tests run on it, so the texts speak
// of the system, not of macOS).

#include <gtest/gtest.h>

#include <cerrno>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/L10n.h"
#include "Support/AdministratorAnswers.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {

using testing::FakeOsascript;
using testing::FakeTool;
using testing::TempDir;

struct MaintenanceBench {
    TempDir folder;
    // Its fake tools are taken as root's own programs.
    testing::TrustedToolFolders trusted{{folder.path()}};
    // Fake prompt in its own sandbox folder; tests read what reached it through commands() and
    // scripts(), and setCancelling(true) makes it answer as a dismissed prompt.
    FakeOsascript osascript{folder / "osascript-fake", folder.makeDirectory("sandbox")};
    // The overrides map starts with the prompt's own entries, so every ScopedToolOverrides built
    // from it sends administrator steps to the fake.
    std::map<std::string, std::string> tools{osascript.toolOverrides()};

    // Italian is forced so the expected messages below can be compared word for word.
    MaintenanceBench() { L10n::setPreferredLanguagesOverride({"it"}); }

    // A fake tool under its Mac path.
    FakeTool& tool(const std::string& macPath, const std::string& body, const std::string& folderName = "bin") {
        // Each fake goes into folderName under the bench folder, so a test can place a tool in an
        // unusual directory, as the quoting test does.
        folder.makeDirectory(folderName);
        // The fake is named after the last part of the Mac path. It is held in a unique_ptr, so
        // the reference returned below stays valid when later calls grow the vector.
        fakes.push_back(std::make_unique<FakeTool>(folder / folderName, PathName(macPath), body));
        // Maps the Mac path to the fake's real path; a second call for the same Mac path replaces
        // the entry. A ScopedToolOverrides sees the change only if it is built after this call.
        tools[macPath] = fakes.back()->path();
        return *fakes.back();
    }
    // Takes the text after the last '/': "/usr/sbin/diskutil" gives "diskutil". With no '/', rfind
    // gives npos, npos + 1 wraps to 0, and the whole string is returned.
    static std::string PathName(const std::string& macPath) { return macPath.substr(macPath.rfind('/') + 1); }

    // Owns every fake made by tool(); declared last because only tool() uses it, never a member
    // initialiser.
    std::vector<std::unique_ptr<FakeTool>> fakes;
};

TEST(DeviceMaintenance, FreeMemoryPassesTheCommandUnchangedThroughThePrompt) {
    MaintenanceBench bench;
    // A tool path with a double quote, a backslash and a space reaches the shell as written.
    FakeTool& purge = bench.tool(DeviceMaintenance::kPurgePath, "exit 0", "we\"ird \\dir");
    // Built after the tool is added so the override covers purge as well as the prompt.
    ScopedToolOverrides overrides(bench.tools);
    DeviceMaintenance().freeMemory();
    // Exactly one command reached the prompt: freeMemory asks once.
    ASSERT_EQ(bench.osascript.commands().size(), 1u);
    // The command must be the quoted path and nothing else, proving the prompt got it unchanged.
    EXPECT_EQ(bench.osascript.commands()[0], AdministratorPrompt::shellQuoted(purge.path()));
    EXPECT_EQ(purge.calls().size(), 1u);
}

// A failing purge is reported as an error in the memory domain; a dismissed prompt is reported as
// a Cocoa cancellation instead.
TEST(DeviceMaintenance, FreeMemoryOutcomes) {
    MaintenanceBench bench;
    // The purge writes its reason on standard error and exits 3, so its own status is visible only
    // inside the prompt's report.
    bench.tool(DeviceMaintenance::kPurgePath, "echo 'cannot purge' >&2; exit 3");
    ScopedToolOverrides overrides(bench.tools);
    try {
        DeviceMaintenance().freeMemory();
        FAIL() << "a failed purge is an error";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), DeviceMaintenance::kMemoryErrorDomain);
        // Code 1 is the prompt's exit status, not purge's 3; the 3 survives only in the text
        // checked below.
        EXPECT_EQ(error.code(), 1) << "osascript's own status";
        // The status, then the tool's own reason as the prompt reported it.
        EXPECT_TRUE(error.description().starts_with(
            "Il sistema non ha completato la liberazione della memoria inattiva. Codice di errore: 1. Lo strumento ha "
            "risposto: «"))
            << error.description();
        EXPECT_TRUE(error.description().ends_with("execution error: cannot purge (3)».")) << error.description();
    }
    // The same bench is reused; only the prompt's answer changes, so the purge itself is
    // unchanged.
    bench.osascript.setCancelling(true);
    try {
        DeviceMaintenance().freeMemory();
        FAIL() << "a dismissed prompt is a cancellation";
    } catch (const Error& error) {
        // A cancellation is identified by the Cocoa domain and userCancelled, not by the memory
        // error domain.
        EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::userCancelled));
    }
}

TEST(DeviceMaintenance, AbsentToolIsALaunchFailureWithoutAPrompt) {
    MaintenanceBench bench;
    // The three overrides point at files that do not exist, so every launch fails before any
    // process starts.
    bench.tools[DeviceMaintenance::kPurgePath] = bench.folder / "no-such-purge";
    bench.tools[DeviceMaintenance::kMdutilPath] = bench.folder / "no-such-mdutil";
    bench.tools[DeviceMaintenance::kLsregisterPath] = bench.folder / "no-such-lsregister";
    ScopedToolOverrides overrides(bench.tools);
    try {
        DeviceMaintenance().freeMemory();
        FAIL();
    } catch (const Error& error) {
        // freeMemory reports a launch failure rather than a prompt error, because the tool is
        // checked before the prompt is used.
        EXPECT_EQ(error.code(), kCommandLaunchFailed);
    }
    const MaintenanceResult spotlight = DeviceMaintenance().runMaintenance(MaintenanceTaskID::spotlight);
    EXPECT_FALSE(spotlight.succeeded);
    EXPECT_EQ(spotlight.outcome, StatusOutcome::failed);
    // Spotlight's message opens with the generic system wording, while Launch Services below has
    // its own opening sentence; both share the same not-found reason.
    EXPECT_EQ(spotlight.message, "Il sistema non ha completato il comando. Il comando non è stato avviato: lo "
                                 "strumento non si trova su questo sistema.");
    const MaintenanceResult launchServices = DeviceMaintenance().runMaintenance(MaintenanceTaskID::launchServices);
    EXPECT_EQ(launchServices.outcome, StatusOutcome::failed);
    EXPECT_EQ(launchServices.message, "macOS non ha completato la registrazione delle app. Il comando non è stato "
                                      "avviato: lo strumento non si trova su questo sistema.");
    // No script reached the prompt at all, which would have meant asking for a password.
    EXPECT_TRUE(bench.osascript.scripts().empty()) << "no password asked for a tool that is not there";
}

TEST(DeviceMaintenance, PeriodicMaintenanceThroughTheFallbackAndItsTexts) {
    MaintenanceBench bench;
    // With both periodic and launchctl missing, the daily task has neither its direct tool nor its
    // fallback.
    bench.tools[DeviceMaintenance::kPeriodicPath] = bench.folder / "no-periodic";
    bench.tools[DeviceMaintenance::kLaunchctlPath] = bench.folder / "no-launchctl";
    {
        // Scoped to this block so the override is dropped before periodic is added; the later
        // ScopedToolOverrides then sees the new entry.
        ScopedToolOverrides overrides(bench.tools);
        const MaintenanceResult missing = DeviceMaintenance().runMaintenance(MaintenanceTaskID::dailyScripts);
        EXPECT_FALSE(missing.succeeded);
        // The message lists launchctl and the three daemon plists the fallback needs, all of them
        // absent here.
        EXPECT_EQ(missing.message,
                  "Errore: questo sistema non espone i servizi di manutenzione richiesti (/bin/launchctl, "
                  "/System/Library/LaunchDaemons/com.apple.newsyslog.plist, "
                  "/System/Library/LaunchDaemons/com.apple.tmp_cleaner.plist, "
                  "/System/Library/LaunchDaemons/com.apple.systemstats.daily.plist).");
        EXPECT_TRUE(bench.osascript.scripts().empty());
    }
    // Added after the block, so only the second half of the test has a periodic to run.
    FakeTool& periodic = bench.tool(DeviceMaintenance::kPeriodicPath, "exit 0");
    ScopedToolOverrides overrides(bench.tools);
    const MaintenanceResult done = DeviceMaintenance().runMaintenance(MaintenanceTaskID::dailyScripts);
    EXPECT_TRUE(done.succeeded);
    // One run carrying all three periods as arguments, not three separate runs.
    EXPECT_EQ(periodic.calls(), (std::vector<std::vector<std::string>>{{"daily", "weekly", "monthly"}}));
    bench.osascript.setCancelling(true);
    // With the prompt dismissed, the daily task returns its cancellation text instead of throwing.
    EXPECT_EQ(DeviceMaintenance().runMaintenance(MaintenanceTaskID::dailyScripts).message,
              "Autorizzazione amministratore annullata: la manutenzione non è stata eseguita.");
}

// Each run says what happened as data: a refused administrator step is refused (nothing ran and
// no password was asked), a declined prompt cancelled, a tool that failed failed, a second step
// that failed after the first one worked partial.
TEST(DeviceMaintenance, EachRunReportsItsOutcome) {
    MaintenanceBench bench;
    // A periodic in a folder anyone may change, outside the folders the bench trusts: refused.
    TempDir untrusted;
    // A world-writable folder (0777) outside the trusted folders; the periodic inside it is
    // expected to be refused.
    ASSERT_EQ(::chmod(untrusted.path().c_str(), 0777), 0);
    // Built directly rather than through bench.tool, so it does not land in the trusted folder.
    FakeTool periodic(untrusted.path(), "periodic", "exit 0");
    bench.tools[DeviceMaintenance::kPeriodicPath] = periodic.path();
    // dscacheutil succeeds, so the DNS cache task is done.
    bench.tool("/usr/bin/dscacheutil", "exit 0");
    // diskutil exits 2, so the disk check fails.
    bench.tool("/usr/sbin/diskutil", "exit 2");
    bench.tool(DeviceMaintenance::kMdutilPath, "exit 0");
    // lsregister succeeds except when its first argument is -gc, which exits 3. The step that
    // works and the -gc step that fails give the partial outcome in the table.
    bench.tool(DeviceMaintenance::kLsregisterPath, "case \"$1\" in -gc) exit 3;; *) exit 0;; esac");
    ScopedToolOverrides overrides(bench.tools);
    // One object serves every run below, so each outcome depends only on the task and the tools,
    // not on earlier runs.
    const DeviceMaintenance maintenance;

    const MaintenanceResult refused = maintenance.runMaintenance(MaintenanceTaskID::dailyScripts);
    EXPECT_EQ(refused.outcome, StatusOutcome::refused) << refused.message;
    EXPECT_FALSE(refused.succeeded);
    // The refusal text explains the program was not run as administrator.
    EXPECT_NE(refused.message.find("come amministratore"), std::string::npos) << refused.message;
    // A refused program is stopped before any prompt: nothing reached the fake.
    EXPECT_TRUE(bench.osascript.scripts().empty()) << "nothing was asked or run for a refused program";
    EXPECT_TRUE(periodic.calls().empty());

    struct Row {
        MaintenanceTaskID task;
        StatusOutcome outcome;
    };
    // Expected outcome per task, following the tools set up above.
    const Row rows[] = {
        {MaintenanceTaskID::dnsCache, StatusOutcome::done},
        {MaintenanceTaskID::verifyDisk, StatusOutcome::failed},
        {MaintenanceTaskID::launchServices, StatusOutcome::partial},
        {MaintenanceTaskID::spotlight, StatusOutcome::done},
    };
    for (const Row& row : rows) {
        const MaintenanceResult result = maintenance.runMaintenance(row.task);
        EXPECT_EQ(result.outcome, row.outcome) << DeviceMaintenance::title(row.task) << ": " << result.message;
        // Only done counts as success; partial and failed both leave succeeded false.
        EXPECT_EQ(result.succeeded, row.outcome == StatusOutcome::done) << DeviceMaintenance::title(row.task);
    }
    bench.osascript.setCancelling(true);
    // Spotlight goes through the prompt, so dismissing it makes the run cancelled rather than
    // failed.
    const MaintenanceResult declined = maintenance.runMaintenance(MaintenanceTaskID::spotlight);
    EXPECT_EQ(declined.outcome, StatusOutcome::cancelled) << declined.message;
}

// Every kind of prompt answer, each told as what it was: by the error memory freeing throws and
// by the outcome of the administrator tasks (a time-out is a failure, not a cancel; words of a
// cancel in a failing command's message are a failure).
TEST(DeviceMaintenance, PromptAnswersBecomeTheirOutcomes) {
    MaintenanceBench bench;
    // Each task's tool exists and succeeds, so the prompt's answer alone decides the outcome.
    bench.tool(DeviceMaintenance::kPurgePath, "exit 0");
    bench.tool(DeviceMaintenance::kMdutilPath, "exit 0");
    bench.tool(DeviceMaintenance::kPeriodicPath, "exit 0");
    ScopedToolOverrides overrides(bench.tools);
    // Every canned prompt answer from the support list is tried in turn.
    for (const testing::AdministratorAnswer& answer : testing::administratorAnswers()) {
        SCOPED_TRACE(answer.name);
        std::vector<std::string> asked;
        // The runner passed in replaces process launching: it records the executable and returns
        // the canned answer. asked is declared inside the loop, so it restarts for each answer.
        const DeviceMaintenance maintenance(
            [&](const std::string& executable, const std::vector<std::string>&, double, std::stop_token) {
                asked.push_back(executable);
                return answer.answer;
            });
        // thrownError captures the exception so its outcome and type can be checked below.
        const std::shared_ptr<const Error> error = testing::thrownError([&] { maintenance.freeMemory(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(AdministratorPrompt::statusOutcome(*error), answer.outcome) << error->description();
        // The error is a TimedOut exactly when the answer is a time-out; a time-out therefore
        // stays distinct from a cancel.
        EXPECT_EQ(dynamic_cast<const AdministratorPrompt::TimedOut*>(error.get()) != nullptr, answer.timedOut);
        for (const MaintenanceTaskID task : {MaintenanceTaskID::spotlight, MaintenanceTaskID::dailyScripts}) {
            const MaintenanceResult result = maintenance.runMaintenance(task);
            EXPECT_EQ(result.outcome, answer.outcome) << DeviceMaintenance::title(task) << ": " << result.message;
            // The time-out text appears exactly for time-outs and never for any other answer.
            EXPECT_EQ(result.message == AdministratorPrompt::TimedOut::kMessage, answer.timedOut) << result.message;
        }
        // Three prompts, one for freeMemory and one per task, each sent to the fake prompt's path.
        EXPECT_EQ(asked, std::vector<std::string>(3, bench.osascript.path())) << "each step asked once";
    }
}

// How a tool's run ended, told in the outcome and the text: a time limit that ended it names the
// time, not a bare code; a stop is a stop; a signal or a silent non-zero exit a failure, the
// signal by its number and never as an exit code; a tool that never started says why, never as
// a code.
TEST(DeviceMaintenance, EveryEndOfAToolRunIsToldAsItHappened) {
    // A run killed by signal 9 also carries 9 as its status, so the row below checks that the text
    // names the signal and not a code 9.
    const auto killedBy = [](std::int32_t signal) {
        CommandResult run{signal, "", ""};
        run.signal = signal;
        return run;
    };
    // A launch failure status with the errno in launchError and the system's error text; the text
    // chosen depends on which errno it is.
    const auto notStarted = [](std::int32_t launchError, const char* error) {
        CommandResult run{kCommandLaunchFailed, "", error};
        run.launchError = launchError;
        return run;
    };
    MaintenanceBench bench;
    bench.tool("/usr/bin/dscacheutil", "exit 0");
    bench.tool("/usr/sbin/diskutil", "exit 0");
    ScopedToolOverrides overrides(bench.tools);
    struct Row {
        const char* name;
        CommandResult answer;
        StatusOutcome outcome;
        const char* message;
    };
    // Expected outcome and exact Italian message for each way a verifyDisk run can end.
    const Row rows[] = {
        {"timed out", {kCommandTimedOut, "", ""}, StatusOutcome::failed,
         "Il sistema non ha completato il comando. Il comando non è terminato nel tempo disponibile ed è stato "
         "interrotto: l’operazione potrebbe essere rimasta a metà."},
        {"stopped", {kCommandCancelled, "", ""}, StatusOutcome::stopped,
         "Il sistema non ha completato il comando. Codice di errore: -3."},
        {"killed by a signal", killedBy(9), StatusOutcome::failed,
         "Il sistema non ha completato il comando. Il comando è stato terminato dal segnale 9."},
        {"exit status 9", {9, "", ""}, StatusOutcome::failed,
         "Il sistema non ha completato il comando. Codice di errore: 9."},
        {"not on this host", notStarted(ENOENT, "No such file or directory"), StatusOutcome::failed,
         "Il sistema non ha completato il comando. Il comando non è stato avviato: lo strumento non si trova su "
         "questo sistema."},
        {"not allowed to start", notStarted(EACCES, "Permission denied"), StatusOutcome::failed,
         "Il sistema non ha completato il comando. Il comando non è stato avviato: Il sistema non consente "
         "l’accesso a questo elemento."},
        {"refused before a start", notStarted(0, "Corvane non esegue programmi del Mac esaminato."), StatusOutcome::failed,
         "Il sistema non ha completato il comando. Il comando non è stato avviato: Corvane non esegue programmi del "
         "Mac esaminato."},
        {"non-zero, silent", {1, "", ""}, StatusOutcome::failed,
         "Il sistema non ha completato il comando. Codice di errore: 1."},
        {"done", {0, "", ""}, StatusOutcome::done, "Controlla il disco completato."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The runner hands back the row's canned result; row is captured by reference and outlives
        // the object built here.
        const DeviceMaintenance maintenance(
            [&row](const std::string&, const std::vector<std::string>&, double, std::stop_token) { return row.answer; });
        const MaintenanceResult result = maintenance.runMaintenance(MaintenanceTaskID::verifyDisk);
        EXPECT_EQ(result.outcome, row.outcome);
        EXPECT_EQ(result.message, row.message);
    }
}

TEST(DeviceMaintenance, SimpleTasksAndSpotlight) {
    MaintenanceBench bench;
    FakeTool& dscacheutil = bench.tool("/usr/bin/dscacheutil", "exit 0");
    bench.tool("/usr/sbin/diskutil", "exit 2");
    FakeTool& mdutil = bench.tool(DeviceMaintenance::kMdutilPath, "exit 0");
    ScopedToolOverrides overrides(bench.tools);
    const DeviceMaintenance maintenance;
    // The whole result is compared, so outcome, succeeded and message must all equal what make
    // builds for done.
    EXPECT_EQ(maintenance.runMaintenance(MaintenanceTaskID::dnsCache),
              MaintenanceResult::make(MaintenanceTaskID::dnsCache, StatusOutcome::done, "Svuota cache DNS completato."));
    // dscacheutil was called once, with -flushcache only.
    EXPECT_EQ(dscacheutil.calls(), (std::vector<std::vector<std::string>>{{"-flushcache"}}));
    EXPECT_EQ(maintenance.runMaintenance(MaintenanceTaskID::verifyDisk).message,
              "Il sistema non ha completato il comando. Codice di errore: 2.");
    EXPECT_TRUE(maintenance.runMaintenance(MaintenanceTaskID::spotlight).succeeded);
    // Two mdutil runs, in this order: indexing switched on for /, then the index of / erased.
    EXPECT_EQ(mdutil.calls(), (std::vector<std::vector<std::string>>{{"-i", "on", "/"}, {"-E", "/"}}));
}

TEST(DeviceMaintenance, LaunchServicesUsageTextIsAFailureWithCodeZero) {
    MaintenanceBench bench;
    // The script writes one line to standard output and one to standard error, then ends with
    // status 0, because the last echo succeeds.
    FakeTool& lsregister = bench.tool(DeviceMaintenance::kLsregisterPath,
                                      "echo 'lsregister: unknown option -apps'; echo 'usage: lsregister [OPTIONS]' >&2");
    ScopedToolOverrides overrides(bench.tools);
    const MaintenanceResult result = DeviceMaintenance().runMaintenance(MaintenanceTaskID::launchServices);
    EXPECT_FALSE(result.succeeded);
    // A failure despite status 0; the reason quoted is the standard error line, not the standard
    // output line.
    EXPECT_EQ(result.message, "macOS non ha completato la registrazione delle app. Codice di errore: 0. Lo strumento ha "
                              "risposto: «usage: lsregister [OPTIONS]».");
    // The first step failing stops the task, so lsregister is called only once.
    EXPECT_EQ(lsregister.calls().size(), 1u) << "the clean-up step does not run";
    // The output check works on text alone: a removed-option notice counts as failure, an ordinary
    // report does not.
    EXPECT_TRUE(DeviceMaintenance::launchServicesOutputIndicatesFailure("Option has been REMOVED"));
    EXPECT_FALSE(DeviceMaintenance::launchServicesOutputIndicatesFailure("registered 41 apps"));
}

// A failed tool's own reason stays beside its status: the last line of its standard error that
// says something, made safe to show (controls and direction marks become spaces, bad UTF-8 is
// replaced) and bounded; nothing is added where it said nothing. Decided from the run's status,
// never from the words.
TEST(NothingWhereNothingWasRead, AFailedMaintenanceToolKeepsItsOwnReasonBesideItsStatus) {
    MaintenanceBench bench;
    bench.tool("/usr/sbin/diskutil", "exit 0");
    ScopedToolOverrides overrides(bench.tools);
    // 400 characters, more than the 160 kept below.
    const std::string longReason(400, 'x');
    struct Row {
        const char* name;
        CommandResult answer;
        std::string reason;
        std::string message;
    };
    const std::string failed = "Il sistema non ha completato il comando.";
    // Rows cover a trimmed last non-blank line; controls and direction marks turned into spaces
    // and a bad byte turned into U+FFFD; a cut to 160 characters plus an ellipsis; whitespace-only
    // standard error with standard output ignored; and a stop, which keeps no reason.
    const Row rows[] = {
        {"the last line that says something", {1, "", "resolving names\n  no resolvectl  \n\n"}, "no resolvectl",
         failed + " Codice di errore: 1. Lo strumento ha risposto: «no resolvectl»."},
        {"controls, direction marks and bad bytes", {69, "", "bad\x1b[31m\tname\xe2\x80\xae" "evil\xff\r\n"},
         "bad [31m name evil\xef\xbf\xbd",
         failed + " Codice di errore: 69. Lo strumento ha risposto: «bad [31m name evil\xef\xbf\xbd»."},
        {"a reason too long to show whole", {2, "", longReason}, std::string(160, 'x') + "…",
         failed + " Codice di errore: 2. Lo strumento ha risposto: «" + std::string(160, 'x') + "…»."},
        {"nothing said", {1, "output only", " \n\t\n"}, "", failed + " Codice di errore: 1."},
        {"a stop keeps no reason", {kCommandCancelled, "", "stopped by you"}, "", failed + " Codice di errore: -3."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceMaintenance maintenance(
            [&row](const std::string&, const std::vector<std::string>&, double, std::stop_token) { return row.answer; });
        const MaintenanceResult result = maintenance.runMaintenance(MaintenanceTaskID::verifyDisk);
        // toolReason holds the cleaned reason alone; the message wraps it in quotes after the
        // code.
        EXPECT_EQ(result.toolReason, row.reason);
        EXPECT_EQ(result.message, row.message);
    }

    // Through the administrator prompt: the command's own reason as the prompt reports it.
    bench.tool(DeviceMaintenance::kPeriodicPath, "echo 'starting' >&2; echo 'no resolvectl' >&2; exit 1");
    // Built after periodic is added, so the daily task finds it and goes through the prompt.
    ScopedToolOverrides withPeriodic(bench.tools);
    const MaintenanceResult daily = DeviceMaintenance().runMaintenance(MaintenanceTaskID::dailyScripts);
    EXPECT_EQ(daily.outcome, StatusOutcome::failed);
    // Searched rather than compared, because the prompt wraps the tool's standard error in its own
    // report.
    EXPECT_NE(daily.toolReason.find("no resolvectl"), std::string::npos) << daily.toolReason;
    EXPECT_NE(daily.message.find("Codice di errore: 1. Lo strumento ha risposto: «"), std::string::npos) << daily.message;
}

TEST(DeviceMaintenance, NetworkQualityFigures) {
    struct Case {
        const char* json;
        std::optional<DeviceNetworkTestResult> result;
    };
    // Throughputs are divided by a million and responsiveness rounded: 250000000 gives 250, 123.5
    // gives 124, -2.5 gives -3. download_throughput is used when dl_throughput is not a number, a
    // missing figure gives 0 or nullopt, 1e300 is dropped, and only a non-object or non-JSON text
    // yields no result.
    const std::vector<Case> cases{
        {R"({"dl_throughput":250000000,"ul_throughput":20000000,"responsiveness":123.5})",
         DeviceNetworkTestResult{250, 20, 124}},
        {R"({"download_throughput":8000000,"upload_throughput":1000000})", DeviceNetworkTestResult{8, 1, std::nullopt}},
        {R"({"dl_throughput":"fast","download_throughput":3000000,"rpm":-2.5})", DeviceNetworkTestResult{3, 0, -3}},
        {R"({"responsiveness":1e300})", DeviceNetworkTestResult{0, 0, std::nullopt}},
        {R"({})", DeviceNetworkTestResult{0, 0, std::nullopt}},
        {R"([1,2])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const Case& test : cases) EXPECT_EQ(DeviceMaintenance::networkTestResult(test.json), test.result) << test.json;

    // Runs the quality test with a canned answer, checking the only argument is "-c"; returns the
    // thrown code and text, or 999 and an empty text if nothing is thrown.
    const auto failure = [](CommandResult answer) {
        DeviceMaintenance maintenance([answer](const std::string&, const std::vector<std::string>& arguments, double,
                                               std::stop_token) {
            EXPECT_EQ(arguments, std::vector<std::string>{"-c"});
            return answer;
        });
        try {
            maintenance.testNetworkQuality();
        } catch (const Error& error) {
            return std::make_pair(error.code(), error.description());
        }
        return std::make_pair(std::int64_t{999}, std::string());
    };
    // Set here because these checks use no bench, and its constructor is what sets the language
    // elsewhere.
    L10n::setPreferredLanguagesOverride({"it"});
    EXPECT_EQ(failure({1, "", "no server"}),
              std::make_pair(std::int64_t{1},
                             std::string("Il test della connessione non ha restituito un risultato leggibile. Codice di "
                                         "errore: 1. Lo strumento ha risposto: «no server».")));
    EXPECT_EQ(failure({kCommandCancelled, "", "stopped"}).second,
              "Il test della connessione non ha restituito un risultato leggibile. Codice di errore: -3.")
        << "a stop keeps no reason";
    // Status 0 with unreadable output is still an error, and its code stays 0.
    EXPECT_EQ(failure({0, "garbage", ""}).first, 0);
}

// Maintenance services nobody could look for (a link loop in their folder, which stops root too)
// are not told as a system without them: the task fails saying they could not be checked, with
// the reason, and no password is asked.
TEST(NothingWhereNothingWasRead, DeviceMaintenanceServicesNotKnownAreNotCalledMissing) {
    MaintenanceBench bench;
    // Periodic is absent, so the daily task turns to the launchctl fallback and must check the
    // daemon plists.
    bench.tools[DeviceMaintenance::kPeriodicPath] = bench.folder / "no-periodic";
    bench.tool(DeviceMaintenance::kLaunchctlPath, "exit 0");
    TempDir mac("corvane-maintenance-mac");
    mac.makeDirectory("System/Library");
    // LaunchDaemons is a link to itself, so every lookup inside it fails with ELOOP rather than
    // saying a file is missing.
    ASSERT_EQ(::symlink("LaunchDaemons", (mac / "System/Library/LaunchDaemons").c_str()), 0);
    // Lookups of Mac paths now start from the temporary folder, where the looping link sits.
    const testing::ScopedMacRoot root(mac.path());
    ScopedToolOverrides overrides(bench.tools);
    const MaintenanceResult result = DeviceMaintenance().runMaintenance(MaintenanceTaskID::dailyScripts);
    EXPECT_EQ(result.outcome, StatusOutcome::failed);
    // strerror is used so the expected text matches the host's own wording for ELOOP.
    const std::string loop = std::string(": ") + std::strerror(ELOOP);
    EXPECT_EQ(result.message, "Errore: non è stato possibile verificare i servizi di manutenzione richiesti ("
                              "/System/Library/LaunchDaemons/com.apple.newsyslog.plist" + loop + ", "
                              "/System/Library/LaunchDaemons/com.apple.tmp_cleaner.plist" + loop + ", "
                              "/System/Library/LaunchDaemons/com.apple.systemstats.daily.plist" + loop + ").");
    // The check fails before any prompt, so no password is asked.
    EXPECT_TRUE(bench.osascript.scripts().empty());
}

}  // namespace
}  // namespace corvane
