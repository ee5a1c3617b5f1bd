// What a browser removal leaves in the files of a database, byte by byte. Distinctive URLs, titles,
// hosts and typed text are planted in Chrome's and Firefox's own schemas where copies of them
// hide: rows on pages that keep other rows, long values on overflow pages, index keys, a
// write-ahead log with frames never checkpointed, a rollback journal a browser kept. After the
// removal every byte of the database, its log, journal and log index is read for them, in the
// encoding the database stores text in, and the outcome says whether a removed text stayed.
// Without the rebuild, copies of removed rows stay where SQLite moved cells between pages: the
// rebuild is what removes them. The files beside a history that keep its pages' URLs on their
// own (the icons of pages, the address bar's shortcuts) are read the same way; they are rebuilt
// only where a removed text survives their commit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace browserRemovalTracesTests {

namespace fs = std::filesystem;
using Browser = BrowserPrivacyBrowser;
using Kind = BrowserPrivacyRecordKind;
using Scrub = BrowserDatabaseScrub;
using D = BrowserPrivacyDeletion;

// ASCII text as UTF-16 little-endian code units.
std::string utf16le(const std::string& text) {
    std::string bytes;
    for (const char c : text) {
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    return bytes;
}

// The files named after `database` beside it (itself, its log, journal, log index) that hold
// `text` in UTF-8 or UTF-16 little-endian.
std::vector<std::string> filesHolding(const std::string& database, const std::string& text) {
    std::vector<std::string> files;
    const std::string name = fs::path(database).filename().string();
    for (const auto& entry : fs::directory_iterator(fs::path(database).parent_path())) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with(name)) continue;
        const std::string bytes = testing::readFile(entry.path());
        if (bytes.find(text) != std::string::npos || bytes.find(utf16le(text)) != std::string::npos) {
            files.push_back(file);
        }
    }
    return files;
}

std::int64_t sizeOr0(const std::string& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A Chrome page with one visit and its most-visited segment, titled `title`.
std::string chromePage(const std::string& url, const std::string& title) {
    return "INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) VALUES(" + quoted(url) + "," +
           quoted(title) + ",1,0,13350000000000000,0);\n"
           "INSERT INTO visits(url,visit_time,from_visit,transition,segment_id,visit_duration) VALUES("
           "last_insert_rowid(),13350000000000000,0,805306368,0,0);\n"
           "INSERT INTO segments(name,url_id) VALUES(" + quoted(url) + ",(SELECT max(id) FROM urls));\n"
           "UPDATE visits SET segment_id=last_insert_rowid() WHERE id=(SELECT max(id) FROM visits);\n";
}

// A Firefox place of `host` with one visit, its origin, its page metadata and what was typed to
// reach it, titled `title`.
std::string firefoxPage(const std::string& host, const std::string& url, const std::string& title) {
    return "INSERT OR IGNORE INTO moz_origins(prefix,host,frecency) VALUES('https://'," + quoted(host) + ",100);\n"
           "INSERT INTO moz_places(url,title,rev_host,visit_count,frecency,last_visit_date,guid,url_hash,origin_id) "
           "VALUES(" + quoted(url) + "," + quoted(title) + "," + quoted(testing::reversedHost(host)) +
           ",1,100,1700000000000000,lower(hex(randomblob(6))),0,(SELECT id FROM moz_origins WHERE host=" + quoted(host) +
           "));\n"
           "INSERT INTO moz_historyvisits(from_visit,place_id,visit_date,visit_type,session,source) "
           "VALUES(0,(SELECT max(id) FROM moz_places),1700000000000000,1,0,0);\n"
           "INSERT INTO moz_places_metadata(place_id,created_at,updated_at,total_view_time) "
           "VALUES((SELECT max(id) FROM moz_places),1,2,3);\n"
           "INSERT INTO moz_inputhistory(place_id,input,use_count) VALUES((SELECT max(id) FROM moz_places)," +
           quoted("typed " + title) + ",1);\n";
}

// The shell that runs the removal, recording every script it was given, by database name.
using Scripts = std::map<std::string, std::string>;
BrowserDatabaseShellFunction watchedShell(std::shared_ptr<Scripts> scripts) {
    return [scripts](const BrowserDatabaseShellRun& run) {
        BrowserDatabaseShellRun watched = run;
        watched.opened = [scripts, name = run.name, checked = run.opened](pid_t shell, std::string_view printed,
                                                                           std::string_view errors) {
            std::string next = checked(shell, printed, errors);
            (*scripts)[name] += next;
            return next;
        };
        return BrowserDatabaseShell::run(watched);
    };
}

std::optional<BrowserPrivacyRecord> historyOf(const std::vector<BrowserPrivacyItem>& items, const std::string& host) {
    for (const auto& item : items) {
        if (item.category != "Cronologia browser") continue;
        for (const auto& record : item.records) {
            if (record.title == host) return record;
        }
    }
    return std::nullopt;
}

// Each database of an outcome with what it was left holding, in order.
std::vector<std::pair<std::string, Scrub>> scrubsOf(const BrowserPrivacyRemovalOutcome& outcome) {
    std::vector<std::pair<std::string, Scrub>> scrubs;
    for (const auto& database : outcome.databases) scrubs.emplace_back(database.path, database.scrub);
    return scrubs;
}

// A database beside the history that names its pages, and what its files are left holding.
struct PlantedSide {
    std::string database;
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    Scrub scrub = Scrub::cleared;
};

struct Planted {
    std::string database;
    std::vector<std::string> removed;  // texts that must be in no file afterwards
    std::vector<std::string> kept;     // texts of rows that stay: the scan sees what is there
    std::string key;                   // the record's key, for a database the reader cannot read
    std::vector<PlantedSide> sides = {};  // in the order the removal changes them
};

struct Case {
    const char* name;
    Browser browser;
    std::function<Planted(const testing::PrivacyMacHome&)> plant;
    const char* host;  // the site whose history is removed
    int visits;        // its visits
    Scrub scrub;
};

// Pages of a site that goes between pages of sites that stay, on the same b-tree pages.
std::string chromeInterleaved(Planted& planted, int pages) {
    std::string sql = "BEGIN;\n";
    for (int page = 0; page < pages; ++page) {
        const std::string n = std::to_string(page);
        sql += chromePage("https://kept.example/page-" + n, "Kept title " + n);
        sql += chromePage("https://gone.example/page-" + n, "Gone secret title " + n);
        planted.removed.push_back("https://gone.example/page-" + n);
        planted.removed.push_back("Gone secret title " + n);
    }
    planted.kept = {"https://kept.example/page-1", "Kept title 1"};
    return sql + "COMMIT;\n";
}

// A page of the site that goes with a URL and a title far longer than a page: both on overflow
// pages, the URL in the index of URLs too.
std::string chromeLong(Planted& planted) {
    const std::string url = "https://gone.example/long?" + std::string(5000, 'u') + "-long-url-end";
    std::string title;
    for (int part = 0; part < 400; ++part) title += "Long secret title part " + std::to_string(part) + ". ";
    planted.removed.push_back("-long-url-end");
    planted.removed.push_back("Long secret title part 399");
    planted.removed.push_back("Long secret title part 7");
    return chromePage(url, title);
}

std::string firefoxInterleaved(Planted& planted, int pages) {
    std::string sql = "BEGIN;\n";
    for (int page = 0; page < pages; ++page) {
        const std::string n = std::to_string(page);
        sql += firefoxPage("kept.example", "https://kept.example/page-" + n, "Kept title " + n);
        sql += firefoxPage("gone.example", "https://gone.example/page-" + n, "Gone secret title " + n);
        planted.removed.push_back("https://gone.example/page-" + n);
        planted.removed.push_back("Gone secret title " + n);
    }
    std::string title;
    for (int part = 0; part < 400; ++part) title += "Long secret title part " + std::to_string(part) + ". ";
    sql += firefoxPage("gone.example", "https://gone.example/long?" + std::string(5000, 'u') + "-long-url-end", title);
    planted.removed.insert(planted.removed.end(), {"-long-url-end", "Long secret title part 399", "typed Gone secret",
                                                   testing::reversedHost("gone.example")});
    planted.kept = {"https://kept.example/page-1", "Kept title 1", "typed Kept title 1"};
    return sql + "COMMIT;\n";
}

// What Chrome's address-bar shortcuts hold of the removed site beyond its rows.
enum class ShortcutTrace {
    none,
    // Chrome rewrote a removed shortcut without zeroing what it freed, and a kept shortcut names
    // a removed page in its description: that one stays, and the outcome says the file holds it.
    keptRowNamesIt,
    // Chrome deleted a shortcut of the site without zeroing it, among rows that stay: a copy in
    // free space that no statement of the removal reaches, found by the read-back, removed by
    // the rebuild.
    freedCopyAmongKeptRows,
};

// Chrome's icons and address-bar shortcuts of the interleaved pages: an icon only the removed
// site's pages use, one its first page shares with a kept page, the kept site's own.
void chromeSides(const testing::PrivacyMacHome& mac, Planted& planted, int pages, ShortcutTrace trace) {
    const bool oldCopy = trace == ShortcutTrace::keptRowNamesIt;
    std::string icons =
        "BEGIN;\nINSERT INTO favicons(id,url,icon_type) VALUES(1,'https://kept.example/favicon.ico',1),"
        "(2,'https://gone.example/favicon.ico',1),(3,'https://cdn.example/shared.png',1);\n"
        "INSERT INTO favicon_bitmaps(icon_id,image_data,width,height) VALUES(1,randomblob(200),16,16),"
        "(2,randomblob(200),16,16),(3,randomblob(200),16,16);\n"
        "INSERT INTO icon_mapping(page_url,icon_id) VALUES('https://gone.example/page-0',3),"
        "('https://kept.example/page-0',3);\n";
    std::string shortcuts = "BEGIN;\n";
    PlantedSide favicons{{}, {"https://gone.example/favicon.ico"},
                         {"https://kept.example/page-1", "https://kept.example/favicon.ico", "https://cdn.example/shared.png"}};
    PlantedSide typed{{}, {"gone typed 7", "Gone secret title 7"}, {"https://kept.example/page-1", "kept typed 1"},
                      oldCopy                                            ? Scrub::rebuiltHolding
                      : trace == ShortcutTrace::freedCopyAmongKeptRows ? Scrub::rebuilt
                                                                         : Scrub::cleared};
    if (trace == ShortcutTrace::freedCopyAmongKeptRows) {
        for (int row = 0; row < 80; ++row) {
            if (row == 40) {
                shortcuts += "INSERT INTO omni_box_shortcuts VALUES('old','once','https://gone.example/old-visit',"
                             "'https://gone.example/old-visit',0,'gone.example/old-visit','0,1','Old gone shortcut',"
                             "'0,0',1,0,'',13340000000000000,1);\n";
            }
            const std::string n = std::to_string(row);
            shortcuts += "INSERT INTO omni_box_shortcuts VALUES('early-" + n + "','early " + n +
                         "','https://kept.example/early-" + n + "','https://kept.example/early-" + n +
                         "',0,'kept.example/early','0,1','Early kept " + n + "','0,0',1,0,'',13340000000000000,1);\n";
        }
        typed.removed.push_back("https://gone.example/old-visit");
        typed.kept.push_back("Early kept 40");
    }
    for (int page = 0; page < pages; ++page) {
        const std::string n = std::to_string(page);
        for (const char* site : {"kept", "gone"}) {
            const std::string url = "https://" + std::string(site) + ".example/page-" + n;
            const std::string title = std::string(site) == "kept" ? "Kept title " + n : "Gone secret title " + n;
            icons += "INSERT INTO icon_mapping(page_url,icon_id) VALUES(" + quoted(url) + "," +
                     (std::string(site) == "kept" ? "1" : "2") + ");\n";
            shortcuts += "INSERT INTO omni_box_shortcuts VALUES(lower(hex(randomblob(16)))," +
                         quoted(std::string(site) + " typed " + n) + "," + quoted(url) + "," + quoted(url) + ",0," +
                         quoted(url.substr(8)) + ",'0,1'," + quoted(title) + ",'0,0',1,0,'',13350000000000000,1);\n";
        }
        favicons.removed.push_back("https://gone.example/page-" + n);
        if (!oldCopy || page != 7) typed.removed.push_back("https://gone.example/page-" + n);
    }
    if (oldCopy) {
        shortcuts += "INSERT INTO omni_box_shortcuts VALUES('notes','notes','https://kept.example/notes',"
                     "'https://kept.example/notes',0,'kept.example/notes','0,1','See https://gone.example/page-7 again',"
                     "'0,0',1,0,'',13350000000000000,1);\n";
        typed.kept.push_back("See https://gone.example/page-7 again");
    }
    favicons.database = testing::createBrowserDatabase(mac.chrome + "/Default/Favicons", "chrome-favicons.sql",
                                                       icons + "COMMIT;\n");
    typed.database = testing::createBrowserDatabase(mac.chrome + "/Default/Shortcuts", "chrome-shortcuts.sql",
                                                    shortcuts + "COMMIT;\n");
    if (trace == ShortcutTrace::freedCopyAmongKeptRows) {
        testing::executeSQL(typed.database, "PRAGMA secure_delete=OFF;\nDELETE FROM omni_box_shortcuts WHERE id='old';\n");
    }
    if (oldCopy) {
        testing::executeSQL(typed.database, "PRAGMA secure_delete=OFF;\n"
                                            "UPDATE omni_box_shortcuts SET description=description||' (renamed later by "
                                            "the browser)' WHERE url='https://gone.example/page-7';\n");
        typed.removed.push_back("(renamed later by the browser)");
    }
    planted.sides = {favicons, typed};
}

// Firefox's icons of the interleaved pages, in a write-ahead log never checkpointed: each page's
// own icon, the sites' own icons (linked to no page), one icon a removed and a kept page share.
void firefoxSides(const testing::PrivacyMacHome& mac, Planted& planted, int pages) {
    const std::string favicons = testing::createBrowserDatabase(mac.firefox + "/a.default/favicons.sqlite",
                                                                "firefox-favicons.sql", "PRAGMA journal_mode=WAL;\n");
    std::string sql =
        "BEGIN;\nINSERT INTO moz_icons(id,icon_url,fixed_icon_url_hash,width,root,data) VALUES"
        "(1,'https://kept.example/favicon.ico',1,16,1,randomblob(200)),(2,'https://gone.example/favicon.ico',2,16,1,"
        "randomblob(200)),(3,'https://cdn.example/shared.png',3,16,0,randomblob(200));\n";
    PlantedSide side{favicons, {"https://gone.example/favicon.ico", "https://gone.example/icon-7.png"},
                     {"https://kept.example/page-1", "https://kept.example/favicon.ico", "https://cdn.example/shared.png",
                      "https://kept.example/icon-1.png"}};
    for (int page = 0; page < pages; ++page) {
        const std::string n = std::to_string(page);
        for (const char* site : {"kept", "gone"}) {
            const std::string url = "https://" + std::string(site) + ".example/page-" + n;
            sql += "INSERT INTO moz_pages_w_icons(page_url,page_url_hash) VALUES(" + quoted(url) + ",0);\n"
                   "INSERT INTO moz_icons(icon_url,fixed_icon_url_hash,width,root,data) VALUES(" +
                   quoted("https://" + std::string(site) + ".example/icon-" + n + ".png") + ",0,16,0,randomblob(100));\n"
                   "INSERT INTO moz_icons_to_pages(page_id,icon_id) VALUES((SELECT max(id) FROM moz_pages_w_icons),"
                   "(SELECT max(id) FROM moz_icons));\n";
        }
        side.removed.push_back("https://gone.example/page-" + n);
    }
    sql += "INSERT INTO moz_icons_to_pages(page_id,icon_id) SELECT id,3 FROM moz_pages_w_icons WHERE page_url IN "
           "('https://gone.example/page-0','https://kept.example/page-0');\n";
    testing::writtenByAKilledProgram(favicons, sql + "COMMIT;\n", true, mac.folder / "scratch-icons");
    EXPECT_EQ(filesHolding(favicons, "https://gone.example/icon-7.png"), std::vector<std::string>{"favicons.sqlite-wal"});
    planted.sides = {side};
}

const Case kCases[] = {
    {"Chrome's history with a rollback journal: rows among kept ones, index keys", Browser::chrome,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         planted.database = testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                                           chromeInterleaved(planted, 150));
         chromeSides(mac, planted, 150, ShortcutTrace::none);
         return planted;
     },
     "gone.example", 150, Scrub::rebuilt},
    {"Chrome's history: a URL and a title on overflow pages", Browser::chrome,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         std::string sql = chromeInterleaved(planted, 5);
         sql += chromeLong(planted);
         planted.database = testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql", sql);
         return planted;
     },
     "gone.example", 6, Scrub::rebuilt},
    {"Chrome's history in UTF-16", Browser::chrome,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         const std::string history = mac.chrome + "/Default/History";
         fs::create_directories(fs::path(history).parent_path());
         testing::executeSQL(history, "PRAGMA encoding='UTF-16le';\n" +
                                          testing::readFile(testing::browserSchemaPath("chrome-history.sql")) +
                                          chromeInterleaved(planted, 80));
         EXPECT_EQ(testing::querySQL(history, "PRAGMA encoding;"), "UTF-16le\n");
         planted.database = history;
         // The pages it removes, read from it in UTF-16, are found in the side files in UTF-8.
         chromeSides(mac, planted, 80, ShortcutTrace::none);
         // The reader reads every database of a profile in one shell, which holds them all in
         // one encoding: this one is chosen as it would read it.
         for (int page = 0; page < 80; ++page) {
             if (!planted.key.empty()) planted.key += BrowserPrivacyQueries::kKeySeparator;
             planted.key += "https://gone.example/page-" + std::to_string(page);
         }
         return planted;
     },
     "gone.example", 80, Scrub::rebuilt},
    {"Chrome's history beside a journal the browser kept, holding old pages", Browser::chrome,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         const std::string history =
             testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql", chromeInterleaved(planted, 60));
         // A persistent journal: its header zeroed at each commit, the pages it saved still in it.
         testing::executeSQL(history, "PRAGMA journal_mode=PERSIST;\nPRAGMA secure_delete=ON;\n"
                                      "UPDATE urls SET typed_count=typed_count+1;\n");
         EXPECT_EQ(filesHolding(history, "Gone secret title 7"), (std::vector<std::string>{"History", "History-journal"}));
         planted.database = history;
         return planted;
     },
     "gone.example", 60, Scrub::rebuilt},
    {"Firefox's places with a write-ahead log whose frames were never checkpointed", Browser::firefox,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         const std::string places = testing::createBrowserDatabase(mac.firefox + "/a.default/places.sqlite",
                                                                   "firefox-places.sql", "PRAGMA journal_mode=WAL;\n");
         // The rows reach only the log: the browser ended before its checkpoint.
         testing::writtenByAKilledProgram(places, firefoxInterleaved(planted, 150), true, mac.folder / "scratch");
         EXPECT_EQ(filesHolding(places, "Gone secret title 7"), std::vector<std::string>{"places.sqlite-wal"});
         planted.database = places;
         firefoxSides(mac, planted, 150);
         return planted;
     },
     "gone.example", 151, Scrub::rebuilt},
    {"Firefox's places with a rollback journal", Browser::firefox,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         planted.database = testing::createBrowserDatabase(mac.firefox + "/a.default/places.sqlite", "firefox-places.sql",
                                                           firefoxInterleaved(planted, 150));
         return planted;
     },
     "gone.example", 151, Scrub::rebuilt},
    // Entries of the index of URLs moved between its pages while the rows went.
    {"Chrome's history where index entries moved between pages", Browser::chrome,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         std::string sql = chromeInterleaved(planted, 150);
         sql += chromeLong(planted);
         planted.database = testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql", sql);
         chromeSides(mac, planted, 150, ShortcutTrace::freedCopyAmongKeptRows);
         return planted;
     },
     "gone.example", 151, Scrub::rebuilt},
    // Chrome updated the row without zeroing what it freed: the old cell stays in free space,
    // which no statement of the removal reaches.
    {"Chrome's history holding an old copy of a row in free space", Browser::chrome,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         const std::string history =
             testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql", chromeInterleaved(planted, 60));
         testing::executeSQL(history, "PRAGMA secure_delete=OFF;\n"
                                      "UPDATE urls SET title=title||' (renamed later by the browser)' "
                                      "WHERE url='https://gone.example/page-7';\n");
         planted.removed.push_back("(renamed later by the browser)");
         chromeSides(mac, planted, 60, ShortcutTrace::keptRowNamesIt);
         return Planted{history, planted.removed, planted.kept, {}, planted.sides};
     },
     "gone.example", 60, Scrub::rebuilt},
    // The host that goes is part of one that stays ("moc.elpmaxe." begins "moc.elpmaxe.www."):
    // a removed text stays in kept rows, and the outcome says so. The removed pages themselves
    // are gone all the same.
    {"Firefox's places where a host that stays contains the removed one", Browser::firefox,
     [](const testing::PrivacyMacHome& mac) {
         Planted planted;
         std::string sql = firefoxInterleaved(planted, 40);
         sql += firefoxPage("www.gone.example", "https://www.gone.example/stays", "Stays on the longer host");
         planted.removed.erase(std::remove(planted.removed.begin(), planted.removed.end(),
                                           testing::reversedHost("gone.example")),
                               planted.removed.end());
         planted.kept.push_back("Stays on the longer host");
         planted.database =
             testing::createBrowserDatabase(mac.firefox + "/a.default/places.sqlite", "firefox-places.sql", sql);
         return planted;
     },
     "gone.example", 41, Scrub::rebuiltHolding},
};

TEST(BrowserRemovalTraces, NoFileKeepsARemovedTextAndTheOutcomeSaysWhatStayed) {
    L10n::setPreferredLanguagesOverride({"it"});
    for (const Case& each : kCases) {
        SCOPED_TRACE(each.name);
        testing::PrivacyMacHome mac;
        const Planted planted = each.plant(mac);
        for (const std::string& text : planted.removed) {
            ASSERT_FALSE(filesHolding(planted.database, text).empty()) << text << " was not planted";
        }
        for (const PlantedSide& side : planted.sides) {
            for (const std::string& text : side.removed) {
                ASSERT_FALSE(filesHolding(side.database, text).empty()) << text << " was not planted beside";
            }
        }
        auto environment = mac.environment();
        const std::string folder = fs::path(planted.database).parent_path();
        const auto items =
            each.browser == Browser::chrome
                ? ChromiumPrivacyReader::chromiumPrivacyItems(environment, each.browser, {folder}, mac.chrome).items
                : GeckoPrivacyReader::geckoPrivacyItems(environment, each.browser, {folder}, mac.firefox).items;
        const auto chosen = planted.key.empty()
                                ? historyOf(items, each.host)
                                : BrowserPrivacyRecord{each.browser, Kind::historyHost, "", each.host, "", each.visits,
                                                       planted.database, planted.key,
                                                       RemovalAnchors::make(MacRoot::current(), planted.database)};
        if (!chosen) {
            ADD_FAILURE() << "no history of " << each.host;
            continue;
        }
        const auto scripts = std::make_shared<Scripts>();
        environment.databaseShell = watchedShell(scripts);

        const BrowserPrivacyRemovalOutcome outcome = D::removeBrowserPrivacyRecordsReporting(environment, {*chosen});

        EXPECT_EQ(outcome.removed, each.visits);
        std::vector<std::pair<std::string, Scrub>> expected;
        for (const PlantedSide& side : planted.sides) {
            expected.emplace_back(PathUtilities::standardizedPath(side.database), side.scrub);
        }
        expected.emplace_back(PathUtilities::standardizedPath(planted.database), each.scrub);
        EXPECT_EQ(scrubsOf(outcome), expected);
        const auto scriptOf = [&](const std::string& database) { return (*scripts)[fs::path(database).filename()]; };
        EXPECT_NE(scriptOf(planted.database).find("VACUUM"), std::string::npos);
        for (const PlantedSide& side : planted.sides) {
            SCOPED_TRACE(side.database);
            // Rebuilt only where the read-back found a removed text after the commit.
            EXPECT_EQ(scriptOf(side.database).find("VACUUM") != std::string::npos,
                      side.scrub == Scrub::rebuilt || side.scrub == Scrub::rebuiltHolding);
            for (const std::string& text : side.removed) {
                EXPECT_EQ(filesHolding(side.database, text), std::vector<std::string>{}) << text;
            }
            for (const std::string& text : side.kept) {
                EXPECT_FALSE(filesHolding(side.database, text).empty()) << text << " is gone, and was kept";
            }
            EXPECT_EQ(sizeOr0(side.database + "-wal"), 0);
            EXPECT_EQ(sizeOr0(side.database + "-journal"), 0);
            EXPECT_TRUE(testing::databaseIntact(side.database));
        }
        for (const std::string& text : planted.removed) {
            EXPECT_EQ(filesHolding(planted.database, text), std::vector<std::string>{}) << text;
        }
        for (const std::string& text : planted.kept) {
            EXPECT_FALSE(filesHolding(planted.database, text).empty()) << text << " is gone, and was kept";
        }
        EXPECT_EQ(sizeOr0(planted.database + "-wal"), 0);
        EXPECT_EQ(sizeOr0(planted.database + "-journal"), 0);
        EXPECT_TRUE(testing::databaseIntact(planted.database));
    }
    L10n::clearPreferredLanguagesOverride();
}

// Without the rebuild (the shell's script without it), the commit with secure_delete and the
// log's cut leave copies of removed rows in the database file where SQLite moved cells between
// pages: titles and typed text no row holds any more, not found by the removed URLs and hosts
// alone. That is why every removal rebuilds the file.
TEST(BrowserRemovalTraces, WithoutTheRebuildCopiesOfRemovedRowsStay) {
    L10n::setPreferredLanguagesOverride({"it"});
    struct Stay {
        std::size_t planting;   // the case of kCases that plants the database
        const char* gone;       // a count of rows that is 0 after the removal...
        const char* copy;       // ...and a text of them still in the file
        bool keysFindIt;        // whether the removed URLs and hosts are in the file too
    };
    const Stay stays[] = {
        {4, "SELECT count(*) FROM moz_inputhistory WHERE input LIKE 'typed Gone%';", "typed Gone secret", false},
        {6, "SELECT count(*) FROM urls WHERE url LIKE 'https://gone.example/%';", "https://gone.example/page-", true},
    };
    for (const Stay& each : stays) {
        const Case& planting = kCases[each.planting];
        SCOPED_TRACE(planting.name);
        testing::PrivacyMacHome mac;
        const Planted planted = planting.plant(mac);
        auto environment = mac.environment();
        const std::string folder = fs::path(planted.database).parent_path();
        const auto items =
            planting.browser == Browser::chrome
                ? ChromiumPrivacyReader::chromiumPrivacyItems(environment, planting.browser, {folder}, mac.chrome).items
                : GeckoPrivacyReader::geckoPrivacyItems(environment, planting.browser, {folder}, mac.firefox).items;
        const auto chosen = historyOf(items, planting.host);
        ASSERT_TRUE(chosen.has_value());
        environment.databaseShell = [](const BrowserDatabaseShellRun& run) {
            BrowserDatabaseShellRun changed = run;
            changed.opened = [checked = run.opened](pid_t shell, std::string_view printed, std::string_view errors) {
                std::string next = checked(shell, printed, errors);
                if (const auto at = next.find("VACUUM;\n"); at != std::string::npos) next.erase(at, 8);
                return next;
            };
            return BrowserDatabaseShell::run(changed);
        };
        const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, {*chosen});
        EXPECT_EQ(outcome.removed, planting.visits);
        EXPECT_EQ(testing::querySQL(planted.database, each.gone), "0\n");
        EXPECT_EQ(sizeOr0(planted.database + "-wal"), 0);
        EXPECT_EQ(filesHolding(planted.database, each.copy), std::vector<std::string>{fs::path(planted.database).filename()});
        const int file = ::open(planted.database.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(file, 0);
        EXPECT_EQ(D::holdsAnyText(file, D::removedTexts(planting.browser, Kind::historyHost, {chosen->key})),
                  std::optional<bool>(each.keysFindIt));
        ::close(file);
    }
    L10n::clearPreferredLanguagesOverride();
}

// A side database that cannot be changed stops the removal before the history commits: the
// history keeps every row (so the same removal can be chosen again), the error names the side
// file, and a side file changed before it kept only what a second run removes. A side file that
// is refused (a hot journal, something that is not a file) is refused before anything changes.
// Once it is mended, the same removal takes the site out of every file.
TEST(BrowserRemovalTraces, ASideDatabaseThatFailsLeavesTheHistoryWholeForASecondRun) {
    L10n::setPreferredLanguagesOverride({"it"});
    using Break = std::function<void(const testing::PrivacyMacHome& mac, const std::string& shortcuts)>;
    struct Failure {
        const char* name;
        Break breakIt;
        std::string said;             // after "Shortcuts di Google Chrome non è stato modificato"
        bool faviconsChangedBefore;   // the icons went before the failure
    };
    const Failure failures[] = {
        {"not a database", [](const testing::PrivacyMacHome& mac, const std::string& shortcuts) {
             fs::remove(shortcuts);
             mac.write(shortcuts, std::string(8192, 'x'));
         }, ": SQLite si è fermato prima di salvare la modifica.", true},
        {"a hot journal beside it", [](const testing::PrivacyMacHome& mac, const std::string& shortcuts) {
             mac.write(shortcuts + "-journal", std::string(512, '\x01'));
         }, ": Google Chrome non è stato chiuso correttamente.", false},
        {"a FIFO in its place", [](const testing::PrivacyMacHome&, const std::string& shortcuts) {
             fs::remove(shortcuts);
             ASSERT_EQ(::mkfifo(shortcuts.c_str(), 0644), 0);
         }, ": Shortcuts non è un file ordinario.", false},
    };
    for (const Failure& each : failures) {
        SCOPED_TRACE(each.name);
        testing::PrivacyMacHome mac;
        Planted planted;
        planted.database = testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                                          chromeInterleaved(planted, 20));
        chromeSides(mac, planted, 20, ShortcutTrace::none);
        const std::string favicons = planted.sides[0].database;
        const std::string shortcuts = planted.sides[1].database;
        const std::string goneIcons = "SELECT count(*) FROM icon_mapping WHERE page_url LIKE 'https://gone.example/%';";
        auto environment = mac.environment();
        const std::string folder = fs::path(planted.database).parent_path();
        const auto chosen = historyOf(
            ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {folder}, mac.chrome).items,
            "gone.example");
        ASSERT_TRUE(chosen.has_value());
        const std::string kept = testing::readFile(shortcuts);
        each.breakIt(mac, shortcuts);

        try {
            const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, {*chosen});
            ADD_FAILURE() << "reported as done: " << outcome.removed;
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_TRUE(error.description().starts_with("Shortcuts di Google Chrome non è stato modificato" + each.said))
                << error.description();
            EXPECT_EQ(error.removedBefore(), 0);
        }
        EXPECT_EQ(testing::querySQL(planted.database, "SELECT count(*) FROM visits v JOIN urls u ON u.id=v.url "
                                                      "WHERE u.url LIKE 'https://gone.example/%';"),
                  "20\n")
            << "the history keeps every row";
        EXPECT_EQ(testing::querySQL(favicons, goneIcons), each.faviconsChangedBefore ? "0\n" : "21\n");

        // Mended, the same choice again: the site leaves every file.
        fs::remove(shortcuts);
        fs::remove(shortcuts + "-journal");
        mac.write(shortcuts, kept);
        const auto again = historyOf(
            ChromiumPrivacyReader::chromiumPrivacyItems(environment, Browser::chrome, {folder}, mac.chrome).items,
            "gone.example");
        ASSERT_TRUE(again.has_value());
        const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, {*again});
        EXPECT_EQ(outcome.removed, 20);
        EXPECT_EQ(outcome.databases,
                  (std::vector<BrowserDatabaseScrubbing>{{PathUtilities::standardizedPath(favicons), Scrub::cleared},
                                                         {PathUtilities::standardizedPath(shortcuts), Scrub::cleared},
                                                         {PathUtilities::standardizedPath(planted.database), Scrub::rebuilt}}));
        for (const std::string& database : {planted.database, favicons, shortcuts}) {
            EXPECT_EQ(filesHolding(database, "https://gone.example/page-3"), std::vector<std::string>{}) << database;
        }
        EXPECT_FALSE(filesHolding(shortcuts, "https://kept.example/page-3").empty());
    }
    L10n::clearPreferredLanguagesOverride();
}

// A Firefox page visited and downloaded from: its history and its download are two records of
// one place. The place goes only when both are chosen, and whichever of the two runs first
// leaves it in the history for the other: what the icons keep follows what the history keeps
// at the end, not after each record's statement.
TEST(BrowserRemovalTraces, TheIconsOfAPageGoWhenItsLastRecordGoes) {
    L10n::setPreferredLanguagesOverride({"it"});
    struct Choice {
        const char* name;
        std::vector<Kind> kinds;  // gone.example's records chosen
        bool pageGoes;
    };
    const Choice choices[] = {
        {"its history and its download", {Kind::historyHost, Kind::downloadHost}, true},
        {"its download and its history", {Kind::downloadHost, Kind::historyHost}, true},
        {"its history alone: the download keeps the place", {Kind::historyHost}, false},
    };
    const std::string page = "https://gone.example/file-page.zip";
    for (const Choice& each : choices) {
        SCOPED_TRACE(each.name);
        testing::PrivacyMacHome mac;
        const std::string places = testing::createBrowserDatabase(
            mac.firefox + "/a.default/places.sqlite", "firefox-places.sql",
            "BEGIN;\n" + firefoxPage("kept.example", "https://kept.example/page", "Kept title") +
                firefoxPage("gone.example", page, "Gone title") +
                "INSERT INTO moz_historyvisits(from_visit,place_id,visit_date,visit_type,session,source) "
                "VALUES(0,(SELECT id FROM moz_places WHERE url=" + quoted(page) + "),1700000000000001,7,0,0);\nCOMMIT;\n");
        const std::string favicons = testing::createBrowserDatabase(
            mac.firefox + "/a.default/favicons.sqlite", "firefox-favicons.sql",
            "BEGIN;\nINSERT INTO moz_icons(id,icon_url,fixed_icon_url_hash,width,root,data) VALUES"
            "(1,'https://kept.example/icon.png',1,16,0,randomblob(50)),(2,'https://gone.example/icon.png',2,16,0,"
            "randomblob(50));\nINSERT INTO moz_pages_w_icons(id,page_url,page_url_hash) VALUES"
            "(1,'https://kept.example/page',0),(2," + quoted(page) + ",0);\n"
            "INSERT INTO moz_icons_to_pages(page_id,icon_id) VALUES(1,1),(2,2);\nCOMMIT;\n");
        auto environment = mac.environment();
        const auto items = GeckoPrivacyReader::geckoPrivacyItems(environment, Browser::firefox,
                                                                 {fs::path(places).parent_path().string()}, mac.firefox)
                               .items;
        std::vector<BrowserPrivacyRecord> chosen;
        for (const Kind kind : each.kinds) {
            for (const auto& item : items) {
                for (const auto& record : item.records) {
                    if (record.kind == kind && record.title == "gone.example") chosen.push_back(record);
                }
            }
        }
        ASSERT_EQ(chosen.size(), each.kinds.size()) << "a record of gone.example was not read";

        const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, chosen);

        const std::string left = testing::querySQL(places, "SELECT count(*) FROM moz_places WHERE url=" + quoted(page) + ";");
        ASSERT_EQ(left, each.pageGoes ? "0\n" : "1\n");
        for (const std::string& text : {page, std::string("https://gone.example/icon.png")}) {
            EXPECT_EQ(filesHolding(favicons, text).empty(), each.pageGoes) << text;
        }
        EXPECT_FALSE(filesHolding(favicons, "https://kept.example/page").empty());
        // Where the page went, the outcome may say of no file that it is done while it holds it.
        for (const auto& database : outcome.databases) {
            if (each.pageGoes) {
                EXPECT_FALSE(holdsRemovedText(database.scrub)) << database.path;
            }
        }
    }
    L10n::clearPreferredLanguagesOverride();
}

// A Chrome page reached by a search: its visits are the site's history, its search term a record
// of its own. The page stays while the term names it, and goes, with its icon, once both are
// chosen, whichever of the two runs first.
TEST(BrowserRemovalTraces, AChromePageGoesWithItsVisitsAndTheTermThatNamedIt) {
    L10n::setPreferredLanguagesOverride({"it"});
    struct Choice {
        const char* name;
        std::vector<Kind> kinds;
        bool pageGoes;
    };
    const Choice choices[] = {
        {"its visits, then its term", {Kind::historyHost, Kind::searchTerm}, true},
        {"its term, then its visits", {Kind::searchTerm, Kind::historyHost}, true},
        {"its visits alone: the term keeps the page", {Kind::historyHost}, false},
    };
    const std::string page = "https://gone.example/search?q=secret+words";
    for (const Choice& each : choices) {
        SCOPED_TRACE(each.name);
        testing::PrivacyMacHome mac;
        const std::string history = testing::createBrowserDatabase(
            mac.chrome + "/Default/History", "chrome-history.sql",
            "BEGIN;\n" + chromePage("https://kept.example/page", "Kept title") + chromePage(page, "Gone title") +
                "INSERT INTO keyword_search_terms(keyword_id,url_id,term,normalized_term) VALUES(1,(SELECT id FROM urls "
                "WHERE url=" + quoted(page) + "),'secret words','secret words');\nCOMMIT;\n");
        const std::string favicons = testing::createBrowserDatabase(
            mac.chrome + "/Default/Favicons", "chrome-favicons.sql",
            "BEGIN;\nINSERT INTO favicons(id,url,icon_type) VALUES(1,'https://kept.example/i.ico',1),"
            "(2,'https://gone.example/i.ico',1);\nINSERT INTO icon_mapping(page_url,icon_id) VALUES"
            "('https://kept.example/page',1),(" + quoted(page) + ",2);\nCOMMIT;\n");
        auto environment = mac.environment();
        const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(
                               environment, Browser::chrome, {fs::path(history).parent_path().string()}, mac.chrome)
                               .items;
        std::vector<BrowserPrivacyRecord> chosen;
        for (const Kind kind : each.kinds) {
            for (const auto& item : items) {
                for (const auto& record : item.records) {
                    if (record.kind == kind && (record.title == "gone.example" || record.title == "secret words")) {
                        chosen.push_back(record);
                    }
                }
            }
        }
        ASSERT_EQ(chosen.size(), each.kinds.size()) << "a record of the page was not read";

        const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, chosen);

        EXPECT_EQ(testing::querySQL(history, "SELECT count(*) FROM urls WHERE url=" + quoted(page) + ";"),
                  each.pageGoes ? "0\n" : "1\n");
        EXPECT_EQ(testing::querySQL(favicons, "SELECT count(*) FROM icon_mapping WHERE page_url=" + quoted(page) + ";"),
                  each.pageGoes ? "0\n" : "1\n");
        EXPECT_EQ(testing::querySQL(favicons, "SELECT count(*) FROM icon_mapping;"), each.pageGoes ? "1\n" : "2\n");
        if (each.pageGoes) {
            EXPECT_EQ(filesHolding(history, page), std::vector<std::string>{});
            for (const auto& database : outcome.databases) EXPECT_FALSE(holdsRemovedText(database.scrub)) << database.path;
        }
    }
    L10n::clearPreferredLanguagesOverride();
}

// A Chrome search term goes; the page of its search stays when it has visits (it is history the
// user did not choose), and that page's address still carries the term, encoded as a query. The
// outcome says the database still holds a removed text exactly when one of its files does, in
// whatever form; a page only the term kept goes with it and leaves nothing.
TEST(BrowserRemovalTraces, ARemovedSearchTermIsToldAsStayingWhereItsVisitedPageStays) {
    L10n::setPreferredLanguagesOverride({"it"});
    struct Row {
        const char* name;
        std::string page;
        bool visited;
    };
    const Row rows[] = {
        {"a form's query, visited", "https://search.example/?q=parole+segrete", true},
        {"an address's query, visited", "https://search.example/find?text=parole%20segrete", true},
        {"a form's query, never visited", "https://search.example/?q=parole+segrete", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::PrivacyMacHome mac;
        std::string sql = "BEGIN;\n" + chromePage("https://kept.example/page", "Kept title");
        if (row.visited) {
            sql += chromePage(row.page, "Risultati");
        } else {
            sql += "INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) VALUES(" + quoted(row.page) +
                   ",'Risultati',0,0,0,0);\n";
        }
        sql += "INSERT INTO keyword_search_terms(keyword_id,url_id,term,normalized_term) VALUES(1,(SELECT id FROM urls "
               "WHERE url=" + quoted(row.page) + "),'parole segrete','parole segrete');\nCOMMIT;\n";
        const std::string history =
            testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql", sql);
        auto environment = mac.environment();
        const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(
                               environment, Browser::chrome, {fs::path(history).parent_path().string()}, mac.chrome)
                               .items;
        std::optional<BrowserPrivacyRecord> term;
        for (const auto& item : items) {
            for (const auto& record : item.records) {
                if (record.kind == Kind::searchTerm && record.title == "parole segrete") term = record;
            }
        }
        ASSERT_TRUE(term) << "the term was not read";

        const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, {*term});

        EXPECT_EQ(outcome.removed, 1);
        EXPECT_EQ(testing::querySQL(history, "SELECT count(*) FROM keyword_search_terms;"), "0\n");
        EXPECT_EQ(testing::querySQL(history, "SELECT count(*) FROM urls WHERE url=" + quoted(row.page) + ";"),
                  row.visited ? "1\n" : "0\n");
        bool holding = false;
        for (const std::string form : {"parole segrete", "parole+segrete", "parole%20segrete"}) {
            holding = holding || !filesHolding(history, form).empty();
        }
        EXPECT_EQ(holding, row.visited);
        ASSERT_EQ(outcome.databases.size(), 1U);
        EXPECT_EQ(outcome.databases[0].scrub, row.visited ? Scrub::rebuiltHolding : Scrub::rebuilt);
    }
    L10n::clearPreferredLanguagesOverride();
}

// The read-back finds bytes, not rows: a Firefox form field named like a column of its own table
// ("name", inside "fieldname") is found after every row of it went, in the database's schema.
// The rows are searched for it, so the outcome places it in the schema alone: rebuilt, no
// removed text in the user's data.
TEST(BrowserRemovalTraces, AFormFieldNamedLikeAColumnIsFoundInTheSchemaNotInRows) {
    L10n::setPreferredLanguagesOverride({"it"});
    struct Row {
        const char* field;
        Scrub scrub;
        std::vector<BrowserTraceFinding> found;
    };
    for (const Row& row : {Row{"name", Scrub::rebuilt, {{"name", BrowserTracePlace::schema, {}}}},
                           Row{"email", Scrub::rebuilt, {}}}) {
        SCOPED_TRACE(row.field);
        testing::PrivacyMacHome mac;
        const std::string profile = mac.firefox + "/a.default";
        const std::string forms =
            testing::createBrowserDatabase(profile + "/formhistory.sqlite", "firefox-formhistory.sql",
                                           testing::firefoxFormRow(row.field, "typed text") +
                                               testing::firefoxFormRow("other", "kept text"));
        auto environment = mac.environment();
        const auto items = GeckoPrivacyReader::geckoPrivacyItems(environment, Browser::firefox, {profile}, mac.firefox).items;
        std::optional<BrowserPrivacyRecord> field;
        for (const auto& item : items) {
            for (const auto& record : item.records) {
                if (record.kind == Kind::formField && record.title == row.field) field = record;
            }
        }
        ASSERT_TRUE(field) << "the field was not read";

        const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, {*field});

        EXPECT_EQ(outcome.removed, 1);
        ASSERT_EQ(outcome.databases.size(), 1U);
        EXPECT_EQ(outcome.databases[0].scrub, row.scrub);
        EXPECT_EQ(outcome.databases[0].found, row.found);
        EXPECT_EQ(outcome.databases[0].gap, BrowserReadBackGap::none);
        // No row that stays holds it; only the schema can.
        EXPECT_EQ(testing::querySQL(forms, "SELECT count(*) FROM moz_formhistory WHERE instr(fieldname," +
                                               quoted(row.field) + ") OR instr(value," + quoted(row.field) + ");"),
                  "0\n");
        EXPECT_EQ(testing::querySQL(forms, "SELECT count(*) FROM sqlite_master WHERE instr(sql," + quoted(row.field) + ");") !=
                      "0\n",
                  !row.found.empty());
    }
    L10n::clearPreferredLanguagesOverride();
}

// What the read-back tells of a database, as data: a removed text that rows which stay still
// hold (a bookmarked page keeps its place), named with their tables; one only the schema spells;
// a database whose files could not be read back, named as not checked (never clean, never
// found); and a clean removal.
TEST(BrowserRemovalTraces, TheReadBackTellsRowsSchemaAndUncheckedApart) {
    L10n::setPreferredLanguagesOverride({"it"});
    struct Row {
        const char* name;
        bool bookmarked;      // gone.example's page is bookmarked: its place stays
        bool unreadable;      // something that is no file takes the log index's name before the read-back
        Scrub scrub;
        std::optional<std::string> table;  // a table whose rows the outcome says still hold a text
        BrowserReadBackGap gap;
    };
    const Row rows[] = {
        {"clean", false, false, Scrub::rebuilt, std::nullopt, BrowserReadBackGap::none},
        {"a bookmarked page of the removed site", true, false, Scrub::rebuiltHolding, "moz_places",
         BrowserReadBackGap::none},
        {"a file that cannot be read back", false, true, Scrub::rebuiltNotChecked, std::nullopt,
         BrowserReadBackGap::unreadable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing::PrivacyMacHome mac;
        std::string sql = "BEGIN;\n" + firefoxPage("kept.example", "https://kept.example/page", "Kept title") +
                          firefoxPage("gone.example", "https://gone.example/page", "Gone title");
        if (row.bookmarked) sql += "UPDATE moz_places SET foreign_count=1 WHERE url='https://gone.example/page';\n";
        const std::string places = testing::createBrowserDatabase(mac.firefox + "/a.default/places.sqlite",
                                                                  "firefox-places.sql", sql + "COMMIT;\n");
        auto environment = mac.environment();
        const auto chosen = historyOf(
            GeckoPrivacyReader::geckoPrivacyItems(environment, Browser::firefox, {fs::path(places).parent_path().string()},
                                                  mac.firefox)
                .items,
            "gone.example");
        ASSERT_TRUE(chosen.has_value());
        if (row.unreadable) {
            // Made as the rebuild is asked for: the shell never opens the log index of a database
            // without a write-ahead log, the read-back does.
            environment.databaseShell = [places](const BrowserDatabaseShellRun& run) {
                BrowserDatabaseShellRun changed = run;
                changed.opened = [places, checked = run.opened](pid_t shell, std::string_view printed,
                                                                std::string_view errors) {
                    std::string next = checked(shell, printed, errors);
                    if (next.find("VACUUM") != std::string::npos) ::mkfifo((places + "-shm").c_str(), 0600);
                    return next;
                };
                return BrowserDatabaseShell::run(changed);
            };
        }

        const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, {*chosen});

        EXPECT_EQ(outcome.removed, 1);
        ASSERT_EQ(outcome.databases.size(), 1U);
        const BrowserDatabaseScrubbing& database = outcome.databases[0];
        EXPECT_EQ(database.scrub, row.scrub);
        EXPECT_EQ(database.gap, row.gap);
        EXPECT_EQ(database.gapFile, row.unreadable ? "places.sqlite-shm" : "");
        EXPECT_EQ(wasReadBack(database.scrub), row.gap == BrowserReadBackGap::none);
        // Not checked: nothing is said to be found, nor clean.
        if (row.unreadable) {
            EXPECT_TRUE(database.found.empty());
        }
        bool inTable = false;
        for (const auto& finding : database.found) {
            SCOPED_TRACE(finding.text);
            // Every text found in a file the rows were searched for is placed: these rows, the
            // schema, or (rebuilt) chance bytes; a removal that left no row holds no text found
            // in rows.
            EXPECT_NE(finding.place, BrowserTracePlace::unplaced);
            if (finding.place == BrowserTracePlace::rows) {
                EXPECT_TRUE(row.bookmarked);
                inTable = inTable || std::find(finding.tables.begin(), finding.tables.end(), row.table) != finding.tables.end();
            }
        }
        EXPECT_EQ(inTable, row.table.has_value());
    }
    L10n::clearPreferredLanguagesOverride();
}

// Pages whose URLs carry what a script could be steered by (a quote, a line that reads as a
// command of the shell, a carriage return, a statement's end) go from every file
// beside the history by their printed marks, and nothing of them is run; a site whose name
// begins with the removed one's, and a kept site, keep every row.
TEST(BrowserRemovalTraces, CraftedPageAddressesLeaveTheSideFilesAndRunNothing) {
    L10n::setPreferredLanguagesOverride({"it"});
    testing::PrivacyMacHome mac;
    const fs::path ran = fs::path(mac.folder.path()) / "shell-ran";
    // Each URL as an SQL expression: how a browser could have stored it.
    const std::vector<std::string> crafted = {
        "'https://gone.example/it''s'",
        "'https://gone.example/a'||char(10)||'.shell touch " + ran.string() + "'||char(10)||'SELECT 1;'",
        "'https://gone.example/'');DELETE FROM icon_mapping;DELETE FROM top_sites;--'",
        "'https://gone.example/'||char(13)||'.shell touch " + ran.string() + "'",
    };
    const std::vector<std::string> kept = {"'https://kept.example/p'", "'https://gone.example.kept/p'",
                                           "'https://gone.exampl/p'"};
    std::string history = "BEGIN;\n";
    std::string icons = "BEGIN;\nINSERT INTO favicons(id,url,icon_type) VALUES(1,'https://kept.example/i.ico',1),"
                        "(2,'https://gone.example/favicon.ico',1);\n";
    std::string shortcuts = "BEGIN;\n";
    std::string topSites = "BEGIN;\n";
    int rank = 0;
    for (const auto* list : {&crafted, &kept}) {
        for (const std::string& url : *list) {
            const bool gone = list == &crafted;
            history += "INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) VALUES(" + url +
                       ",'t',1,0,13350000000000000,0);\nINSERT INTO visits(url,visit_time,from_visit,transition,"
                       "segment_id,visit_duration) VALUES(last_insert_rowid(),13350000000000000,0,805306368,0,0);\n";
            icons += "INSERT INTO icon_mapping(page_url,icon_id) VALUES(" + url + "," + (gone ? "2" : "1") + ");\n";
            shortcuts += "INSERT INTO omni_box_shortcuts VALUES(lower(hex(randomblob(16))),'typed'," + url + "," + url +
                         ",0,'c','0,1','d','0,0',1,0,'',13350000000000000,1);\n";
            topSites += "INSERT INTO top_sites(url,url_rank,title) VALUES(" + url + "," + std::to_string(rank++) + ",'t');\n";
        }
    }
    const std::string places = testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                                              history + "COMMIT;\n");
    const std::map<std::string, std::string> sides = {
        {"icon_mapping", testing::createBrowserDatabase(mac.chrome + "/Default/Favicons", "chrome-favicons.sql",
                                                        icons + "COMMIT;\n")},
        {"omni_box_shortcuts", testing::createBrowserDatabase(mac.chrome + "/Default/Shortcuts", "chrome-shortcuts.sql",
                                                              shortcuts + "COMMIT;\n")},
        {"top_sites", testing::createBrowserDatabase(mac.chrome + "/Default/Top Sites", "chrome-top-sites.sql",
                                                     topSites + "COMMIT;\n")},
    };
    auto environment = mac.environment();
    // An address with a control character is a record of its own, named by the whole address.
    std::vector<BrowserPrivacyRecord> chosen;
    for (const auto& item : ChromiumPrivacyReader::chromiumPrivacyItems(
                                environment, Browser::chrome, {fs::path(places).parent_path().string()}, mac.chrome)
                                .items) {
        for (const auto& record : item.records) {
            if (record.kind == Kind::historyHost && record.key.starts_with("https://gone.example/")) chosen.push_back(record);
        }
    }
    ASSERT_FALSE(chosen.empty());

    const auto outcome = D::removeBrowserPrivacyRecordsReporting(environment, chosen);

    EXPECT_FALSE(fs::exists(ran)) << "a URL ran a command of the shell";
    for (const auto& database : outcome.databases) EXPECT_FALSE(holdsRemovedText(database.scrub)) << database.path;
    const auto rows = [](const std::string& database, const std::string& table, const std::string& column,
                         const std::string& url) {
        return testing::querySQL(database, "SELECT count(*) FROM " + table + " WHERE " + column + "=" + url + ";");
    };
    for (const auto& [table, database] : sides) {
        SCOPED_TRACE(table);
        const std::string column = table == "icon_mapping" ? "page_url" : "url";
        for (const std::string& url : crafted) EXPECT_EQ(rows(database, table, column, url), "0\n") << url;
        for (const std::string& url : kept) EXPECT_EQ(rows(database, table, column, url), "1\n") << url;
    }
    EXPECT_EQ(testing::querySQL(sides.at("icon_mapping"), "SELECT url FROM favicons;"), "https://kept.example/i.ico\n");
    for (const std::string& url : crafted) EXPECT_EQ(rows(places, "urls", "url", url), "0\n") << url;
    L10n::clearPreferredLanguagesOverride();
}

// The search over a file in pieces: a text across two pieces, at either end, shorter than four
// bytes, among many, in UTF-16, beginning with zeros, absent; a file that cannot be read says so.
TEST(BrowserRemovalTraces, FindsAnyTextInAFileReadInPieces) {
    testing::PrivacyMacHome mac;
    std::vector<std::string> many;
    for (int each = 0; each < 500; ++each) many.push_back("https://site-" + std::to_string(each) + ".example/");
    struct Search {
        const char* name;
        std::string bytes;
        std::vector<std::string> texts;
        std::size_t piece;
        bool held;
    };
    const std::string zeros(1000, '\0');
    const Search searches[] = {
        {"across two pieces", zeros + "needle-text" + zeros, {"needle-text"}, 1005, true},
        {"across many small pieces", zeros + "needle-text" + zeros, {"needle-text"}, 3, true},
        {"at the start", "needle-text" + zeros, {"needle-text"}, 64, true},
        {"at the very end", zeros + "needle-text", {"needle-text"}, 64, true},
        {"cut off by the end", zeros + "needle-tex", {"needle-text"}, 64, false},
        {"shorter than four bytes, across pieces", zeros + "ab" + zeros, {"ab"}, 1001, true},
        {"one of many", zeros + "https://site-437.example/" + zeros, many, 700, true},
        {"none of many", zeros + "https://site-500.example/" + zeros, many, 700, false},
        {"in UTF-16", zeros + utf16le("gone.example") + zeros, D::encodedTexts({"gone.example"}, "UTF-16le"), 997, true},
        {"UTF-8 sought in UTF-16", zeros + utf16le("gone.example") + zeros, D::encodedTexts({"gone.example"}, "UTF-8"),
         997, false},
        {"only zeros", zeros + zeros, {"needle-text"}, 64, false},
        {"nothing sought", "needle-text", {"", ""}, 64, false},
        // Zeroed pages are passed over a word at a time; a text that begins with such a word is
        // still looked for.
        {"zeros sought among zeros", zeros, {std::string(24, '\0')}, 7, true},
        {"a word of zeros first, across pieces", "head" + std::string(4, '\0') + "tail" + zeros,
         {std::string(4, '\0') + "tail"}, 6, true},
        {"a word of zeros first, absent", zeros + "tai" + zeros, {std::string(4, '\0') + "tail"}, 64, false},
    };
    for (const Search& each : searches) {
        SCOPED_TRACE(each.name);
        const std::string path = mac.write(mac.home + "/scan", each.bytes);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(D::holdsAnyText(fd, each.texts, each.piece), std::optional<bool>(each.held));
        ::close(fd);
    }
    const int folder = ::open(mac.home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(D::holdsAnyText(folder, {"needle-text"}), std::nullopt) << "a folder cannot be read as a file";
    ::close(folder);
}

// The texts looked for: the statements' values, Firefox's reversed host also as written, and
// their UTF-16 forms where the database keeps text so (all forms where its encoding is unknown).
TEST(BrowserRemovalTraces, LooksForTheRemovedValuesInTheDatabasesEncoding) {
    const std::string separator(BrowserPrivacyQueries::kKeySeparator);
    EXPECT_EQ(D::removedTexts(Browser::chrome, Kind::historyHost, {"https://a.example/" + separator + "https://a.example/b"}),
              (std::vector<std::string>{"https://a.example/", "https://a.example/b"}));
    EXPECT_EQ(D::removedTexts(Browser::firefox, Kind::historyHost, {"moc.elpmaxe.www."}),
              (std::vector<std::string>{"moc.elpmaxe.www.", "www.example.com"}));
    EXPECT_EQ(D::removedTexts(Browser::firefox, Kind::cookieHost, {".example.com", ""}),
              (std::vector<std::string>{".example.com"}));
    // A search term also as a search page's address carries it.
    EXPECT_EQ(D::removedTexts(Browser::chrome, Kind::searchTerm, {"caffè latte", "meteo"}),
              (std::vector<std::string>{"caff%C3%A8%20latte", "caff%C3%A8+latte", "caffè latte", "meteo"}));
    EXPECT_EQ(D::encodedTexts({"ab"}, "UTF-8"), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(D::encodedTexts({"aè"}, "UTF-16le"), (std::vector<std::string>{std::string("a\0\xE8\0", 4)}));
    EXPECT_EQ(D::encodedTexts({"a😀"}, "UTF-16be"),
              (std::vector<std::string>{std::string("\0a\xD8\x3D\xDE\x00", 6)}));
    EXPECT_EQ(D::encodedTexts({"a"}, ""),
              (std::vector<std::string>{"a", std::string("a\0", 2), std::string("\0a", 2)}));
}

}  // namespace browserRemovalTracesTests
}  // namespace
}  // namespace corvane
