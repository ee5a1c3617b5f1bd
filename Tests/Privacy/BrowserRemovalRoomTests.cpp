// A browser removal and the room and time its database needs. On a disk without room nothing
// is applied, and the failure says so as data (nothing removed, no room, the room there was and
// the most the change needs), whether the removal is refused before it starts or SQLite runs out
// of room while it records the change (the profile then lies on a small file system of its own,
// tmpfs, so that test skips where one cannot be mounted). Without room to rebuild the file once
// its rows went, the rows still go, the file is not rebuilt, and the outcome says so with the
// room it needs. The shell's time limit grows with the database and its log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/FixtureFiles.h"

namespace corvane {
namespace {
namespace browserRemovalRoomTests {

namespace fs = std::filesystem;
using D = BrowserPrivacyDeletion;

// A tmpfs of `bytes` at `folder` while it lives; mounted() false where this user cannot mount.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, std::int64_t bytes) : folder_(folder) {
        fs::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::int64_t free() const {
        struct statvfs space {};
        if (::statvfs(folder_.c_str(), &space) != 0) return -1;
        return static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
    }
    // Takes all but `left` bytes of what is free, in a file of its own.
    bool fillLeaving(std::int64_t left) const {
        const std::int64_t take = free() - left;
        if (take <= 0) return take == 0;
        const int fd = ::open((folder_ + "/filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool filled = ::posix_fallocate(fd, 0, take) == 0;
        ::close(fd);
        return filled;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(BrowserRemovalRoom, NothingIsAppliedAndTheFailureSaysWhyAndHowMuch) {
    L10n::setPreferredLanguagesOverride({"it"});
    struct Case {
        const char* name;
        std::int64_t left;  // free bytes left on the profile's disk
    };
    // No room at all: refused before the shell starts. Some room, far less than the change:
    // SQLite itself runs out of it while recording the change.
    const Case cases[] = {{"nothing free", 0}, {"a little free", D::kMinimumRoom + (std::int64_t{256} << 10)}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        testing::PrivacyMacHome mac;
        const std::string profile = mac.firefox + "/p";
        SmallDisk disk(profile, std::int64_t{12} << 20);
        if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
        std::string rows = "BEGIN;\n";
        for (int row = 0; row < 6000; ++row) {
            rows += testing::firefoxCookieRow("host" + std::to_string(row % 40) + ".example",
                                              "cookie-" + std::to_string(row) + std::string(400, 'v'));
        }
        rows += "COMMIT;\n";
        const std::string cookies = testing::createBrowserDatabase(profile + "/cookies.sqlite", "firefox-cookies.sql", rows);
        auto environment = mac.environment();
        environment.databaseFreeSpace = {};  // the profile's own small disk: its room is what is tested
        const auto items = GeckoPrivacyReader::geckoPrivacyItems(environment, BrowserPrivacyBrowser::firefox, {profile},
                                                                 mac.firefox).items;
        std::vector<BrowserPrivacyRecord> chosen;
        for (const auto& item : items) {
            if (item.category == "Cookie") chosen = item.records;
        }
        ASSERT_FALSE(chosen.empty());
        const std::string before = testing::readFile(cookies);
        // The change rewrites every page: it needs about the database's size once more.
        ASSERT_GT(static_cast<std::int64_t>(before.size()), 2 * each.left);
        ASSERT_TRUE(disk.fillLeaving(each.left));

        try {
            (void)D::removeBrowserPrivacyRecords(environment, chosen);
            ADD_FAILURE() << "removed without room";
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_EQ(error.domain(), D::kErrorDomain);
            EXPECT_EQ(error.code(), D::kNoRoom) << error.description();
            EXPECT_EQ(error.removedBefore(), 0);
            ASSERT_TRUE(error.room().has_value());
            EXPECT_LE(error.room()->free, each.left);
            EXPECT_GE(error.room()->needed, static_cast<std::int64_t>(before.size()));
            EXPECT_NE(error.description().find("non è stato modificato"), std::string::npos) << error.description();
        }
        // Nothing of it holds: the rows are all there, as SQLite's next opener finds them.
        fs::remove(profile + "/filler");
        EXPECT_EQ(testing::querySQL(cookies, "SELECT count(*) FROM moz_cookies;"), "6000\n");
        EXPECT_TRUE(testing::databaseIntact(cookies));
    }
    L10n::clearPreferredLanguagesOverride();
}

// The codes SQLite's shell names beside the failed line of a script.
TEST(BrowserRemovalRoom, ReadsTheResultCodesTheShellNames) {
    struct Case {
        const char* errors;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"Runtime error near line 6: database or disk is full (13)\n", {13}},
        {"Runtime error near line 6: database or disk is full (13)\r\nError: in prepare, disk I/O error (10)\n", {13}},
        {"Parse error near line 3: no such table: t\n", {}},
        {"Runtime error near line 9: CHECK constraint failed: x (13) (19)\n", {19}},
        {"Error: stepping, database or disk is full (13)\n", {}},  // names no line of the script
        {"", {}},
    };
    for (const Case& each : cases) EXPECT_EQ(D::sqliteResultCodes(each.errors), each.codes) << each.errors;
}

// A record as a reader gives it: anchored at its file as that file is now.
BrowserPrivacyRecord record(BrowserPrivacyBrowser browser, BrowserPrivacyRecordKind kind, const std::string& path,
                            const std::string& key) {
    return BrowserPrivacyRecord{browser, kind, "", key, "", 1, path, key, RemovalAnchors::make(MacRoot::current(), path)};
}

// `count` Firefox cookies of `host`, each with a value of `valueBytes`.
std::string cookieRows(const std::string& host, int count, std::size_t valueBytes) {
    std::string rows = "BEGIN;\n";
    for (int row = 0; row < count; ++row) {
        rows += testing::firefoxCookieRow(host, "c" + std::to_string(row) + "-" + std::string(valueBytes, 'v'));
    }
    return rows + "COMMIT;\n";
}

std::int64_t sizeOr0(const std::string& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// The shell that runs the removal, recording its time limit and every script it was given.
struct WatchedShell {
    double timeLimit = 0;
    std::shared_ptr<std::string> scripts = std::make_shared<std::string>();

    BrowserDatabaseShellFunction function() {
        return [this](const BrowserDatabaseShellRun& run) {
            timeLimit = run.timeoutSeconds;
            BrowserDatabaseShellRun watched = run;
            watched.opened = [sent = scripts, checked = run.opened](pid_t shell, std::string_view printed,
                                                                    std::string_view errors) {
                std::string next = checked(shell, printed, errors);
                *sent += next;
                return next;
            };
            return BrowserDatabaseShell::run(watched);
        };
    }
};

// The time the shell is given grows with the database and its log: a large history is not cut
// midway through its rebuild on a busy machine, whatever number of rows was chosen.
TEST(BrowserRemovalRoom, TheShellsTimeLimitGrowsWithTheDatabaseAndItsLog) {
    struct Case {
        const char* name;
        int rows;                // cookies of a.example in the database...
        int loggedRows;          // ...and of logged.example only in its log
        std::int64_t atLeast;    // bytes of the database and its log together
    };
    const Case cases[] = {
        {"a small database", 4, 0, 0},
        {"a large database", 6000, 0, std::int64_t{5} << 20},
        {"a small database with a large log", 4, 6000, std::int64_t{5} << 20},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        testing::PrivacyMacHome mac;
        const std::string cookies = testing::createBrowserDatabase(
            mac.firefox + "/p/cookies.sqlite", "firefox-cookies.sql",
            "PRAGMA journal_mode=WAL;\n" + cookieRows("a.example", each.rows, 1000));
        if (each.loggedRows > 0) {
            // A log left by a browser that ended without a checkpoint: copied while it was held.
            const std::string snapshot = mac.folder / "with-log";
            fs::create_directories(snapshot);
            testing::executeSQL(cookies, "PRAGMA wal_autocheckpoint=0;\n" + cookieRows("logged.example", each.loggedRows, 1000) +
                                             ".shell cp '" + cookies + "' '" + cookies + "-wal' '" + snapshot + "/'\n");
            fs::copy_file(snapshot + "/cookies.sqlite", cookies, fs::copy_options::overwrite_existing);
            fs::copy_file(snapshot + "/cookies.sqlite-wal", cookies + "-wal", fs::copy_options::overwrite_existing);
        }
        const std::int64_t bytes = sizeOr0(cookies) + sizeOr0(cookies + "-wal");
        ASSERT_GE(bytes, each.atLeast);
        auto environment = mac.environment();
        WatchedShell shell;
        environment.databaseShell = shell.function();

        EXPECT_EQ(D::removeBrowserPrivacyRecords(
                      environment, {record(BrowserPrivacyBrowser::firefox, BrowserPrivacyRecordKind::cookieHost, cookies,
                                           "a.example")}),
                  each.rows);
        // One chunk of statements, and the file and its log at the slowest rate a loaded disk writes.
        EXPECT_NEAR(shell.timeLimit, 2 * D::kStatementTimeLimit + static_cast<double>(bytes) / D::kRebuildBytesPerSecond,
                    0.01);
        EXPECT_EQ(testing::querySQL(cookies, "SELECT count(*) FROM moz_cookies WHERE host='a.example';"), "0\n");
        EXPECT_EQ(testing::querySQL(cookies, "SELECT count(*) FROM moz_cookies;"), std::to_string(each.loggedRows) + "\n");
        EXPECT_TRUE(testing::databaseIntact(cookies));
    }
    // A file of a few hundred megabytes gets minutes, not the statements' fixed half minute.
    EXPECT_GE(D::shellTimeLimit(1, std::int64_t{228} << 20), 2 * D::kStatementTimeLimit + 200);
}

// Before the rebuild, the free room of the database's disk is read. Without about the file's size
// once more (and a margin), no rebuild is started: the rows are still removed and the log still
// cut, and the outcome says the file was not rebuilt, with the room it needs. With room, the
// file is rebuilt as before.
TEST(BrowserRemovalRoom, RebuildsTheFileOnlyWhereItsDiskHasRoomForIt) {
    L10n::setPreferredLanguagesOverride({"it"});
    using Browser = BrowserPrivacyBrowser;
    using Kind = BrowserPrivacyRecordKind;
    struct Case {
        const char* name;
        Browser browser;
        bool room;
    };
    const Case cases[] = {
        {"Chrome's history, with a rollback journal, without room", Browser::chrome, false},
        {"Firefox's cookies, with a write-ahead log, without room", Browser::firefox, false},
        {"Chrome's history, with a rollback journal, with room", Browser::chrome, true},
        {"Firefox's cookies, with a write-ahead log, with room", Browser::firefox, true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        testing::PrivacyMacHome mac;
        std::string database;
        BrowserPrivacyRecord chosen;
        if (each.browser == Browser::chrome) {
            database = testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                                      testing::chromeVisitRows("https://a.example/", 3) +
                                                          testing::chromeVisitRows("https://b.example/", 1));
            chosen = record(each.browser, Kind::historyHost, database, "https://a.example/");
        } else {
            database = testing::createBrowserDatabase(mac.firefox + "/p/cookies.sqlite", "firefox-cookies.sql",
                                                      "PRAGMA journal_mode=WAL;\n" + cookieRows("a.example", 3, 100) +
                                                          cookieRows("b.example", 1, 100));
            chosen = record(each.browser, Kind::cookieHost, database, "a.example");
        }
        const std::int64_t bytes = sizeOr0(database) + sizeOr0(database + "-wal");
        // Enough for the change itself, not for the rebuild; or plenty.
        const std::int64_t free = each.room ? std::int64_t{1} << 40 : bytes + (std::int64_t{256} << 10);
        if (!each.room) {
            ASSERT_LT(free, D::rebuildRoom(bytes));
        }
        auto environment = mac.environment();
        environment.databaseFreeSpace = [free](int) { return std::optional<std::int64_t>(free); };
        WatchedShell shell;
        environment.databaseShell = shell.function();

        try {
            EXPECT_EQ(D::removeBrowserPrivacyRecords(environment, {chosen}), 3);
            EXPECT_TRUE(each.room) << "no room to rebuild, and nothing said";
        } catch (const BrowserPrivacyRemovalError& error) {
            EXPECT_FALSE(each.room) << error.description();
            EXPECT_EQ(error.domain(), D::kErrorDomain);
            EXPECT_EQ(error.code(), D::kNotRebuilt) << error.description();
            EXPECT_EQ(error.removedBefore(), 3);
            ASSERT_TRUE(error.room().has_value());
            EXPECT_EQ(error.room()->free, free);
            EXPECT_GE(error.room()->needed, D::rebuildRoom(bytes));
            EXPECT_GT(error.room()->needed, free);
            EXPECT_NE(error.description().find("i dati scelti sono stati rimossi, ma il file non è stato ripulito e può "
                                               "conservarne tracce: il disco che lo contiene non ha spazio per "
                                               "ricostruirlo"),
                      std::string::npos)
                << error.description();
            EXPECT_NE(error.description().find("ne servono " + ByteText::format(error.room()->needed)), std::string::npos)
                << error.description();
        }
        EXPECT_EQ(shell.scripts->find("VACUUM;") != std::string::npos, each.room) << *shell.scripts;
        EXPECT_NE(shell.scripts->find("COMMIT;"), std::string::npos);
        // The rows went either way, and the log was cut to nothing.
        const std::string kept = each.browser == Browser::chrome ? "SELECT count(*) FROM visits;"
                                                                 : "SELECT count(*) FROM moz_cookies;";
        EXPECT_EQ(sizeOr0(database + "-wal"), 0);
        EXPECT_EQ(testing::querySQL(database, kept), "1\n");
        EXPECT_TRUE(testing::databaseIntact(database));
    }
    L10n::clearPreferredLanguagesOverride();
}

// The room a rebuild needs: the file once more while its copy is made in memory; above what
// memory is given, the temporary copy on the same disk too. Never less than the minimum room.
TEST(BrowserRemovalRoom, TheRebuildsRoomCountsATemporaryCopyOnlyAboveWhatMemoryHolds) {
    constexpr std::int64_t MiB = std::int64_t{1} << 20;
    struct Case {
        std::int64_t bytes;
        std::int64_t room;
    };
    const Case cases[] = {
        {0, D::kMinimumRoom},
        {4 * MiB, 4 * MiB + D::kMinimumRoom},
        {228 * MiB, 228 * MiB + 228 * MiB / 8},
        {D::kMemoryRebuildLimit, D::kMemoryRebuildLimit + D::kMemoryRebuildLimit / 8},
        {2048 * MiB, 2 * 2048 * MiB + 256 * MiB},
        {INT64_MAX, INT64_MAX},
    };
    for (const Case& each : cases) EXPECT_EQ(D::rebuildRoom(each.bytes), each.room) << each.bytes;
}

}  // namespace browserRemovalRoomTests
}  // namespace
}  // namespace corvane
