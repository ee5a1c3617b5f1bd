// The space-map scanner on real ext4 folders: totals against find, branches, protection, the
// measured folder's errors, cancellation, Mac roots and the detached scan.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Error.h"
#include "SpaceMap/SpaceMapFixtures.h"
#include "Support/DropPrivileges.h"
#include "Support/FlagOverlay.h"
#include "Support/FolderTree.h"
#include "Support/ScratchFileSystem.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using spacetest::findTotals;
using spacetest::hostOptions;
using spacetest::invariantViolations;
using spacetest::nodeAt;
using spacetest::posixCode;
using spacetest::NodeID;
using testing::TempDir;

// ASSERT_EQ returns from this helper only, so the caller carries on after a failed link. The
// global ::link is named explicitly because this helper shadows it.
void link(const std::string& from, const std::string& to) { ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to; }

// A tree with most kinds of entries: files of several sizes spread over folders deep enough to
// become branches, hard links inside and to outside the tree, links, a FIFO, empty folders and
// one chain deeper than a branch walks in one go.
std::string makeMixedTree(const TempDir& dir) {
    const std::string root = dir.makeDirectory("tree");
    // Five sizes around the 4096 boundary exercise allocation rounding.
    const std::vector<std::size_t> sizes = {0, 1, 4095, 4097, 70000};
    // There are 6×4×3 = 72 folders with five files each. The index (f + a + c) % 5 rotates the
    // sizes: for a=1, c=2, f=0 the index is 3, giving 4097 bytes.
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 4; ++b) {
            for (int c = 0; c < 3; ++c) {
                const std::string folder = "tree/a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c);
                for (std::size_t f = 0; f < sizes.size(); ++f) {
                    dir.writeFile(folder + "/f" + std::to_string(f), std::string(sizes[(f + a + c) % sizes.size()], 'x'));
                }
            }
        }
    }
    // One 50000-byte file gets three names inside the tree. Its size must be counted once.
    dir.writeFile("tree/x/shared", std::string(50000, 's'));
    dir.makeDirectory("tree/y/z");
    link(dir / "tree/x/shared", dir / "tree/y/z/shared again");
    link(dir / "tree/x/shared", dir / "tree/a0/b0/c0/third");
    // This file lives outside the tree, so only one of its names is inside the scanned root.
    dir.writeFile("outside", std::string(9000, 'o'));
    link(dir / "outside", dir / "tree/a1/linked from outside");
    // A relative symbolic link, which the scan must not follow.
    EXPECT_EQ(::symlink("../x/shared", (dir / "tree/y/link").c_str()), 0);
    EXPECT_EQ(::mkfifo((dir / "tree/y/fifo").c_str(), 0644), 0);
    dir.makeDirectory("tree/empty/also empty");
    std::string deep = "tree/deep";
    // Fifty nested levels, deeper than a branch walks in one go.
    for (int level = 0; level < 50; ++level) deep += "/l" + std::to_string(level);
    dir.writeFile(deep + "/bottom", std::string(5000, 'd'));
    return root;
}

TEST(SpaceMapScanner, TotalsAgreeWithFindWithHardLinksCountedOnce) {
    TempDir dir("corvane-spacemap");
    const std::string root = makeMixedTree(dir);
    const spacetest::FindTotals expected = findTotals(root);
    // Guards against a pass where both sides are zero.
    ASSERT_GT(expected.bytes, 0);

    // Both reading modes must give find's totals and the same shape.
    for (const bool listingOnly : {false, true}) {
        SpaceMapScanner::Options options = hostOptions(dir / "home");
        options.listingOnly = listingOnly;
        const SpaceMap map = SpaceMapScanner::scan(root, options);
        SCOPED_TRACE(listingOnly ? "listing" : "bulk");
        EXPECT_EQ(map.size(0), expected.bytes);
        EXPECT_EQ(map.count(0), expected.entries);
        EXPECT_EQ(invariantViolations(map), "");
        EXPECT_FALSE(map.isIncomplete(0));
        EXPECT_EQ(map.root(), root);
        EXPECT_EQ(map.path(nodeAt(map, "deep/l0/l1"), true), root + "/deep/l0/l1");

        // The three links of one file: listed in id order, the first one carries the size.
        const NodeID first = nodeAt(map, "x/shared");
        const NodeID second = nodeAt(map, "y/z/shared again");
        const NodeID third = nodeAt(map, "a0/b0/c0/third");
        ASSERT_GE(first, 0);
        const auto& links = map.hardLinks().at(map.identity(first));
        ASSERT_EQ(links.size(), 3u);
        EXPECT_TRUE(std::is_sorted(links.begin(), links.end()));
        EXPECT_EQ(std::set<NodeID>(links.begin(), links.end()), (std::set<NodeID>{first, second, third}));
        // Each link reports the file's full allocated size, while the total above still counts it
        // once.
        for (const NodeID id : {first, second, third}) {
            EXPECT_EQ(map.linkedSize(id), testing::allocatedBytes(dir / "tree/x/shared")) << id;
        }
        // The outside file's other name is outside the root, so only one link is listed.
        EXPECT_EQ(map.hardLinks().at(map.identity(nodeAt(map, "a1/linked from outside"))).size(), 1u);

        // Folders below the depth limit of a branch are read too.
        const NodeID bottom = nodeAt(map, "deep/l0/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/l12/l13/l14/l15/l16/l17/l18/l19/"
                                          "l20/l21/l22/l23/l24/l25/l26/l27/l28/l29/l30/l31/l32/l33/l34/l35/l36/l37/l38/"
                                          "l39/l40/l41/l42/l43/l44/l45/l46/l47/l48/l49/bottom");
        ASSERT_GE(bottom, 0);
        EXPECT_EQ(map.size(bottom), testing::allocatedBytes(dir / "tree/deep/l0/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/"
                                                                  "l12/l13/l14/l15/l16/l17/l18/l19/l20/l21/l22/l23/l24/"
                                                                  "l25/l26/l27/l28/l29/l30/l31/l32/l33/l34/l35/l36/l37/"
                                                                  "l38/l39/l40/l41/l42/l43/l44/l45/l46/l47/l48/l49/bottom"));
        // A symbolic link counts as one entry of size zero and is not treated as a folder.
        const SpaceMap::Node link = map.node(nodeAt(map, "y/link"));
        EXPECT_EQ(link.size, 0);
        EXPECT_EQ(link.count, 1);
        EXPECT_FALSE(link.isDirectory);
    }
}

TEST(SpaceMapScanner, WorkerCountsFollowTheProcessorCount) {
    // The pairs fit half the processor count, held between 2 and 8: 10 processors give 5, 3 give
    // 2, and 64 give 8.
    const std::vector<std::pair<unsigned, int>> cases = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {8, 4}, {10, 5}, {16, 8}, {64, 8}};
    for (const auto& [processors, workers] : cases) EXPECT_EQ(SpaceMapScanner::workerCount(processors), workers) << processors;
}

TEST(SpaceMapScanner, TheMeasuredFolderItselfMustBeAReadableFolder) {
    TempDir dir("corvane-spacemap");
    dir.writeFile("file", "x");
    dir.makeDirectory("cloud");
    // The overlay makes the folder report SF_DATALESS, which is expected to give ENODATA rather
    // than a scan of empty contents.
    testing::FlagOverlay overlay({{dir / "cloud", MacFileFlag::SF_DATALESS}});
    const auto options = hostOptions(dir / "home");
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::scan(dir / "missing", options); }), ENOENT);
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::scan(dir / "file", options); }), ENOTDIR);
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::scan(dir / "cloud", options); }), ENODATA);
}

TEST(SpaceMapScanner, NamesThatAreNotUTF8MarkTheirFolderIncomplete) {
    TempDir dir("corvane-spacemap");
    // The name is not valid UTF-8. It is left out, and its folder and every ancestor are marked
    // incomplete.
    dir.writeFile(std::string("root/sub/bad\xc3\x28.txt"), "x");
    dir.writeFile("root/sub/good.txt", "x");
    dir.writeFile("root/other/fine", "x");
    const SpaceMap map = SpaceMapScanner::scan(dir / "root", hostOptions(dir / "home"));
    const NodeID sub = nodeAt(map, "sub");
    EXPECT_EQ(map.childIDs(sub).size(), 1u);
    EXPECT_TRUE(map.isIncomplete(sub));
    EXPECT_TRUE(map.isIncomplete(0));
    EXPECT_FALSE(map.isIncomplete(nodeAt(map, "other")));
    // Only good.txt and fine are counted, which shows that count counts items, not folders.
    EXPECT_EQ(map.count(0), 2);
}

TEST(SpaceMapScanner, AnUnreadableSubfolderOnlyMarksItAndItsAncestors) {
    if (!testing::canDropPrivileges()) GTEST_SKIP() << "needs a second user";
    TempDir dir("corvane-spacemap");
    ::chmod(dir.path().c_str(), 0755);
    // The dropped user can enter root and open, but not locked.
    dir.makeDirectory("root/open/locked", 0700);
    dir.writeFile("root/open/locked/secret", "x");
    dir.writeFile("root/open/readable", "x");
    ::chmod((dir / "root/open/locked").c_str(), 0700);
    const std::string root = dir / "root";
    // The scan runs as another user. Each nonzero return names which check failed, and 6 means an
    // exception.
    const int result = testing::runWithoutPrivileges([&] {
        try {
            const SpaceMap map = SpaceMapScanner::scan(root, hostOptions("/nonexistent"));
            const NodeID locked = nodeAt(map, "open/locked");
            if (locked < 0 || !map.isIncomplete(locked)) return 2;
            if (!map.isIncomplete(nodeAt(map, "open")) || !map.isIncomplete(0)) return 3;
            if (map.isIncomplete(nodeAt(map, "open/readable"))) return 4;
            // A count of 1 is readable alone: secret inside the locked folder is never seen.
            return map.count(0) == 1 ? 0 : 5;
        } catch (...) {
            return 6;
        }
    });
    EXPECT_EQ(result, 0);
}

TEST(SpaceMapScanner, AStopRequestEndsTheScanWithCancellation) {
    TempDir dir("corvane-spacemap");
    // 700 empty files make one folder large enough to stop partway through.
    for (int i = 0; i < 700; ++i) dir.writeFile("root/many/f" + std::to_string(i), "");
    std::stop_source before;
    before.request_stop();
    // A token stopped before the call ends the scan with CancellationError instead of returning a
    // map.
    EXPECT_THROW(SpaceMapScanner::scan(dir / "root", hostOptions(dir / "home"), before.get_token()), CancellationError);

    // Stopped while a folder is being read (the overlay sees every entry).
    std::stop_source during;
    std::atomic<int> seen{0};
    // The overlay calls this once per entry read and reports no flags. The 200th entry requests
    // the stop.
    testing::FlagOverlay overlay([&](std::uint64_t, std::uint64_t, const std::string&) {
        if (++seen == 200) during.request_stop();
        return 0u;
    });
    EXPECT_THROW(SpaceMapScanner::scan(dir / "root", hostOptions(dir / "home"), during.get_token()), CancellationError);
    // Fewer than 700 entries seen shows the folder was not read to its end after the stop.
    EXPECT_LT(seen.load(), 700);
}

// Removability on a host, with the rules of this system added (run as root: CI's case).
TEST(SpaceMapScanner, ProtectionFollowsNamesOwnersModesAndTheSuperuserRule) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (chown and the superuser rule)";
    TempDir dir("corvane-spacemap");
    const std::string home = dir.makeDirectory("home");
    dir.writeFile("home/Documents/letter.txt", "x");
    dir.writeFile("home/Library/Application Support/Editor/state.json", "x");
    dir.writeFile("home/Library/Containers/com.example.editor/data.db", "x");
    dir.writeFile("home/Library/Caches/com.example.editor/blob", "x");
    dir.writeFile("home/.Trash/old.txt", "x");
    dir.writeFile("home/notes.txt", "x");
    dir.writeFile("home/foreign.txt", "x");
    // Changing ownership to another id requires root.
    ASSERT_EQ(::chown((dir / "home/foreign.txt").c_str(), 4242, 4242), 0);
    dir.writeFile("home/readonly/inside.txt", "x");
    ::chmod((dir / "home/readonly").c_str(), 0555);
    dir.writeFile("home/.local/share/Trash/files/trashed.txt", "x");
    dir.writeFile("outside/file.txt", "x");

    // The temp folder itself is scanned so that outside, beyond the home, is covered too.
    const SpaceMap map = SpaceMapScanner::scan(dir.path(), hostOptions(home));
    // A missing node fails the test and also counts as not removable.
    const auto removable = [&](const std::string& relative) {
        const NodeID id = nodeAt(map, relative);
        EXPECT_GE(id, 0) << relative;
        return id >= 0 && map.entry(id).isRemovable;
    };
    struct Case {
        const char* path;
        bool removable;
    };
    for (const Case& c : std::vector<Case>{
             {"home/Documents", false},            // a standard folder of the home
             {"home/Documents/letter.txt", true},  // … whose contents are the user's
             // Folders every application needs, and what they hold.
             {"home/Library/Application Support", false},
             {"home/Library/Application Support/Editor", true},
             {"home/Library/Containers", false},
             {"home/Library/Containers/com.example.editor", true},
             {"home/Library/Caches", true},
             {"home", false},                      // protection rolls up
             {"home/.Trash", false},
             {"home/.Trash/old.txt", false},
             {"home/notes.txt", true},
             {"home/foreign.txt", false},  // another owner
             {"home/readonly", true},
             {"home/readonly/inside.txt", false},  // its folder lacks owner-write
             {"home/.local/share/Trash", false},   // the desktop's Trash
             {"home/.local/share/Trash/files/trashed.txt", false},
             {"outside/file.txt", false},  // the superuser's files outside the home folder
             {"outside", false},
         }) {
        EXPECT_EQ(removable(c.path), c.removable) << c.path;
    }
    // home holds protected items, so it is a protected subtree. outside is not, even though its
    // file is not removable under the superuser rule.
    EXPECT_TRUE(map.isProtectedSubtree(nodeAt(map, "home")));
    EXPECT_FALSE(map.isProtectedSubtree(nodeAt(map, "outside")));

    // With another user's id injected, only that user's file is theirs to remove.
    SpaceMapScanner::Options asOther = hostOptions(home);
    // The scanning user is now the owner of foreign.txt, so that file becomes removable and the
    // others do not.
    asOther.uid = 4242;
    const SpaceMap other = SpaceMapScanner::scan(home, asOther);
    EXPECT_TRUE(other.entry(nodeAt(other, "foreign.txt")).isRemovable);
    EXPECT_FALSE(other.entry(nodeAt(other, "notes.txt")).isRemovable);
}

TEST(SpaceMapScanner, InsideAMacRootOtherHomesAreUntouchableAndSharedIsOrdinary) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (chown)";
    TempDir dir("corvane-spacemap");
    const std::string mac = dir.makeDirectory("mac");
    dir.writeFile("mac/Users/me/notes.txt", "x");
    dir.writeFile("mac/Users/other/diary.txt", "x");
    dir.writeFile("mac/Users/Shared/common.txt", "x");
    dir.writeFile("mac/etc-inside/hosts", "x");
    ASSERT_EQ(::symlink("/etc-inside", (dir / "mac/Users/me/absolute link").c_str()), 0);
    for (const char* owned : {"mac/Users/me/notes.txt", "mac/Users/other/diary.txt", "mac/Users/Shared/common.txt"}) {
        ASSERT_EQ(::chown((dir / owned).c_str(), 4242, 4242), 0);
    }
    SpaceMapScanner::Options options;
    // The scan treats mac as a Mac's "/", with me as its user, and applies the Mac rules inside
    // it.
    options.macRoot = MacRoot(mac, "me");
    options.home = dir / "mac/Users/me";
    options.uid = 4242;
    options.volumeSnapshot = &DiskScanner::volumeSnapshot;  // as the scanner names volumes

    // Ownership alone is not enough: me and Shared are open to uid 4242, but another user's home
    // is not.
    const SpaceMap users = SpaceMapScanner::scan(dir / "mac/Users", options);
    EXPECT_TRUE(users.entry(nodeAt(users, "me/notes.txt")).isRemovable);
    EXPECT_TRUE(users.entry(nodeAt(users, "Shared/common.txt")).isRemovable);
    EXPECT_FALSE(users.entry(nodeAt(users, "other/diary.txt")).isRemovable);

    // An absolute link resolves inside the Mac root, never on the host.
    const SpaceMap linked = SpaceMapScanner::scan(dir / "mac/Users/me/absolute link", options);
    // physicalRoot is the resolved folder, while root keeps the path as it was asked for.
    EXPECT_EQ(linked.physicalRoot(), dir / "mac/etc-inside");
    EXPECT_EQ(linked.root(), dir / "mac/Users/me/absolute link");
    EXPECT_EQ(linked.count(0), 1);
    // A folder above the Mac root is refused with EPERM.
    EXPECT_EQ(posixCode([&] { SpaceMapScanner::scan(dir.path(), options); }), EPERM);  // not a folder of that Mac

    // Its "/" reads no mount area and removes nothing directly inside it.
    dir.writeFile("mac/Volumes/Backup/big", std::string(100000, 'b'));
    // The Mac root's "/" is named as the Mac's startup disk. Volumes under it are mount areas:
    // protected, counted as zero, and not read.
    const SpaceMap slash = SpaceMapScanner::scan(mac, options);
    EXPECT_EQ(slash.node(0).name, "Macintosh HD");
    EXPECT_TRUE(slash.isProtectedSubtree(nodeAt(slash, "Volumes/Backup")));
    EXPECT_EQ(slash.size(nodeAt(slash, "Volumes")), 0);
    // Nothing directly under the Mac's "/" may be removed.
    for (const NodeID child : slash.childIDs(0)) EXPECT_FALSE(slash.mayRemove(child)) << slash.name(child);
    // Scanning a volume itself, rather than through "/", is allowed and names the volume.
    const SpaceMap volume = SpaceMapScanner::scan(dir / "mac/Volumes/Backup", options);
    ASSERT_TRUE(volume.volume());
    EXPECT_EQ(volume.volume()->volumeName, "Backup");
}

// Where the kernel refuses openat2 (ENOSYS on older kernels and under valgrind, EPERM in some
// sandboxes), a folder of a Mac root is still measured: it is resolved by InRoot's own walk, with
// the same rules (an absolute link from the root's "/", ".." never above it). Each case runs in a
// child whose seccomp filter makes the kernel answer openat2 so.
TEST(SpaceMapScanner, InsideAMacRootAKernelWithoutOpenat2StillResolvesInTheRoot) {
    TempDir dir("corvane-spacemap");
    const std::string mac = dir.makeDirectory("mac");
    dir.writeFile("mac/Users/me/notes.txt", std::string(3000, 'n'));
    dir.writeFile("mac/etc-inside/hosts", "x");
    dir.writeFile("etc-inside/outside", "host");
    ASSERT_EQ(::symlink("/etc-inside", (dir / "mac/Users/me/absolute link").c_str()), 0);
    // Resolved on the host this would reach dir. Inside the root, ".." stops at mac, so far
    // up/etc-inside must be mac/etc-inside.
    ASSERT_EQ(::symlink("../../..", (dir / "mac/Users/me/far up").c_str()), 0);  // on the host: dir
    SpaceMapScanner::Options options;
    options.macRoot = MacRoot(mac, "me");
    options.home = dir / "mac/Users/me";
    options.uid = ::getuid();

    // Exit codes of 70 and above keep the child's failures apart from a measured result.
    enum Exit { measured = 0, noFilter = 70, filterIgnored, scanFailed, wrongFolder };
    for (const int refusal : {ENOSYS, EPERM}) {
        SCOPED_TRACE(refusal == ENOSYS ? "ENOSYS" : "EPERM");
        // The filter is installed in a forked child so it does not bind the test process.
        const pid_t tester = ::fork();
        ASSERT_GE(tester, 0);
        if (tester == 0) {
            // The program loads the system call number, answers openat2 with the chosen error, and
            // allows every other call.
            sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(refusal)),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            };
            sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
            // A process without privileges may install a filter only after setting
            // no-new-privileges. If either step fails, the test skips.
            if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
                ::_exit(noFilter);
            }
            // The child probes openat2 first, so a filter that is not in effect fails the test
            // instead of letting it pass on a working openat2.
            open_how how{};
            how.flags = O_PATH | O_CLOEXEC;
            if (::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how) >= 0 || errno != refusal) {
                ::_exit(filterIgnored);
            }
            try {
                const SpaceMap home = SpaceMapScanner::scan(dir / "mac/Users/me", options);
                const SpaceMap linked = SpaceMapScanner::scan(dir / "mac/Users/me/absolute link", options);
                const SpaceMap up = SpaceMapScanner::scan(dir / "mac/Users/me/far up/etc-inside", options);
                // All three must resolve inside the Mac root: the home as given, the absolute link
                // from the root's "/", and the ".." chain stopped at the root.
                const bool right = home.physicalRoot() == dir / "mac/Users/me" && nodeAt(home, "notes.txt") >= 0 &&
                                   linked.physicalRoot() == dir / "mac/etc-inside" &&
                                   up.physicalRoot() == dir / "mac/etc-inside" && nodeAt(up, "hosts") >= 0;
                ::_exit(right ? measured : wrongFolder);
            } catch (const Error& error) {
                // The child cannot report through the test framework, so it prints the error's
                // domain and code before exiting.
                std::fprintf(stderr, "scan failed: %s %lld\n", error.domain().c_str(),
                             static_cast<long long>(error.code()));
                ::_exit(scanFailed);
            }
        }
        int status = 0;
        ASSERT_EQ(::waitpid(tester, &status, 0), tester);
        // A signal or crash in the child fails here instead of being read as an exit code.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        if (WEXITSTATUS(status) == noFilter) GTEST_SKIP() << "this system refuses a seccomp filter";
        EXPECT_EQ(WEXITSTATUS(status), measured);
    }
}

TEST(SpaceMapScanner, AMountedVolumeInsideIsProtectedAndCountsNothing) {
    TempDir dir("corvane-spacemap");
    dir.writeFile("root/kept.txt", std::string(5000, 'k'));
    const spacetest::ScopedTmpfs tmpfs(dir.makeDirectory("root/sub/volume"));
    if (!tmpfs.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    dir.writeFile("root/sub/volume/on tmpfs", std::string(8000, 'v'));

    // The home is the scanned root itself, so the home rules do not protect the ordinary files.
    const SpaceMap map = SpaceMapScanner::scan(dir / "root", hostOptions(dir / "root"));
    const NodeID volume = nodeAt(map, "sub/volume");
    ASSERT_GE(volume, 0);
    // The mounted folder is protected and holds no children or bytes. Its protection rolls up to
    // sub and the root.
    EXPECT_TRUE(map.isProtectedSubtree(volume));
    EXPECT_FALSE(map.entry(volume).isRemovable);
    EXPECT_EQ(map.size(volume), 0);
    EXPECT_TRUE(map.childIDs(volume).empty());
    EXPECT_TRUE(map.isProtectedSubtree(nodeAt(map, "sub")));
    EXPECT_TRUE(map.isProtectedSubtree(0));
    // The root total is kept.txt alone; nothing on the tmpfs is counted.
    EXPECT_EQ(map.size(0), testing::allocatedBytes(dir / "root/kept.txt"));
}

TEST(SpaceMapScanner, TheScanLeavesTheOperationSlotFree) {
    TempDir dir("corvane-spacemap");
    dir.writeFile("root/a/file", std::string(3000, 'a'));
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DiskScanner::Dependencies dependencies;
    dependencies.home = dir / "home";
    dependencies.runCommand = [&](const std::string&, const std::vector<std::string>&, double, std::stop_token) {
        entered.set_value();
        released.wait();
        return CommandResult{0, {}, {}};
    };
    DiskScanner scanner(std::move(dependencies));
    auto holding = std::async(std::launch::async, [&] { return scanner.runCommand("/bin/true", {}, 5); });
    entered.get_future().wait();  // the slot is held from here on
    // The scan runs while another operation holds the slot. If it waited for the slot, the test
    // would hang, because release comes only after it returns.
    const SpaceMap map = scanner.scanSpace(dir / "root");
    // Releasing lets the held command finish, so the async result can be collected.
    release.set_value();
    holding.get();
    EXPECT_EQ(map.size(0), testing::allocatedBytes(dir / "root/a/file"));
}

}  // namespace
}  // namespace corvane
