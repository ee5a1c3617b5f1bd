#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace fileFlagsTests {
// Its own namespace, so that the using-directive below stays in this file.
namespace fileflagstests {

using namespace MacFileFlag;

TEST(FileFlagsTests, TranslatesLinuxBitsOneByOne) {
    struct Case {
        long linux;
        std::uint32_t mac;
    };
    const Case cases[] = {
        {0, 0},
        {FS_IMMUTABLE_FL, SF_IMMUTABLE},
        {FS_APPEND_FL, SF_APPEND},
        {FS_COMPR_FL, UF_COMPRESSED},
        {FS_NODUMP_FL, UF_NODUMP},
        {FS_IMMUTABLE_FL | FS_APPEND_FL, SF_IMMUTABLE | SF_APPEND},
        // Bits without a Mac meaning never leak into the Mac mask.
        {FS_NOATIME_FL | FS_EXTENT_FL | FS_SYNC_FL, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FileFlags::fromLinuxFlags(c.linux), c.mac) << c.linux;
}

TEST(FileFlagsTests, ReadsImmutableFileAndOverlay) {
    testing::TempDir dir;
    const std::string file = dir.writeFile("locked.txt", "x");
    ASSERT_EQ(FileFlags::read(file), 0u);
    if (std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) == 0) {
        EXPECT_EQ(FileFlags::read(file).value_or(0) & kProtectedMask, SF_IMMUTABLE);
        const int fd = ::open(file.c_str(), O_PATH | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(FileFlags::readDescriptor(fd).value_or(0) & SF_IMMUTABLE, SF_IMMUTABLE);
        ::close(fd);
        ASSERT_EQ(std::system(("chattr -i '" + file + "'").c_str()), 0);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    FileFlags::setOverlay([&](std::uint64_t, std::uint64_t inode, const std::string&) {
        return inode == st.st_ino ? SF_DATALESS : 0u;
    });
    EXPECT_EQ(FileFlags::read(file), SF_DATALESS);
    EXPECT_EQ(FileFlags::read(dir.path()), 0u);
    FileFlags::setOverlay(nullptr);
    EXPECT_FALSE(FileFlags::read(dir / "missing").has_value());
}

}  // namespace fileflagstests
}  // namespace fileFlagsTests
}  // namespace
}  // namespace corvane
