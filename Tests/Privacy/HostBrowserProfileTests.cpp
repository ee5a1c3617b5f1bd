// The readers and the removal on profiles Debian's own browsers made (Tests/Privacy/HostProfiles,
// with how they were made and what sqlite3 reads in them): a Firefox ESR killed while it ran, its
// newer rows only in the write-ahead logs and its session only in the crash copy; a Chromium
// history with a URL of 60 KB beside two short ones of the same host. The fixtures are copied
// into a home folder laid out as on a Linux host; what Corvane lists is compared with what
// sqlite3 reads in a copy and with the recorded truth. No browser is needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DemoMac.h"
#include "Support/FixtureFiles.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace hostBrowserProfileTests {

namespace fs = std::filesystem;

const fs::path kProfiles = fs::path(CORVANE_SOURCE_DIR) / "Tests/Privacy/HostProfiles";

// The lines "<label>: <value>" of a fixture's TRUTH.txt with that label.
std::vector<std::string> truth(const std::string& fixture, const std::string& label) {
    std::ifstream file(kProfiles / fixture / "TRUTH.txt");
    std::vector<std::string> values;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with(label + ": ")) values.push_back(line.substr(label.size() + 2));
    }
    return values;
}

// Every file below `folder` with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = testing::readFile(entry.path());
    }
    return files;
}

// What sqlite3 reads in a copy of `database` with its log: "key|count" lines of `sql`.
std::string readByCopy(const std::string& database, const std::string& sql) {
    testing::TempDir copy("corvane-read-copy");
    const std::string name = fs::path(database).filename();
    for (const char* suffix : {"", "-wal", "-journal"}) {
        if (fs::exists(database + suffix)) fs::copy_file(database + suffix, copy / (name + suffix));
    }
    return testing::querySQL(copy / name, sql);
}

const BrowserPrivacySource& sourceOf(const std::vector<BrowserPrivacySource>& sources, BrowserPrivacyBrowser browser) {
    for (const auto& source : sources) {
        if (source.browser == browser) return source;
    }
    throw std::runtime_error("no source");
}

const BrowserPrivacyItem& categoryOf(const BrowserPrivacySource& source, const std::string& name) {
    for (const auto& item : source.items) {
        if (item.category == name) return item;
    }
    throw std::runtime_error("no category " + name);
}

// "key|count" lines of a category's records, sorted as sqlite3 sorts them.
std::string listed(const BrowserPrivacyItem& item) {
    std::map<std::string, int> rows;
    for (const auto& record : item.records) rows[record.key] += record.itemCount;
    std::string text;
    for (const auto& [key, count] : rows) text += key + "|" + std::to_string(count) + "\n";
    return text;
}

class HostFirefoxProfile : public ::testing::Test {
protected:
    testing::TempDir folder{"corvane-host-firefox"};
    std::string home = *PathUtilities::realPath(folder.path());

    // The fixture copied to `place` (below home); the profile's path.
    std::string install(const std::string& place) {
        const fs::path data = fs::path(home) / place;
        fs::create_directories(data);
        fs::copy(kProfiles / "firefox-esr-killed", data, fs::copy_options::recursive);
        fs::remove(data / "TRUTH.txt");
        for (const auto& entry : fs::directory_iterator(data)) {
            if (entry.is_directory()) return entry.path();
        }
        throw std::runtime_error("no profile in the fixture");
    }
};

TEST_F(HostFirefoxProfile, ListsTheRowsOfTheWriteAheadLogWithoutWritingToTheProfile) {
    const std::string profile = install(".config/mozilla/firefox");
    const auto before = filesBelow(profile);
    const BrowserPrivacyEnvironment host = testing::withRoom({home, MacRoot(), {}, {}});
    const auto sources = BrowserPrivacySources::browserPrivacySources(host);
    const BrowserPrivacySource& firefox = sourceOf(sources, BrowserPrivacyBrowser::firefox);
    EXPECT_EQ(firefox.statusDetail, "1 profilo letto senza stime.");

    // As sqlite3 reads a copy with its log, and as recorded when the fixture was made.
    const std::string cookies = readByCopy(profile + "/cookies.sqlite",
                                           "SELECT host, count(*) FROM moz_cookies GROUP BY host ORDER BY host;");
    EXPECT_EQ(listed(categoryOf(firefox, "Cookie")), cookies);
    std::string recorded;
    for (const auto& line : truth("firefox-esr-killed", "cookies")) recorded += line + "\n";
    EXPECT_EQ(cookies, recorded);
    const std::string history =
        readByCopy(profile + "/places.sqlite",
                   "SELECT p.rev_host, count(*) FROM moz_historyvisits v JOIN moz_places p ON p.id=v.place_id "
                   "WHERE v.visit_type NOT IN (4,7,8,9) GROUP BY p.rev_host ORDER BY p.rev_host;");
    EXPECT_EQ(listed(categoryOf(firefox, "Cronologia browser")), history);
    recorded.clear();
    for (const auto& line : truth("firefox-esr-killed", "history")) recorded += line + "\n";
    EXPECT_EQ(history, recorded);
    // The file alone holds less: the rows above came from the log.
    EXPECT_LT(std::stoi(truth("firefox-esr-killed", "cookies-without-log").at(0)),
              categoryOf(firefox, "Cookie").itemCount);

    // The session the crash left.
    const auto& sessions = categoryOf(firefox, "Pannelli dell’ultima sessione").records;
    ASSERT_EQ(sessions.size(), 1U);
    EXPECT_EQ(sessions[0].title, "Sessione da ripristinare");
    EXPECT_EQ(sessions[0].key, "recovery.jsonlz4");
    EXPECT_EQ(sessions[0].itemCount, std::stoi(truth("firefox-esr-killed", "recovery-session-tabs").at(0)));

    // Nothing of the profile was written, nothing added beside its databases.
    EXPECT_EQ(filesBelow(profile), before);
}

TEST_F(HostFirefoxProfile, RemovesRowsThatLiveOnlyInTheLogAndTheOriginsLeftWithoutAPlace) {
    const std::string profile = install(".config/mozilla/firefox");
    const BrowserPrivacyEnvironment host = testing::withRoom({home, MacRoot(), {}, {}});
    const BrowserPrivacySource firefox = sourceOf(BrowserPrivacySources::browserPrivacySources(host),
                                                  BrowserPrivacyBrowser::firefox);
    std::vector<BrowserPrivacyRecord> chosen;
    int expected = 0;
    for (const auto& [category, key] : {std::pair{"Cookie", "127.0.0.2"}, std::pair{"Cronologia browser", "tsohlacol."}}) {
        for (const auto& record : categoryOf(firefox, category).records) {
            if (record.key != key) continue;
            chosen.push_back(record);
            expected += record.itemCount;
        }
    }
    ASSERT_EQ(chosen.size(), 2U);
    EXPECT_EQ(BrowserPrivacyDeletion::removeBrowserPrivacyRecords(host, chosen), expected);

    // Firefox would read the rest: the chosen rows gone, the others there, the origin gone too.
    const std::string places = profile + "/places.sqlite";
    EXPECT_EQ(testing::querySQL(profile + "/cookies.sqlite", "SELECT count(*) FROM moz_cookies WHERE host='127.0.0.2';"), "0\n");
    EXPECT_EQ(testing::querySQL(profile + "/cookies.sqlite", "SELECT count(*) FROM moz_cookies;"), "8\n");
    EXPECT_EQ(testing::querySQL(places, "SELECT count(*) FROM moz_places WHERE rev_host='tsohlacol.';"), "0\n");
    EXPECT_EQ(testing::querySQL(places, "SELECT count(*) FROM moz_origins WHERE host LIKE 'localhost%';"), "0\n");
    EXPECT_EQ(testing::querySQL(places, "SELECT count(*) FROM moz_origins WHERE host LIKE '127.0.0.2%';"), "1\n");
    EXPECT_TRUE(testing::databaseIntact(places));
    EXPECT_TRUE(testing::databaseIntact(profile + "/cookies.sqlite"));
    // Nothing of what went is left in any file of either database, the logs the kill left
    // included.
    for (const auto& [database, removed] : {std::pair{profile + "/cookies.sqlite", "127.0.0.2"},
                                            std::pair{places, "tsohlacol."}, std::pair{places, "localhost"}}) {
        for (const char* suffix : {"", "-wal", "-journal"}) {
            if (!fs::exists(database + suffix)) continue;
            EXPECT_EQ(testing::readFile(database + suffix).find(removed), std::string::npos)
                << removed << " in " << fs::path(database + suffix).filename();
        }
    }
}

TEST_F(HostFirefoxProfile, FindsTheProfileInEachPlaceFirefoxUses) {
    for (const auto& [place, configApart] : {std::pair{".mozilla/firefox", false},
                                             std::pair{".config/mozilla/firefox", false},
                                             std::pair{"settings/mozilla/firefox", true}}) {
        SCOPED_TRACE(place);
        fs::remove_all(home + "/.mozilla");
        fs::remove_all(home + "/.config");
        fs::remove_all(home + "/settings");
        (void)install(place);
        BrowserPrivacyEnvironment host = testing::withRoom({home, MacRoot(), {}, {}});
        if (configApart) host.configHome = home + "/settings";
        const BrowserPrivacySource firefox = sourceOf(BrowserPrivacySources::browserPrivacySources(host),
                                                      BrowserPrivacyBrowser::firefox);
        EXPECT_EQ(firefox.state, BrowserPrivacyScanState::ready);
        EXPECT_EQ(categoryOf(firefox, "Cookie").itemCount, 12);
    }
}

TEST(HostChromiumProfile, RemovesASiteWithA60KBURLAndEveryRowThatNamedIt) {
    testing::TempDir folder("corvane-host-chromium");
    const std::string home = *PathUtilities::realPath(folder.path());
    // A Google Chrome folder left empty does not hide Chromium.
    fs::create_directories(home + "/.config/google-chrome/Crashpad");
    fs::create_directories(home + "/.config/chromium");
    fs::copy(kProfiles / "chromium-long-url", home + "/.config/chromium", fs::copy_options::recursive);
    const std::string history = home + "/.config/chromium/Default/History";
    const BrowserPrivacyEnvironment host = testing::withRoom({home, MacRoot(), {}, {}});
    const BrowserPrivacySource chrome = sourceOf(BrowserPrivacySources::browserPrivacySources(host),
                                                 BrowserPrivacyBrowser::chrome);
    EXPECT_EQ(chrome.statusDetail, "1 profilo letto senza stime.");

    // Per site as sqlite3 counts it, and as recorded.
    const auto& sites = categoryOf(chrome, "Cronologia browser").records;
    ASSERT_EQ(sites.size(), 2U);
    EXPECT_EQ(sites[0].title, "127.0.0.1");
    EXPECT_EQ(std::to_string(sites[0].itemCount) + "\n",
              testing::querySQL(history, "SELECT count(*) FROM visits v JOIN urls u ON u.id=v.url "
                                         "WHERE u.url LIKE 'http://127.0.0.1:%';"));
    std::size_t longest = 0;
    std::size_t start = 0;
    int pieces = 0;
    while (start <= sites[0].key.size()) {
        const std::size_t end = std::min(sites[0].key.find('\x1E', start), sites[0].key.size());
        longest = std::max(longest, end - start);
        ++pieces;
        start = end + 1;
    }
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(std::to_string(longest), truth("chromium-long-url", "url").at(2).substr(0, 5));
    EXPECT_EQ(sites[1].title, "127.0.0.2");

    EXPECT_EQ(BrowserPrivacyDeletion::removeBrowserPrivacyRecords(host, {sites[0]}), sites[0].itemCount);
    // Nothing in the database names the site any more; the other site is all there.
    const testing::ProgramRun dump = testing::runProgram("/usr/bin/sqlite3", {history, ".dump"});
    ASSERT_EQ(dump.status, 0) << dump.error;
    EXPECT_EQ(dump.output.find("127.0.0.1"), std::string::npos);
    EXPECT_NE(dump.output.find("http://127.0.0.2:8731/altro"), std::string::npos);
    EXPECT_EQ(testing::querySQL(history, "SELECT count(*) FROM visits;"), "1\n");
    EXPECT_EQ(testing::querySQL(history, "SELECT count(*) FROM segments;"), "1\n");
    EXPECT_TRUE(testing::databaseIntact(history));
    // The freed pages hold no copy of it either.
    EXPECT_EQ(testing::readFile(history).find("127.0.0.1:8731/archivio"), std::string::npos);
}

}  // namespace hostBrowserProfileTests
}  // namespace
}  // namespace corvane
