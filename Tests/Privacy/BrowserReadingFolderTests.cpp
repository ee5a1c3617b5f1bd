// The private copies of a reading do not outlive the process that made them: a reading killed at
// any moment leaves its folder unlocked, and the next start removes it; folders that are not
// ours, still in use, or links are left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <sys/file.h>
#include <sys/prctl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/BrowserPrivacyQueries.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace browserReadingFolderTests {

namespace fs = std::filesystem;

// TMPDIR pointed at `folder` while it lives.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const std::string& folder) {
        if (const char* old = std::getenv("TMPDIR")) previous_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderAt() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> previous_;
};

std::vector<std::string> readingFolders(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("corvane-readings-")) names.push_back(name);
    }
    return names;
}

// The test process adopts what a killed reading leaves running (its shells end when their input
// closes), so that it can wait for every process of the reading to end.
class AdoptingOrphans {
public:
    AdoptingOrphans() { adopting_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~AdoptingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool adopting() const { return adopting_; }
    // Waits for every child, adopted ones included.
    static void waitForAll() {
        int status = 0;
        while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
        }
    }

private:
    bool adopting_ = false;
};

TEST(BrowserReadingFolder, AReadingKilledAtAnyMomentLeavesNothingAfterTheNextStart) {
    AdoptingOrphans orphans;
    if (!orphans.adopting()) GTEST_SKIP() << "this process cannot adopt the killed readings' processes";
    testing::PrivacyMacHome mac;
    testing::TempDir temporary("corvane-killed-readings");
    // Large enough that a kill often falls inside a copy or the shell.
    const std::string database = testing::createBrowserDatabase(
        mac.firefox + "/p/places.sqlite", "firefox-places.sql",
        "CREATE TABLE padding(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<4000) "
        "INSERT INTO padding SELECT randomblob(1000) FROM n;");
    const BrowserPrivacyEnvironment environment = mac.environment();
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause(0, 40000);
    for (int kill = 0; kill < 20; ++kill) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::setenv("TMPDIR", temporary.path().c_str(), 1);
            bool told = false;
            while (true) {
                BrowserQueryBatch batch(environment);
                (void)batch.add(database, {"SELECT count(*) FROM padding;"});
                if (!told) {
                    told = ::write(ready[1], "r", 1) == 1;
                }
                batch.run();
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(pause(random)));
        ::kill(child, SIGKILL);
        // The reading and every process it started have ended.
        AdoptingOrphans::waitForAll();
    }
    // The killed readings' folders are there, with their copies, until the next start.
    EXPECT_FALSE(readingFolders(temporary.path()).empty());
    {
        TemporaryFolderAt at(temporary.path());
        (void)BrowserReadingFolder::removeAbandoned();
    }
    EXPECT_EQ(readingFolders(temporary.path()), std::vector<std::string>{});
}

// The files below the readings' folders in `folder` (their private copies).
std::vector<std::string> copiesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const std::string& name : readingFolders(folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder + "/" + name)) {
            if (entry.is_regular_file()) files.push_back(entry.path().string());
        }
    }
    return files;
}

// A reading killed at each of its steps, the process stopped there on purpose (not by a timer):
// while a copy is being made (one database copied, the next one started), with its copies made and
// its shell not yet started, while SQLite's shell reads them (held on a FIFO it reads), and with
// its rows read before the reading ends. The killed process leaves its copies; the next start's
// sweep removes them all.
TEST(BrowserReadingFolder, AReadingKilledAtEachStepLeavesNothingAfterTheNextStart) {
    AdoptingOrphans orphans;
    if (!orphans.adopting()) GTEST_SKIP() << "this process cannot adopt the killed readings' processes";
    testing::PrivacyMacHome mac;
    const std::string places = testing::createBrowserDatabase(mac.firefox + "/p/places.sqlite", "firefox-places.sql");
    const std::string cookies = testing::createBrowserDatabase(mac.firefox + "/p/cookies.sqlite", "firefox-cookies.sql",
                                                               testing::firefoxCookieRow("a.example", "x"));
    const std::string fifo = mac.folder / "held";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    enum class Step { copying, copiesMade, shellReading, rowsRead };
    struct Case {
        const char* name;
        Step step;
    };
    const Case cases[] = {
        {"while a copy is made", Step::copying},
        {"copies made, shell not started", Step::copiesMade},
        {"while the shell reads", Step::shellReading},
        {"rows read, reading not ended", Step::rowsRead},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        testing::TempDir temporary("corvane-killed-step");
        int told[2];
        ASSERT_EQ(::pipe(told), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(told[0]);
            ::setenv("TMPDIR", temporary.path().c_str(), 1);
            // Tells the test it is there, then waits to be killed.
            const auto holdHere = [&] {
                (void)!::write(told[1], "s", 1);
                while (true) ::pause();
            };
            BrowserPrivacyEnvironment environment = mac.environment();
            int taken = 0;
            if (each.step == Step::copying) {
                environment.copyFreeSpace = [&](int) -> std::optional<std::int64_t> {
                    if (++taken == 2) holdHere();
                    return std::int64_t{1} << 50;
                };
            }
            if (each.step == Step::copiesMade) {
                environment.databaseShell = [&](const BrowserDatabaseShellRun&) -> CommandResult {
                    holdHere();
                    return {};
                };
            }
            BrowserQueryBatch batch(environment);
            (void)batch.add(places, {"SELECT count(*) FROM moz_places;"});
            std::vector<std::string> queries = {"SELECT count(*) FROM moz_cookies;"};
            // The shell stays on this line until the test opens the FIFO for writing.
            if (each.step == Step::shellReading) queries.push_back(".read " + fifo);
            (void)batch.add(cookies, queries);
            if (each.step == Step::shellReading) (void)!::write(told[1], "s", 1);
            batch.run();
            holdHere();
        }
        ::close(told[1]);
        char byte = 0;
        ASSERT_EQ(::read(told[0], &byte, 1), 1);
        int held = -1;
        if (each.step == Step::shellReading) {
            // Opens once the shell has opened it to read: the shell runs over the copies.
            held = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(held, 0);
        }
        ::close(told[0]);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        // The shell dies with the reading (it would otherwise end when the FIFO closes).
        if (held >= 0) ::close(held);
        AdoptingOrphans::waitForAll();

        // The killed reading left its copies.
        EXPECT_FALSE(copiesIn(temporary.path()).empty());
        {
            TemporaryFolderAt at(temporary.path());
            (void)BrowserReadingFolder::removeAbandoned();
        }
        EXPECT_EQ(readingFolders(temporary.path()), std::vector<std::string>{});
    }
}

// Everything in `folder`, recursively, as paths relative to it.
std::vector<std::string> everythingIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A whole privacy reading in a child process of the test, with its copies and command output in
// `temporary`: it writes "r" on `told` as it starts, then the number of sources it read once done,
// and then waits to be killed.
struct ReadingChild {
    pid_t pid = -1;
    int told = -1;  // the read end

    static ReadingChild start(const BrowserPrivacyEnvironment& environment, const std::string& temporary) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeEnds[0]);
            ::setenv("TMPDIR", temporary.c_str(), 1);
            (void)!::write(pipeEnds[1], "r", 1);
            const char count = static_cast<char>('0' + BrowserPrivacySources::browserPrivacySources(environment).size());
            (void)!::write(pipeEnds[1], &count, 1);
            while (true) ::pause();
        }
        ::close(pipeEnds[1]);
        ReadingChild child{pid, pipeEnds[0]};
        char byte = 0;
        if (pid < 0 || ::read(child.told, &byte, 1) != 1 || byte != 'r') child.end();
        return child;
    }
    // The next byte the child writes; 0 when it wrote none.
    char next() const {
        char byte = 0;
        return ::read(told, &byte, 1) == 1 ? byte : 0;
    }
    void end() {
        if (pid > 0) ::kill(pid, SIGKILL);
        if (told >= 0) ::close(told);
        pid = -1;
        told = -1;
    }
};

// The whole privacy reading of a small Mac (Safari, Chrome and Firefox, history and cookies), in a
// child process killed at 20 moments a seeded generator spreads over one unkilled reading's span
// (and a little past it): whatever each kill hits, after the next start's sweeps nothing of ours is
// left in the temporary folder. The span only places the kills; no outcome depends on it.
TEST(BrowserReadingFolder, TwentyKillsOfAWholeReadingAtSeededMomentsLeaveNothingAfterTheNextStart) {
    AdoptingOrphans orphans;
    if (!orphans.adopting()) GTEST_SKIP() << "this process cannot adopt the killed readings' processes";
    testing::PrivacyMacHome mac;
    using namespace testing;
    createBrowserDatabase(mac.safari + "/History.db", "safari-history.sql", safariVisitRows("https://a.example/", 3));
    createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql", chromeVisitRows("https://b.example/", 2));
    createBrowserDatabase(mac.chrome + "/Default/Cookies", "chrome-cookies.sql", chromeCookieRow(".b.example", "s"));
    createBrowserDatabase(mac.firefox + "/x.default-release/places.sqlite", "firefox-places.sql",
                          firefoxPlaceRows("https://c.example/", "elpmaxe.c.", {1, 1}));
    createBrowserDatabase(mac.firefox + "/x.default-release/cookies.sqlite", "firefox-cookies.sql",
                          firefoxCookieRow("c.example", "t"));
    const BrowserPrivacyEnvironment environment = mac.environment();
    testing::TempDir temporary("corvane-killed-whole-readings");

    // One reading to its end: how long a reading lasts here.
    ReadingChild measured = ReadingChild::start(environment, temporary.path());
    ASSERT_GT(measured.pid, 0);
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(measured.next(), '3') << "the reading found the three browsers";
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun);
    measured.end();
    AdoptingOrphans::waitForAll();

    std::mt19937 random(85);
    std::uniform_int_distribution<std::int64_t> moment(0, span.count() + span.count() / 5);
    for (int kill = 0; kill < 20; ++kill) {
        ReadingChild reading = ReadingChild::start(environment, temporary.path());
        ASSERT_GT(reading.pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        reading.end();
        // The reading and every process it started have ended.
        AdoptingOrphans::waitForAll();
    }

    // The killed readings left their folders (the measured one at least: it was killed once done).
    EXPECT_FALSE(readingFolders(temporary.path()).empty());
    // The next start: the sweeps of the readings' copies and of the command folders.
    {
        TemporaryFolderAt at(temporary.path());
        (void)BrowserReadingFolder::removeAbandoned();
    }
    (void)removeAbandonedCommandFolders(temporary.path());
    EXPECT_EQ(everythingIn(temporary.path()), std::vector<std::string>{});
}

TEST(BrowserReadingFolder, OnlyOurUnlockedFoldersOfItsShapeAreRemoved) {
    testing::TempDir temporary("corvane-reading-sweep");
    const auto folder = [&](const std::string& name, mode_t mode) {
        const std::string path = temporary / name;
        fs::create_directories(path + "/browser-reading-abcdef");
        testing::writeFileChecked(path + "/browser-reading-abcdef/database-1", "copy");
        ::chmod(path.c_str(), mode);
        return path;
    };
    const std::string dead = folder("corvane-readings-aaaaaa", 0711);
    const std::string alive = folder("corvane-readings-bbbbbb", 0711);
    const std::string otherMode = folder("corvane-readings-cccccc", 0755);
    const std::string notOpenedUp = folder("corvane-readings-gggggg", 0700);
    const std::string longer = folder("corvane-readings-ddddddd", 0711);
    const std::string target = folder("target", 0711);
    fs::create_symlink(target, temporary / "corvane-readings-eeeeee");
    std::optional<std::string> otherUser;
    if (::geteuid() == 0) {
        otherUser = folder("corvane-readings-ffffff", 0711);
        ASSERT_EQ(::chown(otherUser->c_str(), 65534, 65534), 0);
    }
    // A process still reading holds its folder's lock.
    const int held = ::open(alive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    {
        TemporaryFolderAt at(temporary.path());
        (void)BrowserReadingFolder::removeAbandoned();
    }
    ::close(held);
    struct Case {
        std::string path;
        bool kept;
    };
    std::vector<Case> cases = {{dead, false},   {notOpenedUp, false}, {alive, true}, {otherMode, true},
                               {longer, true},  {target + "/browser-reading-abcdef/database-1", true},
                               {temporary / "corvane-readings-eeeeee", true}};
    if (otherUser) cases.push_back({*otherUser, true});
    for (const Case& each : cases) {
        EXPECT_EQ(fs::exists(fs::symlink_status(each.path)), each.kept) << each.path;
    }
}

}  // namespace browserReadingFolderTests
}  // namespace
}  // namespace corvane
