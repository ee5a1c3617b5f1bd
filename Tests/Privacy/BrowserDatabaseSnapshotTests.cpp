// The copies a reading makes of a database and its log (BrowserDatabaseSnapshot): of a write-ahead
// log only what SQLite itself replays, whatever lies after it (a torn or changed frame, a frame of
// another log, a hole), so the rows listed are the ones sqlite3 reads in a plain copy of the same
// files; and copies bounded, a log over the bound left out and a database over it not read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace browserDatabaseSnapshotTests {

using testing::PrivacyMacHome;
namespace fs = std::filesystem;

constexpr const char* kHosts = "SELECT hex(host), count(*) FROM moz_cookies GROUP BY host ORDER BY host;";

// A Firefox cookie database in write-ahead mode holding "a.example", and two transactions a
// killed program left only in its log: "first.example", then "second.example".
std::string cookiesWithTwoCommitsInTheLog(PrivacyMacHome& mac, const std::string& profile) {
    using namespace testing;
    const std::string cookies = createBrowserDatabase(mac.firefox + "/" + profile + "/cookies.sqlite", "firefox-cookies.sql",
                                                      "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("a.example", "1"));
    writtenByAKilledProgram(cookies, firefoxCookieRow("first.example", "2") + firefoxCookieRow("second.example", "3"), true,
                            mac.folder / ("scratch-" + profile));
    return cookies;
}

// The hosts sqlite3 reads in a plain copy of `database` and its log, "host|count" lines.
std::string readByPlainCopy(const std::string& database, const fs::path& scratch) {
    fs::create_directories(scratch);
    fs::copy_file(database, scratch / "copy.sqlite", fs::copy_options::overwrite_existing);
    if (fs::exists(database + "-wal")) {
        fs::copy_file(database + "-wal", scratch / "copy.sqlite-wal", fs::copy_options::overwrite_existing);
    }
    return testing::querySQL(scratch / "copy.sqlite", "SELECT host, count(*) FROM moz_cookies GROUP BY host ORDER BY host;");
}

TEST(BrowserDatabaseSnapshot, ReadsTheLogAsSQLiteReplaysIt) {
    using namespace testing;
    using Damage = std::function<void(const std::string& log, const std::string& otherLog)>;
    const auto flipByte = [](const std::string& log, std::uintmax_t offset) {
        std::string bytes = readFile(log);
        bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
        writeFileChecked(log, bytes);
    };
    struct Case {
        const char* name;
        Damage damage;
        std::string hosts;  // what sqlite3 reads too
    };
    const Case cases[] = {
        {"as the program left it", [](const std::string&, const std::string&) {}, "a.example first.example second.example"},
        {"the last frame's page changed",
         [&](const std::string& log, const std::string&) { flipByte(log, fs::file_size(log) - 1); },
         "a.example first.example"},
        {"torn inside its last frame",
         [](const std::string& log, const std::string&) { fs::resize_file(log, fs::file_size(log) - 100); },
         "a.example first.example"},
        {"its header's checksum wrong", [&](const std::string& log, const std::string&) { flipByte(log, 24); },
         "a.example"},
        {"a frame of another log after it",
         [](const std::string& log, const std::string& otherLog) {
             const std::string other = readFile(otherLog);
             writeFileChecked(log, readFile(log) + other.substr(32, other.size() - 32));
         },
         "a.example first.example second.example"},
        {"a hole of a megabyte after it",
         [](const std::string& log, const std::string&) { fs::resize_file(log, fs::file_size(log) + (1U << 20)); },
         "a.example first.example second.example"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PrivacyMacHome mac;
        const std::string cookies = cookiesWithTwoCommitsInTheLog(mac, "a.default");
        const std::string other = cookiesWithTwoCommitsInTheLog(mac, "b.default");
        each.damage(cookies + "-wal", other + "-wal");
        const std::string plain = readByPlainCopy(cookies, mac.folder / "plain");

        std::uintmax_t copied = 0;
        BrowserPrivacyEnvironment environment = mac.environment();
        environment.databaseShell = [&](const BrowserDatabaseShellRun& run) {
            struct stat st {};
            if (::fstatat(run.folder, "database-1-wal", &st, AT_SYMLINK_NOFOLLOW) == 0) copied = st.st_size;
            return BrowserDatabaseShell::run(run);
        };
        std::string listed;
        std::string hosts;
        for (const auto& row : BrowserPrivacyQueries::queryGroupedRows(environment, cookies, kHosts)) {
            listed += row.text + "|" + std::to_string(row.count) + "\n";
            hosts += (hosts.empty() ? "" : " ") + row.text;
        }
        EXPECT_EQ(listed, plain) << "as sqlite3 reads a plain copy";
        EXPECT_EQ(hosts, each.hosts);
        const auto size = fs::file_size(cookies + "-wal");
        EXPECT_LE(copied, size);
        // Nothing after the last frame SQLite replays: never the hole, the torn frame or the
        // other log's frame.
        const fsx::FD log(::open((cookies + "-wal").c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(static_cast<std::int64_t>(copied),
                  BrowserDatabaseSnapshot::replayedLogBytes(log.get(), static_cast<std::int64_t>(size)));
        EXPECT_LT(copied, 1U << 20);
    }
}

// The copies of one reading are bounded: a log that would pass the bound is left out and the
// database read as its file holds it; a database that would pass it is not copied at all.
TEST(BrowserDatabaseSnapshot, ALogOverTheBoundIsLeftOutAndADatabaseOverItIsNotRead) {
    using namespace testing;
    struct Case {
        const char* name;
        std::int64_t room;  // beyond the database's own size; negative: less than it
        bool read;
        bool withoutLog;
        std::string hosts;
    };
    const Case cases[] = {
        {"room for the database and its log", 1 << 20, true, false, "a.example|1\nfirst.example|1\nsecond.example|1\n"},
        {"room for the database alone", 0, true, true, "a.example|1\n"},
        {"no room for the database", -1, false, false, ""},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        PrivacyMacHome mac;
        const std::string cookies = cookiesWithTwoCommitsInTheLog(mac, "a.default");
        auto folder = BrowserReadingFolder::make();
        ASSERT_TRUE(folder);
        BrowserCopyBudget budget(static_cast<std::int64_t>(fs::file_size(cookies)) + each.room, 0);
        const auto snapshot = BrowserDatabaseSnapshot::take(
            mac.environment().root, cookies, [&](std::uint32_t) { return &*folder; }, "database-1", true, budget);
        ASSERT_EQ(snapshot.has_value(), each.read);
        if (!snapshot) {
            EXPECT_FALSE(fs::exists(folder->path() + "/database-1")) << "no part of a copy is left";
            continue;
        }
        EXPECT_EQ(snapshot->withoutLog, each.withoutLog);
        EXPECT_EQ(fs::exists(folder->path() + "/database-1-wal"), !each.withoutLog);
        EXPECT_EQ(querySQL(folder->path() + "/database-1", "SELECT host, count(*) FROM moz_cookies GROUP BY host ORDER BY host;"),
                  each.hosts);
    }
}

}  // namespace browserDatabaseSnapshotTests
}  // namespace
}  // namespace corvane
