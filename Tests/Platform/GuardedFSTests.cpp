/*
 * Tests for the `fsx` layer of guarded file calls. The fixture builds a scratch tree: `a/b/file`
 * holding "hello\n", an absolute link `link` to `a`, and a relative link `a/blink` to `b`. The
 * cases open folders and regular files without following links, read stat data and file flags
 * (overlay included), build identity texts and rename without replacing. They also write journals,
 * map descriptors back to paths, list folders, standardize paths and map errors. `errnoOf` turns
 * each thrown `fsx::SystemError` into its errno, so expected failures can sit in tables next to
 * successes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Shared/RegularFile.h"
#include "Support/ChangeTime.h"
#include "Support/ScratchFileSystem.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace guardedFSTests {

using testing::ScratchFileSystem;
using testing::shell;
using testing::shellQuoted;

// Returns 0 when the call throws nothing; any exception other than `fsx::SystemError` propagates
// and fails the test.
int errnoOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const fsx::SystemError& error) {
        return error.errnoValue();
    }
    return 0;
}

// The count includes ".", ".." and the descriptor `opendir` itself holds. Only the difference
// between two calls is used, so these constant extras cancel.
int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) ++count;
        ::closedir(dir);
    }
    return count;
}

class GuardedFSTests : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_SCRATCH(scratch);
        ASSERT_EQ(::mkdir((scratch / "a").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((scratch / "a/b").c_str(), 0755), 0);
        ASSERT_TRUE(shell("echo hello > " + shellQuoted(scratch / "a/b/file")));
        // Absolute target: any walk through `link` meets a link in the middle of the path.
        ASSERT_EQ(::symlink((scratch / "a").c_str(), (scratch / "link").c_str()), 0);
        ASSERT_EQ(::symlink("b", (scratch / "a/blink").c_str()), 0);
    }
    ScratchFileSystem scratch;
};

TEST_F(GuardedFSTests, OpenPathWalksWithoutFollowingLinks) {
    struct Case {
        std::string path;
        int expectedErrno;
    };
    // Repeated and trailing slashes are accepted, but "." and ".." components are refused with
    // EINVAL rather than resolved. So is an embedded NUL, which would otherwise cut the path short
    // at the C boundary.
    const std::vector<Case> cases = {
        {"/", 0},
        {scratch.path(), 0},
        {scratch / "a/b", 0},
        {scratch / "a//b/", 0},
        {"relative/path", EINVAL},
        {"", EINVAL},
        {scratch / "a/../a/b", EINVAL},
        {scratch / "a/./b", EINVAL},
        {scratch / std::string("a\0b", 3), EINVAL},
        {scratch / "link/b", ELOOP},   // a link in the middle
        {scratch / "a/blink", ELOOP},  // a link at the end
        {scratch / "a/b/file", ENOTDIR},
        {scratch / "a/missing", ENOENT},
    };
    for (const auto& c : cases) {
        // The access kind must not change the outcome: every case expects the same errno under
        // both.
        for (const auto access : {fsx::Access::search, fsx::Access::read}) {
            EXPECT_EQ(errnoOf([&] { (void)fsx::openPath(c.path, access); }), c.expectedErrno) << c.path;
        }
    }
    const auto opened = fsx::openPath(scratch / "a/b", fsx::Access::read);
    EXPECT_EQ(fsx::descriptorPath(opened.get()), scratch / "a/b");
    EXPECT_EQ(fsx::descriptorPath(fsx::openPath("/", fsx::Access::search).get()), "/");
}

// A regular file is opened only once it is seen to be one, by name in a folder (no link followed)
// or by path (links followed, O_NOFOLLOW refusing the last one): a FIFO is never opened, so
// nothing blocks on it or wakes its writer.
TEST_F(GuardedFSTests, OpensOnlyWhatIsSeenToBeARegularFile) {
    // The watch reports IN_OPEN on the FIFO. Being nonblocking, a read with no queued event
    // returns -1, which is what proves nothing opened it.
    ASSERT_EQ(::mkfifo((scratch / "a/b/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("fifo", (scratch / "a/b/link-to-fifo").c_str()), 0);
    ASSERT_EQ(::symlink("file", (scratch / "a/b/link-to-file").c_str()), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (scratch / "a/b/fifo").c_str(), IN_OPEN), 0);
    const fsx::FD folder(::open((scratch / "a/b").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
    const auto byPath = [&](const std::string& name, int flags) {
        const int fd = openRegularFile((scratch / ("a/b/" + name)).c_str(), flags);
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0) ::close(fd);
        return error;
    };
    struct Case {
        const char* name;
        int inFolder;  // errno of fsx::openRegularAt; 0 when it opens
        int byPath;
        int byPathNoFollow;
    };
    // Opening by name in a folder refuses any link with ELOOP. By path, links are followed unless
    // O_NOFOLLOW refuses the last one. A FIFO gives ENXIO on every road, and "." gives EISDIR.
    const Case cases[] = {
        {"file", 0, 0, 0},
        {"link-to-file", ELOOP, 0, ELOOP},
        {"fifo", ENXIO, ENXIO, ENXIO},
        {"link-to-fifo", ELOOP, ENXIO, ELOOP},
        {".", EISDIR, EISDIR, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errnoOf([&] { fsx::openRegularAt(folder.get(), c.name, O_RDONLY); }), c.inFolder);
        EXPECT_EQ(byPath(c.name, O_RDONLY), c.byPath);
        EXPECT_EQ(byPath(c.name, O_RDONLY | O_NOFOLLOW), c.byPathNoFollow);
    }
    // Extra flags such as O_NONBLOCK pass through; the six bytes read back are exactly the
    // fixture's content.
    const fsx::FD file = fsx::openRegularAt(folder.get(), "file", O_RDONLY | O_NONBLOCK);
    EXPECT_EQ(fsx::readExactly(file.get(), 6), "hello\n");
    char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LT(n, 0) << "the FIFO was opened";
}

TEST_F(GuardedFSTests, StatDoesNotFollowAndReportsFlags) {
    const auto folder = fsx::openPath(scratch / "a", fsx::Access::read);
    // `statAt` does not follow: `blink` is reported as the link itself, not the folder `b`.
    const auto link = fsx::statAt(folder.get(), "blink");
    EXPECT_TRUE(link.isSymbolicLink());
    struct stat expected {};
    ASSERT_EQ(::lstat((scratch / "a/b/file").c_str(), &expected), 0);
    const auto inner = fsx::openPath(scratch / "a/b", fsx::Access::search);
    const auto file = fsx::statAt(inner.get(), "file");
    EXPECT_EQ(file.inode, expected.st_ino);
    EXPECT_EQ(file.device, expected.st_dev);
    EXPECT_EQ(file.size, expected.st_size);
    EXPECT_EQ(file.blocks, expected.st_blocks);
    EXPECT_EQ(file.changeNanoseconds, expected.st_ctim.tv_nsec);
    EXPECT_EQ(file.flags, 0u);
    EXPECT_EQ(errnoOf([&] { (void)fsx::statAt(inner.get(), "missing"); }), ENOENT);

    if (scratch.canSetImmutable()) {
        // The immutable attribute must surface as SF_IMMUTABLE among the protected flags, both by
        // name and through an object descriptor. It is cleared again because an immutable file
        // cannot be removed when the scratch tree is cleaned up.
        ASSERT_TRUE(shell("chattr +i " + shellQuoted(scratch / "a/b/file")));
        EXPECT_EQ(fsx::statAt(inner.get(), "file").flags & MacFileFlag::kProtectedMask, MacFileFlag::SF_IMMUTABLE);
        const auto handle = fsx::openObjectAt(inner.get(), "file");
        EXPECT_EQ(fsx::statDescriptor(handle.get()).flags & MacFileFlag::SF_IMMUTABLE, MacFileFlag::SF_IMMUTABLE);
        ASSERT_TRUE(shell("chattr -i " + shellQuoted(scratch / "a/b/file")));
    }

    // Flags Linux has no source for come from the overlay, for name and descriptor alike.
    std::string seenPath;
    // The overlay receives device, inode and full path, and answers 0 for every other file, so
    // only the fixture's file gains SF_DATALESS.
    FileFlags::setOverlay([&](std::uint64_t, std::uint64_t inode, const std::string& path) {
        if (inode != expected.st_ino) return 0u;
        seenPath = path;
        return MacFileFlag::SF_DATALESS;
    });
    EXPECT_EQ(fsx::statAt(inner.get(), "file").flags, MacFileFlag::SF_DATALESS);
    EXPECT_EQ(seenPath, scratch / "a/b/file");
    const auto handle = fsx::openObjectAt(inner.get(), "file");
    EXPECT_EQ(fsx::statDescriptor(handle.get()).flags, MacFileFlag::SF_DATALESS);
    // Reset so later tests see no overlay.
    FileFlags::setOverlay(nullptr);
}

TEST_F(GuardedFSTests, IdentityTexts) {
    const auto folder = fsx::openPath(scratch / "a/b", fsx::Access::read);
    const auto before = fsx::statAt(folder.get(), "file");
    const auto stable = fsx::stableIdentity(before);
    const auto full = fsx::identity(before, false);
    const auto withoutChange = fsx::identity(before, true);
    // Fields are counted as colons plus one: 6 for the stable text, 11 without change time, 13 for
    // the full text. Each text is a prefix of the next.
    const auto fields = [](const std::string& text) { return std::count(text.begin(), text.end(), ':') + 1; };
    EXPECT_EQ(fields(stable), 6);
    EXPECT_EQ(fields(withoutChange), 11);
    EXPECT_EQ(fields(full), 13);
    EXPECT_EQ(full.rfind(withoutChange, 0), 0u);
    EXPECT_EQ(withoutChange.rfind(stable + ":", 0), 0u);
    EXPECT_EQ(stable, std::to_string(before.device) + ":" + std::to_string(before.inode) + ":" +
                          std::to_string(before.mode) + ":" + std::to_string(before.uid) + ":" +
                          std::to_string(before.gid) + ":0");
    EXPECT_EQ(fsx::objectKey(before), std::to_string(before.device) + ":" + std::to_string(before.inode));

    // A move within the volume changes at most the change time, once the clock has moved on.
    ASSERT_TRUE(testing::waitForChangeTimeAfter(scratch / "a", testing::changeTimeOf(scratch / "a/b/file")));
    const auto target = fsx::openPath(scratch / "a", fsx::Access::search);
    fsx::renameNoReplace(folder.get(), "file", target.get(), "moved");
    const auto after = fsx::statAt(target.get(), "moved");
    EXPECT_EQ(fsx::identity(after, true), withoutChange);
    EXPECT_NE(fsx::identity(after, false), full);
}

TEST_F(GuardedFSTests, MovesNeverReplace) {
    ASSERT_TRUE(shell("echo other > " + shellQuoted(scratch / "a/other")));
    const auto from = fsx::openPath(scratch / "a/b", fsx::Access::search);
    const auto to = fsx::openPath(scratch / "a", fsx::Access::search);
    // Refused with EEXIST, and both files keep their content.
    EXPECT_EQ(errnoOf([&] { fsx::renameNoReplace(from.get(), "file", to.get(), "other"); }), EEXIST);
    EXPECT_EQ(testing::readFile(scratch / "a/b/file"), "hello\n");
    EXPECT_EQ(testing::readFile(scratch / "a/other"), "other\n");
    EXPECT_EQ(errnoOf([&] { fsx::renameNoReplace(from.get(), "missing", to.get(), "x"); }), ENOENT);
}

TEST_F(GuardedFSTests, JournalsAreExclusiveAndPrivate) {
    const auto folder = fsx::openPath(scratch / "a", fsx::Access::read);
    const auto before = fsx::syncStatistics();
    EXPECT_TRUE(fsx::writeJournal(folder.get(), "journal.json", "{\"a\":1}"));
    // At least two syncs: the journal file and then its folder, so the new name is durable too.
    EXPECT_GE(fsx::syncStatistics().calls, before.calls + 2);  // the file and its folder
    EXPECT_EQ(testing::readFile(scratch / "a/journal.json"), "{\"a\":1}");
    struct stat st {};
    ASSERT_EQ(::stat((scratch / "a/journal.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An existing name, a dangling link included, is never written through.
    EXPECT_EQ(errnoOf([&] { (void)fsx::writeJournal(folder.get(), "journal.json", "x"); }), EEXIST);
    ASSERT_EQ(::symlink((scratch / "a/target").c_str(), (scratch / "a/dangling").c_str()), 0);
    EXPECT_EQ(errnoOf([&] { (void)fsx::writeJournal(folder.get(), "dangling", "x"); }), EEXIST);
    EXPECT_NE(::access((scratch / "a/target").c_str(), F_OK), 0);
}

TEST_F(GuardedFSTests, DescriptorPathFollowsTheObject) {
    auto folder = fsx::openPath(scratch / "a/b", fsx::Access::search);
    EXPECT_EQ(fsx::descriptorPath(folder.get()), scratch / "a/b");
    ASSERT_EQ(::rename((scratch / "a/b").c_str(), (scratch / "a/c").c_str()), 0);
    // The path is read from the open object, so it follows a rename of the folder.
    EXPECT_EQ(fsx::descriptorPath(folder.get()), scratch / "a/c");
    const auto file = fsx::openObjectAt(folder.get(), "file");
    ASSERT_EQ(::unlink((scratch / "a/c/file").c_str()), 0);
    // Once the file is unlinked, and for an invalid descriptor, there is no path: nullopt, not a
    // stale name.
    EXPECT_EQ(fsx::descriptorPath(file.get()), std::nullopt);
    EXPECT_EQ(fsx::descriptorPath(-1), std::nullopt);
}

TEST_F(GuardedFSTests, ListingCountsReadsAndClosesOnEveryWayOut) {
    for (const char* name : {"x", "y", "z"}) ASSERT_TRUE(shell(": > " + shellQuoted(scratch / "a" + "/" + name)));
    // A listing works from an O_PATH descriptor; it must open the folder itself to read entries.
    const auto folder = fsx::openPath(scratch / "a", fsx::Access::search);  // O_PATH is enough
    const int descriptors = openDescriptorCount();
    int reads = 0;
    std::vector<std::string> names;
    fsx::listDirectory(folder.get(), [&] { ++reads; }, [&](std::string_view name) { names.emplace_back(name); });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "blink", "x", "y", "z"}));
    // Seven entries (five names plus "." and "..") and a final read that finds the end: 8. The dot
    // entries are read but never passed to the name callback.
    EXPECT_EQ(reads, 8);  // one per entry, "." and ".." included, and one that finds the end

    // A throw from either callback ends the listing and propagates. The unchanged descriptor count
    // shows the folder descriptor is closed on both ways out.
    EXPECT_THROW(fsx::listDirectory(
                     folder.get(), [] {}, [](std::string_view) { throw std::runtime_error("stop"); }),
                 std::runtime_error);
    EXPECT_THROW(fsx::listDirectory(
                     folder.get(), [] { throw std::runtime_error("stop"); }, [](std::string_view) {}),
                 std::runtime_error);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST(GuardedFSPathTests, StandardizedPath) {
    // Lexical only: ".." above "/" stays at "/", a relative path keeps leading "..", as in
    // "a/../../b" becoming "../b", and no link is resolved, so "/private/tmp/x" stays.
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/"},          {"//", "/"},         {"/a//b/", "/a/b"},       {"/a/./b", "/a/b"},
        {"/a/b/../c", "/a/c"}, {"/../a", "/a"},   {"/a/b/../../..", "/"},   {"a/../../b", "../b"},
        {"/tmp/x", "/tmp/x"},  {"/private/tmp/x", "/private/tmp/x"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(fsx::standardizedPath(input), expected) << input;
}

TEST(GuardedFSErrorTests, SystemErrorReadsAsPosixError) {
    const fsx::SystemError error(ENOENT, "openat");
    EXPECT_EQ(error.domain(), kPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.errnoValue(), ENOENT);
    EXPECT_STREQ(error.call(), "openat");
    // An errno with no known POSIX code reads as EIO through `code()`, while `errnoValue()` keeps
    // the raw number.
    const fsx::SystemError unknown(100000, "x");
    EXPECT_EQ(unknown.code(), EIO);
    EXPECT_EQ(unknown.errnoValue(), 100000);
}

}  // namespace guardedFSTests
}  // namespace
}  // namespace corvane
