// The browser privacy engines against SQLite's own shell doing the same work.
//
// 1. Reading: Chrome's reader over one profile against `sqlite3` running the reader's queries on
//    the same files, one shell per database file (how the queries are written: History's three
//    together), output read through a pipe; target at most 1.2x. Also printed: the floor, one
//    shell running the very script the reader hands its shell. Two profiles by default: the
//    usual one (100,000 visits of 8,000 pages on 1,500 sites, 5,000 cookie hosts) and one ten
//    times larger (1,000,000 visits of 80,000 pages on 15,000 sites, 279,166 cookies on 50,000
//    hosts), made by sqlite3 itself; with --tree=PATH, the Chrome profile folder PATH instead
//    (read only).
// 2. Deleting 5,000 cookie hosts: the deletion (one shell, one transaction, the file and the
//    shell's open file checked) against one `sqlite3` DELETE of all of them in one
//    transaction. Each run starts from a fresh copy of the database. Target: at most 3x.
// Sites, pages and visits follow a Zipf-like spread, as a real history does: a few sites take
// most visits, most sites are visited once or twice. The sides run interleaved, round after
// round, with the machine's load printed beside the medians.
// Usage: BenchmarkBrowserPrivacy [--tree=PROFILE] [rounds]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The reader's queries by file, as sqlite3 is given them: one shell per database file.
std::size_t shellQueries(const std::string& profile) {
    std::size_t bytes = 0;
    const auto query = [&](const std::string& file, std::vector<const char*> sql) {
        std::string cookiesPath = profile + "/" + file;
        std::vector<std::string> arguments{"/usr/bin/sqlite3", "-init", "/dev/null", "-readonly", "-separator", "\t",
                                           "file:" + cookiesPath + "?immutable=1"};
        for (const char* each : sql) arguments.emplace_back(each);
        bytes += bench::toolOutputBytes(arguments);
    };
    query(fs::exists(profile + "/Network/Cookies") ? "Network/Cookies" : "Cookies", {ChromiumPrivacyReader::kCookiesQuery});
    query("History", {ChromiumPrivacyReader::kHistoryQuery, ChromiumPrivacyReader::kDownloadsQuery,
                      ChromiumPrivacyReader::kSearchTermsQuery});
    query("Login Data", {ChromiumPrivacyReader::kLoginsQuery});
    query("Web Data", {ChromiumPrivacyReader::kAutofillQuery});
    return bytes;
}

// The very script the reader's one shell runs, written once: the floor of its reading.
std::string readerScript(const std::string& profile, const std::string& folder) {
    std::string script;
    const auto attach = [&](const std::string& file, std::vector<const char*> sql) {
        script += "ATTACH 'file:" + profile + "/" + file + "?immutable=1&mode=ro' AS browser_database;\n";
        for (const char* each : sql) script += std::string(each) + "\n.print =\n";
        script += "DETACH browser_database;\n";
    };
    attach(fs::exists(profile + "/Network/Cookies") ? "Network/Cookies" : "Cookies", {ChromiumPrivacyReader::kCookiesQuery});
    attach("History", {ChromiumPrivacyReader::kHistoryQuery, ChromiumPrivacyReader::kDownloadsQuery,
                       ChromiumPrivacyReader::kSearchTermsQuery});
    attach("Login Data", {ChromiumPrivacyReader::kLoginsQuery});
    attach("Web Data", {ChromiumPrivacyReader::kAutofillQuery});
    return writeFileChecked(folder + "/reader.sql", script);
}

// Reads `profile` (in `chrome`) round after round against sqlite3; prints the medians.
void raceReading(const char* title, const std::string& home, const std::string& chrome, const std::string& profile,
                 const std::string& scratch, int rounds) {
    const BrowserPrivacyEnvironment environment{home, MacRoot::current(), {}, {}};
    const std::string script = readerScript(profile, scratch);
    std::vector<double> reader;
    std::vector<double> shell;
    std::vector<double> floor;
    std::size_t records = 0;
    std::size_t shellBytes = 0;
    (void)shellQueries(profile);  // warm the page cache
    for (int round = 0; round < rounds; ++round) {
        reader.push_back(bench::seconds([&] {
            const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(environment, BrowserPrivacyBrowser::chrome,
                                                                           {profile}, chrome).items;
            records = 0;
            for (const auto& item : items) records += item.records.size();
        }));
        shell.push_back(bench::seconds([&] { shellBytes = shellQueries(profile); }));
        floor.push_back(bench::seconds([&] {
            bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-separator", "\t", ":memory:",
                                    ".read '" + script + "'"});
        }));
    }
    std::printf("load: %s (a shared machine)\n", bench::loadAverage().c_str());
    std::printf("%d rounds, interleaved; %zu records, %zu bytes of shell output\n", rounds, records, shellBytes);
    report(title, reader, shell, 1.2);
    const auto f = bench::spreadOf(floor);
    std::printf("  sqlite3, the reader's own script in one shell: median %.1f ms (%.1f–%.1f); engine / that %.2fx\n",
                f.median * 1000, f.low * 1000, f.high * 1000, bench::spreadOf(reader).median / f.median);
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
    std::printf("building the profile (%d visits, %d cookie hosts)…\n", kVisits, kCookieHosts);
    makeProfile(profile);

    // 1. Reading.
    if (!tree.empty()) {
        // A profile given: read where it lies, as a host's browser folder.
        MacRoot::setCurrent(MacRoot());
        const std::string given = *PathUtilities::realPath(tree);
        raceReading(("Reading the Chrome profile " + given).c_str(), home, PathUtilities::deletingLastPathComponent(given),
                    given, folder.path(), rounds);
        MacRoot::setCurrent(MacRoot(root));
    } else {
        raceReading("Reading one Chrome profile", home, chrome, profile, folder.path(), rounds);
        const std::string large = chrome + "/Profile 1";
        std::printf("building the large profile (1000000 visits, 279166 cookies)…\n");
        makeLargeProfile(large);
        raceReading("Reading a Chrome profile ten times the usual size", home, chrome, large, folder.path(), rounds);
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
    std::vector<double> deletion;
    std::vector<double> single;
    int removed = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::copy_file(pristine, cookies, fs::copy_options::overwrite_existing);
        anchored();
        deletion.push_back(bench::seconds([&] {
            removed = BrowserPrivacyDeletion::removeBrowserPrivacyRecords(environment, chosen);
        }));
        fs::copy_file(pristine, cookies, fs::copy_options::overwrite_existing);
        single.push_back(bench::seconds([&] {
            bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-bail", cookies, ".read '" + oneDelete + "'"});
        }));
    }
    std::printf("load: %s\n", bench::loadAverage().c_str());
    std::printf("%d cookies removed per run\n", removed);
    report("Deleting 5,000 cookie hosts", deletion, single, 3.0);
    return 0;
}
