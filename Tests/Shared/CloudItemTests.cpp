/*
 * Tests the policy that turns cloud file resource values into item state. It covers how the
 * downloading status string maps to an availability, which set of resource keys is read for
 * eviction, and that CloudItem equality tells an absent sync flag from an explicit false and also
 * compares measurements.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Corvane/Shared/CloudItem.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace cloudItemTests {

TEST(CloudItemTests, DownloadingStatusMapsOntoAvailability) {
    struct Case {
        std::optional<std::string> status;
        CloudAvailability expected;
    };
    // Only the three exact status constants map to known states; a missing value, an unknown
    // constant, a lowercased name and an empty string all give unknown, so matching is exact and
    // case-sensitive.
    const Case cases[] = {
        {"NSURLUbiquitousItemDownloadingStatusCurrent", CloudAvailability::current},
        {"NSURLUbiquitousItemDownloadingStatusDownloaded", CloudAvailability::downloaded},
        {"NSURLUbiquitousItemDownloadingStatusNotDownloaded", CloudAvailability::onlineOnly},
        {std::nullopt, CloudAvailability::unknown},
        {"NSURLUbiquitousItemDownloadingStatusSomethingNew", CloudAvailability::unknown},
        {"nsurlubiquitousitemdownloadingstatuscurrent", CloudAvailability::unknown},
        {"", CloudAvailability::unknown},
    };
    for (const auto& c : cases) {
        // The view points into the case's own string, which lives in the array for the whole loop
        // body.
        const std::optional<std::string_view> status =
            c.status ? std::optional<std::string_view>(*c.status) : std::nullopt;
        EXPECT_EQ(CloudFileScanPolicy::availability(status), c.expected) << c.status.value_or("<none>");
    }
}

TEST(CloudItemTests, EvictionReadsEightResourceKeys) {
    const auto& keys = CloudFileScanPolicy::evictionResourceKeys();
    EXPECT_EQ(keys.size(), 8u);
    // A second call returns the same address, so the set is one shared object and is not rebuilt
    // on each call.
    EXPECT_EQ(&keys, &CloudFileScanPolicy::evictionResourceKeys());
    for (const char* key : {"NSURLIsRegularFileKey", "NSURLIsUbiquitousItemKey", "NSURLIsAliasFileKey",
                            "NSURLUbiquitousItemDownloadingStatusKey", "NSURLUbiquitousItemIsUploadedKey",
                            "NSURLUbiquitousItemIsUploadingKey", "NSURLUbiquitousItemIsDownloadingKey",
                            "NSURLUbiquitousItemHasUnresolvedConflictsKey"}) {
        // A count of one for each of eight distinct names, together with the size check, means the
        // set holds exactly these keys.
        EXPECT_EQ(keys.count(key), 1u) << key;
    }
}

TEST(CloudItemTests, AbsentFlagIsNotFalse) {
    // The second field is optional; nullopt and an explicit false must compare unequal.
    CloudFileScanPolicy::SyncState absent{true, std::nullopt, false, false, false};
    CloudFileScanPolicy::SyncState explicitFalse{true, false, false, false, false};
    EXPECT_NE(absent, explicitFalse);
    EXPECT_EQ(explicitFalse, (CloudFileScanPolicy::SyncState{true, false, false, false, false}));

    CloudItem item;
    item.path = "/Users/me/Library/Mobile Documents/com~apple~CloudDocs/a.mov";
    item.syncState = absent;
    CloudItem other = item;
    // An item's id is its path.
    EXPECT_EQ(item.id(), item.path);
    EXPECT_EQ(item, other);
    other.syncState = explicitFalse;
    EXPECT_NE(item, other);
    other = item;
    // Assigning empty totals still breaks equality, so equality compares measurements, and an
    // item's default state is not equal to empty totals.
    other.measurements = CloudScanByteTotals{};
    EXPECT_NE(item, other);
}

}  // namespace cloudItemTests
}  // namespace
}  // namespace corvane
