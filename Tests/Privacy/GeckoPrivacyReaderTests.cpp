// Firefox and Zen: reversed hosts, logins.json shapes, mozLz40 session files, and the reader on
// profiles made with Firefox's own schemas.
#include <gtest/gtest.h>

#include <filesystem>

#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace geckoPrivacyReaderTests {

using testing::PrivacyMacHome;
namespace fs = std::filesystem;

// Writes `size` little-endian into bytes 8 to 11, the declared decompressed length that follows
// mozLz40's 8-byte magic. For example, 10 becomes 0A 00 00 00. `file` must already be at least 12
// bytes long, because operator[] is unchecked.
std::string withDeclaredSize(std::string file, std::uint32_t size) {
    for (int i = 0; i < 4; ++i) file[8 + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return file;
}

// std::nullopt marks bytes that sessionTabCount must refuse, which is different from a session
// that decodes and has zero tabs.
TEST(GeckoPrivacyReader, CountsTheTabsOfAmozLz40Session) {
    const std::string valid = testing::mozLz40(testing::sessionJSON({3, 2}));
    std::string noTabs = testing::sessionJSON({3, 2});
    // `"windows":[` is 11 characters long, so the inserted window without tabs becomes the first
    // window. The 3 + 2 tabs after it still count to 5.
    noTabs.insert(noTabs.find("\"windows\":[") + 11, R"({"selected":1},)");
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<int> tabs;  // nothing: not a session file this reader decodes
    };
    // The substr(0, 12) cases keep only the magic and the size, with no block, or swap the block
    // for 40 bytes of 0xFF. `64u << 20` declares 67,108,864 bytes. "mozLz41" + valid.substr(7)
    // keeps the length but changes the magic. An empty windows array yields 0 tabs, not nullopt.
    const Case cases[] = {
        {"two windows and one without tabs", testing::mozLz40(noTabs), 5},
        {"no window", testing::mozLz40(R"({"windows":[]})"), 0},
        {"header and size only", valid.substr(0, 12), std::nullopt},
        {"64 MiB declared", withDeclaredSize(valid, 64u << 20), std::nullopt},
        {"declared smaller than the content", withDeclaredSize(valid, 10), std::nullopt},
        {"size zero", withDeclaredSize(valid, 0), std::nullopt},
        {"another magic", "mozLz41" + valid.substr(7), std::nullopt},
        {"a damaged block", valid.substr(0, 12) + std::string(40, '\xFF'), std::nullopt},
        {"windows not an array", testing::mozLz40(R"({"windows":{"tabs":[1]}})"), std::nullopt},
        {"a window that is no object", testing::mozLz40(R"({"windows":[{"tabs":[1,2]},3]})"), std::nullopt},
        {"not JSON", testing::mozLz40("windows"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(GeckoPrivacyReader::sessionTabCount(c.bytes), c.tabs) << c.name;
    // The unaltered file holds windows of 3 and 2 tabs, giving 5.
    EXPECT_EQ(GeckoPrivacyReader::sessionTabCount(valid), 5);
}

TEST(GeckoPrivacyReader, GroupsCompleteLoginEntriesByHost) {
    using Hosts = std::vector<std::pair<std::string, int>>;
    const std::string a = testing::firefoxLoginEntry("https://a.example");
    const std::string empty = testing::firefoxLoginEntry("");
    std::string incomplete = testing::firefoxLoginEntry("https://b.example");
    // 19 is the length of `"encryptedPassword"` with its quotes (17 + 2). Only the key is renamed,
    // so this entry lacks the field and is dropped.
    incomplete.replace(incomplete.find("\"encryptedPassword\""), 19, "\"somethingElse\"");
    const std::string logins = R"({"nextId":4,"logins":[)" + a + "," + incomplete + "," + a + "," + empty + "]}";
    // Entry `a` appears twice and counts 2. The empty hostname still forms its own host with 1,
    // and the incomplete entry adds nothing.
    EXPECT_EQ(GeckoPrivacyReader::loginHosts(logins), (Hosts{{"https://a.example", 2}, {"", 1}}));
    // An empty logins array yields an empty list, while a wrong shape yields nullopt.
    EXPECT_EQ(GeckoPrivacyReader::loginHosts(R"({"logins":[]})"), Hosts{});
    // A top-level array, logins as an object, a non-object entry, a missing logins key and
    // truncated JSON each yield nullopt.
    for (const char* shape : {R"([{"logins":[]}])", R"({"logins":{}})", R"({"logins":[1]})", R"({"nextId":1})", "{"}) {
        EXPECT_EQ(GeckoPrivacyReader::loginHosts(shape), std::nullopt) << shape;
    }
}

TEST(GeckoPrivacyReader, RebuildsHostsFromReversedHosts) {
    const std::pair<const char*, const char*> cases[] = {
        {"moc.elpmaxe.www.", "www.example.com"}, {"tsohlacol", "localhost"}, {".", "Indirizzi locali"},
        {"", "Indirizzi locali"},                {"..", "."},
    };
    for (const auto& [stored, host] : cases) EXPECT_EQ(GeckoPrivacyReader::hostFromReversedHost(stored), host) << stored;
}

// Builds one profile from Firefox's own schemas and reads it tagged as Zen. Six items come back in
// a fixed order, and items[5] counts the two form rows.
TEST(GeckoPrivacyReader, ReadsTheSixCategoriesOfAProfile) {
    PrivacyMacHome mac;
    using namespace testing;
    const std::string profile = mac.firefox + "/x1y2z3.default-release";
    // These cookie rows have a NULL host, an empty host and ".example.com".
    createBrowserDatabase(profile + "/cookies.sqlite", "firefox-cookies.sql",
                          firefoxCookieRow(std::nullopt, "a") + firefoxCookieRow("", "b") +
                              firefoxCookieRow(".example.com", "c"));
    // The visit types 1, 1, 9 and 7 give two counted history visits. The file.zip visit is also
    // type 7, so the downloads category counts 2.
    const std::string places = createBrowserDatabase(
        profile + "/places.sqlite", "firefox-places.sql",
        firefoxPlaceRows("https://www.example.com/", reversedHost("www.example.com"), {1, 1, 9, 7}) +
            firefoxPlaceRows("https://www.example.com/file.zip", reversedHost("www.example.com"), {7}) +
            firefoxPlaceRows("file:///home/anna/a.html", std::string(""), {1}));
    createBrowserDatabase(profile + "/formhistory.sqlite", "firefox-formhistory.sql",
                          firefoxFormRow("searchbar-history", "meteo") + firefoxFormRow("email", "a@example.com"));
    mac.write(profile + "/logins.json",
              R"({"logins":[)" + firefoxLoginEntry("https://b.example") + "," + firefoxLoginEntry("https://A.example") +
                  "]}");
    mac.write(profile + "/sessionstore-backups/previous.jsonlz4", mozLz40(sessionJSON({2})));

    const auto items = GeckoPrivacyReader::geckoPrivacyItems(mac.environment(), BrowserPrivacyBrowser::zen, {profile},
                                                             mac.firefox).items;
    ASSERT_EQ(items.size(), 6U);
    const auto& cookies = items[0];
    ASSERT_EQ(cookies.records.size(), 2U);  // NULL and empty hosts are one record with one key
    EXPECT_EQ(cookies.records[0].title, "Senza dominio");
    EXPECT_EQ(cookies.records[0].key, "");
    EXPECT_EQ(cookies.records[0].itemCount, 2);
    EXPECT_EQ(cookies.records[0].browser, BrowserPrivacyBrowser::zen);

    const auto& history = items[1];
    ASSERT_EQ(history.records.size(), 2U);
    EXPECT_EQ(history.records[0].title, "www.example.com");
    EXPECT_EQ(history.records[0].itemCount, 2);  // the reload and the download are not counted
    EXPECT_EQ(history.records[0].key, "moc.elpmaxe.www.");
    EXPECT_EQ(history.records[1].title, "Indirizzi locali");
    const auto& downloads = items[2];
    ASSERT_EQ(downloads.records.size(), 1U);
    EXPECT_EQ(downloads.records[0].itemCount, 2);
    // History and downloads both come from places.sqlite, so each reports that file's full size.
    EXPECT_EQ(history.size, static_cast<std::int64_t>(fs::file_size(places)));
    EXPECT_EQ(downloads.size, history.size);

    const auto& sessions = items[3];
    ASSERT_EQ(sessions.records.size(), 1U);
    EXPECT_EQ(sessions.records[0].title, "Sessione precedente");
    // The record key is the session file's name.
    EXPECT_EQ(sessions.records[0].key, "previous.jsonlz4");
    EXPECT_EQ(sessions.records[0].itemCount, 2);

    const auto& passwords = items[4];
    ASSERT_EQ(passwords.records.size(), 2U);
    EXPECT_EQ(passwords.records[0].title, "https://A.example");  // sorted ignoring case
    EXPECT_EQ(passwords.records[1].subtitle, "Profilo x1y2z3.default-release");
    // The two form rows are "meteo" in the search bar and an email field.
    EXPECT_EQ(items[5].itemCount, 2);
}

TEST(GeckoPrivacyReader, ALoginStoreOfAnotherShapeAddsNothingNotEvenItsSize) {
    PrivacyMacHome mac;
    const std::string profile = mac.firefox + "/a.default";
    const std::string logins = mac.write(profile + "/logins.json", R"([{"hostname":"https://a.example"}])");
    // The contents are just the 7-byte string, so they cannot decode as a mozLz40 session.
    const std::string session = mac.write(profile + "/sessionstore.jsonlz4", "mozLz40");  // not decodable as a session
    const auto items = GeckoPrivacyReader::geckoPrivacyItems(mac.environment(), BrowserPrivacyBrowser::firefox,
                                                             {profile}, mac.firefox).items;
    // A store of the wrong shape contributes no size, not the size of the file on disk.
    EXPECT_EQ(items[4].size, 0);
    EXPECT_TRUE(items[4].records.empty());
    // Named where it would have counted: the store the category shows is that file.
    EXPECT_EQ(items[4].path, logins);
    EXPECT_EQ(items[4].unread, (std::vector<BrowserUnreadFile>{{logins, BrowserReadProblem::malformed, false, 0, 0}}));
    // The session is named as not read, never shown as a session without tabs.
    EXPECT_TRUE(items[3].records.empty());
    EXPECT_EQ(items[3].unread,
              (std::vector<BrowserUnreadFile>{{session, BrowserReadProblem::malformed, false, 0, 0}}));
    // Unlike the login store, the unread session keeps its file's 7 bytes as its size.
    EXPECT_EQ(items[3].size, 7);
}

}  // namespace geckoPrivacyReaderTests
}  // namespace
}  // namespace corvane
