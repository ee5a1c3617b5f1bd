// Our stand-ins that an administrator script runs as root for a Mac root, reading and changing
// its data as data: sfltool prints the recorded background-task records, networksetup lists and
// forgets the remembered Wi-Fi networks. What the Mac root's user could swap in (a link out of
// it, a file of another owner) is refused and left as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Shared/PropertyList.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/MacTools.h"
#include "Startup/StartupTestSupport.h"
#include "Support/FakeTool.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace macRootToolsTests {

namespace fs = std::filesystem;
using testing::airportPreferences;
using testing::kAirportPreferencesPath;
using testing::kBackgroundRecordsPath;
using testing::readFile;
using testing::TemporaryMac;
using testing::TempDir;


std::pair<int, std::string> runTool(int (*tool)(mactools::ToolRun&), const std::string& macRoot,
                                    std::vector<std::string> arguments) {
    mactools::ToolRun run;
    run.macRoot = macRoot;
    run.arguments = std::move(arguments);
    const int status = tool(run);
    return {status, run.out};
}


TEST(MacRootTools, SfltoolPrintsTheMacRootsRecordsAndNothingElse) {
    TemporaryMac mac;
    TempDir outside("corvane-outside");
    const std::string secret = outside.writeFile("secret.txt", "not the Mac's\n");
    const std::string records = " Records for UID 501\n #1:\n Name: Lumen\n Type: login item (0x4)\n";

    mac.write(kBackgroundRecordsPath, records, 0600);
    EXPECT_EQ(runTool(&mactools::sfltool, mac.root(), {"dumpbtm"}), (std::pair{0, records}));
    EXPECT_EQ(runTool(&mactools::sfltool, "", {"dumpbtm"}).first, 1) << "this computer keeps no such records";
    EXPECT_EQ(runTool(&mactools::sfltool, mac.root(), {"dump"}).first, 64);

    // The records swapped for a link out of the root, or their folder for one: nothing read.
    fs::remove(mac.host(kBackgroundRecordsPath));
    fs::create_symlink(secret, mac.host(kBackgroundRecordsPath));
    EXPECT_EQ(runTool(&mactools::sfltool, mac.root(), {"dumpbtm"}), (std::pair{1, std::string()}));
    const std::string folder = mac.host("/private/var/db/com.apple.backgroundtaskmanagement");
    fs::remove_all(folder);
    outside.writeFile("records/dumpbtm.txt", "outside records\n");
    fs::create_symlink(outside / "records", folder);
    EXPECT_EQ(runTool(&mactools::sfltool, mac.root(), {"dumpbtm"}), (std::pair{1, std::string()}))
        << "the absolute link resolves inside the Mac root";
    fs::remove(folder);

    if (::geteuid() == 0) {
        // Another user's file in the Mac root is not its owner's data.
        mac.write(kBackgroundRecordsPath, records, 0600);
        ASSERT_EQ(::lchown(mac.host(kBackgroundRecordsPath).c_str(), 4242, 4242), 0);
        EXPECT_EQ(runTool(&mactools::sfltool, mac.root(), {"dumpbtm"}), (std::pair{1, std::string()}));
    }
}

TEST(MacRootTools, NetworksetupForgetsTheMacRootsNetworksKeepingTheRest) {
    TemporaryMac mac;
    const std::string path =
        mac.write(kAirportPreferencesPath, airportPreferences({"Casa", "Bar \"L'Angolo\"", "Ufficio"}), 0640);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    EXPECT_EQ(runTool(&mactools::networksetup, mac.root(), {"-listpreferredwirelessnetworks", "en0"}),
              (std::pair{0, std::string("Preferred networks on en0:\n\tCasa\n\tBar \"L'Angolo\"\n\tUfficio\n")}));
    EXPECT_EQ(runTool(&mactools::networksetup, mac.root(), {"-removepreferredwirelessnetwork", "en0", "Bar \"L'Angolo\""}),
              (std::pair{0, std::string("Removed Bar \"L'Angolo\" from the preferred networks list\n")}));
    EXPECT_EQ(runTool(&mactools::networksetup, mac.root(), {"-listpreferredwirelessnetworks", "en0"}).second,
              "Preferred networks on en0:\n\tCasa\n\tUfficio\n");
    const auto written = PropertyList::parse(readFile(path));
    ASSERT_TRUE(written);
    EXPECT_EQ(written->find("Version")->integer() ? *written->find("Version")->integer() : 0, 3200) << "the rest kept";
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_TRUE(fs::directory_iterator(fs::path(path).parent_path()) != fs::directory_iterator() &&
                std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()) == 1)
        << "no temporary file left";

    // A name it does not know: said, status 0, the file as it was.
    const std::string unchanged = readFile(path);
    EXPECT_EQ(runTool(&mactools::networksetup, mac.root(), {"-removepreferredwirelessnetwork", "en0", "Mai vista"}),
              (std::pair{0, std::string("Network Mai vista not found in the preferred networks list.\n")}));
    EXPECT_EQ(readFile(path), unchanged);
    EXPECT_EQ(runTool(&mactools::networksetup, mac.root(), {"-listallhardwareports"}),
              (std::pair{0, std::string("\nHardware Port: Wi-Fi\nDevice: en0\nEthernet Address: N/A\n\n"
                                        "VLAN Configurations\n===================\n")}))
        << "the Wi-Fi whose networks the preferences hold";

    // The preferences swapped for a link out of the root: refused, the outside file untouched.
    TempDir outside("corvane-outside");
    const std::string elsewhere = outside.writeFile("airport.plist", airportPreferences({"Casa"}));
    fs::remove(path);
    fs::create_symlink(elsewhere, path);
    EXPECT_EQ(runTool(&mactools::networksetup, mac.root(), {"-removepreferredwirelessnetwork", "en0", "Casa"}).first, 1);
    EXPECT_EQ(readFile(elsewhere), airportPreferences({"Casa"}));
}

// The folder is opened once, from "/" with no link on any component, and must belong to the user
// the step serves ("--mac-root-owner", else whoever runs the tool): root reads and changes no other
// user's data. Both with the kernel's resolution and with the walk of our own.
TEST(MacRootTools, WorkOnlyOnTheMacFolderOfTheUserServed) {
    TemporaryMac mac;
    const std::string records = " #1:\n Name: Lumen\n Type: login item (0x4)\n";
    mac.write(kBackgroundRecordsPath, records, 0600);
    const std::string preferencesPath = mac.write(kAirportPreferencesPath, airportPreferences({"Casa"}), 0600);
    const std::string owner = std::to_string(::geteuid());
    TempDir links("corvane-mac-link");
    const std::string linked = links / "mac";
    fs::create_symlink(mac.root(), linked);
    // A link one level up: the folder holding the Mac folder, reached through a link.
    fs::create_symlink(fs::path(mac.root()).parent_path(), links / "up");
    const std::string belowLink = links / "up/mac";
    const mactools::MacTool* sfltool = mactools::findMacTool("sfltool");
    const mactools::MacTool* networksetup = mactools::findMacTool("networksetup");
    ASSERT_TRUE(sfltool && networksetup);

    const struct {
        const char* what;
        std::vector<std::string> macRoot;  // the leading arguments
        int status;
    } cases[] = {
        {"its owner served", {"--mac-root", mac.root(), "--mac-root-owner", owner}, 0},
        {"the user running it, when none is named", {"--mac-root", mac.root()}, 0},
        {"another user served", {"--mac-root", mac.root(), "--mac-root-owner", std::to_string(::geteuid() + 1)}, 1},
        {"the folder reached through a link", {"--mac-root", linked, "--mac-root-owner", owner}, 1},
        {"the folder below a link one level up", {"--mac-root", belowLink, "--mac-root-owner", owner}, 1},
        {"a relative folder", {"--mac-root", "mac", "--mac-root-owner", owner}, 1},
        {"an owner that is no user id", {"--mac-root", mac.root(), "--mac-root-owner", "5x"}, 64},
    };
    for (const bool kernel : {true, false}) {
        inroot::setKernelResolutionEnabled(kernel);
        for (const auto& c : cases) {
            SCOPED_TRACE(kernel ? "openat2" : "walk of our own");
            std::vector<std::string> dump = c.macRoot;
            dump.push_back("dumpbtm");
            const mactools::ToolAnswer read = mactools::answer(*sfltool, dump);
            EXPECT_EQ(read.status, c.status) << c.what << ": " << read.err;
            EXPECT_EQ(read.out, c.status == 0 ? records : "") << c.what;
            if (c.status == 64) continue;

            std::vector<std::string> forget = c.macRoot;
            forget.insert(forget.end(), {"-removepreferredwirelessnetwork", "en0", "Casa"});
            const std::string before = readFile(preferencesPath);
            EXPECT_EQ(mactools::answer(*networksetup, forget).status, c.status) << c.what;
            EXPECT_EQ(readFile(preferencesPath) == before, c.status != 0) << c.what;
            mac.write(kAirportPreferencesPath, airportPreferences({"Casa"}), 0600);
        }
    }
    inroot::setKernelResolutionEnabled(true);
}

}  // namespace macRootToolsTests
}  // namespace
}  // namespace corvane
