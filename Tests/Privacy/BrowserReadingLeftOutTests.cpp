// What the browser reading could not read beside what it read: a data folder, profiles.ini or a
// profile folder that cannot be listed, a session file or property list that cannot be read or
// decoded. Each is named with its reason, and a source is ready only when nothing is named;
// nothing left out is shown as empty or as a count.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"
#include "Corvane/Privacy/SafariPrivacyReader.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DropPrivileges.h"

namespace corvane {
namespace {
namespace browserReadingLeftOutTests {

namespace fs = std::filesystem;
using State = BrowserPrivacyScanState;

// A Linux host's home with Firefox's two places; ~/.mozilla/firefox holds a profile with a
// two-tab session file, the one profiles.ini names.
struct HostFirefox {
    testing::TempDir folder{"corvane-left-out"};
    std::string home = *PathUtilities::realPath(folder.path());
    std::string data = home + "/.mozilla/firefox";
    std::string otherData = home + "/.config/mozilla/firefox";
    std::string ini = data + "/profiles.ini";
    std::string profile = data + "/a.default";
    std::string session = profile + "/sessionstore.jsonlz4";

    HostFirefox() {
        fs::create_directories(profile);
        folder.writeFile(".mozilla/firefox/a.default/sessionstore.jsonlz4", testing::mozLz40(testing::sessionJSON({2})));
        folder.writeFile(".mozilla/firefox/profiles.ini", "[Profile0]\nIsRelative=1\nPath=a.default\n");
    }
    BrowserPrivacyEnvironment environment() const {
        return testing::withRoom(BrowserPrivacyEnvironment{home, MacRoot(), {}, {}});
    }
};

// The session record of a source, when there is one: its tab count; -1 otherwise.
int sessionTabs(const BrowserPrivacySource& source) {
    for (const auto& item : source.items) {
        if (item.category == BrowserPrivacyCategory::kSessions && !item.records.empty()) return item.records[0].itemCount;
    }
    return -1;
}

TEST(BrowserReadingLeftOut, WhatCannotBeListedOrReadIsNamedWithItsReason) {
    struct Case {
        const char* name;
        // Makes the fault; returns the path that is named.
        std::function<std::string(HostFirefox&)> close;
        State state;
        int tabs;  // the session row still shown (-1: none)
    };
    const Case cases[] = {
        {"a data folder that cannot be listed beside one that can",
         [](HostFirefox& host) {
             fs::create_directories(host.otherData);
             ::chmod(host.otherData.c_str(), 0);
             return host.otherData;
         },
         State::partlyRead, 2},
        {"a profiles.ini that cannot be read",
         [](HostFirefox& host) {
             ::chmod(host.ini.c_str(), 0);
             return host.ini;
         },
         State::notRead, -1},
        {"a profile profiles.ini names that cannot be listed",
         [](HostFirefox& host) {
             const std::string closed = host.data + "/b.closed";
             fs::create_directories(closed);
             host.folder.writeFile(".mozilla/firefox/profiles.ini",
                                   "[Profile0]\nIsRelative=1\nPath=a.default\n[Profile1]\nIsRelative=1\nPath=b.closed\n");
             ::chmod(closed.c_str(), 0);
             return closed;
         },
         State::partlyRead, 2},
        {"a session file that cannot be read",
         [](HostFirefox& host) {
             ::chmod(host.session.c_str(), 0);
             return host.session;
         },
         State::notRead, -1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        HostFirefox host;
        const std::string named = each.close(host);
        // Root reads whatever it likes: the reading runs as an ordinary user (nobody under root,
        // the tests' own user otherwise, to whom a mode-0 file is closed too).
        const int code = testing::runWithoutPrivileges([&] {
            const auto sources = BrowserPrivacySources::browserPrivacySources(host.environment());
            if (sources.size() != 1 || sources[0].browser != BrowserPrivacyBrowser::firefox) return 10;
            const BrowserPrivacySource& firefox = sources[0];
            if (firefox.unread != std::vector<BrowserUnreadFile>{{named, BrowserReadProblem::denied, false, 0, 0}}) {
                return 11 + static_cast<int>(std::min<std::size_t>(firefox.unread.size(), 5));
            }
            if (firefox.state != each.state) return 20 + static_cast<int>(firefox.state);
            if (firefox.statusDetail == BrowserPrivacySources::kNoProfile) return 30;
            if (sessionTabs(firefox) != each.tabs) return 31;
            return 0;
        });
        EXPECT_EQ(code, 0) << "10: not one Firefox source; 11-16: unread other than the one named (code-11 files); "
                              "20+: the state; 30: told no profile; 31: the session row";
    }
    // The fixture untouched reads whole: the faults above are what the cases show.
    HostFirefox whole;
    const auto sources = BrowserPrivacySources::browserPrivacySources(whole.environment());
    ASSERT_EQ(sources.size(), 1U);
    EXPECT_EQ(sources[0].state, State::ready);
    EXPECT_TRUE(sources[0].unread.empty());
    EXPECT_EQ(sessionTabs(sources[0]), 2);
}

// A profile folder a data folder lists (Chrome's "Default" and "Profile …", each folder of a
// Mac's Firefox) that cannot itself be listed is named with its reason, never read as a profile
// with nothing in it; so is a Local State that cannot be read (the profile in use is then not
// known); a data folder that is a link loop is not read, not "access required".
TEST(BrowserReadingLeftOut, AProfileFolderThatCannotBeListedIsNamed) {
    using B = BrowserPrivacyBrowser;
    struct Case {
        const char* name;
        B browser;
        // Makes the fault in the Mac's home; returns the path that is named.
        std::function<std::string(const testing::PrivacyMacHome&)> make;
        bool closed;  // a mode-0 folder: read as an ordinary user
        BrowserReadProblem problem;
        State state;
    };
    const Case cases[] = {
        {"Chrome's chosen profile closed", B::chrome,
         [](const testing::PrivacyMacHome& mac) {
             testing::createBrowserDatabase(mac.chrome + "/Default/History", "chrome-history.sql",
                                            testing::chromeVisitRows("https://a.example/", 1));
             mac.write(mac.chrome + "/Local State", R"({"profile":{"last_used":"Default"}})");
             ::chmod((mac.chrome + "/Default").c_str(), 0);
             return mac.chrome + "/Default";
         },
         true, BrowserReadProblem::denied, State::notRead},
        {"Chrome's profile a link loop beside one that is read", B::chrome,
         [](const testing::PrivacyMacHome& mac) {
             testing::createBrowserDatabase(mac.chrome + "/Profile 1/History", "chrome-history.sql",
                                            testing::chromeVisitRows("https://a.example/", 1));
             fs::create_symlink("Profile 2", mac.chrome + "/Profile 2");
             return mac.chrome + "/Profile 2";
         },
         false, BrowserReadProblem::refused, State::partlyRead},
        {"Chrome's Local State closed", B::chrome,
         [](const testing::PrivacyMacHome& mac) {
             fs::create_directories(mac.chrome + "/Default");
             const std::string localState = mac.write(mac.chrome + "/Local State", R"({"profile":{"last_used":"Default"}})");
             ::chmod(localState.c_str(), 0);
             return localState;
         },
         true, BrowserReadProblem::denied, State::notRead},
        {"Chrome's profile a file", B::chrome,
         [](const testing::PrivacyMacHome& mac) { return mac.write(mac.chrome + "/Default", "not a folder"); }, false,
         BrowserReadProblem::refused, State::notRead},
        {"a Mac's Firefox profile closed beside one that is read", B::firefox,
         [](const testing::PrivacyMacHome& mac) {
             mac.write(mac.firefox + "/a.default/sessionstore.jsonlz4", testing::mozLz40(testing::sessionJSON({2})));
             fs::create_directories(mac.firefox + "/b.closed");
             ::chmod((mac.firefox + "/b.closed").c_str(), 0);
             return mac.firefox + "/b.closed";
         },
         true, BrowserReadProblem::denied, State::partlyRead},
        {"Safari's data folder a link loop", B::safari,
         [](const testing::PrivacyMacHome& mac) {
             fs::create_directories(mac.root + "/Applications/Safari.app/Contents");
             fs::create_directories(fs::path(mac.safari).parent_path());
             fs::create_symlink("Safari", mac.safari);
             return mac.safari;
         },
         false, BrowserReadProblem::refused, State::notRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PrivacyMacHome mac;
        const std::string named = c.make(mac);
        const auto body = [&] {
            const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
            const auto source = std::find_if(sources.begin(), sources.end(),
                                             [&](const BrowserPrivacySource& each) { return each.browser == c.browser; });
            if (source == sources.end()) return 10;
            if (source->unread != std::vector<BrowserUnreadFile>{{named, c.problem, false, 0, 0}}) {
                return 11 + static_cast<int>(std::min<std::size_t>(source->unread.size(), 5));
            }
            if (source->state != c.state) return 20 + static_cast<int>(source->state);
            if (source->statusDetail == BrowserPrivacySources::kNoProfile ||
                source->statusDetail == BrowserPrivacySources::kAccessRequired) {
                return 30;
            }
            return 0;
        };
        // Root reads whatever it likes: a closed folder is read as an ordinary user.
        const int code = c.closed ? testing::runWithoutPrivileges(body) : body();
        EXPECT_EQ(code, 0) << "10: no source; 11-16: unread other than the one named (code-11 files); 20+: the state; "
                              "30: told no profile or access required";
    }
}

TEST(BrowserReadingLeftOut, AFileInAnotherFormatIsNamedMalformedNotCounted) {
    using namespace BrowserPrivacyCategory;
    testing::PrivacyMacHome mac;
    const std::string profile = mac.firefox + "/a.default";
    struct Case {
        const char* name;
        std::string path;
        std::string bytes;
        std::function<BrowserPrivacyReading()> read;
        const char* category;
    };
    const auto firefox = [&] {
        return GeckoPrivacyReader::geckoPrivacyItems(mac.environment(), BrowserPrivacyBrowser::firefox, {profile},
                                                     mac.firefox);
    };
    const auto safari = [&] { return SafariPrivacyReader::safariPrivacyItems(mac.environment(), mac.safari); };
    const std::string session = testing::mozLz40(testing::sessionJSON({3}));
    const Case cases[] = {
        {"a session file cut short", profile + "/sessionstore.jsonlz4", session.substr(0, session.size() - 4), firefox,
         kSessions},
        {"a session file that is no mozLz40", profile + "/sessionstore-backups/recovery.jsonlz4", R"({"windows":[]})",
         firefox, kSessions},
        {"Safari's downloads that are no property list", mac.safari + "/Downloads.plist", "bplist00 cut", safari,
         kDownloads},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        fs::remove_all(profile);
        fs::remove_all(mac.safari);
        fs::create_directories(profile);
        fs::create_directories(mac.safari);
        mac.write(each.path, each.bytes);
        const BrowserPrivacyReading reading = each.read();
        const std::vector<BrowserUnreadFile> named{{each.path, BrowserReadProblem::malformed, false, 0, 0}};
        EXPECT_EQ(reading.unread, named);
        EXPECT_FALSE(reading.readAny);
        for (const auto& item : reading.items) {
            if (item.category != each.category) continue;
            EXPECT_TRUE(item.records.empty());
            EXPECT_EQ(item.itemCount, 0);
            EXPECT_EQ(item.unread, named);
        }
        EXPECT_EQ(BrowserPrivacySources::readingState(true, reading.unread, reading.readAny), State::notRead);
    }
    // The same files well formed are read: what fails above is the format alone.
    fs::remove_all(profile);
    mac.write(profile + "/sessionstore.jsonlz4", session);
    const BrowserPrivacyReading whole = firefox();
    EXPECT_TRUE(whole.unread.empty());
    EXPECT_TRUE(whole.readAny);
}

}  // namespace browserReadingLeftOutTests
}  // namespace
}  // namespace corvane
