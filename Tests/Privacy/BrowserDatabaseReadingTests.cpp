// Reading browser data and the privacy permission database, as the privacy hub and the overview
// analysis read them (the scanner's readings), changes no file anywhere, whatever the profile
// holds. Beside the databases a valid hot journal names a file elsewhere as its super-journal:
// SQLite opening such a database plainly plays the journal back and deletes that file. The file
// stays, every file of the home folder is byte for byte as it was, and the readers still list
// what is committed: the rows of a write-ahead log, and the database as it was before a
// transaction a crash cut short. Without our file layer the reading goes on and plays nothing
// back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"
#include "Corvane/Privacy/PrivacyPermissions.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DemoMac.h"

namespace corvane {
namespace {
namespace browserDatabaseReadingTests {

using testing::PrivacyMacHome;
namespace fs = std::filesystem;

// Every entry below `folder`: a file with its bytes, anything else with its kind.
std::map<std::string, std::string> entriesBelow(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        entries[name] = entry.is_regular_file() && !entry.is_symlink() ? testing::readFile(entry.path())
                                                                       : "kind " + std::to_string(static_cast<int>(entry.symlink_status().type()));
    }
    return entries;
}

const BrowserPrivacySource& sourceOf(const std::vector<BrowserPrivacySource>& sources, BrowserPrivacyBrowser browser) {
    for (const auto& source : sources) {
        if (source.browser == browser) return source;
    }
    throw std::runtime_error("no source");
}

// "title count" of a category's records, in order.
std::vector<std::string> listed(const BrowserPrivacySource& source, const std::string& category) {
    for (const auto& item : source.items) {
        if (item.category != category) continue;
        std::vector<std::string> rows;
        for (const auto& record : item.records) rows.push_back(record.title + " " + std::to_string(record.itemCount));
        return rows;
    }
    throw std::runtime_error("no category " + category);
}

// The scanner's readings of a home folder whose databases carry such journals, with our file
// layer or without it.
void expectCommittedRowsAndNoChange(bool layer) {
    using namespace testing;
    PrivacyMacHome mac;
    const std::string outside = mac.folder / "outside";  // beside the Mac root, not in it
    fs::create_directories(outside);
    std::vector<std::string> baits;
    const auto bait = [&](const std::string& path) {
        baits.push_back(mac.write(path, "precious " + path));
        return baits.back();
    };

    // Chrome: History and Cookies with a rollback journal; a cookie change a crash cut short.
    const std::string chrome = mac.chrome + "/Default";
    const std::string history = createBrowserDatabase(
        chrome + "/History", "chrome-history.sql",
        chromeVisitRows("https://a.example/", 2) + chromeVisitRows("https://b.example/x", 1));
    plantHotJournalNaming(history, bait(outside + "/root-only/Tesi-finale.docx"));
    std::string cookieRows;
    for (int i = 0; i < 300; ++i) cookieRows += chromeCookieRow("kept.example", "c" + std::to_string(i));
    const std::string cookies = createBrowserDatabase(chrome + "/Cookies", "chrome-cookies.sql", cookieRows);
    writtenByAKilledProgram(cookies, "DELETE FROM cookies;\n" + chromeCookieRow("uncommitted.example", "x"), false,
                       mac.folder / "scratch-chrome");

    // Firefox: cookies with a write-ahead log holding a row the file does not; places with a
    // rollback journal. Beside each, a journal naming a file of the user's.
    const std::string firefox = mac.firefox + "/a.default";
    const std::string firefoxCookies = createBrowserDatabase(
        firefox + "/cookies.sqlite", "firefox-cookies.sql", "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("a.example", "1"));
    writtenByAKilledProgram(firefoxCookies, firefoxCookieRow("in-the-log.example", "2"), true, mac.folder / "scratch-firefox");
    plantHotJournalNaming(firefoxCookies, bait(mac.home + "/Documents/Foto.jpg"));
    const std::string places = createBrowserDatabase(
        firefox + "/places.sqlite", "firefox-places.sql",
        firefoxPlaceRows("https://www.example.com/", reversedHost("www.example.com"), {1, 1}));
    plantHotJournalNaming(places, bait(outside + "/places-super"));

    // The privacy permission database, with a journal naming a file elsewhere too.
    const std::string tcc = createBrowserDatabase(PrivacyPermissions::databasePath(mac.home), "tcc.sql",
                                                  tccGrantRow("kTCCServiceCamera", "us.zoom.xos", 2));
    plantHotJournalNaming(tcc, bait(outside + "/tcc-super"));

    const auto homeBefore = entriesBelow(mac.home);
    struct BuildLayer {
        ~BuildLayer() { BrowserDatabaseShell::setGuardFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools"); }
    } restored;
    if (!layer) BrowserDatabaseShell::setGuardFolder(mac.folder / "no-tools");
    DiskScanner scanner;
    const auto sources = scanner.browserPrivacySources();
    const auto permissions = scanner.appPermissionScan();

    for (const std::string& path : baits) {
        ASSERT_TRUE(fs::is_regular_file(path)) << "deleted: " << path;
        EXPECT_EQ(readFile(path), "precious " + path);
    }
    EXPECT_EQ(entriesBelow(mac.home), homeBefore) << "a file of the home folder changed";

    const auto& chromeSource = sourceOf(sources, BrowserPrivacyBrowser::chrome);
    const auto& firefoxSource = sourceOf(sources, BrowserPrivacyBrowser::firefox);
    EXPECT_EQ(listed(chromeSource, "Cronologia browser"), (std::vector<std::string>{"a.example 2", "b.example 1"}));
    EXPECT_EQ(listed(firefoxSource, "Cookie"), (std::vector<std::string>{"a.example 1", "in-the-log.example 1"}));
    EXPECT_EQ(listed(firefoxSource, "Cronologia browser"), std::vector<std::string>{"www.example.com 2"});
    EXPECT_TRUE(permissions.readable);
    ASSERT_EQ(permissions.items.size(), 1U);
    EXPECT_EQ(permissions.items[0].client, "us.zoom.xos");
    // The layer plays the cut-short change back in the copy: what was committed is read.
    // Without it the file is read as it lies.
    if (layer) {
        EXPECT_EQ(listed(chromeSource, "Cookie"), std::vector<std::string>{"kept.example 300"});
    }
}

TEST(BrowserDatabaseReading, ReadsWhatIsCommittedAndChangesNoFileAnywhere) { expectCommittedRowsAndNoChange(true); }

TEST(BrowserDatabaseReading, WithoutTheFileLayerReadsOnAndPlaysNothingBack) { expectCommittedRowsAndNoChange(false); }

// The layer's reading mode on its own: in the reading's folder a copy may be written (its journal
// played back there); a database elsewhere is not opened at all, read-only and immutable or not,
// so nothing is written or deleted beside it.
TEST(BrowserDatabaseReading, TheFileLayerWritesOnlyInTheReadingsFolder) {
    using namespace testing;
    const auto guard = BrowserDatabaseShell::guard();
    ASSERT_TRUE(guard) << "the build's file layer is missing";
    PrivacyMacHome mac;
    const std::string folder = mac.folder / "reading";
    fs::create_directories(folder);
    const std::string elsewhere = createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                                        chromeVisitRows("https://a.example/", 2));
    const std::string bait = mac.write(mac.folder / "bait", "precious");
    plantHotJournalNaming(elsewhere, bait);
    const std::string copy = folder + "/database-1";
    fs::copy_file(elsewhere, copy);
    fs::copy_file(elsewhere + "-journal", copy + "-journal");
    const auto before = entriesBelow(fs::path(elsewhere).parent_path());

    const std::string vfs = "&vfs=" + std::string(BrowserDatabaseShell::kGuardReadingVFS);
    const auto attach = [&](const std::string& path, const std::string& mode) {
        return "ATTACH '" + BrowserPrivacyQueries::sqliteFileURI(path, mode + vfs) + "' AS d;\n"
               "SELECT 'visits ' || count(*) FROM d.visits;\nDETACH d;\n";
    };
    const std::string script = writeFileChecked(mac.folder / "script.sql",
        ".cd " + BrowserDatabaseShell::dotArgument(folder) + "\n.load " + BrowserDatabaseShell::dotArgument(*guard) +
        " " + std::string(BrowserDatabaseShell::kGuardReadingEntry) + "\n" + attach(copy, "mode=rw") +
        attach(elsewhere, "immutable=1&mode=ro") + attach(elsewhere, "mode=rw"));
    const ProgramRun run = runProgram("/usr/bin/sqlite3", {"-init", "/dev/null", ":memory:", ".read " + script});
    EXPECT_EQ(run.output, "visits 2\n") << run.error;
    EXPECT_NE(run.error.find("corvane-guard: refused unexpected: History"), std::string::npos) << run.error;
    EXPECT_EQ(readFile(bait), "precious");
    EXPECT_EQ(entriesBelow(fs::path(elsewhere).parent_path()), before);
    EXPECT_FALSE(fs::exists(copy + "-journal")) << "the copy's journal is finished in the reading's folder";
}

// The layer's reading mode opens nothing but the files of its folder, and each only once it is
// seen to be a regular file: a name there that is a link to a database elsewhere is not followed
// to it, and a device there is never opened (opening one may act).
TEST(BrowserDatabaseReading, TheFileLayerOpensNothingButTheRegularFilesOfItsFolder) {
    using namespace testing;
    const auto guard = BrowserDatabaseShell::guard();
    ASSERT_TRUE(guard) << "the build's file layer is missing";
    PrivacyMacHome mac;
    const std::string folder = mac.folder / "reading";
    fs::create_directories(folder);
    const std::string elsewhere = createBrowserDatabase(mac.folder / "elsewhere/History", "chrome-history.sql",
                                                        chromeVisitRows("https://elsewhere.example/", 3));
    fs::copy_file(elsewhere, folder + "/database-1");
    fs::create_symlink(elsewhere, folder + "/database-2");
    const std::string device = folder + "/database-3";
    if (::mknod(device.c_str(), S_IFCHR | 0644, ::makedev(1, 3)) != 0) GTEST_SKIP() << "no device can be made here";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, device.c_str(), IN_OPEN), 0);

    std::string script = ".cd " + BrowserDatabaseShell::dotArgument(folder) + "\n.load " +
                         BrowserDatabaseShell::dotArgument(*guard) + " " +
                         std::string(BrowserDatabaseShell::kGuardReadingEntry) + "\n";
    for (const char* name : {"database-1", "database-2", "database-3"}) {
        script += "ATTACH '" + BrowserQueryBatch::attachedURI(name, true) + "' AS d;\nSELECT '" + name +
                  " ' || count(*) FROM d.visits;\nDETACH d;\n";
    }
    const ProgramRun run = runProgram("/usr/bin/sqlite3", {"-init", "/dev/null", ":memory:",
                                                           ".read " + writeFileChecked(mac.folder / "script.sql", script)});
    char events[4096];
    const ssize_t opened = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_EQ(run.output, "database-1 3\n") << run.error;
    EXPECT_NE(run.error.find("corvane-guard: refused unexpected: History"), std::string::npos) << run.error;
    EXPECT_NE(run.error.find("corvane-guard: refused not-a-file: database-3"), std::string::npos) << run.error;
    EXPECT_LT(opened, 0) << "the device was opened";
}

// Every connection the shell opens once the layer is loaded, the one that loaded it and any
// opened later, trusts no schema, runs no trigger and is defensive: a view calling the shell's
// edit() runs nothing, whichever connection reads it.
TEST(BrowserDatabaseReading, TheFileLayerTrustsNoSchemaInAnyConnection) {
    using namespace testing;
    const auto guard = BrowserDatabaseShell::guard();
    ASSERT_TRUE(guard) << "the build's file layer is missing";
    PrivacyMacHome mac;
    const std::string folder = mac.folder / "reading";
    const std::string marker = mac.folder / "ran";
    createBrowserDatabase(folder + "/database-1", "chrome-history.sql", chromeVisitRows("https://a.example/", 1) +
                              "CREATE VIEW edited AS SELECT edit(url, 'touch \"" + marker + "\"; true') FROM urls;\n");
    for (const char* entry : {BrowserDatabaseShell::kGuardEntry.data(), BrowserDatabaseShell::kGuardReadingEntry.data()}) {
        SCOPED_TRACE(entry);
        const std::string script = ".cd " + BrowserDatabaseShell::dotArgument(folder) + "\n.load " +
                                   BrowserDatabaseShell::dotArgument(*guard) + " " + entry +
                                   "\n.dbconfig\nATTACH 'database-1' AS loading;\nSELECT * FROM loading.edited;\n"
                                   "DETACH loading;\n.open database-1\n.dbconfig\nSELECT * FROM edited;\n";
        const ProgramRun run = runProgram("/usr/bin/sqlite3", {"-init", "/dev/null", ":memory:",
                                                               ".read " + writeFileChecked(mac.folder / "script.sql", script)});
        EXPECT_FALSE(fs::exists(marker)) << "a view of the database ran a command";
        std::size_t safe = 0;
        for (std::size_t at = run.error.find("unsafe use of edit()"); at != std::string::npos;
             at = run.error.find("unsafe use of edit()", at + 1)) {
            ++safe;
        }
        EXPECT_EQ(safe, 2U) << run.error;
        for (const char* setting : {"defensive on", "enable_trigger off", "trusted_schema off"}) {
            const std::size_t first = run.output.find(setting);
            EXPECT_NE(first, std::string::npos) << setting;
            EXPECT_NE(run.output.find(setting, first + 1), std::string::npos) << setting << " in the connection opened later";
        }
    }
}

// A reading by root runs each database's SQL as that database's owner, in a folder handed over
// to her, one shell per owner: what her schema runs reaches only what she could reach herself.
TEST(BrowserDatabaseReading, RootReadsEachDatabaseAsItsOwner) {
    using namespace testing;
    if (::geteuid() != 0) GTEST_SKIP() << "only root reads as another user";
    PrivacyMacHome mac;
    struct Database {
        std::string path;
        uid_t owner;
    };
    const Database databases[] = {
        {createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql", chromeVisitRows("https://a.example/", 2)),
         65534},
        {createBrowserDatabase(mac.chrome + "/Profile 1/History", "chrome-history.sql",
                               chromeVisitRows("https://b.example/", 1)),
         0},
    };
    for (const Database& database : databases) {
        ASSERT_EQ(::lchown(database.path.c_str(), database.owner, database.owner), 0);
    }
    BrowserPrivacyEnvironment environment = mac.environment();
    std::vector<std::pair<uid_t, uid_t>> shells;  // the account, the folder's owner
    environment.databaseShell = [&](const BrowserDatabaseShellRun& run) {
        struct stat folder {};
        EXPECT_EQ(::fstat(run.folder, &folder), 0);
        shells.emplace_back(run.user ? run.user->uid : ::geteuid(), folder.st_uid);
        return BrowserDatabaseShell::run(run);
    };
    BrowserQueryBatch batch(environment);
    const std::size_t first = batch.add(databases[0].path, {ChromiumPrivacyReader::kHistoryQuery});
    const std::size_t second = batch.add(databases[1].path, {ChromiumPrivacyReader::kHistoryQuery});
    batch.run();
    EXPECT_EQ(shells, (std::vector<std::pair<uid_t, uid_t>>{{65534, 65534}, {0, 0}}));
    EXPECT_EQ(batch.take(first), (std::vector<BrowserPrivacyQueries::GroupedRow>{{"https://a.example/", 2}}));
    EXPECT_EQ(batch.take(second), (std::vector<BrowserPrivacyQueries::GroupedRow>{{"https://b.example/", 1}}));
}

// The shell that reads as a database's owner is handed copies of her files only: a log beside
// her database that is a link to another user's log is no part of it, neither copied nor read.
TEST(BrowserDatabaseReading, ALogOfAnotherUserBesideADatabaseIsNotHandedToItsOwner) {
    using namespace testing;
    if (::geteuid() != 0) GTEST_SKIP() << "only root reads as another user";
    PrivacyMacHome mac;
    const std::string cookies = createBrowserDatabase(mac.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
                                                      "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("a.example", "1"));
    // Root's own database elsewhere in the Mac, its newest rows only in its log.
    const std::string others = createBrowserDatabase(mac.root + "/var/root/cookies.sqlite", "firefox-cookies.sql",
                                                     "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("kept.example", "1"));
    writtenByAKilledProgram(others, firefoxCookieRow("root-secret.example", "2"), true, mac.folder / "scratch");
    fs::create_symlink("/var/root/cookies.sqlite-wal", cookies + "-wal");
    for (const auto& entry : fs::recursive_directory_iterator(mac.home)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    BrowserPrivacyEnvironment environment = mac.environment();
    std::vector<std::string> handed;
    environment.databaseShell = [&](const BrowserDatabaseShellRun& run) {
        fsx::listDirectory(run.folder, {}, [&](std::string_view name) { handed.emplace_back(name); });
        return BrowserDatabaseShell::run(run);
    };
    const auto rows = BrowserPrivacyQueries::queryGroupedRows(
        environment, cookies, "SELECT hex(host), count(*) FROM moz_cookies GROUP BY host ORDER BY host;");
    EXPECT_EQ(handed, std::vector<std::string>{"database-1"});
    EXPECT_EQ(rows, (std::vector<BrowserPrivacyQueries::GroupedRow>{{"a.example", 1}}));
}

}  // namespace browserDatabaseReadingTests
}  // namespace
}  // namespace corvane
