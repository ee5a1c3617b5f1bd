/*
 * Checks how the app bundle helper finds a bundle's Contents folder from an executable path,
 * derives its other paths and reads its Info.plist. AppBundle keeps process-wide state: a
 * contents-path override, a resource-bundle override, a fixture dictionary and a per-path cache of
 * the parsed Info.plist. The fixture therefore resets all of this after each test, and each test
 * that writes files points the override at folders of its own. Info values keep their
 * property-list types, and an unreadable file gives no value rather than an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/PropertyList.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appBundleTests {

namespace fs = std::filesystem;

class AppBundleTests : public ::testing::Test {
protected:
    // Clears the overrides first and the cache last, so the next test reads from its own paths and
    // never sees a dictionary cached here.
    void TearDown() override {
        AppBundle::setContentsPathOverride("");
        AppBundle::setResourceBundlePathOverride("");
        AppBundle::setInfoDictionaryOverride(std::nullopt);
        AppBundle::clearInfoCache();
    }
};

TEST_F(AppBundleTests, FindsContentsFromAnExecutablePath) {
    struct Case {
        std::string executable;
        std::optional<std::string> contents;
    };
    // Only executables directly in Contents/MacOS or in Contents/Library/HelperTools count. The
    // folder must be named exactly Contents and must have a parent, and relative or empty paths
    // give nothing.
    const Case cases[] = {
        {"/opt/Corvane.app/Contents/MacOS/Corvane", "/opt/Corvane.app/Contents"},
        {"/opt/Corvane.app/Contents/MacOS/CorvaneCloudWorker", "/opt/Corvane.app/Contents"},
        {"/opt/Corvane.app/Contents/Library/HelperTools/CorvanePrivilegedHelper", "/opt/Corvane.app/Contents"},
        {"/opt/Corvane.app/Contents/Library/CorvanePrivilegedHelper", std::nullopt},
        {"/Contents/MacOS/Corvane", std::nullopt},  // "/Contents" has no folder holding it
        {"/x/Contents/MacOS/Corvane", "/x/Contents"},
        {"/opt/Corvane.app/Contents/Resources/Corvane", std::nullopt},
        {"/opt/Corvane.app/XContents/MacOS/Corvane", std::nullopt},
        {"/usr/bin/Corvane", std::nullopt},
        {"Contents/MacOS/Corvane", std::nullopt},  // relative: not what /proc/self/exe gives
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AppBundle::contentsPathForExecutable(c.executable), c.contents) << c.executable;
}

// The build lays out Corvane.app as on a Mac, and each of its three programs finds the same
// Contents folder with the Info.plist, the resource bundle and the launch daemon folder.
TEST_F(AppBundleTests, EveryProgramOfTheBuildFindsItsBundle) {
    // CORVANE_APP_CONTENTS comes from the build. realPath resolves it and each program path, so
    // the comparison is between canonical paths.
    const std::optional<std::string> contents = PathUtilities::realPath(CORVANE_APP_CONTENTS);
    ASSERT_TRUE(contents.has_value()) << CORVANE_APP_CONTENTS;
    for (const char* program :
         {"MacOS/Corvane", "Library/HelperTools/CorvanePrivilegedHelper", "MacOS/CorvaneCloudWorker"}) {
        const std::optional<std::string> executable = PathUtilities::realPath(*contents + "/" + program);
        ASSERT_TRUE(executable.has_value()) << program;
        EXPECT_EQ(AppBundle::contentsPathForExecutable(*executable), contents) << program;
    }

    // With the override set, the other paths are derived from it and can be checked as fixed
    // suffixes of contents.
    AppBundle::setContentsPathOverride(*contents);
    EXPECT_EQ(AppBundle::executablesPath(), *contents + "/MacOS");
    EXPECT_EQ(AppBundle::resourceBundlePath(), *contents + "/Resources/Corvane_Corvane.bundle");
    EXPECT_TRUE(fs::is_regular_file(AppBundle::resourceBundlePath() + "/it.lproj/Localizable.strings"));
    ASSERT_TRUE(AppBundle::launchDaemonsPath().has_value());
    EXPECT_TRUE(fs::is_directory(*AppBundle::launchDaemonsPath()));
    // The launch daemon folder must exist and must hold the helper's property list.
    EXPECT_TRUE(fs::is_regular_file(*AppBundle::launchDaemonsPath() + "/io.corvane.PrivilegedHelper.plist"));
    EXPECT_EQ(AppBundle::infoPlistPath(), *contents + "/Info.plist");
    // The built Info.plist names the main executable, the bundle identifier and the package type
    // APPL.
    EXPECT_EQ(AppBundle::infoString("CFBundleExecutable"), "Corvane");
    EXPECT_EQ(AppBundle::infoString("CFBundleIdentifier"), "io.corvane.app");
    EXPECT_EQ(AppBundle::infoString("CFBundlePackageType"), "APPL");
}

TEST_F(AppBundleTests, TestProgramsUseTheSourceResources) {
    // A test program is no bundle: no Info.plist, resources from the source tree.
    EXPECT_FALSE(AppBundle::contentsPath().has_value());
    EXPECT_FALSE(AppBundle::infoPlistPath().has_value());
    EXPECT_FALSE(AppBundle::infoDictionary().has_value());
    EXPECT_TRUE(fs::is_directory(AppBundle::resourceBundlePath() + "/it.lproj")) << AppBundle::resourceBundlePath();
}

TEST_F(AppBundleTests, ReadsInfoValuesByType) {
    testing::TempDir dir{"corvane-bundle"};
    const PlistValue info = PlistValue::Dictionary{
        {"CFBundleIdentifier", "io.example.fixture"},
        {"CorvaneSandbox", true},
        {"CorvaneTextFlag", "true"},
        {"CFBundleLocalizations", PlistValue::Array{"it", "en"}},
        {"Count", 3},
    };
    // Writes the same dictionary once as XML and once as binary, each into its own bundle folder,
    // because the cache is keyed by path and a shared folder would return the first read.
    for (const bool binary : {false, true}) {
        const std::string contents = dir.makeDirectory(binary ? "Binary.app/Contents" : "Xml.app/Contents");
        ASSERT_TRUE(PropertyList::writeFile(contents + "/Info.plist", info, binary));
        AppBundle::setContentsPathOverride(contents);

        // The parsed dictionary must equal the written one, which holds a Boolean, a text, an
        // array and an integer.
        EXPECT_EQ(AppBundle::infoDictionary(), info) << binary;
        EXPECT_EQ(AppBundle::infoString("CFBundleIdentifier"), "io.example.fixture");
        // Values keep their type: a boolean is no string and a text is no boolean.
        ASSERT_TRUE(AppBundle::infoValue("CorvaneSandbox").has_value());
        EXPECT_NE(AppBundle::infoValue("CorvaneSandbox")->boolean(), nullptr);
        EXPECT_FALSE(AppBundle::infoString("CorvaneSandbox").has_value());
        EXPECT_EQ(AppBundle::infoValue("CorvaneTextFlag")->boolean(), nullptr);
        EXPECT_EQ(AppBundle::infoValue("CFBundleLocalizations"), PlistValue(PlistValue::Array{"it", "en"}));
        EXPECT_FALSE(AppBundle::infoValue("Missing").has_value());
        // An integer is no string either.
        EXPECT_FALSE(AppBundle::infoString("Count").has_value());
    }
}

TEST_F(AppBundleTests, UnreadableOrOddInfoPlistsGiveNothing) {
    testing::TempDir dir{"corvane-bundle"};
    struct Case {
        std::string name;
        std::optional<std::string> bytes;  // nullopt: no file at all
    };
    // Each case gets its own folder so no dictionary cached by an earlier case can answer. A
    // missing file, unparsable or empty bytes, and a top level that is no dictionary all give
    // nothing.
    const Case cases[] = {
        {"Missing", std::nullopt},
        {"Garbage", "not a property list"},
        {"Empty", ""},
        {"ArrayTop", PropertyList::toXML(PlistValue::Array{"a"})},
        {"StringTop", PropertyList::toXML(PlistValue("text"))},
    };
    for (const auto& c : cases) {
        const std::string contents = dir.makeDirectory(c.name + ".app/Contents");
        // Only cases with bytes get a file; "Missing" keeps an empty Contents folder.
        if (c.bytes) dir.writeFile(c.name + ".app/Contents/Info.plist", *c.bytes);
        AppBundle::setContentsPathOverride(contents);
        EXPECT_FALSE(AppBundle::infoDictionary().has_value()) << c.name;
        EXPECT_FALSE(AppBundle::infoValue("CFBundleIdentifier").has_value()) << c.name;
        EXPECT_FALSE(AppBundle::infoString("CFBundleIdentifier").has_value()) << c.name;
    }
}

TEST_F(AppBundleTests, CachesPerPathAndHonoursTheOverride) {
    testing::TempDir dir{"corvane-bundle"};
    const std::string first = dir.makeDirectory("First.app/Contents");
    const std::string second = dir.makeDirectory("Second.app/Contents");
    ASSERT_TRUE(PropertyList::writeFile(first + "/Info.plist", PlistValue::Dictionary{{"Name", "first"}}));
    ASSERT_TRUE(PropertyList::writeFile(second + "/Info.plist", PlistValue::Dictionary{{"Name", "second"}}));

    AppBundle::setContentsPathOverride(first);
    EXPECT_EQ(AppBundle::infoString("Name"), "first");
    // Read once: rewriting the file does not change what the running program sees …
    ASSERT_TRUE(PropertyList::writeFile(first + "/Info.plist", PlistValue::Dictionary{{"Name", "changed"}}));
    EXPECT_EQ(AppBundle::infoString("Name"), "first");
    // … but another bundle path is its own entry.
    AppBundle::setContentsPathOverride(second);
    EXPECT_EQ(AppBundle::infoString("Name"), "second");
    AppBundle::setContentsPathOverride(first);
    // Clearing the cache makes the next read go to disk, where it finds the rewritten value.
    AppBundle::clearInfoCache();
    EXPECT_EQ(AppBundle::infoString("Name"), "changed");

    // A fixture dictionary wins over any file, and clearing it brings the file back.
    AppBundle::setInfoDictionaryOverride(PlistValue::Dictionary{{"Name", "fixture"}});
    EXPECT_EQ(AppBundle::infoString("Name"), "fixture");
    AppBundle::setInfoDictionaryOverride(std::nullopt);
    EXPECT_EQ(AppBundle::infoString("Name"), "changed");
}

}  // namespace appBundleTests
}  // namespace
}  // namespace corvane
