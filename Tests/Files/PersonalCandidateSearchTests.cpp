/*
 * Checks how the scanner gathers personal-content candidates below a root. Files are built in a
 * temporary folder, and then the flags, cloud status and package shape of each file or folder
 * decide which ones are kept. Results are compared as paths relative to the root. Each run's
 * coverage is compared as short failure texts. Some cases drive
 * DiskScanner::personalContentCandidateURLs. Others build a PersonalCandidateSearch directly, to
 * test per-folder reuse and de-duplication.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/PersonalCandidateSearch.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/FlagOverlay.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace P = PersonalScanPlanner;
using Kind = DiskScanner::PersonalScanKind;

// Each test gets its own temporary folder in dir_, and the helpers below read paths against it.
class CandidateSearchFixture : public ::testing::Test {
protected:
    // Writes an empty file and then truncates it up to the size, so a 200000-byte candidate costs
    // no written bytes. A failed truncate fails the test through EXPECT_EQ.
    std::string file(const std::string& relative, std::int64_t size) {
        const std::string path = dir_.writeFile(relative, "");
        EXPECT_EQ(::truncate(path.c_str(), size), 0);
        return path;
    }
    // Cuts the base and one slash from each path, so every path must start with base + "/". The
    // set drops order and duplicates.
    std::set<std::string> relatives(const std::vector<std::string>& paths, const std::string& base) const {
        std::set<std::string> result;
        for (const auto& path : paths) result.insert(path.substr(base.size() + 1));
        return result;
    }
    // Cuts only the temporary folder's path from each failure URL, so texts keep their leading
    // slash, e.g. "/home/Library/Caches excludedByPolicy". It gives an empty list when there is no
    // coverage.
    std::vector<std::string> failureTexts(const std::optional<P::Coverage>& coverage) const {
        std::vector<std::string> texts;
        if (!coverage) return texts;
        for (const auto& failure : coverage->failures) {
            texts.push_back(failure.url.substr(dir_.path().size()) + " " + P::describe(failure.reason));
        }
        return texts;
    }

    testing::TempDir dir_;
};

// Only exact.jpg and Trip/view.HEIC survive. The floor is inclusive, so 102400 passes and 102399
// does not. The others are dropped by the type test, the hidden flag, cloud status, a package or
// asset folder, or a dot folder.
TEST_F(CandidateSearchFixture, ImageCandidatesPassTheSizeFloorTheChecksAndTheTypeTest) {
    const std::string home = dir_.makeDirectory("home");
    file("home/Pictures/exact.jpg", 102400);
    file("home/Pictures/almost.jpg", 102399);
    file("home/Pictures/layers.PSD", 200000);
    file("home/Pictures/notes.txt", 200000);
    file("home/Pictures/noextension", 200000);
    file("home/Pictures/Trip/view.HEIC", 150000);
    file("home/Pictures/flagged.png", 150000);
    file("home/Pictures/cloud.jpg", 150000);
    file("home/Pictures/Hidden/one.jpg", 150000);
    file("home/Pictures/Hidden/two.jpg", 150000);
    file("home/Pictures/Cloudy/c.jpg", 150000);
    file("home/Pictures/Report.rtfd/figure.png", 150000);
    file("home/Design/Icons.xcassets/icon.png", 150000);
    file("home/Design/.cache/thumb.png", 150000);

    // Counts flag reads of the Hidden folder, so the test can prove the folder is judged once, not
    // once per file inside it.
    int hiddenFolderReads = 0;
    const std::string hiddenFolder = home + "/Pictures/Hidden";
    // The overlay hides one folder and one file. Every other path reports no flags.
    testing::FlagOverlay overlay([&](std::uint64_t, std::uint64_t, const std::string& path) -> std::uint32_t {
        if (path == hiddenFolder) {
            ++hiddenFolderReads;
            return MacFileFlag::UF_HIDDEN;
        }
        return path == home + "/Pictures/flagged.png" ? MacFileFlag::UF_HIDDEN : 0;
    });
    DiskScanner::Dependencies dependencies{.home = home};
    // Marks one folder and one file as cloud items. Both must be left out even though their sizes
    // pass the floor.
    dependencies.personal.isCloudItem = [&](const std::string& path) {
        return path == home + "/Pictures/Cloudy" || path == home + "/Pictures/cloud.jpg";
    };
    DiskScanner scanner(std::move(dependencies));
    std::vector<std::string> handedOver;
    const auto accepted = scanner.personalContentCandidateURLs(
        home, 102400, Kind::similarImages, true,
        [&](const std::string& path, const LocalFileStatus::Status&) { handedOver.push_back(path); });

    EXPECT_EQ(relatives(accepted, home), (std::set<std::string>{"Pictures/exact.jpg", "Pictures/Trip/view.HEIC"}));
    // The callback sees the same paths, in the same order, as the returned list.
    EXPECT_EQ(handedOver, accepted);
    const auto coverage = scanner.personalScanCoverage(Kind::similarImages);
    ASSERT_TRUE(coverage);
    // Files and folders refused by the rules are not coverage failures, so the run stays complete.
    EXPECT_TRUE(coverage->isComplete()) << ::testing::PrintToString(failureTexts(coverage));

    // One decision per folder and search, reused for its other files.
    hiddenFolderReads = 0;
    // Built with the same home, floor and flag as the scan above, so it applies the same rules as
    // that scan.
    PersonalCandidateSearch search({home, home, 102400, true, {}, {}});
    search.accept({hiddenFolder + "/one.jpg", hiddenFolder + "/two.jpg"});
    EXPECT_TRUE(search.accepted().empty());
    // Two files in the same hidden folder cost one flag read; the second file reuses the folder's
    // decision.
    EXPECT_EQ(hiddenFolderReads, 1);
}

// Candidates come back sorted and under the resolved path, not the symlinked spelling the caller
// passed.
TEST_F(CandidateSearchFixture, ContentCandidatesAreSortedAndTakeTheirRealPath) {
    const std::string real = dir_.makeDirectory("real/home");
    // alias points at real, so home is reached only through the symlink.
    ASSERT_EQ(::symlink((dir_ / "real").c_str(), (dir_ / "alias").c_str()), 0);
    const std::string home = dir_ / "alias/home";
    file("real/home/b/zeta.bin", 5);
    file("real/home/a/alpha.bin", 5);
    // A zero-byte file is below the floor of 1 and must not appear.
    file("real/home/empty.bin", 0);
    DiskScanner scanner(DiskScanner::Dependencies{.home = home});
    const auto accepted = scanner.personalContentCandidateURLs(home, 1, Kind::duplicates, false);
    // Falls back to the unresolved path if realPath gives nothing, so the expectation still has a
    // value.
    const std::string resolved = PathUtilities::realPath(real).value_or(real);
    // a/ sorts before b/ even though zeta.bin was created first.
    EXPECT_EQ(accepted, (std::vector<std::string>{resolved + "/a/alpha.bin", resolved + "/b/zeta.bin"}));

    // One path reported twice, in two spellings, is accepted once.
    PersonalCandidateSearch search({home, home, 1, false, {}, {}});
    // A repeat and a "./" spelling resolve to one real path, so it is kept once.
    search.accept({home + "/a/alpha.bin", home + "/a/./alpha.bin", home + "/a/alpha.bin"});
    EXPECT_EQ(search.accepted(), std::vector<std::string>{resolved + "/a/alpha.bin"});
}

// When the rules exclude the whole requested root, no files come back and the coverage records one
// excludedByPolicy failure for that root.
TEST_F(CandidateSearchFixture, ARootTheRulesExcludeWholeIsAFailure) {
    const std::string home = dir_.makeDirectory("home");
    file("home/.cache/images/a.jpg", 200000);
    file("home/Secret/Inner/b.jpg", 200000);
    file("home/Shots.photoslibrary/originals/c.jpg", 200000);
    file("home/Library/Caches/d.jpg", 200000);
    file("home/Open/e.jpg", 200000);
    file("External/Photos/f.jpg", 200000);
    file("External/Book.rtfd/g.png", 200000);
    // This form of the overlay takes a fixed map from path to flags, instead of a callback.
    testing::FlagOverlay overlay({{home + "/Secret", MacFileFlag::UF_HIDDEN}});
    DiskScanner scanner(DiskScanner::Dependencies{.home = home});

    struct Case {
        std::string root;
        std::vector<std::string> accepted;
        std::vector<std::string> failures;
    };
    const std::vector<Case> cases = {
        {"home/.cache/images", {}, {"/home/.cache/images excludedByPolicy"}},
        // The hidden folder lies above the requested one: the walk limit is the home folder.
        {"home/Secret/Inner", {}, {"/home/Secret/Inner excludedByPolicy"}},
        {"home/Shots.photoslibrary/originals", {}, {"/home/Shots.photoslibrary/originals excludedByPolicy"}},
        // The planner omits an excluded subtree: no seed, and the root's failure says why.
        {"home/Library/Caches", {}, {"/home/Library/Caches excludedByPolicy"}},
        {"home/Open", {"e.jpg"}, {}},
        // Outside home the folder itself is the walk limit and must pass the directory check.
        {"External/Photos", {"f.jpg"}, {}},
        {"External/Book.rtfd", {}, {"/External/Book.rtfd excludedByPolicy"}},
    };
    // Every case reuses one scanner, so each coverage check reads only the latest run's failures.
    for (const auto& c : cases) {
        const std::string root = dir_ / c.root;
        const auto accepted = scanner.personalContentCandidateURLs(root, 1, Kind::duplicates, false);
        std::vector<std::string> names;
        for (const auto& path : accepted) names.push_back(path.substr(root.size() + 1));
        EXPECT_EQ(names, c.accepted) << c.root;
        EXPECT_EQ(failureTexts(scanner.personalScanCoverage(Kind::duplicates)), c.failures) << c.root;
    }
}

}  // namespace
}  // namespace corvane
