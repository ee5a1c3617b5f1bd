/*
 * Tests StandardUpdateDriver, the real engine, against a loopback feed server. Start validates the
 * build number, the feed address and the signing key; checks run asynchronously and are awaited by
 * running the Qt event loop; results arrive as messages on a recording user driver. TestDelegate
 * answers like AppUpdater but has switches to refuse, and the automatic-check setting is stored in
 * a user-defaults file inside a temporary folder. The last fixture joins AppUpdater and the real
 * engine through a forwarding delegate. canCheckForUpdates turns false while a check runs, which
 * the tests use to detect a session's end.
 */
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/UI/Shell/AppUpdater.h"
#include "Corvane/UI/Shell/StandardUpdateDriver.h"
#include "Corvane/UI/Shell/UpdateFeedError.h"
#include "Support/TempDir.h"
#include "Updater/UpdaterFixtures.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace standardUpdateDriverTests {

using C = AppUpdateConfiguration;

const char* const kUpToDate = "Stai usando la versione più recente di Corvane.";
const char* const kBadSignature = "Il feed degli aggiornamenti non ha una firma valida.";
const char* const kUnreadable = "Il feed degli aggiornamenti non è leggibile.";
const char* const kServerUnreachable = "Non è possibile contattare il server. Controlla la connessione e riprova.";
const char* const kWaitForOperation = "Attendi la fine dell’operazione prima di aggiornare Corvane.";

// The message for a found update, built from the version text the engine shows.
std::string available(const std::string& version) { return "È disponibile Corvane " + version + "."; }

// Answers like AppUpdater would, with a loopback feed and switches to refuse.
class TestDelegate : public UpdaterDelegate {
public:
    std::string feedURLString() override { return feedURL; }
    std::vector<std::string> allowedSystemProfileKeys() override { return {}; }
    // Records every question; a check kind in refuseChecks is refused by throwing, as AppUpdater
    // refuses while working.
    void mayPerformUpdateCheck(UpdateCheck check) override {
        checksAsked.push_back(check);
        if (refuseChecks.count(check) != 0) throw AppUpdaterError();
    }
    void mayProceedWithUpdate(const AppcastItem& item, UpdateCheck check) override {
        proceeded.push_back(item);
        if (refuseFound.count(check) != 0) throw AppUpdaterError();
    }
    // Never postpones, and counts the questions, so a test can show that nothing reached the
    // install stage.
    bool shouldPostponeRelaunchForUpdate(const AppcastItem&, std::function<void()>) override {
        ++relaunchQuestions;
        return false;
    }

    std::string feedURL;
    std::set<UpdateCheck> refuseChecks;
    std::set<UpdateCheck> refuseFound;
    std::vector<UpdateCheck> checksAsked;
    std::vector<AppcastItem> proceeded;
    int relaunchQuestions = 0;
};

class RecordingUserDriver : public UpdateUserDriver {
public:
    void showUpdateMessage(const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

class StandardUpdateDriverTest : public ::testing::Test {
protected:
    // Each fixture has its own server, so the feed address is taken from it before every test.
    void SetUp() override { delegate.feedURL = server.url(); }

    // Every driver in one test uses the same defaults file in the fixture's folder, which is what
    // makes the setting survive a new driver (864).
    FeedUpdater::Host host(PlistValue::Dictionary info) const {
        return FeedUpdater::Host{std::move(info), std::make_shared<UserDefaults>(folder / "defaults.json")};
    }
    std::unique_ptr<StandardUpdateDriver> makeDriver(PlistValue::Dictionary info) {
        auto driver = std::make_unique<StandardUpdateDriver>(delegate, userDriver, host(std::move(info)));
        // Counts each change report, so tests can check how many times the engine announced a
        // state change.
        driver->setDidChange([this] { ++changes; });
        return driver;
    }
    std::unique_ptr<StandardUpdateDriver> startedDriver() {
        auto driver = makeDriver(testing::readyInfo(key.publicKeyBase64()));
        driver->start();
        return driver;
    }
    // Runs the event loop until the check has ended.
    static bool waitForSessionEnd(const StandardUpdateDriver& driver) {
        // Spins the event loop for up to 30 seconds and returns false on timeout, which is why
        // callers ASSERT on it.
        return QTest::qWaitFor([&] { return driver.canCheckForUpdates(); }, 30000);
    }

    testing::TempDir folder{"corvane-update-driver"};
    testing::SigningKey key;
    testing::LoopbackFeedServer server;
    TestDelegate delegate;
    RecordingUserDriver userDriver;
    int changes = 0;
};

TEST_F(StandardUpdateDriverTest, StartRefusesAnUnusableSetUp) {
    struct Case {
        const char* name;
        std::function<void(PlistValue::Dictionary&, std::string& feed)> change;
    };
    // Each change makes start throw notConfigured: a missing or non-text build number, plain HTTP
    // to a non-loopback host, a file address, or an unusable signing key.
    const Case cases[] = {
        {"noBuildNumber", [](auto& info, auto&) { info.erase("CFBundleVersion"); }},
        {"buildNumberNotText", [](auto& info, auto&) { info["CFBundleVersion"] = 7; }},
        {"plainHTTPFeedOnTheNet", [](auto&, auto& feed) { feed = "http://corvane.example/updates/stable/appcast.xml"; }},
        {"fileFeed", [](auto&, auto& feed) { feed = "file:///tmp/appcast.xml"; }},
        {"signedFeedWithoutKey", [](auto& info, auto&) { info.erase(C::publicEDKeyKey); }},
        {"signedFeedWithZeroKey",
         [](auto& info, auto&) { info[C::publicEDKeyKey] = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlistValue::Dictionary info = testing::readyInfo(key.publicKeyBase64());
        // Restored for every case, because the previous case may have changed it.
        delegate.feedURL = server.url();
        c.change(info, delegate.feedURL);
        changes = 0;
        auto driver = makeDriver(info);
        try {
            driver->start();
            ADD_FAILURE() << "started";
        } catch (const UpdateFeedError& error) {
            EXPECT_EQ(error.kind(), UpdateFeedError::Kind::notConfigured);
        }
        // A refused start leaves the driver unable to check; a check is then ignored without
        // reporting a change.
        EXPECT_FALSE(driver->canCheckForUpdates());
        driver->checkForUpdates();
        EXPECT_EQ(changes, 0);
    }
    // Across all cases no request reached the server.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(StandardUpdateDriverTest, AStartedDriverCanCheckAndSaysSo) {
    auto driver = makeDriver(testing::readyInfo(key.publicKeyBase64()));
    EXPECT_FALSE(driver->canCheckForUpdates());
    driver->start();
    EXPECT_TRUE(driver->canCheckForUpdates());
    // Start reports exactly one change, the can-check flag turning on.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(server.requestCount(), 0);  // starting checks nothing by itself
}

struct FeedCase {
    const char* name;
    int status;
    std::function<std::string(const testing::SigningKey& key)> body;
    // nullopt means no message at all is expected.
    std::optional<std::string> userMessage;        // shown after a user check
    std::optional<std::string> backgroundMessage;  // shown after a background check
};

// gtest prints a parameter through this overload, so failures name the case instead of dumping its
// bytes.
void PrintTo(const FeedCase& c, std::ostream* out) { *out << c.name; }

class FeedOutcomes : public StandardUpdateDriverTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedOutcomes, UserAndBackgroundChecksShowWhatTheyShould) {
    const FeedCase& c = GetParam();
    server.respond(c.status, c.body(key));
    for (const bool user : {true, false}) {
        SCOPED_TRACE(user ? "user" : "background");
        userDriver.messages.clear();
        // A new driver for each kind of check; both see the same server response.
        auto driver = startedDriver();
        if (user) driver->checkForUpdates();
        else driver->checkForUpdatesInBackground();
        // Already false right after the call: the session begins synchronously, before the feed
        // arrives.
        EXPECT_FALSE(driver->canCheckForUpdates());
        ASSERT_TRUE(waitForSessionEnd(*driver));
        const std::optional<std::string> expected = user ? c.userMessage : c.backgroundMessage;
        if (expected) EXPECT_EQ(userDriver.messages, std::vector<std::string>{*expected});
        else EXPECT_TRUE(userDriver.messages.empty()) << userDriver.messages.front();
    }
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(delegate.relaunchQuestions, 0);  // nothing is ever installed
}

std::string signedAppcast(const testing::SigningKey& key, const std::vector<std::pair<std::string, std::string>>& versions) {
    return key.signFeed(testing::appcastDocument(versions));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FeedOutcomes,
    ::testing::Values(
        FeedCase{"newerBuild", 200, [](auto& key) { return signedAppcast(key, {{"6", "0.9.0"}, {"8", "1.1.0"}}); },
                 available("1.1.0"), available("1.1.0")},
        FeedCase{"newestOfSeveral", 200,
                 [](auto& key) { return signedAppcast(key, {{"8", "1.1.0"}, {"10", "1.3.0"}, {"9", "1.2.0"}}); },
                 available("1.3.0"), available("1.3.0")},
        FeedCase{"newerWithoutShortVersion", 200, [](auto& key) { return signedAppcast(key, {{"12", ""}}); },
                 available("12"), available("12")},
        FeedCase{"sameBuild", 200, [](auto& key) { return signedAppcast(key, {{"6", "0.9.0"}, {"7", "1.0.0"}}); },
                 kUpToDate, std::nullopt},
        FeedCase{"noItems", 200, [](auto& key) { return signedAppcast(key, {}); }, kUpToDate, std::nullopt},
        FeedCase{"unsigned", 200, [](auto&) { return testing::appcastDocument({{"8", "1.1.0"}}); }, kBadSignature,
                 std::nullopt},
        FeedCase{"signedByAnotherKey", 200,
                 [](auto&) {
                     const testing::SigningKey other;
                     return signedAppcast(other, {{"8", "1.1.0"}});
                 },
                 kBadSignature, std::nullopt},
        FeedCase{"alteredAfterSigning", 200,
                 [](auto& key) {
                     std::string feed = signedAppcast(key, {{"8", "1.1.0"}});
                     // The text changes after signing, so the signature no longer matches the
                     // document.
                     feed.replace(feed.find("1.1.0"), 5, "6.6.6");
                     return feed;
                 },
                 kBadSignature, std::nullopt},
        FeedCase{"itemAddedAfterTheSignature", 200,
                 [](auto& key) {
                     // A second signature comment is appended, so the trailing comment no longer
                     // holds the real signature and verification fails.
                     return signedAppcast(key, {{"6", "0.9.0"}}) +
                            "<!-- corvane-feed-signature: " + std::string(88, 'A') + " -->";
                 },
                 kBadSignature, std::nullopt},
        FeedCase{"signedButNotAnAppcast", 200, [](auto& key) { return key.signFeed("<html><body/></html>"); },
                 kUnreadable, std::nullopt},
        FeedCase{"signedWithADTD", 200,
                 [](auto& key) {
                     return key.signFeed("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY v \"8\">]><rss/>");
                 },
                 kUnreadable, std::nullopt},
        FeedCase{"notFound", 404, [](auto& key) { return signedAppcast(key, {{"8", "1.1.0"}}); }, kServerUnreachable,
                 std::nullopt}),
    [](const ::testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

TEST_F(StandardUpdateDriverTest, OneCheckAtATime) {
    server.respond(200, signedAppcast(key, {{"8", "1.1.0"}}));
    // The server keeps the request open until release, so the session stays running.
    server.hold();
    auto driver = startedDriver();
    // Discards start's report, so only the session's reports are counted.
    changes = 0;
    driver->checkForUpdates();
    EXPECT_FALSE(driver->canCheckForUpdates());
    EXPECT_EQ(changes, 1);
    // Waiting until the request is held ensures the following calls meet a running session.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waitingCount() == 1; }, 30000));
    driver->checkForUpdates();
    driver->checkForUpdatesInBackground();
    server.release();
    ASSERT_TRUE(waitForSessionEnd(*driver));
    // Two reports: can-check turning off at the session's start and on at its end; the ignored
    // calls added none.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(server.requestCount(), 1);
    // The delegate was asked only for the first check, so the ignored calls never reached it.
    EXPECT_EQ(delegate.checksAsked, std::vector<UpdateCheck>{UpdateCheck::updates});
    EXPECT_EQ(userDriver.messages, std::vector<std::string>{available("1.1.0")});
}

TEST_F(StandardUpdateDriverTest, DelegateRefusalsHoldChecksAndUpdatesBack) {
    server.respond(200, signedAppcast(key, {{"8", "1.1.0"}}));
    auto driver = startedDriver();

    // A refused user check is explained and never reaches the server.
    delegate.refuseChecks = {UpdateCheck::updates, UpdateCheck::updatesInBackground};
    driver->checkForUpdates();
    driver->checkForUpdatesInBackground();
    // Refused checks never start a session, so no request is made; only the user check is
    // explained.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(userDriver.messages, std::vector<std::string>{kWaitForOperation});
    // Still true, because no session was begun.
    EXPECT_TRUE(driver->canCheckForUpdates());

    // A found update that may not proceed: explained to the user, silent in the background.
    delegate.refuseChecks.clear();
    delegate.refuseFound = {UpdateCheck::updates, UpdateCheck::updatesInBackground};
    userDriver.messages.clear();
    // This time both checks fetch the feed; the refusal comes after the update is found.
    driver->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForSessionEnd(*driver));
    // Started only after the first session ended; otherwise it would be ignored like the calls in
    // OneCheckAtATime.
    driver->checkForUpdates();
    ASSERT_TRUE(waitForSessionEnd(*driver));
    EXPECT_EQ(userDriver.messages, std::vector<std::string>{kWaitForOperation});
    // Both checks found version 8 and asked whether it may proceed; only the user check produced a
    // message.
    ASSERT_EQ(delegate.proceeded.size(), 2u);
    EXPECT_EQ(delegate.proceeded[0].version, "8");
}

TEST_F(StandardUpdateDriverTest, AutomaticCheckSettingIsKeptInTheUserDefaults) {
    {
        auto driver = makeDriver(testing::readyInfo(key.publicKeyBase64()));
        // Off until the user turns it on.
        EXPECT_FALSE(driver->automaticallyChecksForUpdates());  // opt-in
        driver->setAutomaticallyChecksForUpdates(true);
        EXPECT_EQ(changes, 1);
        driver->setAutomaticallyChecksForUpdates(true);
        EXPECT_EQ(changes, 1);  // no change, no report
        // The setting is stored at once, but checks are scheduled only after start.
        EXPECT_FALSE(driver->controller().isScheduled());  // not started yet
        driver->start();
        EXPECT_TRUE(driver->controller().isScheduled());
    }
    // The first driver was destroyed at the end of the block; a fresh UserDefaults reads the file
    // back.
    UserDefaults stored(folder / "defaults.json");
    EXPECT_EQ(stored.value(FeedUpdater::automaticChecksDefaultsKey), nlohmann::json(true));

    auto reopened = makeDriver(testing::readyInfo(key.publicKeyBase64()));
    EXPECT_TRUE(reopened->automaticallyChecksForUpdates());
    reopened->start();
    reopened->setAutomaticallyChecksForUpdates(false);
    // Turning the setting off also cancels the schedule and stores false.
    EXPECT_FALSE(reopened->controller().isScheduled());
    EXPECT_EQ(UserDefaults(folder / "defaults.json").value(FeedUpdater::automaticChecksDefaultsKey),
              nlohmann::json(false));
}

TEST_F(StandardUpdateDriverTest, DestroyedDuringACheckDropsTheResult) {
    server.respond(200, signedAppcast(key, {{"8", "1.1.0"}}));
    server.hold();
    auto driver = startedDriver();
    driver->checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waitingCount() == 1; }, 30000));
    driver.reset();
    server.release();
    // Nothing can come before the server is done with the request; then the event loop has a
    // moment for anything that would still arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.finishedCount() == 1; }, 30000));
    // Waits until the server has finished the request, then gives the event loop 300 ms for any
    // late result.
    QTest::qWait(300);
    EXPECT_TRUE(userDriver.messages.empty());
}

// The whole chain: AppUpdater answering the real engine, which reads a loopback feed.
class UpdaterWithStandardDriver : public StandardUpdateDriverTest {
protected:
    // Forwards every question to the updater, except the feed address, which points here.
    class LoopbackFeed : public UpdaterDelegate {
    public:
        // Made inside the updater's factory, so it forwards to the very updater that is building
        // its engine.
        LoopbackFeed(AppUpdater& updater, std::string url) : updater_(updater), url_(std::move(url)) {}
        std::string feedURLString() override { return url_; }
        std::vector<std::string> allowedSystemProfileKeys() override { return updater_.allowedSystemProfileKeys(); }
        void mayPerformUpdateCheck(UpdateCheck check) override { updater_.mayPerformUpdateCheck(check); }
        void mayProceedWithUpdate(const AppcastItem& item, UpdateCheck check) override {
            updater_.mayProceedWithUpdate(item, check);
        }
        bool shouldPostponeRelaunchForUpdate(const AppcastItem& item, std::function<void()> relaunch) override {
            return updater_.shouldPostponeRelaunchForUpdate(item, std::move(relaunch));
        }

    private:
        AppUpdater& updater_;
        std::string url_;
    };

    std::unique_ptr<AppUpdater> makeUpdater() {
        // Built from the same ready info as the engine; the EXPECT confirms that this
        // configuration really takes the ready branch.
        AppUpdateConfiguration configuration(testing::readyInfo(key.publicKeyBase64()), std::string("io.corvane.app"));
        EXPECT_EQ(configuration.availability, C::Availability::ready);
        return std::make_unique<AppUpdater>(
            configuration,
            [this](std::function<void(bool)> sink) -> AppUpdater::Cancel {
                // Keeps the sink so the test can report working changes; false is delivered at
                // subscription, as a published flag would.
                workingSink = sink;
                sink(false);
                return [this] { workingSink = nullptr; };
            },
            [this](AppUpdater& updater) -> std::unique_ptr<AppUpdateDriving> {
                forwarder = std::make_unique<LoopbackFeed>(updater, server.url());
                // The updater is also the engine's user driver, so engine messages become the
                // updater's notice.
                return std::make_unique<StandardUpdateDriver>(*forwarder, updater,
                                                              host(testing::readyInfo(key.publicKeyBase64())));
            });
    }

    std::unique_ptr<LoopbackFeed> forwarder;
    std::function<void(bool)> workingSink;
};

TEST_F(UpdaterWithStandardDriver, AFoundUpdateWaitsForNoOperationButABackgroundOneIsShown) {
    server.respond(200, signedAppcast(key, {{"8", "1.1.0"}}));
    auto updater = makeUpdater();
    updater->start();
    ASSERT_TRUE(updater->isRunning());
    ASSERT_TRUE(updater->canCheckForUpdates());

    // The user asks while idle; the model starts working before the feed arrives.
    server.hold();
    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.waitingCount() == 1; }, 30000));
    // The check was allowed while idle; the model starts working before the feed arrives, so the
    // found update is refused and the notice becomes the wait text.
    workingSink(true);
    server.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->canCheckForUpdates(); }, 30000));
    EXPECT_EQ(updater->notice(), kWaitForOperation);

    // Automatic checks on: the next start-up checks in the background, allowed even while working.
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    updater.reset();
    updater = makeUpdater();
    // The new updater subscribed at construction, so this reaches it before start.
    workingSink(true);
    // Start with automatic checks on makes a background check, which is allowed while working and
    // shows the found update.
    updater->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->notice().has_value(); }, 30000));
    EXPECT_EQ(updater->notice(), available("1.1.0"));
    EXPECT_EQ(server.requestCount(), 2);
}

}  // namespace standardUpdateDriverTests
}  // namespace
}  // namespace corvane
