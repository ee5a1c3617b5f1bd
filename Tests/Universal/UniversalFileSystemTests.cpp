// The file-system primitives of thinning (running code, metadata copies, access lists) and the
// descriptor-relative access: its rules as tables over a status, then the operations on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "CorvaneUniversalCore/FS/CorvaneUniversalFS.h"
#include "CorvaneUniversalCore/UniversalFileAccess.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "Support/DropPrivileges.h"
#include "Support/FixtureFiles.h"
#include "Support/ScopedMacRoot.h"
#include "Support/ScratchFileSystem.h"
#include "Universal/UniversalProcessesTests.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using Access = UniversalFileAccess;
using Code = UniversalThinningErrorCode;

// The thinning error a call throws, or nullopt when it throws none of that type.
template <typename Call>
std::optional<Code> thinningErrorOf(Call&& call) {
    // Only a UniversalThinningError yields a code. Any other exception is swallowed and reported
    // as nullopt, just like a call that returns normally, so an expectation of nullopt cannot tell
    // those two outcomes apart.
    try {
        call();
    } catch (const UniversalThinningError& error) {
        return error.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// Turns a call's outcome into one number: the errno carried by an fsx::SystemError, -1 for any
// other exception, or 0 when the call returns normally. The tests compare the result against ELOOP
// or ENOENT.
template <typename Call>
int systemErrorOf(Call&& call) {
    try {
        call();
    } catch (const fsx::SystemError& error) {
        return error.errnoValue();
    } catch (...) {
        return -1;
    }
    return 0;
}

// ---- corvane_universal_is_running ----

TEST(UniversalRunningCode, ExecutablesAndMappingsInsideTheBundleCount) {
    // The two folders differ only in the suffix after "Tool.app", so "Tool.application" starts
    // with the bundle's name as plain text. The sibling case below passes only if the comparison
    // respects the folder boundary.
    testing::TempDir folder("corvane-running");
    const std::string bundle = folder.makeDirectory("Tool.app/Contents/MacOS");
    const std::string sibling = folder.makeDirectory("Tool.application/Contents/MacOS");
    // Copies of /bin/sleep are used because RunningChild starts them with a 30-second argument,
    // which keeps each one alive while the checks in its block run.
    std::filesystem::copy_file("/bin/sleep", bundle + "/Tool");
    std::filesystem::copy_file("/bin/sleep", sibling + "/Tool");
    const std::string app = folder / "Tool.app";

    // This runs before any child is started, so the 1 comes from the missing path alone and not
    // from a live process.
    EXPECT_EQ(corvane_universal_is_running((folder / "Missing.app").c_str()), 1) << "undecidable counts as running";
    // With nothing running, the bundle reports 0. The blocks below are each measured against this
    // baseline.
    EXPECT_EQ(corvane_universal_is_running(app.c_str()), 0);
    {
        // The child lives only for this block: leaving the block kills and reaps it, so the next
        // block starts with nothing running from the sibling.
        testing::RunningChild other(sibling + "/Tool");
        ASSERT_GT(other.pid(), 0);
        EXPECT_EQ(corvane_universal_is_running(app.c_str()), 0) << "a sibling folder is not the bundle";
    }
    {
        // Started through a link from outside: both sides are resolved before comparing.
        std::filesystem::create_symlink(bundle + "/Tool", folder / "launcher");
        // The link lies outside the bundle, so the 1 expected below can only come from resolving
        // the link back to bundle + "/Tool".
        testing::RunningChild child(folder / "launcher");
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(corvane_universal_is_running(app.c_str()), 1);
        // The temporary folder itself also counts, because both the bundle and the running
        // executable lie beneath it.
        EXPECT_EQ(corvane_universal_is_running(folder.path().c_str()), 1) << "the folder holding it all";
    }
    {
        // A framework loaded by another process.
        const std::string framework =
            testing::writeBinaryFile(folder / "Tool.app/Contents/Frameworks/Kit.framework/Kit", std::string(8192, 'k'));
        // mapping returns only after the forked child has reported a successful mmap of the file's
        // first 4096 bytes. A failed open or map makes it stop the child, which sets pid to -1, so
        // the ASSERT below fails instead of testing without a mapping.
        testing::RunningChild loader = testing::RunningChild::mapping(framework);
        ASSERT_GT(loader.pid(), 0);
        EXPECT_EQ(corvane_universal_is_running(app.c_str()), 1);
    }
    // Every child was killed and reaped when its block ended, so the bundle is back to 0.
    EXPECT_EQ(corvane_universal_is_running(app.c_str()), 0);
}

// ---- corvane_universal_acl_is_safe and corvane_universal_copy_metadata ----

TEST(UniversalAccessLists, OnlyWriteForOthersIsUnsafe) {
    testing::ScratchFileSystem scratch("corvane-acl");
    CORVANE_REQUIRE_SCRATCH(scratch);
    // Each case creates a file with the given name, optionally adds one setfacl -m entry to it,
    // and expects 1 (safe) or 0 (unsafe) from corvane_universal_acl_is_safe.
    struct Case {
        const char* name;
        const char* acl;  // setfacl -m argument, or "" for none
        int expected;
    };
    // Read and run rights for a named user are accepted. Write for a named user or a named group,
    // or a mask that allows write, each turn the result to 0.
    const Case cases[] = {
        {"NoList", "", 1},
        {"NamedUserReadsAndRuns", "u:nobody:rx", 1},
        {"NamedUserWrites", "u:nobody:rw", 0},
        {"NamedGroupWrites", "g:nogroup:w", 0},
        {"MaskAllowsWrite", "m::rwx", 0},
    };
    for (const auto& c : cases) {
        const std::string path = testing::writeFileChecked(scratch / c.name, "data");
        // An empty text leaves the file with its mode bits only, which is the NoList case.
        if (*c.acl != '\0') testing::setACL(std::string("-m ") + c.acl, path);
        // An O_PATH descriptor carries no read or write access, so the check must work from the
        // descriptor alone, without reading the file.
        const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(corvane_universal_acl_is_safe(fd), c.expected) << c.name;
        ::close(fd);
    }
    // An invalid descriptor gives 0, so a list that cannot be inspected is reported as unsafe.
    EXPECT_EQ(corvane_universal_acl_is_safe(-1), 0);
}

TEST(UniversalMetadataCopy, OwnerModeAttributesListAndTimesInThatOrder) {
    testing::ScratchFileSystem scratch("corvane-metadata");
    CORVANE_REQUIRE_SCRATCH(scratch);
    // Giving the file to nobody with chown needs root, so without it the whole test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const std::string from = testing::writeFileChecked(scratch / "from", "original");
    const std::string to = testing::writeFileChecked(scratch / "to", "thin");
    ASSERT_EQ(::chown(from.c_str(), testing::kNobodyID, testing::kNobodyID), 0);
    ASSERT_EQ(::chmod(from.c_str(), 04750), 0);  // set-user-ID survives: the mode comes after the owner
    ASSERT_EQ(::setxattr(from.c_str(), "user.corvane", "v1", 2, 0), 0);
    testing::setACL("-m u:daemon:rx", from);
    // utimes takes the access time first and then the modification time. The second pair, {2000,
    // 500000} in microseconds, is expected to come back as 2000 seconds and 500000000 nanoseconds.
    const struct timeval times[2] = {{1000, 0}, {2000, 500000}};
    ASSERT_EQ(::utimes(from.c_str(), times), 0);

    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_RDWR | O_CLOEXEC);
    // A return of 0 means every step succeeded. The checks below then read each copied item from
    // the target descriptor.
    ASSERT_EQ(corvane_universal_copy_metadata(in, out), 0);
    struct stat st {};
    ASSERT_EQ(::fstat(out, &st), 0);
    EXPECT_EQ(st.st_uid, testing::kNobodyID);
    EXPECT_EQ(st.st_mode & 07777, 04750u);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500000000);
    // The target still holds its own 4 bytes, "thin", rather than the 8 of "original", which shows
    // that only metadata moved.
    EXPECT_EQ(st.st_size, 4) << "never the data";
    char value[8] = {};
    // The extended attribute arrives with its 2-byte value "v1".
    EXPECT_EQ(::fgetxattr(out, "user.corvane", value, sizeof value), 2);
    // Calling with a null buffer and size 0 returns the attribute's length, so a positive result
    // shows that an access list now exists on the target.
    EXPECT_GT(::fgetxattr(out, "system.posix_acl_access", nullptr, 0), 0);
    ::close(in);
    ::close(out);

    // Both descriptors were closed just above, so the same call now returns a nonzero failure.
    EXPECT_NE(corvane_universal_copy_metadata(in, out), 0) << "closed descriptors";
}

// ---- Identity texts and rules over a status ----

Access::Info status(std::uint32_t mode, std::uint32_t uid = 0, std::uint32_t gid = 0) {
    // Every status starts with one link and a size of 4096, which satisfy the link and size rules
    // checked later. Each case then changes only the field it is about.
    Access::Info info;
    info.mode = mode;
    info.uid = uid;
    info.gid = gid;
    info.linkCount = 1;
    info.size = 4096;
    return info;
}

TEST(UniversalFileAccessRules, IdentityTexts) {
    Access::Info info = status(0100644);
    info.device = 1;
    info.inode = 42;
    info.size = 10;
    info.modificationSeconds = info.changeSeconds = 1000;
    info.modificationNanoseconds = info.changeNanoseconds = 500000000;
    // The mode 0100644 in octal is 33188 in decimal. stable lists device 1, inode 42, that mode
    // and three zeros. stableFile appends link count 1, size 10 and the modification time
    // 1000:500000000. identity appends the change time 1000:500000000 as well.
    EXPECT_EQ(Access::stable(info), "1:42:33188:0:0:0");
    EXPECT_EQ(Access::stableFile(info), "1:42:33188:0:0:0:1:10:1000:500000000");
    EXPECT_EQ(Access::identity(info), "1:42:33188:0:0:0:1:10:1000:500000000:1000:500000000");
    info.device = 0x0000010300000001ull;  // a 64-bit device number stays whole
    // 0x0000010300000001 equals 259 × 2^32 + 1, which is 1112396529665. That value appears in
    // full, so the upper 32 bits are kept.
    EXPECT_EQ(Access::stable(info).substr(0, 14), "1112396529665:");
}

TEST(UniversalFileAccessRules, Directories) {
    // 501 is the calling user in every case; 27 is the administrator group passed in.
    constexpr std::uint32_t user = 501;
    constexpr std::uint32_t admin = 27;
    struct Case {
        const char* name;
        Access::Info info;
        std::optional<std::uint32_t> administratorGroup;
        bool aclSafe;
        bool safe;
    };
    Access::Info immutable = status(040755);
    immutable.flags = MacFileFlag::SF_IMMUTABLE;
    // A directory passes when it is owned by root or the user, is not writable by others, is not
    // immutable, and has a safe access list. Group write is allowed only for group 0 or the
    // administrator group passed in, and never when no group is passed.
    const Case cases[] = {
        {"RootOwned", status(040755), admin, true, true},
        {"UserOwned", status(040755, user), admin, true, true},
        {"OtherUserOwned", status(040755, 502), admin, true, false},
        {"GroupWritableRootGroup", status(040775, 0, 0), admin, true, true},
        {"GroupWritableAdministrators", status(040775, 0, admin), admin, true, true},
        {"GroupWritableOtherGroup", status(040775, 0, 20), admin, true, false},
        // The Mac's admin group number means nothing here.
        {"GroupWritableGroup80", status(040775, 0, 80), admin, true, false},
        {"GroupWritableWithoutAdministratorGroup", status(040775, 0, admin), std::nullopt, true, false},
        {"OthersWrite", status(040757), admin, true, false},
        {"Immutable", immutable, admin, true, false},
        {"UnsafeList", status(040755), admin, false, false},
        {"NotADirectory", status(0100755), admin, true, false},
    };
    for (const auto& c : cases) {
        // Each case shows only its own name on failure, so a broken rule can be traced to one row
        // of the table.
        EXPECT_EQ(Access::directoryIsSafe(c.info, user, c.administratorGroup, c.aclSafe), c.safe) << c.name;
    }
    // A private directory must belong to the user, give nothing to group or others (040710 fails
    // on the group's execute bit), and have a safe list. Ownership by root is not enough.
    EXPECT_TRUE(Access::directoryIsPrivate(status(040700, user), user, true));
    EXPECT_FALSE(Access::directoryIsPrivate(status(040710, user), user, true));
    EXPECT_FALSE(Access::directoryIsPrivate(status(040700, 0), user, true));
    EXPECT_FALSE(Access::directoryIsPrivate(status(040700, user), user, false));
}

TEST(UniversalFileAccessRules, FilesToThin) {
    constexpr std::uint32_t user = 501;
    // Builds a status whose size, link count and flags are set explicitly, so each case states the
    // one value that decides it.
    const auto file = [](std::uint32_t mode, std::uint32_t uid, std::int64_t size, std::uint64_t links = 1,
                         std::uint32_t flags = 0) {
        Access::Info info = status(mode, uid);
        info.size = size;
        info.linkCount = links;
        info.flags = flags;
        return info;
    };
    struct Case {
        const char* name;
        Access::Info info;
        bool aclSafe;
        bool thinnable;
    };
    // A file is thinnable when it is a regular file owned by root or the user, has one link, no
    // set-ID bits, no group or other write, no dataless or append-only flag, a safe list, and a
    // size from 32 to 4294967296 (2^32) bytes. Both size bounds are inclusive, as the 31/32 and
    // 2^32/2^32+1 pairs show.
    const Case cases[] = {
        {"Plain", file(0100755, 0, 4096), true, true},
        {"OwnedByTheUser", file(0100755, user, 4096), true, true},
        {"OwnedBySomeoneElse", file(0100755, 502, 4096), true, false},
        {"TwoLinks", file(0100755, 0, 4096, 2), true, false},
        {"SetUserID", file(0104755, 0, 4096), true, false},
        {"SetGroupID", file(0102755, 0, 4096), true, false},
        {"GroupWrite", file(0100775, 0, 4096), true, false},
        {"OthersWrite", file(0100757, 0, 4096), true, false},
        {"Size31", file(0100755, 0, 31), true, false},
        {"Size32", file(0100755, 0, 32), true, true},
        {"Size4GiB", file(0100755, 0, 4294967296), true, true},
        {"SizeAbove4GiB", file(0100755, 0, 4294967297), true, false},
        {"Dataless", file(0100755, 0, 4096, 1, MacFileFlag::SF_DATALESS), true, false},
        {"AppendOnly", file(0100755, 0, 4096, 1, MacFileFlag::UF_APPEND), true, false},
        {"UnsafeList", file(0100755, 0, 4096), false, false},
        {"Folder", file(040755, 0, 4096), true, false},
    };
    // Each case is labelled with its name, so a failure points to one rule.
    for (const auto& c : cases) EXPECT_EQ(Access::fileIsThinnable(c.info, user, c.aclSafe), c.thinnable) << c.name;
    // fileIsReadable takes a byte limit. Size 10 passes a limit of 10 and 11 fails. Two links
    // fail, and mode 0120777, a symbolic link, fails even though its size fits.
    EXPECT_TRUE(Access::fileIsReadable(file(0100644, 0, 10), 10));
    EXPECT_FALSE(Access::fileIsReadable(file(0100644, 0, 11), 10));
    EXPECT_FALSE(Access::fileIsReadable(file(0100644, 0, 10, 2), 10));
    EXPECT_FALSE(Access::fileIsReadable(file(0120777, 0, 10), 10));
}

// ---- Operations on disk ----

TEST(UniversalFileAccess, OpenDirectoryWalksWithoutLinks) {
    testing::TempDir folder("corvane-open");
    const std::string real = folder.makeDirectory("private/var/db/stage");
    // The link "var" points to "private/var" relatively, so any path through "var" crosses a
    // symbolic link on disk.
    std::filesystem::create_symlink("private/var", folder / "var");

    // A relative path and a path containing ".." are refused as unsafeEntry thinning errors.
    // Problems met on disk, as on the next two lines, come through instead as SystemError with an
    // errno.
    EXPECT_EQ(thinningErrorOf([&] { Access::openDirectory("relative/path"); }), Code::unsafeEntry);
    EXPECT_EQ(thinningErrorOf([&] { Access::openDirectory(folder / "private/../private"); }), Code::unsafeEntry);
    // Following "var" would reach a real folder, so ELOOP shows that each component is opened
    // without following links.
    EXPECT_EQ(systemErrorOf([&] { Access::openDirectory(folder / "var/db"); }), ELOOP) << "a link on the way";
    EXPECT_EQ(systemErrorOf([&] { Access::openDirectory(folder / "private/missing"); }), ENOENT);

    // Inside a Mac root, "/var" is "/private/var" as on the Mac.
    const testing::ScopedMacRoot root(folder.path());
    // The path that gave ELOOP above now opens while the root is in place, because "var" is mapped
    // to "private/var" before the walk reaches the link.
    const Access::FD stage = Access::openDirectory(folder / "var/db/stage");
    // descriptorPath reports the folder's real location, the one under "private", and not the link
    // form used to open it.
    EXPECT_EQ(Access::descriptorPath(stage.get()), real);
    // checkBinding accepts both the mapped form and the real path for the same descriptor.
    EXPECT_NO_THROW(Access::checkBinding(stage.get(), folder / "var/db/stage"));
    EXPECT_NO_THROW(Access::checkBinding(stage.get(), real));
    // After the rename, the descriptor still refers to the same folder but the old path names
    // nothing, which checkBinding reports as stalePlan.
    ASSERT_EQ(::rename(real.c_str(), (folder / "private/var/db/moved").c_str()), 0);
    EXPECT_EQ(thinningErrorOf([&] { Access::checkBinding(stage.get(), folder / "var/db/stage"); }), Code::stalePlan);
    ASSERT_EQ(::rmdir((folder / "private/var/db/moved").c_str()), 0);
    EXPECT_EQ(Access::descriptorPath(stage.get()), std::nullopt) << "a deleted folder has no path";
    // Once the folder is removed, even the name it was renamed to fails the check.
    EXPECT_EQ(thinningErrorOf([&] { Access::checkBinding(stage.get(), folder / "private/var/db/moved"); }),
              Code::stalePlan);
}

TEST(UniversalFileAccess, ReadsExactlyAndBounded) {
    testing::TempDir folder("corvane-read");
    const std::string four = folder.writeFile("four", "abcd");
    const Access::FD fd(::open(four.c_str(), O_RDONLY | O_CLOEXEC));
    // read takes an offset and a length: offset 1 with length 2 gives "bc", and length 0 gives an
    // empty string.
    EXPECT_EQ(Access::read(fd.get(), 1, 2), "bc");
    EXPECT_EQ(Access::read(fd.get(), 0, 0), "");
    // Asking for 10 bytes from a 4-byte file does not return the 4 bytes that exist; the short
    // read throws stalePlan.
    EXPECT_EQ(thinningErrorOf([&] { Access::read(fd.get(), 0, 10); }), Code::stalePlan);
    // A length of -1 and an offset of 2^63 are both refused as limitExceeded, not as system
    // errors.
    EXPECT_EQ(thinningErrorOf([&] { Access::read(fd.get(), 0, -1); }), Code::limitExceeded);
    EXPECT_EQ(thinningErrorOf([&] { Access::read(fd.get(), std::uint64_t{1} << 63, 1); }), Code::limitExceeded);

    // readBounded reads the whole file only when its size fits the limit: 4 bytes fit a limit of
    // 4, and a limit of 3 is refused as unsafeEntry.
    EXPECT_EQ(Access::readBounded(four, 4), "abcd");
    EXPECT_EQ(thinningErrorOf([&] { Access::readBounded(four, 3); }), Code::unsafeEntry);
    // The second name raises the link count to 2, so the same path with the same limit is now
    // refused.
    ASSERT_EQ(::link(four.c_str(), (folder / "second").c_str()), 0);
    EXPECT_EQ(thinningErrorOf([&] { Access::readBounded(four, 4); }), Code::unsafeEntry) << "two links";
    std::filesystem::create_symlink("second", folder / "link");
    // The last component is a symbolic link and is not followed, so the call fails with ELOOP even
    // though its target is small enough.
    EXPECT_EQ(systemErrorOf([&] { Access::readBounded(folder / "link", 100); }), ELOOP);
}

TEST(UniversalFileAccess, NamesStopAt10000) {
    testing::TempDir folder("corvane-names");
    const std::string many = folder.makeDirectory("many");
    // 9999 names are returned in full. Adding one more file makes the same call throw
    // limitExceeded, so 10000 names already exceed the limit.
    for (int i = 0; i < 9999; ++i) {
        const int fd = ::open((many + "/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // The directory is opened once. names reads its contents again on each call, which is why the
    // file added later is seen.
    const Access::FD directory = Access::openDirectory(many);
    EXPECT_EQ(Access::names(directory.get()).size(), 9999u);
    folder.writeFile("many/one-more", "");
    EXPECT_EQ(thinningErrorOf([&] { Access::names(directory.get()); }), Code::limitExceeded);
}

TEST(UniversalFileAccess, FoldersAndFilesOnTheWayToAFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to set owners and groups";
    testing::TempDir folder("corvane-parent");
    const std::string root = folder.makeDirectory("App.app/Contents/MacOS");
    // The 64-byte file clears the 32-byte minimum, while Small, at 31 bytes, falls below it.
    // SetUID is written with mode 04755.
    testing::writeBinaryFile(root + "/Tool", std::string(64, 't'));
    testing::writeBinaryFile(root + "/Small", std::string(31, 's'));
    testing::writeBinaryFile(root + "/SetUID", std::string(64, 'u'), 04755);
    const Access::FD app = Access::openDirectory(folder / "App.app");

    // parentDirectory takes a relative path, a base descriptor, a user and an optional
    // administrator group. It checks each folder before the last component and returns the one
    // holding it. openRegular then applies the file rules to the final name inside that folder.
    const Access::FD parent = Access::parentDirectory("Contents/MacOS/Tool", app.get(), 0, std::nullopt);
    EXPECT_NO_THROW(Access::openRegular(parent.get(), "Tool", 0));
    EXPECT_EQ(thinningErrorOf([&] { Access::openRegular(parent.get(), "Small", 0); }), Code::unsafeEntry);
    EXPECT_EQ(thinningErrorOf([&] { Access::openRegular(parent.get(), "SetUID", 0); }), Code::unsafeEntry);
    // Passing user nobody does not refuse a file owned by root.
    EXPECT_EQ(thinningErrorOf([&] { Access::openRegular(parent.get(), "Tool", testing::kNobodyID); }), std::nullopt)
        << "root-owned files may be thinned for any user";
    // An empty path, a doubled separator, a "." component and a ".." component are each refused as
    // unsafeEntry.
    for (const char* bad : {"", "Contents//Tool", "./Tool", "Contents/../Tool"}) {
        EXPECT_EQ(thinningErrorOf([&] { Access::parentDirectory(bad, app.get(), 0, std::nullopt); }), Code::unsafeEntry)
            << bad;
    }

    // A group-writable folder on the way: only root's group or the registered administrators.
    ASSERT_EQ(::chmod((folder / "App.app/Contents").c_str(), 0775), 0);
    // Contents is now group-writable with group 1, which is neither root's group nor an
    // administrator group unless one is given. The walk fails until 1u is passed explicitly.
    ASSERT_EQ(::chown((folder / "App.app/Contents").c_str(), 0, 1), 0);
    EXPECT_EQ(thinningErrorOf([&] { Access::parentDirectory("Contents/MacOS/Tool", app.get(), 0, std::nullopt); }),
              Code::unsafeEntry);
    EXPECT_EQ(thinningErrorOf([&] { Access::parentDirectory("Contents/MacOS/Tool", app.get(), 0, 1u); }), std::nullopt);
    corvane_set_administrator_group("daemon");  // gid 1 on Debian
    // administratorGroup resolves the group name registered just above. The expectation on the
    // next call follows whatever number that name has here, so it holds on systems where "daemon"
    // is not group 1.
    const auto administrators = Access::administratorGroup();
    // With the last argument left out, parentDirectory falls back to the registered group.
    EXPECT_EQ(thinningErrorOf([&] { Access::parentDirectory("Contents/MacOS/Tool", app.get(), 0); }),
              administrators == 1u ? std::nullopt : std::optional<Code>(Code::unsafeEntry));
    // Registering nullptr clears the setting, so it does not carry over into later tests.
    corvane_set_administrator_group(nullptr);
}

}  // namespace
}  // namespace corvane
