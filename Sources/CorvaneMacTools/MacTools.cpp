// The multi-call dispatch of CorvaneMacTools and the link maker the build runs.

#include "CorvaneMacTools/MacTools.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace corvane::mactools {

namespace {

constexpr std::string_view kProgramName = "CorvaneMacTools";

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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

int usage() {
    std::string text = "usage: CorvaneMacTools TOOL [ARGUMENTS...] | --install-links FOLDER\ntools:";
    for (const MacTool& tool : macTools()) {
        text += " ";
        text += tool.name;
    }
    text += "\n";
    writeAll(STDERR_FILENO, text);
    return 64;
}

}  // namespace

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

int installToolLinks(const std::string& folder) {
    for (const MacTool& tool : macTools()) {
        const std::string link = folder + "/" + std::string(tool.name);
        if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
            std::perror(link.c_str());
            return 1;
        }
        if (::symlink(kProgramName.data(), link.c_str()) != 0) {
            std::perror(link.c_str());
            return 1;
        }
    }
    return 0;
}

int runMacTools(int argc, char** argv) {
    if (argc < 1 || argv[0] == nullptr) return usage();
    std::string_view name = lastComponent(argv[0]);
    int first = 1;
    if (name == kProgramName) {
        if (argc < 2) return usage();
        if (std::strcmp(argv[1], "--install-links") == 0) return argc == 3 ? installToolLinks(argv[2]) : usage();
        name = argv[1];
        first = 2;
    }
    const MacTool* tool = findMacTool(name);
    if (tool == nullptr) {
        writeAll(STDERR_FILENO, "CorvaneMacTools: no tool named " + std::string(name) + "\n");
        return usage();
    }
    ToolRun run;
    if (first + 1 < argc && std::strcmp(argv[first], "--mac-root") == 0) {
        run.macRoot = argv[first + 1];
        first += 2;
    }
    for (int i = first; i < argc; ++i) run.arguments.emplace_back(argv[i]);
    const int status = tool->run(run);
    const bool wrote = writeAll(STDOUT_FILENO, run.out);
    writeAll(STDERR_FILENO, run.err);
    return wrote || run.out.empty() ? status : 74;
}

}  // namespace corvane::mactools
