// The demo Mac as the large-files and old-downloads scans see it.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMacFixture.h"

namespace corvane {
namespace {

using PersonalFilesDemoMacTests = testing::DemoMacFixture<5>;

TEST_F(PersonalFilesDemoMacTests, LargeFilesAreTheUsersOwnAndNothingBelowExcludedFolders) {
    DiskScanner scanner;
    const std::string home = MacRoot::current().home();
    const auto items = scanner.scanLargeFiles(home, 52428800);
    std::set<std::string> found;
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
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().path, home + "/Movies/Esportazioni/Cortometraggio 4K.mov");
    const auto coverage = scanner.personalScanCoverage(DiskScanner::PersonalScanKind::largeFiles);
    ASSERT_TRUE(coverage);
    EXPECT_TRUE(coverage->isComplete());
}

TEST_F(PersonalFilesDemoMacTests, OldDownloadsNameInstallersInAnyLetterCase) {
    DiskScanner scanner;
    const std::string downloads = MacRoot::current().homePath("Downloads");
    const auto scan = scanner.scanDownloads(downloads);
    EXPECT_TRUE(scan.isComplete);
    std::map<std::string, std::string> details;
    for (const auto& item : scan.items) details[item.path.substr(downloads.size() + 1)] = item.detail;
    const std::string installer = "Installer o archivio non usato da oltre 6 mesi";
    const std::string plain = "Non modificato da oltre 6 mesi";
    const std::map<std::string, std::string> expected = {
        {"Setup-Stampante-HP.PKG", installer},       {"Driver Scanner Canon.DMG", installer},
        {"Foto vacanze 2023.Zip", installer},        {"backup-sito.tar.GZ", installer},
        {"Vecchi progetti.ZIP", installer},          {"preventivo-cucina.pdf", plain},
        {"ubuntu-24.04.2-desktop-arm64.iso", plain}, {"orario-lezioni.xlsx", plain},
    };
    for (const auto& [name, detail] : expected) {
        ASSERT_TRUE(details.count(name)) << name;
        EXPECT_EQ(details.at(name), detail) << name;
    }
    EXPECT_FALSE(details.count("VLC-3.0.21-arm64.dmg"));
    EXPECT_FALSE(details.count("Vecchi/contratto-2019.pdf"));
    EXPECT_FALSE(details.count("Vecchi"));
}

}  // namespace
}  // namespace corvane
