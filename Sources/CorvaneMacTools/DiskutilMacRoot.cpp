// diskutil for a Mac folder (--mac-root): its disks as data.
//   diskutil list -plist      the disks the folder describes in /private/var/db/io.corvane.demo/
//                             disks.plist ("AllDisksAndPartitions": its internal disks, as the
//                             Mac's tool prints them), then one whole disk per external disk of
//                             its device state (/private/var/db/io.corvane.DeviceState.json:
//                             "volumes" with a "source" /dev/diskNsM other than the startup
//                             volume's), each volume a partition with its mount point, name and
//                             UUID; AllDisks, VolumesFromDisks and WholeDisks follow from those
//   diskutil eject <mount point>
//                             the disk holding that volume: refused, naming the process, while a
//                             process of this computer has its working folder or an open file in
//                             one of the disk's volume folders (as the Mac's tool is dissented);
//                             otherwise every volume of that disk leaves the device state (the
//                             file rewritten with its owner and mode), as unplugging it would
//   diskutil verifyVolume /   the verification report the folder keeps in
//                             /private/var/db/io.corvane.demo/disk-verification.txt
// Anything else is refused with the Mac's usage line, status 1.

#include <algorithm>
#include <map>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Shared/PropertyList.h"
#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

using json = nlohmann::ordered_json;

// The Mac folder's internal-disk list: a property list whose "AllDisksAndPartitions" array is
// copied as the start of the listing.
constexpr const char* kInternalDisks = "/private/var/db/io.corvane.demo/disks.plist";
// The device state is shared by listing and eject: a JSON object whose "volumes" array eject
// rewrites with the ejected disk's volumes removed.
constexpr const char* kDeviceState = "/private/var/db/io.corvane.DeviceState.json";
constexpr const char* kVerificationReport = "/private/var/db/io.corvane.demo/disk-verification.txt";
constexpr const char* kDiskutilErrorDomain = "CorvaneMacTools.diskutil";
// An external disk's sizes, as its one partition reports them.
constexpr std::int64_t kExternalDiskSize = 2000398934016;
// Every external disk, and each of its partitions, gets these fixed sizes, whatever the volume is.
constexpr std::int64_t kExternalPartitionSize = 2000189177856;

// Returns a string member of a JSON object, or an empty string when the key is missing or holds
// another type, so callers treat absent and non-text alike.
std::string volumeText(const json& value, const char* key) {
    const auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "disk4" of "/dev/disk4s2" (and of "/dev/disk3s1s1"); empty for anything else.
std::string wholeDisk(const std::string& source) {
    constexpr std::string_view prefix = "/dev/disk";
    if (!source.starts_with(prefix)) return {};
    std::size_t index = prefix.size();
    const std::size_t digits = index;
    while (index < source.size() && source[index] >= '0' && source[index] <= '9') ++index;
    // With no digits after "/dev/disk", as in "/dev/disks", there is no disk.
    if (index == digits) return {};
    // Drops the five characters of "/dev/", so "/dev/disk4s2" keeps "disk4".
    const std::string whole = source.substr(5, index - 5);
    // The rest must be groups of "s" followed by digits; "/dev/disk4x" or a trailing "s" gives an
    // empty result, so such a volume belongs to no disk.
    while (index < source.size()) {
        if (source[index] != 's') return {};
        const std::size_t start = ++index;
        while (index < source.size() && source[index] >= '0' && source[index] <= '9') ++index;
        if (index == start) return {};
    }
    return whole;
}

json readState(const MacRootFile& file) {
    // Parsed without exceptions: bad JSON comes back discarded and becomes an EINVAL error, as
    // does a top-level value that is not an object.
    json state = json::parse(macRootFileContents(file), nullptr, false);
    if (state.is_discarded() || !state.is_object()) throw Error(kDiskutilErrorDomain, EINVAL, "the device state is not readable");
    return state;
}

// Copies the object entries of "volumes". A missing or non-array list gives none, and entries of
// other types are skipped, so eject's rewrite drops them.
std::vector<json> stateVolumes(const json& state) {
    std::vector<json> volumes;
    const auto list = state.find("volumes");
    if (list == state.end() || !list->is_array()) return volumes;
    for (const json& volume : *list) {
        if (volume.is_object()) volumes.push_back(volume);
    }
    return volumes;
}

// The array under key in a disk dictionary, or null when the key is missing or its value is not an
// array.
const PlistValue::Array* entries(const PlistValue& disk, const char* key) {
    const PlistValue* list = disk.find(key);
    return list ? list->array() : nullptr;
}

// Internal disks come first, exactly as recorded. External disks are built from the device state
// and appended. The four summary arrays are then derived from the combined list.
std::string listing(const MacRootFolder& root) {
    PlistValue::Array disks;
    if (const std::optional<PlistValue> internal =
            PropertyList::parse(macRootFileContents(openMacRootFile(root, kInternalDisks)));
        internal && internal->find("AllDisksAndPartitions") && internal->find("AllDisksAndPartitions")->array()) {
        disks = *internal->find("AllDisksAndPartitions")->array();
    } else {
        // An unreadable or shapeless internal list fails the whole listing; a missing file fails
        // too, since the error from opening it is not caught here.
        throw Error(kDiskutilErrorDomain, EINVAL, "the Mac's disk list is not readable");
    }
    std::vector<std::string> order;
    std::map<std::string, PlistValue::Dictionary> external;
    std::optional<MacRootFile> stateFile;
    // A device state that does not exist, or whose path runs through a non-folder, means no
    // external disks; any other failure, such as a file of the wrong owner, propagates.
    try {
        stateFile.emplace(openMacRootFile(root, kDeviceState));
    } catch (const fsx::SystemError& error) {
        if (error.errnoValue() != ENOENT && error.errnoValue() != ENOTDIR) throw;
    }
    if (stateFile) {
        for (const json& volume : stateVolumes(readState(*stateFile))) {
            const std::string source = volumeText(volume, "source");
            const std::string whole = wholeDisk(source);
            // Volumes without a parseable source, and the startup volume mounted at "/", are not
            // external.
            if (whole.empty() || volumeText(volume, "path") == "/") continue;
            // Volumes sharing a whole disk join one entry: /dev/disk4s1 and /dev/disk4s2 both land
            // in "disk4". Its dictionary is built only on first sight, and order records that
            // first sight.
            auto [disk, added] = external.try_emplace(whole);
            if (added) {
                order.push_back(whole);
                disk->second = {{"DeviceIdentifier", whole},
                                {"Content", "GUID_partition_scheme"},
                                {"OSInternal", false},
                                {"Size", std::int64_t{kExternalDiskSize}},
                                {"Partitions", PlistValue::Array{}}};
            }
            // The partition's identifier is the source without "/dev/", for example "disk4s2"; its
            // mount point is the volume's path, which may be empty.
            PlistValue::Dictionary partition{{"DeviceIdentifier", source.substr(5)},
                                             {"Content", "Microsoft Basic Data"},
                                             {"Size", std::int64_t{kExternalPartitionSize}},
                                             {"MountPoint", volumeText(volume, "path")}};
            if (!volumeText(volume, "name").empty()) partition["VolumeName"] = volumeText(volume, "name");
            if (!volumeText(volume, "uuid").empty()) partition["VolumeUUID"] = volumeText(volume, "uuid");
            // The partitions array is copied out, extended and stored back, because the dictionary
            // holds it as a value.
            PlistValue::Array partitions = *disk->second["Partitions"].array();
            partitions.emplace_back(std::move(partition));
            disk->second["Partitions"] = PlistValue(std::move(partitions));
        }
    }
    // Sorted in plain string order, so "disk10" comes before "disk4"; every external disk follows
    // all internal ones.
    std::sort(order.begin(), order.end());
    for (const std::string& name : order) disks.emplace_back(std::move(external[name]));

    PlistValue::Array allDisks, volumes, wholeDisks;
    // AllDisks lists each whole disk followed by its partitions and APFS volumes; WholeDisks lists
    // only the whole disks. A disk without a DeviceIdentifier is left out of both, yet it stays in
    // AllDisksAndPartitions.
    for (const PlistValue& disk : disks) {
        const std::optional<std::string> identifier = disk.stringForKey("DeviceIdentifier");
        if (!identifier) continue;
        allDisks.emplace_back(*identifier);
        wholeDisks.emplace_back(*identifier);
        for (const char* key : {"Partitions", "APFSVolumes"}) {
            const PlistValue::Array* parts = entries(disk, key);
            if (!parts) continue;
            for (const PlistValue& part : *parts) {
                if (const auto name = part.stringForKey("DeviceIdentifier")) allDisks.emplace_back(*name);
            }
        }
    }
    // VolumesFromDisks names every partition or APFS volume that has a MountPoint, in disk order,
    // using an empty string where no VolumeName is set; this pass does not check the disk's
    // identifier.
    for (const PlistValue& disk : disks) {
        for (const char* key : {"Partitions", "APFSVolumes"}) {
            const PlistValue::Array* parts = entries(disk, key);
            if (!parts) continue;
            for (const PlistValue& part : *parts) {
                if (part.stringForKey("MountPoint")) volumes.emplace_back(part.stringForKey("VolumeName").value_or(""));
            }
        }
    }
    return PropertyList::toXML(PlistValue(PlistValue::Dictionary{{"AllDisks", PlistValue(std::move(allDisks))},
                                                                 {"AllDisksAndPartitions", PlistValue(std::move(disks))},
                                                                 {"VolumesFromDisks", PlistValue(std::move(volumes))},
                                                                 {"WholeDisks", PlistValue(std::move(wholeDisks))}}));
}

// A process found using a volume: its pid and the target of its exe link, which is empty when that
// link cannot be read.
struct Holder {
    pid_t pid = 0;
    std::string executable;
};

// True when target is folder itself or lies below it: with folder "/mnt/a", "/mnt/a/x" matches and
// "/mnt/ab" does not.
bool inside(const std::string& target, const std::string& folder) {
    return target == folder || (target.size() > folder.size() && target.starts_with(folder) && target[folder.size()] == '/');
}

// A process of this computer with its working folder or an open file in `folder`, as fuser finds it.
std::optional<Holder> holderOf(const std::string& folder, const SystemSources& sources) {
    // The /proc root comes from sources, so a run may scan a substituted process table.
    const std::string proc = sources.path("/proc");
    for (const std::string& name : folderNames(proc)) {
        // Only all-digit entries are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // This tool's own process is never reported as a holder.
        if (pid == ::getpid()) continue;
        // Checks the working-folder link and every open-descriptor link. The first link inside
        // folder decides, and links that cannot be read are passed over.
        std::vector<std::string> links{proc + "/" + name + "/cwd"};
        for (const std::string& fd : folderNames(proc + "/" + name + "/fd")) links.push_back(proc + "/" + name + "/fd/" + fd);
        for (const std::string& link : links) {
            const std::optional<std::string> target = readLink(link);
            if (!target || !inside(*target, folder)) continue;
            return Holder{pid, readLink(proc + "/" + name + "/exe").value_or("")};
        }
    }
    return std::nullopt;
}

// Returns status 1 with the Mac's messages, writing nothing, when the mount point names no
// external disk or a process holds any of the disk's volumes; otherwise it replaces the state file
// and returns 0.
int eject(ToolRun& run, const MacRootFolder& root, const std::string& mountPoint) {
    // The state must exist here; unlike in listing, a missing file is an error.
    const MacRootFile stateFile = openMacRootFile(root, kDeviceState);
    json state = readState(stateFile);
    const std::vector<json> volumes = stateVolumes(state);
    std::string disk;
    // When several volumes share the path, the last one decides the disk.
    for (const json& volume : volumes) {
        if (volumeText(volume, "path") == mountPoint) disk = wholeDisk(volumeText(volume, "source"));
    }
    // The startup volume is refused even if its source names a disk.
    if (disk.empty() || mountPoint == "/") {
        run.err += "Unable to find disk for " + mountPoint + "\n";
        return 1;
    }
    for (const json& volume : volumes) {
        if (wholeDisk(volumeText(volume, "source")) != disk) continue;
        const std::string path = volumeText(volume, "path");
        std::optional<std::string> folder;
        try {
            // The volume's folder is opened inside the Mac folder and turned back into a real
            // path, because /proc links name real paths; holderOf compares against this path.
            folder = fsx::descriptorPath(inroot::openInFolder(root.fd.get(), path, O_PATH | O_DIRECTORY).get());
        } catch (const fsx::SystemError&) {
            continue;  // nothing of it is there to hold
        }
        // With no path for the descriptor there is nothing to compare, so this volume is not
        // checked.
        if (!folder) continue;
        // The first holder found stops the eject before anything is rewritten.
        if (const std::optional<Holder> holder = holderOf(*folder, run.sources)) {
            run.err += "Unmount of " + disk + " failed: at least one volume could not be unmounted\n";
            run.err += "Unmount failed for " + path + "\n";
            run.err += "dissented by PID " + std::to_string(holder->pid) +
                       (holder->executable.empty() ? std::string() : " (" + holder->executable + ")") + "\n";
            return 1;
        }
    }
    // Every volume of the ejected disk leaves together, not just the one named; the other object
    // entries keep their order.
    json kept = json::array();
    for (const json& volume : volumes) {
        if (wholeDisk(volumeText(volume, "source")) != disk) kept.push_back(volume);
    }
    state["volumes"] = std::move(kept);
    // Written as indented JSON through a temporary file that takes the old file's owner and mode.
    rewriteMacRootFile(stateFile, state.dump(2) + "\n");
    run.out += "Disk /dev/" + disk + " ejected\n";
    return 0;
}

}  // namespace

// Arguments must match exactly: "list -plist", "eject" with one mount point, or "verifyVolume /".
// Anything else, including extra words, reaches the usage line.
int macRootDiskutil(ToolRun& run) {
    const auto& arguments = run.arguments;
    try {
        if (arguments == std::vector<std::string>{"list", "-plist"}) {
            run.out += listing(openMacRootFolder(run));
            return 0;
        }
        if (arguments.size() == 2 && arguments[0] == "eject") return eject(run, openMacRootFolder(run), arguments[1]);
        if (arguments == std::vector<std::string>{"verifyVolume", "/"}) {
            // The report is copied verbatim; if it is absent, the status-1 message below is
            // printed.
            if (const std::optional<std::string> report = macRootDataIfPresent(run, kVerificationReport)) {
                run.out += *report;
                return 0;
            }
            run.err += "diskutil: this Mac keeps no verification of its startup volume\n";
            return 1;
        }
    } catch (const Error& error) {
        return macRootToolFailure(run, "diskutil", error);
    }
    run.err += "Usage:  diskutil [quiet] <verb> <options>\n";
    return 1;
}

}  // namespace corvane::mactools
