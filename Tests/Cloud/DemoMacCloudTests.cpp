// iCloud Drive on the demo Mac, as the application sees it: every iCloud state, and an eviction
// that frees space.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "Corvane/Files/CloudLocalCopyEviction.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"
#include "Support/DemoMacFixture.h"

namespace corvane {
namespace {

using DemoMacCloudTests = testing::DemoMacFixture<5>;

// Runs the scanner against the demo Mac fixture's iCloud Drive folder and checks what it reports
// for each iCloud state, then tries two evictions and a second container. A DiskScanner is built
// with the app's bundled worker, and its scanCloud result is indexed by last path component. A
// file that shares its data through a hard link must be refused, with both names keeping their
// bytes. The disk image must then be evicted, and a fresh scan must show it online-only with the
// same size. Finally, scanning a container that holds an iCloud-only folder must come back
// incomplete.
const std::string kDemoWorker = std::string(CORVANE_APP_CONTENTS) + "/MacOS/CorvaneCloudWorker";

TEST_F(DemoMacCloudTests, ICloudDriveHoldsEveryStateAndFreesALocalCopy) {
    const std::string drive = MacRoot::current().homePath("Library/Mobile Documents/com~apple~CloudDocs");
    // With a null buffer and size 0, getxattr asks only for the attribute's length; a negative
    // result means the fixture file has no state attribute, so every state check below would be
    // meaningless and the test skips.
    if (::getxattr((drive + "/Foto vacanze 2023.zip").c_str(), CloudUbiquityState::attributeName, nullptr, 0) < 0) {
        GTEST_SKIP() << "the demo Mac was made without user extended attributes";
    }
    DiskScanner::Dependencies dependencies;
    dependencies.cloud.workerExecutable = kDemoWorker;
    DiskScanner scanner(std::move(dependencies));

    const CloudScanResult result = scanner.scanCloud(drive);
    EXPECT_TRUE(result.isComplete);
    std::map<std::string, CloudItem> items;
    // Items are keyed by last path component, so two items with the same name would overwrite each
    // other; the names in this drive are all distinct.
    for (const auto& item : result.items) items[PathUtilities::lastPathComponent(item.path)] = item;
    // Neither the link nor .DS_Store may appear as an item: the scan leaves both out of its
    // listing.
    EXPECT_EQ(items.count("Scorciatoia Casa"), 0u);  // a link
    EXPECT_EQ(items.count(".DS_Store"), 0u);
    EXPECT_EQ(items.at("Contratto affitto firmato.pdf").availability, CloudAvailability::current);
    EXPECT_EQ(items.at("Note riunione.txt").availability, CloudAvailability::downloaded);
    EXPECT_EQ(items.at("Archivio 2019.zip").availability, CloudAvailability::onlineOnly);
    EXPECT_EQ(items.at("Bozza tesi.docx").syncState.isUploading, true);
    EXPECT_EQ(items.at("Budget famiglia.xlsx").syncState.hasUnresolvedConflicts, true);
    // measurements is dereferenced, so the item must carry them; the test requires a known logical
    // byte count.
    EXPECT_EQ(items.at("Relazione trimestrale.pages").measurements->logicalBytes.bytes.has_value(), true);
    // The threshold is 50 × 1024 × 1024 = 52,428,800 bytes.
    EXPECT_GT(items.at("Backup iPhone.dmg").largeSize, 50 * 1024 * 1024);
    EXPECT_GT(items.at("Backup iPhone.dmg").largeLocalSize, 0);

    // The file shared with Documents through a hard link stays, listed with why; both names keep
    // their bytes.
    const CloudItem& shared = items.at("Progetto condiviso.bin");
    EXPECT_EQ(shared.availability, CloudAvailability::current);
    EXPECT_EQ(shared.evictionNoteKey, std::string(CloudLocalCopyEviction::otherNamesNote));
    const std::string documents = MacRoot::current().homePath("Documents/shared-with-icloud.bin");
    const auto contentsOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as binary; the braced default iterator is the end-of-stream
        // sentinel.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string bytes = contentsOf(documents);
    // The refused eviction throws; the reads after it show that neither name lost content.
    EXPECT_THROW(scanner.evictCloudItem(shared), Error);
    EXPECT_EQ(contentsOf(shared.path), bytes);
    EXPECT_EQ(contentsOf(documents), bytes);
    // This makes the two equalities above meaningful: the captured bytes contain something other
    // than NUL, so a zeroed file could not still compare equal.
    EXPECT_NE(bytes.find_first_not_of('\0'), std::string::npos);

    // The disk image's local copy goes; its size stays.
    const CloudItem image = items.at("Backup iPhone.dmg");
    scanner.evictCloudItem(image);
    // The lambda, called at once, picks the rescanned item by full path; if the image were missing
    // it yields a default CloudItem, and the availability check then fails.
    const CloudItem after = [&] {
        for (const auto& item : scanner.scanCloud(drive).items) {
            if (item.path == image.path) return item;
        }
        return CloudItem{};
    }();
    EXPECT_EQ(after.availability, CloudAvailability::onlineOnly);
    EXPECT_EQ(after.size, image.size);
    // 8192 bytes leaves room for a couple of allocation blocks left behind after the release.
    EXPECT_LE(after.localSize, 8192);

    // Keynote's folder holds a folder whose contents are only in iCloud: that scan is incomplete.
    const auto keynote = scanner.scanCloud(MacRoot::current().homePath("Library/Mobile Documents/com~apple~Keynote/Documents"));
    EXPECT_FALSE(keynote.isComplete);
    bool datalessFolderShown = false;
    for (const auto& item : keynote.items) {
        if (PathUtilities::lastPathComponent(item.path) == "Presentazioni 2019") {
            // This is reassigned on every matching name, so the last match decides the result.
            datalessFolderShown = item.measurementCoverage == CloudScanCoverage::unavailable;
        }
    }
    EXPECT_TRUE(datalessFolderShown);
}

}  // namespace
}  // namespace corvane
