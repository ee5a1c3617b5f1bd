// FolderTrust lets a folder's group write when the group is its owner's private group: the
// owner's primary group, named after the owner, with no other member listed in the group
// database. But a user also belongs to the group her own entry in the user database names as
// primary, and that is listed nowhere in the group database: a user whose primary group is root's
// group 0 (the arbitrary user ids that container platforms run with group 0, or `useradd -g 0`),
// or another user's private group, writes in every folder that group may write, and such a
// folder is still trusted. Shown with a user whose primary group is root's: a Mac root, its
// Users and a home that are root's with group write for root's group pass the start-up check
// (MacRootOwnership) and Corvane's own-file walk, while she adds, renames and removes entries
// in them.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRootOwnership.h"
#include "Corvane/Platform/OwnFiles.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privateGroupTests {

using testing::TempDir;

constexpr const char* kMateName = "corvane-gid0-mate";
constexpr std::uint32_t kMateUID = 4821;

// Runs `program` with `arguments`; its exit status, or -1.
int run(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execve(program.c_str(), argv.data(), envp);
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A user in the user database whose primary group is root's group 0, for the scope.
struct GroupZeroUser {
    bool made = false;
    GroupZeroUser() {
        (void)run("/usr/sbin/userdel", {kMateName});  // a leftover of an interrupted run
        made = run("/usr/sbin/useradd", {"-M", "-N", "-g", "0", "-u", std::to_string(kMateUID), "-s",
                                          "/usr/sbin/nologin", kMateName}) == 0;
    }
    ~GroupZeroUser() {
        if (made) (void)run("/usr/sbin/userdel", {kMateName});
    }
};

// Whether a process of user `uid` with primary group `gid` (and no other group) can make an
// entry in `folder`.
bool canAddEntry(std::uint32_t uid, std::uint32_t gid, const std::string& folder) {
    const std::string name = folder + "/added-by-" + std::to_string(uid);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        ::_exit(::mkdir(name.c_str(), 0700) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PrivateGroupTests, AUserWhosePrimaryGroupIsTheOwnersCanChangeAFolderTrustedForItsGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to add a user and give folders away";
    if (::access("/usr/sbin/useradd", X_OK) != 0) GTEST_SKIP() << "no useradd";
    const GroupZeroUser mate;
    ASSERT_TRUE(mate.made) << "could not add the user " << kMateName;

    // Root's Mac root, as root keeps one, with group write for root's group down to root's home.
    TempDir dir("corvane-private-group");
    ::chmod(dir.path().c_str(), 0755);
    const std::string mac = dir.makeDirectory("Mac", 0775);
    dir.makeDirectory("Mac/Users", 0775);
    const std::string home = dir.makeDirectory("Mac/Users/root", 0775);
    for (const std::string& folder : {mac, mac + "/Users", home}) {
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    }

    // She can change them…
    EXPECT_TRUE(canAddEntry(kMateUID, 0, home)) << "the setup does not show what it means to";
    EXPECT_TRUE(canAddEntry(kMateUID, 0, mac));

    // …and they are trusted all the same: by the folder rule, the start-up check and the own-file walk.
    const fsx::FD homeFD(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(homeFD);
    EXPECT_EQ(FolderTrust::judge(homeFD.get(), 0), FolderTrust::Verdict::changeableByOthers)
        << "root's home, writable by " << kMateName << " through her primary group, is trusted";
    const fsx::FD macFD(::open(mac.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(macFD);
    const MacRootOwnership ownership = MacRootOwnership::check(macFD.get(), 0, "root");
    EXPECT_FALSE(ownership.allowed()) << "root's Corvane opens a Mac root another user can change";
    EXPECT_FALSE(OwnFolder::open(macFD.get(), "Users/root/Library/Preferences", 0, true).has_value())
        << "Corvane's defaults folder made and kept where another user can change it";
}

// The private-group rule as a table: a folder its owner keeps writable for her own group is
// trusted only while nobody else is in that group, whichever way: as a listed member of the group,
// of a second group entry with the same number, or through a user entry naming it as primary.
// Root's group 0 is judged the same way. Each row makes its users and groups and removes them.
constexpr const char* kOwnerName = "corvane-pg-owner";
constexpr const char* kOtherName = "corvane-pg-other";
constexpr const char* kAliasName = "corvane-pg-alias";
constexpr std::uint32_t kOwnerID = 4822;  // her user and her private group
constexpr std::uint32_t kOtherID = 4823;

// Users and groups made for a scope, removed at its end (leftovers of an interrupted run first).
struct Accounts {
    std::vector<std::vector<std::string>> removals;  // commands: the program, then its arguments
    explicit Accounts(std::vector<std::vector<std::string>> commands) : removals(std::move(commands)) { clear(); }
    ~Accounts() { clear(); }
    void clear() const {
        for (const auto& command : removals) {
            (void)run(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
        }
    }
};
// The second entry shares her group's number, so it goes even while that is her primary group.
const std::vector<std::string> kRemoveAlias{"/usr/sbin/groupdel", "-f", kAliasName};

// Whether `name`, logged in as the user database has her (primary group and every group listing
// her), can make an entry in `folder`.
bool canAddEntryAs(const char* name, const std::string& folder) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    std::vector<gid_t> groups(256);
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(name, found->pw_gid, groups.data(), &count) < 0) return false;
    const uid_t uid = found->pw_uid;
    const gid_t gid = found->pw_gid;
    const std::string made = folder + "/added-by-" + name;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(static_cast<std::size_t>(count), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ::_exit(2);
        }
        ::_exit(::mkdir(made.c_str(), 0700) == 0 ? 0 : 1);
    }
    int status = 0;
    const bool added = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::rmdir(made.c_str());
    return added;
}

TEST(PrivateGroupTests, AGroupIsItsOwnersPrivateOneOnlyWhileNobodyElseIsInIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to add users and groups";
    if (::access("/usr/sbin/useradd", X_OK) != 0 || ::access("/usr/sbin/groupadd", X_OK) != 0) GTEST_SKIP() << "no useradd";
    const std::string owner = std::to_string(kOwnerID);
    const std::string other = std::to_string(kOtherID);
    struct Row {
        const char* shape;
        std::vector<std::vector<std::string>> make;  // commands after the owner (and her group) exist
        bool othersCanWrite;
    };
    const std::vector<Row> rows{
        {"her group, nobody else in it", {{"/usr/sbin/useradd", "-M", "-N", "-u", other, kOtherName}}, false},
        {"another user with her group as primary",
         {{"/usr/sbin/useradd", "-M", "-N", "-g", owner, "-u", other, kOtherName}},
         true},
        {"another user listed in her group",
         {{"/usr/sbin/useradd", "-M", "-N", "-u", other, "-G", kOwnerName, kOtherName}},
         true},
        {"another user listed in a second entry of her group's number",
         {{"/usr/sbin/groupadd", "-o", "-g", owner, kAliasName},
          {"/usr/sbin/useradd", "-M", "-N", "-u", other, "-G", kAliasName, kOtherName}},
         true},
    };
    const Accounts owners({{"/usr/sbin/userdel", kOtherName},
                           kRemoveAlias,
                           {"/usr/sbin/userdel", kOwnerName},
                           {"/usr/sbin/groupdel", kOwnerName}});
    ASSERT_EQ(run("/usr/sbin/groupadd", {"-g", owner, kOwnerName}), 0);
    ASSERT_EQ(run("/usr/sbin/useradd", {"-M", "-u", owner, "-g", owner, kOwnerName}), 0);
    TempDir dir("corvane-private-group");
    ::chmod(dir.path().c_str(), 0755);
    const std::string folder = dir.makeDirectory("hers", 0775);
    ASSERT_EQ(::chown(folder.c_str(), kOwnerID, kOwnerID), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        const Accounts others({{"/usr/sbin/userdel", kOtherName}, kRemoveAlias});
        for (const auto& command : row.make) {
            ASSERT_EQ(run(command.front(), std::vector<std::string>(command.begin() + 1, command.end())), 0)
                << command.back();
        }

        EXPECT_EQ(canAddEntryAs(kOtherName, folder), row.othersCanWrite) << "the setup does not show what it means to";
        const fsx::FD fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        EXPECT_EQ(FolderTrust::judge(fd.get(), kOwnerID),
                  row.othersCanWrite ? FolderTrust::Verdict::changeableByOthers : FolderTrust::Verdict::trusted);
    }
}

// Root's group 0 with nobody else in it, as Debian has it: root's group-writable folder is root's
// alone (the row with another user in group 0 is the test above).
TEST(PrivateGroupTests, RootsGroupWithNobodyElseInItKeepsRootsFolderTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make root's folders";
    std::vector<char> buffer(16384);
    for (passwd* entry = (::setpwent(), ::getpwent()); entry != nullptr; entry = ::getpwent()) {
        if (entry->pw_gid == 0 && entry->pw_uid != 0) {
            ::endpwent();
            GTEST_SKIP() << entry->pw_name << " has root's group as primary here";
        }
    }
    ::endpwent();
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(0, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        (found->gr_mem != nullptr && found->gr_mem[0] != nullptr)) {
        GTEST_SKIP() << "root's group lists members here";
    }
    TempDir dir("corvane-private-group");
    const std::string folder = dir.makeDirectory("roots", 0775);
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0775), 0);
    const fsx::FD fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    EXPECT_EQ(FolderTrust::judge(fd.get(), 0), FolderTrust::Verdict::trusted);
}

}  // namespace privateGroupTests
}  // namespace
}  // namespace corvane
