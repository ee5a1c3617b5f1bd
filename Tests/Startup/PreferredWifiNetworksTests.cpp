// Remembered Wi-Fi networks: networksetup's listings, the removal command and its prompt, and
// NetworkManager's profiles on a Linux host.
#include <gtest/gtest.h>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Shared/Error.h"
#include "Startup/StartupTestSupport.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"

namespace corvane {
namespace {

using testing::FakeOsascript;
using testing::FakeTool;
using testing::readFile;
using testing::RecordingRunner;
using testing::TempDir;

TEST(PreferredWifiNetworks, NamesLoseOnlyTheirIndentingTab) {
    struct Case {
        std::string output;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"Preferred networks on en0:\n\tCasa\n\tUfficio\n", {"Casa", "Ufficio"}},
        {"Preferred networks on en0:\n\t  Spazi ai lati  \n\tCasa\n\tCasa\n", {"  Spazi ai lati  ", "Casa", "Casa"}},
        {"Preferred networks on en0:\n\n\t\n\tNome\tcon tab\n", {"Nome\tcon tab"}},
        {"Preferred networks on en0:", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(PreferredWifiNetworks::preferredNetworkNames(c.output), c.names) << c.output;
}

TEST(PreferredWifiNetworks, TheWifiPortNamesItsDevice) {
    const std::string ports =
        "\nHardware Port: Ethernet\nDevice: en1\nEthernet Address: x\n\nHardware Port: Wi-Fi\nDevice: en0\n"
        "Ethernet Address: y\n";
    EXPECT_EQ(PreferredWifiNetworks::wifiInterface(ports), "en0");
    EXPECT_EQ(PreferredWifiNetworks::wifiInterface("Hardware Port: Ethernet\nDevice: en1\n"), std::nullopt);
}

TEST(PreferredWifiNetworks, TheCommandQuotesEveryNameForTheShell) {
    EXPECT_EQ(PreferredWifiNetworks::privilegedWiFiRemovalCommand("en0", {"Casa", "L'Angolo", "a\"b\\c"}),
              "/usr/sbin/networksetup -removepreferredwirelessnetwork 'en0' 'Casa' && "
              "/usr/sbin/networksetup -removepreferredwirelessnetwork 'en0' 'L'\\''Angolo' && "
              "/usr/sbin/networksetup -removepreferredwirelessnetwork 'en0' 'a\"b\\c'");
}

// A networksetup that keeps its networks in a file, one name per line, and logs its calls.
struct FakeNetworks {
    explicit FakeNetworks(const std::vector<std::string>& names) {
        std::string lines;
        for (const auto& name : names) lines += name + "\n";
        state = folder.writeFile("networks", lines);
    }
    TempDir folder{"corvane-wifi"};
    std::string state;
    FakeTool tool{folder.path(), "networksetup",
                  "state=" + testing::shellQuoted(folder / "networks") + "\n"
                  "case \"$1\" in\n"
                  "  -listallhardwareports) printf '\\nHardware Port: Wi-Fi\\nDevice: en0\\nEthernet Address: x\\n' ;;\n"
                  "  -listpreferredwirelessnetworks) echo \"Preferred networks on $2:\"; sed 's/^/\\t/' \"$state\" ;;\n"
                  "  -removepreferredwirelessnetwork) grep -vxF -- \"$3\" \"$state\" > \"$state.new\"; mv \"$state.new\" \"$state\";"
                  " echo \"done $3\" ;;\n"
                  "esac\n"};
    // The administrator prompt answered by the fake osascript, which runs the command it is given.
    TempDir prompts{"corvane-wifi-prompt"};
    FakeOsascript osascript{prompts / "bin", prompts / "sandbox"};
    ScopedToolOverrides overrides{[this] {
        auto tools = osascript.toolOverrides();
        tools["/usr/sbin/networksetup"] = tool.path();
        return tools;
    }()};
    const PreferredWifiNetworks::Tools wifi{defaultCommandRunner(), MacRoot::current()};
};

TEST(PreferredWifiNetworks, ForgettingReachesTheToolWithNamesUnchangedBehindOnePrompt) {
    FakeNetworks networks({"Casa", "Bar \"L'Angolo\"", "back\\slash", " Spazio"});
    const auto& wifi = networks.wifi;
    const auto& osascript = networks.osascript;

    const auto listed = PreferredWifiNetworks::list(wifi);
    ASSERT_EQ(listed.size(), 4U);
    EXPECT_EQ(listed[3].name, " Spazio");
    EXPECT_EQ(listed[3].interface, "en0");

    std::vector<WiFiPrivacyEntry> chosen = listed;
    chosen.push_back(listed[1]);                  // twice: one command, counted once
    chosen.push_back({"Mai vista", "en0"});       // not remembered: the tool exits 0 but removes nothing
    EXPECT_EQ(PreferredWifiNetworks::forget(wifi, chosen), 4);
    EXPECT_EQ(osascript.scripts().size(), 1U) << "one prompt per interface";
    std::vector<std::string> removed;
    for (const auto& call : networks.tool.calls()) {
        if (call.size() == 3 && call[0] == "-removepreferredwirelessnetwork") removed.push_back(call[2]);
    }
    const std::vector<std::string> expected = {" Spazio", "Bar \"L'Angolo\"", "Casa", "Mai vista", "back\\slash"};
    EXPECT_EQ(removed, expected) << "distinct names in order, each exactly as listed";
    EXPECT_EQ(readFile(networks.state), "");
}

TEST(PreferredWifiNetworks, ACancelledPromptIsTheUsersRefusalAndOtherFailuresKeepTheirStatus) {
    FakeNetworks networks({"Casa"});
    const auto& wifi = networks.wifi;
    const auto& osascript = networks.osascript;

    osascript.setCancelling(true);
    try {
        PreferredWifiNetworks::forget(wifi, {{"Casa", "en0"}});
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::userCancelled)) << error.domain() << error.code();
    }

    RecordingRunner failing([](const RecordingRunner::Call& call) {
        if (call.arguments.size() == 2 && call.arguments[0] == "-e") return CommandResult{1, "", "execution error: nope (5)"};
        return CommandResult{0, "Preferred networks on en0:\n\tCasa\n", ""};
    });
    try {
        PreferredWifiNetworks::forget({failing.function(), MacRoot::current()}, {{"Casa", "en0"}});
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Corvane.WiFiPrivacy");
        EXPECT_EQ(error.code(), 1);
    }
}

TEST(PreferredWifiNetworks, ListingFailuresGiveNoNetworks) {
    RecordingRunner noTool([](const RecordingRunner::Call&) { return CommandResult{-1, "", "not found"}; });
    EXPECT_TRUE(PreferredWifiNetworks::list({noTool.function(), MacRoot::current()}).empty());
    RecordingRunner noWifi([](const RecordingRunner::Call&) { return CommandResult{0, "Hardware Port: Ethernet\nDevice: en1\n", ""}; });
    EXPECT_TRUE(PreferredWifiNetworks::list({noWifi.function(), MacRoot::current()}).empty());
    EXPECT_EQ(noWifi.calls().size(), 1U);
}

TEST(PreferredWifiNetworks, NetworkManagerProfilesReadAsPreferredNetworks) {
    EXPECT_EQ(PreferredWifiNetworks::wifiInterface(
                  PreferredWifiNetworks::hardwarePortsFromNetworkManager("eth0:ethernet\nwlp2s0:wifi\nlo:loopback\n")),
              "wlp2s0");
    const std::string connections =
        "Casa:802-11-wireless\nCavo:802-3-ethernet\nBar \\: L'Angolo:802-11-wireless\nback\\\\slash:802-11-wireless\n";
    EXPECT_EQ(PreferredWifiNetworks::preferredNetworkNames(
                  PreferredWifiNetworks::preferredNetworksFromNetworkManager(connections, "wlp2s0")),
              (std::vector<std::string>{"Casa", "Bar : L'Angolo", "back\\slash"}));

    // On a host without networksetup, nmcli is asked and deleting goes by profile name.
    testing::ScopedMacRoot host("/");
    TempDir folder("corvane-nmcli");
    FakeTool nmcli(folder.path(), "nmcli",
                   "case \"$*\" in\n"
                   "  *device*) echo 'wlp2s0:wifi' ;;\n"
                   "  *'connection show'*) echo 'Casa:802-11-wireless' ;;\n"
                   "esac\n");
    ScopedToolOverrides overrides({{"/usr/sbin/networksetup", folder / "missing"}, {"/usr/bin/nmcli", nmcli.path()}});
    const PreferredWifiNetworks::Tools tools{defaultCommandRunner(), MacRoot::current()};
    ASSERT_TRUE(tools.usesNetworkManager());
    EXPECT_EQ(PreferredWifiNetworks::list(tools), (std::vector<WiFiPrivacyEntry>{{"Casa", "wlp2s0"}}));
    EXPECT_EQ(tools.removalCommand("wlp2s0", {"L'Angolo"}),
              testing::shellQuoted(nmcli.path()) + " connection delete id 'L'\\''Angolo'");
}

}  // namespace
}  // namespace corvane
