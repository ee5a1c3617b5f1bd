// The startup volume's snapshot: capacity of the volume that holds the Mac root, its name, and
// the fallbacks when nothing can be read.

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "Corvane/Scanner/DiskScanner.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace diskScannerDeviceTests {

TEST(DiskScannerDeviceTests, StartupVolumeOfAMacRootAndItsFallback) {
    testing::TempDir dir("corvane-disk");
    const std::string mac = dir.makeDirectory("mac");
    struct statvfs expected {};
    ASSERT_EQ(::statvfs(mac.c_str(), &expected), 0);

    const DiskSnapshot snapshot = DiskScanner::diskSnapshot(MacRoot(mac));
    EXPECT_EQ(snapshot.volumeName, "Macintosh HD");
    EXPECT_EQ(snapshot.total, static_cast<std::int64_t>(expected.f_blocks * expected.f_frsize));
    EXPECT_GE(snapshot.available, 0);
    EXPECT_LE(snapshot.available, snapshot.total);

    // A Mac root that cannot be read: the fixed fallback.
    const DiskSnapshot missing = DiskScanner::diskSnapshot(MacRoot(dir / "gone"));
    EXPECT_EQ(missing.volumeName, "Macintosh HD");
    EXPECT_EQ(missing.total, 1);
    EXPECT_EQ(missing.available, 0);

    // The operation reads the current Mac root.
    const testing::ScopedMacRoot root(mac);
    DiskScanner scanner;
    const DiskSnapshot current = scanner.diskSnapshot();
    EXPECT_EQ(current.volumeName, "Macintosh HD");
    EXPECT_EQ(current.total, snapshot.total);
}

TEST(DiskScannerDeviceTests, TheHostsVolumeHasACapacityAndAName) {
    const DiskSnapshot host = DiskScanner::diskSnapshot(MacRoot());
    EXPECT_FALSE(host.volumeName.empty());
    EXPECT_GT(host.total, 1);
    EXPECT_LE(host.available, host.total);
}

}  // namespace diskScannerDeviceTests
}  // namespace
}  // namespace corvane
