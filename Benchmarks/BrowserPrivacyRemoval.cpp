// One small browser removal (the one visit of one page) from a large history, against `sqlite3`
// running the same statements in one transaction on the same file, as a user would; and the same
// statements followed by VACUUM, to show what the rebuild costs of it. Two histories, made by
// sqlite3 from the schemas: Chrome's "History" of about 100 MB (a rollback journal) and
// Firefox's "places.sqlite" of about 230 MB (a write-ahead log). Each run starts from a fresh
// copy of the file; the sides run interleaved, round after round (at least five), with medians,
// spreads and the machine's load. Also printed: the most the removal's files (the database, its
// log and journal) grew beside the file, and the most the free room of their disk dropped, both
// sampled every millisecond while it ran; and, after every run, the files that still hold a
// removed text (none is the aim). Beside each history lie the databases that name its pages on
// their own (Chrome's Favicons and Shortcuts, Firefox's favicons.sqlite, 20,000 pages each, the
// removed one among them): the removal changes them too, and sqlite3 gets their statements as
// well, one run per file.
// Usage: BenchmarkBrowserPrivacyRemoval [rounds] [--small] (--small: histories a tenth the size)

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/FixtureFiles.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::testing;

// The one page every run removes; after each run its URL and its title are the two texts searched
// for, byte for byte, in each database file and its log, journal and shared-memory files.
constexpr const char* kGoneURL = "https://gone.example/one-visit-only";
constexpr const char* kGoneTitle = "Pagina visitata una volta sola, da togliere";

// Chrome's history: `pages` pages on 20,000 sites, five visits each, and the one page that goes.
std::string chromeHistorySQL(int pages) {
    // Spliced into the script both as the last page id and as the modulus that maps visits onto
    // pages, so every visit's url column lands in 1..pages.
    const std::string last = std::to_string(pages);
    // Pages get explicit ids 1..pages, so the gone page, inserted without an id, gets pages+1, and
    // its one visit takes that id through last_insert_rowid(). With 150,000 pages that is 750,000
    // visits, the first on url 1+7919%150000 = 7920, and the gone page as url 150,001.
    return "PRAGMA cache_size=-200000;\nBEGIN;\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + last + ") "
           "INSERT INTO urls(id,url,title,visit_count,typed_count,last_visit_time,hidden) SELECT i, "
           "'https://www.site'||(i%20000)||'.example/articolo/'||i||'?ref='||(i%97), "
           "'Titolo della pagina numero '||i||' del sito '||(i%20000), 5, 0, 13350000000000000+i, 0 FROM n;\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5*" + last + ") "
           "INSERT INTO visits(url,visit_time,from_visit,transition,segment_id,visit_duration) "
           "SELECT 1+(i*7919)%" + last + ", 13350000000000000+i, 0, 805306368, 0, 0 FROM n;\n"
           "INSERT INTO urls(url,title,visit_count,typed_count,last_visit_time,hidden) VALUES('" + kGoneURL + "','" +
           kGoneTitle + "',1,0,13360000000000000,0);\n"
           "INSERT INTO visits(url,visit_time,from_visit,transition,segment_id,visit_duration) "
           "VALUES(last_insert_rowid(),13360000000000000,0,805306368,0,0);\nCOMMIT;\n";
}

// Firefox's places: `pages` places on 20,000 hosts with their origins, eight visits each, and the
// one place that goes; kept with a write-ahead log, as Firefox keeps it.
std::string firefoxPlacesSQL(int pages) {
    // As in Chrome's script, it is both the last place id and the modulus that keeps each visit's
    // place_id in 1..pages.
    const std::string last = std::to_string(pages);
    // The insert order matters twice. The gone origin, inserted after origins 1..20,000, gets id
    // 20,001, and the gone place takes it through last_insert_rowid(); the gone visit then takes
    // the gone place's id the same way. WAL is switched on after COMMIT because SQLite does not
    // change into WAL inside a transaction. With 230,000 places there are 1,840,000 visits.
    return "PRAGMA cache_size=-200000;\nBEGIN;\n"
           "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<19999) "
           "INSERT INTO moz_origins(id,prefix,host,frecency) SELECT i+1,'https://','www.site'||i||'.example',100 FROM n;\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + last + ") "
           "INSERT INTO moz_places(id,url,title,rev_host,visit_count,frecency,last_visit_date,guid,url_hash,origin_id) "
           "SELECT i, 'https://www.site'||(i%20000)||'.example/articolo/'||i||'?ref='||(i%97), "
           "'Titolo della pagina numero '||i||' del sito '||(i%20000), "
           // The host reversed as Firefox stores it (its number's digits kept in order: no
           // removal here names these hosts).
           "'elpmaxe.'||(i%20000)||'etis.www.', 8, 100, 1700000000000000+i, printf('%012d',i), i*2654435761, "
           "1+(i%20000) FROM n;\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<8*" + last + ") "
           "INSERT INTO moz_historyvisits(from_visit,place_id,visit_date,visit_type,session,source) "
           "SELECT 0, 1+(i*7919)%" + last + ", 1700000000000000+i, 1, 0, 0 FROM n;\n"
           "INSERT INTO moz_origins(prefix,host,frecency) VALUES('https://','gone.example',100);\n"
           "INSERT INTO moz_places(url,title,rev_host,visit_count,frecency,last_visit_date,guid,url_hash,origin_id) "
           "VALUES('" + kGoneURL + "','" + kGoneTitle + "','" + reversedHost("gone.example") +
           "',1,100,1710000000000000,'gone-place-1',1,last_insert_rowid());\n"
           "INSERT INTO moz_historyvisits(from_visit,place_id,visit_date,visit_type,session,source) "
           "VALUES(0,last_insert_rowid(),1710000000000000,1,0,0);\nCOMMIT;\nPRAGMA journal_mode=WAL;\n";
}

// The side databases of a history: each file's schema and the rows of 20,000 pages, the removed
// one among them.
struct SideDatabase {
    // The file's name, created in the history's own folder and shown in the engine's scrub line.
    std::string name;
    // Handed to createBrowserDatabase as the schema the rows go into.
    std::string schema;
    // A script run after the schema; it holds the regular pages plus the removed URL.
    std::string rows;
};

// Chrome gets two side files and Firefox one; each names pages 1..20,000 with the same URL
// expression as the history, so side row i and history page i share a URL.
std::vector<SideDatabase> sideDatabases(bool chrome) {
    // Counts 1..20,000 and is prefixed to each bulk insert, giving every table the same numbering.
    const std::string pages = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20000) ";
    // An SQL expression, not a literal, evaluated per row with the CTE's i.
    const std::string page = "'https://www.site'||(i%20000)||'.example/articolo/'||i||'?ref='||(i%97)";
    if (chrome) {
        return {
            {"Favicons", "chrome-favicons.sql",
             "BEGIN;\n" + pages + "INSERT INTO favicons(id,url) SELECT i,'https://www.site'||i||'.example/favicon.ico' FROM n;\n" +
                 pages + "INSERT INTO favicon_bitmaps(icon_id,image_data,width,height) SELECT i,randomblob(300),16,16 FROM n;\n" +
                 pages + "INSERT INTO icon_mapping(page_url,icon_id) SELECT " + page + ",i FROM n;\n"
                 "INSERT INTO favicons(url) VALUES('https://gone.example/favicon.ico');\n"
                 "INSERT INTO icon_mapping(page_url,icon_id) VALUES('" + kGoneURL + "',last_insert_rowid());\nCOMMIT;\n"},
            {"Shortcuts", "chrome-shortcuts.sql",
             "BEGIN;\n" + pages + "INSERT INTO omni_box_shortcuts SELECT 'id'||i,'testo '||i," + page + "," + page +
                 ",0,'pagina '||i,'0,1','Titolo '||i,'0,0',1,0,'',13350000000000000,1 FROM n;\n"
                 "INSERT INTO omni_box_shortcuts VALUES('gone','pagina','" + kGoneURL + "','" + kGoneURL +
                 "',0,'gone.example','0,1','" + kGoneTitle + "','0,0',1,0,'',13360000000000000,1);\nCOMMIT;\n"},
        };
    }
    // As with places.sqlite, the WAL switch follows COMMIT so it runs outside the transaction.
    return {{"favicons.sqlite", "firefox-favicons.sql",
             "BEGIN;\n" + pages + "INSERT INTO moz_icons(id,icon_url,fixed_icon_url_hash,width,root,data) SELECT "
             "i,'https://www.site'||i||'.example/favicon.ico',i,16,1,randomblob(300) FROM n;\n" + pages +
             "INSERT INTO moz_pages_w_icons(id,page_url,page_url_hash) SELECT i," + page + ",i FROM n;\n" + pages +
             "INSERT INTO moz_icons_to_pages(page_id,icon_id) SELECT i,i FROM n;\n"
             "INSERT INTO moz_icons(icon_url,fixed_icon_url_hash,width,root) VALUES('https://gone.example/favicon.ico',"
             "0,16,1);\nINSERT INTO moz_pages_w_icons(page_url,page_url_hash) VALUES('" + kGoneURL + "',0);\n"
             "COMMIT;\nPRAGMA journal_mode=WAL;\n"}};
}

// A missing file counts as 0 bytes, so an absent log or journal adds nothing to a sum.
std::int64_t sizeOr0(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

std::int64_t filesBytes(const std::string& database) {
    // The -shm file is left out of this sum, although filesHolding still reads it.
    return sizeOr0(database) + sizeOr0(database + "-wal") + sizeOr0(database + "-journal");
}

std::int64_t freeBytes(const std::string& folder) {
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) return 0;
    // Counts only blocks open to unprivileged writers: 1,000,000 blocks of 4,096 bytes give
    // 4,096,000,000 bytes. A failed statvfs reports 0.
    return static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
}

// The most the database's files grew beside it, and the most its disk's free room dropped, while
// `work` ran (sampled every millisecond).
struct Peak {
    // Bytes added to the database, -wal and -journal together above their size at the start.
    std::int64_t filesGrowth = 0;
    // Measured volume-wide, so anything else writing to the same disk during the run counts too.
    std::int64_t freeDrop = 0;
};

// Both baselines are taken before `work` starts. Shrinking files give negative growth, which the
// max against the initial 0 discards. A rise and fall shorter than the 1 ms poll can go unseen.
Peak sampledPeak(const std::string& database, const std::function<void()>& work) {
    const std::string folder = fs::path(database).parent_path();
    const std::int64_t files = filesBytes(database);
    const std::int64_t free = freeBytes(folder);
    // Atomic so the sampler thread sees the flag once `work` returns.
    std::atomic<bool> done{false};
    Peak peak;
    std::thread sampler([&] {
        while (!done.load()) {
            peak.filesGrowth = std::max(peak.filesGrowth, filesBytes(database) - files);
            peak.freeDrop = std::max(peak.freeDrop, free - freeBytes(folder));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    // The join comes before the return, so `peak` is read only after the sampler thread has
    // stopped writing it.
    sampler.join();
    return peak;
}

// The files named after `database` that hold `text`.
int filesHolding(const std::string& database, const std::string& text) {
    int files = 0;
    // Each file is read whole, so only text stored as the plain bytes is found; the result is 0 to
    // 4 per database.
    for (const char* suffix : {"", "-wal", "-journal", "-shm"}) {
        const std::string file = database + suffix;
        if (fs::exists(file) && readFile(file).find(text) != std::string::npos) ++files;
    }
    return files;
}

std::string mb(std::int64_t bytes) {
    char text[32];
    // Decimal megabytes: 1,500,000 bytes print as "1.5 MB".
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

// Times are in seconds and printed in ms. The ratio divides by `reference`, the plain sqlite3
// median, so that row prints 1.00x.
void report(const char* side, const std::vector<double>& times, double reference) {
    const auto s = bench::spreadOf(times);
    std::printf("  %-38s median %9.1f ms  (%.1f–%.1f)  %.2fx\n", side, s.median * 1000, s.low * 1000, s.high * 1000,
                s.median / reference);
}

void raceRemoval(const char* title, BrowserPrivacyBrowser browser, const std::string& home, const std::string& database,
                 const std::string& scratch, int rounds) {
    // Built from the home and the Mac root that main set up, so the engine resolves the same files
    // the benchmark made.
    const BrowserPrivacyEnvironment environment{home, MacRoot::current(), {}, {}};
    const std::string pristine = scratch + "/" + fs::path(database).filename().string() + ".pristine";
    // Taken once, after the build, so every round restores identical bytes.
    fs::copy_file(database, pristine, fs::copy_options::overwrite_existing);
    const bool chrome = browser == BrowserPrivacyBrowser::chrome;
    // The side databases, made beside it, and the statements sqlite3 gives each.
    std::vector<std::string> sides;
    std::vector<std::string> sideScripts;
    for (const SideDatabase& side : sideDatabases(chrome)) {
        // Beside the history, in the same profile folder.
        const std::string path = (fs::path(database).parent_path() / side.name).string();
        createBrowserDatabase(path, side.schema, side.rows);
        fs::copy_file(path, scratch + "/" + side.name + ".pristine", fs::copy_options::overwrite_existing);
        std::set<std::string> sideTables;
        const std::string listed = querySQL(path, "SELECT name FROM sqlite_master WHERE type='table';");
        // Splits sqlite3's one-name-per-line output. A trailing newline ends the loop without
        // adding an empty name: "a\nb\n" gives {a, b}, and an empty listing gives no tables.
        for (std::size_t start = 0; start < listed.size();) {
            const std::size_t end = listed.find('\n', start);
            sideTables.insert(listed.substr(start, end - start));
            start = end == std::string::npos ? listed.size() : end + 1;
        }
        sides.push_back(path);
        // The script keeps secure_delete, an immediate write transaction and a truncating
        // checkpoint, so a WAL side file ends with its log emptied.
        sideScripts.push_back(writeFileChecked(
            scratch + "/" + side.name + ".sql",
            "PRAGMA secure_delete=ON;\nBEGIN IMMEDIATE;\n" +
                BrowserPrivacyDeletion::sideDatabaseStatement(browser, side.name, {kGoneURL}, {"https://gone.example/"},
                                                              sideTables) +
                "COMMIT;\nPRAGMA wal_checkpoint(TRUNCATE);\n"));
    }
    // Chrome's removal is keyed by the URL, Firefox's by the reversed host, the same value the
    // places script stored in rev_host.
    const std::string key = chrome ? std::string(kGoneURL) : reversedHost("gone.example");

    // The same statements for sqlite3, given the file's tables, in one transaction.
    std::set<std::string> tables;
    {
        const std::string listed = querySQL(database, "SELECT name FROM sqlite_master WHERE type='table';");
        std::size_t start = 0;
        while (start < listed.size()) {
            const std::size_t end = listed.find('\n', start);
            tables.insert(listed.substr(start, end - start));
            start = end == std::string::npos ? listed.size() : end + 1;
        }
    }
    // A history-host removal, for both browsers.
    const auto kind = BrowserPrivacyRecordKind::historyHost;
    // The deletion, then `SELECT changes()` to print how many rows it removed, then the follow-up
    // and cleanup statements, each given the file's actual tables.
    const std::string statements =
        (chrome ? *BrowserPrivacyDeletion::chromiumDeletionStatement(kind, {key})
                : *BrowserPrivacyDeletion::firefoxDeletionStatement(kind, {key})) +
        "\nSELECT changes();\n" + BrowserPrivacyDeletion::followUpStatement(browser, kind, {key}, &tables) + "\n" +
        BrowserPrivacyDeletion::cleanupStatement(browser, kind, tables);
    // No VACUUM and no checkpoint here.
    const std::string plain = writeFileChecked(scratch + "/plain.sql", "PRAGMA secure_delete=ON;\nBEGIN IMMEDIATE;\n" +
                                                                          statements + "COMMIT;\n");
    // VACUUM follows COMMIT because SQLite refuses VACUUM inside a transaction; the checkpoint
    // then truncates Firefox's log.
    const std::string rebuilt = writeFileChecked(scratch + "/rebuilt.sql", "PRAGMA secure_delete=ON;\nBEGIN IMMEDIATE;\n" +
                                                                              statements + "COMMIT;\nVACUUM;\n" +
                                                                              "PRAGMA wal_checkpoint(TRUNCATE);\n");
    const auto fresh = [&] {
        // The stale -wal, -journal and -shm files go before the copy, so none left by the previous
        // run is applied to the restored main file when it is next opened.
        for (const char* suffix : {"-wal", "-journal", "-shm"}) fs::remove(database + suffix);
        fs::copy_file(pristine, database, fs::copy_options::overwrite_existing);
        for (const std::string& side : sides) {
            for (const char* suffix : {"-wal", "-journal", "-shm"}) fs::remove(side + suffix);
            fs::copy_file(scratch + "/" + fs::path(side).filename().string() + ".pristine", side,
                          fs::copy_options::overwrite_existing);
        }
    };
    const auto sidesByTool = [&] {
        for (std::size_t each = 0; each < sides.size(); ++each) {
            // `-init /dev/null` keeps any user startup file out of the timing, and `-bail` stops
            // at the first failing statement.
            bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-bail", sides[each], ".read '" + sideScripts[each] + "'"});
        }
    };
    const auto holding = [&] {
        // The larger of the two counts, not their sum, so a file holding both texts counts once
        // for that database; the side files are added one by one.
        int files = std::max(filesHolding(database, kGoneURL), filesHolding(database, kGoneTitle));
        for (const std::string& side : sides) files += std::max(filesHolding(side, kGoneURL), filesHolding(side, kGoneTitle));
        return files;
    };
    std::vector<double> engine;
    std::vector<double> single;
    std::vector<double> vacuumed;
    Peak enginePeak;
    Peak singlePeak;
    int removed = 0;
    int left = 0;
    int leftBySingle = 0;
    std::string scrub;
    // The three sides run in turn, each on a fresh copy, so load drift spreads over all of them.
    for (int round = 0; round < rounds; ++round) {
        fresh();
        // Made after fresh(), so its anchors are taken from the file just restored.
        BrowserPrivacyRecord record{browser, kind, "Cronologia browser", "gone.example", "", 1, database, key,
                                    RemovalAnchors::make(MacRoot::current(), database)};
        Peak peak;
        // The timing includes starting and joining the sampler thread.
        engine.push_back(bench::seconds([&] {
            peak = sampledPeak(database, [&] {
                const auto outcome = BrowserPrivacyDeletion::removeBrowserPrivacyRecordsReporting(environment, {record});
                // Overwritten each round, so the printed count and scrub line come from the last
                // round.
                removed = outcome.removed;
                scrub.clear();
                for (const auto& each : outcome.databases) {
                    // Any scrub value other than the four named ones prints as "not read back".
                    const char* left = each.scrub == BrowserDatabaseScrub::rebuilt           ? "rebuilt, no removed text"
                                       : each.scrub == BrowserDatabaseScrub::cleared          ? "not rebuilt, no removed text"
                                       : each.scrub == BrowserDatabaseScrub::rebuiltHolding   ? "rebuilt, a removed text stays"
                                       : each.scrub == BrowserDatabaseScrub::notRebuiltHolding
                                           ? "not rebuilt, a removed text stays"
                                           : "not read back";
                    scrub += (scrub.empty() ? "" : "; ") + fs::path(each.path).filename().string() + " " + left;
                }
                if (scrub.empty()) scrub = "none";
            });
        }));
        // Peaks and leftover counts keep the worst round, not the last.
        enginePeak.filesGrowth = std::max(enginePeak.filesGrowth, peak.filesGrowth);
        enginePeak.freeDrop = std::max(enginePeak.freeDrop, peak.freeDrop);
        left = std::max(left, holding());

        fresh();
        single.push_back(bench::seconds([&] {
            peak = sampledPeak(database, [&] {
                // The side files go first, then the history, one sqlite3 process per file.
                sidesByTool();
                bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-bail", database, ".read '" + plain + "'"});
            });
        }));
        singlePeak.filesGrowth = std::max(singlePeak.filesGrowth, peak.filesGrowth);
        singlePeak.freeDrop = std::max(singlePeak.freeDrop, peak.freeDrop);
        leftBySingle = std::max(leftBySingle, holding());

        fresh();
        // The VACUUM side is timed only; its peaks and leftover texts are not measured.
        vacuumed.push_back(bench::seconds([&] {
            sidesByTool();
            bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-bail", database, ".read '" + rebuilt + "'"});
        }));
    }
    // The size shown is the pristine copy's, so it is the history before any removal.
    std::printf("%s: %s, %d round(s) interleaved; load %s\n", title, mb(sizeOr0(pristine)).c_str(), rounds,
                bench::loadAverage().c_str());
    std::printf("  removed %d visit(s); %s\n", removed, scrub.c_str());
    // The plain sqlite3 run is the 1.00x reference for all three lines.
    const double reference = bench::spreadOf(single).median;
    report("engine (sides, commit, rebuild, cut, read back)", engine, reference);
    report("sqlite3, the same statements", single, reference);
    report("sqlite3, the same statements + VACUUM", vacuumed, reference);
    std::printf("  peak beside the file: engine %s of its files, %s of free room; sqlite3 %s, %s\n",
                mb(enginePeak.filesGrowth).c_str(), mb(enginePeak.freeDrop).c_str(), mb(singlePeak.filesGrowth).c_str(),
                mb(singlePeak.freeDrop).c_str());
    std::printf("  files still holding a removed text: engine %d, sqlite3 alone %d\n", left, leftBySingle);
}

}  // namespace

int main(int argc, char** argv) {
    // Line-buffered, so each history's figures appear as soon as they are printed, even through a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each history's figures as they come
    int rounds = 5;
    bool small = false;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--small") == 0) {
            small = true;
        } else {
            // Any argument other than --small is read as the round count, never below 5: "3" and
            // non-numbers give 5, and "12" gives 12.
            rounds = std::max(5, std::atoi(argv[index]));
        }
    }
    BrowserDatabaseShell::setGuardFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    TempDir folder("corvane-bench-browser-removal");
    // The resolved path of the temporary folder; every history and side file is made under this
    // root.
    const std::string root = *PathUtilities::realPath(folder.path()) + "/mac";
    ScopedMacRoot scopedRoot(root);
    const std::string home = MacRoot::current().home();
    // --small divides only the histories: 15,000 Chrome pages and 23,000 Firefox places. The side
    // files keep 20,000 pages.
    const int scale = small ? 10 : 1;

    const std::string history = home + "/Library/Application Support/Google/Chrome/Default/History";
    std::printf("building Chrome's history…\n");
    // 150,000 pages at full size, giving 750,000 visits plus the gone one.
    createBrowserDatabase(history, "chrome-history.sql", chromeHistorySQL(150000 / scale));
    raceRemoval("One visit from Chrome's history", BrowserPrivacyBrowser::chrome, home, history, folder.path(), rounds);

    const std::string places = home + "/Library/Application Support/Firefox/Profiles/a.default/places.sqlite";
    std::printf("building Firefox's places…\n");
    // 230,000 places at full size, giving 1,840,000 visits plus the gone one.
    createBrowserDatabase(places, "firefox-places.sql", firefoxPlacesSQL(230000 / scale));
    raceRemoval("One visit from Firefox's places", BrowserPrivacyBrowser::firefox, home, places, folder.path(), rounds);
    return 0;
}
