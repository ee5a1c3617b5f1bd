// The workspace's ejection on Linux (see the header). The drive of a partition comes from sysfs
// (/sys/class/block/<partition>/.. is the whole disk, its other partitions beside it).

#include "Corvane/Device/VolumeWorkspace.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include "Corvane/Platform/DBus/UDisks.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Presence.h"

namespace corvane {

namespace {

// A successful stat means the entry exists. Otherwise errno goes into the Presence, and the
// callers tell "not there" from "unknown" by it.
Presence sysfsPresence(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) return Presence::there();
    return Presence::ofFailure(errno);
}

// The other partitions of the disk that holds the partition `device` ("/dev/sdb1" -> /dev/sdb2 …),
// or the reason they cannot be told (a partition not known to be one is never passed over).
std::variant<std::vector<std::string>, std::string> siblingPartitions(const std::string& device) {
    // Example: "/dev/sdb1" gives name "sdb1". If "/sys/class/block/sdb1/partition" is absent, it
    // is a whole disk and the list is empty. If that file cannot be checked, the reason text is
    // returned instead.
    std::vector<std::string> siblings;
    const std::string name = PathUtilities::lastPathComponent(device);
    const std::string classEntry = "/sys/class/block/" + name;
    const auto notKnown = [](const std::string& path, const Presence& found) {
        return path + ": " + found.reason();
    };
    const Presence own = sysfsPresence(classEntry + "/partition");
    if (own.isUnknown()) return notKnown(classEntry + "/partition", own);
    if (own.isNotThere()) return siblings;
    // Resolves the class link to the device's real sysfs folder, whose parent is the whole disk,
    // for example ".../sdb".
    const std::optional<std::string> resolved = PathUtilities::realPath(classEntry);
    if (!resolved) return siblings;
    const std::string disk = PathUtilities::deletingLastPathComponent(*resolved);
    DIR* folder = ::opendir(disk.c_str());
    // An unresolvable link or an unopenable disk folder gives an empty list, not a refusal.
    if (folder == nullptr) return siblings;
    std::optional<std::string> refusal;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string partition = entry->d_name;
        // Entries of the disk folder without a "partition" file, such as "queue", are skipped by
        // the check below.
        if (partition == name || partition.front() == '.') continue;
        const std::string marker = disk + "/" + partition + "/partition";
        const Presence found = sysfsPresence(marker);
        if (found.isThere()) siblings.push_back("/dev/" + partition);
        // Only the first unknown marker is kept, and the scan still finishes so that the folder
        // gets closed.
        if (found.isUnknown() && !refusal) refusal = notKnown(marker, found);
    }
    ::closedir(folder);
    // One undecidable entry makes the whole answer a refusal, even when siblings were found.
    if (refusal) return *refusal;
    return siblings;
}

std::string udisksFailureText(const CommandResult& result) {
    // Prefers the error output, trims trailing newlines and spaces, and falls back to the exit
    // status: "udisksctl: 1".
    std::string text = result.error.empty() ? result.output : result.error;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) text = "udisksctl: " + std::to_string(result.status);
    return text;
}

}  // namespace

VolumeWorkspace::~VolumeWorkspace() = default;

namespace {

// Inside a Mac root the volumes are the root's own stand-ins: the host's devices are never
// touched from there.
class MacRootVolumeWorkspace final : public VolumeWorkspace {
public:
    // Refuses every volume with a translated text and never touches a device.
    std::optional<std::string> unmountAndEject(const Volume&, std::stop_token) override {
        return L10n::tr("Espulsione non disponibile per questo volume.");
    }
};

}  // namespace

std::shared_ptr<VolumeWorkspace> VolumeWorkspace::standard(CommandRunnerFunction runner) {
    // Outside the host, the refusing workspace is used. On the host, an empty BusOpener is
    // replaced by the system bus in the constructor below.
    if (!MacRoot::current().isHost()) return std::make_shared<MacRootVolumeWorkspace>();
    return std::make_shared<UDisksWorkspace>(dbus::BusOpener{}, std::make_shared<UDisksCommandWorkspace>(std::move(runner)));
}

UDisksWorkspace::UDisksWorkspace(dbus::BusOpener bus, std::shared_ptr<VolumeWorkspace> fallback)
    : bus_(bus ? std::move(bus) : dbus::BusOpener(&dbus::openSystemBus)), fallback_(std::move(fallback)) {}

std::optional<std::string> UDisksWorkspace::unmountAndEject(const Volume& volume, std::stop_token stop) {
    // Opens the bus and reads a fresh udisks snapshot on every call.
    const std::unique_ptr<dbus::Bus> bus = bus_();
    const std::optional<udisks::Snapshot> snapshot = bus ? udisks::read(*bus) : std::nullopt;
    if (!snapshot) {
        // The stop token goes only to the fallback; the bus road below does not check it.
        if (fallback_) return fallback_->unmountAndEject(volume, std::move(stop));
        return L10n::tr("udisks2 non è raggiungibile.");
    }
    // Both sides are compared after resolving links, so "/dev/disk/by-label/X" matches its
    // "/dev/sdb1".
    const std::string source = PathUtilities::realPath(volume.source).value_or(volume.source);
    const udisks::BlockDevice* own = nullptr;
    for (const udisks::BlockDevice& block : snapshot->blocks) {
        const bool sameDevice = PathUtilities::realPath(block.device).value_or(block.device) == source;
        const bool holdsMount = std::find(block.mountPoints.begin(), block.mountPoints.end(), volume.mountPath) !=
                                block.mountPoints.end();
        if (sameDevice || holdsMount) {
            own = &block;
            // A block listing the mount path wins and ends the search. A block that only shares
            // the device is kept, but a later match can replace it.
            if (holdsMount) break;
        }
    }
    if (own == nullptr) return L10n::format("udisks2 non conosce il dispositivo {0}.", volume.source);
    // The volume's own file system first, then every other mounted one of the same drive.
    std::vector<const udisks::BlockDevice*> mounted{own};
    // An empty drive or "/" groups nothing, so only the own block is handled.
    if (own->drive != "/" && !own->drive.empty()) {
        for (const udisks::BlockDevice& block : snapshot->blocks) {
            if (&block != own && block.drive == own->drive && block.isFileSystem && !block.mountPoints.empty()) {
                mounted.push_back(&block);
            }
        }
    }
    for (const udisks::BlockDevice* block : mounted) {
        if (!block->isFileSystem || block->mountPoints.empty()) continue;
        const dbus::Reply reply = udisks::unmount(*bus, block->objectPath);
        // The first failed unmount ends the ejection before the drive is touched. The error name
        // is used when the message is empty.
        if (!reply.ok()) return reply.errorMessage.empty() ? reply.errorName : reply.errorMessage;
    }
    dbus::Reply last;
    // A loop device without a drive is detached. Otherwise the drive is powered off when possible,
    // else ejected. A drive missing from the snapshot gets no final call.
    if (own->isLoop && (own->drive.empty() || own->drive == "/")) {
        last = udisks::deleteLoop(*bus, own->objectPath);
    } else if (const auto drive = snapshot->drives.find(own->drive); drive != snapshot->drives.end()) {
        if (drive->second.canPowerOff) {
            last = udisks::powerOff(*bus, drive->first);
        } else if (drive->second.ejectable) {
            last = udisks::eject(*bus, drive->first);
        }
    }
    if (!last.ok()) return last.errorMessage.empty() ? last.errorName : last.errorMessage;
    return std::nullopt;
}

UDisksCommandWorkspace::UDisksCommandWorkspace(CommandRunnerFunction runner)
    : runner_(runner ? std::move(runner) : defaultCommandRunner()) {}

std::optional<std::string> UDisksCommandWorkspace::unmountAndEject(const Volume& volume, std::stop_token stop) {
    const std::string tool = ToolPaths::resolve(kToolPath);
    // Each step carries the stop token and the 30-second limit per command.
    const auto step = [&](const std::vector<std::string>& arguments) {
        return runner_(tool, arguments, kStepTimeLimit, stop);
    };
    const CommandResult unmounted = step({"unmount", "-b", volume.source});
    if (unmounted.status != 0) return udisksFailureText(unmounted);
    // Loop devices are recognised only by a name starting with "loop", and they are detached
    // instead of powered off.
    if (PathUtilities::lastPathComponent(volume.source).starts_with("loop")) {
        const CommandResult deleted = step({"loop-delete", "-b", volume.source});
        if (deleted.status != 0) return udisksFailureText(deleted);
        return std::nullopt;
    }
    // Every other file system of the same drive goes too; one that is not mounted (or holds
    // none) answers with an error that changes nothing, and a real refusal shows at power-off.
    const auto siblings = siblingPartitions(volume.source);
    // A refusal is returned after the own unmount has already run, before any sibling is touched.
    if (const auto* refusal = std::get_if<std::string>(&siblings)) return *refusal;
    // The sibling results are ignored on purpose; only the power-off status decides.
    for (const std::string& sibling : std::get<std::vector<std::string>>(siblings)) step({"unmount", "-b", sibling});
    const CommandResult poweredOff = step({"power-off", "-b", volume.source});
    if (poweredOff.status != 0) return udisksFailureText(poweredOff);
    return std::nullopt;
}

}  // namespace corvane
