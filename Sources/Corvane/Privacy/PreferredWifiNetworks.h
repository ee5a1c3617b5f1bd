#pragma once
// The Wi-Fi networks the computer remembers, and forgetting chosen ones.
//
// On a Mac (and inside a Mac root, through the demo's stand-in) everything goes through
// `networksetup`: its hardware-port listing names the Wi-Fi device, its preferred-network
// listing the networks, and forgetting runs its removal verb for each name in one shell command
// per interface, behind one administrator prompt. On a Linux host without that tool the
// remembered networks are NetworkManager's Wi-Fi profiles: `nmcli` is asked and its answers are
// written in networksetup's formats, so the same parsers read them; forgetting deletes the
// profiles (and with them their stored passwords) by name, behind the same prompt.
//
// Forgetting counts what really went: the networks listed before the command that are no
// longer listed after it, so a name the tool did not find (it still exits 0) counts nothing.
// Network names are outside input: they reach the shell single-quoted and the AppleScript text
// escaped, and are never trimmed (a name may begin or end with blanks).
// Stateless; blocking (up to 300 s per prompt); any thread.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/PrivacyRecords.h"

namespace corvane {

struct PreferredWifiNetworks {
    static constexpr const char* kToolPath = "/usr/sbin/networksetup";
    static constexpr const char* kNetworkManagerToolPath = "/usr/bin/nmcli";
    static constexpr double kListingTimeLimit = 20;
    static constexpr double kRemovalTimeLimit = 300;
    static constexpr const char* kErrorDomain = "Corvane.WiFiPrivacy";
    static constexpr const char* kRemovalFailure = "macOS non ha consentito di dimenticare le reti selezionate.";

    // The device of the "Wi-Fi" hardware port in `networksetup -listallhardwareports` output.
    static std::optional<std::string> wifiInterface(std::string_view hardwarePorts);
    // The names of `networksetup -listpreferredwirelessnetworks` output: every line after the
    // heading, without the one tab it is indented by; empty lines are dropped, a name listed
    // twice comes twice.
    static std::vector<std::string> preferredNetworkNames(std::string_view output);
    // One removal per name in order, joined by " && ": `tool` -removepreferredwirelessnetwork
    // 'interface' 'name', values single-quoted for the shell.
    static std::string privilegedWiFiRemovalCommand(const std::string& interface, const std::vector<std::string>& names,
                                                    const std::string& tool = kToolPath);

    // How the listings and the removal reach the system (see above).
    struct Tools {
        CommandRunnerFunction runner;  // must not be empty
        MacRoot root = MacRoot::current();

        // The two listings in networksetup's formats (from nmcli on a host without networksetup).
        CommandResult hardwarePorts(std::stop_token stop) const;
        CommandResult preferredNetworks(const std::string& interface, std::stop_token stop) const;
        // The shell command that forgets `names` on `interface`.
        std::string removalCommand(const std::string& interface, const std::vector<std::string>& names) const;
        bool usesNetworkManager() const;
    };

    // The remembered networks of the Wi-Fi interface, in listing order; empty when a tool fails,
    // times out or there is no Wi-Fi interface.
    static std::vector<WiFiPrivacyEntry> list(const Tools& tools, std::stop_token stop = {});
    // Forgets the networks, one administrator prompt per interface; returns how many went.
    // Throws Cocoa userCancelled when a prompt is refused, an Error of kErrorDomain with the
    // exit status as code (-2 on time-out) when a command fails, AdministratorPrompt's
    // Unavailable when no prompt can be shown; interfaces handled before stay done.
    static int forget(const Tools& tools, const std::vector<WiFiPrivacyEntry>& entries, std::stop_token stop = {});

    // NetworkManager's terse listings in networksetup's formats (`nmcli -t -f DEVICE,TYPE device`
    // and `nmcli -t -f NAME,TYPE connection show`).
    static std::string hardwarePortsFromNetworkManager(std::string_view devices);
    static std::string preferredNetworksFromNetworkManager(std::string_view connections, const std::string& interface);
};

}  // namespace corvane
