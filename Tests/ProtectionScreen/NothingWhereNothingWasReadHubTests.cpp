// The privacy hub over what Safari's reading gives: the rows no reader of Corvane fills show "—"
// and "non letti da Corvane" with why, Safari is not "pronto" (nor "nessuna traccia"), and the
// counts of the rail and of the summary hold only what was read, saying that something was not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Protection/ProtectionPresenter.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane::ui {
namespace {
namespace nothingWhereNothingWasReadHubTests {

namespace fs = std::filesystem;
using namespace BrowserPrivacyCategory;

TEST(NothingWhereNothingWasRead, SafariHubShowsRowsNoReaderFillsAsNotReadNeverPronto) {
    struct Case {
        const char* name;
        bool withHistory;
        const char* railCount;  // the rail's count: only what was read
    };
    const Case cases[] = {
        {"a history beside the cookies", true, "3"},
        {"the cookies alone (never \"nessuna traccia\")", false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        fs::create_directories(mac.root + "/Applications/Safari.app/Contents");
        fs::create_directories(mac.safari);
        if (c.withHistory) {
            testing::createBrowserDatabase(mac.safari + "/History.db", "safari-history.sql",
                                           testing::safariVisitRows("https://www.apple.com/", 3));
        }
        mac.write(mac.home + "/Library/Containers/com.apple.Safari/Data/Library/Cookies/Cookies.binarycookies",
                  std::string("cook\0\0\0\1", 8));

        ProtectionPrivacyReport privacy;
        privacy.browsers = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const ProtectionReport report;
        const std::vector<ApplicationItem> applications;
        const std::set<std::string> findings;
        ProtectionModelView view;
        view.report = &report;
        view.privacy = &privacy;
        view.applications = &applications;
        view.selectedFindingIDs = &findings;
        const BrowserPrivacySource* safari = PrivacyHub::sourceFor(&privacy, BrowserPrivacyBrowser::safari);
        ASSERT_NE(safari, nullptr);

        // The rail: read in part, with the count of what was read.
        EXPECT_EQ(PrivacyHub::stateWord(*safari, false).toStdString(), "letto in parte");
        ProtectionScreenState state;
        bool railed = false;
        for (const auto& row : PrivacyHub::rail(view, state)) {
            if (row.browserSource != safari) continue;
            railed = true;
            EXPECT_EQ(row.detail.toStdString(), "letto in parte");
            ASSERT_TRUE(row.count);
            EXPECT_EQ(row.count->toStdString(), c.railCount);
        }
        EXPECT_TRUE(railed);
        EXPECT_EQ(L10n::tr(safari->statusDetail), "Letto in parte: 3 categorie non sono lette da Corvane.");
        EXPECT_EQ(L10n::tr(safari->statusDetail, "en"), "Partly read: 3 categories are not read by Corvane.");

        // The rows: "—" and "non letti da Corvane", never a count, why in the tooltip.
        const struct {
            const char* category;
            const char* why;
        } notRead[] = {
            {kLocalStorage,
             "Corvane non legge l’archivio locale di Safari: i siti lo tengono in database propri, uno per sito."},
            {kCookies,
             "Corvane non legge i cookie di Safari: Safari li tiene in Cookies.binarycookies, un formato binario suo."},
            {kFormData, "Corvane non legge il riempimento automatico di Safari: Safari lo tiene cifrato."},
        };
        for (const auto& each : notRead) {
            SCOPED_TRACE(each.category);
            const auto item = std::find_if(safari->items.begin(), safari->items.end(),
                                           [&](const BrowserPrivacyItem& found) { return found.category == each.category; });
            ASSERT_NE(item, safari->items.end());
            state.expandedBrowserCategories.insert(keyOf(*item));
            const auto row = BrowserPage::categoryRow(*item, state);
            EXPECT_EQ(row.count.toStdString(), "—");
            EXPECT_EQ(row.description.toStdString(), "non letti da Corvane");
            EXPECT_EQ(row.toolTip.toStdString(), each.why);
            EXPECT_EQ(row.emptyText.toStdString(), each.why);  // opened: why, never "nothing recorded"
            EXPECT_FALSE(row.checkEnabled);
        }
        const auto history = std::find_if(safari->items.begin(), safari->items.end(),
                                           [](const BrowserPrivacyItem& found) { return found.category == kHistory; });
        ASSERT_NE(history, safari->items.end());
        EXPECT_EQ(BrowserPage::categoryRow(*history, state).count.toStdString(), c.railCount);
        EXPECT_TRUE(BrowserPage::categoryRow(*history, state).toolTip.isEmpty());

        // The summary's privacy count holds what was read, and says that some was not.
        const auto links = ProtectionSummary::auditLinks(view, report);
        ASSERT_EQ(links.size(), 3U);
        EXPECT_EQ(links[2].value.toStdString(), std::string(c.railCount) + " elementi");
        EXPECT_EQ(links[2].detail.toStdString(),
                  "Alcune categorie dei browser non sono lette da Corvane: l’elenco dice quali e perché.");
    }
}

}  // namespace nothingWhereNothingWasReadHubTests
}  // namespace
}  // namespace corvane::ui
