/*
 * Runs an administrator command through whichever prompt program is found and classifies its end
 * as an Outcome kind. run prefers the program at kToolPath, handing it the AppleScript text that
 * script builds; otherwise it recovers the shell command with shellCommand and runs it with the
 * shell directly as root, or through pkexec in a desktop session. outcome reads polkit's exit
 * statuses or the error number parsed from osascript's error text; requireDone turns each non-done
 * kind into its own error, and statusOutcome maps those errors back to a StatusOutcome.
 */
#include "Corvane/Platform/AdministratorPrompt.h"

#include <cstdlib>
#include <unistd.h>

#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

// script wraps the escaped command between these two; shellCommand checks for both before
// unwrapping.
constexpr std::string_view kScriptPrefix = "do shell script \"";
constexpr std::string_view kScriptSuffix = "\" with administrator privileges";

// polkit's exit statuses: the user dismissed its dialog; the user is not authorised (or no
// authorisation could be obtained).
constexpr std::int32_t kPolkitDismissed = 126;
constexpr std::int32_t kPolkitNotAuthorized = 127;

// osascript's error numbers for a prompt the user dismissed (userCanceledErr; the authorisation
// service's own cancel) and for an authorisation the system refused (denied; no interaction
// allowed).
constexpr std::int32_t kScriptUserCanceled = -128;
// Matched only against numbers scriptErrorNumber parses from osascript's error text.
constexpr std::int32_t kAuthorizationCanceled = -60006;
constexpr std::int32_t kAuthorizationDenied = -60005;
constexpr std::int32_t kAuthorizationInteractionNotAllowed = -60007;

constexpr std::string_view kExecutionError = "execution error: ";

// Space plus the ASCII controls 9 to 13: tab, line feed, vertical tab, form feed, carriage return.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Removes leading decimal digits from `text`; false when there were none.
bool skipDigits(std::string_view& text) {
    std::size_t count = 0;
    while (count < text.size() && isDigit(text[count])) ++count;
    text.remove_prefix(count);
    return count > 0;
}

// An unset variable and one set to an empty string both count as absent.
bool environmentHolds(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

// Each error carries its own code in kDomain (1, 3, 4) with a translated message.
AdministratorPrompt::Unavailable::Unavailable() : Error(kDomain, 1, L10n::tr(kMessage)) {}
AdministratorPrompt::Refused::Refused() : Error(kDomain, 3, L10n::tr(kMessage)) {}
AdministratorPrompt::TimedOut::TimedOut() : Error(kDomain, 4, L10n::tr(kMessage)) {}

// Example: "  12:34: execution error: User canceled. (-128)\n" is trimmed, its range "12:34: "
// skipped, the closing ")" dropped, the last "(" found after a space, and "-128" read as -128.
std::optional<std::int32_t> AdministratorPrompt::scriptErrorNumber(std::string_view errorText) {
    std::string_view text = trimmed(errorText);
    // The optional "<start>:<end>: " range of the script that failed.
    if (!text.empty() && isDigit(text.front())) {
        if (!skipDigits(text) || !text.starts_with(':')) return std::nullopt;
        text.remove_prefix(1);
        if (!skipDigits(text) || !text.starts_with(": ")) return std::nullopt;
        text.remove_prefix(2);
    }
    if (!text.starts_with(kExecutionError) || !text.ends_with(')')) return std::nullopt;
    text.remove_suffix(1);
    // rfind takes the last "(", so parentheses inside the message itself do not matter.
    const std::size_t open = text.rfind('(');
    if (open == std::string_view::npos || open < kExecutionError.size() || open == 0 || text[open - 1] != ' ') {
        return std::nullopt;
    }
    std::string_view number = text.substr(open + 1);
    const bool negative = number.starts_with('-');
    if (negative) number.remove_prefix(1);
    // At most 9 digits keep the accumulation below the int32 maximum (999,999,999 <
    // 2,147,483,647); a lone "-" leaves nothing and is rejected here.
    if (number.empty() || number.size() > 9) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : number) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

AdministratorPrompt::Outcome AdministratorPrompt::outcome(Program program, CommandResult result) {
    using Kind = Outcome::Kind;
    Outcome outcome;
    outcome.status = result.status;
    // A prompt program ended by a signal gave no exit status of the command.
    if (result.status >= 0 && result.signal == 0 && program != Program::osascript) outcome.commandStatus = result.status;
    switch (result.status) {
        // Exit 0 is done for every program, osascript included, with the command's status taken as
        // 0.
        case 0:
            outcome.kind = Kind::done;
            outcome.commandStatus = 0;
            break;
        case kCommandTimedOut: outcome.kind = Kind::timedOut; break;
        case kCommandCancelled: outcome.kind = Kind::stopped; break;
        case kCommandLaunchFailed: outcome.kind = Kind::failed; break;
        default:
            outcome.kind = Kind::failed;
            // 126 and 127 are pkexec's own statuses, not the command's, so commandStatus is
            // cleared for them.
            if (program == Program::polkit && result.status == kPolkitDismissed) {
                outcome.kind = Kind::cancelled;
                outcome.commandStatus.reset();
            } else if (program == Program::polkit && result.status == kPolkitNotAuthorized) {
                outcome.kind = Kind::refused;
                outcome.commandStatus.reset();
            } else if (program == Program::osascript) {
                // Error text that yields no number leaves the kind failed with no commandStatus;
                // an unlisted number also stays failed.
                if (const std::optional<std::int32_t> number = scriptErrorNumber(result.error)) {
                    if (*number >= 0) outcome.commandStatus = *number;
                    if (*number == kScriptUserCanceled || *number == kAuthorizationCanceled) {
                        outcome.kind = Kind::cancelled;
                    } else if (*number == kAuthorizationDenied || *number == kAuthorizationInteractionNotAllowed) {
                        outcome.kind = Kind::refused;
                    }
                }
            }
            break;
    }
    // result is moved in last because the branches above still read its status and error text.
    outcome.result = std::move(result);
    return outcome;
}

// Only a failed outcome reaches `failure`, and it receives the prompt program's status, not
// commandStatus.
void AdministratorPrompt::requireDone(const Outcome& outcome, const std::function<Error(std::int32_t status)>& failure) {
    switch (outcome.kind) {
        case Outcome::Kind::done: return;
        case Outcome::Kind::cancelled: throw Error::cocoa(CocoaCode::userCancelled);
        case Outcome::Kind::stopped: throw CancellationError();
        case Outcome::Kind::timedOut: throw TimedOut();
        case Outcome::Kind::refused: throw Refused();
        case Outcome::Kind::failed: break;
    }
    throw failure(outcome.status);
}

void AdministratorPrompt::requireDone(const Outcome& outcome,
                                      const std::function<Error(std::int32_t status, std::int32_t signal)>& failure) {
    // Adapts the two-argument callback: a signal is passed only when positive, 0 otherwise.
    requireDone(outcome, [&](std::int32_t status) {
        return failure(status, outcome.result.signal > 0 ? outcome.result.signal : 0);
    });
}

// Inverts requireDone's mapping; anything unmatched, TimedOut included, reads as failed.
StatusOutcome AdministratorPrompt::statusOutcome(const Error& error) {
    if (dynamic_cast<const CancellationError*>(&error) != nullptr) return StatusOutcome::stopped;
    if (error.is(kCocoaErrorDomain, CocoaCode::userCancelled)) return StatusOutcome::cancelled;
    if (dynamic_cast<const Refused*>(&error) != nullptr || dynamic_cast<const PrivilegedTools::Refused*>(&error) != nullptr) {
        return StatusOutcome::refused;
    }
    return StatusOutcome::failed;
}

AdministratorPrompt::Environment AdministratorPrompt::Environment::current() {
    Environment environment;
    environment.isRoot = ::geteuid() == 0;
    // Either display variable set and non-empty counts as a desktop session.
    environment.hasDesktopSession = environmentHolds("WAYLAND_DISPLAY") || environmentHolds("DISPLAY");
    return environment;
}

// Each single quote becomes '\'' (close, escaped quote, reopen), so "it's" becomes 'it'\''s'.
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

// Backslash and double quote are escaped so the text stays inside an AppleScript string literal; a
// line feed is escaped only on request, other characters pass unchanged.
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

// Example: echo "hi" becomes do shell script "echo \"hi\"" with administrator privileges.
std::string AdministratorPrompt::script(std::string_view command, bool escapingLineFeeds) {
    return std::string(kScriptPrefix) + escapedForAppleScript(command, escapingLineFeeds) + std::string(kScriptSuffix);
}

std::optional<std::string> AdministratorPrompt::shellCommand(std::string_view script) {
    // The size check keeps the prefix and suffix from overlapping in a short text, so the length
    // passed to substr cannot wrap below zero.
    if (script.size() < kScriptPrefix.size() + kScriptSuffix.size() || !script.starts_with(kScriptPrefix) ||
        !script.ends_with(kScriptSuffix)) {
        return std::nullopt;
    }
    return unescapedFromAppleScript(
        script.substr(kScriptPrefix.size(), script.size() - kScriptPrefix.size() - kScriptSuffix.size()));
}

// Undoes escapedForAppleScript, also accepting \r and \t; an unescaped quote, a trailing lone
// backslash or any other escape rejects the whole literal.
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

// Uses the environment of this process at the time of the call.
AdministratorPrompt::Outcome AdministratorPrompt::run(const std::string& script, double timeoutSeconds,
                                                     const CommandRunnerFunction& runner, std::stop_token stop) {
    return run(script, timeoutSeconds, runner, std::move(stop), Environment::current());
}

AdministratorPrompt::Outcome AdministratorPrompt::run(const std::string& script, double timeoutSeconds,
                                                     const CommandRunnerFunction& runner, std::stop_token stop,
                                                     const Environment& environment) {
    // A missing runner throws before any program is looked up.
    if (!runner) throw Error("Corvane.Internal", 1, "Nessun esecutore per lo script amministrativo.");
    const CommandRunnerFunction& run = runner;
    // The prompt and the shell are root's own programs too: one another user could replace
    // would be handed the script (and the password).
    if (const std::optional<PrivilegedTools::Program> osascript = PrivilegedTools::find(kToolPath)) {
        return outcome(Program::osascript, run(osascript->path, {"-e", script}, timeoutSeconds, std::move(stop)));
    }

    // The fallbacks need the bare command, so a script not in script's form is an internal error.
    const std::optional<std::string> command = shellCommand(script);
    if (!command) throw Error("Corvane.Internal", 1, "Script amministrativo non valido.");
    const std::optional<PrivilegedTools::Program> shell = PrivilegedTools::find(kShellPath);
    if (!shell) throw Unavailable();
    // As root no prompt is needed: the shell runs the command itself.
    if (environment.isRoot) {
        return outcome(Program::shell, run(shell->path, {"-c", *command}, timeoutSeconds, std::move(stop)));
    }

    // pkexec is looked for only in a desktop session; without one, or without pkexec, the prompt
    // is Unavailable.
    const std::optional<PrivilegedTools::Program> pkexec =
        environment.hasDesktopSession ? PrivilegedTools::find(kPolkitToolPath) : std::nullopt;
    if (!pkexec) throw Unavailable();
    // pkexec is handed the shell's path, so the command runs under the shell that was found.
    return outcome(Program::polkit, run(pkexec->path, {shell->path, "-c", *command}, timeoutSeconds, std::move(stop)));
}

}  // namespace corvane
