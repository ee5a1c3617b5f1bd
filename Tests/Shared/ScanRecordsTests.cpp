/*
 * Checks the value rules of the scan records: raw names that round-trip for the tool, residual and
 * maintenance kinds, a tool item's identity, how duplicate and similar-image groups pick a keeper
 * and what they offer for removal, and how application storage adds up its byte counts. Each test
 * builds plain records by hand, calls the accessor under test and compares it with the outcome
 * written beside it in a table of cases. SCOPED_TRACE gives each row's name, so a failure points
 * at the row that broke.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/AppResidualKind.h"
#include "Corvane/Shared/ApplicationItem.h"
#include "Corvane/Shared/DuplicateGroup.h"
#include "Corvane/Shared/MaintenanceTask.h"
#include "Corvane/Shared/SimilarImage.h"
#include "Corvane/Shared/ToolItem.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace scanRecordsTests {

// Whole days after the reference instant, at 86400 seconds each, so day(2) sorts before day(5) and
// the keeper cases depend only on n.
Date day(int n) { return dateFromReferenceSeconds(86400.0 * n); }

// Each member of the three kAll lists must come back unchanged from its own raw name, and lookup
// matches exactly: "Shared" differs from the accepted "shared" only in its capital and is refused.
TEST(ScanRecordsTests, RawValuesRoundTripAndAreCaseSensitive) {
    for (const auto kind : kAllToolKinds) EXPECT_EQ(toolKindFromString(toString(kind)), kind);
    for (const auto kind : kAllAppResidualKinds) EXPECT_EQ(appResidualKindFromString(toString(kind)), kind);
    for (const auto task : kAllMaintenanceTaskIDs) EXPECT_EQ(maintenanceTaskIDFromString(toString(task)), task);

    // The first and last raw names fix both ends of each kAll list, so reordering the kinds or
    // adding one at an end fails here.
    EXPECT_EQ(toString(kAllToolKinds.front()), "screenCleaning");
    EXPECT_EQ(toString(kAllToolKinds.back()), "appPermissions");
    EXPECT_EQ(toString(kAllAppResidualKinds.back()), "unknown");
    EXPECT_EQ(toString(kAllMaintenanceTaskIDs.back()), "verifyDisk");
    EXPECT_EQ(toolKindFromString("TimeMachine"), std::nullopt);
    EXPECT_EQ(appResidualKindFromString("WebKit"), std::nullopt);
    EXPECT_EQ(storageAssociationFromString("shared"), ApplicationItem::Storage::Association::shared);
    EXPECT_EQ(storageAssociationFromString("Shared"), std::nullopt);

    // Titles, details and symbols are fixed display strings. The detail contains a typographic
    // apostrophe, which must match byte for byte.
    EXPECT_EQ(title(ToolKind::timeMachine), "Istantanee di Time Machine");
    EXPECT_EQ(detail(ToolKind::screenCleaning), "Oscura il display e intercetta l’input mentre pulisci lo schermo.");
    EXPECT_EQ(symbol(ToolKind::appPermissions), "lock.app.dashed");
}

TEST(ScanRecordsTests, ToolItemIdentityIncludesTheTool) {
    ToolItem fromTrash{"/Users/me/.Trash/a", 10, ToolKind::trash, "", std::nullopt, std::nullopt};
    ToolItem fromDownloads = fromTrash;
    fromDownloads.kind = ToolKind::downloads;
    // The id is the kind's raw name, a colon and the path, so the same path under a different tool
    // gets a different id.
    EXPECT_EQ(fromTrash.id(), "trash:/Users/me/.Trash/a");
    EXPECT_NE(fromTrash.id(), fromDownloads.id());
}

// The keeper is the file with the oldest date. That date is the creation date, or the modification
// date when creation is missing. Ties go to the smaller path, and a file with no date loses to any
// dated one. In "creation date wins", /a (created day 5, modified day 1) loses to /b (created day
// 4), because /a's older modification date is ignored once it has a creation date.
TEST(ScanRecordsTests, DuplicateKeeperIsOldestThenSmallestPath) {
    using Files = std::vector<LargeFileItem>;
    // Every size is 1, so only the dates and paths decide. The modification date comes before the
    // creation date in LargeFileItem's field order.
    auto file = [](std::string path, std::optional<Date> created, std::optional<Date> modified = std::nullopt) {
        return LargeFileItem{std::move(path), 1, modified, created, std::nullopt};
    };
    struct Case {
        const char* name;
        Files files;
        std::optional<std::string> keeper;
    };
    const Case cases[] = {
        {"empty group", {}, std::nullopt},
        {"oldest creation date", {file("/a", day(5)), file("/b", day(2)), file("/c", day(9))}, "/b"},
        {"same date: smaller path", {file("/z", day(3)), file("/m", day(3)), file("/q", day(3))}, "/m"},
        {"modification date stands in for creation", {file("/a", day(5)), file("/b", std::nullopt, day(4))}, "/b"},
        {"creation date wins over an older modification date", {file("/a", day(5), day(1)), file("/b", day(4))}, "/b"},
        {"undated never kept while another has a date",
         {file("/a", std::nullopt), file("/b", std::nullopt), file("/c", day(10000))}, "/c"},
        {"all undated: smaller path", {file("/b", std::nullopt), file("/a", std::nullopt)}, "/a"},
        {"full tie: first file", {file("/same", day(1)), file("/same", day(1))}, "/same"},
    };
    // The expected removals are the group's files in their original order, leaving out each file
    // whose path equals the keeper's. In the full-tie row both entries are "/same", so the
    // removals must be empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DuplicateGroup group{"sig", c.files};
        const auto keeper = group.recommendedKeeper();
        ASSERT_EQ(keeper.has_value(), c.keeper.has_value());
        // An empty group has no keeper, and then nothing is offered for removal.
        if (!keeper) {
            EXPECT_TRUE(group.suggestedRemovals().empty());
            continue;
        }
        EXPECT_EQ(keeper->path, *c.keeper);
        const auto removals = group.suggestedRemovals();
        std::vector<std::string> expected;
        for (const auto& f : c.files) {
            if (f.path != *c.keeper) expected.push_back(f.path);
        }
        std::vector<std::string> actual;
        for (const auto& f : removals) actual.push_back(f.path);
        EXPECT_EQ(actual, expected);
    }

    // The extension check is case-sensitive: "heic" matches, "HEIC" does not.
    EXPECT_TRUE(DuplicateGroup::isImageExtension("heic"));
    EXPECT_FALSE(DuplicateGroup::isImageExtension("HEIC"));
    EXPECT_FALSE(DuplicateGroup::isImageExtension("pdf"));
}

// The keeper is the image with the largest pixel area, then the largest file, and a full tie keeps
// the first image. Reclaimable is the sum of the other images' sizes. In "largest area" /b wins
// with 20000 pixels against 10000 and 15000, leaving 900 + 50 = 950. A missing side counts as
// zero, so 4000 × none gives 0 and loses to 2 × 2 = 4.
TEST(ScanRecordsTests, SimilarImageKeeperIsLargestAreaThenLargestFile) {
    auto image = [](std::string path, std::int64_t size, std::optional<int> w, std::optional<int> h) {
        SimilarImage i;
        i.path = std::move(path);
        i.size = size;
        i.pixelWidth = w;
        i.pixelHeight = h;
        return i;
    };
    struct Case {
        const char* name;
        std::vector<SimilarImage> images;
        std::optional<std::string> keeper;
        std::int64_t reclaimable;
    };
    // The huge sides give areas near 4e18, which fit in 64 bits but not in 32. In the last row /k
    // keeps, and max + 5 clamps to max.
    const Case cases[] = {
        {"empty group", {}, std::nullopt, 0},
        {"largest area", {image("/a", 900, 100, 100), image("/b", 10, 200, 100), image("/c", 50, 150, 100)}, "/b", 950},
        {"unknown side counts as zero", {image("/a", 5, 4000, std::nullopt), image("/b", 1, 2, 2)}, "/b", 5},
        {"no pixel sizes: largest file", {image("/a", 10, {}, {}), image("/b", 30, {}, {}), image("/c", 20, {}, {})}, "/b", 30},
        {"full tie: first image", {image("/b", 10, {}, {}), image("/a", 10, {}, {})}, "/b", 10},
        {"huge sides do not overflow the area",
         {image("/a", 1, 2'000'000'000, 2'000'000'000), image("/b", 2, 1'999'999'999, 2'000'000'000)}, "/a", 2},
        {"reclaimable saturates",
         {image("/k", 1, 10, 10), image("/x", std::numeric_limits<std::int64_t>::max(), 1, 1), image("/y", 5, 1, 1)},
         "/k", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimilarImageGroup group{42, c.images};
        const auto keeper = group.recommendedKeeper();
        ASSERT_EQ(keeper.has_value(), c.keeper.has_value());
        if (keeper) {
            EXPECT_EQ(keeper->path, *c.keeper);
        }
        EXPECT_EQ(group.reclaimable(), c.reclaimable);
        for (const auto& removed : group.suggestedRemovals()) EXPECT_NE(removed.path, *c.keeper);
    }
    // The id is the smallest path among the images ("/b" out of /m, /b and /z), and an empty
    // group's id is empty.
    EXPECT_EQ((SimilarImageGroup{1, {image("/m", 1, {}, {}), image("/b", 1, {}, {}), image("/z", 1, {}, {})}}.id()), "/b");
    EXPECT_EQ(SimilarImageGroup{}.id(), "");
}

// Dimensions need both sides and are written as "W × H px" with the multiplication sign. Clearing
// either side gives nullopt again.
TEST(ScanRecordsTests, SimilarImageDimensionsNeedBothSides) {
    SimilarImage image;
    image.pixelWidth = 4032;
    EXPECT_EQ(image.dimensions(), std::nullopt);
    image.pixelHeight = 3024;
    EXPECT_EQ(image.dimensions(), "4032 \u00D7 3024 px");
    image.pixelWidth.reset();
    EXPECT_EQ(image.dimensions(), std::nullopt);
}

// Negative and unknown byte counts are skipped, and sums clamp at the int64 maximum. Confirmed max
// + 1 stays max, -50 is dropped, and bundle 1000 + max clamps to max. The "complete" row (100 +
// confirmed 5 + shared 1 = 105) shows that the footprint counts the bundle and confirmed
// components only.
TEST(ScanRecordsTests, StorageSumsSkipUnknownAndNegativeAndSaturate) {
    using Storage = ApplicationItem::Storage;
    using A = Storage::Association;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    auto component = [](std::string path, A association, std::optional<std::int64_t> bytes, bool partial = false) {
        return Storage::Component{std::move(path), association, bytes, partial};
    };

    Storage storage;
    storage.bundleBytes = 1000;
    storage.components = {component("/c1", A::confirmed, max), component("/c2", A::confirmed, 1),
                          component("/c3", A::confirmed, -50), component("/s1", A::shared, 7),
                          component("/s2", A::shared, std::nullopt), component("/k1", A::candidate, 3)};
    EXPECT_EQ(storage.confirmedDataBytes(), max);
    EXPECT_EQ(storage.sharedDataBytes(), 7);
    EXPECT_EQ(storage.candidateDataBytes(), 3);
    EXPECT_EQ(storage.knownFootprintBytes(), max);
    EXPECT_TRUE(storage.hasIncompleteMeasurements());  // a component with unknown bytes

    struct Case {
        const char* name;
        Storage storage;
        std::int64_t footprint;
        bool hasFootprint;
        bool incomplete;
    };
    // Storage fields in order: bundle bytes, bundle-partial flag, components, refused-claim count
    // and overflow flag. The footprint counts as known only when the bundle or a confirmed
    // component has a known size. A result is incomplete when anything is unknown or partial, a
    // claim was refused, or an overflow was recorded.
    const Case cases[] = {
        {"negative bundle counts as zero", {-20, false, {component("/c", A::confirmed, 5)}, 0, false}, 5, true, false},
        {"unknown bundle", {std::nullopt, false, {component("/c", A::confirmed, 5)}, 0, false}, 5, true, true},
        {"only shared data known", {std::nullopt, false, {component("/s", A::shared, 5)}, 0, false}, 0, false, true},
        {"confirmed component with unknown bytes",
         {std::nullopt, false, {component("/c", A::confirmed, std::nullopt)}, 0, false}, 0, false, true},
        {"complete", {100, false, {component("/c", A::confirmed, 5), component("/s", A::shared, 1)}, 0, false}, 105, true, false},
        {"partial bundle", {100, true, {}, 0, false}, 100, true, true},
        {"refused claim", {100, false, {}, 1, false}, 100, true, true},
        {"overflow recorded", {100, false, {}, 0, true}, 100, true, true},
        {"partial component", {100, false, {component("/c", A::candidate, 5, true)}, 0, false}, 100, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.storage.knownFootprintBytes(), c.footprint);
        EXPECT_EQ(c.storage.hasKnownFootprintMeasurement(), c.hasFootprint);
        EXPECT_EQ(c.storage.hasIncompleteMeasurements(), c.incomplete);
    }
}

}  // namespace scanRecordsTests
}  // namespace
}  // namespace corvane
