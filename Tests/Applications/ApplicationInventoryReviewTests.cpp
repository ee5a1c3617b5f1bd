// The applications review: which applications the user scope keeps (inside a Mac root that
// itself lies under /tmp), family keys, and footprints that count no path twice.
#include <gtest/gtest.h>

#include <limits>

#include "Corvane/Applications/ApplicationInventoryReview.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Review = ApplicationInventoryReview;
using Storage = ApplicationItem::Storage;

// Builds a bare application with the name "App" and no storage, so its footprint falls back to
// `size` (see the relative-path case below).
ApplicationItem item(std::string path, std::optional<std::string> identifier = std::nullopt, std::int64_t size = 0) {
    ApplicationItem application;
    application.path = std::move(path);
    application.name = "App";
    application.bundleIdentifier = std::move(identifier);
    application.size = size;
    return application;
}

// Builds an application with measured storage: the bundle's own bytes plus any outside components,
// each with an association and an optional size.
ApplicationItem measured(std::string path, std::optional<std::int64_t> bundleBytes,
                         std::vector<Storage::Component> components = {}) {
    ApplicationItem application = item(std::move(path));
    Storage storage;
    storage.bundleBytes = bundleBytes;
    storage.components = std::move(components);
    application.storage = storage;
    return application;
}

// Each Mac path is mapped under the temporary Mac root. The user scope must keep or drop it as
// `kept` says, while all-detected keeps every one. The same path can differ by identifier alone.
// Identifier prefixes are compared with case: the lower-case spelling of the web-app identifier is
// dropped and the capitalised one kept. Dotted folder names are not all treated alike: ".suite"
// excludes what lies inside it, ".localized" does not.
TEST(InventoryReviewScope, UserScopeKeepsOnlyTheUsersOwnApplications) {
    testing::TempDir dir("corvane-review");  // the Mac root itself lies under the host's /tmp
    const MacRoot root(dir.path(), "me");
    const std::string home = root.home();
    struct Case {
        std::string macPath;
        std::optional<std::string> identifier;
        bool kept;
    };
    const Case cases[] = {
        {"/Applications/Safari.app", "com.apple.Safari", true},
        {"/Applications/Utilities/Terminal.app", std::nullopt, true},
        {"/Users/me/Applications/Tool.app", std::nullopt, true},
        {"/System/Applications/Calculator.app", std::nullopt, false},
        {"/System/Library/CoreServices/Finder.app", std::nullopt, true},
        {"/Users/me/Library/Application Support/Thing/Thing.app", std::nullopt, false},
        {"/Applications/Tool.app/Contents/Helpers/Helper.app", std::nullopt, false},
        {"/Volumes/Disk/App.app", std::nullopt, false},
        {"/tmp/App.app", std::nullopt, false},
        {"/private/var/App.app", std::nullopt, false},
        {"/Applications/Windows 11.PVM/App.app", std::nullopt, false},
        {"/Applications/Machine.vmwarevm/App.app", std::nullopt, false},
        {"/Backups.BackupDB/Mac/Applications/App.app", std::nullopt, false},
        {"/Applications/Folder.suite/App.app", std::nullopt, false},
        {"/Applications/Folder.2024b/App.app", std::nullopt, true},
        {"/Applications/Folder.localized/App.app", std::nullopt, true},
        {"/opt/homebrew-cask/Caskroom/x/X.app", std::nullopt, true},
        {"/opt/x/X.app", std::nullopt, false},
        {"/Library/Application Support/Setapp/LaunchAgents/Setapp.app", "com.setapp.launcher", true},
        {"/Library/Application Support/Setapp/LaunchAgents/Setapp.app", "com.setapp.teaser.x", false},
        {"/Library/Other.app", std::nullopt, false},
        {"/Users/me/Applications/Docs.app", "com.google.Chrome.app.abcdef", false},
        {"/Users/me/Applications/Docs.app", "com.Google.Chrome.app.abcdef", true},
        {"/Applications/Bridge.app", "com.parallels.winapp.notepad", false},
    };
    for (const auto& c : cases) {
        const auto families =
            Review::scope(Review::Scope::userApplications, {item(root.path(c.macPath), c.identifier)}, home, root);
        // The streamed path and identifier show which case failed.
        EXPECT_EQ(families.size(), c.kept ? 1u : 0u) << c.macPath << " " << c.identifier.value_or("");
        const auto all = Review::scope(Review::Scope::allDetected, {item(root.path(c.macPath), c.identifier)}, home, root);
        EXPECT_EQ(all.size(), 1u) << c.macPath;
    }
    // Relative paths and paths outside the Mac never pass the location test; all-detected keeps them.
    for (const std::string path : {"Applications/Relative.app", "/elsewhere/Applications/Outside.app"}) {
        // A relative path, or an absolute path that is not under the Mac root, never counts as an
        // application location.
        EXPECT_TRUE(Review::scope(Review::Scope::userApplications, {item(path)}, home, root).empty()) << path;
        EXPECT_EQ(Review::scope(Review::Scope::allDetected, {item(path)}, home, root).size(), 1u) << path;
    }
}

// The user name "ab+c" holds a regular-expression operator. The location pattern must escape it so
// that only the user's own home library is excluded, and a look-alike home is kept.
TEST(InventoryReviewScope, TheHomeLibraryIsMatchedLiterally) {
    testing::TempDir dir("corvane-review");
    const MacRoot root(dir.path(), "ab+c");
    // Read as a pattern, "ab+c" would also match "abbc".
    const std::string lookalike = root.path("/Users/abbc/Library/Tools/Z.app");
    const std::string own = root.path("/Users/ab+c/Library/Tools/Z.app");
    const auto families = Review::scope(Review::Scope::userApplications, {item(lookalike), item(own)}, root.home(), root);
    ASSERT_EQ(families.size(), 1u);
    EXPECT_EQ(families.front().installations.front().path, lookalike);
    // The pattern opens with the escaped home library as its first alternative.
    EXPECT_NE(Review::locationPattern("/Users/ab+c").find(R"(^(/Users/ab\+c/Library)|)"), std::string::npos);
}

// Families are keyed by bundle identifier. An empty identifier counts as none, so "Empty" falls
// back to a path key and has no `bundleIdentifier`. Within a family, installations are ordered by
// path (A before B) and sizes are summed: 1 + 3 = 4. Duplicate names collapse into one. The family
// order here follows ascending id ("bundle:" before "path:").
TEST(InventoryReviewFamilies, GroupedByIdentifierElseByPath) {
    const MacRoot host;
    const auto families = Review::scope(Review::Scope::allDetected,
                                        {item("/Applications/B.app", "com.example.App", 1),
                                         item("/Applications/Empty.app", "", 2),
                                         item("/Applications/A.app", "com.example.App", 3),
                                         item("/Applications/None.app", std::nullopt, 4)},
                                        "/Users/me", host);
    ASSERT_EQ(families.size(), 3u);
    EXPECT_EQ(families[0].id, "bundle:com.example.App");
    EXPECT_EQ(families[0].bundleIdentifier, "com.example.App");
    ASSERT_EQ(families[0].installations.size(), 2u);
    EXPECT_EQ(families[0].installations[0].path, "/Applications/A.app");
    EXPECT_EQ(families[0].footprint.knownBytes, 4);
    EXPECT_EQ(families[0].names(), std::vector<std::string>{"App"});
    EXPECT_EQ(families[1].id, "path:/Applications/Empty.app");
    EXPECT_FALSE(families[1].bundleIdentifier);
    EXPECT_EQ(families[2].id, "path:/Applications/None.app");
}

// The snapshot orders families by known bytes, largest first, and breaks ties by id: c (7 GB),
// then a and b (5 GB each) as a before b. The total is 5 + 7 + 5 = 17 GB over three installations.
TEST(InventoryReviewFamilies, SnapshotLargestFirstThenById) {
    constexpr std::int64_t gb = 1'000'000'000;
    const auto snapshot = Review::snapshot(Review::Scope::allDetected,
                                           {item("/Applications/B.app", "b", 5 * gb), item("/Applications/C.app", "c", 7 * gb),
                                            item("/Applications/A.app", "a", 5 * gb)},
                                           "/Users/me", MacRoot());
    ASSERT_EQ(snapshot.families.size(), 3u);
    EXPECT_EQ(snapshot.families[0].id, "bundle:c");
    EXPECT_EQ(snapshot.families[1].id, "bundle:a");
    EXPECT_EQ(snapshot.families[2].id, "bundle:b");
    EXPECT_EQ(snapshot.footprint.knownBytes, 17 * gb);
    EXPECT_EQ(snapshot.installationCount, 3);
    // With no applications, the snapshot equals the named empty value.
    EXPECT_EQ(Review::snapshot(Review::Scope::allDetected, {}, "/Users/me", MacRoot()), Review::Snapshot::empty());
}

// Footprint rules, one case each. The same bundle spelled with "./" counts once at 100 and is
// flagged as conflicting and partial. A component inside its bundle adds nothing. A confirmed
// component without a size is an unknown path. Shared data is never added, but an unknown shared
// size still makes the footprint partial. max plus 2 stays at max with the overflow flag set. A
// bundle at "/" covers everything below it, so the total is 7.
TEST(InventoryReviewFootprint, CountsEachPathOnceAndRecordsEveryDoubt) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    using Association = Storage::Association;
    struct Expected {
        std::int64_t knownBytes;
        bool isPartial;
        int unknownPathCount;
        int partialPathCount;
        bool conflicting;
        bool overflow;
    };
    struct Case {
        std::string name;
        std::vector<ApplicationItem> applications;
        Expected expected;
    };
    // `bundleIsPartial` becomes a partial path count of 1 while its 50 bytes still count.
    ApplicationItem partlyRead = measured("/Applications/P.app", 50);
    partlyRead.storage->bundleIsPartial = true;
    // An overflow flag already set on an input carries through to the total.
    ApplicationItem capped = measured("/Applications/O.app", 1);
    capped.storage->arithmeticOverflow = true;
    const Case cases[] = {
        {"same bundle spelled twice, two sizes",
         {measured("/Applications/A.app", 100), measured("/Applications/./A.app", 120)},
         {100, true, 0, 0, true, false}},
        {"component inside its bundle",
         {measured("/Applications/A.app", 100, {{"/Applications/A.app/Contents/Data", Association::confirmed, 10, false}})},
         {100, false, 0, 0, false, false}},
        {"confirmed data without size",
         {measured("/Applications/A.app", 100, {{"/Users/me/Library/Caches/a", Association::confirmed, std::nullopt, false}})},
         {100, true, 1, 0, false, false}},
        {"shared data is never counted, but its doubt is",
         {measured("/Applications/A.app", 100, {{"/Users/me/Library/Caches/s", Association::shared, std::nullopt, false},
                                                {"/Users/me/Library/Caches/t", Association::shared, 5, false}})},
         {100, true, 0, 0, false, false}},
        {"partly read bundle", {partlyRead}, {50, true, 0, 1, false, false}},
        {"overflowing sizes", {measured("/A.app", max), measured("/B.app", 2)}, {max, true, 0, 0, false, true}},
        {"an input that overflowed", {capped}, {1, true, 0, 0, false, true}},
        {"relative path without storage", {item("Relative.app", std::nullopt, 9)}, {0, true, 0, 0, false, false}},
        {"a root measured counts once for everything below",
         {measured("/", 7), measured("/Applications/A.app", 100)},
         {7, false, 0, 0, false, false}},
    };
    for (const auto& c : cases) {
        const auto footprint = Review::footprint(c.applications);
        EXPECT_EQ(footprint.knownBytes, c.expected.knownBytes) << c.name;
        EXPECT_EQ(footprint.isPartial, c.expected.isPartial) << c.name;
        EXPECT_EQ(footprint.unknownPathCount, c.expected.unknownPathCount) << c.name;
        EXPECT_EQ(footprint.partialPathCount, c.expected.partialPathCount) << c.name;
        EXPECT_EQ(footprint.hasConflictingMeasurements, c.expected.conflicting) << c.name;
        EXPECT_EQ(footprint.arithmeticOverflow, c.expected.overflow) << c.name;
    }
    // An empty list gives the default footprint.
    EXPECT_EQ(Review::footprint(std::vector<ApplicationItem>{}), Review::Footprint{});
}

}  // namespace
}  // namespace corvane
