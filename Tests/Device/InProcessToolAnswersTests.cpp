// The tool runs the application answers in its own process: our light stand-ins (the same text
// and status as the program prints, on this machine's real sources), the runs that must still
// start a process, the reading process left out of ps on both roads, a Mac root's recorded
// answers read as data by our stand-ins (in this process as in theirs), and our codesign and
// mdfind answered in process as their programs answer, while the Mac root's own never run.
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

// Our codesign (the link beside the stand-ins to our verifier), told the demo Mac as ToolPaths
// tells it, answered in process gives, for every application of the demo (valid, altered,
// unsigned, ad hoc), what its process gives: the same status and text for each run the integrity
// check makes (and a run naming two bundles, and one naming none), so the same assessment, item
// and finding.
TEST_F(DemoMacRecordedAnswers, OurCodesignAnsweredInProcessGivesWhatItsProcessGives) {
    const ScopedToolsFolder folder(kBundleTools);
    const ToolPaths::Located located = ToolPaths::locate(CodeSignatureAssessment::kToolPath);
    const std::string codesign = located.path;
    ASSERT_EQ(codesign, kBundleTools + "/MacRoot/codesign");
    const auto told = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), located.leadingArguments.begin(), located.leadingArguments.end());
        return arguments;
    };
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
            const CommandResult run = processes(codesign, told(arguments), 30, {});
            EXPECT_EQ(inProcess(codesign, told(arguments), 30, {}), run) << application.path << " " << arguments.front();
            failed += run.status != 0 ? 1 : 0;
        }
        const ApplicationIntegrityAssessment assessed = CodeSignatureAssessment::assess(application, processes, "en");
        EXPECT_EQ(CodeSignatureAssessment::assess(application, inProcess, "en"), assessed) << application.path;
        items += assessed.item ? 1 : 0;
    }
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--verify", applications.front().path, applications.back().path}, {"--verify"}}) {
        EXPECT_EQ(inProcess(codesign, told(arguments), 30, {}), processes(codesign, told(arguments), 30, {}))
            << arguments.size();
    }
    // The demo holds bundles of every kind, so both texts are compared, not only silence.
    EXPECT_GE(items, 3u);
    EXPECT_GE(failed, 6u);
}

// Only our own link to our verifier is answered here: a copy of the verifier elsewhere, a link
// of that name pointing at another program, or our link while another stand-in folder is in use
// run as processes; a codesign lying in the Mac root is refused and never runs.
TEST_F(DemoMacRecordedAnswers, OnlyOurCodesignIsAnsweredAndTheMacsNeverRuns) {
    const std::string verifier = std::string(CORVANE_APP_CONTENTS) + "/MacOS/corvane-codesign";
    const std::string application = root_ + "/Applications/Safari.app";
    ASSERT_TRUE(std::filesystem::is_directory(application));
    TempDir scratch;
    std::filesystem::copy_file(verifier, scratch / "corvane-codesign");
    std::filesystem::create_directories(scratch / "Tools/MacRoot");
    std::filesystem::create_symlink("/bin/true", scratch / "Tools/MacRoot/codesign");
    const std::string mark = scratch / "ran";
    const std::string macs = testing::writeShellScript(root_ + "/usr/bin/codesign", ": > " + testing::shellQuoted(mark));
    const struct {
        const char* name;
        std::string executable;
        std::string toolsFolder;
        std::optional<std::int32_t> status;  // none: not answered here
    } cases[] = {
        {"our link", kBundleTools + "/MacRoot/codesign", kBundleTools, 0},
        {"a copy of our verifier elsewhere", scratch / "corvane-codesign", kBundleTools, std::nullopt},
        {"a link of that name to another program", scratch / "Tools/MacRoot/codesign", scratch / "Tools", std::nullopt},
        {"our link while another folder is in use", kBundleTools + "/MacRoot/codesign", scratch / "Tools", std::nullopt},
        {"the Mac's own codesign", macs, kBundleTools, kCommandLaunchFailed},
    };
    for (const auto& c : cases) {
        const ScopedToolsFolder folder(c.toolsFolder);
        const auto answered = InProcessToolAnswers::answer(c.executable, {"--verify", application});
        ASSERT_EQ(answered.has_value(), c.status.has_value()) << c.name;
        if (answered) {
            EXPECT_EQ(answered->status, *c.status) << c.name << ": " << answered->error;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(mark)) << "the Mac's codesign never ran";
    std::filesystem::remove(macs);

    const ScopedToolsFolder folder(kBundleTools);
    std::stop_source stopped;
    stopped.request_stop();
    const auto cancelled = InProcessToolAnswers::answer(kBundleTools + "/MacRoot/codesign", {"--verify", application},
                                                        stopped.get_token());
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(*cancelled, (CommandResult{kCommandCancelled, {}, {}}));
}

// Our mdfind answered in process gives what its process gives, byte for byte, for the queries
// discovery and the installer search make (and a missing folder); a run it cannot answer exactly
// (an unsupported query, lines instead of NULs, a dangling -onlyin) starts the program. Without
// a Mac folder both say there is no index.
TEST_F(DemoMacRecordedAnswers, OurSpotlightAnsweredInProcessGivesWhatItsProcessGives) {
    const ScopedToolsFolder folder(kBundleTools);
    const ToolPaths::Located located = ToolPaths::locate("/usr/bin/mdfind");
    const std::string mdfind = located.path;
    ASSERT_EQ(mdfind, kBundleTools + "/MacRoot/mdfind");
    const std::string home = MacRoot::current().home();
    const std::string applications = root_ + "/Applications";
    const std::string bundles = "kMDItemContentTypeTree == 'com.apple.application-bundle'";
    const std::string installers = "kMDItemFSName == '*.dmg'cdw || kMDItemFSName == '*.xip'cdw";
    TempDir loose;
    std::filesystem::create_directories(loose / "Visible.app");
    std::filesystem::create_directories(loose / "Inner/Deeper.APP/Contents/Nested.app");
    struct Case {
        std::vector<std::string> arguments;
        bool answered;
        bool told = true;
    };
    const std::vector<Case> cases = {
        {{"-0", "-onlyin", home, bundles}, true},
        {{"-0", "-onlyin", applications, bundles}, true},
        {{"-onlyin", applications + "/", "-0", bundles}, true},
        {{"-0", "-onlyin", home + "/Downloads", installers}, true},
        {{"-0", "-onlyin", root_ + "/nowhere", bundles}, true},
        {{"-0", "-onlyin", loose.path(), bundles}, true},
        {{"-0", "-onlyin", home, "kMDItemDisplayName == 'x'"}, false},
        {{"-onlyin", home, bundles}, false},
        {{"-0", bundles, "-onlyin"}, false},
        {{"-0", "-onlyin", applications, bundles}, true, false},
    };
    std::size_t printed = 0;
    for (const Case& c : cases) {
        std::string label;
        for (const auto& argument : c.arguments) label += " " + argument;
        std::vector<std::string> arguments = c.arguments;
        if (c.told) arguments.insert(arguments.begin(), located.leadingArguments.begin(), located.leadingArguments.end());
        const CommandResult run = runCommand(mdfind, arguments, 30, {});
        const auto answered = InProcessToolAnswers::answer(mdfind, arguments);
        ASSERT_EQ(answered.has_value(), c.answered) << label;
        if (answered) {
            EXPECT_EQ(answered->status, run.status) << label;
            EXPECT_EQ(answered->output, run.output) << label;
        }
        printed += std::count(run.output.begin(), run.output.end(), '\0');
    }
    EXPECT_GE(printed, 10u) << "the demo's folders hold applications and installers";

    std::stop_source stopped;
    stopped.request_stop();
    std::vector<std::string> arguments = located.leadingArguments;
    arguments.insert(arguments.end(), {"-0", "-onlyin", applications, bundles});
    EXPECT_EQ(InProcessToolAnswers::answer(mdfind, arguments, stopped.get_token()),
              (CommandResult{kCommandCancelled, {}, {}}));
}

}  // namespace inProcessToolAnswersTests
}  // namespace
}  // namespace corvane
