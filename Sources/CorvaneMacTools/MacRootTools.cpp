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
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/PrivilegedTrashMove.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/UUID.h"
#include "CorvaneMacTools/MacToolFunctions.h"

namespace corvane::mactools {

namespace {

namespace P = PathUtilities;

constexpr const char* kRecordedBackgroundRecords = "/private/var/db/com.apple.backgroundtaskmanagement/dumpbtm.txt";
constexpr const char* kMacRootWifiPreferences = "/Library/Preferences/SystemConfiguration/com.apple.airport.preferences.plist";
constexpr std::size_t kMaximumMacRootDataBytes = 16u << 20;
constexpr const char* kMacRootErrorDomain = "CorvaneMacTools.MacRoot";

// The Mac folder, opened once by descriptor: everything the run reads or changes is reached
// below it, so a folder its owner swaps for a link (or for another user's folder) afterwards
// leads nowhere.
struct MacRootFolder {
    fsx::FD fd;  // O_PATH
    std::uint32_t owner = 0;
};

// A file of the Mac folder, opened as data.
struct MacRootFile {
    fsx::FD folder;  // the folder holding it (O_PATH)
    fsx::FD file;    // O_RDONLY
    fsx::Stat stat;
    std::string name;
};

// The folder is reached from "/" with no link on any component (the application hands over the
// path it resolved at start), and belongs to the user the step serves (the one the application
// saw owning it, else whoever runs the tool): root works on that user's data only.
MacRootFolder openMacRootFolder(const ToolRun& run) {
    if (run.macRoot.empty() || run.macRoot.front() != '/') throw fsx::SystemError(EINVAL, "open");
    MacRootFolder folder{inroot::openWithoutLinks(run.macRoot, O_PATH | O_DIRECTORY), 0};
    const fsx::Stat stat = fsx::statDescriptor(folder.fd.get());
    folder.owner = stat.uid;
    const std::uint32_t served = run.macRootOwner.value_or(static_cast<std::uint32_t>(::getuid()));
    if (!stat.isDirectory() || folder.owner != served) {
        throw Error(kMacRootErrorDomain, EPERM,
                    run.macRoot + " is not the Mac folder this was asked for: it was replaced, or belongs to another user");
    }
    return folder;
}

MacRootFile openMacRootFile(const MacRootFolder& root, const std::string& macPath) {
    MacRootFile opened;
    opened.name = P::lastPathComponent(macPath);
    opened.folder = inroot::openInFolder(root.fd.get(), P::deletingLastPathComponent(macPath), O_PATH | O_DIRECTORY);
    const int fd = ::openat(opened.folder.get(), opened.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fsx::throwErrno("openat");
    opened.file = fsx::FD(fd);
    opened.stat = fsx::statDescriptor(opened.file.get());
    if (!opened.stat.isRegular()) throw fsx::SystemError(EINVAL, "openat");
    if (opened.stat.uid != root.owner) throw fsx::SystemError(EPERM, "openat");
    if (opened.stat.size < 0 || static_cast<std::uint64_t>(opened.stat.size) > kMaximumMacRootDataBytes) {
        throw fsx::SystemError(EFBIG, "read");
    }
    return opened;
}

std::string macRootFileContents(const MacRootFile& opened) {
    const std::optional<std::string> bytes = fsx::readExactly(opened.file.get(), static_cast<std::size_t>(opened.stat.size));
    if (!bytes) throw fsx::SystemError(EIO, "read");
    return *bytes;
}

// Replaces the file by `bytes`: a new file beside it with its owner and mode, synced, renamed over it.
void rewriteMacRootFile(const MacRootFile& opened, const std::string& bytes) {
    const std::string temporary = "." + opened.name + "." + newUUIDString().substr(0, 8);
    fsx::FD file = fsx::createExclusive(opened.folder.get(), temporary, 0600);
    const auto discard = [&] { ::unlinkat(opened.folder.get(), temporary.c_str(), 0); };
    if (::fchown(file.get(), opened.stat.uid, opened.stat.gid) != 0 || ::fchmod(file.get(), opened.stat.mode & 07777) != 0 ||
        !fsx::writeAll(file.get(), bytes)) {
        const int error = errno;
        discard();
        throw fsx::SystemError(error == 0 ? EIO : error, "write");
    }
    try {
        fsx::syncDescriptor(file.get());
    } catch (...) {
        discard();
        throw;
    }
    if (::renameat(opened.folder.get(), temporary.c_str(), opened.folder.get(), opened.name.c_str()) != 0) {
        const int error = errno;
        discard();
        throw fsx::SystemError(error, "renameat");
    }
}

int macRootToolFailure(ToolRun& run, const std::string& tool, const Error& error) {
    run.err += tool + ": " + error.description() + "\n";
    return 1;
}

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
