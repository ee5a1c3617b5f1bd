// The demo Mac as the duplicate finder and the similar-image search see it.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Corvane/Files/DuplicateFinder.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneImageThumbnails/QtImageThumbnailReader.h"
#include "Support/DemoMacFixture.h"

namespace corvane {
namespace {

using DuplicatesAndSimilarImagesDemoMacTests = testing::DemoMacFixture<5>;

// The groups as sets of paths below home (their order is checked on its own: picture sizes
// depend on the compressor's version).
template <typename Group, typename Member>
std::set<std::set<std::string>> relativeGroups(const std::vector<Group>& groups, const std::string& home,
                                               const std::vector<Member> Group::*members) {
    std::set<std::set<std::string>> result;
    for (const auto& group : groups) {
        std::set<std::string> paths;
        for (const auto& member : group.*members) paths.insert(member.path.substr(home.size() + 1));
        result.insert(paths);
    }
    return result;
}

TEST_F(DuplicatesAndSimilarImagesDemoMacTests, CopiesAcrossTheUsersFoldersAreFoundAndNothingElse) {
    DiskScanner scanner;
    const std::string home = MacRoot::current().home();
    const auto groups = scanner.findDuplicates(home, DiskScanner::kDuplicateMinimumSize);
    // Not listed: the contract versions (they differ in the middle), the invoice's second name
    // (one file), the copy inside .git (a hidden folder).
    EXPECT_EQ(relativeGroups(groups, home, &DuplicateGroup::files),
              (std::set<std::set<std::string>>{
                  {"Documents/Lavoro/Presentazione Q3.pptx", "Downloads/Presentazione Q3.pptx"},
                  {"Desktop/Preventivo ristrutturazione (1).pdf", "Documents/Casa/Preventivo ristrutturazione.pdf",
                   "Downloads/Preventivo ristrutturazione.pdf"},
                  {"Documents/Progetti/Corvo/specifiche.pdf", "Downloads/specifiche.pdf"},
                  {"Desktop/DSC_0101.png", "Pictures/Gita al lago/DSC_0101.png"},
                  {"Documents/Archivio fatture/Fattura 2024-118.pdf", "Downloads/Fattura 2024-118.pdf"},
                  {"Desktop/Torta.png", "Pictures/Compleanno/Torta.png"},
              }));
    for (std::size_t i = 1; i < groups.size(); ++i) {
        EXPECT_GE(DuplicateFinder::reclaimableBytes(groups[i - 1]), DuplicateFinder::reclaimableBytes(groups[i]));
    }
    const auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::duplicates);
    ASSERT_TRUE(coverage);
    EXPECT_TRUE(coverage->isComplete());
}

TEST_F(DuplicatesAndSimilarImagesDemoMacTests, SeriesOfLookAlikePicturesAreGrouped) {
    DiskScanner::Dependencies dependencies;
    dependencies.personal.imageThumbnails = std::make_shared<QtImageThumbnailReader>();
    DiskScanner scanner(std::move(dependencies));
    const std::string home = MacRoot::current().home();
    const auto groups = scanner.scanSimilarImages(home);
    // Each iPhone photo, stored turned with its EXIF orientation, beside the upright export of
    // the same scene; and the forty shots of one burst in one series.
    std::set<std::string> burst;
    for (int shot = 5001; shot <= 5040; ++shot) burst.insert("Pictures/Raffica al mare/IMG_" + std::to_string(shot) + ".png");
    EXPECT_EQ(relativeGroups(groups, home, &SimilarImageGroup::images),
              (std::set<std::set<std::string>>{
                  burst,
                  {"Desktop/DSC_0101.png", "Pictures/Gita al lago/DSC_0101 modificata.png",
                   "Pictures/Gita al lago/DSC_0101 piccola.png", "Pictures/Gita al lago/DSC_0101.png"},
                  {"Desktop/Torta.png", "Pictures/Compleanno/Torta (ridotta).png", "Pictures/Compleanno/Torta.png"},
                  {"Pictures/Esportazioni/IMG_4503.png", "Pictures/iPhone/IMG_4503.JPG"},
                  {"Pictures/Esportazioni/IMG_4501.png", "Pictures/iPhone/IMG_4501.JPG"},
                  {"Pictures/Esportazioni/IMG_4502.png", "Pictures/iPhone/IMG_4502.JPG"},
              }));
    const auto total = [](const SimilarImageGroup& group) {
        std::int64_t bytes = 0;
        for (const auto& image : group.images) bytes += image.size;
        return bytes;
    };
    for (std::size_t i = 1; i < groups.size(); ++i) EXPECT_GE(total(groups[i - 1]), total(groups[i]));
}

}  // namespace
}  // namespace corvane
