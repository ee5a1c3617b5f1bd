// The scanner's installer scan of a chosen folder and the removal after it: the rows it returns
// join what the last cleanup scan allowed, are removable only as the rows say, and are looked
// at again when the removal comes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "Support/FlagOverlay.h"
#include "Corvane/Applications/ApplicationRegistry.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Removal/RemovalTestSupport.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace diskScannerInstallerTests {

using removaltest::exists;
using removaltest::thrownBy;
using removaltest::write;

class DiskScannerInstallerTests : public ::testing::Test {
protected:
    DiskScannerInstallerTests()
        : macRoot_(dir_.makeDirectory("mac")),
          home_(MacRoot::current().home()),
          tools_({{"/usr/bin/getconf", dir_ / "none"}, {"/usr/bin/xcrun", dir_ / "none"},
                  {"/usr/bin/mdfind", dir_ / "none"}}) {
        std::filesystem::create_directories(home_);
    }

    DiskScanner::Dependencies dependencies() const {
        DiskScanner::Dependencies result;
        result.runningApplications = [] { return std::vector<std::string>{}; };
        result.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
        result.applicationRegistry =
            std::make_shared<FixtureApplicationRegistry>(std::map<std::string, std::vector<std::string>>{});
        return result;
    }

    static int refusalCode(DiskScanner& scanner, const std::vector<std::string>& paths) {
        const auto error = thrownBy([&] { scanner.removeCleanupItems(paths); });
        EXPECT_EQ(error->domain(), kCocoaErrorDomain);
        return error->code();
    }

    testing::TempDir dir_{"corvane-scanner-installers"};
    testing::ScopedMacRoot macRoot_;
    std::string home_;
    ScopedToolOverrides tools_;
};

TEST_F(DiskScannerInstallerTests, FoundRowsJoinTheLastScansRemovalsAndAreCheckedAgain) {
    const std::string cache = write(home_ + "/Library/Caches/com.example.Editor/Cache.db", std::string(6000, 'c'));
    const std::string chosen = dir_.makeDirectory("mac/Volumes/Archivio/Installer");
    const std::string big = write(chosen + "/Tool.dmg", std::string(64 * 1024, 'd'));
    const std::string other = write(chosen + "/Altro.dmg", std::string(32 * 1024, 'd'));
    // Only in the cloud: shown, never removable.
    const std::string cloudOnly = write(chosen + "/Cloud.xip", std::string(4096, 'x'));
    const testing::FlagOverlay flags({{cloudOnly, MacFileFlag::SF_DATALESS}});

    DiskScanner scanner(dependencies());
    const CleanupScanResult scan = scanner.scanCleanup();
    std::string cacheRow;
    for (const auto& item : scan.items) {
        if (item.isRemovable && item.category == CleanupCategory::caches) cacheRow = item.path;
    }
    ASSERT_FALSE(cacheRow.empty()) << "the cache of the last cleanup scan";
    // Nothing of the chosen folder may be removed before it was scanned.
    EXPECT_EQ(refusalCode(scanner, {big}), CocoaCode::fileWriteNoPermission);

    const std::vector<CleanupItem> rows = scanner.scanInstallers(chosen + "/");
    std::map<std::string, bool> removable;
    for (const auto& row : rows) {
        EXPECT_EQ(row.category, CleanupCategory::installers) << row.path;
        removable[row.path] = row.isRemovable;
    }
    EXPECT_EQ(removable, (std::map<std::string, bool>{{big, true}, {other, true}, {cloudOnly, false}}));
    const DiskScanner::CleanupState state = scanner.stateSnapshot().cleanup;
    for (const auto& [path, canRemove] : removable) {
        EXPECT_EQ(state.cleanupRemovalEligibility.at(path), canRemove) << path;
        EXPECT_TRUE(state.cleanupInstallerPaths.contains(path)) << path;
    }
    EXPECT_TRUE(state.cleanupRemovalEligibility.at(cacheRow)) << "the scan only adds";

    // A row that is not removable is refused, and so is one that changed since the scan; either
    // refusal leaves everything in place.
    EXPECT_EQ(refusalCode(scanner, {big, cloudOnly}), CocoaCode::fileWriteNoPermission);
    std::filesystem::remove(other);
    std::filesystem::create_directory(other);
    EXPECT_EQ(refusalCode(scanner, {big, other}), CocoaCode::fileWriteNoPermission);
    EXPECT_TRUE(exists(big));

    const CleanupRemovalResult removed = scanner.removeCleanupItems({cacheRow, big});
    EXPECT_EQ(removed.movedToTrash, 2);
    EXPECT_FALSE(exists(big));
    EXPECT_TRUE(exists(scanner.userTrash().itemsFolder() + "/Tool.dmg"));
    EXPECT_FALSE(exists(cache));

    // The next cleanup scan replaces the eligibility: the folder must be scanned again.
    write(big, std::string(64 * 1024, 'd'));
    scanner.scanCleanup();
    EXPECT_FALSE(scanner.stateSnapshot().cleanup.cleanupRemovalEligibility.contains(big));
    EXPECT_EQ(refusalCode(scanner, {big}), CocoaCode::fileWriteNoPermission);
}

TEST_F(DiskScannerInstallerTests, AStopBeforeTheScanFindsAndRegistersNothing) {
    const std::string chosen = dir_.makeDirectory("Chosen");
    write(chosen + "/Tool.dmg", "d");
    DiskScanner scanner(dependencies());
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(scanner.scanInstallers(chosen, stop.get_token()).empty());
    EXPECT_TRUE(scanner.stateSnapshot().cleanup.cleanupInstallerPaths.empty());
    EXPECT_EQ(scanner.scanInstallers(chosen).size(), 1U);
}

}  // namespace diskScannerInstallerTests
}  // namespace
}  // namespace corvane
