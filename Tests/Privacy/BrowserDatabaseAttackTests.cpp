// Attacks on the reading of databases Corvane did not make (BrowserQueryBatch), by the owner of
// the profile that holds them: what she puts in a database's schema, what she swaps between the
// reading's check and SQLite's opening, and a log that is large only on paper.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/PrivacyPermissions.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace browserDatabaseAttackTests {

using testing::PrivacyMacHome;
namespace fs = std::filesystem;

// SQLite's shell defines edit(text, editor), which runs `editor "<temporary file>"` through
// system(). It is not a direct-only function, and the shell trusts a database's schema by
// default, so a view of the profile's database may call it: reading the view runs the command
// with the reading's rights (root, for a root Corvane over another user's profile). The owner of
// a profile turns a table the reader queries into such a view. The reading must run nothing.
TEST(BrowserDatabaseAttack, AViewCallingTheShellsEditRunsNoCommand) {
    using namespace testing;
    // Root reading a profile of another user, and a user reading her own profile: the view runs
    // nothing in either, whoever the shell runs as.
    for (const bool anotherUsers : {true, false}) {
        SCOPED_TRACE(anotherUsers ? "another user's profile" : "the reader's own profile");
        PrivacyMacHome mac;
        const std::string ranByHistory = mac.folder / "ran-by-history";
        const std::string ranByPermissions = mac.folder / "ran-by-permissions";
        const auto editing = [](const std::string& column, const std::string& marker) {
            return "edit(" + column + ", 'id -u >\"" + marker + "\"; true')";
        };

        const std::string history = createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                                          chromeVisitRows("https://a.example/", 2));
        executeSQL(history, "ALTER TABLE urls RENAME TO urls_kept;\n"
                            "CREATE VIEW urls AS SELECT id, " + editing("url", ranByHistory) + " AS url FROM urls_kept;\n");
        const std::string tcc = createBrowserDatabase(PrivacyPermissions::databasePath(mac.home), "tcc.sql",
                                                      tccGrantRow("kTCCServiceCamera", "us.zoom.xos", 2));
        executeSQL(tcc, "ALTER TABLE access RENAME TO access_kept;\n"
                        "CREATE VIEW access AS SELECT " + editing("client", ranByPermissions) +
                            " AS client, service, auth_value, last_modified FROM access_kept;\n");

        // Every file of the home folder hers.
        if (anotherUsers && ::geteuid() == 0) {
            for (const auto& entry : fs::recursive_directory_iterator(mac.home)) {
                ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(::lchown(mac.home.c_str(), 65534, 65534), 0);
        }

        DiskScanner scanner;
        (void)scanner.browserPrivacySources();
        (void)scanner.appPermissionScan();

        EXPECT_FALSE(fs::exists(ranByHistory)) << "reading Chrome's History ran a command its schema named, as user "
                                               << (fs::exists(ranByHistory) ? readFile(ranByHistory) : "");
        EXPECT_FALSE(fs::exists(ranByPermissions)) << "reading TCC.db ran a command its schema named, as user "
                                                   << (fs::exists(ranByPermissions) ? readFile(ranByPermissions) : "");
    }
}

// A database read where it lies (no log beside it) is opened by SQLite by its path after the
// reading checked it inside the Mac root: the profile's owner swaps it for a link to a database
// outside the Mac root in between, and SQLite follows the link. Its rows must not be read.
TEST(BrowserDatabaseAttack, ADatabaseReadInPlaceSwappedForALinkReadsNothingOutsideTheMacRoot) {
    using namespace testing;
    PrivacyMacHome mac;
    const std::string history = createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                                      chromeVisitRows("https://a.example/", 1));
    // Outside the Mac root: another user's history, say.
    const std::string outside = createBrowserDatabase(mac.folder / "outside/History", "chrome-history.sql",
                                                      chromeVisitRows("https://secret-outside.example/", 7));
    ASSERT_FALSE(fs::exists(history + "-wal"));
    ASSERT_FALSE(fs::exists(history + "-journal"));

    BrowserPrivacyEnvironment environment = mac.environment();
    int shells = 0;
    // Between the check (BrowserQueryBatch::add) and the shell (run): the profile's owner swaps.
    environment.databaseShell = [&](const BrowserDatabaseShellRun& run) {
        ++shells;
        fs::rename(history, history + ".real");
        fs::create_symlink(outside, history);
        CommandResult result = BrowserDatabaseShell::run(run);
        fs::remove(history);
        fs::rename(history + ".real", history);
        return result;
    };
    const auto rows = BrowserPrivacyQueries::queryGroupedRows(environment, history, ChromiumPrivacyReader::kHistoryQuery);
    ASSERT_EQ(shells, 1);
    for (const auto& row : rows) {
        EXPECT_EQ(row.text.find("secret-outside.example"), std::string::npos)
            << "read a database outside the Mac root: " << row.text << " " << row.count;
    }
    EXPECT_EQ(rows, (std::vector<BrowserPrivacyQueries::GroupedRow>{{"https://a.example/", 1}}))
        << "the database that was checked";
}

// The script names a database by its path in a SQL literal, line ends and all; SQLite's shell
// reads the script by lines and drops a carriage return before a line feed. A profile folder
// whose name holds "\r\n" is read by the checked path, but the shell opens the path without the
// "\r": the owner has put there a link to a folder outside the Mac root (no race needed). Only
// the profile's own rows may be read.
TEST(BrowserDatabaseAttack, AProfileNamedWithACarriageReturnReadsNothingOutsideTheMacRoot) {
    using namespace testing;
    PrivacyMacHome mac;
    createBrowserDatabase(mac.firefox + "/evil\r\nX/cookies.sqlite", "firefox-cookies.sql",
                          firefoxCookieRow("a.example", "1"));
    const std::string outside = mac.folder / "outside";
    createBrowserDatabase(outside + "/cookies.sqlite", "firefox-cookies.sql",
                          firefoxCookieRow("secret-outside.example", "1"));
    fs::create_directory_symlink(outside, mac.firefox + "/evil\nX");

    DiskScanner scanner;
    const auto sources = scanner.browserPrivacySources();
    std::vector<std::string> cookies;
    for (const auto& source : sources) {
        if (source.browser != BrowserPrivacyBrowser::firefox) continue;
        for (const auto& item : source.items) {
            if (item.category != "Cookie") continue;
            for (const auto& record : item.records) cookies.push_back(record.title);
        }
    }
    for (const auto& title : cookies) {
        EXPECT_EQ(title.find("secret-outside.example"), std::string::npos) << "read a database outside the Mac root";
    }
    EXPECT_EQ(cookies, std::vector<std::string>{"a.example"}) << "the profile's own cookies";
}

// The same redirection to a device outside the Mac root: our file layer refuses what is not a
// file only once it has opened it, and opening a device may act (a watchdog armed, a tape
// rewound). Root must open no device for a reading. The device here is /dev/null's, made beside
// the Mac root, watched for opens.
TEST(BrowserDatabaseAttack, AProfileNamedWithACarriageReturnOpensNoDeviceOutsideTheMacRoot) {
    using namespace testing;
    PrivacyMacHome mac;
    createBrowserDatabase(mac.firefox + "/evil\r\nX/cookies.sqlite", "firefox-cookies.sql",
                          firefoxCookieRow("a.example", "1"));
    const std::string devices = mac.folder / "dev";
    fs::create_directories(devices);
    const std::string device = devices + "/cookies.sqlite";
    if (::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no device can be made here";
    fs::create_directory_symlink(devices, mac.firefox + "/evil\nX");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);

    DiskScanner scanner;
    (void)scanner.browserPrivacySources();

    char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LT(n, 0) << "the device outside the Mac root was opened " << n / static_cast<ssize_t>(sizeof(inotify_event))
                    << " time(s)";
}

// A database, or the log beside one, that is a link to a device of the Mac root (with the host
// as the Mac root, any device of the computer): the reading opens it (read-only, not blocking)
// before it looks at what it is, and opening a device may act. The device here is /dev/null's,
// made in the Mac root's /dev, watched for opens.
TEST(BrowserDatabaseAttack, ADatabaseOrLogLinkedToADeviceIsNotOpened) {
    using namespace testing;
    PrivacyMacHome mac;
    fs::create_directories(mac.root + "/dev");
    const std::string device = mac.root + "/dev/watchdog";
    if (::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no device can be made here";
    fs::create_directories(mac.chrome + "/Default");
    fs::create_symlink("/dev/watchdog", mac.chrome + "/Default/History");
    const std::string cookies = createBrowserDatabase(mac.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
                                                      firefoxCookieRow("a.example", "1"));
    fs::create_symlink("/dev/watchdog", cookies + "-wal");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);

    DiskScanner scanner;
    (void)scanner.browserPrivacySources();

    char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LT(n, 0) << "the device was opened " << n / static_cast<ssize_t>(sizeof(inotify_event)) << " time(s)";
}

// A log of a gigabyte that holds one frame and a hole: it takes no room in the profile, but the
// reading's copy writes the hole out in full into the command output folder (the system's
// temporary folder, as root). A log of terabytes fills the disk the same way. The reading's
// copies must not take much more room than the profile's files do.
TEST(BrowserDatabaseAttack, ASparseLogDoesNotFillTheTemporaryFolder) {
    using namespace testing;
    PrivacyMacHome mac;
    const std::string cookies = createBrowserDatabase(mac.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
                                                      "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("a.example", "1"));
    writtenByAKilledProgram(cookies, firefoxCookieRow("in-the-log.example", "2"), true, mac.folder / "scratch");
    constexpr std::uintmax_t kGigabyte = 1ULL << 30;
    fs::resize_file(cookies + "-wal", kGigabyte);  // a hole: no block of the disk
    struct stat log {};
    ASSERT_EQ(::stat((cookies + "-wal").c_str(), &log), 0);
    ASSERT_LT(static_cast<std::uintmax_t>(log.st_blocks) * 512, 1ULL << 20) << "the log takes no room";

    // What the reading's copies take on the disk as the shell starts.
    std::uintmax_t taken = 0;
    int shells = 0;
    BrowserPrivacyEnvironment environment = mac.environment();
    environment.databaseShell = [&](const BrowserDatabaseShellRun& run) {
        ++shells;
        for (const auto& folder : fs::directory_iterator(BrowserReadingFolder::parent())) {
            if (!folder.path().filename().string().starts_with("browser-reading-")) continue;
            for (const auto& file : fs::recursive_directory_iterator(folder.path())) {
                struct stat st {};
                if (::lstat(file.path().c_str(), &st) == 0) taken += static_cast<std::uintmax_t>(st.st_blocks) * 512;
            }
        }
        return BrowserDatabaseShell::run(run);
    };
    const auto rows = BrowserPrivacyQueries::queryGroupedRows(
        environment, cookies, "SELECT hex(host), count(*) FROM moz_cookies GROUP BY host ORDER BY host;");
    ASSERT_EQ(shells, 1);
    EXPECT_LT(taken, 64ULL << 20) << "the reading's copies took " << (taken >> 20) << " MiB of the disk";
    // The log's frame before the hole is still read.
    EXPECT_EQ(rows, (std::vector<BrowserPrivacyQueries::GroupedRow>{{"a.example", 1}, {"in-the-log.example", 1}}));
}

}  // namespace browserDatabaseAttackTests
}  // namespace
}  // namespace corvane
