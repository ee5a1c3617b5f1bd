// Storage attribution: the claims suggested for an application, the plan's rejections, regions
// and attributions, and the saturating accounting.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "Corvane/Applications/ApplicationStorageAttribution.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

using Attribution = ApplicationStorageAttribution;
using Evidence = Attribution::Evidence;
using Claim = Attribution::Claim;
using Reason = Attribution::RejectionReason;

// Returns each path unchanged, so these plans run on paths as written without touching the disk.
const Attribution::Canonicalize kAsWritten = [](const std::string& url) { return url; };
constexpr const char* kLibrary = "/Users/me/Library";

// Builds a data claim for `entry` under a Library folder, with that folder as the only place the
// claim may lead.
Claim dataClaim(const std::string& app, const std::string& folder, const std::string& entry, Evidence evidence) {
    const std::string root = std::string(kLibrary) + "/" + folder;
    return {app, root + "/" + entry, evidence, root};
}

// A bundle claim names the bundle itself and has no data folder.
Claim bundleClaim(const std::string& app) { return {app, app, Evidence::applicationBundle, std::nullopt}; }

// Fifteen claims: the bundle, nine by identifier, three by name and two declared groups. The
// `std::set` holds the groups as group.a, then group.b.
TEST(StorageAttributionClaims, ThirteenLibraryLocationsInTableOrder) {
    const auto claims = Attribution::suggestedClaims("/Applications/Lumen.app", "/Applications/Lumen.app",
                                                     "com.lumen.editor", "Lumen", "/Users/me", {"group.b", "group.a"});
    std::vector<std::pair<std::string, Evidence>> got;
    for (const auto& claim : claims) got.emplace_back(claim.url, claim.evidence);
    const std::string l = kLibrary;
    const std::vector<std::pair<std::string, Evidence>> expected{
        {"/Applications/Lumen.app", Evidence::applicationBundle},
        {l + "/Application Support/com.lumen.editor", Evidence::exactBundleIdentifier},
        {l + "/Caches/com.lumen.editor", Evidence::exactBundleIdentifier},
        {l + "/Logs/com.lumen.editor", Evidence::exactBundleIdentifier},
        {l + "/HTTPStorages/com.lumen.editor", Evidence::exactBundleIdentifier},
        {l + "/WebKit/com.lumen.editor", Evidence::exactBundleIdentifier},
        {l + "/Containers/com.lumen.editor", Evidence::exactBundleIdentifier},
        {l + "/Preferences/com.lumen.editor.plist", Evidence::exactBundleIdentifier},
        {l + "/Saved Application State/com.lumen.editor.savedState", Evidence::exactBundleIdentifier},
        {l + "/Cookies/com.lumen.editor.binarycookies", Evidence::exactBundleIdentifier},
        {l + "/Application Support/Lumen", Evidence::exactApplicationName},
        {l + "/Caches/Lumen", Evidence::exactApplicationName},
        {l + "/Logs/Lumen", Evidence::exactApplicationName},
        {l + "/Group Containers/group.a", Evidence::declaredSharedContainer},
        {l + "/Group Containers/group.b", Evidence::declaredSharedContainer},
    };
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(claims.front().allowedDataRoot);
    // Index 7 is the Preferences plist, allowed only inside Preferences.
    EXPECT_EQ(claims[7].allowedDataRoot, l + "/Preferences");
    for (const auto& claim : claims) EXPECT_EQ(claim.applicationID, "/Applications/Lumen.app");
}

TEST(StorageAttributionClaims, UnsafeIdentifiersNamesAndGroupsMakeNoPaths) {
    struct Case {
        std::optional<std::string> identifier;
        std::string name;
        std::set<std::string> groups;
        std::size_t expectedCount;
    };
    // The counts: bundle only is 1, plus 9 for a valid identifier, plus 3 for a usable name, plus
    // 1 per usable group.
    const Case cases[] = {
        {std::nullopt, "Tool", {}, 4},          // bundle + three name locations
        {"..", "Tool", {}, 4},                  // ".." is no component
        {"com/evil", "Tool", {}, 4},            // nor is a text with "/"
        {"com.ok", "   ", {}, 10},              // a blank name makes no name claims
        {"com.ok", ".", {"..", "g/x", "good"}, 11},
        {std::string("com.a\0b", 7), "", {}, 1},  // NUL inside, empty name
    };
    for (const auto& c : cases) {
        const auto claims = Attribution::suggestedClaims("/A.app", "/A.app", c.identifier, c.name, "/Users/me", c.groups);
        EXPECT_EQ(claims.size(), c.expectedCount) << c.identifier.value_or("<none>") << " / " << c.name;
        for (const auto& claim : claims) {
            // No claim may climb out of its folder or carry the slash from "com/evil".
            EXPECT_EQ(claim.url.find("/../"), std::string::npos) << claim.url;
            EXPECT_EQ(claim.url.find("com/evil"), std::string::npos) << claim.url;
        }
    }
}

TEST(StorageAttributionPlan, RejectsUnsafeClaimsWithTheFirstFailingRule) {
    const std::string caches = std::string(kLibrary) + "/Caches";
    struct Case {
        Claim claim;
        std::optional<Reason> reason;
    };
    // Each case breaks one rule. The empty identity is checked first, so it is reported even
    // though the claim is otherwise valid.
    const Case cases[] = {
        {{"", caches + "/x", Evidence::exactBundleIdentifier, caches}, Reason::emptyApplicationIdentity},
        {{"/A.app", "relative/x", Evidence::exactBundleIdentifier, caches}, Reason::notAFileURL},
        {{"/A.app", "/Applications/A.bundle", Evidence::applicationBundle, std::nullopt}, Reason::invalidBundlePath},
        {{"/A.app", "/Applications/A.APP", Evidence::applicationBundle, caches}, std::nullopt},
        {{"/A.app", caches + "/x", Evidence::exactBundleIdentifier, std::nullopt}, Reason::missingDataScope},
        {{"/A.app", caches + "/x", Evidence::exactBundleIdentifier, std::string("Caches")}, Reason::missingDataScope},
        {{"/A.app", caches, Evidence::exactBundleIdentifier, caches}, Reason::outsideDataScope},
        {{"/A.app", std::string(kLibrary) + "/Logs/x", Evidence::exactApplicationName, caches}, Reason::outsideDataScope},
        {{"/A.app", caches + "/x/y", Evidence::heuristic, caches}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto plan = Attribution::plan({c.claim}, kAsWritten);
        if (c.reason) {
            ASSERT_EQ(plan.rejectedClaims.size(), 1u) << c.claim.url;
            EXPECT_EQ(plan.rejectedClaims.front().reason, *c.reason) << c.claim.url;
            // The rejected claim is returned exactly as given.
            EXPECT_EQ(plan.rejectedClaims.front().claim, c.claim);
            EXPECT_TRUE(plan.regions.empty());
        } else {
            EXPECT_TRUE(plan.rejectedClaims.empty()) << c.claim.url;
            EXPECT_EQ(plan.regions.size(), 1u);
        }
    }
}

TEST(StorageAttributionPlan, ALinkOutOfTheAllowedFolderIsRejected) {
    testing::TempDir dir("corvane-attribution");
    const std::string caches = dir.makeDirectory("Library/Caches");
    const std::string elsewhere = dir.makeDirectory("Documents/Private");
    std::filesystem::create_directory_symlink(elsewhere, caches + "/com.example.app");
    // With no canonicalizer given, the link is followed, and its target under Documents lies
    // outside Caches.
    const auto plan = Attribution::plan(
        {{"/A.app", caches + "/com.example.app", Evidence::exactBundleIdentifier, caches}});
    ASSERT_EQ(plan.rejectedClaims.size(), 1u);
    EXPECT_EQ(plan.rejectedClaims.front().reason, Reason::outsideDataScope);
}

TEST(StorageAttributionPlan, RegionsAttributionAndContent) {
    const std::string a = "/Applications/A.app";
    const std::string b = "/Applications/B.app";
    using Exclusive = Attribution::Exclusive;
    using Shared = Attribution::Shared;
    using Unattributed = Attribution::Unattributed;
    struct Case {
        std::string name;
        std::vector<Claim> claims;
        Attribution::Attribution attribution;
        Attribution::Content content;
    };
    // Two applications with strong evidence share a region. Strong evidence against weak leaves it
    // unattributed with both lists kept. A declared group is shared even when only one application
    // claims it.
    const Case cases[] = {
        {"one application's cache", {dataClaim(a, "Caches", "com.a", Evidence::exactBundleIdentifier)}, Exclusive{a},
         Attribution::Content::associatedData},
        {"same identifier twice",
         {dataClaim(a, "Caches", "com.x", Evidence::exactBundleIdentifier),
          dataClaim(b, "Caches", "com.x", Evidence::exactBundleIdentifier)},
         Shared{{a, b}}, Attribution::Content::associatedData},
        {"a declared group of one application", {dataClaim(a, "Group Containers", "g", Evidence::declaredSharedContainer)},
         Shared{{a}}, Attribution::Content::associatedData},
        {"strong and weak on one folder",
         {dataClaim(a, "Caches", "Tool", Evidence::exactBundleIdentifier),
          dataClaim(b, "Caches", "Tool", Evidence::exactApplicationName)},
         Unattributed{{a}, {b}}, Attribution::Content::associatedData},
        {"weak only", {dataClaim(a, "Application Support", "Tool", Evidence::exactApplicationName)},
         Unattributed{{}, {a}}, Attribution::Content::associatedData},
        {"weak and strong of the same application",
         {dataClaim(a, "Caches", "Tool", Evidence::exactBundleIdentifier),
          dataClaim(a, "Caches", "Tool", Evidence::heuristic)},
         Exclusive{a}, Attribution::Content::associatedData},
        {"the bundle", {bundleClaim(a)}, Exclusive{a}, Attribution::Content::bundle},
    };
    for (const auto& c : cases) {
        const auto plan = Attribution::plan(c.claims, kAsWritten);
        ASSERT_EQ(plan.regions.size(), 1u) << c.name;
        EXPECT_EQ(plan.regions.front().attribution, c.attribution) << c.name;
        EXPECT_EQ(plan.regions.front().content, c.content) << c.name;
    }
}

TEST(StorageAttributionPlan, NestedClaimsJoinTheirOutermostFolderAndBundleClaimsInsideMakeItMixed) {
    const std::string a = "/Users/me/Library/Application Support/Host/A.app";
    const Claim folder = dataClaim("/B.app", "Application Support", "Host", Evidence::exactBundleIdentifier);
    const Claim file = dataClaim("/B.app", "Application Support", "Host/state/db.sqlite", Evidence::exactBundleIdentifier);
    const Claim other = dataClaim("/B.app", "Caches", "Host", Evidence::exactBundleIdentifier);
    // The claims are given out of order. The file and the bundle inside Host join Host's region,
    // and Caches/Host forms a second region.
    const auto plan = Attribution::plan({file, other, bundleClaim(a), folder}, kAsWritten);
    ASSERT_EQ(plan.regions.size(), 2u);
    // Both roots lie at the same depth, so they are ordered by path, and "Application Support"
    // sorts before "Caches".
    EXPECT_EQ(plan.measurementRoots(),
              (std::vector<std::string>{folder.url, other.url}));  // equal depth: path order
    EXPECT_EQ(plan.regions[0].claims.size(), 3u);
    EXPECT_EQ(plan.regions[0].content, Attribution::Content::mixed);
    // The bundle inside makes the content mixed and adds its application to the sharing.
    EXPECT_EQ(plan.regions[0].attribution, (Attribution::Attribution{Attribution::Shared{{"/B.app", a}}}));
}

TEST(StorageAttributionAccounting, SumsPerAttributionAndApplicationAndCountsWhatIsUnknown) {
    const std::string a = "/A.app";
    const std::string b = "/B.app";
    const Claim cacheA = dataClaim(a, "Caches", "com.a", Evidence::exactBundleIdentifier);
    const Claim logsA = dataClaim(a, "Logs", "com.a", Evidence::exactBundleIdentifier);
    const Claim sharedA = dataClaim(a, "Caches", "com.shared", Evidence::exactBundleIdentifier);
    const Claim sharedB = dataClaim(b, "Caches", "com.shared", Evidence::exactBundleIdentifier);
    const Claim weakB = dataClaim(b, "Logs", "B", Evidence::exactApplicationName);
    const Claim negative = dataClaim(b, "WebKit", "com.b", Evidence::exactBundleIdentifier);
    // The shared claims of A and B have one URL, so they form one region measured under that URL.
    const auto plan = Attribution::plan({bundleClaim("/A.app"), cacheA, logsA, sharedA, sharedB, weakB, negative}, kAsWritten);
    const std::map<std::string, Attribution::Measurement> measurements{
        {"/A.app", Attribution::AllocatedBytes{1000}},
        {cacheA.url, Attribution::Partial{200}},
        {sharedA.url, Attribution::AllocatedBytes{50}},
        {weakB.url, Attribution::AllocatedBytes{7}},
        {negative.url, Attribution::AllocatedBytes{-1}},
        // logsA: no measurement
    };
    const auto accounting = Attribution::account(plan, measurements);
    // A's bundle (1000) plus its partially measured cache (200); logsA has no measurement and adds
    // nothing.
    EXPECT_EQ(accounting.exclusiveBytes, 1200);
    EXPECT_EQ(accounting.sharedBytes, 50);
    EXPECT_EQ(accounting.unattributedBytes, 7);
    // 1000 + 200 + 50 + 7 = 1257. The invalid −1 is not added.
    EXPECT_EQ(accounting.knownAllocatedPathBytes, 1257);
    // Two regions have no usable size: logsA, which is unmeasured, and the negative WebKit
    // measurement.
    EXPECT_EQ(accounting.unknownRegionCount, 2);
    EXPECT_EQ(accounting.partialRegionCount, 1);
    EXPECT_EQ(accounting.invalidMeasurementRoots, std::vector<std::string>{negative.url});
    EXPECT_FALSE(accounting.arithmeticOverflow);
    Attribution::ApplicationUsage usageA;
    usageA.bundleBytes = 1000;
    usageA.associatedDataBytes = 200;
    // The shared 50 bytes are credited whole to each application that shares them, A and B alike.
    usageA.relevantSharedBytes = 50;
    usageA.unknownRegionCount = 1;
    usageA.partialRegionCount = 1;
    EXPECT_EQ(accounting.applications.at(a), usageA);
    Attribution::ApplicationUsage usageB;
    usageB.relevantSharedBytes = 50;
    usageB.relevantUnattributedBytes = 7;
    usageB.unknownRegionCount = 1;
    EXPECT_EQ(accounting.applications.at(b), usageB);
}

TEST(StorageAttributionAccounting, SumsSaturateAndRecordTheOverflow) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const Claim one = dataClaim("/A.app", "Caches", "one", Evidence::exactBundleIdentifier);
    const Claim two = dataClaim("/A.app", "Caches", "two", Evidence::exactBundleIdentifier);
    const auto plan = Attribution::plan({one, two}, kAsWritten);
    const auto accounting =
        Attribution::account(plan, {{one.url, Attribution::AllocatedBytes{max}}, {two.url, Attribution::AllocatedBytes{1}}});
    EXPECT_EQ(accounting.exclusiveBytes, max);
    EXPECT_EQ(accounting.knownAllocatedPathBytes, max);
    EXPECT_EQ(accounting.applications.at("/A.app").associatedDataBytes, max);
    EXPECT_TRUE(accounting.arithmeticOverflow);
}

}  // namespace
}  // namespace corvane
