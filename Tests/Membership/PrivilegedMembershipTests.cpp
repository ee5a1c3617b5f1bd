/*
 * Tests the membership and access-list helpers of PrivilegedMembership on the host itself. They
 * cover who counts as an administrator, how the ordinary user-ID range is read from login.defs
 * text, how the configured administrator group is stored and read back, and which ACLs on opened
 * files pass each check. The administrator group is global state set by
 * corvane_set_administrator_group, and AdministratorGroup sets it for a scope and puts the default
 * back afterwards. The ACL tests build real files in a scratch folder and apply setfacl through a
 * shell, and the tests that need the user nobody skip on hosts without one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "Support/ScratchFileSystem.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedMembershipTests {

using testing::ScratchFileSystem;
using testing::shell;
using testing::shellQuoted;

// Restores the default administrator group however a test ends.
struct AdministratorGroup {
    // Passing nullptr selects the default group.
    explicit AdministratorGroup(const char* name) { corvane_set_administrator_group(name); }
    ~AdministratorGroup() { corvane_set_administrator_group(nullptr); }
};

// Name of the user's primary group, or an empty string when its group ID has no entry.
std::string primaryGroupName(const passwd* user) {
    const group* primary = ::getgrgid(user->pw_gid);
    return primary != nullptr ? primary->gr_name : "";
}

TEST(PrivilegedMembershipTests, AdministratorIsMemberOfTheConfiguredGroup) {
    const passwd* nobody = ::getpwnam("nobody");
    // The true case below needs nobody to fall in the ordinary range, so the test skips otherwise.
    if (nobody == nullptr || nobody->pw_uid < corvane_first_ordinary_uid()) GTEST_SKIP() << "no user nobody";
    const std::string nobodyGroup = primaryGroupName(nobody);
    ASSERT_FALSE(nobodyGroup.empty());

    struct Case {
        const char* group;
        uid_t uid;
        bool expected;
    };
    // Only a member of the configured group with an ordinary user ID passes, and nobody counts as
    // a member of its own primary group.
    const Case cases[] = {
        {nobodyGroup.c_str(), nobody->pw_uid, true},
        {"root", nobody->pw_uid, false},
        {"corvane-no-such-group", nobody->pw_uid, false},
        {"root", 0, false},  // root is never an administrator by this test
        {nobodyGroup.c_str(), corvane_first_ordinary_uid() - 1, false},  // a system account
        {nobodyGroup.c_str(), 3999999, false},  // no such user
    };
    for (const auto& c : cases) {
        // Set for each case and restored when the case's scope ends.
        const AdministratorGroup group(c.group);
        EXPECT_EQ(corvane_user_is_administrator(c.uid), c.expected) << c.group << " " << c.uid;
    }
}

// The first ordinary user id as login.defs gives it; system accounts (polkitd is 996 on Debian)
// lie below it.
TEST(PrivilegedMembershipTests, FirstOrdinaryUserIdComesFromLoginDefs) {
    struct Case {
        const char* name;
        std::string text;
        uid_t expected;
    };
    // Only an exact UID_MIN key outside a comment counts; its value may be decimal or hexadecimal
    // (0x1F4 is 500), and the last one wins. A missing key, a missing, non-numeric, trailing-text,
    // zero or negative value, or empty text gives the fallback, here 777.
    const Case cases[] = {
        {"Debian's file", "#\n# Min/max values for automatic uid selection in useradd\n#\nUID_MIN\t\t\t 1000\nUID_MAX\t\t\t60000\n"
                          "SYS_UID_MIN\t\t  100\nSYS_UID_MAX\t\t  999\n", 1000},
        {"a host of its own", "UID_MIN 5000\n", 5000},
        {"hexadecimal", "UID_MIN 0x1F4\n", 500},
        {"the last setting counts", "UID_MIN 2000\nUID_MIN 3000\n", 3000},
        {"commented out", "#UID_MIN 500\n", 777},
        {"another key that begins alike", "UID_MINIMUM 500\nSYS_UID_MIN 100\n", 777},
        {"no value", "UID_MIN\n", 777},
        {"not a number", "UID_MIN many\n", 777},
        {"trailing text", "UID_MIN 1000 users\n", 777},
        {"zero would admit root", "UID_MIN 0\n", 777},
        {"negative", "UID_MIN -5\n", 777},
        {"carriage returns and tabs", "\tUID_MIN\t1500\r\n", 1500},
        {"no file", "", 777},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvane_parse_first_ordinary_uid(c.text.data(), c.text.size(), 777), c.expected) << c.name;
    }
    // A null text with zero length also gives the fallback.
    EXPECT_EQ(corvane_parse_first_ordinary_uid(nullptr, 0, 777), 777u);
    // On this host the value read is at least 1.
    EXPECT_GE(corvane_first_ordinary_uid(), 1u);
}

// The last ordinary user id: above it lie "nobody" (65534) and the dynamic service accounts.
TEST(PrivilegedMembershipTests, LastOrdinaryUserIdComesFromLoginDefs) {
    struct Case {
        const char* name;
        std::string text;
        uid_t expected;
    };
    // The same rules apply to UID_MAX, and a key such as SYS_UID_MAX or SUB_UID_MAX that only ends
    // alike does not count.
    const Case cases[] = {
        {"Debian's file", "UID_MIN\t\t\t 1000\nUID_MAX\t\t\t60000\nSYS_UID_MAX\t\t  999\n", 60000},
        {"a host of its own", "UID_MAX 29999\n", 29999},
        {"another key that ends alike", "SYS_UID_MAX 999\nSUB_UID_MAX 600100000\n", 777},
        {"commented out", "# UID_MAX 70000\n", 777},
        {"not a number", "UID_MAX lots\n", 777},
        {"the last setting counts", "UID_MAX 50000\nUID_MAX 40000\n", 40000},
        {"no file", "", 777},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(corvane_parse_last_ordinary_uid(c.text.data(), c.text.size(), 777), c.expected) << c.name;
    }
    // The host's range must not be inverted.
    EXPECT_GE(corvane_last_ordinary_uid(), corvane_first_ordinary_uid());
}

TEST(PrivilegedMembershipTests, DefaultGroupIsRestored) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    {
        // Within this scope nobody's primary group is the administrator group.
        const AdministratorGroup group(primaryGroupName(nobody).c_str());
        ASSERT_TRUE(corvane_user_is_administrator(nobody->pw_uid));
    }
    // Back on the default ("sudo"), which nobody does not belong to.
    EXPECT_FALSE(corvane_user_is_administrator(nobody->pw_uid));
}

TEST(PrivilegedMembershipTests, TheConfiguredGroupCanBeReadBack) {
    struct Case {
        const char* configured;  // nullptr: the default
        std::size_t capacity;
        std::string copied;
        std::size_t length;
    };
    // Read-back works like snprintf: it returns the full length, copies at most capacity − 1
    // characters plus a NUL, and writes nothing at capacity 0. For example corvane-admins has 14
    // characters, so capacity 8 copies corvane plus the NUL and still returns 14. An empty name
    // reads back as the default.
    const Case cases[] = {
        {nullptr, 32, CORVANE_DEFAULT_ADMINISTRATOR_GROUP, std::strlen(CORVANE_DEFAULT_ADMINISTRATOR_GROUP)},
        {"corvane-admins", 32, "corvane-admins", 14},
        {"corvane-admins", 8, "corvane", 14},  // cut, NUL-terminated, full length returned
        {"corvane-admins", 0, "", 14},         // nothing written
        {"", 32, CORVANE_DEFAULT_ADMINISTRATOR_GROUP, std::strlen(CORVANE_DEFAULT_ADMINISTRATOR_GROUP)},
    };
    for (const auto& c : cases) {
        const AdministratorGroup group(c.configured);
        char buffer[32];
        // Filling the buffer with x shows whether the call wrote anything when capacity is 0.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(corvane_administrator_group(buffer, c.capacity), c.length) << c.capacity;
        if (c.capacity > 0) {
            EXPECT_EQ(std::string(buffer), c.copied);
        } else {
            EXPECT_EQ(buffer[0], 'x');
        }
    }
}

class AccessListTests : public ::testing::Test {
protected:
    void SetUp() override { CORVANE_REQUIRE_SCRATCH(scratch); }

    // Creates an empty file at the path through the shell.
    std::string file(const std::string& name) {
        const std::string path = scratch / name;
        EXPECT_TRUE(shell(": > " + shellQuoted(path)));
        return path;
    }
    // Creates a folder with mode 0755.
    std::string folder(const std::string& name) {
        const std::string path = scratch / name;
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
        return path;
    }
    // Applies setfacl with the given arguments, and a failure ends the test.
    static void setfacl(const std::string& arguments, const std::string& path) {
        ASSERT_TRUE(shell("setfacl " + arguments + " " + shellQuoted(path))) << arguments;
    }

    ScratchFileSystem scratch;
};

TEST_F(AccessListTests, NoExtendedAcl) {
    struct Case {
        std::string name;
        bool isFolder;
        std::string setfaclArguments;  // empty: none
        bool fileAnswer;
        bool folderAnswer;
    };
    // The file check passes any object with only base entries, a bare mask included, and fails on
    // a named user or group. The folder check also needs a folder and fails on any default ACL,
    // even one of base entries only.
    const std::vector<Case> cases = {
        {"plain-file", false, "", true, false},
        {"file-named-user", false, "-m u:nobody:r", false, false},
        {"file-named-group", false, "-m g:nogroup:r", false, false},
        {"file-removed-acl", false, "-m u:nobody:r -b", true, false},
        {"file-mask-only", false, "-m m::r", true, false},
        {"plain-folder", true, "", true, true},
        {"folder-named-user", true, "-m u:nobody:rx", false, false},
        {"folder-default-acl", true, "-d -m u:nobody:rx", false, false},
        {"folder-default-base-only", true, "-d -m u::rwx", false, false},
    };
    for (const auto& c : cases) {
        const std::string path = c.isFolder ? folder(c.name) : file(c.name);
        if (!c.setfaclArguments.empty()) setfacl(c.setfaclArguments, path);
        // Both checks must give the same answers on a readable descriptor and on an O_PATH one.
        for (const int flags : {O_RDONLY | O_NONBLOCK, O_PATH}) {
            const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
            ASSERT_GE(fd, 0) << c.name;
            EXPECT_EQ(corvane_file_has_no_extended_acl(fd), c.fileAnswer) << c.name << " flags " << flags;
            EXPECT_EQ(corvane_directory_has_no_extended_acl(fd), c.folderAnswer) << c.name << " flags " << flags;
            ::close(fd);
        }
    }
}

TEST_F(AccessListTests, OtherObjectsAreRefused) {
    const std::string fifo = scratch / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink((scratch / "target").c_str(), (scratch / "link").c_str()), 0);
    // A fifo and a symbolic link, opened without following the link, fail all three checks.
    for (const std::string& path : {fifo, scratch / "link"}) {
        const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(corvane_file_has_no_extended_acl(fd)) << path;
        EXPECT_FALSE(corvane_directory_has_no_extended_acl(fd)) << path;
        EXPECT_FALSE(corvane_asl_archive_has_standard_read_acl(fd)) << path;
        ::close(fd);
    }
    // A negative descriptor and one that is not open fail too.
    EXPECT_FALSE(corvane_file_has_no_extended_acl(-1));
    EXPECT_FALSE(corvane_directory_has_no_extended_acl(987654));
}

TEST_F(AccessListTests, StandardReadAclOfArchivedLogs) {
    // nogroup is the administrator group for the whole test.
    const AdministratorGroup admin("nogroup");
    struct Case {
        std::string name;
        bool isFolder;
        std::string setfaclArguments;
        bool expected;
    };
    // Only a regular file passes, and only with exactly one named entry, the administrator group
    // with read alone, plus a mask of exactly r.
    const std::vector<Case> cases = {
        {"standard", false, "-m g:nogroup:r,m::r", true},
        {"no-acl", false, "", false},
        {"read-write", false, "-m g:nogroup:rw,m::rw", false},
        {"read-execute", false, "-m g:nogroup:rx,m::rx", false},
        {"wide-mask", false, "-m g:nogroup:r,m::rw", false},
        {"other-group", false, "-m g:root:r,m::r", false},
        {"second-entry", false, "-m g:nogroup:r,u:nobody:r,m::r", false},
        {"two-groups", false, "-m g:nogroup:r,g:root:r,m::r", false},
        {"folder", true, "-m g:nogroup:r,m::r", false},
    };
    for (const auto& c : cases) {
        const std::string path = c.isFolder ? folder(c.name) : file(c.name);
        if (!c.setfaclArguments.empty()) setfacl(c.setfaclArguments, path);
        const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(corvane_asl_archive_has_standard_read_acl(fd), c.expected) << c.name;
        ::close(fd);
    }
    // The group that counts is the configured administrator group.
    const std::string standard = scratch / "standard";
    const int fd = ::open(standard.c_str(), O_PATH | O_CLOEXEC);
    // With root as the administrator group, the same ACL on the file no longer matches; the
    // AdministratorGroup above restores the default when the test ends.
    corvane_set_administrator_group("root");
    EXPECT_FALSE(corvane_asl_archive_has_standard_read_acl(fd));
    ::close(fd);
}

}  // namespace privilegedMembershipTests
}  // namespace
}  // namespace corvane
