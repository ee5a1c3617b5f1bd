#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Corvane/Platform/InRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

int errnoOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const fsx::SystemError& error) {
        return error.errnoValue();
    }
    return 0;
}

// Runs each case with the kernel's openat2 and with the walk of our own.
class InRootTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        inroot::setKernelResolutionEnabled(GetParam());
        dir.makeDirectory("mac/Users/me/Library/Logs");
        dir.makeDirectory("mac/Volumes/Data/Logs");
        dir.writeFile("mac/Volumes/Data/Logs/inside.log", "in");
        dir.makeDirectory("outside/Logs");
        dir.writeFile("outside/Logs/victim.log", "out");
        link("/Volumes/Data/Logs", "mac/Users/me/Library/AbsoluteInside");
        link(dir / "outside/Logs", "mac/Users/me/Library/AbsoluteOutside");
        link("../../../../../../../../outside/Logs", "mac/Users/me/Library/RelativeAbove");
        link("Logs", "mac/Users/me/Library/Relative");
        link("loop-b", "mac/Users/me/loop-a");
        link("loop-a", "mac/Users/me/loop-b");
    }
    void TearDown() override { inroot::setKernelResolutionEnabled(true); }

    void link(const std::string& target, const std::string& at) {
        std::filesystem::create_symlink(target, dir / at);
    }
    std::string mac(const std::string& relative) const { return dir / ("mac/" + relative); }

    testing::TempDir dir{"corvane-inroot"};
    MacRoot root{dir / "mac"};
};

TEST_P(InRootTest, LinksResolveInsideTheRootAndNeverOutside) {
    struct Case {
        std::string path;
        std::optional<std::string> resolved;  // relative to the root; nullopt: not reachable
    };
    const Case cases[] = {
        {mac("Users/me/Library/Logs"), "Users/me/Library/Logs"},
        {mac("Users/me/Library/Relative"), "Users/me/Library/Logs"},
        {mac("Users/me/Library/AbsoluteInside"), "Volumes/Data/Logs"},
        {mac("Users/me/Library/AbsoluteInside/inside.log"), "Volumes/Data/Logs/inside.log"},
        // "/<tmp>/…/outside/Logs" read from the Mac's "/" names nothing there.
        {mac("Users/me/Library/AbsoluteOutside"), std::nullopt},
        {mac("Users/me/Library/AbsoluteOutside/victim.log"), std::nullopt},
        // ".." stops at the root: the target is the root's own "outside/Logs", which is missing.
        {mac("Users/me/Library/RelativeAbove"), std::nullopt},
        {mac("Users/../../../.."), ""},
        {mac("Users/me/loop-a"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto resolved = inroot::resolvedPath(root, c.path);
        if (!c.resolved) {
            EXPECT_FALSE(resolved.has_value()) << *resolved;
            continue;
        }
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(*resolved, c.resolved->empty() ? dir / "mac" : mac(*c.resolved));
    }
    // A folder of the root that happens to be named like the outside target is what it reaches.
    dir.writeFile("mac" + (dir / "outside/Logs/victim.log"), "decoy");
    EXPECT_EQ(inroot::resolvedPath(root, mac("Users/me/Library/AbsoluteOutside/victim.log")),
              mac((dir / "outside/Logs/victim.log").substr(1)));
}

TEST_P(InRootTest, RefusedLinksAndPathsOutsideTheRoot) {
    EXPECT_EQ(errnoOf([&] { inroot::open(root, mac("Users/me/Library/Relative"), O_PATH, inroot::Links::refuse); }),
              ELOOP);
    EXPECT_EQ(errnoOf([&] { inroot::open(root, mac("Volumes/Data/Logs"), O_PATH, inroot::Links::refuse); }), 0);
    EXPECT_EQ(errnoOf([&] { inroot::open(root, dir / "outside/Logs", O_PATH); }), EXDEV);
    EXPECT_EQ(errnoOf([&] { inroot::open(root, dir / "mac-other", O_PATH); }), EXDEV);
    EXPECT_EQ(errnoOf([&] { inroot::open(root, "relative/path", O_PATH); }), EINVAL);
    EXPECT_EQ(errnoOf([&] { inroot::open(root, mac("Users/me/Library/Relative"), O_RDONLY | O_NOFOLLOW); }), ELOOP);

    // O_PATH | O_NOFOLLOW reaches the link itself, as lstat does.
    const fsx::Stat link = inroot::statPath(root, mac("Users/me/Library/AbsoluteOutside"));
    EXPECT_TRUE(link.isSymbolicLink());
    EXPECT_EQ(inroot::resolvedItemPath(root, mac("Users/me/Library/AbsoluteInside")),
              mac("Users/me/Library/AbsoluteInside"));
    EXPECT_EQ(inroot::resolvedItemPath(root, mac("Users/me/Library/AbsoluteInside/inside.log")),
              mac("Volumes/Data/Logs/inside.log"));
}

TEST_P(InRootTest, TheHostAsTheRootResolvesAsTheHostDoes) {
    const MacRoot host;
    EXPECT_EQ(inroot::resolvedPath(host, mac("Users/me/Library/AbsoluteOutside/victim.log")),
              std::filesystem::canonical(dir / "outside/Logs/victim.log").string());
}

// The root folder is the one the MacRoot opened when it was made: its path swapped afterwards for a
// link to another folder leads the walks nowhere new, and the root says it no longer reaches it.
// Copies share that one opening.
TEST_P(InRootTest, TheRootFolderIsTheOneOpenedWhenTheRootWasMade) {
    const MacRoot opened(dir / "mac");
    const MacRoot copy = opened;
    ASSERT_GE(opened.descriptor(), 0);
    EXPECT_EQ(copy.descriptor(), opened.descriptor());
    EXPECT_EQ(copy, opened);
    EXPECT_TRUE(opened.stillReached());
    EXPECT_EQ(errnoOf([&] { inroot::open(opened, mac("Logs/victim.log"), O_RDONLY); }), ENOENT);

    std::filesystem::rename(dir / "mac", dir / "mac-kept");
    link(dir / "outside", "mac");
    EXPECT_FALSE(opened.stillReached());
    // Through the path the other folder's file would be found; through the opening it is not.
    EXPECT_EQ(errnoOf([&] { inroot::open(opened, mac("Logs/victim.log"), O_RDONLY); }), ENOENT);
    EXPECT_EQ(errnoOf([&] { inroot::open(opened, mac("Volumes/Data/Logs/inside.log"), O_RDONLY); }), 0);
    // A root made now from the same path is another folder; resolved, it names its target.
    EXPECT_FALSE(MacRoot(dir / "mac") == opened);
    const MacRoot resolved = MacRoot::resolved(dir / "mac");
    EXPECT_EQ(resolved.folder(), std::filesystem::canonical(dir / "outside").string());
    EXPECT_EQ(errnoOf([&] { inroot::open(resolved, resolved.folder() + "/Logs/victim.log", O_RDONLY); }), 0);
}

// A regular file is opened only once it is seen to be one: a device, a FIFO or a folder, named
// or reached through a link, is looked at and never opened (opening a device may act, opening a
// FIFO may block), whoever opens by these roads.
TEST_P(InRootTest, OpensOnlyWhatIsSeenToBeARegularFile) {
    dir.makeDirectory("mac/dev");
    dir.writeFile("mac/Users/me/file", "bytes");
    link("file", "mac/Users/me/link-to-file");
    link("/dev/watchdog", "mac/Users/me/link-to-device");
    ASSERT_EQ(::mkfifo(mac("Users/me/fifo").c_str(), 0644), 0);
    const bool devices = ::mknod(mac("dev/watchdog").c_str(), S_IFCHR | 0644, ::makedev(1, 3)) == 0;
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, mac("Users/me/fifo").c_str(), IN_OPEN), 0);
    if (devices) {
        ASSERT_GE(::inotify_add_watch(watch, mac("dev/watchdog").c_str(), IN_OPEN), 0);
    }
    struct Case {
        const char* name;
        int opened;           // errno of inroot::openRegular; 0 when it opens
        int openedNoFollow;   // the same with O_NOFOLLOW
        bool device;
    };
    const Case cases[] = {
        {"Users/me/file", 0, 0, false},
        {"Users/me/link-to-file", 0, ELOOP, false},
        {"Users/me/link-to-device", ENXIO, ELOOP, true},
        {"dev/watchdog", ENXIO, ENXIO, true},
        {"Users/me/fifo", ENXIO, ENXIO, false},
        {"Users/me", EISDIR, EISDIR, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.device && !devices) continue;
        EXPECT_EQ(errnoOf([&] { inroot::openRegular(root, mac(c.name), O_RDONLY); }), c.opened);
        EXPECT_EQ(errnoOf([&] { inroot::openRegular(root, mac(c.name), O_RDONLY | O_NOFOLLOW); }), c.openedNoFollow);
        EXPECT_EQ(inroot::readSmallFile(root, mac(c.name), 64).has_value(), c.opened == 0);
    }
    EXPECT_EQ(inroot::readSmallFile(root, mac("Users/me/link-to-file"), 64), "bytes");
    char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LT(n, 0) << "a device or FIFO was opened";
}

INSTANTIATE_TEST_SUITE_P(KernelAndWalk, InRootTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "openat2" : "walk"; });

}  // namespace
}  // namespace corvane
