// Corvane's own cache folder: the Mac's place inside a Mac root, the XDG cache folder on a Linux
// host (never a macOS-shaped ~/Library/Caches in a Linux home), with XDG_CACHE_HOME taken only
// when it is an absolute path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "Corvane/Platform/UserCacheFolder.h"

namespace corvane {
namespace {

TEST(UserCacheFolderTests, TheMacsPlaceInAMacRootTheXdgCacheFolderOnTheHost) {
    const MacRoot host;
    const MacRoot mac("/srv/demo-mac", "anna");
    struct Case {
        const char* name;
        const MacRoot& root;
        std::optional<std::string> xdg;
        std::string expected;
    };
    const Case cases[] = {
        {"host, unset", host, std::nullopt, "/home/anna/.cache/io.corvane.app"},
        {"host, set", host, "/var/cache/anna", "/var/cache/anna/io.corvane.app"},
        {"host, trailing slashes", host, "/var/cache/anna//", "/var/cache/anna/io.corvane.app"},
        {"host, empty", host, "", "/home/anna/.cache/io.corvane.app"},
        {"host, relative (ignored)", host, "cache", "/home/anna/.cache/io.corvane.app"},
        {"host, the root folder", host, "/", "/io.corvane.app"},
        {"Mac root, XDG ignored", mac, "/var/cache/anna", "/srv/demo-mac/Users/anna/Library/Caches/io.corvane.app"},
        {"Mac root, unset", mac, std::nullopt, "/srv/demo-mac/Users/anna/Library/Caches/io.corvane.app"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UserCacheFolder::path(c.root, c.xdg, "/home/anna"), c.expected);
    }
}

TEST(UserCacheFolderTests, TheCurrentFolderOnTheHostIsNotALibraryFolder) {
    ASSERT_TRUE(MacRoot::current().isHost());
    const std::string folder = UserCacheFolder::current().path();
    EXPECT_EQ(folder.find("/Library/Caches/"), std::string::npos) << folder;
    EXPECT_TRUE(folder.ends_with("/io.corvane.app")) << folder;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        EXPECT_TRUE(folder.starts_with(xdg)) << folder;
    }
}

}  // namespace
}  // namespace corvane
