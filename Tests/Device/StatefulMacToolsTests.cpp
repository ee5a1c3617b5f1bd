// Our stand-ins for the Mac tools that keep state (tmutil, xcrun simctl, launchctl, diskutil,
// tccutil, mdfind, nettop's agents) over a small Mac folder: what they print from its data, what
// their changing verbs change (and keep), and the data they refuse to read or change: a file of
// another owner, a link, a crafted record that names a folder elsewhere.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Device/NetworkTrafficProcessReader.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/MacTools.h"
#include "Support/DemoMac.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace statefulMacToolsTests {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;

constexpr const char* kSnapshots = "/private/var/db/com.apple.TimeMachine.demo/snapshots";
constexpr const char* kRuntimes = "/private/var/db/io.corvane.demo/simulator-runtimes.json";
constexpr const char* kLaunchLog = "/private/var/db/com.apple.launchd.demo/launchctl.log";
constexpr const char* kDeviceState = "/private/var/db/io.corvane.DeviceState.json";
constexpr const char* kDisks = "/private/var/db/io.corvane.demo/disks.plist";
constexpr const char* kAgents = "/private/var/db/io.corvane.demo/network-agents.json";
// The simulator volumes folder, under which the runtime-deletion cases expect removals to happen.
constexpr const char* kVolumes = "/Library/Developer/CoreSimulator/Volumes";

// A Mac folder of the user running the test, laid out with the stand-ins' data.
class SmallMac {
public:
    // dir_ is declared before root_, so the folder exists when its real path is taken. Because the
    // path is resolved, host paths carry no link in their prefix.
    SmallMac() : root_(*PathUtilities::realPath(dir_.path())) {}
    const std::string& root() const { return root_; }
    std::string host(const std::string& macPath) const { return root_ + macPath; }
    // macPath must begin with '/'; substr(1) makes it relative to the temporary folder. Returns
    // the written file's path on this computer.
    std::string write(const std::string& macPath, const std::string& contents, int mode = 0644) const {
        return dir_.writeFile(macPath.substr(1), contents, mode);
    }
    std::string folder(const std::string& macPath) const { return dir_.makeDirectory(macPath.substr(1)); }

    // The simulator runtimes: iOS 17.5 deletable, iOS 16.4 kept, and a record whose bundle is gone.
    void runtimes(const std::string& extraMount = {}) const {
        nlohmann::json records = nlohmann::json::array();
        // Writes the bundle's Info.plist only when present, so a record with present false names a
        // bundle that does not exist.
        const auto runtime = [&](const std::string& id, const std::string& volume, bool deletable, bool present) {
            const std::string mount = std::string(kVolumes) + "/" + volume;
            const std::string bundle = mount + "/Library/Developer/CoreSimulator/Profiles/Runtimes/" + volume + ".simruntime";
            if (present) write(bundle + "/Contents/Info.plist", "<plist/>");
            records.push_back({{"identifier", id}, {"mountPath", mount}, {"runtimeBundlePath", bundle},
                               {"deletable", deletable}, {"platformName", "iOS"}, {"version", volume}, {"build", "B"}});
        };
        runtime("AAAAAAAA-0000-4000-8000-000000000001", "iOS_17", true, true);
        runtime("AAAAAAAA-0000-4000-8000-000000000002", "iOS_16", false, true);
        runtime("AAAAAAAA-0000-4000-8000-000000000003", "iOS_15", true, false);
        // Only the extra record's mount path lies outside the volumes folder; its bundle path
        // names the existing iOS_17 volume.
        if (!extraMount.empty()) {
            records.push_back({{"identifier", "AAAAAAAA-0000-4000-8000-000000000004"}, {"mountPath", extraMount},
                               {"runtimeBundlePath", std::string(kVolumes) + "/iOS_17"}, {"deletable", true}});
        }
        write(kRuntimes, nlohmann::json{{"runtimes", records}}.dump());
    }

    // Two external volumes on disk4 and one on disk5 beside the startup volume.
    void devices() const {
        // The startup volume is on disk3, Archivio and Copie share disk4, and Chiavetta is on
        // disk5.
        const nlohmann::json state = {
            {"wifi", {{"ssid", "Casa"}}},
            {"volumes",
             {{{"path", "/"}, {"source", "/dev/disk3s1s1"}, {"name", "Macintosh HD"}},
              {{"path", "/Volumes/Archivio"}, {"source", "/dev/disk4s2"}, {"name", "Archivio"}, {"uuid", "U-1"}},
              {{"path", "/Volumes/Copie"}, {"source", "/dev/disk4s3"}, {"name", "Copie"}},
              {{"path", "/Volumes/Chiavetta"}, {"source", "/dev/disk5s1"}, {"name", "Chiavetta"}}}}};
        // Mode 0640 rather than the 0644 default, so a rewrite that resets the mode would show.
        write(kDeviceState, state.dump(2), 0640);
        // Mount folders exist so a process can make one its working folder.
        for (const char* volume : {"/Volumes/Archivio", "/Volumes/Copie", "/Volumes/Chiavetta"}) folder(volume);
        // The disk list names only disk3; diskutil list must add the external disks from the
        // device state.
        write(kDisks, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>AllDisksAndPartitions</key><array><dict>
<key>DeviceIdentifier</key><string>disk3</string><key>APFSVolumes</key><array><dict>
<key>DeviceIdentifier</key><string>disk3s1s1</string><key>MountPoint</key><string>/</string>
<key>VolumeName</key><string>Macintosh HD</string></dict></array></dict></array></dict></plist>
)");
    }

private:
    TempDir dir_{"corvane-stateful"};
    std::string root_;
};

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

// Calls the tool in-process on one ToolRun and hands back its status, output and error.
Outcome run(int (*tool)(mactools::ToolRun&), const std::string& macRoot, std::vector<std::string> arguments) {
    mactools::ToolRun run;
    run.macRoot = macRoot;
    run.arguments = std::move(arguments);
    Outcome outcome;
    outcome.status = tool(run);
    outcome.out = std::move(run.out);
    outcome.err = std::move(run.err);
    return outcome;
}

std::string fileOrNothing(const std::string& path) {
    try {
        return readFile(path);
    } catch (const std::exception&) {
        return "<none>";
    }
}

// Each case: the data laid out, one run, what it printed and ended with, and what the data then
// holds (its owner and mode kept where a file is rewritten).
TEST(StatefulMacTools, AnswerFromTheirDataAndChangeOnlyWhatTheyAreAsked) {
    struct Case {
        const char* name;
        std::function<void(const SmallMac&)> lay;
        int (*tool)(mactools::ToolRun&);
        std::vector<std::string> arguments;
        int status;
        std::string out;                                // exact, when `contains` is empty
        std::vector<std::string> contains;              // pieces the output holds
        std::function<void(const SmallMac&)> afterwards;  // checks of the data
    };
    // The snapshot list is written with mode 0600.
    const auto snapshots = [](const SmallMac& mac) { mac.write(kSnapshots, "2026-12-13-104107\n2026-12-14-090000\n", 0600); };
    // stat follows links. Masking with 07777 compares permission, setuid, setgid and sticky bits,
    // and the owner must still be the test user after a rewrite.
    const auto modeAndOwner = [](const std::string& path, mode_t mode) {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
        EXPECT_EQ(status.st_mode & 07777, mode) << path;
        EXPECT_EQ(status.st_uid, ::getuid()) << path;
    };
    // Among the cases, a lowercase identifier deletes the uppercase record. Another developer tool
    // ends with 72, and an unknown launchctl subcommand ends with 64. A Mac with no snapshot list
    // ends with 69, which the case calls unavailable, not empty.
    const Case cases[] = {
        {"snapshots listed", snapshots, &mactools::tmutil, {"listlocalsnapshots", "/"}, 0,
         "Snapshots for disk /:\ncom.apple.TimeMachine.2026-12-13-104107.local\ncom.apple.TimeMachine.2026-12-14-090000.local\n",
         {}, {}},
        {"one snapshot deleted, the list rewritten as it was kept", snapshots, &mactools::tmutil,
         {"deletelocalsnapshots", "2026-12-13-104107"}, 0, "Deleted local snapshot '2026-12-13-104107'\n", {},
         [&](const SmallMac& mac) {
             // Only the named snapshot goes, and the other keeps its line.
             EXPECT_EQ(readFile(mac.host(kSnapshots)), "2026-12-14-090000\n");
             modeAndOwner(mac.host(kSnapshots), 0600);
         }},
        {"a snapshot it does not have", snapshots, &mactools::tmutil, {"deletelocalsnapshots", "2026-01-01-000000"}, 1, "",
         {}, [](const SmallMac& mac) { EXPECT_EQ(readFile(mac.host(kSnapshots)), "2026-12-13-104107\n2026-12-14-090000\n"); }},
        {"another volume's snapshots", snapshots, &mactools::tmutil, {"listlocalsnapshots", "/Volumes/X"}, 1, "", {}, {}},
        {"a Mac that keeps no snapshot list: unavailable, not empty", [](const SmallMac&) {}, &mactools::tmutil,
         {"listlocalsnapshots", "/"}, 69, "", {}, {}},

        {"installed runtimes listed, a record whose bundle is gone left out",
         [](const SmallMac& mac) { mac.runtimes(); }, &mactools::xcrun, {"simctl", "runtime", "list"}, 0,
         "== Disk Images ==\niOS iOS_17 (B) - AAAAAAAA-0000-4000-8000-000000000001 (Ready)\n"
         "iOS iOS_16 (B) - AAAAAAAA-0000-4000-8000-000000000002 (Ready)\n",
         {}, {}},
        {"a deletable runtime deleted: its volume folder goes, the others stay",
         [](const SmallMac& mac) { mac.runtimes(); }, &mactools::xcrun,
         {"simctl", "runtime", "delete", "aaaaaaaa-0000-4000-8000-000000000001"}, 0, "", {},
         [](const SmallMac& mac) {
             EXPECT_FALSE(fs::exists(mac.host(std::string(kVolumes) + "/iOS_17")));
             EXPECT_TRUE(fs::exists(mac.host(std::string(kVolumes) + "/iOS_16")));
         }},
        {"a runtime the developer tools keep", [](const SmallMac& mac) { mac.runtimes(); }, &mactools::xcrun,
         {"simctl", "runtime", "delete", "AAAAAAAA-0000-4000-8000-000000000002"}, 1, "", {},
         [](const SmallMac& mac) { EXPECT_TRUE(fs::exists(mac.host(std::string(kVolumes) + "/iOS_16"))); }},
        {"a record naming a folder outside the simulator volumes removes nothing",
         [](const SmallMac& mac) {
             // A file in the user's Documents, inside the folder the extra record names as its
             // mount path; it must survive.
             mac.write("/Users/me/Documents/tesi.txt", "mia");
             mac.runtimes("/Users/me");
         },
         &mactools::xcrun, {"simctl", "runtime", "delete", "AAAAAAAA-0000-4000-8000-000000000004"}, 1, "", {},
         [](const SmallMac& mac) { EXPECT_EQ(readFile(mac.host("/Users/me/Documents/tesi.txt")), "mia"); }},
        {"another developer tool", [](const SmallMac& mac) { mac.runtimes(); }, &mactools::xcrun, {"clang", "-v"}, 72, "",
         {}, {}},

        {"a launchd call recorded", [](const SmallMac& mac) { mac.folder("/private/var/db/com.apple.launchd.demo"); },
         &mactools::launchctl, {"bootout", "gui/501", "/Users/me/Library/LaunchAgents/a b.plist"}, 0, "", {},
         [](const SmallMac& mac) {
             // One tab-separated line per call; the space inside the path is kept as it is.
             EXPECT_EQ(readFile(mac.host(kLaunchLog)), "bootout\tgui/501\t/Users/me/Library/LaunchAgents/a b.plist\n");
         }},
        {"a second call appended to the first",
         [](const SmallMac& mac) { mac.write(kLaunchLog, "enable\tgui/501/x\n", 0640); }, &mactools::launchctl,
         {"disable", "gui/501/x"}, 0, "", {},
         [&](const SmallMac& mac) {
             // Appended after the existing line, and the file keeps its 0640 mode.
             EXPECT_EQ(readFile(mac.host(kLaunchLog)), "enable\tgui/501/x\ndisable\tgui/501/x\n");
             modeAndOwner(mac.host(kLaunchLog), 0640);
         }},
        {"a call whose arguments carry tabs, line ends and control characters stays one line",
         [](const SmallMac& mac) { mac.folder("/private/var/db/com.apple.launchd.demo"); }, &mactools::launchctl,
         {"bootout", "gui/501\tforged", "x\nenable\tsystem/evil", std::string("a\\b\x1b[2J\x7f") + '\0' + "z"}, 0, "", {},
         [](const SmallMac& mac) {
             // Tab becomes \t, line end \n, backslash is doubled, and ESC, DEL and NUL become
             // \x1b, \x7f and \x00. For example, "gui/501\tforged" is written as gui/501\tforged,
             // so no argument can add a field or a line.
             EXPECT_EQ(readFile(mac.host(kLaunchLog)),
                       "bootout\tgui/501\\tforged\tx\\nenable\\tsystem/evil\ta\\\\b\\x1b[2J\\x7f\\x00z\n");
         }},
        {"a subcommand launchd does not know is not recorded",
         [](const SmallMac& mac) { mac.folder("/private/var/db/com.apple.launchd.demo"); }, &mactools::launchctl,
         {"remove", "x"}, 64, "", {}, [](const SmallMac& mac) { EXPECT_FALSE(fs::exists(mac.host(kLaunchLog))); }},

        {"the disks: the internal ones, then one whole disk per external disk of the device state",
         [](const SmallMac& mac) { mac.devices(); }, &mactools::diskutil, {"list", "-plist"}, 0, "",
         {"<string>disk3s1s1</string>", "<string>disk4</string>", "<string>disk4s2</string>", "<string>disk4s3</string>",
          "<string>disk5s1</string>", "<string>/Volumes/Archivio</string>", "<string>U-1</string>"},
         {}},
        {"a disk ejected: every volume of it leaves the device state, the rest kept",
         [](const SmallMac& mac) { mac.devices(); }, &mactools::diskutil, {"eject", "/Volumes/Copie"}, 0,
         "Disk /dev/disk4 ejected\n", {},
         [&](const SmallMac& mac) {
             // Ejecting Copie ejects all of disk4, so Archivio goes too. Chiavetta on disk5 and
             // the Wi-Fi entry stay.
             const nlohmann::json state = nlohmann::json::parse(readFile(mac.host(kDeviceState)));
             std::vector<std::string> left;
             for (const auto& volume : state["volumes"]) left.push_back(volume["path"]);
             EXPECT_EQ(left, (std::vector<std::string>{"/", "/Volumes/Chiavetta"}));
             EXPECT_EQ(state["wifi"]["ssid"], "Casa");
             modeAndOwner(mac.host(kDeviceState), 0640);
         }},
        {"a mount point no disk has", [](const SmallMac& mac) { mac.devices(); }, &mactools::diskutil,
         {"eject", "/Volumes/Altro"}, 1, "", {}, {}},
        {"the startup volume is not ejected", [](const SmallMac& mac) { mac.devices(); }, &mactools::diskutil,
         {"eject", "/"}, 1, "", {},
         [](const SmallMac& mac) { EXPECT_NE(readFile(mac.host(kDeviceState)).find("disk3s1s1"), std::string::npos); }},

        {"Spotlight's applications: bundles, not what lies inside them, not hidden ones, not the Library",
         [](const SmallMac& mac) {
             // Uno.app counts. Plug.app lies inside another bundle. Due.APP sits in a subfolder
             // with an uppercase suffix. .Nascosta.app is hidden, Tre.app is under Library, and
             // finta.app is a plain file.
             mac.write("/Applications/Uno.app/Contents/Info.plist", "x");
             mac.write("/Applications/Uno.app/Contents/Plug.app/Info.plist", "x");
             mac.write("/Applications/Utilities/Due.APP/Info.plist", "x");
             mac.write("/Applications/.Nascosta.app/Info.plist", "x");
             mac.write("/Applications/Library/Tre.app/Info.plist", "x");
             mac.write("/Applications/finta.app", "a file");
         },
         &mactools::mdfind, {"-onlyin", "", "kMDItemContentType == 'com.apple.application-bundle'"}, 0, "",
         {"/Applications/Uno.app\n", "/Applications/Utilities/Due.APP\n"},
         {}},
    };
    for (const Case& test : cases) {
        // Names the case in every failure raised inside the iteration.
        SCOPED_TRACE(test.name);
        // A fresh Mac folder for each case, so no case sees another's data.
        SmallMac mac;
        test.lay(mac);
        std::vector<std::string> arguments = test.arguments;
        // An empty argument stands for the folder mdfind searches, which is only known once the
        // folder exists.
        for (std::string& argument : arguments) {
            if (argument.empty()) argument = mac.host("/Applications");  // mdfind's folder
        }
        const Outcome outcome = run(test.tool, mac.root(), arguments);
        EXPECT_EQ(outcome.status, test.status) << outcome.err;
        // Exact output when no pieces are given; otherwise each piece must appear somewhere in it.
        if (test.contains.empty()) {
            EXPECT_EQ(outcome.out, test.out);
        } else {
            for (const std::string& piece : test.contains) {
                EXPECT_NE(outcome.out.find(piece), std::string::npos) << piece << " in\n" << outcome.out;
            }
        }
        // For mdfind, the entries it must skip must not be printed at all.
        if (test.tool == &mactools::mdfind) {
            for (const char* hidden : {"Plug.app", "Nascosta", "Tre.app", "finta.app"}) {
                EXPECT_EQ(outcome.out.find(hidden), std::string::npos) << hidden;
            }
        }
        if (test.afterwards) test.afterwards(mac);
        // No dot-named regular file may remain anywhere, since a rewrite must not leave its
        // temporary file behind. Only file names are checked, so the hidden .Nascosta.app folder
        // does not trip this.
        for (const auto& entry : fs::recursive_directory_iterator(mac.root())) {
            if (!entry.is_regular_file()) continue;
            EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary file left: " << entry.path();
        }
    }
}

// This computer itself keeps none of the Mac's state: each tool answers unavailable, nothing made.
TEST(StatefulMacTools, WithoutAMacFolderNothingIsAnswered) {
    const struct {
        int (*tool)(mactools::ToolRun&);
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {&mactools::tmutil, {"listlocalsnapshots", "/"}, 69},
        {&mactools::xcrun, {"simctl", "runtime", "list", "-j"}, 72},
        {&mactools::launchctl, {"bootout", "gui/0", "/x.plist"}, 69},
        {&mactools::tccutil, {"reset", "Camera", "us.zoom.xos"}, 69},
        {&mactools::mdfind, {"-0", "-onlyin", "/", "kMDItemContentType == 'com.apple.application-bundle'"}, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.arguments.front());
        // An empty Mac root, so no data can be found.
        const Outcome outcome = run(test.tool, "", test.arguments);
        EXPECT_EQ(outcome.status, test.status);
        EXPECT_EQ(outcome.out, "");
        EXPECT_FALSE(outcome.err.empty()) << "it says why";
    }
}

// What the folder's user could put in the place of the data: a link out of the folder (absolute,
// so it resolves inside it, where nothing is), a link as the file itself, another user's file.
// Each is refused and whatever lies outside stays as it was.
TEST(StatefulMacTools, RefuseALinkOrAnotherOwnersDataAndLeaveTheOutsideAlone) {
    // One outside folder for all cases, with each case writing its own file named after the case.
    TempDir outside("corvane-outside");
    struct Case {
        const char* name;
        const char* dataPath;
        std::string data;
        int (*tool)(mactools::ToolRun&);
        std::vector<std::string> arguments;
        std::function<void(const SmallMac&)> lay;
    };
    const SmallMac laid;  // only for the shapes of the data
    const Case cases[] = {
        {"tmutil's snapshot list", kSnapshots, "2026-12-13-104107\n", &mactools::tmutil,
         {"deletelocalsnapshots", "2026-12-13-104107"}, {}},
        {"launchctl's call log", kLaunchLog, "enable\tx\n", &mactools::launchctl, {"disable", "x"}, {}},
        {"diskutil's device state", kDeviceState,
         R"({"volumes":[{"path":"/Volumes/A","source":"/dev/disk4s1"}]})", &mactools::diskutil, {"eject", "/Volumes/A"}, {}},
        {"simctl's runtime records", kRuntimes,
         R"({"runtimes":[{"identifier":"X","mountPath":"/Library/Developer/CoreSimulator/Volumes/V","runtimeBundlePath":"/Library/Developer/CoreSimulator/Volumes/V","deletable":true}]})",
         &mactools::xcrun, {"simctl", "runtime", "delete", "X"},
         [](const SmallMac& mac) { mac.write(std::string(kVolumes) + "/V/keep.txt", "keep"); }},
    };
    for (const Case& test : cases) {
        // Four shapes per case: a symbolic link, a file given to another owner, a hard link, and
        // the holding folder given to another owner.
        for (const std::string_view shape : {"link to a file outside", "another user's file", "hard link to a file outside",
                                             "folder another user may change"}) {
            SCOPED_TRACE(std::string(test.name) + ": " + std::string(shape));
            const bool foreign = shape == "another user's file";
            const bool hardLink = shape == "hard link to a file outside";
            const bool sharedFolder = shape == "folder another user may change";
            if ((foreign || sharedFolder) && ::geteuid() != 0) continue;  // only root can give a file away
            SmallMac mac;
            if (test.lay) test.lay(mac);
            // The outside file holds data shaped as the tool expects, so a tool that followed the
            // link would find something it could change.
            const std::string elsewhere = outside.writeFile(std::string(test.name) + ".data", test.data);
            const std::string path = mac.host(test.dataPath);
            // The parent folder is made for the link shapes, which write no file through
            // mac.write.
            fs::create_directories(fs::path(path).parent_path());
            if (foreign || sharedFolder) {
                mac.write(test.dataPath, test.data);
                // foreign gives away the file and sharedFolder gives away the folder holding it.
                // lchown changes the entry itself, never a link target.
                const std::string given = foreign ? path : fs::path(path).parent_path().string();
                ASSERT_EQ(::lchown(given.c_str(), 4242, 4242), 0);
            } else if (hardLink) {
                if (::link(elsewhere.c_str(), path.c_str()) != 0) continue;  // a file system without hard links
            } else {
                fs::create_symlink(elsewhere, path);
            }
            const Outcome outcome = run(test.tool, mac.root(), test.arguments);
            // Checked in every shape, before the hard-link shape stops.
            EXPECT_EQ(readFile(elsewhere), test.data) << "the outside file untouched";
            // A file replaced by renaming leaves the other name alone: only the outside matters.
            if (hardLink) continue;
            // A refusal ends with a nonzero status and a reason on the error stream.
            EXPECT_NE(outcome.status, 0) << outcome.out;
            EXPECT_FALSE(outcome.err.empty());
            if (foreign || sharedFolder) {
                EXPECT_EQ(readFile(path), test.data) << "another user's file untouched";
            } else {
                // The link is not replaced by a regular file.
                EXPECT_TRUE(fs::is_symlink(path)) << "the link itself left in place";
            }
            // Only the simctl case lays keep.txt, and the volume holding it must survive.
            if (test.lay) {
                EXPECT_EQ(fileOrNothing(mac.host(std::string(kVolumes) + "/V/keep.txt")), "keep");
            }
        }
    }

    // A volume folder of another user is not removed for the folder's owner.
    if (::geteuid() == 0) {
        SmallMac mac;
        mac.write(kRuntimes,
                  R"({"runtimes":[{"identifier":"X","mountPath":"/Library/Developer/CoreSimulator/Volumes/V","runtimeBundlePath":"/Library/Developer/CoreSimulator/Volumes/V","deletable":true}]})");
        const std::string kept = mac.write(std::string(kVolumes) + "/V/keep.txt", "keep");
        // The volume folder belongs to another owner while the Mac folder stays the test user's.
        ASSERT_EQ(::lchown(mac.host(std::string(kVolumes) + "/V").c_str(), 4242, 4242), 0);
        EXPECT_EQ(run(&mactools::xcrun, mac.root(), {"simctl", "runtime", "delete", "X"}).status, 1);
        EXPECT_EQ(readFile(kept), "keep");
    }
}

// diskutil refuses to eject a disk while a process has its working folder on it, and names it.
TEST(StatefulMacTools, AnEjectionIsDissentedByAProcessOnTheDisk) {
    SmallMac mac;
    mac.devices();
    // After its chdir, the child writes one byte; the parent's read blocks until then, so the disk
    // is in use when eject runs. 'y' or 'n' tells whether the chdir worked.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool entered = ::chdir(mac.host("/Volumes/Copie").c_str()) == 0;
        (void)!::write(ready[1], entered ? "y" : "n", 1);
        ::pause();
        ::_exit(0);
    }
    char answer = 0;
    (void)!::read(ready[0], &answer, 1);
    ::close(ready[0]);
    ::close(ready[1]);
    const std::string before = readFile(mac.host(kDeviceState));
    // Archivio and Copie share disk4, so a process working on Copie blocks ejecting Archivio.
    const Outcome blocked = run(&mactools::diskutil, mac.root(), {"eject", "/Volumes/Archivio"});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Checked only after the child is killed and reaped, because a failing ASSERT returns from the
    // test and would leave the child paused.
    ASSERT_EQ(answer, 'y');
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(blocked.err.find("dissented by PID " + std::to_string(child)), std::string::npos) << blocked.err;
    EXPECT_EQ(readFile(mac.host(kDeviceState)), before) << "nothing unplugged";
}

// tccutil deletes the grants asked for from the Mac's privacy database, through this computer's
// sqlite3 under our file layer; a database that is a link is not opened.
TEST(StatefulMacTools, TccutilResetsTheGrantsAskedForInTheMacsDatabase) {
    if (::access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "no sqlite3 on this computer";
    const testing::BundleToolsFolder bundle;  // our file layer beside the stand-ins
    SmallMac mac;
    // The privacy database lies under the current user's home inside the Mac folder.
    const std::string folder = mac.folder("/Users/" + currentUserName() + "/Library/Application Support/com.apple.TCC");
    const std::string database = folder + "/TCC.db";
    // Three grants, two of them for one client. The copied table and trigger would record any
    // deletion that runs the trigger.
    const testing::ProgramRun made = testing::runProgram(
        "/usr/bin/sqlite3",
        {database, "CREATE TABLE access(service TEXT, client TEXT, auth_value INTEGER);"
                   "INSERT INTO access VALUES('kTCCServiceCamera','us.zoom.xos',2),"
                   "('kTCCServiceMicrophone','us.zoom.xos',2),('kTCCServiceCamera','com.google.Chrome',0);"
                   // A trigger of the file would copy what is deleted: it never runs.
                   "CREATE TABLE copied(client TEXT);"
                   "CREATE TRIGGER keep AFTER DELETE ON access BEGIN INSERT INTO copied VALUES(old.client); END;"});
    ASSERT_EQ(made.status, 0) << made.error;
    // Splits the output on '\n'. For example, "2\n" finds the newline at index 1, gives "2" and
    // sets start to 2, which equals the size, so no empty trailing entry is added. Empty output
    // gives an empty list.
    const auto rows = [&](const std::string& query) {
        const testing::ProgramRun read = testing::runProgram("/usr/bin/sqlite3", {"-readonly", database, query});
        std::vector<std::string> found;
        std::size_t start = 0;
        while (start < read.output.size()) {
            const std::size_t end = read.output.find('\n', start);
            found.push_back(read.output.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return found;
    };

    const Outcome reset = run(&mactools::tccutil, mac.root(), {"reset", "Camera", "us.zoom.xos"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    EXPECT_EQ(reset.out, "Successfully reset Camera approval status for us.zoom.xos\n");
    // Only the Camera grant for that client is gone, and the other two stay in rowid order.
    EXPECT_EQ(rows("SELECT service||' '||client FROM access ORDER BY rowid"),
              (std::vector<std::string>{"kTCCServiceMicrophone us.zoom.xos", "kTCCServiceCamera com.google.Chrome"}));
    EXPECT_TRUE(rows("SELECT client FROM copied").empty()) << "the file's trigger did not run";

    // Arguments carrying quotes and SQL are refused with 70 rather than run; a reset with no
    // service ends with 64.
    const struct {
        std::vector<std::string> arguments;
        int status;
    } refused[] = {
        {{"reset", "Camera'; DROP TABLE access; --"}, 70},
        {{"reset", "Camera", "x' OR '1'='1"}, 70},
        {{"reset"}, 64},
    };
    for (const auto& test : refused) {
        EXPECT_EQ(run(&mactools::tccutil, mac.root(), test.arguments).status, test.status) << test.arguments.back();
    }
    // Still two rows, so none of the refused calls deleted anything.
    EXPECT_EQ(rows("SELECT count(*) FROM access"), (std::vector<std::string>{"2"}));

    // The database swapped for a link to another database: refused, that one untouched.
    TempDir outside("corvane-outside");
    const std::string other = outside.path() + "/TCC.db";
    // The database is moved outside and replaced by an absolute link to it.
    fs::copy_file(database, other);
    fs::remove(database);
    fs::create_symlink(other, database);
    // A Microphone reset with no client would delete the remaining Microphone row if the link were
    // followed.
    EXPECT_NE(run(&mactools::tccutil, mac.root(), {"reset", "Microphone"}).status, 0);
    fs::remove(database);
    // The outside copy is brought back so the row count can be read from it without the link.
    fs::copy_file(other, database);
    EXPECT_EQ(rows("SELECT count(*) FROM access WHERE service='kTCCServiceMicrophone'"), (std::vector<std::string>{"1"}));
}

// nettop's agents: processes of our own program standing for the Mac's programs (which never
// run), started once and found again; the traffic reading takes each for the program it stands
// for, inside the Mac folder.
TEST(StatefulMacTools, NettopsAgentsStandForTheMacsProgramsWithoutRunningThem) {
    const testing::BundleToolsFolder bundle;
    if (!fs::exists(testing::BundleToolsFolder::path() + "/" + std::string(mactools::kMacToolsProgram))) {
        GTEST_SKIP() << "the build's stand-in program is not there";
    }
    SmallMac mac;
    // The Mac's program: if anything ran it, it would leave this mark.
    const std::string mark = mac.host("/ran");
    // An executable script that leaves the mark if anything runs it.
    mac.write("/System/Applications/Mail.app/Contents/MacOS/Mail", "#!/bin/sh\ntouch '" + mark + "'\n", 0755);
    mac.write(kAgents, R"({"agents":[{"program":"/System/Applications/Mail.app/Contents/MacOS/Mail",
                                     "bytesInPerSecond":1000,"bytesOutPerSecond":10}]})");
    // The run folder where the agents' pid records go.
    mac.folder("/private/var/run/io.corvane.demo");

    // Two samples, one second apart.
    const Outcome first = run(&mactools::nettop, mac.root(), {"-n", "-P", "-d", "-L", "2", "-s", "1"});
    ASSERT_EQ(first.status, 0) << first.err;
    // The pid record is named after the program's last path component.
    const std::string record = mac.host("/private/var/run/io.corvane.demo/Mail.pid");
    const pid_t agent = static_cast<pid_t>(std::stol(readFile(record)));
    // SIGTERM is sent to the agent when the test ends, even after a failed assertion.
    struct Ended {
        pid_t pid;
        ~Ended() { ::kill(pid, SIGTERM); }
    } ended{agent};
    // The output starts with the header, and the first row is Mail.<pid>.
    EXPECT_EQ(first.out.find(",bytes_in,bytes_out,\nMail." + std::to_string(agent) + ","), 0u) << first.out;
    // Searching from index 1 skips the first header and finds the second sample.
    const std::string second = first.out.substr(first.out.find(",bytes_in,bytes_out,\n", 1));
    // bytes_in is read after the first comma that follows "Mail." in the second sample.
    const auto bytesIn = std::stoll(second.substr(second.find(',', second.find("Mail.")) + 1));
    // The stated 1000 bytes per second, within 250 either way.
    EXPECT_GE(bytesIn, 750);
    EXPECT_LE(bytesIn, 1250) << "the interval's rate, give or take a quarter";

    EXPECT_EQ(PathUtilities::realPath("/proc/" + std::to_string(agent) + "/exe"),
              PathUtilities::realPath(testing::BundleToolsFolder::path() + "/" + std::string(mactools::kMacToolsProgram)));
    EXPECT_EQ(testing::readFile("/proc/" + std::to_string(agent) + "/comm"), "Mail\n");
    // Asking again for agents leaves the running one alone: the pid record keeps its value.
    EXPECT_EQ(run(&mactools::nettop, mac.root(), {"--start-agents", "60"}).status, 0);
    EXPECT_EQ(std::stol(readFile(record)), agent) << "a running agent is not started again";

    {
        // Under the Mac root, the reader maps the agent to the Mac's Mail path.
        const testing::ScopedMacRoot scoped(mac.root());
        const NetworkTrafficProcessReader reader;
        const auto identity = reader.identity(agent);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->executablePath, mac.host("/System/Applications/Mail.app/Contents/MacOS/Mail"));
    }
    {
        // On this computer itself the process is what it is: our program.
        const NetworkTrafficProcessReader reader;
        const auto identity = reader.identity(agent);
        ASSERT_TRUE(identity);
        EXPECT_EQ(PathUtilities::lastPathComponent(identity->executablePath.value_or("")), mactools::kMacToolsProgram);
    }
    EXPECT_FALSE(fs::exists(mark)) << "the Mac's program never ran";

    // Accepted only with "corvane-demo-agent" as the second argument, an absolute program path as
    // the third, and a fourth argument present; the program path is returned.
    EXPECT_EQ(mactools::demoAgentProgram({"x", "corvane-demo-agent", "/usr/sbin/mDNSResponder", "60"}),
              std::optional<std::string>("/usr/sbin/mDNSResponder"));
    for (const std::vector<std::string>& other :
         {std::vector<std::string>{"x", "nettop", "/usr/sbin/mDNSResponder", "60"},
          std::vector<std::string>{"x", "corvane-demo-agent", "relative/path", "60"},
          std::vector<std::string>{"x", "corvane-demo-agent", "/usr/sbin/mDNSResponder"}}) {
        // Each shape is refused: another name, a relative path, and a missing last argument.
        EXPECT_FALSE(mactools::demoAgentProgram(other)) << other[1] << " " << other[2];
    }
}

}  // namespace statefulMacToolsTests
}  // namespace
}  // namespace corvane
