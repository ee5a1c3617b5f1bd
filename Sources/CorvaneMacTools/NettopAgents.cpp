// nettop for a Mac folder (--mac-root) that describes the network agents it runs, in
// /private/var/db/io.corvane.demo/network-agents.json:
//   {"agents": [{"program": "/System/Applications/Mail.app/Contents/MacOS/Mail",
//                "bytesInPerSecond": 18400, "bytesOutPerSecond": 3100}, …]}
// Such a Mac's processes cannot run here (nothing in a Mac folder is ever run), so each agent is
// a process of ours standing for that program: this program started as
// "CorvaneMacTools corvane-demo-agent <Mac program> <seconds>", named after the program's file
// (its process name, as the Mac's would read), living that long or until it is ended. The
// application's traffic reading shows such a process as the Mac program it stands for
// (demoAgentProgram). Their identifiers are kept in /private/var/run/io.corvane.demo/<name>.pid.
//   nettop -L N [-s S] [-d] …   starts the agents that are not running (five minutes each) and
//                               prints the Mac's CSV for those running: each agent's totals in
//                               the first sample (its rates over this computer's uptime), then per
//                               interval (-d) its rates give or take a quarter
//   nettop --start-agents [SECONDS]
//                               not the Mac's: only starts them, to live that long, and prints
//                               nothing (scripts/run does, beside the application, as a Mac's
//                               daemons run all along)
// A Mac folder without that file is read as this computer is (NettopTool.cpp).

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <random>
#include <signal.h>
#include <sys/prctl.h>
#include <thread>
#include <time.h>
#include <unistd.h>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

namespace P = PathUtilities;

constexpr const char* kAgentList = "/private/var/db/io.corvane.demo/network-agents.json";
constexpr const char* kRunFolder = "/private/var/run/io.corvane.demo";
constexpr unsigned kDefaultLifeSeconds = 300;
constexpr unsigned kLongestLifeSeconds = 7 * 86400;
constexpr const char* kNettopErrorDomain = "CorvaneMacTools.nettop";

struct Agent {
    std::string program;  // the Mac path it stands for
    std::string name;     // its file name: the process name
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
};

std::vector<Agent> agentsOf(const std::string& text) {
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    const auto list = document.is_object() ? document.find("agents") : document.end();
    if (document.is_discarded() || !document.is_object() || list == document.end() || !list->is_array()) {
        throw Error(kNettopErrorDomain, EINVAL, "the network agents are not readable");
    }
    // The data decides what runs only up to a bound: a handful of agents, each named once, with
    // no control character (a line end would forge rows of the process listing).
    constexpr std::size_t kMostAgents = 32;
    std::vector<Agent> agents;
    for (const nlohmann::json& entry : *list) {
        if (agents.size() == kMostAgents) break;
        const auto program = entry.is_object() ? entry.find("program") : entry.end();
        if (!entry.is_object() || program == entry.end() || !program->is_string()) continue;
        Agent agent;
        agent.program = program->get<std::string>();
        if (agent.program.empty() || agent.program.front() != '/' ||
            std::any_of(agent.program.begin(), agent.program.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
            continue;
        }
        agent.name = P::lastPathComponent(agent.program);
        if (agent.name.empty() || agent.name == "." || agent.name == ".." ||
            std::any_of(agents.begin(), agents.end(), [&](const Agent& other) { return other.program == agent.program; })) {
            continue;
        }
        for (const auto& [key, into] : {std::pair{"bytesInPerSecond", &agent.bytesIn}, std::pair{"bytesOutPerSecond", &agent.bytesOut}}) {
            const auto value = entry.find(key);
            if (value != entry.end() && value->is_number_unsigned()) *into = value->get<std::uint64_t>();
        }
        agents.push_back(std::move(agent));
    }
    return agents;
}

}  // namespace

std::optional<std::string> ownMacToolsProgram() {
    const std::string folder = ToolPaths::macToolsFolder();
    const std::optional<std::string> program =
        P::realPath(folder.empty() ? std::string("/proc/self/exe") : folder + "/" + std::string(kMacToolsProgram));
    if (!program || P::lastPathComponent(*program) != kMacToolsProgram) return std::nullopt;
    return program;
}

std::vector<std::string> commandLine(const SystemSources& sources, pid_t pid) {
    std::vector<std::string> words;
    const std::optional<std::string> text = readText(sources.path("/proc/" + std::to_string(pid) + "/cmdline"), 65536);
    if (!text) return words;
    std::size_t start = 0;
    while (start < text->size()) {
        const std::size_t end = std::min(text->find('\0', start), text->size());
        words.emplace_back(text->substr(start, end - start));
        start = end + 1;
    }
    return words;
}

namespace {

// The agent's recorded process, when it is still that agent.
std::optional<pid_t> runningAgent(const MacRootFolder& root, const Agent& agent, const std::string& program,
                                  const SystemSources& sources) {
    std::string recorded;
    try {
        recorded = macRootFileContents(openMacRootFile(root, std::string(kRunFolder) + "/" + agent.name + ".pid"));
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
    const std::string digits(trimmed(recorded));
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid < 2 || readLink(sources.path("/proc/" + digits + "/exe")) != program) return std::nullopt;
    return demoAgentProgram(commandLine(sources, pid)) == agent.program ? std::optional<pid_t>(pid) : std::nullopt;
}

// Writes `text` as the file `name` of `folder`: a new file of `owner`, renamed over the old one.
void writeRecord(int folder, const std::string& name, std::uint32_t owner, const std::string& text) {
    const std::string temporary = "." + name + "." + std::to_string(::getpid());
    ::unlinkat(folder, temporary.c_str(), 0);
    fsx::FD file = fsx::createExclusive(folder, temporary, 0644);
    if (::fchown(file.get(), owner, static_cast<gid_t>(-1)) != 0 || !fsx::writeAll(file.get(), text) ||
        ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        throw fsx::SystemError(error == 0 ? EIO : error, "write");
    }
}

// Starts the agent detached (a session of its own, no descriptor of ours but /dev/null) and
// records its process.
std::optional<pid_t> startAgent(const MacRootFolder& root, const Agent& agent, const std::string& program, unsigned seconds) {
    const fsx::FD runFolder = inroot::openInFolder(root.fd.get(), kRunFolder, O_PATH | O_DIRECTORY);
    const std::string life = std::to_string(seconds);
    const std::vector<std::string> words{program, std::string(kDemoAgentTool), agent.program, life};
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    char* environment[] = {nullptr};
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) fsx::throwErrno("pipe2");
    const pid_t middle = ::fork();
    if (middle == 0) {
        // A grandchild, so that the agent is nobody's child here and is reaped by the system.
        ::setsid();
        const pid_t agentPid = ::fork();
        if (agentPid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::execve(argv[0], argv.data(), environment);
            ::_exit(127);
        }
        (void)!::write(report[1], &agentPid, sizeof agentPid);
        ::_exit(0);
    }
    ::close(report[1]);
    pid_t started = -1;
    const ssize_t got = middle > 0 ? ::read(report[0], &started, sizeof started) : -1;
    ::close(report[0]);
    if (middle > 0) {
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (got != static_cast<ssize_t>(sizeof started) || started <= 0) return std::nullopt;
    writeRecord(runFolder.get(), agent.name + ".pid", root.owner, std::to_string(started));
    return started;
}

struct NettopOptions {
    unsigned samples = 1;
    unsigned interval = 1;
    bool delta = false;
};

std::optional<NettopOptions> options(const std::vector<std::string>& arguments) {
    NettopOptions chosen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        const auto number = [&]() -> std::optional<unsigned> {
            const std::string& text = arguments[i + 1];
            if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
            return static_cast<unsigned>(std::stoul(text));
        };
        if (argument == "-n" || argument == "-P" || argument == "-x") continue;
        if (argument == "-d") {
            chosen.delta = true;
        } else if ((argument == "-L" || argument == "-s") && hasValue && number() && *number() > 0) {
            (argument == "-L" ? chosen.samples : chosen.interval) = *number();
            ++i;
        } else if ((argument == "-t" || argument == "-J") && hasValue) {
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return chosen;
}

}  // namespace

std::optional<std::string> demoAgentProgram(const std::vector<std::string>& commandLine) {
    if (commandLine.size() != 4 || commandLine[1] != kDemoAgentTool) return std::nullopt;
    const std::string& program = commandLine[2];
    if (program.size() < 2 || program.front() != '/' || program.find('\0') != std::string::npos) return std::nullopt;
    return program;
}

std::optional<int> agentsNettop(ToolRun& run) {
    std::optional<std::string> list;
    try {
        list = macRootDataIfPresent(run, kAgentList);
    } catch (const Error& error) {
        return macRootToolFailure(run, "nettop", error);
    }
    if (!list) return std::nullopt;
    const auto& arguments = run.arguments;
    const bool onlyStarting = !arguments.empty() && arguments[0] == "--start-agents";
    unsigned life = kDefaultLifeSeconds;
    std::optional<NettopOptions> chosen;
    if (onlyStarting) {
        if (arguments.size() > 2 || (arguments.size() == 2 && (arguments[1].empty() || arguments[1].size() > 6 ||
                                                               arguments[1].find_first_not_of("0123456789") != std::string::npos))) {
            run.err += "usage: nettop --start-agents [SECONDS]\n";
            return 64;
        }
        if (arguments.size() == 2) life = std::clamp<unsigned>(static_cast<unsigned>(std::stoul(arguments[1])), 1, kLongestLifeSeconds);
    } else if (!(chosen = options(arguments))) {
        run.err += "usage: nettop -n -P [-d] [-x] -L samples [-s seconds] [-J bytes_in,bytes_out] [-t external]\n";
        return 64;
    }
    try {
        const MacRootFolder root = openMacRootFolder(run);
        const std::vector<Agent> agents = agentsOf(*list);
        const std::optional<std::string> program = ownMacToolsProgram();
        if (!program) throw Error(kNettopErrorDomain, ENOENT, "the program the agents run (" + std::string(kMacToolsProgram) + ") is not found");
        std::vector<std::pair<const Agent*, pid_t>> rows;
        for (const Agent& agent : agents) {
            std::optional<pid_t> pid = runningAgent(root, agent, *program, run.sources);
            if (!pid) pid = startAgent(root, agent, *program, life);
            if (pid) rows.emplace_back(&agent, *pid);
        }
        if (onlyStarting) return 0;
        double uptime = 0;
        if (const auto text = readLine(run.sources.path("/proc/uptime"))) uptime = std::strtod(text->c_str(), nullptr);
        std::mt19937_64 random(std::random_device{}());
        std::uniform_real_distribution<double> spread(0.75, 1.25);
        for (unsigned sample = 0; sample < chosen->samples; ++sample) {
            if (sample > 0) std::this_thread::sleep_for(std::chrono::seconds(chosen->interval));
            run.out += ",bytes_in,bytes_out,\n";
            for (const auto& [agent, pid] : rows) {
                double received = 0;
                double sent = 0;
                if (chosen->delta && sample > 0) {
                    received = static_cast<double>(agent->bytesIn) * chosen->interval * spread(random);
                    sent = static_cast<double>(agent->bytesOut) * chosen->interval * spread(random);
                } else {
                    received = static_cast<double>(agent->bytesIn) * uptime;
                    sent = static_cast<double>(agent->bytesOut) * uptime;
                }
                run.out += format("%s.%d,%llu,%llu,\n", agent->name.c_str(), static_cast<int>(pid),
                                  static_cast<unsigned long long>(received), static_cast<unsigned long long>(sent));
            }
        }
        return 0;
    } catch (const Error& error) {
        return macRootToolFailure(run, "nettop", error);
    }
}

int demoAgent(ToolRun& run) {
    std::vector<std::string> words{std::string(kMacToolsProgram), std::string(kDemoAgentTool)};
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    const std::optional<std::string> program = demoAgentProgram(words);
    const std::string& life = run.arguments.size() == 2 ? run.arguments[1] : std::string();
    if (!program || life.empty() || life.size() > 6 || life.find_first_not_of("0123456789") != std::string::npos) {
        run.err += "usage: corvane-demo-agent MAC_PROGRAM SECONDS\n";
        return 64;
    }
    // Named as the Mac's program is, so that process lists read alike.
    const std::string name = P::lastPathComponent(*program).substr(0, 15);
    ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    timespec remaining{static_cast<time_t>(std::min<unsigned long>(std::stoul(life), kLongestLifeSeconds)), 0};
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
    return 0;
}

}  // namespace corvane::mactools
