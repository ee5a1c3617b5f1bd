// The crash matrix of the deletion: the removing process killed before a database's shell
// starts, or while its transaction is open (its statements run under a tiny page cache), on
// databases with a rollback journal and with a write-ahead log. Each database keeps all of its
// chosen rows or none of them (a database changed before the kill stays changed), and passes
// the integrity check.
#include <gtest/gtest.h>

#include <csignal>

#include "Corvane/Platform/RemovalAnchors.h"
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

constexpr int kHosts = 600;  // chunks of 250, 250 and 100, in one transaction per database

// sqlite3 as usual until run number $KILL_AT (one run per database); that run kills the
// removing process, either before the shell starts ("between") or once its statements have run
// ("inside": a tiny page cache, which would spill the deletion into the file if the deletion let
// it, and the COMMIT replaced by a query that never ends; the shell is killed, then the removing
// process). The
// shell is exec'd, so the process the deletion checks is sqlite3 itself.
constexpr const char* kCrashingShell = R"SH(
folder=$(dirname "$0")
n=$(cat "$folder/runs" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" > "$folder/runs"
[ "$n" -lt "$KILL_AT" ] && exec /usr/bin/sqlite3 "$@"
if [ "$PHASE" = between ]; then kill -9 "$PPID"; exit 1; fi
marker="$folder/inside.$n"
shell=$$
remover=$PPID
(
    tries=0
    while [ ! -e "$marker" ] && [ "$tries" -lt 3000 ]; do sleep 0.01; tries=$((tries + 1)); done
    kill -9 "$shell"
    # Gone, and its locks with it (a zombie holds none), before the removing process dies.
    while [ -e "/proc/$shell" ] && [ "$(cut -d' ' -f3 "/proc/$shell/stat" 2>/dev/null)" != Z ]; do sleep 0.01; done
    kill -9 "$remover"
) &
exec 3<&0
mkfifo "$folder/input.$n"
{ printf 'PRAGMA cache_size=2;\n'; sed -u "s|^COMMIT;\$|SELECT writefile('$marker','x'); WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c;|" <&3; } > "$folder/input.$n" &
exec /usr/bin/sqlite3 "$@" < "$folder/input.$n" 3<&-
)SH";

struct CrashCase {
    int killAt;          // the sqlite3 run that dies: 1 for the first database, 2 for the second
    const char* phase;   // "between" or "inside"
    bool writeAheadLog;  // the databases' journal mode
};

class BrowserPrivacyCrash : public ::testing::TestWithParam<CrashCase> {};

TEST_P(BrowserPrivacyCrash, KeepsAllOrNoneOfADatabasesRows) {
    const CrashCase crash = GetParam();
    PrivacyMacHome mac;
    std::vector<BrowserPrivacyRecord> records;
    const std::vector<std::string> databases = {mac.firefox + "/a.default/cookies.sqlite",
                                                mac.firefox + "/b.default/cookies.sqlite"};
    for (const auto& cookies : databases) {
        std::string rows = crash.writeAheadLog ? "PRAGMA journal_mode=WAL;\n" : "";
        for (int i = 0; i < kHosts; ++i) {
            const std::string host = "host" + std::to_string(i) + ".example";
            rows += testing::firefoxCookieRow(host, "id") + testing::firefoxCookieRow(host, "session");
        }
        testing::createBrowserDatabase(cookies, "firefox-cookies.sql", rows);
        const auto anchor = RemovalAnchors::make(MacRoot::current(), cookies);
        for (int i = 0; i < kHosts; ++i) {
            const std::string host = "host" + std::to_string(i) + ".example";
            records.push_back(BrowserPrivacyRecord{BrowserPrivacyBrowser::firefox, BrowserPrivacyRecordKind::cookieHost,
                                                   "Cookie", host, "Profilo", 2, cookies, host, anchor});
        }
    }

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

    for (std::size_t index = 0; index < databases.size(); ++index) {
        const bool changed = static_cast<int>(index) + 1 < crash.killAt;
        EXPECT_EQ(testing::querySQL(databases[index], "SELECT count(*) FROM moz_cookies;"),
                  std::to_string(changed ? 0 : 2 * kHosts) + "\n")
            << "database " << index + 1;
        EXPECT_TRUE(testing::databaseIntact(databases[index]));
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, BrowserPrivacyCrash,
                         ::testing::Values(CrashCase{1, "between", false}, CrashCase{1, "inside", false},
                                           CrashCase{2, "between", false}, CrashCase{2, "inside", false},
                                           CrashCase{1, "inside", true}, CrashCase{2, "inside", true},
                                           CrashCase{2, "between", true}),
                         [](const auto& info) {
                             return std::string(info.param.phase) + "Run" + std::to_string(info.param.killAt) +
                                    (info.param.writeAheadLog ? "WAL" : "Journal");
                         });

}  // namespace browserPrivacyCrashTests
}  // namespace
}  // namespace corvane
