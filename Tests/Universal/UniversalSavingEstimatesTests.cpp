// Universal saving estimates: the rows the cleanup scan gets for universal applications, with
// the helper's eligibility deciding whether a row may be removed; and the demo Mac end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/UniversalSavingEstimates.h"
#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "Support/DemoMacFixture.h"
#include "Support/FlagOverlay.h"
#include "Support/ScopedMacRoot.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using Estimates = UniversalSavingEstimates;
using Context = UniversalCodeInventory::ExecutionContext;
using testing::kCpuArm64;
using testing::kCpuX86_64;

// Each test gets a fresh Mac root at "<temporary folder>/mac" with an Applications folder. Its
// environment is the standard one for that root's home, except that home lookups always return
// that home and no application is reported running.
class UniversalSavingEstimatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // realPath resolves the temporary folder's path first, so root_ and every bundle path
        // built from it are in resolved form.
        root_ = *PathUtilities::realPath(folder_.path()) + "/mac";
        std::filesystem::create_directories(root_ + "/Applications");
        // Kept as a member, the root stays in place for the whole test and goes away with the
        // fixture.
        macRoot_ = std::make_unique<testing::ScopedMacRoot>(root_);
        environment_ = Estimates::Environment::standard(MacRoot::current().home());
        // The uid is ignored, so every user's home is the fixture's home.
        environment_.homeDirectory = [this](std::uint32_t) { return std::optional<std::string>(home()); };
        environment_.isRunning = [](const std::string&) { return false; };
    }

    std::string home() const { return MacRoot::current().home(); }
    std::string universalApp(const std::string& relative, std::uint64_t intelBytes,
                             const testing::ApplicationBundleLayout& layout = {}) const {
        // With intelBytes 0 the binary is thin arm64 code only. Otherwise it is universal, with an
        // arm64 slice of 4096 bytes and an x86_64 slice of intelBytes. For example, 5000 gives a
        // row size of 5000.
        const std::string bytes = intelBytes == 0 ? testing::thinMachO(kCpuArm64, 0, 4096)
                                                  : testing::universalBinary({{kCpuArm64, 0, 4096}, {kCpuX86_64, 3, intelBytes}});
        return testing::makeUniversalApp(root_ + "/" + relative, bytes, layout);
    }
    // By default the scan runs for Apple silicon with a stop token that never fires.
    Estimates::Result scan(const std::vector<std::string>& urls, std::optional<Context> context = Context::appleSilicon,
                           std::stop_token stop = {}) const {
        return Estimates::scan(urls, context, environment_, stop);
    }

    testing::TempDir folder_{"corvane-estimates"};
    std::string root_;
    std::unique_ptr<testing::ScopedMacRoot> macRoot_;
    Estimates::Environment environment_;
};

TEST_F(UniversalSavingEstimatesTest, OneRowPerUniversalApplication) {
    const std::string editor = universalApp("Applications/Editor.app", 5000, {.name = "Editor"});
    const std::string native = universalApp("Applications/Native.app", 0);
    // Editor appears twice and Native has no x86_64 slice, so three candidates give one row.
    const auto result = scan({editor, native, editor});
    ASSERT_EQ(result.items.size(), 1u) << "native code gives no row; the same application given twice, one";
    EXPECT_EQ(result.unmeasuredCount, 0);
    const CleanupItem& row = result.items.front();
    EXPECT_EQ(row.path, editor);
    // The row size is the x86_64 slice alone, the bytes that thinning for arm64 would remove, not
    // the size of the whole binary.
    EXPECT_EQ(row.size, 5000);
    EXPECT_EQ(row.category, CleanupCategory::universalBinaries);
    EXPECT_TRUE(row.isRemovable);
    EXPECT_TRUE(row.requiresAdministratorRemoval);
    EXPECT_EQ(row.measurementState, DiskMeasurementState::complete);
    // The architecture shown is the slice kept: arm64 for Apple silicon, and x86_64 for an Intel
    // context on the line below.
    EXPECT_EQ(row.universalArchitecture, "arm64");
    EXPECT_EQ(row.applicationName, "Editor");
    EXPECT_EQ(row.applicationPath, editor);
    EXPECT_EQ(row.removalNoteKey, std::nullopt);
    EXPECT_TRUE(row.modifiedAt.has_value());

    EXPECT_EQ(scan({editor}, Context::intel).items.front().universalArchitecture, "x86_64");
    // An empty list of candidates gives no rows.
    EXPECT_EQ(scan({}).items.size(), 0u);
}

TEST_F(UniversalSavingEstimatesTest, RowsTheHelperWouldRefuseCarryTheirNote) {
    const std::string running = universalApp("Applications/Running.app", 1000, {.bundleIdentifier = "com.example.running"});
    const std::string chooser = universalApp("Applications/Chooser.app", 2000,
                                             {.extraInfo = {{"LSArchitecturePriority", PlistValue::Array{"x86_64"}}}});
    const std::string desktop = universalApp("Users/" + MacRoot::current().userName() + "/Desktop/Loose.app", 3000,
                                             {.bundleIdentifier = "com.example.loose"});
    const std::string linked = universalApp("Applications/Linked.app", 4000, {.bundleIdentifier = "com.example.linked"});
    // A second hard link to the main executable gives it two names.
    ASSERT_EQ(::link((linked + "/Contents/MacOS/App").c_str(), (root_ + "/second-name").c_str()), 0);
    // isRunning is replaced after the bundles are built, and it matches only Running.app's path.
    environment_.isRunning = [&](const std::string& path) { return path == running; };

    const auto result = scan({running, chooser, desktop, linked});
    ASSERT_EQ(result.items.size(), 4u);
    // The rows come back in this order. Each one is kept in the list but is not removable, and its
    // note key is compared as the literal text shown.
    const std::vector<std::pair<std::string, std::string>> expected{
        {linked, "Solo analisi"},  // the helper refuses a file with two names
        {desktop, "Solo analisi"},  // outside the applications folders
        {chooser, "Scelta di architettura personalizzata"},
        {running, "Chiudi l’app e ripeti l’analisi"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.items[i].path, expected[i].first);
        EXPECT_FALSE(result.items[i].isRemovable) << expected[i].first;
        EXPECT_EQ(result.items[i].removalNoteKey, expected[i].second) << expected[i].first;
    }
}

TEST_F(UniversalSavingEstimatesTest, WhatCountsAsUnmeasured) {
    const std::string editor = universalApp("Applications/Editor.app", 5000);
    const std::string folderOnly = root_ + "/Applications/Empty.app";
    std::filesystem::create_directories(folderOnly);
    const std::string incomplete = universalApp("Applications/Linked.app", 700, {.bundleIdentifier = "com.example.i"});
    // The CodeResources link is created inside the bundle's own signature folder and points to a
    // relative target, and this bundle is one of those counted as unmeasured below.
    std::filesystem::create_directories(incomplete + "/Contents/Library/_CodeSignature");
    std::filesystem::create_symlink("../../_CodeSignature/CodeResources",
                                    incomplete + "/Contents/Library/_CodeSignature/CodeResources");
    const std::string protectedApp = universalApp("Applications/Protected.app", 900, {.bundleIdentifier = "com.example.p"});
    // While the overlay lives, Info.plist carries SF_RESTRICTED. This bundle then gives neither a
    // row nor an unmeasured count.
    const testing::FlagOverlay flags({{protectedApp + "/Contents/Info.plist", MacFileFlag::SF_RESTRICTED}});

    // Of five candidates, only Editor yields a row. The folder without a bundle, the relative path
    // and the incomplete bundle count as unmeasured.
    const auto result = scan({editor, folderOnly, "relative.app", incomplete, protectedApp});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items.front().path, editor);
    EXPECT_EQ(result.unmeasuredCount, 3) << "not a bundle, not a path, an incomplete read; the protected one is silent";

    // Stop is requested before the scan starts, so the scan sees it on its first check.
    std::stop_source stop;
    stop.request_stop();
    const auto cancelled = scan({folderOnly, editor}, Context::appleSilicon, stop.get_token());
    EXPECT_TRUE(cancelled.items.empty());
    // The folder without a bundle is refused and counted before stopping, while Editor produces no
    // row.
    EXPECT_EQ(cancelled.unmeasuredCount, 1) << "the candidates refused before the first application";
}

TEST_F(UniversalSavingEstimatesTest, LargestFirstInTheOrderMade) {
    const std::string a = universalApp("Applications/A.app", 10, {.bundleIdentifier = "com.example.a"});
    const std::string b = universalApp("Applications/B.app", 30, {.bundleIdentifier = "com.example.b"});
    const std::string c = universalApp("Applications/C.app", 30, {.bundleIdentifier = "com.example.c"});
    // The sizes are 10, 30 and 30. Rows are sorted by size, largest first, and the tie keeps the
    // order the rows were made, so B comes before C regardless of the input order.
    const auto result = scan({c, a, b});
    std::vector<std::pair<std::string, std::int64_t>> rows;
    for (const auto& row : result.items) rows.emplace_back(row.path, row.size);
    // Families come in identifier order, so B is made before C.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::int64_t>>{{b, 30}, {c, 30}, {a, 10}}));
}

TEST_F(UniversalSavingEstimatesTest, OnlyTheUsersApplications) {
    const std::string user = MacRoot::current().userName();
    // A bundle under Library is not in an applications folder. The web app is left out by its
    // identifier, so only Mine gives a row, and that row is removable.
    const std::string inLibrary = universalApp("Library/Application Support/Tool/Bundled.app", 100,
                                               {.bundleIdentifier = "com.example.bundled"});
    const std::string webApp = universalApp("Users/" + user + "/Applications/Web.app", 100,
                                            {.bundleIdentifier = "com.google.Chrome.app.docs"});
    const std::string mine = universalApp("Users/" + user + "/Applications/Mine.app", 100, {.bundleIdentifier = "com.example.mine"});
    const auto result = scan({inLibrary, webApp, mine});
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items.front().path, mine);
    EXPECT_TRUE(result.items.front().isRemovable);
}

// ---- The demo Mac ----

class DemoMacUniversalApplications : public testing::DemoMacFixture<5> {};

TEST_F(DemoMacUniversalApplications, TheCleanupScanListsTheFatApplications) {
    CORVANE_REQUIRE_MACHO_FIXTURES();  // the demo was made with the same LLVM tools
    DiskScanner::Dependencies dependencies;
    // No application is reported running, and the preferred language "it" matches the note texts
    // expected below.
    dependencies.runningApplications = [] { return std::vector<std::string>{}; };
    dependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
    DiskScanner scanner(dependencies);
    const auto result = scanner.scanCleanup();

    // The expected size is computed from the file itself by assessing it against arm64 with its
    // full length, so the test does not depend on hard-coded slice sizes.
    const auto intelBytes = [&](const std::string& relative) {
        const std::string bytes = testing::readFile(root_ + "/Applications/" + relative);
        return UniversalBinarySlices::assess(bytes, UniversalBinarySlices::Architecture::arm64(), bytes.size())
            .estimatedBytes();
    };
    struct Expected {
        std::string app;
        std::int64_t size;
        bool removable;
        std::optional<std::string> note;
    };
    // Lumen Editor's expected size adds its main executable to its framework binary, so an
    // application's row sums every universal file inside it.
    std::vector<Expected> expected{
        {"Lumen Editor.app",
         intelBytes("Lumen Editor.app/Contents/MacOS/Lumen Editor") +
             intelBytes("Lumen Editor.app/Contents/Frameworks/LumenKit.framework/Versions/A/LumenKit"),
         true, std::nullopt},
        {"Harbor Mail.app", intelBytes("Harbor Mail.app/Contents/MacOS/HarborMail"), true, std::nullopt},
        {"Studio Meter.app", intelBytes("Studio Meter.app/Contents/MacOS/StudioMeter"), false,
         "Scelta di architettura personalizzata"},
    };
    // Sorting by size, largest first, reproduces the order the scan gives, with ties keeping the
    // order of this list.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    std::vector<const CleanupItem*> rows;
    for (const auto& row : result.items) {
        if (row.category == CleanupCategory::universalBinaries) rows.push_back(&row);
    }
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->path, root_ + "/Applications/" + expected[i].app);
        EXPECT_GT(expected[i].size, 0);
        EXPECT_EQ(rows[i]->size, expected[i].size) << expected[i].app;
        EXPECT_EQ(rows[i]->isRemovable, expected[i].removable) << expected[i].app;
        EXPECT_EQ(rows[i]->removalNoteKey, expected[i].note) << expected[i].app;
        EXPECT_EQ(rows[i]->universalArchitecture, "arm64");
        EXPECT_TRUE(rows[i]->requiresAdministratorRemoval);
        // Every universal row is marked not eligible in the scanner's own removal table, even when
        // isRemovable is true.
        EXPECT_FALSE(scanner.stateSnapshot().cleanup.cleanupRemovalEligibility.at(rows[i]->path))
            << "the helper thins it; the scanner never moves it";
    }
    // Removing through the scanner throws Error, and the bundle's Info.plist is still there
    // afterwards.
    EXPECT_THROW(scanner.removeCleanupItems({rows.front()->path}), Error);
    EXPECT_TRUE(std::filesystem::exists(rows.front()->path + "/Contents/Info.plist"));
    // The helper binary has an arm64 slice beside an arm64e slice, and the estimate for it is 0.
    EXPECT_EQ(intelBytes("Lumen Editor.app/Contents/Helpers/lumen-agent"), 0) << "arm64 beside arm64e saves nothing";
}

}  // namespace
}  // namespace corvane
