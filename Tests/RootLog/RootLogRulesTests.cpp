// The file rules of the root log engine (which files of which log a cleanup would truncate or
// remove) and the production roots.

#include "RootLogTestSupport.h"

namespace corvane::rootlogtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootLogRulesTests {

using Action = PrivilegedLogEngine::Action;

TEST(RootLogRulesTests, TodayIsTheLocalDayOfTheClock) {
    EXPECT_EQ(PrivilegedLogEngine::dayText(fixedNow()), "2024.02.01");
    EXPECT_EQ(PrivilegedLogEngine::dayText(fixedNow() - std::chrono::hours(13)), "2024.01.31");
}

TEST(RootLogRulesTests, EachLogChoosesItsFilesByNameAndAge) {
    struct Case {
        const char* log;
        std::string name;
        double age;  // seconds before now
        std::optional<Action> expected;
    };
    const auto remove = std::optional<Action>(Action::remove);
    const auto truncate = std::optional<Action>(Action::truncate);
    const std::optional<Action> none;
    const std::vector<Case> cases = {
        // Dated system log stores: days before today only.
        {"asl", "2024.01.31.G80.asl", 0, remove},
        {"asl", "2024.01.31.asl", 0, remove},  // 14 characters, the shortest
        {"asl", "2023.12.31.U501.G80.asl", 0, remove},
        {"asl", "2024.02.01.G80.asl", 86400 * 30, none},  // today's store, however old the file
        {"asl", "2024.03.01.G80.asl", 0, none},
        {"asl", "StoreData", 86400 * 30, none},
        {"asl", "2024.1.31.G80.asl", 0, none},
        {"asl", "2024.01.31.G80.ASL", 0, none},
        {"asl", ".2024.01.31.G80.asl", 0, none},
        {"asl", "2024.01.31.G80.asl.gz", 0, none},
        {"asl", "2024.01.3\xcc\x81.G80.asl", 0, none},           // a combining mark joins the day's last digit
        {"asl", "2024.01.31\xcc\x81.G80.asl", 0, none},          // ... so ten characters are not a date
        {"asl", "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa3.01.31.asl", 0, none},  // other digits sort after today
        {"diagnosticMessages", "2024.01.30.asl", 0, remove},
        {"diagnosticMessages", "2024.02.01.asl", 0, none},
        // Crash reports older than a minute.
        {"diagnosticReports", "Safari-2024-01-31-101010.ips", 61, remove},
        {"diagnosticReports", "Safari-2024-02-01-115901.ips", 59, none},
        {"diagnosticReports", "Safari-2024-02-01-115900.ips", 60, none},
        {"diagnosticReports", "kernel.panic.crash", 3600, remove},
        {"diagnosticReports", "WindowServer.hang", 3600, remove},
        {"diagnosticReports", "mds.stackshot", 3600, remove},
        {"diagnosticReports", "backupd.diag", 3600, remove},
        {"diagnosticReports", "x.spin", 3600, remove},
        {"diagnosticReports", "notes.txt", 86400, none},
        {"diagnosticReports", "Safari.IPS", 86400, none},
        {"diagnosticReports", ".hidden.ips", 86400, none},
        {"diagnosticReports", "Retired", 86400, none},
        // Microsoft: live logs truncated, rotated ones removed.
        {"microsoft", "install.log", 0, truncate},
        {"microsoft", "install.log.old.gz", 0, remove},
        {"microsoft", "install.log.old", 0, remove},
        {"microsoft", "autoupdate.log.12.bz2", 0, remove},
        {"microsoft", "install.txt", 0, none},
        {"microsoft", "install.log.gz", 0, none},
        {"microsoft", "install.log.old.zip", 0, none},
        // cups: its three live logs, their numbered rotations.
        {"cups", "error_log", 0, truncate},
        {"cups", "access_log", 0, truncate},
        {"cups", "page_log", 0, truncate},
        {"cups", "error_log.1.gz", 0, remove},
        {"cups", "page_log.12", 0, remove},
        {"cups", "access_log.3.bz2", 0, remove},
        {"cups", "error_log.old", 0, none},
        {"cups", "other_log.1", 0, none},
        {"cups", "error_log.1.zip", 0, none},
        {"cups", "Error_log", 0, none},
        // Single-file logs have no folder rules.
        {"system", "system.log", 86400, none},
        {"wifi", "wifi.log.1", 86400, none},
    };
    const Date now = fixedNow();
    const std::string today = PrivilegedLogEngine::dayText(now);
    for (const auto& c : cases) {
        const auto modified = static_cast<std::int64_t>(secondsSince1970(now) - c.age);
        EXPECT_EQ(PrivilegedLogEngine::action(logID(c.log), c.name, modified, today, now), c.expected)
            << c.log << " " << c.name;
    }
}

TEST(RootLogRulesTests, ProductionRootsCoverTheWholeCatalogue) {
    const auto roots = PrivilegedLogRoot::production(fakeAccounts());
    const auto all = PrivilegedLogID::allCases();
    ASSERT_EQ(roots.size(), 310u);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        EXPECT_EQ(roots[i].id, all[i]);
        EXPECT_EQ(roots[i].path, all[i].macPath());
        EXPECT_EQ(roots[i].owners, std::set<std::uint32_t>{0});
        const std::set<std::uint32_t> groups =
            all[i] == PrivilegedLogID::diagnosticReports() ? std::set<std::uint32_t>{kAnalyticsGID} : std::set<std::uint32_t>{};
        EXPECT_EQ(roots[i].writableGroups, groups) << all[i].rawValue();
    }
    const RootAccountLookup none{[](const std::string&) { return std::optional<std::uint32_t>(); },
                                 [](const std::string&) { return std::optional<std::uint32_t>(); }};
    for (const auto& root : PrivilegedLogRoot::production(none)) EXPECT_TRUE(root.writableGroups.empty());
}

}  // namespace rootLogRulesTests
}  // namespace
}  // namespace corvane::rootlogtest

namespace corvane::rootlogtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace rootLogRulesTests {

TEST(RootEngineSupportTests, MacLocationsMapOntoTheHostOrTheMacRoot) {
    struct Case {
        std::string root;  // empty: the host
        std::string macPath;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", "/private/var/db/io.corvane.PrivilegedHelper", "/var/db/io.corvane.PrivilegedHelper"},
        {"", "/private/var/log", "/var/log"},
        {"", "/private/var", "/var"},
        {"", "/private/tmp/x", "/tmp/x"},
        {"", "/private/variable", "/private/variable"},
        {"", "/Library/Caches", "/Library/Caches"},
        {"/m", "/private/var/db", "/m/private/var/db"},
        {"/m", "/Library/Caches", "/m/Library/Caches"},
    };
    for (const auto& c : cases) {
        const MacRoot root = c.root.empty() ? MacRoot() : MacRoot(c.root);
        EXPECT_EQ(rootengine::hostPath(root, c.macPath), c.expected) << c.root << " " << c.macPath;
    }
}

TEST(RootEngineSupportTests, OnlyStrictUTF8NamesWithoutSlashOrNULAreSafe) {
    struct Case {
        std::string name;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"2024.01.31.asl", true},
        {"Caf\xc3\xa9", true},
        {"\xf0\x9f\x93\x84", true},                  // a four-byte character
        {"bad\xff", false},
        {"\xc0\xaf", false},                         // an overlong "/"
        {"\xed\xa0\x80", false},                     // a surrogate
        {"\xf4\x90\x80\x80", false},                 // above U+10FFFF
        {"cut\xe2\x82", false},
        {"a/b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(rootengine::isSafeName(c.name), c.safe) << c.name;
}

}  // namespace rootLogRulesTests
}  // namespace
}  // namespace corvane::rootlogtest
