// A privacy reading whose temporary folder lies on a real small file system (a tmpfs mounted in a
// private mount namespace of a child process): what the file system itself says about its room,
// and a copy that runs out of room midway, end as a database read as with room or one named with
// its reason, never as a browser told ready with rows missing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DemoMacFixture.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace browserReadingOnASmallDiskTests {

constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = kKiB * 1024;

// What a reading gave, per browser: its state, the records of each category (with the file they
// came from), the files it named and, per category, the files that category names.
nlohmann::json summary(const std::vector<BrowserPrivacySource>& sources) {
    nlohmann::json made = nlohmann::json::object();
    for (const auto& source : sources) {
        nlohmann::json& entry = made[std::string(toString(source.browser))];
        entry["state"] = std::string(toString(source.state));
        entry["rowsNobodyReads"] = std::any_of(source.items.begin(), source.items.end(), [](const auto& item) {
            return item.state == BrowserCategoryState::notReadByCorvane;
        });
        entry["profilesNotRead"] = source.hasProfilesNotRead();
        entry["unread"] = nlohmann::json::object();
        for (const auto& file : source.unread) {
            entry["unread"][file.path] = {{"problem", std::string(toString(file.problem))},
                                          {"withoutLog", file.withoutLog},
                                          {"needed", file.roomNeeded},
                                          {"free", file.roomFree}};
        }
        entry["records"] = nlohmann::json::object();
        entry["named"] = nlohmann::json::object();
        for (const auto& item : source.items) {
            auto& records = entry["records"][item.category];
            if (!records.is_array()) records = nlohmann::json::array();
            for (const auto& record : item.records) {
                records.push_back({{"path", record.sourcePath}, {"id", record.id() + "#" + std::to_string(record.itemCount)}});
            }
            auto& named = entry["named"][item.category];
            if (!named.is_array()) named = nlohmann::json::array();
            for (const auto& file : item.unread) named.push_back(file.path);
        }
    }
    return made;
}

// The reading set against the one with room: a browser with nothing named read everything and is
// ready; one with a file named is not, and only the named files' rows may be missing, each in a
// category that names its file. Named files lacked room (with what their copy needs, more than
// there was, as the budget saw it).
void expectReadOrNamed(const nlohmann::json& withRoom, const nlohmann::json& reading) {
    ASSERT_EQ(reading.size(), withRoom.size()) << reading.dump(1);
    for (const auto& [browser, reference] : withRoom.items()) {
        SCOPED_TRACE(browser);
        // A whole reading: ready, or read in part only for rows no reader fills (Safari's) or for
        // profiles Corvane does not read (Chrome's other ones).
        const bool byDesign = reference["rowsNobodyReads"].get<bool>() || reference["profilesNotRead"].get<bool>();
        ASSERT_EQ(reference["state"], byDesign ? "partlyRead" : "ready") << reference.dump(1);
        ASSERT_TRUE(reference["unread"].empty());
        ASSERT_TRUE(reading.contains(browser));
        const nlohmann::json& read = reading[browser];
        if (read["unread"].empty()) {
            EXPECT_EQ(read["state"], reference["state"]);
            EXPECT_EQ(read["records"], reference["records"]);
            continue;
        }
        EXPECT_NE(read["state"], "ready");
        for (const auto& [path, file] : read["unread"].items()) {
            EXPECT_EQ(file["problem"], "noRoom") << path;
            EXPECT_GE(file["needed"].get<std::int64_t>(), BrowserCopyBudget::kReserve) << path;
        }
        for (const auto& [category, records] : reference["records"].items()) {
            SCOPED_TRACE(category);
            std::set<std::string> got;
            if (read["records"].contains(category)) {
                for (const auto& record : read["records"][category]) got.insert(record["id"].get<std::string>());
            }
            std::set<std::string> namedHere;
            if (read["named"].contains(category)) {
                for (const auto& path : read["named"][category]) namedHere.insert(path.get<std::string>());
            }
            for (const auto& record : records) {
                const std::string path = record["path"];
                if (read["unread"].contains(path)) {
                    EXPECT_TRUE(namedHere.contains(path)) << path;
                } else {
                    EXPECT_TRUE(got.contains(record["id"].get<std::string>())) << record["id"] << " missing though " << path
                                                                             << " was read";
                }
            }
        }
    }
}

// Runs `read` in a child process whose TMPDIR is a tmpfs of `size` bytes mounted on `mountPoint`
// in a mount namespace of its own (gone with the child), with a file filling it to `free` bytes
// free; the child answers the reading's summary, or why it could not run it.
struct SmallDiskRun {
    std::optional<nlohmann::json> reading;
    std::string refusal;  // why no reading was made
    std::int64_t free = 0;  // the free bytes the file system told before the reading
};

SmallDiskRun readOnASmallDisk(const std::string& mountPoint, std::int64_t size, std::int64_t free,
                              const std::function<nlohmann::json()>& read) {
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) return {std::nullopt, std::strerror(errno)};
    const pid_t child = ::fork();
    if (child < 0) return {std::nullopt, std::strerror(errno)};
    if (child == 0) {
        ::close(answer[0]);
        nlohmann::json told;
        const auto refuse = [&](const std::string& why) {
            told["refusal"] = why + ": " + std::strerror(errno);
        };
        if (::unshare(CLONE_NEWNS) != 0) {
            refuse("no mount namespace of its own");
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            refuse("the mounts cannot be made private");
        } else if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           ("size=" + std::to_string(size) + ",mode=0700").c_str()) != 0) {
            refuse("no tmpfs can be mounted");
        } else {
            const int filler = ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            struct statvfs space {};
            const bool measured = ::fstatvfs(filler, &space) == 0;
            const std::int64_t before = measured ? static_cast<std::int64_t>(space.f_bavail * space.f_frsize) : 0;
            if (filler < 0 || !measured || before < free || ::posix_fallocate(filler, 0, before - free) != 0) {
                refuse("the tmpfs cannot be filled");
            } else {
                ::fstatvfs(filler, &space);
                told["free"] = static_cast<std::int64_t>(space.f_bavail * space.f_frsize);
                ::setenv("TMPDIR", mountPoint.c_str(), 1);
                told["reading"] = read();
            }
        }
        const std::string text = told.dump();
        std::size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::write(answer[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(answer[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(answer[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
        return {std::nullopt, "the reading's process ended without an answer (status " + std::to_string(status) + ")"};
    }
    const nlohmann::json told = nlohmann::json::parse(text);
    if (told.contains("refusal")) return {std::nullopt, told["refusal"].get<std::string>()};
    return {told["reading"], {}, told["free"].get<std::int64_t>()};
}

using ReadingOnASmallFileSystem = testing::DemoMacFixture<5>;

TEST_F(ReadingOnASmallFileSystem, EveryDatabaseIsReadAsWithRoomOrNamed) {
    const BrowserPrivacyEnvironment environment{MacRoot::current().home(), MacRoot::current(), {}, {}};
    const nlohmann::json withRoom = summary(BrowserPrivacySources::browserPrivacySources(environment));
    ASSERT_EQ(withRoom.size(), 4U);
    // What a copy that the file system refuses midway leaves: the budget is told of ample room,
    // so every copy starts and the file system's own "no room" ends it.
    BrowserPrivacyEnvironment roomClaimed = environment;
    roomClaimed.copyFreeSpace = [](int) { return std::optional<std::int64_t>(std::int64_t{64} << 30); };

    struct Case {
        const char* name;
        std::int64_t size;
        std::int64_t free;
        const BrowserPrivacyEnvironment* environment;
        bool nothingCopied;  // the room the file system tells is below what every copy keeps free
    };
    const Case cases[] = {
        {"100 MiB free", 110 * kMiB, 100 * kMiB, &environment, true},
        {"full midway, a little room", 8 * kMiB, 96 * kKiB, &roomClaimed, false},
        {"full midway, no room", 4 * kMiB, 0, &roomClaimed, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        testing::TempDir mountPoint("corvane-small-disk");
        const SmallDiskRun run = readOnASmallDisk(mountPoint.path(), each.size, each.free, [&] {
            return summary(BrowserPrivacySources::browserPrivacySources(*each.environment));
        });
        if (!run.reading) GTEST_SKIP() << "a small file system cannot be mounted here: " << run.refusal;
        expectReadOrNamed(withRoom, *run.reading);
        if (each.nothingCopied) {
            for (const auto& [browser, read] : run.reading->items()) {
                SCOPED_TRACE(browser);
                EXPECT_FALSE(read["unread"].empty());
                for (const auto& [path, file] : read["unread"].items()) {
                    EXPECT_EQ(file["free"].get<std::int64_t>(), run.free) << path;
                    EXPECT_GT(file["needed"].get<std::int64_t>(), run.free) << path;
                }
            }
        }
    }
}

// A log the file system has no room for, though the budget let its copy start: left out for want
// of room (with the room its copy needs), and the database read as its file holds it.
TEST(BrowserReadingOnASmallFileSystem, ALogThatFindsNoRoomIsNamedAsSuch) {
    testing::PrivacyMacHome mac;
    const std::string database = testing::createBrowserDatabase(
        mac.firefox + "/p/cookies.sqlite", "firefox-cookies.sql",
        "PRAGMA journal_mode=WAL;\n" + testing::firefoxCookieRow("in.file", "x"));
    testing::writtenByAKilledProgram(database,
                                     testing::firefoxCookieRow("in.log", "y") +
                                         "CREATE TABLE padding(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 "
                                         "FROM n WHERE i<400) INSERT INTO padding SELECT randomblob(1000) FROM n;\n",
                                     true, mac.folder / "scratch");
    struct stat log {};
    struct stat file {};
    ASSERT_EQ(::stat((database + "-wal").c_str(), &log), 0);
    ASSERT_EQ(::stat(database.c_str(), &file), 0);
    // Room for the database and what SQLite adds beside it, not for the log.
    const std::int64_t free = file.st_size + 128 * kKiB;
    ASSERT_GT(log.st_size, free);
    BrowserPrivacyEnvironment environment = mac.environment();
    environment.copyFreeSpace = [](int) { return std::optional<std::int64_t>(std::int64_t{64} << 30); };

    testing::TempDir mountPoint("corvane-small-disk");
    const SmallDiskRun run = readOnASmallDisk(mountPoint.path(), 4 * kMiB, free, [&] {
        BrowserQueryBatch batch(environment);
        const std::size_t index = batch.add(database, {"SELECT hex(host), count(*) FROM moz_cookies GROUP BY host;"});
        batch.run();
        nlohmann::json told{{"answered", batch.answered(index)}, {"hosts", nlohmann::json::array()}};
        if (const auto leftOut = batch.leftOut(index)) {
            told["problem"] = std::string(toString(leftOut->problem));
            told["withoutLog"] = leftOut->withoutLog;
            told["needed"] = leftOut->roomNeeded;
        }
        for (const auto& row : batch.take(index)) told["hosts"].push_back(row.text);
        return told;
    });
    if (!run.reading) GTEST_SKIP() << "a small file system cannot be mounted here: " << run.refusal;
    const nlohmann::json& told = *run.reading;
    EXPECT_TRUE(told["answered"].get<bool>()) << told.dump();
    ASSERT_TRUE(told.contains("problem")) << told.dump();
    EXPECT_EQ(told["problem"], "noRoom");
    EXPECT_TRUE(told["withoutLog"].get<bool>());
    EXPECT_GE(told["needed"].get<std::int64_t>(), log.st_size + BrowserCopyBudget::kReserve);
    EXPECT_EQ(told["hosts"], nlohmann::json::array({"in.file"}));
}

}  // namespace browserReadingOnASmallDiskTests
}  // namespace
}  // namespace corvane
