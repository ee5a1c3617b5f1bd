// The privacy hub over a Chrome with a profile Corvane does not read: Chrome is "letto in parte",
// never "pronto" nor, over an empty profile read, "nessuna traccia"; the profile is named with
// why where the browser's rows are; the status line and the summary say that its traces are not
// in the counts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Protection/ProtectionPresenter.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/ModelHarness.h"

namespace corvane::ui {
namespace {
namespace nothingWhereNothingWasReadChromeHubTests {

namespace fs = std::filesystem;

TEST(NothingWhereNothingWasRead, ChromeHubNamesTheProfileNotReadNeverPronto) {
    struct Case {
        const char* name;
        bool defaultHasHistory;
        const char* railCount;
    };
    const Case cases[] = {
        {"the profile read holds visits (never \"pronto\")", true, "3"},
        {"the profile read is empty (never \"nessuna traccia\")", false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScopedLanguage italian("it");
        testing::PrivacyMacHome mac;
        fs::create_directories(mac.chrome + "/Default");
        if (c.defaultHasHistory) {
            testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                           testing::chromeVisitRows("https://casa.example/", 3));
        }
        testing::createBrowserDatabase(mac.chrome + "/Profile 1/History", "chrome-history.sql",
                                       testing::chromeVisitRows("https://ufficio.example/", 5));
        mac.write(mac.chrome + "/Local State",
                  R"({"profile":{"last_used":"Default","info_cache":{"Profile 1":{"name":"Lavoro"}}}})");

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
        const BrowserPrivacySource* chrome = PrivacyHub::sourceFor(&privacy, BrowserPrivacyBrowser::chrome);
        ASSERT_NE(chrome, nullptr);

        EXPECT_EQ(PrivacyHub::stateWord(*chrome, false).toStdString(), "letto in parte");
        ProtectionScreenState state;
        bool railed = false;
        for (const auto& row : PrivacyHub::rail(view, state)) {
            if (row.browserSource != chrome) continue;
            railed = true;
            EXPECT_EQ(row.detail.toStdString(), "letto in parte");
            ASSERT_TRUE(row.count);
            EXPECT_EQ(row.count->toStdString(), c.railCount);
        }
        EXPECT_TRUE(railed);

        // The status line names it, in the window's language.
        EXPECT_EQ(PrivacyHub::statusLine(*chrome).toStdString(),
                  "Letto in parte: 1 profilo letto; non letti da Corvane: Lavoro.");
        {
            testing::ScopedLanguage english("en");
            EXPECT_EQ(PrivacyHub::statusLine(*chrome).toStdString(), "Partly read: 1 profile read; not read by Corvane: Lavoro.");
        }

        // The browser's pane names the profile with its folder and why, above the rows.
        const auto detail = BrowserPage::detail(view, state, *chrome);
        ASSERT_EQ(detail.unreadLines.size(), 1);
        EXPECT_EQ(detail.unreadLines[0].toStdString(),
                  "Profilo «Lavoro» (Profile 1): non letto da Corvane, perché Corvane legge solo il profilo usato per "
                  "ultimo dal browser (o Default).");

        // The summary's count holds what was read, and says that a profile was not.
        const auto links = ProtectionSummary::auditLinks(view, report);
        ASSERT_EQ(links.size(), 3U);
        EXPECT_EQ(links[2].value.toStdString(), std::string(c.railCount) + " elementi");
        EXPECT_EQ(links[2].detail.toStdString(),
                  "Alcuni profili dei browser non sono letti da Corvane: l’elenco dice quali e perché.");
    }
}

}  // namespace nothingWhereNothingWasReadChromeHubTests
}  // namespace
}  // namespace corvane::ui
