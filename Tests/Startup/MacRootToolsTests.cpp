// Our stand-ins that an administrator script runs as root for a Mac root, reading and changing
// its data as data: sfltool prints the recorded background-task records, networksetup lists and
// forgets the remembered Wi-Fi networks. What the Mac root's user could swap in (a link out of
// it, a file of another owner) is refused and left as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/PropertyList.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "Startup/StartupTestSupport.h"
#include "Support/FakeTool.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace macRootToolsTests {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryMac;
using testing::TempDir;

constexpr const char* kDump = "/private/var/db/com.apple.backgroundtaskmanagement/dumpbtm.txt";
constexpr const char* kPreferences = "/Library/Preferences/SystemConfiguration/com.apple.airport.preferences.plist";

std::pair<int, std::string> runTool(int (*tool)(mactools::ToolRun&), const std::string& macRoot,
                                    std::vector<std::string> arguments) {
    mactools::ToolRun run;
    run.macRoot = macRoot;
    run.arguments = std::move(arguments);
    const int status = tool(run);
    return {status, run.out};
}

std::string preferences(const std::vector<std::string>& names) {
    PlistValue::Dictionary known;
    PlistValue::Array order;
    for (const std::string& name : names) {
        known["wifi.network.ssid." + name] = PlistValue::Dictionary{{"SSIDString", name}, {"SecurityType", "Open"}};
        order.emplace_back("wifi.network.ssid." + name);
    }
    return PropertyList::toBinary(PlistValue::Dictionary{{"KnownNetworks", known}, {"PreferredOrder", order}, {"Version", 3200}});
}

TEST(MacRootTools, SfltoolPrintsTheMacRootsRecordsAndNothingElse) {
    TemporaryMac mac;
    TempDir outside("corvane-outside");
    const std::string secret = outside.writeFile("secret.txt", "not the Mac's\n");
    const std::string records = " Records for UID 501\n #1:\n Name: Lumen\n Type: login item (0x4)\n";

    mac.write(kDump, records, 0600);
    EXPECT_EQ(runTool(&mactools::sfltool, mac.root(), {"dumpbtm"}), (std::pair{0, records}));
    EXPECT_EQ(runTool(&mactools::sfltool, "", {"dumpbtm"}).first, 1) << "this computer keeps no such records";
    EXPECT_EQ(runTool(&mactools::sfltool, mac.root(), {"dump"}).first, 64);

    // The records swapped for a link out of the root, or their folder for one: nothing read.
    fs::remove(mac.host(kDump));
    fs::create_symlink(secret, mac.host(kDump));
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
        mac.write(kDump, records, 0600);
        ASSERT_EQ(::lchown(mac.host(kDump).c_str(), 4242, 4242), 0);
        EXPECT_EQ(runTool(&mactools::sfltool, mac.root(), {"dumpbtm"}), (std::pair{1, std::string()}));
    }
}

TEST(MacRootTools, NetworksetupForgetsTheMacRootsNetworksKeepingTheRest) {
    TemporaryMac mac;
    const std::string path = mac.write(kPreferences, preferences({"Casa", "Bar \"L'Angolo\"", "Ufficio"}), 0640);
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
    EXPECT_EQ(runTool(&mactools::networksetup, mac.root(), {"-listallhardwareports"}).first, 1)
        << "a Mac folder's hardware is not known here";

    // The preferences swapped for a link out of the root: refused, the outside file untouched.
    TempDir outside("corvane-outside");
    const std::string elsewhere = outside.writeFile("airport.plist", preferences({"Casa"}));
    fs::remove(path);
    fs::create_symlink(elsewhere, path);
    EXPECT_EQ(runTool(&mactools::networksetup, mac.root(), {"-removepreferredwirelessnetwork", "en0", "Casa"}).first, 1);
    EXPECT_EQ(readFile(elsewhere), preferences({"Casa"}));
}

}  // namespace macRootToolsTests
}  // namespace
}  // namespace corvane
