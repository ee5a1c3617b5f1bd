// Which browsers are present, which profiles are read, and the state and status line of each
// source: on a Mac-like home, and where Debian's browsers keep their profiles on a Linux host.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Shared/L10n.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"

namespace corvane {
namespace {
namespace browserPrivacySourcesTests {

using testing::PrivacyMacHome;
namespace fs = std::filesystem;
using State = BrowserPrivacyScanState;

TEST(BrowserPrivacySources, ListsPresentBrowsersWithStatesAndStatusLines) {
    PrivacyMacHome mac;
    using namespace testing;
    createBrowserDatabase(mac.safari + "/History.db", "safari-history.sql", safariVisitRows("https://a.example/", 1));
    // Two "Profile" folders, no Default; Local State names the second: only it is read.
    createBrowserDatabase(mac.chrome + "/Profile 1/History", "chrome-history.sql", chromeVisitRows("https://one.example/", 1));
    createBrowserDatabase(mac.chrome + "/Profile 2/History", "chrome-history.sql", chromeVisitRows("https://two.example/", 1));
    fs::create_directories(mac.chrome + "/System Profile");
    mac.write(mac.chrome + "/Local State", R"({"profile":{"last_used":"Profile 2"}})");
    createBrowserDatabase(mac.firefox + "/a.default-release/cookies.sqlite", "firefox-cookies.sql",
                          firefoxCookieRow("a.example", "x"));
    fs::create_directories(mac.firefox + "/b.default");
    fs::create_directories(mac.firefox + "/.hidden");
    mac.write(mac.firefox + "/profiles-note.txt", "not a profile");
    // Zen installed but never started: its data folder cannot be listed.
    fs::create_directories(mac.root + "/Applications/Zen.app/Contents");

    const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
    ASSERT_EQ(sources.size(), 4U);
    EXPECT_EQ(sources[0].browser, BrowserPrivacyBrowser::safari);
    // Three of Safari's categories are not read by Corvane: never ready.
    EXPECT_EQ(sources[0].state, State::partlyRead);
    EXPECT_EQ(sources[0].statusDetail, "Letto in parte: 3 categorie non sono lette da Corvane.");
    EXPECT_EQ(sources[0].items.size(), 6U);

    EXPECT_EQ(sources[1].browser, BrowserPrivacyBrowser::chrome);
    // The other profile is there and not read: the line says so, never a whole reading.
    EXPECT_EQ(sources[1].state, State::partlyRead);
    EXPECT_EQ(sources[1].statusDetail, "Letto in parte: 1 profilo letto; non letti da Corvane: Profile 1.");
    ASSERT_EQ(sources[1].items[1].records.size(), 1U);
    EXPECT_EQ(sources[1].items[1].records[0].title, "two.example");

    EXPECT_EQ(sources[2].browser, BrowserPrivacyBrowser::firefox);
    EXPECT_EQ(sources[2].state, State::ready);
    EXPECT_EQ(sources[2].statusDetail, "2 profili letti senza stime.");
    EXPECT_EQ(sources[2].items[0].itemCount, 1);

    EXPECT_EQ(sources[3].browser, BrowserPrivacyBrowser::zen);
    EXPECT_EQ(sources[3].state, State::accessRequired);
    EXPECT_EQ(sources[3].statusDetail, BrowserPrivacySources::kAccessRequired);
    EXPECT_TRUE(sources[3].items.empty());

    // Without a usable Local State both profiles are read, in listing order.
    fs::remove(mac.chrome + "/Local State");
    const auto again = BrowserPrivacySources::browserPrivacySources(mac.environment());
    EXPECT_EQ(again[1].statusDetail, "2 profili letti senza stime.");
    EXPECT_EQ(again[1].items[1].itemCount, 2);
}

// The status line is stored in Italian and looked up when shown: one profile and several read
// right in English too, each in its own number.
TEST(BrowserPrivacySources, TheReadyStatusReadsInEveryLanguage) {
    struct Case {
        int profiles;
        const char* language;
        const char* shown;
    };
    for (const Case c : {Case{1, "it", "1 profilo letto senza stime."}, Case{2, "it", "2 profili letti senza stime."},
                         Case{1, "en", "1 profile read; its figures are counted, not estimated."},
                         Case{2, "en", "2 profiles read; their figures are counted, not estimated."}}) {
        EXPECT_EQ(L10n::tr(BrowserPrivacySources::readyStatus(c.profiles), c.language), c.shown)
            << c.profiles << " " << c.language;
    }
}

TEST(BrowserPrivacySources, FoldersWithoutProfilesGiveZeroCategories) {
    PrivacyMacHome mac;
    fs::create_directories(mac.chrome + "/Crashpad");
    fs::create_directories(mac.chrome + "/Profiles");  // neither "Default" nor "Profile "
    fs::create_directories(mac.firefox + "/.cache");
    const auto sources = BrowserPrivacySources::browserPrivacySources(mac.environment());
    ASSERT_EQ(sources.size(), 2U);  // no Safari, no Zen
    for (const auto& [source, categories] : {std::pair{sources[0], 7U}, std::pair{sources[1], 6U}}) {
        EXPECT_EQ(source.state, State::profileMissing);
        EXPECT_EQ(source.statusDetail, BrowserPrivacySources::kNoProfile);
        ASSERT_EQ(source.items.size(), categories);
        for (const auto& item : source.items) EXPECT_EQ(item.itemCount, 0);
    }
    fs::remove_all(mac.home + "/Library");
    EXPECT_TRUE(BrowserPrivacySources::browserPrivacySources(mac.environment()).empty());
}

TEST(BrowserPrivacySources, ReadsProfilesIni) {
    const std::string ini =
        "[Install4F96D1932A9F858E]\r\nDefault=ab12.default-release\r\nLocked=1\r\n\r\n"
        "[Profile1]\nName=default\nIsRelative=1\nPath=cd34.default\nDefault=1\n\n"
        "[Profile0]\nName=default-release\nIsRelative=1\nPath=ab12.default-release\n\n"
        "[Profile2]\nName=elsewhere\nIsRelative=0\nPath=/mnt/other/ef56.default\n\n"
        "[Profile3]\nName=inside\nIsRelative=0\nPath=/home/anna/.mozilla/firefox/gh78.work\n\n"
        "[Profile4]\nName=climbing\nIsRelative=1\nPath=../../.ssh\n\n"
        "[General]\nStartWithLastProfile=1\nVersion=2\n";
    // A path given whole is where Firefox keeps that profile, wherever it is; a relative one
    // never climbs out of the data folder.
    EXPECT_EQ(BrowserPrivacySources::profilesFromIni(ini, "/home/anna/.mozilla/firefox"),
              (std::vector<std::string>{"/home/anna/.mozilla/firefox/cd34.default",
                                        "/home/anna/.mozilla/firefox/ab12.default-release", "/mnt/other/ef56.default",
                                        "/home/anna/.mozilla/firefox/gh78.work"}));
}

// On a Linux host the readers look where Debian's browsers keep their profiles.
TEST(BrowserPrivacySources, FindsChromiumAndFirefoxWhereDebianKeepsThem) {
    testing::TempDir folder("corvane-host-home");
    const std::string home = *PathUtilities::realPath(folder.path());
    const BrowserPrivacyEnvironment host = testing::withRoom({home, MacRoot(), {}, {}});
    using namespace testing;
    createBrowserDatabase(home + "/.config/chromium/Default/History", "chrome-history.sql",
                          chromeVisitRows("https://debian.example/", 3));
    createBrowserDatabase(home + "/.mozilla/firefox/ab12.default-esr/places.sqlite", "firefox-places.sql",
                          firefoxPlaceRows("https://www.debian.org/", reversedHost("www.debian.org"), {1}));
    fs::create_directories(home + "/.mozilla/firefox/Crash Reports");
    folder.writeFile(".mozilla/firefox/profiles.ini", "[Profile0]\nName=default-esr\nIsRelative=1\nPath=ab12.default-esr\n");
    folder.writeFile("Library/Safari/History.db", "on a Linux host, never a source");

    const auto sources = BrowserPrivacySources::browserPrivacySources(host);
    ASSERT_EQ(sources.size(), 2U);
    EXPECT_EQ(sources[0].browser, BrowserPrivacyBrowser::chrome);
    EXPECT_EQ(sources[0].statusDetail, "1 profilo letto senza stime.");
    EXPECT_EQ(sources[0].items[1].records.at(0).title, "debian.example");
    EXPECT_EQ(sources[1].browser, BrowserPrivacyBrowser::firefox);
    EXPECT_EQ(sources[1].statusDetail, "1 profilo letto senza stime.");
    EXPECT_EQ(sources[1].items[1].records.at(0).title, "www.debian.org");
}

// Each folder of a host that holds a profile is read: Google Chrome's and Chromium's, Firefox's
// old and new places and the configuration folder set apart ($XDG_CONFIG_HOME); a folder reached
// twice through a link is read once, and the removal accepts records of every one of them.
TEST(BrowserPrivacySources, ReadsEveryHostFolderThatHoldsAProfile) {
    using namespace testing;
    struct HostCase {
        const char* name;
        std::vector<std::string> chromeProfiles;   // below home; "" for an empty ~/.config/google-chrome
        std::vector<std::string> firefoxProfiles;  // profile folders below home, each with its profiles.ini
        bool configApart;                          // the configuration folder is <home>/xdg
        bool linkedFirefox;                        // ~/.mozilla/firefox links to the new place
        bool registeredElsewhere;                  // ~/.mozilla/firefox/profiles.ini also names a profile
                                                   // by its whole path, on another disk
        const char* chromeStatus;
        const char* firefoxStatus;
    };
    const HostCase cases[] = {
        {"an empty Google Chrome folder beside Chromium", {"", ".config/chromium/Default"}, {}, false, false, false,
         "1 profilo letto senza stime.", nullptr},
        {"Google Chrome and Chromium", {".config/google-chrome/Default", ".config/chromium/Default"}, {}, false, false,
         false, "2 profili letti senza stime.", nullptr},
        {"Firefox in the configuration folder", {}, {".config/mozilla/firefox/a1.default-esr"}, false, false, false,
         nullptr, "1 profilo letto senza stime."},
        {"Firefox in both places", {}, {".mozilla/firefox/a1.default-esr", ".config/mozilla/firefox/b2.default-esr"},
         false, false, false, nullptr, "2 profili letti senza stime."},
        {"the configuration folder set apart", {"xdg/chromium/Default"}, {"xdg/mozilla/firefox/a1.default-esr"}, true,
         false, false, "1 profilo letto senza stime.", "1 profilo letto senza stime."},
        {"the old place a link to the new", {}, {".config/mozilla/firefox/a1.default-esr"}, false, true, false, nullptr,
         "1 profilo letto senza stime."},
        {"a profile registered on another disk", {}, {".mozilla/firefox/a1.default-esr"}, false, false, true, nullptr,
         "2 profili letti senza stime."},
    };
    for (const HostCase& host : cases) {
        SCOPED_TRACE(host.name);
        TempDir folder("corvane-host-home");
        const std::string home = *PathUtilities::realPath(folder.path());
        BrowserPrivacyEnvironment environment = testing::withRoom({home, MacRoot(), {}, {}});
        if (host.configApart) environment.configHome = home + "/xdg";
        std::vector<BrowserPrivacyRecord> chosen;
        for (const auto& profile : host.chromeProfiles) {
            if (profile.empty()) {
                fs::create_directories(home + "/.config/google-chrome/Crashpad");
                continue;
            }
            createBrowserDatabase(home + "/" + profile + "/Cookies", "chrome-cookies.sql",
                                  chromeCookieRow(fs::path(profile).parent_path().filename().string() + ".example", "1"));
        }
        for (const auto& profile : host.firefoxProfiles) {
            const fs::path path(profile);
            createBrowserDatabase(home + "/" + profile + "/cookies.sqlite", "firefox-cookies.sql",
                                  firefoxCookieRow(path.filename().string() + ".example", "1"));
            folder.writeFile(path.parent_path().string() + "/profiles.ini",
                             "[Profile0]\nName=default-esr\nIsRelative=1\nPath=" + path.filename().string() + "\n");
        }
        if (host.linkedFirefox) {
            fs::create_directories(home + "/.mozilla");
            fs::create_directory_symlink(home + "/.config/mozilla/firefox", home + "/.mozilla/firefox");
        }
        TempDir otherDisk("corvane-other-disk");
        std::vector<std::string> firefoxProfiles = host.firefoxProfiles;
        if (host.registeredElsewhere) {
            const std::string elsewhere = *PathUtilities::realPath(otherDisk.path()) + "/ef56.work";
            createBrowserDatabase(elsewhere + "/cookies.sqlite", "firefox-cookies.sql",
                                  firefoxCookieRow("ef56.work.example", "1"));
            const std::string ini = home + "/.mozilla/firefox/profiles.ini";
            writeFileChecked(ini, readFile(ini) + "\n[Profile1]\nName=work\nIsRelative=0\nPath=" + elsewhere + "\n");
            firefoxProfiles.push_back(elsewhere);
        }
        const auto sources = BrowserPrivacySources::browserPrivacySources(environment);
        const auto status = [&](BrowserPrivacyBrowser browser) -> const BrowserPrivacySource* {
            for (const auto& source : sources) {
                if (source.browser == browser) return &source;
            }
            return nullptr;
        };
        for (const auto& [browser, expected, profiles] :
             {std::tuple{BrowserPrivacyBrowser::chrome, host.chromeStatus, host.chromeProfiles},
              std::tuple{BrowserPrivacyBrowser::firefox, host.firefoxStatus, firefoxProfiles}}) {
            const BrowserPrivacySource* source = status(browser);
            if (expected == nullptr) {
                EXPECT_EQ(source, nullptr);
                continue;
            }
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->statusDetail, expected);
            std::size_t withProfile = 0;
            for (const auto& profile : profiles) withProfile += profile.empty() ? 0 : 1;
            ASSERT_EQ(source->items[0].records.size(), withProfile);
            for (const auto& record : source->items[0].records) chosen.push_back(record);
        }
        // Every record read is accepted by the removal and goes.
        EXPECT_EQ(BrowserPrivacyDeletion::removeBrowserPrivacyRecords(environment, chosen),
                  static_cast<int>(chosen.size()));
        for (const auto& record : chosen) {
            EXPECT_EQ(querySQL(record.sourcePath, "SELECT count(*) FROM " +
                                                      std::string(record.browser == BrowserPrivacyBrowser::chrome
                                                                      ? "cookies"
                                                                      : "moz_cookies") + ";"),
                      "0\n");
        }
    }
}

}  // namespace browserPrivacySourcesTests
}  // namespace
}  // namespace corvane
