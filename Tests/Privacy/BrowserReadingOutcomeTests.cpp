// What a privacy reading tells about each database: read, read without its log, or left out
// and why. On a disk with little room the copies are refused; every database is then either read
// as with room or named with the reason and the room its copy needs, and no browser is told
// ready while rows are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>

#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/PrivacyPermissions.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DemoMacFixture.h"

namespace corvane {
namespace {
namespace browserReadingOutcomeTests {

namespace fs = std::filesystem;
using testing::PrivacyMacHome;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

BrowserPrivacyEnvironment withFreeSpace(BrowserPrivacyEnvironment environment, std::optional<std::int64_t> free) {
    if (free) environment.copyFreeSpace = [free](int) { return free; };
    return environment;
}

std::int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

const BrowserPrivacySource* sourceFor(const std::vector<BrowserPrivacySource>& sources, BrowserPrivacyBrowser browser) {
    for (const auto& source : sources) {
        if (source.browser == browser) return &source;
    }
    return nullptr;
}

// What each source read, set against the reading with room: a file named as unread (whole) is
// the only way for its rows to be missing; a source is ready only with nothing named.
void expectReadOrNamed(const std::vector<BrowserPrivacySource>& withRoom, const std::vector<BrowserPrivacySource>& reading,
                       std::int64_t free) {
    ASSERT_EQ(reading.size(), withRoom.size());
    for (const auto& reference : withRoom) {
        SCOPED_TRACE(std::string(toString(reference.browser)));
        // A whole reading: ready, or read in part only for rows no reader fills (Safari's) or for
        // profiles Corvane does not read (Chrome's other ones), with no file named.
        const bool rowsNobodyReads = std::any_of(reference.items.begin(), reference.items.end(), [](const auto& item) {
            return item.state == BrowserCategoryState::notReadByCorvane;
        });
        ASSERT_EQ(reference.state, rowsNobodyReads || reference.hasProfilesNotRead() ? BrowserPrivacyScanState::partlyRead
                                                                                      : BrowserPrivacyScanState::ready);
        ASSERT_TRUE(reference.unread.empty());
        const BrowserPrivacySource* read = sourceFor(reading, reference.browser);
        ASSERT_NE(read, nullptr);
        std::map<std::string, const BrowserUnreadFile*> named;
        for (const auto& file : read->unread) named[file.path] = &file;
        if (named.empty()) {
            EXPECT_EQ(read->state, reference.state);
            EXPECT_EQ(read->items, reference.items);
            continue;
        }
        EXPECT_NE(read->state, BrowserPrivacyScanState::ready);
        for (const auto& file : read->unread) {
            EXPECT_EQ(file.problem, BrowserReadProblem::noRoom) << file.path;
            EXPECT_EQ(file.roomFree, free) << file.path;
            // Its copy, with the room kept free, is more than there is.
            EXPECT_GE(file.roomNeeded, sizeOf(file.path) + BrowserCopyBudget::kReserve) << file.path;
            EXPECT_GT(file.roomNeeded, free) << file.path;
        }
        ASSERT_EQ(read->items.size(), reference.items.size());
        for (std::size_t index = 0; index < reference.items.size(); ++index) {
            const BrowserPrivacyItem& expected = reference.items[index];
            const BrowserPrivacyItem& got = read->items[index];
            SCOPED_TRACE(expected.category);
            std::set<std::string> gotIDs;
            for (const auto& record : got.records) gotIDs.insert(record.id() + "#" + std::to_string(record.itemCount));
            for (const auto& record : expected.records) {
                const auto unread = named.find(record.sourcePath);
                if (unread == named.end()) {
                    EXPECT_TRUE(gotIDs.contains(record.id() + "#" + std::to_string(record.itemCount)))
                        << record.title << " missing though " << record.sourcePath << " was read";
                    continue;
                }
                // Left out: the category says so itself.
                const bool inCategory = std::any_of(got.unread.begin(), got.unread.end(), [&](const BrowserUnreadFile& f) {
                    return f.path == record.sourcePath;
                });
                EXPECT_TRUE(inCategory) << record.sourcePath;
            }
        }
    }
}

using ReadingOnALittleDisk = testing::DemoMacFixture<5>;

TEST_F(ReadingOnALittleDisk, EveryDatabaseIsReadOrNamedWithTheRoomItNeeds) {
    const BrowserPrivacyEnvironment environment{MacRoot::current().home(), MacRoot::current(), {}, {}};
    const auto withRoom = BrowserPrivacySources::browserPrivacySources(environment);
    ASSERT_EQ(withRoom.size(), 4U);

    // 100 MiB free: below the room every copy leaves free, so no database is copied.
    const std::int64_t little = 100 * kMiB;
    const auto starved = BrowserPrivacySources::browserPrivacySources(withFreeSpace(environment, little));
    expectReadOrNamed(withRoom, starved, little);
    std::vector<std::int64_t> copies;
    for (const auto& source : starved) {
        EXPECT_FALSE(source.unread.empty()) << toString(source.browser);
        for (const auto& file : source.unread) copies.push_back(file.roomNeeded - BrowserCopyBudget::kReserve);
    }
    ASSERT_FALSE(copies.empty());
    std::sort(copies.begin(), copies.end());

    // Room for the smallest copy only: some databases read, the others named.
    const std::int64_t some = BrowserCopyBudget::kReserve + copies.front();
    const auto partly = BrowserPrivacySources::browserPrivacySources(withFreeSpace(environment, some));
    expectReadOrNamed(withRoom, partly, some);
    if (copies.front() < copies.back()) {
        std::size_t named = 0;
        for (const auto& source : partly) named += source.unread.size();
        EXPECT_GT(named, 0U);
        EXPECT_LT(named, copies.size());
    }
}

// One database at a time, through the batch every reader uses: what became of it.
TEST(BrowserReadingOutcome, TellsWhatBecameOfEachDatabase) {
    PrivacyMacHome mac;
    const std::string profile = mac.firefox + "/p";
    const std::string database = testing::createBrowserDatabase(profile + "/cookies.sqlite", "firefox-cookies.sql",
                                                                testing::firefoxCookieRow("a.example", "x"));
    fs::create_directories(profile + "/folder.sqlite");
    ASSERT_EQ(::mkfifo((profile + "/fifo.sqlite").c_str(), 0600), 0);
    fs::create_symlink(profile + "/nowhere.sqlite", profile + "/dangling.sqlite");
    const std::string query = "SELECT hex(host), count(*) FROM moz_cookies GROUP BY host;";

    struct Case {
        const char* name;
        std::string path;
        std::optional<std::int64_t> free;
        bool found;
        std::optional<BrowserReadProblem> problem;  // none: read
    };
    const Case cases[] = {
        {"read", database, std::nullopt, true, std::nullopt},
        {"absent", profile + "/missing.sqlite", std::nullopt, false, std::nullopt},
        {"a folder", profile + "/folder.sqlite", std::nullopt, true, BrowserReadProblem::refused},
        {"a FIFO", profile + "/fifo.sqlite", std::nullopt, true, BrowserReadProblem::refused},
        {"no room", database, 100 * kMiB, true, BrowserReadProblem::noRoom},
        {"room for it exactly", database, BrowserCopyBudget::kReserve + sizeOf(database), true, std::nullopt},
        {"one byte short", database, BrowserCopyBudget::kReserve + sizeOf(database) - 1, true, BrowserReadProblem::noRoom},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const auto environment = withFreeSpace(mac.environment(), each.free);
        BrowserQueryBatch batch(environment);
        const std::size_t index = batch.add(each.path, {query});
        batch.run();
        EXPECT_EQ(batch.found(index), each.found);
        const auto leftOut = batch.leftOut(index);
        ASSERT_EQ(leftOut.has_value(), each.problem.has_value());
        EXPECT_EQ(batch.answered(index), !each.problem.has_value() && each.found);
        if (!leftOut) continue;
        EXPECT_EQ(leftOut->path, each.path);
        EXPECT_EQ(leftOut->problem, *each.problem);
        EXPECT_FALSE(leftOut->withoutLog);
        if (*each.problem == BrowserReadProblem::noRoom) {
            EXPECT_EQ(leftOut->roomNeeded, BrowserCopyBudget::kReserve + sizeOf(database));
            EXPECT_EQ(leftOut->roomFree, *each.free);
        }
    }
}

// A stop before the copies is its own reason, not a failure of the file.
TEST(BrowserReadingOutcome, AStoppedReadingSaysSo) {
    PrivacyMacHome mac;
    const std::string database = testing::createBrowserDatabase(mac.firefox + "/p/cookies.sqlite", "firefox-cookies.sql");
    std::stop_source stop;
    stop.request_stop();
    BrowserPrivacyEnvironment environment = mac.environment();
    environment.stop = stop.get_token();
    BrowserQueryBatch batch(environment);
    const std::size_t index = batch.add(database, {"SELECT 1;"});
    batch.run();
    const auto leftOut = batch.leftOut(index);
    ASSERT_TRUE(leftOut.has_value());
    EXPECT_EQ(leftOut->problem, BrowserReadProblem::stopped);
}

// A log that finds no room is left out; the database is still read, as its file holds it, and
// is named as read without its latest changes.
TEST(BrowserReadingOutcome, ALogWithoutRoomLeavesTheDatabaseReadWithoutIt) {
    PrivacyMacHome mac;
    const std::string profile = mac.firefox + "/p";
    const std::string database = testing::createBrowserDatabase(
        profile + "/cookies.sqlite", "firefox-cookies.sql",
        "PRAGMA journal_mode=WAL;\n" + testing::firefoxCookieRow("in.file", "x"));
    testing::writtenByAKilledProgram(database, testing::firefoxCookieRow("in.log", "y"), true, mac.folder / "scratch");
    ASSERT_TRUE(fs::exists(database + "-wal"));
    // The log is copied first: no room then, room again for the database.
    auto environment = mac.environment();
    auto asked = std::make_shared<int>(0);
    environment.copyFreeSpace = [asked](int) -> std::optional<std::int64_t> {
        return (*asked)++ == 0 ? std::int64_t{0} : std::int64_t{1} << 50;
    };
    BrowserQueryBatch batch(environment);
    const std::size_t index = batch.add(database, {"SELECT hex(host), count(*) FROM moz_cookies GROUP BY host;"});
    batch.run();
    ASSERT_TRUE(batch.answered(index));
    const auto leftOut = batch.leftOut(index);
    ASSERT_TRUE(leftOut.has_value());
    EXPECT_TRUE(leftOut->withoutLog);
    EXPECT_EQ(leftOut->problem, BrowserReadProblem::noRoom);
    EXPECT_EQ(leftOut->roomFree, 0);
    std::vector<std::string> hosts;
    for (const auto& row : batch.take(index)) hosts.push_back(row.text);
    EXPECT_EQ(hosts, std::vector<std::string>{"in.file"});
}

// The budget's refusals carry their reason: its own limit, or the room of the disk.
TEST(BrowserReadingOutcome, TheCopyBudgetSaysWhyItRefused) {
    struct Case {
        const char* name;
        std::int64_t limit;
        std::int64_t free;
        std::int64_t bytes;
        std::optional<BrowserReadProblem> refusal;
        std::int64_t needed;
    };
    const Case cases[] = {
        {"fits", 100, 1000, 50, std::nullopt, 0},
        {"past the limit", 100, 1000, 101, BrowserReadProblem::limit, 0},
        {"past the reserve", 1000, 149, 50, BrowserReadProblem::noRoom, 150},
        {"exactly the reserve left", 1000, 150, 50, std::nullopt, 0},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        BrowserCopyBudget budget(each.limit, 100);
        budget.setFreeSpace([&](int) { return std::optional<std::int64_t>(each.free); });
        EXPECT_EQ(budget.take(-1, each.bytes), !each.refusal.has_value());
        ASSERT_EQ(budget.lastRefusal().has_value(), each.refusal.has_value());
        if (!each.refusal) continue;
        EXPECT_EQ(budget.lastRefusal()->problem, *each.refusal);
        EXPECT_EQ(budget.lastRefusal()->roomNeeded, each.needed);
        if (*each.refusal == BrowserReadProblem::noRoom) {
            EXPECT_EQ(budget.lastRefusal()->roomFree, each.free);
        }
    }
}

// The permission database left out for room is named, not taken for a missing permission.
TEST(BrowserReadingOutcome, ThePermissionDatabaseLeftOutIsNamed) {
    PrivacyMacHome mac;
    const std::string tcc = PrivacyPermissions::databasePath(mac.home);
    testing::createBrowserDatabase(tcc, "tcc.sql", testing::tccGrantRow("kTCCServiceCamera", "com.example.app", 2));
    const auto read = PrivacyPermissions::appPermissionScan(mac.environment());
    EXPECT_TRUE(read.readable);
    EXPECT_FALSE(read.unread.has_value());
    const auto starved = PrivacyPermissions::appPermissionScan(withFreeSpace(mac.environment(), 100 * kMiB));
    EXPECT_FALSE(starved.readable);
    EXPECT_TRUE(starved.items.empty());
    ASSERT_TRUE(starved.unread.has_value());
    EXPECT_EQ(starved.unread->problem, BrowserReadProblem::noRoom);
    EXPECT_EQ(starved.unread->path, tcc);
}

TEST(BrowserReadingOutcome, TheSourceStateFollowsWhatWasRead) {
    using State = BrowserPrivacyScanState;
    const BrowserUnreadFile file{"/p/History", BrowserReadProblem::noRoom, false, 10, 1};
    struct Case {
        bool profiles;
        std::vector<BrowserUnreadFile> unread;
        bool readAny;
        State state;
    };
    const Case cases[] = {
        {true, {}, true, State::ready},
        {true, {}, false, State::ready},  // nothing there to read
        {false, {}, false, State::profileMissing},
        {true, {file}, true, State::partlyRead},
        {true, {file}, false, State::notRead},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(BrowserPrivacySources::readingState(each.profiles, each.unread, each.readAny), each.state);
    }
}

}  // namespace browserReadingOutcomeTests
}  // namespace
}  // namespace corvane
