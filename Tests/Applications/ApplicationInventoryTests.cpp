/*
 * Tests how application bundles are judged and found. `validatedMetadata` accepts one bundle path
 * or names a `RejectionReason`. `validate` merges candidate lists from several sources by
 * canonical path. `directoryCandidates` walks roots under depth and entry limits.
 * `ApplicationDiscovery::applicationBundleURLs` combines the walk, a Spotlight query and a
 * registry, and reports whether the list is partial. Process-wide substitutions (file flags, tool
 * paths, read faults) are scoped objects that undo themselves at the end of their scope.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Applications/ApplicationDiscovery.h"
#include "Corvane/Applications/ApplicationInventory.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Support/FlagOverlay.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/TempDir.h"
#include "Support/Unprivileged.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace applicationInventoryTests {

using testing::ApplicationBundleLayout;
using testing::makeApplicationBundle;
using testing::TempDir;
using Reason = ApplicationInventory::RejectionReason;
using Source = ApplicationInventory::Source;

// Measures the XML with empty padding, then pads with 'x' so that the serialized property list
// comes out exactly `totalBytes` long. The second assertion checks that each 'x' adds one byte.
void writeSizedInfoPlist(const std::string& path, std::size_t totalBytes) {
    auto padded = testing::infoDictionary({});
    padded["Padding"] = std::string();
    const std::size_t base = PropertyList::toXML(PlistValue(padded)).size();
    ASSERT_GE(totalBytes, base);
    padded["Padding"] = std::string(totalBytes - base, 'x');
    const std::string bytes = PropertyList::toXML(PlistValue(padded));
    ASSERT_EQ(bytes.size(), totalBytes);
    testing::writePlist(path, padded);
}

// The outer bundle has no Contents folder; its payload sits at Wrapper/Inner.app. `viaSymlink`
// adds a relative WrappedBundle link to the payload. Returns the outer bundle's path.
std::string makeWrapped(const TempDir& dir, const std::string& name, PlistValue::Dictionary info,
                        bool viaSymlink = false) {
    const std::string outer = dir / name;
    const std::string payload = outer + "/Wrapper/Inner.app";
    std::filesystem::create_directories(payload);
    testing::writePlist(payload + "/Info.plist", info);
    // Mode 0755 gives the payload's executable the execute permission that validation checks.
    dir.writeFile(name + "/Wrapper/Inner.app/Inner", "\xcf\xfa\xed\xfe", 0755);
    if (viaSymlink) std::filesystem::create_directory_symlink("Wrapper/Inner.app", outer + "/WrappedBundle");
    return outer;
}

// The smallest info a wrapped payload needs to be accepted; the wrapped cases below remove or
// change one key each.
PlistValue::Dictionary iosInfo() {
    return {{"CFBundlePackageType", "APPL"},
            {"CFBundleExecutable", "Inner"},
            {"CFBundleIdentifier", "com.example.phone"},
            {"CFBundleSupportedPlatforms", PlistValue::Array{"iPhoneOS"}}};
}

TEST(ApplicationValidationTests, RejectsEachDefectWithItsReason) {
    TempDir dir("corvane-apps");
    struct Case {
        std::string name;
        std::function<std::string()> build;
        std::optional<Reason> expected;  // nullopt: accepted
    };
    // Starts from the default layout and applies a single change, so each case differs from a
    // valid bundle in one respect.
    auto layout = [](auto change) {
        ApplicationBundleLayout s;
        change(s);
        return s;
    };
    // The size limit is 4u << 20 = 4,194,304 bytes: a property list of exactly that size is
    // accepted, and one byte more is unreadable. A package type stored as an integer counts as
    // missing. Executable names that are empty, "..", or that leave the folder are refused by name
    // alone.
    const std::vector<Case> cases{
        {"xml plist", [&] { return makeApplicationBundle(dir / "Xml.app"); }, std::nullopt},
        {"binary plist",
         [&] { return makeApplicationBundle(dir / "Binary.app", layout([](auto& s) { s.binaryInfoPlist = true; })); },
         std::nullopt},
        {"exactly 4 MiB plist",
         [&] {
             const auto path = makeApplicationBundle(dir / "Big.app");
             writeSizedInfoPlist(path + "/Contents/Info.plist", 4u << 20);
             return path;
         },
         std::nullopt},
        {"4 MiB + 1 plist",
         [&] {
             const auto path = makeApplicationBundle(dir / "TooBig.app");
             writeSizedInfoPlist(path + "/Contents/Info.plist", (4u << 20) + 1);
             return path;
         },
         Reason::unreadableInfoDictionary},
        {"plist not a dictionary",
         [&] {
             const auto path = makeApplicationBundle(dir / "Array.app");
             dir.writeFile("Array.app/Contents/Info.plist", PropertyList::toXML(PlistValue(PlistValue::Array{"x"})));
             return path;
         },
         Reason::unreadableInfoDictionary},
        {"plist garbage",
         [&] {
             const auto path = makeApplicationBundle(dir / "Garbage.app");
             dir.writeFile("Garbage.app/Contents/Info.plist", "not a property list");
             return path;
         },
         Reason::unreadableInfoDictionary},
        {"package type BNDL",
         [&] { return makeApplicationBundle(dir / "Bundle.app", layout([](auto& s) { s.packageType = "BNDL"; })); },
         Reason::unsupportedPackageType},
        {"package type missing",
         [&] {
             // The key holds an integer rather than a string.
             return makeApplicationBundle(dir / "NoType.app",
                                          layout([](auto& s) { s.extraInfo["CFBundlePackageType"] = std::int64_t{1}; }));
         },
         Reason::unsupportedPackageType},
        {"executable climbs out",
         [&] { return makeApplicationBundle(dir / "Climb.app", layout([](auto& s) { s.executable = "../../evil"; })); },
         Reason::invalidExecutableName},
        {"executable dot-dot",
         [&] { return makeApplicationBundle(dir / "DotDot.app", layout([](auto& s) { s.executable = ".."; })); },
         Reason::invalidExecutableName},
        {"executable empty",
         [&] { return makeApplicationBundle(dir / "Empty.app", layout([](auto& s) { s.executable = ""; })); },
         Reason::invalidExecutableName},
        {"executable without execute permission",
         [&] { return makeApplicationBundle(dir / "NoExec.app", layout([](auto& s) { s.executableMode = 0644; })); },
         Reason::unavailableExecutable},
        {"executable missing",
         [&] {
             const auto path = makeApplicationBundle(dir / "Missing.app");
             ::unlink((path + "/Contents/MacOS/App").c_str());
             return path;
         },
         Reason::unavailableExecutable},
        {"executable is a folder",
         [&] {
             // The folder takes the executable's place, so the name resolves to something that
             // cannot be run.
             const auto path = makeApplicationBundle(dir / "Folder.app", layout([](auto& s) { s.executable = "Tool"; }));
             ::unlink((path + "/Contents/MacOS/Tool").c_str());
             std::filesystem::create_directories(path + "/Contents/MacOS/Tool");
             return path;
         },
         Reason::unavailableExecutable},
        {"wrapped iOS payload", [&] { return makeWrapped(dir, "Phone.app", iosInfo()); }, std::nullopt},
        {"wrapped through WrappedBundle link", [&] { return makeWrapped(dir, "Linked.app", iosInfo(), true); },
         std::nullopt},
        {"wrapped requiring iPhoneOS as YES",
         [&] {
             auto info = iosInfo();
             info.erase("CFBundleSupportedPlatforms");
             info["LSRequiresIPhoneOS"] = "YES";
             return makeWrapped(dir, "Requires.app", info);
         },
         std::nullopt},
        {"wrapped without identifier",
         [&] {
             auto info = iosInfo();
             info.erase("CFBundleIdentifier");
             return makeWrapped(dir, "NoId.app", info);
         },
         Reason::invalidWrappedBundle},
        {"wrapped without iOS platform",
         [&] {
             auto info = iosInfo();
             info["CFBundleSupportedPlatforms"] = PlistValue::Array{"MacOSX"};
             return makeWrapped(dir, "Mac.app", info);
         },
         Reason::invalidWrappedBundle},
        {"wrapper with two applications",
         [&] {
             // A second .app under Wrapper makes the payload ambiguous.
             const auto path = makeWrapped(dir, "Two.app", iosInfo());
             std::filesystem::create_directories(path + "/Wrapper/Second.app");
             return path;
         },
         Reason::invalidWrappedBundle},
        {"WrappedBundle is a plain folder",
         [&] {
             // WrappedBundle must be a link; a real folder by that name is refused.
             const auto path = makeWrapped(dir, "Plain.app", iosInfo());
             std::filesystem::create_directories(path + "/WrappedBundle");
             return path;
         },
         Reason::invalidWrappedBundle},
        {"WrappedBundle points outside",
         [&] {
             // Escape.app has only an absolute link into another bundle's payload, so the payload
             // lies outside the outer bundle.
             const auto path = dir.makeDirectory("Escape.app");
             makeWrapped(dir, "Elsewhere.app", iosInfo());
             std::filesystem::create_directory_symlink(dir / "Elsewhere.app/Wrapper/Inner.app", path + "/WrappedBundle");
             return path;
         },
         Reason::invalidWrappedBundle},
        {"no plist and no wrapper",
         [&] {
             dir.makeDirectory("Hollow.app/Contents");
             return dir / "Hollow.app";
         },
         Reason::unreadableInfoDictionary},
        {"not an app extension", [&] { return makeApplicationBundle(dir / "Tool.bundle"); },
         Reason::notAnApplicationBundle},
        {"nothing there", [&] { return dir / "Ghost.app"; }, Reason::unavailableBundle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.build();
        const auto result = ApplicationInventory::validatedMetadata(path);
        // Reasons are compared through `toString`, so a failure prints names rather than enum
        // values.
        if (c.expected) {
            ASSERT_TRUE(std::holds_alternative<Reason>(result)) << "accepted";
            EXPECT_EQ(toString(std::get<Reason>(result)), toString(*c.expected));
        } else {
            // On an unexpected rejection, the message shows its reason.
            ASSERT_TRUE(std::holds_alternative<ApplicationInventory::BundleMetadata>(result))
                << toString(std::get<Reason>(result));
        }
    }
}

// For a wrapped bundle, the payload and executable paths point into Wrapper/Inner.app. The name
// comes from the outer folder, "Phone", while the identifier comes from the payload's info.
TEST(ApplicationValidationTests, WrappedMetadataPointsIntoThePayload) {
    TempDir dir("corvane-apps");
    const auto outer = makeWrapped(dir, "Phone.app", iosInfo());
    const auto metadata = ApplicationInventory::bundleMetadata(outer);
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->isWrappedIOSApplication);
    EXPECT_EQ(metadata->payloadURL, outer + "/Wrapper/Inner.app");
    EXPECT_EQ(metadata->executableURL, outer + "/Wrapper/Inner.app/Inner");
    EXPECT_EQ(metadata->name(), "Phone");
    EXPECT_EQ(metadata->bundleIdentifier(), "com.example.phone");
}

// Both files exist with valid contents; only the dataless flag set by the overlay marks them, and
// that alone decides each verdict.
TEST(ApplicationValidationTests, DatalessPlistOrExecutableIsNeverRead) {
    TempDir dir("corvane-apps");
    const auto plistApp = makeApplicationBundle(dir / "CloudPlist.app");
    const auto exeApp = makeApplicationBundle(dir / "CloudExe.app");
    testing::FlagOverlay overlay({{plistApp + "/Contents/Info.plist", MacFileFlag::SF_DATALESS},
                                  {exeApp + "/Contents/MacOS/App", MacFileFlag::SF_DATALESS}});
    EXPECT_EQ(std::get<Reason>(ApplicationInventory::validatedMetadata(plistApp)), Reason::unreadableInfoDictionary);
    EXPECT_EQ(std::get<Reason>(ApplicationInventory::validatedMetadata(exeApp)), Reason::unavailableExecutable);
}

// LSUIElement "1" makes an accessory, and LSBackgroundOnly takes precedence over it. The string
// "no" counts as false and the integer 1 as true. The loader executable name or the shortcut key
// marks a web application even when LSUIElement is set.
TEST(ApplicationValidationTests, NamesAndKinds) {
    using Kind = ApplicationInventory::Kind;
    struct Case {
        PlistValue::Dictionary info;
        Kind kind;
    };
    const Case cases[] = {
        {{}, Kind::application},
        {{{"LSUIElement", "1"}}, Kind::accessory},
        {{{"LSUIElement", true}, {"LSBackgroundOnly", "yes"}}, Kind::backgroundAgent},
        {{{"LSUIElement", "no"}}, Kind::application},
        {{{"LSBackgroundOnly", std::int64_t{1}}}, Kind::backgroundAgent},
        {{{"CFBundleExecutable", "App_Mode_Loader"}, {"LSUIElement", true}}, Kind::webApplication},
        {{{"CrAppModeShortcutID", PlistValue::Dictionary{}}}, Kind::webApplication},
    };
    for (const auto& c : cases) EXPECT_EQ(toString(ApplicationInventory::kind(c.info)), toString(c.kind));

    TempDir dir("corvane-apps");
    ApplicationBundleLayout unnamed;
    // Without a display name, the name is the folder name minus ".app".
    const auto plain = makeApplicationBundle(dir / "Folder Name.app", unnamed);
    EXPECT_EQ(ApplicationInventory::bundleMetadata(plain)->name(), "Folder Name");
    ApplicationBundleLayout named;
    named.name = "Bundle Name";
    named.extraInfo["CFBundleDisplayName"] = "";
    const auto display = makeApplicationBundle(dir / "Display.app", named);
    // An empty CFBundleDisplayName is used as it is; the test requires no fallback to the bundle
    // name.
    EXPECT_EQ(ApplicationInventory::bundleMetadata(display)->name(), "");
}

// Link.app resolves to Zed.app, and "Applications/../Applications/Alpha.app" resolves to
// Alpha.app, so each merges with its directory entry and gathers both sources. Results come sorted
// by path. Rejections keep the order the inputs gave them: a relative path, a bundle inside
// another .app, and one inside a .framework.
TEST(ApplicationValidationTests, ValidateMergesSourcesByCanonicalPathAndSorts) {
    TempDir dir("corvane-apps");
    const auto zed = makeApplicationBundle(dir / "Applications/Zed.app");
    const auto alpha = makeApplicationBundle(dir / "Applications/Alpha.app");
    const auto embedded = makeApplicationBundle(dir / "Applications/Alpha.app/Contents/Helpers/Helper.app");
    const auto inFramework = makeApplicationBundle(dir / "Applications/Kit.framework/Versions/A/Tool.app");
    std::filesystem::create_directory_symlink(zed, dir / "Link.app");

    const auto report = ApplicationInventory::validate(
        {{{zed, alpha, "relative/Thing.app"}, Source::directory},
         {{dir / "Link.app", embedded, inFramework}, Source::spotlight},
         {{dir / "Applications/../Applications/Alpha.app"}, Source::launchServices}},
        {"/t"}, {"/u"});

    ASSERT_EQ(report.applications.size(), 2u);
    EXPECT_EQ(report.applications[0].url, alpha);
    EXPECT_EQ(report.applications[0].sources, (std::set<Source>{Source::directory, Source::launchServices}));
    EXPECT_EQ(report.applications[1].url, zed);
    EXPECT_EQ(report.applications[1].sources, (std::set<Source>{Source::directory, Source::spotlight}));
    EXPECT_EQ(report.applications[1].bundleIdentifier, "com.example.app");
    EXPECT_EQ(report.applications[1].version, "1.0");
    const std::vector<ApplicationInventory::Rejection> rejections{
        {"relative/Thing.app", Reason::notAFileURL},
        {embedded, Reason::embeddedApplication},
        {inFramework, Reason::embeddedApplication},
    };
    EXPECT_EQ(report.rejections, rejections);
    EXPECT_EQ(report.truncatedRoots, std::vector<std::string>{"/t"});
    EXPECT_EQ(report.unreadableDirectoryURLs, std::vector<std::string>{"/u"});

    // Reading one bundle skips the embedded rule; a web address is no bundle.
    EXPECT_TRUE(ApplicationInventory::bundleMetadata(embedded));
    EXPECT_FALSE(ApplicationInventory::bundleMetadata("https://example.com/App.app"));
}

// Each test gets a fresh temporary tree with an Applications root; `app` builds a valid bundle
// below it.
class DirectoryWalkTests : public ::testing::Test {
protected:
    TempDir dir{"corvane-walk"};
    std::string root = dir.makeDirectory("Applications");
    std::string app(const std::string& relative) { return makeApplicationBundle(root + "/" + relative); }
};

// The walk matches the extension without regard to case (A.APP) and lists paths in byte order
// ("A.APP" < "Alias.app" < "B.app" < "Group/..."). It never enters a bundle or a .framework. It
// does not follow a folder link (Shortcut), though a link named .app (Alias.app) is listed as it
// stands.
TEST_F(DirectoryWalkTests, FindsBundlesLevelByLevelWithoutEnteringBundlesOrLinks) {
    const auto b = app("B.app");
    const auto a = app("A.APP");
    const auto nested = app("Group/Nested.app");
    app("Kit.framework/Hidden.app");
    app("B.app/Contents/Inner.app");
    dir.makeDirectory("Elsewhere/Far.app/Contents");
    std::filesystem::create_directory_symlink(dir / "Elsewhere", root + "/Shortcut");
    std::filesystem::create_directory_symlink(dir / "Elsewhere/Far.app", root + "/Alias.app");

    const auto walk = ApplicationInventory::directoryCandidates({root}, 8, 20000);
    const std::vector<std::string> expected{a, root + "/Alias.app", b, nested};
    EXPECT_EQ(walk.candidates, expected);
    EXPECT_TRUE(walk.truncatedRoots.empty());
    EXPECT_TRUE(walk.unreadableDirectoryURLs.empty());
}

// With a depth of 8, Deep.app below d1…d7 is found, TooDeep.app one level lower is not, and the
// root is marked truncated. A depth of 0 lists nothing under a folder root, yet passes through a
// root that names a bundle (Solo.app, which does not even exist). An entry limit of 0 also
// truncates.
TEST_F(DirectoryWalkTests, DepthAndEntryLimitsTruncateTheRoot) {
    std::string seven;
    for (int level = 1; level <= 7; ++level) seven += "d" + std::to_string(level) + "/";
    const auto deepest = app(seven + "Deep.app");
    app(seven + "d8/TooDeep.app");

    const auto walk = ApplicationInventory::directoryCandidates({root}, 8, 20000);
    EXPECT_EQ(walk.candidates, std::vector<std::string>{deepest});
    EXPECT_EQ(walk.truncatedRoots, std::vector<std::string>{root});

    const auto zero = ApplicationInventory::directoryCandidates({root, dir / "Solo.app"}, 0, 20000);
    EXPECT_EQ(zero.candidates, std::vector<std::string>{dir / "Solo.app"});
    EXPECT_EQ(zero.truncatedRoots, std::vector<std::string>{root});
    EXPECT_EQ(ApplicationInventory::directoryCandidates({root}, 8, 0).truncatedRoots, std::vector<std::string>{root});
}

// The root holds four entries against a limit of 3. The first folder is still listed in full, so
// all three bundles appear, in sorted order, but Sub is never entered and the root is marked
// truncated.
TEST_F(DirectoryWalkTests, EntryLimitListsTheFirstFolderOnce) {
    for (const char* name : {"One.app", "Two.app", "Three.app"}) app(name);
    dir.makeDirectory("Applications/Sub");
    app("Sub/Later.app");
    const auto walk = ApplicationInventory::directoryCandidates({root}, 8, 3);
    EXPECT_EQ(walk.candidates, (std::vector<std::string>{root + "/One.app", root + "/Three.app", root + "/Two.app"}));
    EXPECT_EQ(walk.truncatedRoots, std::vector<std::string>{root});
}

TEST_F(DirectoryWalkTests, UnreadableFoldersAreRecordedAndExistingOnesMakeThePartialFlag) {
    const auto visible = app("Visible.app");
    const std::string locked = dir.makeDirectory("Applications/Locked", 0700);
    app("Locked/Secret.app");
    ::chmod(locked.c_str(), 0);  // unreadable for its owner too, when the tests run as one
    const std::string missing = dir / "Users/me/Applications";
    // Each distinct return code tells which check failed inside the unprivileged run.
    const int code = testing::runUnprivileged([&] {
        const auto walk = ApplicationInventory::directoryCandidates({root, missing}, 8, 20000);
        if (walk.candidates != std::vector<std::string>{visible}) return 1;
        if (walk.unreadableDirectoryURLs != std::vector<std::string>{locked, missing}) return 2;
        // The locked folder exists, so the inventory is partial; the missing one alone would not be.
        const ApplicationDiscovery::Environment environment{dir / "Users/me", root, {}, nullptr, {}};
        const auto discovered = ApplicationDiscovery::applicationBundleURLs(false, environment);
        if (discovered.applicationURLs != std::vector<std::string>{visible}) return 3;
        if (!discovered.partialApplicationInventory) return 4;
        return 0;
    });
    EXPECT_EQ(code, 0);
}

// A bundle the walk listed but nobody could look into (its folder readable, not searchable) is
// a place not read: the inventory is partial, never a complete list without it.
TEST(NothingWhereNothingWasRead, ApplicationsBundleNotSearchable) {
    TempDir dir{"corvane-walk"};
    const std::string root = dir.makeDirectory("Applications");
    const auto visible = makeApplicationBundle(root + "/Visible.app");
    const std::string half = dir.makeDirectory("Applications/Half", 0700);
    makeApplicationBundle(half + "/Hidden.app");
    ::chmod(half.c_str(), 0444);  // listed, never entered (for its owner too, when the tests run as one)
    const int code = testing::runUnprivileged([&] {
        const ApplicationDiscovery::Environment environment{dir / "Users/me", root, {}, nullptr, {}};
        const auto discovered = ApplicationDiscovery::applicationBundleURLs(false, environment);
        if (discovered.applicationURLs != std::vector<std::string>{visible}) return 1;
        if (!discovered.partialApplicationInventory) return 2;
        return 0;
    });
    ::chmod(half.c_str(), 0755);
    EXPECT_EQ(code, 0);
}

// A step of reading bundles answers with an errno for the lifetime of a scope.
class WithReadFault {
public:
    explicit WithReadFault(ApplicationInventory::ReadFault fault) {
        ApplicationInventory::setReadFaultForTesting(std::move(fault));
    }
    ~WithReadFault() { ApplicationInventory::setReadFaultForTesting({}); }
    WithReadFault(const WithReadFault&) = delete;
    WithReadFault& operator=(const WithReadFault&) = delete;
};

// A bundle whose folder, property list or executable fails to be read once it is reached (a
// failing disk) is not read: named with its errno and the inventory partial, one application
// listed of two. An absent property list or one that is not a property list is a verdict: a
// rejection, and the inventory whole.
TEST(NothingWhereNothingWasRead, ABundleWhoseReadFailsIsNamedAndTheInventoryPartial) {
    using Step = ApplicationInventory::ReadStep;
    // A `failing` path ending in '/' matches every path below it; any other path must match
    // exactly, and only at the given step. Failing Contents/ is reported at Contents/Info.plist,
    // and failing MacOS/ at the executable Contents/MacOS/App. The last two cases inject no fault
    // and change the property list instead.
    const struct Case {
        const char* what;
        const char* failing;  // below the bundle; "" for no fault
        Step step;
        int error;
        const char* content;  // the property list written over the good one; nullptr keeps it,
                              // "" removes it
        Reason reason;
        const char* namedPlace;  // below the bundle; nullptr: no unread place
    } cases[] = {
        {"Info.plist read fails", "Contents/Info.plist", Step::read, EIO, nullptr, Reason::unreadableInfoDictionary,
         "Contents/Info.plist"},
        {"Info.plist open fails", "Contents/Info.plist", Step::open, ENOMEM, nullptr,
         Reason::unreadableInfoDictionary, "Contents/Info.plist"},
        {"Contents fails", "Contents/", Step::look, EIO, nullptr, Reason::unreadableInfoDictionary,
         "Contents/Info.plist"},
        {"MacOS fails", "Contents/MacOS/", Step::look, EIO, nullptr, Reason::unavailableExecutable,
         "Contents/MacOS/App"},
        {"Info.plist absent", "", Step::look, 0, "", Reason::unreadableInfoDictionary, nullptr},
        {"Info.plist no property list", "", Step::look, 0, "<?xml version=\"1.0\"?><plist><dict><key>CF", Reason::unreadableInfoDictionary,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir{"corvane-unread-bundle"};
        const std::string root = dir.makeDirectory("Applications");
        const std::string good = makeApplicationBundle(root + "/Good.app");
        const std::string other = makeApplicationBundle(root + "/Other.app");
        const std::string plist = other + "/Contents/Info.plist";
        // An empty `content` deletes the property list; a non-empty one overwrites it, here with
        // XML cut off midway.
        if (c.content != nullptr && *c.content == '\0') std::filesystem::remove(plist);
        if (c.content != nullptr && *c.content != '\0') dir.writeFile("Applications/Other.app/Contents/Info.plist", c.content);
        const std::string failing = other + "/" + c.failing;
        // The hook returns the errno to inject, or 0 to let the step proceed.
        const WithReadFault fault([&](const std::string& path, Step step) {
            if (c.error == 0 || step != c.step) return 0;
            const bool hit = failing.back() == '/' ? path.starts_with(failing) : path == failing;
            return hit ? c.error : 0;
        });

        // The walk and the validation both run with the hook installed.
        const auto walk = ApplicationInventory::directoryCandidates({root}, 8, 20000);
        const auto report = ApplicationInventory::validate({{walk.candidates, Source::directory}}, {}, {});
        ASSERT_EQ(report.applications.size(), 1u);
        EXPECT_EQ(report.applications.front().url, good);
        EXPECT_EQ(report.rejections, (std::vector<ApplicationInventory::Rejection>{{other, c.reason}}));
        // A failed read names the bundle, the place and the errno, and lists the bundle as
        // unreadable. A verdict case leaves both lists empty.
        const bool unread = c.namedPlace != nullptr;
        if (unread) {
            EXPECT_EQ(report.unreadBundles, (std::vector<ApplicationInventory::UnreadBundle>{
                                                {other, other + "/" + c.namedPlace, c.error}}));
            EXPECT_EQ(report.unreadableDirectoryURLs, std::vector<std::string>{other});
        } else {
            EXPECT_TRUE(report.unreadBundles.empty());
            EXPECT_TRUE(report.unreadableDirectoryURLs.empty());
        }

        // Discovery lists the one application read, and says the list lacks what was not read.
        const ApplicationDiscovery::Environment environment{dir / "Users/me", root, {}, nullptr, {}};
        const auto discovered = ApplicationDiscovery::applicationBundleURLs(false, environment);
        EXPECT_EQ(discovered.applicationURLs, std::vector<std::string>{good});
        EXPECT_EQ(discovered.partialApplicationInventory, unread);
        // And names, for the scanner and the screens, the bundle it lacks with what failed and why.
        EXPECT_EQ(discovered.unreadBundles, report.unreadBundles);

        // The one-bundle check tells the same failure to the engines that read one bundle.
        ApplicationInventory::UnreadBundle named;
        const auto one = ApplicationInventory::validatedMetadata(other, &named);
        ASSERT_TRUE(std::holds_alternative<Reason>(one));
        EXPECT_EQ(named.error, unread ? c.error : 0);
    }
}

// A fake Mac tree with a home, an Applications folder and a log of fake mdfind calls.
class DiscoveryTests : public ::testing::Test {
protected:
    TempDir mac{"corvane-mac"};
    std::string home = mac.makeDirectory("Users/me");
    std::string applications = mac.makeDirectory("Applications");
    std::string mdfindLog = mac / "mdfind.log";

    // A fake mdfind answering with `output` (printf format) and `status`, logging its arguments.
    std::string fakeMdfind(const std::string& output, int status = 0) {
        // The script appends each argument followed by '|' and then a newline to the log, prints
        // `output` through printf (so "\\0" yields NUL bytes), and exits with `status`. Because
        // `output` is placed inside single quotes, it must not contain one.
        return mac.writeFile("bin/mdfind",
                             "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" + mdfindLog +
                                 "'\necho >> '" + mdfindLog + "'\nprintf '" + output + "'\nexit " +
                                 std::to_string(status) + "\n",
                             0755);
    }

    // Uses the default command runner, so the tool override reaches the fake script, plus a
    // fixture registry mapping identifiers to paths.
    ApplicationDiscovery::Environment environment(std::map<std::string, std::vector<std::string>> registry = {}) {
        return {home, applications, defaultCommandRunner(),
                std::make_shared<FixtureApplicationRegistry>(std::move(registry)), {}};
    }
};

// The registry lists four bundles under one identifier. Only the two inside the home folder or
// Applications survive; Users/Shared and the look-alike home Users/me2 are dropped. Spotlight
// contributes a NUL-separated path. The log shows one mdfind call with -0 -onlyin for the home
// folder, then one for Applications.
TEST_F(DiscoveryTests, CombinesWalkSpotlightAndRegistry) {
    ApplicationBundleLayout editorLayout;
    editorLayout.bundleIdentifier = "com.example.editor";
    const auto editor = makeApplicationBundle(applications + "/Editor.app", editorLayout);
    const auto utility = makeApplicationBundle(applications + "/Utilities/Disk.app");
    const auto indexed = makeApplicationBundle(home + "/Projects/Build/Indexed.app");
    const auto registeredOnly = makeApplicationBundle(home + "/Library/Bundles/Registered.app", editorLayout);
    const auto shared = makeApplicationBundle(mac / "Users/Shared/Shared.app", editorLayout);
    const auto sibling = makeApplicationBundle(mac / "Users/me2/Sibling.app", editorLayout);
    ScopedToolOverrides tools({{"/usr/bin/mdfind", fakeMdfind(indexed + "\\0\\0")}});

    const auto result = ApplicationDiscovery::applicationBundleURLs(
        true, environment({{"com.example.editor", {shared, sibling, registeredOnly, editor}}}));
    const std::vector<std::string> expected{editor, utility, registeredOnly, indexed};
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(result.applicationURLs, sorted);
    EXPECT_FALSE(result.partialApplicationInventory);
    const std::string log = testing::readFile(mdfindLog);
    const std::string query = "kMDItemContentTypeTree == 'com.apple.application-bundle'|";
    EXPECT_EQ(log, "-0|-onlyin|" + home + "|" + query + "\n-0|-onlyin|" + applications + "|" + query + "\n");
}

// A nonzero exit and a missing tool both make the list partial. When Spotlight is off, mdfind
// never runs (the log stays absent), and a missing ~/Applications alone does not make the list
// partial.
TEST_F(DiscoveryTests, FailedSpotlightMakesThePartialFlagAndIsSkippedWithoutIndex) {
    const auto editor = makeApplicationBundle(applications + "/Editor.app");
    {
        ScopedToolOverrides tools({{"/usr/bin/mdfind", fakeMdfind("", 1)}});
        const auto result = ApplicationDiscovery::applicationBundleURLs(true, environment());
        EXPECT_EQ(result.applicationURLs, std::vector<std::string>{editor});
        EXPECT_TRUE(result.partialApplicationInventory);
    }
    {
        ScopedToolOverrides tools({{"/usr/bin/mdfind", mac / "bin/none"}});
        EXPECT_TRUE(ApplicationDiscovery::applicationBundleURLs(true, environment()).partialApplicationInventory);
    }
    std::filesystem::remove(mdfindLog);
    ScopedToolOverrides tools({{"/usr/bin/mdfind", fakeMdfind("", 1)}});
    const auto walkOnly = ApplicationDiscovery::applicationBundleURLs(false, environment());
    EXPECT_EQ(walkOnly.applicationURLs, std::vector<std::string>{editor});
    EXPECT_FALSE(walkOnly.partialApplicationInventory);  // ~/Applications is missing, which is fine
    EXPECT_FALSE(std::filesystem::exists(mdfindLog));
}

// The folder-tree registry finds both bundles with the identifier, including one nested in Games,
// and skips the helper inside Twin.app. An unknown identifier gives nullopt. `registeredURLs`
// skips the empty and unknown identifiers and returns the rest in order.
TEST_F(DiscoveryTests, FolderTreeRegistryAnswersByIdentifier) {
    ApplicationBundleLayout layout;
    layout.bundleIdentifier = "com.example.twin";
    const auto one = makeApplicationBundle(applications + "/Twin.app", layout);
    const auto two = makeApplicationBundle(home + "/Applications/Games/Twin.app", layout);
    makeApplicationBundle(applications + "/Twin.app/Contents/Helper.app", layout);
    FolderTreeApplicationRegistry registry({applications, home + "/Applications"});
    EXPECT_EQ(registry.applicationURLs("com.example.twin"), (std::vector<std::string>{one, two}));
    EXPECT_FALSE(registry.applicationURLs("com.example.unknown"));
    EXPECT_EQ(ApplicationInventory::registeredURLs({"", "com.example.twin", "com.example.unknown"}, registry),
              (std::vector<std::string>{one, two}));
}

}  // namespace applicationInventoryTests
}  // namespace
}  // namespace corvane
