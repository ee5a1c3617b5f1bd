// The toolbox's browser caches: only the home folder's own cache folders (links resolved inside
// the Mac root), measured by du, at least one byte, largest first.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace browserCacheSizesTests {

namespace fs = std::filesystem;

// du's answer by folder: Edge 20 KiB, the Zen target 64 KiB, Firefox 0, others 8 KiB.
constexpr const char* kDu = R"(shift
for p in "$@"; do
  case "$p" in
    *"Microsoft Edge") printf '20\t%s\n' "$p" ;;
    */zen-elsewhere) printf '64\t%s\n' "$p" ;;
    */Firefox/Profiles) printf '0\t%s\n' "$p" ;;
    *) printf '8\t%s\n' "$p" ;;
  esac
done)";

TEST(BrowserCacheSizes, ListsTheHomesOwnCacheFoldersLargestFirst) {
    testing::PrivacyMacHome mac;
    testing::TempDir tools("corvane-tools");
    const testing::FakeTool du(tools.path(), "du", kDu);
    ScopedToolOverrides overrides({{"/usr/bin/du", du.path()}});
    const std::string caches = mac.home + "/Library/Caches";
    for (const char* folder : {"com.apple.Safari", "Google/Chrome", "Microsoft Edge", "Firefox/Profiles"}) {
        fs::create_directories(caches + "/" + folder);
    }
    // Zen's cache is a link to a folder elsewhere on the Mac: not the browser's own, left out.
    fs::create_directories(mac.root + "/Volumes/Other/zen-elsewhere");
    fs::create_directories(caches + "/zen");
    fs::create_symlink("/Volumes/Other/zen-elsewhere", caches + "/zen/Profiles");

    DiskScanner scanner(DiskScanner::Dependencies{{}, mac.home});
    const auto items = scanner.scanPrivacyItems().items;
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].path, caches + "/Microsoft Edge");
    EXPECT_EQ(items[0].size, 20 * 1024);
    EXPECT_EQ(items[0].detail, "Edge · cache");
    EXPECT_EQ(items[1].path, caches + "/com.apple.Safari");  // equal sizes keep the candidates' order
    EXPECT_EQ(items[2].path, caches + "/Google/Chrome");
    for (const auto& item : items) {
        EXPECT_EQ(item.kind, ToolKind::privacy);
        EXPECT_TRUE(item.modifiedAt.has_value());
    }

    DiskScanner atRoot(DiskScanner::Dependencies{{}, "/"});
    EXPECT_TRUE(atRoot.scanPrivacyItems().items.empty());
}

// With no home folder to look in, the reading names the home as not read, with the reason,
// instead of answering an empty "nothing found".
TEST(BrowserCacheSizes, AHomeThatCannotBeResolvedIsNamedAsUnread) {
    testing::PrivacyMacHome mac;
    const std::string loop = mac.root + "/Users/loop";
    fs::create_symlink("loop", loop);
    const struct {
        std::string home;
        int error;
    } cases[] = {
        {"/", EPERM},
        {mac.root + "/Users/nobody-here", ENOENT},
        {loop, ELOOP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        DiskScanner scanner(DiskScanner::Dependencies{{}, c.home});
        const ToolItemsReading reading = scanner.scanPrivacyItems();
        EXPECT_TRUE(reading.items.empty());
        EXPECT_EQ(reading.unreadPlaces, (std::vector<UnreadStartupFolder>{{c.home, c.error}}));
    }
}

// A cache folder that cannot be looked at (here a link to itself) may hold a cache: the reading
// names it as not read instead of taking it for absent, beside the folders it could read.
TEST(BrowserCacheSizes, AFolderThatCannotBeLookedAtIsNamedAsUnread) {
    testing::PrivacyMacHome mac;
    testing::TempDir tools("corvane-tools");
    const testing::FakeTool du(tools.path(), "du", kDu);
    ScopedToolOverrides overrides({{"/usr/bin/du", du.path()}});
    const std::string caches = mac.home + "/Library/Caches";
    fs::create_directories(caches + "/com.apple.Safari");
    fs::create_directories(caches + "/Google");
    fs::create_symlink("Chrome", caches + "/Google/Chrome");

    DiskScanner scanner(DiskScanner::Dependencies{{}, mac.home});
    const ToolItemsReading reading = scanner.scanPrivacyItems();
    ASSERT_EQ(reading.items.size(), 1U);
    EXPECT_EQ(reading.items[0].path, caches + "/com.apple.Safari");
    EXPECT_EQ(reading.unreadPlaces, (std::vector<UnreadStartupFolder>{{caches + "/Google/Chrome", ELOOP}}));
}

// On a Linux host the caches are where Debian's browsers keep them, mapped as their traces are;
// the toolbox's removal accepts exactly those folders.
TEST(BrowserCacheSizes, ListsTheCachesOfDebiansBrowsersOnAHost) {
    testing::ScopedMacRoot host("");
    testing::TempDir folder("corvane-host-caches");
    const std::string home = *PathUtilities::realPath(folder.path());
    testing::TempDir tools("corvane-tools");
    const testing::FakeTool du(tools.path(), "du", kDu);
    ScopedToolOverrides overrides({{"/usr/bin/du", du.path()}});
    for (const char* cache : {".cache/google-chrome/Default/Cache", ".cache/chromium/Default/Cache",
                              ".cache/mozilla/firefox/ab12.default-esr/cache2", "Library/Caches/Google/Chrome"}) {
        fs::create_directories(home + "/" + cache);
    }
    DiskScanner scanner(DiskScanner::Dependencies{{}, home});
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& item : scanner.scanPrivacyItems().items) listed.emplace_back(item.path, item.detail);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {home + "/.cache/google-chrome", "Chrome · cache"},
                          {home + "/.cache/chromium", "Chromium · cache"},
                          {home + "/.cache/mozilla/firefox", "Firefox · cache"}}));
    for (const auto& [path, detail] : listed) {
        EXPECT_TRUE(BrowserCacheCleanupPolicy::isCandidate(MacRoot::current(), home, path)) << path;
    }
    EXPECT_FALSE(BrowserCacheCleanupPolicy::isCandidate(MacRoot::current(), home, home + "/Library/Caches/Google/Chrome"));
    EXPECT_FALSE(BrowserCacheCleanupPolicy::isCandidate(MacRoot::current(), home, home + "/.cache/mozilla"));
}

}  // namespace browserCacheSizesTests
}  // namespace
}  // namespace corvane
