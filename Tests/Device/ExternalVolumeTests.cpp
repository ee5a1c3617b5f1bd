// Mounted external volumes: the listing rules over a fake source, the host's source on a
// fixture mount table and /sys tree (a removable loop-mounted image, a USB disk, an internal
// disk), the mount of a path on this machine, and the Mac root's stand-in volumes.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Device/DeviceStandIns.h"
#include "Corvane/Device/VolumeMountSource.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/Error.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using testing::TempDir;

// Serves a fixed record list and a path-to-mount map, so the listing rules of externalVolumes can
// be checked without a real mount table.
class FakeVolumes final : public VolumeMountSource {
public:
    std::vector<MountedVolumeRecord> records;
    std::map<std::string, DeviceVolumeMount> mounts;  // record path -> its mount

    // Returns every record in insertion order, including records that have no entry in mounts.
    std::vector<MountedVolumeRecord> mountedVolumes() const override { return records; }
    // Looks the path up by exact string, so a record pushed straight onto records has no mount.
    std::optional<DeviceVolumeMount> mountOf(const std::string& path) const override {
        const auto found = mounts.find(path);
        if (found == mounts.end()) return std::nullopt;
        return found->second;
    }
    void add(MountedVolumeRecord record, std::optional<DeviceVolumeMount> mount = {}) {
        // With no mount given, the mount point is the record path, the source is "/dev/" plus the
        // last path component (for example "/media/foto10" gives "/dev/foto10"), and the
        // identifier is {1, 2}. The map entry is written before the record is moved, because the
        // move would leave record.path unusable.
        mounts[record.path] = mount.value_or(DeviceVolumeMount{record.path, "/dev/" + record.path.substr(record.path.rfind('/') + 1), {1, 2}});
        records.push_back(std::move(record));
    }
};

TEST(DeviceExternalVolumes, ListingRules) {
    FakeVolumes source;
    // Its flags match records that are listed, yet it stays out: its path and its default mount
    // point are "/".
    source.add({"/", "Macintosh HD", false, true, std::nullopt, true});
    source.add({"/media/foto10", "Foto 10", std::nullopt, true, "U10", true});
    // An internal flag of false is enough to list it, even with removable false.
    source.add({"/media/foto9", "Foto 9", false, false, std::nullopt, true});
    // Removable unknown does not matter once internal is false.
    source.add({"/media/b", "archivio", false, std::nullopt, std::nullopt, true});
    // Internal unknown is listed here only because removable is true.
    source.add({"/media/a", "Archivio", std::nullopt, true, std::nullopt, true});
    source.add({"/media/unknown", "Sconosciuto", std::nullopt, false, std::nullopt, true});  // no internal flag: not listed
    source.add({"/media/internal", "Dati", true, false, std::nullopt, true});
    // The last flag false keeps it out, whatever the other flags say.
    source.add({"/media/unreadable", "Rotto", false, true, std::nullopt, false});
    // The flags qualify, but a mount on /System/Volumes/Data keeps it out, as "/" does on the next
    // line.
    source.add({"/media/system", "Sistema", false, true, std::nullopt, true}, DeviceVolumeMount{"/System/Volumes/Data", "/dev/x", {}});
    source.add({"/media/root", "Radice", false, true, std::nullopt, true}, DeviceVolumeMount{"/", "/dev/y", {}});
    // With no name, it is listed under its path's last component.
    source.add({"/media/Senza nome", std::nullopt, false, true, std::nullopt, true});
    // It skips add, so mountOf returns nullopt and the volume is dropped.
    source.records.push_back({"/media/gone", "Staccato", false, true, std::nullopt, true});  // no mount any more

    const auto volumes = externalVolumes(source, MacRoot());
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& volume : volumes) listed.emplace_back(volume.name, volume.id.mount.path);
    // In the expected order, numbers in names compare by value (Foto 9 before Foto 10), and the
    // two Archivio spellings sit together ahead of them.
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"Archivio", "/media/a"},
                                                                        {"archivio", "/media/b"},
                                                                        {"Foto 9", "/media/foto9"},
                                                                        {"Foto 10", "/media/foto10"},
                                                                        {"Senza nome", "/media/Senza nome"}}));
    // Index 3 is Foto 10 in the order above, and its uuid passes through unchanged.
    EXPECT_EQ(volumes[3].id.uuid, "U10");
}

// A fixture tree: /sys/dev/block links to device folders, /dev/disk/by-* links to device nodes.
struct HostFixture {
    TempDir root{"corvane-volumes"};
    // The constructor points every field into the temporary tree, so nothing reads the real /proc
    // or /sys.
    HostVolumeFolders folders;

    HostFixture() {
        folders.mountInfo = root / "mountinfo";
        folders.sysDevBlock = root.makeDirectory("sys/dev/block");
        folders.diskByLabel = root.makeDirectory("dev/disk/by-label");
        folders.diskByUUID = root.makeDirectory("dev/disk/by-uuid");
    }
    // A block device folder below sys/devices, linked as major:minor.
    void blockDevice(const std::string& number, const std::string& folder, std::optional<int> removable, bool partition) {
        // The folder is created beneath sys/devices, and the major:minor link below points at this
        // absolute path.
        const std::string path = root.makeDirectory("sys/devices/" + folder);
        if (partition) {
            root.writeFile("sys/devices/" + folder + "/partition", "1\n");
            // A partition's removable file goes in its parent device folder, for example
            // .../block/sdb/sdb1 writes .../block/sdb/removable.
            if (removable) root.writeFile("sys/devices/" + folder.substr(0, folder.rfind('/')) + "/removable", std::to_string(*removable) + "\n");
        } else if (removable) {
            root.writeFile("sys/devices/" + folder + "/removable", std::to_string(*removable) + "\n");
        }
        // ASSERT in a void helper only returns from the helper, so a failed link shows as a test
        // failure instead of an abort.
        ASSERT_EQ(::symlink(path.c_str(), (folders.sysDevBlock + "/" + number).c_str()), 0);
    }
    void deviceLink(const std::string& folder, const std::string& name, const std::string& device) {
        const std::string node = root / ("dev/" + device);
        // The node file is created only once, so several links, such as label and uuid for sdb1,
        // share one node.
        if (::access(node.c_str(), F_OK) != 0) root.writeFile("dev/" + device, "");
        ASSERT_EQ(::symlink(node.c_str(), (folder + "/" + name).c_str()), 0);
    }
};

TEST(DeviceExternalVolumes, HostMountsFromTheMountTableAndSys) {
    HostFixture fixture;
    // Mount points use the table's octal escapes, so \040 must come back as a space. The last two
    // lines mount the same device on the same point twice.
    fixture.root.writeFile("mountinfo",
                           "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                           "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
                           "40 22 7:0 / /media/anna/Immagine\\040disco ro,nosuid shared:40 - iso9660 /dev/loop0 ro\n"
                           "41 22 8:17 / /media/anna/CHIAVETTA rw,nosuid shared:41 - vfat /dev/sdb1 rw\n"
                           "42 22 259:3 / /home rw,relatime shared:2 - ext4 /dev/nvme0n1p3 rw\n"
                           "43 22 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
                           "44 43 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n");
    fixture.blockDevice("259:2", "pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p2", 0, true);
    fixture.blockDevice("259:3", "pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1/nvme0n1p3", 0, true);
    // A whole device, not a partition, so its removable flag sits in its own folder.
    fixture.blockDevice("7:0", "virtual/block/loop0", 1, false);
    fixture.blockDevice("8:17", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host0/target0:0:0/0:0:0:0/block/sdb/sdb1", 1, true);
    // Removable 0 and not USB, yet test 127 expects it to be not internal, which shows the device
    // path is what decides.
    fixture.blockDevice("8:33", "pci0000:00/0000:00:0d.0/thunderbolt/domain0/0-0/0-1/block/sdc/sdc1", 0, true);
    fixture.deviceLink(fixture.folders.diskByLabel, "CHIAVETTA", "sdb1");
    // The label link carries its own escape for the space.
    fixture.deviceLink(fixture.folders.diskByLabel, "Immagine\\x20disco", "loop0");
    fixture.deviceLink(fixture.folders.diskByUUID, "1A2B-3C4D", "sdb1");

    // The source reads only the fixture folders given here.
    const auto source = makeHostVolumeMountSource(fixture.folders);
    const auto records = source->mountedVolumes();
    std::map<std::string, MountedVolumeRecord> byPath;
    for (const auto& record : records) byPath[record.path] = record;
    EXPECT_FALSE(byPath.contains("/proc")) << "not a disk";
    // The five records are /, the image, the USB stick, /home and /mnt/backup once; /proc is not a
    // block device in this tree.
    EXPECT_EQ(records.size(), 5u) << "the second mount on /mnt/backup hides the first";
    EXPECT_EQ(byPath["/"].isInternal, true);
    EXPECT_EQ(byPath["/"].isRemovable, false);
    // Removable comes from the loop device's own file, and the expected path has the escape
    // decoded.
    EXPECT_EQ(byPath["/media/anna/Immagine disco"].isRemovable, true);
    EXPECT_EQ(byPath["/media/anna/Immagine disco"].name, "Immagine disco");
    EXPECT_EQ(byPath["/media/anna/CHIAVETTA"].isInternal, false);
    // The uuid is found through the by-uuid link that resolves to the same node as the mount
    // source, /dev/sdb1.
    EXPECT_EQ(byPath["/media/anna/CHIAVETTA"].uuid, "1A2B-3C4D");
    EXPECT_EQ(byPath["/mnt/backup"].isInternal, false) << "Thunderbolt";
    EXPECT_EQ(byPath["/mnt/backup"].isRemovable, false);
    EXPECT_EQ(byPath["/home"].isInternal, true);

    // The mount holding a path: the longest mount point of the path's device.
    const auto entries = parseMountTable(testing::readFile(fixture.folders.mountInfo));
    EXPECT_EQ(mountHolding(entries, "/media/anna/CHIAVETTA/DCIM/a.jpg", 8, 17)->source, "/dev/sdb1");
    EXPECT_EQ(mountHolding(entries, "/home/anna", 259, 3)->path, "/home");
    // Device 0:99 matches no entry, so the longest mount point that prefixes the path wins anyway.
    EXPECT_EQ(mountHolding(entries, "/home/anna", 0, 99)->path, "/home") << "unknown device: the longest mount point";
    // Device 259:2 only has "/", so "/homework" resolves there and not to /home.
    EXPECT_EQ(mountHolding(entries, "/homework", 259, 2)->path, "/");
}

// A mount table that cannot be read is no list at all, not an empty one: the host's source and
// the listing over it throw with the system's reason, where an empty list would read as "no
// external drive".
TEST(DeviceExternalVolumes, AMountTableNotReadIsNoEmptyList) {
    // Each case builds a fresh fixture and expects a thrown Error in the POSIX domain carrying
    // this errno.
    const struct Case {
        const char* what;
        std::function<void(HostFixture&)> arrange;
        int error;
    } cases[] = {
        {"missing", [](HostFixture&) {}, ENOENT},
        {"a folder", [](HostFixture& fixture) { fixture.root.makeDirectory("mountinfo"); }, EISDIR},
        {"empty", [](HostFixture& fixture) { fixture.root.writeFile("mountinfo", ""); }, ENODATA},
        {"no line a mount", [](HostFixture& fixture) { fixture.root.writeFile("mountinfo", "not a mount table\n"); }, ENODATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostFixture fixture;
        c.arrange(fixture);
        const auto source = makeHostVolumeMountSource(fixture.folders);
        try {
            (void)externalVolumes(*source, MacRoot());
            // Reached only when externalVolumes returned normally, which would mean an unread
            // table came back as a list.
            ADD_FAILURE() << "an unread table listed as empty";
        } catch (const Error& error) {
            EXPECT_TRUE(error.is(kPOSIXErrorDomain, c.error)) << error.domain() << " " << error.code();
        }
    }
    // One readable line is a table.
    HostFixture fixture;
    // A single parseable line is enough to avoid ENODATA. The root mount is never listed, so the
    // result is empty without throwing.
    fixture.root.writeFile("mountinfo", "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n");
    EXPECT_TRUE(externalVolumes(*makeHostVolumeMountSource(fixture.folders), MacRoot()).empty());
}

// Runs against this machine's real mount table and file systems, with no fixture.
TEST(DeviceExternalVolumes, ReadTheMountOfAPathOnThisMachine) {
    TempDir folder;
    const auto mount = makeHostVolumeMountSource()->mountOf(folder.path());
    ASSERT_TRUE(mount);
    EXPECT_FALSE(mount->path.empty());
    EXPECT_EQ(mount->path.front(), '/');
    const std::string real = *PathUtilities::realPath(folder.path());
    // rfind with start 0 is a starts-with test. It is made against the resolved path, since the
    // mount point is compared as a real path.
    EXPECT_EQ(real.rfind(mount->path, 0), 0u) << real << " is not below " << mount->path;
    // The same file system gives the same identifier; a path that does not exist gives none.
    EXPECT_EQ(makeHostVolumeMountSource()->mountOf(folder.writeFile("f", "x"))->fileSystemID, mount->fileSystemID);
    EXPECT_FALSE(makeHostVolumeMountSource()->mountOf(folder / "missing"));
    // DeviceVolumeMount::read must agree with the host source's mountOf for the same path.
    EXPECT_EQ(DeviceVolumeMount::read(folder.path()), mount);
}

TEST(DeviceExternalVolumes, TheMacRootsStandInVolumes) {
    TempDir mac;
    mac.makeDirectory("Volumes/Archivio Foto/DCIM");
    mac.writeFile("private/var/db/io.corvane.DeviceState.json",
                  R"({"volumes": [{"path": "/Volumes/Archivio Foto", "source": "/dev/disk4s2", "name": "Archivio Foto",
                                   "removable": true, "internal": false, "uuid": "7A1C", "fileSystemID": [16777234, 27]},
                                  {"path": "/Volumes/Dati", "source": "/dev/disk5s1", "internal": true},
                                  {"path": "relative", "removable": true}]})");
    const testing::ScopedMacRoot root(mac.path());
    const auto volumes = DeviceExternalVolume::mounted();
    // Only the first JSON entry is listed: Dati is internal, and "relative" is not an absolute
    // path.
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].name, "Archivio Foto");
    // The recorded path is taken inside the Mac root, and the identifier pair comes from
    // fileSystemID.
    EXPECT_EQ(volumes[0].id.mount, (DeviceVolumeMount{mac / "Volumes/Archivio Foto", "/dev/disk4s2", {16777234, 27}}));
    EXPECT_EQ(volumes[0].id.uuid, "7A1C");
    EXPECT_TRUE(volumes[0].isStillExternal());
    EXPECT_EQ(DeviceVolumeMount::read(mac / "Volumes/Archivio Foto/DCIM")->source, "/dev/disk4s2");
    // A path under no recorded volume falls back to the Mac root itself as its mount point.
    EXPECT_EQ(DeviceVolumeMount::read(mac / "Users")->path, mac.path()) << "the Mac's startup volume";

    // Unplugged: the same record no longer listed.
    mac.writeFile("private/var/db/io.corvane.DeviceState.json", R"({"volumes": []})");
    // isStillExternal rereads the state file on each call, so emptying the file changes its answer
    // for a record already held.
    EXPECT_FALSE(volumes[0].isStillExternal());
    EXPECT_TRUE(DeviceExternalVolume::mounted().empty());
}

TEST(DeviceExternalVolumes, AStandInFileThatIsALinkOutOfTheRootIsNotFollowed) {
    TempDir outside;
    outside.writeFile("state.json", R"({"volumes": [{"path": "/Volumes/X", "removable": true}]})");
    TempDir mac;
    mac.makeDirectory("private/var/db");
    ASSERT_EQ(::symlink((outside / "state.json").c_str(), (mac / "private/var/db/io.corvane.DeviceState.json").c_str()), 0);
    // The state file is a symlink leading outside the Mac root, so it is not read, and no volumes
    // result.
    EXPECT_TRUE(readDeviceStandInState(MacRoot(mac.path())).volumes.empty());
}

}  // namespace
}  // namespace corvane
