// Ejection planning and ejection with diskutil plist fixtures and fakes, the dissenter text, and
// the /proc scan that finds the processes holding a volume.

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Device/DeviceDiskTopology.h"
#include "Corvane/Device/DeviceVolumeAccess.h"
#include "Corvane/Device/VolumeUsers.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/DBus/UDisks.h"
#include "Corvane/Scanner/TrashMountedVolumes.h"
#include "Corvane/Shared/PropertyList.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using testing::TempDir;
using Access = DeviceVolumeAccess;
using D = PlistValue::Dictionary;
using A = PlistValue::Array;

// A Mac with its startup container disk3 on disk0, an external APFS container disk5 on two
// physical stores (disk4 and disk6), a plain partition on disk6 and a single-partition disk8.
std::string diskutilListFixture() {
    // The startup container disk3 sits on the store disk0s2, so its physical device is disk0; the
    // fake's startup path "/" mounts disk3s1, which ties the startup disk to disk0. The second
    // volume has no VolumeName.
    const D startup{{"DeviceIdentifier", "disk3"},
                    {"APFSPhysicalStores", A{D{{"DeviceIdentifier", "disk0s2"}}}},
                    {"APFSVolumes", A{D{{"DeviceIdentifier", "disk3s1"}, {"MountPoint", "/"}, {"VolumeName", "Macintosh HD"}},
                                      D{{"DeviceIdentifier", "disk3s5"}, {"MountPoint", "/System/Volumes/Data"}}}}};
    // Container disk5 spans disk4s2 and disk6s1, so any of its volumes shares a physical device
    // with disk6's own partition. disk5s3 has no MountPoint and must not appear among the
    // topology's volumes.
    const D container{{"DeviceIdentifier", "disk5"},
                      {"APFSPhysicalStores", A{D{{"DeviceIdentifier", "disk4s2"}}, D{{"DeviceIdentifier", "disk6s1"}}}},
                      {"APFSVolumes", A{D{{"DeviceIdentifier", "disk5s1"}, {"MountPoint", "/Volumes/Data"}, {"VolumeName", "Data"}},
                                        D{{"DeviceIdentifier", "disk5s2"}, {"MountPoint", "/Volumes/Backup"}, {"VolumeName", "Backup"}},
                                        D{{"DeviceIdentifier", "disk5s3"}, {"VolumeName", "Unmounted"}}}}};
    // disk6s1 is unmounted because it serves as a store of disk5. disk6s2 has no VolumeName, so
    // its name must come from the mount point: "/Volumes/PHOTOS" gives "PHOTOS".
    const D disk6{{"DeviceIdentifier", "disk6"},
                  {"Partitions", A{D{{"DeviceIdentifier", "disk6s1"}},
                                   D{{"DeviceIdentifier", "disk6s2"}, {"MountPoint", "/Volumes/PHOTOS"}}}}};
    // disk8 shares nothing with any container, so a plan for Stick holds only Stick.
    const D disk8{{"DeviceIdentifier", "disk8"},
                  {"Partitions", A{D{{"DeviceIdentifier", "disk8s1"}, {"MountPoint", "/Volumes/Stick"}, {"VolumeName", "Stick"}}}}};
    const D disk0{{"DeviceIdentifier", "disk0"}, {"Partitions", A{D{{"DeviceIdentifier", "disk0s2"}}}}};
    // The topology parser expects AllDisksAndPartitions to be an array of dictionaries; the
    // malformed cases at the end of the first test break exactly that shape.
    return PropertyList::toXML(PlistValue(D{{"AllDisksAndPartitions", A{disk0, startup, container, disk6, disk8}}}));
}

// Adds only a way to set the second word of the file-system identifier, which kernelMount fills
// from statfs while fixtures leave it zero.
struct FixtureMount : Access::Mount {
    FixtureMount withSecondWord(std::int32_t word) const {
        FixtureMount copy = *this;
        copy.fileSystemID[1] = word;
        return copy;
    }
};

// Each fixture gets a distinct first identifier word. A mount read back with the same path but
// another word counts as a different, replaced volume (Stick is 5, the inspection test uses 99).
FixtureMount fixtureMount(const std::string& path, const std::string& source, std::int32_t id) {
    FixtureMount mount;
    mount.path = path;
    mount.source = source;
    mount.fileSystemID = {id, 0};
    return mount;
}

// Builds the volume from the mount and the given name, leaving the second member of the pair
// empty.
DeviceExternalVolume fixtureVolume(const Access::Mount& mount, const std::string& name) { return {name, {mount, std::nullopt}}; }

// Records the mount path of every ejection request and answers with `refusal`. An empty value
// means the volume went away; a string is the refusal text that eject reports as
// Ejection::message.
class RecordingWorkspace : public VolumeWorkspace {
public:
    std::optional<std::string> refusal;
    std::vector<std::string> ejected;
    std::optional<std::string> unmountAndEject(const Volume& volume, std::stop_token) override {
        ejected.push_back(volume.mountPath);
        return refusal;
    }
};

// The Mac of the fixture: mounts by path, a fake diskutil, and a fake process table.
struct EjectionFakeMac {
    // readMount looks mounts up here by path, so erasing or replacing an entry simulates a volume
    // that changed. Share's source has no /dev/disk name, so it cannot go through diskutil.
    std::map<std::string, Access::Mount> mounts{
        {"/", fixtureMount("/", "/dev/disk3s1", 1)},
        {"/Volumes/Data", fixtureMount("/Volumes/Data", "/dev/disk5s1", 2)},
        {"/Volumes/Backup", fixtureMount("/Volumes/Backup", "/dev/disk5s2", 3)},
        {"/Volumes/PHOTOS", fixtureMount("/Volumes/PHOTOS", "/dev/disk6s2", 4)},
        {"/Volumes/Stick", fixtureMount("/Volumes/Stick", "/dev/disk8s1", 5)},
        {"/Volumes/Share", fixtureMount("/Volumes/Share", "//me@nas/share", 6)},
    };
    // Returned by isStillExternal; false must make prepareEject refuse with volumeChanged before
    // any diskutil call.
    bool external = true;
    // The answer to any command whose first argument is "list"; every other command gets
    // `ejection`.
    CommandResult listing{0, diskutilListFixture(), ""};
    CommandResult ejection{0, "", ""};
    // The argument vectors of every command run, in order, so tests can count and inspect diskutil
    // calls.
    std::vector<std::vector<std::string>> calls;
    // processesUsing answers from this map. operator[] gives an empty list for paths never set.
    std::map<std::string, std::vector<std::int32_t>> users;
    std::set<std::int32_t> alive;
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();

    // The lambdas capture `this`, so the fake must outlive the returned Access. Changes made to
    // listing, ejection, mounts or the workspace after this call are seen by later prepareEject
    // and eject calls, which the tests rely on.
    Access access() {
        Access::Dependencies dependencies;
        dependencies.runCommand = [this](const std::string&, const std::vector<std::string>& arguments, double,
                                         std::stop_token) {
            calls.push_back(arguments);
            // The command name is ignored; only the first argument picks the canned result.
            return arguments.front() == "list" ? listing : ejection;
        };
        dependencies.readMount = [this](const std::string& path) -> std::optional<Access::Mount> {
            if (const auto found = mounts.find(path); found != mounts.end()) return found->second;
            return std::nullopt;
        };
        dependencies.isStillExternal = [this](const DeviceExternalVolume&) { return external; };
        dependencies.processesUsing = [this](const std::string& path) -> std::optional<std::vector<std::int32_t>> {
            // A scan that cannot be done: the Broken volume in the inspection test relies on this
            // to set scanFailed.
            if (path == "/Volumes/Broken") return std::nullopt;
            return users[path];
        };
        dependencies.workspace = workspace;
        DeviceProcessInspection inspection;
        // Only pids in `alive` count as running; the others in `users` are dropped from reports.
        inspection.isAlive = [this](std::int32_t pid) { return alive.contains(pid); };
        inspection.executablePath = [](std::int32_t) -> std::optional<std::string> { return std::nullopt; };
        inspection.processName = [](std::int32_t pid) -> std::optional<std::string> {
            // PID 412 gets no name, so its row must take the name from diskutil's executable hint.
            // Odd pids are "beta" and even ones "Alfa": 7 is "beta", 8 is "Alfa".
            return pid == 412 ? std::nullopt : std::optional<std::string>(pid % 2 ? "beta" : "Alfa");
        };
        inspection.startTime = [](std::int32_t) -> std::optional<std::uint64_t> { return 1; };
        // A fixed start time and unconditional ownership let every live pid pass the inspection
        // checks.
        inspection.ownsProcess = [](std::int32_t, std::uint64_t) { return true; };
        inspection.runningApplication = [](std::int32_t) { return std::optional<DeviceProcessInspection::RunningApplication>(); };
        inspection.resolvedPath = [](const std::string& path) { return path; };
        inspection.macPath = [](const std::string& path) { return path; };
        dependencies.inspection = inspection;
        // prepareEject compares the target's physical devices with the device holding this path's
        // mount, here /dev/disk3s1 on disk0.
        dependencies.startupPath = "/";
        return Access(dependencies);
    }
};

// Returns the code of the Access::Failure the body throws. If nothing is thrown it records a
// nonfatal test failure and returns deviceUnavailable. Other exception types propagate.
template <typename Body>
Access::FailureCode refusalOf(Body body) {
    try {
        body();
    } catch (const Access::Failure& failure) {
        return failure.code();
    }
    ADD_FAILURE() << "no refusal";
    return Access::FailureCode::deviceUnavailable;
}

TEST(DeviceDiskTopology, ContainersLiveOnTheirPhysicalStores) {
    const auto topology = DeviceDiskTopology::parse(diskutilListFixture());
    ASSERT_TRUE(topology);
    // Whole names come from the store slices: disk4s2 gives disk4 and disk6s1 gives disk6.
    EXPECT_EQ(topology->physicalStores.at("disk5"), (std::set<std::string>{"disk4", "disk6"}));
    // A plain partitioned disk is its own physical store.
    EXPECT_EQ(topology->physicalStores.at("disk6"), (std::set<std::string>{"disk6"}));
    EXPECT_EQ(topology->physicalStores.at("disk3"), (std::set<std::string>{"disk0"}));
    EXPECT_EQ(topology->volumes.at("/Volumes/Data"), (DeviceDiskTopology::Volume{"Data", "disk5"}));
    EXPECT_EQ(topology->volumes.at("/Volumes/PHOTOS"), (DeviceDiskTopology::Volume{"PHOTOS", "disk6"}))
        << "no volume name: the mount point's last component";
    EXPECT_FALSE(topology->volumes.contains("")) << "unmounted volumes are left out";
    // Every mounted volume whose container has a store on disk6: Data and Backup through disk5,
    // PHOTOS directly. The pairs are ordered by path. Macintosh HD, the Data volume under
    // /System/Volumes and Stick live elsewhere.
    const auto onDevice = topology->mounts({"disk6"});
    EXPECT_EQ(onDevice, (std::vector<std::pair<std::string, std::string>>{
                            {"/Volumes/Backup", "Backup"}, {"/Volumes/Data", "Data"}, {"/Volumes/PHOTOS", "PHOTOS"}}));

    // Text that is not a plist, an array at the root, a non-array value for the key, and an array
    // holding a string must each parse to nothing.
    for (const std::string& bad : std::vector<std::string>{"not a plist", PropertyList::toXML(PlistValue(A{})),
                                  PropertyList::toXML(PlistValue(D{{"AllDisksAndPartitions", "x"}})),
                                  PropertyList::toXML(PlistValue(D{{"AllDisksAndPartitions", A{"x"}}}))}) {
        EXPECT_FALSE(DeviceDiskTopology::parse(bad)) << bad;
    }
}

TEST(DeviceDiskTopology, WholeNames) {
    // Only "/dev/disk" plus digits, optionally followed by "s" and digits groups, yields a whole
    // name: "/dev/disk4s1s2" gives "disk4". A bare "s", raw "rdisk", non-disk names, a missing
    // /dev prefix, stray letters or a trailing slash all give none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"/dev/disk4", "disk4"},      {"/dev/disk4s1", "disk4"}, {"/dev/disk4s1s2", "disk4"}, {"/dev/disk", std::nullopt},
        {"/dev/disk4s", std::nullopt}, {"/dev/rdisk4", std::nullopt}, {"/dev/sdb1", std::nullopt},
        {"disk4", std::nullopt},      {"/dev/disk4x", std::nullopt}, {"/dev/disk4s1/", std::nullopt}};
    for (const auto& [path, whole] : cases) EXPECT_EQ(DeviceDiskTopology::wholeName(path), whole) << path;
}

TEST(DeviceVolumeAccess, PlanNamesEveryVolumeOfThePhysicalDevice) {
    EjectionFakeMac mac;
    Access access = mac.access();
    const DeviceExternalVolume data = fixtureVolume(mac.mounts["/Volumes/Data"], "Data");
    // Data's container disk5 spans disk4 and disk6, so the plan takes in every mount on those
    // devices. The chosen volume comes first, and otherVolumeNames lists only the rest.
    const Access::EjectPlan plan = access.prepareEject(data);
    ASSERT_EQ(plan.mounts.size(), 3u);
    EXPECT_EQ(plan.mounts[0], mac.mounts["/Volumes/Data"]);
    EXPECT_EQ(plan.mounts[1], mac.mounts["/Volumes/Backup"]);
    EXPECT_EQ(plan.mounts[2], mac.mounts["/Volumes/PHOTOS"]);
    EXPECT_EQ(plan.otherVolumeNames, (std::vector<std::string>{"Backup", "PHOTOS"}));
    // Planning runs diskutil exactly once, for the plist listing.
    EXPECT_EQ(mac.calls, (std::vector<std::vector<std::string>>{{"list", "-plist"}}));

    const Access::EjectPlan stick = access.prepareEject(fixtureVolume(mac.mounts["/Volumes/Stick"], "Stick"));
    EXPECT_EQ(stick.mounts.size(), 1u);
    EXPECT_TRUE(stick.otherVolumeNames.empty());
}

TEST(DeviceVolumeAccess, RefusalsBeforeEjecting) {
    {
        EjectionFakeMac mac;
        // With "/" on disk5s1, the startup disk's stores include disk6, so a volume on disk6 must
        // be refused as part of the startup device.
        mac.mounts["/"] = fixtureMount("/", "/dev/disk5s1", 1);  // the startup disk lives on the same stores
        Access access = mac.access();
        EXPECT_EQ(refusalOf([&] { access.prepareEject(fixtureVolume(mac.mounts["/Volumes/PHOTOS"], "PHOTOS")); }),
                  Access::FailureCode::startupDevice);
    }
    {
        EjectionFakeMac mac;
        mac.listing = {0, "not a property list", ""};
        Access access = mac.access();
        EXPECT_EQ(refusalOf([&] { access.prepareEject(fixtureVolume(mac.mounts["/Volumes/Data"], "Data")); }),
                  Access::FailureCode::deviceUnavailable);
    }
    {
        EjectionFakeMac mac;
        // A timed-out listing is treated like an unreadable one.
        mac.listing = {kCommandTimedOut, "", ""};
        Access access = mac.access();
        EXPECT_EQ(refusalOf([&] { access.prepareEject(fixtureVolume(mac.mounts["/Volumes/Data"], "Data")); }),
                  Access::FailureCode::deviceUnavailable);
    }
    {
        EjectionFakeMac mac;
        mac.external = false;
        Access access = mac.access();
        EXPECT_EQ(refusalOf([&] { access.prepareEject(fixtureVolume(mac.mounts["/Volumes/Data"], "Data")); }),
                  Access::FailureCode::volumeChanged);
        // The isStillExternal check runs before diskutil is asked anything.
        EXPECT_TRUE(mac.calls.empty());
    }
    {
        EjectionFakeMac mac;
        Access access = mac.access();
        const Access::EjectPlan plan = access.prepareEject(fixtureVolume(mac.mounts["/Volumes/Data"], "Data"));
        // readMount no longer finds Backup, so the mounts the plan named differ from what is
        // mounted now.
        mac.mounts.erase("/Volumes/Backup");  // unmounted after the confirmation
        EXPECT_EQ(refusalOf([&] { access.eject(plan); }), Access::FailureCode::scopeChanged);
        EXPECT_EQ(mac.calls.size(), 2u) << "nothing was ejected";
    }
    // Failure descriptions are the user-facing Italian sentences; this pins the startupDevice one.
    EXPECT_EQ(Access::Failure(Access::FailureCode::startupDevice).description(),
              "Questo dispositivo contiene il disco di avvio.");
}

TEST(DeviceVolumeAccess, DiskutilRefusalNamesTheDissenter) {
    EjectionFakeMac mac;
    mac.alive = {412, 7, 8};
    mac.users["/Volumes/Data"] = {7, 8};
    // PID 8 holds both volumes but must appear once in the report.
    mac.users["/Volumes/Backup"] = {8};
    Access access = mac.access();
    const Access::EjectPlan plan = access.prepareEject(fixtureVolume(mac.mounts["/Volumes/Data"], "Data"));
    // Status 1 with the dissent in the error text. PID 412 is in no users list, yet the report
    // must still include it.
    mac.ejection = {1, "", "Volume Data on disk5s1 failed to unmount: dissented by PID 412 (/usr/local/bin/indexer)\n"};
    const Access::Ejection result = access.eject(plan);
    EXPECT_EQ(result.kind, Access::Ejection::Kind::blocked);
    // A diskutil refusal carries no message, unlike a workspace refusal.
    EXPECT_FALSE(result.message);
    std::vector<std::pair<std::int32_t, std::string>> rows;
    for (const auto& row : result.report.processes) rows.emplace_back(row.processIdentifier, row.name);
    // With no process name for 412, the basename of the hint "/usr/local/bin/indexer" names it.
    // The rows come out in name order.
    EXPECT_EQ(rows, (std::vector<std::pair<std::int32_t, std::string>>{{8, "Alfa"}, {7, "beta"}, {412, "indexer"}}))
        << "each process once, by name; the dissenter named by its executable hint";
    EXPECT_FALSE(result.report.scanFailed);
    // Ejection goes through diskutil with the chosen volume's mount path.
    EXPECT_EQ(mac.calls.back(), (std::vector<std::string>{"eject", "/Volumes/Data"}));

    mac.ejection = {0, "", ""};
    // The same plan can be ejected again after a refusal.
    EXPECT_EQ(access.eject(plan).kind, Access::Ejection::Kind::ejected);
}

TEST(DeviceVolumeAccess, OtherSourcesGoThroughTheWorkspace) {
    EjectionFakeMac mac;
    mac.alive = {30};
    mac.users["/Volumes/Share"] = {30};
    Access access = mac.access();
    const DeviceExternalVolume share = fixtureVolume(mac.mounts["/Volumes/Share"], "Share");
    // A source without a disk name gives a one-mount plan and never runs diskutil.
    const Access::EjectPlan plan = access.prepareEject(share);
    EXPECT_EQ(plan.mounts.size(), 1u);
    EXPECT_TRUE(mac.calls.empty()) << "no tool for a volume without a disk name";
    mac.workspace->refusal = "Il volume è in uso.";
    const Access::Ejection blocked = access.eject(plan);
    EXPECT_EQ(blocked.kind, Access::Ejection::Kind::blocked);
    // The workspace's refusal text is passed through as the message, and the report still lists
    // the live process using the volume.
    EXPECT_EQ(blocked.message, "Il volume è in uso.");
    ASSERT_EQ(blocked.report.processes.size(), 1u);
    EXPECT_EQ(blocked.report.processes[0].processIdentifier, 30);
    mac.workspace->refusal.reset();
    EXPECT_EQ(access.eject(plan).kind, Access::Ejection::Kind::ejected);
    // Each eject call asks the workspace once, with the same mount path.
    EXPECT_EQ(mac.workspace->ejected, (std::vector<std::string>{"/Volumes/Share", "/Volumes/Share"}));
}

TEST(DeviceVolumeAccess, InspectionSkipsVanishedVolumesAndReportsFailedScans) {
    EjectionFakeMac mac;
    mac.mounts["/Volumes/Broken"] = fixtureMount("/Volumes/Broken", "/dev/disk9s1", 9);
    Access access = mac.access();
    // "/Volumes/Gone" has no mount, so it is skipped. Broken is mounted but its scan fails, which
    // must set scanFailed with no rows.
    const auto report = access.inspect({fixtureMount("/Volumes/Gone", "/dev/disk7s1", 7), mac.mounts["/Volumes/Broken"]});
    EXPECT_TRUE(report.scanFailed);
    EXPECT_TRUE(report.processes.empty());
    // The mounted Stick has identifier 5, not 99, so this mount counts as replaced: it is skipped
    // without failing the scan.
    const auto replaced = access.inspect({fixtureMount("/Volumes/Stick", "/dev/disk8s1", 99)});
    EXPECT_FALSE(replaced.scanFailed) << "a replaced volume is left out, not a failure";
}

TEST(DeviceVolumeAccess, DissenterText) {
    using Result = std::optional<std::pair<std::int32_t, std::optional<std::string>>>;
    // A tab may follow "PID". The parenthesised hint may contain spaces and is empty when absent.
    // PID 0, a word that only ends in "dissented", and a number too large for int32 all give no
    // dissenter.
    const std::vector<std::pair<std::string, Result>> cases{
        {"Unmount of disk4 failed: at least one volume could not be unmounted\ndissented by PID 412 (/usr/bin/x y)\n",
         std::make_pair(412, std::optional<std::string>("/usr/bin/x y"))},
        {"dissented by PID\t77", std::make_pair(77, std::optional<std::string>())},
        {"dissented by PID 0 (/sbin/x)", std::nullopt},
        {"undissented by PID 5", std::nullopt},
        {"dissented by PID 99999999999", std::nullopt},
        {"nothing here", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(Access::dissenter(text), expected) << text;
}

// A child that keeps a file of `folder` open until it is killed.
pid_t childHoldingFileIn(const std::string& folder) {
    // The pipe makes the parent wait until the child has tried to open the file, so a scan that
    // follows finds the file already held.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    // If fork fails, the parent's read hits end of file once it closes the write end, answer stays
    // 0, and the result is -1.
    const pid_t child = ::fork();
    if (child == 0) {
        // The child keeps this descriptor open while paused until SIGKILL arrives. Its reply tells
        // the parent whether the open worked.
        const int fd = ::open((folder + "/held").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    ::close(ready[1]);
    (void)!::read(ready[0], &answer, 1);
    ::close(ready[0]);
    // Gives -1 when the pipe, the fork or the open failed, so callers only need to check for a
    // positive pid.
    return answer == 'y' ? child : -1;
}

// Kills and reaps the child so its open files are released before the next scan.
void endHoldingChild(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

// A failed scan (no value) never counts as holding the pid.
bool holdsUser(const std::optional<std::vector<std::int32_t>>& users, pid_t pid) {
    return users && std::find(users->begin(), users->end(), pid) != users->end();
}

// A plain directory, not a mount, still has its users found by path. A sibling directory must not
// list the child.
TEST(VolumeUsers, FindsTheChildHoldingAFileInAFolderVolume) {
    TempDir folder;
    const std::string volumeFolder = folder.makeDirectory("Volumes/USB");
    const pid_t child = childHoldingFileIn(volumeFolder);
    ASSERT_GT(child, 0);
    const auto users = VolumeUsers::processesUsing(volumeFolder);
    const auto elsewhere = VolumeUsers::processesUsing(folder.makeDirectory("Volumes/Other"));
    // Both scans are taken before the child ends, and the third after, which must no longer list
    // it.
    endHoldingChild(child);
    EXPECT_TRUE(holdsUser(users, child));
    EXPECT_FALSE(holdsUser(elsewhere, child));
    EXPECT_FALSE(holdsUser(VolumeUsers::processesUsing(volumeFolder), child)) << "gone once it ended";
    // A path that does not exist gives no answer at all rather than an empty list.
    EXPECT_FALSE(VolumeUsers::processesUsing(folder / "missing"));
}

TEST(VolumeUsers, FindsTheChildHoldingAFileOnAMountedFileSystem) {
    TempDir folder;
    const std::string point = folder.makeDirectory("mnt");
    // Mounting a tmpfs needs privileges, so the test is skipped where it fails.
    if (::mount("corvane-test", point.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    const pid_t child = childHoldingFileIn(point);
    const auto users = child > 0 ? VolumeUsers::processesUsing(point) : std::nullopt;
    if (child > 0) endHoldingChild(child);
    ::umount2(point.c_str(), MNT_DETACH);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(holdsUser(users, child));
    EXPECT_FALSE(holdsUser(users, ::getpid())) << "the test's own files are elsewhere";
}

// The mount at `path` as the kernel lists it (the file-system identifier from statfs).
std::optional<Access::Mount> kernelMount(const std::string& path) {
    // Finds the path among the kernel's mounted volumes and takes its source from there.
    for (const TrashMountedVolume& volume : mountedVolumes()) {
        if (volume.path != path) continue;
        struct statfs status {};
        if (::statfs(path.c_str(), &status) != 0) return std::nullopt;
        int words[2];
        // Copies the first two int words of f_fsid, so comparisons with a later readMount use the
        // kernel's own identifier.
        std::memcpy(words, &status.f_fsid, sizeof words);
        return fixtureMount(path, volume.source, words[0]).withSecondWord(words[1]);
    }
    return std::nullopt;
}

// The text after `prefix` up to the first of `ends` in a tool's answer.
std::string answerPart(const std::string& text, const std::string& prefix, const std::string& ends) {
    // Returns empty when the prefix is missing. If no end character follows, find_first_of gives
    // npos and substr takes the rest of the text. For "… as /dev/loop7.\n" with prefix " as " and
    // ends ".\n", the result is "/dev/loop7".
    const auto at = text.find(prefix);
    if (at == std::string::npos) return {};
    const auto start = at + prefix.size();
    return text.substr(start, text.find_first_of(ends, start) - start);
}

TEST(DeviceVolumeAccess, EjectsALoopDeviceOnceTheProcessHoldingItEnds) {
    const auto bus = dbus::Bus::system();
    // Needs udisks2 on the system bus plus both tools; otherwise the test is skipped rather than
    // failed.
    if (!bus || !udisks::read(*bus) || ::access("/usr/bin/udisksctl", X_OK) != 0 || ::access("/sbin/mkfs.ext4", X_OK) != 0) {
        GTEST_SKIP() << "needs udisks2 on the system bus, udisksctl and mkfs.ext4";
    }
    TempDir folder;
    const std::string image = folder.writeFile("disk.img", "");
    // 16 << 20 bytes: a 16 MiB sparse image for mkfs.ext4.
    ASSERT_EQ(::truncate(image.c_str(), 16 << 20), 0);
    ASSERT_EQ(runCommand("/sbin/mkfs.ext4", {"-q", "-F", image}, 60).status, 0);
    const CommandResult setUp = runCommand("/usr/bin/udisksctl", {"loop-setup", "--no-user-interaction", "-f", image}, 30);
    const std::string device = answerPart(setUp.output, " as ", ".\n");
    if (setUp.status != 0 || device.empty()) GTEST_SKIP() << "udisks2 did not set up a loop device: " << setUp.error;
    const CommandResult mounted = runCommand("/usr/bin/udisksctl", {"mount", "--no-user-interaction", "-b", device}, 30);
    const std::string point = answerPart(mounted.output, " at ", "\n");
    // Unmounts and deletes the loop device. It runs when the mount fails and when ejection did not
    // take the device away.
    const auto cleanUp = [&] {
        runCommand("/usr/bin/udisksctl", {"unmount", "--no-user-interaction", "-b", device}, 30);
        runCommand("/usr/bin/udisksctl", {"loop-delete", "--no-user-interaction", "-b", device}, 30);
    };
    if (mounted.status != 0 || point.empty()) {
        cleanUp();
        GTEST_SKIP() << "udisks2 did not mount the loop device: " << mounted.error;
    }
    // Reading the mount from the kernel gives the real identifier that readMount will compare
    // during eject.
    const std::optional<Access::Mount> mount = kernelMount(point);
    ASSERT_TRUE(mount);

    // Only readMount and isStillExternal are replaced. The test expects the remaining
    // dependencies, as default-constructed, to reach udisks2 and the real process scan.
    Access::Dependencies dependencies;
    dependencies.readMount = &kernelMount;
    dependencies.isStillExternal = [](const DeviceExternalVolume&) { return true; };
    Access access(dependencies);
    const Access::EjectPlan plan = access.prepareEject(fixtureVolume(*mount, "Loop"));
    // The child opens its file after planning, so the first eject meets a busy volume.
    const pid_t child = childHoldingFileIn(point);
    ASSERT_GT(child, 0);
    const Access::Ejection blocked = access.eject(plan);
    // The child ends right after the refused eject, so the retry below can succeed.
    endHoldingChild(child);
    EXPECT_EQ(blocked.kind, Access::Ejection::Kind::blocked);
    EXPECT_TRUE(blocked.message) << "udisks2's refusal";
    EXPECT_TRUE(std::any_of(blocked.report.processes.begin(), blocked.report.processes.end(),
                            [&](const DeviceProcessUsage& row) { return row.processIdentifier == child; }))
        << "the process holding a file is named";

    const Access::Ejection ejected = access.eject(plan);
    EXPECT_EQ(ejected.kind, Access::Ejection::Kind::ejected) << ejected.message.value_or("");
    // After a successful eject the kernel no longer lists the mount point.
    EXPECT_FALSE(kernelMount(point));
    // Cleans up only if the loop device may still be there.
    if (ejected.kind != Access::Ejection::Kind::ejected) cleanUp();
}

}  // namespace
}  // namespace corvane
