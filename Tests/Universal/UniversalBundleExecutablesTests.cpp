// Bundle executables: candidate names, where a bundle keeps its code, the containment and file
// rules, and the measuring walk over bundles on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "CorvaneUniversalCore/UniversalBundleExecutables.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using Executables = UniversalBundleExecutables;
using Source = Executables::NameSource;
using IssueKind = Executables::Issue::Kind;

// Candidate executable names, in the order they would be tried, derived from Info.plist values and
// the bundle folder name.
TEST(UniversalBundleExecutables, ExecutableNames) {
    struct Case {
        const char* name;
        PlistValue::Dictionary metadata;
        const char* folder;
        std::vector<Executables::NameCandidate> expected;
    };
    // A usable CFBundleExecutable is the only candidate. One that holds a slash, is not a string
    // or is ".." gives no candidates at all, with no fallback. Without it, CFBundleName comes
    // first and then the folder name minus its extension. A name equal to the folder name appears
    // once, and an empty CFBundleName is skipped. A leading dot is not treated as an extension.
    const std::vector<Case> cases{
        {"Declared", {{"CFBundleExecutable", "Tool"}, {"CFBundleName", "Other"}}, "Tool.app", {{"Tool", Source::declaredExecutable}}},
        {"DeclaredWithSlash", {{"CFBundleExecutable", "bin/Tool"}, {"CFBundleName", "Tool"}}, "Tool.app", {}},
        {"DeclaredNumber", {{"CFBundleExecutable", 3}, {"CFBundleName", "Tool"}}, "Tool.app", {}},
        {"DeclaredDotDot", {{"CFBundleExecutable", ".."}}, "Tool.app", {}},
        {"EmptyDictionary", {}, "Tool.app", {{"Tool", Source::bundleFilenameFallback}}},
        {"NameEqualsFolder", {{"CFBundleName", "Tool"}}, "Tool.app", {{"Tool", Source::bundleNameFallback}}},
        {"NameAndFolder",
         {{"CFBundleName", "Other"}},
         "Tool.app",
         {{"Other", Source::bundleNameFallback}, {"Tool", Source::bundleFilenameFallback}}},
        {"UnusableName", {{"CFBundleName", ""}}, "Tool.app", {{"Tool", Source::bundleFilenameFallback}}},
        {"HiddenFolderHasNoExtension", {}, ".Tool", {{".Tool", Source::bundleFilenameFallback}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Executables::executableNames(c.metadata, c.folder), c.expected) << c.name;
}

TEST(UniversalBundleExecutables, MetadataLocations) {
    using Location = Executables::MetadataLocation;
    // Each result pairs the bundle folder with the folder that holds its executable. An Info.plist
    // under Contents points to Contents/MacOS, and one under Versions/A/Resources points to
    // Versions/A.
    EXPECT_EQ(Executables::metadataLocation("/A/X.app/Contents/Info.plist"),
              (Location{"/A/X.app", "/A/X.app/Contents/MacOS"}));
    EXPECT_EQ(Executables::metadataLocation("/A/Y.framework/Versions/A/Resources/Info.plist"),
              (Location{"/A/Y.framework", "/A/Y.framework/Versions/A"}));
    // An unversioned framework's Resources/Info.plist gives the bundle folder itself. The
    // extension is matched regardless of case.
    EXPECT_EQ(Executables::metadataLocation("/A/Y.Framework/Resources/Info.plist"),
              (Location{"/A/Y.Framework", "/A/Y.Framework"}));
    EXPECT_EQ(Executables::metadataLocation("/A/Z.bundle/Info.plist"), (Location{"/A/Z.bundle", "/A/Z.bundle"}));
    // Rejections: a parent folder with no extension, a lowercase info.plist file name, or
    // Resources inside an extension-less folder.
    EXPECT_EQ(Executables::metadataLocation("/A/Folder/Contents/Info.plist"), std::nullopt);
    EXPECT_EQ(Executables::metadataLocation("/A/X.app/Contents/info.plist"), std::nullopt);
    EXPECT_EQ(Executables::metadataLocation("/A/Plain/Resources/Info.plist"), std::nullopt);
}

TEST(UniversalBundleExecutables, ContainmentAndRegularFiles) {
    // Containment is decided on normalised paths. "." and ".." are resolved and a trailing slash
    // is ignored, and a path counts as contained in itself.
    EXPECT_TRUE(Executables::isContained("/A/App.app", "/A/App.app"));
    EXPECT_TRUE(Executables::isContained("/A/App.app/x", "/A/App.app/"));
    EXPECT_TRUE(Executables::isContained("/A/App.app/x/../y", "/A/./App.app"));
    // A shared string prefix is not containment: "App.apple" is not under "App.app".
    EXPECT_FALSE(Executables::isContained("/A/App.apple", "/A/App.app"));
    EXPECT_FALSE(Executables::isContained("/A/App.app/../B", "/A/App.app"));
    // The filesystem root is refused as a container, and relative paths never count as contained.
    EXPECT_FALSE(Executables::isContained("/A", "/"));
    EXPECT_FALSE(Executables::isContained("A/App.app/x", "A/App.app"));

    // Arguments as used here: mode, flags, size and an optional size limit. 0100644 is a regular
    // file in POSIX mode bits. With no limit even 1 GiB passes, and with a limit of 10 the size
    // may equal it but not exceed it.
    EXPECT_TRUE(Executables::permitsRegularFile(0100644, 0, 1 << 30, std::nullopt));
    EXPECT_TRUE(Executables::permitsRegularFile(0100644, 0, 10, 10));
    EXPECT_FALSE(Executables::permitsRegularFile(0100644, 0, 11, 10));
    // A nonzero flag word, a directory mode (0040755) or a negative size are each refused.
    EXPECT_FALSE(Executables::permitsRegularFile(0100644, 0x40000000, 1, std::nullopt));
    EXPECT_FALSE(Executables::permitsRegularFile(0040755, 0, 1, std::nullopt));
    EXPECT_FALSE(Executables::permitsRegularFile(0100644, 0, -1, std::nullopt));
}

TEST(UniversalBundleExecutables, MeasureCountsEachExecutableOnce) {
    testing::TempDir folder("corvane-measure");
    // Each fat binary has an 8192-byte arm64 slice and a 5000-byte x86_64 slice, so measuring for
    // arm64 counts 5000 per distinct executable.
    const std::string fat = testing::universalBinary({{testing::kCpuArm64, 0, 8192}, {testing::kCpuX86_64, 3, 5000}});
    const std::string app = testing::makeUniversalApp(folder / "Suite.app", fat, {.executable = "Suite"});
    // A versioned framework, and a plug-in whose executable is a hard link to the app's.
    const std::string version = app + "/Contents/Frameworks/Kit.framework/Versions/A";
    testing::writeBinaryFile(version + "/Kit",
                             testing::universalBinary({{testing::kCpuX86_64, 3, 3000}, {testing::kCpuArm64, 0, 4096}}));
    testing::writePlist(version + "/Resources/Info.plist", {{"CFBundleExecutable", "Kit"}});
    testing::writePlist(app + "/Contents/PlugIns/Share.appex/Contents/Info.plist", {{"CFBundleExecutable", "Share"}});
    std::filesystem::create_directories(app + "/Contents/PlugIns/Share.appex/Contents/MacOS");
    // A second name for the same file: it must not add another 5000 bytes.
    ASSERT_EQ(::link((app + "/Contents/MacOS/Suite").c_str(), (app + "/Contents/PlugIns/Share.appex/Contents/MacOS/Share").c_str()),
              0);
    // Thin and unnamed code adds nothing; a hidden bundle is not looked at.
    testing::writePlist(app + "/Contents/Helpers/.Hidden.app/Contents/Info.plist", {{"CFBundleExecutable", "H"}});

    const auto report = Executables::measure(app, UniversalBinarySlices::Architecture::arm64());
    // gtest builds this message only when the check fails, so front() is called only when issues
    // is not empty.
    EXPECT_TRUE(report.issues.empty()) << toString(report.issues.front().kind) << " " << report.issues.front().path;
    ASSERT_EQ(report.entries.size(), 2u);
    EXPECT_EQ(report.entries[0].executableURL, app + "/Contents/Frameworks/Kit.framework/Versions/A/Kit");
    EXPECT_EQ(report.entries[0].estimatedNonNativeBytes, 3000);
    EXPECT_EQ(report.entries[0].bundleURL, app + "/Contents/Frameworks/Kit.framework");
    // 5000 from Suite (counted once despite the hard link) plus 3000 from Kit gives 8000.
    EXPECT_EQ(report.estimatedNonNativeBytes, 8000);
    EXPECT_FALSE(report.isPartial());
}

TEST(UniversalBundleExecutables, MeasureRefusals) {
    testing::TempDir folder("corvane-measure-refusals");
    const std::string fat = testing::universalBinary({{testing::kCpuArm64, 0, 8192}, {testing::kCpuX86_64, 3, 5000}});
    const std::string plugin = testing::makeUniversalApp(folder / "Plugin.bundle", fat);
    // A root ending in .bundle is refused as a whole, with one invalidRoot issue and no walk.
    EXPECT_EQ(Executables::measure(plugin, UniversalBinarySlices::Architecture::arm64()).issues,
              (std::vector<Executables::Issue>{{IssueKind::invalidRoot, plugin}}));

    const std::string app = testing::makeUniversalApp(folder / "App.app", fat);
    // Without a native architecture nothing can be estimated, so the app root itself carries the
    // issue.
    EXPECT_EQ(Executables::measure(app, std::nullopt).issues,
              (std::vector<Executables::Issue>{{IssueKind::unavailableArchitecture, app}}));

    // A plug-in whose Info.plist is too large, and one whose executable leads out of the bundle.
    testing::writeBinaryFile(app + "/Contents/PlugIns/Big.bundle/Info.plist",
                             std::string(Executables::maximumInfoPlistBytes + 1, ' '), 0644);
    testing::writeBinaryFile(folder / "outside", fat);
    testing::writePlist(app + "/Contents/PlugIns/Out.bundle/Info.plist", {{"CFBundleExecutable", "Out"}});
    // The declared executable is a symbolic link to a file outside the app, and it is reported as
    // outsideRoot at the link's path.
    std::filesystem::create_symlink(folder / "outside", app + "/Contents/PlugIns/Out.bundle/Out");
    const auto report = Executables::measure(app, UniversalBinarySlices::Architecture::arm64());
    const std::vector<Executables::Issue> expected{
        {IssueKind::metadataTooLarge, app + "/Contents/PlugIns/Big.bundle/Info.plist"},
        {IssueKind::outsideRoot, app + "/Contents/PlugIns/Out.bundle/Out"}};
    auto issues = report.issues;
    // Issues are sorted by path because only their set is checked here, not the order the walk
    // finds them in.
    std::sort(issues.begin(), issues.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(issues, expected);
    // The main executable's 5000 bytes are still counted; the two refused plug-ins only make the
    // report partial.
    EXPECT_EQ(report.estimatedNonNativeBytes, 5000);
    EXPECT_TRUE(report.isPartial());
}

}  // namespace
}  // namespace corvane
