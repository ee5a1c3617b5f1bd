// The files area of the model on the fake scanner: the full and duplicate scans with their
// progress, texts and partial flag, the derived lists (reviewable large files, recent picture
// duplicates), the similar-image rules, and the three removals with their faults mended
// (refused while working, bytes only for what moved, groups tidied by what the move handled).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Gate;
using testing::ModelHarness;
using testing::waitUntil;

// Builds a large-file row through the shared test helper and then sets its dates. The default size
// of 60,000,000 bytes is above the 52,428,800-byte minimum that the full scan passes to the
// scanner. Leaving both dates empty matters: the recency rules below never count an undated file
// as recent.
LargeFileItem largeFile(std::string path, std::int64_t size = 60'000'000, std::optional<Date> created = std::nullopt,
                        std::optional<Date> modified = std::nullopt) {
    LargeFileItem item = testing::largeFileItem(std::move(path), size);
    item.createdAt = created;
    item.modifiedAt = modified;
    return item;
}

// Every path becomes a row of the same size, so the bytes a removal reclaims are the moved copies
// times that size. For example, in the duplicate-removal fixture, moving /a1 (100) and /y (10)
// reclaims 110.
DuplicateGroup duplicates(std::string signature, std::vector<std::string> paths, std::int64_t size = 200'000) {
    DuplicateGroup group{std::move(signature), {}};
    for (auto& path : paths) group.files.push_back(largeFile(std::move(path), size));
    return group;
}

// Builds one similar-image entry. Its dates stay empty unless given, which makes an image not
// recent under the thirty-day rule.
SimilarImage image(std::string path, std::int64_t size = 1'000, std::optional<Date> created = std::nullopt,
                   std::optional<Date> modified = std::nullopt) {
    SimilarImage item;
    item.path = std::move(path);
    item.size = size;
    item.createdAt = created;
    item.modifiedAt = modified;
    return item;
}

// Wraps images into a group whose representative hash defaults to 7. The tests that check the hash
// survives filtering or removal pass their own value (42, 11, 22).
SimilarImageGroup similar(std::vector<SimilarImage> images, std::uint64_t hash = 7) {
    return SimilarImageGroup{hash, std::move(images)};
}

// Reduces a group to its paths in order, so an equality check also proves the order of the images.
std::vector<std::string> paths(const SimilarImageGroup& group) {
    std::vector<std::string> out;
    for (const auto& item : group.images) out.push_back(item.path);
    return out;
}

// Same reduction for a duplicate group, whose files are large-file rows.
std::vector<std::string> paths(const DuplicateGroup& group) {
    std::vector<std::string> out;
    for (const auto& item : group.files) out.push_back(item.path);
    return out;
}

// Same reduction for a flat list of large files, used for the model's large-file and reviewable
// lists.
std::vector<std::string> paths(const std::vector<LargeFileItem>& files) {
    std::vector<std::string> out;
    for (const auto& item : files) out.push_back(item.path);
    return out;
}

// A downloads-kind tool row with a fixed size and detail text. The model lists it as given, so
// these tests only count it or read its path.
ToolItem download(std::string path) {
    ToolItem item;
    item.path = std::move(path);
    item.size = 5'000;
    item.kind = ToolKind::downloads;
    item.detail = "Non modificato da oltre 6 mesi";
    return item;
}

// One coverage failure at the root, with the worker cancelled before it completed. Any non-empty
// failure list makes the matching search partial, while a record with no failures counts as
// complete.
PersonalScanPlanner::Coverage failedCoverage(const std::string& root) {
    PersonalScanPlanner::Coverage coverage;
    coverage.failures.push_back({root, PersonalScanPlanner::FailureReason::workerIncomplete(
                                           PersonalScanPlanner::Completion::cancelled())});
    return coverage;
}

// Each test gets a fresh harness and a real "scan" directory under the harness directory. The
// downloads lookup inspects that directory on disk.
class AppModelFilesTests : public ::testing::Test {
protected:
    AppModelFilesTests() { folder = harness.dir.makeDirectory("scan"); }

    ModelHarness harness;
    std::string folder;
};

// ---- Full scan ----

TEST_F(AppModelFilesTests, FullScanPublishesEachDiscoveryWithItsProgressAndStatus) {
    // The real Downloads child is what sends the downloads search to folder/Downloads instead of
    // the folder itself; the last recorded scanner call below checks this.
    fs::create_directories(folder + "/Downloads");
    auto& scanner = *harness.scanner;
    // The database is a large file the page does not list (the standard review leaves it out),
    // so the summary does not count it either.
    scanner.largeFiles = {largeFile(folder + "/film.mov", 90'000'000), largeFile(folder + "/index.db", 80'000'000)};
    scanner.duplicateGroups = {duplicates("sig", {folder + "/a.jpg", folder + "/b.jpg"})};
    scanner.similarImageGroups = {similar({image(folder + "/a.jpg"), image(folder + "/b.jpg"), image(folder + "/x.jpg")})};
    scanner.downloads.items = {download(folder + "/Downloads/old.dmg")};
    // One gate per discovery, keyed by the scanner call name. A held call lets the test read the
    // model's progress and status between two discoveries before releasing the next.
    Gate large, dupes, look, downloads;
    for (auto* gate : {&large, &dupes, &look, &downloads}) harness.track(*gate);
    scanner.gates = {{"scanLargeFiles", &large}, {"findDuplicates", &dupes}, {"scanSimilarImages", &look},
                     {"scanDownloads", &downloads}};
    AppModel& model = harness.make();
    // Stale marks set before the scan prove that scanClutter empties both selection sets as soon
    // as it starts.
    model.setSelectedDuplicateFileIDs({"stale"});
    model.setSelectedSimilarImageIDs({"stale"});

    // The run's first state is set synchronously: working, root, 0.04 progress and the large-file
    // status all hold before any discovery returns.
    model.scanClutter(folder);
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.clutterScanRoot(), folder);
    EXPECT_FALSE(model.didScanClutter());
    EXPECT_TRUE(model.selectedDuplicateFileIDs().empty());
    EXPECT_TRUE(model.selectedSimilarImageIDs().empty());
    // Progress values are compared exactly, so they must be the very literals the model assigns.
    EXPECT_EQ(model.workProgress(), 0.04);
    // "52,4 MB" is the 52,428,800-byte minimum (50 × 1024 × 1024) written in decimal megabytes
    // with an Italian comma. It is the same value the scanner receives below.
    EXPECT_EQ(model.statusMessage(), "Misuro tutti i file di almeno 52,4 MB…");
    // Waiting until the large-file call is held makes the work operation be read while the disk is
    // really being read.
    ASSERT_TRUE(waitUntil([&] { return large.waiting() == 1; }));
    EXPECT_EQ(model.workOperation(), WorkOperation::readingDisk());

    // Each step is seen while the next discovery is held.
    struct Step {
        Gate* gate;
        Gate* next;
        double progress;
        const char* status;
    };
    const Step steps[] = {
        {&large, &dupes, 0.18, "Confronto dimensione, campione e SHA-256 dei possibili duplicati…"},
        {&dupes, &look, 0.58, "Confronto l’aspetto delle immagini…"},
        {&look, &downloads, 0.91, "Controllo i download non modificati da sei mesi…"},
    };
    // Releasing one gate lets that discovery publish. By the time the next call is held, the model
    // has applied it. For example, after the large files are released, progress reads 0.18 with
    // the duplicate-comparison text.
    for (const Step& step : steps) {
        step.gate->open();
        ASSERT_TRUE(waitUntil([&] { return step.next->waiting() == 1; })) << step.status;
        EXPECT_EQ(model.workProgress(), step.progress) << step.status;
        EXPECT_EQ(model.statusMessage(), step.status);
    }
    // The large files were published before the downloads ended, and both rows are listed, the
    // database included.
    EXPECT_EQ(paths(model.largeFiles()), (std::vector<std::string>{folder + "/film.mov", folder + "/index.db"}));
    EXPECT_EQ(paths(model.reviewableLargeFiles()), std::vector<std::string>{folder + "/film.mov"});
    ASSERT_EQ(model.duplicateGroups().size(), 1U);
    // The exact-duplicate copy b.jpg left the similar group of the same run.
    ASSERT_EQ(model.similarImageGroups().size(), 1U);
    EXPECT_EQ(paths(model.similarImageGroups()[0]), (std::vector<std::string>{folder + "/a.jpg", folder + "/x.jpg"}));

    // Releasing the downloads call ends the run, so the summary, the flags and the activity can be
    // checked after idle.
    downloads.open();
    harness.waitIdle();
    EXPECT_TRUE(model.didScanClutter());
    EXPECT_FALSE(model.hasPartialClutterScan());
    // An idle model carries no progress fraction at all, not 1.0.
    EXPECT_FALSE(model.workProgress().has_value());
    // The summary counts one large file (the reviewable one, not two), one duplicate group, the
    // similar group after b.jpg left it, and one download.
    const std::string summary =
        "Analisi completata: 1 file grande, 1 gruppo duplicato, 1 gruppo simile e 1 download da rivedere.";
    EXPECT_EQ(model.statusMessage(), summary);
    ASSERT_FALSE(model.activities().empty());
    EXPECT_EQ(model.activities().front().title, "File e duplicati");
    EXPECT_EQ(model.activities().front().detail, summary);
    // A scan moves nothing, so its record reclaims zero bytes.
    EXPECT_EQ(model.activities().front().reclaimedBytes, 0);
    // The scanner records each call in order with its arguments: large files with the
    // 52,428,800-byte minimum, duplicates with 102,400 bytes (100 × 1024), similar images with
    // only the root, and downloads in the existing Downloads child.
    EXPECT_EQ(scanner.fileScans, (std::vector<std::string>{
                                     "scanLargeFiles " + folder + " 52428800",
                                     "findDuplicates " + folder + " 102400",
                                     "scanSimilarImages " + folder,
                                     "scanDownloads " + folder + "/Downloads",
                                 }));
}

// With no Downloads child, the folder itself is searched. With every list empty, the summary uses
// the plural forms for zero.
TEST_F(AppModelFilesTests, FolderWithoutDownloadsIsItselfSearchedForOldDownloads) {
    AppModel& model = harness.make();
    model.scanClutter(folder);
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->fileScans.back(), "scanDownloads " + folder);
    EXPECT_TRUE(model.didScanClutter());
    EXPECT_EQ(model.statusMessage(),
              "Analisi completata: 0 file grandi, 0 gruppi duplicati, 0 gruppi simili e 0 download da rivedere.");
}

// Old downloads are looked for in the folder itself only when it has no "Downloads": one that is
// there but cannot be looked at (a link loop) is still the one searched, so its listing fails and
// tells the downloads as not read instead of listing the wrong folder as complete.
TEST_F(AppModelFilesTests, ADownloadsFolderThatCannotBeLookedAtIsStillTheOneSearched) {
    // For each case: how to create the Downloads entry, and whether the downloads call should name
    // that child or fall back to the parent folder.
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
        bool searchesChild;
    };
    const Row rows[] = {
        {"a folder", [](const std::string& child) { fs::create_directories(child); }, true},
        {"missing", [](const std::string&) {}, false},
        {"a link loop",
         [](const std::string& child) { ASSERT_EQ(::symlink("Downloads", child.c_str()), 0); }, true},
    };
    AppModel& model = harness.make();
    // One model serves every row. remove_all deletes the previous entry (a symlink itself, not its
    // target) before the next one is made, and only the latest recorded downloads call is
    // compared.
    for (const Row& row : rows) {
        const std::string child = folder + "/Downloads";
        fs::remove_all(child);
        row.make(child);
        model.scanClutter(folder);
        harness.waitIdle();
        EXPECT_EQ(harness.scanner->fileScans.back(), "scanDownloads " + (row.searchesChild ? child : folder)) << row.name;
    }
}

TEST_F(AppModelFilesTests, PartialFlagFollowsEveryDiscoveryOfTheRun) {
    // failing lists the searches given a failed coverage; downloadsComplete false makes the
    // downloads listing report itself as cut short.
    struct Case {
        const char* name;
        std::vector<PersonalScanKind> failing;
        bool downloadsComplete;
        bool partial;
    };
    const Case cases[] = {
        {"nothing failed", {}, true, false},
        {"large files only", {PersonalScanKind::largeFiles}, true, true},
        {"duplicates only", {PersonalScanKind::duplicates}, true, true},
        {"similar images only", {PersonalScanKind::similarImages}, true, true},
        {"downloads listing cut short", {}, false, true},
    };
    AppModel& model = harness.make();
    for (const Case& c : cases) {
        // Coverage is cleared each pass so an earlier case's failure cannot make a later case
        // partial.
        harness.scanner->coverage.clear();
        for (const auto kind : c.failing) harness.scanner->coverage[kind] = failedCoverage(folder);
        harness.scanner->coverage[PersonalScanKind::duplicates];  // a record without failures counts as none
        // An incomplete downloads listing alone makes the run partial even with every coverage
        // clean, as the last case checks.
        harness.scanner->downloads.isComplete = c.downloadsComplete;
        model.scanClutter(folder);
        harness.waitIdle();
        EXPECT_EQ(model.hasPartialClutterScan(), c.partial) << c.name;
    }
}

TEST_F(AppModelFilesTests, NextFullScanClearsThePartialFlagAtItsFirstDiscovery) {
    // The first run fails only the similar-image coverage, so it ends partial.
    harness.scanner->coverage[PersonalScanKind::similarImages] = failedCoverage(folder);
    AppModel& model = harness.make();
    model.scanClutter(folder);
    harness.waitIdle();
    ASSERT_TRUE(model.hasPartialClutterScan());

    harness.scanner->coverage.clear();
    Gate dupes;
    harness.track(dupes);
    harness.scanner->gates = {{"findDuplicates", &dupes}};
    model.scanClutter(folder);
    // Holding the duplicate call stops the second run right after its large-file discovery. The
    // flag is already false, so it is recomputed from the first discovery rather than kept until
    // the run ends.
    ASSERT_TRUE(waitUntil([&] { return dupes.waiting() == 1; }));
    EXPECT_FALSE(model.hasPartialClutterScan()) << "cleared by the large-file coverage";
    // Releasing the gate and waiting for idle keeps the test from ending while a scanner call is
    // still held.
    dupes.open();
    harness.waitIdle();
}

TEST_F(AppModelFilesTests, StoppedFullScanKeepsWhatItPublishedAndStaysUnscanned) {
    // The first run publishes new.mov and the group "new", so the second run has earlier findings
    // to replace or drop.
    harness.scanner->largeFiles = {largeFile(folder + "/new.mov")};
    harness.scanner->duplicateGroups = {duplicates("new", {folder + "/1", folder + "/2"})};
    AppModel& model = harness.make();
    model.scanClutter(folder);  // a first run leaves groups
    harness.waitIdle();
    // With no groups configured, the second run would find none if it were allowed to finish.
    harness.scanner->duplicateGroups.clear();

    Gate dupes;
    harness.track(dupes);
    harness.scanner->gates = {{"findDuplicates", &dupes}};
    harness.scanner->largeFiles = {largeFile(folder + "/newer.mov")};
    model.scanClutter(folder);
    ASSERT_TRUE(waitUntil([&] { return dupes.waiting() == 1; }));
    // The stop arrives while the duplicate search is held, after newer.mov has already been
    // published.
    model.stopScan();
    harness.waitIdle();
    // A stopped run reads as not scanned even though an earlier run of the same folder completed.
    EXPECT_FALSE(model.didScanClutter());
    EXPECT_TRUE(model.scanWasStopped());
    EXPECT_EQ(model.statusMessage(), "Scansione interrotta. Puoi avviarla di nuovo quando vuoi.");
    // The large files this run already published replace the first run's, so new.mov is gone and
    // newer.mov stays.
    EXPECT_EQ(paths(model.largeFiles()), std::vector<std::string>{folder + "/newer.mov"});
    EXPECT_TRUE(model.duplicateGroups().empty()) << "the previous run's groups are not shown as this run's";
    ASSERT_EQ(model.activities().size(), 2U) << "the completed run, then the stop";
    // Activities are newest first, so index 0 is the stop's record.
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::stopped);
}

// A stopped run keeps the lists it gave; every list it still owed is emptied and marked stopped,
// so no earlier run's findings (perhaps of another folder) read as this run's. The lists a run
// does not search stay as they were.
TEST_F(AppModelFilesTests, AStoppedRunShowsNoEarlierListAsItsOwn) {
    using Searches = AppModel::ClutterSearches;
    // duplicatesOnly selects scanDuplicates instead of the full scan; heldAt names the call the
    // stop interrupts; stopped is the exact set of searches expected to be marked.
    struct Row {
        const char* name;
        bool duplicatesOnly;
        const char* heldAt;
        Searches stopped;
    };
    // Held at the large files, all four lists are still owed. Held at the duplicates, three are
    // owed. Held at the downloads, one is owed. A duplicate scan owes only its own list and leaves
    // the other three untouched.
    const Row rows[] = {
        {"full scan held at the large files", false, "scanLargeFiles",
         {.largeFiles = true, .duplicates = true, .similarImages = true, .downloads = true}},
        {"full scan held at the duplicates", false, "findDuplicates",
         {.duplicates = true, .similarImages = true, .downloads = true}},
        {"full scan held at the downloads", false, "scanDownloads", {.downloads = true}},
        {"duplicate scan", true, "findDuplicates", {.duplicates = true}},
    };
    // Each row starts with a complete full scan of folder whose duplicate coverage failed, so
    // there are earlier lists and a partial mark for the stopped run to drop.
    auto& scanner = *harness.scanner;
    AppModel& model = harness.make();
    const std::string other = harness.dir.makeDirectory("other");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Gates and coverage are reset so the baseline run is neither held nor carries an older
        // failure.
        scanner.gates.clear();
        scanner.coverage.clear();
        scanner.largeFiles = {largeFile(folder + "/old.mov")};
        scanner.duplicateGroups = {duplicates("old", {folder + "/1", folder + "/2"})};
        scanner.similarImageGroups = {similar({image(folder + "/a.jpg"), image(folder + "/b.jpg")})};
        scanner.downloads.items = {download(folder + "/old.zip")};
        scanner.coverage[PersonalScanKind::duplicates] = failedCoverage(folder);
        model.scanClutter(folder);
        harness.waitIdle();
        ASSERT_EQ(model.stoppedClutterSearches(), Searches{}) << "a finished run gave every list";
        ASSERT_TRUE(model.partialClutterSearches().duplicates);

        // The second run finds a large file in the other folder, which tells its large-file list
        // apart from the baseline's.
        scanner.largeFiles = {largeFile(other + "/new.mov")};
        scanner.coverage.clear();
        Gate held;
        harness.track(held);
        scanner.gates = {{row.heldAt, &held}};
        if (row.duplicatesOnly) {
            model.scanDuplicates(other);
        } else {
            model.scanClutter(other);
        }
        ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
        model.stopScan();
        harness.waitIdle();

        EXPECT_EQ(model.stoppedClutterSearches(), row.stopped);
        // Only the duplicate-only scan leaves the baseline's old.mov in place. A full scan either
        // published new.mov before the stop or, held at the large files, owes that list and
        // empties it.
        const bool earlierLargeFiles = row.duplicatesOnly;
        EXPECT_EQ(paths(model.largeFiles()),
                  row.stopped.largeFiles ? std::vector<std::string>{}
                                         : std::vector<std::string>{earlierLargeFiles ? folder + "/old.mov"
                                                                                      : other + "/new.mov"});
        EXPECT_EQ(model.duplicateGroups().empty(), row.stopped.duplicates);
        EXPECT_EQ(model.similarImageGroups().empty(), row.stopped.similarImages);
        EXPECT_EQ(model.clutterDownloads().empty(), row.stopped.downloads);
        // The earlier run's partial duplicates went with its groups: no notice speaks for them.
        EXPECT_FALSE(model.partialClutterSearches().duplicates);
        EXPECT_FALSE(model.hasPartialClutterScan());
        EXPECT_EQ(model.activities().front().outcome, StatusOutcome::stopped);
    }
    // A last run with no gate completes, showing that finishing clears every stop mark left by the
    // rows.
    scanner.gates.clear();
    model.scanClutter(folder);
    harness.waitIdle();
    EXPECT_EQ(model.stoppedClutterSearches(), Searches{}) << "a finished run clears every stop";
}

// A run that fails (an engine error, not a stop) empties every list it still owed like a stop,
// marks those searches failed with the error as shown (not stopped), and a later run that gives
// the list clears the mark. In the full scan only the search that failed owes its list: the
// others still run and give theirs. The toolbox's similar-image tool fails its search the same way.
TEST_F(AppModelFilesTests, AFailedRunShowsNoEarlierListAsItsOwnAndSaysWhy) {
    using Searches = AppModel::ClutterSearches;
    // Which entry point starts the failing run: the full scan, the duplicate scan or the toolbox's
    // similar-image tool.
    enum class Run { full, duplicates, similarTool };
    struct Row {
        const char* name;
        Run run;
        const char* failsAt;
        Searches failed;
    };
    // In the full-scan rows only the search whose call throws is marked failed. Every other search
    // runs and keeps its list, unlike a stop.
    const Row rows[] = {
        {"full scan failing at the large files", Run::full, "scanLargeFiles", {.largeFiles = true}},
        {"full scan failing at the duplicates", Run::full, "findDuplicates", {.duplicates = true}},
        {"full scan failing at the similar images", Run::full, "scanSimilarImages", {.similarImages = true}},
        {"full scan failing at the downloads", Run::full, "scanDownloads", {.downloads = true}},
        {"duplicate scan", Run::duplicates, "findDuplicates", {.duplicates = true}},
        {"similar-image tool", Run::similarTool, "scanSimilarImages", {.similarImages = true}},
    };
    auto& scanner = *harness.scanner;
    AppModel& model = harness.make();
    const std::string other = harness.dir.makeDirectory("other");
    // The expected text comes from the same AppErrorText call the model uses, in the current
    // language, so the test does not hard-code the wording.
    const Error engineError = Error::posix(EIO);
    const std::string shownError = AppErrorText::message(engineError, L10n::language());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The hook is cleared before the baseline run so that run completes with all four lists.
        scanner.onCall = nullptr;
        scanner.largeFiles = {largeFile(folder + "/old.mov")};
        scanner.duplicateGroups = {duplicates("old", {folder + "/1", folder + "/2"})};
        scanner.similarImageGroups = {similar({image(folder + "/a.jpg"), image(folder + "/b.jpg")})};
        scanner.downloads.items = {download(folder + "/old.zip")};
        model.scanClutter(folder);
        harness.waitIdle();
        ASSERT_EQ(model.failedClutterSearches(), Searches{});

        scanner.largeFiles = {largeFile(other + "/new.mov")};
        const std::string failsAt = row.failsAt;
        // The scanner runs this hook on each call by name. Throwing the Error from the coroutine
        // fails just that call. failsAt is copied into the lambda because the scanner keeps the
        // hook after the row ends.
        scanner.onCall = [failsAt, engineError](const std::string& name, std::stop_token) -> QCoro::Task<> {
            if (name == failsAt) throw engineError;
            co_return;
        };
        switch (row.run) {
            case Run::full: model.scanClutter(other); break;
            case Run::duplicates: model.scanDuplicates(other); break;
            // The toolbox entry point runs only the similar-image search on the given root.
            case Run::similarTool: model.scanTool(ToolKind::similarImages, other); break;
        }
        harness.waitIdle();

        EXPECT_EQ(model.failedClutterSearches(), row.failed);
        EXPECT_EQ(model.stoppedClutterSearches(), Searches{}) << "a failure is not a stop";
        EXPECT_EQ(model.clutterSearchFailure(), shownError);
        // Each list is empty exactly when its own search failed. For example, failing at the
        // downloads still shows new.mov, the group and the similar group.
        EXPECT_EQ(model.largeFiles().empty(), row.failed.largeFiles);
        EXPECT_EQ(model.duplicateGroups().empty(), row.failed.duplicates);
        EXPECT_EQ(model.similarImageGroups().empty(), row.failed.similarImages);
        EXPECT_EQ(model.clutterDownloads().empty(), row.failed.downloads);
        EXPECT_EQ(model.activities().front().outcome, StatusOutcome::failed);
        // The tool run also carries the failure and its shown reason in its own tool-search state.
        if (row.run == Run::similarTool) {
            EXPECT_EQ(model.toolSearch(), (ToolSearchState{StatusOutcome::failed, shownError}));
        }
    }
    // A run that gives the lists clears the failure and its reason.
    scanner.onCall = nullptr;
    // A clean full run of the first folder gives every list again, so both the failed set and the
    // reason must clear.
    model.scanClutter(folder);
    harness.waitIdle();
    EXPECT_EQ(model.failedClutterSearches(), Searches{});
    EXPECT_EQ(model.clutterSearchFailure(), "");
}

// A similar-image search that cannot run here (no picture decoder can start) fails alone: the
// old downloads are still looked for and listed as this run's, not failed with the pictures'
// reason. A stop after such a failure still stops every search not yet given.
TEST_F(AppModelFilesTests, ASearchThatFailsLeavesTheNextSearchesToRun) {
    using Searches = AppModel::ClutterSearches;
    auto& scanner = *harness.scanner;
    AppModel& model = harness.make();
    // A picture-decoding error with its own domain and message. Its shown reason is computed the
    // same way the model computes it.
    const Error noDecoder("Corvane.PictureDecoding", 1, "Immagini non lette.");
    const std::string pictureReason = AppErrorText::message(noDecoder, L10n::language());
    scanner.largeFiles = {largeFile(folder + "/film.mov")};
    scanner.duplicateGroups = {duplicates("sig", {folder + "/1", folder + "/2"})};
    scanner.similarImageGroups = {similar({image(folder + "/a.jpg"), image(folder + "/b.jpg")})};
    scanner.downloads.items = {download(folder + "/old.zip")};
    // Only the similar-image call throws; the other three discoveries answer normally.
    scanner.onCall = [noDecoder](const std::string& name, std::stop_token) -> QCoro::Task<> {
        if (name == "scanSimilarImages") throw noDecoder;
        co_return;
    };

    model.scanClutter(folder);
    harness.waitIdle();
    EXPECT_EQ(model.failedClutterSearches(), Searches{.similarImages = true});
    EXPECT_EQ(model.clutterSearchFailure(), pictureReason);
    EXPECT_EQ(model.stoppedClutterSearches(), Searches{});
    // The failed search is not counted among the searches that gave their lists, while the three
    // others are.
    EXPECT_EQ(model.clutterSearches(),
              (Searches{.largeFiles = true, .duplicates = true, .similarImages = false, .downloads = true}));
    ASSERT_EQ(model.clutterDownloads().size(), 1U);
    EXPECT_EQ(model.clutterDownloads().front().path, folder + "/old.zip");
    EXPECT_EQ(model.duplicateGroups().size(), 1U);
    EXPECT_EQ(paths(model.largeFiles()), std::vector<std::string>{folder + "/film.mov"});
    EXPECT_TRUE(model.similarImageGroups().empty());
    // A failure is not a partial reading: no partial mark is set by it.
    EXPECT_EQ(model.partialClutterSearches(), Searches{});
    EXPECT_EQ(model.activities().front().outcome, StatusOutcome::failed);

    // When the duplicate search fails, the earlier run's groups (emptied at the end) take no
    // copy out of this run's similar pictures.
    scanner.duplicateGroups = {duplicates("pictures", {folder + "/a.jpg", folder + "/b.jpg"})};
    // A clean run first makes {a, b} this run's duplicate group, so b is an exact copy.
    scanner.onCall = nullptr;
    model.scanClutter(folder);
    harness.waitIdle();
    ASSERT_EQ(model.duplicateGroups().size(), 1U);
    // This similar group contains the copy b. If the earlier duplicate group were still applied, b
    // would leave and the group would read {a, c}.
    scanner.similarImageGroups = {
        similar({image(folder + "/a.jpg"), image(folder + "/b.jpg"), image(folder + "/c.jpg")})};
    scanner.onCall = [](const std::string& name, std::stop_token) -> QCoro::Task<> {
        if (name == "findDuplicates") throw Error::posix(EIO);
        co_return;
    };
    // The duplicates now fail, so this run has no duplicate groups to take copies out of the
    // similar pictures.
    model.scanClutter(folder);
    harness.waitIdle();
    EXPECT_EQ(model.failedClutterSearches(), Searches{.duplicates = true});
    ASSERT_EQ(model.similarImageGroups().size(), 1U);
    EXPECT_EQ(paths(model.similarImageGroups().front()),
              (std::vector<std::string>{folder + "/a.jpg", folder + "/b.jpg", folder + "/c.jpg"}));

    // A stop while the downloads are looked for ends the run as stopped, whatever failed before.
    scanner.onCall = [noDecoder](const std::string& name, std::stop_token) -> QCoro::Task<> {
        if (name == "scanSimilarImages") throw noDecoder;
        co_return;
    };
    // Similar images fail again, and the run is then held at the downloads and stopped there.
    Gate held;
    harness.track(held);
    scanner.gates = {{"scanDownloads", &held}};
    model.scanClutter(folder);
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    model.stopScan();
    harness.waitIdle();
    EXPECT_TRUE(model.stoppedClutterSearches().downloads);
    // The stop takes over the whole outcome: the earlier similar-image failure is no longer
    // marked.
    EXPECT_EQ(model.failedClutterSearches(), Searches{});
    EXPECT_TRUE(model.clutterDownloads().empty());
    // The duplicate group this run published before the stop is kept.
    EXPECT_EQ(model.duplicateGroups().size(), 1U);
    EXPECT_EQ(model.activities().front().outcome, StatusOutcome::stopped);
}

TEST_F(AppModelFilesTests, ScansAreIgnoredWhileWorking) {
    AppModel& model = harness.make();
    // A plain task puts the model in its working state. Both scan calls must return without
    // recording a root or calling the scanner. spinLoop gives any queued start a chance to show
    // before the checks.
    AppModelTesting::beginPlainTask(model);
    model.scanClutter(folder);
    model.scanDuplicates(folder);
    testing::spinLoop();
    EXPECT_FALSE(model.clutterScanRoot().has_value());
    EXPECT_TRUE(harness.scanner->fileScans.empty());
    AppModelTesting::endPlainTask(model);
}

// ---- Duplicate scan ----

TEST_F(AppModelFilesTests, DuplicateScanReportsRecentAndTotalGroups) {
    const std::string home = harness.dir.path();
    // Only the first file of the recent group has a creation date, and one week old is enough to
    // make its group recent.
    const Date lastWeek = std::chrono::system_clock::now() - 24h * 7;
    DuplicateGroup recent = duplicates("recent", {home + "/Desktop/photo.heic", home + "/Downloads/photo.heic"});
    recent.files[0].createdAt = lastWeek;
    const DuplicateGroup plain = duplicates("plain", {home + "/Documents/a.pdf", home + "/Documents/b.pdf"});
    struct Case {
        std::vector<DuplicateGroup> groups;
        std::string status;
    };
    // Recent count and total are told together when some group is recent. A single plain group
    // uses the singular. No groups give the plain "none".
    const Case cases[] = {
        {{recent, plain}, "1 gruppo recente in evidenza · 2 complessivi nella vista Tutti."},
        {{plain}, "1 gruppo di duplicati nella vista Tutti."},
        {{}, "Nessun duplicato rilevato."},
    };
    AppModel& model = harness.make();
    for (const Case& c : cases) {
        harness.scanner->duplicateGroups = c.groups;
        // A mark set before each scan shows that scanDuplicates empties the selection as soon as
        // it starts.
        model.setSelectedDuplicateFileIDs({"x"});
        model.scanDuplicates(folder);
        // Unlike the full scan, the duplicate scan shows its status with no progress fraction.
        EXPECT_EQ(model.statusMessage(), "Confronto i contenuti, senza modificare i file…");
        EXPECT_FALSE(model.workProgress().has_value());
        EXPECT_TRUE(model.selectedDuplicateFileIDs().empty());
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), c.status);
        EXPECT_TRUE(model.didScanClutter());
        EXPECT_EQ(model.activities().front().title, "Duplicati");
        EXPECT_EQ(model.activities().front().detail, c.status);
    }
    // One scanner call per case: the duplicate scan never starts the other three discoveries.
    EXPECT_EQ(harness.scanner->fileScans.size(), 3U) << "nothing but the duplicate search ran";
    EXPECT_EQ(model.clutterSearches(), (AppModel::ClutterSearches{.duplicates = true}))
        << "the other lists have never been searched";
}

// A search that left places out and found nothing says "none among what was read", in the
// banner and in the record, in either language; a complete one keeps its plain "none".
TEST(NothingWhereNothingWasRead, SearchesThatFoundNothingInAPartialReading) {
    // Each case gives the start of the Italian status and the start of the English record.
    struct Case {
        const char* name;
        bool partial;
        const char* italian;
        const char* english;
    };
    const Case duplicatesCases[] = {
        {"duplicates, partial", true, "Nessun duplicato rilevato tra i file letti.", "No duplicates found among the files read."},
        {"duplicates, complete", false, "Nessun duplicato rilevato.", "No duplicates found."},
    };
    for (const Case& c : duplicatesCases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case keeps coverage and activities from one case out of the next.
        // The coverage is set before the model is made.
        ModelHarness harness;
        const std::string folder = harness.dir.makeDirectory("scan");
        if (c.partial) harness.scanner->coverage[PersonalScanKind::duplicates] = failedCoverage(folder);
        AppModel& model = harness.make();
        model.scanDuplicates(folder);
        harness.waitIdle();
        ASSERT_TRUE(model.statusMessage().has_value());
        // Only the start is compared, since the partial text can go on to name the places not
        // read.
        EXPECT_TRUE(model.statusMessage()->starts_with(c.italian)) << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), c.partial ? StatusOutcome::partial : StatusOutcome::done);
        ASSERT_FALSE(model.activities().empty());
        // detailIn renders the record in the asked language, so the English text is checked
        // whatever language the interface uses.
        EXPECT_TRUE(model.activities().front().detailIn("en").starts_with(c.english)) << model.activities().front().detailIn("en");
    }
    const Case similarCases[] = {
        {"similar images, partial", true, "Nessun gruppo di immagini simili tra le immagini lette.",
         "No groups of similar images among the pictures read."},
        {"similar images, complete", false, "Nessun gruppo di immagini simili.", "No groups of similar images."},
    };
    for (const Case& c : similarCases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        const std::string folder = harness.dir.makeDirectory("scan");
        if (c.partial) harness.scanner->coverage[PersonalScanKind::similarImages] = failedCoverage(folder);
        AppModel& model = harness.make();
        // The similar-image tool reads the same similar-image coverage as the full scan for its
        // partial flag.
        model.scanTool(ToolKind::similarImages, folder);
        harness.waitIdle();
        ASSERT_TRUE(model.statusMessage().has_value());
        EXPECT_TRUE(model.statusMessage()->starts_with(c.italian)) << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), c.partial ? StatusOutcome::partial : StatusOutcome::done);
        ASSERT_FALSE(model.activities().empty());
        EXPECT_TRUE(model.activities().front().detailIn("en").starts_with(c.english)) << model.activities().front().detailIn("en");
    }
    const Case toolCases[] = {
        {"tool rows, partial", true, "Nessun elemento trovato tra le posizioni lette.", "Nothing found in the places read."},
        {"tool rows, complete", false, "Nessun elemento trovato.", "Nothing found."},
    };
    for (const Case& c : toolCases) {
        SCOPED_TRACE(c.name);
        ModelHarness harness;
        std::vector<UnreadStartupFolder> unread;
        // One startup folder left unread with EACCES is what makes this tool reading partial. The
        // complete case passes none.
        if (c.partial) unread.push_back({"/home/.claude/cache", EACCES});
        // The tool's operation is replaced by one that returns no rows and the unread list. Its
        // kind comes from the file's test helper.
        harness.operations.aiClutterScanOperation =
            testing::stoppableOperation<ToolItemsReading>([unread] { return ToolItemsReading{{}, unread}; });
        AppModel& model = harness.make();
        // This tool is started with no root.
        model.scanTool(ToolKind::aiClutter);
        harness.waitIdle();
        ASSERT_TRUE(model.statusMessage().has_value());
        EXPECT_TRUE(model.statusMessage()->starts_with(c.italian)) << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), c.partial ? StatusOutcome::partial : StatusOutcome::done);
        ASSERT_FALSE(model.activities().empty());
        EXPECT_TRUE(model.activities().front().detailIn("en").starts_with(c.english)) << model.activities().front().detailIn("en");
        if (c.partial) {
            // The place is named with the system's reason as a value, so the record reads in English.
            const std::string named =
                "Place not read: /home/.claude/cache (" + AppErrorText::message(Error::posix(EACCES), "en") + ").";
            EXPECT_NE(model.activities().front().detailIn("en").find(named), std::string::npos)
                << model.activities().front().detailIn("en");
        }
    }
}

// Which searches have given their lists: a stopped full scan counts what it published; a search
// once run stays run.
TEST_F(AppModelFilesTests, TheSearchesThatRanAreKnown) {
    // Before any run, no search counts as having given its list.
    AppModel& model = harness.make();
    EXPECT_EQ(model.clutterSearches(), AppModel::ClutterSearches{});
    Gate similar;
    harness.track(similar);
    // Holding the similar-image call and stopping there leaves only the large files and duplicates
    // published.
    harness.scanner->gates = {{"scanSimilarImages", &similar}};
    model.scanClutter(folder);
    ASSERT_TRUE(waitUntil([&] { return similar.waiting() == 1; }));
    model.stopScan();
    harness.waitIdle();
    EXPECT_EQ(model.clutterSearches(), (AppModel::ClutterSearches{.largeFiles = true, .duplicates = true}));
    harness.scanner->gates.clear();
    model.scanClutter(folder);
    harness.waitIdle();
    EXPECT_EQ(model.clutterSearches(),
              (AppModel::ClutterSearches{.largeFiles = true, .duplicates = true, .similarImages = true, .downloads = true}));
    // A later duplicate-only scan keeps the downloads counted from the earlier full run.
    model.scanDuplicates(folder);
    harness.waitIdle();
    EXPECT_TRUE(model.clutterSearches().downloads);
}

TEST_F(AppModelFilesTests, DuplicateScanLeavesTheOtherFindingsAndSetsThePartialFlagFromItsCoverage) {
    harness.scanner->largeFiles = {largeFile(folder + "/film.mov")};
    harness.scanner->downloads.items = {download(folder + "/old.zip")};
    // A failed large-file coverage makes the first run partial through a search the duplicate scan
    // does not redo.
    harness.scanner->coverage[PersonalScanKind::largeFiles] = failedCoverage(folder);
    AppModel& model = harness.make();
    model.scanClutter(folder);
    harness.waitIdle();
    ASSERT_TRUE(model.hasPartialClutterScan());
    // Emptying the scanner's lists means the old rows could only survive if the duplicate scan
    // leaves those lists alone.
    harness.scanner->largeFiles.clear();
    harness.scanner->downloads.items.clear();

    const std::string other = harness.dir.makeDirectory("other");
    model.scanDuplicates(other);
    // Checked before waiting: the flag stays set while the duplicate scan runs, not only after it.
    EXPECT_TRUE(model.didScanClutter()) << "not cleared by a duplicate scan";
    harness.waitIdle();
    EXPECT_EQ(model.clutterScanRoot(), other);
    // The partial flag now follows only the duplicate scan's clean coverage, so the earlier
    // large-file failure no longer shows.
    EXPECT_FALSE(model.hasPartialClutterScan());
    EXPECT_EQ(model.largeFiles().size(), 1U);
    EXPECT_EQ(model.clutterDownloads().size(), 1U);
}

// ---- Derived lists ----

TEST_F(AppModelFilesTests, ReviewableLargeFilesFollowTheScopeAndTheScanRoot) {
    // With root /r, the standard scope drops pack.mov for its node_modules folder and license.mov
    // for its name. All-detected keeps all three in order.
    const std::vector<LargeFileItem> files = {largeFile("/r/node_modules/pack.mov"), largeFile("/r/Films/license.mov"),
                                              largeFile("/r/Films/trip.mov")};
    using Scope = PersonalFileReviewScope;
    struct Case {
        Scope scope;
        std::optional<std::string> root;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {Scope::allDetected, "/r", paths(files)},
        {Scope::standard, "/r", {"/r/Films/trip.mov"}},
        // Without a root only the file's own name is tested.
        {Scope::standard, std::nullopt, {"/r/node_modules/pack.mov", "/r/Films/trip.mov"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths(AppModel::reviewableLargeFiles(files, c.scope, c.root)), c.expected);
    }

    // Through the model, the scan root comes from scanClutter("/r") and the default scope gives
    // the standard result.
    harness.scanner->largeFiles = files;
    AppModel& model = harness.make();
    model.scanClutter("/r");
    harness.waitIdle();
    EXPECT_EQ(paths(model.reviewableLargeFiles()), std::vector<std::string>{"/r/Films/trip.mov"});
    // Changing the scope recomputes the reviewable list at once, without a new scan.
    model.setLargeFileReviewScope(Scope::allDetected);
    EXPECT_EQ(paths(model.reviewableLargeFiles()), paths(files));
}

TEST_F(AppModelFilesTests, RecentPictureDuplicatesNeedAPictureARecentFileAndTheDesktop) {
    // The home and now values are passed in explicitly, so no case depends on the real clock or
    // user.
    const std::string home = "/Users/anna";
    const Date now = std::chrono::system_clock::now();
    const Date lastWeek = now - 24h * 7;
    const Date yearAgo = now - 24h * 365;
    // Every group shares the signature "g"; only its files decide the outcome.
    const auto group = [](std::vector<LargeFileItem> files) { return DuplicateGroup{"g", std::move(files)}; };
    struct Case {
        const char* name;
        DuplicateGroup group;
        bool recent;
    };
    // The first case shows the conditions are judged per group: the recent file is outside the
    // Desktop and the Desktop file is a year old. The "Desktop Archive" case shows the Desktop
    // test matches a whole folder name, not a prefix.
    const Case cases[] = {
        {"conditions met by different files",
         group({largeFile(home + "/Downloads/photo.heic", 1, lastWeek), largeFile(home + "/Desktop/photo.heic", 1, yearAgo)}),
         true},
        {"both copies outside the Desktop",
         group({largeFile(home + "/Downloads/photo.heic", 1, lastWeek), largeFile(home + "/Pictures/photo.heic", 1, yearAgo)}),
         false},
        {"a subfolder of the Desktop", group({largeFile(home + "/Desktop/Screenshots/a.png", 1, lastWeek),
                                              largeFile(home + "/Pictures/a.png", 1, lastWeek)}),
         true},
        {"a sibling that only starts with Desktop", group({largeFile(home + "/Desktop Archive/a.png", 1, lastWeek),
                                                           largeFile(home + "/Pictures/a.png", 1, lastWeek)}),
         false},
        {"no picture", group({largeFile(home + "/Desktop/a.pdf", 1, lastWeek), largeFile(home + "/b.pdf", 1, lastWeek)}),
         false},
        {"the extension in capitals", group({largeFile(home + "/Desktop/A.JPG", 1, lastWeek), largeFile(home + "/B.JPG")}),
         true},
        {"modification date when there is no creation date",
         group({largeFile(home + "/Desktop/a.png", 1, std::nullopt, lastWeek), largeFile(home + "/b.png")}), true},
        {"undated files are never recent", group({largeFile(home + "/Desktop/a.png"), largeFile(home + "/b.png")}), false},
        {"every file a year old", group({largeFile(home + "/Desktop/a.png", 1, yearAgo), largeFile(home + "/b.png", 1, yearAgo)}),
         false},
    };
    for (const Case& c : cases) {
        // Each group is tested alone, so the result size is 1 when it is recent and 0 otherwise.
        EXPECT_EQ(AppModel::recentPictureDuplicateGroups({c.group}, now, home).size(), c.recent ? 1U : 0U) << c.name;
    }
}

// ---- Similar-image rules ----

TEST(AppModelSimilarImageRules, RecencyIsThirtyCalendarDaysAndTheCreationDateWins) {
    // A fixed instant and the local calendar make the threshold exact. Subtracting 30 calendar
    // days follows whatever that calendar gives, including days that are not 24 hours long.
    const LocalCalendar calendar;
    const Date now = dateFromSeconds1970(1'750'000'000);
    const Date threshold = *calendar.adding(now, {.days = -30});
    struct Case {
        const char* name;
        SimilarImage image;
        int count;
    };
    // The threshold itself counts, one second before it does not, and a creation date 40 days old
    // outranks yesterday's modification.
    const Case cases[] = {
        {"exactly 30 days before now", image("/a", 1, threshold), 1},
        {"one second earlier", image("/a", 1, threshold - 1s), 0},
        {"no dates", image("/a"), 0},
        {"created 40 days ago, modified yesterday", image("/a", 1, now - 24h * 40, now - 24h), 0},
        {"modified yesterday, no creation date", image("/a", 1, std::nullopt, now - 24h), 1},
    };
    for (const Case& c : cases) {
        // Each tested image is paired with an undated one, which never counts, so the group exists
        // and only the tested image decides.
        const std::vector<SimilarImageGroup> groups = {similar({c.image, image("/old")})};
        EXPECT_EQ(AppModel::recommendedRecentSimilarImageCount(groups, now, calendar), c.count) << c.name;
        // The highlighted groups and the recommended count must agree: one recent group with one
        // recent image, or nothing.
        EXPECT_EQ(AppModel::highlightedRecentSimilarGroups(groups, now, calendar).size(),
                  static_cast<std::size_t>(c.count))
            << c.name;
    }
}

TEST(AppModelSimilarImageRules, OnlyTheFirstTenRecentGroupsCountWithEveryRecentImage) {
    const Date now = dateFromSeconds1970(1'750'000'000);
    const Date recent = now - 24h;
    const Date old = now - 24h * 90;
    std::vector<SimilarImageGroup> groups;
    // This first group is all old, so the ten highlighted groups are the first ten recent ones in
    // order, g0 to g9.
    groups.push_back(similar({image("/old1", 1, old), image("/old2", 1, old)}));  // never taken
    for (int index = 0; index < 12; ++index) {
        const std::string base = "/g" + std::to_string(index);
        // One recent and two old images: adds 1 each (the keeper counts like any image).
        groups.push_back(similar({image(base + "/r", 1, recent), image(base + "/o1", 1, old), image(base + "/o2", 1, old)}));
    }
    // With no calendar given, the count and the highlighting use their defaults; every date here
    // is a plain whole-day distance.
    const auto highlighted = AppModel::highlightedRecentSimilarGroups(groups, now);
    ASSERT_EQ(highlighted.size(), 10U);
    EXPECT_EQ(highlighted.front().images.front().path, "/g0/r");
    EXPECT_EQ(highlighted.back().images.front().path, "/g9/r");
    // The count is 10 groups × 1 recent image. Groups g10 and g11 are recent but beyond the first
    // ten.
    EXPECT_EQ(AppModel::recommendedRecentSimilarImageCount(groups, now), 10);
    EXPECT_EQ(AppModel::recommendedRecentSimilarImageCount({}, now), 0);
}

TEST(AppModelSimilarImageRules, ExactDuplicateCopiesLeaveTheSimilarGroups) {
    // Only "ab" has two files, and its first file /a stays while /b is the copy that leaves. The
    // single-file group "c" marks no copy.
    const std::vector<DuplicateGroup> dupes = {duplicates("ab", {"/a", "/b"}), duplicates("c", {"/c"})};
    struct Case {
        const char* name;
        std::vector<SimilarImageGroup> groups;
        std::vector<DuplicateGroup> duplicates;
        std::vector<std::vector<std::string>> expected;
    };
    // The single-dot case shows paths are compared after /./ is resolved, so /./b is the copy /b.
    // The group then keeps two images, /y and /z.
    const Case cases[] = {
        {"the copy b leaves {a, b, x}", {similar({image("/a"), image("/b"), image("/x")})}, dupes, {{"/a", "/x"}}},
        {"{b, y} keeps one image and goes", {similar({image("/b"), image("/y")})}, dupes, {}},
        {"a single-dot component is the same file", {similar({image("/./b"), image("/y"), image("/z")})}, dupes,
         {{"/y", "/z"}}},
        // No copies: the groups come back in their order, not ranked again.
        {"no group with two files", {similar({image("/s1"), image("/s2")}), similar({image("/l1", 9), image("/l2", 9)})},
         {duplicates("c", {"/c"})}, {{"/s1", "/s2"}, {"/l1", "/l2"}}},
        // With copies the kept groups are ranked: larger total first, then the smaller first path.
        {"ranked again after a removal",
         {similar({image("/s1"), image("/s2"), image("/b")}), similar({image("/l1", 9'000), image("/l2", 9'000)}),
          similar({image("/e2"), image("/e1")})},
         dupes,
         {{"/l1", "/l2"}, {"/e2", "/e1"}, {"/s1", "/s2"}}},
    };
    for (const Case& c : cases) {
        const auto result = AppModel::removingExactDuplicateCopies(c.groups, c.duplicates);
        std::vector<std::vector<std::string>> got;
        for (const auto& group : result) got.push_back(paths(group));
        EXPECT_EQ(got, c.expected) << c.name;
    }
    // A group that loses a copy still carries its representative hash, here 42.
    const auto kept = AppModel::removingExactDuplicateCopies({similar({image("/a"), image("/b"), image("/x")}, 42)}, dupes);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].representativeHash, 42U);
}

// ---- Removing one large file ----

class AppModelLargeFileRemovalTests : public AppModelFilesTests {
protected:
    void SetUp() override {
        // x.mov (800 bytes) is in both groups: it is one of the two files of "two" and the third
        // file of "three". Removing it therefore empties one group and shrinks the other.
        harness.scanner->largeFiles = {largeFile("/r/x.mov", 800), largeFile("/r/y.mov", 900)};
        harness.scanner->duplicateGroups = {duplicates("two", {"/r/x.mov", "/r/x copy.mov"}),
                                            duplicates("three", {"/r/y.mov", "/s/x.mov", "/r/x.mov", "/t/x.mov"})};
        harness.make();
        // The scan root is /r, so the rows and groups below come from a normal completed run.
        harness.model->scanClutter("/r");
        harness.waitIdle();
    }
};

TEST_F(AppModelLargeFileRemovalTests, MovesTheFileAndTidiesTheListsAndGroups) {
    AppModel& model = *harness.model;
    // The model lists x.mov first, and it starts a modifying operation while the move runs.
    model.trashLargeFile(model.largeFiles().front());
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
    harness.waitIdle();
    // One move request holding just the chosen row's path.
    EXPECT_EQ(harness.scanner->trashRequests.back(), std::vector<std::string>{"/r/x.mov"});
    EXPECT_EQ(paths(model.largeFiles()), std::vector<std::string>{"/r/y.mov"});
    // The two-file group goes; the other keeps its other files and its signature.
    ASSERT_EQ(model.duplicateGroups().size(), 1U);
    EXPECT_EQ(model.duplicateGroups()[0].signature, "three");
    EXPECT_EQ(paths(model.duplicateGroups()[0]), (std::vector<std::string>{"/r/y.mov", "/s/x.mov", "/t/x.mov"}));
    EXPECT_EQ(model.statusMessage(), "x.mov è stato spostato nel Cestino.");
    EXPECT_EQ(model.activities().front().title, "File rimosso");
    EXPECT_EQ(model.activities().front().detail, "/r/x.mov");
    // The reclaimed bytes are x.mov's 800, taken from its row.
    EXPECT_EQ(model.activities().front().reclaimedBytes, 800);
}

TEST_F(AppModelLargeFileRemovalTests, AFileAlreadyGoneLeavesItsRowButReclaimsNothing) {
    // The scanner reports y.mov as already gone. Its row leaves the list, but nothing moved, so
    // nothing is reclaimed.
    harness.scanner->missingPaths = {"/r/y.mov"};
    AppModel& model = *harness.model;
    model.trashLargeFile(model.largeFiles().back());
    harness.waitIdle();
    EXPECT_EQ(paths(model.largeFiles()), std::vector<std::string>{"/r/x.mov"});
    EXPECT_EQ(model.activities().front().reclaimedBytes, 0);
}

TEST_F(AppModelLargeFileRemovalTests, AFailedMoveChangesNothing) {
    // A move that throws leaves the list, the groups and the activity log exactly as before; only
    // the status tells the error.
    harness.scanner->failingTrashPath = "/r/x.mov";
    AppModel& model = *harness.model;
    const std::size_t activities = model.activities().size();
    model.trashLargeFile(model.largeFiles().front());
    harness.waitIdle();
    ASSERT_TRUE(model.statusMessage().has_value());
    EXPECT_TRUE(model.statusMessage()->starts_with("Operazione interrotta: ")) << *model.statusMessage();
    EXPECT_EQ(model.largeFiles().size(), 2U);
    EXPECT_EQ(model.duplicateGroups().size(), 2U);
    EXPECT_EQ(model.activities().size(), activities);
}

TEST_F(AppModelLargeFileRemovalTests, AFileChangedSinceTheScanStaysListedAndIsNamedWithWhatChanged) {
    AppModel& model = *harness.model;
    LargeFileItem file = model.largeFiles().front();
    // A copy of the row is given an anchor so the test can see the anchor travel with the path to
    // the scanner.
    file.anchor = RemovalAnchor{.folder = "/r", .name = "x.mov", .device = 1, .inode = 2};
    // A refused path makes the scanner answer that the item changed since the scan instead of
    // moving it.
    harness.scanner->refusedPaths.emplace("/r/x.mov", RemovalAnchors::ChangedError(RemovalAnchors::Change::itemLinked));
    const std::size_t activities = model.activities().size();
    model.trashLargeFile(file);
    harness.waitIdle();
    ASSERT_EQ(harness.scanner->reviewedRequests.size(), 1U);
    EXPECT_EQ(harness.scanner->reviewedRequests[0], (std::vector<ReviewedItem>{{"/r/x.mov", file.anchor}}))
        << "the row goes with its anchor";
    // The status names the file and the reason's shown text. The row and both groups stay, so the
    // file can be chosen again.
    EXPECT_EQ(model.statusMessage(),
              "Impossibile spostare x.mov nel Cestino: Dopo l’analisi al suo posto è comparso un collegamento.");
    EXPECT_EQ(paths(model.largeFiles()), (std::vector<std::string>{"/r/x.mov", "/r/y.mov"}));
    EXPECT_EQ(model.duplicateGroups().size(), 2U);
    // A refusal is logged as one, with the engine's reason.
    ASSERT_EQ(model.activities().size(), activities + 1);
    EXPECT_EQ(model.activities().front().outcome, StatusOutcome::refused);
    // The record joins the "nothing moved" sentence and the reason with " · ".
    EXPECT_EQ(model.activities().front().detail,
              "Nessun elemento spostato nel Cestino. · Impossibile spostare x.mov nel Cestino: Dopo l’analisi al suo "
              "posto è comparso un collegamento.");
    EXPECT_EQ(model.activities().front().reclaimedBytes, 0);
}

// A file not moved is told by its own reason's kind: the user's dismissal of the administrator
// prompt is neither a check’s refusal nor a failure.
TEST_F(AppModelLargeFileRemovalTests, AFileNotMovedIsToldAsItsReasonSaysDismissedRefusedOrFailed) {
    struct Case {
        const char* name;
        Error reason;
        StatusOutcome told;
    };
    // The outcome follows the reason's kind: dismissing the prompt is a cancel, the administrator
    // refusal and a changed item are refusals, and an I/O error is a failure.
    const Case cases[] = {
        {"the administrator prompt dismissed", Error::cocoa(CocoaCode::userCancelled), StatusOutcome::cancelled},
        {"the administrator step refused", AdministratorPrompt::Refused(), StatusOutcome::refused},
        {"changed since the scan", RemovalAnchors::ChangedError(RemovalAnchors::Change::itemLinked),
         StatusOutcome::refused},
        {"an I/O error", Error::posix(EIO), StatusOutcome::failed},
    };
    AppModel& model = *harness.model;
    const LargeFileItem file = model.largeFiles().front();
    // The same row is tried in every case because a file not moved keeps its row. Refused paths
    // are reset so only this case's reason applies.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.scanner->refusedPaths.clear();
        harness.scanner->refusedPaths.emplace(file.path, c.reason);
        model.trashLargeFile(file);
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(),
                  "Impossibile spostare x.mov nel Cestino: " + AppErrorText::message(c.reason, "it"));
        EXPECT_EQ(model.statusOutcome(), c.told);
        EXPECT_EQ(model.activities().front().outcome, c.told);
        EXPECT_EQ(paths(model.largeFiles()), (std::vector<std::string>{"/r/x.mov", "/r/y.mov"}));
    }
}

TEST_F(AppModelLargeFileRemovalTests, RefusedWhileAScanRunsWhichKeepsItsBusyState) {
    Gate held;
    harness.track(held);
    // The new scan is held at its first discovery, so the model is busy reading the disk when the
    // removal is asked.
    harness.scanner->gates = {{"scanLargeFiles", &held}};
    AppModel& model = *harness.model;
    const LargeFileItem file = model.largeFiles().front();
    model.scanClutter("/r");
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));

    model.trashLargeFile(file);
    // Twenty turns of the loop give an accepted request time to reach the scanner; none must
    // arrive.
    testing::spinLoop(20);
    EXPECT_TRUE(model.isWorking());
    EXPECT_TRUE(model.isScanning());
    // The ignored removal must not replace the scan's reading-disk operation with a modifying one.
    EXPECT_EQ(model.workOperation(), WorkOperation::readingDisk());
    EXPECT_TRUE(harness.scanner->trashRequests.empty());
    // Releasing the held scan lets the test end idle.
    held.open();
    harness.waitIdle();
}

// ---- Removing marked duplicates ----

class AppModelDuplicateRemovalTests : public AppModelFilesTests {
protected:
    void SetUp() override {
        // Copies in "ab" are 100 bytes each and in "xyz" 10 each, so the reclaimed totals below
        // show which copies really moved.
        harness.scanner->duplicateGroups = {duplicates("ab", {"/a1", "/a2"}, 100),
                                            duplicates("xyz", {"/x", "/y", "/z"}, 10)};
        harness.make();
        harness.model->scanDuplicates("/");
        harness.waitIdle();
    }
};

TEST_F(AppModelDuplicateRemovalTests, NothingHappensWithoutMarksInTheGroupsOrWhileWorking) {
    AppModel& model = *harness.model;
    // With no marks nothing starts. A mark naming no current copy also starts nothing.
    model.trashSelectedDuplicateFiles();
    model.setSelectedDuplicateFileIDs({"/gone-from-every-group"});
    model.trashSelectedDuplicateFiles();
    EXPECT_FALSE(model.isWorking());

    // A valid mark while a plain task runs is ignored, and the mark itself is kept for later.
    model.setSelectedDuplicateFileIDs({"/y"});
    AppModelTesting::beginPlainTask(model);
    model.trashSelectedDuplicateFiles();
    testing::spinLoop();
    AppModelTesting::endPlainTask(model);
    EXPECT_TRUE(harness.scanner->trashRequests.empty());
    EXPECT_EQ(model.selectedDuplicateFileIDs(), std::set<std::string>{"/y"});
}

TEST_F(AppModelDuplicateRemovalTests, MovesTheMarkedCopiesOfTheCurrentGroups) {
    AppModel& model = *harness.model;
    model.setSelectedDuplicateFileIDs({"/a1", "/a2", "/y", "/stale"});
    // The marked rows are taken from the current groups in group order. The stale mark drops out.
    EXPECT_EQ(paths(model.selectedDuplicateFiles()), (std::vector<std::string>{"/a1", "/a2", "/y"}));
    // Both copies of "ab" are marked, so the selection takes every copy of at least one group.
    EXPECT_TRUE(model.selectionTakesEveryDuplicateCopy());
    // /a2 is reported as already gone, so it is asked for but moves nothing.
    harness.scanner->missingPaths = {"/a2"};
    model.trashSelectedDuplicateFiles();
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->trashRequests.back(), (std::vector<std::string>{"/a1", "/a2", "/y"}));
    // Every copy of the first group went, so the group did too; the other keeps two.
    ASSERT_EQ(model.duplicateGroups().size(), 1U);
    // "ab" lost /a1 by the move and /a2 as gone, so it went. "xyz" lost /y and keeps two files.
    EXPECT_EQ(paths(model.duplicateGroups()[0]), (std::vector<std::string>{"/x", "/z"}));
    EXPECT_TRUE(model.selectedDuplicateFileIDs().empty());
    // The copy already gone is named, not counted.
    EXPECT_EQ(model.statusMessage(), "2 file duplicati spostati nel Cestino. Non più al loro posto, quindi non spostati: a2.");
    EXPECT_EQ(model.activities().front().detail, "2 file duplicati spostati nel Cestino.");
    EXPECT_EQ(model.activities().front().title, "Duplicati");
    // 110 is /a1's 100 plus /y's 10; /a2 adds nothing.
    EXPECT_EQ(model.activities().front().reclaimedBytes, 110) << "the copy already gone reclaims nothing";
}

TEST_F(AppModelDuplicateRemovalTests, AMoveFailingOnTheSecondOfThreeChangesNeitherGroupsNorMarks) {
    AppModel& model = *harness.model;
    const std::set<std::string> marks = {"/x", "/y", "/z"};
    model.setSelectedDuplicateFileIDs(marks);
    // The second path of three throws after /x has moved, as movedPaths shows.
    harness.scanner->failingTrashPath = "/y";
    model.trashSelectedDuplicateFiles();
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->movedPaths, std::vector<std::string>{"/x"});
    EXPECT_TRUE(model.statusMessage()->starts_with("Operazione interrotta: "));
    EXPECT_EQ(model.duplicateGroups().size(), 2U);
    // Both the groups and the marks stay as they were after the interrupted move.
    EXPECT_EQ(model.selectedDuplicateFileIDs(), marks);
}

TEST_F(AppModelDuplicateRemovalTests, ARefusedCopyStaysInItsGroupAndIsNamedWhileTheOthersMove) {
    AppModel& model = *harness.model;
    model.setSelectedDuplicateFileIDs({"/a1", "/y", "/z"});
    // /y is refused for a linked folder and /z for a permission error; only /a1 moves.
    harness.scanner->refusedPaths.emplace("/y", RemovalAnchors::ChangedError(RemovalAnchors::Change::folderLinked));
    harness.scanner->refusedPaths.emplace("/z", Error::posix(EACCES));
    model.trashSelectedDuplicateFiles();
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->movedPaths, std::vector<std::string>{"/a1"});
    // The first group lost a copy and went; the refused copies stay where they were.
    ASSERT_EQ(model.duplicateGroups().size(), 1U);
    EXPECT_EQ(paths(model.duplicateGroups()[0]), (std::vector<std::string>{"/x", "/y", "/z"}));
    // The refused copies are named together in one sentence, not each with its reason.
    EXPECT_EQ(model.statusMessage(), "1 file duplicato spostato nel Cestino. Non spostati nel Cestino perché cambiati "
                                     "dopo l’analisi o non spostabili: y, z.");
    EXPECT_EQ(model.activities().front().detail, "1 file duplicato spostato nel Cestino.");
    // Only /a1's 100 bytes are reclaimed.
    EXPECT_EQ(model.activities().front().reclaimedBytes, 100);
}

// ---- Removing marked similar images ----

class AppModelSimilarRemovalTests : public AppModelFilesTests {
protected:
    void SetUp() override {
        // Three images under hash 11 and two under hash 22. The sizes let reclaimed bytes show
        // which images moved.
        harness.scanner->similarImageGroups = {similar({image("/p1", 100), image("/p2", 200), image("/p3", 300)}, 11),
                                               similar({image("/q1", 5), image("/q2", 6)}, 22)};
        harness.make();
        harness.model->scanClutter("/");
        harness.waitIdle();
    }
};

TEST_F(AppModelSimilarRemovalTests, GroupsKeepTheirHashAndGoWithOneImageLeft) {
    struct Case {
        std::set<std::string> marks;
        std::vector<std::vector<std::string>> groups;
    };
    const Case cases[] = {
        {{"/p1"}, {{"/p2", "/p3"}, {"/q1", "/q2"}}},
        {{"/p1", "/p2"}, {{"/q1", "/q2"}}},
    };
    for (const Case& c : cases) {
        // SetUp runs again so each case starts from the two freshly scanned groups; the model is
        // fetched again afterwards.
        SetUp();
        AppModel& model = *harness.model;
        model.setSelectedSimilarImageIDs(c.marks);
        model.trashSelectedSimilarImages();
        harness.waitIdle();
        std::vector<std::vector<std::string>> got;
        for (const auto& group : model.similarImageGroups()) got.push_back(paths(group));
        EXPECT_EQ(got, c.groups);
        // The untouched q-group keeps its hash 22. In the one-mark case the shrunk p-group keeps
        // 11; with two marks it is left with /p3 alone and goes.
        EXPECT_EQ(model.similarImageGroups().back().representativeHash, 22U);
        if (c.marks.size() == 1) {
            EXPECT_EQ(model.similarImageGroups().front().representativeHash, 11U);
        }
        EXPECT_TRUE(model.selectedSimilarImageIDs().empty());
        EXPECT_EQ(model.activities().front().title, "Immagini simili");
    }
}

TEST_F(AppModelSimilarRemovalTests, AnImageAlreadyGoneLeavesItsGroupButCountsNowhere) {
    AppModel& model = *harness.model;
    model.setSelectedSimilarImageIDs({"/p1", "/p2"});
    // /p2 is reported already gone, so only /p1 moves and reclaims its 100 bytes.
    harness.scanner->missingPaths = {"/p2"};
    model.trashSelectedSimilarImages();
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "1 immagine spostata nel Cestino. Non più al loro posto, quindi non spostati: p2.");
    EXPECT_EQ(model.activities().front().detail, "1 immagine spostata nel Cestino.");
    EXPECT_EQ(model.activities().front().reclaimedBytes, 100);
    // /p1 moved and /p2 was gone, so the p-group kept only /p3 and went; just the q-group stays.
    EXPECT_EQ(model.similarImageGroups().size(), 1U) << "p1 and p2 both left their group";
}

// A move that moved nothing never reads as done, on every road of the files area: the large
// file, the duplicate copies, the similar pictures. Refused rows are logged as a refusal; rows
// that were already gone changed nothing and go to no log.
TEST_F(AppModelSimilarRemovalTests, AMoveThatMovedNothingSaysSoOnEveryFilesRoad) {
    AppModel& model = *harness.model;
    // The error reports the item as replaced since the scan.
    const RemovalAnchors::ChangedError replaced(RemovalAnchors::Change::itemReplaced);
    const std::size_t activities = model.activities().size();

    harness.scanner->missingPaths = {"/p1"};
    harness.scanner->refusedPaths.emplace("/p2", replaced);
    model.setSelectedSimilarImageIDs({"/p1", "/p2"});
    model.trashSelectedSimilarImages();
    harness.waitIdle();
    // The status opens with "nothing moved", then names the refused image with its reason, then
    // the gone one. The outcome is a refusal.
    EXPECT_EQ(model.statusMessage(),
              "Nessun elemento spostato nel Cestino. Impossibile spostare p2 nel Cestino: Dopo l’analisi è stato "
              "sostituito da un altro elemento. Non più al loro posto, quindi non spostati: p1.");
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::refused);
    ASSERT_EQ(model.activities().size(), activities + 1);
    EXPECT_EQ(model.activities().front().outcome, StatusOutcome::refused);
    // The record keeps the refusal but leaves out the image that was already gone.
    EXPECT_EQ(model.activities().front().detail,
              "Nessun elemento spostato nel Cestino. · Impossibile spostare p2 nel Cestino: Dopo l’analisi è stato "
              "sostituito da un altro elemento.");

    // A row built by hand, not from the scan, is enough: it is asked for and reported as gone.
    LargeFileItem gone;
    gone.path = "/gone.mov";
    gone.size = 10;
    harness.scanner->missingPaths = {"/gone.mov"};
    model.trashLargeFile(gone);
    harness.waitIdle();
    EXPECT_EQ(model.statusMessage(), "Nessun elemento spostato nel Cestino. Non più al loro posto, quindi non spostati: gone.mov.");
    // Nothing changed and nothing failed: told as a note, never as done.
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::notice);
    // A move of nothing but gone rows adds no record, so the count is still the one from the
    // refusal.
    EXPECT_EQ(model.activities().size(), activities + 1);
}

TEST_F(AppModelSimilarRemovalTests, MarksChangedDuringTheMoveDoNotDecideWhatLeavesTheGroups) {
    Gate held;
    harness.track(held);
    // Holding the scanner's trash call keeps the move running while the marks are changed.
    harness.scanner->gates = {{"trash", &held}};
    AppModel& model = *harness.model;
    model.setSelectedSimilarImageIDs({"/p1"});
    model.trashSelectedSimilarImages();
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    model.setSelectedSimilarImageIDs({"/q1"});  // the toolbox's rows stay clickable meanwhile
    held.open();
    harness.waitIdle();
    std::vector<std::vector<std::string>> got;
    for (const auto& group : model.similarImageGroups()) got.push_back(paths(group));
    // Only /p1 left its group: what was marked when the move was asked decides, not the later mark
    // on /q1.
    EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"/p2", "/p3"}, {"/q1", "/q2"}}));
}

TEST_F(AppModelSimilarRemovalTests, AMoveFailingOnTheSecondOfThreeChangesNeitherGroupsNorMarks) {
    AppModel& model = *harness.model;
    const std::set<std::string> marks = {"/p1", "/p2", "/q1"};
    model.setSelectedSimilarImageIDs(marks);
    // The move of /p2 throws after /p1 has moved.
    harness.scanner->failingTrashPath = "/p2";
    model.trashSelectedSimilarImages();
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->movedPaths, std::vector<std::string>{"/p1"});
    EXPECT_TRUE(model.statusMessage()->starts_with("Operazione interrotta: "));
    EXPECT_EQ(model.similarImageGroups().size(), 2U);
    EXPECT_EQ(model.similarImageGroups()[0].images.size(), 3U);
    // The groups keep all three p-images and the marks stay as set, so the same removal can be
    // asked again.
    EXPECT_EQ(model.selectedSimilarImageIDs(), marks);
}

}  // namespace
}  // namespace corvane
