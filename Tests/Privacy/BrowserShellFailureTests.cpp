// A reading whose shell goes wrong: an error in the middle of a query's rows, a database that
// cannot be attached, an error that names no line, a shell killed, out of time or ending without a word, an
// output cut short, a refusal of our file layer, and a database that is malformed on disk. Each
// database concerned is named as not read with its reason; none is ever told read with no rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>

#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace browserShellFailureTests {

namespace fs = std::filesystem;
using testing::PrivacyMacHome;

// The number of the script line holding `text` (the `nth` such line, from 1); 0 when none.
std::size_t lineOf(std::string_view script, std::string_view text, int nth = 1) {
    std::size_t number = 0;
    std::size_t start = 0;
    while (start <= script.size()) {
        std::size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        ++number;
        if (script.substr(start, end - start).find(text) != std::string_view::npos && --nth == 0) return number;
        start = end + 1;
    }
    return 0;
}

// Where the `nth` query end mark of `output` ends (just after its line).
std::size_t afterMark(const std::string& output, int nth) {
    std::size_t at = 0;
    for (int seen = 0; seen < nth; ++seen) {
        const std::size_t found = output.find("=\n", at);
        if (found == std::string::npos) return output.size();
        at = found + 2;
    }
    return at;
}

struct ChromeProfile {
    PrivacyMacHome mac;
    std::string profile = mac.chrome + "/Default";
    std::string cookies = testing::createBrowserDatabase(profile + "/Network/Cookies", "chrome-cookies.sql",
                                                         testing::chromeCookieRow(".a.example", "1") +
                                                             testing::chromeCookieRow("b.example", "2"));
    std::string history = testing::createBrowserDatabase(
        profile + "/History", "chrome-history.sql",
        testing::chromeVisitRows("https://a.example/x", 3) + testing::chromeDownloadRow("https://b.example/", "", "") +
            testing::chromeSearchTermRow("cerca", "https://a.example/x"));

    BrowserPrivacyReading read(const std::function<CommandResult(const BrowserDatabaseShellRun&)>& shell) const {
        BrowserPrivacyEnvironment environment = mac.environment();
        environment.databaseShell = shell;
        return ChromiumPrivacyReader::chromiumPrivacyItems(environment, BrowserPrivacyBrowser::chrome, {profile},
                                                           mac.chrome);
    }
};

const BrowserPrivacyItem& itemOf(const BrowserPrivacyReading& reading, std::string_view category) {
    for (const auto& item : reading.items) {
        if (item.category == category) return item;
    }
    throw std::runtime_error("no item " + std::string(category));
}

TEST(BrowserShellFailure, EveryDatabaseAFailureConcernsIsNamedNotRead) {
    using namespace BrowserPrivacyCategory;
    ChromeProfile fixture;
    // What the real shell printed, changed as the failure would change it.
    using Change = std::function<void(const BrowserDatabaseShellRun&, CommandResult&)>;
    struct Case {
        const char* name;
        Change change;
        std::map<std::string, BrowserReadProblem> unread;  // by path
        bool historyRowsKept;                              // the visits' query was still answered
    };
    const std::string cookies = fixture.cookies;
    const std::string history = fixture.history;
    const Case cases[] = {
        {"an error in the middle of a query's rows",
         [](const BrowserDatabaseShellRun& run, CommandResult& result) {
             result.status = 1;
             result.error += "Runtime error near line " +
                             std::to_string(lineOf(run.opening, ChromiumPrivacyReader::kDownloadsQuery)) +
                             ": database disk image is malformed (11)\n";
         },
         {{history, BrowserReadProblem::failed}},
         true},
        {"a query naming a column its schema lacks, shown with its statement",
         [](const BrowserDatabaseShellRun& run, CommandResult& result) {
             result.status = 1;
             result.error += "Parse error near line " +
                             std::to_string(lineOf(run.opening, ChromiumPrivacyReader::kDownloadsQuery)) +
                             ": no such column: tab_url\n  SELECT hex(IFNULL(CASE WHEN tab_url<>'' THEN tab_url\n"
                             "                               ^--- error here\n";
         },
         {{history, BrowserReadProblem::failed}},
         true},
        {"a database locked when it is attached",
         [](const BrowserDatabaseShellRun& run, CommandResult& result) {
             result.status = 1;
             result.error += "Runtime error near line " + std::to_string(lineOf(run.opening, "ATTACH", 2)) +
                             ": database is locked (5)\n";
         },
         {{history, BrowserReadProblem::failed}},
         false},
        {"a database still attached when the next one is",
         [](const BrowserDatabaseShellRun& run, CommandResult& result) {
             result.status = 1;
             result.error += "Runtime error near line " + std::to_string(lineOf(run.opening, "DETACH", 1)) +
                             ": database browser_database is locked\n";
         },
         {{cookies, BrowserReadProblem::failed}},
         true},
        {"an error that names no line",
         [](const BrowserDatabaseShellRun&, CommandResult& result) {
             result.status = 1;
             result.error += "Error: out of memory\n";
         },
         {{cookies, BrowserReadProblem::failed}, {history, BrowserReadProblem::failed}},
         false},
        {"a shell killed after the first database",
         [](const BrowserDatabaseShellRun&, CommandResult& result) {
             result.output.resize(afterMark(result.output, 1));
             result.status = 9;
         },
         {{cookies, BrowserReadProblem::failed}, {history, BrowserReadProblem::failed}},
         false},
        {"a shell that ends with 1 and says nothing",
         [](const BrowserDatabaseShellRun&, CommandResult& result) { result.status = 1; },
         {{cookies, BrowserReadProblem::failed}, {history, BrowserReadProblem::failed}},
         false},
        {"an output cut in the middle of a line",
         [](const BrowserDatabaseShellRun&, CommandResult& result) {
             result.output.resize(afterMark(result.output, 1) + 3);
         },
         {{history, BrowserReadProblem::failed}},
         false},
        {"no output at all",
         [](const BrowserDatabaseShellRun&, CommandResult& result) { result.output.clear(); },
         {{cookies, BrowserReadProblem::failed}, {history, BrowserReadProblem::failed}},
         false},
        {"a shell out of time, killed with nothing told",
         [](const BrowserDatabaseShellRun&, CommandResult& result) {
             result.output.resize(afterMark(result.output, 1));
             result.status = kCommandTimedOut;
         },
         {{cookies, BrowserReadProblem::timedOut}, {history, BrowserReadProblem::timedOut}},
         false},
        {"our layer refused a side file of a copy",
         [](const BrowserDatabaseShellRun&, CommandResult& result) {
             result.error += "corvane-guard: refused hot-journal: database-2-journal\n";
         },
         {{history, BrowserReadProblem::refused}},
         false},
        {"our layer refused a file that is no copy",
         [](const BrowserDatabaseShellRun&, CommandResult& result) {
             result.error += "corvane-guard: refused unexpected: elsewhere\n";
         },
         {{cookies, BrowserReadProblem::failed}, {history, BrowserReadProblem::failed}},
         false},
    };
    // With nothing changed, everything is read: the cases start from a whole reading.
    const BrowserPrivacyReading whole = fixture.read([](const BrowserDatabaseShellRun& run) {
        return BrowserDatabaseShell::run(run);
    });
    ASSERT_TRUE(whole.unread.empty());
    ASSERT_EQ(itemOf(whole, kCookies).records.size(), 2U);
    ASSERT_EQ(itemOf(whole, kHistory).records.size(), 1U);
    ASSERT_EQ(itemOf(whole, kDownloads).records.size(), 1U);
    ASSERT_EQ(itemOf(whole, kSearches).records.size(), 1U);

    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const BrowserPrivacyReading reading = fixture.read([&](const BrowserDatabaseShellRun& run) {
            CommandResult result = BrowserDatabaseShell::run(run);
            EXPECT_EQ(result.status, 0) << result.error;
            each.change(run, result);
            return result;
        });
        std::map<std::string, BrowserReadProblem> unread;
        for (const auto& file : reading.unread) {
            EXPECT_FALSE(file.withoutLog) << file.path;
            EXPECT_TRUE(unread.emplace(file.path, file.problem).second) << "named twice: " << file.path;
        }
        EXPECT_EQ(unread, each.unread);
        EXPECT_NE(BrowserPrivacySources::readingState(true, reading.unread, reading.readAny),
                  BrowserPrivacyScanState::ready);
        // A database named is not read; one not named is read whole, with all its rows.
        const bool cookiesRead = !each.unread.contains(cookies);
        EXPECT_EQ(itemOf(reading, kCookies).records.size(), cookiesRead ? 2U : 0U);
        EXPECT_EQ(reading.readAny, cookiesRead || each.historyRowsKept);
        EXPECT_EQ(itemOf(reading, kHistory).records.size(), each.historyRowsKept ? 1U : 0U);
        if (!each.unread.contains(history)) {
            EXPECT_EQ(itemOf(reading, kDownloads).records.size(), 1U);
            EXPECT_EQ(itemOf(reading, kSearches).records.size(), 1U);
        }
        // The categories a failure concerns say so themselves.
        if (each.unread.contains(history)) {
            EXPECT_FALSE(itemOf(reading, kDownloads).unread.empty());
        }
    }
}

// A database whose pages are broken on disk, read by the real shell: it is named as not read,
// never shown as read with no cookies.
TEST(BrowserShellFailure, AMalformedDatabaseIsNamedNotRead) {
    using namespace BrowserPrivacyCategory;
    ChromeProfile fixture;
    std::string rows;
    for (int each = 0; each < 400; ++each) rows += testing::chromeCookieRow("host" + std::to_string(each) + ".example", "c");
    const std::string cookies = testing::createBrowserDatabase(fixture.profile + "/Network/Cookies.new",
                                                               "chrome-cookies.sql", rows);
    fs::rename(cookies, fixture.cookies);
    // Every page after the schema's overwritten with bytes no b-tree page starts with.
    const auto size = fs::file_size(fixture.cookies);
    ASSERT_GT(size, 3 * 4096U);
    {
        std::fstream file(fixture.cookies, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        file << std::string(size - 4096, '\x7f');
    }
    const BrowserPrivacyReading reading = fixture.read([](const BrowserDatabaseShellRun& run) {
        return BrowserDatabaseShell::run(run);
    });
    ASSERT_EQ(reading.unread.size(), 1U);
    EXPECT_EQ(reading.unread[0].path, fixture.cookies);
    EXPECT_EQ(reading.unread[0].problem, BrowserReadProblem::failed);
    EXPECT_TRUE(itemOf(reading, kCookies).records.empty());
    EXPECT_EQ(itemOf(reading, kHistory).records.size(), 1U);
    EXPECT_EQ(BrowserPrivacySources::readingState(true, reading.unread, reading.readAny),
              BrowserPrivacyScanState::partlyRead);
}


// Files beside the databases that are there but cannot be read are named too, never taken for
// "none": Chrome's session folder, Firefox's login store.
TEST(BrowserShellFailure, AFileThereButNotReadIsNamed) {
    using namespace BrowserPrivacyCategory;
    PrivacyMacHome mac;
    struct Case {
        const char* name;
        std::function<BrowserPrivacyReading()> read;
        std::string path;
        const char* category;
        BrowserReadProblem problem;
    };
    const std::string chromeProfile = mac.chrome + "/Default";
    const std::string geckoProfile = mac.firefox + "/a.default";
    testing::createBrowserDatabase(chromeProfile + "/History", "chrome-history.sql",
                                   testing::chromeVisitRows("https://a.example/", 1));
    testing::createBrowserDatabase(geckoProfile + "/cookies.sqlite", "firefox-cookies.sql",
                                   testing::firefoxCookieRow("a.example", "1"));
    // A session folder that is no folder, and a login store that is a FIFO: the reader opens neither.
    mac.write(chromeProfile + "/Sessions", "not a folder");
    ASSERT_EQ(::mkfifo((geckoProfile + "/logins.json").c_str(), 0600), 0);
    const Case cases[] = {
        {"Chrome's sessions",
         [&] {
             return ChromiumPrivacyReader::chromiumPrivacyItems(mac.environment(), BrowserPrivacyBrowser::chrome,
                                                                {chromeProfile}, mac.chrome);
         },
         chromeProfile + "/Sessions", kSessions, BrowserReadProblem::refused},  // a file where a folder belongs
        {"Firefox's logins",
         [&] {
             return GeckoPrivacyReader::geckoPrivacyItems(mac.environment(), BrowserPrivacyBrowser::firefox,
                                                          {geckoProfile}, mac.firefox);
         },
         geckoProfile + "/logins.json", kPasswords, BrowserReadProblem::refused},  // no regular file
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const BrowserPrivacyReading reading = each.read();
        ASSERT_EQ(reading.unread.size(), 1U);
        EXPECT_EQ(reading.unread[0].path, each.path);
        EXPECT_EQ(reading.unread[0].problem, each.problem);
        EXPECT_EQ(itemOf(reading, each.category).unread, reading.unread);
        EXPECT_EQ(BrowserPrivacySources::readingState(true, reading.unread, reading.readAny),
                  BrowserPrivacyScanState::partlyRead);
    }
}

// A database its reading found but that cannot be reached when the totals are made (a folder on
// its way no longer searchable) keeps its name among the unread; with no name to keep, nothing.
TEST(BrowserShellFailure, AnUnreachableFileKeepsItsUnreadName) {
    PrivacyMacHome mac;
    const std::string gone = mac.firefox + "/a.default/cookies.sqlite";
    const BrowserUnreadFile unread{gone, BrowserReadProblem::denied, false, 0, 0};
    BrowserPrivacyTotals totals;
    BrowserPrivacyQueries::addBrowserTotal(mac.environment(), "Cookie", gone, false, {}, totals, unread);
    BrowserPrivacyQueries::addBrowserTotal(mac.environment(), "Cronologia browser", gone, false, {}, totals);
    ASSERT_EQ(totals.size(), 1U);
    EXPECT_EQ(totals["Cookie"].unread, std::vector<BrowserUnreadFile>{unread});
    EXPECT_EQ(totals["Cookie"].count, 0);
    EXPECT_EQ(totals["Cookie"].size, 0);
}

}  // namespace browserShellFailureTests
}  // namespace
}  // namespace corvane
