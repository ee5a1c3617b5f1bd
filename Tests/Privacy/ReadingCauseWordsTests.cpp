// What a reading that did not happen is told as: its real cause, never a stronger or another one.
// A temporary folder the copies cannot be written in is the temporary folder's fault, not the
// database's; a browser folder a Linux host keeps closed is one its permissions deny, with no
// setting of the Mac to turn on.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserDatabaseSnapshot.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/BrowserUnreadText.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DropPrivileges.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace readingCauseWordsTests {

namespace fs = std::filesystem;

// The folder for a database's copy could not be made (the temporary folder refused it): the
// database was there and opened, so it is named as not read because of the temporary folder, in
// every language; only a full disk keeps its own words.
TEST(NothingWhereNothingWasRead, ATemporaryFolderThatCannotBeWrittenIsNamedNotTheDatabase) {
    testing::PrivacyMacHome mac;
    const std::string cookies = testing::createBrowserDatabase(mac.firefox + "/a.default/cookies.sqlite",
                                                               "firefox-cookies.sql",
                                                               testing::firefoxCookieRow("a.example", "1"));
    struct Case {
        const char* name;
        int error;  // what making the folder left in errno
        BrowserReadProblem problem;
    };
    const Case cases[] = {
        {"no write permission", EACCES, BrowserReadProblem::noCopyFolder},
        {"not permitted", EPERM, BrowserReadProblem::noCopyFolder},
        {"a read-only file system", EROFS, BrowserReadProblem::noCopyFolder},
        {"no reason left", 0, BrowserReadProblem::noCopyFolder},
        {"a full disk", ENOSPC, BrowserReadProblem::noRoom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserCopyBudget budget;
        BrowserDatabaseSnapshot::Failure why;
        const auto snapshot = BrowserDatabaseSnapshot::take(
            mac.environment().root, cookies,
            [&](std::uint32_t) -> const BrowserReadingFolder* {
                errno = c.error;
                return nullptr;
            },
            "database-1", false, budget, {}, &why);
        EXPECT_FALSE(snapshot.has_value());
        EXPECT_FALSE(why.absent);
        EXPECT_EQ(why.problem, c.problem);
    }

    const BrowserUnreadFile unread{cookies, BrowserReadProblem::noCopyFolder, false, 0, 0};
    EXPECT_EQ(BrowserUnreadText::text(unread).render("it"),
              "cookies.sqlite: non letto, perché non è stato possibile scrivere nella cartella temporanea per copiarlo.");
    EXPECT_EQ(BrowserUnreadText::text(unread).render("en"),
              "cookies.sqlite: not read, because the temporary folder could not be written to copy it.");
    EXPECT_EQ(browserReadProblemFromString(toString(BrowserReadProblem::noCopyFolder)), BrowserReadProblem::noCopyFolder);
}

// On a Linux host a browser's data folder its permissions keep closed is not read, and said so:
// no request for access, no setting of the Mac named (there is none to turn on), whichever way the
// texts are worded.
TEST(NothingWhereNothingWasRead, AHostFolderItsPermissionsDenyNamesNoSettingOfTheMac) {
    testing::TempDir folder("corvane-host-denied");
    const std::string home = *PathUtilities::realPath(folder.path());
    const std::string firefox = home + "/.mozilla/firefox";
    fs::create_directories(firefox + "/a.default");
    // The way to it is open to the user the reading runs as; the folder itself is closed.
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((home + "/.mozilla").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(firefox.c_str(), 0), 0);
    // The child says what it found: 0, or what was wrong.
    const int code = testing::runWithoutPrivileges([&] {
        const testing::ScopedMacRoot host("/");
        const BrowserPrivacyEnvironment environment{home, MacRoot(), {}, {}};
        for (const auto& source : BrowserPrivacySources::browserPrivacySources(environment)) {
            if (source.browser != BrowserPrivacyBrowser::firefox) continue;
            if (source.state == BrowserPrivacyScanState::accessRequired) return 2;
            if (source.state != BrowserPrivacyScanState::notRead) return 3;
            if (source.unread.size() != 1 || source.unread[0].path != firefox ||
                source.unread[0].problem != BrowserReadProblem::denied) {
                return 4;
            }
            for (const bool hostWording : {true, false}) {
                L10n::setHostWording(hostWording);
                for (const char* language : {"it", "en"}) {
                    const std::string text = L10n::tr(source.statusDetail, language);
                    if (text.find("Accesso completo") != std::string::npos ||
                        text.find("Full Disk Access") != std::string::npos || text.find("macOS") != std::string::npos) {
                        return 5;
                    }
                    if (text.find("permess") == std::string::npos && text.find("permission") == std::string::npos) return 6;
                }
            }
            return 0;
        }
        return 1;
    });
    ::chmod(firefox.c_str(), 0755);
    EXPECT_EQ(code, 0) << "1: Firefox not listed; 2: access asked for; 3: another state; 4: the folder not named "
                          "as denied; 5: a setting of the Mac named; 6: the permissions not named";
}

}  // namespace readingCauseWordsTests
}  // namespace
}  // namespace corvane
