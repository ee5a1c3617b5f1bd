// The demo Mac as the large-files and old-downloads scans see it.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <set>
#include <string>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/PersonalContentScanPolicy.h"
#include "Corvane/Files/PersonalFileReviewPolicy.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Files/PersonalFindEquivalence.h"
#include "Support/DemoMacFixture.h"

namespace corvane {
namespace {

using PersonalFilesDemoMacTests = testing::DemoMacFixture<5>;

// A scanner whose searches run every listing and seed to its end, however busy the machine.
DiskScanner::Dependencies patientSearches() {
    // Every other dependency keeps its default; only the seed search's listing and seed-run
    // operations are replaced, so these scans differ from the product's only in the limits each
    // run gets.
    DiskScanner::Dependencies dependencies;
    dependencies.personal.seedSearch = testing::patientSeedSearch();
    return dependencies;
}

TEST_F(PersonalFilesDemoMacTests, LargeFilesAreTheUsersOwnAndNothingBelowExcludedFolders) {
    DiskScanner scanner(patientSearches());
    const std::string home = MacRoot::current().home();
    const auto items = scanner.scanLargeFiles(home, 52428800);
    std::set<std::string> found;
    // Paths are keyed relative to home by dropping its prefix and the slash after it, which
    // assumes every item lies below home; as a set, the comparison ignores order and would not
    // show a path reported twice.
    for (const auto& item : items) found.insert(item.path.substr(home.size() + 1));
    EXPECT_EQ(found, (std::set<std::string>{
                         "Movies/Matrimonio Giulia e Marco.mp4",
                         "Movies/Esportazioni/Cortometraggio 4K.mov",
                         "Documents/Progetti/Corvo/dataset-addestramento.csv",
                         "Documents/Archivio/Backup iPhone 2021.zip",
                         "Desktop/Registrazione riunione 2025-02-03.mov",
                         "Downloads/ubuntu-24.04.2-desktop-arm64.iso",
                         "Downloads/Vecchi progetti.ZIP",
                         "Downloads/Xcode_16_beta.xip",
                         "Pictures/Panorama Dolomiti.tiff",
                         "Documents/Macchine virtuali/Ubuntu Server.qcow2",
                         "Movies/Drone/Volo sul lago.mp4",
                         "Documents/Progetti/Corvo/dump-database.sql",
                     }));
    // The assertion keeps front() from being read on an empty result; the set comparison above
    // says nothing about order, so this checks which file the scan puts first.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().path, home + "/Movies/Esportazioni/Cortometraggio 4K.mov");
    // Coverage is kept for the latest large-file scan and may be absent, hence the assertion
    // before it is dereferenced.
    const auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::largeFiles);
    ASSERT_TRUE(coverage);
    // The patient searches let every listing and seed run finish on a loaded machine, so a
    // complete coverage here depends on the tree, not the clock.
    EXPECT_TRUE(coverage->isComplete());
}

TEST_F(PersonalFilesDemoMacTests, OldDownloadsNameInstallersInAnyLetterCase) {
    // A default scanner, so the downloads scan runs with the product's own limits.
    DiskScanner scanner;
    const std::string downloads = MacRoot::current().homePath("Downloads");
    const auto scan = scanner.scanDownloads(downloads);
    EXPECT_TRUE(scan.isComplete);
    std::map<std::string, std::string> details;
    // Each item's detail is keyed by its path relative to the Downloads folder, so names inside
    // subfolders keep their folder prefix.
    for (const auto& item : scan.items) details[item.path.substr(downloads.size() + 1)] = item.detail;
    const std::string installer = "Installer o archivio non usato da oltre 6 mesi";
    const std::string plain = "Non modificato da oltre 6 mesi";
    // Extensions in mixed letter case get the installer detail, while the .iso, .pdf and .xlsx
    // files get the plain one.
    const std::map<std::string, std::string> expected = {
        {"Setup-Stampante-HP.PKG", installer},       {"Driver Scanner Canon.DMG", installer},
        {"Foto vacanze 2023.Zip", installer},        {"backup-sito.tar.GZ", installer},
        {"Vecchi progetti.ZIP", installer},          {"preventivo-cucina.pdf", plain},
        {"ubuntu-24.04.2-desktop-arm64.iso", plain}, {"orario-lezioni.xlsx", plain},
    };
    for (const auto& [name, detail] : expected) {
        // The assertion comes before at(), which would throw on a missing key; streaming the name
        // labels which entry failed.
        ASSERT_TRUE(details.count(name)) << name;
        EXPECT_EQ(details.at(name), detail) << name;
    }
    // An installer-named file can still be left out, and neither the subfolder nor anything inside
    // it is listed.
    EXPECT_FALSE(details.count("VLC-3.0.21-arm64.dmg"));
    EXPECT_FALSE(details.count("Vecchi/contratto-2019.pdf"));
    EXPECT_FALSE(details.count("Vecchi"));
}

// The searches answer their find runs in this process; on the demo Mac they plan, run their
// seeds and record their coverage exactly as the find processes did, and the scans built on
// them find the same files.
TEST_F(PersonalFilesDemoMacTests, SearchesInThisProcessFindWhatFindProcessesFound) {
    const std::string home = MacRoot::current().home();
    // Three requests: large files with the large-file threshold, content from one byte with no
    // image exclusions, and content from 102400 bytes with the similar-image extensions left out.
    std::vector<PersonalSeedSearch::Request> requests(3);
    requests[0].excludedSubtrees = LargeFileScanPolicy::excludedSubtrees(home);
    requests[0].argumentsAfterRoot = LargeFileScanPolicy::findArguments(home, 52428800);
    requests[1].excludedSubtrees = PersonalContentScanPolicy::excludedSubtrees(home);
    requests[1].argumentsAfterRoot = PersonalContentScanPolicy::findArguments(1, {});
    requests[2].excludedSubtrees = PersonalContentScanPolicy::excludedSubtrees(home);
    requests[2].argumentsAfterRoot =
        PersonalContentScanPolicy::findArguments(102400, SimilarImageScanPolicy::excludedImageExtensions());
    for (auto& request : requests) {
        request.root = home;
        // true sends every run through a child find reached by a link the walk does not answer;
        // false lets the walk answer in this process.
        const auto processes = testing::recordSeedSearch(request, true);
        const auto walked = testing::recordSeedSearch(request, false);
        // A non-empty result keeps the comparisons below from passing on two empty searches.
        EXPECT_FALSE(processes.urls.empty());
        EXPECT_EQ(walked.listings, processes.listings);
        EXPECT_EQ(walked.seeds, processes.seeds);
        EXPECT_EQ(walked.coverage, processes.coverage);
        EXPECT_EQ(walked.urls, processes.urls);
    }

    const auto scan = [&home] {
        DiskScanner scanner(patientSearches());
        auto large = scanner.scanLargeFiles(home, 52428800);
        // Sorts by size descending, then path ascending: for sizes 5 and 3 the tuple (3, …) is
        // less than (5, …), so the larger comes first; for equal sizes the comparison reduces to
        // a.path < b.path. This removes the seed-finishing order from the comparison.
        std::sort(large.begin(), large.end(), [](const LargeFileItem& a, const LargeFileItem& b) {
            return std::tie(b.size, a.path) < std::tie(a.size, b.path);
        });
        // Groups are flattened to their signature and file paths so the two results compare with
        // ==, keeping the order findDuplicates returned.
        std::vector<std::pair<std::string, std::vector<std::string>>> duplicates;
        for (const auto& group : scanner.findDuplicates(home, DiskScanner::kDuplicateMinimumSize)) {
            duplicates.push_back({group.signature, {}});
            for (const auto& file : group.files) duplicates.back().second.push_back(file.path);
        }
        return std::pair{large, duplicates};
    };
    // No tool override is active yet, so this scan's find runs are answered by the walk.
    const auto walked = scan();
    testing::TempDir tools;
    ASSERT_EQ(::symlink("/usr/bin/find", (tools / "find").c_str()), 0);
    // The override lasts to the end of the test, so the second scan's runs go to child find
    // processes through the link.
    ScopedToolOverrides throughProcesses({{"/usr/bin/find", tools / "find"}});
    const auto processes = scan();
    EXPECT_EQ(walked.first, processes.first);
    EXPECT_EQ(walked.second, processes.second);
    // Without at least one duplicate group, equal duplicate results would prove nothing.
    EXPECT_FALSE(walked.second.empty());
}

}  // namespace
}  // namespace corvane
