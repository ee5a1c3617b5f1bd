// The routines every browser reader shares: hex decoding, the shell's output lines, the file URI,
// URL grouping by host, category totals and rows, on real databases made by sqlite3.
#include <gtest/gtest.h>

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DemoMac.h"

namespace corvane {
namespace {
namespace browserPrivacyQueriesTests {

using Q = BrowserPrivacyQueries;
using testing::PrivacyMacHome;

TEST(BrowserPrivacyQueries, DecodesHexTextOrNothing) {
    struct Case {
        const char* hex;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"", std::string()},
        {"61622E63", std::string("ab.c")},
        {"c3A8", std::string("è")},              // either letter case
        {"616", std::nullopt},                    // odd length
        {"6G", std::nullopt},                     // not a hex digit
        {"C3", std::nullopt},                     // a lone lead byte is not UTF-8
        {"FF61", std::nullopt},
        {"6109620A", std::string("a\tb\n")},      // what hex protects: tabs and line breaks
    };
    for (const auto& c : cases) EXPECT_EQ(Q::decodeSQLiteHex(c.hex), c.text) << c.hex;
}

TEST(BrowserPrivacyQueries, ReadsTheShellsLinesAndSkipsTheOnesThatFail) {
    const std::string output =
        "61\t3\n"            // a, 3
        "\t2\n"              // the empty text
        "\n"                 // dropped
        "62\n"               // one field
        "63\t\n"             // no count
        "64\tx\n"            // not a number
        "6\t1\n"             // odd hex
        "65\t4\tignored\n"   // further fields ignored
        "66\t99999999999\n"  // beyond Int
        "67\t+7";            // no final line feed; a sign is a number
    const std::vector<Q::GroupedRow> expected{{"a", 3}, {"", 2}, {"e", 4}, {"g", 7}};
    EXPECT_EQ(Q::groupedRows(output), expected);
}

TEST(BrowserPrivacyQueries, FileURIEncodesWhatWouldEndThePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/Users/a/Pro?file #2/50%/History", "file:/Users/a/Pro%3Ffile %232/50%25/History?immutable=1"},
        // No line end or other control byte of a script the URI is written into stays raw.
        {"/p/evil\r\nX/cookies.sqlite", "file:/p/evil%0D%0AX/cookies.sqlite?immutable=1"},
        {std::string("/p/\x01\t\x7f/x"), "file:/p/%01%09%7F/x?immutable=1"},
        {"/p/caffè/x", "file:/p/caffè/x?immutable=1"},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(Q::sqliteFileURI(path, "immutable=1"), uri) << path;
}

// What a script carries of a text reaches SQLite byte for byte, whatever the text holds: the
// shell reads a script by lines and drops a carriage return before a line feed.
TEST(BrowserPrivacyQueries, ScriptLiteralsReachSQLiteByteForByte) {
    const std::string texts[] = {"plain.example", "it's", "a\r\nb", "\r", std::string("\x01\x1f\x7f", 3), "", "x\n.print no"};
    std::string script;
    std::string expected;
    for (const std::string& text : texts) {
        const std::string literal = BrowserPrivacyDeletion::sqlLiteral(text);
        EXPECT_EQ(literal.find_first_of("\r\n"), std::string::npos) << literal;
        script += "SELECT hex(" + literal + ");\n";
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const char c : text) {
            expected.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
            expected.push_back(kHex[static_cast<unsigned char>(c) & 0x0F]);
        }
        expected.push_back('\n');
    }
    PrivacyMacHome mac;
    const std::string file = testing::writeFileChecked(mac.folder / "script.sql", script);
    const testing::ProgramRun run = testing::runProgram("/usr/bin/sqlite3", {"-init", "/dev/null", ":memory:", ".read " + file});
    EXPECT_EQ(run.output, expected) << run.error;
}

// A profile path with "?", "#" or "%" once cut the URI short, and the category read as zero.
TEST(BrowserPrivacyQueries, ReadsADatabaseWhosePathHoldsURICharacters) {
    PrivacyMacHome mac;
    const std::string profile = mac.chrome + "/Profile ?#%41";
    testing::createBrowserDatabase(profile + "/History", "chrome-history.sql",
                                   testing::chromeVisitRows("https://a.example/", 4));
    const auto records = Q::urlGroupedRecords(mac.environment(), BrowserPrivacyBrowser::chrome, profile + "/History",
                                              ChromiumPrivacyReader::kHistoryQuery, BrowserPrivacyRecordKind::historyHost,
                                              "Cronologia browser", "Profile ?#%41");
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].itemCount, 4);
    EXPECT_EQ(records[0].sourcePath, profile + "/History");
}

TEST(BrowserPrivacyQueries, GroupsURLsByTheHostAsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Indirizzi locali"},
        {"https://www.example.com/a?b#c", "www.example.com"},
        {"https://user:secret@Host.Example:8443/x", "Host.Example"},
        {"http://[::1]:8080/", "::1"},
        {"https://caf%C3%A9.example/", "caf%C3%A9.example"},  // percent-encoded, as written
        {"file:///Users/anna/page.html", "file:///Users/anna/page.html"},
        {"about:blank", "about:blank"},
        {"https:///nohost", "https:///nohost"},
        // The authority ends at the first "/", "?" or "#"; an "@" after it is no user part.
        {"https://a.example/p@q/r", "a.example"},
        {"https://a.example?x=@y", "a.example"},
        {"https://a.example#f/@g", "a.example"},
        {"https://u@v@w.example/", "w.example"},
        {"HTTPS://Mixed.Example", "Mixed.Example"},
        {"https://a.example:/", "a.example"},
        {"http://a.example:8080:9/", "a.example:8080"},
        {"https://a%zz.example/", "a%zz.example"},
        {"https://%ff.example/", "%ff.example"},
        // No URL, or no host: the text itself.
        {"https://a.example:80x/", "https://a.example:80x/"},
        {"https://a[b.example/", "https://a[b.example/"},
        {"https://[::1/", "https://[::1/"},
        {"https://[]/", "https://[]/"},
        {"https://[::1]x/", "https://[::1]x/"},
        {"https://x@/path", "https://x@/path"},
        {"https://:8080/", "https://:8080/"},
        {"1http://a.example/", "1http://a.example/"},
        {"http://a.example/\x01", "http://a.example/\x01"},
        {"http://a.example/\x7f", "http://a.example/\x7f"},
        {"//a.example/path", "//a.example/path"},
        {"http:a.example", "http:a.example"},
        {"http:/?//a.example", "http:/?//a.example"},
    };
    for (const auto& [url, group] : cases) EXPECT_EQ(Q::urlGroupName(url), group) << url;
}

TEST(BrowserPrivacyQueries, MergesTheURLsOfAHostAndOrdersByCountThenTitle) {
    PrivacyMacHome mac;
    const std::string history = testing::createBrowserDatabase(
        mac.chrome + "/Default/History", "chrome-history.sql",
        testing::chromeVisitRows("https://news.example/a", 3) + testing::chromeVisitRows("https://news.example/b", 2) +
            testing::chromeVisitRows("https://Zeta.example/", 5) + testing::chromeVisitRows("https://beta.example/", 5) +
            testing::chromeVisitRows("https://once.example/", 1));
    const auto records = Q::urlGroupedRecords(mac.environment(), BrowserPrivacyBrowser::chrome, history,
                                              ChromiumPrivacyReader::kHistoryQuery,
                                              BrowserPrivacyRecordKind::historyHost, "Cronologia browser", "Default");
    ASSERT_EQ(records.size(), 4U);
    // Equal counts by title ignoring case ("news" before "Zeta", which byte order would swap).
    EXPECT_EQ(records[0].title, "beta.example");
    EXPECT_EQ(records[1].title, "news.example");
    EXPECT_EQ(records[2].title, "Zeta.example");
    EXPECT_EQ(records[1].itemCount, 5);  // 3 + 2
    EXPECT_EQ(records[1].key, "https://news.example/a\x1Ehttps://news.example/b");
    EXPECT_EQ(records[1].subtitle, "Default");
    EXPECT_EQ(records[3].title, "once.example");
}

// The records of one file hold its category, subtitle, path and anchor once between them.
TEST(BrowserPrivacyQueries, RecordsOfOneFileShareItsFacts) {
    const std::optional<RemovalAnchor> anchor = RemovalAnchor{"/Users/anna/Chrome/Default", 7, 1, 0, "Cookies", 7, 12, 0, 0, 501};
    const std::string path = "/Users/anna/Chrome/Default/Cookies";
    const std::vector<Q::GroupedRow> rows{{"a.example", 1}, {"", 2}, {"https://b.example/x", 3}, {"https://b.example/y", 1}};
    const std::vector<std::vector<BrowserPrivacyRecord>> lists{
        Q::groupedRecords(rows, BrowserPrivacyBrowser::chrome, path, anchor, BrowserPrivacyRecordKind::cookieHost,
                          "Cookie", "Default", Q::titleOr("Senza dominio")),
        Q::urlGroupedRecords(rows, BrowserPrivacyBrowser::chrome, path, anchor, BrowserPrivacyRecordKind::historyHost,
                             "Cronologia browser", "Default"),
    };
    ASSERT_EQ(lists[0].size(), 4U);  // one a row
    ASSERT_EQ(lists[1].size(), 3U);  // b.example's two pages in one
    for (const auto& records : lists) {
        for (const auto& record : records) {
            EXPECT_EQ(record.sourcePath, path);
            EXPECT_EQ(record.anchor, SharedOptional<RemovalAnchor>(anchor));
            EXPECT_TRUE(record.sourcePath.sharesWith(records.front().sourcePath)) << record.key;
            EXPECT_TRUE(record.category.sharesWith(records.front().category)) << record.key;
            EXPECT_TRUE(record.subtitle.sharesWith(records.front().subtitle)) << record.key;
            EXPECT_TRUE(record.anchor.sharesWith(records.front().anchor)) << record.key;
        }
    }
    EXPECT_EQ(lists[0][1].title, "Senza dominio");
    EXPECT_EQ(lists[0][1].subtitle, "Profilo Default");
    EXPECT_EQ(lists[1][0].key, "https://b.example/x\x1Ehttps://b.example/y");
}

TEST(BrowserPrivacyQueries, AFailedQueryGivesNoRecordsButTheFileStillCounts) {
    PrivacyMacHome mac;
    const std::string notADatabase = mac.write(mac.chrome + "/Default/History", std::string(4096, 'x'));
    const auto environment = mac.environment();
    BrowserPrivacyTotals totals;
    auto records = Q::urlGroupedRecords(environment, BrowserPrivacyBrowser::chrome, notADatabase,
                                        ChromiumPrivacyReader::kHistoryQuery, BrowserPrivacyRecordKind::historyHost,
                                        "Cronologia browser", "Default");
    EXPECT_TRUE(records.empty());
    Q::addBrowserTotal(environment, "Cronologia browser", notADatabase, false, std::move(records), totals);
    Q::addBrowserTotal(environment, "Cronologia browser", mac.chrome + "/Missing/History", false,
                       {BrowserPrivacyRecord{}}, totals);  // no file: nothing added
    ASSERT_EQ(totals.count("Cronologia browser"), 1U);
    EXPECT_EQ(totals["Cronologia browser"].size, 4096);
    EXPECT_EQ(totals["Cronologia browser"].count, 0);
}

TEST(BrowserPrivacyQueries, TotalsKeepTheFirstFileAndItemsFollowTheCategoryTable) {
    PrivacyMacHome mac;
    const auto environment = mac.environment();
    const std::string first = mac.write(mac.firefox + "/a.default/cookies.sqlite", std::string(100, 'a'));
    const std::string second = mac.write(mac.firefox + "/b.default/cookies.sqlite", std::string(50, 'b'));
    BrowserPrivacyRecord record;
    record.itemCount = 2;
    BrowserPrivacyTotals totals;
    Q::addBrowserTotal(environment, "Cookie", first, false, {record}, totals);
    record.itemCount = 3;
    Q::addBrowserTotal(environment, "Cookie", second, true, {record}, totals);
    Q::addBrowserTotal(environment, "Categoria sconosciuta", second, false, {record}, totals);

    const auto items = Q::makeBrowserItems(BrowserPrivacyBrowser::firefox, mac.firefox, totals);
    ASSERT_EQ(items.size(), 6U);
    EXPECT_EQ(items[0].category, "Cookie");
    EXPECT_EQ(items[0].itemCount, 5);
    EXPECT_EQ(items[0].size, 150);
    EXPECT_EQ(items[0].path, first);
    EXPECT_TRUE(items[0].isSensitive);  // either contribution's flag
    EXPECT_EQ(items[0].records.size(), 2U);
    const std::vector<std::pair<std::string, bool>> rest{{"Cronologia browser", false},
                                                         {"Cronologia download", false},
                                                         {"Pannelli dell’ultima sessione", true},
                                                         {"Password salvate", true},
                                                         {"Riempimento automatico", true}};
    for (std::size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(items[i + 1].category, rest[i].first);
        EXPECT_EQ(items[i + 1].isSensitive, rest[i].second) << rest[i].first;
        EXPECT_EQ(items[i + 1].path, mac.firefox);
        EXPECT_EQ(items[i + 1].itemCount, 0);
    }
}

}  // namespace browserPrivacyQueriesTests
}  // namespace
}  // namespace corvane
