// The browser deletion against what the profile's owner can plant or swap while SQLite's shell
// works: a racer timed to the shell's steps (run at a ready line, before or after the deletion's
// own check of it) links, unlinks and swaps the names the shell uses. Every race is refused, the
// shell is killed rather than let go (closing would roll back and checkpoint through the names),
// files elsewhere stay byte for byte as they were and so does the database file. A hot journal
// beside a database is refused before the shell starts; one planted after that look, and a hard
// link at the journal's name before SQLite opens it, are refused by our file layer in the shell. As root over another user's profile,
// the shell runs as that user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <memory>
#include <sstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/ForkedRun.h"

namespace corvane {
namespace {
namespace browserDatabaseRaceTests {

using testing::PrivacyMacHome;
namespace fs = std::filesystem;
using Kind = BrowserPrivacyRecordKind;
using Browser = BrowserPrivacyBrowser;
using D = BrowserPrivacyDeletion;

BrowserPrivacyRecord record(Browser browser, Kind kind, const std::string& sourcePath, const std::string& key) {
    return BrowserPrivacyRecord{browser, kind, "", key, "", 1, sourcePath, key,
                                RemovalAnchors::make(MacRoot::current(), sourcePath)};
}

// The real shell, with `step(line, beforeCheck, shell)` run at each ready line, before and after
// the deletion's own check of it; with a page cache of two pages.
BrowserDatabaseShellFunction racingShell(std::function<void(int, bool, pid_t)> step) {
    return [step](const BrowserDatabaseShellRun& run) {
        BrowserDatabaseShellRun raced = run;
        auto line = std::make_shared<int>(0);
        raced.opened = [step, line, checked = run.opened](pid_t shell, std::string_view printed, std::string_view errors) {
            ++*line;
            step(*line, true, shell);
            std::string next = checked(shell, printed, errors);
            step(*line, false, shell);
            // Inside the transaction, before the statements (set earlier, it would read the
            // database before the shell took it for itself).
            if (*line == 3) next = "PRAGMA cache_size=2;\n" + next;
            return next;
        };
        return BrowserDatabaseShell::run(raced);
    };
}

std::string precious() {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes += "precious" + std::to_string(i % 10);
    return bytes;
}

class BrowserDatabaseRace : public ::testing::Test {
protected:
    void SetUp() override { L10n::setPreferredLanguagesOverride({"it"}); }
    void TearDown() override { L10n::clearPreferredLanguagesOverride(); }
};

// Where a race acts, the database it acts on and what it leaves to put back.
struct RacePaths {
    std::string profile;
    std::string database;
    std::string outside;  // a file elsewhere that must stay as it is
};

using RaceStep = std::function<void(const RacePaths&, int line, bool beforeCheck)>;

// A step that does `act` at ready line `line`, before or after the deletion's check of it.
RaceStep at(int line, bool beforeCheck, std::function<void(const RacePaths&)> act) {
    return [=](const RacePaths& paths, int now, bool before) {
        if (now == line && before == beforeCheck) act(paths);
    };
}

RaceStep both(RaceStep first, RaceStep second) {
    return [=](const RacePaths& paths, int line, bool before) {
        first(paths, line, before);
        second(paths, line, before);
    };
}

struct RaceCase {
    const char* name;
    Browser browser;  // Chrome: History, with a rollback journal; Firefox: cookies, with a log
    RaceStep race;
    std::function<void(const RacePaths&)> putBack;  // undoes the plant before the database is read
    std::string refusal;                            // what follows "<name> di <browser> non è stato modificato"
    std::function<void(const RacePaths&)> shellEnded = {};  // done as soon as the shell has ended
};

void unlinkIfThere(const std::string& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

void profileToLink(const RacePaths& p) {
    fs::rename(p.profile, p.profile + ".moved");
    fs::create_directory_symlink(fs::path(p.outside).parent_path(), p.profile);
}

void profileBack(const RacePaths& p) {
    fs::remove(p.profile);
    fs::rename(p.profile + ".moved", p.profile);
}

// Ready lines: 1 the database opened alone; 2 the transaction begun (a log is held); 3 a
// journal held; 4 the statements run, before COMMIT.
const RaceCase kRaceCases[] = {
    {"a hard link to a file elsewhere at the log's name as SQLite opens it, unlinked before the check", Browser::firefox,
     both(at(1, false, [](const RacePaths& p) { fs::create_hard_link(p.outside, p.database + "-wal"); }),
          at(2, true, [](const RacePaths& p) { fs::remove(p.database + "-wal"); })),
     // Our file layer fails the opening, so the shell ends before the second step unlinks it.
     [](const RacePaths& p) { unlinkIfThere(p.database + "-wal"); },
     ": il file cookies.sqlite-wal non appartiene solo a questo profilo."},
    {"a hard link to a file elsewhere at the log's name as SQLite opens it", Browser::firefox,
     at(1, false, [](const RacePaths& p) { fs::create_hard_link(p.outside, p.database + "-wal"); }),
     [](const RacePaths& p) { unlinkIfThere(p.database + "-wal"); },
     ": il file cookies.sqlite-wal non appartiene solo a questo profilo."},
    {"the profile replaced by a link to a folder with a log of its own as the transaction begins", Browser::firefox,
     at(1, false, profileToLink), profileBack,
     ". Dopo l’analisi la cartella che lo contiene è stata sostituita da un collegamento."},
    {"the journal the shell holds unlinked and a hard link to a file elsewhere put at its name", Browser::chrome,
     at(3, false,
        [](const RacePaths& p) {
            fs::remove(p.database + "-journal");
            fs::create_hard_link(p.outside, p.database + "-journal");
        }),
     [](const RacePaths& p) { unlinkIfThere(p.database + "-journal"); },
     ": il file History-journal non appartiene solo a questo profilo."},
    {"a second name elsewhere for the journal the shell holds", Browser::chrome,
     at(3, false, [](const RacePaths& p) { fs::create_hard_link(p.database + "-journal", p.outside + ".copy"); }), {},
     ": il file History-journal non appartiene solo a questo profilo."},
    {"the profile replaced by a link once the statements are sent", Browser::chrome, at(3, false, profileToLink),
     profileBack, ". Dopo l’analisi la cartella che lo contiene è stata sostituita da un collegamento."},
    {"a hot journal naming a file elsewhere as its super-journal, put beside it as the shell starts", Browser::chrome,
     at(1, true,
        [](const RacePaths& p) {
            testing::writeFileChecked(p.database + "-journal",
                                      testing::hotJournalNaming(p.outside, 4096,
                                                                static_cast<int>(fs::file_size(p.database) / 4096)));
        }),
     [](const RacePaths& p) { fs::remove(p.database + "-journal"); },
     ": Google Chrome non è stato chiuso correttamente. Apri e chiudi Google Chrome una volta, poi riprova."},
    // The two below come after the deletion's last look before SQLite acts: only our file layer
    // in the shell, binding SQLite's own opening, sees them.
    {"a hard link to a file elsewhere at the journal's name before SQLite first opens it", Browser::chrome,
     at(2, false, [](const RacePaths& p) { fs::create_hard_link(p.outside, p.database + "-journal"); }),
     [](const RacePaths& p) { unlinkIfThere(p.database + "-journal"); },
     ": il file History-journal non appartiene solo a questo profilo."},
    {"a hot journal naming a file elsewhere as its super-journal, put beside it after the check as the shell starts",
     Browser::chrome,
     at(1, false,
        [](const RacePaths& p) {
            testing::writeFileChecked(p.database + "-journal",
                                      testing::hotJournalNaming(p.outside, 4096,
                                                                static_cast<int>(fs::file_size(p.database) / 4096)));
        }),
     [](const RacePaths& p) { fs::remove(p.database + "-journal"); },
     ": Google Chrome non è stato chiuso correttamente. Apri e chiudi Google Chrome una volta, poi riprova."},
};

// Not a file, or a second name gone again before the deletion looks: refused at once by our
// file layer, which names it (a shell waiting on a FIFO would wait until its time limit).
const RaceCase kSideFileCases[] = {
    {"a FIFO at the journal's name before SQLite first opens it", Browser::chrome,
     at(1, false, [](const RacePaths& p) { ASSERT_EQ(::mkfifo((p.database + "-journal").c_str(), 0644), 0); }),
     [](const RacePaths& p) { unlinkIfThere(p.database + "-journal"); }, ": History-journal non è un file ordinario."},
    {"a FIFO at the log's name before SQLite first opens it", Browser::firefox,
     at(1, false, [](const RacePaths& p) { ASSERT_EQ(::mkfifo((p.database + "-wal").c_str(), 0644), 0); }),
     [](const RacePaths& p) { unlinkIfThere(p.database + "-wal"); }, ": cookies.sqlite-wal non è un file ordinario."},
    {"a FIFO at the journal's name as the shell starts", Browser::chrome,
     at(1, true, [](const RacePaths& p) { ASSERT_EQ(::mkfifo((p.database + "-journal").c_str(), 0644), 0); }),
     [](const RacePaths& p) { unlinkIfThere(p.database + "-journal"); }, ": History-journal non è un file ordinario."},
    // Gone again before the deletion looks: only what the layer said names it.
    {"a hard link to a file elsewhere at the log's name as SQLite opens it, gone once the shell ended",
     Browser::firefox, at(1, false, [](const RacePaths& p) { fs::create_hard_link(p.outside, p.database + "-wal"); }),
     {}, ": il file cookies.sqlite-wal non appartiene solo a questo profilo.",
     [](const RacePaths& p) { unlinkIfThere(p.database + "-wal"); }},
};

// Each race refused with its words; nothing elsewhere and nothing of the database changed.
void expectRefusedAndNothingChanged(const RaceCase& race) {
    using namespace testing;
    PrivacyMacHome fresh;
    const bool chrome = race.browser == Browser::chrome;
    RacePaths paths;
    paths.profile = chrome ? fresh.chrome + "/Default" : fresh.firefox + "/a.default";
    // Enough chosen rows that a small page cache would spill their deletion into the file
    // before COMMIT, were spilling allowed.
    std::string rows = chrome ? chromeVisitRows("https://keep.example/", 1) : "PRAGMA journal_mode=WAL;\n";
    std::string key;
    for (int i = 0; i < 400; ++i) {
        const std::string url = "https://a.example/" + std::to_string(i) + "/" + std::string(40, 'p');
        rows += chrome ? chromeVisitRows(url, 1) : firefoxCookieRow("a.example", "n" + std::to_string(i));
        key += (i == 0 ? "" : "\x1E") + url;
    }
    paths.database = chrome ? createBrowserDatabase(paths.profile + "/History", "chrome-history.sql", rows)
                            : createBrowserDatabase(paths.profile + "/cookies.sqlite", "firefox-cookies.sql",
                                                    rows + firefoxCookieRow("keep.example", "1"));
    const std::string countSQL = chrome ? "SELECT count(*) FROM visits;" : "SELECT count(*) FROM moz_cookies;";
    ASSERT_EQ(querySQL(paths.database, countSQL), "401\n");
    // Elsewhere in the owner's reach: the same database, and for Firefox a log holding rows of
    // its own (written while it was open, as a crash leaves it), which SQLite reads as the
    // database's own if it opens it.
    const std::string other = fresh.home + "/Elsewhere/other";
    fs::create_directories(other);
    const std::string otherDatabase = other + "/" + fs::path(paths.database).filename().string();
    fs::copy_file(paths.database, otherDatabase);
    if (chrome) {
        paths.outside = writeFileChecked(other + "/Tesi-finale.docx", precious());
    } else {
        const std::string snapshot = fresh.folder / "snapshot";
        fs::create_directories(snapshot);
        executeSQL(otherDatabase, "PRAGMA wal_autocheckpoint=0;\n" + firefoxCookieRow("planted.example", "1") +
                                      ".shell cp '" + otherDatabase + "-wal' '" + snapshot + "/'\n");
        fs::copy_file(snapshot + "/cookies.sqlite-wal", otherDatabase + "-wal", fs::copy_options::overwrite_existing);
        ASSERT_GT(fs::file_size(otherDatabase + "-wal"), 0U);
        paths.outside = otherDatabase + "-wal";
    }
    const std::string outsideBytes = readFile(paths.outside);
    const std::string databaseBytes = readFile(paths.database);
    const auto chosen = chrome ? record(Browser::chrome, Kind::historyHost, paths.database, key)
                               : record(Browser::firefox, Kind::cookieHost, paths.database, "a.example");

    BrowserPrivacyEnvironment racing = fresh.environment();
    const auto raced = racingShell([&](int line, bool beforeCheck, pid_t) { race.race(paths, line, beforeCheck); });
    racing.databaseShell = [&](const BrowserDatabaseShellRun& run) {
        CommandResult result = raced(run);
        if (race.shellEnded) race.shellEnded(paths);
        return result;
    };
    try {
        const int removed = D::removeBrowserPrivacyRecords(racing, {chosen});
        ADD_FAILURE() << "reported as done: " << removed;
    } catch (const BrowserPrivacyRemovalError& error) {
        EXPECT_EQ(error.description(), fs::path(paths.database).filename().string() + " di " +
                                           (chrome ? "Google Chrome" : "Firefox") + " non è stato modificato" +
                                           race.refusal);
        EXPECT_EQ(error.removedBefore(), 0);
    }
    if (race.putBack) race.putBack(paths);
    EXPECT_EQ(readFile(paths.outside), outsideBytes);
    EXPECT_EQ(readFile(paths.database), databaseBytes) << "the database file changed";
    EXPECT_EQ(querySQL(paths.database, countSQL), "401\n");
    EXPECT_TRUE(databaseIntact(paths.database));
}

TEST_F(BrowserDatabaseRace, RefusesAndChangesNothing) {
    for (const RaceCase& race : kRaceCases) {
        SCOPED_TRACE(race.name);
        expectRefusedAndNothingChanged(race);
    }
}

TEST_F(BrowserDatabaseRace, RefusesWhatIsNotTheDatabasesOwnFileAtOnceByItsName) {
    for (const RaceCase& race : kSideFileCases) {
        SCOPED_TRACE(race.name);
        expectRefusedAndNothingChanged(race);
    }
}

// A journal left by a process that died while committing to several databases names a
// super-journal that SQLite deletes once it has played the journal back: any file the owner
// names. Such a journal is refused before any shell starts, and the named file stays.
TEST_F(BrowserDatabaseRace, RefusesAHotJournalBeforeTheShellStarts) {
    using namespace testing;
    for (const bool chrome : {true, false}) {
        SCOPED_TRACE(chrome ? "Chrome History" : "Firefox cookies");
        PrivacyMacHome fresh;
        const std::string database =
            chrome ? createBrowserDatabase(fresh.chrome + "/Default/History", "chrome-history.sql",
                                           chromeVisitRows("https://a.example/", 2))
                   : createBrowserDatabase(fresh.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
                                           "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("a.example", "1") +
                                               firefoxCookieRow("a.example", "2"));
        const std::string countSQL = chrome ? "SELECT count(*) FROM visits;" : "SELECT count(*) FROM moz_cookies;";
        const int pageSize = std::stoi(querySQL(database, "PRAGMA page_size;"));
        const int pages = static_cast<int>(fs::file_size(database) / static_cast<std::uintmax_t>(pageSize));
        const auto chosen = chrome ? record(Browser::chrome, Kind::historyHost, database, "https://a.example/")
                                   : record(Browser::firefox, Kind::cookieHost, database, "a.example");

        // The journal is what SQLite acts on: beside a copy, it deletes the file it names.
        const std::string scratch = fresh.folder / "scratch";
        fs::create_directories(scratch);
        const std::string copy = scratch + "/" + fs::path(database).filename().string();
        fs::copy_file(database, copy);
        const std::string bait = writeFileChecked(scratch + "/bait.docx", precious());
        writeFileChecked(copy + "-journal", hotJournalNaming(bait, pageSize, pages));
        (void)querySQL(copy, countSQL);
        ASSERT_FALSE(fs::exists(bait)) << "the journal is not one SQLite plays back";

        const std::string thesis = fresh.write(fresh.home + "/Documents/Tesi-finale.docx", precious());
        writeFileChecked(database + "-journal", hotJournalNaming(thesis, pageSize, pages));
        const std::string journalBytes = readFile(database + "-journal");
        const std::string databaseBytes = readFile(database);
        BrowserPrivacyEnvironment counting = fresh.environment();
        int shells = 0;
        counting.databaseShell = [&](const BrowserDatabaseShellRun& run) {
            ++shells;
            return BrowserDatabaseShell::run(run);
        };
        try {
            const int removed = D::removeBrowserPrivacyRecords(counting, {chosen});
            ADD_FAILURE() << "reported as done: " << removed;
        } catch (const BrowserPrivacyRemovalError& error) {
            const std::string browser = chrome ? "Google Chrome" : "Firefox";
            EXPECT_EQ(error.code(), D::kBrowserNotClosed);
            EXPECT_EQ(error.description(), fs::path(database).filename().string() + " di " + browser +
                                               " non è stato modificato: " + browser +
                                               " non è stato chiuso correttamente. Apri e chiudi " + browser +
                                               " una volta, poi riprova.");
        }
        EXPECT_EQ(shells, 0);
        EXPECT_EQ(readFile(thesis), precious());
        EXPECT_EQ(readFile(database + "-journal"), journalBytes);
        EXPECT_EQ(readFile(database), databaseBytes);

        // A journal whose header is zero (what a shell killed before COMMIT leaves) is not hot:
        // the removal goes ahead.
        std::string cold = journalBytes;
        cold[0] = '\0';
        writeFileChecked(database + "-journal", cold);
        EXPECT_EQ(D::removeBrowserPrivacyRecords(counting, {record(chosen.browser, chosen.kind, database, chosen.key)}), 2);
        EXPECT_EQ(querySQL(database, countSQL), "0\n");
        EXPECT_TRUE(fs::exists(thesis));
    }
}

// Our file layer itself, loaded into the system's shell as the deletion loads it, on a copy with a
// hot journal naming a file elsewhere (which the plain shell deletes, see above) and on a journal
// name that is a second name of a file elsewhere: SQLite fails, nothing is played back, written
// or deleted.
TEST_F(BrowserDatabaseRace, TheFileLayerPlaysNoJournalBackAndWritesNothingElsewhere) {
    using namespace testing;
    const auto guard = BrowserDatabaseShell::guard();
    ASSERT_TRUE(guard) << "the build's file layer is missing";
    PrivacyMacHome fresh;
    const std::string database = createBrowserDatabase(fresh.chrome + "/Default/History", "chrome-history.sql",
                                                       chromeVisitRows("https://a.example/", 2));
    const int pages = static_cast<int>(fs::file_size(database) / 4096);
    const std::string bait = fresh.write(fresh.home + "/Documents/Tesi-finale.docx", precious());
    const std::string databaseBytes = readFile(database);
    struct Plant {
        const char* name;
        std::function<void()> plant;
        const char* statements;
    };
    const Plant plants[] = {
        {"a hot journal naming a file elsewhere", [&] { writeFileChecked(database + "-journal", hotJournalNaming(bait, 4096, pages)); },
         "SELECT count(*) FROM visits;\n"},
        {"a second name of a file elsewhere at the journal's name", [&] { fs::create_hard_link(bait, database + "-journal"); },
         "PRAGMA journal_mode=TRUNCATE;\nBEGIN IMMEDIATE;\nDELETE FROM visits;\nCOMMIT;\n"},
    };
    for (const Plant& each : plants) {
        SCOPED_TRACE(each.name);
        each.plant();
        const std::string journalBytes = readFile(database + "-journal");
        const fsx::FD folder(::open(fs::path(database).parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder);
        BrowserDatabaseShellRun run;
        run.executable = "/usr/bin/sqlite3";
        run.folder = folder.get();
        run.name = "History";
        run.arguments = {"-init", "/dev/null", "-bail", "-batch"};
        run.opening = ".load " + BrowserDatabaseShell::dotArgument(*guard) + " " +
                      std::string(BrowserDatabaseShell::kGuardEntry) + "\n.open --nofollow \"file:History?mode=rw\"\n" +
                      each.statements + ".print done\n";
        run.readyMark = "done";
        run.opened = [](pid_t, std::string_view, std::string_view) { return std::string(); };
        const CommandResult result = BrowserDatabaseShell::run(run);
        EXPECT_NE(result.status, 0) << result.output;
        EXPECT_NE(result.error.find("unable to open database file"), std::string::npos) << result.error;
        EXPECT_EQ(readFile(bait), precious());
        EXPECT_EQ(readFile(database + "-journal"), journalBytes);
        EXPECT_EQ(readFile(database), databaseBytes);
        fs::remove(database + "-journal");
    }
    EXPECT_EQ(querySQL(database, "SELECT count(*) FROM visits;"), "2\n");
}

// Without our file layer (absent from the tools folder, or where another user can change it) no
// shell runs: the deletion refuses and the database stays as it was.
TEST_F(BrowserDatabaseRace, RefusesWithoutItsFileLayer) {
    using namespace testing;
    PrivacyMacHome fresh;
    const std::string cookies = createBrowserDatabase(fresh.chrome + "/Default/Cookies", "chrome-cookies.sql",
                                                      chromeCookieRow("a.example", "1"));
    const std::string before = readFile(cookies);
    const std::string empty = fresh.folder / "no-tools";
    fs::create_directories(empty);
    const std::string open = fresh.folder / "open-tools";
    fs::create_directories(open);
    fs::copy_file(*BrowserDatabaseShell::guard(), open + "/" + std::string(BrowserDatabaseShell::kGuardFile));
    fs::permissions(open, fs::perms::all);
    BrowserPrivacyEnvironment counting = fresh.environment();
    int shells = 0;
    counting.databaseShell = [&](const BrowserDatabaseShellRun& run) {
        ++shells;
        return BrowserDatabaseShell::run(run);
    };
    for (const std::string& folder : {empty, open}) {
        SCOPED_TRACE(folder);
        BrowserDatabaseShell::setGuardFolder(folder);
        try {
            D::removeBrowserPrivacyRecords(counting, {record(Browser::chrome, Kind::cookieHost, cookies, "a.example")});
            ADD_FAILURE() << "removed without the file layer";
        } catch (const BrowserPrivacyRemovalError& error) {
            // The refusal says why: the layer is missing, or others could change it (and where).
            EXPECT_EQ(error.description(),
                      folder == empty
                          ? std::string("Cookies di Google Chrome non è stato modificato: manca il componente di Corvane "
                                        "che protegge i file del browser durante la modifica.")
                          : "Cookies di Google Chrome non è stato modificato: il componente di Corvane che protegge i "
                            "file del browser durante la modifica (" +
                                open + "/" + std::string(BrowserDatabaseShell::kGuardFile) +
                                ") può essere cambiato da altri utenti, quindi Corvane non lo usa.");
        }
        BrowserDatabaseShell::setGuardFolder(std::string(CORVANE_APP_CONTENTS) + "/Library/Tools");
    }
    EXPECT_EQ(shells, 0);
    EXPECT_EQ(readFile(cookies), before);
}

// Root removing in another user's profile runs the shell as that user, with her groups: what she
// plants beside her databases then reaches only what she could change herself. The files the
// shell makes are hers. An owner without an account is refused before any shell starts.
TEST_F(BrowserDatabaseRace, RunsTheShellAsTheProfilesOwner) {
    using namespace testing;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a profile to another user";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no account named nobody";
    const uid_t owner = nobody->pw_uid;
    const gid_t ownerGroup = nobody->pw_gid;
    int count = 64;
    std::vector<gid_t> groups(64);
    ASSERT_GE(::getgrouplist(nobody->pw_name, ownerGroup, groups.data(), &count), 0);
    groups.resize(static_cast<std::size_t>(count));

    PrivacyMacHome fresh;
    // The way to the profile is open to her, as her home folder is on a Mac.
    fs::permissions(fresh.folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
    const std::string history = createBrowserDatabase(fresh.chrome + "/Default/History", "chrome-history.sql",
                                                      chromeVisitRows("https://a.example/", 2));
    const std::string cookies = createBrowserDatabase(fresh.firefox + "/a.default/cookies.sqlite", "firefox-cookies.sql",
                                                      "PRAGMA journal_mode=WAL;\n" + firefoxCookieRow("a.example", "1"));
    ASSERT_FALSE(fs::exists(cookies + "-wal"));
    const auto handOver = [&](uid_t uid, gid_t gid) {
        ASSERT_EQ(::chown(fresh.home.c_str(), uid, gid), 0);
        for (const auto& entry : fs::recursive_directory_iterator(fresh.home)) {
            ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
        }
    };
    const auto statusLine = [](pid_t shell, const std::string& field) {
        const std::string status = readFile("/proc/" + std::to_string(shell) + "/status");
        const auto start = status.find("\n" + field + ":");
        if (start == std::string::npos) return std::string();
        const auto end = status.find('\n', start + 1);
        std::istringstream values(status.substr(start + field.size() + 2, end - start - field.size() - 2));
        std::string line;
        for (std::string value; values >> value;) line += value + " ";
        return line;
    };
    handOver(owner, ownerGroup);

    std::vector<std::string> uids;
    std::vector<std::string> gids;
    std::vector<std::string> groupLists;
    BrowserPrivacyEnvironment watching = fresh.environment();
    watching.databaseShell = racingShell([&](int line, bool beforeCheck, pid_t shell) {
        if (line != 1 || !beforeCheck) return;
        uids.push_back(statusLine(shell, "Uid"));
        gids.push_back(statusLine(shell, "Gid"));
        groupLists.push_back(statusLine(shell, "Groups"));
    });
    const int removed = D::removeBrowserPrivacyRecords(
        watching, {record(Browser::chrome, Kind::historyHost, history, "https://a.example/"),
                   record(Browser::firefox, Kind::cookieHost, cookies, "a.example")});
    EXPECT_EQ(removed, 3);
    std::string expectedGroups;
    for (const gid_t group : groups) expectedGroups += std::to_string(group) + " ";
    const auto fourTimes = [](unsigned id) {
        const std::string one = std::to_string(id) + " ";
        return one + one + one + one;  // real, effective, saved, file system
    };
    ASSERT_EQ(uids.size(), 2U);
    for (std::size_t index = 0; index < uids.size(); ++index) {
        EXPECT_EQ(uids[index], fourTimes(owner));
        EXPECT_EQ(gids[index], fourTimes(ownerGroup));
        EXPECT_EQ(groupLists[index], expectedGroups);
    }
    // What the shells made beside the databases is hers.
    struct stat made {};
    ASSERT_EQ(::lstat((history + "-journal").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, owner);
    ASSERT_EQ(::lstat((cookies + "-wal").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, owner);
    EXPECT_EQ(querySQL(history, "SELECT count(*) FROM visits;"), "0\n");

    // An owner with no account: root does not act for her.
    uid_t unknown = 54321;
    while (::getpwuid(unknown) != nullptr) ++unknown;
    const std::string firefoxHistory = createBrowserDatabase(
        fresh.firefox + "/a.default/places.sqlite", "firefox-places.sql",
        firefoxPlaceRows("https://a.example/", reversedHost("a.example"), {1}));
    handOver(unknown, unknown);
    const std::string before = readFile(firefoxHistory);
    uids.clear();
    try {
        D::removeBrowserPrivacyRecords(
            watching, {record(Browser::firefox, Kind::historyHost, firefoxHistory, reversedHost("a.example"))});
        ADD_FAILURE() << "run for an owner without an account";
    } catch (const BrowserPrivacyRemovalError& error) {
        EXPECT_EQ(error.code(), D::kRecordRefused);
        EXPECT_EQ(error.description(),
                  "places.sqlite di Firefox non è stato modificato: il suo proprietario non è un utente di questo sistema.");
    }
    EXPECT_TRUE(uids.empty());
    EXPECT_EQ(readFile(firefoxHistory), before);
}

// Without root, a database of another user (one the process could write) is not changed: the
// shell cannot run with her rights, and it does not run with the process's own.
TEST_F(BrowserDatabaseRace, RefusesAnotherUsersDatabaseWithoutRoot) {
    using namespace testing;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a database of another user";
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no account named nobody";
    PrivacyMacHome fresh;
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
    fs::permissions(fresh.folder.path(), open);
    const std::string cookies = createBrowserDatabase(fresh.chrome + "/Default/Cookies", "chrome-cookies.sql",
                                                      chromeCookieRow("a.example", "1"));
    // Writable by anyone: only whose it is stops the removal.
    fs::permissions(cookies, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    fs::permissions(fs::path(cookies).parent_path(), fs::perms::all);
    const auto chosen = record(Browser::chrome, Kind::cookieHost, cookies, "a.example");
    const std::string before = readFile(cookies);
    const auto environment = fresh.environment();
    const ForkedResult run = runForked(
        [&](int out) {
            try {
                writeString(out, "removed " + std::to_string(D::removeBrowserPrivacyRecords(environment, {chosen})));
            } catch (const BrowserPrivacyRemovalError& error) {
                writeString(out, error.description());
            }
        },
        ForkedIdentity{nobody->pw_uid, nobody->pw_gid});
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.output, "Cookies di Google Chrome non è stato modificato: appartiene a un altro utente.");
    EXPECT_EQ(readFile(cookies), before);
    EXPECT_FALSE(fs::exists(cookies + "-journal"));
}

// The shell's output carries what the database holds (its table names): a name that reads like
// the shell's ready line, or like its answers, cannot make a step seem reached early.
TEST_F(BrowserDatabaseRace, ATableNamedLikeTheShellsAnswersChangesNoStep) {
    using namespace testing;
    PrivacyMacHome fresh;
    const std::string cookies = createBrowserDatabase(
        fresh.chrome + "/Default/Cookies", "chrome-cookies.sql",
        chromeCookieRow("a.example", "1") + chromeCookieRow("a.example", "2") + chromeCookieRow("b.example", "1") +
            "CREATE TABLE \"x\ncorvane-ready\ncorvane-journal-mode:wal\ncorvane-user-version:0\ncorvane-ready\n7\"(v);\n");
    EXPECT_EQ(D::removeBrowserPrivacyRecords(fresh.environment(),
                                             {record(Browser::chrome, Kind::cookieHost, cookies, "a.example")}),
              2);
    EXPECT_EQ(querySQL(cookies, "SELECT host_key FROM cookies;"), "b.example\n");
    EXPECT_TRUE(databaseIntact(cookies));
}

}  // namespace browserDatabaseRaceTests
}  // namespace
}  // namespace corvane
