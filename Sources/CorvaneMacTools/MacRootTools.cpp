// The tools that read and change a Mac folder's own data (--mac-root DIR), also as root for an
// administrator script. The folder belongs to its user, so nothing in it is trusted: the folder
// is opened once, from "/" with no link on any component, and must still belong to the user the step serves
// (--mac-root-owner UID); every file is reached below that descriptor (links resolve within the
// folder, never outside), must be a regular file of the folder's owner, is read with a size
// limit, and is rewritten in its own folder (a new file, the owner and mode kept, then renamed
// over the old one).
//
//   sfltool dumpbtm        the Mac's background-task records as the Mac's sfltool prints them:
//                          a folder keeps that printout at /private/var/db/
//                          com.apple.backgroundtaskmanagement/dumpbtm.txt (a Mac keeps the records
//                          in a database only its system reads). This computer itself has no
//                          such records: Corvane reads its XDG autostart entries directly.
//   networksetup -listallhardwareports
//   networksetup -listpreferredwirelessnetworks DEV
//   networksetup -removepreferredwirelessnetwork DEV NAME
//                          the networks the Mac remembers, in the order it prefers them, from
//                          /Library/Preferences/SystemConfiguration/com.apple.airport.preferences.plist
//                          ("KnownNetworks" by key, each with its "SSIDString"; "PreferredOrder"
//                          of keys); forgetting drops every entry of that name
//   corvane-trash-move     one reviewed item into its owner's Trash (PrivilegedTrashMove)

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PrivilegedTrashMove.h"
#include "Corvane/Shared/PropertyList.h"
#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"

namespace corvane::mactools {

namespace {

constexpr const char* kRecordedBackgroundRecords = "/private/var/db/com.apple.backgroundtaskmanagement/dumpbtm.txt";
constexpr const char* kMacRootWifiPreferences = "/Library/Preferences/SystemConfiguration/com.apple.airport.preferences.plist";

std::vector<std::string> rememberedNetworkNames(const PlistValue& preferences) {
    std::vector<std::string> names;
    const PlistValue* known = preferences.find("KnownNetworks");
    const PlistValue* order = preferences.find("PreferredOrder");
    if (!known || !order || !order->array()) return names;
    for (const PlistValue& key : *order->array()) {
        if (!key.string()) continue;
        const PlistValue* network = known->find(*key.string());
        if (const auto name = network ? network->stringForKey("SSIDString") : std::nullopt) names.push_back(*name);
    }
    return names;
}

}  // namespace

int sfltool(ToolRun& run) {
    if (run.arguments != std::vector<std::string>{"dumpbtm"}) {
        run.err += "Usage: sfltool dumpbtm\n";
        return 64;
    }
    if (run.macRoot.empty()) {
        run.err += "sfltool: this computer keeps no background-task records\n";
        return 1;
    }
    try {
        run.out += macRootFileContents(openMacRootFile(openMacRootFolder(run), kRecordedBackgroundRecords));
        return 0;
    } catch (const Error& error) {
        return macRootToolFailure(run, "sfltool", error);
    }
}

int macRootNetworksetup(ToolRun& run) {
    const auto& arguments = run.arguments;
    if (arguments == std::vector<std::string>{"-listallhardwareports"}) {
        // The Mac's Wi-Fi is en0, whose remembered networks the preferences hold (they are the
        // Mac's, not a device's); no address is recorded for it.
        run.out += "\nHardware Port: Wi-Fi\nDevice: en0\nEthernet Address: N/A\n\nVLAN Configurations\n===================\n";
        return 0;
    }
    const bool listing = arguments.size() == 2 && arguments[0] == "-listpreferredwirelessnetworks";
    const bool removing = arguments.size() == 3 && arguments[0] == "-removepreferredwirelessnetwork";
    if (!listing && !removing) {
        run.err += "networksetup: only the remembered Wi-Fi networks of a Mac folder are known here\n";
        return 1;
    }
    try {
        const MacRootFile opened = openMacRootFile(openMacRootFolder(run), kMacRootWifiPreferences);
        const std::optional<PlistValue> preferences = PropertyList::parse(macRootFileContents(opened));
        if (!preferences || !preferences->dictionary()) throw fsx::SystemError(EINVAL, "read");
        if (listing) {
            run.out += "Preferred networks on " + arguments[1] + ":\n";
            for (const std::string& name : rememberedNetworkNames(*preferences)) run.out += "\t" + name + "\n";
            return 0;
        }
        const std::string& name = arguments[2];
        PlistValue::Dictionary dictionary = *preferences->dictionary();
        std::vector<std::string> forgotten;
        if (const PlistValue* known = preferences->find("KnownNetworks"); known && known->dictionary()) {
            PlistValue::Dictionary networks = *known->dictionary();
            for (auto it = networks.begin(); it != networks.end();) {
                if (it->second.stringForKey("SSIDString") == name) {
                    forgotten.push_back(it->first);
                    it = networks.erase(it);
                } else {
                    ++it;
                }
            }
            dictionary["KnownNetworks"] = PlistValue(std::move(networks));
        }
        if (forgotten.empty()) {
            // As the Mac's tool does, a network it does not find still ends with status 0.
            run.out += "Network " + name + " not found in the preferred networks list.\n";
            return 0;
        }
        if (const PlistValue* order = preferences->find("PreferredOrder"); order && order->array()) {
            PlistValue::Array kept;
            for (const PlistValue& key : *order->array()) {
                if (!key.string() || std::find(forgotten.begin(), forgotten.end(), *key.string()) == forgotten.end()) {
                    kept.push_back(key);
                }
            }
            dictionary["PreferredOrder"] = PlistValue(std::move(kept));
        }
        rewriteMacRootFile(opened, PropertyList::toBinary(PlistValue(std::move(dictionary))));
        run.out += "Removed " + name + " from the preferred networks list\n";
        return 0;
    } catch (const Error& error) {
        return macRootToolFailure(run, "networksetup", error);
    }
}

int trashMove(ToolRun& run) {
    const std::optional<PrivilegedTrashMove::Request> request =
        PrivilegedTrashMove::parse(run.arguments, run.macRoot.empty() ? "/" : run.macRoot);
    if (!request) {
        run.err += "usage: corvane-trash-move [--mac-root DIR] [--check] --trash DIR --owner UID --tag N --folder DIR "
                   "--folder-identity DEV:INO:BIRTH --name NAME --identity DEV:INO:BIRTH:TYPE:OWNER --original PATH\n";
        return PrivilegedTrashMove::kUsageStatus;
    }
    return PrivilegedTrashMove::run(*request, run.out, run.err);
}

}  // namespace corvane::mactools
