// Remembered Wi-Fi networks: networksetup's listings, the removal command and its prompt, and
// on a Linux host the removal our networksetup stand-in does through NetworkManager.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/DBus/NetworkManagerWifi.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Error.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "Startup/StartupTestSupport.h"
#include "Support/AdministratorAnswers.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/TrustedToolFolders.h"
#include "Support/PrivateDBus.h"

namespace corvane {
namespace {

using testing::FakeOsascript;
using testing::FakeTool;
using testing::readFile;
using testing::RecordingRunner;
using testing::TempDir;

// preferredNetworkNames drops the header line and strips only the first tab of each later line.
// Spaces, later tabs and duplicate names all survive. A blank line or a line holding only a tab
// yields no name. Output that is just the header, or empty output, gives an empty list rather than
// an error.
TEST(PreferredWifiNetworks, NamesLoseOnlyTheirIndentingTab) {
    // Each case pairs raw networksetup output with the names expected back, in order.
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
    // Streaming c.output into the failure message shows which listing broke.
    for (const auto& c : cases) EXPECT_EQ(PreferredWifiNetworks::preferredNetworkNames(c.output), c.names) << c.output;
}

// The command joins one networksetup call per name with &&, so a failing removal stops the ones
// after it. Every argument, the interface included, sits in single quotes. A quote inside a name
// becomes '\'' (close, escaped quote, reopen), as in L'Angolo. Double quotes and backslashes need
// no escape inside single quotes, so a"b\c passes through verbatim.
TEST(PreferredWifiNetworks, TheCommandQuotesEveryNameForTheShell) {
    EXPECT_EQ(PreferredWifiNetworks::privilegedWiFiRemovalCommand("en0", {"Casa", "L'Angolo", "a\"b\\c"}),
              "/usr/sbin/networksetup -removepreferredwirelessnetwork 'en0' 'Casa' && "
              "/usr/sbin/networksetup -removepreferredwirelessnetwork 'en0' 'L'\\''Angolo' && "
              "/usr/sbin/networksetup -removepreferredwirelessnetwork 'en0' 'a\"b\\c'");
}

// A networksetup that keeps its networks in a file, one name per line, and logs its calls.
struct FakeNetworks {
    // Writes the names one per line into the file the fake script reads and rewrites; state keeps
    // its path so the test can read the file after the removals.
    explicit FakeNetworks(const std::vector<std::string>& names) {
        std::string lines;
        for (const auto& name : names) lines += name + "\n";
        state = folder.writeFile("networks", lines);
    }
    // Members are built top to bottom, so folder must come before trusted and tool, which both
    // take its path.
    TempDir folder{"corvane-wifi"};
    testing::TrustedToolFolders trusted{{folder.path()}};
    std::string state;
    // The script answers three subcommands. The port listing names en0 as the Wi-Fi device. The
    // preferred listing prints a header, then each state line behind a tab. Removal keeps every
    // line not equal to $3, using grep -vxF (whole line, fixed string, so quotes and backslashes
    // match literally), and replaces the file. That branch ends in echo, so it exits 0 even when
    // no line matched.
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
    // The osascript fake keeps its binary and sandbox under prompts, apart from the networksetup
    // folder.
    FakeOsascript osascript{prompts / "bin", prompts / "sandbox"};
    // The lambda runs at once. It merges osascript's overrides with networksetup's absolute path
    // mapped to the fake, for as long as overrides lives. It reads osascript and tool, so it must
    // be declared after both.
    ScopedToolOverrides overrides{[this] {
        auto tools = osascript.toolOverrides();
        tools["/usr/sbin/networksetup"] = tool.path();
        return tools;
    }()};
    // wifi uses the default runner, so the calls really spawn the fake scripts; wifiInterface is
    // what turns the port listing into the device en0.
    const PreferredWifiNetworks::Tools wifi{defaultCommandRunner(), &DiskScanner::wifiInterface};
};

// forget gets seven entries: the four listed, a repeat of the second, and a name never remembered.
// The names travel through the shell quoting and the fake's fixed-string match without any change.
TEST(PreferredWifiNetworks, ForgettingReachesTheToolWithNamesUnchangedBehindOnePrompt) {
    FakeNetworks networks({"Casa", "Bar \"L'Angolo\"", "back\\slash", " Spazio"});
    const auto& wifi = networks.wifi;
    const auto& osascript = networks.osascript;

    const auto reading = PreferredWifiNetworks::list(wifi);
    EXPECT_FALSE(reading.unread);
    const auto& listed = reading.networks;
    ASSERT_EQ(listed.size(), 4U);
    EXPECT_EQ(listed[3].name, " Spazio");
    EXPECT_EQ(listed[3].interface, "en0");

    std::vector<WiFiPrivacyEntry> chosen = listed;
    chosen.push_back(listed[1]);                  // twice: one command, counted once
    chosen.push_back({"Mai vista", "en0"});       // not remembered: the tool exits 0 but removes nothing
    // Five distinct names reach the tool, but only the four that were remembered are counted; Mai
    // vista removes nothing.
    EXPECT_EQ(PreferredWifiNetworks::forget(wifi, chosen), 4);
    // All removals for en0 share one administrator prompt, so the osascript fake records a single
    // script.
    EXPECT_EQ(osascript.scripts().size(), 1U) << "one prompt per interface";
    std::vector<std::string> removed;
    // Only three-argument removal calls are kept; call[2] is the name exactly as the tool received
    // it.
    for (const auto& call : networks.tool.calls()) {
        if (call.size() == 3 && call[0] == "-removepreferredwirelessnetwork") removed.push_back(call[2]);
    }
    // The order is by byte value: " Spazio" leads because a space sorts before letters, and
    // "back\\slash" trails because lowercase letters follow every uppercase one.
    const std::vector<std::string> expected = {" Spazio", "Bar \"L'Angolo\"", "Casa", "Mai vista", "back\\slash"};
    EXPECT_EQ(removed, expected) << "distinct names in order, each exactly as listed";
    // Every remembered name was removed, so the state file is left empty.
    EXPECT_EQ(readFile(networks.state), "");
}

TEST(PreferredWifiNetworks, ACancelledPromptIsTheUsersRefusalAndOtherFailuresKeepTheirStatus) {
    FakeNetworks networks({"Casa"});
    const auto& wifi = networks.wifi;
    const auto& osascript = networks.osascript;

    // With cancelling set, the prompt's refusal comes back as the Cocoa userCancelled error rather
    // than a Wi-Fi privacy error.
    osascript.setCancelling(true);
    try {
        PreferredWifiNetworks::forget(wifi, {{"Casa", "en0"}});
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::userCancelled)) << error.domain() << error.code();
    }

    // Any two-argument call starting with -e is the prompt; here it fails with status 1. Every
    // other call gets a one-network listing, so only the privileged step fails.
    RecordingRunner failing([](const RecordingRunner::Call& call) {
        if (call.arguments.size() == 2 && call.arguments[0] == "-e") return CommandResult{1, "", "execution error: nope (5)"};
        return CommandResult{0, "Preferred networks on en0:\n\tCasa\n", ""};
    });
    try {
        PreferredWifiNetworks::forget({failing.function(), &DiskScanner::wifiInterface}, {{"Casa", "en0"}});
        FAIL() << "no error";
    } catch (const Error& error) {
        // A failure other than a cancel keeps its status: the runner's 1 becomes the error code
        // under the Wi-Fi privacy domain.
        EXPECT_EQ(error.domain(), "Corvane.WiFiPrivacy");
        EXPECT_EQ(error.code(), 1);
    }

    // Every kind of answer, each told as what it was.
    for (const testing::AdministratorAnswer& answer : testing::administratorAnswers()) {
        SCOPED_TRACE(answer.name);
        // Each canned answer goes to the prompt. The thrown error must map back to the same
        // outcome through statusOutcome, and must be a TimedOut exactly when the table says so.
        RecordingRunner answering([&answer](const RecordingRunner::Call& call) {
            if (call.arguments.size() == 2 && call.arguments[0] == "-e") return answer.answer;
            return CommandResult{0, "Preferred networks on en0:\n\tCasa\n", ""};
        });
        const std::shared_ptr<const Error> error = testing::thrownError(
            [&] { PreferredWifiNetworks::forget({answering.function(), &DiskScanner::wifiInterface}, {{"Casa", "en0"}}); });
        // thrownError gives null when nothing was thrown; the ASSERT stops the case before it is
        // dereferenced.
        ASSERT_TRUE(error);
        EXPECT_EQ(AdministratorPrompt::statusOutcome(*error), answer.outcome) << error->description();
        EXPECT_EQ(dynamic_cast<const AdministratorPrompt::TimedOut*>(error.get()) != nullptr, answer.timedOut);
    }
}

// A listing that fails is a list not read, with the tool and its status: never "no networks".
TEST(PreferredWifiNetworks, ListingFailuresAreNotReadWithTheirReason) {
    // Each case holds the runner's answer, the expected problem, text the detail must contain, and
    // how many tool calls happen before list gives up.
    struct Case {
        const char* name;
        std::function<CommandResult(const RecordingRunner::Call&)> answer;
        PrivacyReadProblem problem;
        const char* detailHas;  // in the detail, or nothing
        std::size_t calls;
    };
    // A port listing with status -1 fails after one call. A port listing without Wi-Fi gives
    // noDevice. A good port listing then status 10 fails after two calls. kCommandCancelled on the
    // second call is reported as stopped, not failed.
    const Case cases[] = {
        {"no tool", [](const RecordingRunner::Call&) { return CommandResult{-1, "", "not found"}; },
         PrivacyReadProblem::failed, "-1", 1},
        {"no Wi-Fi port", [](const RecordingRunner::Call&) { return CommandResult{0, "Hardware Port: Ethernet\nDevice: en1\n", ""}; },
         PrivacyReadProblem::noDevice, "", 1},
        {"the listing fails",
         [](const RecordingRunner::Call& call) {
             if (call.arguments.at(0) == "-listallhardwareports") return CommandResult{0, "Hardware Port: Wi-Fi\nDevice: en0\n", ""};
             return CommandResult{10, "", "Error: not allowed"};
         },
         PrivacyReadProblem::failed, "10", 2},
        {"the listing is stopped",
         [](const RecordingRunner::Call& call) {
             if (call.arguments.at(0) == "-listallhardwareports") return CommandResult{0, "Hardware Port: Wi-Fi\nDevice: en0\n", ""};
             return CommandResult{kCommandCancelled, "", ""};
         },
         PrivacyReadProblem::stopped, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRunner runner(c.answer);
        const WiFiNetworksReading reading = PreferredWifiNetworks::list({runner.function(), &DiskScanner::wifiInterface});
        EXPECT_TRUE(reading.networks.empty());
        ASSERT_TRUE(reading.unread);
        EXPECT_EQ(reading.unread->problem, c.problem);
        // what names the networksetup path whichever of the two steps failed.
        EXPECT_EQ(reading.unread->what, PreferredWifiNetworks::kToolPath);
        // An empty detailHas always matches, since find of an empty string returns 0.
        EXPECT_NE(reading.unread->detail.find(c.detailHas), std::string::npos) << reading.unread->detail;
        EXPECT_EQ(runner.calls().size(), c.calls);
    }
    // A list that is read and holds nothing is no gap.
    RecordingRunner none([](const RecordingRunner::Call& call) {
        // A header with no lines after it is a listing that succeeded and holds nothing.
        if (call.arguments.at(0) == "-listallhardwareports") return CommandResult{0, "Hardware Port: Wi-Fi\nDevice: en0\n", ""};
        return CommandResult{0, "Preferred networks on en0:\n", ""};
    });
    const WiFiNetworksReading empty = PreferredWifiNetworks::list({none.function(), &DiskScanner::wifiInterface});
    EXPECT_TRUE(empty.networks.empty());
    // unread stays empty, which lets callers tell "no networks" apart from "could not read".
    EXPECT_FALSE(empty.unread);
}

// After the removal ran, a listing that fails tells nothing of what went: a failure, never a count.
TEST(PreferredWifiNetworks, AFailedListingAfterTheRemovalIsAFailure) {
    // Only the fixture's tool overrides matter here; its own wifi tools go unused and the runner
    // below answers every call.
    FakeNetworks networks({"Casa", "Ufficio"});  // a networksetup root may run; its listings are answered below
    int listings = 0;
    // The prompt succeeds. The first listing, before removal, shows both networks, and every later
    // listing times out.
    RecordingRunner runner([&](const RecordingRunner::Call& call) {
        if (call.arguments.size() == 2 && call.arguments[0] == "-e") return CommandResult{0, "", ""};  // the prompt
        ++listings;
        if (listings == 1) return CommandResult{0, "Preferred networks on en0:\n\tCasa\n\tUfficio\n", ""};
        return CommandResult{kCommandTimedOut, "", ""};
    });
    try {
        // With no listing after the removal, forget cannot tell what went, so it throws
        // kRelistingFailed instead of returning a count.
        const int forgotten = PreferredWifiNetworks::forget({runner.function(), &DiskScanner::wifiInterface},
                                                            {{"Casa", "en0"}, {"Ufficio", "en0"}});
        FAIL() << "counted " << forgotten << " as forgotten without a listing after";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), PreferredWifiNetworks::kErrorDomain);
        EXPECT_EQ(error.code(), PreferredWifiNetworks::kRelistingFailed);
    }
    // Exactly two listings, one before and the timed-out one after: forget does not retry the
    // relisting.
    EXPECT_EQ(listings, 2) << "listed before and after the removal";
}

// Our networksetup stand-in on a Linux host forgets through NetworkManager: every saved
// connection of the interface with that network name is deleted (a private bus, fake service).
TEST(PreferredWifiNetworks, OnAHostTheStandInDeletesNetworkManagersSavedConnections) {
    testing::PrivateDBusDaemon bus;
    // Without a private bus daemon the test is skipped, not failed.
    if (!bus.available()) GTEST_SKIP() << bus.skipReason();
    testing::FakeDBusService networkManager(bus.address(), networkmanager::kService);
    const std::string manager = "/org/freedesktop/NetworkManager";
    const std::string device = manager + "/Devices/3";
    // Only wlan0 resolves to a device. Any other interface gets an UnknownDevice error, which is
    // how eth0 below ends in status 1.
    networkManager.setMethod(manager, "org.freedesktop.NetworkManager", "GetDeviceByIpIface",
                             [&](const std::vector<dbus::Value>& arguments) {
                                 if (!arguments.empty() && arguments[0].asString() == "wlan0") {
                                     return testing::FakeDBusService::reply({dbus::Value::objectPath(device)});
                                 }
                                 return testing::FakeDBusService::error("org.freedesktop.NetworkManager.UnknownDevice", "no");
                             });
    networkManager.setProperties(device, "org.freedesktop.NetworkManager.Device", {{"DeviceType", dbus::Value::uint32(2)}});
    networkManager.setProperties(device, "org.freedesktop.NetworkManager.Device.Wireless",
                                 {{"ActiveAccessPoint", dbus::Value::objectPath("/")}});
    struct Saved {
        std::string path, ssid, interface;
    };
    // Three connections share the SSID Bar "L'Angolo": one bound to no interface, one to wlan0,
    // one to wlan1; Casa is unbound.
    const std::vector<Saved> saved = {{manager + "/Settings/1", "Bar \"L'Angolo\"", ""},
                                      {manager + "/Settings/2", "Casa", ""},
                                      {manager + "/Settings/3", "Bar \"L'Angolo\"", "wlan0"},
                                      {manager + "/Settings/4", "Bar \"L'Angolo\"", "wlan1"}};
    std::vector<dbus::Value> paths;
    std::mutex mutex;
    std::vector<std::string> deleted;
    // Each connection's path joins the listing. Its GetSettings returns a dictionary with the
    // connection type, the interface-name only when bound, and the SSID as bytes.
    for (const auto& entry : saved) {
        paths.push_back(dbus::Value::objectPath(entry.path));
        std::map<std::string, dbus::Value> connection{{"type", dbus::Value::string("802-11-wireless")}};
        // An empty interface leaves interface-name out; Settings/1 being deleted below shows an
        // unbound connection matches any interface.
        if (!entry.interface.empty()) connection["interface-name"] = dbus::Value::string(entry.interface);
        const dbus::Value settings = dbus::Value::dictionary(
            "s", "a{sv}",
            {{dbus::Value::string("connection"), dbus::Value::propertyMap(connection)},
             {dbus::Value::string("802-11-wireless"), dbus::Value::propertyMap({{"ssid", dbus::Value::bytes(entry.ssid)}})}});
        const std::string interface = "org.freedesktop.NetworkManager.Settings.Connection";
        networkManager.setMethod(entry.path, interface, "GetSettings", [settings](const std::vector<dbus::Value>&) {
            return testing::FakeDBusService::reply({settings});
        });
        // deleted is written under the mutex here and read under it below; the path is copied into
        // the lambda.
        networkManager.setMethod(entry.path, interface, "Delete", [&, path = entry.path](const std::vector<dbus::Value>&) {
            std::lock_guard lock(mutex);
            deleted.push_back(path);
            return testing::FakeDBusService::reply({});
        });
    }
    // ListConnections returns every saved path, so the tool must filter by SSID and interface
    // itself.
    networkManager.setMethod(manager + "/Settings", "org.freedesktop.NetworkManager.Settings", "ListConnections",
                             [paths](const std::vector<dbus::Value>&) {
                                 return testing::FakeDBusService::reply({dbus::Value::array("o", paths)});
                             });
    ASSERT_TRUE(networkManager.start());
    // Runs the networksetup function in process on the private bus and returns its status with its
    // standard output.
    const auto networksetup = [&](std::vector<std::string> arguments) {
        mactools::ToolRun run;
        run.arguments = std::move(arguments);
        run.bus = bus.opener();
        const int status = mactools::networksetup(run);
        return std::pair{status, run.out};
    };
    EXPECT_EQ(networksetup({"-removepreferredwirelessnetwork", "wlan0", "Bar \"L'Angolo\""}),
              (std::pair{0, std::string("Removed Bar \"L'Angolo\" from the preferred networks list\n")}));
    {
        std::lock_guard lock(mutex);
        // Settings/1 (unbound) and Settings/3 (wlan0) go. Settings/4, bound to wlan1, stays, and
        // Settings/2 has another SSID.
        EXPECT_EQ(deleted, (std::vector<std::string>{manager + "/Settings/1", manager + "/Settings/3"}))
            << "the connection bound to another interface stays";
    }
    // A name with no saved connection still exits 0; only the message changes.
    EXPECT_EQ(networksetup({"-removepreferredwirelessnetwork", "wlan0", "Mai vista"}),
              (std::pair{0, std::string("Network Mai vista not found in the preferred networks list.\n")}));
    // eth0 has no device on the fake service, so the tool fails with status 1.
    EXPECT_EQ(networksetup({"-removepreferredwirelessnetwork", "eth0", "Casa"}).first, 1);
}

}  // namespace
}  // namespace corvane
