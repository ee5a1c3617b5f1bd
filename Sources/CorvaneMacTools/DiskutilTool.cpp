// diskutil from udisks2's block devices and drives, as the Mac's `diskutil list -plist` prints it:
//   AllDisksAndPartitions  one dictionary per whole disk (a block device that is no partition):
//                          DeviceIdentifier (the Linux name: "sdb", "loop0", "nvme0n1"), Size,
//                          Content (the partition table "GUID_partition_scheme" or
//                          "FDisk_partition_scheme", else the file-system type), OSInternal (not
//                          on a removable drive), and, for a disk holding a file system itself,
//                          VolumeName, MountPoint, VolumeUUID; Partitions lists its partitions
//                          the same way, in device order
//   AllDisks, WholeDisks, VolumesFromDisks
// Linux names never look like the Mac's "diskN", so the application ejects such volumes through
// the workspace, not through `diskutil eject`. Devices udisks2 hides (HintIgnore) and empty loop
// devices are left out. Without udisks2 on the system bus: status 1.
// Other verbs (verifyVolume, eject …) have no counterpart here: status 69, nothing done.
// With --mac-root, the Mac folder's own disks instead (DiskutilMacRoot.cpp).

#include <algorithm>

#include "Corvane/Platform/DBus/UDisks.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

std::string deviceName(const std::string& device) {
    const auto slash = device.rfind('/');
    return slash == std::string::npos ? device : device.substr(slash + 1);
}

std::string contentOf(const udisks::BlockDevice& block) {
    if (block.tableType == "gpt") return "GUID_partition_scheme";
    if (block.tableType == "dos") return "FDisk_partition_scheme";
    if (block.tableType) return *block.tableType;
    if (!block.fileSystemType.empty()) return block.fileSystemType;
    return block.partitionType;
}

void appendEntry(std::string& out, const udisks::BlockDevice& block, const std::string& indent,
                 std::vector<std::string>& volumes) {
    const auto key = [&](const char* name) { out += indent + "\t<key>" + name + "</key>\n"; };
    const auto string = [&](const char* name, const std::string& value) {
        key(name);
        out += indent + "\t<string>" + xmlEscaped(value) + "</string>\n";
    };
    string("Content", contentOf(block));
    string("DeviceIdentifier", deviceName(block.device));
    if (!block.mountPoints.empty()) {
        string("MountPoint", block.mountPoints.front());
        volumes.push_back(deviceName(block.device));
    }
    key("Size");
    out += indent + format("\t<integer>%llu</integer>\n", static_cast<unsigned long long>(block.size));
    if (!block.label.empty()) string("VolumeName", block.label);
    if (block.isFileSystem && !block.uuid.empty()) string("VolumeUUID", block.uuid);
}

std::string listPlist(const udisks::Snapshot& snapshot) {
    std::vector<const udisks::BlockDevice*> shown;
    for (const udisks::BlockDevice& block : snapshot.blocks) {
        if (block.hintIgnore || block.device.empty() || (block.isLoop && block.size == 0)) continue;
        shown.push_back(&block);
    }
    std::sort(shown.begin(), shown.end(), [](const auto* a, const auto* b) { return a->device < b->device; });
    std::vector<std::string> allDisks, wholeDisks, volumes;
    std::string disks;
    for (const udisks::BlockDevice* whole : shown) {
        if (whole->partitionTable) continue;
        const auto drive = snapshot.drives.find(whole->drive);
        const bool removable = drive != snapshot.drives.end() && drive->second.removable;
        disks += "\t\t<dict>\n";
        appendEntry(disks, *whole, "\t\t", volumes);
        disks += std::string("\t\t\t<key>OSInternal</key>\n\t\t\t<") + (removable ? "false" : "true") + "/>\n";
        allDisks.push_back(deviceName(whole->device));
        wholeDisks.push_back(deviceName(whole->device));
        std::string partitions;
        for (const udisks::BlockDevice* part : shown) {
            if (part->partitionTable != whole->objectPath) continue;
            partitions += "\t\t\t\t<dict>\n";
            appendEntry(partitions, *part, "\t\t\t\t", volumes);
            partitions += "\t\t\t\t</dict>\n";
            allDisks.push_back(deviceName(part->device));
        }
        if (!partitions.empty()) disks += "\t\t\t<key>Partitions</key>\n\t\t\t<array>\n" + partitions + "\t\t\t</array>\n";
        disks += "\t\t</dict>\n";
    }
    const auto array = [](const char* name, const std::vector<std::string>& items) {
        std::string text = std::string("\t<key>") + name + "</key>\n\t<array>\n";
        for (const std::string& item : items) text += "\t\t<string>" + xmlEscaped(item) + "</string>\n";
        return text + "\t</array>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n" +
           array("AllDisks", allDisks) + "\t<key>AllDisksAndPartitions</key>\n\t<array>\n" + disks + "\t</array>\n" +
           array("VolumesFromDisks", volumes) + array("WholeDisks", wholeDisks) + "</dict>\n</plist>\n";
}

}  // namespace

int diskutil(ToolRun& run) {
    if (!run.macRoot.empty()) return macRootDiskutil(run);
    const auto& arguments = run.arguments;
    if (arguments.empty()) {
        run.err = "usage: diskutil list -plist\n";
        return 64;
    }
    if (arguments[0] != "list") {
        run.err = "diskutil: " + arguments[0] + " is not available on this computer\n";
        return 69;
    }
    if (arguments.size() != 2 || arguments[1] != "-plist") {
        run.err = "usage: diskutil list -plist\n";
        return 64;
    }
    std::string error;
    const std::unique_ptr<dbus::Bus> bus = run.bus ? run.bus() : dbus::Bus::system(&error);
    const std::optional<udisks::Snapshot> snapshot = bus ? udisks::read(*bus) : std::nullopt;
    if (!snapshot) {
        run.err = "diskutil: udisks2 cannot be reached" + (error.empty() ? std::string() : ": " + error) + "\n";
        return 1;
    }
    run.out = listPlist(*snapshot);
    return 0;
}

}  // namespace corvane::mactools
