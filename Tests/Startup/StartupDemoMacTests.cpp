// The engines on the demo Mac, through its stand-ins (launchctl's state log, sfltool, networksetup,
// spctl, codesign): what a user of scripts/run sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <qcoro/qcorotask.h>

#include "Corvane/Model/AppModelScanner.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMacFixture.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

class StartupDemoMac : public testing::DemoMacFixture<5> {
protected:
    // Maps a path on the demo Mac to the matching path in the current MacRoot's folder.
    static std::string mac(const std::string& path) { return MacRoot::current().path(path); }
    // Returns the first item whose name and domain both match, or null. The pointer points into
    // items, so it is valid only while that vector lives.
    static const StartupItem* named(const std::vector<StartupItem>& items, const std::string& name, const std::string& domain) {
        for (const auto& item : items) {
            if (item.name() == name && item.domain == domain) return &item;
        }
        return nullptr;
    }
};

TEST_F(StartupDemoMac, LaunchItemsAreListedByTheirApplicationsAndTheStartupReadingReachesTheModel) {
    DiskScanner scanner;
    const auto items = scanner.scanStartupItems();
    EXPECT_NE(named(items, "Lumen Editor", "Utente"), nullptr);
    EXPECT_NE(named(items, "Harbor Mail", "Sistema"), nullptr);
    EXPECT_NE(named(items, "Pixel Forge", "Disabilitato"), nullptr);
    // No application holds the vendor's program: the property list's file name, once per folder.
    EXPECT_NE(named(items, "com.vendor.sync.plist", "Sistema"), nullptr);
    // The same property list name is expected in two domains, once for each folder that holds it.
    EXPECT_NE(named(items, "com.vendor.sync.plist", "Daemon"), nullptr);
    const StartupItem* studio = named(items, "Studio Meter", "Daemon");
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(studio->declaredDisabled, true);

    // The same reading through the model's asynchronous calls. QCoro::waitFor blocks until each
    // task ends, so the results can be compared with the direct scan.
    const auto calls = makeDiskScannerModelCalls(std::make_shared<DiskScanner>());
    const auto published = QCoro::waitFor(calls->scanStartupItems());
    EXPECT_EQ(published.size(), items.size());
    const LoginItemsReading login = QCoro::waitFor(calls->readLoginItems(false));
    EXPECT_EQ(login.items.size(), 2U) << "Harbor Mail and Studio Meter; the third entry does not resolve";
    EXPECT_TRUE(login.unreadFolders.empty()) << "every list of the demo Mac is readable";
}

TEST_F(StartupDemoMac, AUserAgentGoesIntoTheStoreAndBackAndMachineWideItemsToTheTrash) {
    DiskScanner scanner;
    // Rescans on every call, so each check sees the state left by the previous change. Throws if
    // no item has the label.
    const auto find = [&](const std::string& label) {
        for (const auto& item : scanner.scanStartupItems()) {
            if (item.label == label) return item;
        }
        throw std::runtime_error("no " + label);
    };
    const std::string log = mac("/private/var/db/com.apple.launchd.demo/launchctl.log");
    // The log is deleted first, so the comparison below sees only the calls made by this test.
    fs::remove(log);
    // Disabling the user agent moves it to the "Disabilitato" domain, and enabling it returns it
    // to "Utente".
    scanner.setStartupItem(find("com.backup.agent"), false);
    const StartupItem stored = find("com.backup.agent");
    EXPECT_EQ(stored.domain, "Disabilitato");
    scanner.setStartupItem(stored, true);
    EXPECT_EQ(find("com.backup.agent").domain, "Utente");
    const std::string uid = "gui/" + std::to_string(::getuid());
    const std::string agent = MacRoot::current().homePath("Library/LaunchAgents/com.backup.agent.plist");
    // One tab-separated line per call: bootout on disable, then bootstrap on enable. Each line
    // holds the gui/<uid> domain and the agent's property list path in the home folder.
    EXPECT_EQ(readFile(log), "bootout\t" + uid + "\t" + agent + "\nbootstrap\t" + uid + "\t" + agent + "\n");

    // Two machine-wide items of one name both reach the Trash, behind one prompt.
    if (::geteuid() != 0) GTEST_SKIP() << "machine-wide removals run behind the administrator prompt, answered here only as root";
    const testing::BundleToolsFolder bundle;
    if (!testing::BundleToolsFolder::refusal().empty()) GTEST_SKIP() << testing::BundleToolsFolder::refusal();
    std::vector<StartupItem> vendor;
    for (const auto& item : scanner.scanStartupItems()) {
        if (item.label == "com.vendor.sync") vendor.push_back(item);
    }
    ASSERT_EQ(vendor.size(), 2U);
    // Both vendor items are passed in a single call, so one removal covers both folders.
    EXPECT_EQ(scanner.removeStartupItems(vendor).moved.size(), 2U);
    int inTrash = 0;
    // Counts the entries in the home's .Trash whose file name starts with the label. Both items
    // must be there.
    for (const auto& entry : fs::directory_iterator(MacRoot::current().homePath(".Trash"))) {
        if (entry.path().filename().string().starts_with("com.vendor.sync")) ++inTrash;
    }
    EXPECT_EQ(inTrash, 2);
    // The Mac's launchd is told through our stand-in, which records it in the Mac's data: the demo's
    // own launchctl (its user could have written anything there) never runs.
    EXPECT_NE(readFile(log).find(mac("/Library/LaunchDaemons/com.vendor.sync.plist")), std::string::npos);
}

TEST_F(StartupDemoMac, LoginRecentAndWifiListsAndTheirRemovals) {
    DiskScanner scanner;
    const auto login = scanner.readLoginItems(true).items;
    std::map<std::string, LoginItem> byName;
    // Items are keyed by name, so a repeated name would overwrite the earlier entry. A size of 4
    // therefore means four distinct names.
    for (const auto& item : login) byName[item.name] = item;
    ASSERT_EQ(byName.size(), 4U);
    EXPECT_EQ(byName["Harbor Mail"].source, LoginItem::Source::backgroundTaskManagement);
    EXPECT_FALSE(byName["Pixel Forge"].isEnabled);
    EXPECT_EQ(byName["Studio Meter"].source, LoginItem::Source::sharedFileList);
    EXPECT_EQ(byName["Lumen Editor"].path, mac("/Applications/Lumen Editor.app/Contents/Helpers/lumen-agent"));

    auto groups = scanner.recentItemGroups();
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].items.size(), 3U);
    ASSERT_EQ(groups[1].items.size(), 7U);
    EXPECT_EQ(groups[2].items.size(), 2U);
    EXPECT_EQ(groups[1].items[6].name, "Elemento recente");
    // The return value counts the items actually removed. The rescan confirms that the second
    // group shrank by one.
    EXPECT_EQ(scanner.removeRecentItems({groups[1].items[0]}), 1);
    EXPECT_EQ(scanner.recentItemGroups()[1].items.size(), 6U);

    const auto networks = scanner.preferredWiFiNetworks().networks;
    ASSERT_EQ(networks.size(), 5U);
    EXPECT_EQ(networks[0].name, "Casa Bianchi");
    // A name with quotes and an apostrophe checks that names come through without escaping.
    EXPECT_EQ(networks[4].name, "Bar \"L'Angolo\"");
    EXPECT_EQ(networks[4].interface, "en0");
    if (::geteuid() != 0) GTEST_SKIP() << "forgetting runs behind the administrator prompt, answered here only as root";
    // Root forgets them with our networksetup, which edits the demo's preferences as data.
    const testing::BundleToolsFolder bundle;
    if (!testing::BundleToolsFolder::refusal().empty()) GTEST_SKIP() << testing::BundleToolsFolder::refusal();
    // The second network is not among the preferred ones, so the return value of 1 counts only
    // removals actually made.
    EXPECT_EQ(scanner.forgetWiFiNetworks({networks[4], {"Mai vista", "en0"}}), 1);
    EXPECT_EQ(scanner.preferredWiFiNetworks().networks.size(), 4U);
}

TEST_F(StartupDemoMac, TheIntegrityCheckFindsTheDemosThreatsAndSignatureProblems) {
    DiskScanner scanner;
    const auto applications = scanner.scanApplications();
    const auto report = scanner.inspectProtection(applications, scanner.scanStartupItems());
    // The checks come in a fixed order: the first reflects the demo's spctl state, and the second
    // reports the installed definitions version.
    ASSERT_EQ(report.checks.size(), 4U);
    EXPECT_EQ(report.checks[0].level, ProtectionLevel::good) << "the demo's spctl says enabled";
    EXPECT_EQ(report.checks[1].detail, "Definizioni Apple installate, versione 5287.");
    EXPECT_EQ(report.inspectedApplications, static_cast<int>(applications.size()));
    std::map<std::string, ApplicationIntegrityKind> kinds;
    // Keyed by application name. An application with no integrity problem gets no entry, which the
    // check on "Atelier Note" relies on.
    for (const auto& item : report.applicationIntegrityItems) kinds[item.name] = item.kind;
    EXPECT_EQ(kinds["Filo Sync"], ApplicationIntegrityKind::altered);
    EXPECT_EQ(kinds["Vetrina"], ApplicationIntegrityKind::local);
    EXPECT_EQ(kinds["Quick Unzip"], ApplicationIntegrityKind::unsigned_);
    EXPECT_EQ(kinds["Mappa Stellare"], ApplicationIntegrityKind::altered);
    EXPECT_FALSE(kinds.contains("Atelier Note"));
    std::set<std::string> titles;
    for (const auto& finding : report.findings) titles.insert(finding.title);
    for (const char* expected : {"Software alterato · Mappa Stellare", "Comando persistente sospetto · com.update-service.agent.plist",
                                 "Comando persistente sospetto · com.cloud-helper.launcher.plist",
                                 "Percorso di avvio insolito · com.mediahelper.plist",
                                 "Persistenza non valida · com.lumenapps.editor.helper.plist"}) {
        EXPECT_TRUE(titles.contains(expected)) << expected;
    }
    // This agent's command uses -daemon but does no base64 decoding, so it must not be reported as
    // suspicious.
    EXPECT_FALSE(titles.contains("Comando persistente sospetto · com.backup.agent.plist")) << "-daemon without base64 is no decoding";
    ASSERT_FALSE(report.findings.empty());
    // The first finding in the report must have the critical level.
    EXPECT_EQ(report.findings.front().level, ProtectionLevel::critical);
}

}  // namespace
}  // namespace corvane
