// The browser privacy engines against SQLite's own shell doing the same work.
//
// 1. Reading: the Chrome reader over one Chrome profile and the Gecko reader over one Firefox
//    profile, each against one `sqlite3` run of the very script the reader hands its shell (the
//    same queries on the same files, one shell), its output read through a pipe; target at most
//    1.34x. The reader's side holds everything it does: the private copies, the shell, reading
//    its output and building the records; the time spent in the shell is printed beside it.
//    Profiles: Chrome's usual one (100,000 visits of 8,000 pages on 1,500 sites, 5,000 cookie
//    hosts), one ten times larger (1,000,000 visits of 80,000 pages on 15,000 sites, 279,166
//    cookies on 50,000 hosts), and a Firefox one (300,000 visits of 40,000 places on 4,000
//    hosts, 30,000 cookies on 6,000 hosts, 5,000 form entries). They are made once, by sqlite3,
//    and kept in the user's cache folder (corvane-benchmarks/); each run copies them into its
//    Mac root. With --tree=PATH, the Chrome profile folder PATH instead (read only).
// 2. Deleting 5,000 cookie hosts: the deletion (one shell, one transaction, the file and the
//    shell's open file checked) against one `sqlite3` DELETE of all of them in one
//    transaction. Each run starts from a fresh copy of the database. Target: at most 3x.
// Sites, pages and visits follow a Zipf-like spread, as a real history does: a few sites take
// most visits, most sites are visited once or twice. The sides run interleaved, round after
// round, with the machine's load printed beside the medians.
// Usage: BenchmarkBrowserPrivacy [--tree=PROFILE] [rounds]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "HomeTree.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/FixtureFiles.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace {

namespace bench = corvane::bench;
namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::testing;

constexpr int kSites = 1500;
constexpr int kPages = 8000;
constexpr int kVisits = 100000;
constexpr int kCookieHosts = 5000;

// Index in [0, n) drawn with weight 1/(rank+1).
class Zipf {
public:
    explicit Zipf(int n) {
        double total = 0;
        for (int i = 0; i < n; ++i) cumulative_.push_back(total += 1.0 / (i + 1));
    }
    int operator()(std::mt19937& rng) const {
        const double x = std::uniform_real_distribution<double>(0, cumulative_.back())(rng);
        return static_cast<int>(std::lower_bound(cumulative_.begin(), cumulative_.end(), x) - cumulative_.begin());
    }

private:
    std::vector<double> cumulative_;
};

std::string siteName(int site) {
    static const char* const kinds[] = {"news", "shop", "wiki", "mail", "video", "bank", "blog", "maps"};
    static const char* const tlds[] = {"it", "com", "org", "net", "eu"};
    return (site % 3 == 0 ? "www." : "") + std::string(kinds[site % 8]) + std::to_string(site) + "." + tlds[site % 5];
}

std::vector<std::string> cookieHosts() {
    std::vector<std::string> hosts;
    for (int i = 0; i < kCookieHosts; ++i) hosts.push_back((i % 2 ? "." : "") + siteName(i + 7));
    return hosts;
}

void makeProfile(const std::string& profile) {
    std::mt19937 rng(2024);
    const Zipf sites(kSites);
    const Zipf pageRank(kPages);

    std::string cookies;
    const auto hosts = cookieHosts();
    const Zipf cookieCount(20);
    for (const auto& host : hosts) {
        const int count = 1 + cookieCount(rng);
        for (int c = 0; c < count; ++c) cookies += chromeCookieRow(host, "c" + std::to_string(c));
    }
    createBrowserDatabase(profile + "/Network/Cookies", "chrome-cookies.sql", cookies);

    // Pages on sites; visits on pages, both Zipf-spread.
    std::vector<std::string> pages;
    for (int p = 0; p < kPages; ++p) {
        pages.push_back("https://" + siteName(sites(rng)) + "/article/" + std::to_string(p) + "?ref=" +
                        std::to_string(rng() % 1000));
    }
    std::vector<int> visits(kPages, 0);
    for (int v = 0; v < kVisits; ++v) ++visits[static_cast<std::size_t>(pageRank(rng))];
    std::string history;
    for (int p = 0; p < kPages; ++p) history += chromeVisitRows(pages[static_cast<std::size_t>(p)], visits[static_cast<std::size_t>(p)]);
    for (int d = 0; d < 300; ++d) history += chromeDownloadRow(pages[rng() % pages.size()], "", "");
    for (int t = 0; t < 500; ++t) history += chromeSearchTermRow("ricerca " + std::to_string(rng() % 400), pages[rng() % pages.size()]);
    createBrowserDatabase(profile + "/History", "chrome-history.sql", history);

    std::string logins;
    for (int l = 0; l < 200; ++l) logins += chromeLoginRow("https://" + siteName(l * 5) + "/", "user" + std::to_string(l));
    createBrowserDatabase(profile + "/Login Data", "chrome-login-data.sql", logins);
    std::string forms;
    for (int f = 0; f < 2000; ++f) forms += chromeAutofillRow("field" + std::to_string(f % 60), "value " + std::to_string(f));
    createBrowserDatabase(profile + "/Web Data", "chrome-web-data.sql", forms);
    fs::create_directories(profile + "/Sessions");
    for (const char* session : {"Session_13350000000000001", "Session_13350000000000002"}) {
        writeFileChecked(profile + "/Sessions/" + session, std::string(200000, 's'));
    }
}

void report(const char* title, const std::vector<double>& ours, const std::vector<double>& shell, double target) {
    const auto a = bench::spreadOf(ours);
    const auto b = bench::spreadOf(shell);
    std::printf("%s\n  engine  median %8.1f ms  (%.1f–%.1f)\n  sqlite3 median %8.1f ms  (%.1f–%.1f)\n"
                "  ratio %.2fx (target at most %.1fx)\n",
                title, a.median * 1000, a.low * 1000, a.high * 1000, b.median * 1000, b.low * 1000, b.high * 1000,
                a.median / b.median, target);
}

// The large profile, made by sqlite3 from the schemas: pages skewed towards a few sites, visits
// skewed towards a few pages, cookies spread over many hosts.
void makeLargeProfile(const std::string& profile) {
    createBrowserDatabase(profile + "/Network/Cookies", "chrome-cookies.sql",
                          "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<279165) "
                          "INSERT INTO cookies SELECT 13350000000000000+i, (CASE i%2 WHEN 0 THEN '.' ELSE '' END)||'site'||"
                          "((i*7919)%50000)||'.example','', 'c'||i, '', X'763130aa', '/', 13390000000000000, 1, 1, "
                          "13350000000000000, 1, 1, 1, 0, 2, 443, 13350000000000000, 0, 0 FROM n; COMMIT;");
    createBrowserDatabase(profile + "/History", "chrome-history.sql",
                          "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<80000) "
                          "INSERT INTO urls(id,url,title,visit_count,typed_count,last_visit_time,hidden) SELECT i, "
                          "'https://www.site'||((i*i)%15000)||'.example/article/'||i||'?ref='||(i%97), 'Pagina', 0, 0, "
                          "13350000000000000, 0 FROM n; "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000000) "
                          "INSERT INTO visits(url,visit_time) SELECT 1+((((i*2654435761)%1000)*((i*2654435761)%1000)*80)/1000+"
                          "i%7)%80000, 13350000000000000+i FROM n; "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
                          "INSERT INTO downloads(id,guid,current_path,target_path,start_time,received_bytes,total_bytes,state,"
                          "danger_type,interrupt_reason,hash,end_time,opened,last_access_time,transient,referrer,site_url,"
                          "embedder_download_data,tab_url,tab_referrer_url,http_method,by_ext_id,by_ext_name,by_web_app_id,etag,"
                          "last_modified,mime_type,original_mime_type) SELECT i,'g'||i,'/tmp/f'||i,'/tmp/f'||i,0,0,0,1,0,0,X'',0,0,"
                          "0,0,'','','','https://www.site'||(i%15000)||'.example/get/'||i,'','GET','','','','','','','' FROM n; "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
                          "INSERT INTO keyword_search_terms SELECT 2, i, 'ricerca '||(i%4000), 'ricerca '||(i%4000) FROM n; "
                          "COMMIT;");
    std::string logins;
    for (int l = 0; l < 2000; ++l) logins += chromeLoginRow("https://" + siteName(l * 5) + "/", "user" + std::to_string(l));
    createBrowserDatabase(profile + "/Login Data", "chrome-login-data.sql", logins);
    std::string forms;
    for (int f = 0; f < 20000; ++f) forms += chromeAutofillRow("field" + std::to_string(f % 600), "value " + std::to_string(f));
    createBrowserDatabase(profile + "/Web Data", "chrome-web-data.sql", forms);
}

// A database of a profile and the reader's queries of it, in the order the reader asks them.
struct AskedDatabase {
    std::string file;  // relative to the profile
    std::vector<const char*> queries;
};

std::vector<AskedDatabase> chromeDatabases(const std::string& profile) {
    return {{fs::exists(profile + "/Network/Cookies") ? "Network/Cookies" : "Cookies", {ChromiumPrivacyReader::kCookiesQuery}},
            {"History",
             {ChromiumPrivacyReader::kHistoryQuery, ChromiumPrivacyReader::kDownloadsQuery,
              ChromiumPrivacyReader::kSearchTermsQuery}},
            {"Login Data", {ChromiumPrivacyReader::kLoginsQuery}},
            {"Web Data", {ChromiumPrivacyReader::kAutofillQuery}}};
}

std::vector<AskedDatabase> firefoxDatabases(const std::string&) {
    return {{"cookies.sqlite", {GeckoPrivacyReader::kCookiesQuery}},
            {"places.sqlite", {GeckoPrivacyReader::kHistoryQuery, GeckoPrivacyReader::kDownloadsQuery}},
            {"formhistory.sqlite", {GeckoPrivacyReader::kFormHistoryQuery}}};
}

// The very script the reader's one shell runs, its databases attached where they lie: sqlite3's
// own reading of the same queries, with nothing around it.
std::string readerScript(const std::string& profile, const std::vector<AskedDatabase>& databases,
                         const std::string& folder, const std::string& name) {
    std::string script = "PRAGMA trusted_schema=OFF;\n";
    for (const auto& database : databases) {
        script += "ATTACH " + BrowserPrivacyDeletion::sqlLiteral("file:" + profile + "/" + database.file + "?mode=ro") +
                  " AS browser_database;\n";
        for (const char* each : database.queries) script += std::string(each) + "\n.print =\n";
        script += "DETACH browser_database;\n";
    }
    return writeFileChecked(folder + "/" + name, script);
}

// A Firefox profile as a year of use leaves one, made by sqlite3: places skewed towards a few
// hosts, visits towards a few places, a download now and then.
void makeFirefoxProfile(const std::string& profile) {
    createBrowserDatabase(profile + "/cookies.sqlite", "firefox-cookies.sql",
                          "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i<29999) "
                          "INSERT INTO moz_cookies(originAttributes,name,value,host,path,expiry,lastAccessed,creationTime,"
                          "isSecure,isHttpOnly) SELECT '', 'c'||i, 'v'||i, (CASE i%2 WHEN 0 THEN '.' ELSE '' END)||'host'||"
                          "((i*7919)%6000)||'.example', '/', 1900000000, 1700000000000000, 1700000000000000, 1, 0 FROM n; "
                          "COMMIT;");
    std::string hosts = "CREATE TABLE bench_hosts(k INTEGER PRIMARY KEY, host TEXT, rev TEXT); INSERT INTO bench_hosts VALUES ";
    for (int h = 0; h < 4000; ++h) {
        const std::string host = siteName(h);
        hosts += (h ? ",(" : "(") + std::to_string(h) + ",'" + host + "','" + reversedHost(host) + "')";
    }
    createBrowserDatabase(profile + "/places.sqlite", "firefox-places.sql",
                          "BEGIN; " + hosts + "; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<40000) "
                          "INSERT INTO moz_places(id,url,title,rev_host,visit_count,guid) SELECT i, 'https://'||h.host||"
                          "'/page/'||i, 'Pagina', h.rev, 0, 'g'||i FROM n JOIN bench_hosts h ON h.k=(i*i)%4000; "
                          "DROP TABLE bench_hosts; "
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300000) "
                          "INSERT INTO moz_historyvisits(from_visit,place_id,visit_date,visit_type,session) SELECT 0, "
                          "1+((((i*2654435761)%1000)*((i*2654435761)%1000)*40)/1000+i%7)%40000, 1700000000000000+i, "
                          "CASE WHEN i%97=0 THEN 7 WHEN i%13=0 THEN 5 ELSE 1 END, 0 FROM n; COMMIT;");
    createBrowserDatabase(profile + "/formhistory.sqlite", "firefox-formhistory.sql",
                          "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<5000) "
                          "INSERT INTO moz_formhistory(fieldname,value,timesUsed,firstUsed,lastUsed,guid) SELECT "
                          "'field'||(i%200), 'valore '||i, 1, 1700000000000000, 1700000000000000, 'g'||i FROM n; COMMIT;");
    std::string logins = "{\"logins\":[";
    for (int l = 0; l < 300; ++l) logins += (l ? "," : "") + firefoxLoginEntry("https://" + siteName(l * 3));
    writeFileChecked(profile + "/logins.json", logins + "]}");
}

// The profile `name` of the cache, made by `make` the first time (into a folder of its own,
// renamed into place when whole), copied to `destination`.
void cachedProfile(const std::string& name, const std::string& destination, void (*make)(const std::string&)) {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const fs::path cache = (cacheHome != nullptr && cacheHome[0] == '/') ? fs::path(cacheHome)
                           : (home != nullptr && home[0] == '/')         ? fs::path(home) / ".cache"
                                                                         : fs::temp_directory_path();
    const fs::path folder = cache / "corvane-benchmarks" / "browser-reading-1" / name;
    if (!fs::exists(folder)) {
        const fs::path making = folder.string() + ".making-" + std::to_string(::getpid());
        std::printf("making the %s profile once (kept in %s)…\n", name.c_str(), folder.parent_path().c_str());
        fs::remove_all(making);
        make(making.string());
        fs::create_directories(folder.parent_path());
        std::error_code renamed;
        fs::rename(making, folder, renamed);  // another run may have made it first
        if (renamed) fs::remove_all(making);
    }
    fs::create_directories(fs::path(destination).parent_path());
    fs::copy(folder, destination, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Reads `profile` with `read` round after round against one sqlite3 run of the reader's own
// script; prints the medians, their spread and the ratio.
// The processor time (user and system) of the children reaped so far.
double childrenProcessorSeconds() {
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void raceReading(const char* title, const std::string& home, const std::string& profile,
                 const std::vector<AskedDatabase>& databases, const std::string& scratch, int rounds,
                 const std::function<BrowserPrivacyReading(const BrowserPrivacyEnvironment&)>& read) {
    // Where a reading's time goes: from its first look at the room for a copy to its shell's
    // start (the copies), the shell, and from the shell's end to the records' return.
    using Clock = std::chrono::steady_clock;
    BrowserPrivacyEnvironment environment{home, MacRoot::current(), {}, {}};
    std::optional<Clock::time_point> firstCopy;
    Clock::time_point shellStart;
    Clock::time_point shellEnd;
    // Each step per round, so that their medians stand beside the sides' medians (a mean would
    // carry the load's outliers into one step only).
    std::vector<double> copying;
    std::vector<double> inShell;
    std::vector<double> building;
    std::vector<double> shellProcessor;  // the reader's shell's own processor time
    double shellProcessorStart = 0;
    environment.copyFreeSpace = [&](int folder) -> std::optional<std::int64_t> {
        if (!firstCopy) firstCopy = Clock::now();
        struct statvfs st {};
        if (::fstatvfs(folder, &st) != 0) return std::nullopt;
        return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
    };
    environment.databaseShell = [&](const BrowserDatabaseShellRun& run) {
        shellProcessorStart = childrenProcessorSeconds();
        shellStart = Clock::now();
        CommandResult result = BrowserDatabaseShell::run(run);
        shellEnd = Clock::now();
        shellProcessor.push_back(childrenProcessorSeconds() - shellProcessorStart);
        return result;
    };
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const std::string script = readerScript(profile, databases, scratch, "reader.sql");
    const std::vector<std::string> shell{"/usr/bin/sqlite3", "-init", "/dev/null", "-batch", "-separator", "\t",
                                         ":memory:", ".read " + BrowserDatabaseShell::dotArgument(script)};
    std::vector<double> reader;
    std::vector<double> sqlite;
    // Processor time (user and system, the process's own and its children's): what the sides
    // cost whatever the machine's load does to their wall time.
    const auto processorSeconds = [] {
        double total = 0;
        for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
            rusage usage {};
            ::getrusage(who, &usage);
            total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
        return total;
    };
    std::vector<double> readerProcessor;
    std::vector<double> sqliteProcessor;
    std::vector<double> sqliteChildProcessor;
    std::size_t records = 0;
    std::size_t unread = 0;
    std::size_t shellBytes = bench::toolOutputBytes(shell);  // warms the page cache
    for (int round = 0; round < rounds; ++round) {
        firstCopy.reset();
        double before = processorSeconds();
        reader.push_back(bench::seconds([&] {
            const BrowserPrivacyReading reading = read(environment);
            building.push_back(seconds(Clock::now() - shellEnd));
            records = 0;
            for (const auto& item : reading.items) records += item.records.size();
            unread = reading.unread.size();
        }));
        readerProcessor.push_back(processorSeconds() - before);
        copying.push_back(firstCopy ? seconds(shellStart - *firstCopy) : 0);
        inShell.push_back(seconds(shellEnd - shellStart));
        before = processorSeconds();
        const double childrenBefore = childrenProcessorSeconds();
        sqlite.push_back(bench::seconds([&] { shellBytes = bench::toolOutputBytes(shell); }));
        sqliteProcessor.push_back(processorSeconds() - before);
        sqliteChildProcessor.push_back(childrenProcessorSeconds() - childrenBefore);
    }
    const auto a = bench::spreadOf(reader);
    const auto b = bench::spreadOf(sqlite);
    std::printf("%s\n  load: %s (a shared machine)\n  %d rounds, interleaved; %zu records, %zu files not read, "
                "%zu bytes of shell output\n",
                title, bench::loadAverage().c_str(), rounds, records, unread, shellBytes);
    const auto step = [](const std::vector<double>& times) {
        if (times.empty()) return std::string("none");
        const auto s = bench::spreadOf(times);
        char text[80];
        std::snprintf(text, sizeof text, "%.1f ms (%.1f–%.1f)", s.median * 1000, s.low * 1000, s.high * 1000);
        return std::string(text);
    };
    std::printf("  reader  median %8.1f ms  (%.1f–%.1f); step medians: copies %s, shell %s, records %s\n"
                "  sqlite3 median %8.1f ms  (%.1f–%.1f), the same script in one run\n"
                "  ratio %.2fx (target at most 1.34x); shell step against sqlite3: %.2fx\n",
                a.median * 1000, a.low * 1000, a.high * 1000, step(copying).c_str(), step(inShell).c_str(),
                step(building).c_str(), b.median * 1000, b.low * 1000, b.high * 1000, a.median / b.median,
                bench::spreadOf(inShell).median / b.median);
    const auto c = bench::spreadOf(readerProcessor);
    const auto d = bench::spreadOf(sqliteProcessor);
    std::printf("  processor time: reader median %.1f ms (%.1f–%.1f), sqlite3 median %.1f ms (%.1f–%.1f); ratio %.2fx\n",
                c.median * 1000, c.low * 1000, c.high * 1000, d.median * 1000, d.low * 1000, d.high * 1000,
                c.median / d.median);
    std::printf("  the sqlite3 process alone: the reader's shell %s, the plain run %s\n", step(shellProcessor).c_str(),
                step(sqliteChildProcessor).c_str());
}

BrowserPrivacyReading readChrome(const BrowserPrivacyEnvironment& environment, const std::string& chrome,
                                 const std::string& profile) {
    return ChromiumPrivacyReader::chromiumPrivacyItems(environment, BrowserPrivacyBrowser::chrome, {profile}, chrome);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string tree = bench::takeTreeOption(argc, argv);
    const int rounds = std::max(5, argc > 1 ? std::atoi(argv[1]) : 7);
    BrowserDatabaseShell::setGuardFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    TempDir folder("corvane-bench-browser");
    const std::string root = *PathUtilities::realPath(folder.path()) + "/mac";
    ScopedMacRoot scopedRoot(root);
    const std::string home = MacRoot::current().home();
    const std::string chrome = home + "/Library/Application Support/Google/Chrome";
    const std::string profile = chrome + "/Default";
    cachedProfile("chrome", profile, makeProfile);

    // 1. Reading.
    if (!tree.empty()) {
        // A profile given: read where it lies, as a host's browser folder.
        MacRoot::setCurrent(MacRoot());
        const std::string given = *PathUtilities::realPath(tree);
        const std::string data = PathUtilities::deletingLastPathComponent(given);
        raceReading(("Reading the Chrome profile " + given).c_str(), home, given, chromeDatabases(given), folder.path(),
                    rounds, [&](const auto& environment) { return readChrome(environment, data, given); });
        MacRoot::setCurrent(MacRoot(root));
    } else {
        raceReading("Reading one Chrome profile", home, profile, chromeDatabases(profile), folder.path(), rounds,
                    [&](const auto& environment) { return readChrome(environment, chrome, profile); });
        const std::string firefox = home + "/Library/Application Support/Firefox/Profiles";
        const std::string gecko = firefox + "/abcd1234.default-release";
        cachedProfile("firefox", gecko, makeFirefoxProfile);
        raceReading("Reading one Firefox profile", home, gecko, firefoxDatabases(gecko), folder.path(), rounds,
                    [&](const auto& environment) {
                        return GeckoPrivacyReader::geckoPrivacyItems(environment, BrowserPrivacyBrowser::firefox, {gecko},
                                                                     firefox);
                    });
        const std::string large = chrome + "/Profile 1";
        cachedProfile("chrome-large", large, makeLargeProfile);
        raceReading("Reading a Chrome profile ten times the usual size", home, large, chromeDatabases(large),
                    folder.path(), rounds, [&](const auto& environment) { return readChrome(environment, chrome, large); });
    }
    const BrowserPrivacyEnvironment environment{home, MacRoot::current(), {}, {}};

    // 2. Deleting 5,000 cookie hosts from a fresh copy each time.
    const std::string cookies = profile + "/Network/Cookies";
    const std::string pristine = folder / "Cookies.pristine";
    fs::copy_file(cookies, pristine);
    std::vector<BrowserPrivacyRecord> chosen;
    std::string list;
    for (const auto& host : cookieHosts()) {
        chosen.push_back(BrowserPrivacyRecord{BrowserPrivacyBrowser::chrome, BrowserPrivacyRecordKind::cookieHost,
                                              "Cookie", host, "Profilo Default", 1, cookies, host});
        list += (list.empty() ? "" : ",") + BrowserPrivacyDeletion::sqlLiteral(host);
    }
    // Anchored as the reader anchors them, at each fresh copy (a copy is a new file).
    const auto anchored = [&] {
        const auto anchor = BrowserPrivacyQueries::fileAnchor(environment, cookies);
        for (auto& record : chosen) record.anchor = anchor;
    };
    const std::string oneDelete = folder.writeFile("delete.sql", "BEGIN IMMEDIATE; DELETE FROM cookies WHERE host_key IN (" +
                                                                    list + "); SELECT changes(); COMMIT;\n");
    // Where a removal's time goes: before its shell starts (the records checked, the file proven),
    // the shell (the transaction, its steps' checks, the rebuild), and after it (the read-back).
    using Clock = std::chrono::steady_clock;
    Clock::time_point removalStart;
    Clock::time_point shellStart;
    Clock::time_point shellEnd;
    std::vector<double> beforeShell;
    std::vector<double> inShell;
    std::vector<double> afterShell;
    std::vector<double> shellProcessor;
    BrowserPrivacyEnvironment removing = environment;
    removing.databaseShell = [&](const BrowserDatabaseShellRun& run) {
        const double processorBefore = childrenProcessorSeconds();
        shellStart = Clock::now();
        CommandResult result = BrowserDatabaseShell::run(run);
        shellEnd = Clock::now();
        shellProcessor.push_back(childrenProcessorSeconds() - processorBefore);
        return result;
    };
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::vector<double> deletion;
    std::vector<double> single;
    std::vector<double> singleProcessor;
    int removed = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::copy_file(pristine, cookies, fs::copy_options::overwrite_existing);
        anchored();
        deletion.push_back(bench::seconds([&] {
            removalStart = Clock::now();
            removed = BrowserPrivacyDeletion::removeBrowserPrivacyRecords(removing, chosen);
            afterShell.push_back(seconds(Clock::now() - shellEnd));
        }));
        beforeShell.push_back(seconds(shellStart - removalStart));
        inShell.push_back(seconds(shellEnd - shellStart));
        const double childrenBefore = childrenProcessorSeconds();
        fs::copy_file(pristine, cookies, fs::copy_options::overwrite_existing);
        single.push_back(bench::seconds([&] {
            bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-bail", cookies, ".read '" + oneDelete + "'"});
        }));
        singleProcessor.push_back(childrenProcessorSeconds() - childrenBefore);
    }
    std::printf("load: %s\n", bench::loadAverage().c_str());
    std::printf("%d cookies removed per run\n", removed);
    report("Deleting 5,000 cookie hosts", deletion, single, 3.0);
    const auto step = [](const std::vector<double>& times) {
        if (times.empty()) return std::string("none");
        const auto s = bench::spreadOf(times);
        char text[80];
        std::snprintf(text, sizeof text, "%.1f ms (%.1f–%.1f)", s.median * 1000, s.low * 1000, s.high * 1000);
        return std::string(text);
    };
    std::printf("  step medians: before the shell %s, shell %s, after it %s\n", step(beforeShell).c_str(),
                step(inShell).c_str(), step(afterShell).c_str());
    std::printf("  the sqlite3 process alone: the removal's shell %s, the plain run %s\n", step(shellProcessor).c_str(),
                step(singleProcessor).c_str());
    return 0;
}
