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
//     password dialog;
//   - otherwise throws `Unavailable`: there is nobody to ask, which is not a cancellation.
// What became of the run is returned as an Outcome, decided once here from what each program
// reports as data: the runner's status (time limit, stop, launch failure), polkit's exit status
// for a dismissed or refused authorisation, and osascript's error number (the "(N)" that closes
// its "execution error:" line: negative for AppleScript's own errors, else the command's exit
// status). Callers act on the kind and never read the error text for it.
// The programs the command itself runs are the caller's to choose, each through PrivilegedTools;
// a prompt program that fails that check throws PrivilegedTools::Refused.
// Stateless and thread-safe; `run` blocks the caller for the prompt and the command.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/StatusOutcome.h"

namespace corvane {

struct AdministratorPrompt {
    static constexpr const char* kToolPath = "/usr/bin/osascript";
    static constexpr const char* kPolkitToolPath = "/usr/bin/pkexec";
    static constexpr const char* kShellPath = "/bin/sh";

    static constexpr const char* kDomain = "Corvane.AdministratorPrompt";

    // No way to ask for administrator rights on this computer.
    class Unavailable : public Error {
    public:
        static constexpr const char* kDomain = AdministratorPrompt::kDomain;
        static constexpr const char* kMessage =
            "Su questo computer non è disponibile una richiesta di autorizzazione da amministratore.";
        Unavailable();
        CORVANE_ERROR_BOILERPLATE(Unavailable)
    };
    // The system refused the authorisation (a wrong password, a user who is no administrator):
    // nothing ran.
    class Refused : public Error {
    public:
        static constexpr const char* kMessage =
            "L’autorizzazione da amministratore è stata negata: non è stato eseguito nulla.";
        Refused();
        CORVANE_ERROR_BOILERPLATE(Refused)
    };
    // The time limit ended the run; the command may have begun.
    class TimedOut : public Error {
    public:
        static constexpr const char* kMessage =
            "L’operazione da amministratore non è terminata nel tempo disponibile ed è stata interrotta.";
        TimedOut();
        CORVANE_ERROR_BOILERPLATE(TimedOut)
    };

    // What became of one run.
    struct Outcome {
        enum class Kind {
            done,       // the command ran and ended with status 0
            cancelled,  // the user dismissed the password dialog: nothing ran
            refused,    // the authorisation was refused: nothing ran
            failed,     // the prompt or the command failed; `status` says how
            timedOut,   // the time limit ended it (the command may have begun)
            stopped,    // the caller's stop ended it
        };
        Kind kind = Kind::failed;
        // The runner's status for the prompt program (for osascript 1 on any error; -1: not
        // launched), the code a caller's failure carries.
        std::int32_t status = 0;
        // The command's own exit status, where the prompt reported it (osascript's error number
        // when not negative; the shell's status, and polkit's apart from its own two).
        std::optional<std::int32_t> commandStatus;
        // The run as the runner returned it: the command's output for the caller to read.
        CommandResult result;

        bool operator==(const Outcome&) const = default;
    };

    // osascript's error number: the integer in the parentheses that close its error line
    // "[<start>:<end>: ]execution error: <message> (<number>)" (the whole text, trimmed);
    // nullopt for any other text.
    static std::optional<std::int32_t> scriptErrorNumber(std::string_view errorText);
    // The outcome of `result`, the runner's answer when it ran `program`.
    enum class Program { osascript, polkit, shell };
    static Outcome outcome(Program program, CommandResult result);

    // Returns for `done`; otherwise throws the outcome's error: Cocoa userCancelled (cancelled),
    // CancellationError (stopped), TimedOut, Refused, or `failure(status)` (failed).
    static void requireDone(const Outcome& outcome, const std::function<Error(std::int32_t status)>& failure);
    // The same, `failure` told also the signal that ended the prompt program (0: none; it then
    // gave no exit status, and its `status` holds the signal's number), so that a stop by a
    // signal is never told as an exit code.
    static void requireDone(const Outcome& outcome,
                            const std::function<Error(std::int32_t status, std::int32_t signal)>& failure);
    // What the user is told happened, for an error an administrator step threw: cancelled for a
    // dismissed prompt, stopped for the caller's stop, refused for a refused authorisation or a
    // program root may not run, failed for everything else (a time-out among them).
    static StatusOutcome statusOutcome(const Error& error);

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

    // Runs `script` with the time limit through `runner` (see above; it must not be empty) and
    // says what became of it. Throws `Unavailable` when no prompt can be shown,
    // PrivilegedTools::Refused for a prompt program root may not run, and a Corvane.Internal error
    // for a script that is not of the form above (only reachable through the stand-in).
    static Outcome run(const std::string& script, double timeoutSeconds, const CommandRunnerFunction& runner,
                       std::stop_token stop = {});
    static Outcome run(const std::string& script, double timeoutSeconds, const CommandRunnerFunction& runner,
                       std::stop_token stop, const Environment& environment);
};

}  // namespace corvane
