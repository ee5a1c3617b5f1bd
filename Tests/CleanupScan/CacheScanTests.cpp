/*
 * Checks the cache half of the cleanup scan in two ways: the pure merge of two row lists for one
 * path, and a scan of a small Mac tree built in a temporary folder. The fixture points MacRoot at
 * that tree, so home and Mac paths resolve inside it, and writes files of known sizes before
 * calling the scan through DiskScannerTesting. Results are indexed by path with byPath and
 * compared row by row. The scanner object keeps cleanup state (user cache plans, removal
 * eligibility) between calls, so later tests also check what a scan leaves in stateSnapshot and
 * how the next scan replaces it.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Support/DiskScannerTesting.h"
#include "Support/FlagOverlay.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cacheScanTests {

using State = DiskMeasurementState;

// Indexes rows by path for lookup; a path seen twice fails the running test, and emplace keeps the
// first row of the pair.
std::map<std::string, CleanupItem> byPath(const std::vector<CleanupItem>& rows) {
    std::map<std::string, CleanupItem> result;
    for (const auto& row : rows) EXPECT_TRUE(result.emplace(row.path, row).second) << "twice: " << row.path;
    return result;
}

// Builds a row with only path, size, state and removability set; everything else keeps
// CleanupItem's defaults, so cases stay one line each.
CleanupItem item(const std::string& path, std::int64_t size, State state = State::complete, bool removable = true) {
    CleanupItem row;
    row.path = path;
    row.size = size;
    row.measurementState = state;
    row.isRemovable = removable;
    return row;
}

// ---- Merging rows that name one path ----

TEST(MergedCleanupCacheItemsTests, RowsOfOnePathFoldIntoTheLaterOne) {
    // One merge case: a row from the first list, a row for the same path from the second, and the
    // size, state and removability the single merged row must show.
    struct Case {
        const char* label;
        CleanupItem first;
        CleanupItem second;
        std::int64_t size;
        State state;
        bool removable;
    };
    // Example: a complete 10-byte row followed by a partial 0-byte row merges to 0 bytes,
    // unavailable and not removable; the last case also shows "/c/./a/" and "/c/a" treated as one
    // path, with the second spelling kept.
    const std::vector<Case> cases = {
        {"complete then partial empty", item("/c/a", 10), item("/c/a", 0, State::partial), 0, State::unavailable, false},
        {"partial then complete", item("/c/a", 10, State::partial, false), item("/c/a", 20), 20, State::partial, false},
        {"two complete removable rows", item("/c/a", 10), item("/c/a", 20), 20, State::complete, true},
        {"a kept row keeps the later one", item("/c/a", 10, State::complete, false), item("/c/a", 20), 20, State::complete,
         false},
        {"one path written two ways", item("/c/./a/", 10), item("/c/a", 20), 20, State::complete, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        // The braces make one-row vectors, so any fold into a single row happens inside the merge,
        // not in the inputs.
        const auto merged = DiskScanner::mergedCleanupCacheItems({test.first}, {test.second});
        ASSERT_EQ(merged.size(), 1u);
        EXPECT_EQ(merged[0].path, test.second.path);
        EXPECT_EQ(merged[0].size, test.size);
        EXPECT_EQ(merged[0].measurementState, test.state);
        EXPECT_EQ(merged[0].isRemovable, test.removable);
    }
}

// Sizes 5, 3, 5 and 1 come out as /c/b then /c/z (equal 5, ordered by path), then /c/m (3) and
// /c/a (1), whichever list each row came from.
TEST(MergedCleanupCacheItemsTests, LargerFirstThenPathAscending) {
    const auto merged = DiskScanner::mergedCleanupCacheItems({item("/c/z", 5), item("/c/m", 3)},
                                                             {item("/c/b", 5), item("/c/a", 1)});
    std::vector<std::string> paths;
    for (const auto& row : merged) paths.push_back(row.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/c/b", "/c/z", "/c/m", "/c/a"}));
}

// ---- The cache scan on a fixture Mac ----

class CacheScanFixture : public ::testing::Test {
protected:
    // Members are built in declaration order: dir_ first, then root_ rebases MacRoot on dir_/mac,
    // and only then does home_ read the rebased home; the body creates the user's Library so
    // Caches can be added below it.
    CacheScanFixture() : root_(dir_ / "mac"), home_(MacRoot::current().home()) {
        dir_.makeDirectory("mac/Users/" + MacRoot::current().userName() + "/Library");
    }

    // mac() gives a path inside the fixture root; home() gives a path below the home folder read
    // after rebasing.
    std::string mac(const std::string& relative) const { return dir_ / ("mac/" + relative); }
    std::string home(const std::string& relative) const { return home_ + "/" + relative; }
    // Creates any missing parent folders, then a file of exactly `bytes` copies of 'c'; the
    // temporary stream closes at the end of the statement, so the data is on disk before the scan.
    void write(const std::string& path, std::size_t bytes) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'c');
    }

    // Defaults include the system caches and pass no runtime cache folder, so that folder is
    // scanned only when a test names one.
    CleanupScanResult scan(bool includesSystemCaches = true,
                           std::optional<std::string> runtime = std::nullopt) {
        return DiskScannerTesting::scanCleanupCaches(scanner_, home_, runtime, includesSystemCaches);
    }

    // Order matters: see the constructor.
    testing::TempDir dir_;
    testing::ScopedMacRoot root_;
    std::string home_;
    DiskScanner scanner_;
};

// One of each kind: user cache entries (folder, helper, plain file, hidden file, link), system
// cache entries, the protected cache, individual speech cache items, a container cache and a
// runtime cache entry.
TEST_F(CacheScanFixture, EveryKindOfCacheBecomesRowsByItsRules) {
    write(home("Library/Caches/com.example.Editor/Cache.db"), 5000);
    write(home("Library/Caches/com.example.Editor.ShipIt/update.zip"), 9000);
    // A plain file directly in Caches becomes its own row, as the expectations below show.
    write(home("Library/Caches/com.example.plist"), 100);
    write(home("Library/Caches/.DS_Store"), 100);
    ::symlink("com.example.Editor", home("Library/Caches/link").c_str());
    // Entries of /Library/Caches are listed as system caches but not removable, as the
    // expectations show.
    write(mac("Library/Caches/com.apple.amsengagementd/vault"), 3000);
    write(mac("Library/Caches/com.apple.iconservices.store/a.isdata"), 3000);
    // Inside the speech cache every item, folder or file, is a row of its own, named with the
    // folder and item name joined by " · ".
    write(mac("Library/Caches/SiriTTS/voice-1/data"), 2000);
    write(mac("Library/Caches/SiriTTS/voice-2.tts"), 2000);
    write(mac("Library/Caches/SiriTTS/evicted.tts"), 2000);
    ::symlink("voice-2.tts", mac("Library/Caches/SiriTTS/link.tts").c_str());
    // The protected cache under /System/Library/Caches is one non-removable row.
    write(mac("System/Library/Caches/com.apple.coresymbolicationd/data"), 4000);
    write(home("Library/Containers/com.example.Editor/Data/Library/Caches/fsCachedData/x"), 700);
    write(mac("private/var/folders/ab/xyz0000gn/C/com.example.Editor/x"), 700);
    // For as long as `flags` lives, the scan sees evicted.tts as dataless, so that item becomes
    // unavailable and not removable and is the one inaccessible path.
    testing::FlagOverlay flags({{mac("Library/Caches/SiriTTS/evicted.tts"), MacFileFlag::SF_DATALESS}});

    // The runtime folder given here is where the private/var/folders entry is looked for.
    const auto report = scan(true, mac("private/var/folders/ab/xyz0000gn/C"));
    const auto rows = byPath(report.items);

    struct Expectation {
        std::string path;
        CleanupCategory category;
        State state;
        bool removable;
        std::optional<std::string> displayNameKey;
    };
    const std::vector<Expectation> expected = {
        {home("Library/Caches/com.example.Editor"), CleanupCategory::caches, State::complete, true, {}},
        {home("Library/Caches/com.example.Editor.ShipIt"), CleanupCategory::caches, State::complete, true, {}},
        {home("Library/Caches/com.example.plist"), CleanupCategory::caches, State::complete, true, {}},
        {mac("Library/Caches/com.apple.amsengagementd"), CleanupCategory::systemCaches, State::complete, false, {}},
        {mac("Library/Caches/com.apple.iconservices.store"), CleanupCategory::systemCaches, State::complete, false, {}},
        {mac("Library/Caches/SiriTTS/voice-1"), CleanupCategory::systemCaches, State::complete, true,
         "SiriTTS · voice-1"},
        {mac("Library/Caches/SiriTTS/voice-2.tts"), CleanupCategory::systemCaches, State::complete, true,
         "SiriTTS · voice-2.tts"},
        {mac("Library/Caches/SiriTTS/evicted.tts"), CleanupCategory::systemCaches, State::unavailable, false, {}},
        {mac("System/Library/Caches/com.apple.coresymbolicationd"), CleanupCategory::systemCaches, State::complete,
         false, {}},
        {home("Library/Containers/com.example.Editor/Data/Library/Caches/fsCachedData"), CleanupCategory::caches,
         State::complete, true, {}},
        {mac("private/var/folders/ab/xyz0000gn/C/com.example.Editor"), CleanupCategory::caches, State::complete, true,
         {}},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.path);
        ASSERT_EQ(rows.count(row.path), 1u);
        const CleanupItem& found = rows.at(row.path);
        EXPECT_EQ(found.category, row.category);
        EXPECT_EQ(found.measurementState, row.state);
        EXPECT_EQ(found.isRemovable, row.removable);
        EXPECT_EQ(found.displayNameKey, row.displayNameKey);
    }
    EXPECT_EQ(rows.size(), expected.size());  // no row for SiriTTS itself, hidden entries or links
    // Checked with >= rather than ==, so the test is not tied to the exact byte count the
    // measurement reports.
    EXPECT_GE(rows.at(home("Library/Caches/com.example.Editor.ShipIt")).size, 9000);

    // Per-user rows carry their cache folder and, when removable, a plan and an interim admission.
    const std::string container = home("Library/Containers/com.example.Editor/Data/Library/Caches");
    // A container row records its Caches folder, the entry's parent, as cacheRootPath.
    EXPECT_EQ(rows.at(container + "/fsCachedData").cacheRootPath, std::optional<std::string>(container));
    // The two per-user rows, container and runtime, each get a user cache plan and are marked
    // removable in the scanner's eligibility map.
    const auto state = scanner_.stateSnapshot().cleanup;
    for (const auto& path : {container + "/fsCachedData", mac("private/var/folders/ab/xyz0000gn/C/com.example.Editor")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(state.userCachePlans.count(path), 1u);
        EXPECT_EQ(state.cleanupRemovalEligibility.at(path), true);
    }

    // 6 cache roots measured (3 user entries, 2 system entries, the protected cache), 2 per-user
    // rows and 2 speech cache entries; the evicted speech entry is the one inaccessible path.
    EXPECT_EQ(report.measuredPaths, 10);
    // With one path inaccessible the summary is partial rather than complete.
    EXPECT_EQ(report.inaccessiblePaths, 1);
    // The cache scan alone resolves no application identities.
    EXPECT_FALSE(report.applicationIdentities.has_value());
    EXPECT_EQ(report.measurementSummary.state, State::partial);
}

// Library/Caches itself is a link to a folder outside the home: nothing below it is listed or
// measured, it counts as one inaccessible path and the summary is unavailable.
TEST_F(CacheScanFixture, ALinkedUserCachesFolderIsRefusedAndCounted) {
    write(dir_ / "volume/Caches/com.example.Editor/Cache.db", 5000);
    std::filesystem::create_directory_symlink(dir_ / "volume/Caches", home("Library/Caches"));
    const auto report = scan(false);
    EXPECT_TRUE(report.items.empty());
    EXPECT_EQ(report.measuredPaths, 0);
    EXPECT_EQ(report.inaccessiblePaths, 1);
    EXPECT_EQ(report.measurementSummary.state, State::unavailable);
}

// A protected cache that is a link still gets its single row, but unavailable and not removable,
// and counts as inaccessible.
TEST_F(CacheScanFixture, ALinkedProtectedCacheShowsAsUnavailable) {
    write(dir_ / "elsewhere/data", 4000);
    std::filesystem::create_directories(mac("System/Library/Caches"));
    std::filesystem::create_directory_symlink(dir_ / "elsewhere", mac("System/Library/Caches/com.apple.coresymbolicationd"));
    const auto report = scan(true);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].path, mac("System/Library/Caches/com.apple.coresymbolicationd"));
    EXPECT_EQ(report.items[0].category, CleanupCategory::systemCaches);
    EXPECT_EQ(report.items[0].measurementState, State::unavailable);
    EXPECT_FALSE(report.items[0].isRemovable);
    EXPECT_EQ(report.inaccessiblePaths, 1);
}

// Without system caches, /Library/Caches and /System/Library/Caches are not read at all, so only
// the user entry remains.
TEST_F(CacheScanFixture, WithoutSystemCachesOnlyTheUserFoldersAreExamined) {
    write(home("Library/Caches/com.example.Editor/Cache.db"), 5000);
    write(mac("Library/Caches/com.apple.amsengagementd/vault"), 3000);
    write(mac("System/Library/Caches/com.apple.coresymbolicationd/data"), 4000);
    const auto report = scan(false);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].path, home("Library/Caches/com.example.Editor"));
}

// Two unusable per-user cache roots, each a file where a folder belongs, and a hidden container
// that is ignored.
TEST_F(CacheScanFixture, UnusableContainerCachesShowWhy) {
    // A container whose cache folder is a file, and a runtime folder that is not a folder.
    write(home("Library/Containers/com.example.Broken/Data/Library/Caches"), 10);
    write(mac("private/var/folders/ab/xyz0000gn/C"), 10);
    write(home("Library/Containers/.hidden/Data/Library/Caches/x"), 10);
    const auto report = scan(false, mac("private/var/folders/ab/xyz0000gn/C"));
    const auto rows = byPath(report.items);
    ASSERT_EQ(rows.size(), 2u);
    // Each broken root becomes a row for the root itself, carrying the fixed note key, unavailable
    // and not removable; each is counted once.
    for (const auto& [path, row] : rows) {
        SCOPED_TRACE(path);
        EXPECT_EQ(row.cacheRootPath, std::optional<std::string>(path));
        EXPECT_EQ(row.removalNoteKey, std::optional<std::string>("Contenuti non accessibili o protetti"));
        EXPECT_EQ(row.measurementState, State::unavailable);
        EXPECT_FALSE(row.isRemovable);
    }
    EXPECT_EQ(report.inaccessiblePaths, 2);
}

// Library/Containers is a link out of the home folder: the containers behind it are not listed,
// and the link counts once as inaccessible.
TEST_F(CacheScanFixture, ContainersOutsideTheHomeFolderAreNotListed) {
    write(dir_ / "elsewhere/com.example.Editor/Data/Library/Caches/x/data", 10);
    std::filesystem::create_directory_symlink(dir_ / "elsewhere", home("Library/Containers"));
    const auto report = scan(false);
    EXPECT_TRUE(report.items.empty());
    EXPECT_EQ(report.inaccessiblePaths, 1);
}

// Called directly, the speech cache listing refuses a linked folder: nothing measured, one
// inaccessible path.
TEST_F(CacheScanFixture, ASpeechCacheReachedThroughALinkIsNotListed) {
    write(dir_ / "elsewhere/voice-1.tts", 2000);
    std::filesystem::create_directories(mac("Library/Caches"));
    std::filesystem::create_directory_symlink(dir_ / "elsewhere", mac("Library/Caches/SiriTTS"));
    const auto report = DiskScannerTesting::scanSiriTTSCacheContents(scanner_, mac("Library/Caches/SiriTTS"));
    EXPECT_TRUE(report.items.empty());
    EXPECT_EQ(report.measuredPaths, 0);
    EXPECT_EQ(report.inaccessiblePaths, 1);
    // In the cache scan the linked folder is one skipped entry of /Library/Caches.
    EXPECT_TRUE(scan(true).items.empty());
}

// A home of "/" and a link that resolves to "/" get the same answer: no cache rows, nothing
// measured, one inaccessible path.
TEST_F(CacheScanFixture, AHomeFolderAtTheRootHasNoCaches) {
    std::filesystem::create_directory_symlink("/", dir_ / "root-home");
    for (const std::string& home : {std::string("/"), dir_ / "root-home"}) {
        SCOPED_TRACE(home);
        const auto report = DiskScannerTesting::scanCleanupCaches(scanner_, home, std::nullopt, true);
        EXPECT_TRUE(report.items.empty());
        EXPECT_EQ(report.measuredPaths, 0);
        EXPECT_EQ(report.inaccessiblePaths, 1);
    }
}

// A first scan records a plan for the container entry; once the container is gone, the second scan
// leaves no plans.
TEST_F(CacheScanFixture, ANewScanWithdrawsThePlansOfThePreviousOne) {
    const std::string entry = home("Library/Containers/com.example.Editor/Data/Library/Caches/fsCachedData");
    write(entry + "/x", 700);
    scan(false);
    ASSERT_EQ(scanner_.stateSnapshot().cleanup.userCachePlans.count(entry), 1u);

    std::filesystem::remove_all(home("Library/Containers"));
    scan(false);
    const auto state = scanner_.stateSnapshot().cleanup;
    EXPECT_TRUE(state.userCachePlans.empty());
    // at() shows the old entry is still in the eligibility map, now false rather than erased.
    EXPECT_EQ(state.cleanupRemovalEligibility.at(entry), false);
}

// A folder large enough to be examined on several threads, and measured in several `du` runs at
// once, gives the rows, counts and state of the single-threaded listing and measurement: links,
// hidden and empty entries dropped wherever they fall.
TEST_F(CacheScanFixture, ALargeFolderExaminedOnThreadsGivesTheSequentialResult) {
    // Index i picks each entry: i % 499 == 7 (7, 506, 1005, …) makes a link, i % 701 == 3 (3, 704,
    // 1405, …) a hidden file, others a folder of (i % 5) × 1000 bytes, so every fifth folder is
    // empty.
    const std::string caches = home("Library/Caches");
    for (int i = 0; i < 3000; ++i) {
        const std::string name = caches + "/com.example.app" + std::to_string(i);
        if (i % 499 == 7) {
            // The link is made with symlink, which needs Caches to exist already, unlike write.
            std::filesystem::create_directories(caches);
            ::symlink("com.example.app0", name.c_str());
        } else if (i % 701 == 3) {
            write(caches + "/.hidden" + std::to_string(i), 100);
        } else {
            write(name + "/data", static_cast<std::size_t>(i % 5) * 1000);
        }
    }
    // A container entry so the plan maps compared below are not empty.
    write(home("Library/Containers/com.example.Editor/Data/Library/Caches/fsCachedData/x"), 700);

    // What one scan returns plus the scanner's cleanup state afterwards.
    struct Scan {
        CleanupScanResult result;
        DiskScanner::CleanupState state;
    };
    // Each call uses a fresh scanner, so neither run sees state from the other; only
    // overlapsCleanupWork differs, and both allow the most measurement runs.
    auto scanWith = [&](bool overlaps) {
        DiskScanner::Dependencies dependencies;
        dependencies.overlapsCleanupWork = overlaps;
        dependencies.measurementRuns = DiskScanner::kMaximumMeasurementRuns;
        DiskScanner scanner(dependencies);
        Scan made;
        made.result = DiskScannerTesting::scanCleanupCaches(scanner, home_, std::nullopt, false);
        made.state = scanner.stateSnapshot().cleanup;
        return made;
    };
    const Scan sequential = scanWith(false);
    const Scan overlapped = scanWith(true);

    const auto rows = byPath(sequential.result.items);
    EXPECT_EQ(rows.count(caches + "/com.example.app1"), 1u);
    // app1 holds 1000 bytes and app2999 holds 4000 (2999 % 5 = 4), so both are listed.
    EXPECT_EQ(rows.count(caches + "/com.example.app2999"), 1u);
    EXPECT_EQ(rows.count(caches + "/com.example.app7"), 0u);     // a link
    EXPECT_EQ(rows.count(caches + "/com.example.app506"), 0u);   // a link
    EXPECT_EQ(rows.count(caches + "/.hidden3"), 0u);
    // Rows are compared in order, so the threaded run must also sort the same way.
    EXPECT_EQ(overlapped.result.items, sequential.result.items);
    EXPECT_EQ(overlapped.result.measuredPaths, sequential.result.measuredPaths);
    EXPECT_EQ(overlapped.result.inaccessiblePaths, sequential.result.inaccessiblePaths);
    EXPECT_EQ(overlapped.state.cleanupRemovalEligibility, sequential.state.cleanupRemovalEligibility);
    EXPECT_EQ(overlapped.state.userCachePlans, sequential.state.userCachePlans);
    // Guards that the plan comparison above is not two empty maps.
    EXPECT_FALSE(sequential.state.userCachePlans.empty());
}

}  // namespace cacheScanTests
}  // namespace
}  // namespace corvane
