/*
 * Tests how AdministratorPrompt turns a shell command into a "do shell script … with administrator
 * privileges" script and decodes it back. They also cover running that script through a fake
 * osascript in a temporary sandbox and sorting a run's result into an outcome kind. Each kind then
 * goes through requireDone to a typed error, and statusOutcome maps that error to what the user is
 * told. The last test covers what happens without osascript: root runs /bin/sh itself, a desktop
 * session goes through pkexec, otherwise Unavailable is thrown. Tests that run tools hold a
 * ScopedToolOverrides, so fake tool paths replace the real ones only for that scope.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/TempDir.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace administratorPromptTests {

namespace fs = std::filesystem;
using testing::FakeOsascript;
using testing::TempDir;

// Names that break a command whose quoting or escaping is wrong.
const std::vector<std::string> kHostileNames = {
    "it's",
    "say \"hi\"",
    R"(back\slash)",
    R"(\n not a line feed)",
    "$HOME and $(touch pwned)",
    "`touch pwned`",
    "line\nbreak",
    "tab\there",
    "'; rm -rf canary; '",
    R"(\"; rm -rf canary; \")",
    R"('\''"\\"$(touch pwned)`touch pwned`)",
};

// Each case is checked both ways: script() must encode the command exactly, and shellCommand()
// must decode that script back to the same command. Double quotes and backslashes gain a
// backslash. A line feed stays raw unless escapingLineFeeds is set, in which case it becomes
// backslash-n. A literal backslash-n in the command becomes \\n, so decoding never mistakes it for
// a line feed.
TEST(AdministratorPromptTests, ScriptsQuoteAndEscapeAsAppleScriptReadsThem) {
    struct Case {
        std::string command;
        bool escapingLineFeeds;
        std::string script;
    };
    const Case cases[] = {
        {"/bin/rm -rf -- '/T/a'", false, R"(do shell script "/bin/rm -rf -- '/T/a'" with administrator privileges)"},
        {R"(echo "a\b")", false, R"(do shell script "echo \"a\\b\"" with administrator privileges)"},
        {"a\nb", false, "do shell script \"a\nb\" with administrator privileges"},
        {"a\nb", true, R"(do shell script "a\nb" with administrator privileges)"},
        {R"(x\n)", true, R"(do shell script "x\\n" with administrator privileges)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AdministratorPrompt::script(c.command, c.escapingLineFeeds), c.script) << c.command;
        EXPECT_EQ(AdministratorPrompt::shellCommand(c.script), c.command) << c.script;
    }
    // Single quotes wrap the whole word, and each inner quote is written as '\'' (close, escaped
    // quote, reopen); double quotes need nothing inside single quotes.
    EXPECT_EQ(AdministratorPrompt::shellQuoted("Bob's \"x\""), R"('Bob'\''s "x"')");
}

// Every script here must decode to nothing: an empty string, one lacking the privileges suffix, an
// unescaped quote mid-string, a backslash that swallows the closing quote, an unknown escape \q,
// and a verb other than do shell script.
TEST(AdministratorPromptTests, OnlyWellFormedScriptsGiveACommand) {
    const std::string malformed[] = {
        "",
        R"(do shell script "ls")",
        R"(do shell script "a"b" with administrator privileges)",
        R"(do shell script "a\" with administrator privileges)",
        R"(do shell script "a\q" with administrator privileges)",
        R"(display dialog "x" with administrator privileges)",
    };
    for (const auto& script : malformed) EXPECT_FALSE(AdministratorPrompt::shellCommand(script)) << script;
}

// Each hostile name becomes a real file in the sandbox and is removed through the fake osascript
// in both line-feed modes. A quoting mistake would leave the victim, delete the canary or create a
// pwned file, and the fake's record of the last command must equal the one encoded.
TEST(AdministratorPromptTests, HostileNamesReachTheShellAsOneArgument) {
    TempDir dir("corvane-prompt");
    const FakeOsascript osascript(dir / "fake", dir / "sandbox");
    const ScopedToolOverrides tools(osascript.toolOverrides());
    const std::string canary = dir.writeFile("sandbox/canary", "stay");
    // This runner launches real processes; the override above is what points osascript at the
    // fake.
    const CommandRunnerFunction runner = defaultCommandRunner();

    for (const bool escapingLineFeeds : {false, true}) {
        for (const std::string& name : kHostileNames) {
            SCOPED_TRACE(name);
            // writeFile returns the full path, so shellQuoted must cope with the sandbox path as
            // well as the name.
            const std::string victim = dir.writeFile("sandbox/" + name, "x");
            const std::string command = "/bin/rm -rf -- " + AdministratorPrompt::shellQuoted(victim);
            const AdministratorPrompt::Outcome result =
                AdministratorPrompt::run(AdministratorPrompt::script(command, escapingLineFeeds), 20, runner);
            EXPECT_EQ(result.kind, AdministratorPrompt::Outcome::Kind::done) << result.result.error;
            EXPECT_FALSE(fs::exists(victim));
            EXPECT_TRUE(fs::exists(canary));
            EXPECT_FALSE(fs::exists(dir / "sandbox/pwned"));
            ASSERT_FALSE(osascript.commands().empty());
            EXPECT_EQ(osascript.commands().back(), command);  // the fake decoded what we encoded
        }
    }
}

// These runs check that the fake osascript reports output, failures and a dismissed prompt the
// same way osascript itself does.
TEST(AdministratorPromptTests, FailuresAndCancellationLookLikeOsascript) {
    TempDir dir("corvane-prompt");
    const FakeOsascript osascript(dir / "fake", dir / "sandbox");
    const ScopedToolOverrides tools(osascript.toolOverrides());
    const CommandRunnerFunction runner = defaultCommandRunner();

    using Kind = AdministratorPrompt::Outcome::Kind;
    const AdministratorPrompt::Outcome printed =
        AdministratorPrompt::run(AdministratorPrompt::script("printf 'a\\nb\\n'"), 20, runner);
    EXPECT_EQ(printed.kind, Kind::done);
    // The line feed between lines comes back as a carriage return while the last one stays, as
    // osascript's do shell script reports output.
    EXPECT_EQ(printed.result.output, "a\rb\n");

    const AdministratorPrompt::Outcome failed =
        AdministratorPrompt::run(AdministratorPrompt::script("echo nope >&2; exit 3"), 20, runner);
    EXPECT_EQ(failed.kind, Kind::failed);
    // status is osascript's own exit status, while commandStatus carries the status the command
    // itself exited with.
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.commandStatus, 3) << failed.result.error;

    // A command whose own message reads like osascript's cancel still failed with its status.
    const AdministratorPrompt::Outcome mimic =
        AdministratorPrompt::run(AdministratorPrompt::script("echo 'User canceled. (-128)' >&2; exit 4"), 20, runner);
    // Only osascript's own error number can make a run cancelled; the command's exit status 4 is
    // what decides here.
    EXPECT_EQ(mimic.kind, Kind::failed) << mimic.result.error;
    EXPECT_EQ(mimic.commandStatus, 4);

    // From here the fake acts as if the prompt was dismissed: the command must not run and no
    // command status exists.
    osascript.setCancelling(true);
    const AdministratorPrompt::Outcome cancelled = AdministratorPrompt::run(AdministratorPrompt::script("touch ran"), 20, runner);
    EXPECT_EQ(cancelled.kind, Kind::cancelled);
    EXPECT_EQ(cancelled.commandStatus, std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "sandbox/ran"));
}

// What became of a run is decided from each program's own data: the runner's status, polkit's
// two statuses of its own, osascript's error number. The same words in another place (a
// command's message, the output, a time-out's text) change nothing.
TEST(AdministratorPromptTests, OutcomesComeFromStatusesAndErrorNumbers) {
    using Kind = AdministratorPrompt::Outcome::Kind;
    using Program = AdministratorPrompt::Program;
    struct Case {
        const char* name;
        Program program;
        CommandResult result;
        Kind kind;
        std::optional<std::int32_t> commandStatus;
    };
    // For osascript only an "execution error:" message ending in a parenthesised number counts.
    // -128 and -60006 mean cancelled, while -60005 and -60007 mean refused. Any other final number
    // is the command's status, so "(-128) (2)" yields failed with status 2. A number mid-line, a
    // syntax error, or cancel words in the output or without the error prefix all give failed with
    // no status.
    const Case cases[] = {
        {"done", Program::osascript, {0, "x\n", ""}, Kind::done, 0},
        {"dismissed", Program::osascript, {1, "", "0:52: execution error: User canceled. (-128)\n"}, Kind::cancelled, {}},
        {"dismissed, no range", Program::osascript, {1, "", "execution error: User canceled. (-128)"}, Kind::cancelled, {}},
        {"dismissed in another language", Program::osascript, {1, "", "0:9: execution error: Annullato dall’utente. (-128)"},
         Kind::cancelled, {}},
        {"authorisation cancelled", Program::osascript, {1, "", "0:9: execution error: x (-60006)"}, Kind::cancelled, {}},
        {"authorisation denied", Program::osascript, {1, "", "0:9: execution error: x (-60005)"}, Kind::refused, {}},
        {"no interaction allowed", Program::osascript, {1, "", "0:9: execution error: x (-60007)"}, Kind::refused, {}},
        {"command failed", Program::osascript, {1, "", "0:9: execution error: rm: denied (1)"}, Kind::failed, 1},
        {"command printed a cancel", Program::osascript, {1, "", "0:9: execution error: User canceled. (-128) (2)"},
         Kind::failed, 2},
        {"cancel words in the output", Program::osascript, {1, "User canceled. (-128)", ""}, Kind::failed, {}},
        {"cancel words without the error line", Program::osascript, {1, "", "User canceled. (-128)"}, Kind::failed, {}},
        {"cancel number inside a line", Program::osascript, {1, "", "0:9: execution error: a (-128) b"}, Kind::failed, {}},
        {"syntax error", Program::osascript, {1, "", "0:9: syntax error: Expected end of line. (-2741)"}, Kind::failed, {}},
        {"timed out", Program::osascript, {kCommandTimedOut, "", "0:9: execution error: User canceled. (-128)"},
         Kind::timedOut, {}},
        {"stopped", Program::osascript, {kCommandCancelled, "", ""}, Kind::stopped, {}},
        {"not launched", Program::osascript, {kCommandLaunchFailed, "", "User canceled. (-128)"}, Kind::failed, {}},
        {"polkit dismissed", Program::polkit, {126, "", ""}, Kind::cancelled, {}},
        {"polkit not authorised", Program::polkit, {127, "", ""}, Kind::refused, {}},
        {"polkit: command failed", Program::polkit, {3, "", "execution error: User canceled. (-128)"}, Kind::failed, 3},
        {"polkit timed out", Program::polkit, {kCommandTimedOut, "", ""}, Kind::timedOut, {}},
        {"root shell: nothing to dismiss", Program::shell, {126, "", "User canceled. (-128)"}, Kind::failed, 126},
        {"root shell done", Program::shell, {0, "", ""}, Kind::done, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AdministratorPrompt::Outcome outcome = AdministratorPrompt::outcome(c.program, c.result);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.commandStatus, c.commandStatus);
        // The outcome keeps the runner's status and the whole result unchanged, whatever kind it
        // is given.
        EXPECT_EQ(outcome.status, c.result.status);
        EXPECT_EQ(outcome.result, c.result);
    }
}

// Each outcome becomes its typed error, and each error the outcome the user is told.
TEST(AdministratorPromptTests, EachOutcomeThrowsItsErrorAndReadsAsItsStatus) {
    using Kind = AdministratorPrompt::Outcome::Kind;
    struct Case {
        Kind kind;
        StatusOutcome told;
    };
    const Case cases[] = {
        {Kind::cancelled, StatusOutcome::cancelled}, {Kind::refused, StatusOutcome::refused},
        {Kind::failed, StatusOutcome::failed},       {Kind::timedOut, StatusOutcome::failed},
        {Kind::stopped, StatusOutcome::stopped},
    };
    for (const Case& c : cases) {
        // Only kind and status are set; status 7 is what the factory receives for a failed
        // outcome.
        AdministratorPrompt::Outcome outcome;
        outcome.kind = c.kind;
        outcome.status = 7;
        try {
            AdministratorPrompt::requireDone(outcome, [](std::int32_t status) { return Error("Corvane.Test", status, "x"); });
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(AdministratorPrompt::statusOutcome(error), c.told) << error.description();
            // A time-out is told to the user as failed but is still thrown as TimedOut, so callers
            // can tell it apart.
            EXPECT_EQ(dynamic_cast<const AdministratorPrompt::TimedOut*>(&error) != nullptr, c.kind == Kind::timedOut);
            if (c.kind == Kind::failed) {
                EXPECT_EQ(error.domain(), "Corvane.Test");
                EXPECT_EQ(error.code(), 7);
            }
        }
    }
    AdministratorPrompt::Outcome done;
    done.kind = Kind::done;
    EXPECT_NO_THROW(AdministratorPrompt::requireDone(done, [](std::int32_t) { return Error("Corvane.Test", 1, "x"); }));
    // A program root may not run is refused; an error is a failure whatever its text says.
    EXPECT_EQ(AdministratorPrompt::statusOutcome(PrivilegedTools::Refused("/x", PrivilegedTools::Failure::insecure)),
              StatusOutcome::refused);
    EXPECT_EQ(AdministratorPrompt::statusOutcome(Error("Corvane.Test", 1, "User canceled. (-128)")), StatusOutcome::failed);
}

// The runner records each call and returns the current answer, so nothing is launched and each
// choice of program can be checked exactly.
TEST(AdministratorPromptTests, WithoutOsascriptTheStandInAsksPolkitOrRefuses) {
    TempDir dir("corvane-prompt");
    const std::string pkexec = testing::writeShellScript(dir / "pkexec", "exit 0");
    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
    };
    std::vector<Call> calls;
    CommandResult answer{0, "out", ""};
    const CommandRunnerFunction runner = [&](const std::string& executable, const std::vector<std::string>& arguments,
                                             double, std::stop_token) {
        calls.push_back({executable, arguments});
        return answer;
    };
    // The script is the encoded command, so a call through /bin/sh must receive the decoded form
    // given on the next line.
    const std::string script = AdministratorPrompt::script("/bin/rm -rf -- '/T/it'\\''s'");
    const std::string command = "/bin/rm -rf -- '/T/it'\\''s'";

    {
        const ScopedToolOverrides tools({{"/usr/bin/osascript", dir / "missing-osascript"}, {"/usr/bin/pkexec", pkexec}});
        // The temporary folder is trusted only inside this block, so the fake pkexec there can be
        // used.
        const testing::TrustedToolFolders trusted({dir.path()});
        // With osascript missing, root needs no prompt and runs the decoded command with /bin/sh
        // directly, even without a desktop session.
        AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = true, .hasDesktopSession = false});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].executable, "/bin/sh");
        EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"-c", command}));

        // A user with a desktop session goes through pkexec, which is given /bin/sh and the
        // command as its own arguments.
        AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = true});
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].executable, pkexec);
        EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"/bin/sh", "-c", command}));

        // pkexec's 126 turns into cancelled whatever its message says; the answer is reset
        // afterwards for the next run.
        answer = {126, "", "Error executing command as another user: Request dismissed"};
        const AdministratorPrompt::Outcome dismissed =
            AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = true});
        EXPECT_EQ(dismissed.kind, AdministratorPrompt::Outcome::Kind::cancelled);
        answer = {0, "out", ""};

        // Without root and without a desktop session there is nobody to ask, so no call is made
        // and Unavailable is thrown.
        EXPECT_THROW(AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = false}),
                     AdministratorPrompt::Unavailable);
    }
    {
        const ScopedToolOverrides tools({{"/usr/bin/osascript", dir / "missing-osascript"},
                                         {"/usr/bin/pkexec", dir / "missing-pkexec"}});
        // A missing pkexec fails in this class's own error domain and must not read as the user
        // cancelling.
        try {
            AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = true});
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "Corvane.AdministratorPrompt");
            EXPECT_FALSE(isCancellation(error));
        }
    }
    // Three calls: the root shell, pkexec, and the dismissed pkexec run; the two refusals added
    // none.
    EXPECT_EQ(calls.size(), 3u);  // a refused stand-in runs nothing

    // A prompt program another user could replace would be handed the script and the password:
    // refused by name, nothing runs.
    // (A folder every user may write: one of root's sticky temporary folders would be trusted.)
    const std::string openFolder = dir.makeDirectory("open", 0777);
    ::chmod(openFolder.c_str(), 0777);  // whatever the umask
    const std::string osascript = testing::writeShellScript(openFolder + "/osascript", "exit 0");
    const std::string openPkexec = testing::writeShellScript(openFolder + "/pkexec", "exit 0");
    for (const auto& [tool, path] : {std::pair<std::string, std::string>{"/usr/bin/osascript", osascript},
                                     std::pair<std::string, std::string>{"/usr/bin/pkexec", openPkexec}}) {
        SCOPED_TRACE(tool);
        // osascript stays missing unless the loop puts the open-folder copy in its place, so each
        // pass tests one untrusted program on its own.
        std::map<std::string, std::string> table{{"/usr/bin/osascript", dir / "missing-osascript"}};
        table[tool] = path;
        const ScopedToolOverrides tools(table);
        try {
            AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = true});
            ADD_FAILURE() << "ran";
        } catch (const PrivilegedTools::Refused& refused) {
            // The refusal names the exact path of the program that was rejected.
            EXPECT_EQ(refused.path(), path);
        }
    }
    // Neither refused program was run, so the count is still three.
    EXPECT_EQ(calls.size(), 3u);
}

}  // namespace administratorPromptTests
}  // namespace
}  // namespace corvane
