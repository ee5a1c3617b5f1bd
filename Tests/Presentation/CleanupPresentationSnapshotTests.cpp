/*
 * Checks how CleanupPresentationSnapshot turns a flat list of CleanupItem rows into the views a
 * cleanup screen reads: the total, one collection per area and per routine filter, system logs
 * split by removability, cache groups and language groups. Each test builds rows with the fixture
 * helpers, passes them to the snapshot or to the static grouping functions, and compares paths,
 * ids, byte totals and measurement summaries. The fixture sets Italian as the preferred language
 * before every test and clears it afterwards, so titles and collation-dependent orders come out
 * the same on any machine. Further tests check that rows are shared by copies and outlive their
 * source, that snapshots compare by value, and that filter names round-trip through strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <ranges>

#include "Corvane/Scanner/CleanupPresentationSnapshot.h"
#include "Corvane/Shared/L10n.h"
#include "Presentation/PresentationFixtures.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cleanupPresentationSnapshotTests {

using testing::applicationRow;
using testing::ids;
using testing::languageRow;
using testing::paths;
using testing::readOnly;
using testing::row;
using testing::withState;
using Strings = std::vector<std::string>;

// kMax - 1 plus 10 goes past this value, so the expected total of exactly kMax shows the sum
// clamps instead of wrapping.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

class CleanupPresentationTest : public ::testing::Test {
protected:
    // Titles such as "francese" and the order of names depend on the preferred language, so each
    // test starts from Italian.
    void SetUp() override { L10n::setPreferredLanguagesOverride({"it"}); }
    // Clearing the override keeps the Italian setting from leaking into tests of the other file in
    // the same program.
    void TearDown() override { L10n::clearPreferredLanguagesOverride(); }

    // Every build gets a fresh random revision; tests that compare whole snapshots construct them
    // directly with a shared UUID instead.
    static CleanupPresentationSnapshot build(std::vector<CleanupItem> rows) {
        return CleanupPresentationSnapshot(std::move(rows), UUID::random());
    }
};

// Tests index rows with [] and compare the address of items[0], which needs random access; the
// build fails if the row list stops providing it.
static_assert(std::ranges::random_access_range<CleanupRowList>);

// The shared empty snapshot has an entry for each area and each filter, all empty collections, and
// equals both a default-constructed snapshot and one built from no rows with a default UUID.
TEST_F(CleanupPresentationTest, SnapshotOfNoRows) {
    const auto& empty = CleanupPresentationSnapshot::empty();
    EXPECT_EQ(empty.revision.string(), "00000000-0000-0000-0000-000000000000");
    EXPECT_TRUE(empty.total.items.empty());
    EXPECT_EQ(empty.areas.size(), 4u);
    EXPECT_EQ(empty.routineFilters.size(), 9u);
    for (const auto& [area, collection] : empty.areas) EXPECT_EQ(collection, CleanupCollectionSnapshot::empty());
    for (const auto& [filter, collection] : empty.routineFilters) EXPECT_EQ(collection, CleanupCollectionSnapshot::empty());
    EXPECT_TRUE(empty.languageGroups.empty());
    EXPECT_TRUE(empty.cacheGroups.empty());
    EXPECT_FALSE(empty.hasUnmeasuredProtectedCache);
    // An empty collection measures zero bytes and counts as completely measured, not as
    // unavailable.
    EXPECT_EQ(CleanupCollectionSnapshot::empty().measurement,
              CleanupMeasurementSummary(0, DiskMeasurementState::complete));
    EXPECT_EQ(CleanupPresentationSnapshot(), empty);
    EXPECT_EQ(CleanupPresentationSnapshot(std::vector<CleanupItem>{}, UUID{}), empty);

    // Readers of a map without the entry get the empty collection.
    auto partial = build({row("/c/a", 5)});
    // Erasing entries produces maps that lack a key; the accessors must then return the shared
    // empty collection by reference, which is why addresses are compared rather than values.
    partial.areas.erase(CleanupArea::routine);
    partial.routineFilters.erase(RoutineCleanupFilter::all);
    EXPECT_EQ(&partial.area(CleanupArea::routine), &CleanupCollectionSnapshot::empty());
    EXPECT_EQ(&partial.routineFilter(RoutineCleanupFilter::all), &CleanupCollectionSnapshot::empty());
    // Entries still present are unaffected; row() without a category lands under userCaches.
    EXPECT_EQ(paths(partial.routineFilter(RoutineCleanupFilter::userCaches).items), Strings{"/c/a"});
}

// For every category, checks the area mapping, the routine filter predicate, and that the snapshot
// lists the row in exactly the matching area and filters.
TEST_F(CleanupPresentationTest, EveryCategoryHasItsAreaAndFilter) {
    struct Case {
        CleanupCategory category;
        CleanupArea area;
        std::optional<RoutineCleanupFilter> filter;  // besides `all`
    };
    const std::vector<Case> cases = {
        {CleanupCategory::caches, CleanupArea::routine, RoutineCleanupFilter::userCaches},
        {CleanupCategory::systemCaches, CleanupArea::routine, RoutineCleanupFilter::systemCaches},
        {CleanupCategory::logs, CleanupArea::routine, RoutineCleanupFilter::userLogs},
        {CleanupCategory::systemLogs, CleanupArea::routine, RoutineCleanupFilter::systemLogs},
        {CleanupCategory::languageFiles, CleanupArea::routine, RoutineCleanupFilter::languageFiles},
        {CleanupCategory::trash, CleanupArea::routine, RoutineCleanupFilter::trash},
        {CleanupCategory::installers, CleanupArea::installers, std::nullopt},
        {CleanupCategory::developer, CleanupArea::developer, std::nullopt},
        {CleanupCategory::aiClutter, CleanupArea::routine, RoutineCleanupFilter::aiClutter},
        {CleanupCategory::universalBinaries, CleanupArea::applications, std::nullopt},
        {CleanupCategory::diagnostics, CleanupArea::routine, RoutineCleanupFilter::diagnostics},
    };
    // Ties the table to kAllCleanupCategories, so a category added later fails here until it gets
    // a case.
    ASSERT_EQ(cases.size(), kAllCleanupCategories.size());

    std::vector<CleanupItem> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Distinct sizes from 100 down to 90 mean no two rows tie, so collation never decides the
        // order in this test.
        rows.push_back(row("/rows/" + std::string(toString(cases[i].category)), 100 - static_cast<int>(i),
                           cases[i].category));
    }
    const auto snapshot = build(rows);
    for (const Case& c : cases) {
        const std::string path = "/rows/" + std::string(toString(c.category));
        SCOPED_TRACE(path);
        EXPECT_EQ(cleanupArea(c.category), c.area);
        for (const CleanupArea area : kAllCleanupAreas) {
            const auto listed = paths(snapshot.area(area).items);
            // Counting instead of searching also catches a row listed twice.
            EXPECT_EQ(std::count(listed.begin(), listed.end(), path), area == c.area ? 1 : 0) << toString(area);
        }
        for (const RoutineCleanupFilter filter : kAllRoutineCleanupFilters) {
            // A row passes a filter only if it belongs to the routine area and the filter is all
            // or its own; the expected value is derived here and checked against
            // routineFilterAdmits and against the snapshot's lists.
            const bool admitted = c.area == CleanupArea::routine && (filter == RoutineCleanupFilter::all || filter == c.filter);
            EXPECT_EQ(routineFilterAdmits(filter, c.category), admitted) << toString(filter);
            const auto listed = paths(snapshot.routineFilter(filter).items);
            EXPECT_EQ(std::count(listed.begin(), listed.end(), path), admitted ? 1 : 0) << toString(filter);
        }
    }
    EXPECT_EQ(paths(snapshot.total.items), paths(rows)) << "the total keeps the given order";
    // routineFilterItems filters a row list without building a snapshot; of all the rows only the
    // logs row passes userLogs.
    EXPECT_EQ(paths(routineFilterItems(RoutineCleanupFilter::userLogs, rows)), Strings{"/rows/logs"});
}

// Area lists sort by size descending, then by the last path component under case-insensitive
// collation, and full ties keep their input order; the trailing slash in "/third/x/" still gives
// the name x, so all three rows of that case tie.
TEST_F(CleanupPresentationTest, AreaRowsLargerFirstThenNameInCollationOrder) {
    struct Case {
        const char* name;
        std::vector<CleanupItem> rows;
        Strings expected;
    };
    const std::vector<Case> cases = {
        {"larger first, negative sizes last",
         {row("/a/small", 1), row("/a/none", -5), row("/a/big", 900), row("/a/zero", 0)},
         {"/a/big", "/a/small", "/a/zero", "/a/none"}},
        {"letter case is ignored; names equal but for case keep their order",
         {row("/x/beta", 7), row("/y/alpha", 7), row("/w/Gamma", 7), row("/z/Alpha", 7)},
         {"/y/alpha", "/z/Alpha", "/x/beta", "/w/Gamma"}},
        {"accents sort with their letter, not after z",
         {row("/a/zeta", 3), row("/b/éclair", 3), row("/c/eclair", 3)},
         {"/c/eclair", "/b/éclair", "/a/zeta"}},
        {"equal sizes and names keep the given order",
         {row("/second/x", 4), row("/first/X", 4), row("/third/x/", 4)},
         {"/second/x", "/first/X", "/third/x/"}},
        {"the last component decides, not the folder",
         {row("/a/zzz/b", 2), row("/b/aaa/a", 2)},
         {"/b/aaa/a", "/a/zzz/b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = build(c.rows);
        EXPECT_EQ(paths(snapshot.area(CleanupArea::routine).items), c.expected);
        // The all filter shows the routine area in the same order.
        EXPECT_EQ(paths(snapshot.routineFilter(RoutineCleanupFilter::all).items), c.expected);
    }
}

// The all filter orders the routine rows as one list: 90, then 50, then a before b at 10.
// userCaches keeps that order without the logs row, and the developer row stays out of both.
TEST_F(CleanupPresentationTest, FiltersKeepTheRoutineOrder) {
    const auto snapshot = build({row("/c/b", 10), row("/l/x", 50, CleanupCategory::logs), row("/c/a", 10),
                                 row("/c/c", 90), row("/d/d", 999, CleanupCategory::developer)});
    EXPECT_EQ(paths(snapshot.routineFilter(RoutineCleanupFilter::all).items), (Strings{"/c/c", "/l/x", "/c/a", "/c/b"}));
    EXPECT_EQ(paths(snapshot.routineFilter(RoutineCleanupFilter::userCaches).items), (Strings{"/c/c", "/c/a", "/c/b"}));
    EXPECT_EQ(paths(snapshot.area(CleanupArea::developer).items), Strings{"/d/d"});
}

// Checks a collection's byte total against negative sizes, overflow, and partial or unavailable
// measurements; unavailable and universal-binary rows still add their size, as in 10 + 7 = 17 and
// 4 + 6 = 10.
TEST_F(CleanupPresentationTest, CollectionTotalsAndMeasurement) {
    struct Case {
        const char* name;
        std::vector<CleanupItem> rows;
        std::int64_t totalBytes;
    };
    const std::vector<Case> cases = {
        {"negative sizes count nothing", {row("/a", 10), row("/b", -4), row("/c", 5)}, 15},
        {"the sum saturates", {row("/a", kMax - 1), row("/b", 10)}, kMax},
        {"unavailable rows count in the total but not in the known bytes",
         {row("/a", 10), withState(row("/b", 7), DiskMeasurementState::unavailable)}, 17},
        {"partial rows", {withState(row("/a", 3), DiskMeasurementState::partial)}, 3},
        {"universal binaries count in the total only",
         {row("/a", 4), withState(row("/u", 6, CleanupCategory::universalBinaries), DiskMeasurementState::partial)}, 10},
        {"nothing known", {withState(row("/a", 0), DiskMeasurementState::unavailable)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A collection can be built straight from rows, and the snapshot's total must equal one
        // built that way.
        const CleanupCollectionSnapshot collection(c.rows);
        EXPECT_EQ(collection.totalBytes, c.totalBytes);
        // The summary is compared with one built from the same rows and a false second argument,
        // so this test pins the byte totals and leaves the summary rules to
        // CleanupMeasurementSummary.
        EXPECT_EQ(collection.measurement, CleanupMeasurementSummary(c.rows, false));
        EXPECT_EQ(build(c.rows).total, collection) << "the snapshot's total is the same collection";
    }
}

// Only systemLogs rows are split: removable ones go to removableSystemLogs, larger first (7 before
// 5, total 12), read-only ones go to readOnlySystemLogs, and the read-only user logs row appears
// in neither.
TEST_F(CleanupPresentationTest, SystemLogsSplitByRemovability) {
    const auto snapshot = build({row("/l/a", 5, CleanupCategory::systemLogs),
                                 readOnly(row("/l/b", 9, CleanupCategory::systemLogs)),
                                 row("/l/c", 7, CleanupCategory::systemLogs), readOnly(row("/u/d", 8, CleanupCategory::logs))});
    EXPECT_EQ(paths(snapshot.removableSystemLogs.items), (Strings{"/l/c", "/l/a"}));
    EXPECT_EQ(snapshot.removableSystemLogs.totalBytes, 12);
    EXPECT_EQ(paths(snapshot.readOnlySystemLogs.items), Strings{"/l/b"});
}

// The flag turns on when a row sits exactly at one of the protected cache paths and is partial or
// unavailable, whatever its category; a child of such a path does not count.
TEST_F(CleanupPresentationTest, UnmeasuredProtectedCache) {
    const std::string symbolication = "/System/Library/Caches/com.apple.coresymbolicationd";
    const std::string icons = "/Library/Caches/com.apple.iconservices.store";
    struct Case {
        const char* name;
        std::vector<CleanupItem> rows;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"partly measured", {withState(row(symbolication, 10, CleanupCategory::systemCaches), DiskMeasurementState::partial)}, true},
        {"not measured", {withState(row(icons, 0, CleanupCategory::systemCaches), DiskMeasurementState::unavailable)}, true},
        {"completely measured", {row(icons, 10, CleanupCategory::systemCaches)}, false},
        {"another path", {withState(row(icons + "/x", 1, CleanupCategory::systemCaches), DiskMeasurementState::partial)}, false},
        {"any category counts", {withState(row(icons, 1, CleanupCategory::developer), DiskMeasurementState::partial)}, true},
        {"no rows", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(build(c.rows).hasUnmeasuredProtectedCache, c.expected) << c.name;

    // Inside a Mac root the rows carry the mapped paths.
    testing::TempDir mac;
    // With a Mac root set, the flag matches the path mapped under the root, and the bare system
    // path no longer matches.
    testing::ScopedMacRoot root(mac.path());
    EXPECT_TRUE(build({withState(row(mac / "Library/Caches/com.apple.iconservices.store", 1, CleanupCategory::systemCaches),
                                 DiskMeasurementState::partial)})
                    .hasUnmeasuredProtectedCache);
    EXPECT_FALSE(build({withState(row(icons, 1, CleanupCategory::systemCaches), DiskMeasurementState::partial)})
                     .hasUnmeasuredProtectedCache);
}

// Caches group by owning application under an "app:" key or, without one, by the row itself under
// a "cache:" key; the logs row is not a cache and forms no group.
TEST_F(CleanupPresentationTest, CacheGroupsByApplicationOrCache) {
    const std::vector<CleanupItem> rows = {
        applicationRow("/c/app.a/two", 30, "Alfa", "/Applications/Alfa.app"),
        row("/c/loose", 45),
        readOnly(applicationRow("/c/app.a/one", 30, "Alfa", "/Applications/Alfa.app")),
        applicationRow("/c/app.a/big", 40, "Alfa", "/Applications/Alfa.app"),
        applicationRow("/c/app.b/x", 5, "Beta", "/Applications/Beta.app"),
        row("/l/not-a-cache", 500, CleanupCategory::logs),
    };
    const auto snapshot = build(rows);
    const auto& groups = snapshot.cacheGroups;
    // Groups come largest first: Alfa with 40 + 30 + 30 = 100 bytes, loose with 45, Beta with 5.
    EXPECT_EQ(ids(groups), (Strings{"app:/Applications/Alfa.app", "cache:/c/loose", "app:/Applications/Beta.app"}));
    // Guards the indexing below, so a wrong count stops the test instead of reading past the end.
    ASSERT_EQ(groups.size(), 3u);

    const auto& alfa = groups[0];
    EXPECT_EQ(alfa.name, "Alfa");
    EXPECT_EQ(alfa.applicationPath, "/Applications/Alfa.app");
    EXPECT_EQ(paths(alfa.items), (Strings{"/c/app.a/big", "/c/app.a/one", "/c/app.a/two"})) << "larger first, then path";
    EXPECT_EQ(alfa.measurement, CleanupMeasurementSummary(100, DiskMeasurementState::complete));
    // The read-only row counts toward the measurement and the item list but not toward the
    // removable ids.
    EXPECT_EQ(ids(alfa.removableIDs), (Strings{"/c/app.a/big", "/c/app.a/two"}));
    EXPECT_TRUE(alfa.removableIDs.contains("/c/app.a/two"));
    EXPECT_FALSE(alfa.removableIDs.contains("/c/app.a/one"));

    const auto& loose = groups[1];
    EXPECT_EQ(loose.name, "loose") << "a cache without an application is named after its folder";
    EXPECT_EQ(loose.applicationPath, std::nullopt);
    EXPECT_EQ(paths(loose.items), Strings{"/c/loose"});

    EXPECT_EQ(CleanupCacheGroup::groups(routineFilterItems(RoutineCleanupFilter::userCaches, rows)), groups)
        << "the static grouping gives the snapshot's groups";
}

// Zero's row is unavailable, so its 99 bytes count as no known bytes and its group comes after
// every 10-byte group despite the larger size.
TEST_F(CleanupPresentationTest, CacheGroupTiesByNameThenID) {
    // Equal known bytes: names in collation order (not byte order), equal names by id.
    std::vector<CleanupItem> rows = {
        applicationRow("/c/1", 10, "beta", "/Applications/b1.app"),
        applicationRow("/c/2", 10, "Alpha", "/Applications/a.app"),
        applicationRow("/c/3", 10, "Same", "/Applications/z.app"),
        applicationRow("/c/4", 10, "Same", "/Applications/m.app"),
        applicationRow("/c/5", 10, "Éta", "/Applications/e.app"),
        withState(applicationRow("/c/6", 99, "Zero", "/Applications/zero.app"), DiskMeasurementState::unavailable),
    };
    const Strings expected = {"app:/Applications/a.app", "app:/Applications/b1.app", "app:/Applications/e.app",
                              "app:/Applications/m.app", "app:/Applications/z.app", "app:/Applications/zero.app"};
    // Sorting by path first lets next_permutation walk all 720 orders of the six rows, showing
    // that the grouping does not depend on input order.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    do {
        EXPECT_EQ(ids(CleanupCacheGroup::groups(rows)), expected);
    } while (std::next_permutation(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.path < b.path; }));
}

// A group with no rows has nothing to be named after, so it takes its key, with no application, no
// removable ids and a complete measurement of zero.
TEST_F(CleanupPresentationTest, CacheGroupOfNoRowsIsNamedAfterItsKey) {
    const CleanupCacheGroup group("cache:/x/y", CleanupRowList{});
    EXPECT_EQ(group.name, "cache:/x/y");
    EXPECT_EQ(group.applicationPath, std::nullopt);
    EXPECT_TRUE(group.items.empty());
    EXPECT_TRUE(group.removableIDs.empty());
    EXPECT_EQ(group.measurement, CleanupMeasurementSummary(0, DiskMeasurementState::complete));
}

// The cases show the rule: split on '-' or '_', the last non-empty part must equal feminine,
// masculine or neuter, ignoring case; a shorter or longer word does not count.
TEST_F(CleanupPresentationTest, GrammaticalGenderVariants) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"de-feminine", true},  {"it_MASCULINE", true}, {"fr-Neuter", true}, {"feminine", true},
        {"de-feminine-", true}, {"de_x-neuter", true},  {"femininex", false}, {"de-fem", false},
        {"neuter-de", false},   {"", false},            {"--", false},        {"de", false},
    };
    for (const auto& [identifier, variant] : cases) {
        EXPECT_EQ(CleanupLanguageGroup::isGrammaticalGenderVariant(identifier), variant) << identifier;
    }
}

// Language rows group by identifier: the gender variant de-feminine forms no group of its own yet
// stays in the languageFiles filter, and a row without an identifier goes to the und group.
TEST_F(CleanupPresentationTest, LanguageGroups) {
    const std::vector<CleanupItem> rows = {
        languageRow("/Applications/Zed.app/Contents/Resources/fr.lproj", 30, "fr", "Zed", "/Applications/Zed.app"),
        languageRow("/Applications/ant.app/Contents/Resources/fr.lproj", 30, "fr", "ant", "/Applications/ant.app"),
        languageRow("/Applications/Bee.app/Contents/Resources/fr.lproj", 30, "fr", "Bee", "/Applications/Bee.app"),
        languageRow("/Applications/Zed.app/Contents/Resources/de-feminine.lproj", 900, "de-feminine", "Zed",
                    "/Applications/Zed.app"),
        languageRow("/Applications/Zed.app/Contents/Resources/de.lproj", 95, "de", "Zed", "/Applications/Zed.app"),
        languageRow("/Library/Stray/xx.lproj", 95, std::nullopt),
        languageRow("/Applications/Zed.app/Contents/Resources/pt-BR.lproj", -50, "pt-BR", "Zed", "/Applications/Zed.app"),
        withState(languageRow("/Applications/Zed.app/Contents/Resources/es.lproj", 200, "es", "Zed",
                              "/Applications/Zed.app"),
                  DiskMeasurementState::unavailable),
    };
    const auto snapshot = build(rows);
    EXPECT_EQ(snapshot.routineFilter(RoutineCleanupFilter::languageFiles).items.size(), rows.size())
        << "gender variants stay in the filter";
    // Sums of the sizes: es 200 (measured or not), fr 90, de 95, und 95, pt-BR 0 (negative counts
    // nothing). Equal sums by title.
    EXPECT_EQ(ids(snapshot.languageGroups), (Strings{"es", "und", "de", "fr", "pt-BR"}));
    ASSERT_EQ(snapshot.languageGroups.size(), 5u);
    // es sorts by its 200 bytes, but its only row is unavailable, so its measurement shows 0 bytes
    // in the unavailable state.
    EXPECT_EQ(snapshot.languageGroups[0].measurement, CleanupMeasurementSummary(0, DiskMeasurementState::unavailable));
    // Titles are Italian because of the fixture's language override.
    EXPECT_EQ(snapshot.languageGroups[1].title, "lingua imprecisata");
    EXPECT_EQ(snapshot.languageGroups[2].title, "tedesco");
    EXPECT_EQ(snapshot.languageGroups[4].title, "portoghese (Brasile)");

    const auto& french = snapshot.languageGroups[3];
    EXPECT_EQ(french.title, "francese");
    EXPECT_EQ(paths(french.items), (Strings{"/Applications/ant.app/Contents/Resources/fr.lproj",
                                            "/Applications/Bee.app/Contents/Resources/fr.lproj",
                                            "/Applications/Zed.app/Contents/Resources/fr.lproj"}))
        << "rows by application name, letter case ignored";
    EXPECT_EQ(ids(french.applications),
              (Strings{"/Applications/ant.app", "/Applications/Bee.app", "/Applications/Zed.app"}));
    // 30 bytes from each of three applications.
    EXPECT_EQ(french.measurement, CleanupMeasurementSummary(90, DiskMeasurementState::complete));
    EXPECT_EQ(french.removableIDs.size(), 3u);
    // Grouping the filter's items directly gives the same groups as the snapshot.
    EXPECT_EQ(CleanupLanguageGroup::groups(snapshot.routineFilter(RoutineCleanupFilter::languageFiles).items),
              snapshot.languageGroups);
}

// languageTitle names an identifier in a given display language; '_' works like '-', and an
// identifier it cannot name, including an empty one, comes back unchanged.
TEST_F(CleanupPresentationTest, LanguageTitles) {
    struct Case {
        std::string identifier;
        std::string language;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"fr", "it", "francese"},     {"fr", "en", "French"}, {"pt_BR", "it", "portoghese (Brasile)"},
        {"zh-Hans", "en", "Chinese (Simplified)"}, {"xx", "it", "xx"}, {"English", "it", "English"},
        {"", "it", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupLanguageGroup::languageTitle(c.identifier, c.language), c.title) << c.identifier << " in " << c.language;
    }
    // A group's title follows the current preferred language, so switching to English here changes
    // the title; TearDown clears the override afterwards.
    L10n::setPreferredLanguagesOverride({"en"});
    EXPECT_EQ(CleanupLanguageGroup("es", CleanupRowList{}).title, "Spanish") << "a group is titled in the current language";
}

TEST_F(CleanupPresentationTest, LanguageApplicationGroups) {
    // One language, rows of two applications and a folder without one, in row order.
    auto note = [](CleanupItem item) { return readOnly(std::move(item), "Nota di prova"); };
    const std::vector<CleanupItem> rows = {
        languageRow("/A.app/Contents/Resources/it.lproj", 10, "it", "Beta", "/A.app"),
        note(languageRow("/B.app/Contents/Resources/it.lproj", 20, "it", "Alfa", "/B.app")),
        withState(languageRow("/A.app/Contents/Resources/Base/it.lproj", 10, "it", "Beta", "/A.app"),
                  DiskMeasurementState::partial),
        languageRow("/Other/it.lproj", 20, "it"),
    };
    const CleanupLanguageGroup group("it", CleanupRowList(rows));
    EXPECT_EQ(paths(group.items), paths(rows)) << "the group keeps the given order";
    // Equal bytes 20: names "Alfa" < "Beta" < "it.lproj".
    EXPECT_EQ(ids(group.applications), (Strings{"/B.app", "/A.app", "/Other/it.lproj"}));
    ASSERT_EQ(group.applications.size(), 3u);

    // Beta's two rows sum to 20 bytes, and because one of them is partial, the whole application
    // is partial.
    const auto& a = group.applications[1];
    EXPECT_EQ(a.name, "Beta");
    EXPECT_EQ(paths(a.items), (Strings{"/A.app/Contents/Resources/it.lproj", "/A.app/Contents/Resources/Base/it.lproj"}));
    EXPECT_EQ(paths(a.removableItems), paths(a.items));
    EXPECT_EQ(a.measurement, CleanupMeasurementSummary(20, DiskMeasurementState::partial));
    // The presentation item stands for the whole application in a list: the application path, the
    // summed bytes, removable because its rows are, the combined measurement state and the
    // application name.
    CleanupItem expected;
    expected.path = "/A.app";
    expected.size = 20;
    expected.category = CleanupCategory::languageFiles;
    expected.isRemovable = true;
    expected.measurementState = DiskMeasurementState::partial;
    expected.applicationName = "Beta";
    EXPECT_EQ(a.presentationItem, expected);

    // Alfa's only row is read-only, so nothing is removable.
    const auto& b = group.applications[0];
    EXPECT_TRUE(b.removableItems.empty());
    EXPECT_FALSE(b.presentationItem.isRemovable);
    EXPECT_EQ(b.presentationItem.removalNoteKey, "Nota di prova") << "with nothing removable the first note shows";

    // Its row carries no note, so none shows.
    const auto& other = group.applications[2];
    EXPECT_EQ(other.name, "it.lproj") << "a folder without an application is named after its path";
    EXPECT_EQ(other.presentationItem.removalNoteKey, std::nullopt);

    // An application group with no rows is named after the last component of its path, is not
    // removable, has no note and counts as completely measured.
    const CleanupLanguageApplicationGroup none("/Gone.app", CleanupRowList{});
    EXPECT_EQ(none.name, "Gone.app");
    EXPECT_FALSE(none.presentationItem.isRemovable);
    EXPECT_EQ(none.presentationItem.removalNoteKey, std::nullopt);
    EXPECT_EQ(none.presentationItem.measurementState, DiskMeasurementState::complete);
}

// The snapshot, its copies, and any lists or id sets taken from it all point into the caller's
// rows and keep them alive after the snapshot and the caller's pointer are gone.
TEST_F(CleanupPresentationTest, RowsAreSharedAndOutliveTheirSources) {
    auto rows = std::make_shared<std::vector<CleanupItem>>();
    rows->push_back(applicationRow("/c/one", 5, "App", "/Applications/App.app"));
    rows->push_back(applicationRow("/c/two", 9, "App", "/Applications/App.app"));
    // CleanupRowList::Store wraps the shared vector, so the snapshot takes the rows without
    // copying them.
    auto original = std::make_unique<CleanupPresentationSnapshot>(CleanupRowList::Store(rows), UUID::random());
    EXPECT_EQ(&original->total.items[0], rows->data()) << "the caller's rows are shared, not copied";

    const CleanupPresentationSnapshot copy = *original;
    EXPECT_EQ(copy, *original);
    // A copied snapshot points at the same row objects as the original.
    EXPECT_EQ(&copy.area(CleanupArea::routine).items[0], &original->area(CleanupArea::routine).items[0]);
    CleanupRowIDs removable = original->cacheGroups.at(0).removableIDs;
    CleanupRowList routine = original->area(CleanupArea::routine).items;

    // After these resets only the copy, routine and removable still hold the store, so the reads
    // below check that they keep it alive.
    original.reset();
    rows.reset();
    EXPECT_EQ(paths(copy.total.items), (Strings{"/c/one", "/c/two"}));
    // The routine area puts two (9 bytes) before one (5 bytes).
    EXPECT_EQ(paths(routine), (Strings{"/c/two", "/c/one"}));
    EXPECT_EQ(ids(removable), (Strings{"/c/one", "/c/two"}));
    EXPECT_TRUE(removable.contains("/c/two"));
}

// Equality compares row contents and revision, not the storage the rows live in.
TEST_F(CleanupPresentationTest, SnapshotsCompareByValue) {
    const std::vector<CleanupItem> rows = {row("/a", 1), languageRow("/l/fr.lproj", 2, "fr")};
    const UUID revision = UUID::random();
    EXPECT_EQ(CleanupPresentationSnapshot(rows, revision), CleanupPresentationSnapshot(rows, revision))
        << "separate stores, equal rows";
    auto changed = rows;
    // One changed field in one row is enough to make the snapshots differ.
    changed[1].isRemovable = false;
    EXPECT_NE(CleanupPresentationSnapshot(rows, revision), CleanupPresentationSnapshot(changed, revision));
    // The same rows under another revision also differ.
    EXPECT_NE(CleanupPresentationSnapshot(rows, revision), CleanupPresentationSnapshot(rows, UUID::random()));
}

// Filter names, in the order of kAllRoutineCleanupFilters, must round-trip through
// routineCleanupFilterFromString; parsing is case-sensitive and rejects an empty string.
TEST(RoutineCleanupFilterTest, RawValues) {
    const Strings expected = {"all", "userCaches", "systemCaches", "languageFiles", "systemLogs",
                              "userLogs", "aiClutter", "trash", "diagnostics"};
    Strings names;
    for (const RoutineCleanupFilter filter : kAllRoutineCleanupFilters) {
        names.emplace_back(toString(filter));
        EXPECT_EQ(routineCleanupFilterFromString(toString(filter)), filter);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(routineCleanupFilterFromString("All"), std::nullopt);
    EXPECT_EQ(routineCleanupFilterFromString(""), std::nullopt);
}

}  // namespace cleanupPresentationSnapshotTests
}  // namespace
}  // namespace corvane
