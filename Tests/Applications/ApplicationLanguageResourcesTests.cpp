/*
 * Tests how ApplicationLanguageResources finds the .lproj language folders of an application
 * bundle, and of frameworks sealed inside it, and reports each folder's canonical identifier,
 * whether it is protected and whether its seal makes it optional. Each test builds a bundle in a
 * temporary directory through the fixture's app helper, then writes seals, plists or links and
 * calls read through readApp. readApp's defaults supply the preferred languages, seal and entry
 * limits, stop token and AppleLanguages lookup, so each test passes only what it varies. A few
 * tests swap the current MacRoot or overlay file flags, and the MacRoot test puts the previous
 * root back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationLanguageResources.h"
#include "Corvane/Platform/MacRoot.h"
#include "Support/FlagOverlay.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace applicationLanguageResourcesTests {

using testing::ApplicationBundleLayout;
using testing::FlagOverlay;
using testing::makeApplicationBundle;
using testing::sealedCode;
using testing::sealedFile;
using testing::TempDir;
using Report = ApplicationLanguageResources::Report;

// A lookup that answers "no AppleLanguages" for every bundle identifier, so by default no
// per-application language list takes part in deciding protection.
const ApplicationLanguageResources::AppleLanguagesLookup noAppleLanguages = [](const std::string&) {
    return std::optional<std::vector<std::string>>();
};

// Every argument is forwarded in order. The defaults are preferred language "it", at most 256
// seals, at most 100000 entries, no stop request and no AppleLanguages, all far above what any
// fixture bundle here holds.
Report readApp(const std::string& app, std::vector<std::string> preferred = {"it"}, int seals = 256,
               int entries = 100000, std::stop_token stop = {},
               const ApplicationLanguageResources::AppleLanguagesLookup& lookup = noAppleLanguages) {
    return ApplicationLanguageResources::read(app, preferred, seals, entries, stop, lookup);
}

// Keys each resource by the last component of its url, so ".../Contents/Resources/fr.lproj"
// becomes "fr.lproj". Folders with the same name in different bundles would collide, with the
// later one winning, so the nested-framework tests key by the full url instead.
std::map<std::string, const ApplicationLanguageResource*> byFolderName(const Report& report) {
    std::map<std::string, const ApplicationLanguageResource*> result;
    for (const auto& resource : report.resources) result[resource.url.substr(resource.url.rfind('/') + 1)] = &resource;
    return result;
}

// The application's seal entries: every language file, optional where listed.
PlistValue::Dictionary languageEntries(const std::vector<std::string>& languages, const std::set<std::string>& optional) {
    PlistValue::Dictionary entries;
    for (const auto& language : languages) {
        entries["Resources/" + language + ".lproj/Localizable.strings"] = sealedFile(optional.count(language) != 0);
    }
    return entries;
}

// Each test gets a fresh temporary directory. app() builds a sealed bundle there and returns its
// path, which is the path read() is then given.
class LanguageResourcesTests : public ::testing::Test {
protected:
    TempDir dir{"corvane-languages"};

    // A nullopt region leaves layout.developmentRegion unset. The name lets one test place a
    // second bundle beside the first.
    std::string app(const std::vector<std::string>& languages, const std::set<std::string>& optional,
                    std::optional<std::string> region = std::nullopt, const std::string& name = "Editor.app") {
        ApplicationBundleLayout layout;
        layout.languages = languages;
        layout.optionalLanguages = optional;
        layout.developmentRegion = std::move(region);
        return makeApplicationBundle(dir / name, layout);
    }
};

// Every language is listed as optional, so every reported folder has isOptional set and only
// naming decides identifiers and protection. The preferred "pt-BR" and "ja_JP" protect all
// Portuguese and Japanese folders: pt, pt_PT, pt-BR, ja and Japanese. Base, base, en and English
// are protected as well, while German, fr, es_419 and zh_Hans are not.
TEST_F(LanguageResourcesTests, ProtectedAndOptionalLanguages) {
    // Mixes legacy English names, lower- and upper-case Base, underscore and hyphen region forms,
    // a numeric region, a script and two gender variants.
    const std::vector<std::string> languages{"Base", "base", "en", "English", "German", "fr", "pt", "pt_PT", "pt-BR",
                                             "ja", "Japanese", "es_419", "fr-feminine", "de_neuter", "zh_Hans"};
    const auto path = app(languages, {languages.begin(), languages.end()});
    const auto report = readApp(path, {"pt-BR", "ja_JP"});
    EXPECT_TRUE(report.unreadablePaths.empty());
    EXPECT_FALSE(report.wasCancelled);

    struct Expected {
        std::string folder;
        std::string identifier;
        bool isProtected;
    };
    // Legacy names map to codes ("German" to "de"), "Base" is lower-cased, and underscores become
    // hyphens ("pt_PT" to "pt-PT"). There are 13 rows for the 15 folders built.
    const Expected expected[] = {
        {"Base.lproj", "base", true},        {"base.lproj", "base", true},       {"en.lproj", "en", true},
        {"English.lproj", "en", true},       {"German.lproj", "de", false},      {"fr.lproj", "fr", false},
        {"pt.lproj", "pt", true},            {"pt_PT.lproj", "pt-PT", true},     {"pt-BR.lproj", "pt-BR", true},
        {"ja.lproj", "ja", true},            {"Japanese.lproj", "ja", true},     {"es_419.lproj", "es-419", false},
        {"zh_Hans.lproj", "zh-Hans", false},
    };
    const auto found = byFolderName(report);
    EXPECT_EQ(found.size(), std::size(expected));  // gender variants are not reported
    for (const auto& e : expected) {
        SCOPED_TRACE(e.folder);
        ASSERT_TRUE(found.count(e.folder));
        const auto& resource = *found.at(e.folder);
        EXPECT_EQ(resource.languageIdentifier, e.identifier);
        EXPECT_EQ(resource.isProtectedLanguage, e.isProtected);
        EXPECT_TRUE(resource.isOptional);
        EXPECT_EQ(resource.applicationURL, path);
        EXPECT_EQ(resource.applicationName, "Editor");
        EXPECT_EQ(resource.url, path + "/Contents/Resources/" + e.folder);
    }
    // Strictly ascending urls prove both that resources come back sorted by url and that no folder
    // appears twice.
    for (std::size_t i = 1; i < report.resources.size(); ++i) {
        EXPECT_LT(report.resources[i - 1].url, report.resources[i].url);
    }
}

// The development region is given by the legacy name "German" yet protects de.lproj, which is
// named by code. The lookup's "nl-BE" protects nl.lproj by its base language. fr matches neither
// of these nor the preferred "it", so it stays unprotected.
TEST_F(LanguageResourcesTests, DevelopmentRegionAndTheApplicationsOwnLanguages) {
    const auto path = app({"en", "de", "fr", "nl"}, {"en", "de", "fr", "nl"}, std::string("German"));
    // The check inside the lambda proves the lookup is asked with the bundle's identifier, not
    // with its path or name.
    const auto report = readApp(path, {"it"}, 256, 100000, {}, [](const std::string& identifier) {
        EXPECT_EQ(identifier, "com.example.app");
        return std::optional<std::vector<std::string>>({"nl-BE"});
    });
    const auto found = byFolderName(report);
    // en is protected here too, although neither the preferred list, the region nor the lookup
    // names it.
    EXPECT_TRUE(found.at("en.lproj")->isProtectedLanguage);
    EXPECT_TRUE(found.at("de.lproj")->isProtectedLanguage);
    EXPECT_TRUE(found.at("nl.lproj")->isProtectedLanguage);
    EXPECT_FALSE(found.at("fr.lproj")->isProtectedLanguage);
}

// Points the current MacRoot at the temporary "Mac" folder with user "me", so preference files are
// looked up under Mac/Users/me/Library/Preferences.
TEST_F(LanguageResourcesTests, AppleLanguagesComeFromTheApplicationsPreferenceFile) {
    const MacRoot previous = MacRoot::current();
    MacRoot::setCurrent(MacRoot(dir / "Mac", "me"));
    testing::writePlist(dir / "Mac/Users/me/Library/Preferences/com.example.app.plist",
                        {{"AppleLanguages", PlistValue::Array{"fr-CA", "en"}}}, true);
    // An AppleLanguages array that holds a non-string element. The assertion below shows it yields
    // nothing at all, not just its string part.
    testing::writePlist(dir / "Mac/Users/me/Library/Preferences/com.example.mixed.plist",
                        {{"AppleLanguages", PlistValue::Array{"fr", std::int64_t{1}}}});
    EXPECT_EQ(ApplicationLanguageResources::appleLanguagesFromPreferences("com.example.app"),
              (std::vector<std::string>{"fr-CA", "en"}));
    EXPECT_FALSE(ApplicationLanguageResources::appleLanguagesFromPreferences("com.example.mixed"));
    // An identifier that climbs out of the Preferences folder with ".." yields no list.
    EXPECT_FALSE(ApplicationLanguageResources::appleLanguagesFromPreferences("../../../Mac/Users/me/x"));
    EXPECT_FALSE(ApplicationLanguageResources::appleLanguagesFromPreferences("com.example.none"));

    const auto path = app({"fr", "de"}, {"fr", "de"});
    // Calling read without a lookup uses its own default lookup. fr.lproj being protected shows
    // that the default reads AppleLanguages from the preference file of the bundle's identifier,
    // com.example.app.
    const auto found = byFolderName(ApplicationLanguageResources::read(path, {"it"}, 256, 100000));
    EXPECT_TRUE(found.at("fr.lproj")->isProtectedLanguage);
    EXPECT_FALSE(found.at("de.lproj")->isProtectedLanguage);
    // Every check above is non-fatal, so this restore is reached even when one of them fails.
    MacRoot::setCurrent(previous);
}

// fr.lproj gains a required Menu.nib and stops being optional. de.lproj gains an optional entry
// whose file is then removed, and it stays optional without being reported unreadable.
TEST_F(LanguageResourcesTests, OneRequiredFileKeepsTheFolder) {
    const auto path = app({"fr", "de"}, {"fr", "de"});
    dir.writeFile("Editor.app/Contents/Resources/fr.lproj/Menu.nib", "nib");
    dir.writeFile("Editor.app/Contents/Resources/de.lproj/Missing.txt", "");
    ::unlink((path + "/Contents/Resources/de.lproj/Missing.txt").c_str());
    // Written after the extra files so the seal lists them alongside the Localizable.strings
    // entries.
    auto entries = languageEntries({"fr", "de"}, {"fr", "de"});
    entries["Resources/fr.lproj/Menu.nib"] = sealedFile(false);
    entries["Resources/de.lproj/Missing.txt"] = sealedFile(true);  // optional and missing: fine
    testing::writeSeal(path + "/Contents", entries, true);
    const auto report = readApp(path);
    EXPECT_TRUE(report.unreadablePaths.empty());
    const auto found = byFolderName(report);
    EXPECT_FALSE(found.at("fr.lproj")->isOptional);
    EXPECT_TRUE(found.at("de.lproj")->isOptional);
}

// A required sealed file missing from disk, even one outside any language folder, is reported as
// unreadable by its full path. Every folder then loses isOptional.
TEST_F(LanguageResourcesTests, AMissingRequiredFileMakesNothingOptional) {
    const auto path = app({"fr", "de"}, {"fr", "de"});
    auto entries = languageEntries({"fr", "de"}, {"fr", "de"});
    entries["Resources/Gone.png"] = sealedFile(false);
    testing::writeSeal(path + "/Contents", entries);
    const auto report = readApp(path);
    EXPECT_EQ(report.unreadablePaths, std::vector<std::string>{path + "/Contents/Resources/Gone.png"});
    for (const auto& resource : report.resources) EXPECT_FALSE(resource.isOptional) << resource.url;
}

// With no seal, nothing is optional. Three folders are found: fr, de and the it.lproj at the
// bundle's top level. The hidden .hidden.lproj and the plain file named file.lproj are not
// reported.
TEST_F(LanguageResourcesTests, UnsignedApplicationListsFoldersAsRequired) {
    ApplicationBundleLayout layout;
    layout.languages = {"fr", "de"};
    layout.sealed = false;
    const auto path = makeApplicationBundle(dir / "Plain.app", layout);
    dir.makeDirectory("Plain.app/it.lproj");
    dir.makeDirectory("Plain.app/Contents/Resources/.hidden.lproj");
    dir.writeFile("Plain.app/Contents/Resources/file.lproj", "not a folder");
    const auto report = readApp(path);
    const auto found = byFolderName(report);
    EXPECT_EQ(found.size(), 3u);
    EXPECT_TRUE(found.count("it.lproj"));
    for (const auto& resource : report.resources) EXPECT_FALSE(resource.isOptional);
    EXPECT_TRUE(report.unreadablePaths.empty());
}

// The keys escape upward, are absolute, hold an empty or "." component, or climb out through "..".
// Any one of them makes the whole bundle unreadable, reported by the bundle's own path, and leaves
// fr.lproj required even though the bad entry itself is optional.
TEST_F(LanguageResourcesTests, UnsafeSealKeysMarkTheBundle) {
    const char* keys[] = {"../Escape.strings", "/etc/passwd", "Resources//fr.lproj/x", "Resources/./x",
                          "Resources/fr.lproj/../../../x"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // A fresh directory per key, so a bundle left by an earlier iteration cannot affect the
        // next.
        TempDir local("corvane-keys");
        ApplicationBundleLayout layout;
        layout.languages = {"fr"};
        layout.optionalLanguages = {"fr"};
        const auto path = makeApplicationBundle(local / "Keys.app", layout);
        auto entries = languageEntries({"fr"}, {"fr"});
        entries[key] = sealedFile(true);
        testing::writeSeal(path + "/Contents", entries);
        const auto report = readApp(path);
        EXPECT_EQ(report.unreadablePaths, std::vector<std::string>{path});
        ASSERT_EQ(report.resources.size(), 1u);
        EXPECT_FALSE(report.resources[0].isOptional);
    }
}

// fr.lproj is replaced by a symlink to a folder outside the bundle. The link is reported
// unreadable by the folder's path, and no folder is optional.
TEST_F(LanguageResourcesTests, LinkedOrEvictedFoldersAreUnreadable) {
    const auto path = app({"fr", "de"}, {"fr", "de"});
    const std::string real = dir.writeFile("Outside/fr.lproj/Localizable.strings", "x");
    std::filesystem::remove_all(path + "/Contents/Resources/fr.lproj");
    std::filesystem::create_directory_symlink(dir / "Outside/fr.lproj", path + "/Contents/Resources/fr.lproj");
    const auto linked = readApp(path);
    EXPECT_EQ(linked.unreadablePaths, std::vector<std::string>{path + "/Contents/Resources/fr.lproj"});
    for (const auto& resource : linked.resources) EXPECT_FALSE(resource.isOptional);

    const auto other = app({"es"}, {"es"}, std::nullopt, "Other.app");
    const std::string strings = other + "/Contents/Resources/es.lproj/Localizable.strings";
    // The overlay gives the strings file the SF_DATALESS flag as far as the reader sees it. That
    // evicted file is reported by its own path rather than by its folder's.
    FlagOverlay flags({{strings, MacFileFlag::SF_DATALESS}});
    EXPECT_EQ(readApp(other).unreadablePaths, std::vector<std::string>{strings});
    (void)real;
}

// Four rejected inputs: a symlink to a valid app, a .bundle, a missing path and a relative path.
// Each yields no resources and names exactly the given string, unchanged, as unreadable.
TEST_F(LanguageResourcesTests, RejectedApplicationsReportTheirOwnPath) {
    const auto path = app({"fr"}, {"fr"});
    std::filesystem::create_directory_symlink(path, dir / "Alias.app");
    const auto bundle = makeApplicationBundle(dir / "Thing.bundle");
    for (const std::string& given : {dir / "Alias.app", bundle, dir / "Missing.app", std::string("relative.app")}) {
        const auto report = readApp(given);
        EXPECT_TRUE(report.resources.empty()) << given;
        EXPECT_EQ(report.unreadablePaths, std::vector<std::string>{given});
    }
}

// Adds a versioned Kit.framework under the app's Frameworks folder, with its own seal and
// development region "de". Its Resources folder is reached through the Resources and
// Versions/Current links. The app's seal lists the framework as sealed code next to the two
// language files, giving 3 entries in the app's seal and 3 in the framework's.
class NestedFrameworkTests : public LanguageResourcesTests {
protected:
    std::string path;
    std::string framework;

    void SetUp() override {
        path = app({"de", "fr"}, {"de", "fr"});
        framework = path + "/Contents/Frameworks/Kit.framework";
        const std::string version = framework + "/Versions/A";
        testing::writePlist(version + "/Resources/Info.plist",
                            {{"CFBundleIdentifier", "com.example.kit"}, {"CFBundleDevelopmentRegion", "de"}});
        dir.writeFile("Editor.app/Contents/Frameworks/Kit.framework/Versions/A/Resources/de.lproj/Kit.strings", "d");
        dir.writeFile("Editor.app/Contents/Frameworks/Kit.framework/Versions/A/Resources/fr.lproj/Kit.strings", "f");
        dir.writeFile("Editor.app/Contents/Frameworks/Kit.framework/Versions/A/Kit", "bin", 0755);
        // Both links are relative. The report still names framework resources by their Versions/A
        // path, as the test below looks them up.
        std::filesystem::create_directory_symlink("A", framework + "/Versions/Current");
        std::filesystem::create_directory_symlink("Versions/Current/Resources", framework + "/Resources");
        // The framework's seal sits in Versions/A. Its Info.plist entry is required and both
        // language files are optional.
        testing::writeSeal(version, {{"Resources/Info.plist", sealedFile(false)},
                                     {"Resources/de.lproj/Kit.strings", sealedFile(true)},
                                     {"Resources/fr.lproj/Kit.strings", sealedFile(true)}});
        auto entries = languageEntries({"de", "fr"}, {"de", "fr"});
        entries["Frameworks/Kit.framework"] = sealedCode();
        testing::writeSeal(path + "/Contents", entries);
    }
};

// The framework's de.lproj is protected by the framework's own development region, while the app's
// de.lproj is not. Four resources are reported: de and fr in each bundle.
TEST_F(NestedFrameworkTests, NestedDevelopmentRegionIsProtectedOnlyInsideIt) {
    const auto report = readApp(path);
    EXPECT_TRUE(report.unreadablePaths.empty());
    std::map<std::string, const ApplicationLanguageResource*> byPath;
    for (const auto& resource : report.resources) byPath[resource.url] = &resource;
    // Keyed by full url because both bundles have a de.lproj and an fr.lproj.
    ASSERT_EQ(byPath.size(), 4u);
    const std::string kit = framework + "/Versions/A/Resources/";
    EXPECT_TRUE(byPath.at(kit + "de.lproj")->isProtectedLanguage);
    EXPECT_FALSE(byPath.at(kit + "fr.lproj")->isProtectedLanguage);
    EXPECT_TRUE(byPath.at(kit + "fr.lproj")->isOptional);
    EXPECT_FALSE(byPath.at(path + "/Contents/Resources/de.lproj")->isProtectedLanguage);
}

TEST_F(NestedFrameworkTests, LimitsEndTheWalkAndMarkTheBundle) {
    // A seal limit of 1 allows only the app's own seal, so the framework is named unreadable and
    // nothing stays optional.
    const auto oneSeal = readApp(path, {"it"}, 1);
    EXPECT_EQ(oneSeal.unreadablePaths, std::vector<std::string>{framework});
    for (const auto& resource : oneSeal.resources) EXPECT_FALSE(resource.isOptional);

    // The application's seal has 3 entries and the framework's 3.
    EXPECT_TRUE(readApp(path, {"it"}, 256, 6).unreadablePaths.empty());
    // An entry limit of 6 covers both seals. A limit of 5 runs out inside the framework's seal and
    // names the framework; a limit of 2 runs out inside the app's seal and names the app.
    EXPECT_EQ(readApp(path, {"it"}, 256, 5).unreadablePaths, std::vector<std::string>{framework});
    EXPECT_EQ(readApp(path, {"it"}, 256, 2).unreadablePaths, std::vector<std::string>{path});
}

TEST_F(NestedFrameworkTests, ASealReachedTwiceIsReadOnce) {
    // The link target is relative to Frameworks, so both seal keys resolve to the same framework
    // directory.
    std::filesystem::create_directory_symlink("Kit.framework", path + "/Contents/Frameworks/Alias.framework");
    auto entries = languageEntries({"de", "fr"}, {"de", "fr"});
    entries["Frameworks/Kit.framework"] = sealedCode();
    entries["Frameworks/Alias.framework"] = sealedCode();
    testing::writeSeal(path + "/Contents", entries);
    // 4 + 3 entries fit only when the framework's seal is taken once.
    EXPECT_TRUE(readApp(path, {"it"}, 256, 7).unreadablePaths.empty());
}

TEST_F(NestedFrameworkTests, CancellationLeavesTheReportIncomplete) {
    // First case: the stop is requested from inside the reader, while it looks at the framework's
    // fr strings file.
    std::stop_source stop;
    // Stop right after the framework's first language file was looked at: the rest of its seal
    // (including a required file) is never read.
    testing::writeSeal(framework + "/Versions/A", {{"Resources/de.lproj/Kit.strings", sealedFile(true)},
                                                    {"Resources/fr.lproj/Kit.strings", sealedFile(true)},
                                                    {"Resources/fr.lproj/Later.strings", sealedFile(false)}});
    dir.writeFile("Editor.app/Contents/Frameworks/Kit.framework/Versions/A/Resources/fr.lproj/Later.strings", "l");
    const std::string first = framework + "/Versions/A/Resources/fr.lproj/Kit.strings";
    // No flags are overlaid; the callback sees each path whose flags are read.
    FlagOverlay flags({}, [&](const std::string& read) {
        if (read == first) stop.request_stop();
    });
    const auto report = readApp(path, {"it"}, 256, 100000, stop.get_token());
    EXPECT_TRUE(report.wasCancelled);
    // The required Later.strings was never checked, so the report names something unreadable and
    // no folder may stay optional.
    EXPECT_FALSE(report.unreadablePaths.empty());
    for (const auto& resource : report.resources) EXPECT_FALSE(resource.isOptional) << resource.url;

    // Second case: the stop is requested before read begins. The report is cancelled and names the
    // app itself.
    std::stop_source before;
    before.request_stop();
    const auto early = readApp(path, {"it"}, 256, 100000, before.get_token());
    EXPECT_TRUE(early.wasCancelled);
    EXPECT_EQ(early.unreadablePaths, std::vector<std::string>{path});
}

// Only the plain fr.lproj counts, with or without a trailing slash. A symlink to it, a folder
// flagged dataless, immutable or restricted, and a missing folder all give false.
TEST_F(LanguageResourcesTests, WritableLocalDirectory) {
    const auto path = app({"fr", "de", "es", "it"}, {"fr", "de", "es", "it"});
    const std::string resources = path + "/Contents/Resources/";
    std::filesystem::create_directory_symlink(resources + "fr.lproj", resources + "link.lproj");
    FlagOverlay flags({{resources + "de.lproj", MacFileFlag::SF_DATALESS},
                       {resources + "es.lproj", MacFileFlag::UF_IMMUTABLE},
                       {resources + "it.lproj", MacFileFlag::SF_RESTRICTED}});
    const std::pair<std::string, bool> cases[] = {
        {resources + "fr.lproj", true},  {resources + "fr.lproj/", true}, {resources + "link.lproj", false},
        {resources + "de.lproj", false}, {resources + "es.lproj", false}, {resources + "it.lproj", false},
        {resources + "none.lproj", false},
    };
    for (const auto& [folder, expected] : cases) {
        EXPECT_EQ(ApplicationLanguageResources::isWritableLocalDirectory(folder), expected) << folder;
    }
    // A folder whose parent the user may not write (nor its owner, when the tests run as one).
    ::chmod(resources.c_str(), 0555);
    // The child returns 1 if the folder still counts as writable. The parent's mode is restored
    // before the result is checked, so a failing check does not leave the directory locked.
    const int code = testing::runUnprivileged(
        [&] { return ApplicationLanguageResources::isWritableLocalDirectory(resources + "fr.lproj") ? 1 : 0; });
    ::chmod(resources.c_str(), 0755);
    EXPECT_EQ(code, 0);
}

// Each row gives a folder name, its canonical identifier, its base language (the lower-case first
// part), and whether that identifier counts as an application language. Gender variants keep their
// base language but are not application languages. "zh_Hant_TW" becomes "zh-Hant-TW" with base
// "zh", and "PT" becomes "pt".
TEST(LanguageIdentifierTests, CanonicalFormsAndBaseLanguages) {
    struct Case {
        std::string name;
        std::string identifier;
        std::string base;
        bool applicationLanguage;
    };
    const Case cases[] = {
        {"en", "en", "en", true},
        {"English", "en", "en", true},
        {"french", "fr", "fr", true},
        {"pt_BR", "pt-BR", "pt", true},
        {"PT", "pt", "pt", true},
        {"zh_Hant_TW", "zh-Hant-TW", "zh", true},
        {"es_419", "es-419", "es", true},
        {"fr-feminine", "fr-feminine", "fr", false},
        {"de_neuter", "de-neuter", "de", false},
        {"it_masculine", "it-masculine", "it", false},
        {"Base", "base", "base", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationLanguageResources::canonicalLanguageIdentifier(c.name), c.identifier) << c.name;
        EXPECT_EQ(ApplicationLanguageResources::baseLanguage(c.name), c.base) << c.name;
        // The check is made on the canonical form, not on the raw folder name.
        EXPECT_EQ(ApplicationLanguageResources::isApplicationLanguageIdentifier(
                      ApplicationLanguageResources::canonicalLanguageIdentifier(c.name)),
                  c.applicationLanguage)
            << c.name;
    }
}

}  // namespace applicationLanguageResourcesTests
}  // namespace
}  // namespace corvane
