/*
 * Checks the table of cache locations built from a home folder, an optional per-user runtime cache
 * folder and sandbox container names, including its row order and its rejection of bad input. It
 * also checks the normal form of runtime cache paths and permitsMeasurement, which accepts a
 * location only when its resolved path is the exact place its origin allows. Under a
 * ScopedMacRoot, the system paths in both must carry the Mac root prefix. Finally it checks the
 * speech cache removal policy against real files, links, a fifo and an immutable-flag overlay, and
 * the fixed list of browser cache candidates.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Scanner/CleanupCacheLocations.h"
#include "Support/DropPrivileges.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupCacheLocationsTests {

using Locations = CleanupCacheLocations;
using Origin = Locations::Origin;

TEST(CleanupCacheLocationsTable, RowsInOrderWithValidDistinctContainers) {
    // The trailing slash on the home does not double in the paths. Container names come out sorted
    // and deduplicated, with ".hidden", "a/b", "", ".." and the name holding a NUL dropped.
    const auto rows = Locations::locations("/Users/me/", "/private/var/folders/ab/xyz/C",
                                           {"b.app", ".hidden", "a/b", "", "a.app", "b.app", "..", std::string("x\0y", 3)});
    const std::vector<Locations::Location> expected = {
        {"/Users/me/Library/Caches", Locations::Category::user, Locations::Enumeration::immediateChildren,
         Origin::userLibrary, std::nullopt},
        {"/Users/me/.gradle/caches", Locations::Category::user, Locations::Enumeration::aggregate,
         Origin::gradleBuildCache, std::nullopt},
        {"/Library/Caches", Locations::Category::system, Locations::Enumeration::immediateChildren,
         Origin::systemLibrary, std::nullopt},
        {"/System/Library/Caches/com.apple.coresymbolicationd", Locations::Category::system,
         Locations::Enumeration::aggregate, Origin::systemProtected, std::nullopt},
        {"/private/var/folders/ab/xyz/C", Locations::Category::user, Locations::Enumeration::immediateChildren,
         Origin::runtimeUserCache, std::nullopt},
        {"/Users/me/Library/Containers/a.app/Data/Library/Caches", Locations::Category::user,
         Locations::Enumeration::immediateChildren, Origin::sandboxedApplicationCache, "a.app"},
        {"/Users/me/Library/Containers/b.app/Data/Library/Caches", Locations::Category::user,
         Locations::Enumeration::immediateChildren, Origin::sandboxedApplicationCache, "b.app"},
    };
    EXPECT_EQ(rows, expected);
}

TEST(CleanupCacheLocationsTable, SystemRowsFollowTheMacRootAndBadInputGivesNoRows) {
    testing::TempDir mac;
    testing::ScopedMacRoot root(mac.path());
    // The runtime folder lies outside the Mac root and has no normal form, so its row is dropped.
    // The four left are user library, gradle, system library and protected.
    const auto rows = Locations::locations(mac / "Users/me", "/var/folders/ab/xyz/C", {});
    ASSERT_EQ(rows.size(), 4u) << "a runtime folder outside the Mac root has no normal form";
    EXPECT_EQ(rows[2].url, mac / "Library/Caches");
    EXPECT_EQ(rows[3].url, mac / "System/Library/Caches/com.apple.coresymbolicationd");

    // A home of "/", one that is not normalized ("/a/..") and a relative home each give no rows at
    // all.
    EXPECT_TRUE(Locations::locations("/", std::nullopt, {"a"}).empty());
    EXPECT_TRUE(Locations::locations("/a/..", std::nullopt, {}).empty());
    EXPECT_TRUE(Locations::locations("Users/me", std::nullopt, {}).empty());
}

TEST(CleanupCacheLocationsTable, ContainerNames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"com.example.App", true}, {"", false},         {".", false},      {"..", false},
        {".hidden", false},        {"a/b", false},      {std::string("a\0b", 3), false}, {"a..b", true},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(Locations::validContainerName(name), valid) << name;
}

TEST(CleanupCacheLocationsTable, RuntimeFolderNormalForm) {
    // The normal form drops one leading /private and collapses doubled and trailing slashes. It
    // needs exactly two components between folders and C, with C last; a T folder, a deeper path,
    // a doubled /private and a relative path give nullopt.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/private/var/folders/ab/xyz/C", "/var/folders/ab/xyz/C"},
        {"/var/folders/ab/xyz/C", "/var/folders/ab/xyz/C"},
        {"/var//folders/ab/xyz/C/", "/var/folders/ab/xyz/C"},
        {"/var/folders/ab/C", std::nullopt},
        {"/private/var/folders/ab/xyz/T", std::nullopt},
        {"/var/folders/ab/xyz/C/sub", std::nullopt},
        {"/private/private/var/folders/ab/xyz/C", std::nullopt},
        {"var/folders/ab/xyz/C", std::nullopt},
    };
    for (const auto& [path, form] : cases) EXPECT_EQ(Locations::normalizedRuntimeCachePath(path), form) << path;

    testing::TempDir mac;
    testing::ScopedMacRoot root(mac.path());
    // Under a Mac root the host path inside it maps back to the Mac spelling, and a bare /var path
    // outside it has no form.
    EXPECT_EQ(Locations::normalizedRuntimeCachePath(mac / "private/var/folders/ab/xyz/C"), "/var/folders/ab/xyz/C");
    EXPECT_EQ(Locations::normalizedRuntimeCachePath("/var/folders/ab/xyz/C"), std::nullopt);
}

struct PlaceCase {
    const char* name;
    Locations::Location location;
    // The real path the location resolved to, or nullopt when it could not be resolved.
    std::optional<std::string> resolved;
    std::string resolvedHome;
    bool permitted;
};

// gtest prints a failing parameter through this, so it shows the case name instead of raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// Category and enumeration are fixed because the permission cases vary only origin, url and
// container.
Locations::Location at(Origin origin, std::string url, std::optional<std::string> container = std::nullopt) {
    return {std::move(url), Locations::Category::user, Locations::Enumeration::immediateChildren, origin,
            std::move(container)};
}

class PermittedPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PermittedPlaces, OnlyTheExactPlaceOfTheOrigin) {
    const PlaceCase& c = GetParam();
    EXPECT_EQ(Locations::permitsMeasurement(c.location, c.resolved, c.resolvedHome), c.permitted);
}

const std::string kCore = "/System/Library/Caches/com.apple.coresymbolicationd";
const std::string kIcons = "/Library/Caches/com.apple.iconservices.store";

// A user library place must resolve to the resolved home plus Library/Caches, with a trailing
// slash tolerated; a home at "/", a relative path or an unresolved path is refused. A protected
// origin accepts only its two listed caches. A runtime cache may resolve through /private but not
// to another folder. A container place is derived from the resolved home and a valid container
// name, whatever the url.
INSTANTIATE_TEST_SUITE_P(
    Origins, PermittedPlaces,
    ::testing::Values(
        PlaceCase{"UserLibrary", at(Origin::userLibrary, "/u/Library/Caches"), "/real/u/Library/Caches/", "/real/u", true},
        PlaceCase{"UserLibraryRedirected", at(Origin::userLibrary, "/u/Library/Caches"), "/elsewhere", "/real/u", false},
        PlaceCase{"UnresolvedPlace", at(Origin::userLibrary, "/u/Library/Caches"), std::nullopt, "/u", false},
        PlaceCase{"HomeAtTheRoot", at(Origin::userLibrary, "/Library/Caches"), "/Library/Caches", "/", false},
        PlaceCase{"RelativePlace", at(Origin::userLibrary, "/u/Library/Caches"), "u/Library/Caches", "/u", false},
        PlaceCase{"Gradle", at(Origin::gradleBuildCache, "/u/.gradle/caches"), "/u/.gradle/caches", "/u", true},
        PlaceCase{"SystemLibrary", at(Origin::systemLibrary, "/Library/Caches"), "/Library/Caches", "/u", true},
        PlaceCase{"SystemLibraryElsewhere", at(Origin::systemLibrary, "/Library/Caches"), "/private/Library/Caches",
                  "/u", false},
        PlaceCase{"ProtectedCache", at(Origin::systemProtected, kCore), kCore, "/u", true},
        PlaceCase{"SecondProtectedCache", at(Origin::systemProtected, kIcons), kIcons, "/u", true},
        PlaceCase{"UnlistedProtectedCache", at(Origin::systemProtected, "/Library/Caches/x"), "/Library/Caches/x", "/u",
                  false},
        PlaceCase{"RuntimeCacheThroughPrivate", at(Origin::runtimeUserCache, "/var/folders/ab/xyz/C"),
                  "/private/var/folders/ab/xyz/C", "/u", true},
        PlaceCase{"RuntimeCacheOfAnotherUser", at(Origin::runtimeUserCache, "/var/folders/ab/xyz/C"),
                  "/private/var/folders/ab/other/C", "/u", false},
        PlaceCase{"Container", at(Origin::sandboxedApplicationCache, "/u/x", "a.app"),
                  "/u/Library/Containers/a.app/Data/Library/Caches", "/u", true},
        PlaceCase{"ContainerWithInvalidName", at(Origin::sandboxedApplicationCache, "/u/x", "../a.app"),
                  "/u/Library/Containers/../a.app/Data/Library/Caches", "/u", false},
        PlaceCase{"ContainerWithoutName", at(Origin::sandboxedApplicationCache, "/u/x"),
                  "/u/Library/Containers/a.app/Data/Library/Caches", "/u", false}));

// With a Mac root, only system paths carrying its prefix are accepted; the bare literals are
// refused.
TEST(PermittedPlacesInMacRoot, SystemLiteralsAreTheMappedOnes) {
    testing::TempDir mac;
    testing::ScopedMacRoot root(mac.path());
    EXPECT_TRUE(Locations::permitsMeasurement(at(Origin::systemLibrary, mac / "Library/Caches"),
                                              mac / "Library/Caches", mac / "Users/me"));
    EXPECT_FALSE(Locations::permitsMeasurement(at(Origin::systemLibrary, "/Library/Caches"), "/Library/Caches",
                                               mac / "Users/me"));
    EXPECT_TRUE(Locations::permitsMeasurement(at(Origin::systemProtected, mac.path() + kCore), mac.path() + kCore,
                                              mac / "Users/me"));
    EXPECT_FALSE(Locations::permitsMeasurement(at(Origin::systemProtected, kCore), kCore, mac / "Users/me"));
}

// ---- Speech cache removal policy ----

class SpeechCacheFixture : public ::testing::Test {
protected:
    // SiriTTS gets a file, a folder with a child, .DS_Store, a file flagged immutable through the
    // overlay, a fifo and a link to the folder; root-link is a link to SiriTTS itself.
    SpeechCacheFixture() {
        dir_.writeFile("SiriTTS/voice.dat", "v");
        dir_.makeDirectory("SiriTTS/Voices/child");
        dir_.writeFile("SiriTTS/.DS_Store", "x");
        dir_.writeFile("SiriTTS/locked.dat", "x");
        ::mkfifo((dir_ / "SiriTTS/pipe").c_str(), 0644);
        ::symlink((dir_ / "SiriTTS/Voices").c_str(), (dir_ / "SiriTTS/voice-link").c_str());
        ::symlink((dir_ / "SiriTTS").c_str(), (dir_ / "root-link").c_str());
        // The overlay ignores its first two arguments and reports UF_IMMUTABLE for locked.dat
        // alone.
        FileFlags::setOverlay([this](std::uint64_t, std::uint64_t, const std::string& path) {
            return path == dir_ / "SiriTTS/locked.dat" ? MacFileFlag::UF_IMMUTABLE : 0u;
        });
    }
    // Clearing the overlay keeps the fake flag from reaching later tests.
    ~SpeechCacheFixture() override { FileFlags::setOverlay(nullptr); }

    testing::TempDir dir_;
};

TEST_F(SpeechCacheFixture, OnlyPlainDirectChildrenWithoutLinksOrFlags) {
    const std::string root = dir_ / "SiriTTS";
    // Only direct children that are plain files or folders pass; "Voices/../voice.dat" passes
    // because it names a direct child. The dot file, the flagged file, the fifo, the link, a
    // missing name, the root itself and a relative path are refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {root + "/voice.dat", true},
        {root + "/Voices", true},
        {root + "/Voices/../voice.dat", true},
        {root + "/Voices/child", false},
        {root + "/.DS_Store", false},
        {root + "/locked.dat", false},
        {root + "/pipe", false},
        {root + "/voice-link", false},
        {root + "/absent", false},
        {root, false},
        {"SiriTTS/voice.dat", false},
    };
    for (const auto& [entry, permitted] : cases) {
        EXPECT_EQ(SiriTTSCacheCleanupPolicy::permitsRemoval(entry, root), permitted) << entry;
    }
    // A root reached through a link is refused even though the file behind it would pass.
    EXPECT_FALSE(SiriTTSCacheCleanupPolicy::permitsRemoval(dir_ / "root-link/voice.dat", dir_ / "root-link"));
}

TEST_F(SpeechCacheFixture, RootMustBeWritableForTheProcess) {
    if (!testing::canDropPrivileges()) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    dir_.makeDirectory("Open");
    dir_.writeFile("Open/voice.dat", "v");
    ::chmod((dir_ / "Open").c_str(), 0777);
    const std::string closed = dir_ / "SiriTTS";
    const std::string open = dir_ / "Open";
    // Each permitted call adds its own bit, 1 for the closed root and 2 for the open one, so one
    // sum shows both answers from the unprivileged process.
    const int result = testing::runWithoutPrivileges([&] {
        return (SiriTTSCacheCleanupPolicy::permitsRemoval(closed + "/voice.dat", closed) ? 1 : 0) +
               (SiriTTSCacheCleanupPolicy::permitsRemoval(open + "/voice.dat", open) ? 2 : 0);
    });
    EXPECT_EQ(result, 2) << "only the world-writable root permits removal for an unprivileged user";
}

TEST(SpeechCacheRoot, FollowsTheMacRoot) {
    testing::TempDir mac;
    testing::ScopedMacRoot root(mac.path());
    EXPECT_EQ(SiriTTSCacheCleanupPolicy::root(), mac / "Library/Caches/SiriTTS");
}

// The five candidates are fixed paths under the home's Library/Caches, given whether or not they
// exist; a home of "/" or a relative home gives none.
TEST(BrowserCaches, FiveCandidatesWhetherOrNotTheyExist) {
    const auto candidates = BrowserCacheCleanupPolicy::candidates("/Users/me");
    const std::vector<BrowserCacheCleanupPolicy::Candidate> expected = {
        {"Safari", "/Users/me/Library/Caches/com.apple.Safari"},
        {"Chrome", "/Users/me/Library/Caches/Google/Chrome"},
        {"Edge", "/Users/me/Library/Caches/Microsoft Edge"},
        {"Firefox", "/Users/me/Library/Caches/Firefox/Profiles"},
        {"Zen", "/Users/me/Library/Caches/zen/Profiles"},
    };
    EXPECT_EQ(candidates, expected);
    EXPECT_TRUE(BrowserCacheCleanupPolicy::candidates("/").empty());
    EXPECT_TRUE(BrowserCacheCleanupPolicy::candidates("me").empty());
}

}  // namespace cleanupCacheLocationsTests
}  // namespace
}  // namespace corvane
