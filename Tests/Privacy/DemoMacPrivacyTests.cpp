// The scanner's privacy operations on a demo Mac: the four browsers read from the profiles the
// generator made, a deletion the next reading no longer shows, grants read and one revoked
// through the demo's tccutil, and the browser caches measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DemoMacFixture.h"

namespace corvane {
namespace {
namespace demoMacPrivacyTests {

using DemoMacPrivacy = testing::DemoMacFixture<5>;

// Returns the first source in `sources` for `browser`. The reference points into `sources`, so
// that vector must outlive every use of it. A missing browser throws, which fails the test with an
// exception rather than handing back a dangling reference.
const BrowserPrivacySource& source(const std::vector<BrowserPrivacySource>& sources, BrowserPrivacyBrowser browser) {
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.browser == browser; });
    if (found == sources.end()) throw std::runtime_error("no source");
    return *found;
}

// Finds a category by its Italian display label, taking the first match among the source's items.
// The exception names the label, so a renamed category shows up directly in the failure message.
const BrowserPrivacyItem& category(const BrowserPrivacySource& source, const std::string& name) {
    for (const auto& item : source.items) {
        if (item.category == name) return item;
    }
    throw std::runtime_error("no category " + name);
}

// Reads all four browsers and checks each state and status line. Then it removes one Chrome cookie
// record and one Firefox history record, and reads the browsers again to confirm both are gone.
TEST_F(DemoMacPrivacy, ReadsTheFourBrowsersAndForgetsWhatWasRemoved) {
    DiskScanner scanner;
    const auto sources = scanner.browserPrivacySources();
    // Checking the count first keeps the per-browser lookups below from throwing on an unexpected
    // set of sources.
    ASSERT_EQ(sources.size(), 4U);
    // Safari is read in part: three of its categories no reader of Corvane fills.
    const std::tuple<BrowserPrivacyBrowser, BrowserPrivacyScanState, const char*> states[] = {
        {BrowserPrivacyBrowser::safari, BrowserPrivacyScanState::partlyRead,
         "Letto in parte: 3 categorie non sono lette da Corvane."},
        // Local State names Default: "Lavoro" (Profile 1) is there and not read, so Chrome is read in part.
        {BrowserPrivacyBrowser::chrome, BrowserPrivacyScanState::partlyRead,
         "Letto in parte: 1 profilo letto; non letti da Corvane: Lavoro."},
        {BrowserPrivacyBrowser::firefox, BrowserPrivacyScanState::ready, "2 profili letti senza stime."},
        {BrowserPrivacyBrowser::zen, BrowserPrivacyScanState::ready, "1 profilo letto senza stime."},
    };
    // Streaming the browser name labels each failure, since one loop covers all four browsers.
    for (const auto& [browser, state, status] : states) {
        const auto& each = source(sources, browser);
        EXPECT_EQ(each.state, state) << toString(browser);
        EXPECT_EQ(each.statusDetail, status) << toString(browser);
    }
    const auto& chrome = source(sources, BrowserPrivacyBrowser::chrome);
    // Only non-emptiness is checked for these Chrome categories, because the exact counts come
    // from the demo generator.
    for (const char* name : {"Cookie", "Cronologia browser", "Cronologia download", "Pannelli dell’ultima sessione",
                             "Password salvate", "Query di ricerca", "Riempimento automatico"}) {
        EXPECT_GT(category(chrome, name).itemCount, 0) << name;
    }
    const auto& firefox = source(sources, BrowserPrivacyBrowser::firefox);
    EXPECT_EQ(category(firefox, "Pannelli dell’ultima sessione").itemCount, 5 + 4);  // tabs of both session files
    EXPECT_EQ(category(firefox, "Password salvate").itemCount, 5);
    EXPECT_GT(category(source(sources, BrowserPrivacyBrowser::safari), "Cronologia browser").itemCount, 0);

    const auto& cookies = category(chrome, "Cookie");
    const auto& history = category(firefox, "Cronologia browser");
    ASSERT_FALSE(cookies.records.empty());
    ASSERT_FALSE(history.records.empty());
    // The records are copied out so their key and itemCount can still be compared after the
    // removal and against the second reading.
    const BrowserPrivacyRecord chosenCookie = cookies.records.front();
    const BrowserPrivacyRecord chosenHistory = history.records.front();
    const auto removal = scanner.removeBrowserPrivacyRecords({chosenCookie, chosenHistory});
    // One record can stand for several rows grouped under its key, so the expected count is the
    // sum of both records' itemCount, not 2.
    EXPECT_EQ(removal.removed, chosenCookie.itemCount + chosenHistory.itemCount);
    // The removal says it cleaned Anna's profile and left "Lavoro" as it was.
    ASSERT_EQ(removal.profiles.size(), 1U);
    EXPECT_EQ(removal.profiles[0].cleaned, std::vector<std::string>{"Anna"});
    ASSERT_EQ(removal.profiles[0].left.size(), 1U);
    EXPECT_EQ(removal.profiles[0].left[0].name, "Lavoro");

    // Only a fresh reading, not the earlier `sources`, shows whether the removal reached the files
    // on disk.
    const auto after = scanner.browserPrivacySources();
    // True when no record of `item` has `key`. Records are matched by key rather than title across
    // the two readings.
    const auto gone = [](const BrowserPrivacyItem& item, const std::string& key) {
        return std::none_of(item.records.begin(), item.records.end(), [&](const auto& r) { return r.key == key; });
    };
    EXPECT_TRUE(gone(category(source(after, BrowserPrivacyBrowser::chrome), "Cookie"), chosenCookie.key));
    EXPECT_TRUE(gone(category(source(after, BrowserPrivacyBrowser::firefox), "Cronologia browser"), chosenHistory.key));
    // The Cookie total must drop by exactly the removed record's count, so no other cookie row
    // went with it.
    EXPECT_EQ(category(source(after, BrowserPrivacyBrowser::chrome), "Cookie").itemCount,
              cookies.itemCount - chosenCookie.itemCount);
}

TEST_F(DemoMacPrivacy, RevokesAGrantThroughTheDemosTccutil) {
    DiskScanner scanner;
    const auto before = scanner.appPermissionScan();
    ASSERT_TRUE(before.readable);
    // The demo holds 15 grants. Revoking 9 of them should leave 15 − 9 = 6, which the second scan
    // checks.
    EXPECT_EQ(before.items.size(), 15U);
    const auto zoomCamera = std::find_if(before.items.begin(), before.items.end(), [](const AppPermissionItem& item) {
        return item.client == "us.zoom.xos" && item.service == kTCCServiceCamera;
    });
    ASSERT_NE(zoomCamera, before.items.end());
    // The Zoom camera grant carries a modification time, so dates are read along with the grants.
    EXPECT_TRUE(zoomCamera->modifiedAt.has_value());
    // All 15 items are passed in but 9 are reported. The scanner therefore chooses among the items
    // it is given instead of failing on the ones it does not revoke.
    EXPECT_EQ(scanner.revokeAppPermissions(before.items), 9);  // allowed camera and microphone grants of bundles

    const auto after = scanner.appPermissionScan();
    EXPECT_EQ(after.items.size(), 6U);
    EXPECT_TRUE(std::none_of(after.items.begin(), after.items.end(), [](const AppPermissionItem& item) {
        // No directly revocable grant with authorization 2 survives, so a second revoke would find
        // nothing to do.
        return item.authorization == 2 && item.isDirectlyRevocable();
    }));
}

// Each browser's cache is measured as a privacy item. Edge appears here even though the privacy
// sources above list only four browsers.
TEST_F(DemoMacPrivacy, MeasuresTheBrowserCaches) {
    DiskScanner scanner;
    const auto items = scanner.scanPrivacyItems().items;
    std::vector<std::string> details;
    for (const auto& item : items) details.push_back(item.detail);
    // The details are sorted before comparing because the scanner orders items by size, not by
    // name.
    std::sort(details.begin(), details.end());
    EXPECT_EQ(details, (std::vector<std::string>{"Chrome · cache", "Edge · cache", "Firefox · cache", "Safari · cache",
                                                 "Zen · cache"}));
    // Items must come largest first. Equal sizes pass, because the comparator is strict.
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.size > b.size; }));
}

}  // namespace demoMacPrivacyTests
}  // namespace
}  // namespace corvane
