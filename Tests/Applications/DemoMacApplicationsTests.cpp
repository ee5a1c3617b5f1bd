// The application engines end to end on the demo Mac's applications, languages and installers,
// with our mdfind and codesign stand-ins; the applications as the scanner lists them, with their
// Library data, leftovers and orphans; and the updates that the demo's loopback feed server
// (scripts/demo_mac/feed_server.py) and store lookup publish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "Corvane/Applications/ApplicationDiscovery.h"
#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationInventoryReview.h"
#include "Corvane/Applications/ApplicationLanguageRemoval.h"
#include "Corvane/Applications/ApplicationLanguageResources.h"
#include "Corvane/Applications/ApplicationUpdateCheck.h"
#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/TrustedToolFolders.h"
#include "Support/DemoFeedServer.h"
#include "Support/DemoMac.h"
#include "Support/FixtureFiles.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace demoMacApplicationsTests {

namespace fs = std::filesystem;
using testing::DemoFeedServer;

// Returns a pointer into items, good only while that vector lives unchanged. The first match wins,
// and nullptr means no application has that name.
const ApplicationItem* namedApplication(const std::vector<ApplicationItem>& items, const std::string& name) {
    for (const auto& item : items) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

class DemoMacApplicationsTests : public ::testing::Test {
protected:
    // The demo Mac is built once for the whole suite, at 0.05 scale, and shared by every test. The
    // heap TempDir is deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        mac = new testing::TempDir("corvane-demo-apps");
        // The whole demo Mac, small; the applications live at its root.
        testing::DemoMacOptions options;
        options.scale = 0.05;
        // A failed build only records false, so each test then skips instead of failing.
        built = testing::makeDemoMac(mac->path(), options).status == 0;
    }
    static void TearDownTestSuite() {
        delete mac;
        mac = nullptr;
    }

    void SetUp() override {
        if (!built) GTEST_SKIP() << "python3 could not build the demo applications";
        previous = MacRoot::current();
        // Every engine below reads the demo root through MacRoot::current(), so the previous root
        // is saved and restored in TearDown.
        MacRoot::setCurrent(MacRoot(mac->path()));
        tools.emplace();  // its tools are our stand-ins reading its data
    }
    void TearDown() override {
        tools.reset();
        // When SetUp skipped, previous was never saved, so the root is left alone and no default
        // MacRoot is installed.
        if (built) MacRoot::setCurrent(previous);
    }
    std::optional<testing::BundleToolsFolder> tools;

    static std::string app(const std::string& relative) { return mac->path() + "/Applications/" + relative; }

    // Reads the language folders with "it" as the preferred language and keys them by path
    // relative to the bundle. application.size() + 1 also drops the separator. Any unreadable path
    // fails the calling test.
    static std::map<std::string, ApplicationLanguageResource> languages(const std::string& application) {
        const auto report = ApplicationLanguageResources::read(application, {"it"}, 256, 100000);
        EXPECT_TRUE(report.unreadablePaths.empty()) << application;
        std::map<std::string, ApplicationLanguageResource> byPath;
        for (const auto& resource : report.resources) {
            byPath[resource.url.substr(application.size() + 1)] = resource;
        }
        return byPath;
    }

    static inline testing::TempDir* mac = nullptr;
    static inline bool built = false;
    MacRoot previous;
};

// Both the root Applications folder, including its Utilities subfolder, and the home Applications
// folder are searched. One bundle sits inside a .localized folder there.
TEST_F(DemoMacApplicationsTests, DiscoveryFindsTheValidBundles) {
    const auto result = ApplicationDiscovery::applicationBundleURLs(true, ApplicationDiscovery::Environment::current());
    const std::string home = MacRoot::current().home();
    std::vector<std::string> expected{app("Atelier Note.app"),
                                      app("Filo Sync.app"),
                                      app("Firefox.app"),
                                      app("Google Chrome.app"),
                                      app("Harbor Mail.app"),
                                      app("Lumen Editor.app"),
                                      app("Mappa Stellare.app"),
                                      app("Pixel Forge.app"),
                                      app("Quick Unzip.app"),
                                      app("Safari.app"),
                                      app("Studio Meter.app"),
                                      app("Tally.app"),
                                      app("Utilities/Disk Gauge.app"),
                                      app("Vetrina.app"),
                                      app("Zen.app"),
                                      home + "/Applications/Chrome Apps.localized/Docs.app",
                                      home + "/Applications/Lumen Editor Beta.app"};
    // Sorting only the expected list means the discovery result itself must already come back
    // sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(result.applicationURLs, expected);
    EXPECT_FALSE(result.partialApplicationInventory);
}

// Base and the preferred it are protected, and Base is not optional. A framework's development
// region is protected inside that framework.
TEST_F(DemoMacApplicationsTests, LanguageFoldersAndTheirProtection) {
    const auto lumen = languages(app("Lumen Editor.app"));
    const std::string kit = "Contents/Frameworks/LumenKit.framework/Versions/A/Resources/";
    struct Expected {
        std::string folder;
        bool isOptional;
        bool isProtected;
    };
    const Expected lumenExpected[] = {
        {"Contents/Resources/Base.lproj", false, true},
        {"Contents/Resources/it.lproj", true, true},
        {"Contents/Resources/fr.lproj", true, true},  // the editor's own AppleLanguages
        {"Contents/Resources/de.lproj", true, false},
        {"Contents/Resources/es.lproj", true, false},
        {kit + "de.lproj", true, true},  // the framework's development region
        {kit + "ja.lproj", true, false},
    };
    for (const auto& e : lumenExpected) {
        ASSERT_TRUE(lumen.count(e.folder)) << e.folder;
        EXPECT_EQ(lumen.at(e.folder).isOptional, e.isOptional) << e.folder;
        EXPECT_EQ(lumen.at(e.folder).isProtectedLanguage, e.isProtected) << e.folder;
    }
    // Folders with legacy language names are protected or required the same way as code-named
    // ones.
    const auto harbor = languages(app("Harbor Mail.app"));
    EXPECT_TRUE(harbor.at("Contents/Resources/English.lproj").isProtectedLanguage);
    EXPECT_FALSE(harbor.at("Contents/Resources/French.lproj").isOptional);
    EXPECT_TRUE(harbor.at("Contents/Resources/German.lproj").isOptional);
    EXPECT_FALSE(harbor.at("Contents/Resources/German.lproj").isProtectedLanguage);
    // Pixel Forge has no optional language folder at all.
    for (const auto& [folder, resource] : languages(app("Pixel Forge.app"))) EXPECT_FALSE(resource.isOptional) << folder;
}

TEST_F(DemoMacApplicationsTests, RemovingAnOptionalLanguageKeepsTheSignatureValid) {
    const std::string application = app("Utilities/Disk Gauge.app");
    std::vector<ApplicationLanguageResource> selected;
    for (const auto& resource : ApplicationLanguageResources::read(application, {"it"}, 256, 100000).resources) {
        // Only optional, unprotected folders are chosen, as a user would be allowed to remove
        // them.
        if (resource.isOptional && !resource.isProtectedLanguage) selected.push_back(resource);
    }
    ASSERT_EQ(selected.size(), 3u);  // de, es, fr
    const std::string trash = MacRoot::current().homePath(".Trash");
    fs::create_directories(trash);
    ApplicationLanguageRemoval::Operations operations;
    operations.isRunning = ApplicationLanguageRemoval::runningCheck();
    operations.verifySignature = ApplicationLanguageRemoval::codesignVerifier(defaultCommandRunner());
    // Trashing moves each folder into the home .Trash under its own name. Restoring renames it
    // back. The three folder names differ, so nothing is overwritten.
    operations.trashResource = [&](const std::string& folder) {
        const std::string target = trash + "/" + fs::path(folder).filename().string();
        fs::rename(folder, target);
        return target;
    };
    operations.restoreResource = [](const std::string& from, const std::string& to) { fs::rename(from, to); };
    operations.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
    // The bundle must verify before removal, so the check after it shows the removal kept the
    // signature valid.
    ASSERT_TRUE(operations.verifySignature(application));

    const auto result = ApplicationLanguageRemoval::perform(selected, operations);
    EXPECT_EQ(result.movedToTrash, 3);
    EXPECT_TRUE(operations.verifySignature(application));
    EXPECT_TRUE(fs::exists(application + "/Contents/Resources/it.lproj"));

    // A required file gone: the stand-in codesign refuses the application.
    fs::remove(application + "/Contents/Resources/AppIcon.icns");
    EXPECT_FALSE(operations.verifySignature(application));
}

TEST_F(DemoMacApplicationsTests, InstallersOfEveryKind) {
    const std::string home = MacRoot::current().home();
    const auto rows = InstallerInventory::scanInstallers(home, InstallerInventory::Environment::current());
    std::map<std::string, CleanupItem> byPath;
    // Rows are keyed by path relative to home, so the table below stays independent of the
    // temporary root.
    for (const auto& row : rows) byPath[row.path.substr(home.size() + 1)] = row;
    const std::string images = "Library/Android/sdk/system-images/android-34/google_apis/arm64-v8a/";
    struct Expected {
        std::string path;
        InstallerAvailability availability;
    };
    const Expected expected[] = {
        {"Downloads/LumenEditor-4.2.1.dmg", InstallerAvailability::local},
        {"Downloads/HarborMail-12.0.pkg", InstallerAvailability::local},
        {"Downloads/Printer Driver.pkg", InstallerAvailability::local},
        {"Downloads/Office Suite.mpkg", InstallerAvailability::local},
        {"Downloads/Xcode_16_beta.xip", InstallerAvailability::sparseLocal},
        {"Desktop/Setup.DMG", InstallerAvailability::local},
        {images + "system.img", InstallerAvailability::sparseLocal},
        {images + "userdata.img", InstallerAvailability::sparseLocal},
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(byPath.count(e.path)) << e.path;
        // The availabilities are compared as strings so that a failure prints readable names.
        EXPECT_EQ(toString(byPath.at(e.path).installerMetadata->availability), toString(e.availability)) << e.path;
        EXPECT_TRUE(byPath.at(e.path).isRemovable) << e.path;
    }
    // A truncated package, a cache image and a virtual device's user data are not listed as
    // installers.
    EXPECT_FALSE(byPath.count("Downloads/Truncated.pkg"));
    EXPECT_FALSE(byPath.count(images + "cache.img"));
    EXPECT_FALSE(byPath.count(".android/avd/Pixel_8.avd/userdata.img"));
    // The first row must be this image, so the rows come back in a fixed order.
    EXPECT_EQ(rows.front().path, home + "/Downloads/LumenEditor-4.2.1.dmg");
}

TEST_F(DemoMacApplicationsTests, LumenEditorWithItsLibraryDataAndLocalizedNames) {
    DiskScanner scanner;
    const auto items = scanner.scanApplications();
    EXPECT_FALSE(scanner.partialApplicationInventory());
    ASSERT_EQ(items.size(), 17u);  // five of them the integrity check's signature cases, four the browsers
    const std::string library = MacRoot::current().homePath("Library/");
    const ApplicationItem* lumen = namedApplication(items, "Lumen Editor");
    ASSERT_NE(lumen, nullptr);
    EXPECT_EQ(lumen->version, "4.2.1");
    // More than 1 << 20 bytes, that is 1 MiB, for the bundle alone.
    EXPECT_GT(lumen->size, 1 << 20);  // its universal executable and framework at least
    std::map<std::string, ApplicationItem::Storage::Association> components;
    for (const auto& component : lumen->storage->components) {
        // Keys are relative to the home Library folder. Each component must have known bytes,
        // since the footprint below sums them.
        components[component.path.substr(library.size())] = component.association;
        EXPECT_TRUE(component.knownBytes) << component.path;
    }
    using Association = ApplicationItem::Storage::Association;
    const std::map<std::string, Association> expected{
        {"Application Support/Lumen Editor", Association::candidate},
        {"Application Support/com.lumenapps.editor", Association::confirmed},
        {"Caches/com.lumenapps.editor", Association::confirmed},
        {"Containers/com.lumenapps.editor", Association::confirmed},
        {"Cookies/com.lumenapps.editor.binarycookies", Association::confirmed},
        {"HTTPStorages/com.lumenapps.editor", Association::confirmed},
        {"Logs/com.lumenapps.editor", Association::confirmed},
        {"Preferences/com.lumenapps.editor.plist", Association::confirmed},
        {"Saved Application State/com.lumenapps.editor.savedState", Association::confirmed},
        {"WebKit/com.lumenapps.editor", Association::confirmed},
    };
    EXPECT_EQ(components, expected);
    // The footprint exceeds the bundle's bytes, so the Library data is counted on top of the
    // bundle.
    EXPECT_GT(lumen->storage->knownFootprintBytes(), *lumen->storage->bundleBytes);
    EXPECT_EQ(items.front().path, lumen->path);  // the largest footprint
    // Names from the bundles' InfoPlist.strings in the application's language (Italian here).
    EXPECT_NE(namedApplication(items, "Indicatore Disco"), nullptr);
    EXPECT_NE(namedApplication(items, "Harbor Mail"), nullptr);

    // Sixteen of the seventeen applications count as installations. The first family is keyed by
    // Lumen's bundle identifier.
    const auto snapshot = ApplicationInventoryReview::snapshot(ApplicationInventoryReview::Scope::userApplications, items,
                                                               MacRoot::current().home());
    EXPECT_EQ(snapshot.installationCount, 16);  // the Chrome web-application shim is left out
    EXPECT_EQ(snapshot.families.front().id, "bundle:com.lumenapps.editor");
}

TEST_F(DemoMacApplicationsTests, LeftoversOfLumenEditorAndOrphansOfRemovedApplications) {
    DiskScanner scanner;
    const auto items = scanner.scanApplications();
    const ApplicationItem* lumen = namedApplication(items, "Lumen Editor");
    ASSERT_NE(lumen, nullptr);
    // Leftovers go beyond the storage components above. The ShipIt cache and the launch agent are
    // also listed, each with its kind. Every folder must have been read and every size measured
    // completely.
    const auto leftovers = scanner.scanResiduals(*lumen);
    EXPECT_EQ(leftovers.unreadFolders, std::vector<UnreadStartupFolder>{});
    const std::string library = MacRoot::current().homePath("Library/");
    std::map<std::string, AppResidualKind> found;
    for (const auto& residual : leftovers.items) {
        found[residual.path.substr(library.size())] = residual.kind;
        EXPECT_EQ(residual.measurementState, DiskMeasurementState::complete) << residual.path;
    }
    for (const auto& [path, kind] : std::map<std::string, AppResidualKind>{
             {"Application Support/com.lumenapps.editor", AppResidualKind::applicationSupport},
             {"Application Support/Lumen Editor", AppResidualKind::applicationSupport},
             {"Caches/com.lumenapps.editor", AppResidualKind::cache},
             {"Caches/com.lumenapps.editor.ShipIt", AppResidualKind::cache},
             {"Preferences/com.lumenapps.editor.plist", AppResidualKind::preferences},
             {"Logs/com.lumenapps.editor", AppResidualKind::logs},
             {"Saved Application State/com.lumenapps.editor.savedState", AppResidualKind::savedState},
             {"HTTPStorages/com.lumenapps.editor", AppResidualKind::httpStorage},
             {"WebKit/com.lumenapps.editor", AppResidualKind::webKit},
             {"Cookies/com.lumenapps.editor.binarycookies", AppResidualKind::cookies},
             {"Containers/com.lumenapps.editor", AppResidualKind::container},
             {"LaunchAgents/com.lumenapps.editor.helper.plist", AppResidualKind::launchAgent},
         }) {
        ASSERT_TRUE(found.count(path)) << path;
        EXPECT_EQ(found.at(path), kind) << path;
    }

    const ApplicationItem* harbor = namedApplication(items, "Harbor Mail");
    ASSERT_NE(harbor, nullptr);
    std::vector<std::string> harborLeftovers;
    for (const auto& residual : scanner.scanResiduals(*harbor).items) {
        harborLeftovers.push_back(residual.path.substr(library.size()));
    }
    // Only Harbor's Mail folder belongs to it; the Calendar folder beside it must not be claimed.
    EXPECT_NE(std::find(harborLeftovers.begin(), harborLeftovers.end(), "Application Support/Harbor/Mail"),
              harborLeftovers.end());
    EXPECT_EQ(std::find(harborLeftovers.begin(), harborLeftovers.end(), "Application Support/Harbor/Calendar"),
              harborLeftovers.end());

    // Corvane's own cache and settings, as it writes them while it runs on this Mac: Corvane is
    // installed, though not among the Mac's applications.
    fs::create_directories(library + "Caches/io.corvane.app/Brand");
    // The files are not empty, so if they were listed as orphans, the size check below would still
    // pass and only the name check would catch them.
    testing::writeFileChecked(library + "Caches/io.corvane.app/Brand/mark.png", std::string(8192, 'p'));
    testing::writeFileChecked(library + "Preferences/io.corvane.app.json", "{}");
    std::set<std::string> orphans;
    // The scan is given the installed items, so their data is excluded. The demo's Library must
    // read whole, with no unread places.
    const ToolItemsReading orphanReading = scanner.scanOrphanResiduals(items);
    EXPECT_EQ(orphanReading.unreadPlaces, std::vector<UnreadStartupFolder>{}) << "the demo's Library reads whole";
    for (const auto& orphan : orphanReading.items) {
        orphans.insert(orphan.path.substr(library.size()));
        EXPECT_GT(orphan.size, 0) << orphan.path;
        EXPECT_EQ(orphan.kind, ToolKind::orphanResiduals);
    }
    // These belong to applications that are no longer installed, named by identifier or by folder,
    // and must be found.
    for (const std::string path : {"Preferences/com.example.OldEditor.plist", "Caches/com.example.OldEditor",
                                   "Application Support/com.example.OldEditor",
                                   "Saved Application State/com.example.OldEditor.savedState",
                                   "Preferences/io.brightnote.app.plist", "WebKit/io.brightnote.app",
                                   "Logs/net.sketchpad.Sketchpad"}) {
        EXPECT_TRUE(orphans.count(path)) << path;
    }
    // No orphan may belong to the installed Lumen Editor, to the platform's own identifiers, or to
    // Corvane itself, although Corvane is not among items.
    for (const auto& orphan : orphans) {
        EXPECT_EQ(orphan.find("lumenapps"), std::string::npos) << orphan;
        EXPECT_EQ(orphan.find("com.apple"), std::string::npos) << orphan;
        EXPECT_EQ(orphan.find("io.corvane.app"), std::string::npos) << orphan;
    }
}

TEST_F(DemoMacApplicationsTests, UpdatesFromTheLoopbackFeedsAndTheStoreLookup) {
    const DemoFeedServer server(mac->path());
    ASSERT_FALSE(server.base().empty()) << "feed_server.py did not start";
    DiskScanner::Dependencies dependencies;
    // The demo's feeds name port 8730; this test's server listens elsewhere. Other hosts are
    // answered as an offline machine would, so the test never leaves the loopback host.
    const std::string base = server.base();
    // Requests go through the demo server's fetch, and the store base is the same server, so feeds
    // and lookups share one loopback process.
    dependencies.applicationUpdateFetch = server.fetch();
    dependencies.storeLookupBaseURL = [base]() -> std::optional<std::string> { return base; };
    DiskScanner scanner(std::move(dependencies));
    const auto result = scanner.scanApplicationUpdates(scanner.scanApplications());

    // Lumen Editor, Harbor Mail, Studio Meter and Disk Gauge by their feeds (the beta's feed is an
    // unexpanded build setting), Pixel Forge and Mappa Stellare (a store receipt) by the store.
    EXPECT_EQ(result.totalSources, 6);
    // Two of the six sources gave no usable answer, yet they are still counted.
    EXPECT_EQ(result.reachableSources, 4);
    ASSERT_EQ(result.updates.size(), 2u);
    EXPECT_EQ(result.updates[0].appName, "Lumen Editor");
    EXPECT_EQ(result.updates[0].currentVersion, "4.2.1");
    EXPECT_EQ(result.updates[0].latestVersion, "4.3.0");
    // The feed URL stays as the application names it, port 8730, though the request was answered
    // by this test's server.
    EXPECT_EQ(result.updates[0].feedURL, "http://127.0.0.1:8730/lumen/appcast.xml");
    EXPECT_EQ(result.updates[0].downloadURL, "https://downloads.lumenapps.example/LumenEditor-4.3.0.dmg");
    EXPECT_EQ(result.updates[1].appName, "Pixel Forge");
    EXPECT_EQ(result.updates[1].latestVersion, "1.0");
    // For a store source, the lookup address built from the base takes the place of a feed URL.
    EXPECT_EQ(result.updates[1].feedURL, base + "/lookup?bundleId=io.pixelforge.app&country=IT");
    EXPECT_EQ(result.updates[1].downloadURL, "https://apps.example/it/app/pixel-forge/id1234567890");
}

}  // namespace demoMacApplicationsTests
}  // namespace
}  // namespace corvane
