// The tool runs the application answers in its own process: our light stand-ins (the same text
// and status as the program prints, on this machine's real sources), the runs that must still
// start a process, the reading process left out of ps on both roads, and a Mac root's recorded
// answers read as data by our stand-ins (in this process as in theirs) while its own programs
// never run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Device/InProcessToolAnswers.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/CodeSignatureAssessment.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/TextLines.h"
#include "CorvaneMacTools/MacRootData.h"
#include "Support/DemoMacFixture.h"
#include "Support/FakeTool.h"
#include "Support/FixtureFiles.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace inProcessToolAnswersTests {

using testing::TempDir;

const std::string kBundleTools = std::string(CORVANE_APP_CONTENTS) + "/Library/Tools";

// Points ToolPaths at a stand-in folder for the scope.
class ScopedToolsFolder {
public:
    explicit ScopedToolsFolder(const std::string& folder) : previous_(ToolPaths::macToolsFolder()) {
        ToolPaths::setMacToolsFolder(folder);
    }
    ~ScopedToolsFolder() { ToolPaths::setMacToolsFolder(previous_); }

private:
    std::string previous_;
};

// The figures of a reading that change from one moment to the next, made comparable: a figure
// becomes "#" and a run of blanks one blank, since the blanks that align a figure in its column
// change with its number of digits.
std::string withoutDigits(std::string text) {
    std::string out;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            if (out.empty() || out.back() != '#') out += '#';
        } else if (c != ' ' || out.empty() || out.back() != ' ') {
            out += c;
        }
    }
    return out;
}

// pid -> command of `ps -axo pid=,comm=` output.
std::map<int, std::string> listed(const std::string& output) {
    std::map<int, std::string> rows;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int pid = 0;
        std::string command;
        if (fields >> pid && std::getline(fields >> std::ws, command)) rows[pid] = command;
    }
    return rows;
}

TEST(InProcessToolAnswers, OurReadingsGiveWhatTheirProgramPrints) {
    if (::access((kBundleTools + "/CorvaneMacTools").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    const ScopedToolsFolder folder(kBundleTools);
    const TempDir macFolder("corvane-answers-mac");  // a Mac folder with no remembered networks
    struct Case {
        const char* tool;
        std::vector<std::string> arguments;
        bool changesBetweenReadings;  // compared without its figures
    };
    const std::vector<Case> cases = {
        {"vm_stat", {}, true},
        {"memory_pressure", {"-Q"}, true},
        {"sysctl", {"-n", "hw.memsize"}, false},
        {"sysctl", {"vm.swapusage"}, true},
        {"sysctl", {"-n", "no.such.name"}, false},  // its error and status
        {"pmset", {"-g", "batt"}, false},
        {"ioreg", {"-rn", "AppleSmartBattery", "-a"}, false},
        {"system_profiler", {"SPHardwareDataType", "-json"}, false},
        {"scutil", {"--get", "ComputerName"}, false},
        {"scutil", {"--get"}, false},
        {"route", {"-n", "get", "default"}, false},
        {"networksetup", {"-listallhardwareports"}, false},
        {"networksetup", {"-getairportnetwork", "eth0"}, false},
        {"networksetup", {"--mac-root", macFolder.path(), "-listpreferredwirelessnetworks", "en0"}, false},
        {"ps", {"-q"}, false},  // a usage error
    };
    for (const Case& c : cases) {
        const std::string executable = kBundleTools + "/" + c.tool;
        const testing::ProgramRun child = testing::runProgram(executable, c.arguments);
        const auto answered = InProcessToolAnswers::answer(executable, c.arguments);
        std::string label = c.tool;
        for (const auto& argument : c.arguments) label += " " + argument;
        ASSERT_TRUE(answered) << label;
        EXPECT_EQ(answered->status, child.status) << label;
        if (c.changesBetweenReadings) {
            EXPECT_EQ(withoutDigits(answered->output), withoutDigits(child.output)) << label;
        } else {
            EXPECT_EQ(answered->output, child.output) << label;
        }
        EXPECT_EQ(answered->error, child.error) << label;
    }
}

TEST(InProcessToolAnswers, PsLeavesTheReadingProcessOutOnBothRoads) {
    if (::access((kBundleTools + "/CorvaneMacTools").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    const ScopedToolsFolder folder(kBundleTools);
    const std::vector<std::string> arguments{"-axo", "pid=,comm="};
    const testing::ProgramRun child = testing::runProgram(kBundleTools + "/ps", arguments);
    const auto answered = InProcessToolAnswers::answer(kBundleTools + "/ps", arguments);
    // Read once more: a process that starts another program between the readings (a test runner
    // forking its next test) shows two commands, and is no difference between the roads.
    const testing::ProgramRun childAfter = testing::runProgram(kBundleTools + "/ps", arguments);
    ASSERT_EQ(child.status, 0);
    ASSERT_EQ(childAfter.status, 0);
    ASSERT_TRUE(answered && answered->status == 0);
    const auto byChild = listed(child.output);
    const auto byChildAfter = listed(childAfter.output);
    const auto byThisProcess = listed(answered->output);
    const int self = static_cast<int>(::getpid());

    EXPECT_FALSE(byChild.contains(child.pid)) << "the child listed itself";
    EXPECT_TRUE(byChild.contains(self)) << "this process is an ordinary process to the child";
    EXPECT_FALSE(byThisProcess.contains(self)) << "answered here, this process is the reading one";
    EXPECT_TRUE(byThisProcess.contains(1));
    std::size_t common = 0;
    for (const auto& [pid, command] : byThisProcess) {
        const auto other = byChild.find(pid);
        if (other == byChild.end()) continue;
        ++common;
        const auto after = byChildAfter.find(pid);
        const bool sameProgramThroughout = after != byChildAfter.end() && after->second == other->second;
        // Kernel threads rename themselves as they work; executables stay.
        if (command.starts_with("/") && sameProgramThroughout) {
            EXPECT_EQ(command, other->second) << pid;
        }
    }
    EXPECT_GT(common, 1u);

    // Named with -p, the reading process is listed.
    const auto asked = InProcessToolAnswers::answer(kBundleTools + "/ps", {"-o", "pid=", "-p", std::to_string(self)});
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->status, 0);
    EXPECT_EQ(std::to_string(self), std::string(trimmedWhitespaceAndNewlines(asked->output)));
}

TEST(InProcessToolAnswers, OnlyOurLinkedBoundedReadingsAreAnswered) {
    TempDir tools;
    for (const char* name : {"ps", "nettop", "diskutil"}) {
        ASSERT_EQ(::symlink("CorvaneMacTools", (tools / name).c_str()), 0);
    }
    ASSERT_EQ(::symlink("CorvaneNetworkQuality", (tools / "networkQuality").c_str()), 0);
    ASSERT_EQ(::symlink("SomethingElse", (tools / "route").c_str()), 0);
    testing::writeShellScript(tools / "vm_stat", "echo a script of the same name");
    tools.makeDirectory("below");
    ASSERT_EQ(::symlink("CorvaneMacTools", (tools / "below/sysctl").c_str()), 0);
    const ScopedToolsFolder folder(tools.path());

    struct Case {
        std::string executable;
        bool answered;
    };
    const std::vector<Case> cases = {
        {tools / "ps", true},
        {tools / "nettop", false},          // samples for seconds: a process its time-out stops
        {tools / "diskutil", false},        // ejects: a process
        {tools / "networkQuality", false},  // the other program's
        {tools / "route", false},           // a link to something else
        {tools / "vm_stat", false},         // not a link of ours
        {tools / "below/sysctl", false},    // not in the folder itself
        {tools / "missing", false},
        {"/bin/ps", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InProcessToolAnswers::answer(c.executable, {"-axo", "pid="}).has_value(), c.answered) << c.executable;
    }

    std::stop_source stopped;
    stopped.request_stop();
    const auto cancelled = InProcessToolAnswers::answer(tools / "ps", {}, stopped.get_token());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, (CommandResult{kCommandCancelled, {}, {}}));

    // Through a runner: answered runs never reach it, the others do.
    std::vector<std::string> ran;
    const CommandRunnerFunction runner = InProcessToolAnswers::answering(
        [&ran](const std::string& executable, const std::vector<std::string>&, double, std::stop_token) {
            ran.push_back(executable);
            return CommandResult{0, "ran", ""};
        });
    EXPECT_NE(runner(tools / "ps", {"-axo", "pid="}, 8, {}).output, "ran");
    EXPECT_EQ(runner(tools / "nettop", {}, 8, {}).output, "ran");
    EXPECT_EQ(ran, std::vector<std::string>{tools / "nettop"});
}

// A Mac root that records pmset's answers and holds a pmset of its own: our stand-in, told the Mac
// root, answers the recorded arguments from the data, here as in its own process, and the rest
// from this computer; the Mac root's program is refused, here as by the runner, and never runs.
TEST(InProcessToolAnswers, AMacRootsAnswersAreItsDataAndItsProgramsNeverRun) {
    if (::access((kBundleTools + "/CorvaneMacTools").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    L10n::setPreferredLanguagesOverride({"it"});
    const ScopedToolsFolder folder(kBundleTools);
    TempDir mac;
    TempDir outside;
    const std::string ran = outside / "ran";
    mac.writeFile("private/var/db/io.corvane.demo/tools/pmset.json",
                  R"({"answers":[{"arguments":["-g","batt"],"output":"Rete “Casa” 87%\n"}]})");
    mac.makeDirectory("usr/bin");
    const std::string own = testing::writeShellScript(mac / "usr/bin/pmset", ": > " + testing::shellQuoted(ran));
    const testing::ScopedMacRoot root(mac.path());

    const ToolPaths::Located pmset = ToolPaths::locate("/usr/bin/pmset");
    ASSERT_EQ(pmset.path, kBundleTools + "/pmset");
    const auto told = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), pmset.leadingArguments.begin(), pmset.leadingArguments.end());
        return arguments;
    };
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-g", "batt"}, {"-g", "ps"}}) {
        const auto answered = InProcessToolAnswers::answer(pmset.path, told(arguments));
        const testing::ProgramRun child = testing::runProgram(pmset.path, told(arguments));
        ASSERT_TRUE(answered) << arguments[1];
        EXPECT_EQ(answered->status, child.status) << arguments[1];
        EXPECT_EQ(answered->output, child.output) << arguments[1];
        EXPECT_EQ(answered->error, child.error) << arguments[1];
        if (arguments[1] == "batt") {
            EXPECT_EQ(*answered, (CommandResult{0, "Rete “Casa” 87%\n", ""}));
        }
    }
    const auto refused = InProcessToolAnswers::answer(own, {"-g", "batt"});
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (CommandResult{kCommandLaunchFailed, {}, L10n::format(ToolPaths::kInsideMacRootMessage, own)}));
    EXPECT_EQ(InProcessToolAnswers::answering(defaultCommandRunner())(own, {}, 10, {}).status, kCommandLaunchFailed);
    EXPECT_FALSE(std::filesystem::exists(ran));
}

// ---- The demo Mac ----

using DemoMacRecordedAnswers = testing::DemoMacFixture<5>;

// Every answer the demo Mac records for a tool is what our stand-in of that tool prints, told the
// demo Mac (in its own process, and here for the readings answered here), and the demo holds no
// program of that name in its tool folders: its tools are data.
TEST_F(DemoMacRecordedAnswers, TheDemosToolsAreDataOurStandInsPrint) {
    if (::access((kBundleTools + "/CorvaneMacTools").c_str(), X_OK) != 0) GTEST_SKIP() << "no stand-in tools";
    const ScopedToolsFolder folder(kBundleTools);
    const std::string answersFolder = root_ + std::string(mactools::kRecordedAnswersFolder);
    std::vector<std::string> tools;
    for (const auto& entry : std::filesystem::directory_iterator(answersFolder)) {
        if (entry.path().extension() == ".json") tools.push_back(entry.path().stem().string());
    }
    std::sort(tools.begin(), tools.end());
    // The snapshot's readings, getconf's folders, Gatekeeper, the network test and the maintenance tools.
    for (const char* expected : {"dscacheutil", "getconf", "ioreg", "lsregister", "mdutil", "memory_pressure",
                                 "networkQuality", "networksetup", "periodic", "pmset", "purge", "qlmanage", "scutil",
                                 "spctl", "sysctl", "system_profiler", "vm_stat"}) {
        EXPECT_TRUE(std::binary_search(tools.begin(), tools.end(), expected)) << expected;
    }
    std::vector<std::string> leading = ToolPaths::macRootArguments();
    ASSERT_FALSE(leading.empty());
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        const std::string dataOnly = kBundleTools + "/MacRoot/" + tool;
        const std::string program = ::access(dataOnly.c_str(), X_OK) == 0 ? dataOnly : kBundleTools + "/" + tool;
        const nlohmann::json file = nlohmann::json::parse(testing::readFile(answersFolder + "/" + tool + ".json"));
        for (const nlohmann::json& recorded : file.at("answers")) {
            std::vector<std::string> arguments = leading;
            if (recorded.contains("arguments")) {
                for (const auto& argument : recorded.at("arguments")) arguments.push_back(argument.get<std::string>());
            } else {
                arguments.push_back("--an-argument-nothing-records");
            }
            const CommandResult expected{recorded.value("status", 0), recorded.value("output", std::string()),
                                         recorded.value("error", std::string())};
            const testing::ProgramRun child = testing::runProgram(program, arguments);
            EXPECT_EQ((CommandResult{child.status, child.output, child.error}), expected) << recorded.dump();
            if (const auto answered = InProcessToolAnswers::answer(program, arguments)) {
                EXPECT_EQ(*answered, expected) << recorded.dump();
            }
        }
        for (const char* folder : {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/"}) {
            EXPECT_FALSE(std::filesystem::exists(root_ + folder + tool)) << folder << tool;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(MacRoot::current().path(DeviceMaintenance::kLsregisterPath)));
}

TEST_F(DemoMacRecordedAnswers, PythonStandInsStartWithTheSystemsPython) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
        if (!entry.is_regular_file() || entry.file_size() > 256 * 1024) continue;
        if (::access(entry.path().c_str(), X_OK) != 0) continue;
        const std::string text = testing::readFile(entry.path().string());
        const std::string first = text.substr(0, text.find('\n'));
        if (first.starts_with("#!") && first.find("python") != std::string::npos) {
            EXPECT_TRUE(first.starts_with("#!/usr/bin/python3")) << entry.path() << ": " << first;
        }
    }
}

// The demo's codesign answered in process gives, for every application of the demo (valid,
// altered, unsigned, ad hoc), what its process gives: the same status and text for each run the
// integrity check makes (and a run naming two bundles, and one naming none), so the same
// assessment, item and finding.
TEST_F(DemoMacRecordedAnswers, TheDemosCodesignAnsweredInProcessGivesWhatItsProcessGives) {
    const ScopedToolsFolder folder(kBundleTools);
    const std::string codesign = ToolPaths::resolve(CodeSignatureAssessment::kToolPath);
    ASSERT_EQ(codesign, root_ + "/usr/bin/codesign");
    const std::vector<ApplicationItem> applications = DiskScanner().scanApplications();
    ASSERT_GE(applications.size(), 10u);
    // Each process run once: the assessment through processes reads the runs compared below.
    std::map<std::vector<std::string>, CommandResult> ran;
    const CommandRunnerFunction processes = [&ran](const std::string& executable,
                                                   const std::vector<std::string>& arguments, double timeout,
                                                   std::stop_token stop) {
        auto found = ran.find(arguments);
        if (found == ran.end()) found = ran.emplace(arguments, runCommand(executable, arguments, timeout, stop)).first;
        return found->second;
    };
    const CommandRunnerFunction inProcess = InProcessToolAnswers::answering(
        [](const std::string& executable, const std::vector<std::string>&, double, std::stop_token) {
            ADD_FAILURE() << executable << " ran as a process";
            return CommandResult{};
        });
    std::size_t items = 0;
    std::size_t failed = 0;
    for (const ApplicationItem& application : applications) {
        for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
                 {"--verify", "--strict", application.path}, {"-dv", "--verbose=4", application.path}}) {
            const CommandResult run = processes(codesign, arguments, 30, {});
            EXPECT_EQ(inProcess(codesign, arguments, 30, {}), run) << application.path << " " << arguments.front();
            failed += run.status != 0 ? 1 : 0;
        }
        const ApplicationIntegrityAssessment assessed = CodeSignatureAssessment::assess(application, processes, "en");
        EXPECT_EQ(CodeSignatureAssessment::assess(application, inProcess, "en"), assessed) << application.path;
        items += assessed.item ? 1 : 0;
    }
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--verify", applications.front().path, applications.back().path}, {"--verify"}}) {
        EXPECT_EQ(inProcess(codesign, arguments, 30, {}), processes(codesign, arguments, 30, {})) << arguments.size();
    }
    // The demo holds bundles of every kind, so both texts are compared, not only silence.
    EXPECT_GE(items, 3u);
    EXPECT_GE(failed, 6u);
}

// Only the demo's own forwarder starting our own verifier is answered: any other file at its
// path, the same script elsewhere or behind a link, another verifier or none known, and a real
// Mac's codesign run as processes.
TEST_F(DemoMacRecordedAnswers, OnlyTheDemosForwarderToOurVerifierIsAnswered) {
    const std::string forwarder = testing::readFile(root_ + "/usr/bin/codesign");
    const std::string verifier = std::string(CORVANE_APP_CONTENTS) + "/MacOS/corvane-codesign";
    const std::string application = root_ + "/Applications/Safari.app";
    ASSERT_TRUE(std::filesystem::is_directory(application));
    TempDir scratch;
    struct Case {
        std::string name;
        std::string script;            // the Mac root's /usr/bin/codesign
        bool viaLink = false;          // a link in the root to the script beside it
        std::string toolsFolder = kBundleTools;
        std::string named;             // $CORVANE_CODESIGN; empty: our verifier
        bool host = false;
        bool answered = false;
    };
    const std::vector<Case> cases = {
        {"the forwarder", forwarder, false, kBundleTools, "", false, true},
        {"one byte more", forwarder + "\n"},
        {"a test's fake", "#!/bin/sh\nexit 0\n"},
        {"behind a link", forwarder, true},
        {"our verifier not known", forwarder, false, scratch / "Tools"},
        {"another verifier named", forwarder, false, kBundleTools, "/bin/true"},
        {"the host's codesign", forwarder, false, kBundleTools, "", true},
    };
    const char* previous = std::getenv("CORVANE_CODESIGN");
    const std::string previousNamed = previous ? previous : "";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string mac = scratch / ("mac" + std::to_string(i));
        std::filesystem::create_directories(mac + "/usr/bin");
        const std::string tool = mac + "/usr/bin/codesign";
        testing::writeFileChecked(c.viaLink ? mac + "/usr/bin/codesign-script" : tool, c.script, 0755);
        if (c.viaLink) {
            ASSERT_EQ(::symlink("codesign-script", tool.c_str()), 0);
        }
        const testing::ScopedMacRoot root(c.host ? std::string() : mac);
        const ScopedToolsFolder folder(c.toolsFolder);
        ::setenv("CORVANE_CODESIGN", (c.named.empty() ? verifier : c.named).c_str(), 1);
        EXPECT_EQ(InProcessToolAnswers::answer(tool, {"--verify", application}).has_value(), c.answered) << c.name;
    }
    ::setenv("CORVANE_CODESIGN", previousNamed.c_str(), 1);
    // The same forwarder outside the Mac root (as a test's override names it) runs too.
    const ScopedToolsFolder folder(kBundleTools);
    testing::writeFileChecked(scratch / "codesign", forwarder, 0755);
    EXPECT_FALSE(InProcessToolAnswers::answer(scratch / "codesign", {"--verify", application}));
    EXPECT_TRUE(InProcessToolAnswers::answer(root_ + "/usr/bin/codesign", {"--verify", application}));

    std::stop_source stopped;
    stopped.request_stop();
    const auto cancelled =
        InProcessToolAnswers::answer(root_ + "/usr/bin/codesign", {"--verify", application}, stopped.get_token());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, (CommandResult{kCommandCancelled, {}, {}}));
}

// The demo's mdfind answered in process gives what its process gives, byte for byte, for the
// queries discovery and the installer search make (and a missing folder); a run it cannot answer
// exactly (an unsupported query, lines instead of NULs, a dangling -onlyin, an unreadable folder
// inside, so that find's own error text is the child's) starts the script, and so does any other
// file at its path, the script behind a link or outside a Mac root.
TEST_F(DemoMacRecordedAnswers, TheDemosSpotlightAnsweredInProcessGivesWhatItsProcessGives) {
    const std::string mdfind = root_ + "/usr/bin/mdfind";
    const std::string home = MacRoot::current().home();
    const std::string applications = root_ + "/Applications";
    const std::string bundles = "kMDItemContentTypeTree == 'com.apple.application-bundle'";
    const std::string installers = "kMDItemFSName == '*.dmg'cdw || kMDItemFSName == '*.xip'cdw";
    TempDir loose;
    const std::string unreadable = loose / "Locked";
    std::filesystem::create_directories(unreadable + "/Inner.app");
    std::filesystem::create_directories(loose / "Visible.app");
    struct Case {
        std::vector<std::string> arguments;
        bool answered;
        bool locked = false;
    };
    const std::vector<Case> cases = {
        {{"-0", "-onlyin", home, bundles}, true},
        {{"-0", "-onlyin", applications, bundles}, true},
        {{"-onlyin", applications + "/", "-0", bundles}, true},
        {{"-0", "-onlyin", home + "/Downloads", installers}, true},
        {{"-0", "-onlyin", root_ + "/nowhere", bundles}, true},
        {{"-0", "-onlyin", home, "kMDItemDisplayName == 'x'"}, false},
        {{"-onlyin", home, bundles}, false},
        {{"-0", bundles, "-onlyin"}, false},
        {{"-0", "-onlyin", loose.path(), bundles}, true},
        {{"-0", "-onlyin", loose.path(), bundles}, false, true},
    };
    std::size_t printed = 0;
    for (const Case& c : cases) {
        std::string label;
        for (const auto& argument : c.arguments) label += " " + argument;
        if (c.locked) std::filesystem::permissions(unreadable, std::filesystem::perms::none);
        const CommandResult run = runCommand(mdfind, c.arguments, 30, {});
        const auto answered = InProcessToolAnswers::answer(mdfind, c.arguments);
        if (c.locked) std::filesystem::permissions(unreadable, std::filesystem::perms::owner_all);
        if (c.locked && ::geteuid() == 0) continue;  // root reads every folder: nothing to report
        ASSERT_EQ(answered.has_value(), c.answered) << label;
        if (answered) {
            EXPECT_EQ(*answered, run) << label;
        }
        printed += std::count(run.output.begin(), run.output.end(), '\0');
    }
    EXPECT_GE(printed, 10u) << "the demo's folders hold applications and installers";

    // Only the script itself, at its place in a Mac root.
    const std::string script = testing::readFile(mdfind);
    TempDir scratch;
    const std::vector<std::string> arguments{"-0", "-onlyin", applications, bundles};
    testing::writeFileChecked(scratch / "mdfind", script, 0755);
    EXPECT_FALSE(InProcessToolAnswers::answer(scratch / "mdfind", arguments)) << "outside the root";
    for (const auto& [name, text, viaLink] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"one byte more", script + "\n", false}, {"behind a link", script, true}}) {
        const std::string mac = scratch / name;
        std::filesystem::create_directories(mac + "/usr/bin");
        testing::writeFileChecked(mac + (viaLink ? "/usr/bin/mdfind-script" : "/usr/bin/mdfind"), text, 0755);
        if (viaLink) {
            ASSERT_EQ(::symlink("mdfind-script", (mac + "/usr/bin/mdfind").c_str()), 0);
        }
        const testing::ScopedMacRoot root(mac);
        EXPECT_FALSE(InProcessToolAnswers::answer(mac + "/usr/bin/mdfind", arguments)) << name;
    }
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(InProcessToolAnswers::answer(mdfind, arguments, stopped.get_token()),
              (CommandResult{kCommandCancelled, {}, {}}));
}

}  // namespace inProcessToolAnswersTests
}  // namespace
}  // namespace corvane
