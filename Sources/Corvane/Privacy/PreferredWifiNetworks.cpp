#include "Corvane/Privacy/PreferredWifiNetworks.h"

#include <map>
#include <set>
#include <unistd.h>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/StartupText.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

std::vector<std::string_view> lineFeedLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The fields of one line of nmcli's terse output: ":" separates, "\:" and "\\" are escapes.
std::vector<std::string> terseFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            fields.back() += line[++i];
        } else if (line[i] == ':') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

bool hasControlCharacter(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> PreferredWifiNetworks::wifiInterface(std::string_view hardwarePorts) {
    bool inWifiPort = false;
    for (const auto line : lineFeedLines(hardwarePorts)) {
        const std::string text = startupText::trimmed(line);
        if (text.starts_with("Hardware Port:")) {
            const std::string port = startupText::trimmed(std::string_view(text).substr(14));
            inWifiPort = port == "Wi-Fi" || port == "AirPort";
        } else if (inWifiPort && text.starts_with("Device:")) {
            const std::string device = startupText::trimmed(std::string_view(text).substr(7));
            if (!device.empty()) return device;
        }
    }
    return std::nullopt;
}

std::vector<std::string> PreferredWifiNetworks::preferredNetworkNames(std::string_view output) {
    std::vector<std::string> names;
    const auto lines = lineFeedLines(output);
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
    const std::string program = tool == kToolPath ? tool : AdministratorPrompt::shellQuoted(tool);
    std::string command;
    for (const auto& name : names) {
        if (!command.empty()) command += " && ";
        command += program + " -removepreferredwirelessnetwork " + AdministratorPrompt::shellQuoted(interface) + " " +
                   AdministratorPrompt::shellQuoted(name);
    }
    return command;
}

std::string PreferredWifiNetworks::hardwarePortsFromNetworkManager(std::string_view devices) {
    std::string ports;
    for (const auto line : lineFeedLines(devices)) {
        const auto fields = terseFields(line);
        if (fields.size() < 2 || fields[0].empty() || hasControlCharacter(fields[0])) continue;
        const std::string port = fields[1] == "wifi" ? "Wi-Fi" : fields[1] == "ethernet" ? "Ethernet" : fields[1];
        ports += "\nHardware Port: " + port + "\nDevice: " + fields[0] + "\nEthernet Address: N/A\n";
    }
    return ports;
}

std::string PreferredWifiNetworks::preferredNetworksFromNetworkManager(std::string_view connections,
                                                                       const std::string& interface) {
    std::string output = "Preferred networks on " + interface + ":\n";
    for (const auto line : lineFeedLines(connections)) {
        const auto fields = terseFields(line);
        // A name with a line break could not be listed one per line; such a profile is left out.
        if (fields.size() < 2 || fields[1] != "802-11-wireless" || fields[0].empty() || hasControlCharacter(fields[0])) {
            continue;
        }
        output += "\t" + fields[0] + "\n";
    }
    return output;
}

bool PreferredWifiNetworks::Tools::usesNetworkManager() const {
    return root.isHost() && !startupText::isExecutable(ToolPaths::resolve(kToolPath));
}

CommandResult PreferredWifiNetworks::Tools::hardwarePorts(std::stop_token stop) const {
    if (!usesNetworkManager()) {
        return runner(ToolPaths::resolve(kToolPath), {"-listallhardwareports"}, kListingTimeLimit, stop);
    }
    CommandResult result = runner(ToolPaths::resolve(kNetworkManagerToolPath), {"-t", "-f", "DEVICE,TYPE", "device"},
                                  kListingTimeLimit, stop);
    if (result.status == 0) result.output = hardwarePortsFromNetworkManager(result.output);
    return result;
}

CommandResult PreferredWifiNetworks::Tools::preferredNetworks(const std::string& interface, std::stop_token stop) const {
    if (!usesNetworkManager()) {
        return runner(ToolPaths::resolve(kToolPath), {"-listpreferredwirelessnetworks", interface}, kListingTimeLimit,
                      stop);
    }
    CommandResult result = runner(ToolPaths::resolve(kNetworkManagerToolPath),
                                  {"-t", "-f", "NAME,TYPE", "connection", "show"}, kListingTimeLimit, stop);
    if (result.status == 0) result.output = preferredNetworksFromNetworkManager(result.output, interface);
    return result;
}

std::string PreferredWifiNetworks::Tools::removalCommand(const std::string& interface,
                                                         const std::vector<std::string>& names) const {
    if (!usesNetworkManager()) return privilegedWiFiRemovalCommand(interface, names, ToolPaths::resolve(kToolPath));
    const std::string program = AdministratorPrompt::shellQuoted(ToolPaths::resolve(kNetworkManagerToolPath));
    std::string command;
    for (const auto& name : names) {
        if (!command.empty()) command += " && ";
        command += program + " connection delete id " + AdministratorPrompt::shellQuoted(name);
    }
    return command;
}

std::vector<WiFiPrivacyEntry> PreferredWifiNetworks::list(const Tools& tools, std::stop_token stop) {
    const CommandResult ports = tools.hardwarePorts(stop);
    if (ports.status != 0) return {};
    const auto interface = wifiInterface(ports.output);
    if (!interface) return {};
    const CommandResult networks = tools.preferredNetworks(*interface, stop);
    if (networks.status != 0) return {};
    std::vector<WiFiPrivacyEntry> entries;
    for (auto& name : preferredNetworkNames(networks.output)) entries.push_back({std::move(name), *interface});
    return entries;
}

int PreferredWifiNetworks::forget(const Tools& tools, const std::vector<WiFiPrivacyEntry>& entries,
                                  std::stop_token stop) {
    std::map<std::string, std::set<std::string>> groups;
    for (const auto& entry : entries) groups[entry.interface].insert(entry.name);
    const auto listed = [&](const std::string& interface) -> std::optional<std::set<std::string>> {
        const CommandResult run = tools.preferredNetworks(interface, stop);
        if (run.status != 0) return std::nullopt;
        const auto names = preferredNetworkNames(run.output);
        return std::set<std::string>(names.begin(), names.end());
    };

    int forgotten = 0;
    for (const auto& [interface, nameSet] : groups) {
        if (nameSet.empty()) continue;
        const std::vector<std::string> names(nameSet.begin(), nameSet.end());
        const auto before = listed(interface);
        const CommandResult run = AdministratorPrompt::run(
            AdministratorPrompt::script(tools.removalCommand(interface, names)), kRemovalTimeLimit, tools.runner, stop);
        if (run.status != 0) {
            if (startupText::isPromptRefusal(run)) throw Error::cocoa(CocoaCode::userCancelled);
            throw Error(kErrorDomain, run.status, AppErrorText::commandFailure(kRemovalFailure, run.status, L10n::language()));
        }
        // What went: listed before (when that listing could be read) and no longer listed after.
        const auto after = listed(interface);
        for (const auto& name : names) {
            const bool wasListed = !before || before->contains(name);
            const bool isGone = after ? !after->contains(name) : wasListed;
            if (wasListed && isGone) ++forgotten;
        }
    }
    return forgotten;
}

}  // namespace corvane
