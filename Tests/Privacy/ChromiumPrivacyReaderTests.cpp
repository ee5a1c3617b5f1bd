// Chrome's reader on profiles made with Chrome's own schemas: the profile choice, the seven
// steps, their titles, keys, counts and sizes.
#include <gtest/gtest.h>

#include <filesystem>

#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace chromiumPrivacyReaderTests {

using testing::PrivacyMacHome;
namespace fs = std::filesystem;

const BrowserPrivacyItem& item(const std::vector<BrowserPrivacyItem>& items, const std::string& category) {
    for (const auto& each : items) {
        if (each.category == category) return each;
    }
    throw std::runtime_error("no category " + category);
}

std::vector<std::string> titles(const BrowserPrivacyItem& item) {
    std::vector<std::string> result;
    for (const auto& record : item.records) result.push_back(record.title);
    return result;
}

// Only a non-empty string `last_used` inside a `profile` object yields a name. An empty string, a
// number, a `profile` that is not an object, an array at the root, truncated JSON and empty text
// each yield nullopt.
TEST(ChromiumPrivacyReader, NamesTheLastUsedProfileOnlyFromAWellFormedLocalState) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"profile":{"last_used":"Profile 2","info_cache":{}}})", std::string("Profile 2")},
        {R"({"profile":{"last_used":""}})", std::nullopt},
        {R"({"profile":{"last_used":7}})", std::nullopt},
        {R"({"profile":"Default"})", std::nullopt},
        {R"(["profile"])", std::nullopt},
        {R"({"profile":{"last_used":"Default")", std::nullopt},  // cut short
        {"", std::nullopt},
    };
    // The input text is streamed after the expectation so a failing row shows which Local State
    // produced it.
    for (const auto& [text, name] : cases) EXPECT_EQ(ChromiumPrivacyReader::chromiumActiveProfileName(text), name) << text;
}

// Checks the choice in order of preference: the profile named by Local State if its folder is
// among those given, else Default if given, else every folder given.
TEST(ChromiumPrivacyReader, ReadsTheLastUsedProfileElseDefaultElseAll) {
    PrivacyMacHome mac;
    const auto environment = mac.environment();
    const std::string p1 = mac.chrome + "/Profile 1";
    const std::string p2 = mac.chrome + "/Profile 2";
    const std::string dflt = mac.chrome + "/Default";
    using V = std::vector<std::string>;

    // With no Local State and no Default among the folders, both profiles are read in the order
    // they were passed.
    EXPECT_EQ(ChromiumPrivacyReader::chromiumActiveProfiles(environment, mac.chrome, {p1, p2}), (V{p1, p2}));
    // Default is among the three folders, so it alone is chosen even though it is not first.
    EXPECT_EQ(ChromiumPrivacyReader::chromiumActiveProfiles(environment, mac.chrome, {p1, dflt, p2}), V{dflt});
    // An empty folder list gives an empty choice rather than falling back to Default.
    EXPECT_TRUE(ChromiumPrivacyReader::chromiumActiveProfiles(environment, mac.chrome, {}).empty());

    // Local State now names Profile 2, which is in the list, so it wins over Default.
    mac.write(mac.chrome + "/Local State", R"({"profile":{"last_used":"Profile 2"}})");
    EXPECT_EQ(ChromiumPrivacyReader::chromiumActiveProfiles(environment, mac.chrome, {p1, dflt, p2}), V{p2});
    // Profile 9 is named but not in the list, so the choice falls back to Default instead of
    // coming back empty.
    mac.write(mac.chrome + "/Local State", R"({"profile":{"last_used":"Profile 9"}})");
    EXPECT_EQ(ChromiumPrivacyReader::chromiumActiveProfiles(environment, mac.chrome, {p1, dflt, p2}), V{dflt});
}

TEST(ChromiumPrivacyReader, ReadsTheSevenCategoriesOfAProfile) {
    PrivacyMacHome mac;
    const std::string profile = mac.chrome + "/Default";
    using namespace testing;
    // Network/Cookies wins over the older Cookies beside it.
    const std::string cookies = createBrowserDatabase(
        profile + "/Network/Cookies", "chrome-cookies.sql",
        chromeCookieRow(".example.com", "a") + chromeCookieRow(".example.com", "b") + chromeCookieRow("", "c") +
            chromeCookieRow("Beta.example", "d"));
    // The older Cookies file sits beside Network/Cookies; the cookie item's path below must be the
    // Network one.
    createBrowserDatabase(profile + "/Cookies", "chrome-cookies.sql", chromeCookieRow("old.example", "x"));
    const std::string history = createBrowserDatabase(
        profile + "/History", "chrome-history.sql",
        chromeVisitRows("https://news.example/a", 2) + chromeVisitRows("http://news.example/b", 1) +
            chromeVisitRows("file:///Users/anna/page.html", 4) + chromeVisitRows("chrome://settings/", 3) +
            chromeDownloadRow("https://tab.example/page", "https://site.example/", "") +
            chromeDownloadRow("", "https://site.example/", "") + chromeDownloadRow("", "", "https://ref.example/") +
            chromeDownloadRow("", "", "") + chromeSearchTermRow("meteo", "https://search.example/?q=meteo") +
            chromeSearchTermRow("meteo", "https://search.example/?q=meteo&x=1") +
            chromeSearchTermRow("", "https://search.example/?q="));
    const std::string logins = createBrowserDatabase(
        profile + "/Login Data", "chrome-login-data.sql",
        chromeLoginRow("https://accounts.example/", "anna") + chromeLoginRow("https://accounts.example/", "bruno") +
            chromeLoginRow("android://hash@com.example.app/", "anna") + chromeLoginRow("not a url", "anna") +
            chromeLoginRow("https://never.example/", "", true));
    const std::string webData = createBrowserDatabase(
        profile + "/Web Data", "chrome-web-data.sql",
        chromeAutofillRow("email", "anna@example.com") + chromeAutofillRow(std::nullopt, "x") +
            chromeAutofillRow("", "y"));
    // Two Session_ files of 300 and 200 bytes and one Tabs_ file of 100 bytes: only the Session_
    // files count, giving 2 items and 500 bytes.
    mac.write(profile + "/Sessions/Session_13350000000000001", std::string(300, 's'));
    mac.write(profile + "/Sessions/Session_13350000000000002", std::string(200, 's'));
    mac.write(profile + "/Sessions/Tabs_13350000000000001", std::string(100, 't'));

    const auto items =
        ChromiumPrivacyReader::chromiumPrivacyItems(mac.environment(), BrowserPrivacyBrowser::chrome, {profile}, mac.chrome).items;
    // All seven categories appear even when some would hold no records. The expected order below
    // is the alphabetical order of their Italian titles, checked index by index.
    ASSERT_EQ(items.size(), 7U);
    const std::vector<std::string> order{"Cookie",           "Cronologia browser", "Cronologia download",
                                         "Pannelli dell’ultima sessione", "Password salvate",  "Query di ricerca",
                                         "Riempimento automatico"};
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(items[i].category, order[i]);

    const auto& cookieItem = item(items, "Cookie");
    // The row with an empty host becomes "Senza dominio" with an empty key. The two ".example.com"
    // rows merge into one record. "Beta.example" keeps its capital letter.
    EXPECT_EQ(titles(cookieItem), (std::vector<std::string>{"Senza dominio", ".example.com", "Beta.example"}));
    EXPECT_EQ(cookieItem.records[0].key, "");
    EXPECT_EQ(cookieItem.records[1].itemCount, 2);
    // Cookie subtitles say "Profilo Default", while the history subtitle below is the bare folder
    // name.
    EXPECT_EQ(cookieItem.records[1].subtitle, "Profilo Default");
    EXPECT_EQ(cookieItem.path, cookies);
    EXPECT_EQ(cookieItem.size, static_cast<std::int64_t>(fs::file_size(cookies)));

    const auto& historyItem = item(items, "Cronologia browser");
    // The https and http visits to news.example merge into one host, 2 + 1 = 3. The file: and
    // chrome: rows give no record at all.
    ASSERT_EQ(historyItem.records.size(), 1U);  // file: and chrome: are not web pages
    EXPECT_EQ(historyItem.records[0].title, "news.example");
    EXPECT_EQ(historyItem.records[0].itemCount, 3);
    EXPECT_EQ(historyItem.records[0].subtitle, "Default");
    const auto historySize = static_cast<std::int64_t>(fs::file_size(history));
    EXPECT_EQ(historyItem.size, historySize);

    const auto& downloads = item(items, "Cronologia download");
    // Each download row gives one title: the tab URL's host, else the site URL's host, else the
    // referrer's host. The row with all three empty becomes "Indirizzi locali".
    EXPECT_EQ(titles(downloads),
              (std::vector<std::string>{"Indirizzi locali", "ref.example", "site.example", "tab.example"}));
    // The downloads, history and searches items each report the whole History file's size, not a
    // share of it.
    EXPECT_EQ(downloads.size, historySize);  // History feeds three categories

    const auto& searches = item(items, "Query di ricerca");
    // The two "meteo" rows differ only in URL and merge into itemCount 2. The empty term becomes
    // "Ricerca senza testo".
    EXPECT_EQ(titles(searches), (std::vector<std::string>{"meteo", "Ricerca senza testo"}));
    EXPECT_EQ(searches.records[0].itemCount, 2);
    EXPECT_EQ(searches.size, historySize);

    const auto& passwords = item(items, "Password salvate");
    EXPECT_TRUE(passwords.isSensitive);
    EXPECT_EQ(titles(passwords), (std::vector<std::string>{"com.example.app", "accounts.example", "not a url"}));
    EXPECT_EQ(passwords.records[1].itemCount, 2);
    EXPECT_EQ(passwords.records[1].key, "https://accounts.example/");
    EXPECT_EQ(passwords.path, logins);

    const auto& forms = item(items, "Riempimento automatico");
    // NULL and empty names are one field: one record, one key.
    EXPECT_EQ(titles(forms), (std::vector<std::string>{"Campo senza nome", "email"}));
    // The NULL-named and empty-named autofill rows fold into one "Campo senza nome" record of 2.
    EXPECT_EQ(forms.records[0].itemCount, 2);
    EXPECT_EQ(forms.path, webData);

    const auto& sessions = item(items, "Pannelli dell’ultima sessione");
    EXPECT_EQ(sessions.itemCount, 2);
    EXPECT_EQ(sessions.size, 500);
    for (const auto& record : sessions.records) {
        EXPECT_EQ(record.title, "Finestra della sessione");
        EXPECT_TRUE(record.key.starts_with("Session_"));
        // Each session record's key is its file name, and its source path is the Sessions folder
        // joined with that key.
        EXPECT_EQ(record.sourcePath, profile + "/Sessions/" + record.key);
    }
}

// Two profiles each with one history host: the result is concatenated per profile, not re-sorted
// across them.
TEST(ChromiumPrivacyReader, SumsTwoProfilesInOrderAndSortsEachProfilesHistoryOnItsOwn) {
    PrivacyMacHome mac;
    using namespace testing;
    const std::string first = mac.chrome + "/Profile 1";
    const std::string second = mac.chrome + "/Profile 2";
    createBrowserDatabase(first + "/History", "chrome-history.sql", chromeVisitRows("https://small.example/", 1));
    createBrowserDatabase(second + "/History", "chrome-history.sql", chromeVisitRows("https://big.example/", 9));
    createBrowserDatabase(second + "/Cookies", "chrome-cookies.sql", chromeCookieRow("b.example", "x"));

    const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(mac.environment(), BrowserPrivacyBrowser::chrome,
                                                                   {first, second}, mac.chrome).items;
    const auto& history = item(items, "Cronologia browser");
    // small.example (1 visit) stays before big.example (9 visits) because Profile 1 was passed
    // first. The total is 1 + 9 = 10.
    EXPECT_EQ(titles(history), (std::vector<std::string>{"small.example", "big.example"}));
    EXPECT_EQ(history.itemCount, 10);
    // The item's path is the History file of the first profile that fed it.
    EXPECT_EQ(history.path, first + "/History");
    // Only Profile 2 has a Cookies file, so the cookie path comes from it, and from the older
    // location since no Network/Cookies exists.
    EXPECT_EQ(item(items, "Cookie").path, second + "/Cookies");
    // With no Login Data in either profile, the item still exists, its path falls back to the
    // Chrome root and its size is 0.
    EXPECT_EQ(item(items, "Password salvate").path, mac.chrome);  // nothing fed it
    EXPECT_EQ(item(items, "Password salvate").size, 0);
}

}  // namespace chromiumPrivacyReaderTests
}  // namespace
}  // namespace corvane
