// Removing browser records: the statements, and deletions on databases made with the browsers'
// own schemas (chosen rows gone, others intact, the database sound), the login store rewrite,
// and every refusal leaving everything as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Corvane/Privacy/SafariPrivacyReader.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace browserPrivacyDeletionTests {

using testing::PrivacyMacHome;
using testing::querySQL;
namespace fs = std::filesystem;
using Kind = BrowserPrivacyRecordKind;
using Browser = BrowserPrivacyBrowser;
using D = BrowserPrivacyDeletion;

// A record as a reader gives it: anchored at its file as that file is now.
BrowserPrivacyRecord record(Browser browser, Kind kind, const std::string& sourcePath, const std::string& key,
                            int itemCount = 1) {
    return BrowserPrivacyRecord{browser, kind, "", key, "", itemCount, sourcePath, key,
                                RemovalAnchors::make(MacRoot::current(), sourcePath)};
}

const BrowserPrivacyRecord& recordTitled(const std::vector<BrowserPrivacyItem>& items, const std::string& category,
                                         const std::string& title) {
    for (const auto& item : items) {
        if (item.category != category) continue;
        for (const auto& r : item.records) {
            if (r.title == title) return r;
        }
    }
    throw std::runtime_error("no record " + title + " in " + category);
}

std::size_t literals(const std::string& statement) {
    const auto open = statement.rfind(" IN (");
    std::size_t count = 1;
    for (std::size_t i = open; i < statement.size(); ++i) count += statement[i] == ',' ? 1 : 0;
    return count;
}

// The files beside `database` named after it (the database, its log, its journal) that hold `value`.
std::vector<std::string> filesHolding(const std::string& database, const std::string& value) {
    std::vector<std::string> files;
    const std::string name = fs::path(database).filename().string();
    for (const auto& entry : fs::directory_iterator(fs::path(database).parent_path())) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with(name) && testing::readFile(entry.path()).find(value) != std::string::npos) {
            files.push_back(file);
        }
    }
    return files;
}

// A lock on a file held by another process until the object goes away.
class HeldLock {
public:
    explicit HeldLock(const std::string& path) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release_), 0);
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0) ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            char byte;
            (void)!::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the lock holder did not start";
        ::close(ready[0]);
    }
    ~HeldLock() {
        ::close(release_[1]);
        int status = 0;
        ::waitpid(child_, &status, 0);
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

TEST(BrowserPrivacyDeletionStatements, BuildOneLiteralPerValueWithQuotesDoubled) {
    EXPECT_EQ(D::firefoxDeletionStatement(Kind::cookieHost, {"o'neil.example", ".b.example"}),
              "DELETE FROM moz_cookies WHERE host IN ('o''neil.example','.b.example');");
    // An empty key stands for the NULL rows too: the reader decoded both as "".
    EXPECT_EQ(D::firefoxDeletionStatement(Kind::formField, {"email", ""}),
              "DELETE FROM moz_formhistory WHERE (fieldname IN ('email','') OR fieldname IS NULL);");
    EXPECT_EQ(D::chromiumDeletionStatement(Kind::historyHost, {"https://a.example/1\x1Ehttps://a.example/2\x1Ehttps://a.example/3"}),
              "DELETE FROM visits WHERE url IN (SELECT id FROM urls WHERE url IN "
              "('https://a.example/1','https://a.example/2','https://a.example/3'));");
    EXPECT_EQ(D::safariHistoryDeletionStatement({"https://a.example/\x1Ehttps://a.example/b"}),
              "DELETE FROM history_visits WHERE history_item IN (SELECT id FROM history_items WHERE url IN "
              "('https://a.example/','https://a.example/b'));");
    EXPECT_EQ(D::firefoxDeletionStatement(Kind::searchTerm, {"x"}), std::nullopt);
    EXPECT_EQ(D::firefoxDeletionStatement(Kind::savedLoginHost, {"x"}), std::nullopt);
    EXPECT_EQ(D::chromiumDeletionStatement(Kind::sessionFile, {"Session_1"}), std::nullopt);
    EXPECT_EQ(D::chromiumDeletionStatement(Kind::cookieHost, {}), std::nullopt);
    EXPECT_EQ(D::safariHistoryDeletionStatement({}), std::nullopt);
}

TEST(BrowserPrivacyDeletionStatements, ChunksBy250KeysKeepingEachSiteWhole) {
    std::vector<std::string> hosts;
    for (int i = 0; i < 251; ++i) hosts.push_back("host" + std::to_string(i) + ".example");
    const auto chunks = D::statementChunks(Browser::firefox, Kind::cookieHost, hosts);
    ASSERT_EQ(chunks.size(), 2U);
    EXPECT_EQ(literals(*D::firefoxDeletionStatement(Kind::cookieHost, chunks[0])), 250U);
    EXPECT_EQ(literals(*D::firefoxDeletionStatement(Kind::cookieHost, chunks[1])), 1U);

    // Chrome's saved logins: one statement whatever their number.
    EXPECT_EQ(D::statementChunks(Browser::chrome, Kind::savedLoginHost, hosts).size(), 1U);

    // One site with 300 URLs of 1 KiB beside a small one: one statement, every URL in it (the
    // SQL goes to the shell's standard input, where no size limits it).
    std::string key;
    for (int i = 0; i < 300; ++i) {
        if (i > 0) key += "\x1E";
        key += "https://big.example/" + std::to_string(i) + "/" + std::string(1000, 'p');
    }
    const auto whole = D::statementChunks(Browser::chrome, Kind::historyHost, {"https://small.example/", key});
    ASSERT_EQ(whole.size(), 1U);
    EXPECT_EQ(whole[0].size(), 301U);
}

TEST(BrowserPrivacyDeletionStatements, CountsWhatTheShellRemovedAfterItsReadyLine) {
    const std::pair<const char*, int> cases[] = {
        {"corvane-table:cookies\ncorvane-ready\n3\n", 3},
        {"", 0},
        {"corvane-ready\n1\n2\n", 3},  // one line per counted statement
        {"  7 \n\n", 7},
        {"x\n", 0},
        {"4\nok\n", 4},
        {"9\ncorvane-ready\n0\n2\n", 2},  // before the ready line: not a count
        // What the opening printed (a setting's new value among it) is before the last ready line.
        {"0\ncorvane-ready\nexclusive\n1\ncorvane-table:cookies\ncorvane-ready\n3\n", 3},
    };
    for (const auto& [output, count] : cases) EXPECT_EQ(D::statementCount(output), count) << output;
}

class BrowserPrivacyRemoval : public ::testing::Test {
protected:
    void SetUp() override { L10n::setPreferredLanguagesOverride({"it"}); }
    void TearDown() override { L10n::clearPreferredLanguagesOverride(); }

    PrivacyMacHome mac;
    BrowserPrivacyEnvironment environment = mac.environment();

    int remove(const std::vector<BrowserPrivacyRecord>& records) {
        return D::removeBrowserPrivacyRecords(environment, records);
    }
};

TEST_F(BrowserPrivacyRemoval, RemovesChosenChromeRowsAndLeavesTheRest) {
    using namespace testing;
    const std::string profile = mac.chrome + "/Default";
    const std::string cookies = createBrowserDatabase(
        profile + "/Network/Cookies", "chrome-cookies.sql",
        chromeCookieRow("a.example", "1") + chromeCookieRow("a.example", "2") + chromeCookieRow("b.example", "1"));
    const std::string history = createBrowserDatabase(
        profile + "/History", "chrome-history.sql",
        chromeVisitRows("https://news.example/a", 2) + chromeVisitRows("https://news.example/b", 1) +
            chromeVisitRows("https://keep.example/", 4) + chromeSearchTermRow("notizie", "https://news.example/b") +
            chromeSearchTermRow("meteo", "https://search.example/?q=meteo") +
            chromeDownloadRow("https://site.example/get", "", "") + chromeDownloadRow("https://other.example/", "", ""));
    const std::string logins = createBrowserDatabase(
        profile + "/Login Data", "chrome-login-data.sql",
        chromeLoginRow("https://accounts.example/", "a") + chromeLoginRow("https://accounts.example/", "b") +
            chromeLoginRow("https://keep.example/", "a"));
    const std::string webData = createBrowserDatabase(profile + "/Web Data", "chrome-web-data.sql",
                                                      chromeAutofillRow("email", "a@example.com") +
                                                          chromeAutofillRow("city", "Torino"));
    // The new tab page's most visited sites: one by a removed URL, one by the removed site's
    // home page (no visit of it kept), one of a site that stays.
    const std::string topSites = createBrowserDatabase(
        profile + "/Top Sites", "chrome-top-sites.sql",
        "INSERT INTO top_sites VALUES('https://news.example/a',0,'A'),('https://news.example/',1,'News'),"
        "('https://keep.example/',2,'Keep'),('https://news.example.keep.example/',3,'Lookalike');");
    const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {profile}, mac.chrome).items;

    const int removed = remove({recordTitled(items, "Cookie", "a.example"),
                                recordTitled(items, "Cronologia browser", "news.example"),
                                recordTitled(items, "Cronologia download", "site.example"),
                                recordTitled(items, "Query di ricerca", "meteo"),
                                recordTitled(items, "Password salvate", "accounts.example"),
                                recordTitled(items, "Riempimento automatico", "email")});
    EXPECT_EQ(removed, 2 + 3 + 1 + 1 + 2 + 1);

    EXPECT_EQ(querySQL(cookies, "SELECT host_key FROM cookies;"), "b.example\n");
    // The visited URLs went with their visits; the one a kept search term names stays, uncounted.
    // The page only the removed term kept (never visited) goes with it: it holds the term.
    EXPECT_EQ(querySQL(history, "SELECT url, visit_count FROM urls ORDER BY url;"),
              "https://keep.example/|4\nhttps://news.example/b|0\n");
    EXPECT_EQ(querySQL(history, "SELECT count(*) FROM visits;"), "4\n");
    EXPECT_EQ(querySQL(history, "SELECT term FROM keyword_search_terms;"), "notizie\n");
    EXPECT_EQ(querySQL(history, "SELECT tab_url FROM downloads;"), "https://other.example/\n");
    EXPECT_EQ(querySQL(history, "SELECT url FROM downloads_url_chains;"), "https://other.example/\n");
    EXPECT_EQ(querySQL(history, "SELECT count(*) FROM downloads_slices;"), "1\n");
    EXPECT_EQ(querySQL(logins, "SELECT signon_realm FROM logins;"), "https://keep.example/\n");
    EXPECT_EQ(querySQL(webData, "SELECT name FROM autofill;"), "city\n");
    // The removed site leaves the most visited sites too (not counted: the user chose visits).
    EXPECT_EQ(querySQL(topSites, "SELECT url FROM top_sites ORDER BY url_rank;"),
              "https://keep.example/\nhttps://news.example.keep.example/\n");
    for (const auto& database : {cookies, history, logins, webData, topSites}) EXPECT_TRUE(testing::databaseIntact(database));
}

TEST_F(BrowserPrivacyRemoval, RemovesFirefoxHistoryAndKeepsBookmarkedPlaces) {
    using namespace testing;
    const std::string profile = mac.firefox + "/ab12.default-release";
    const std::string cookies = createBrowserDatabase(
        profile + "/cookies.sqlite", "firefox-cookies.sql",
        firefoxCookieRow(std::nullopt, "a") + firefoxCookieRow("", "b") + firefoxCookieRow("keep.example", "c"));
    const std::string places = createBrowserDatabase(
        profile + "/places.sqlite", "firefox-places.sql",
        firefoxPlaceRows("https://www.example.com/", reversedHost("www.example.com"), {1, 1}) +
            firefoxPlaceRows("https://www.example.com/saved", reversedHost("www.example.com"), {1}, 1) +
            firefoxPlaceRows("https://www.example.com/setup.dmg", reversedHost("www.example.com"), {1, 7}) +
            firefoxPlaceRows("https://keep.example/", reversedHost("keep.example"), {1, 1, 1}));
    const std::string forms = createBrowserDatabase(profile + "/formhistory.sqlite", "firefox-formhistory.sql",
                                                    firefoxFormRow("email", "a") + firefoxFormRow("q", "b"));
    const auto items = GeckoPrivacyReader::geckoPrivacyItems(environment, Browser::firefox, {profile}, mac.firefox).items;

    EXPECT_EQ(remove({recordTitled(items, "Cookie", "Senza dominio"),
                      recordTitled(items, "Cronologia browser", "www.example.com"),
                      recordTitled(items, "Riempimento automatico", "email")}),
              2 + 4 + 1);
    EXPECT_EQ(querySQL(cookies, "SELECT host FROM moz_cookies;"), "keep.example\n");  // NULL rows went too
    // The bookmarked place stays without visits; the one with a download visit keeps it.
    EXPECT_EQ(querySQL(places, "SELECT p.url, p.visit_count, count(v.id) FROM moz_places p LEFT JOIN moz_historyvisits v "
                               "ON v.place_id=p.id GROUP BY p.id ORDER BY p.url;"),
              "https://keep.example/|3|3\nhttps://www.example.com/saved|0|0\nhttps://www.example.com/setup.dmg|0|1\n");
    EXPECT_EQ(querySQL(places, "SELECT count(*) FROM moz_bookmarks;"), "1\n");
    EXPECT_EQ(querySQL(forms, "SELECT fieldname FROM moz_formhistory;"), "q\n");
    for (const auto& database : {cookies, places, forms}) EXPECT_TRUE(testing::databaseIntact(database));
}

TEST_F(BrowserPrivacyRemoval, CountsTheSafariVisitsReallyRemoved) {
    using namespace testing;
    const std::string history = createBrowserDatabase(
        mac.safari + "/History.db", "safari-history.sql",
        safariVisitRows("https://a.example/", 2) + safariVisitRows("https://b.example/", 1) +
            safariVisitRows("https://keep.example/", 3));
    // The records say 5 and 7; the database holds 2 and 1 of them.
    EXPECT_EQ(remove({record(Browser::safari, Kind::historyHost, history, "https://a.example/", 5),
                      record(Browser::safari, Kind::historyHost, history, "https://b.example/\x1Ehttps://gone.example/", 7),
                      record(Browser::safari, Kind::cookieHost, history, "a.example", 9)}),
              3);
    EXPECT_EQ(querySQL(history, "SELECT url FROM history_items;"), "https://keep.example/\n");
    EXPECT_EQ(querySQL(history, "SELECT count(*) FROM history_visits;"), "3\n");
    EXPECT_TRUE(testing::databaseIntact(history));
}

TEST_F(BrowserPrivacyRemoval, RemovesSessionFilesAndPassesOverMissingOnes) {
    const std::string first = mac.write(mac.chrome + "/Default/Sessions/Session_1", "s");
    const std::string second = mac.write(mac.chrome + "/Default/Sessions/Session_2", "s");
    const std::string third = mac.write(mac.chrome + "/Default/Sessions/Session_3", "s");
    const std::string firefoxSession = mac.write(mac.firefox + "/a.default/sessionstore.jsonlz4", "m");
    const auto gone = record(Browser::chrome, Kind::sessionFile, third, "Session_3");
    fs::remove(third);  // gone since it was read
    EXPECT_EQ(remove({record(Browser::chrome, Kind::sessionFile, first, "Session_1"),
                      record(Browser::chrome, Kind::sessionFile, second, "Session_2"), gone,
                      record(Browser::firefox, Kind::sessionFile, firefoxSession, "sessionstore.jsonlz4", 4),
                      // The same record again, read later: taken once, as the later one.
                      record(Browser::firefox, Kind::sessionFile, firefoxSession, "sessionstore.jsonlz4", 5)}),
              1 + 1 + 5);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(firefoxSession));
}

TEST_F(BrowserPrivacyRemoval, RewritesTheLoginStoreKeepingModeOwnerAndExactNumbers) {
    const std::string store = mac.write(
        mac.firefox + "/a.default/logins.json",
        R"({"version":3,"nextId":9007199254740993,"potentiallyVulnerablePasswords":[],"logins":[)" +
            testing::firefoxLoginEntry("https://gone.example") + "," + testing::firefoxLoginEntry("https://keep.example") +
            "," + testing::firefoxLoginEntry("https://gone.example") + R"(,{"note":"no hostname"}]})");
    ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(store.c_str(), 4321, 4322), 0);
    }

    EXPECT_EQ(remove({record(Browser::firefox, Kind::savedLoginHost, store, "https://gone.example")}), 2);
    struct stat st {};
    ASSERT_EQ(::stat(store.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321U);
        EXPECT_EQ(st.st_gid, 4322U);
    }
    const std::string text = testing::readFile(store);
    EXPECT_NE(text.find("9007199254740993"), std::string::npos) << text;  // not rounded through a double
    EXPECT_NE(text.find("1700000000123"), std::string::npos);
    EXPECT_EQ(text.find("gone.example"), std::string::npos);
    EXPECT_NE(text.find("keep.example"), std::string::npos);
    EXPECT_NE(text.find("no hostname"), std::string::npos);
    EXPECT_LT(text.find("\"logins\""), text.find("\"nextId\""));  // keys sorted
    EXPECT_EQ(GeckoPrivacyReader::loginHosts(text)->size(), 1U);
    for (const auto& entry : fs::directory_iterator(mac.firefox + "/a.default")) {
        EXPECT_EQ(entry.path().filename(), "logins.json") << "a temporary file stayed behind";
    }
}

TEST_F(BrowserPrivacyRemoval, AnUnreadableLoginStoreFailsWithCode2AndStaysAsItWas) {
    for (const char* contents : {"{}", R"({"logins":{}})", R"({"logins":[1]})", "[]", "{"}) {
        const std::string store = mac.write(mac.zen + "/z.default/logins.json", contents);
        try {
            remove({record(Browser::zen, Kind::savedLoginHost, store, "https://a.example")});
            ADD_FAILURE() << "accepted " << contents;
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.code(), D::kLoginStoreUnreadable);
            EXPECT_EQ(error.description(), "Il registro delle password di Zen non è leggibile.");
        }
        EXPECT_EQ(testing::readFile(store), contents);
    }
}

// A refused request changes nothing, the valid records before the refused one included.
TEST_F(BrowserPrivacyRemoval, RefusesRecordsOutsideRealProfilesAndChangesNothing) {
    using namespace testing;
    const std::string cookies = createBrowserDatabase(mac.chrome + "/Profile 1/Cookies", "chrome-cookies.sql",
                                                      chromeCookieRow("a.example", "1"));
    const std::string beta = createBrowserDatabase(mac.home + "/Library/Application Support/Google/Chrome Beta/Default/Cookies",
                                                   "chrome-cookies.sql", chromeCookieRow("a.example", "1"));
    fs::create_directories(mac.chrome + "/Profile 2");
    fs::create_symlink("../Profile 1/Cookies", mac.chrome + "/Profile 2/Cookies");
    const auto valid = record(Browser::chrome, Kind::cookieHost, cookies, "a.example");
    const std::pair<std::string, BrowserPrivacyRecord> refused[] = {
        {"a sibling folder", record(Browser::chrome, Kind::cookieHost, beta, "a.example")},
        {"leaving through ..", record(Browser::chrome, Kind::cookieHost, mac.chrome + "/../Chrome Beta/Default/Cookies", "a.example")},
        {"the data folder itself", record(Browser::chrome, Kind::cookieHost, mac.chrome, "a.example")},
        {"another browser's root", record(Browser::firefox, Kind::cookieHost, cookies, "a.example")},
        {"a relative path", record(Browser::chrome, Kind::cookieHost, "Library/Application Support/Google/Chrome/Profile 1/Cookies", "a.example")},
        {"a linked database", record(Browser::chrome, Kind::cookieHost, mac.chrome + "/Profile 2/Cookies", "a.example")},
        {"a NUL in the key", record(Browser::chrome, Kind::cookieHost, cookies, std::string("a.example\0.evil", 15))},
    };
    for (const auto& [name, bad] : refused) {
        try {
            remove({valid, bad});
            ADD_FAILURE() << name << " was accepted";
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.domain(), "Corvane.BrowserPrivacy") << name;
            EXPECT_EQ(error.code(), D::kRecordRefused) << name;
            EXPECT_EQ(error.removedBefore(), 0);
        }
        EXPECT_EQ(querySQL(cookies, "SELECT count(*) FROM cookies;"), "1\n") << name;
        EXPECT_EQ(querySQL(beta, "SELECT count(*) FROM cookies;"), "1\n") << name;
    }
    EXPECT_TRUE(fs::is_symlink(mac.chrome + "/Profile 2/Cookies"));
}

TEST_F(BrowserPrivacyRemoval, RefusesWhileTheBrowserHoldsItsProfile) {
    using namespace testing;
    const std::string cookies = createBrowserDatabase(mac.chrome + "/Default/Cookies", "chrome-cookies.sql",
                                                      chromeCookieRow("a.example", "1"));
    const std::string places = createBrowserDatabase(mac.firefox + "/a.default/places.sqlite", "firefox-places.sql",
                                                     firefoxPlaceRows("https://a.example/", reversedHost("a.example"), {1}));
    const auto chromeRecord = record(Browser::chrome, Kind::cookieHost, cookies, "a.example");
    const auto firefoxRecord = record(Browser::firefox, Kind::historyHost, places, reversedHost("a.example"));

    // A lock left by a process that is gone does not count; a live one does.
    fs::create_symlink("mac-mini-999999999", mac.chrome + "/SingletonLock");
    {
        HeldLock held(mac.firefox + "/a.default/.parentlock");
        try {
            remove({chromeRecord, firefoxRecord});
            ADD_FAILURE() << "Firefox is running";
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.code(), D::kBrowserInUse);
            EXPECT_EQ(error.description(), "Chiudi Firefox prima di rimuovere cookie, cronologia o dati della sessione.");
        }
    }
    fs::remove(mac.chrome + "/SingletonLock");
    fs::create_symlink("mac-mini-" + std::to_string(::getpid()), mac.chrome + "/SingletonLock");
    try {
        remove({firefoxRecord, chromeRecord});
        ADD_FAILURE() << "Chrome is running";
    } catch (const BrowserPrivacyRemovalError& error) {
        EXPECT_EQ(error.code(), D::kBrowserInUse);
        EXPECT_EQ(error.removedBefore(), 0);
    }
    EXPECT_EQ(querySQL(cookies, "SELECT count(*) FROM cookies;"), "1\n");
    EXPECT_EQ(querySQL(places, "SELECT count(*) FROM moz_historyvisits;"), "1\n");

    fs::remove(mac.chrome + "/SingletonLock");
    EXPECT_EQ(remove({firefoxRecord, chromeRecord}), 2);
}

TEST_F(BrowserPrivacyRemoval, NeverCreatesAMissingDatabase) {
    const std::string missing = testing::createBrowserDatabase(mac.chrome + "/Default/Web Data", "chrome-web-data.sql",
                                                               testing::chromeAutofillRow("email", "a"));
    const auto read = record(Browser::chrome, Kind::formField, missing, "email");
    fs::remove(missing);  // gone since it was read
    EXPECT_EQ(remove({read}), 0);
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(BrowserPrivacyRemoval, AFailureCarriesWhatWasRemovedBeforeIt) {
    using namespace testing;
    const std::string cookies = createBrowserDatabase(
        mac.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
        firefoxCookieRow("a.example", "1") + firefoxCookieRow("a.example", "2"));
    // A form history file without its table: the shell refuses the statement.
    const std::string forms = createBrowserDatabase(mac.firefox + "/a.default/formhistory.sqlite", "firefox-cookies.sql");
    try {
        remove({record(Browser::firefox, Kind::cookieHost, cookies, "a.example"),
                record(Browser::firefox, Kind::formField, forms, "email")});
        ADD_FAILURE() << "the second statement cannot succeed";
    } catch (const BrowserPrivacyRemovalError& error) {
        EXPECT_EQ(error.removedBefore(), 2);
        EXPECT_EQ(error.domain(), "Corvane.BrowserPrivacy");
        EXPECT_EQ(error.code(), 1);  // sqlite3's exit status
        EXPECT_EQ(error.description(), "formhistory.sqlite di Firefox non è stato modificato: SQLite si è fermato prima "
                                       "di salvare la modifica. Codice di errore: 1.");
    }
    EXPECT_EQ(querySQL(cookies, "SELECT count(*) FROM moz_cookies;"), "0\n");
    EXPECT_TRUE(testing::databaseIntact(forms));
}

// A search's page is kept for its term after its visits went; when the term goes later on its
// own, the page, its icon and its address-bar shortcut go with it: no file keeps the term. A page
// another term still names, or one still visited, stays.
TEST_F(BrowserPrivacyRemoval, ASearchTermRemovedAfterItsVisitsTakesThePageOnlyItKept) {
    using namespace testing;
    const std::string profile = mac.chrome + "/Default";
    const std::string searched = "https://search.example/?q=meteo+torino";
    const std::string history = createBrowserDatabase(
        profile + "/History", "chrome-history.sql",
        chromeVisitRows(searched, 2) + chromeSearchTermRow("meteo torino", searched) +
            chromeVisitRows("https://visited.example/?q=calcio", 1) +
            chromeSearchTermRow("calcio", "https://visited.example/?q=calcio") +
            chromeSearchTermRow("notizie", "https://search.example/?q=notizie"));
    const std::string favicons = createBrowserDatabase(
        profile + "/Favicons", "chrome-favicons.sql",
        "INSERT INTO favicons VALUES(1,'https://search.example/favicon.ico',1),(2,'https://visited.example/i.ico',1);"
        "INSERT INTO favicon_bitmaps(icon_id,image_data) VALUES(1,X'89504E47'),(2,X'89504E47');"
        "INSERT INTO icon_mapping(page_url,icon_id) VALUES('" + searched + "',1),"
        "('https://visited.example/?q=calcio',2);");
    const std::string shortcuts = createBrowserDatabase(
        profile + "/Shortcuts", "chrome-shortcuts.sql",
        "INSERT INTO omni_box_shortcuts VALUES('a','meteo','meteo torino','" + searched +
            "',0,'meteo torino','0,0','Cerca','0,0',1,0,'',13350000000000000,1);");

    const auto read = [&] {
        return ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {profile}, mac.chrome).items;
    };
    EXPECT_EQ(remove({recordTitled(read(), "Cronologia browser", "search.example")}), 2);
    // The term still names the page: it stays, with its icon and shortcut.
    EXPECT_EQ(querySQL(history, "SELECT visit_count FROM urls WHERE url='" + searched + "';"), "0\n");
    EXPECT_EQ(querySQL(favicons, "SELECT count(*) FROM icon_mapping;"), "2\n");

    const auto outcome = D::removeBrowserPrivacyRecordsReporting(
        environment, {recordTitled(read(), "Query di ricerca", "meteo torino"),
                      recordTitled(read(), "Query di ricerca", "calcio")});
    EXPECT_EQ(outcome.removed, 2);
    EXPECT_EQ(querySQL(history, "SELECT url FROM urls ORDER BY url;"),
              "https://search.example/?q=notizie\nhttps://visited.example/?q=calcio\n");
    EXPECT_EQ(querySQL(history, "SELECT term FROM keyword_search_terms;"), "notizie\n");
    EXPECT_EQ(querySQL(favicons, "SELECT page_url FROM icon_mapping;"), "https://visited.example/?q=calcio\n");
    EXPECT_EQ(querySQL(favicons, "SELECT id FROM favicons;"), "2\n");
    EXPECT_EQ(querySQL(shortcuts, "SELECT count(*) FROM omni_box_shortcuts;"), "0\n");
    for (const auto& database : {history, favicons, shortcuts}) {
        EXPECT_EQ(filesHolding(database, "meteo"), std::vector<std::string>{}) << database;
        EXPECT_TRUE(databaseIntact(database));
    }
    // The visited page keeps "calcio" in its URL: the outcome says the history still holds it.
    ASSERT_FALSE(outcome.databases.empty());
    EXPECT_TRUE(holdsRemovedText(outcome.databases.back().scrub));
}

// Chrome's address-bar predictions keep what was typed before each page and what each site's
// pages loaded: a removed site leaves them with its history, a site that stays keeps its own.
TEST_F(BrowserPrivacyRemoval, RemovesTheRemovedSitesPredictionsBesideTheHistory) {
    using namespace testing;
    const std::string profile = mac.chrome + "/Default";
    createBrowserDatabase(profile + "/History", "chrome-history.sql",
                          chromeVisitRows("https://news.example/a", 2) + chromeVisitRows("https://keep.example/", 1) +
                              chromeVisitRows("https://half.example/gone", 1) +
                              chromeVisitRows("https://half.example/kept", 1));
    const std::string predictor = createBrowserDatabase(
        profile + "/Network Action Predictor", "chrome-network-action-predictor.sql",
        "INSERT INTO network_action_predictor VALUES('1','news segreta','https://news.example/a',3,0),"
        "('2','keep','https://keep.example/',1,0),('3','half g','https://half.example/gone',1,0),"
        "('4','half k','https://half.example/kept',1,0);"
        "INSERT INTO resource_prefetch_predictor_origin VALUES('news.example',X'0A0C6E6577732E6578616D706C65'),"
        "('keep.example',X'00'),('half.example',X'00');"
        "INSERT INTO resource_prefetch_predictor_host_redirect VALUES('news.example',X'00'),('keep.example',X'00');");
    const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {profile}, mac.chrome).items;
    const auto* half = &recordTitled(items, "Cronologia browser", "half.example");
    BrowserPrivacyRecord halfGone = *half;
    halfGone.key = "https://half.example/gone";

    EXPECT_EQ(remove({recordTitled(items, "Cronologia browser", "news.example"), halfGone}), 2 + 1);
    EXPECT_EQ(querySQL(predictor, "SELECT url FROM network_action_predictor ORDER BY id;"),
              "https://keep.example/\nhttps://half.example/kept\n");
    // A site goes from the resource predictions only when none of its pages stays.
    EXPECT_EQ(querySQL(predictor, "SELECT key FROM resource_prefetch_predictor_origin ORDER BY key;"),
              "half.example\nkeep.example\n");
    EXPECT_EQ(querySQL(predictor, "SELECT key FROM resource_prefetch_predictor_host_redirect;"), "keep.example\n");
    EXPECT_EQ(filesHolding(predictor, "news"), std::vector<std::string>{});
    EXPECT_TRUE(databaseIntact(predictor));
}

// A site's permissions and page settings are choices the user made, not traces of a visit:
// removing the site's history leaves them as they were.
TEST_F(BrowserPrivacyRemoval, KeepsTheSettingsTheUserGaveASiteWhoseHistoryGoes) {
    using namespace testing;
    const std::string profile = mac.firefox + "/ab12.default-release";
    createBrowserDatabase(profile + "/places.sqlite", "firefox-places.sql",
                          firefoxPlaceRows("https://gone.example/", reversedHost("gone.example"), {1, 1}) +
                              firefoxPlaceRows("https://keep.example/", reversedHost("keep.example"), {1}));
    const std::string permissions = createBrowserDatabase(
        profile + "/permissions.sqlite", "firefox-permissions.sql",
        "INSERT INTO moz_perms(origin,type,permission,expireType,expireTime,modificationTime) VALUES"
        "('https://gone.example','camera',1,0,0,1),('https://keep.example','geo',1,0,0,1);"
        "INSERT INTO moz_hosts(host,type,permission,expireType,expireTime,modificationTime,isInBrowserElement) VALUES"
        "('gone.example','camera',1,0,0,1,0);");
    const std::string prefs = createBrowserDatabase(
        profile + "/content-prefs.sqlite", "firefox-content-prefs.sql",
        "INSERT INTO settings VALUES(1,'browser.content.full-zoom');"
        "INSERT INTO groups VALUES(1,'gone.example'),(2,'keep.example');"
        "INSERT INTO prefs(groupID,settingID,value,timestamp) VALUES(1,1,1.5,1),(2,1,0.9,1);");
    const auto items = GeckoPrivacyReader::geckoPrivacyItems(environment, Browser::firefox, {profile}, mac.firefox).items;

    EXPECT_EQ(remove({recordTitled(items, "Cronologia browser", "gone.example")}), 2);
    EXPECT_EQ(querySQL(permissions, "SELECT origin, type FROM moz_perms ORDER BY origin;"),
              "https://gone.example|camera\nhttps://keep.example|geo\n");
    EXPECT_EQ(querySQL(permissions, "SELECT host FROM moz_hosts;"), "gone.example\n");
    EXPECT_EQ(querySQL(prefs, "SELECT g.name, p.value FROM prefs p JOIN groups g ON g.id=p.groupID ORDER BY g.name;"),
              "gone.example|1.5\nkeep.example|0.9\n");
}

TEST_F(BrowserPrivacyRemoval, RemovesASiteWithMoreURLsThanOneStatementCarries) {
    std::string rows;
    std::string key;
    for (int i = 0; i < 200; ++i) {
        const std::string url = "https://big.example/" + std::to_string(i) + "?" + std::string(900, 'q');
        rows += testing::chromeVisitRows(url, 1);
        key += (i > 0 ? "\x1E" : "") + url;
    }
    const std::string history = testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                                               rows + testing::chromeVisitRows("https://keep.example/", 1));
    EXPECT_EQ(remove({record(Browser::chrome, Kind::historyHost, history, key)}), 200);
    EXPECT_EQ(querySQL(history, "SELECT url FROM urls;"), "https://keep.example/\n");
}

// More sites at once than SQLite takes terms in one expression: their origins are matched in the
// side databases by one lookup, so the removal goes through (and Top Sites loses them too).
TEST_F(BrowserPrivacyRemoval, RemovesMoreSitesAtOnceThanOneExpressionCarries) {
    std::string rows;
    std::vector<BrowserPrivacyRecord> records;
    const std::string history = mac.chrome + "/Default/History";
    for (int i = 0; i < 1200; ++i) rows += testing::chromeVisitRows("https://s" + std::to_string(i) + ".example/a", 1);
    testing::createBrowserDatabase(history, "chrome-history.sql", rows + testing::chromeVisitRows("https://keep.example/", 1));
    const std::string topSites = testing::createBrowserDatabase(
        mac.chrome + "/Default/Top Sites", "chrome-top-sites.sql",
        "INSERT INTO top_sites VALUES('https://s7.example/',0,'S7'),('https://keep.example/',1,'Keep');");
    for (int i = 0; i < 1200; ++i) {
        records.push_back(record(Browser::chrome, Kind::historyHost, history, "https://s" + std::to_string(i) + ".example/a"));
    }
    EXPECT_EQ(remove(records), 1200);
    EXPECT_EQ(querySQL(history, "SELECT url FROM urls;"), "https://keep.example/\n");
    EXPECT_EQ(querySQL(topSites, "SELECT url FROM top_sites;"), "https://keep.example/\n");
}

// What the reader read is what the removal changes. A database, or its profile folder, swapped
// between the removal's last check and the shell's start (the runner below does it right before
// handing over to the real shell) is refused: the shell opens by name in the proven folder,
// never through a link, and is checked to hold the anchored file before any statement goes.
struct SwapCase {
    const char* name;
    Browser browser;
    const char* change;  // what the refusal says changed
    // Swaps what lies at `database` (in its profile `profile`) for what `outside` names.
    void (*swap)(const std::string& profile, const std::string& database, const std::string& outside);
};

const SwapCase kSwapCases[] = {
    {"Chrome, the database replaced by a link out", Browser::chrome, "Dopo l’analisi al suo posto è comparso un collegamento.",
     [](const std::string&, const std::string& database, const std::string& outside) {
         fs::rename(database, database + ".moved");
         fs::create_symlink(outside, database);
     }},
    {"Chrome, the profile replaced by a link out", Browser::chrome,
     "Dopo l’analisi la cartella che lo contiene è stata sostituita da un collegamento.",
     [](const std::string& profile, const std::string&, const std::string& outside) {
         fs::rename(profile, profile + ".moved");
         fs::create_directory_symlink(fs::path(outside).parent_path(), profile);
     }},
    {"Chrome, the database replaced by another file", Browser::chrome,
     "Dopo l’analisi è stato sostituito da un altro elemento.",
     [](const std::string&, const std::string& database, const std::string& outside) {
         fs::copy_file(outside, database + ".other");
         fs::rename(database + ".other", database);
     }},
    {"Firefox, the database replaced by a link out", Browser::firefox,
     "Dopo l’analisi al suo posto è comparso un collegamento.",
     [](const std::string&, const std::string& database, const std::string& outside) {
         fs::rename(database, database + ".moved");
         fs::create_symlink(outside, database);
     }},
    {"Firefox, the profile replaced by a link out", Browser::firefox,
     "Dopo l’analisi la cartella che lo contiene è stata sostituita da un collegamento.",
     [](const std::string& profile, const std::string&, const std::string& outside) {
         fs::rename(profile, profile + ".moved");
         fs::create_directory_symlink(fs::path(outside).parent_path(), profile);
     }},
};

TEST_F(BrowserPrivacyRemoval, RefusesADatabaseSwappedBeforeTheShellStarts) {
    using namespace testing;
    for (const SwapCase& swap : kSwapCases) {
        SCOPED_TRACE(swap.name);
        PrivacyMacHome fresh;
        const bool chrome = swap.browser == Browser::chrome;
        const std::string profile = chrome ? fresh.chrome + "/Default" : fresh.firefox + "/a.default";
        const std::string database = chrome ? createBrowserDatabase(profile + "/Cookies", "chrome-cookies.sql",
                                                                    chromeCookieRow("a.example", "1") +
                                                                        chromeCookieRow("b.example", "1"))
                                            : createBrowserDatabase(profile + "/places.sqlite", "firefox-places.sql",
                                                                    firefoxPlaceRows("https://a.example/",
                                                                                     reversedHost("a.example"), {1, 1}));
        // The same database outside the Mac root: a statement meant for the profile would work there.
        const std::string outside = fresh.folder / "outside" / fs::path(database).filename();
        fs::create_directories(fs::path(outside).parent_path());
        fs::copy_file(database, outside);
        const std::string outsideBytes = readFile(outside);
        const std::string countSQL = chrome ? "SELECT count(*) FROM cookies;" : "SELECT count(*) FROM moz_historyvisits;";
        const auto chosen = chrome ? record(Browser::chrome, Kind::cookieHost, database, "a.example")
                                   : record(Browser::firefox, Kind::historyHost, database, reversedHost("a.example"));

        BrowserPrivacyEnvironment swapping = fresh.environment();
        bool swapped = false;
        swapping.databaseShell = [&](const BrowserDatabaseShellRun& run) {
            swap.swap(profile, database, outside);
            swapped = true;
            return BrowserDatabaseShell::run(run);
        };
        try {
            D::removeBrowserPrivacyRecords(swapping, {chosen});
            ADD_FAILURE() << "the swapped database was changed";
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.code(), D::kRecordChanged) << error.description();
            EXPECT_EQ(error.description(), fs::path(database).filename().string() + " di " +
                                               (chrome ? "Google Chrome" : "Firefox") + " non è stato modificato. " +
                                               swap.change);
            EXPECT_EQ(error.removedBefore(), 0);
        }
        EXPECT_TRUE(swapped);
        EXPECT_EQ(readFile(outside), outsideBytes);
        for (const auto& original : {database + ".moved", profile + ".moved/" + fs::path(database).filename().string()}) {
            if (fs::is_regular_file(original)) {
                EXPECT_EQ(querySQL(original, countSQL), "2\n") << original;
            }
        }
    }
}

TEST_F(BrowserPrivacyRemoval, RefusesADatabaseChangedSinceItWasRead) {
    using namespace testing;
    const std::string cookies = createBrowserDatabase(mac.chrome + "/Default/Cookies", "chrome-cookies.sql",
                                                      chromeCookieRow("a.example", "1"));
    const auto read = record(Browser::chrome, Kind::cookieHost, cookies, "a.example");
    auto unread = read;
    unread.anchor.reset();
    const auto expectRefused = [&](const std::vector<BrowserPrivacyRecord>& chosen, const char* change) {
        try {
            remove(chosen);
            ADD_FAILURE() << change << ": accepted";
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.code(), D::kRecordChanged);
            EXPECT_EQ(error.description(), "Cookies di Google Chrome non è stato modificato. " + std::string(change));
        }
        EXPECT_EQ(querySQL(cookies, "SELECT count(*) FROM cookies;"), "1\n");
    };
    expectRefused({unread}, "Non risulta dall’ultima analisi. Ripeti l’analisi prima di rimuoverlo.");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(cookies.c_str(), 4321, 4321), 0);
        expectRefused({read}, "Dopo l’analisi è passato a un altro proprietario.");
        ASSERT_EQ(::chown(cookies.c_str(), 0, 0), 0);
    }
    // Written anew by the browser (a new file in its place) since it was read.
    fs::copy_file(cookies, cookies + ".new");
    fs::rename(cookies + ".new", cookies);
    expectRefused({read}, "Dopo l’analisi è stato sostituito da un altro elemento.");
    // Chosen beside a record of the same file read since, in either order: a file proven once for
    // many records still refuses the one read before it was replaced.
    auto staleOther = read;
    staleOther.key = "b.example";
    const auto fresh = record(Browser::chrome, Kind::cookieHost, cookies, "a.example");
    expectRefused({fresh, staleOther}, "Dopo l’analisi è stato sostituito da un altro elemento.");
    expectRefused({staleOther, fresh}, "Dopo l’analisi è stato sostituito da un altro elemento.");
    // Read again, it goes.
    EXPECT_EQ(remove({record(Browser::chrome, Kind::cookieHost, cookies, "a.example")}), 1);
}

// SQLite writes its log, index and journal by name beside the database. A hard link there to a
// file elsewhere (made before the review, or between the last check and the shell's start) would
// have it overwrite or truncate that file: the removal refuses, naming the file, and the file
// elsewhere and the database stay as they were.
TEST_F(BrowserPrivacyRemoval, RefusesAHardLinkBesideTheDatabase) {
    using namespace testing;
    struct Case {
        Browser browser;
        const char* suffix;
        bool beforeReview;
    };
    const Case cases[] = {
        {Browser::firefox, "-wal", true},  {Browser::firefox, "-wal", false},     {Browser::firefox, "-shm", true},
        {Browser::firefox, "-shm", false}, {Browser::chrome, "-journal", true}, {Browser::chrome, "-journal", false},
        {Browser::firefox, "-journal", false},
    };
    for (const Case& side : cases) {
        const bool chrome = side.browser == Browser::chrome;
        SCOPED_TRACE(std::string(chrome ? "Chrome " : "Firefox ") + side.suffix +
                     (side.beforeReview ? ", before the review" : ", as the shell starts"));
        PrivacyMacHome fresh;
        // Firefox keeps its databases in write-ahead-log mode, Chrome with a rollback journal.
        const std::string database =
            chrome ? createBrowserDatabase(fresh.chrome + "/Default/History", "chrome-history.sql",
                                           chromeVisitRows("https://a.example/", 2))
                   : createBrowserDatabase(fresh.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
                                           "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("a.example", "1") +
                                               firefoxCookieRow("a.example", "2"));
        const std::string countSQL = chrome ? "SELECT count(*) FROM visits;" : "SELECT count(*) FROM moz_cookies;";
        const std::string outside = fresh.folder / "outside.bin";
        std::string outsideBytes;
        for (int i = 0; i < 5000; ++i) outsideBytes += "precious" + std::to_string(i % 10);
        writeFileChecked(outside, outsideBytes);
        const std::string link = database + side.suffix;
        if (side.beforeReview) fs::create_hard_link(outside, link);
        const auto chosen = chrome ? record(Browser::chrome, Kind::historyHost, database, "https://a.example/")
                                   : record(Browser::firefox, Kind::cookieHost, database, "a.example");
        BrowserPrivacyEnvironment linking = fresh.environment();
        linking.databaseShell = [&](const BrowserDatabaseShellRun& run) {
            if (!side.beforeReview) fs::create_hard_link(outside, link);
            return BrowserDatabaseShell::run(run);
        };
        try {
            D::removeBrowserPrivacyRecords(linking, {chosen});
            ADD_FAILURE() << "the removal wrote beside a hard link";
        } catch (const BrowserPrivacyRemovalError& error) {
            const std::string name = fs::path(database).filename().string();
            EXPECT_EQ(error.code(), D::kRecordRefused);
            EXPECT_EQ(error.description(), name + " di " + (chrome ? "Google Chrome" : "Firefox") +
                                               " non è stato modificato: il file " + name + side.suffix +
                                               " non appartiene solo a questo profilo.");
            EXPECT_EQ(error.removedBefore(), 0);
        }
        EXPECT_EQ(readFile(outside), outsideBytes);
        EXPECT_EQ(fs::hard_link_count(outside), 2U);
        fs::remove(link);  // only now may a reader open the database (it would write beside it)
        EXPECT_EQ(querySQL(database, countSQL), "2\n");
        EXPECT_TRUE(databaseIntact(database));
    }
}

// The database's own log, index and journal are used as they are: a log holding rows the
// browser wrote last is replayed, and those rows are removed too.
TEST_F(BrowserPrivacyRemoval, RemovesRowsTheWriteAheadLogHolds) {
    using namespace testing;
    const std::string cookies = createBrowserDatabase(mac.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
                                                      "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("a.example", "1"));
    // Rows left in the log by a browser that ended without a checkpoint (a copy of the log taken
    // while the writer still held it open, as a crash leaves it).
    const std::string snapshot = mac.folder / "cookies-with-log";
    fs::create_directories(snapshot);
    executeSQL(cookies, "PRAGMA wal_autocheckpoint=0;\n" + firefoxCookieRow("a.example", "2") +
                            firefoxCookieRow("keep.example", "3") + ".shell cp '" + cookies + "' '" + cookies +
                            "-wal' '" + snapshot + "/'\n");
    fs::copy_file(snapshot + "/cookies.sqlite", cookies, fs::copy_options::overwrite_existing);
    fs::copy_file(snapshot + "/cookies.sqlite-wal", cookies + "-wal");
    ASSERT_GT(fs::file_size(cookies + "-wal"), 0U);
    EXPECT_EQ(remove({record(Browser::firefox, Kind::cookieHost, cookies, "a.example")}), 2);
    EXPECT_EQ(querySQL(cookies, "SELECT host FROM moz_cookies;"), "keep.example\n");
    EXPECT_TRUE(databaseIntact(cookies));
}

// Once a removal ends, not one byte of what it removed is left in a file of the database (the
// database, its log, its journal): not in the frames an earlier removal left in the log, not in
// a crashed browser's large log, not in a rollback journal. Each step's removed values are
// looked for in every file named after the database.
TEST_F(BrowserPrivacyRemoval, LeavesNoByteOfWhatItRemovedInAnyFileOfTheDatabase) {
    using namespace testing;
    const auto holding = filesHolding;
    const auto cookieRows = [](bool firefox, const std::string& host, int count, int first = 0) {
        std::string rows;
        for (int i = first; i < first + count; ++i) {
            const std::string name = host + "-secret-" + std::to_string(i) + std::string(60, 'v');
            rows += firefox ? firefoxCookieRow(host, name) : chromeCookieRow(host, name);
        }
        return rows;
    };
    // A browser's log of many transactions, killed before its checkpoint.
    std::string crashLog;
    for (int transaction = 0; transaction < 30; ++transaction) {
        crashLog += "BEGIN;\n" + cookieRows(true, "crashed.example", 60, 60 * transaction) +
                    cookieRows(true, "kept-too.example", 10, 10 * transaction) + "COMMIT;\n";
    }
    struct Case {
        const char* name;
        Browser browser;
        std::string setUp;                  // rows of the database as created
        std::string crashLog;               // rows a killed browser left only in the log
        std::vector<std::pair<std::string, int>> removals;  // host and its rows, one removal each, in order
    };
    const Case cases[] = {
        {"two removals in a row from one database with a log", Browser::firefox,
         "PRAGMA journal_mode=WAL;\n" + cookieRows(true, "first.example", 40) + cookieRows(true, "second.example", 40) +
             cookieRows(true, "kept.example", 40),
         "", {{"first.example", 40}, {"second.example", 40}}},
        {"one removal after a crashed browser's large log", Browser::firefox,
         "PRAGMA journal_mode=WAL;\n" + cookieRows(true, "kept.example", 10),
         crashLog, {{"crashed.example", 1800}}},
        {"two removals in a row from one database with a rollback journal", Browser::chrome,
         cookieRows(false, "first.example", 40) + cookieRows(false, "second.example", 40) + cookieRows(false, "kept.example", 40),
         "", {{"first.example", 40}, {"second.example", 40}}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PrivacyMacHome fresh;
        const bool firefox = each.browser == Browser::firefox;
        const std::string database =
            firefox ? createBrowserDatabase(fresh.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql", each.setUp)
                    : createBrowserDatabase(fresh.chrome + "/Default/Cookies", "chrome-cookies.sql", each.setUp);
        if (!each.crashLog.empty()) {
            writtenByAKilledProgram(database, each.crashLog, true, fresh.folder / "scratch");
            ASSERT_GT(fs::file_size(database + "-wal"), 1000000U) << "a large log";
            ASSERT_FALSE(holding(database, each.removals.front().first).empty());
        }
        const std::string table = firefox ? "moz_cookies" : "cookies";
        const std::string hostColumn = firefox ? "host" : "host_key";
        std::vector<std::string> gone;
        for (const auto& [host, count] : each.removals) {
            BrowserPrivacyEnvironment environment = fresh.environment();
            EXPECT_EQ(D::removeBrowserPrivacyRecords(environment, {record(each.browser, Kind::cookieHost, database, host)}),
                      count);
            gone.push_back(host);
            for (const std::string& removed : gone) {
                EXPECT_EQ(holding(database, removed), std::vector<std::string>{}) << removed << " after removing " << host;
                EXPECT_EQ(holding(database, removed + "-secret-1"), std::vector<std::string>{}) << removed;
            }
        }
        EXPECT_NE(querySQL(database, "SELECT count(*) FROM " + table + " WHERE " + hostColumn + "='kept.example';"), "0\n");
        EXPECT_TRUE(databaseIntact(database));
    }
}

// A trigger the profile's owner adds to the database runs inside the removal, on the real file:
// no schema trusted stops only functions with side effects, not a plain INSERT. One that copies
// each removed row (or the URL of each removed visit, or of a place that changes) into a table
// of its own keeps what the user removed in the database under another name. The removal runs
// none of the database's triggers: only its own statements change the file.
TEST_F(BrowserPrivacyRemoval, RunsNoTriggerOfTheDatabase) {
    using namespace testing;
    const std::string secret = "secret-" + std::string(60, 'v');
    struct Case {
        const char* name;
        Browser browser;
        Kind kind;
        const char* file;
        const char* schema;
        std::string rows;
        const char* trigger;  // copies what goes into `kept`
        std::string key;
        int removed;
    };
    const Case cases[] = {
        {"Firefox's cookies with a log, after each delete", Browser::firefox, Kind::cookieHost, "a.default/cookies.sqlite",
         "firefox-cookies.sql",
         "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("gone.example", secret + "1") +
             firefoxCookieRow("gone.example", secret + "2") + firefoxCookieRow("keep.example", "k"),
         "CREATE TRIGGER keep AFTER DELETE ON moz_cookies BEGIN INSERT INTO kept VALUES(old.name); END;",
         "gone.example", 2},
        {"Chrome's cookies with a rollback journal, before each delete", Browser::chrome, Kind::cookieHost,
         "Default/Cookies", "chrome-cookies.sql",
         chromeCookieRow("gone.example", secret + "1") + chromeCookieRow("keep.example", "k"),
         "CREATE TRIGGER keep BEFORE DELETE ON cookies BEGIN INSERT INTO kept VALUES(old.name); END;",
         "gone.example", 1},
        {"Firefox's history, on the visits and the places the removal changes", Browser::firefox, Kind::historyHost,
         "a.default/places.sqlite", "firefox-places.sql",
         firefoxPlaceRows("https://gone.example/" + secret, reversedHost("gone.example"), {1, 1}) +
             firefoxPlaceRows("https://gone.example/saved", reversedHost("gone.example"), {1}, 1) +
             firefoxPlaceRows("https://keep.example/", reversedHost("keep.example"), {1}),
         "CREATE TRIGGER keep AFTER DELETE ON moz_historyvisits BEGIN"
         " INSERT INTO kept SELECT url FROM moz_places WHERE id=old.place_id; END;"
         "CREATE TRIGGER keepChanged AFTER UPDATE ON moz_places BEGIN INSERT INTO kept VALUES(old.url); END;",
         reversedHost("gone.example"), 3},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PrivacyMacHome fresh;
        const std::string folder = each.browser == Browser::chrome ? fresh.chrome : fresh.firefox;
        const std::string database =
            createBrowserDatabase(folder + "/" + each.file, each.schema, each.rows);
        executeSQL(database, std::string("CREATE TABLE kept(value);\n") + each.trigger + "\n");
        BrowserPrivacyEnvironment environment = fresh.environment();
        EXPECT_EQ(D::removeBrowserPrivacyRecords(environment, {record(each.browser, each.kind, database, each.key)}),
                  each.removed);
        EXPECT_EQ(querySQL(database, "SELECT count(*) FROM kept;"), "0\n") << querySQL(database, "SELECT * FROM kept;");
        EXPECT_EQ(filesHolding(database, secret), std::vector<std::string>{});  // the bookmarked place stays
        EXPECT_TRUE(databaseIntact(database));
    }
}

// A shell that stops with an error of its own or is killed from outside says so, naming the
// file, and says whether COMMIT had reached it; the journal it leaves is not taken for one the
// browser left. The next opener finds every row, or, past COMMIT, none of the removed ones.
TEST_F(BrowserPrivacyRemoval, SaysWhereTheShellStopped) {
    using namespace testing;
    struct Case {
        const char* name;
        int line;             // the ready line whose answer gets `inserted`...
        const char* before;   // ...before this text in it (nothing: before its own ready line)
        const char* inserted;
        std::string said;
        int removed;          // what the error says went before it
    };
    const std::string notChanged =
        "History di Google Chrome non è stato modificato: SQLite si è fermato prima di salvare la modifica.";
    const Case cases[] = {
        {"killed from outside once its statements ran", 3, nullptr, ".shell kill -9 $PPID\n", notChanged + " Codice di errore: 9.", 0},
        {"ending on an error of its own", 3, nullptr, "SELECT no_such_function();\n", notChanged + " Codice di errore: 1.", 0},
        {"killed as COMMIT reaches it", 4, "COMMIT;", ".shell kill -9 $PPID\n",
         "History di Google Chrome: SQLite si è fermato mentre salvava la modifica, che è stata applicata per intero "
         "oppure per niente. Codice di errore: 9.", 0},
        {"ending on an error past COMMIT, before the file is rebuilt", 4, "VACUUM;", "SELECT no_such_function();\n",
         "History di Google Chrome: i dati scelti sono stati rimossi, ma SQLite si è fermato prima di ripulire il file, "
         "che può conservarne tracce. Codice di errore: 1.", 3},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PrivacyMacHome fresh;
        const std::string history = createBrowserDatabase(fresh.chrome + "/Default/History", "chrome-history.sql",
                                                          chromeVisitRows("https://a.example/", 3) +
                                                              chromeVisitRows("https://b.example/", 1));
        BrowserPrivacyEnvironment stopping = fresh.environment();
        stopping.databaseShell = [&](const BrowserDatabaseShellRun& run) {
            BrowserDatabaseShellRun changed = run;
            auto line = std::make_shared<int>(0);
            changed.opened = [&each, line, mark = run.readyMark, checked = run.opened](
                                 pid_t shell, std::string_view printed, std::string_view errors) {
                std::string next = checked(shell, printed, errors);
                if (++*line == each.line) {
                    const auto at = each.before != nullptr ? next.find(each.before) : next.rfind("SELECT '" + mark + "';");
                    EXPECT_NE(at, std::string::npos) << next;
                    next.insert(at == std::string::npos ? 0 : at, each.inserted);
                }
                return next;
            };
            return BrowserDatabaseShell::run(changed);
        };
        try {
            const int removed = D::removeBrowserPrivacyRecords(
                stopping, {record(Browser::chrome, Kind::historyHost, history, "https://a.example/")});
            ADD_FAILURE() << "reported as done: " << removed;
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.description(), each.said);
            EXPECT_EQ(error.removedBefore(), each.removed);
        }
        EXPECT_EQ(querySQL(history, "SELECT count(*) FROM visits;"), each.removed == 0 ? "4\n" : "1\n");
        EXPECT_TRUE(databaseIntact(history));
    }
}

// Chrome's Top Sites goes in the same removal, in its own run while History's change waits
// before its commit. A second name for it (before the removal, or made as its own shell starts),
// another file swapped in as that shell starts, or something that is not a file in its place is
// refused by its own name, and History keeps every row, so the same removal can be chosen again.
TEST_F(BrowserPrivacyRemoval, RefusesTopSitesByItsOwnName) {
    using namespace testing;
    using Plant = std::function<void(const std::string& topSites, const std::string& outside)>;
    const Plant secondName = [](const std::string& topSites, const std::string& outside) {
        fs::create_hard_link(topSites, outside + "/Top Sites");
    };
    const Plant swapped = [](const std::string& topSites, const std::string&) {
        fs::copy_file(topSites, topSites + ".other");
        fs::rename(topSites + ".other", topSites);
    };
    const Plant fifo = [](const std::string& topSites, const std::string&) {
        fs::remove(topSites);
        ASSERT_EQ(::mkfifo(topSites.c_str(), 0644), 0);
    };
    struct Case {
        const char* name;
        Plant plant;
        bool asItsShellStarts;
        std::string said;  // after "Top Sites di Google Chrome non è stato modificato"
    };
    const Case cases[] = {
        {"a second name elsewhere", secondName, false, ": il file Top Sites non appartiene solo a questo profilo."},
        {"a second name elsewhere, made as its shell starts", secondName, true,
         ": il file Top Sites non appartiene solo a questo profilo."},
        {"another file swapped in as its shell starts", swapped, true,
         ". Dopo l’analisi è stato sostituito da un altro elemento."},
        {"a FIFO in its place", fifo, false, ": Top Sites non è un file ordinario."},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PrivacyMacHome fresh;
        const std::string profile = fresh.chrome + "/Default";
        const std::string history = createBrowserDatabase(profile + "/History", "chrome-history.sql",
                                                          chromeVisitRows("https://a.example/", 2) +
                                                              chromeVisitRows("https://keep.example/", 1));
        const std::string topSites = createBrowserDatabase(profile + "/Top Sites", "chrome-top-sites.sql",
                                                           "INSERT INTO top_sites VALUES('https://a.example/',0,'A');");
        const std::string outside = fresh.folder / "outside";
        fs::create_directories(outside);
        const auto chosen = record(Browser::chrome, Kind::historyHost, history, "https://a.example/", 2);
        if (!each.asItsShellStarts) each.plant(topSites, outside);
        BrowserPrivacyEnvironment planting = fresh.environment();
        int shells = 0;
        planting.databaseShell = [&](const BrowserDatabaseShellRun& run) {
            if (++shells == 2 && each.asItsShellStarts) each.plant(topSites, outside);
            return BrowserDatabaseShell::run(run);
        };
        try {
            const int removed = D::removeBrowserPrivacyRecords(planting, {chosen});
            ADD_FAILURE() << "reported as done: " << removed;
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.description(), "Top Sites di Google Chrome non è stato modificato" + each.said);
            EXPECT_EQ(error.removedBefore(), 0) << "History's visits wait for Top Sites";
        }
        EXPECT_EQ(querySQL(history, "SELECT count(*) FROM visits;"), "3\n");
        if (fs::is_regular_file(outside + "/Top Sites")) {
            EXPECT_EQ(querySQL(outside + "/Top Sites", "SELECT count(*) FROM top_sites;"), "1\n");
        }
    }
}

// Gone is proven only below the proven folder. A profile folder that is not where the reader
// found it, even for a moment (moved away before the removal, or as the shell starts), refuses
// the record by name; nothing reads as done while every row is still there.
TEST_F(BrowserPrivacyRemoval, RefusesAndNamesARecordWhoseFolderIsMissing) {
    using namespace testing;
    struct Case {
        const char* name;
        Browser browser;
        Kind kind;
        bool asTheShellStarts;
    };
    const Case cases[] = {
        {"Chrome cookies, profile moved away before", Browser::chrome, Kind::cookieHost, false},
        {"Chrome cookies, profile moved away as the shell starts", Browser::chrome, Kind::cookieHost, true},
        {"Firefox history, profile moved away before", Browser::firefox, Kind::historyHost, false},
        {"Firefox history, profile moved away as the shell starts", Browser::firefox, Kind::historyHost, true},
        {"Firefox session file, profile moved away before", Browser::firefox, Kind::sessionFile, false},
    };
    for (const Case& missing : cases) {
        SCOPED_TRACE(missing.name);
        PrivacyMacHome fresh;
        const bool chrome = missing.browser == Browser::chrome;
        const std::string profile = chrome ? fresh.chrome + "/Default" : fresh.firefox + "/a.default";
        std::string file;
        std::string key;
        if (missing.kind == Kind::cookieHost) {
            file = createBrowserDatabase(profile + "/Cookies", "chrome-cookies.sql", chromeCookieRow("a.example", "1"));
            key = "a.example";
        } else if (missing.kind == Kind::historyHost) {
            file = createBrowserDatabase(profile + "/places.sqlite", "firefox-places.sql",
                                         firefoxPlaceRows("https://a.example/", reversedHost("a.example"), {1}));
            key = reversedHost("a.example");
        } else {
            file = fresh.write(profile + "/sessionstore.jsonlz4", "m");
            key = "sessionstore.jsonlz4";
        }
        // Another profile's record beside it: refused with it, before anything changed.
        const std::string other = createBrowserDatabase(
            (chrome ? fresh.chrome + "/Profile 1" : fresh.firefox + "/b.default") + "/cookies.sqlite",
            chrome ? "chrome-cookies.sql" : "firefox-cookies.sql",
            chrome ? chromeCookieRow("b.example", "1") : firefoxCookieRow("b.example", "1"));
        const auto chosen = record(missing.browser, missing.kind, file, key);
        const auto beside = record(missing.browser, Kind::cookieHost, other, "b.example");
        BrowserPrivacyEnvironment moving = fresh.environment();
        moving.databaseShell = [&](const BrowserDatabaseShellRun& run) {
            if (missing.asTheShellStarts && run.name == fs::path(file).filename()) fs::rename(profile, profile + ".away");
            return BrowserDatabaseShell::run(run);
        };
        if (!missing.asTheShellStarts) fs::rename(profile, profile + ".away");
        try {
            const int removed = D::removeBrowserPrivacyRecords(moving, {beside, chosen});
            ADD_FAILURE() << "read as done: " << removed;
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.code(), D::kRecordChanged);
            EXPECT_EQ(error.description(), fs::path(file).filename().string() + " di " +
                                               (chrome ? "Google Chrome" : "Firefox") +
                                               " non è stato modificato: la cartella che lo contiene non c’è più dove era.");
            // Moved away before: refused before anything changed. As its shell starts: after the
            // other profile's record went, and said so.
            EXPECT_EQ(error.removedBefore(), missing.asTheShellStarts ? 1 : 0);
        }
        fs::rename(profile + ".away", profile);
        if (missing.kind == Kind::sessionFile) {
            EXPECT_EQ(readFile(file), "m");
        } else {
            EXPECT_EQ(querySQL(file, chrome ? "SELECT count(*) FROM cookies;" : "SELECT count(*) FROM moz_historyvisits;"),
                      "1\n");
            EXPECT_TRUE(databaseIntact(file));
        }
        EXPECT_EQ(querySQL(other, chrome ? "SELECT count(*) FROM cookies;" : "SELECT count(*) FROM moz_cookies;"),
                  missing.asTheShellStarts ? "0\n" : "1\n");
    }
}

// A profile folder, or a browser's data folder, that is a link is read (the reader follows it)
// but never written through: only its own records are refused, by name, after the other
// profiles' chosen records went.
TEST_F(BrowserPrivacyRemoval, RefusesOnlyTheLinkedFoldersPart) {
    using namespace testing;
    struct Case {
        const char* name;
        Browser linkedBrowser;
        const char* linkedName;  // what the refusal names
    };
    const Case cases[] = {
        {"a Firefox profile that is a link", Browser::firefox, "c.linked"},
        {"a Chrome profile that is a link to another profile", Browser::chrome, "Profile 3"},
        {"Chrome's data folder that is a link", Browser::chrome, "Chrome"},
    };
    for (const Case& linked : cases) {
        SCOPED_TRACE(linked.name);
        PrivacyMacHome fresh;
        const std::string firefoxCookies = createBrowserDatabase(fresh.firefox + "/a.default/cookies.sqlite",
                                                                 "firefox-cookies.sql", firefoxCookieRow("a.example", "1"));
        std::string linkedFile;
        std::string keptFile;  // the database the link leads to, as a path without links
        const std::string elsewhere = fresh.home + "/Elsewhere";
        if (linked.linkedBrowser == Browser::firefox) {
            keptFile = createBrowserDatabase(elsewhere + "/c/cookies.sqlite", "firefox-cookies.sql",
                                             firefoxCookieRow("c.example", "1"));
            fs::create_directory_symlink(fs::relative(elsewhere + "/c", fresh.firefox), fresh.firefox + "/c.linked");
            linkedFile = fresh.firefox + "/c.linked/cookies.sqlite";
        } else if (std::string(linked.linkedName) == "Profile 3") {
            keptFile = createBrowserDatabase(fresh.chrome + "/Profile 1/Cookies", "chrome-cookies.sql",
                                             chromeCookieRow("c.example", "1"));
            fs::create_directory_symlink("Profile 1", fresh.chrome + "/Profile 3");
            linkedFile = fresh.chrome + "/Profile 3/Cookies";
        } else {
            keptFile = createBrowserDatabase(elsewhere + "/Chrome/Default/Cookies", "chrome-cookies.sql",
                                             chromeCookieRow("c.example", "1"));
            fs::create_directories(fs::path(fresh.chrome).parent_path());
            fs::create_directory_symlink(fs::relative(elsewhere + "/Chrome", fs::path(fresh.chrome).parent_path()), fresh.chrome);
            linkedFile = fresh.chrome + "/Default/Cookies";
        }
        const auto kept = record(linked.linkedBrowser, Kind::cookieHost, linkedFile, "c.example");
        ASSERT_TRUE(kept.anchor);
        try {
            D::removeBrowserPrivacyRecords(fresh.environment(),
                                           {kept, record(Browser::firefox, Kind::cookieHost, firefoxCookies, "a.example")});
            ADD_FAILURE() << "written through a link";
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.code(), D::kRecordRefused);
            EXPECT_EQ(error.description(), "La cartella " + std::string(linked.linkedName) + " di " +
                                               BrowserPrivacySources::displayName(linked.linkedBrowser) +
                                               " è un collegamento: i dati scelti al suo interno non sono stati rimossi.");
            EXPECT_EQ(error.removedBefore(), 1);
        }
        EXPECT_EQ(querySQL(firefoxCookies, "SELECT count(*) FROM moz_cookies;"), "0\n");
        EXPECT_EQ(querySQL(keptFile, linked.linkedBrowser == Browser::firefox ? "SELECT count(*) FROM moz_cookies;"
                                                                              : "SELECT count(*) FROM cookies;"),
                  "1\n");
    }
}

}  // namespace browserPrivacyDeletionTests
}  // namespace
}  // namespace corvane
