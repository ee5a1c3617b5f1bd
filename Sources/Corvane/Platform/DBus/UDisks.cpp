// udisks2's objects under /org/freedesktop/UDisks2 (GetManagedObjects), and its methods. Byte
// strings (device paths, mount points) arrive as "ay" with a final NUL.

#include "Corvane/Platform/DBus/UDisks.h"

#include <systemd/sd-bus.h>

namespace corvane::udisks {

namespace {

constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kPartition = "org.freedesktop.UDisks2.Partition";
constexpr const char* kPartitionTable = "org.freedesktop.UDisks2.PartitionTable";
constexpr const char* kLoop = "org.freedesktop.UDisks2.Loop";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
// Unmounting flushes the file system; a slow stick takes a while.
constexpr std::chrono::milliseconds kActionTimeout{60000};

// Returns an empty string when the property is missing or not a byte array. Every trailing NUL is
// stripped, so "/dev/sdb1\0" becomes "/dev/sdb1".
std::string byteString(const dbus::Properties& properties, const char* name) {
    const auto found = properties.find(name);
    if (found == properties.end()) return {};
    std::string text = found->second.asBytes().value_or("");
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// A missing property or one that is not a string gives an empty string. Callers therefore cannot
// tell an absent property from an empty one.
std::string text(const dbus::Properties& properties, const char* name) {
    const auto found = properties.find(name);
    return found == properties.end() ? std::string() : found->second.asString().value_or("");
}

bool flag(const dbus::Properties& properties, const char* name) {
    const auto found = properties.find(name);
    return found != properties.end() && found->second.asBool().value_or(false);
}

// Returns 0 when the property is missing or does not read as an unsigned number, so a size of 0
// may also mean unknown.
std::uint64_t number(const dbus::Properties& properties, const char* name) {
    const auto found = properties.find(name);
    return found == properties.end() ? 0 : found->second.asUnsigned().value_or(0);
}

// The pointer refers into `object` and is valid only while that map lives. nullptr means the
// object does not carry the interface.
const dbus::Properties* interfaceOf(const dbus::InterfaceProperties& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &found->second;
}

// Every method is called with a single empty options dictionary and waits up to kActionTimeout.
// The reply is returned as is, so callers must inspect it for udisks2's error.
dbus::Reply action(dbus::Bus& bus, const std::string& path, const char* interface, const char* method) {
    // Let polkit ask the user where its policy wants a password.
    sd_bus_set_allow_interactive_authorization(bus.handle(), 1);
    return bus.call({kService, path, interface}, method, {dbus::Value::propertyMap({})}, kActionTimeout);
}

}  // namespace

// Returns nullopt only when GetManagedObjects itself fails. Otherwise each object may add a drive,
// a block device, both, or nothing.
std::optional<Snapshot> read(dbus::Bus& bus) {
    const std::optional<dbus::ManagedObjects> objects = bus.managedObjects(kService, "/org/freedesktop/UDisks2");
    if (!objects) return std::nullopt;
    Snapshot snapshot;
    for (const auto& [path, interfaces] : *objects) {
        // Drives are collected regardless of the Block check below. A drive object without a Block
        // interface still lands in `drives` before the `continue`.
        if (const dbus::Properties* drive = interfaceOf(interfaces, kDrive)) {
            Drive entry;
            entry.objectPath = path;
            entry.model = text(*drive, "Model");
            entry.vendor = text(*drive, "Vendor");
            entry.connectionBus = text(*drive, "ConnectionBus");
            entry.removable = flag(*drive, "Removable");
            entry.ejectable = flag(*drive, "Ejectable");
            entry.canPowerOff = flag(*drive, "CanPowerOff");
            entry.size = number(*drive, "Size");
            snapshot.drives.emplace(path, std::move(entry));
        }
        const dbus::Properties* block = interfaceOf(interfaces, kBlock);
        if (block == nullptr) continue;
        BlockDevice device;
        device.objectPath = path;
        // The preferred device name wins, and the kernel's Device is used only when it is empty.
        // If both are empty, `device` stays empty.
        device.device = byteString(*block, "PreferredDevice");
        if (device.device.empty()) device.device = byteString(*block, "Device");
        device.drive = text(*block, "Drive");
        device.size = number(*block, "Size");
        device.label = text(*block, "IdLabel");
        device.uuid = text(*block, "IdUUID");
        device.fileSystemType = text(*block, "IdType");
        device.hintIgnore = flag(*block, "HintIgnore");
        device.hintSystem = flag(*block, "HintSystem");
        // Only objects that also carry the Filesystem interface get mount points; `isFileSystem`
        // marks that presence even when nothing is mounted.
        if (const dbus::Properties* fileSystem = interfaceOf(interfaces, kFilesystem)) {
            device.isFileSystem = true;
            // MountPoints is an array of byte strings. Each one is trimmed of NULs like
            // byteString, and those left empty are dropped.
            if (const auto points = fileSystem->find("MountPoints"); points != fileSystem->end()) {
                for (const dbus::Value& point : points->second.items()) {
                    std::string mountPoint = point.asBytes().value_or("");
                    while (!mountPoint.empty() && mountPoint.back() == '\0') mountPoint.pop_back();
                    if (!mountPoint.empty()) device.mountPoints.push_back(std::move(mountPoint));
                }
            }
        }
        // On a partition, `partitionTable` is set even when Table is missing; it then holds an
        // empty string rather than nullopt.
        if (const dbus::Properties* partition = interfaceOf(interfaces, kPartition)) {
            device.partitionTable = text(*partition, "Table");
            device.partitionType = text(*partition, "Type");
        }
        if (const dbus::Properties* table = interfaceOf(interfaces, kPartitionTable)) device.tableType = text(*table, "Type");
        if (const dbus::Properties* loop = interfaceOf(interfaces, kLoop)) {
            device.isLoop = true;
            device.backingFile = byteString(*loop, "BackingFile");
        }
        // Block devices are appended in the iteration order of the managed-object map, not sorted
        // here.
        snapshot.blocks.push_back(std::move(device));
    }
    return snapshot;
}

// Unmount and Delete are called on block objects, PowerOff and Eject on drive objects. Passing the
// wrong kind of path yields an error reply.
dbus::Reply unmount(dbus::Bus& bus, const std::string& blockPath) { return action(bus, blockPath, kFilesystem, "Unmount"); }
dbus::Reply powerOff(dbus::Bus& bus, const std::string& drivePath) { return action(bus, drivePath, kDrive, "PowerOff"); }
dbus::Reply eject(dbus::Bus& bus, const std::string& drivePath) { return action(bus, drivePath, kDrive, "Eject"); }
dbus::Reply deleteLoop(dbus::Bus& bus, const std::string& blockPath) { return action(bus, blockPath, kLoop, "Delete"); }

}  // namespace corvane::udisks
