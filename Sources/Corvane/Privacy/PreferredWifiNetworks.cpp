/*
 * Lists and forgets remembered Wi-Fi networks through networksetup. list() runs the hardware-port
 * listing, picks the Wi-Fi device with tools.wifiInterface, and then runs the preferred-network
 * listing; any failing step gives an empty reading with its gap. forget() groups the entries by
 * interface. For each interface it lists the networks, runs one chained removal command with
 * root's networksetup behind an administrator prompt, and lists again, counting names that were
 * there before and are gone after. A throw ends the loop, and interfaces already handled stay
 * done.
 */
#include "Corvane/Privacy/PreferredWifiNetworks.h"

#include <map>
#include <set>
#include <unistd.h>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/TextLines.h"

namespace corvane {

std::vector<std::string> PreferredWifiNetworks::preferredNetworkNames(std::string_view output) {
    std::vector<std::string> names;
    const auto lines = lineFeedLines(output);
    // Starting at 1 skips the heading. Only one tab is removed: "heading\n\tHome\n\t\tOffice"
    // gives "Home" and "\tOffice".
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view name = lines[i];
        if (!name.empty() && name.front() == '\t') name.remove_prefix(1);
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

std::string PreferredWifiNetworks::privilegedWiFiRemovalCommand(const std::string& interface,
                                                                const std::vector<std::string>& names,
                                                                const std::string& tool) {
    std::string command;
    for (const auto& name : names) {
        // The " && " makes the shell stop at the first failing removal. For names {A, B} on en0
        // the result is: tool -removepreferredwirelessnetwork 'en0' 'A' && tool
        // -removepreferredwirelessnetwork 'en0' 'B'. No names gives an empty command.
        if (!command.empty()) command += " && ";
        command += tool + " -removepreferredwirelessnetwork " + AdministratorPrompt::shellQuoted(interface) + " " +
                   AdministratorPrompt::shellQuoted(name);
    }
    return command;
}

namespace {

CommandResult networksetup(const PreferredWifiNetworks::Tools& tools, std::vector<std::string> arguments,
                           std::stop_token stop) {
    // Every listing, before or after a removal, shares kListingTimeLimit.
    return runMacTool(tools.runner, PreferredWifiNetworks::kToolPath, std::move(arguments),
                      PreferredWifiNetworks::kListingTimeLimit, std::move(stop));
}

// Why a listing run gave nothing: stopped, or failed with its status.
PrivacyReadGap listingGap(const CommandResult& run) {
    // A cancelled run is reported as stopped, not as a failure with a status.
    if (run.status == kCommandCancelled) return {PrivacyReadProblem::stopped, PreferredWifiNetworks::kToolPath, {}};
    return {PrivacyReadProblem::failed, PreferredWifiNetworks::kToolPath,
            AppErrorText::commandFailure(PreferredWifiNetworks::kListingFailure, run.status, L10n::language())};
}

// The removal's failure: described in the language descriptions are looked up from when shown,
// so a record of it reads right in any later language; a prompt program a signal ended (it gave
// no exit status) is told as stopped by that signal.
Error wifiRemovalFailure(std::int32_t status, std::int32_t signal = 0) {
    // The fixed description language is used here, unlike listingGap, which uses L10n::language().
    const std::string language = AppErrorText::kDescriptionLanguage;
    return Error(PreferredWifiNetworks::kErrorDomain, status,
                 signal > 0 ? AppErrorText::commandStopped(PreferredWifiNetworks::kRemovalFailure, signal, language)
                            : AppErrorText::commandFailure(PreferredWifiNetworks::kRemovalFailure, status, language));
}

}  // namespace

WiFiNetworksReading PreferredWifiNetworks::list(const Tools& tools, std::stop_token stop) {
    const CommandResult ports = networksetup(tools, {"-listallhardwareports"}, stop);
    if (ports.status != 0) return {{}, listingGap(ports)};
    const auto interface = tools.wifiInterface(ports.output);
    if (!interface) return {{}, PrivacyReadGap{PrivacyReadProblem::noDevice, kToolPath, {}}};
    const CommandResult networks = networksetup(tools, {"-listpreferredwirelessnetworks", *interface}, stop);
    if (networks.status != 0) return {{}, listingGap(networks)};
    WiFiNetworksReading reading;
    for (auto& name : preferredNetworkNames(networks.output)) reading.networks.push_back({std::move(name), *interface});
    return reading;
}

int PreferredWifiNetworks::forget(const Tools& tools, const std::vector<WiFiPrivacyEntry>& entries,
                                  std::stop_token stop) {
    // The sets drop duplicate names, so a name chosen twice is removed and counted once per
    // interface.
    std::map<std::string, std::set<std::string>> groups;
    for (const auto& entry : entries) groups[entry.interface].insert(entry.name);
    const auto listed = [&](const std::string& interface) -> std::optional<std::set<std::string>> {
        const CommandResult run = networksetup(tools, {"-listpreferredwirelessnetworks", interface}, stop);
        if (run.status != 0) return std::nullopt;
        const auto names = preferredNetworkNames(run.output);
        return std::set<std::string>(names.begin(), names.end());
    };

    int forgotten = 0;
    for (const auto& [interface, nameSet] : groups) {
        if (nameSet.empty()) continue;
        const std::vector<std::string> names(nameSet.begin(), nameSet.end());
        // An unreadable listing before the removal gives nullopt, and every chosen name then
        // counts as listed.
        const auto before = listed(interface);
        const std::optional<PrivilegedTools::Program> program = PrivilegedTools::find(kToolPath);
        if (!program) {
            // When root has no networksetup to run, the error code is kCommandLaunchFailed.
            throw wifiRemovalFailure(kCommandLaunchFailed);
        }
        const AdministratorPrompt::Outcome run = AdministratorPrompt::run(
            AdministratorPrompt::script(privilegedWiFiRemovalCommand(interface, names, program->commandText(kToolPath))),
            kRemovalTimeLimit, tools.runner, stop);
        // requireDone throws for any outcome that is not done; the lambda supplies the Error for a
        // failed or signalled command.
        AdministratorPrompt::requireDone(run, [](std::int32_t status, std::int32_t signal) {
            return wifiRemovalFailure(status, signal);
        });
        // What went: listed before (when that listing could be read) and no longer listed after.
        // Without a listing after it nothing is known to have gone: a failure, not a success.
        const auto after = listed(interface);
        if (!after) {
            throw Error(kErrorDomain, kRelistingFailed,
                        "La rimozione è stata eseguita, ma networksetup non ha elencato di nuovo le reti: "
                        "non si sa quali reti siano state dimenticate.");
        }
        for (const auto& name : names) {
            // With before {A, B}, after {B} and names {A, C}: A counts, and C does not because it
            // was never listed. If before was unreadable, both A and C count, since neither is
            // listed after.
            const bool wasListed = !before || before->contains(name);
            if (wasListed && !after->contains(name)) ++forgotten;
        }
    }
    return forgotten;
}

}  // namespace corvane
