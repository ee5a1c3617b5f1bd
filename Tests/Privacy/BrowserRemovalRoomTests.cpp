// A browser removal on a disk without room: nothing is applied, and the failure says so as data
// (nothing removed, no room, the room there was and the most the change needs), whether the
// removal is refused before it starts or SQLite runs out of room while it records the change.
// The profile lies on a small file system of its own (tmpfs), so the test skips where one
// cannot be mounted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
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
        const auto environment = mac.environment();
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

}  // namespace browserRemovalRoomTests
}  // namespace
}  // namespace corvane
