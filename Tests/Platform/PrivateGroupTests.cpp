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

}  // namespace privateGroupTests
}  // namespace
}  // namespace corvane
