// The browser privacy engines against SQLite's own shell doing the same work.
//
// 1. Reading: Chrome's reader over one profile (100,000 visits of 8,000 pages on 1,500 sites,
//    5,000 cookie hosts, downloads, search terms, logins, form entries, session files) against
//    `sqlite3` running the reader's six queries one after the other, output read through a pipe.
//    Target: at most 1.2x.
// 2. Deleting 5,000 cookie hosts: the deletion (statements of 250 hosts, each in its own
//    transaction, the file and the browser's lock checked before each) against one `sqlite3`
//    DELETE of all of them in one transaction. Each run starts from a fresh copy of the database.
//    Target: at most 3x. Also, interleaved, the floor of the chunked design: `sqlite3` running
//    the same 20 statements of 250 hosts, one process and one committed transaction each, with
//    none of the engine's checks; what separates the engine from one DELETE is mostly the 19
//    extra commits (each synced to the disk), which this column shows.
// Sites, pages and visits follow a Zipf-like spread, as a real history does: a few sites take
// most visits, most sites are visited once or twice. The two sides run interleaved, round after
// round, with the machine's load printed beside the medians.
// Usage: BenchmarkBrowserPrivacy [rounds]

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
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

std::size_t shellQueries(const std::string& profile) {
    std::size_t bytes = 0;
    const auto query = [&](const std::string& file, const char* sql) {
        bytes += bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-readonly", "-separator", "\t",
                                         "file:" + profile + "/" + file + "?immutable=1", sql});
    };
    query("Network/Cookies", ChromiumPrivacyReader::kCookiesQuery);
    query("History", ChromiumPrivacyReader::kHistoryQuery);
    query("History", ChromiumPrivacyReader::kDownloadsQuery);
    query("History", ChromiumPrivacyReader::kSearchTermsQuery);
    query("Login Data", ChromiumPrivacyReader::kLoginsQuery);
    query("Web Data", ChromiumPrivacyReader::kAutofillQuery);
    return bytes;
}

void report(const char* title, const std::vector<double>& ours, const std::vector<double>& shell, double target) {
    const auto a = bench::spreadOf(ours);
    const auto b = bench::spreadOf(shell);
    std::printf("%s\n  engine  median %8.1f ms  (%.1f–%.1f)\n  sqlite3 median %8.1f ms  (%.1f–%.1f)\n"
                "  ratio %.2fx (target at most %.1fx)\n",
                title, a.median * 1000, a.low * 1000, a.high * 1000, b.median * 1000, b.low * 1000, b.high * 1000,
                a.median / b.median, target);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(5, argc > 1 ? std::atoi(argv[1]) : 7);
    TempDir folder("corvane-bench-browser");
    const std::string root = *PathUtilities::realPath(folder.path()) + "/mac";
    ScopedMacRoot scopedRoot(root);
    const std::string home = MacRoot::current().home();
    const std::string chrome = home + "/Library/Application Support/Google/Chrome";
    const std::string profile = chrome + "/Default";
    std::printf("building the profile (%d visits, %d cookie hosts)…\n", kVisits, kCookieHosts);
    makeProfile(profile);
    const BrowserPrivacyEnvironment environment{home, MacRoot::current(), {}, {}};

    // 1. Reading.
    std::vector<double> reader;
    std::vector<double> shell;
    std::size_t records = 0;
    std::size_t shellBytes = 0;
    (void)shellQueries(profile);  // warm the page cache
    for (int round = 0; round < rounds; ++round) {
        reader.push_back(bench::seconds([&] {
            const auto items = ChromiumPrivacyReader::chromiumPrivacyItems(environment, BrowserPrivacyBrowser::chrome,
                                                                           {profile}, chrome);
            records = 0;
            for (const auto& item : items) records += item.records.size();
        }));
        shell.push_back(bench::seconds([&] { shellBytes = shellQueries(profile); }));
    }
    std::printf("load: %s (a shared machine)\n", bench::loadAverage().c_str());
    std::printf("%d rounds, interleaved; %zu records, %zu bytes of shell output\n", rounds, records, shellBytes);
    report("Reading one Chrome profile", reader, shell, 1.2);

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
    const std::string oneDelete = folder.writeFile("delete.sql", "BEGIN IMMEDIATE; DELETE FROM cookies WHERE host_key IN (" +
                                                                    list + "); SELECT changes(); COMMIT;\n");
    std::vector<std::string> chunkStatements;
    for (const auto& chunk : BrowserPrivacyDeletion::statementChunks(BrowserPrivacyBrowser::chrome,
                                                                     BrowserPrivacyRecordKind::cookieHost, cookieHosts())) {
        chunkStatements.push_back("BEGIN IMMEDIATE; " +
                                  *BrowserPrivacyDeletion::chromiumDeletionStatement(BrowserPrivacyRecordKind::cookieHost, chunk) +
                                  " SELECT changes(); COMMIT;");
    }
    std::vector<double> deletion;
    std::vector<double> single;
    std::vector<double> chunkedShell;
    int removed = 0;
    for (int round = 0; round < rounds; ++round) {
        fs::copy_file(pristine, cookies, fs::copy_options::overwrite_existing);
        deletion.push_back(bench::seconds([&] {
            removed = BrowserPrivacyDeletion::removeBrowserPrivacyRecords(environment, chosen);
        }));
        fs::copy_file(pristine, cookies, fs::copy_options::overwrite_existing);
        single.push_back(bench::seconds([&] {
            bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-bail", cookies, ".read '" + oneDelete + "'"});
        }));
        fs::copy_file(pristine, cookies, fs::copy_options::overwrite_existing);
        chunkedShell.push_back(bench::seconds([&] {
            for (const auto& statement : chunkStatements) {
                bench::toolOutputBytes({"/usr/bin/sqlite3", "-init", "/dev/null", "-bail", cookies, statement});
            }
        }));
    }
    std::printf("load: %s\n", bench::loadAverage().c_str());
    std::printf("%d cookies removed per run\n", removed);
    report("Deleting 5,000 cookie hosts", deletion, single, 3.0);
    const auto floor = bench::spreadOf(chunkedShell);
    std::printf("  sqlite3, %zu statements of 250 hosts: median %.1f ms (%.1f–%.1f); engine / that %.2fx\n",
                chunkStatements.size(), floor.median * 1000, floor.low * 1000, floor.high * 1000,
                bench::spreadOf(deletion).median / floor.median);
    return 0;
}
