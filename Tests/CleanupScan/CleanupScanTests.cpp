/*
 * Runs the whole cleanup scan, DiskScanner::scanCleanup, over a small fixture Mac that holds one
 * of every kind of target: caches, logs, reports, trash, developer and AI-tool folders, simulator
 * volumes, system logs and an application bundle with a removable language. Tools are overridden:
 * getconf prints the runtime cache folder, and xcrun and mdfind point at a file that is never
 * made, so their runs fail. dependencies() supplies a patient command runner, a preferred language
 * and an empty registry, plus a stub universal-binary estimator that reports two failed
 * applications. Tests check rows, attribution, counts, summary state, the scanner state that
 * limits the next removal, and how a stop request is handled.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/AppBundle.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/DiskScannerTesting.h"
#include "Support/FakeTool.h"
#include "Support/PatientRunner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupScanTests {

// Indexes rows by path; a path seen twice fails the running test and the first row is kept.
std::map<std::string, CleanupItem> byPath(const std::vector<CleanupItem>& rows) {
    std::map<std::string, CleanupItem> result;
    for (const auto& row : rows) EXPECT_TRUE(result.emplace(row.path, row).second) << "twice: " << row.path;
    return result;
}

// A small Mac with one of everything the cleanup scan looks at.
class CleanupScanFixture : public ::testing::Test {
protected:
    // Members are built in declaration order: the rebased root, then the home read from it, then
    // the fake getconf in the tools folder, then the overrides that send getconf, xcrun and mdfind
    // to those fakes.
    CleanupScanFixture()
        : root_(dir_ / "mac"),
          home_(MacRoot::current().home()),
          getconf_(dir_.makeDirectory("tools"), "getconf", "echo /private/var/folders/ab/xyz0000gn/C/"),
          tools_({{"/usr/bin/getconf", getconf_.path()}, {"/usr/bin/xcrun", dir_ / "tools/none"},
                  {"/usr/bin/mdfind", dir_ / "tools/none"}}) {
        file(home("Library/Caches/com.example.Editor.ShipIt/update.zip"), 9000);
        file(home("Library/Caches/com.example.Editor/Cache.db"), 6000);
        file(home("Library/Containers/com.example.Editor/Data/Library/Caches/fsCachedData/a"), 700);
        file(mac("private/var/folders/ab/xyz0000gn/C/com.example.Editor/b"), 700);
        file(home("Library/Logs/Editor.log"), 3000);
        file(home("Library/Logs/com.openai.codex/session.log"), 2000);  // also in the AI-tool table
        file(home("Library/Logs/DiagnosticReports/Editor_2024-05-01-101010_mac.ips"), 1200);
        // An empty folder among the reports is still expected as its own diagnostics row.
        std::filesystem::create_directories(home("Library/Logs/DiagnosticReports/Retired"));
        file(home(".Trash/Preventivo.pdf"), 4000);
        file(home(".Trash/Vecchia cartella/nota.txt"), 4000);
        // The hidden file and the link in the trash are expected to give no rows; only the file
        // and the folder appear.
        file(home(".Trash/.DS_Store"), 100);
        ::symlink("Preventivo.pdf", home(".Trash/collegamento").c_str());
        file(home("Library/Developer/Xcode/DerivedData/Corvo-abc/Build/x.o"), 8000);
        std::filesystem::create_directories(home("Library/Developer/CoreSimulator/Caches"));
        // Each mounted simulator volume becomes a non-removable developer row, unless listed
        // runtimes replace them.
        file(mac("Library/Developer/CoreSimulator/Volumes/iOS_21F79/Runtime.dmg"), 8000);
        file(mac("Library/Developer/CoreSimulator/Volumes/watchOS_21R355/Runtime.dmg"), 8000);
        file(home(".claude/cache/a.json"), 3000);
        file(mac("Library/Logs/install.log"), 2000);
        file(mac("private/var/log/system.log"), 2000);
        file(mac("private/var/log/DiagnosticReports/shutdown.stall"), 100);

        // English is the development region and French an optional language; with Italian
        // preferred, the French folder is the one language row expected.
        testing::ApplicationBundleLayout editor;
        editor.executable = "Editor";
        editor.bundleIdentifier = "com.example.Editor";
        editor.developmentRegion = "en";
        editor.languages = {"en", "fr"};
        editor.optionalLanguages = {"fr"};
        editorPath_ = testing::makeApplicationBundle(mac("Applications/Editor.app"), editor);
    }

    std::string mac(const std::string& relative) const { return dir_ / ("mac/" + relative); }
    std::string home(const std::string& relative) const { return home_ + "/" + relative; }
    // Creates parent folders and writes exactly `bytes` copies of 'c'; the stream closes at the
    // end of the statement.
    static void file(const std::string& path, std::size_t bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'c');
    }

    DiskScanner::Dependencies dependencies() {
        DiskScanner::Dependencies result;
        // The fake getconf finishes, however long a busy machine takes to start it.
        result.runCommand = testing::PatientRunner();
        // No running applications, so no row is held back for being in use.
        result.runningApplications = [] { return std::vector<std::string>{}; };
        result.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
        result.applicationRegistry = std::make_shared<FixtureApplicationRegistry>(
            std::map<std::string, std::vector<std::string>>{});
        // Two applications could not be analysed; one estimate row.
        result.universalBinaryEstimates = [this](const std::vector<std::string>& urls, std::stop_token) {
            EXPECT_EQ(urls, std::vector<std::string>{editorPath_});
            CleanupItem estimate;
            estimate.path = editorPath_;
            estimate.size = 1000;
            estimate.category = CleanupCategory::universalBinaries;
            estimate.isRemovable = true;
            estimate.universalArchitecture = "arm64";
            return DiskScanner::UniversalBinaryEstimates{{estimate}, 2};
        };
        return result;
    }

    testing::TempDir dir_;
    testing::ScopedMacRoot root_;
    std::string home_;
    testing::FakeTool getconf_;
    ScopedToolOverrides tools_;
    std::string editorPath_;
};

// One full scan with no stop: every expected row, its category, removability and attributed
// application, plus counts and the saved state.
TEST_F(CleanupScanFixture, OneScanFindsMeasuresMergesAndAttributesEverything) {
    DiskScanner scanner(dependencies());
    const auto result = scanner.scanCleanup();
    const auto rows = byPath(result.items);

    struct Expectation {
        std::string path;
        CleanupCategory category;
        bool removable;
        std::optional<std::string> application;
    };
    const std::string container = home("Library/Containers/com.example.Editor/Data/Library/Caches/fsCachedData");
    // The codex folder is listed once, as AI-tool clutter rather than as a log, and carries no
    // application.
    const std::vector<Expectation> expected = {
        {home("Library/Caches/com.example.Editor.ShipIt"), CleanupCategory::caches, true, editorPath_},
        {home("Library/Caches/com.example.Editor"), CleanupCategory::caches, true, editorPath_},
        {container, CleanupCategory::caches, true, editorPath_},
        {mac("private/var/folders/ab/xyz0000gn/C/com.example.Editor"), CleanupCategory::caches, true, editorPath_},
        {home("Library/Logs/Editor.log"), CleanupCategory::logs, true, editorPath_},
        {home("Library/Logs/com.openai.codex"), CleanupCategory::aiClutter, true, {}},
        {home("Library/Logs/DiagnosticReports/Editor_2024-05-01-101010_mac.ips"), CleanupCategory::diagnostics, true,
         editorPath_},
        {home("Library/Logs/DiagnosticReports/Retired"), CleanupCategory::diagnostics, true, {}},
        {home(".Trash/Preventivo.pdf"), CleanupCategory::trash, true, {}},
        {home(".Trash/Vecchia cartella"), CleanupCategory::trash, true, {}},
        {home("Library/Developer/Xcode/DerivedData"), CleanupCategory::developer, true, {}},
        {home("Library/Developer/CoreSimulator/Caches"), CleanupCategory::developer, true, {}},
        {mac("Library/Developer/CoreSimulator/Volumes/iOS_21F79"), CleanupCategory::developer, false, {}},
        {mac("Library/Developer/CoreSimulator/Volumes/watchOS_21R355"), CleanupCategory::developer, false, {}},
        {home(".claude/cache"), CleanupCategory::aiClutter, true, {}},
        {editorPath_, CleanupCategory::universalBinaries, true, {}},  // estimates name no cache key
        {editorPath_ + "/Contents/Resources/fr.lproj", CleanupCategory::languageFiles, true, editorPath_},
        {mac("Library/Logs/install.log"), CleanupCategory::systemLogs, false, {}},
        {mac("private/var/log/system.log"), CleanupCategory::systemLogs, false, {}},
        {mac("private/var/log/DiagnosticReports"), CleanupCategory::diagnostics, false, {}},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.path);
        ASSERT_EQ(rows.count(row.path), 1u);
        const CleanupItem& found = rows.at(row.path);
        EXPECT_EQ(found.category, row.category);
        EXPECT_EQ(found.isRemovable, row.removable);
        EXPECT_EQ(found.applicationPath, row.application);
        // Estimate rows are left out of the measurement state check; all other rows must be
        // complete.
        if (row.category != CleanupCategory::universalBinaries) {
            EXPECT_EQ(found.measurementState, DiskMeasurementState::complete);
        }
    }
    EXPECT_EQ(rows.size(), expected.size());
    EXPECT_EQ(rows.at(home("Library/Caches/com.example.Editor.ShipIt")).applicationName,
              std::optional<std::string>("Editor"));
    // Sizes never increase from one row to the next.
    for (std::size_t i = 1; i < result.items.size(); ++i) {
        EXPECT_GE(result.items[i - 1].size, result.items[i].size) << "rows are ordered largest first";
    }

    // Counts: 4 cache paths (two entries, two per-user rows), 11 distinct seeds (the codex folder
    // is both a log and an AI-tool folder), 1 estimate, 1 language folder, 3 system log entries;
    // the two applications whose estimate failed are the only inaccessible paths.
    EXPECT_EQ(result.measuredPaths, 4 + 11 + 1 + 1 + 3);
    // Only the two applications the estimator could not analyse count as inaccessible, which makes
    // the summary partial.
    EXPECT_EQ(result.inaccessiblePaths, 2);
    EXPECT_EQ(result.measurementSummary.state, DiskMeasurementState::partial);
    ASSERT_TRUE(result.applicationIdentities.has_value());
    EXPECT_EQ(result.applicationIdentities->identifiers.count("com.example.editor"), 1u);

    // What the next removal may touch: exactly the rows, with their removability; a universal
    // application is the helper's to thin, never the scanner's to move.
    const auto state = scanner.stateSnapshot();
    // Every row is eligible exactly when it is removable and not a universal binary; no other path
    // appears in the map.
    std::map<std::string, bool> eligibility;
    for (const auto& row : result.items) {
        eligibility[row.path] = row.isRemovable && row.category != CleanupCategory::universalBinaries;
    }
    EXPECT_EQ(state.cleanup.cleanupRemovalEligibility, eligibility);
    // The language row is recorded as the single language resource of the scan.
    ASSERT_EQ(state.cleanup.cleanupLanguageResources.size(), 1u);
    EXPECT_EQ(state.cleanup.cleanupLanguageResources.begin()->first, editorPath_ + "/Contents/Resources/fr.lproj");
    EXPECT_EQ(state.cleanup.userCachePlans.count(container), 1u);
    // mdfind points at a missing tool, so the application inventory is marked partial.
    EXPECT_TRUE(state.applications.partialApplicationInventory);  // Spotlight was not there
}

// Corvane's own caches and logs (named by its bundle identifier) are no clutter: they are never
// listed, so never offered, and the next removal may not touch them; a folder of another
// application whose name merely starts the same is listed as usual.
TEST_F(CleanupScanFixture, CorvanesOwnDataIsNeverListed) {
    // The scanner's own bundle identifier names the folders that must never appear.
    const std::string own = AppBundle::bundleIdentifier();
    const std::vector<std::string> ownFolders = {home("Library/Caches/" + own), home("Library/Logs/" + own),
                                                 mac("private/var/folders/ab/xyz0000gn/C/" + own)};
    for (const auto& folder : ownFolders) file(folder + "/Brand/core.png", 5000);
    // A folder whose name only starts with that identifier belongs to someone else and must be
    // listed.
    file(home("Library/Caches/" + own + ".helper/a"), 5000);
    DiskScanner scanner(dependencies());
    const auto result = scanner.scanCleanup();
    const auto rows = byPath(result.items);
    for (const auto& folder : ownFolders) EXPECT_EQ(rows.count(folder), 0u) << folder;
    EXPECT_EQ(rows.count(home("Library/Caches/" + own + ".helper")), 1u);
    const auto eligibility = scanner.stateSnapshot().cleanup.cleanupRemovalEligibility;
    // The own folders are absent from eligibility, so a later removal cannot reach them.
    for (const auto& folder : ownFolders) EXPECT_EQ(eligibility.count(folder), 0u) << folder;
}

TEST_F(CleanupScanFixture, AFailedRuntimeQueryIsCountedAndTheScanGoesOn) {
    // getconf now points at a missing tool, so the runtime folder is unknown: its entry is not
    // listed, 3 cache paths are measured instead of 4, and the failed query adds one inaccessible
    // path.
    ScopedToolOverrides failing({{"/usr/bin/getconf", dir_ / "tools/none"}});
    DiskScanner scanner(dependencies());
    const auto result = scanner.scanCleanup();
    const auto rows = byPath(result.items);
    EXPECT_EQ(rows.count(mac("private/var/folders/ab/xyz0000gn/C/com.example.Editor")), 0u);
    EXPECT_EQ(rows.count(home("Library/Caches/com.example.Editor.ShipIt")), 1u);
    EXPECT_EQ(result.measuredPaths, 3 + 11 + 1 + 1 + 3);
    EXPECT_EQ(result.inaccessiblePaths, 2 + 1);
}

// A folder the scan lists that cannot be opened is counted and named, so the summary cannot read
// as "nothing to suggest" over items that were never looked at.
TEST_F(CleanupScanFixture, AFolderThatCannotBeListedIsToldAsNotRead) {
    // Each folder is replaced by a link to its own name, which cannot be followed, so the scan
    // cannot open it.
    for (const char* folder : {".Trash", "Library/Logs/DiagnosticReports"}) {
        const std::string path = home(folder);
        std::filesystem::remove_all(path);
        ASSERT_EQ(::symlink(PathUtilities::lastPathComponent(path).c_str(), path.c_str()), 0);
    }
    DiskScanner scanner(dependencies());
    const auto result = scanner.scanCleanup();
    // Two inaccessible paths come from the estimator, two from the unlistable folders.
    EXPECT_EQ(result.inaccessiblePaths, 2 + 2);
    std::set<std::string> named;
    for (const auto& part : result.unreadParts) {
        if (!part.path.empty()) named.insert(part.path);
    }
    // Only unread parts that carry a path are collected; exactly the two folders must be named.
    EXPECT_EQ(named, (std::set<std::string>{home(".Trash"), home("Library/Logs/DiagnosticReports")}));
    EXPECT_NE(result.measurementSummary.state, DiskMeasurementState::complete);
}

// A developer or AI-tool folder that cannot be reached counts among the not accessible and is
// named; before, it was skipped as if it were not there.
TEST_F(CleanupScanFixture, AFolderThatCannotBeReachedIsCountedAndNamed) {
    // Same self-referring link, here for a developer folder and an AI-tool folder.
    for (const char* folder : {"Library/Developer/Xcode/DerivedData", ".claude/cache"}) {
        const std::string path = home(folder);
        std::filesystem::remove_all(path);
        ASSERT_EQ(::symlink(PathUtilities::lastPathComponent(path).c_str(), path.c_str()), 0);
    }
    DiskScanner scanner(dependencies());
    const auto result = scanner.scanCleanup();
    EXPECT_EQ(result.inaccessiblePaths, 2 + 2);
    std::set<std::string> named;
    for (const auto& part : result.unreadParts) {
        // Parts are picked by the not-reached key, so both folders must be reported under that
        // key.
        if (part.key == "Percorso non raggiungibile, non è stato letto:") named.insert(part.path);
    }
    EXPECT_EQ(named, (std::set<std::string>{home("Library/Developer/Xcode/DerivedData"), home(".claude/cache")}));
    EXPECT_NE(result.measurementSummary.state, DiskMeasurementState::complete);
}

TEST_F(CleanupScanFixture, ListedRuntimesReplaceTheMountedVolumes) {
    // A runtime bundle inside the mounted iOS volume, as xcrun will report it.
    const std::string bundle = mac("Library/Developer/CoreSimulator/Volumes/iOS_21F79/Library/Developer/CoreSimulator/"
                                   "Profiles/Runtimes/iOS 17.5.simruntime");
    file(bundle + "/Contents/Info.plist", 3000);
    // substr keeps the path as seen on the Mac: mac("") ends in "mac/", so dropping all but its
    // last character leaves the leading "/".
    const std::string json = R"({"0A1B2C3D-1111-4222-8333-444455556666":{"runtimeBundlePath":")" +
                             bundle.substr(mac("").size() - 1) + R"(","deletable":true}})";
    // The fake xcrun prints that JSON, listing one deletable runtime.
    testing::FakeTool xcrun(dir_ / "tools", "xcrun", "printf '%s' " + testing::shellQuoted(json));
    ScopedToolOverrides tools({{"/usr/bin/xcrun", xcrun.path()}});

    DiskScanner scanner(dependencies());
    const auto rows = byPath(scanner.scanCleanup().items);
    // The listed runtime becomes a removable runtime row, and neither mounted volume keeps a row
    // of its own.
    ASSERT_EQ(rows.count(bundle), 1u);
    EXPECT_TRUE(rows.at(bundle).isRemovable);
    EXPECT_TRUE(rows.at(bundle).isSimulatorRuntime());
    EXPECT_EQ(rows.count(mac("Library/Developer/CoreSimulator/Volumes/iOS_21F79")), 0u);
    EXPECT_EQ(rows.count(mac("Library/Developer/CoreSimulator/Volumes/watchOS_21R355")), 0u);
}

// A stop arrives midway: rows gathered before it survive, later parts are missing, and the saved
// state is not touched.
TEST_F(CleanupScanFixture, AStopMidScanReturnsWhatWasGathered) {
    std::stop_source stop;
    DiskScanner::Dependencies stopping = dependencies();
    // The stop arrives while the developer tools are asked for runtimes, after the caches were measured.
    stopping.runCommand = [&stop, patient = stopping.runCommand](const std::string& executable,
                                                                 const std::vector<std::string>& arguments,
                                                                 double timeout, std::stop_token token) {
        // The stop is requested when simctl is run, then the command still runs with the same
        // token.
        if (!arguments.empty() && arguments.front() == "simctl") stop.request_stop();
        return patient(executable, arguments, timeout, token);
    };
    DiskScanner scanner(stopping);
    const auto result = scanner.scanCleanup(stop.get_token());
    const auto rows = byPath(result.items);
    EXPECT_EQ(rows.count(home("Library/Caches/com.example.Editor.ShipIt")), 1u);
    // Trash and system logs are not listed because they come after that point in this scan.
    EXPECT_EQ(rows.count(home(".Trash/Preventivo.pdf")), 0u);
    EXPECT_EQ(rows.count(mac("private/var/log/system.log")), 0u);
    // What a stopped scan gathered is dropped by its caller: the state stays the last kept scan's.
    const auto state = scanner.stateSnapshot().cleanup;
    // No scan completed before this one, so the state is still empty.
    EXPECT_TRUE(state.cleanupRemovalEligibility.empty());
    EXPECT_TRUE(state.userCachePlans.empty());
    EXPECT_TRUE(state.cleanupRemovalAnchors.empty());
}

// A first full scan sets the state; a second scan already stopped returns no rows and a summary
// that is not complete, and the first scan's eligibility stays unchanged.
TEST_F(CleanupScanFixture, AStopBeforeTheScanLeavesTheLastScanInPlace) {
    DiskScanner scanner(dependencies());
    const auto first = scanner.scanCleanup();
    const auto before = scanner.stateSnapshot().cleanup.cleanupRemovalEligibility;
    std::stop_source stop;
    stop.request_stop();
    const auto second = scanner.scanCleanup(stop.get_token());
    EXPECT_TRUE(second.items.empty());
    EXPECT_NE(second.measurementSummary.state, DiskMeasurementState::complete);
    EXPECT_EQ(scanner.stateSnapshot().cleanup.cleanupRemovalEligibility, before);
    EXPECT_FALSE(first.items.empty());
}

}  // namespace cleanupScanTests
}  // namespace
}  // namespace corvane
