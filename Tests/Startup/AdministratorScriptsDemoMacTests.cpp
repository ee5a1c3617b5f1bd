// Every administrator script the application writes on the demo Mac, as the prompt receives it:
// the removal of machine-wide launch items, the protected login-item read, forgetting a Wi-Fi
// network, the maintenance tasks run as administrator, the administrator's move of an
// application, the deletion of a Trash item and the measurement of the protected caches. The
// demo Mac's own tools belong to its user, so no program any script runs may lie inside it; the
// scripts run (by the fake prompt, as /bin/sh would) and do what the user asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMacFixture.h"
#include "Support/DiskScannerRemovalTesting.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace administratorScriptsDemoMacTests {

namespace fs = std::filesystem;

std::vector<std::string> programsOf(const std::string& command);

// The commands of every "$(...)" in `command` (outside single quotes, inside double quotes too).
std::vector<std::string> substitutionsOf(const std::string& command) {
    std::vector<std::string> inner;
    for (std::size_t i = 0; i + 1 < command.size(); ++i) {
        if (command[i] == '\'') {
            i = command.find('\'', i + 1);
            if (i == std::string::npos) break;
            continue;
        }
        if (command[i] != '$' || command[i + 1] != '(') continue;
        int depth = 1;
        std::size_t end = i + 2;
        for (; end < command.size() && depth > 0; ++end) {
            if (command[end] == '(') ++depth;
            if (command[end] == ')') --depth;
        }
        inner.push_back(command.substr(i + 2, end - i - 3));
    }
    return inner;
}

// The programs a shell command runs: the first word of every simple command (after ";", "&&",
// "||", "|", "&", "(", "{", a line feed, and the keywords that begin a command), with quotes
// removed; assignments and redirections before it are not programs, nor the words of a "for";
// then those of its command substitutions.
std::vector<std::string> programsOf(const std::string& command) {
    std::vector<std::string> programs;
    bool commandStart = true;
    bool inFor = false;
    std::string word;
    bool haveWord = false;
    bool quoted = false;
    const auto endWord = [&] {
        if (!haveWord) return;
        const bool keyword = !quoted && (word == "if" || word == "then" || word == "else" || word == "elif" ||
                                         word == "fi" || word == "do" || word == "done" || word == "while" ||
                                         word == "until" || word == "!" || word == "{" || word == "}");
        const bool redirection = !quoted && (word.find('>') != std::string::npos || word.find('<') != std::string::npos);
        const bool assignment = !quoted && word.find('=') != std::string::npos && word.front() != '=';
        if (!quoted && word == "for") {
            inFor = true;
        } else if (inFor) {
            if (word == "do") {
                inFor = false;
                commandStart = true;
            }
        } else if (keyword) {
            commandStart = true;
        } else if (commandStart && !redirection && !assignment) {
            programs.push_back(word);
            commandStart = false;
        }
        word.clear();
        haveWord = false;
        quoted = false;
    };
    for (std::size_t i = 0; i < command.size(); ++i) {
        const char c = command[i];
        if (c == '\'') {
            const std::size_t end = command.find('\'', i + 1);
            word += command.substr(i + 1, end - i - 1);
            haveWord = quoted = true;
            i = end == std::string::npos ? command.size() : end;
        } else if (c == '"') {
            for (++i; i < command.size() && command[i] != '"'; ++i) {
                if (command[i] == '\\' && i + 1 < command.size()) ++i;
                word += command[i];
            }
            haveWord = quoted = true;
        } else if (c == '\\' && i + 1 < command.size()) {
            word += command[++i];
            haveWord = true;
        } else if (c == '$' && i + 1 < command.size() && command[i + 1] == '(') {
            // A command substitution is part of this word; its commands are read on their own.
            int depth = 0;
            for (; i < command.size(); ++i) {
                word += command[i];
                if (command[i] == '(') ++depth;
                if (command[i] == ')' && --depth == 0) break;
            }
            haveWord = true;
        } else if (c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '\n') {
            endWord();
            const bool redirect = c == '&' && i > 0 && command[i - 1] == '>';
            if (c != ')' && !redirect) commandStart = true;
        } else if (c == ' ' || c == '\t') {
            endWord();
        } else {
            word += c;
            haveWord = true;
        }
    }
    endWord();
    for (const std::string& inner : substitutionsOf(command)) {
        for (std::string& program : programsOf(inner)) programs.push_back(std::move(program));
    }
    return programs;
}

TEST(ShellPrograms, TheFirstWordOfEverySimpleCommandIsTheProgram) {
    EXPECT_EQ(programsOf("if '/m/x' --check a; then /m/y bootout 'system' '/m/p' >/dev/null 2>&1; fi; '/m/z' b"),
              (std::vector<std::string>{"/m/x", "/m/y", "/m/z"}));
    EXPECT_EQ(programsOf("for p in '/m/a' '/m/b'; do if [ -L \"$p\" ]; then echo x >&2; exit 75; fi; done; "
                         "cd -P -- '/t' && [ \"$(pwd -P)\" = '/t' ] || { echo y; }; A=1 '/m/rm' -rf -- './n' | /m/w"),
              (std::vector<std::string>{"[", "echo", "exit", "cd", "[", "echo", "/m/rm", "/m/w", "pwd"}));
    EXPECT_EQ(programsOf("echo \"$(/m/inner a)\" $('/m/other')"),
              (std::vector<std::string>{"echo", "/m/inner", "/m/other"}));
    EXPECT_EQ(programsOf("(/m/a && '/m/b c') ; \"/m/d\"\n/m/e"), (std::vector<std::string>{"/m/a", "/m/b c", "/m/d", "/m/e"}));
}

class AdministratorScriptsDemoMac : public testing::DemoMacFixture<5> {
protected:
    static std::string mac(const std::string& path) { return MacRoot::current().path(path); }
};

TEST_F(AdministratorScriptsDemoMac, NoScriptRunsAProgramOfTheMacRoot) {
    testing::TempDir prompts("corvane-demo-prompts");
    const testing::FakeOsascript osascript(prompts / "bin", prompts / "sandbox");
    const ScopedToolOverrides overrides(osascript.toolOverrides());
    const testing::BundleToolsFolder bundle;
    const testing::TrustedToolFolders trusted({testing::BundleToolsFolder::path()});
    const std::string root = MacRoot::current().folder();
    DiskScanner scanner;

    // The records are read by our sfltool as data, as the user: no administrator is asked.
    EXPECT_EQ(scanner.readLoginItems(true).items.size(), 4U) << "read by our sfltool, as data";

    std::vector<StartupItem> vendor;
    for (const auto& item : scanner.scanStartupItems()) {
        if (item.label == "com.vendor.sync") vendor.push_back(item);
    }
    ASSERT_EQ(vendor.size(), 2U);
    EXPECT_EQ(scanner.removeStartupItems(vendor).moved.size(), 2U);

    const auto networks = scanner.preferredWiFiNetworks().networks;
    ASSERT_FALSE(networks.empty());
    EXPECT_EQ(scanner.forgetWiFiNetworks({networks.front()}), 1);
    EXPECT_EQ(scanner.preferredWiFiNetworks().networks.size(), networks.size() - 1);

    std::string application;
    for (const auto& entry : fs::directory_iterator(mac("/Applications"))) {
        if (entry.path().extension() == ".app" && !entry.is_symlink()) application = entry.path().string();
    }
    ASSERT_FALSE(application.empty());
    const auto anchor = RemovalAnchors::make(MacRoot::current(), application);
    ASSERT_TRUE(anchor);
    DiskScannerRemovalTesting::moveGlobalApplicationToTrashWithPrivileges(scanner, application, *anchor);
    EXPECT_FALSE(fs::exists(application));

    const std::string trashItem = MacRoot::current().homePath(".Trash/locked report.txt");
    testing::writeShellScript(trashItem, "");
    DiskScannerRemovalTesting::removeTrashItemWithPrivileges(scanner, trashItem);
    EXPECT_FALSE(fs::exists(trashItem));

    EXPECT_EQ(scanner.measureProtectedCleanupCachesWithAuthorization().size(), 2U);

    // The maintenance tasks would act on this computer: recorded, not run.
    osascript.setRecordingOnly(true);
    const DeviceMaintenance maintenance;
    maintenance.freeMemory();
    (void)maintenance.runMaintenance(MaintenanceTaskID::dailyScripts);
    (void)maintenance.runMaintenance(MaintenanceTaskID::spotlight);

    const std::vector<std::string> commands = osascript.commands();
    std::set<std::string> programs;
    for (const std::string& command : commands) {
        for (const std::string& program : programsOf(command)) {
            programs.insert(program);
            EXPECT_FALSE(program == root || program.starts_with(root + "/")) << program << " runs as root in: " << command;
        }
    }
    // Each flow reached its script, with root's own programs.
    const std::string ours = testing::BundleToolsFolder::path();
    for (const std::string& expected : {ours + "/corvane-trash-move", ours + "/networksetup",
                                        ours + "/purge", ours + "/periodic", std::string("/bin/rm"), std::string("/usr/bin/du")}) {
        EXPECT_TRUE(programs.contains(expected)) << expected;
    }
}

}  // namespace administratorScriptsDemoMacTests
}  // namespace
}  // namespace corvane
