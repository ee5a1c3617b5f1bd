// What the browser reading did not read is never told as nothing: Safari's rows that no reader
// fills are marked as not read by Corvane, with why; a place whose presence could not be told (a
// folder that cannot be searched, a link loop) is named as not read with the errno, never taken
// for a file that is not there; a log beside a database that cannot be looked at leaves the
// database read without it, and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/BrowserUnreadText.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Corvane/Privacy/SafariPrivacyReader.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DropPrivileges.h"

namespace corvane {
namespace {
namespace nothingWhereNothingWasReadTests {

namespace fs = std::filesystem;
using namespace BrowserPrivacyCategory;

const BrowserPrivacySource* sourceOf(const std::vector<BrowserPrivacySource>& sources, BrowserPrivacyBrowser browser) {
    const auto found = std::find_if(sources.begin(), sources.end(),
                                    [&](const BrowserPrivacySource& each) { return each.browser == browser; });
    return found == sources.end() ? nullptr : &*found;
}

const BrowserPrivacyItem* itemOf(const BrowserPrivacySource& source, const std::string& category) {
    const auto found = std::find_if(source.items.begin(), source.items.end(),
                                    [&](const BrowserPrivacyItem& each) { return each.category == category; });
    return found == source.items.end() ? nullptr : &*found;
}

// A Safari that has been used: its application, a history, and its cookies where Safari keeps them.
void makeSafari(const testing::PrivacyMacHome& mac, bool withHistory) {
    fs::create_directories(mac.root + "/Applications/Safari.app/Contents");
    fs::create_directories(mac.safari);
    if (withHistory) {
        testing::createBrowserDatabase(mac.safari + "/History.db", "safari-history.sql",
                                       testing::safariVisitRows("https://www.apple.com/", 3));
    }
    mac.write(mac.home + "/Library/Containers/com.apple.Safari/Data/Library/Cookies/Cookies.binarycookies",
              std::string("cook\0\0\0\1", 8) + std::string(64, '\0'));
    mac.write(mac.home + "/Library/Cookies/Cookies.binarycookies", std::string("cook\0\0\0\0", 8));
}

TEST(NothingWhereNothingWasRead, SafariIsNotReadyForTheRowsNoReaderFills) {
    struct Case {
        const char* name;
        bool withHistory;
        std::int64_t readCount;  // what the rows that were read hold
    };
    const Case cases[] = {
        {"a history beside the cookies", true, 3},
        {"the cookies alone", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        makeSafari(mac, c.withHistory);
        ProtectionPrivacyReport report;
        report.browsers = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const BrowserPrivacySource* safari = sourceOf(report.browsers, BrowserPrivacyBrowser::safari);
        ASSERT_NE(safari, nullptr);
        // Everything it reads was read; what it does not read keeps it from being whole.
        EXPECT_TRUE(safari->unread.empty());
        EXPECT_NE(safari->state, BrowserPrivacyScanState::ready);
        EXPECT_EQ(safari->state, BrowserPrivacyScanState::partlyRead);
        EXPECT_NE(safari->statusDetail, BrowserPrivacySources::readyStatus(1));
        EXPECT_EQ(safari->statusDetail, BrowserPrivacySources::categoriesNotReadStatus(3));
        // The total holds only what was read.
        EXPECT_EQ(report.browserItemCount(), c.readCount);
        EXPECT_EQ(safari->readItemCount(), c.readCount);
        EXPECT_TRUE(report.browserCategoriesNotRead());
    }
}

TEST(NothingWhereNothingWasRead, SafariRowsNoReaderFillsSayNotReadAndWhy) {
    testing::PrivacyMacHome mac;
    makeSafari(mac, true);
    const auto reading = SafariPrivacyReader::safariPrivacyItems(mac.environment(), mac.safari);
    ASSERT_EQ(reading.items.size(), 6U);
    struct Row {
        const char* category;
        BrowserNotReadReason reason;
        bool sensitive;
    };
    const Row rows[] = {
        {kLocalStorage, BrowserNotReadReason::safariLocalStorage, false},
        {kCookies, BrowserNotReadReason::safariCookies, false},
        {kFormData, BrowserNotReadReason::safariFormValues, true},
    };
    BrowserPrivacySource source{BrowserPrivacyBrowser::safari, BrowserPrivacyScanState::partlyRead, "", reading.items};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.category);
        const BrowserPrivacyItem* item = itemOf(source, row.category);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isRead());
        EXPECT_EQ(item->state, BrowserCategoryState::notReadByCorvane);
        EXPECT_EQ(item->notReadReason, row.reason);
        EXPECT_TRUE(item->records.empty());
        EXPECT_EQ(item->isSensitive, row.sensitive);
        EXPECT_EQ(item->path, mac.safari);
        // Why, as a catalogue key with an English entry.
        const std::string why = BrowserUnreadText::notReadKey(row.reason);
        EXPECT_NE(L10n::tr(why, "en"), why);
    }
    // What Safari reads stays read.
    for (const char* read : {kHistory, kDownloads, kSessions}) {
        ASSERT_NE(itemOf(source, read), nullptr);
        EXPECT_TRUE(itemOf(source, read)->isRead()) << read;
    }
    EXPECT_EQ(itemOf(source, kHistory)->itemCount, 3);
    // Other browsers' categories are all read.
    for (const auto browser : {BrowserPrivacyBrowser::chrome, BrowserPrivacyBrowser::firefox, BrowserPrivacyBrowser::zen}) {
        for (const auto& category : BrowserPrivacyQueries::categories(browser)) {
            EXPECT_FALSE(BrowserPrivacyQueries::notReadByCorvane(browser, category)) << toString(browser) << category;
        }
    }
}

// The reason a place not read is told with, in Italian: the file and why.
std::string told(const BrowserUnreadFile& file) { return BrowserUnreadText::text(file).render("it"); }

// A place whose presence cannot be told hides what it holds: named as not read, with the reason,
// never taken for a file that is not there (Chrome then reading an old "Cookies" instead, or
// Firefox no session).
TEST(NothingWhereNothingWasRead, ChromiumNetworkAndGeckoSessionBackupsThatCannotBeSearchedAreNamed) {
    using B = BrowserPrivacyBrowser;
    struct Case {
        const char* name;
        B browser;
        // Makes the profile and the fault; returns the path that must be named.
        std::function<std::string(const testing::PrivacyMacHome&)> make;
        bool closed;  // a mode-0 folder: read as an ordinary user
        std::string reason;  // what the named file's line says
    };
    const auto chrome = [](const testing::PrivacyMacHome& mac) {
        const std::string profile = mac.chrome + "/Default";
        testing::createBrowserDatabase(profile + "/History", "chrome-history.sql",
                                       testing::chromeVisitRows("https://a.example/", 2));
        testing::createBrowserDatabase(profile + "/Network/Cookies", "chrome-cookies.sql",
                                       testing::chromeCookieRow("a.example", "session"));
        // An older cookies file Chrome no longer writes: never read in place of the newer.
        testing::createBrowserDatabase(profile + "/Cookies", "chrome-cookies.sql",
                                       testing::chromeCookieRow("old.example", "stale"));
        return profile;
    };
    const auto firefox = [](const testing::PrivacyMacHome& mac) {
        const std::string profile = mac.firefox + "/a.default";
        testing::createBrowserDatabase(profile + "/cookies.sqlite", "firefox-cookies.sql",
                                       testing::firefoxCookieRow("a.example", "session"));
        mac.write(profile + "/sessionstore-backups/previous.jsonlz4", testing::mozLz40(testing::sessionJSON({4})));
        return profile;
    };
    const std::string notSearchable =
        "non si è potuto sapere se c’è: il sistema non consente di cercare nella cartella che lo contiene";
    const std::string loop = "non si è potuto sapere se c’è: i collegamenti sul suo percorso non finiscono mai";
    const Case cases[] = {
        {"Chrome's Network folder closed", B::chrome,
         [&](const testing::PrivacyMacHome& mac) {
             const std::string profile = chrome(mac);
             ::chmod((profile + "/Network").c_str(), 0);
             return profile + "/Network/Cookies";
         },
         true, notSearchable},
        {"Chrome's Network folder a link loop", B::chrome,
         [&](const testing::PrivacyMacHome& mac) {
             const std::string profile = chrome(mac);
             fs::remove_all(profile + "/Network");
             fs::create_symlink("Network", profile + "/Network");
             return profile + "/Network/Cookies";
         },
         false, loop},
        {"Firefox's sessionstore-backups closed", B::firefox,
         [&](const testing::PrivacyMacHome& mac) {
             const std::string profile = firefox(mac);
             ::chmod((profile + "/sessionstore-backups").c_str(), 0);
             return profile + "/sessionstore-backups/previous.jsonlz4";
         },
         true, notSearchable},
        {"Firefox's sessionstore-backups a link loop", B::firefox,
         [&](const testing::PrivacyMacHome& mac) {
             const std::string profile = firefox(mac);
             fs::remove_all(profile + "/sessionstore-backups");
             fs::create_symlink("sessionstore-backups", profile + "/sessionstore-backups");
             return profile + "/sessionstore-backups/previous.jsonlz4";
         },
         false, loop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        const std::string named = c.make(mac);
        const std::string category = c.browser == B::chrome ? kCookies : kSessions;
        const std::string expectedLine = fs::path(named).filename().string() + ": non letto, perché " + c.reason + ".";
        const auto body = [&] {
            const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
            const BrowserPrivacySource* source = sourceOf(sources, c.browser);
            if (source == nullptr) return 10;
            const auto unread = std::find_if(source->unread.begin(), source->unread.end(),
                                             [&](const BrowserUnreadFile& file) { return file.path == named; });
            if (unread == source->unread.end()) return 11;
            if (told(*unread) != expectedLine) return 12;
            // Named in the category it feeds, which shows no count read from elsewhere.
            const BrowserPrivacyItem* item = itemOf(*source, category);
            if (item == nullptr) return 13;
            if (std::none_of(item->unread.begin(), item->unread.end(),
                             [&](const BrowserUnreadFile& file) { return file.path == named; })) {
                return 14;
            }
            if (item->itemCount != 0 || !item->records.empty()) return 15;
            // The rest was read: read in part, never ready.
            if (source->state != BrowserPrivacyScanState::partlyRead) return 20 + static_cast<int>(source->state);
            return 0;
        };
        // Root searches whatever it likes: a closed folder is read as an ordinary user.
        const int code = c.closed ? testing::runWithoutPrivileges(body) : body();
        EXPECT_EQ(code, 0) << "10: no source; 11: the place not named; 12: not with its reason; 13-14: not in its "
                              "category; 15: a count or rows read from elsewhere; 20+: the state";
    }
}

// The errno itself travels with a place not known: the line names what the system said.
TEST(NothingWhereNothingWasRead, GeckoSessionBackupsNotKnownCarryTheErrno) {
    testing::PrivacyMacHome mac;
    const std::string profile = mac.firefox + "/a.default";
    testing::createBrowserDatabase(profile + "/cookies.sqlite", "firefox-cookies.sql",
                                   testing::firefoxCookieRow("a.example", "session"));
    fs::create_directories(profile);
    fs::create_symlink("sessionstore-backups", profile + "/sessionstore-backups");
    const auto reading = GeckoPrivacyReader::geckoPrivacyItems(mac.environment(), BrowserPrivacyBrowser::firefox,
                                                               {profile}, mac.firefox);
    std::vector<BrowserUnreadFile> expected;
    for (const char* name : {"previous.jsonlz4", "recovery.jsonlz4"}) {
        BrowserUnreadFile file{profile + "/sessionstore-backups/" + name, BrowserReadProblem::notKnown, false, 0, 0};
        file.errnoValue = ELOOP;
        expected.push_back(file);
    }
    EXPECT_EQ(reading.unread, expected);
    // An errno without words of its own is named by its symbol.
    BrowserUnreadFile io{profile + "/sessionstore-backups/previous.jsonlz4", BrowserReadProblem::notKnown, false, 0, 0};
    io.errnoValue = EIO;
    EXPECT_EQ(told(io), "previous.jsonlz4: non letto, perché non si è potuto sapere se c’è (errore di sistema EIO).");
    EXPECT_EQ(BrowserUnreadText::text(io).render("en"),
              "previous.jsonlz4: not read, because whether it is there could not be told (system error EIO).");
}

// A log beside a database that cannot be looked at is no log that is not there: the database is
// read without it, and says so.
TEST(NothingWhereNothingWasRead, ChromiumLogThatCannotBeReadLeavesTheDatabaseReadWithoutIt) {
    testing::PrivacyMacHome mac;
    const std::string profile = mac.chrome + "/Default";
    const std::string history = testing::createBrowserDatabase(
        profile + "/History", "chrome-history.sql",
        "PRAGMA journal_mode=WAL;\n" + testing::chromeVisitRows("https://a.example/", 1));
    testing::writtenByAKilledProgram(history, testing::chromeVisitRows("https://b.example/", 2), true,
                                     mac.folder.path() + "/scratch");
    ASSERT_TRUE(fs::exists(history + "-wal"));
    ::chmod((history + "-wal").c_str(), 0);
    const int code = testing::runWithoutPrivileges([&] {
        const auto reading = ChromiumPrivacyReader::chromiumPrivacyItems(mac.environment(), BrowserPrivacyBrowser::chrome,
                                                                         {profile}, mac.chrome);
        const auto unread = std::find_if(reading.unread.begin(), reading.unread.end(),
                                         [&](const BrowserUnreadFile& file) { return file.path == history; });
        if (unread == reading.unread.end()) return 10;
        if (!unread->withoutLog || unread->problem != BrowserReadProblem::denied) return 11;
        if (!reading.readAny) return 12;  // the database itself was read
        return 0;
    });
    EXPECT_EQ(code, 0) << "10: the database not named; 11: not as read without its log, denied; 12: not read at all";
}

// A Firefox profile folder the data folder lists but whose kind could not be told (a link whose
// end cannot be reached) may be a profile: named with why, never taken for no profile.
TEST(NothingWhereNothingWasRead, GeckoProfilesWhoseKindCannotBeToldAreNamed) {
    struct Case {
        const char* name;
        // Makes the profiles and the fault; returns the path that must be named.
        std::function<std::string(const testing::PrivacyMacHome&)> make;
        bool closed;  // read as an ordinary user
        std::string line;
        BrowserPrivacyScanState state;
    };
    const auto profile = [](const testing::PrivacyMacHome& mac, const std::string& name) {
        const std::string path = mac.firefox + "/" + name;
        testing::createBrowserDatabase(path + "/cookies.sqlite", "firefox-cookies.sql",
                                       testing::firefoxCookieRow("a.example", "session"));
        return path;
    };
    const Case cases[] = {
        {"a profile that is a link loop beside one read",
         [&](const testing::PrivacyMacHome& mac) {
             (void)profile(mac, "a.default");
             fs::create_symlink("b.loop", mac.firefox + "/b.loop");
             return mac.firefox + "/b.loop";
         },
         false, "b.loop: non letto, perché non si è potuto sapere se c’è: i collegamenti sul suo percorso non finiscono mai.",
         BrowserPrivacyScanState::partlyRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        fs::create_directories(mac.root + "/Applications/Firefox.app/Contents");
        const std::string named = c.make(mac);
        const auto body = [&] {
            const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
            const BrowserPrivacySource* source = sourceOf(sources, BrowserPrivacyBrowser::firefox);
            if (source == nullptr) return 10;
            const auto unread = std::find_if(source->unread.begin(), source->unread.end(),
                                             [&](const BrowserUnreadFile& file) { return file.path == named; });
            if (unread == source->unread.end()) return 11;
            if (told(*unread) != c.line) return 12;
            if (source->state != c.state) return 20 + static_cast<int>(source->state);
            return 0;
        };
        const int code = c.closed ? testing::runWithoutPrivileges(body) : body();
        // Opened again so that the folder can be removed.
        ::chmod(mac.firefox.c_str(), 0755);
        EXPECT_EQ(code, 0) << "10: no source; 11: the profile not named; 12: not with its reason; 20+: the state";
    }
}

// A logins.json that reads but is not the logins Firefox writes holds passwords nobody counted:
// named with why, the category at nothing (not even its size), and Firefox never "ready" over it.
TEST(NothingWhereNothingWasRead, GeckoLoginsThatDoNotParseAreNamed) {
    struct Case {
        const char* name;
        std::string logins;
        bool otherFileRead;  // a cookies database beside it
        BrowserPrivacyScanState state;
    };
    const std::string entry = testing::firefoxLoginEntry("https://a.example");
    const Case cases[] = {
        {"cut short", R"({"nextId":2,"logins":[)" + entry, true, BrowserPrivacyScanState::partlyRead},
        {"an array at the top", "[" + entry + "]", true, BrowserPrivacyScanState::partlyRead},
        {"logins not an array", R"({"logins":{"a":)" + entry + "}}", true, BrowserPrivacyScanState::partlyRead},
        {"a login that is no object", R"({"logins":[)" + entry + ",7]}", true, BrowserPrivacyScanState::partlyRead},
        // Nothing else of the browser: no file of it was read.
        {"alone", "not json", false, BrowserPrivacyScanState::notRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        const std::string profile = mac.firefox + "/a.default";
        const std::string logins = mac.write(profile + "/logins.json", c.logins);
        if (c.otherFileRead) {
            testing::createBrowserDatabase(profile + "/cookies.sqlite", "firefox-cookies.sql",
                                           testing::firefoxCookieRow("a.example", "session"));
        }
        const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const BrowserPrivacySource* source = sourceOf(sources, BrowserPrivacyBrowser::firefox);
        ASSERT_NE(source, nullptr);
        const BrowserUnreadFile named{logins, BrowserReadProblem::malformed, false, 0, 0};
        EXPECT_EQ(source->unread, std::vector<BrowserUnreadFile>{named});
        EXPECT_EQ(told(named), "logins.json: non letto, perché non è nel formato che il browser scrive.");
        EXPECT_EQ(source->state, c.state);
        const BrowserPrivacyItem* passwords = itemOf(*source, kPasswords);
        ASSERT_NE(passwords, nullptr);
        EXPECT_EQ(passwords->unread, std::vector<BrowserUnreadFile>{named});
        EXPECT_EQ(passwords->itemCount, 0);
        EXPECT_EQ(passwords->size, 0);
    }
}

// A crashed browser's log or journal left by another account holds changes the database does not:
// the database is read without them, and that is said (never "ready" with rows missing).
TEST(NothingWhereNothingWasRead, GeckoLogOfAnotherOwnerLeavesPlacesReadWithoutIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a log to another user needs root";
    struct Case {
        const char* name;
        bool writeAheadLog;
        const char* side;
    };
    const Case cases[] = {{"write-ahead log", true, "-wal"}, {"rollback journal", false, "-journal"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        const std::string profile = mac.firefox + "/a.default";
        const std::string places = testing::createBrowserDatabase(
            profile + "/places.sqlite", "firefox-places.sql",
            std::string(c.writeAheadLog ? "PRAGMA journal_mode=WAL;\n" : "") +
                testing::firefoxPlaceRows("https://a.example/", testing::reversedHost("a.example"), {1}));
        testing::writtenByAKilledProgram(
            places, testing::firefoxPlaceRows("https://b.example/", testing::reversedHost("b.example"), {1, 1}),
            c.writeAheadLog, mac.folder.path() + "/scratch");
        const std::string side = places + c.side;
        ASSERT_TRUE(fs::exists(side));
        ASSERT_EQ(::chown(side.c_str(), testing::kNobodyID, testing::kNobodyID), 0);

        const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const BrowserPrivacySource* source = sourceOf(sources, BrowserPrivacyBrowser::firefox);
        ASSERT_NE(source, nullptr);
        const BrowserUnreadFile named{places, BrowserReadProblem::otherOwner, true, 0, 0};
        EXPECT_EQ(source->unread, std::vector<BrowserUnreadFile>{named});
        EXPECT_EQ(told(named), "places.sqlite: letto senza le ultime modifiche, perché il suo registro appartiene a un "
                               "altro utente.");
        EXPECT_EQ(source->state, BrowserPrivacyScanState::partlyRead);
        const BrowserPrivacyItem* history = itemOf(*source, kHistory);
        ASSERT_NE(history, nullptr);
        EXPECT_EQ(history->unread, std::vector<BrowserUnreadFile>{named});
        if (c.writeAheadLog) {
            // The database itself was read: its own rows, none of the log's.
            ASSERT_EQ(history->records.size(), 1U);
            EXPECT_EQ(history->records[0].title, "a.example");
        }
    }
}

// A file Corvane reads whole itself (no database: a login store, a session, a property list,
// Chrome's Local State) that opens and still is not read is named with what stopped it: past
// what a reading loads whole, or its reading failed after the open. Never as a failure of
// SQLite, which never saw it.
TEST(NothingWhereNothingWasRead, AFileThatOpensAndIsNotReadIsNamedWithItsOwnReason) {
    struct Case {
        const char* name;
        std::string relative;  // below the home folder
        BrowserPrivacyBrowser browser;
    };
    const Case cases[] = {
        {"Firefox's logins", "Library/Application Support/Firefox/Profiles/a.default/logins.json",
         BrowserPrivacyBrowser::firefox},
        {"Zen's session", "Library/Application Support/Zen/Profiles/a.default/sessionstore.jsonlz4",
         BrowserPrivacyBrowser::zen},
        {"Safari's last session", "Library/Safari/LastSession.plist", BrowserPrivacyBrowser::safari},
        {"Chrome's Local State", "Library/Application Support/Google/Chrome/Local State", BrowserPrivacyBrowser::chrome},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        fs::create_directories(mac.chrome + "/Default");
        const std::string path = mac.write(mac.home + "/" + c.relative, "{}");
        // Past what a reading loads whole, without taking the disk's room: a file with a hole.
        fs::resize_file(path, kBrowserFileReadLimit + 1);

        const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const BrowserPrivacySource* source = sourceOf(sources, c.browser);
        ASSERT_NE(source, nullptr);
        const auto named = std::find_if(source->unread.begin(), source->unread.end(),
                                        [&](const BrowserUnreadFile& each) { return each.path == path; });
        ASSERT_NE(named, source->unread.end());
        EXPECT_EQ(named->problem, BrowserReadProblem::limit);
        EXPECT_NE(source->state, BrowserPrivacyScanState::ready);
        const std::string told = BrowserUnreadText::text(*named).render("it");
        EXPECT_EQ(told.find("SQLite"), std::string::npos) << told;
    }

    // Where the file belongs, something that is no regular file: refused as such, never SQLite's.
    struct Odd {
        const char* name;
        std::string relative;
        BrowserPrivacyBrowser browser;
        std::function<void(const std::string&)> make;
    };
    const Odd odd[] = {
        {"Chrome's Local State, a folder", "Library/Application Support/Google/Chrome/Local State",
         BrowserPrivacyBrowser::chrome, [](const std::string& path) { fs::create_directories(path); }},
        {"Firefox's logins, a FIFO", "Library/Application Support/Firefox/Profiles/a.default/logins.json",
         BrowserPrivacyBrowser::firefox, [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"Safari's downloads, a folder", "Library/Safari/Downloads.plist", BrowserPrivacyBrowser::safari,
         [](const std::string& path) { fs::create_directories(path); }},
    };
    for (const Odd& c : odd) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        fs::create_directories(mac.chrome + "/Default");
        const std::string path = mac.home + "/" + c.relative;
        fs::create_directories(fs::path(path).parent_path());
        c.make(path);
        const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
        const BrowserPrivacySource* source = sourceOf(sources, c.browser);
        ASSERT_NE(source, nullptr);
        const auto named = std::find_if(source->unread.begin(), source->unread.end(),
                                        [&](const BrowserUnreadFile& each) { return each.path == path; });
        ASSERT_NE(named, source->unread.end());
        EXPECT_EQ(named->problem, BrowserReadProblem::refused);
        const std::string told = BrowserUnreadText::text(*named).render("it");
        EXPECT_EQ(told.find("SQLite"), std::string::npos) << told;
    }

    // What the reading is asked after its own read failed: a file or a folder that opens was not
    // read for a reason of its own (an I/O error), worded without SQLite, in either language.
    testing::PrivacyMacHome mac;
    const std::string file = mac.write(mac.home + "/Library/Safari/Downloads.plist", "[]");
    for (const auto& [path, folder] : {std::pair{file, false}, std::pair{mac.safari, true}}) {
        const BrowserReadProblem problem = BrowserPrivacyQueries::accessProblem(mac.environment(), path, folder);
        EXPECT_EQ(problem, BrowserReadProblem::readFailed);
        const BrowserUnreadFile unread{path, problem, false, 0, 0};
        EXPECT_EQ(BrowserUnreadText::text(unread).render("it").find("SQLite"), std::string::npos);
        EXPECT_EQ(BrowserUnreadText::text(unread).render("en"),
                  fs::path(path).filename().string() + ": not read, because reading it failed.");
    }
}

}  // namespace nothingWhereNothingWasReadTests
}  // namespace
}  // namespace corvane
