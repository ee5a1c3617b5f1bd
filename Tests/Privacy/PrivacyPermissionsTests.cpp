// Privacy permissions: TCC.db read through sqlite3 (hex fields, so a tab or line break in a
// client stays in it), and revocation through a stand-in tccutil that logs its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/PrivacyPermissions.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DropPrivileges.h"
#include "Support/FakeTool.h"

namespace corvane {
namespace {
namespace privacyPermissionsTests {

using testing::PrivacyMacHome;
namespace fs = std::filesystem;

AppPermissionItem grant(const std::string& client, std::string_view service, int authorization) {
    return AppPermissionItem{client, std::string(service), authorization, std::nullopt};
}

TEST(PrivacyPermissions, ParsesTheShellsRows) {
    const std::string output =
        "636F6D2E612E617070\t6B5443435365727669636543616D657261\t2\t1700000000\n"  // com.a.app, camera
        "2F4170702F0962696E\t6B5443435365727669636543616D657261\t0\t\n"           // "/App/\tbin", no date
        "636F6D2E62\t78\t\t1\n"                                                     // no authorisation
        "636F6D2E62\t78\tzwei\t1\n"                                                 // not a number
        "636F6D2E62\t78\t2\n"                                                       // three fields
        "6\t78\t2\t1\n"                                                             // odd hex
        "636F6D2E63\t78\t-1\t1.5\textra\n";
    const auto items = PrivacyPermissions::permissionRows(output);
    ASSERT_EQ(items.size(), 3U);
    EXPECT_EQ(items[0].client, "com.a.app");
    EXPECT_EQ(items[0].service, "kTCCServiceCamera");
    EXPECT_EQ(items[0].authorization, 2);
    EXPECT_EQ(items[0].modifiedAt, dateFromSeconds1970(1700000000));
    EXPECT_EQ(items[1].client, "/App/\tbin");
    EXPECT_EQ(items[1].modifiedAt, std::nullopt);
    EXPECT_EQ(items[2].authorization, -1);
    EXPECT_EQ(items[2].modifiedAt, dateFromSeconds1970(1.5));
}

TEST(PrivacyPermissions, ReadsTheDatabaseOrSaysItIsNotReadable) {
    PrivacyMacHome mac;
    const auto environment = mac.environment();
    const std::string database = PrivacyPermissions::databasePath(mac.home);
    {
        // No database: not readable, and the shell is never started.
        testing::TempDir tools("corvane-tools");
        const testing::FakeTool shell(tools.path(), "sqlite3", "exit 0");
        ScopedToolOverrides overrides({{"/usr/bin/sqlite3", shell.path()}});
        AppPermissionScanResult absent;
        absent.absent = true;
        EXPECT_EQ(PrivacyPermissions::appPermissionScan(environment), absent);
        EXPECT_TRUE(shell.calls().empty());
    }
    testing::createBrowserDatabase(database, "tcc.sql",
                                   testing::tccGrantRow("kTCCServiceMicrophone", "us.zoom.xos", 2) +
                                       testing::tccGrantRow("kTCCServiceCamera", "us.zoom.xos", 0, std::nullopt) +
                                       testing::tccGrantRow("kTCCServiceCamera", "/opt/tool\nbin", 2) +
                                       testing::tccGrantRow("kTCCServiceScreenCapture", "com.b.app", 2));
    const auto scan = PrivacyPermissions::appPermissionScan(environment);
    EXPECT_TRUE(scan.readable);
    ASSERT_EQ(scan.items.size(), 4U);  // every service, in client then service order
    EXPECT_EQ(scan.items[0].client, "/opt/tool\nbin");
    EXPECT_EQ(scan.items[1].service, "kTCCServiceScreenCapture");
    EXPECT_EQ(scan.items[2].service, "kTCCServiceCamera");
    EXPECT_EQ(scan.items[2].modifiedAt, std::nullopt);
    EXPECT_EQ(scan.items[3].service, "kTCCServiceMicrophone");

    // There, and not read: said so, with why.
    testing::writeFileChecked(database, "not a database");
    const auto unread = PrivacyPermissions::appPermissionScan(environment);
    EXPECT_FALSE(unread.readable);
    EXPECT_TRUE(unread.items.empty());
    ASSERT_TRUE(unread.unread.has_value());
    EXPECT_EQ(unread.unread->problem, BrowserReadProblem::failed);
    EXPECT_EQ(unread.unread->path, database);
}

// Only a path that leads nowhere is "nothing recorded"; a link loop or a folder that cannot be
// searched hides what may be there and is named not read, with its reason, never as absent.
TEST(PrivacyPermissions, AbsentIsToldApartFromNotReachedAndFromRefused) {
    struct Case {
        const char* name;
        // Makes the fault inside the home folder.
        std::function<void(const PrivacyMacHome&, const std::string& database)> make;
        bool absent;
        std::optional<BrowserReadProblem> problem;  // the database named not read, and why
    };
    const auto tccFolder = [](const std::string& database) { return fs::path(database).parent_path(); };
    const Case cases[] = {
        {"nothing there", [](const PrivacyMacHome&, const std::string&) {}, true, std::nullopt},
        {"a file where a folder on the way belongs",
         [](const PrivacyMacHome& mac, const std::string&) { mac.write(mac.home + "/Library/Application Support", "x"); },
         true, std::nullopt},
        {"the database a link loop",
         [&](const PrivacyMacHome&, const std::string& database) {
             fs::create_directories(tccFolder(database));
             fs::create_symlink("TCC.db", database);
         },
         false, BrowserReadProblem::refused},
        {"its folder a link loop",
         [&](const PrivacyMacHome&, const std::string& database) {
             fs::create_directories(tccFolder(database).parent_path());
             fs::create_symlink("com.apple.TCC", tccFolder(database));
         },
         false, BrowserReadProblem::refused},
        {"its folder closed",
         [&](const PrivacyMacHome&, const std::string& database) {
             testing::createBrowserDatabase(database, "tcc.sql", testing::tccGrantRow("kTCCServiceCamera", "a.b", 2));
             ::chmod(tccFolder(database).c_str(), 0);
         },
         false, BrowserReadProblem::denied},
        {"the database closed",
         [&](const PrivacyMacHome&, const std::string& database) {
             testing::createBrowserDatabase(database, "tcc.sql", testing::tccGrantRow("kTCCServiceCamera", "a.b", 2));
             ::chmod(database.c_str(), 0);
         },
         false, BrowserReadProblem::denied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivacyMacHome mac;
        const std::string database = PrivacyPermissions::databasePath(mac.home);
        c.make(mac, database);
        AppPermissionScanResult expected;
        expected.absent = c.absent;
        if (c.problem) expected.unread = BrowserUnreadFile{database, *c.problem, false, 0, 0};
        // Root passes every access check: the reading runs as an ordinary user (nobody under
        // root, the tests' own user otherwise, to whom a mode-0 folder is closed too).
        const int code = testing::runWithoutPrivileges([&] {
            const AppPermissionScanResult scan = PrivacyPermissions::appPermissionScan(mac.environment());
            if (scan == expected) return 0;
            int problem = scan.unread ? 4 + 8 * static_cast<int>(scan.unread->problem) : 0;
            if (scan.unread && scan.unread->path != database) problem = 2;
            return 100 + (scan.absent ? 1 : 0) + problem + (scan.readable ? 128 : 0);
        });
        EXPECT_EQ(code, 0) << "100+: 1 absent, 2 another path named, 4 + 8 x the reason's number named, 128 read";
        // Opened again, the fixture is removed by its owner.
        std::error_code ignored;
        fs::permissions(tccFolder(database), fs::perms::owner_all, ignored);
    }
}

TEST(PrivacyPermissions, RevokesAllowedCameraAndMicrophoneGrantsOfBundlesOnce) {
    PrivacyMacHome mac;
    testing::TempDir tools("corvane-tools");
    const testing::FakeTool tccutil(tools.path(), "tccutil", "exit 0");
    ScopedToolOverrides overrides({{"/usr/bin/tccutil", tccutil.path()}});
    const std::vector<AppPermissionItem> items{
        grant("us.zoom.xos", kTCCServiceCamera, 0),            // decides the pair: not allowed
        grant("us.zoom.xos", kTCCServiceCamera, 2),            // skipped, same pair
        grant("us.zoom.xos", kTCCServiceMicrophone, 2),        // revoked
        grant("/Applications/Tool.app", kTCCServiceCamera, 2), // a path
        grant("com.b.app", "kTCCServiceScreenCapture", 2),     // another service
        grant("com.b.app", kTCCServiceCamera, 2),              // revoked
    };
    EXPECT_EQ(PrivacyPermissions::revokeAppPermissions(mac.environment(), items), 2);
    EXPECT_EQ(tccutil.calls(), (std::vector<std::vector<std::string>>{{"reset", "Microphone", "us.zoom.xos"},
                                                                       {"reset", "Camera", "com.b.app"}}));
}

TEST(PrivacyPermissions, StopsAtTheFirstRefusalWithItsStatus) {
    PrivacyMacHome mac;
    L10n::setPreferredLanguagesOverride({"it"});
    testing::TempDir tools("corvane-tools");
    const testing::FakeTool tccutil(tools.path(), "tccutil", R"([ "$3" = com.second.app ] && exit 70; exit 0)");
    ScopedToolOverrides overrides({{"/usr/bin/tccutil", tccutil.path()}});
    try {
        PrivacyPermissions::revokeAppPermissions(mac.environment(), {grant("com.first.app", kTCCServiceCamera, 2),
                                                                     grant("com.second.app", kTCCServiceMicrophone, 2),
                                                                     grant("com.third.app", kTCCServiceCamera, 2)});
        ADD_FAILURE() << "the second revocation failed";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Corvane.PermissionRevocation");
        EXPECT_EQ(error.code(), 70);
        EXPECT_EQ(error.description(),
                  "Impossibile revocare Microfono a com.second.app: macOS non ha accettato la richiesta. Codice di errore: 70.");
    }
    EXPECT_EQ(tccutil.calls().size(), 2U);  // the third is not attempted
    L10n::clearPreferredLanguagesOverride();
}

}  // namespace privacyPermissionsTests
}  // namespace
}  // namespace corvane
