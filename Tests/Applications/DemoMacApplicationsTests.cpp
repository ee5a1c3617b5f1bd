// The application engines end to end on the demo Mac's applications, languages and installers,
// with its stand-in mdfind and codesign.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Corvane/Applications/ApplicationDiscovery.h"
#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationLanguageRemoval.h"
#include "Corvane/Applications/ApplicationLanguageResources.h"
#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Platform/MacRoot.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace demoMacApplicationsTests {

namespace fs = std::filesystem;

class DemoMacApplicationsTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mac = new testing::TempDir("corvane-demo-apps");
        // The whole demo Mac, small; the applications live at its root.
        testing::DemoMacOptions options;
        options.scale = 0.05;
        built = testing::makeDemoMac(mac->path(), options).status == 0;
    }
    static void TearDownTestSuite() {
        delete mac;
        mac = nullptr;
    }

    void SetUp() override {
        if (!built) GTEST_SKIP() << "python3 could not build the demo applications";
        previous = MacRoot::current();
        MacRoot::setCurrent(MacRoot(mac->path()));
    }
    void TearDown() override {
        if (built) MacRoot::setCurrent(previous);
    }

    static std::string app(const std::string& relative) { return mac->path() + "/Applications/" + relative; }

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

TEST_F(DemoMacApplicationsTests, DiscoveryFindsTheValidBundles) {
    const auto result = ApplicationDiscovery::applicationBundleURLs(true, ApplicationDiscovery::Environment::current());
    const std::string home = MacRoot::current().home();
    std::vector<std::string> expected{app("Harbor Mail.app"),
                                      app("Lumen Editor.app"),
                                      app("Pixel Forge.app"),
                                      app("Studio Meter.app"),
                                      app("Tally.app"),
                                      app("Utilities/Disk Gauge.app"),
                                      home + "/Applications/Chrome Apps.localized/Docs.app",
                                      home + "/Applications/Lumen Editor Beta.app"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(result.applicationURLs, expected);
    EXPECT_FALSE(result.partialApplicationInventory);
}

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
    const auto harbor = languages(app("Harbor Mail.app"));
    EXPECT_TRUE(harbor.at("Contents/Resources/English.lproj").isProtectedLanguage);
    EXPECT_FALSE(harbor.at("Contents/Resources/French.lproj").isOptional);
    EXPECT_TRUE(harbor.at("Contents/Resources/German.lproj").isOptional);
    EXPECT_FALSE(harbor.at("Contents/Resources/German.lproj").isProtectedLanguage);
    for (const auto& [folder, resource] : languages(app("Pixel Forge.app"))) EXPECT_FALSE(resource.isOptional) << folder;
}

TEST_F(DemoMacApplicationsTests, RemovingAnOptionalLanguageKeepsTheSignatureValid) {
    const std::string application = app("Utilities/Disk Gauge.app");
    std::vector<ApplicationLanguageResource> selected;
    for (const auto& resource : ApplicationLanguageResources::read(application, {"it"}, 256, 100000).resources) {
        if (resource.isOptional && !resource.isProtectedLanguage) selected.push_back(resource);
    }
    ASSERT_EQ(selected.size(), 3u);  // de, es, fr
    const std::string trash = MacRoot::current().homePath(".Trash");
    fs::create_directories(trash);
    ApplicationLanguageRemoval::Operations operations;
    operations.isRunning = ApplicationLanguageRemoval::runningCheck();
    operations.verifySignature = ApplicationLanguageRemoval::codesignVerifier(defaultCommandRunner());
    operations.trashResource = [&](const std::string& folder) {
        const std::string target = trash + "/" + fs::path(folder).filename().string();
        fs::rename(folder, target);
        return target;
    };
    operations.restoreResource = [](const std::string& from, const std::string& to) { fs::rename(from, to); };
    operations.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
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
        EXPECT_EQ(toString(byPath.at(e.path).installerMetadata->availability), toString(e.availability)) << e.path;
        EXPECT_TRUE(byPath.at(e.path).isRemovable) << e.path;
    }
    EXPECT_FALSE(byPath.count("Downloads/Truncated.pkg"));
    EXPECT_FALSE(byPath.count(images + "cache.img"));
    EXPECT_FALSE(byPath.count(".android/avd/Pixel_8.avd/userdata.img"));
    EXPECT_EQ(rows.front().path, home + "/Downloads/LumenEditor-4.2.1.dmg");
}

}  // namespace demoMacApplicationsTests
}  // namespace
}  // namespace corvane
