// Values a browser database keeps that are no text a screen can show as it is (bytes that are not
// UTF-8, a NUL inside): read all the same, shown with replacement characters, and removed by
// their very bytes, never by a re-encoded string that names another row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace browserBytesValueTests {

using Q = BrowserPrivacyQueries;
using D = BrowserPrivacyDeletion;
using Browser = BrowserPrivacyBrowser;
using testing::querySQL;

const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

TEST(BrowserBytesValues, ReadsEveryValueAndMarksWhatIsNoText) {
    struct Case {
        const char* name;
        const char* hex;
        std::string bytes;
        bool marked;
        std::string shown;
    };
    const Case cases[] = {
        {"UTF-8 text", "C3A8", "\xC3\xA8", false, "\xC3\xA8"},
        {"empty", "", "", false, ""},
        {"a Latin-1 byte", "636166E9", "caf\xE9", true, "caf" + kReplacement},
        {"a NUL inside", "610062", std::string("a\0b", 3), true, "a" + kReplacement + "b"},
        {"text that begins with the mark", "1F61", "\x1F" "a", true, "\x1F" "a"},
        {"a lone lead byte", "C3", "\xC3", true, kReplacement},
        // Keys of one record are joined by this character: a value holding it would come apart.
        {"a key separator inside", "611E62", "a\x1E" "b", true, "a\x1E" "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = Q::groupedRow(std::string(c.hex) + "\t3");
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->count, 3);
        EXPECT_EQ(Q::markedBytes(row->text).has_value(), c.marked);
        EXPECT_EQ(Q::valueBytes(row->text), c.bytes);
        EXPECT_EQ(Q::shownBytes(Q::valueBytes(row->text)), c.shown);
        // A key never carries what the removal refuses or a screen cannot show.
        EXPECT_EQ(row->text.find('\0'), std::string::npos);
        // The literal a removal writes stands for exactly those bytes.
        const std::string hex = querySQL(":memory:", "SELECT hex(" + D::sqlLiteral(c.bytes) + ");");
        EXPECT_EQ(hex, std::string(c.hex) + "\n");
    }
}

class BrowserBytesValueRemoval : public ::testing::Test {
protected:
    void SetUp() override { L10n::setPreferredLanguagesOverride({"it"}); }
    void TearDown() override { L10n::clearPreferredLanguagesOverride(); }

    testing::PrivacyMacHome mac;
    BrowserPrivacyEnvironment environment = mac.environment();
};

const BrowserPrivacyRecord* findRecord(const std::vector<BrowserPrivacyItem>& items, const std::string& category,
                                       const std::string& title, bool marked) {
    for (const auto& item : items) {
        if (item.category != category) continue;
        for (const auto& record : item.records) {
            const bool bytes = std::any_of(record.key.begin(), record.key.end(),
                                           [](char c) { return c == Q::kBytesMark; });
            if (record.title == title && bytes == marked) return &record;
        }
    }
    return nullptr;
}

// Beside each value of bytes stands a row holding what those bytes show as (U+FFFD, valid
// UTF-8): the removal takes the chosen row and leaves that one.
TEST_F(BrowserBytesValueRemoval, ChromeHistoryAndSearchTermsOfBytesGoByTheirBytes) {
    using namespace testing;
    const std::string profile = mac.chrome + "/Default";
    const std::string history = createBrowserDatabase(
        profile + "/History", "chrome-history.sql",
        chromeVisitRows("https://bad.example/caf\xE9", 2) + chromeVisitRows("https://keep.example/caf" + kReplacement, 1) +
            chromeSearchTermRow("caf\xE9", "https://search.example/?q=caf%E9") +
            chromeSearchTermRow("caf" + kReplacement, "https://search.example/?q=caf%EF%BF%BD"));
    // The icons beside the history name the page by the same bytes.
    const std::string favicons = createBrowserDatabase(
        profile + "/Favicons", "chrome-favicons.sql",
        "INSERT INTO favicons VALUES(1,'https://bad.example/i.ico',1),(2,'https://keep.example/i.ico',1);"
        "INSERT INTO icon_mapping(page_url,icon_id) VALUES('https://bad.example/caf\xE9',1),"
        "('https://keep.example/caf" + kReplacement + "',2);");
    const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {profile}, mac.chrome).items;

    const auto* page = findRecord(items, "Cronologia browser", "bad.example", true);
    const auto* term = findRecord(items, "Query di ricerca", "caf" + kReplacement, true);
    ASSERT_NE(page, nullptr) << "a URL that is not UTF-8 is not read";
    ASSERT_NE(term, nullptr) << "a search term that is not UTF-8 is not read";
    EXPECT_EQ(page->itemCount, 2);
    ASSERT_NE(findRecord(items, "Query di ricerca", "caf" + kReplacement, false), nullptr);

    EXPECT_EQ(D::removeBrowserPrivacyRecords(environment, {*page, *term}), 2 + 1);
    EXPECT_EQ(querySQL(history, "SELECT hex(url), visit_count FROM urls WHERE url LIKE '%keep%' OR url LIKE '%bad%';"),
              "68747470733A2F2F6B6565702E6578616D706C652F636166EFBFBD|1\n");
    EXPECT_EQ(querySQL(history, "SELECT count(*) FROM visits;"), "1\n");
    EXPECT_EQ(querySQL(history, "SELECT hex(term) FROM keyword_search_terms;"), "636166EFBFBD\n");
    EXPECT_EQ(querySQL(favicons, "SELECT icon_id FROM icon_mapping;"), "2\n");
    EXPECT_EQ(querySQL(favicons, "SELECT id FROM favicons;"), "2\n");
    EXPECT_TRUE(databaseIntact(history));
    EXPECT_TRUE(databaseIntact(favicons));
}

// Chrome's keys of one record are joined by U+001E: a URL or a term holding that character is
// removed whole, never as the pieces on either side of it, which name other rows. A URL of bytes
// and a URL of text whose hosts show alike are two records, each removed alone.
TEST_F(BrowserBytesValueRemoval, ChromeValuesHoldingTheKeySeparatorOrShowingAlikeGoAlone) {
    using namespace testing;
    const std::string profile = mac.chrome + "/Default";
    const std::string joined = "https://one.example/\x1Ehttps://two.example/";
    const std::string history = createBrowserDatabase(
        profile + "/History", "chrome-history.sql",
        chromeVisitRows(joined, 1) + chromeVisitRows("https://one.example/", 1) +
            chromeVisitRows("https://two.example/", 1) + chromeVisitRows("https://b\xE9.example/a", 2) +
            chromeVisitRows("https://b" + kReplacement + ".example/a", 1) +
            chromeSearchTermRow("kept\x1E" "other", "https://search.example/?q=1") +
            chromeSearchTermRow("kept", "https://search.example/?q=2") +
            chromeSearchTermRow("other", "https://search.example/?q=3"));
    const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {profile}, mac.chrome).items;

    const auto* page = findRecord(items, "Cronologia browser", joined, true);
    const auto* bytes = findRecord(items, "Cronologia browser", "b" + kReplacement + ".example", true);
    const auto* text = findRecord(items, "Cronologia browser", "b" + kReplacement + ".example", false);
    const auto* term = findRecord(items, "Query di ricerca", "kept\x1E" "other", true);
    ASSERT_NE(page, nullptr) << "a URL holding the separator is not kept whole in its key";
    ASSERT_NE(term, nullptr) << "a term holding the separator is not kept whole in its key";
    ASSERT_NE(bytes, nullptr);
    ASSERT_NE(text, nullptr) << "a URL of text is grouped with one of bytes that shows alike";
    EXPECT_EQ(bytes->itemCount, 2);
    EXPECT_EQ(text->itemCount, 1);

    EXPECT_EQ(D::removeBrowserPrivacyRecords(environment, {*page, *bytes, *term}), 1 + 2 + 1);
    EXPECT_EQ(querySQL(history, "SELECT url FROM urls WHERE url NOT LIKE '%search.example%' ORDER BY url;"),
              "https://b" + kReplacement + ".example/a\nhttps://one.example/\nhttps://two.example/\n");
    EXPECT_EQ(querySQL(history, "SELECT term FROM keyword_search_terms ORDER BY term;"), "kept\nother\n");
    EXPECT_TRUE(databaseIntact(history));
}

TEST_F(BrowserBytesValueRemoval, FirefoxHostsAndFieldsOfBytesGoByTheirBytes) {
    using namespace testing;
    const std::string profile = mac.firefox + "/ab12.default-release";
    const std::string places = createBrowserDatabase(
        profile + "/places.sqlite", "firefox-places.sql",
        firefoxPlaceRows("https://b\xE9.example/", reversedHost("b\xE9.example"), {1, 1}) +
            firefoxPlaceRows("https://b" + kReplacement + ".example/", reversedHost("b" + kReplacement + ".example"), {1}));
    const std::string forms = createBrowserDatabase(profile + "/formhistory.sqlite", "firefox-formhistory.sql",
                                                    firefoxFormRow("n\xFFme", "a") + firefoxFormRow("nul", "b") +
                                                        firefoxFormRow("n" + kReplacement + "me", "c"));
    executeSQL(forms, "UPDATE moz_formhistory SET fieldname=CAST(X'6E00756C' AS TEXT) WHERE fieldname='nul';");
    const auto items = GeckoPrivacyReader::geckoPrivacyItems(environment, Browser::firefox, {profile}, mac.firefox).items;

    const auto* host = findRecord(items, "Cronologia browser", "b" + kReplacement + ".example", true);
    const auto* field = findRecord(items, "Riempimento automatico", "n" + kReplacement + "me", true);
    const auto* nul = findRecord(items, "Riempimento automatico", "n" + kReplacement + "ul", true);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(nul, nullptr);
    EXPECT_EQ(host->itemCount, 2);

    EXPECT_EQ(D::removeBrowserPrivacyRecords(environment, {*host, *field, *nul}), 2 + 1 + 1);
    EXPECT_EQ(querySQL(places, "SELECT hex(url), visit_count FROM moz_places;"),
              "68747470733A2F2F62EFBFBD2E6578616D706C652F|1\n");
    EXPECT_EQ(querySQL(forms, "SELECT hex(fieldname) FROM moz_formhistory;"), "6EEFBFBD6D65\n");
    EXPECT_TRUE(databaseIntact(places));
    EXPECT_TRUE(databaseIntact(forms));
}

// A database may name its own tables with any bytes: a name that is not UTF-8, or that holds a
// line break and what looks like one of the removal's own lines, changes neither what the removal
// counts nor which pages it takes out of the files beside.
TEST_F(BrowserBytesValueRemoval, TableNamesOfAnyBytesChangeNothingTheRemovalReads) {
    using namespace testing;
    const std::string profile = mac.chrome + "/Default";
    const std::string history = createBrowserDatabase(
        profile + "/History", "chrome-history.sql",
        chromeVisitRows("https://gone.example/", 2) + chromeVisitRows("https://keep.example/", 1) +
            "CREATE TABLE \"odd\xFF\"(x);\n"
            "CREATE TABLE \"x\ncorvane-page-before:68747470733A2F2F6B6565702E6578616D706C652F\"(x);\n");
    const std::string favicons = createBrowserDatabase(
        profile + "/Favicons", "chrome-favicons.sql",
        "INSERT INTO favicons VALUES(1,'https://keep.example/i.ico',1);"
        "INSERT INTO icon_mapping(page_url,icon_id) VALUES('https://keep.example/',1);");
    const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {profile}, mac.chrome).items;
    const auto* gone = findRecord(items, "Cronologia browser", "gone.example", false);
    ASSERT_NE(gone, nullptr);

    const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, {*gone});
    EXPECT_EQ(outcome.removed, 2);
    EXPECT_EQ(querySQL(history, "SELECT url FROM urls;"), "https://keep.example/\n");
    EXPECT_EQ(querySQL(favicons, "SELECT page_url FROM icon_mapping;"), "https://keep.example/\n");
}

// A history kept in UTF-16 cannot be read beside the others (SQLite attaches databases of one
// encoding only): it is named as not read, never shown as read and empty. A value marked with
// the bytes it holds there (an unpaired surrogate among them) goes by those very bytes, and the
// row beside it that holds U+FFFD where the surrogate was stays.
TEST_F(BrowserBytesValueRemoval, AUTF16HistoryIsNamedAsNotReadAndItsBytesGoExactly) {
    using namespace testing;
    const std::string profile = mac.chrome + "/Default";
    const std::string history = profile + "/History";
    std::filesystem::create_directories(profile);
    executeSQL(history, "PRAGMA encoding='UTF-16le';\n" + readFile(browserSchemaPath("chrome-history.sql")) +
                            chromeVisitRows("https://a.example/lone", 2) +
                            chromeVisitRows("https://a.example/" + kReplacement + "x", 1));
    // "https://a.example/" then the high surrogate D800 alone, then "x", as UTF-16LE.
    std::string lone;
    for (const char c : std::string("https://a.example/")) lone += std::string(1, c) + std::string(1, '\0');
    lone += std::string("\x00\xD8x\x00", 4);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string loneHex;
    for (const char c : lone) {
        loneHex.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
        loneHex.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
    }
    executeSQL(history, "UPDATE urls SET url=CAST(X'" + loneHex + "' AS TEXT) WHERE url='https://a.example/lone';");
    ASSERT_EQ(querySQL(history, "SELECT count(*) FROM urls WHERE hex(url)='" + loneHex + "';"), "1\n");

    const auto reading = ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {profile}, mac.chrome);
    ASSERT_FALSE(reading.unread.empty()) << "a history that was not read shows as read";
    EXPECT_EQ(reading.unread.front().path, history);

    BrowserPrivacyRecord record{Browser::chrome, BrowserPrivacyRecordKind::historyHost, "Cronologia browser",
                                "a.example", "", 2, history, Q::markedValue(lone),
                                RemovalAnchors::make(MacRoot::current(), history)};
    EXPECT_EQ(D::removeBrowserPrivacyRecords(environment, {record}), 2);
    EXPECT_EQ(querySQL(history, "SELECT count(*) FROM urls WHERE hex(url)='" + loneHex + "';"), "0\n");
    EXPECT_EQ(querySQL(history, "SELECT count(*) FROM visits;"), "1\n");
    EXPECT_EQ(querySQL(history, "SELECT count(*) FROM urls;"), "1\n");
    EXPECT_TRUE(databaseIntact(history));
}

}  // namespace browserBytesValueTests
}  // namespace
}  // namespace corvane
