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
#include "Corvane/Shared/SHA256.h"
#include "Corvane/Shared/UTF8.h"
#include "CorvaneCodesign/CodesignStandIn.h"
#include "CorvaneMacTools/MacTools.h"

namespace corvane::InProcessToolAnswers {

namespace {


// The interpreter of the demo Mac's stand-in scripts answered here.
constexpr const char* kStandInInterpreter = "/bin/sh";

// The demo Mac's /usr/bin/codesign: a script that starts our verifier, corvane-codesign, named by
// $CORVANE_CODESIGN, else beside the program that runs it. Known by its exact bytes (their
// SHA-256) and its interpreter.
constexpr std::string_view kCodesignForwarderPath = "/usr/bin/codesign";
constexpr SHA256Digest kCodesignForwarderDigest = {
    0x9a, 0x70, 0x2e, 0x3a, 0x32, 0x47, 0x69, 0x65, 0x7d, 0x9e, 0x07, 0x31,
    0x60, 0x74, 0x65, 0x60, 0x5e, 0xed, 0x66, 0x9c, 0x35, 0x60, 0x72, 0x67,
    0xbe, 0x10, 0x75, 0xb0, 0x3f, 0x15, 0x3e, 0x91};
constexpr std::size_t kMaximumForwarderBytes = 4096;

// The demo Mac's /usr/bin/mdfind: a script that answers the Spotlight queries the application
// and installer searches make with the host's find over the folder tree. Known by its bytes.
constexpr std::string_view kSpotlightStandInPath = "/usr/bin/mdfind";
constexpr SHA256Digest kSpotlightStandInDigest = {
    0xda, 0x94, 0xcf, 0x09, 0x02, 0x7e, 0x60, 0xbb, 0x92, 0xac, 0xfb, 0xc1,
    0x95, 0x77, 0xf5, 0x31, 0xda, 0x82, 0xfd, 0xb7, 0x0e, 0xf8, 0x7e, 0xee,
    0xc3, 0x6e, 0x8c, 0xac, 0x5e, 0x20, 0xff, 0x71};
constexpr const char* kSpotlightStandInFind = "/usr/bin/find";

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

// Our verifier: corvane-codesign in the bundle whose stand-in folder ToolPaths uses.
std::optional<std::string> ownCodesignVerifier() {
    constexpr std::string_view tools = "/Library/Tools";
    const std::string folder = ToolPaths::macToolsFolder();
    if (!folder.ends_with(tools)) return std::nullopt;
    return PathUtilities::realPath(folder.substr(0, folder.size() - tools.size()) + "/MacOS/corvane-codesign");
}

// Whether `executable` is exactly the Mac root's script at `macPath` (never on the host: a real
// Mac's tool always runs), with no link from the root down (what the kernel would start is the
// file read here), its bytes hashing to `digest` (a test's fake in its place runs) and both it and
// `/bin/sh` executable. Nothing outside the root is looked at.
bool isRootScript(const std::string& executable, std::string_view macPath, const SHA256Digest& digest) {
    const MacRoot root = MacRoot::current();
    if (root.isHost() || executable != root.path(std::string(macPath))) return false;
    std::string below = root.folder();
    for (std::size_t slash = 1; slash != std::string_view::npos && slash < macPath.size();) {
        const std::size_t next = macPath.find('/', slash);
        const std::string_view upTo = next == std::string_view::npos ? macPath : macPath.substr(0, next);
        struct stat status {};
        if (::lstat((below + std::string(upTo)).c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return false;
        slash = next == std::string_view::npos ? next : next + 1;
    }
    std::optional<std::string> script;
    try {
        script = inroot::readSmallFile(root, executable, kMaximumForwarderBytes);
    } catch (...) {
        return false;
    }
    if (!script || SHA256::hash(*script) != digest) return false;
    return ::access(executable.c_str(), X_OK) == 0 && ::access(kStandInInterpreter, X_OK) == 0;
}

// Whether `executable` is the Mac root's codesign forwarder and the verifier it would start is
// ours, so that its run is CodesignStandIn::run with the same arguments.
bool isForwarderToOurVerifier(const std::string& executable) {
    if (!isRootScript(executable, kCodesignForwarderPath, kCodesignForwarderDigest)) return false;
    // The forwarder's choice: $CORVANE_CODESIGN, else beside its parent's program (this one).
    std::string verifier;
    if (const char* named = std::getenv("CORVANE_CODESIGN"); named != nullptr && *named != '\0') {
        verifier = named;
    } else if (const auto self = PathUtilities::realPath("/proc/self/exe")) {
        verifier = self->substr(0, self->rfind('/') + 1) + "corvane-codesign";
        if (::access(verifier.c_str(), X_OK) != 0) return false;  // it would look on the PATH
    } else {
        return false;
    }
    const auto own = ownCodesignVerifier();
    return own && ::access(own->c_str(), X_OK) == 0 && PathUtilities::realPath(verifier) == own;
}

// Whether the `find` the stand-in's `exec find` would start (the first on the PATH) is the host's
// own, the one PersonalFindWalk answers.
bool pathFindIsHosts() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        const std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/find";
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            const auto found = PathUtilities::realPath(candidate);
            return found && found == PathUtilities::realPath(kSpotlightStandInFind);
        }
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// The demo's mdfind run in this process: its arguments read as the script reads them, then the
// find it would exec walked by PersonalFindWalk. Only NUL-separated output (-0), which the walk
// prints, of the two queries the script knows; nullopt (run the script) for anything else, and
// when find reported an error, so that its error text is the child's own.
std::optional<CommandResult> spotlightStandInAnswer(const std::string& executable,
                                                    const std::vector<std::string>& arguments, double timeoutSeconds,
                                                    std::stop_token stop) {
    bool separatedByNUL = false;
    std::string folder;
    std::string query;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (arguments[index] == "-0") {
            separatedByNUL = true;
        } else if (arguments[index] == "-onlyin") {
            if (index + 1 == arguments.size()) return std::nullopt;  // the script's shift fails
            folder = arguments[++index];
        } else {
            query = arguments[index];
        }
    }
    if (!separatedByNUL || !isRootScript(executable, kSpotlightStandInPath, kSpotlightStandInDigest) ||
        !pathFindIsHosts()) {
        return std::nullopt;
    }
    if (stop.stop_requested()) return CommandResult{kCommandCancelled, {}, {}};
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return CommandResult{1, {}, {}};
    if (!folder.starts_with('/')) return std::nullopt;
    std::vector<std::string> expression{folder, "(", "-name", ".*", "!", "-path", folder, "-o", "-path",
                                        folder + "/Library", ")", "-prune", "-o"};
    if (query.find("com.apple.application-bundle") != std::string::npos) {
        expression.insert(expression.end(), {"-iname", "*.app", "-type", "d"});
    } else if (query.find("kMDItemFSName") != std::string::npos) {
        expression.insert(expression.end(), {"(", "-iname", "*.dmg", "-o", "-iname", "*.pkg", "-o", "-iname", "*.mpkg",
                                             "-o", "-iname", "*.xip", ")"});
    } else {
        return std::nullopt;  // the script's own error
    }
    expression.insert(expression.end(), {"-print0", "-prune"});
    OwnedScanProcess::Configuration find;
    find.executable = kSpotlightStandInFind;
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
    if (isForwarderToOurVerifier(executable)) {
        if (stop.stop_requested()) return CommandResult{kCommandCancelled, {}, {}};
        CommandResult result;
        std::string error;
        result.status = CodesignStandIn::run(arguments, error);
        if (isValidUTF8(error)) result.error = std::move(error);
        return result;
    }
    return spotlightStandInAnswer(executable, arguments, timeoutSeconds, stop);
}

CommandRunnerFunction answering(CommandRunnerFunction run) {
    return [run = std::move(run)](const std::string& executable, const std::vector<std::string>& arguments,
                                  double timeoutSeconds, std::stop_token stop) {
        if (auto answered = answer(executable, arguments, stop, timeoutSeconds)) return std::move(*answered);
        return run(executable, arguments, timeoutSeconds, std::move(stop));
    };
}

}  // namespace corvane::InProcessToolAnswers
