// Where root keeps the helper's records and socket, and the walk that reaches those folders:
// refused links, folders others may write or own, and a descriptor that stays with the folder
// it checked when the path is swapped afterwards.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"

namespace corvane {
namespace {

namespace hostPaths = PrivilegedHostPaths;

constexpr uid_t kOrdinaryUser = 4242;

// A scratch tree base/a/b/c in a folder only root may change (under /run, else /var/lib), so
// the walk from "/" can pass; removed at the end.
struct RootOnlyTree {
    std::string base;
    RootOnlyTree() {
        const std::string parent = std::filesystem::is_directory("/run") ? "/run" : "/var/lib";
        base = parent + "/corvane-hostpaths-" + newUUIDString();
        std::filesystem::create_directories(base + "/a/b/c");
        for (const char* folder : {"", "/a", "/a/b", "/a/b/c"}) ::chmod((base + folder).c_str(), 0755);
    }
    ~RootOnlyTree() {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    std::string operator/(const std::string& relative) const { return base + "/" + relative; }
};

// The errno of a failed walk, 0 when it opened the folder.
int walk(const std::string& path, hostPaths::TrustedFolderRule rule = {}) {
    try {
        hostPaths::openTrustedFolder(path, rule);
        return 0;
    } catch (const fsx::SystemError& error) {
        return error.errnoValue();
    }
}

TEST(PrivilegedHostPathsTests, OneSetOfFoldersPerMacRoot) {
    EXPECT_EQ(hostPaths::registrationKey(MacRoot()), "host");
    EXPECT_EQ(hostPaths::socketPath("io.corvane.PrivilegedHelper", MacRoot()),
              "/run/io.corvane.PrivilegedHelper/host/helper.sock");
    EXPECT_EQ(hostPaths::stateFolder(MacRoot()), "/var/lib/io.corvane.ServiceManager/host");

    const std::string first = hostPaths::registrationKey(MacRoot("/home/ada/.demo-mac"));
    const std::string second = hostPaths::registrationKey(MacRoot("/home/bob/.demo-mac"));
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, hostPaths::registrationKey(MacRoot("/home/ada/.demo-mac")));
    // Fits a Unix socket address, whatever the Mac root's path.
    const std::string socket = hostPaths::socketPath("io.corvane.PrivilegedHelper", MacRoot("/" + std::string(300, 'x')));
    EXPECT_LT(socket.size(), sizeof(sockaddr_un::sun_path));
}

TEST(PrivilegedHostPathsTests, WalkRefusesWhatOthersCouldChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: root's host folders";
    const RootOnlyTree tree;
    const std::string target = tree / "a/b/c";
    struct Case {
        const char* name;
        std::function<void()> change;
        hostPaths::TrustedFolderRule rule;
        int error;
    };
    const std::string b = tree / "a/b";
    const std::string c = tree / "a/b/c";
    const Case cases[] = {
        {"root's folders only", [] {}, {}, 0},
        {"a folder on the way owned by a user", [&] { ::chown(b.c_str(), kOrdinaryUser, kOrdinaryUser); }, {}, EPERM},
        {"a folder on the way its group may write", [&] { ::chmod(b.c_str(), 0775); }, {}, EPERM},
        {"a folder on the way anyone may write", [&] { ::chmod(b.c_str(), 0777); }, {}, EPERM},
        {"a sticky folder on the way, strictly", [&] { ::chmod(b.c_str(), 01777); }, {}, EPERM},
        {"a sticky folder on the way, allowed", [&] { ::chmod(b.c_str(), 01777); }, {0, false, true}, 0},
        {"the folder itself sticky", [&] { ::chmod(c.c_str(), 01777); }, {0, false, true}, EPERM},
        {"the folder itself of another owner", [&] { ::chown(c.c_str(), kOrdinaryUser, 0); }, {}, EPERM},
        {"the folder itself of the owner asked for", [&] { ::chown(c.c_str(), kOrdinaryUser, 0); },
         {kOrdinaryUser, false, false}, 0},
        {"a link on the way", [&] {
             ::rename(b.c_str(), (tree / "a/real").c_str());
             ::symlink((tree / "a/real").c_str(), b.c_str());
         },
         {}, ELOOP},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(walk(target, c.rule), c.error) << c.name;
        // Back to root's folders.
        if (std::filesystem::is_symlink(b)) {
            ::unlink(b.c_str());
            ::rename((tree / "a/real").c_str(), b.c_str());
        }
        ::chown(b.c_str(), 0, 0);
        ::chown(target.c_str(), 0, 0);
        ::chmod(b.c_str(), 0755);
        ::chmod(target.c_str(), 0755);
    }
    EXPECT_EQ(walk(tree / "a/../a/b"), EINVAL);
    EXPECT_EQ(walk("a/b"), EINVAL);
    EXPECT_EQ(walk(tree / "a/b/missing"), ENOENT);
}

TEST(PrivilegedHostPathsTests, WalkMakesMissingFoldersRootOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: root's host folders";
    const RootOnlyTree tree;
    const mode_t previous = ::umask(0);
    const std::string made = tree / "a/new/deeper";
    EXPECT_EQ(walk(made, {0, true, false}), 0);
    ::umask(previous);
    for (const std::string& folder : {tree / "a/new", made}) {
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_uid, 0u) << folder;
        EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
    }
    // Creating never goes through a link.
    ASSERT_EQ(::symlink((tree / "a/b").c_str(), (tree / "a/alias").c_str()), 0);
    EXPECT_EQ(walk(tree / "a/alias/elsewhere", {0, true, false}), ELOOP);
    EXPECT_FALSE(std::filesystem::exists(tree / "a/b/elsewhere"));
}

// What is done through the descriptor lands in the folder that was checked, even when its path
// has meanwhile been swapped for a link to another folder.
TEST(PrivilegedHostPathsTests, DescriptorStaysWithTheCheckedFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: root's host folders";
    const RootOnlyTree tree;
    std::filesystem::create_directories(tree / "decoy");
    const fsx::FD folder = hostPaths::openTrustedFolder(tree / "a/b/c", {});
    ASSERT_EQ(::rename((tree / "a/b/c").c_str(), (tree / "a/b/checked").c_str()), 0);
    ASSERT_EQ(::symlink((tree / "decoy").c_str(), (tree / "a/b/c").c_str()), 0);

    fsx::createExclusive(folder.get(), "record", 0644);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = hostPaths::socketAddressIn(folder.get(), "helper.sock");
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(listener);
    EXPECT_TRUE(std::filesystem::exists(tree / "a/b/checked/record"));
    EXPECT_TRUE(std::filesystem::is_socket(tree / "a/b/checked/helper.sock"));
    EXPECT_TRUE(std::filesystem::is_empty(tree / "decoy"));
}

// A Mac root's staging folder lies at the top of the file system that holds the Mac root: made
// root's and private on first use, one per Mac root, reached from "/" with no link on the way
// (a link in place of the Mac root leads nowhere), and refused when someone else made it.
TEST(PrivilegedHostPathsTests, StagingFolderAtTheTopOfTheMacRootsFileSystem) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: root's host folders";
    RootOnlyTree tree;
    const MacRoot first(tree / "a/b");
    const MacRoot second(tree / "a/b/c");
    const std::string name = ".corvane-staging-test-" + newUUIDString();
    const std::string base = std::filesystem::path(hostPaths::stagingFolderPath(first, name)).parent_path();
    struct RemoveBase {
        std::string path;
        ~RemoveBase() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removeBase{base};
    const auto openedErrno = [&](const MacRoot& root, bool create) {
        try {
            hostPaths::openStagingFolder(root, name, create);
            return 0;
        } catch (const fsx::SystemError& error) {
            return error.errnoValue();
        }
    };
    EXPECT_EQ(openedErrno(first, false), ENOENT) << "nothing made yet";
    EXPECT_EQ(base.rfind(tree.base, 0), std::string::npos) << base << " lies inside the Mac root";

    for (const MacRoot& root : {first, second}) {
        const fsx::FD folder = hostPaths::openStagingFolder(root, name, true);
        const std::string path = hostPaths::stagingFolderPath(root, name);
        EXPECT_EQ(path, base + "/" + hostPaths::registrationKey(root));
        struct stat opened {};
        struct stat named {};
        ASSERT_EQ(::fstat(folder.get(), &opened), 0);
        ASSERT_EQ(::lstat(path.c_str(), &named), 0) << path;
        EXPECT_EQ(opened.st_ino, named.st_ino);
        for (const std::string& made : {base, path}) {
            struct stat info {};
            ASSERT_EQ(::lstat(made.c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 0u) << made;
            EXPECT_EQ(info.st_mode & 07777, 0700u) << made;
        }
        EXPECT_EQ(openedErrno(root, false), 0);
    }

    // The Mac root swapped for a link to another folder on the same file system.
    std::filesystem::rename(tree / "a/b/c", tree / "a/c.away");
    ASSERT_EQ(::symlink((tree / "a").c_str(), (tree / "a/b/c").c_str()), 0);
    EXPECT_EQ(openedErrno(second, false), ELOOP);
    EXPECT_EQ(openedErrno(second, true), ELOOP);

    // A folder of someone else's in the place of the Mac root's.
    ASSERT_EQ(::chown(hostPaths::stagingFolderPath(first, name).c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    EXPECT_EQ(openedErrno(first, false), EPERM);
}

}  // namespace
}  // namespace corvane
