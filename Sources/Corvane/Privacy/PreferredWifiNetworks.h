#pragma once
// The Wi-Fi networks the computer remembers, and forgetting chosen ones.
//
// Everything goes through `networksetup` (located by ToolPaths: the Mac's own, a demo Mac's
// stand-in for its owner, our stand-in reading another user's Mac root as data, or on a Linux
// host our stand-in over NetworkManager, where forgetting a network deletes its saved connection
// and with it the stored password): its hardware-port listing
// names the Wi-Fi device, its preferred-network listing the networks, and forgetting runs its
// removal verb for each name in one shell command per interface, behind one administrator
// prompt. That command runs as root, so its networksetup is root's own (PrivilegedTools): the
// Mac's, or our stand-in, which forgets a Mac root's networks in its preferences as data; never
// the one a Mac root holds.
//
// Forgetting counts what really went: the networks listed before the command that are no
// longer listed after it, so a name the tool did not find (it still exits 0) counts nothing; a
// listing after it that cannot be read is a failure, never counted as gone.
// Network names are outside input: they reach the shell single-quoted and the AppleScript text
// escaped, and are never trimmed (a name may begin or end with blanks).
// Stateless; blocking (up to 300 s per prompt); any thread.

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Shared/PrivacyRecords.h"

namespace corvane {

// The remembered networks, or why they were not read.
struct WiFiNetworksReading {
    std::vector<WiFiPrivacyEntry> networks;  // in listing order
    std::optional<PrivacyReadGap> unread;    // set: not read (then `networks` is empty), and why

    bool operator==(const WiFiNetworksReading&) const = default;
};

struct PreferredWifiNetworks {
    static constexpr const char* kToolPath = "/usr/sbin/networksetup";
    static constexpr const char* kNetworkManagerToolPath = "/usr/bin/nmcli";
    static constexpr double kListingTimeLimit = 20;
    static constexpr double kRemovalTimeLimit = 300;
    static constexpr const char* kErrorDomain = "Corvane.WiFiPrivacy";
    static constexpr const char* kRemovalFailure = "macOS non ha consentito di dimenticare le reti selezionate.";
    static constexpr const char* kListingFailure = "networksetup non ha elencato le reti.";
    // The error code of a removal whose result could not be listed again.
    static constexpr int kRelistingFailed = -4;

    // The names of `networksetup -listpreferredwirelessnetworks` output: every line after the
    // heading, without the one tab it is indented by; empty lines are dropped, a name listed
    // twice comes twice.
    static std::vector<std::string> preferredNetworkNames(std::string_view output);
    // One removal per name in order, joined by " && ": `tool` (the program's command text)
    // -removepreferredwirelessnetwork 'interface' 'name', values single-quoted for the shell.
    static std::string privilegedWiFiRemovalCommand(const std::string& interface, const std::vector<std::string>& names,
                                                    const std::string& tool = kToolPath);

    // How the listings and the removal reach the system.
    struct Tools {
        CommandRunnerFunction runner;  // must not be empty
        // The device of the "Wi-Fi" port in `networksetup -listallhardwareports` output (the
        // device readings' DiskScanner::wifiInterface); must not be empty.
        std::function<std::optional<std::string>(std::string_view)> wifiInterface;
    };

    // The remembered networks of the Wi-Fi interface, in listing order; not read, and why, when a
    // tool fails, times out or is stopped (`failed` or `stopped`, the tool named, its status in
    // the detail) or there is no Wi-Fi interface (`noDevice`).
    static WiFiNetworksReading list(const Tools& tools, std::stop_token stop = {});
    // Forgets the networks, one administrator prompt per interface; returns how many went.
    // Throws Cocoa userCancelled when a prompt is dismissed, AdministratorPrompt's Refused when
    // the authorisation is refused and TimedOut past the time limit, CancellationError for a
    // stop, an Error of kErrorDomain with the exit status as code (-1 when there is no
    // networksetup root may run) when a command fails, or kRelistingFailed when the networks
    // could not be listed after it (what went is then not known), AdministratorPrompt's
    // Unavailable when no prompt can be shown,
    // PrivilegedTools::Refused when networksetup may not run as root; interfaces handled before
    // stay done.
    static int forget(const Tools& tools, const std::vector<WiFiPrivacyEntry>& entries, std::stop_token stop = {});
};

}  // namespace corvane
