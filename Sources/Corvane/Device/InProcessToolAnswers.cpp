#include "Corvane/Device/InProcessToolAnswers.h"

#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Files/PersonalFindWalk.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/UTF8.h"
#include "CorvaneCodesign/CodesignStandIn.h"
#include "CorvaneMacTools/MacTools.h"

namespace corvane::InProcessToolAnswers {

namespace {

// Our Spotlight stand-in walks with the host's find expression (PersonalFindWalk answers it).
constexpr const char* kSpotlightFind = "/usr/bin/find";

// The tool of ours `executable` names, when it is answered here: the link of that name in the
// stand-in folder, pointing at the program that implements it.
const mactools::MacTool* ownTool(const std::string& executable) {
    const auto slash = executable.rfind('/');
    if (slash == std::string::npos || slash == 0) return nullptr;
    const std::string folder = ToolPaths::macToolsFolder();
    const mactools::MacTool* tool = mactools::findMacTool(std::string_view(executable).substr(slash + 1));
    if (folder.empty() || tool == nullptr || tool->run == nullptr || !tool->answersInProcess) return nullptr;
    // A Mac root's data-only tool lies in the folder's own subfolder, its link one level up.
    const std::string expectedFolder =
        tool->macRootOnly ? folder + "/" + std::string(mactools::kMacRootOnlyFolder) : folder;
    if (std::string_view(executable).substr(0, slash) != expectedFolder) return nullptr;
    const std::string expectedTarget = (tool->macRootOnly ? "../" : "") + std::string(tool->program);
    char target[256];
    const ssize_t length = ::readlink(executable.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return nullptr;
    return std::string_view(target, static_cast<std::size_t>(length)) == expectedTarget ? tool : nullptr;
}

// Whether `executable` is the link of our tool `name` in the stand-in folder (in its Mac-root-only
// subfolder for such a tool), pointing where the table makes it point and leading to an
// executable file.
bool isOwnLink(const std::string& executable, std::string_view name) {
    const mactools::MacTool* tool = mactools::findMacTool(name);
    const std::string folder = ToolPaths::macToolsFolder();
    if (tool == nullptr || folder.empty()) return false;
    const std::string subfolder = tool->macRootOnly ? "/" + std::string(mactools::kMacRootOnlyFolder) : std::string();
    if (executable != folder + subfolder + "/" + std::string(name)) return false;
    const std::string program = (tool->macRootOnly ? "../" : "") + std::string(tool->program);
    char target[256];
    const ssize_t length = ::readlink(executable.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    return std::string_view(target, static_cast<std::size_t>(length)) == program && ::access(executable.c_str(), X_OK) == 0;
}

// The arguments after the Mac folder our stand-ins are told of ("--mac-root DIR
// [--mac-root-owner UID]"); nullopt when none is told.
std::optional<std::vector<std::string>> afterMacRoot(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments[0] != "--mac-root") return std::nullopt;
    std::size_t first = 2;
    if (arguments.size() >= 4 && arguments[2] == "--mac-root-owner") first = 4;
    return std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
}

// Our mdfind (CorvaneMacTools' SpotlightTool) run in this process: its arguments read as it reads
// them, then the find expression it answers walked by PersonalFindWalk (the same paths). Only
// NUL-separated output (-0), which the walk prints, of the two queries it knows; nullopt (run the
// program) for anything else, and when the walk met an error.
std::optional<CommandResult> spotlightAnswer(const std::string& executable, const std::vector<std::string>& given,
                                             double timeoutSeconds, std::stop_token stop) {
    const std::optional<std::vector<std::string>> arguments = afterMacRoot(given);
    if (!arguments) return CommandResult{1, {}, "mdfind: this computer has no Spotlight index\n"};
    bool separatedByNUL = false;
    std::string folder;
    std::string query;
    for (std::size_t index = 0; index < arguments->size(); ++index) {
        const std::string& argument = (*arguments)[index];
        if (argument == "-0") {
            separatedByNUL = true;
        } else if (argument == "-onlyin" && index + 1 < arguments->size()) {
            folder = (*arguments)[++index];
        } else {
            query = argument;
        }
    }
    if (!separatedByNUL || !folder.starts_with('/')) return std::nullopt;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (stop.stop_requested()) return CommandResult{kCommandCancelled, {}, {}};
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return CommandResult{1, {}, {}};
    std::vector<std::string> expression{folder, "(", "-name", ".*", "!", "-path", folder, "-o", "-path",
                                        folder + "/Library", ")", "-prune", "-o"};
    if (query.find("com.apple.application-bundle") != std::string::npos) {
        expression.insert(expression.end(), {"-iname", "*.app", "-type", "d"});
    } else if (query.find("kMDItemFSName") != std::string::npos) {
        expression.insert(expression.end(), {"(", "-iname", "*.dmg", "-o", "-iname", "*.pkg", "-o", "-iname", "*.mpkg",
                                             "-o", "-iname", "*.xip", ")"});
    } else {
        return std::nullopt;  // the program's own error
    }
    expression.insert(expression.end(), {"-print0", "-prune"});
    OwnedScanProcess::Configuration find;
    find.executable = kSpotlightFind;
    find.arguments = std::move(expression);
    find.timeout = timeoutSeconds;
    find.maximumOutputBytes = std::numeric_limits<std::int64_t>::max();
    if (!PersonalFindWalk::answers(find)) return std::nullopt;
    OwnedScanProcess::Result walked = PersonalFindWalk::run(find, std::move(stop));
    if (walked.cancelled) return CommandResult{kCommandCancelled, {}, {}};
    if (walked.timedOut) {  // as the runner reports a run that ran out of time
        return CommandResult{kCommandTimedOut, std::move(walked.output), commandTimedOutMessage(executable)};
    }
    if (walked.exitStatus != 0 || !isValidUTF8(walked.output)) return std::nullopt;
    return CommandResult{0, std::move(walked.output), {}};
}

}  // namespace

std::optional<CommandResult> answer(const std::string& executable, const std::vector<std::string>& arguments,
                                    std::stop_token stop, double timeoutSeconds) {
    // What a program the process may not run would answer is not answered either (ToolPaths): a
    // Mac root's program is refused here as by the runner.
    if (std::optional<std::string> refused = ToolPaths::refusal(executable)) {
        return CommandResult{kCommandLaunchFailed, {}, std::move(*refused)};
    }
    if (const mactools::MacTool* tool = ownTool(executable)) {
        if (stop.stop_requested()) return CommandResult{kCommandCancelled, {}, {}};
        mactools::ToolAnswer answered = mactools::answer(*tool, ToolPaths::argumentsFor(executable, arguments));
        CommandResult result;
        result.status = answered.status;
        if (isValidUTF8(answered.out)) result.output = std::move(answered.out);
        if (isValidUTF8(answered.err)) result.error = std::move(answered.err);
        return result;
    }
    if (isOwnLink(executable, "codesign")) {
        if (stop.stop_requested()) return CommandResult{kCommandCancelled, {}, {}};
        CommandResult result;
        std::string error;
        result.status = CodesignStandIn::run(arguments, error);
        if (isValidUTF8(error)) result.error = std::move(error);
        return result;
    }
    if (isOwnLink(executable, "mdfind")) {
        // Told the Mac root as its process would be, however its path was found.
        return spotlightAnswer(executable, ToolPaths::argumentsFor(executable, arguments), timeoutSeconds, stop);
    }
    return std::nullopt;
}

CommandRunnerFunction answering(CommandRunnerFunction run) {
    return [run = std::move(run)](const std::string& executable, const std::vector<std::string>& arguments,
                                  double timeoutSeconds, std::stop_token stop) {
        if (auto answered = answer(executable, arguments, stop, timeoutSeconds)) return std::move(*answered);
        return run(executable, arguments, timeoutSeconds, std::move(stop));
    };
}

}  // namespace corvane::InProcessToolAnswers
