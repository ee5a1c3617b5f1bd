// The multi-call dispatch of CorvaneMacTools and the link maker the build runs.

#include "CorvaneMacTools/MacTools.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "CorvaneMacTools/MacRootData.h"

namespace corvane::mactools {

namespace {

// Gives what follows the last slash: "/usr/bin/sysctl" gives "sysctl", a name without a slash
// comes back whole, and a trailing slash gives an empty name.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Loops because write may take only part of the text, retrying on EINTR; an error or a write of
// zero bytes gives false, while empty text gives true without any write.
bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A decimal user id, nothing else.
bool parseUserID(const std::string& text, std::uint32_t& uid) {
    // Ten digits at most keep value * 10 far inside 64 bits; "4294967296" still has ten digits and
    // is refused by the UINT32_MAX check below.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return false;
    uid = static_cast<std::uint32_t>(value);
    return true;
}

// Lists only tools with a function of this program, so networkQuality and codesign are left out;
// offers --install-links only under CorvaneMacTools' own name, and returns 64.
int usage(std::span<const MacTool> tools, std::string_view program) {
    std::string text = "usage: " + std::string(program) + " TOOL [ARGUMENTS...]";
    if (program == kMacToolsProgram) text += " | --install-links FOLDER";
    text += "\ntools:";
    for (const MacTool& tool : tools) {
        if (tool.run == nullptr) continue;
        text += " ";
        text += tool.name;
    }
    text += "\n";
    writeAll(STDERR_FILENO, text);
    return 64;
}

}  // namespace

// Puts root before an absolute path with root's trailing slashes dropped: root "/mnt/mac/" and
// "/etc/hostname" give "/mnt/mac/etc/hostname"; an empty or "/" root leaves the path as it is.
std::string SystemSources::path(std::string_view absolute) const {
    if (root.empty() || root == "/") return std::string(absolute);
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + std::string(absolute);
}

const MacTool* findMacTool(std::string_view name) {
    for (const MacTool& tool : macTools()) {
        if (tool.name == name) return &tool;
    }
    return nullptr;
}

ToolAnswer answer(const MacTool& tool, std::vector<std::string> arguments) {
    ToolRun run;
    // --mac-root is taken only as the first two words, and --mac-root-owner only right after it;
    // an owner that is not a decimal id stays among the tool's arguments, and the run then uses
    // whoever runs the tool.
    if (arguments.size() >= 2 && arguments[0] == "--mac-root") {
        run.macRoot = std::move(arguments[1]);
        arguments.erase(arguments.begin(), arguments.begin() + 2);
        std::uint32_t owner = 0;
        if (arguments.size() >= 2 && arguments[0] == "--mac-root-owner" && parseUserID(arguments[1], owner)) {
            run.macRootOwner = owner;
            arguments.erase(arguments.begin(), arguments.begin() + 2);
        }
    }
    run.arguments = std::move(arguments);
    ToolAnswer result;
    // A Mac folder that records this tool's answers is answered from them (MacRootData.h).
    const std::optional<int> recorded = answerFromRecording(run, tool.name);
    // The tool's own function runs only when the recorded answers give nullopt.
    result.status = recorded ? *recorded : tool.run(run);
    result.out = std::move(run.out);
    result.err = std::move(run.err);
    return result;
}

// Links of tools that answer only for a Mac folder go in the subfolder and point at "../PROGRAM",
// so they resolve to the program beside the subfolder. An old link is removed first because
// symlink fails on a name that exists; the first failure ends the run, leaving the links made so
// far.
int installToolLinks(const std::string& folder) {
    const std::string macRootOnly = folder + "/" + std::string(kMacRootOnlyFolder);
    if (::mkdir(macRootOnly.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(macRootOnly.c_str());
        return 1;
    }
    for (const MacTool& tool : macTools()) {
        const std::string link = (tool.macRootOnly ? macRootOnly : folder) + "/" + std::string(tool.name);
        const std::string target = (tool.macRootOnly ? "../" : "") + std::string(tool.program);
        if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
            std::perror(link.c_str());
            return 1;
        }
        if (::symlink(target.c_str(), link.c_str()) != 0) {
            std::perror(link.c_str());
            return 1;
        }
    }
    return 0;
}

// Called through a link, the link's name is the tool and arguments begin at argv[1]; called by the
// program's own name, argv[1] names the tool and arguments begin at argv[2].
int runToolProgram(std::span<const MacTool> tools, std::string_view program, int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return usage(tools, program);
    std::string_view name = lastComponent(argv[0]);
    int first = 1;
    if (name == program) {
        if (argc < 2) return usage(tools, program);
        name = argv[1];
        first = 2;
    }
    const auto tool = std::find_if(tools.begin(), tools.end(), [name](const MacTool& t) { return t.name == name; });
    if (tool == tools.end() || tool->run == nullptr) {
        std::string text = std::string(program) + ": no tool named " + std::string(name);
        // A tool of another program is named, so the message says which program answers it.
        if (tool != tools.end()) text += " (" + std::string(tool->program) + " is)";
        writeAll(STDERR_FILENO, text + "\n");
        return usage(tools, program);
    }
    std::vector<std::string> arguments;
    for (int i = first; i < argc; ++i) arguments.emplace_back(argv[i]);
    const ToolAnswer result = answer(*tool, std::move(arguments));
    const bool wrote = writeAll(STDOUT_FILENO, result.out);
    writeAll(STDERR_FILENO, result.err);
    // Gives 74 only when there was output and standard output could not take it; a failed write of
    // the error output leaves the tool's status.
    return wrote || result.out.empty() ? result.status : 74;
}

int runMacTools(int argc, char** argv) {
    // --install-links counts only under CorvaneMacTools' own name and needs exactly one folder
    // after it.
    if (argc >= 2 && argv[0] != nullptr && lastComponent(argv[0]) == kMacToolsProgram &&
        std::strcmp(argv[1], "--install-links") == 0) {
        return argc == 3 ? installToolLinks(argv[2]) : usage(macTools(), kMacToolsProgram);
    }
    return runToolProgram(macTools(), kMacToolsProgram, argc, argv);
}

}  // namespace corvane::mactools
