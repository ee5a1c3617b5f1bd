// The code inventory reader on bundles on disk: a realistic bundle built from real Mach-O files,
// the limits at their edges, and files or the bundle swapped while they are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalCodeInventoryReader.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using Reader = UniversalCodeInventoryReader;
using Kind = Reader::ReadIssue::Kind;
using Inventory = UniversalCodeInventory;
using Context = Inventory::ExecutionContext;
using testing::kCpuArm64;
using testing::kCpuX86_64;

// Bytes the estimate attributes to non-arm64 slices, taking the whole file as its own size.
std::int64_t intelBytes(const std::string& bytes) {
    return UniversalBinarySlices::assess(bytes, UniversalBinarySlices::Architecture::arm64(), bytes.size()).estimatedBytes();
}

// A bundle as a signed application ships: a main executable, a versioned framework with its own
// seal, sealed and optional resources, localisations, links, and a hard-linked helper.
struct BuiltBundle {
    // Root path of the built app.
    std::string app;
    // Logical non-native byte total that Reader::read should report for app.
    std::int64_t expectedBytes = 0;
};

BuiltBundle makeBuiltBundle(const testing::TempDir& folder) {
    const std::string fat = testing::machOFixture("fat-arm64-x86_64");
    const std::string dylib = testing::machOFixture("fat-dylib");
    const std::string app = testing::makeUniversalApp(folder / "Lumen.app", fat, {.executable = "Lumen"});
    const std::string contents = app + "/Contents";
    const std::string version = contents + "/Frameworks/Kit.framework/Versions/A";
    testing::writeBinaryFile(version + "/Kit", dylib);
    testing::writePlist(version + "/Resources/Info.plist", {{"CFBundleExecutable", "Kit"}});
    // The framework's own seal lists its Info.plist.
    testing::writeResourceSeal(version, {{"Resources/Info.plist", false}});
    // Symbolic links into the versioned framework, so the walk must not measure Kit again through
    // them.
    std::filesystem::create_symlink("A", contents + "/Frameworks/Kit.framework/Versions/Current");
    std::filesystem::create_symlink("Versions/Current/Kit", contents + "/Frameworks/Kit.framework/Kit");
    testing::writeBinaryFile(contents + "/Resources/sealed-tool", fat);
    testing::writeBinaryFile(contents + "/Resources/optional-tool", fat);
    testing::writeBinaryFile(contents + "/Resources/en.lproj/Helper", fat);
    testing::writeBinaryFile(contents + "/Resources/thin-tool", testing::machOFixture("thin-arm64"));
    // Written with mode 0644 and holding text, so it is not Mach-O.
    testing::writeBinaryFile(contents + "/Resources/notes.txt", "not code", 0644);
    std::filesystem::create_directories(contents + "/Helpers");
    // A hard link gives the main executable a second name. The report lists MacOS/Lumen as the
    // duplicate and measures the Helpers name.
    EXPECT_EQ(::link((contents + "/MacOS/Lumen").c_str(), (contents + "/Helpers/Lumen Helper").c_str()), 0);
    // The app seal marks sealed-tool as required, optional-tool as optional, and notes.txt.
    testing::writeResourceSeal(contents,
                               {{"Resources/sealed-tool", false}, {"Resources/optional-tool", true}, {"Resources/notes.txt", false}});
    // The main executable and its hard link count once; the framework; the optional tool.
    return {app, intelBytes(fat) * 2 + intelBytes(dylib)};
}

TEST(UniversalCodeInventoryReader, ReadsABuiltBundle) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    testing::TempDir folder("corvane-reader");
    const BuiltBundle bundle = makeBuiltBundle(folder);
    const std::string contents = bundle.app + "/Contents";

    const Reader::Report report = Reader::read(bundle.app, Context::appleSilicon);
    EXPECT_TRUE(report.readIssues.empty()) << toString(report.readIssues.front().kind) << " " << report.readIssues.front().path;
    EXPECT_EQ(report.status(), Inventory::Status::measured);
    EXPECT_EQ(report.logicalAlternativeSliceBytes(), bundle.expectedBytes);
    EXPECT_EQ(report.mainExecutableURL, contents + "/MacOS/Lumen");
    // Only one of the two hard-linked names is measured; the other is listed here.
    EXPECT_EQ(report.duplicateFilePaths, std::vector<std::string>{contents + "/MacOS/Lumen"}) << "the later name of the file";
    // On Apple silicon the arm64 slice with subtype 0 is the one kept.
    EXPECT_EQ(report.assessment.selectedArchitecture, (Inventory::Architecture{kCpuArm64, 0}));
    std::vector<std::string> manifests = report.manifestURLs;
    std::sort(manifests.begin(), manifests.end());
    EXPECT_EQ(manifests, (std::vector<std::string>{contents + "/Frameworks/Kit.framework/Versions/A/_CodeSignature/CodeResources",
                                                    contents + "/_CodeSignature/CodeResources"}));
    // Measured files exclude sealed-tool and en.lproj/Helper but include thin-tool, which adds no
    // bytes.
    std::vector<std::string> measured;
    for (const auto& file : report.assessment.files) measured.push_back(file.path);
    std::sort(measured.begin(), measured.end());
    EXPECT_EQ(measured, (std::vector<std::string>{contents + "/Frameworks/Kit.framework/Versions/A/Kit",
                                                  contents + "/Helpers/Lumen Helper", contents + "/Resources/optional-tool",
                                                  contents + "/Resources/thin-tool"}));
    EXPECT_EQ(report.binaryHeaderReadByteCount, 5 * 4096) << "the main executable, then four candidates";
    EXPECT_TRUE(report.requiresExternalEligibilityChecks());

    // On Intel the same bundle keeps x86_64 and would lose the arm64 slices.
    const auto intel = Reader::read(bundle.app, Context::intel);
    // selectedArchitecture is dereferenced here, so it is assumed to be set.
    EXPECT_EQ(intel.assessment.selectedArchitecture->cpuType, kCpuX86_64);
    EXPECT_EQ(intel.status(), Inventory::Status::applicationRejected) << "the thin arm64 tool cannot run there";
}

// Every slice in this fixture is an arm64 CPU type, so no non-native bytes remain.
TEST(UniversalCodeInventoryReader, Arm64AndArm64eSaveNothing) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    testing::TempDir folder("corvane-reader-arm64e");
    const std::string app = testing::makeUniversalApp(folder / "Pair.app", testing::machOFixture("fat-arm64-arm64e"));
    const auto report = Reader::read(app, Context::appleSilicon);
    EXPECT_EQ(report.status(), Inventory::Status::measured);
    EXPECT_EQ(report.logicalAlternativeSliceBytes(), 0);
}

// ---- Roots, metadata and the main executable ----

std::string byteBuiltApp(const testing::TempDir& folder, const std::string& name = "App.app",
                         const testing::ApplicationBundleLayout& layout = {}) {
    // Slices of 8192 arm64 bytes and 5000 x86_64 bytes, so a fully measured app reports 5000.
    return testing::makeUniversalApp(folder / name,
                                     testing::universalBinary({{kCpuArm64, 0, 8192}, {kCpuX86_64, 3, 5000}}), layout);
}

TEST(UniversalCodeInventoryReader, RootsMetadataAndMainExecutable) {
    testing::TempDir folder("corvane-reader-roots");
    const std::string app = byteBuiltApp(folder);
    // A symbolic link to a valid app, used below to show that a linked root is refused.
    std::filesystem::create_symlink(app, folder / "Link.app");
    const std::string capitals = byteBuiltApp(folder, "Caps.APP");
    const auto issues = [](const Reader::Report& report) { return report.readIssues; };

    EXPECT_EQ(issues(Reader::read(folder / "Link.app", Context::appleSilicon)),
              (std::vector<Reader::ReadIssue>{{Kind::invalidRoot, folder / "Link.app"}}));
    EXPECT_EQ(issues(Reader::read("/", Context::appleSilicon)), (std::vector<Reader::ReadIssue>{{Kind::invalidRoot, "/"}}));
    // A relative root is refused.
    EXPECT_EQ(issues(Reader::read("relative.app", Context::appleSilicon)).front().kind, Kind::invalidRoot);
    // The extension check on the root ignores case: "Caps.APP" is read normally.
    EXPECT_EQ(Reader::read(capitals, Context::appleSilicon).logicalAlternativeSliceBytes(), 5000);
    // Argument order after the context is entry limit, manifest byte budget and header byte
    // budget. A header budget of 4095 is one byte under the 4096 the main executable takes, per
    // the next check.
    EXPECT_EQ(issues(Reader::read(app, Context::appleSilicon, Reader::maximumEntries, 0, 4095)),
              (std::vector<Reader::ReadIssue>{{Kind::resourceBudget, app}}));
    EXPECT_EQ(Reader::read(app, Context::appleSilicon, Reader::maximumEntries, 0, 4096).readIssues.front().kind,
              Kind::resourceBudget)
        << "the main executable takes the whole header budget; the candidate's header is over it";

    // Info.plist at and over its limit.
    const std::string big = byteBuiltApp(folder, "Big.app");
    std::string plist = PropertyList::toXML(PlistValue(testing::infoDictionary({})));
    // Pads with spaces before the closing tag until the file is exactly maximumInfoPlistBytes. The
    // subtraction assumes the generated plist is not already larger.
    plist.insert(plist.rfind("</plist>"), std::string(Reader::maximumInfoPlistBytes - plist.size(), ' '));
    testing::writeBinaryFile(big + "/Contents/Info.plist", plist, 0644);
    EXPECT_TRUE(Reader::read(big, Context::appleSilicon).readIssues.empty());
    // One more space puts the file one byte over the limit.
    testing::writeBinaryFile(big + "/Contents/Info.plist", plist + " ", 0644);
    EXPECT_EQ(issues(Reader::read(big, Context::appleSilicon)),
              (std::vector<Reader::ReadIssue>{{Kind::metadataTooLarge, big + "/Contents/Info.plist"}}));

    // A declared executable name that cannot be a file name: no fallback is tried.
    const std::string badName = byteBuiltApp(folder, "Bad.app", {.executable = "bin/App", .name = "Bad"});
    EXPECT_EQ(issues(Reader::read(badName, Context::appleSilicon)),
              (std::vector<Reader::ReadIssue>{{Kind::invalidMetadata, badName + "/Contents/Info.plist"}}));

    // The first name exists but is a folder: chosen, unreadable, no other name tried.
    const std::string folderExecutable = byteBuiltApp(folder, "Dir.app");
    // Replaces the executable file with a folder of the same name.
    std::filesystem::remove(folderExecutable + "/Contents/MacOS/App");
    std::filesystem::create_directories(folderExecutable + "/Contents/MacOS/App");
    const auto report = Reader::read(folderExecutable, Context::appleSilicon);
    EXPECT_EQ(report.mainExecutableURL, folderExecutable + "/Contents/MacOS/App");
    EXPECT_EQ(report.readIssues, (std::vector<Reader::ReadIssue>{{Kind::nonRegularFile, folderExecutable + "/Contents/MacOS/App"}}));
    EXPECT_EQ(report.status(), Inventory::Status::incomplete);
    // An incomplete read gives no byte total rather than a partial one.
    EXPECT_EQ(report.logicalAlternativeSliceBytes(), std::nullopt);
}

// ---- Limits at their edges ----

TEST(UniversalCodeInventoryReader, EntryLimit) {
    EXPECT_EQ(Reader::maximumEntries, 200000);
    testing::TempDir folder("corvane-reader-entries");
    const std::string app = byteBuiltApp(folder);
    std::int64_t entries = 0;
    // Counts every entry below the app root, which is the exact entry limit the walk needs.
    for (auto it = std::filesystem::recursive_directory_iterator(app); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        ++entries;
    }
    // A limit equal to the count succeeds; one fewer, or zero, stops the walk with traversalLimit
    // reported at the root.
    EXPECT_TRUE(Reader::read(app, Context::appleSilicon, entries).readIssues.empty());
    EXPECT_EQ(Reader::read(app, Context::appleSilicon, entries - 1).readIssues,
              (std::vector<Reader::ReadIssue>{{Kind::traversalLimit, app}}));
    EXPECT_EQ(Reader::read(app, Context::appleSilicon, 0).readIssues,
              (std::vector<Reader::ReadIssue>{{Kind::traversalLimit, app}}));
}

TEST(UniversalCodeInventoryReader, ManifestBudgets) {
    // 256 MiB for all manifests together and 64 MiB for all binary headers together.
    EXPECT_EQ(Reader::maximumTotalManifestBytes, 268435456);
    EXPECT_EQ(Reader::maximumTotalBinaryHeaderBytes, 67108864);
    testing::TempDir folder("corvane-reader-manifests");
    const std::string app = byteBuiltApp(folder);
    const std::string seal = app + "/Contents/_CodeSignature/CodeResources";
    // Manifest budget exactly the app seal's size passes; one byte less fails at the seal itself.
    const auto sealSize = static_cast<std::int64_t>(std::filesystem::file_size(seal));
    EXPECT_TRUE(Reader::read(app, Context::appleSilicon, Reader::maximumEntries, sealSize).readIssues.empty());
    EXPECT_EQ(Reader::read(app, Context::appleSilicon, Reader::maximumEntries, sealSize - 1).readIssues,
              (std::vector<Reader::ReadIssue>{{Kind::resourceBudget, seal}}));

    // One manifest is read up to 64 MiB (a sparse file of zeros: read, then no property list).
    const std::string framework = app + "/Contents/Frameworks/Z.framework/_CodeSignature/CodeResources";
    testing::writeBinaryFile(framework, "", 0644);
    // A sparse file: its length is maximumManifestBytes but it is all zeros.
    std::filesystem::resize_file(framework, Inventory::maximumManifestBytes);
    auto report = Reader::read(app, Context::appleSilicon);
    EXPECT_TRUE(report.readIssues.empty());
    // Read within the limit, then excluded as nonPlistManifest rather than reported as a read
    // issue.
    EXPECT_NE(std::find(report.assessment.exclusions.begin(), report.assessment.exclusions.end(),
                        Inventory::Exclusion{framework, Inventory::ExclusionReason::nonPlistManifest}),
              report.assessment.exclusions.end());
    // One byte over the per-manifest limit becomes a metadataTooLarge read issue.
    std::filesystem::resize_file(framework, Inventory::maximumManifestBytes + 1);
    report = Reader::read(app, Context::appleSilicon);
    EXPECT_EQ(report.readIssues, (std::vector<Reader::ReadIssue>{{Kind::metadataTooLarge, framework}}));
}

TEST(UniversalCodeInventoryReader, LinkedManifestsAndLinkedFolders) {
    testing::TempDir folder("corvane-reader-links");
    const std::string app = byteBuiltApp(folder);
    std::filesystem::create_directories(app + "/Contents/Library/_CodeSignature");
    // A manifest at a second _CodeSignature location that is a symbolic link to the real seal. It
    // is reported as symbolicLink, not read.
    std::filesystem::create_symlink(app + "/Contents/_CodeSignature/CodeResources",
                                    app + "/Contents/Library/_CodeSignature/CodeResources");
    EXPECT_EQ(Reader::read(app, Context::appleSilicon).readIssues,
              (std::vector<Reader::ReadIssue>{{Kind::symbolicLink, app + "/Contents/Library/_CodeSignature/CodeResources"}}));
}

// ---- Changes while reading ----

TEST(UniversalCodeInventoryReader, FileSwappedBetweenStatusAndOpen) {
    testing::TempDir folder("corvane-reader-swap");
    const std::string app = byteBuiltApp(folder);
    const std::string tool = testing::writeBinaryFile(
        app + "/Contents/MacOS/Tool", testing::universalBinary({{kCpuArm64, 0, 4096}, {kCpuX86_64, 3, 4096}}));
    const std::string replacement = testing::writeBinaryFile(folder / "replacement", testing::thinMachO(kCpuArm64, 0, 64));
    Reader::Hooks hooks;
    // Runs just before the reader opens a path. For the tool it renames a thin file over it, so
    // the file opened is not the one whose status was checked.
    hooks.beforeOpen = [&](const std::string& path) {
        if (path == tool) std::filesystem::rename(replacement, tool);
    };
    const auto report = Reader::read(app, Context::appleSilicon, Reader::maximumEntries, Reader::maximumTotalManifestBytes,
                                     Reader::maximumTotalBinaryHeaderBytes, hooks);
    // The swap is reported as changedDuringRead at the tool's path.
    EXPECT_EQ(report.readIssues, (std::vector<Reader::ReadIssue>{{Kind::changedDuringRead, tool}}));
    EXPECT_EQ(report.status(), Inventory::Status::incomplete);
    EXPECT_EQ(report.logicalAlternativeSliceBytes(), std::nullopt);
}

TEST(UniversalCodeInventoryReader, BundleReplacedDuringTheRead) {
    testing::TempDir folder("corvane-reader-moved");
    const std::string app = byteBuiltApp(folder);
    Reader::Hooks hooks;
    // Runs before the root is checked again. It moves the app away and puts an empty folder at the
    // same path, so the recheck sees a different root.
    hooks.beforeRootRecheck = [&] {
        std::filesystem::rename(app, folder / "Moved.app");
        std::filesystem::create_directories(app);
    };
    const auto report = Reader::read(app, Context::appleSilicon, Reader::maximumEntries, Reader::maximumTotalManifestBytes,
                                     Reader::maximumTotalBinaryHeaderBytes, hooks);
    // Reported at the root path, and the read is incomplete.
    EXPECT_EQ(report.readIssues, (std::vector<Reader::ReadIssue>{{Kind::changedDuringRead, app}}));
    EXPECT_EQ(report.status(), Inventory::Status::incomplete);
}

}  // namespace
}  // namespace corvane
