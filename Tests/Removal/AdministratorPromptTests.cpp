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
    EXPECT_EQ(AdministratorPrompt::shellQuoted("Bob's \"x\""), R"('Bob'\''s "x"')");
}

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

TEST(AdministratorPromptTests, HostileNamesReachTheShellAsOneArgument) {
    TempDir dir("corvane-prompt");
    const FakeOsascript osascript(dir / "fake", dir / "sandbox");
    const ScopedToolOverrides tools(osascript.toolOverrides());
    const std::string canary = dir.writeFile("sandbox/canary", "stay");
    const CommandRunnerFunction runner = defaultCommandRunner();

    for (const bool escapingLineFeeds : {false, true}) {
        for (const std::string& name : kHostileNames) {
            SCOPED_TRACE(name);
            const std::string victim = dir.writeFile("sandbox/" + name, "x");
            const std::string command = "/bin/rm -rf -- " + AdministratorPrompt::shellQuoted(victim);
            const CommandResult result =
                AdministratorPrompt::run(AdministratorPrompt::script(command, escapingLineFeeds), 20, runner);
            EXPECT_EQ(result.status, 0) << result.error;
            EXPECT_FALSE(fs::exists(victim));
            EXPECT_TRUE(fs::exists(canary));
            EXPECT_FALSE(fs::exists(dir / "sandbox/pwned"));
            ASSERT_FALSE(osascript.commands().empty());
            EXPECT_EQ(osascript.commands().back(), command);  // the fake decoded what we encoded
        }
    }
}

TEST(AdministratorPromptTests, FailuresAndCancellationLookLikeOsascript) {
    TempDir dir("corvane-prompt");
    const FakeOsascript osascript(dir / "fake", dir / "sandbox");
    const ScopedToolOverrides tools(osascript.toolOverrides());
    const CommandRunnerFunction runner = defaultCommandRunner();

    const CommandResult printed = AdministratorPrompt::run(AdministratorPrompt::script("printf 'a\\nb\\n'"), 20, runner);
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.output, "a\rb\n");

    const CommandResult failed = AdministratorPrompt::run(AdministratorPrompt::script("echo nope >&2; exit 3"), 20, runner);
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.error.find("execution error: nope (3)"), std::string::npos) << failed.error;

    osascript.setCancelling(true);
    const CommandResult cancelled = AdministratorPrompt::run(AdministratorPrompt::script("touch ran"), 20, runner);
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_NE(cancelled.error.find("(-128)"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "sandbox/ran"));
}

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
    const std::string script = AdministratorPrompt::script("/bin/rm -rf -- '/T/it'\\''s'");
    const std::string command = "/bin/rm -rf -- '/T/it'\\''s'";

    {
        const ScopedToolOverrides tools({{"/usr/bin/osascript", dir / "missing-osascript"}, {"/usr/bin/pkexec", pkexec}});
        const testing::TrustedToolFolders trusted({dir.path()});
        AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = true, .hasDesktopSession = false});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].executable, "/bin/sh");
        EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"-c", command}));

        AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = true});
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].executable, pkexec);
        EXPECT_EQ(calls[1].arguments, (std::vector<std::string>{"/bin/sh", "-c", command}));

        answer = {126, "", "Error executing command as another user: Request dismissed"};
        const CommandResult dismissed = AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = true});
        EXPECT_EQ(dismissed.status, 1);
        EXPECT_NE(dismissed.error.find("(-128)"), std::string::npos);

        EXPECT_THROW(AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = false}),
                     AdministratorPrompt::Unavailable);
    }
    {
        const ScopedToolOverrides tools({{"/usr/bin/osascript", dir / "missing-osascript"},
                                         {"/usr/bin/pkexec", dir / "missing-pkexec"}});
        try {
            AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = true});
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_EQ(error.domain(), "Corvane.AdministratorPrompt");
            EXPECT_FALSE(isCancellation(error));
        }
    }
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
        std::map<std::string, std::string> table{{"/usr/bin/osascript", dir / "missing-osascript"}};
        table[tool] = path;
        const ScopedToolOverrides tools(table);
        try {
            AdministratorPrompt::run(script, 5, runner, {}, {.isRoot = false, .hasDesktopSession = true});
            ADD_FAILURE() << "ran";
        } catch (const PrivilegedTools::Refused& refused) {
            EXPECT_EQ(refused.path(), path);
        }
    }
    EXPECT_EQ(calls.size(), 3u);
}

}  // namespace administratorPromptTests
}  // namespace
}  // namespace corvane
