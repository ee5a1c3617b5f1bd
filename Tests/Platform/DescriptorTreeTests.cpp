#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "Corvane/Platform/DescriptorTree.h"
#include "Support/ScratchFileSystem.h"

namespace corvane {
namespace {

using testing::shell;
using testing::shellQuoted;

// A chain of `depth` folders named "d" below `top`, made by descriptor (its path is longer than
// PATH_MAX for large depths), with a file at the bottom.
void makeChain(const std::string& top, int depth) {
    ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(fd);
}

class DescriptorTreeTest : public ::testing::Test {
protected:
    void SetUp() override { CORVANE_REQUIRE_SCRATCH(scratch); }
    fsx::FD folder() const { return fsx::openPath(scratch.path(), fsx::Access::read); }
    testing::ScratchFileSystem scratch{"corvane-tree"};
};

TEST_F(DescriptorTreeTest, TreesOfAnyDepthAreCountedAndDeleted) {
    // 300 levels failed the recursive removal at depth 256; 1,500 is deeper than PATH_MAX allows
    // a path to be and than a descriptor per level would fit in a small descriptor limit.
    for (const int depth : {0, 300, 1500}) {
        SCOPED_TRACE(depth);
        const std::string name = "chain" + std::to_string(depth);
        makeChain(scratch / name, depth);
        const fsx::FD parent = folder();
        EXPECT_EQ(fsx::countTree(parent.get(), name), static_cast<std::uint64_t>(depth) + 2);
        EXPECT_EQ(fsx::countTree(parent.get(), name, 10), depth > 8 ? 10u : static_cast<std::uint64_t>(depth) + 2);
        std::uint64_t removed = 0;
        fsx::removeTree(parent.get(), name, &removed);
        EXPECT_EQ(removed, static_cast<std::uint64_t>(depth) + 2);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(scratch / name)));
    }
}

TEST_F(DescriptorTreeTest, LinksAreLeavesAndTheirTargetsStay) {
    std::filesystem::create_directories(scratch / "target/inner");
    shell("echo keep > " + shellQuoted(scratch / "target/inner/file"));
    std::filesystem::create_directories(scratch / "item/sub");
    std::filesystem::create_directory_symlink(scratch / "target", scratch / "item/sub/to-target");
    std::filesystem::create_directory_symlink("../../target", scratch / "item/relative");
    const fsx::FD parent = folder();
    std::uint64_t removed = 0;
    fsx::removeTree(parent.get(), "item", &removed);
    EXPECT_EQ(removed, 4u);
    EXPECT_TRUE(std::filesystem::exists(scratch / "target/inner/file"));
}

TEST_F(DescriptorTreeTest, AFailureKeepsWhatWasDeletedCounted) {
    if (!scratch.canSetImmutable()) GTEST_SKIP() << "needs root and a file system that takes chattr +i (an immutable file)";
    std::filesystem::create_directories(scratch / "item/a");
    for (const char* name : {"a/1", "a/2", "b", "c"}) shell(": > " + shellQuoted(scratch / (std::string("item/") + name)));
    ASSERT_TRUE(shell("chattr +i " + shellQuoted(scratch / "item/b")));
    const fsx::FD parent = folder();
    std::uint64_t removed = 0;
    int error = 0;
    try {
        fsx::removeTree(parent.get(), "item", &removed);
    } catch (const fsx::SystemError& failure) {
        error = failure.errnoValue();
    }
    shell("chattr -i " + shellQuoted(scratch / "item/b"));
    EXPECT_EQ(error, EPERM);
    EXPECT_EQ(removed, 3u);  // a/1, a/2 and the folder a, in name order before b
    EXPECT_EQ(fsx::countTree(parent.get(), "item"), 3u);
}

}  // namespace
}  // namespace corvane
