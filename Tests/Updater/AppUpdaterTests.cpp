/*
 * Tests AppUpdater, which stands between the user interface and an update engine. On start it
 * builds the engine through a factory, and only when the configuration is ready. It mirrors the
 * engine's can-check and automatic-check flags, turns commands into a notice text, and answers the
 * engine's delegate questions from an "operation in progress" flag. It also holds a relaunch back
 * until that flag falls. FakeDriver records every engine call into a DriverLog, which is shared so
 * it outlives the engine, and WorkingFlag plays the model's publisher. The fixture's makeUpdater
 * wires both in and keeps a non-owning pointer to whichever engine the factory last made.
 */
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/UI/Shell/AppUpdater.h"
#include "Corvane/UI/Shell/UpdateFeedError.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace appUpdaterTests {

using Availability = AppUpdateConfiguration::Availability;

// Exact texts the updater is expected to show, compared verbatim; the test environment looks texts
// up in Italian, so a change of wording in the shared texts has to be repeated here.
const char* const kDistributedOnly = "Gli aggiornamenti sono disponibili nella versione distribuita di Corvane.";
const char* const kWaitForOperation = "Attendi la fine dell’operazione prima di aggiornare Corvane.";
const char* const kReopen = "Non è stato possibile avviare il controllo aggiornamenti. Riapri Corvane e riprova.";

// Only availability differs from a default configuration, so each test picks the updater's branch
// without building a real info dictionary.
AppUpdateConfiguration configurationWith(Availability availability) {
    AppUpdateConfiguration configuration;
    configuration.availability = availability;
    return configuration;
}

// What the fake engine was asked to do, kept beyond the engine's life.
struct DriverLog {
    // Incremented by the fixture's factory, so it counts engines built, whether or not their start
    // succeeds.
    int made = 0;
    int starts = 0;
    int checks = 0;
    int backgroundChecks = 0;
    // Every value written, in order, so "never written" (empty) can be told apart from "written
    // false".
    std::vector<bool> automaticWrites;
};

class FakeDriver : public AppUpdateDriving {
public:
    explicit FakeDriver(std::shared_ptr<DriverLog> log) : log_(std::move(log)) {}
    void start() override {
        ++log_->starts;
        // The attempt is counted before the throw, so a failed start still shows one start, as the
        // startFails case expects.
        if (failStart) throw UpdateFeedError(UpdateFeedError::Kind::notConfigured);
    }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        log_->automaticWrites.push_back(enabled);
        automatic = enabled;
    }
    void checkForUpdates() override { ++log_->checks; }
    void checkForUpdatesInBackground() override { ++log_->backgroundChecks; }
    // The engine reports a change of its settings.
    void change() { notifyDidChange(); }

    bool failStart = false;
    bool canCheck = true;
    bool automatic = false;

private:
    std::shared_ptr<DriverLog> log_;
};

// The model's working flag: delivers its current value at subscription, like a published flag.
struct WorkingFlag {
    // Kept even with no subscriber, so a later subscription receives it at once.
    bool value = false;
    std::function<void(bool)> sink;
    int cancellations = 0;

    // The returned publisher captures this, so the flag must outlive every updater subscribed to
    // it; fixture members do, because the updaters are locals of each test body.
    AppUpdater::OperationsPublisher publisher() {
        return [this](std::function<void(bool)> newSink) -> AppUpdater::Cancel {
            sink = std::move(newSink);
            // Immediate delivery is what lets an updater know the state before the first change,
            // as TheCurrentFlagArrivesAtSubscription relies on.
            sink(value);
            return [this] {
                ++cancellations;
                // Clearing the sink turns later sends into no-ops, which is how the tests observe
                // that destroying the updater ended its subscription.
                sink = nullptr;
            };
        };
    }
    void send(bool working) {
        value = working;
        if (sink) sink(working);
    }
};

class AppUpdaterTest : public ::testing::Test {
protected:
    // Builds the updater; `prepare` sets up the fake engine when it is made.
    std::unique_ptr<AppUpdater> makeUpdater(Availability availability,
                                            std::function<void(FakeDriver&)> prepare = nullptr) {
        return std::make_unique<AppUpdater>(
            configurationWith(availability), flag.publisher(),
            [this, prepare](AppUpdater&) -> std::unique_ptr<AppUpdateDriving> {
                ++log->made;
                auto made = std::make_unique<FakeDriver>(log);
                if (prepare) prepare(*made);
                // Set even when start will later throw, because the engine exists before start
                // runs; it dangles once the updater is destroyed.
                driver = made.get();
                return made;
            });
    }

    std::shared_ptr<DriverLog> log = std::make_shared<DriverLog>();
    FakeDriver* driver = nullptr;
    WorkingFlag flag;
};

TEST_F(AppUpdaterTest, StartMakesTheEngineOnceAndMirrorsIt) {
    struct Case {
        const char* name;
        Availability availability;
        bool failStart, automatic, canCheck;
        int made;
        bool running, publishedCanCheck, publishedAutomatic;
        int backgroundChecks;
    };
    // Worked row: readyAutomaticCannotCheck has automatic on but the engine unable to check, so
    // the updater publishes can-check false, automatic true and makes no background check; only
    // readyAutomatic, with both on, checks once at start.
    const Case cases[] = {
        {"developmentBuild", Availability::developmentBuild, false, true, true, 0, false, false, false, 0},
        {"notConfigured", Availability::notConfigured, false, true, true, 0, false, false, false, 0},
        {"readyAutomatic", Availability::ready, false, true, true, 1, true, true, true, 1},
        {"readyAutomaticCannotCheck", Availability::ready, false, true, false, 1, true, false, true, 0},
        {"readyManual", Availability::ready, false, false, true, 1, true, true, false, 0},
        {"startFails", Availability::ready, true, true, true, 1, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log per case; otherwise the counts of earlier iterations would add up in the
        // expectations.
        log = std::make_shared<DriverLog>();
        auto updater = makeUpdater(c.availability, [&](FakeDriver& fake) {
            fake.failStart = c.failStart;
            fake.automatic = c.automatic;
            fake.canCheck = c.canCheck;
        });
        updater->start();
        updater->start();  // never a second engine, never a second attempt
        EXPECT_EQ(log->made, c.made);
        // Start is tried exactly as often as an engine is made: once when ready, even when it
        // fails, and never again on the second call.
        EXPECT_EQ(log->starts, c.made);
        EXPECT_EQ(updater->isRunning(), c.running);
        EXPECT_EQ(updater->canCheckForUpdates(), c.publishedCanCheck);
        EXPECT_EQ(updater->automaticallyChecksForUpdates(), c.publishedAutomatic);
        EXPECT_EQ(log->backgroundChecks, c.backgroundChecks);
        // A start, failed or not, leaves no notice; the reopen text appears only when a check is
        // asked for.
        EXPECT_EQ(updater->notice(), std::nullopt);
    }
}

TEST_F(AppUpdaterTest, CheckCommandFollowsTheFirstMatchingRule) {
    struct Case {
        const char* name;
        Availability availability;
        bool start, failStart, working, engineCanCheck;
        std::optional<std::string> notice;
        int engineChecks;
    };
    // The rows follow the rule order: an unavailable build wins even while working; then working
    // refuses; then a running updater forwards to the engine only if the engine can check, else
    // does nothing silently; a failed or missing start asks the user to reopen.
    const Case cases[] = {
        {"notDistributed", Availability::notConfigured, true, false, false, true, kDistributedOnly, 0},
        {"notDistributedWhileWorking", Availability::developmentBuild, true, false, true, true, kDistributedOnly, 0},
        {"working", Availability::ready, true, false, true, true, kWaitForOperation, 0},
        {"running", Availability::ready, true, false, false, true, std::nullopt, 1},
        {"runningButEngineBusy", Availability::ready, true, false, false, false, std::nullopt, 0},
        {"startFailed", Availability::ready, true, true, false, true, kReopen, 0},
        {"neverStarted", Availability::ready, false, false, false, true, kReopen, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<DriverLog>();
        // Safe to replace here: the previous iteration's updater is already destroyed and has
        // cancelled its subscription.
        flag = WorkingFlag{};
        auto updater = makeUpdater(c.availability, [&](FakeDriver& fake) {
            fake.failStart = c.failStart;
            fake.canCheck = c.engineCanCheck;
        });
        if (c.start) updater->start();
        // Reaches the updater even in neverStarted, because the subscription is made when the
        // updater is constructed, not at start.
        flag.send(c.working);
        updater->checkForUpdates();
        EXPECT_EQ(updater->notice(), c.notice);
        EXPECT_EQ(log->checks, c.engineChecks);
    }
}

TEST_F(AppUpdaterTest, EngineChangesAndTheToggleRefreshThePublishedState) {
    auto updater = makeUpdater(Availability::ready);
    QSignalSpy canCheckSpy(updater.get(), &AppUpdater::canCheckForUpdatesChanged);
    QSignalSpy automaticSpy(updater.get(), &AppUpdater::automaticallyChecksForUpdatesChanged);

    // A write before start is dropped rather than queued: after start only the later write reaches
    // the engine (199).
    updater->setAutomaticallyChecksForUpdates(true);  // not running yet: dropped
    EXPECT_TRUE(log->automaticWrites.empty());

    updater->start();
    EXPECT_TRUE(updater->canCheckForUpdates());
    driver->canCheck = false;
    driver->change();
    EXPECT_FALSE(updater->canCheckForUpdates());
    driver->canCheck = true;
    driver->change();
    EXPECT_TRUE(updater->canCheckForUpdates());
    // One emission from start plus one for each of the two engine changes.
    EXPECT_EQ(canCheckSpy.count(), 3);

    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_EQ(log->automaticWrites, std::vector<bool>{true});
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    updater->setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    // The write before start emitted nothing, so only the two later toggles count.
    EXPECT_EQ(automaticSpy.count(), 2);
}

TEST_F(AppUpdaterTest, AFailedStartIgnoresTheToggleAndLaterChanges) {
    auto updater = makeUpdater(Availability::ready, [](FakeDriver& fake) { fake.failStart = true; });
    updater->start();
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(log->automaticWrites.empty());
    // The driver pointer is valid here because the factory ran before start threw.
    driver->change();  // refresh keeps can-check off: not running
    EXPECT_FALSE(updater->canCheckForUpdates());
}

TEST_F(AppUpdaterTest, TheEngineCallbackHoldsTheUpdaterWeakly) {
    auto updater = makeUpdater(Availability::ready);
    updater->start();
    // The callback the updater registered with the engine, read back through the base class.
    const std::function<void()> callback = driver->didChange();
    ASSERT_TRUE(callback);
    updater.reset();
    callback();  // must not touch the destroyed updater
    // Destroying the updater cancels the working subscription exactly once.
    EXPECT_EQ(flag.cancellations, 1);
    flag.send(true);  // the subscription has ended
    EXPECT_FALSE(flag.sink);
}

TEST_F(AppUpdaterTest, DelegateHoldsBackUserChecksAndFoundUpdatesWhileWorking) {
    auto updater = makeUpdater(Availability::ready);
    // The delegate answers point the engine at the stable feed and allow no system profile keys.
    EXPECT_EQ(updater->feedURLString(), AppUpdateConfiguration::stableFeedURL);
    EXPECT_TRUE(updater->allowedSystemProfileKeys().empty());

    struct Case {
        UpdateCheck check;
        bool working;
        bool refused;
    };
    // While working, the user-visible checks (updates, updateInformation) are refused; background
    // checks are always allowed.
    const Case cases[] = {
        {UpdateCheck::updatesInBackground, false, false}, {UpdateCheck::updatesInBackground, true, false},
        {UpdateCheck::updates, false, false},             {UpdateCheck::updates, true, true},
        {UpdateCheck::updateInformation, false, false},   {UpdateCheck::updateInformation, true, true},
    };
    const AppcastItem item{"Corvane 1.1", "8", "1.1.0", "", std::nullopt, "", ""};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.check) << " working " << c.working);
        flag.send(c.working);
        // The same rule must hold for both questions: 0 asks before a check, 1 asks before a found
        // update proceeds.
        for (int question = 0; question < 2; ++question) {
            try {
                if (question == 0) updater->mayPerformUpdateCheck(c.check);
                else updater->mayProceedWithUpdate(item, c.check);
                EXPECT_FALSE(c.refused);
            } catch (const Error& error) {
                EXPECT_TRUE(c.refused);
                // Refusal is an Error in the updates domain with code 1, whose description is
                // already the localized wait text.
                EXPECT_EQ(error.domain(), AppErrorText::kUpdatesErrorDomain);
                EXPECT_EQ(error.code(), 1);
                EXPECT_EQ(error.description(), kWaitForOperation);
                EXPECT_EQ(AppErrorText::message(error, "it"), kWaitForOperation);
            }
        }
    }
}

TEST_F(AppUpdaterTest, APostponedRelaunchRunsOnceWhenWorkEnds) {
    auto updater = makeUpdater(Availability::ready);
    const AppcastItem item;
    int firstRuns = 0;
    int secondRuns = 0;

    // Idle: relaunch at once, nothing kept.
    EXPECT_FALSE(updater->shouldPostponeRelaunchForUpdate(item, [&] { ++firstRuns; }));
    EXPECT_FALSE(updater->hasPendingRelaunch());

    flag.send(true);
    EXPECT_TRUE(updater->shouldPostponeRelaunchForUpdate(item, [&] { ++firstRuns; }));
    // Only one pending relaunch exists: a newer request replaces the older, which is never run.
    EXPECT_TRUE(updater->shouldPostponeRelaunchForUpdate(item, [&] { ++secondRuns; }));  // replaces the first
    flag.send(true);  // a repeated value changes nothing
    EXPECT_EQ(secondRuns, 0);

    // The fall from working to idle runs the kept relaunch once and clears it; later edges find
    // nothing to run.
    flag.send(false);
    EXPECT_EQ(firstRuns, 0);
    EXPECT_EQ(secondRuns, 1);
    EXPECT_FALSE(updater->hasPendingRelaunch());
    flag.send(false);
    flag.send(true);
    flag.send(false);
    EXPECT_EQ(secondRuns, 1);
}

TEST_F(AppUpdaterTest, ARelaunchThatAsksAgainIsKeptForTheNextEnd) {
    auto updater = makeUpdater(Availability::ready);
    int runs = 0;
    std::function<void()> relaunch;
    relaunch = [&] {
        ++runs;
        // Cleared before it runs, so asking again from inside is not lost. Idle now: no.
        EXPECT_FALSE(updater->hasPendingRelaunch());
        EXPECT_FALSE(updater->shouldPostponeRelaunchForUpdate(AppcastItem{}, relaunch));
    };
    flag.send(true);
    ASSERT_TRUE(updater->shouldPostponeRelaunchForUpdate(AppcastItem{}, relaunch));
    flag.send(false);
    EXPECT_EQ(runs, 1);
}

TEST_F(AppUpdaterTest, TheCurrentFlagArrivesAtSubscription) {
    // Set before the updater exists, so only delivery at subscription can tell the updater it is
    // working.
    flag.value = true;
    auto updater = makeUpdater(Availability::ready);
    EXPECT_TRUE(updater->operationInProgress());
    updater->checkForUpdates();
    EXPECT_EQ(updater->notice(), kWaitForOperation);
}

TEST_F(AppUpdaterTest, EngineTextsBecomeTheNoticeUntilDismissed) {
    auto updater = makeUpdater(Availability::ready);
    QSignalSpy noticeSpy(updater.get(), &AppUpdater::noticeChanged);
    // The engine's text becomes the notice; a second text replaces it and clearNotice removes it,
    // which gives three change signals.
    updater->showUpdateMessage("È disponibile Corvane 1.1.0.");
    EXPECT_EQ(updater->notice(), "È disponibile Corvane 1.1.0.");
    updater->showUpdateMessage("È disponibile Corvane 1.2.0.");
    EXPECT_EQ(updater->notice(), "È disponibile Corvane 1.2.0.");
    updater->clearNotice();
    EXPECT_EQ(updater->notice(), std::nullopt);
    EXPECT_EQ(noticeSpy.count(), 3);
}

// A stand-in for the model: a Boolean property with a change signal.
class WorkingSource : public QObject {
    Q_OBJECT
public:
    bool isWorking() const { return working_; }
    void setWorking(bool working) {
        working_ = working;
        // Emits on every set, even for an unchanged value, so the updater must ignore repeats
        // itself (350–351).
        emit isWorkingChanged(working);
    }
signals:
    void isWorkingChanged(bool working);

private:
    bool working_ = false;
};

TEST(AppUpdaterPublisher, FollowsAQObjectPropertyUntilTheUpdaterGoes) {
    WorkingSource source;
    source.setWorking(true);
    int runs = 0;
    // AppUpdater::publisher adapts a signal and a getter into a publisher: the getter supplies the
    // value at subscription (348) and the signal supplies later changes.
    auto updater = std::make_unique<AppUpdater>(
        configurationWith(Availability::ready),
        AppUpdater::publisher(&source, &WorkingSource::isWorkingChanged, &WorkingSource::isWorking),
        [](AppUpdater&) -> std::unique_ptr<AppUpdateDriving> { return nullptr; });
    EXPECT_TRUE(updater->operationInProgress());
    ASSERT_TRUE(updater->shouldPostponeRelaunchForUpdate(AppcastItem{}, [&] { ++runs; }));
    source.setWorking(true);
    EXPECT_EQ(runs, 0);
    source.setWorking(false);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(updater->operationInProgress());

    updater.reset();
    // Destroying the updater ended the connection, so these changes no longer run anything.
    source.setWorking(true);  // the connection is gone with the updater
    source.setWorking(false);
    EXPECT_EQ(runs, 1);
}

}  // namespace appUpdaterTests
}  // namespace
}  // namespace corvane

#include "AppUpdaterTests.moc"
