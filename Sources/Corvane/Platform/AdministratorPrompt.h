#pragma once
// Administrator actions outside the helper: one AppleScript
//     do shell script "<command>" with administrator privileges
// run as "/usr/bin/osascript -e <script>", which asks for an administrator's password and then
// runs the command as root with /bin/sh.
//
// Building the text: every path goes into the command single-quoted (an inner "'" written as
// '\''), and the command into the AppleScript string with backslashes doubled and double quotes
// escaped (line feeds too where the caller asks).
//
// Running it: when an osascript passes the check of root's programs (PrivilegedTools: the Mac's
// own, or a test's fake; never one of a Mac root), the script goes to it unchanged through the
// caller's runner. On a Linux host without one the stand-in takes the command back out of the
// script and:
//   - runs it with /bin/sh directly when the process is already root (no prompt is needed);
//   - otherwise runs "pkexec /bin/sh -c <command>" when a desktop session can show polkit's
//     password dialog, and reports a dismissed dialog the way osascript reports a cancelled
//     prompt ("... User canceled. (-128)", status 1);
//   - otherwise throws `Unavailable`: there is nobody to ask, which is not a cancellation.
// The programs the command itself runs are the caller's to choose, each through PrivilegedTools;
// a prompt program that fails that check throws PrivilegedTools::Refused.
// Stateless and thread-safe; `run` blocks the caller for the prompt and the command.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

struct AdministratorPrompt {
    static constexpr const char* kToolPath = "/usr/bin/osascript";
    static constexpr const char* kPolkitToolPath = "/usr/bin/pkexec";
    static constexpr const char* kShellPath = "/bin/sh";

    // No way to ask for administrator rights on this computer.
    class Unavailable : public Error {
    public:
        static constexpr const char* kDomain = "Corvane.AdministratorPrompt";
        static constexpr const char* kMessage =
            "Su questo computer non è disponibile una richiesta di autorizzazione da amministratore.";
        Unavailable();
        CORVANE_ERROR_BOILERPLATE(Unavailable)
    };

    // How the stand-in decides (injectable for tests).
    struct Environment {
        bool isRoot = false;             // effective user id 0
        bool hasDesktopSession = false;  // a graphical session that can show polkit's dialog

        static Environment current();
    };

    // '<text>' for /bin/sh, an inner "'" written as '\''.
    static std::string shellQuoted(std::string_view text);
    // Backslashes doubled, then double quotes preceded by a backslash, then (when asked) every
    // line feed written as backslash-n.
    static std::string escapedForAppleScript(std::string_view text, bool escapingLineFeeds);
    // do shell script "<escaped command>" with administrator privileges
    static std::string script(std::string_view command, bool escapingLineFeeds = false);
    // The shell command inside a script of exactly that form, escapes undone (\\ \" \n \r \t);
    // nullopt for any other text, an unknown escape or an unescaped double quote.
    static std::optional<std::string> shellCommand(std::string_view script);
    // The text inside an AppleScript string literal (without its quotes), escapes undone as above;
    // nullopt for an unknown escape or an unescaped double quote.
    static std::optional<std::string> unescapedFromAppleScript(std::string_view literal);

    // Runs `script` with the time limit through `runner` (see above; it must not be empty). The result is the
    // runner's; only the stand-in's dismissed dialog is rewritten as a cancellation. Throws
    // `Unavailable` when no prompt can be shown, and a Corvane.Internal error for a script that
    // is not of the form above (only reachable through the stand-in).
    static CommandResult run(const std::string& script, double timeoutSeconds, const CommandRunnerFunction& runner,
                             std::stop_token stop = {});
    static CommandResult run(const std::string& script, double timeoutSeconds, const CommandRunnerFunction& runner,
                             std::stop_token stop, const Environment& environment);
};

}  // namespace corvane
