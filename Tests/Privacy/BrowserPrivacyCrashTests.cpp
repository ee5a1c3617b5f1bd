// The crash matrix of the deletion: the removing process killed between two chunks, or while a
// chunk's transaction is open (its changes spilled into the database file), on a database with
// a rollback journal and on one with a write-ahead log. Each keeps whole committed chunks only,
// and passes the integrity check.
#include <gtest/gtest.h>

#include <csignal>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/FakeTool.h"
#include "Support/ForkedRun.h"

namespace corvane {
namespace {
namespace browserPrivacyCrashTests {

using testing::PrivacyMacHome;

constexpr int kHosts = 600;  // chunks of 250, 250 and 100

// sqlite3 as usual until run number $KILL_AT; that run kills the removing process, either at
// once ("between") or once its transaction has changed the file ("inside": a tiny page cache
// spills the deletion into the database before the shell reports it, then runs forever).
constexpr const char* kCrashingShell = R"SH(
folder=$(dirname "$0")
n=$(cat "$folder/runs" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" > "$folder/runs"
[ "$n" -lt "$KILL_AT" ] && exec /usr/bin/sqlite3 "$@"
if [ "$PHASE" = between ]; then kill -9 "$PPID"; exit 1; fi
marker="$folder/inside.$n"
sql=$(printf '%s' "$5" | sed "s| COMMIT;\$| SELECT writefile('$marker','x'); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c;|")
/usr/bin/sqlite3 "$1" "$2" "$3" "$4" "PRAGMA cache_size=2; $sql" >/dev/null &
shell=$!
tries=0
while [ ! -e "$marker" ] && [ "$tries" -lt 3000 ]; do sleep 0.01; tries=$((tries + 1)); done
kill -9 "$shell"
wait "$shell"  # gone, and its locks with it, before the removing process dies
kill -9 "$PPID"
exit 1
)SH";

struct CrashCase {
    int killAt;          // the sqlite3 run that dies
    const char* phase;   // "between" or "inside"
    bool writeAheadLog;  // the database's journal mode
};

class BrowserPrivacyCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(BrowserPrivacyCrash, KeepsWholeCommittedChunksOnly) {
    const CrashCase crash = GetParam();
    PrivacyMacHome mac;
    std::string rows = crash.writeAheadLog ? "PRAGMA journal_mode=WAL;\n" : "";
    std::vector<BrowserPrivacyRecord> records;
    const std::string cookies = mac.firefox + "/a.default/cookies.sqlite";
    for (int i = 0; i < kHosts; ++i) {
        const std::string host = "host" + std::to_string(i) + ".example";
        rows += testing::firefoxCookieRow(host, "id") + testing::firefoxCookieRow(host, "session");
        records.push_back(BrowserPrivacyRecord{BrowserPrivacyBrowser::firefox, BrowserPrivacyRecordKind::cookieHost,
                                               "Cookie", host, "Profilo a.default", 2, cookies, host});
    }
    testing::createBrowserDatabase(cookies, "firefox-cookies.sql", rows);

    const std::string shell = testing::writeShellScript(mac.folder / "sqlite3", kCrashingShell);
    ScopedToolOverrides tools({{"/usr/bin/sqlite3", shell}});
    ::setenv("KILL_AT", std::to_string(crash.killAt).c_str(), 1);
    ::setenv("PHASE", crash.phase, 1);
    const auto environment = mac.environment();
    const testing::ForkedResult run = testing::runForked([&](int) {
        (void)BrowserPrivacyDeletion::removeBrowserPrivacyRecords(environment, records);
    });
    ::unsetenv("KILL_AT");
    ::unsetenv("PHASE");
    ASSERT_FALSE(run.exited) << run.output;
    ASSERT_EQ(run.signal, SIGKILL);

    const int committedChunks = crash.killAt - 1;
    const int remaining = 2 * (kHosts - 250 * committedChunks);
    EXPECT_EQ(testing::querySQL(cookies, "SELECT count(*) FROM moz_cookies;"), std::to_string(remaining) + "\n");
    // The chunks that committed are the first ones, whole.
    EXPECT_EQ(testing::querySQL(cookies, "SELECT count(*) FROM moz_cookies WHERE CAST(substr(host,5) AS INTEGER) < " +
                                             std::to_string(250 * committedChunks) + ";"),
              "0\n");
    EXPECT_TRUE(testing::databaseIntact(cookies));
}

INSTANTIATE_TEST_SUITE_P(Matrix, BrowserPrivacyCrash,
                         ::testing::Values(CrashCase{1, "between", false}, CrashCase{1, "inside", false},
                                           CrashCase{2, "between", false}, CrashCase{3, "inside", false},
                                           CrashCase{2, "inside", true}, CrashCase{3, "between", true}),
                         [](const auto& info) {
                             return std::string(info.param.phase) + "Run" + std::to_string(info.param.killAt) +
                                    (info.param.writeAheadLog ? "WAL" : "Journal");
                         });

}  // namespace browserPrivacyCrashTests
}  // namespace
}  // namespace corvane
