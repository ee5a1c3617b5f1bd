// Chrome's profiles that Corvane does not read (it reads the one Chrome used last, else
// "Default") are there all the same: each is named with its name and why, Chrome is never told
// as read whole or as holding no traces while one exists, and a removal says which profile it
// cleaned and which it left untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/BrowserUnreadText.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace chromeProfilesNotReadTests {

namespace fs = std::filesystem;
using State = BrowserPrivacyScanState;

const BrowserPrivacySource* chromeOf(const std::vector<BrowserPrivacySource>& sources) {
    const auto found = std::find_if(sources.begin(), sources.end(),
                                    [](const auto& each) { return each.browser == BrowserPrivacyBrowser::chrome; });
    return found == sources.end() ? nullptr : &*found;
}

constexpr const char* kNamedLocalState =
    R"({"profile":{"last_used":"%s","info_cache":{"Default":{"name":"Persona 1"},"Profile 1":{"name":"Lavoro"}}}})";

std::string localState(const std::string& lastUsed, bool named) {
    if (!named) return R"({"profile":{"last_used":")" + lastUsed + R"("}})";
    std::string text = kNamedLocalState;
    text.replace(text.find("%s"), 2, lastUsed);
    return text;
}

TEST(NothingWhereNothingWasRead, ChromeProfilesNotReadAreNamedAndKeepChromePartlyRead) {
    struct Case {
        const char* name;
        std::optional<std::string> lastUsed;  // none: no Local State
        bool named;                           // Local State carries the profiles' names
        bool defaultHasHistory;
        const char* notReadFolder;
        const char* notReadName;
        std::int64_t readCount;
        const char* status;
    };
    const Case cases[] = {
        {"Default used last, the other named by Chrome", "Default", true, true, "Profile 1", "Lavoro", 3,
         "Letto in parte: 1 profilo letto; non letti da Corvane: Lavoro."},
        // An empty profile read is no proof of no traces while the other is there.
        {"Default used last and empty", "Default", true, false, "Profile 1", "Lavoro", 0,
         "Letto in parte: 1 profilo letto; non letti da Corvane: Lavoro."},
        {"the second used last: Default is the one left", "Profile 1", true, true, "Default", "Persona 1", 5,
         "Letto in parte: 1 profilo letto; non letti da Corvane: Persona 1."},
        {"no Local State: named by its folder", std::nullopt, false, true, "Profile 1", "Profile 1", 3,
         "Letto in parte: 1 profilo letto; non letti da Corvane: Profile 1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        fs::create_directories(mac.chrome + "/Default");
        if (c.defaultHasHistory) {
            testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                           testing::chromeVisitRows("https://casa.example/", 3));
        }
        testing::createBrowserDatabase(mac.chrome + "/Profile 1/History", "chrome-history.sql",
                                       testing::chromeVisitRows("https://ufficio.example/", 5));
        // A plain file of a profile's name is no profile.
        mac.write(mac.chrome + "/Profile 9", "not a folder");
        if (c.lastUsed) mac.write(mac.chrome + "/Local State", localState(*c.lastUsed, c.named));

        ProtectionPrivacyReport report;
        report.browsers = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const BrowserPrivacySource* chrome = chromeOf(report.browsers);
        ASSERT_NE(chrome, nullptr);
        EXPECT_EQ(chrome->state, State::partlyRead);
        EXPECT_EQ(chrome->profilesRead, 1);
        const std::vector<BrowserProfileNotRead> expected{
            {mac.chrome + "/" + c.notReadFolder, c.notReadName, BrowserProfileNotReadReason::notLastUsed}};
        EXPECT_EQ(chrome->profilesNotRead, expected);
        EXPECT_EQ(chrome->statusDetail, c.status);
        EXPECT_EQ(chrome->readItemCount(), c.readCount);
        EXPECT_TRUE(report.browserProfilesNotRead());
        // The line reads in English too, the name as Chrome shows it.
        const std::string english =
            BrowserPrivacySources::profilesNotReadStatus(chrome->profilesRead, chrome->profilesNotRead).render("en");
        EXPECT_EQ(english, std::string("Partly read: 1 profile read; not read by Corvane: ") + c.notReadName + ".");
        EXPECT_EQ(L10n::tr(chrome->statusDetail, "en"), english);
        // Each profile is told with why.
        const std::string told = BrowserUnreadText::text(expected[0]).render("it");
        EXPECT_NE(told.find(c.notReadName), std::string::npos) << told;
        EXPECT_NE(told.find("non letto da Corvane"), std::string::npos) << told;
    }
}

// With files left out as well, both are said: the files first, then the profiles.
TEST(NothingWhereNothingWasRead, ChromeFilesLeftOutAndProfilesNotReadAreBothTold) {
    const std::vector<BrowserProfileNotRead> profiles{
        {"/x/Profile 1", "Lavoro", BrowserProfileNotReadReason::notLastUsed},
        {"/x/Profile 2", "Casa", BrowserProfileNotReadReason::notLastUsed}};
    const LocalizedText text = BrowserPrivacySources::profilesNotReadStatus(1, profiles, 2);
    EXPECT_EQ(text.render("it"),
              "Letto in parte: 2 file non sono stati letti per intero. · Profili non letti da Corvane: Lavoro, Casa.");
    EXPECT_EQ(L10n::tr(text.render("it"), "en"), text.render("en"));
    EXPECT_NE(text.render("en"), text.render("it"));
}

// A removal of records of the profile read names it, and the profile it did not touch.
TEST(NothingWhereNothingWasRead, ChromeRemovalNamesTheProfileCleanedAndTheOneLeft) {
    testing::PrivacyMacHome mac;
    testing::createBrowserDatabase(mac.chrome + "/Default/Network/Cookies", "chrome-cookies.sql",
                                   testing::chromeCookieRow("casa.example", "a"));
    testing::createBrowserDatabase(mac.chrome + "/Profile 1/Network/Cookies", "chrome-cookies.sql",
                                   testing::chromeCookieRow("casa.example", "a"));
    mac.write(mac.chrome + "/Local State", localState("Default", true));
    const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
    const BrowserPrivacySource* chrome = chromeOf(sources);
    ASSERT_NE(chrome, nullptr);
    std::vector<BrowserPrivacyRecord> records;
    for (const auto& item : chrome->items) records.insert(records.end(), item.records.begin(), item.records.end());
    ASSERT_EQ(records.size(), 1U);

    const auto outcome = BrowserPrivacyDeletion::removeBrowserPrivacyRecordsReporting(mac.environment(), records);
    EXPECT_EQ(outcome.removed, 1);
    const std::vector<BrowserRemovalProfiles> expected{
        {BrowserPrivacyBrowser::chrome,
         {"Persona 1"},
         {{mac.chrome + "/Profile 1", "Lavoro", BrowserProfileNotReadReason::notLastUsed}}}};
    EXPECT_EQ(outcome.profiles, expected);
    // The profile left still holds its cookie: it was not touched.
    EXPECT_EQ(testing::querySQL(mac.chrome + "/Profile 1/Network/Cookies", "SELECT count(*) FROM cookies;"), "1\n");
    const LocalizedText told =
        BrowserUnreadText::removalText("Google Chrome", outcome.profiles[0].cleaned, outcome.profiles[0].left);
    EXPECT_EQ(told.render("it"),
              "Ripulito il profilo Persona 1 di Google Chrome; non toccati, perché non letti da Corvane: Lavoro.");
    EXPECT_NE(told.render("en"), told.render("it"));
}

// The name Chrome keeps for a profile is the user's (or anyone's who wrote Local State): told in a
// status line or a list, it is one line that cannot add a line of its own, turn the words after
// it around or run off the screen; and a name that is also the name of another profile, or of
// another profile's folder, is told with its folder, so the profile read is never taken for it.
TEST(NothingWhereNothingWasRead, AChromeProfileNameIsToldAsOneLineAndNeverAsAnotherProfile) {
    const std::string longName(300, 'a');
    struct Case {
        const char* name;
        std::string folder;
        std::optional<std::string> chromeName;  // none: Local State gives it no name
        std::string listed;                     // as the status line lists it
    };
    const Case cases[] = {
        {"a line break and a tab", "Profile 1", "Lavoro\n1 profilo letto senza stime.\tfine",
         "Lavoro 1 profilo letto senza stime. fine"},
        {"a direction override", "Profile 1", "\u202Eorovál", "orovál"},
        {"isolates and a carriage return", "Profile 1", "\u2067Casa\u2069\r", "Casa"},
        {"nothing but an override: the folder", "Profile 1", "\u202E", "Profile 1"},
        {"a folder name with a line break", "Profile 1\nX", std::nullopt, "Profile 1 X"},
        {"very long", "Profile 1", longName, std::string(80, 'a') + "…"},
        {"the read profile's name", "Profile 1", "Persona 1", "Persona 1 (Profile 1)"},
        {"the read profile's folder", "Profile 1", "Default", "Default (Profile 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                       testing::chromeVisitRows("https://casa.example/", 3));
        fs::create_directories(mac.chrome + "/" + c.folder);
        nlohmann::json state{{"profile", {{"last_used", "Default"}, {"info_cache", {{"Default", {{"name", "Persona 1"}}}}}}}};
        if (c.chromeName) state["profile"]["info_cache"][c.folder] = {{"name", *c.chromeName}};
        mac.write(mac.chrome + "/Local State", state.dump());

        const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const BrowserPrivacySource* chrome = chromeOf(sources);
        ASSERT_NE(chrome, nullptr);
        ASSERT_EQ(chrome->profilesNotRead.size(), 1U);
        EXPECT_EQ(chrome->state, State::partlyRead);
        EXPECT_EQ(chrome->statusDetail, "Letto in parte: 1 profilo letto; non letti da Corvane: " + c.listed + ".");
        // The line that tells the profile alone, in either language, holds no character that
        // lays text out, and names it.
        for (const char* language : {"it", "en"}) {
            const std::string told = BrowserUnreadText::text(chrome->profilesNotRead[0]).render(language);
            for (const std::string_view layout : {"\n", "\r", "\t", "\u202E", "\u2067", "\u2069"}) {
                EXPECT_EQ(told.find(layout), std::string::npos) << told;
            }
            EXPECT_LE(told.size(), 400U) << told;
        }
        // A removal of the profile read tells the one left the same way.
        const LocalizedText removal =
            BrowserUnreadText::removalText("Google Chrome", {"Persona 1"}, chrome->profilesNotRead);
        EXPECT_EQ(removal.render("it"), "Ripulito il profilo Persona 1 di Google Chrome; non toccati, perché non letti da "
                                        "Corvane: " + c.listed + ".");
    }
}

// Firefox reads every profile folder, but one the data folder lists as a link to a folder is not
// read through it: named with why, never passed over (nor, alone, taken for no profile).
TEST(NothingWhereNothingWasRead, AFirefoxProfileReachedThroughALinkIsNamed) {
    struct Case {
        const char* name;
        bool withRealProfile;
        State state;
        const char* status;
    };
    const Case cases[] = {
        {"beside a profile read", true, State::partlyRead,
         "Letto in parte: 1 profilo letto; non letti da Corvane: b.linked."},
        {"alone", false, State::notRead, "Non letto: profili non letti da Corvane: b.linked."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        if (c.withRealProfile) {
            testing::createBrowserDatabase(mac.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
                                           testing::firefoxCookieRow("a.example", "x"));
        }
        testing::createBrowserDatabase(mac.home + "/Altrove/b/cookies.sqlite", "firefox-cookies.sql",
                                       testing::firefoxCookieRow("b.example", "x"));
        fs::create_directories(mac.firefox);
        // Relative: an absolute link resolves inside the Mac root.
        fs::create_directory_symlink("../../../../Altrove/b", mac.firefox + "/b.linked");
        const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const auto firefox = std::find_if(sources.begin(), sources.end(),
                                          [](const auto& each) { return each.browser == BrowserPrivacyBrowser::firefox; });
        ASSERT_NE(firefox, sources.end());
        const std::vector<BrowserProfileNotRead> expected{
            {mac.firefox + "/b.linked", "b.linked", BrowserProfileNotReadReason::linkedFolder}};
        EXPECT_EQ(firefox->profilesNotRead, expected);
        EXPECT_EQ(firefox->state, c.state);
        EXPECT_EQ(firefox->statusDetail, c.status);
        EXPECT_EQ(L10n::tr(firefox->statusDetail, "en"),
                  BrowserPrivacySources::profilesNotReadStatus(firefox->profilesRead, firefox->profilesNotRead).render("en"));
    }
}

}  // namespace chromeProfilesNotReadTests
}  // namespace
}  // namespace corvane
