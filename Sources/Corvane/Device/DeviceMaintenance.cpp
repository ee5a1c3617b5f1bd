// Memory, network test and maintenance tasks (see the header).

#include "Corvane/Device/DeviceMaintenance.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/HostWording.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Presence.h"
#include "Corvane/Shared/UTF8.h"

namespace corvane {

namespace {

constexpr const char* kCommandNotCompleted = "macOS non ha completato il comando.";

std::string lowercasedASCII(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return lower;
}

// Trimmed of white space and line breaks (ASCII and the Unicode spaces that tools print).
std::string_view trimmedText(std::string_view text) {
    const auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The results' texts and the errors' descriptions are filled in Italian, the language they are
// looked up from when shown: a result kept in the log reads right in any later language.
const std::string kTextLanguage = AppErrorText::kDescriptionLanguage;

std::string commandFailureText(const char* message, std::int32_t status) {
    return AppErrorText::commandFailure(message, status, kTextLanguage);
}

// The most of a tool's own reason shown, in characters (an ellipsis ends a longer one).
constexpr std::size_t kToolReasonLimit = 160;

// Characters that would change how the text around them is laid out or read: controls, and the
// bidirectional embeddings, overrides and isolates.
bool isLayoutControl(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x200e || c == 0x200f || c == 0x061c;
}

}  // namespace

std::string DeviceMaintenance::toolReason(std::string_view errorText) {
    // Each line made safe: controls and direction marks become spaces, spaces run together and
    // none lead or trail. The last line left with something in it is the tool's reason (a tool
    // ends with it, after a usage or a trace); at most kToolReasonLimit characters of it are kept.
    const std::string text = repairedUTF8(errorText);
    std::string reason;
    std::string line;
    std::size_t lineCharacters = 0;
    bool space = false;
    bool cut = false;
    const auto endLine = [&] {
        if (!line.empty()) reason = std::move(line);
        line.clear();
        lineCharacters = 0;
        space = false;
        cut = false;
    };
    for (std::size_t at = 0; at < text.size();) {
        // Decoded from repaired UTF-8: every sequence is whole.
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0xff >> (length + 1));
        for (std::size_t i = 1; i < length && at + i < text.size(); ++i) {
            c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
        }
        const std::string_view sequence = std::string_view(text).substr(at, length);
        at += length;
        if (c == '\n') {
            endLine();
            continue;
        }
        if (cut) continue;
        if (isLayoutControl(c) || c == ' ') {
            space = !line.empty();
            continue;
        }
        if (lineCharacters + (space ? 1 : 0) >= kToolReasonLimit) {
            line += "…";
            cut = true;
            continue;
        }
        if (space) {
            line += ' ';
            ++lineCharacters;
            space = false;
        }
        line += sequence;
        ++lineCharacters;
    }
    endLine();
    return reason;
}

namespace {

// `text` followed by the tool's own reason, when it gave one.
std::string withToolReason(std::string text, const std::string& reason) {
    if (reason.empty()) return text;
    return text + " " + L10n::trFormat("Lo strumento ha risposto: «{0}».", kTextLanguage, reason);
}

constexpr const char* kCommandOutOfTime =
    "Il comando non è terminato nel tempo disponibile ed è stato interrotto: l’operazione potrebbe essere "
    "rimasta a metà.";

// A run that ended with `status` other than 0: stopped when the stop ended it, else failed; one
// its time limit ended says so, not a bare code.
MaintenanceResult unfinished(MaintenanceTaskID task, const char* message, std::int32_t status) {
    if (status == kCommandTimedOut) {
        return MaintenanceResult::make(task, StatusOutcome::failed,
                                       L10n::tr(message, kTextLanguage) + " " + L10n::tr(kCommandOutOfTime, kTextLanguage));
    }
    return MaintenanceResult::make(task, status == kCommandCancelled ? StatusOutcome::stopped : StatusOutcome::failed,
                                   commandFailureText(message, status));
}

// What a run that did not end with status 0 says after `message`, told by how it ended: a signal
// by its number (the tool gave no exit code), a start that failed with the system's reason (a
// tool not on this host never ran), anything else by its status.
std::string runFailureText(const char* message, const CommandResult& run) {
    const std::string& language = kTextLanguage;
    if (run.signal > 0) {
        return L10n::tr(message, language) + " " +
               L10n::trFormat("Il comando è stato terminato dal segnale {0}.", language, run.signal);
    }
    if (run.status == kCommandLaunchFailed) {
        std::string reason;
        if (run.launchError == ENOENT) {
            reason = L10n::tr("lo strumento non si trova su questo sistema.", language);
        } else if (run.launchError != 0) {
            reason = AppErrorText::message(Error::posix(run.launchError, run.error), language);
        } else {
            reason = std::string(trimmedText(run.error));  // our own refusal, already worded
        }
        if (!reason.empty()) {
            return L10n::tr(message, language) + " " + L10n::trFormat("Il comando non è stato avviato: {0}", language, reason);
        }
    }
    return commandFailureText(message, run.status);
}

// As above, for a whole run: failed, stopped or out of time as its status says. A tool that ran
// and failed keeps its own reason beside the status.
MaintenanceResult unfinished(MaintenanceTaskID task, const char* message, const CommandResult& run) {
    MaintenanceResult result = run.signal > 0 || run.status == kCommandLaunchFailed
                                   ? MaintenanceResult::make(task, StatusOutcome::failed, runFailureText(message, run))
                                   : unfinished(task, message, run.status);
    if (run.status >= 0 && result.outcome == StatusOutcome::failed) {
        result.toolReason = DeviceMaintenance::toolReason(run.error);
        result.message = withToolReason(std::move(result.message), result.toolReason);
    }
    return result;
}

// The run of a tool that is not on this host.
CommandResult toolNotFound() {
    CommandResult run{kCommandLaunchFailed, {}, {}};
    run.launchError = ENOENT;
    return run;
}

// What an administrator step's outcome means for its task: `doneText` when it ran, `cancelledText`
// when the user dismissed the prompt, `failureMessage` with the status when it failed; a refused
// authorisation, a time-out and a stop each say so.
MaintenanceResult administratorResult(MaintenanceTaskID task, const AdministratorPrompt::Outcome& outcome,
                                      const char* doneText, const char* cancelledText, const char* failureMessage) {
    using Kind = AdministratorPrompt::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::done: return MaintenanceResult::make(task, StatusOutcome::done, doneText);
        case Kind::cancelled: return MaintenanceResult::make(task, StatusOutcome::cancelled, cancelledText);
        case Kind::refused:
            return MaintenanceResult::make(task, StatusOutcome::refused, AdministratorPrompt::Refused::kMessage);
        case Kind::timedOut:
            return MaintenanceResult::make(task, StatusOutcome::failed, AdministratorPrompt::TimedOut::kMessage);
        case Kind::stopped: return unfinished(task, failureMessage, kCommandCancelled);
        case Kind::failed: break;
    }
    return unfinished(task, failureMessage, outcome.result);
}

// The first value of `keys` that is a JSON number.
std::optional<double> firstNumber(const nlohmann::json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_number()) return found->get<double>();
    }
    return std::nullopt;
}

}  // namespace

DeviceMaintenance::DeviceMaintenance(CommandRunnerFunction runner, std::optional<AdministratorPrompt::Environment> environment)
    : runner_(runner ? std::move(runner) : defaultCommandRunner()), environment_(environment) {}

const char* DeviceMaintenance::title(MaintenanceTaskID task) noexcept {
    switch (task) {
        case MaintenanceTaskID::dnsCache: return "Svuota cache DNS";
        case MaintenanceTaskID::quickLook: return "Ricrea le anteprime";
        case MaintenanceTaskID::dailyScripts: return "Esegui manutenzione di macOS";
        case MaintenanceTaskID::spotlight: return "Reindicizza Spotlight";
        case MaintenanceTaskID::launchServices: return "Ripristina Apri con";
        case MaintenanceTaskID::verifyDisk: return "Controlla il disco";
    }
    return "";
}

AdministratorPrompt::Outcome DeviceMaintenance::runAsAdministrator(const std::string& command, double timeout,
                                                    std::stop_token stop) const {
    const std::string script = AdministratorPrompt::script(command);
    return environment_ ? AdministratorPrompt::run(script, timeout, runner_, std::move(stop), *environment_)
                        : AdministratorPrompt::run(script, timeout, runner_, std::move(stop));
}

void DeviceMaintenance::freeMemory(std::stop_token stop) const {
    // A tool that is not there cannot be launched: no password is asked for nothing.
    const std::optional<PrivilegedTools::Program> purge = PrivilegedTools::find(kPurgePath);
    std::string reason;  // the tool's own, once it ran and failed
    const auto failure = [&reason](std::int32_t status) {
        return Error(kMemoryErrorDomain, status,
                     withToolReason(commandFailureText("macOS non ha completato la liberazione della memoria inattiva.", status),
                                    reason));
    };
    if (!purge) throw failure(kCommandLaunchFailed);
    const AdministratorPrompt::Outcome outcome = runAsAdministrator(purge->commandText(kPurgePath), kPurgeTimeLimit, stop);
    if (outcome.kind == AdministratorPrompt::Outcome::Kind::failed && outcome.status >= 0) {
        reason = toolReason(outcome.result.error);
    }
    AdministratorPrompt::requireDone(outcome, failure);
}

std::optional<DeviceNetworkTestResult> DeviceMaintenance::networkTestResult(std::string_view json) {
    const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
    if (object.is_discarded() || !object.is_object()) return std::nullopt;
    DeviceNetworkTestResult result;
    result.downloadMegabitsPerSecond = firstNumber(object, {"dl_throughput", "download_throughput"}).value_or(0) / 1e6;
    result.uploadMegabitsPerSecond = firstNumber(object, {"ul_throughput", "upload_throughput"}).value_or(0) / 1e6;
    if (const std::optional<double> responsiveness = firstNumber(object, {"responsiveness", "rpm"})) {
        // Halves away from zero; a figure no Int holds is left out.
        const double rounded = std::round(*responsiveness);
        if (std::isfinite(rounded) && rounded >= std::numeric_limits<int>::min() &&
            rounded <= std::numeric_limits<int>::max()) {
            result.responsiveness = static_cast<int>(rounded);
        }
    }
    return result;
}

DeviceNetworkTestResult DeviceMaintenance::testNetworkQuality(std::stop_token stop) const {
    if (const std::optional<std::string> refused = ToolPaths::locate(kNetworkQualityPath).refusal) {
        throw Error(kNetworkQualityErrorDomain, kCommandLaunchFailed, *refused);
    }
    const CommandResult result = runMacTool(runner_, kNetworkQualityPath, {"-c"}, kNetworkQualityTimeLimit, std::move(stop));
    if (result.status == 0) {
        if (std::optional<DeviceNetworkTestResult> figures = networkTestResult(result.output)) return *figures;
    }
    // A tool that ran and failed keeps its own reason beside its status.
    const std::string reason = result.signal <= 0 && result.status >= 0 ? toolReason(result.error) : std::string();
    throw Error(kNetworkQualityErrorDomain, result.status,
                withToolReason(runFailureText("Il test della connessione non ha restituito un risultato leggibile.", result),
                               reason));
}

bool DeviceMaintenance::launchServicesOutputIndicatesFailure(std::string_view text) {
    const std::string lower = lowercasedASCII(text);
    for (const char* sign : {"has been removed", "no longer useful", "unknown option", "unrecognized option",
                             "invalid option", "usage: lsregister"}) {
        if (lower.find(sign) != std::string::npos) return true;
    }
    return false;
}

MaintenanceResult DeviceMaintenance::runMaintenance(MaintenanceTaskID task, std::stop_token stop) const {
    try {
        switch (task) {
            case MaintenanceTaskID::dnsCache:
                return runSimpleTask(task, "/usr/bin/dscacheutil", {"-flushcache"}, std::move(stop));
            case MaintenanceTaskID::quickLook:
                return runSimpleTask(task, "/usr/bin/qlmanage", {"-r", "cache"}, std::move(stop));
            case MaintenanceTaskID::verifyDisk:
                return runSimpleTask(task, "/usr/sbin/diskutil", {"verifyVolume", "/"}, std::move(stop));
            case MaintenanceTaskID::dailyScripts: return runDailyMaintenance(std::move(stop));
            case MaintenanceTaskID::spotlight: return rebuildSpotlightIndex(std::move(stop));
            case MaintenanceTaskID::launchServices: return rebuildLaunchServicesDatabase(std::move(stop));
        }
    } catch (const PrivilegedTools::Refused& refusal) {
        // A program root would run failed the check: nothing ran, and the text says why.
        return MaintenanceResult::make(task, StatusOutcome::refused, AppErrorText::message(refusal, kTextLanguage));
    } catch (const Error& error) {
        // Only the administrator prompt throws (nobody to ask): a failed run, not an exception.
        return MaintenanceResult::make(task, StatusOutcome::failed, AppErrorText::message(error, kTextLanguage));
    }
    return unfinished(task, kCommandNotCompleted, kCommandLaunchFailed);
}

MaintenanceResult DeviceMaintenance::runSimpleTask(MaintenanceTaskID task, const char* tool,
                                                   std::vector<std::string> arguments, std::stop_token stop) const {
    // Nothing this process may run for the Mac root: the task says so, and the others go on.
    if (std::optional<std::string> refused = ToolPaths::locate(tool).refusal) {
        return MaintenanceResult::make(task, StatusOutcome::refused, std::move(*refused));
    }
    const CommandResult result = runMacTool(runner_, tool, std::move(arguments), kSimpleTaskTimeLimit, std::move(stop));
    if (result.status == 0) {
        return MaintenanceResult::make(task, StatusOutcome::done, L10n::trFormat("{0} completato.", kTextLanguage, L10n::tr(title(task), kTextLanguage)));
    }
    return unfinished(task, kCommandNotCompleted, result);
}

MaintenanceResult DeviceMaintenance::runDailyMaintenance(std::stop_token stop) const {
    constexpr MaintenanceTaskID task = MaintenanceTaskID::dailyScripts;
    std::string command;
    // Both run as root: root's own programs only (PrivilegedTools), never a Mac root's.
    const std::optional<PrivilegedTools::Program> periodic = PrivilegedTools::find(kPeriodicPath);
    struct stat status {};
    if (periodic) {
        command = periodic->commandText(kPeriodicPath) + " daily weekly monthly";
    } else {
        const MacRoot root = MacRoot::current();
        const std::optional<PrivilegedTools::Program> launchctl = PrivilegedTools::find(kLaunchctlPath);
        const std::vector<std::pair<std::string, std::string>> required{
            {kLaunchctlPath, launchctl ? launchctl->path : std::string()},
            {"/System/Library/LaunchDaemons/com.apple.newsyslog.plist",
             root.path("/System/Library/LaunchDaemons/com.apple.newsyslog.plist")},
            {"/System/Library/LaunchDaemons/com.apple.tmp_cleaner.plist",
             root.path("/System/Library/LaunchDaemons/com.apple.tmp_cleaner.plist")},
            {"/System/Library/LaunchDaemons/com.apple.systemstats.daily.plist",
             root.path("/System/Library/LaunchDaemons/com.apple.systemstats.daily.plist")}};
        std::string missing;
        // Those nobody could look at (a refused search, a link loop) are not called missing.
        std::string notKnown;
        for (const auto& [macPath, hostPath] : required) {
            if (::stat(hostPath.c_str(), &status) == 0) continue;
            const Presence found = Presence::ofFailure(errno);
            std::string& list = found.isUnknown() ? notKnown : missing;
            if (!list.empty()) list += ", ";
            list += found.isUnknown() ? macPath + ": " + found.reason() : macPath;
        }
        if (!missing.empty()) {
            // Stored as the Italian source text, like the task's other fixed texts: filled in now,
            // so worded now for where Corvane runs.
            return MaintenanceResult::make(
                task, StatusOutcome::failed,
                L10n::interpolate(HostWording::here("Errore: questa versione di macOS non espone i servizi di "
                                                    "manutenzione richiesti ({0})."),
                                  {missing}));
        }
        if (!notKnown.empty()) {
            return MaintenanceResult::make(
                task, StatusOutcome::failed,
                L10n::interpolate("Errore: non è stato possibile verificare i servizi di manutenzione richiesti ({0}).",
                                  {notKnown}));
        }
        const std::string quoted = launchctl->commandText(kLaunchctlPath);
        command = quoted + " kickstart -k system/com.apple.newsyslog && " + quoted +
                  " kickstart -k system/com.apple.tmp_cleaner && " + quoted +
                  " kickstart -k system/com.apple.systemstats.daily";
    }
    return administratorResult(task, runAsAdministrator(command, kPeriodicTimeLimit, std::move(stop)),
                               "Manutenzione avviata: macOS sta ruotando i log, pulendo i temporanei obsoleti e "
                               "aggiornando le statistiche di sistema.",
                               "Autorizzazione amministratore annullata: la manutenzione non è stata eseguita.",
                               "macOS non ha completato i servizi richiesti.");
}

MaintenanceResult DeviceMaintenance::rebuildSpotlightIndex(std::stop_token stop) const {
    constexpr MaintenanceTaskID task = MaintenanceTaskID::spotlight;
    const std::optional<PrivilegedTools::Program> mdutil = PrivilegedTools::find(kMdutilPath);
    if (!mdutil) return unfinished(task, kCommandNotCompleted, toolNotFound());
    const std::string quoted = mdutil->commandText(kMdutilPath);
    return administratorResult(
        task, runAsAdministrator(quoted + " -i on / && " + quoted + " -E /", kSpotlightTimeLimit, std::move(stop)),
        "Ricostruzione Spotlight avviata. macOS continuerà l’indicizzazione in background.",
        "Autorizzazione amministratore annullata: Spotlight non è stato modificato.", kCommandNotCompleted);
}

MaintenanceResult DeviceMaintenance::rebuildLaunchServicesDatabase(std::stop_token stop) const {
    constexpr MaintenanceTaskID task = MaintenanceTaskID::launchServices;
    if (std::optional<std::string> refused = ToolPaths::locate(kLsregisterPath).refusal) {
        return MaintenanceResult::make(task, StatusOutcome::refused, std::move(*refused));
    }
    const auto textOf = [](const CommandResult& result) {
        return std::string(trimmedText(result.error + " " + result.output));
    };
    const CommandResult registration =
        runMacTool(runner_, kLsregisterPath, {"-f", "-r", "-apps", "local,system,user"}, kRegistrationTimeLimit, stop);
    if (registration.status != 0 || launchServicesOutputIndicatesFailure(textOf(registration))) {
        return unfinished(task, "macOS non ha completato la registrazione delle app.", registration);
    }
    const CommandResult collection = runMacTool(runner_, kLsregisterPath, {"-gc"}, kGarbageCollectionTimeLimit, stop);
    if (collection.status != 0 || launchServicesOutputIndicatesFailure(textOf(collection))) {
        // The first step's work stands: partly done.
        MaintenanceResult result = unfinished(
            task, "Le app sono state registrate, ma macOS non ha eliminato le associazioni obsolete.", collection);
        if (result.outcome == StatusOutcome::failed) result.outcome = StatusOutcome::partial;
        return result;
    }
    return MaintenanceResult::make(
        task, StatusOutcome::done,
        "Database “Apri con” ricostruito. Le associazioni verranno aggiornate progressivamente da macOS.");
}

}  // namespace corvane
