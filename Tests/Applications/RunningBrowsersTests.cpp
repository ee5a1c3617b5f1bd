// Which browsers run: inside a Mac root an executable inside a bundle with exactly the browser's
// identifier (a helper inside the browser counts, a look-alike identifier does not, nothing
// outside the root counts, a link never leads out of the root); on a host, Debian's executables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Corvane/Applications/RunningBrowsers.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::ApplicationBundleLayout;
using testing::makeApplicationBundle;
using B = BrowserPrivacyBrowser;

class RunningBrowsersTest : public ::testing::Test {
protected:
    testing::TempDir dir{"corvane-running-browsers"};
    std::string root = dir.makeDirectory("mac");
    MacRoot mac{root};

    std::string bundle(const std::string& macPath, const std::string& identifier, const std::string& executable) {
        ApplicationBundleLayout layout;
        layout.bundleIdentifier = identifier;
        layout.executable = executable;
        return makeApplicationBundle(root + macPath, layout);
    }
};

TEST_F(RunningBrowsersTest, AnExecutableInsideABundleWithTheExactIdentifier) {
    const std::string firefox = bundle("/Applications/Firefox.app", "org.mozilla.firefox", "firefox");
    const std::string chrome = bundle("/Applications/Google Chrome.app", "com.google.Chrome", "Google Chrome");
    const std::string helper = bundle("/Applications/Google Chrome.app/Contents/Frameworks/Helper.app",
                                      "com.google.Chrome.helper", "Helper");
    const std::string lookalike = bundle("/Users/anna/Applications/Zen.app", "app.zen-browser.Zen", "zen");
    const std::string safari = bundle("/Applications/Safari.app", "com.apple.Safari", "Safari");

    EXPECT_TRUE(RunningBrowsers::running(mac, {}).empty());
    EXPECT_EQ(RunningBrowsers::running(mac, {firefox + "/Contents/MacOS/firefox", "/usr/bin/bash"}),
              std::set<B>{B::firefox});
    // A helper of the browser is the browser; the bundle ids are listed innermost first.
    EXPECT_EQ(RunningBrowsers::running(mac, {helper + "/Contents/MacOS/Helper"}), std::set<B>{B::chrome});
    EXPECT_EQ(RunningBrowsers::enclosingBundleIdentifiers(mac, helper + "/Contents/MacOS/Helper"),
              (std::vector<std::string>{"com.google.Chrome.helper", "com.google.Chrome"}));
    // An identifier that differs only in letter case is another application.
    EXPECT_TRUE(RunningBrowsers::running(mac, {lookalike + "/Contents/MacOS/zen"}).empty());
    EXPECT_EQ(RunningBrowsers::running(mac, {safari + "/Contents/MacOS/Safari", chrome + "/Contents/MacOS/Google Chrome"}),
              (std::set<B>{B::safari, B::chrome}));
    // The host's own browsers are not the Mac root's.
    EXPECT_TRUE(RunningBrowsers::running(mac, {"/usr/lib/firefox-esr/firefox-esr", "/opt/google/chrome/chrome"}).empty());

    EXPECT_EQ(RunningBrowsers::applicationPath(mac, B::firefox), firefox);
    EXPECT_EQ(RunningBrowsers::applicationPath(mac, B::safari), safari);
    EXPECT_FALSE(RunningBrowsers::applicationPath(mac, B::zen));  // only in ~/Applications, with another id
    // A provider-driven service asks at each call.
    std::vector<std::string> running{firefox + "/Contents/MacOS/firefox"};
    const RunningBrowsers service(mac, [&running] { return running; });
    EXPECT_TRUE(service.isRunning(B::firefox));
    running.clear();
    EXPECT_FALSE(service.isRunning(B::firefox));
}

TEST_F(RunningBrowsersTest, AnInfoPlistLinkResolvesInsideTheRoot) {
    // Outside the root, a property list naming Firefox; inside, the bundle's Info.plist is an
    // absolute link to that path, which inside the root names nothing.
    const std::string outside = dir.makeDirectory("outside");
    const std::string firefox = bundle("/Applications/Firefox.app", "org.example.other", "firefox");
    ApplicationBundleLayout layout;
    layout.bundleIdentifier = "org.mozilla.firefox";
    testing::makeApplicationBundle(outside + "/Firefox.app", layout);
    fs::remove(firefox + "/Contents/Info.plist");
    fs::create_symlink(outside + "/Firefox.app/Contents/Info.plist", firefox + "/Contents/Info.plist");
    EXPECT_TRUE(RunningBrowsers::running(mac, {firefox + "/Contents/MacOS/firefox"}).empty());
}

TEST(RunningBrowsersHost, DebianExecutables) {
    const struct {
        const char* executable;
        std::optional<B> browser;
    } cases[] = {
        {"/opt/google/chrome/chrome", B::chrome},        {"/usr/lib/chromium/chromium", B::chrome},
        {"/usr/lib/firefox-esr/firefox-esr", B::firefox}, {"/usr/lib/firefox/firefox", B::firefox},
        {"/opt/zen/zen", B::zen},                         {"/opt/zen/zen-bin", B::zen},
        {"/usr/bin/chrome-sandbox", std::nullopt},        {"/usr/bin/safari", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(RunningBrowsers::hostBrowser(c.executable), c.browser) << c.executable;
    EXPECT_EQ(RunningBrowsers::running(MacRoot(), {"/opt/google/chrome/chrome", "/opt/zen/zen"}),
              (std::set<B>{B::chrome, B::zen}));
    EXPECT_FALSE(RunningBrowsers::applicationPath(MacRoot(), B::safari));
}

}  // namespace
}  // namespace corvane
