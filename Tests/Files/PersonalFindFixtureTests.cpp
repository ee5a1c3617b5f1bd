// The `find` expressions run through the real /usr/bin/find on a fixture home, compared with
// what the policies admit of every file of the tree, and the large-file scan on both roads.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/PersonalContentScanPolicy.h"
#include "Corvane/Files/PersonalDiscoveryProcess.h"
#include "Corvane/Files/PersonalFileReviewPolicy.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Files/PersonalSeedSearch.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Minimum size in bytes for the fixture's searches; exact.mov sits at it and almost.mov one byte
// below, so the boundary is checked on both sides.
constexpr std::int64_t kFixtureMinimum = 102400;

class PersonalFindFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Pattern characters in the home folder's own name exercise the escaping of -path.
        home_ = dir_.makeDirectory("ho[m]e*?\\x");
        // Paths and sizes are chosen so each exclusion rule of the two policies has a file to
        // drop; the expected sets in the tests below show which survive.
        const std::vector<std::pair<std::string, std::int64_t>> files = {
            {"Movies/exact.mov", kFixtureMinimum},
            {"Movies/almost.mov", kFixtureMinimum - 1},
            {"Movies/TV/Media/show.mp4", 300000},
            {"Library/Caches/blob.bin", 300000},
            {"Weird [x]*?\\ name/file.dat", 200000},
            {".hidden/big.bin", 200000},
            {"Desktop/.secret.bin", 200000},
            {"Projects/web/node_modules/pkg/big.bin", 200000},
            {"Projects/Tool.APP/Contents/big.bin", 200000},
            {"Projects/Assets.xcassets/icon.png", 200000},
            {"Projects/app/build/intermediates/res.bin", 200000},
            {"Projects/rust/target/debug/libx.a", 200000},
            {"Documents/Credits/roll.dat", 200000},
            {"Documents/notes.JSON", 200000},
            {"Documents/report.pdf", 250000},
            {"Documents/Layers.PSD", 250000},
            {"Pictures/Trip/photo.jpg", 150000},
            {"Pictures/Trip/small.jpg", 1000},
        };
        for (const auto& [relative, size] : files) sparseFile(relative, size);
        // regularFiles skips this link and neither expected set holds link.pdf, so the find
        // expressions must not report the link.
        ASSERT_EQ(::symlink((home_ + "/Documents/report.pdf").c_str(), (home_ + "/Documents/link.pdf").c_str()), 0);
    }

    void sparseFile(const std::string& relative, std::int64_t size) {
        // The file is written empty and then extended by truncate, which leaves a sparse file of
        // the asked size.
        const std::string path = dir_.writeFile(fs::path("ho[m]e*?\\x") / relative, "");
        ASSERT_EQ(::truncate(path.c_str(), size), 0) << path;
    }

    // Every regular file of the tree with its size.
    std::vector<std::pair<std::string, std::int64_t>> regularFiles() const {
        std::vector<std::pair<std::string, std::int64_t>> found;
        for (const auto& entry : fs::recursive_directory_iterator(home_)) {
            // symlink_status does not follow links, so link.pdf counts as a link rather than as
            // the regular file it points to.
            if (entry.symlink_status().type() == fs::file_type::regular) {
                found.emplace_back(entry.path().string(), static_cast<std::int64_t>(entry.file_size()));
            }
        }
        return found;
    }

    // What one seed run of `find` prints, as a set.
    std::set<std::string> printed(const std::vector<std::string>& excluded,
                                  const std::vector<std::string>& arguments) const {
        // One seed run from home itself, with the excluded subtrees folded into the expression by
        // seedArguments and a 30-second limit.
        const auto read =
            PersonalDiscoveryProcess::scan(home_, PersonalSeedSearch::seedArguments(excluded, arguments), 30);
        // EXPECT rather than ASSERT, since this helper returns a value; an incomplete read still
        // returns what it printed.
        EXPECT_EQ(read.completion, PersonalScanPlanner::Completion::complete());
        return {read.urls.begin(), read.urls.end()};
    }

    // Assumes the path lies below home: the prefix and the slash after it are dropped.
    std::string relative(const std::string& path) const { return path.substr(home_.size() + 1); }
    std::set<std::string> relatives(const std::set<std::string>& paths) const {
        std::set<std::string> result;
        for (const auto& path : paths) result.insert(relative(path));
        return result;
    }

    testing::TempDir dir_;
    std::string home_;
};

TEST_F(PersonalFindFixture, LargeFileFindPrintsWhatThePruningRuleAdmits) {
    std::set<std::string> admitted;
    for (const auto& [path, size] : regularFiles()) {
        // The per-file oracle: at least the minimum size and not pruned by the large-file rule,
        // with home given as both the scan root and the home.
        if (size >= kFixtureMinimum && !LargeFileScanPolicy::shouldPrune(path, home_, home_)) admitted.insert(path);
    }
    const auto found = printed(LargeFileScanPolicy::excludedSubtrees(home_),
                               LargeFileScanPolicy::findArguments(home_, kFixtureMinimum));
    EXPECT_EQ(relatives(found), relatives(admitted));
    // Pinning the admitted set as well means a change made to both the rule and find's expression
    // does not pass unnoticed.
    EXPECT_EQ(
        relatives(admitted),
        (std::set<std::string>{"Movies/exact.mov", "Weird [x]*?\\ name/file.dat", "Projects/Assets.xcassets/icon.png",
                               "Projects/app/build/intermediates/res.bin", "Projects/rust/target/debug/libx.a",
                               "Documents/Credits/roll.dat", "Documents/notes.JSON", "Documents/report.pdf",
                               "Documents/Layers.PSD", "Pictures/Trip/photo.jpg"}));
}

TEST_F(PersonalFindFixture, ContentFindPrintsWhatThePathRuleAdmits) {
    const std::set<std::string> images = SimilarImageScanPolicy::excludedImageExtensions();
    std::set<std::string> admitted;
    for (const auto& [path, size] : regularFiles()) {
        if (size >= kFixtureMinimum && PersonalContentScanPolicy::allowsPath(path, home_, home_) &&
            images.count(PersonalPaths::lowercasedExtension(path)) == 0) {
            admitted.insert(path);
        }
    }
    const auto found = printed(PersonalContentScanPolicy::excludedSubtrees(home_),
                               PersonalContentScanPolicy::findArguments(kFixtureMinimum, images));
    EXPECT_EQ(relatives(found), relatives(admitted));
    EXPECT_EQ(relatives(admitted),
              (std::set<std::string>{"Movies/exact.mov", "Movies/TV/Media/show.mp4", "Weird [x]*?\\ name/file.dat",
                                     "Projects/app/build/intermediates/res.bin", "Documents/report.pdf",
                                     "Pictures/Trip/photo.jpg"}));
}

TEST_F(PersonalFindFixture, LargeFileScanTakesTheHomeRoadOrWalksAnyOtherFolder) {
    // The fixture's home is injected, so a scan of home_ takes the home road while any other
    // folder is walked.
    DiskScanner scanner(DiskScanner::Dependencies{.home = home_});
    const auto relativePaths = [this](const std::vector<LargeFileItem>& items) {
        std::vector<std::string> result;
        for (const auto& item : items) result.push_back(relative(item.path));
        return result;
    };
    // The walk finds files depth-first with names in byte order, so equal sizes keep that order.
    const std::vector<std::string> expected = {"Documents/Layers.PSD",
                                               "Documents/report.pdf",
                                               "Documents/Credits/roll.dat",
                                               "Documents/notes.JSON",
                                               "Projects/Assets.xcassets/icon.png",
                                               "Weird [x]*?\\ name/file.dat",
                                               "Pictures/Trip/photo.jpg",
                                               "Movies/exact.mov"};

    // Another folder (here the parent of home) is walked; home's rules still apply below it.
    const auto walked = scanner.scanLargeFiles(dir_.path(), kFixtureMinimum);
    EXPECT_EQ(relativePaths(walked), expected);
    auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::largeFiles);
    ASSERT_TRUE(coverage);
    // The walked road records exactly one seed, the folder that was asked for.
    EXPECT_EQ(coverage->seeds, std::vector<std::string>{dir_.path()});
    EXPECT_TRUE(coverage->isComplete());

    // On the home road equal sizes come in the order the seeds finished: compare them by path.
    const auto bySizeThenPath = [](std::vector<LargeFileItem> items) {
        std::stable_sort(items.begin(), items.end(), [](const LargeFileItem& a, const LargeFileItem& b) {
            // Size descending, then path ascending, gives both roads one order for equal sizes.
            return a.size != b.size ? a.size > b.size : a.path < b.path;
        });
        return items;
    };
    // Both spellings name home once normalized, the second by entering Movies and leaving it
    // again, so each must take the home road.
    for (const std::string& spelling : {home_ + "/", home_ + "/./Movies/.."}) {
        const auto items = scanner.scanLargeFiles(spelling, kFixtureMinimum);
        // Only sizes are required to be non-increasing; ties may come in any order, which
        // bySizeThenPath then removes.
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                                   [](const LargeFileItem& a, const LargeFileItem& b) { return a.size > b.size; }));
        EXPECT_EQ(bySizeThenPath(items), bySizeThenPath(walked)) << spelling;
        coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::largeFiles);
        ASSERT_TRUE(coverage);
        EXPECT_TRUE(coverage->isComplete());
        EXPECT_GT(coverage->seeds.size(), 1u);  // planned seeds, not one walk
    }
}

}  // namespace
}  // namespace corvane
