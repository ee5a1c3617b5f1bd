#include "Corvane/Platform/AdministratorPrompt.h"

#include <cstdlib>
#include <unistd.h>

#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

constexpr std::string_view kScriptPrefix = "do shell script \"";
constexpr std::string_view kScriptSuffix = "\" with administrator privileges";

// polkit's exit status when the user dismissed its dialog.
constexpr std::int32_t kPolkitDismissed = 126;

bool environmentHolds(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

AdministratorPrompt::Unavailable::Unavailable() : Error(kDomain, 1, L10n::tr(kMessage)) {}

AdministratorPrompt::Environment AdministratorPrompt::Environment::current() {
    Environment environment;
    environment.isRoot = ::geteuid() == 0;
    environment.hasDesktopSession = environmentHolds("WAYLAND_DISPLAY") || environmentHolds("DISPLAY");
    return environment;
}

std::string AdministratorPrompt::shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string AdministratorPrompt::escapedForAppleScript(std::string_view text, bool escapingLineFeeds) {
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n' && escapingLineFeeds) {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string AdministratorPrompt::script(std::string_view command, bool escapingLineFeeds) {
    return std::string(kScriptPrefix) + escapedForAppleScript(command, escapingLineFeeds) + std::string(kScriptSuffix);
}

std::optional<std::string> AdministratorPrompt::shellCommand(std::string_view script) {
    if (script.size() < kScriptPrefix.size() + kScriptSuffix.size() || !script.starts_with(kScriptPrefix) ||
        !script.ends_with(kScriptSuffix)) {
        return std::nullopt;
    }
    return unescapedFromAppleScript(
        script.substr(kScriptPrefix.size(), script.size() - kScriptPrefix.size() - kScriptSuffix.size()));
}

std::optional<std::string> AdministratorPrompt::unescapedFromAppleScript(std::string_view literal) {
    std::string text;
    text.reserve(literal.size());
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const char c = literal[i];
        if (c == '"') return std::nullopt;  // would have ended the string early
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i == literal.size()) return std::nullopt;
        switch (literal[i]) {
            case '\\': text += '\\'; break;
            case '"': text += '"'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            default: return std::nullopt;
        }
    }
    return text;
}

CommandResult AdministratorPrompt::run(const std::string& script, double timeoutSeconds,
                                       const CommandRunnerFunction& runner, std::stop_token stop) {
    return run(script, timeoutSeconds, runner, std::move(stop), Environment::current());
}

CommandResult AdministratorPrompt::run(const std::string& script, double timeoutSeconds,
                                       const CommandRunnerFunction& runner, std::stop_token stop,
                                       const Environment& environment) {
    if (!runner) throw Error("Corvane.Internal", 1, "Nessun esecutore per lo script amministrativo.");
    const CommandRunnerFunction& run = runner;
    // The prompt and the shell are root's own programs too: one another user could replace
    // would be handed the script (and the password).
    if (const std::optional<PrivilegedTools::Program> osascript = PrivilegedTools::find(kToolPath)) {
        return run(osascript->path, {"-e", script}, timeoutSeconds, std::move(stop));
    }

    const std::optional<std::string> command = shellCommand(script);
    if (!command) throw Error("Corvane.Internal", 1, "Script amministrativo non valido.");
    const std::optional<PrivilegedTools::Program> shell = PrivilegedTools::find(kShellPath);
    if (!shell) throw Unavailable();
    if (environment.isRoot) return run(shell->path, {"-c", *command}, timeoutSeconds, std::move(stop));

    const std::optional<PrivilegedTools::Program> pkexec =
        environment.hasDesktopSession ? PrivilegedTools::find(kPolkitToolPath) : std::nullopt;
    if (!pkexec) throw Unavailable();
    CommandResult result = run(pkexec->path, {shell->path, "-c", *command}, timeoutSeconds, std::move(stop));
    if (result.status == kPolkitDismissed) {
        result.status = 1;
        if (!result.error.empty() && result.error.back() != '\n') result.error += '\n';
        result.error += "execution error: User canceled. (-128)";
    }
    return result;
}

}  // namespace corvane
