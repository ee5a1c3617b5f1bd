// The readers and the deletion on profiles no fixture wrote: Debian's Firefox ESR and Chromium,
// run headless on a page of a loopback server that sets a cookie, leave a real profile in a
// home folder laid out as on a Linux host. Skipped where the browser is not installed (CI does
// not install them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Privacy/BrowserPrivacyTesting.h"
#include "Support/BrowserProfileFixture.h"
#include "Support/DemoMac.h"
#include "Support/LoopbackHTTPServer.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace realBrowserProfileTests {

namespace fs = std::filesystem;

// Finds a category row of a source by its exact name and throws rather than returning null, so a
// missing category stops the calling test at once with the name in the message; the first match
// wins.
const BrowserPrivacyItem& category(const BrowserPrivacySource& source, const std::string& name) {
    for (const auto& item : source.items) {
        if (item.category == name) return item;
    }
    throw std::runtime_error("no category " + name);
}

// Returns the first record whose title matches, or null; the tests use this both to require a
// record before deletion and to require its absence after the sources are read again.
const BrowserPrivacyRecord* titled(const BrowserPrivacyItem& item, const std::string& title) {
    for (const auto& record : item.records) {
        if (record.title == title) return &record;
    }
    return nullptr;
}

// A page that sets a cookie, as a site would.
void servePage(testing::LoopbackHTTPServer& server) {
    testing::LoopbackHTTPServer::Answer page;
    page.body = "<!doctype html><title>Prova</title><p>Ciao</p>";
    // Max-Age of 86400 seconds makes this a persistent cookie rather than a session one, so it is
    // expected in the profile's cookie store after the browser exits.
    page.headers = {{"Content-Type", "text/html; charset=utf-8"},
                    {"Set-Cookie", "sessione=abc123; Max-Age=86400; Path=/"}};
    // Both browser tests load this same path through server.url, so each profile should hold one
    // cookie and at least one visit for the loopback host.
    server.answer("/pagina", page);
}

// Runs a browser with HOME set to the test's home folder, so nothing of the real user's is touched.
testing::ProgramRun runBrowser(const std::string& home, const std::string& executable,
                               const std::vector<std::string>& arguments) {
    const char* previous = std::getenv("HOME");
    // The value is copied before setenv because the pointer getenv returned may not stay valid
    // once the variable is set again.
    const std::string saved = previous ? previous : "";
    ::setenv("HOME", home.c_str(), 1);
    auto run = testing::runProgram(executable, arguments);
    // HOME is put back only when it was set before the run.
    if (previous) ::setenv("HOME", saved.c_str(), 1);
    return run;
}

void expectReadAndRemoved(const BrowserPrivacyEnvironment& host, BrowserPrivacyBrowser browser,
                          const std::string& profileDatabase) {
    // The sources are read from the profile on disk, with the browser's own files left as the
    // browser wrote them.
    const auto sources = BrowserPrivacySources::browserPrivacySources(host);
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const auto& s) { return s.browser == browser; });
    ASSERT_NE(found, sources.end());
    EXPECT_EQ(found->state, BrowserPrivacyScanState::ready);
    // The status text is the Italian wording for exactly one profile read.
    EXPECT_EQ(found->statusDetail, "1 profilo letto senza stime.");
    const BrowserPrivacyRecord* cookie = titled(category(*found, "Cookie"), "127.0.0.1");
    const BrowserPrivacyRecord* visit = titled(category(*found, "Cronologia browser"), "127.0.0.1");
    ASSERT_NE(cookie, nullptr) << "the page's cookie was not read";
    ASSERT_NE(visit, nullptr) << "the visit was not read";
    // The page set a single cookie, so the count is exactly 1; for visits only a lower bound is
    // checked, since one headless load may record more than one.
    EXPECT_EQ(cookie->itemCount, 1);
    EXPECT_GE(visit->itemCount, 1);

    // Deletion returns how many items it removed, so removing both records must report the sum of
    // their counts, for example 1 cookie plus 2 visits gives 3.
    EXPECT_EQ(BrowserPrivacyDeletion::removeBrowserPrivacyRecords(host, {*cookie, *visit}),
              cookie->itemCount + visit->itemCount);
    // A second scan after the deletion shows whether both records are gone from the files
    // themselves and not only from the earlier result.
    const auto after = BrowserPrivacySources::browserPrivacySources(host);
    const auto again = std::find_if(after.begin(), after.end(), [&](const auto& s) { return s.browser == browser; });
    ASSERT_NE(again, after.end());
    EXPECT_EQ(titled(category(*again, "Cookie"), "127.0.0.1"), nullptr);
    EXPECT_EQ(titled(category(*again, "Cronologia browser"), "127.0.0.1"), nullptr);
    // The database the deletion wrote to must still pass the integrity check after the change.
    EXPECT_TRUE(testing::databaseIntact(profileDatabase));
}

TEST(RealBrowserProfile, FirefoxESR) {
    const std::string firefox = "/usr/bin/firefox-esr";
    // The test is skipped when the binary is missing or not executable, so it runs only where the
    // browser is installed.
    if (::access(firefox.c_str(), X_OK) != 0) GTEST_SKIP() << "firefox-esr is not installed";
    testing::TempDir folder("corvane-firefox");
    const std::string home = *PathUtilities::realPath(folder.path());
    const std::string profile = home + "/.mozilla/firefox/t3st.default-esr";
    fs::create_directories(profile);
    // profiles.ini names the folder as a relative, default profile, so the readers find it the
    // same way they would on a Linux host.
    folder.writeFile(".mozilla/firefox/profiles.ini",
                     "[Profile0]\nName=default-esr\nIsRelative=1\nPath=t3st.default-esr\nDefault=1\n\n"
                     "[General]\nStartWithLastProfile=1\nVersion=2\n");
    testing::LoopbackHTTPServer server;
    servePage(server);
    // --no-remote and --profile keep the run on this profile alone; --screenshot loads the page
    // and then exits, writing the image into the temporary folder.
    const auto run = runBrowser(home, firefox, {"--headless", "--no-remote", "--profile", profile, "--screenshot",
                                                folder / "page.png", server.url("/pagina")});
    ASSERT_EQ(run.status, 0) << run.error;
    ASSERT_TRUE(fs::exists(profile + "/places.sqlite"));

    // Firefox leaves its bookmarks: the places they name stay whatever history goes.
    const std::string bookmarked = testing::querySQL(profile + "/places.sqlite", "SELECT count(*) FROM moz_places WHERE foreign_count>0;");
    expectReadAndRemoved(testing::withRoom(BrowserPrivacyEnvironment{home, MacRoot(), {}, {}}), BrowserPrivacyBrowser::firefox,
                         profile + "/places.sqlite");
    EXPECT_EQ(testing::querySQL(profile + "/places.sqlite", "SELECT count(*) FROM moz_places WHERE foreign_count>0;"),
              bookmarked);
    // No row is left in the places table for the served host.
    EXPECT_EQ(testing::querySQL(profile + "/places.sqlite", "SELECT count(*) FROM moz_places WHERE rev_host='1.0.0.721.';"),
              "0\n");
}

TEST(RealBrowserProfile, Chromium) {
    const std::string chromium = "/usr/bin/chromium";
    // The test is skipped unless the Chromium binary is executable.
    if (::access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
    testing::TempDir folder("corvane-chromium");
    const std::string home = *PathUtilities::realPath(folder.path());
    // The data folder is the one Chromium uses under ~/.config, passed explicitly with
    // --user-data-dir.
    const std::string data = home + "/.config/chromium";
    testing::LoopbackHTTPServer server;
    servePage(server);
    // The sandbox needs user namespaces a test run (as root, in a container) may not have.
    const auto run = runBrowser(home, chromium, {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                                 "--user-data-dir=" + data, "--screenshot=" + (folder / "page.png"),
                                                 server.url("/pagina")});
    ASSERT_EQ(run.status, 0) << run.error;
    // The browser exiting with status 0 is not enough: the Default profile's History file must
    // exist before the readers are checked.
    ASSERT_TRUE(fs::exists(data + "/Default/History")) << run.error;
    // Chromium's profile is checked under the chrome browser value.
    expectReadAndRemoved(testing::withRoom(BrowserPrivacyEnvironment{home, MacRoot(), {}, {}}), BrowserPrivacyBrowser::chrome,
                         data + "/Default/History");
}

}  // namespace realBrowserProfileTests
}  // namespace
}  // namespace corvane
