// The startup area of the model on the fake scanner: switching a user agent off and on, removing
// launch items and login items, reading the login items, the guard of every action, and the
// readings that overlap (only the newest one asked for publishes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/LaunchItems.h"
#include "Support/ModelHarness.h"

namespace corvane {
namespace {
namespace appModelStartupItemsTests {

using testing::Gate;
using testing::ModelHarness;
using testing::spinLoop;
using testing::waitUntil;

StartupItem agent(std::string name, std::string domain = "Utente", bool enabled = true) {
    StartupItem item;
    item.path = "/Users/demo/Library/LaunchAgents/" + name + ".plist";
    item.domain = std::move(domain);
    item.label = "io.demo." + name;
    item.presentationName = std::move(name);
    item.isEnabled = enabled;
    return item;
}

LoginItem loginItem(std::string name) {
    LoginItem item;
    item.identifier = "io.demo." + name;
    item.name = std::move(name);
    item.path = "/Applications/" + item.name + ".app";
    return item;
}

std::vector<std::string> names(const std::vector<StartupItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name());
    return out;
}

std::vector<std::string> names(const std::vector<LoginItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name);
    return out;
}

std::size_t scans(const ModelHarness& harness) {
    return static_cast<std::size_t>(
        std::count(harness.scanner->calls.begin(), harness.scanner->calls.end(), "scanStartupItems"));
}

// The model with the protected login list read (`items`), idle.
AppModel& modelWithLoginItems(ModelHarness& harness, std::vector<LoginItem> items) {
    harness.scanner->loginItems = std::move(items);
    AppModel& model = harness.make();
    model.refreshLoginItems(true);
    harness.waitIdle();
    return model;
}

// Every guarded action of the area, called while a held scan runs, changes nothing: no engine
// call, no status text, no list.
TEST(AppModelStartupItems, GuardedActionsDoNothingWhileAnotherOperationRuns) {
    const struct {
        const char* name;
        void (*act)(AppModel&);
    } cases[] = {
        {"setStartupItem", [](AppModel& m) { m.setStartupItem(agent("Updater"), false); }},
        {"removeStartupItems", [](AppModel& m) { m.removeStartupItems({agent("Updater")}); }},
        {"removeLoginItems", [](AppModel& m) { m.removeLoginItems({loginItem("Notes")}); }},
        {"refreshLoginItems", [](AppModel& m) { m.refreshLoginItems(true); }},
    };
    for (const auto& c : cases) {
        ModelHarness harness;
        AppModel& model = harness.make();
        Gate held;
        harness.track(held);
        ASSERT_TRUE(AppModelTesting::startScan(model, [&held](std::stop_token stop) { return held.wait(stop); }));
        spinLoop();
        c.act(model);
        spinLoop();
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Analisi…")) << c.name;
        EXPECT_TRUE(harness.scanner->calls.empty()) << c.name;
        held.open();
        harness.waitIdle();
        EXPECT_TRUE(model.activities().empty()) << c.name;
    }
}

TEST(AppModelStartupItems, EmptyRemovalsChangeNothingNotEvenTheStatus) {
    ModelHarness harness;
    AppModel& model = harness.make();
    model.removeStartupItems({});
    model.removeLoginItems({});
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.statusMessage().has_value());
    spinLoop();
    EXPECT_TRUE(harness.scanner->calls.empty());
}

// Off and on: the busy texts, the change handed to the engine on a later loop turn, the rescan,
// the closing text and the activity.
TEST(AppModelStartupItems, SwitchingAUserAgentRescansReportsAndLogs) {
    const struct {
        bool enabled;
        const char* busyText;
        const char* doneText;
        const char* english;  // the record read later in English
    } cases[] = {
        {false, "Disattivo Pixel Updater…", "Pixel Updater disattivato e conservato da Corvane.",
         "Pixel Updater turned off and kept by Corvane."},
        {true, "Riattivo Pixel Updater…", "Pixel Updater riattivato.", "Pixel Updater turned back on."},
    };
    for (const auto& c : cases) {
        ModelHarness harness;
        AppModel& model = harness.make();
        harness.scanner->startupItems = {agent("Pixel Updater", c.enabled ? "Utente" : "Disabilitato", c.enabled)};
        model.setStartupItem(agent("Pixel Updater", c.enabled ? "Disabilitato" : "Utente", !c.enabled), c.enabled);
        EXPECT_TRUE(model.isWorking());
        EXPECT_EQ(model.workOperation(), WorkOperation::modifying());
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.busyText));
        EXPECT_TRUE(harness.scanner->startupChanges.empty()) << "the task is posted, not run inside the action";
        harness.waitIdle();
        ASSERT_EQ(harness.scanner->startupChanges.size(), 1U);
        EXPECT_EQ(harness.scanner->startupChanges[0].second, c.enabled);
        EXPECT_EQ(harness.scanner->calls, (std::vector<std::string>{"setStartupItem", "scanStartupItems"}));
        EXPECT_EQ(model.startupItems(), harness.scanner->startupItems);
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.doneText));
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].title, "Elemento in background");
        EXPECT_EQ(model.activities()[0].detail, c.doneText);
        EXPECT_EQ(model.activities()[0].detailIn("en"), c.english);
        EXPECT_EQ(model.activities()[0].reclaimedBytes, 0);
        EXPECT_FALSE(model.workOperation().has_value());
    }
}

// A switch that did not do what was asked is told as it ended, in the beacon and in the log:
// nothing moved (not an item Corvane switches, or no longer where the list saw it), back in
// place but not started by launchctl, in the store but not stopped by launchctl, a file changed
// since the list was read, no plain file (the guard's refusal, known by its type), and a failure
// that carries the guard's domain and code but is no refusal.
TEST(AppModelStartupItems, ASwitchIsToldAsItEndedNeverAsDone) {
    const std::string name = "Pixel Updater";
    const struct Case {
        const char* label;
        bool enabled;
        StartupSwitchOutcome answer;
        testing::HeldError thrown;
        std::string text;  // the beginning of what the beacon and the log say
        StatusOutcome outcome;
        bool rescans;
    } cases[] = {
        {"nothing moved", false, {StartupSwitchOutcome::Kind::unchanged}, std::nullopt,
         name + " non è stato modificato:", StatusOutcome::refused, true},
        {"launchctl did not start it", true, {StartupSwitchOutcome::Kind::notStarted, 5}, std::nullopt,
         name + " è di nuovo tra gli agenti, ma launchctl non l’ha avviato (stato 5)", StatusOutcome::partial, true},
        {"changed since the list was read", false, {}, RemovalAnchors::ChangedError(RemovalAnchors::Change::itemReplaced),
         "Impossibile aggiornare " + name + ": ", StatusOutcome::refused, false},
        {"launchctl did not stop it", false, {StartupSwitchOutcome::Kind::notStopped, 3}, std::nullopt,
         name + " disattivato e conservato da Corvane, ma launchctl non l’ha fermato (stato 3): resterà in esecuzione "
                "fino al prossimo accesso.",
         StatusOutcome::partial, true},
        {"no plain file", false, {}, LaunchItems::Unmanaged(name),
         "Impossibile aggiornare " + name + ": Il percorso di " + name, StatusOutcome::refused, false},
        {"a command that failed with status 1", false, {},
         Error("Corvane.StartupRemoval", 1, "macOS non ha consentito la rimozione degli elementi in background."),
         "Impossibile aggiornare " + name + ": ", StatusOutcome::failed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelHarness harness;
        harness.scanner->startupSwitchOutcome = c.answer;
        harness.scanner->startupChangeError = c.thrown;
        AppModel& model = harness.make();
        model.setStartupItem(agent(name, c.enabled ? "Disabilitato" : "Utente", !c.enabled), c.enabled);
        harness.waitIdle();
        ASSERT_TRUE(model.statusMessage().has_value());
        EXPECT_TRUE(model.statusMessage()->starts_with(c.text)) << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        ASSERT_EQ(model.activities().size(), 1U);
        EXPECT_EQ(model.activities()[0].outcome, c.outcome);
        EXPECT_EQ(model.activities()[0].detail, *model.statusMessage());
        EXPECT_EQ(scans(harness), c.rescans ? 1U : 0U);
        EXPECT_FALSE(model.isWorking());
    }
}

// An empty list before any reading is "not read yet"; the first reading, empty too, is news.
TEST(AppModelStartupItems, TheListIsReadOnlyOnceAReadingWasPublished) {
    ModelHarness harness;
    AppModel& model = harness.make();
    EXPECT_FALSE(model.hasReadStartupItems());
    int told = 0;
    QObject::connect(&model, &AppModel::startupItemsChanged, [&told] { ++told; });
    model.refreshStartupItems();
    ASSERT_TRUE(waitUntil([&] { return model.hasReadStartupItems(); }));
    EXPECT_TRUE(model.startupItems().empty());
    EXPECT_EQ(told, 1) << "the screens hear of the first reading although the list stays empty";
}

TEST(AppModelStartupItems, AFailedSwitchReportsWithoutRescanAndLogsTheFailure) {
    ModelHarness harness;
    harness.scanner->startupChangeError = Error::posix(EEXIST);
    AppModel& model = harness.make();
    model.setStartupItem(agent("Pixel Updater"), false);
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->calls, (std::vector<std::string>{"setStartupItem"}));
    ASSERT_TRUE(model.statusMessage().has_value());
    EXPECT_TRUE(model.statusMessage()->starts_with("Impossibile aggiornare Pixel Updater: ")) << *model.statusMessage();
    EXPECT_GT(model.statusMessage()->size(), std::string("Impossibile aggiornare Pixel Updater: ").size());
    EXPECT_EQ(model.statusOutcome(), StatusOutcome::failed);
    ASSERT_EQ(model.activities().size(), 1U);
    EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::failed);
}

// The count is what the engine moved, not what was asked for: one of three had vanished.
TEST(AppModelStartupItems, RemovalReportsWhatMovedAndRescans) {
    const struct {
        std::size_t asked;
        int moved;
        const char* busyText;
        const char* doneText;
        bool logged;
        const char* recorded;  // the record names a single item
        const char* english;   // the record read later in English
    } cases[] = {
        {3, 2, "Rimuovo 3 elementi in background…", "2 elementi in background rimossi e spostati nel Cestino.", true,
         "2 elementi in background rimossi e spostati nel Cestino.", "2 background items removed and moved to the Trash."},
        {1, 1, "Rimuovo l’elemento in background selezionato…", "Elemento in background rimosso e spostato nel Cestino.",
         true, "Agente 0 · Elemento in background rimosso e spostato nel Cestino.",
         "Agente 0 · Background item removed and moved to the Trash."},
        // Every item gone already: nothing was removed, and nothing reads as done.
        {2, 0, "Rimuovo 2 elementi in background…", "Nessun elemento rimosso: gli elementi scelti non c’erano più.", false, "",
         ""},
    };
    for (const auto& c : cases) {
        ModelHarness harness;
        harness.scanner->startupRemovalCount = c.moved;
        harness.scanner->startupItems = {agent("Rimasto")};
        AppModel& model = harness.make();
        std::vector<StartupItem> items;
        for (std::size_t i = 0; i < c.asked; ++i) items.push_back(agent("Agente " + std::to_string(i)));
        model.removeStartupItems(items);
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.busyText));
        harness.waitIdle();
        ASSERT_EQ(harness.scanner->startupRemovals.size(), 1U);
        EXPECT_EQ(harness.scanner->startupRemovals[0], items);
        EXPECT_EQ(names(model.startupItems()), (std::vector<std::string>{"Rimasto"}));
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.doneText));
        EXPECT_EQ(model.activities().size(), c.logged ? 1U : 0U) << c.doneText;
        if (c.logged) {
            EXPECT_EQ(model.activities()[0].title, "Elementi in background");
            EXPECT_EQ(model.activities()[0].detail, c.recorded);
            EXPECT_EQ(model.activities()[0].detailIn("en"), c.english);
        }
    }
}

// An item that changed since the scan is refused and named as the list names it, with what
// changed; the others still go. A removal that moved none of them never reads as a success, and
// its refusal is logged as one.
TEST(AppModelStartupItems, RefusedItemsAreNamedAndARemovalOfNoneIsNoSuccess) {
    const std::string changed = RemovalAnchors::text(RemovalAnchors::Change::itemLinked);
    const struct {
        std::vector<std::string> moved;
        std::vector<std::string> refused;
        std::string text;
        bool logged;
    } cases[] = {
        {{"Pulito"}, {"Sostituito"}, "Elemento in background rimosso e spostato nel Cestino. Impossibile spostare Sostituito "
                                     "nel Cestino: " + changed, true},
        {{}, {"Sostituito"}, "Impossibile spostare Sostituito nel Cestino: " + changed, true},
        {{}, {"Sostituito", "Collegato"},
         "Non spostati nel Cestino perché cambiati dopo l’analisi o non spostabili: Sostituito, Collegato.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ModelHarness harness;
        ReviewedRemovalResult result;
        std::vector<StartupItem> items;
        for (const auto& name : c.moved) {
            items.push_back(agent(name));
            result.moved.push_back(items.back().path);
        }
        for (const auto& name : c.refused) {
            items.push_back(agent(name));
            result.refused.push_back(
                {items.back().path, std::make_shared<RemovalAnchors::ChangedError>(RemovalAnchors::Change::itemLinked)});
        }
        harness.scanner->startupRemovalResult = result;
        AppModel& model = harness.make();
        model.removeStartupItems(items);
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.text));
        ASSERT_EQ(model.activities().size(), c.logged ? 1U : 0U);
        if (c.moved.empty()) {
            EXPECT_EQ(model.statusOutcome(), StatusOutcome::refused);
            EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::refused);
            EXPECT_EQ(model.activities()[0].detail, c.text);
        }
    }
}

// Machine-wide items may have moved before the prompt was refused or the script failed: the list
// is read again either way.
TEST(AppModelStartupItems, AFailedRemovalStillRescans) {
    // A declined prompt is cancelled and not logged; the guard's refusal (nothing moved) is
    // refused and a script that failed with status 1 (the same domain and code) failed, both logged.
    const struct {
        testing::HeldError error;
        const char* text;
        StatusOutcome outcome;
    } cases[] = {
        {Error::cocoa(CocoaCode::userCancelled), "Rimozione degli elementi in background annullata.",
         StatusOutcome::cancelled},
        {LaunchItems::Unmanaged("Daemon"), "Rimozione interrotta: Il percorso di Daemon", StatusOutcome::refused},
        {Error("Corvane.StartupRemoval", 1, "macOS non ha consentito la rimozione degli elementi in background."),
         "Rimozione interrotta: ", StatusOutcome::failed},
    };
    for (const auto& c : cases) {
        ModelHarness harness;
        harness.scanner->startupRemovalError = c.error;
        AppModel& model = harness.make();
        harness.scanner->startupItems = {agent("Dopo")};
        model.removeStartupItems({agent("Daemon", "Daemon"), agent("Sistema", "Sistema")});
        harness.waitIdle();
        EXPECT_EQ(names(model.startupItems()), (std::vector<std::string>{"Dopo"}));
        ASSERT_TRUE(model.statusMessage().has_value());
        EXPECT_TRUE(model.statusMessage()->starts_with(c.text)) << *model.statusMessage();
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        ASSERT_EQ(model.activities().size(), c.outcome == StatusOutcome::cancelled ? 0U : 1U);
        if (!model.activities().empty()) {
            EXPECT_EQ(model.activities()[0].outcome, c.outcome);
        }
    }
}

// The background refresh sets no busy flag, so rescans overlap; the one asked for last wins
// whichever finishes first, and a change's rescan counts as a request too.
TEST(AppModelStartupItems, OverlappingRescansPublishOnlyTheNewestRequest) {
    ModelHarness harness;
    AppModel& model = harness.make();
    Gate older;
    Gate newer;
    harness.track(older);
    harness.track(newer);
    harness.scanner->startupScanGates = {&older, &newer};

    harness.scanner->startupItems = {agent("Vecchio")};
    model.refreshStartupItems();
    ASSERT_TRUE(waitUntil([&] { return scans(harness) == 1; }));
    harness.scanner->startupItems = {agent("Nuovo")};
    model.refreshStartupItems();
    ASSERT_TRUE(waitUntil([&] { return scans(harness) == 2; }));
    EXPECT_FALSE(model.isWorking());
    EXPECT_FALSE(model.statusMessage().has_value());

    newer.open();
    ASSERT_TRUE(waitUntil([&] { return names(model.startupItems()) == std::vector<std::string>{"Nuovo"}; }));
    older.open();
    spinLoop(20);
    EXPECT_EQ(older.waiting(), 0);
    EXPECT_EQ(names(model.startupItems()), (std::vector<std::string>{"Nuovo"}));
}

TEST(AppModelLoginItems, ReadingWithAndWithoutAuthorization) {
    ModelHarness harness;
    harness.scanner->loginItems = std::vector<LoginItem>{loginItem("Notes"), loginItem("Mail")};
    AppModel& model = harness.make();

    model.refreshLoginItems(true);
    EXPECT_TRUE(model.isWorking());
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Leggo gli elementi di login registrati da macOS…"));
    harness.waitIdle();
    EXPECT_EQ(harness.scanner->calls, (std::vector<std::string>{"scanLoginItems(prompt)"}));
    EXPECT_EQ(names(model.loginItems()), (std::vector<std::string>{"Notes", "Mail"}));
    EXPECT_TRUE(model.hasReadProtectedLoginItems());
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Trovati 2 elementi di login."));
    EXPECT_FALSE(model.scanWasStopped());
    EXPECT_TRUE(model.activities().empty()) << "a read is no change";

    harness.scanner->loginItems = std::vector<LoginItem>{loginItem("Notes")};
    model.refreshLoginItems(false);
    harness.waitIdle();
    EXPECT_FALSE(model.hasReadProtectedLoginItems());
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Trovato 1 elemento di login."));
}

// A failed read keeps both the list and whether it was the protected one.
TEST(AppModelLoginItems, AFailedReadKeepsTheListAndTheFlag) {
    const struct {
        Error error;
        const char* text;
    } cases[] = {
        {Error::cocoa(CocoaCode::userCancelled), "Autorizzazione annullata: l’elenco protetto non è stato letto."},
        {Error("Corvane.LoginItems", 3, "macOS non ha consentito la lettura degli elementi di login."),
         "Impossibile leggere gli elementi di login: Il sistema non ha consentito la lettura degli elementi di login."},
    };
    for (const auto& c : cases) {
        ModelHarness harness;
        AppModel& model = modelWithLoginItems(harness, {loginItem("Notes")});
        harness.scanner->loginItems = std::vector<LoginItem>{loginItem("Altro")};
        harness.scanner->loginReadError = c.error;
        model.refreshLoginItems(false);
        harness.waitIdle();
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.text));
        EXPECT_EQ(names(model.loginItems()), (std::vector<std::string>{"Notes"}));
        EXPECT_TRUE(model.hasReadProtectedLoginItems());
        EXPECT_FALSE(model.scanWasStopped());
    }
}

TEST(AppModelLoginItems, AStoppedReadEndsAsAStoppedScanAndKeepsTheList) {
    ModelHarness harness;
    AppModel& model = modelWithLoginItems(harness, {loginItem("Notes")});
    Gate held;
    harness.track(held);
    harness.scanner->gates["scanLoginItems(prompt)"] = &held;
    harness.scanner->loginItems = std::vector<LoginItem>{};
    model.refreshLoginItems(true);
    ASSERT_TRUE(waitUntil([&] { return held.waiting() == 1; }));
    model.stopScan();
    held.open();
    harness.waitIdle();
    EXPECT_EQ(names(model.loginItems()), (std::vector<std::string>{"Notes"}));
    EXPECT_EQ(model.statusMessage(), std::optional<std::string>("Scansione interrotta. Puoi avviarla di nuovo quando vuoi."));
    EXPECT_TRUE(model.scanWasStopped());
}

// The start-up load reads without authorisation; when it finishes after the user's authorised
// read, the protected list stays.
TEST(AppModelLoginItems, TheStartupLoadDoesNotOverwriteALaterRead) {
    ModelHarness harness;
    Gate startupRead;
    harness.track(startupRead);
    harness.scanner->gates["scanLoginItems"] = &startupRead;
    harness.scanner->loginItems = std::vector<LoginItem>{loginItem("Dal caricamento")};
    AppModel& model = harness.make(true);
    ASSERT_TRUE(waitUntil([&] { return startupRead.waiting() == 1; }));

    harness.scanner->loginItems = std::vector<LoginItem>{loginItem("Protetto")};
    model.refreshLoginItems(true);
    harness.waitIdle();
    ASSERT_EQ(names(model.loginItems()), (std::vector<std::string>{"Protetto"}));

    startupRead.open();
    ASSERT_TRUE(waitUntil([&] { return model.deviceStatus().has_value(); }));
    EXPECT_EQ(names(model.loginItems()), (std::vector<std::string>{"Protetto"}));
    EXPECT_TRUE(model.hasReadProtectedLoginItems());
}

// What System Events did decides the text; the rows it removed go, in place, the others stay.
TEST(AppModelLoginItems, RemovalTextsFollowWhatWasRemoved) {
    const std::vector<LoginItem> listed{loginItem("Notes"), loginItem("Mail"), loginItem("Drive")};
    const struct {
        const char* name;
        std::vector<LoginItem> asked;
        std::set<std::string> removed;
        std::vector<std::string> unremoved;
        const char* busyText;
        const char* doneText;
        std::vector<std::string> remaining;
        bool logged;
        const char* recorded;  // the record, when it is not the text: a single item is named
    } cases[] = {
        // The tests run on the host: what the user's session cannot remove is its settings' business.
        {"partial", {listed[0], listed[2]}, {listed[0].id()}, {"Drive"}, "Rimuovo 2 elementi di login…",
         "Rimosso 1 elemento; per Drive usa le impostazioni del sistema.", {"Mail", "Drive"}, true, nullptr},
        {"refused", {listed[0], listed[2]}, {}, {"Notes", "Drive"}, "Rimuovo 2 elementi di login…",
         "Il sistema non ha consentito la rimozione di Notes, Drive. Puoi intervenire dalle impostazioni del sistema.",
         {"Notes", "Mail", "Drive"}, true, nullptr},
        {"one", {listed[1]}, {listed[1].id()}, {}, "Rimuovo l’elemento di login selezionato…",
         "Elemento di login rimosso. L’applicazione è rimasta installata.", {"Notes", "Drive"}, true,
         "Mail · Elemento di login rimosso. L’applicazione è rimasta installata."},
        {"all", listed, {listed[0].id(), listed[1].id(), listed[2].id()}, {}, "Rimuovo 3 elementi di login…",
         "3 elementi di login rimossi. Le applicazioni sono rimaste installate.", {}, true, nullptr},
    };
    for (const auto& c : cases) {
        ModelHarness harness;
        AppModel& model = modelWithLoginItems(harness, listed);
        harness.scanner->loginRemovalResult = LoginItemRemovalResult{c.removed, c.unremoved};
        model.removeLoginItems(c.asked);
        EXPECT_EQ(model.workOperation(), WorkOperation::modifying()) << c.name;
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.busyText)) << c.name;
        harness.waitIdle();
        EXPECT_EQ(harness.scanner->loginRemovals, (std::vector<std::vector<LoginItem>>{c.asked})) << c.name;
        EXPECT_EQ(names(model.loginItems()), c.remaining) << c.name;
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.doneText)) << c.name;
        ASSERT_EQ(model.activities().size(), c.logged ? 1U : 0U) << c.name;
        if (c.logged) {
            EXPECT_EQ(model.activities()[0].title, "Elementi di login");
            EXPECT_EQ(model.activities()[0].detail, c.recorded != nullptr ? c.recorded : c.doneText) << c.name;
            EXPECT_EQ(model.activities()[0].outcome, model.statusOutcome()) << c.name;
        }
        // No read follows a removal.
        EXPECT_EQ(std::count(harness.scanner->calls.begin(), harness.scanner->calls.end(), "scanLoginItems(prompt)"), 1)
            << c.name;
    }
}

TEST(AppModelLoginItems, AFailedRemovalKeepsTheList) {
    const struct {
        Error error;
        const char* text;
        StatusOutcome outcome;
    } cases[] = {
        {Error::cocoa(CocoaCode::userCancelled), "Rimozione degli elementi di login annullata.", StatusOutcome::cancelled},
        {Error("Corvane.LoginItemRemoval", 1, "macOS non ha consentito la rimozione degli elementi di login."),
         "Rimozione interrotta: Il sistema non ha consentito la rimozione degli elementi di login.", StatusOutcome::failed},
    };
    for (const auto& c : cases) {
        ModelHarness harness;
        AppModel& model = modelWithLoginItems(harness, {loginItem("Notes"), loginItem("Mail")});
        harness.scanner->loginRemovalError = c.error;
        model.removeLoginItems({loginItem("Notes")});
        harness.waitIdle();
        EXPECT_EQ(names(model.loginItems()), (std::vector<std::string>{"Notes", "Mail"}));
        EXPECT_EQ(model.statusMessage(), std::optional<std::string>(c.text));
        EXPECT_EQ(model.statusOutcome(), c.outcome);
        ASSERT_EQ(model.activities().size(), c.outcome == StatusOutcome::failed ? 1U : 0U);
        if (!model.activities().empty()) {
            EXPECT_EQ(model.activities()[0].outcome, StatusOutcome::failed);
        }
    }
}

}  // namespace appModelStartupItemsTests
// The folders a reading could not read reach the model beside its items, and a later reading
// that read them all clears them.
TEST(AppModelStartupItems, TheFoldersAReadingCouldNotReadArePublishedWithItsItems) {
    ModelHarness harness;
    harness.scanner->unreadStartupFolders = {{"/Library/LaunchDaemons", EACCES}};
    AppModel& model = harness.make(false);
    model.refreshStartupItems();
    ASSERT_TRUE(waitUntil([&] { return !model.unreadStartupFolders().empty(); }));
    EXPECT_EQ(model.unreadStartupFolders(), harness.scanner->unreadStartupFolders);
    harness.scanner->unreadStartupFolders.clear();
    model.refreshStartupItems();
    EXPECT_TRUE(waitUntil([&] { return model.unreadStartupFolders().empty(); }));
}

}  // namespace
}  // namespace corvane
