// The "Avvio e sistema" screen's rules as tables: the compact layout, the hero, the rail values
// and the header, the selection rules with their faults mended (counts and "Seleziona tutto"
// follow the listed items; select-all takes only the user's own background items), the rows,
// the maintenance states, the three dialogs, the removal call and the detail sheet.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/Performance/PerformancePresenter.h"
#include "Support/ModelHarness.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane::ui {
namespace {

using Catalog = StartupCatalog;

// Builds a background item whose path, /Library/LaunchAgents/<name>.plist, is also its identity in
// the selection sets. Two items with the same name share one identity.
StartupItem item(std::string name, std::string domain = "Utente", bool enabled = true,
                 std::optional<std::string> program = std::nullopt) {
    StartupItem result;
    result.path = "/Library/LaunchAgents/" + name + ".plist";
    result.domain = std::move(domain);
    result.label = "io.demo." + name;
    result.presentationName = std::move(name);
    result.isEnabled = enabled;
    result.program = std::move(program);
    return result;
}

// Builds a login item. An empty path falls back to /Applications/<name>.app, so only a non-empty
// path overrides it. The identity used in selections comes from id().
LoginItem login(std::string name, std::optional<std::string> developer = std::nullopt, std::string path = {}) {
    LoginItem result;
    result.identifier = "io.demo." + name;
    result.name = std::move(name);
    result.developer = std::move(developer);
    result.path = path.empty() ? "/Applications/" + result.name + ".app" : std::move(path);
    return result;
}

// Model state for a table row.
struct Model {
    // The tables brace-initialise Model in field order: startup, logins, readProtected, results.
    // Reordering these fields would silently shift every table row.
    std::vector<StartupItem> startup;
    std::vector<LoginItem> logins;
    // Defaults describe a fully read state: protected login items read, startup items read, not a
    // Linux host. The tests flip one flag at a time.
    bool readProtected = true;
    std::map<MaintenanceTaskID, MaintenanceResult> results;
    bool working = false;
    std::vector<UnreadStartupFolder> unread;
    LoginItemsReadingState loginReading;
    bool readStartup = true;
    bool onLinuxHost = false;

    // The view is rebuilt on every call, so a change to the Model shows in the next presenter
    // call.
    PerformanceModelView view() const {
        return {startup, logins, readProtected, results, working, unread, loginReading, readStartup, onLinuxHost};
    }
};

// A folder the reading could not read is named with its reason: the rail counts only what was
// read and says so, the empty page says "not read whole" (never "none"), and the note over a
// list names every folder. A login reading that failed is told as not read, not as still to do.
TEST(PerformancePresenter, UnreadStartupFoldersAndAFailedLoginReadingAreToldAsNotRead) {
    // Pins Italian so the texts compared below do not depend on the machine's language.
    const corvane::testing::ScopedLanguage pinned("it");
    Model m;
    // Login items count as unread, so the hero's first readout asks for a reading whatever else is
    // set.
    m.readProtected = false;
    EXPECT_EQ(PerformancePresenter::backgroundEmpty(m.view()).title, "Nessun processo in background");
    EXPECT_EQ(PerformancePresenter::backgroundUnreadNote(m.view()), "");
    EXPECT_EQ(PerformancePresenter::categoryRailValue(StartupCatalog::background, m.view()), "0 servizi");
    EXPECT_EQ(PerformancePresenter::hero(m.view()).readouts[0].label, "elenco da leggere");

    // Two folders with different errno values. The note must carry each path and AppErrorText's
    // Italian message for that error.
    m.unread = {{"/home/me/.config/systemd/user", EACCES}, {"/etc/systemd/system/multi-user.target.wants", EIO}};
    const std::string note = PerformancePresenter::backgroundUnreadNote(m.view());
    for (const auto& folder : m.unread) {
        EXPECT_NE(note.find(folder.path), std::string::npos) << note;
        EXPECT_NE(note.find(AppErrorText::message(Error::posix(folder.error), "it")), std::string::npos) << note;
    }
    const StartupEmptyTexts empty = PerformancePresenter::backgroundEmpty(m.view());
    EXPECT_EQ(empty.title, "Elenco non letto per intero");
    EXPECT_EQ(empty.detail, note);
    // The rail adds "read in part", agreeing in number with the count: 0 gives the plural, 1 gives
    // "1 servizio, letto in parte".
    EXPECT_EQ(PerformancePresenter::categoryRailValue(StartupCatalog::background, m.view()), "0 servizi, letti in parte");
    m.startup = {item("a", "Utente")};
    EXPECT_EQ(PerformancePresenter::categoryRailValue(StartupCatalog::background, m.view()), "1 servizio, letto in parte");

    // Both a failed and a refused login reading read as "not read", with the message in
    // loginReading ignored by the label.
    for (const StatusOutcome outcome : {StatusOutcome::failed, StatusOutcome::refused}) {
        m.loginReading = {outcome, "Impossibile leggere gli elementi di login: accesso negato"};
        EXPECT_EQ(PerformancePresenter::hero(m.view()).readouts[0].label, "elenco non letto") << toString(outcome);
    }
    // A done reading with no message returns to "still to read", because readProtected is still
    // false.
    m.loginReading = {StatusOutcome::done, {}};
    EXPECT_EQ(PerformancePresenter::hero(m.view()).readouts[0].label, "elenco da leggere");
}

// Before the launch items were read, the background list is "not read yet" everywhere it shows:
// never "none", never a count of zero.
TEST(PerformancePresenter, BackgroundItemsNotReadYetAreNeverToldAsNone) {
    const corvane::testing::ScopedLanguage pinned("it");
    // Unread folders from an earlier partial reading do not change anything. readStartup false
    // alone decides the "not read yet" texts.
    for (const bool partlyReadBefore : {false, true}) {
        SCOPED_TRACE(partlyReadBefore);
        Model m;
        m.readStartup = false;
        if (partlyReadBefore) m.unread = {{"/Library/LaunchDaemons", EACCES}};
        const StartupEmptyTexts empty = PerformancePresenter::backgroundEmpty(m.view());
        EXPECT_EQ(empty.title, "Elenco non ancora letto");
        EXPECT_EQ(PerformancePresenter::categoryRailValue(StartupCatalog::background, m.view()), "Non ancora letti");
        // An unread list shows a dash in place of a count, so it never reads as zero items.
        EXPECT_EQ(PerformancePresenter::hero(m.view()).readouts[1],
                  (PerformanceReadoutTexts{"—", "elementi in background, non ancora letti"}));
    }
    // A default Model has read its startup items, and an empty list now reads as "none" with 0.
    Model read;
    EXPECT_EQ(PerformancePresenter::backgroundEmpty(read.view()).title, "Nessun processo in background");
    EXPECT_EQ(PerformancePresenter::hero(read.view()).readouts[1], (PerformanceReadoutTexts{"0", "elementi in background"}));
}

// The cases sit on both sides of the bounds. Width 999 or height 739 is compact, while exactly
// 1000 by 740 is not, so compact means width below 1000 or height below 740.
TEST(PerformancePresenter, CompactBelowAThousandByASevenHundredFortyArea) {
    const struct {
        double width, height;
        bool compact;
    } cases[] = {{999, 800, true}, {1200, 739, true}, {1000, 740, false}, {1240, 790, false}};
    for (const auto& c : cases) {
        const PerformanceLayout layout = PerformancePresenter::layout(c.width, c.height);
        EXPECT_EQ(layout.compact, c.compact) << c.width << " x " << c.height;
        // Every metric depends only on the compact flag. The bottom padding is 20 in both layouts.
        EXPECT_EQ(layout.railWidth, c.compact ? 210 : 238);
        EXPECT_EQ(layout.horizontalPadding, c.compact ? 24 : 34);
        EXPECT_EQ(layout.topPadding, c.compact ? 22 : 30);
        EXPECT_EQ(layout.bottomPadding, 20);
        EXPECT_EQ(layout.mascotSide, c.compact ? 104 : 142);
        EXPECT_EQ(layout.readoutWidth, c.compact ? 84 : 105);
        EXPECT_EQ(layout.heroMinimumHeight, c.compact ? 136 : 164);
    }
}

TEST(PerformancePresenter, HeroFollowsTheProtectedReadAndTheWorkingFlag) {
    Model before;
    before.readProtected = false;
    // Items read without authorisation are not counted: the readout stays a dash until
    // readProtected is true.
    before.logins = {login("Notes")};  // read without authorisation: not counted
    before.startup = {item("A"), item("B")};
    PerformanceHero hero = PerformancePresenter::hero(before.view());
    EXPECT_FALSE(hero.showsProtectedLabel);
    EXPECT_EQ(hero.statusText, "Leggi elementi di login");
    EXPECT_TRUE(hero.loginButtonEnabled);
    EXPECT_EQ(hero.readouts[0], (PerformanceReadoutTexts{"—", "elenco da leggere"}));
    EXPECT_EQ(hero.readouts[1], (PerformanceReadoutTexts{"2", "elementi in background"}));
    EXPECT_FALSE(hero.mascotActive);
    // The idle phase is pinned here and the working phase below, so the mascot's two states stay
    // apart.
    EXPECT_DOUBLE_EQ(hero.mascotPhase, 0.18);

    Model after = before;
    after.readProtected = true;
    after.logins = {login("Notes"), login("Mail"), login("Drive")};
    hero = PerformancePresenter::hero(after.view());
    EXPECT_TRUE(hero.showsProtectedLabel);
    EXPECT_EQ(hero.statusText, "Elenco di login letto dal sistema");  // on this host
    EXPECT_EQ(hero.statusSymbol, "checkmark.circle.fill");
    EXPECT_EQ(hero.readouts[0], (PerformanceReadoutTexts{"3", "elementi di login"}));
    // A count in the thousands reads grouped, as every count does.
    Model many = after;
    // 1,234 copies of one item; the readout groups thousands with a dot, as the rail does for the
    // same count.
    many.startup.assign(1234, item("A"));
    EXPECT_EQ(PerformancePresenter::hero(many.view()).readouts[1], (PerformanceReadoutTexts{"1.234", "elementi in background"}));

    // Working disables the login button and starts the mascot. This is checked on the unread
    // state, where the button would otherwise be enabled.
    before.working = true;
    hero = PerformancePresenter::hero(before.view());
    EXPECT_FALSE(hero.loginButtonEnabled);
    EXPECT_TRUE(hero.mascotActive);
    EXPECT_DOUBLE_EQ(hero.mascotPhase, 0.34);
}

TEST(PerformancePresenter, RailValues) {
    const corvane::testing::ScopedLanguage pinned("it");
    // The i-th outcome is stored for the i-th task of kAllMaintenanceTaskIDs, so a list may hold
    // at most as many outcomes as there are tasks.
    const auto results = [](std::vector<StatusOutcome> outcomes) {
        std::map<MaintenanceTaskID, MaintenanceResult> map;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            map[kAllMaintenanceTaskIDs[i]] = MaintenanceResult::make(kAllMaintenanceTaskIDs[i], outcomes[i], "x");
        }
        return map;
    };
    using O = StatusOutcome;
    std::vector<StartupItem> many(1234, item("X"));
    // From these rows, done counts as completed; failed, refused and partial count as to check;
    // stopped and cancelled count as to redo. Empty groups are left out, parts join with " · ",
    // and with no results the rail shows the number of tools. An unread login list reads "Richiede
    // autorizzazione" even when items exist.
    const struct {
        const char* name;
        Model model;
        Catalog catalog;
        std::string value;
    } cases[] = {
        {"login not read", {{}, {login("A")}, false}, Catalog::login, "Richiede autorizzazione"},
        {"login read, none", {{}, {}, true}, Catalog::login, "0 app"},
        {"login read, one", {{}, {login("A")}, true}, Catalog::login, "1 app"},
        {"login read, five", {{}, std::vector<LoginItem>(5, login("A")), true}, Catalog::login, "5 app"},
        {"no services", {}, Catalog::background, "0 servizi"},
        {"one service", {{item("A")}}, Catalog::background, "1 servizio"},
        {"two services", {{item("A"), item("B")}}, Catalog::background, "2 servizi"},
        {"grouped", {many}, Catalog::background, "1.234 servizi"},
        {"nothing run", {}, Catalog::maintenance, "6 strumenti"},
        // Runs that did not finish are counted as what they were, never as tools not run.
        {"only failures", {{}, {}, true, results({O::failed, O::failed})}, Catalog::maintenance, "2 da controllare"},
        {"a refusal", {{}, {}, true, results({O::refused})}, Catalog::maintenance, "1 da controllare"},
        {"a declined prompt", {{}, {}, true, results({O::cancelled})}, Catalog::maintenance, "1 da rifare"},
        {"three done", {{}, {}, true, results({O::done, O::failed, O::done, O::done})}, Catalog::maintenance,
         "3 completati · 1 da controllare"},
        {"every kind", {{}, {}, true, results({O::partial, O::done, O::stopped, O::refused, O::cancelled})},
         Catalog::maintenance, "1 completato · 2 da controllare · 2 da rifare"},
        {"one done", {{}, {}, true, results({O::done})}, Catalog::maintenance, "1 completato"},
        {"all done", {{}, {}, true, results({O::done, O::done})}, Catalog::maintenance, "2 completati"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PerformancePresenter::categoryRailValue(c.catalog, c.model.view()), c.value) << c.name;
    }
}

// The maintenance summary counts in each language's own forms, for one and for many.
TEST(PerformancePresenter, MaintenanceSummaryCountsInBothLanguages) {
    const auto results = [](std::vector<StatusOutcome> outcomes) {
        std::map<MaintenanceTaskID, MaintenanceResult> map;
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            map[kAllMaintenanceTaskIDs[i]] = MaintenanceResult::make(kAllMaintenanceTaskIDs[i], outcomes[i], "x");
        }
        return map;
    };
    using O = StatusOutcome;
    const struct {
        std::vector<StatusOutcome> outcomes;
        const char* italian;
        const char* english;
    } cases[] = {
        {{O::done, O::failed, O::cancelled}, "1 completato · 1 da controllare · 1 da rifare",
         "1 completed · 1 to check · 1 to run again"},
        {{O::done, O::done, O::failed, O::refused, O::stopped, O::cancelled},
         "2 completati · 2 da controllare · 2 da rifare", "2 completed · 2 to check · 2 to run again"},
    };
    for (const auto& c : cases) {
        // Positional initialisation: no startup items, no logins, protected read done, and the
        // results built from the case's outcomes.
        Model model{{}, {}, true, results(c.outcomes)};
        {
            // The inner scope ends the Italian pin before English is pinned, so each check runs in
            // exactly one language.
            testing::ScopedLanguage italian("it");
            EXPECT_EQ(PerformancePresenter::categoryRailValue(Catalog::maintenance, model.view()), c.italian);
        }
        testing::ScopedLanguage english("en");
        EXPECT_EQ(PerformancePresenter::categoryRailValue(Catalog::maintenance, model.view()), c.english);
    }
}

TEST(PerformancePresenter, HeaderRefreshControl) {
    const struct {
        Catalog catalog;
        bool readProtected;
        bool working;
        bool shows;
        std::string title;
        std::string symbol;
    } cases[] = {
        {Catalog::login, false, false, true, "Leggi elenco", "lock.open"},
        {Catalog::login, true, false, true, "Rileggi elenco", "arrow.clockwise"},
        {Catalog::background, false, false, true, "Rileggi elenco", "arrow.clockwise"},
        {Catalog::background, true, true, true, "Rileggi elenco", "arrow.clockwise"},
        {Catalog::maintenance, true, false, false, "", ""},
    };
    // The refresh control hides only on the maintenance page. The login page shows "Leggi elenco"
    // with the lock symbol until its protected read is done.
    for (const auto& c : cases) {
        Model model;
        model.readProtected = c.readProtected;
        model.working = c.working;
        const PerformanceHeader header = PerformancePresenter::header(c.catalog, model.view());
        EXPECT_EQ(header.showsRefresh, c.shows);
        EXPECT_EQ(header.refreshTitle, c.title);
        EXPECT_EQ(header.refreshSymbol, c.symbol);
        // Enabled follows shown and not working: a working model keeps the button visible but
        // disabled.
        EXPECT_EQ(header.refreshEnabled, c.shows && !c.working);
    }
    Model model;
    EXPECT_EQ(PerformancePresenter::header(Catalog::background, model.view()).title, "Servizi configurati per l’avvio");
    EXPECT_EQ(PerformancePresenter::header(Catalog::maintenance, model.view()).subtitle,
              "Avvia uno strumento solo quando riconosci il problema descritto.");
}

// refreshCurrentCatalog reports which reading to start and empties only that page's selection.
// Maintenance starts nothing and leaves both selections alone.
TEST(PerformancePresenter, RefreshEmptiesOnlyTheRefreshedSelection) {
    const struct {
        Catalog catalog;
        StartupRefresh call;
        bool loginKept;
        bool backgroundKept;
    } cases[] = {
        {Catalog::login, StartupRefresh::loginItems, false, true},
        {Catalog::background, StartupRefresh::startupItems, true, false},
        {Catalog::maintenance, StartupRefresh::none, true, true},
    };
    for (const auto& c : cases) {
        PerformanceScreenState state;
        state.startupCategory = c.catalog;
        state.selectedLoginItemIDs = {"l"};
        state.selectedStartupItemIDs = {"b"};
        EXPECT_EQ(PerformancePresenter::refreshCurrentCatalog(state), c.call);
        EXPECT_EQ(!state.selectedLoginItemIDs.empty(), c.loginKept);
        EXPECT_EQ(!state.selectedStartupItemIDs.empty(), c.backgroundKept);
    }
}

// The footer shows only where items can be ticked: a login list after its protected read with at
// least one item, a background list with items, and never maintenance.
TEST(PerformancePresenter, FooterShownOnlyForListsWithItems) {
    const struct {
        Model model;
        Catalog catalog;
        bool shown;
    } cases[] = {
        {{{}, {login("A")}, false}, Catalog::login, false},
        {{{}, {}, true}, Catalog::login, false},
        {{{}, {login("A")}, true}, Catalog::login, true},
        {{{}, {}, true}, Catalog::background, false},
        {{{item("A")}}, Catalog::background, true},
        {{{item("A")}, {login("A")}, true}, Catalog::maintenance, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PerformancePresenter::canSelectStartupItems(c.catalog, c.model.view()), c.shown);
    }
}

// Stale identities (items that left the list since they were ticked) count nowhere: not in the
// footer, not in the dialog's title, not against "Seleziona tutto".
TEST(PerformancePresenter, CountsAndLinksFollowTheListedItems) {
    Model model;
    // One user item, one from Corvane's store, one user-session and one machine-wide item: the
    // four domains the selection rules treat differently.
    model.startup = {item("Updater"), item("Helper", "Disabilitato", false), item("Sync", "Sistema"),
                     item("Guard", "Daemon")};
    PerformanceScreenState state;
    state.startupCategory = Catalog::background;
    // One listed identity and two that match no item: the footer must count 1, not 3.
    state.selectedStartupItemIDs = {model.startup[0].path, "/gone/one.plist", "/gone/two.plist"};

    SelectionFooter footer = PerformancePresenter::footer(state, model.view());
    EXPECT_EQ(footer.countText, "1 voce selezionata");
    EXPECT_EQ(footer.symbol, "checkmark.circle.fill");
    // Background selections are tinted amber, login selections ice, as checked further down.
    EXPECT_EQ(footer.symbolTint, corvane::CorvaneTheme::amber);
    EXPECT_EQ(footer.removalTitle, "Sposta file nel Cestino");
    EXPECT_FALSE(footer.showsOpenSettings);
    EXPECT_TRUE(footer.removalEnabled);
    // The confirmation title is built for the pending category, so it must be set before the title
    // is asked for.
    state.pendingRemovalCategory = Catalog::background;
    EXPECT_EQ(PerformancePresenter::removalConfirmationTitle(state, model.view()), "Rimuovere l’elemento selezionato?");

    // Three identities for two user items: the counts are equal, yet one user item is not ticked.
    SelectionLinks links = PerformancePresenter::selectionLinks(Catalog::background, state, model.view());
    EXPECT_TRUE(links.selectAllEnabled);
    EXPECT_TRUE(links.deselectEnabled);

    // Select-all takes the user's own items; machine-wide ones are ticked one by one.
    EXPECT_EQ(PerformancePresenter::selectAllIDs(Catalog::background, model.view()),
              (std::set<std::string>{model.startup[0].path, model.startup[1].path}));
    state.selectedStartupItemIDs = PerformancePresenter::selectAllIDs(Catalog::background, model.view());
    links = PerformancePresenter::selectionLinks(Catalog::background, state, model.view());
    // With every user item ticked, select-all is off, though deselect stays on.
    EXPECT_FALSE(links.selectAllEnabled);
    EXPECT_TRUE(links.deselectEnabled);
    // A machine-wide item ticked by hand does count: the footer and the dialog both say 3.
    state.selectedStartupItemIDs.insert(model.startup[3].path);
    EXPECT_EQ(PerformancePresenter::footer(state, model.view()).countText, "3 voci selezionate");
    EXPECT_EQ(PerformancePresenter::removalConfirmationTitle(state, model.view()), "Rimuovere 3 elementi selezionati?");

    // Only stale identities: nothing is selected as far as anyone can see.
    state.selectedStartupItemIDs = {"/gone/one.plist"};
    footer = PerformancePresenter::footer(state, model.view());
    EXPECT_EQ(footer.countText, "Nessuna voce selezionata");
    EXPECT_EQ(footer.symbol, "circle");
    EXPECT_FALSE(footer.removalEnabled);
    links = PerformancePresenter::selectionLinks(Catalog::background, state, model.view());
    // Select-all stays on and deselect goes off, because both follow the listed items and not the
    // raw size of the set.
    EXPECT_TRUE(links.selectAllEnabled);
    EXPECT_FALSE(links.deselectEnabled);

    // Login: every item is the user's; a stale identity does not disable "Seleziona tutto".
    model.logins = {login("Notes"), login("Mail")};
    state.startupCategory = Catalog::login;
    state.selectedLoginItemIDs = {model.logins[0].id(), "io.gone|/Applications/Gone.app"};
    links = PerformancePresenter::selectionLinks(Catalog::login, state, model.view());
    EXPECT_TRUE(links.selectAllEnabled);
    footer = PerformancePresenter::footer(state, model.view());
    EXPECT_EQ(footer.countText, "1 voce selezionata");
    EXPECT_EQ(footer.removalTitle, "Rimuovi dall’avvio");
    // Only the login page offers opening the system settings, and its removal button names removal
    // from startup, not the Trash.
    EXPECT_TRUE(footer.showsOpenSettings);
    EXPECT_EQ(footer.symbolTint, corvane::CorvaneTheme::ice);
    model.working = true;
    // A working model disables removal even with a listed item ticked.
    EXPECT_FALSE(PerformancePresenter::footer(state, model.view()).removalEnabled);
}

// The bundle is the outermost path component ending in ".app", in any letter case, that is
// followed by "/". A nested login-item bundle resolves to its host app, and a path ending at
// ".app" or outside any bundle gives none.
TEST(PerformancePresenter, AppBundlePathExamples) {
    const struct {
        std::optional<std::string> program;
        std::optional<std::string> bundle;
    } cases[] = {
        {"/Applications/Foo.app/Contents/MacOS/Foo", "/Applications/Foo.app"},
        {"/Applications/A.app/Contents/Library/LoginItems/B.app/Contents/MacOS/B", "/Applications/A.app"},
        {"/Applications/X.APP/Contents/MacOS/x", "/Applications/X.APP"},
        {"/usr/local/bin/tool", std::nullopt},
        {"/Applications/Foo.app", std::nullopt},  // no "/" after it
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PerformancePresenter::appBundlePath(item("A", "Utente", true, c.program)), c.bundle)
            << c.program.value_or("(none)");
    }
}

// The subtitle joins the domain with the program's last path component using " · ". Without a
// program it is the domain alone, and the store's domain is shown as "Disattivato". Only user and
// stored items get a button; the others show their domain, muted.
TEST(PerformancePresenter, BackgroundRows) {
    const struct {
        StartupItem item;
        std::string subtitle;
        BackgroundControl control;
    } cases[] = {
        {item("Foo", "Utente", true, "/Applications/Foo.app/Contents/MacOS/FooAgent"), "Utente · FooAgent",
         {true, "Disattiva", corvane::CorvaneTheme::danger}},
        // The store's items read as the list calls them: "Disattivato", beside "Riattiva".
        {item("Foo", "Disabilitato", false, ""), "Disattivato", {true, "Riattiva", corvane::CorvaneTheme::mint}},
        {item("Foo", "Sistema"), "Sistema", {false, "Sistema", corvane::CorvaneTheme::muted}},
        {item("Foo", "Daemon", true, "/usr/libexec/guardd"), "Daemon · guardd",
         {false, "Daemon", corvane::CorvaneTheme::muted}},
    };
    for (const auto& c : cases) {
        const BackgroundRowPresentation row = PerformancePresenter::backgroundRow(c.item);
        EXPECT_EQ(row.name, "Foo");
        EXPECT_EQ(row.subtitle, c.subtitle);
        EXPECT_EQ(row.control, c.control) << c.item.domain;
    }
}

// The login subtitle uses the developer if known, otherwise the bundle identifier, otherwise the
// last component of the item's path.
TEST(PerformancePresenter, LoginRows) {
    const struct {
        LoginItem item;
        std::optional<std::string> bundleIdentifier;
        std::string subtitle;
    } cases[] = {
        {login("Notes", "Lumen Apps S.r.l."), "io.lumen.notes", "Lumen Apps S.r.l."},
        {login("Notes"), "io.lumen.notes", "io.lumen.notes"},
        {login("sync-helper", std::nullopt, "/usr/local/bin/sync-helper"), std::nullopt, "sync-helper"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PerformancePresenter::loginRow(c.item, c.bundleIdentifier).subtitle, c.subtitle);
    }
    LoginItem off = login("Notes");
    off.isEnabled = false;
    // A disabled login item reads "Disattivato" in the muted tint; an enabled one reads "Attivo".
    const LoginRowPresentation row = PerformancePresenter::loginRow(off, std::nullopt);
    EXPECT_EQ(row.state, "Disattivato");
    EXPECT_EQ(row.stateTint, corvane::CorvaneTheme::muted);
    EXPECT_EQ(PerformancePresenter::loginRow(login("Notes"), std::nullopt).state, "Attivo");
}

// Four tasks with four outcomes, one task left unrun, so each row state in the table below has a
// source.
TEST(PerformancePresenter, MaintenanceRowStates) {
    Model model;
    model.results[MaintenanceTaskID::dnsCache] =
        MaintenanceResult::make(MaintenanceTaskID::dnsCache, StatusOutcome::done, "Cache DNS svuotata.");
    model.results[MaintenanceTaskID::verifyDisk] =
        MaintenanceResult::make(MaintenanceTaskID::verifyDisk, StatusOutcome::failed, "Il controllo non è riuscito.");
    // A refused step and a declined prompt are marked as what they were, not as a failure of macOS.
    model.results[MaintenanceTaskID::dailyScripts] = MaintenanceResult::make(
        MaintenanceTaskID::dailyScripts, StatusOutcome::refused, "Corvane non esegue /usr/sbin/periodic come amministratore.");
    model.results[MaintenanceTaskID::spotlight] = MaintenanceResult::make(
        MaintenanceTaskID::spotlight, StatusOutcome::cancelled, "Autorizzazione amministratore annullata.");
    // Refused, cancelled and failed all map to the failed status but keep apart through their
    // symbol. Only refused and cancelled carry the password note. An unrun task keeps its
    // description as second line and no symbol.
    const struct {
        MaintenanceTaskID task;
        MaintenanceRowStatus status;
        std::string secondLine;
        std::string statusSymbol;
        bool note;
    } cases[] = {
        {MaintenanceTaskID::dnsCache, MaintenanceRowStatus::done, "Cache DNS svuotata.", "checkmark.circle.fill", false},
        {MaintenanceTaskID::quickLook, MaintenanceRowStatus::notRun, "Elimina e ricrea le anteprime mostrate nel Finder.", "",
         false},
        {MaintenanceTaskID::dailyScripts, MaintenanceRowStatus::failed,
         "Corvane non esegue /usr/sbin/periodic come amministratore.", "hand.raised.fill", true},
        {MaintenanceTaskID::spotlight, MaintenanceRowStatus::failed, "Autorizzazione amministratore annullata.",
         "xmark.circle.fill", true},
        {MaintenanceTaskID::verifyDisk, MaintenanceRowStatus::failed, "Il controllo non è riuscito.",
         "exclamationmark.circle.fill", false},
    };
    for (const auto& c : cases) {
        const MaintenanceRowPresentation row = PerformancePresenter::maintenanceRow(c.task, model.view());
        EXPECT_EQ(row.status, c.status) << row.title;
        EXPECT_EQ(row.secondLine, c.secondLine);
        EXPECT_EQ(row.statusSymbol, c.statusSymbol);
        // Only a task not yet run shows the "Esegui" action text; a finished row shows its result
        // instead.
        EXPECT_EQ(row.statusText, c.status == MaintenanceRowStatus::notRun ? "Esegui" : "");
        EXPECT_EQ(row.passwordNote.has_value(), c.note) << row.title;
        EXPECT_TRUE(row.enabled);
    }
    model.working = true;
    EXPECT_FALSE(PerformancePresenter::maintenanceRow(MaintenanceTaskID::quickLook, model.view()).enabled);
}

// On a Linux host Spotlight is not part of the system: its row stays, disabled, and says so up
// front in both languages; in a Mac root it runs as before, and a task the host has stays offered.
TEST(PerformancePresenter, SpotlightIsSaidNotPartOfAHost) {
    // On a Linux host only Spotlight is switched off and says why. The DNS task stays enabled with
    // its usual text.
    struct Case {
        const char* language;
        bool onLinuxHost;
        MaintenanceTaskID task;
        std::string secondLine;
        std::string statusText;
        bool enabled;
    };
    const Case cases[] = {
        {"it", true, MaintenanceTaskID::spotlight, "Non disponibile su questo sistema: Spotlight non ne fa parte.",
         "Non disponibile", false},
        {"en", true, MaintenanceTaskID::spotlight, "Not available on this system: Spotlight is not part of it.",
         "Unavailable", false},
        {"it", false, MaintenanceTaskID::spotlight, "Ricrea l’indice usato nelle ricerche di Spotlight.", "Esegui", true},
        {"en", false, MaintenanceTaskID::spotlight, "Rebuilds the index Spotlight searches use.", "Run", true},
        {"it", true, MaintenanceTaskID::dnsCache, "Elimina le risposte DNS memorizzate dal sistema.", "Esegui", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.onLinuxHost ? " host" : " Mac root"));
        const corvane::testing::ScopedLanguage language(c.language);
        Model model;
        model.onLinuxHost = c.onLinuxHost;
        const MaintenanceRowPresentation row = PerformancePresenter::maintenanceRow(c.task, model.view());
        EXPECT_EQ(row.secondLine, c.secondLine);
        EXPECT_EQ(row.statusText, c.statusText);
        EXPECT_EQ(row.enabled, c.enabled);
    }
}

TEST(PerformancePresenter, Dialogs) {
    PerformanceScreenState state;
    // With nothing pending, the change dialog falls back to a generic title.
    AlertRequest change = PerformancePresenter::startupChangeDialog(state);
    EXPECT_EQ(change.title, "Modificare questo elemento?");
    EXPECT_EQ(change.buttons.at(0).title, "Riattiva");
    // An enabled user item asks to switch off and promises the file is kept, with the action first
    // and cancel second.
    state.pendingStartupChange = item("Pixel Updater");
    change = PerformancePresenter::startupChangeDialog(state);
    EXPECT_EQ(change.title, "Disattivare Pixel Updater?");
    EXPECT_EQ(change.message, "Corvane conserva il file di avvio disattivato, così potrai riattivarlo in seguito.");
    EXPECT_EQ(change.buttons,
              (std::vector<AlertButton>{{"Disattiva", AlertButton::Role::normal}, {"Annulla", AlertButton::Role::cancel}}));
    // A stored, disabled item asks to switch back on, with its own message.
    state.pendingStartupChange = item("Pixel Updater", "Disabilitato", false);
    change = PerformancePresenter::startupChangeDialog(state);
    EXPECT_EQ(change.title, "Riattivare Pixel Updater?");
    EXPECT_EQ(change.buttons.at(0).title, "Riattiva");
    EXPECT_EQ(change.message, "Corvane rimette il file di avvio al suo posto: l’elemento partirà di nuovo all’accesso.")
        << "turning an item back on says what that does, not what turning it off does";

    // With no pending task, the maintenance dialog has a generic title and an empty message.
    AlertRequest maintenance = PerformancePresenter::maintenanceDialog(state);
    EXPECT_EQ(maintenance.title, "Eseguire manutenzione?");
    EXPECT_EQ(maintenance.message, "");
    EXPECT_EQ(maintenance.buttons.at(0).title, "Esegui");
    state.pendingMaintenance = MaintenanceTaskID::verifyDisk;
    maintenance = PerformancePresenter::maintenanceDialog(state);
    // The maintenance title is the task's action name and the first button repeats it.
    EXPECT_EQ(maintenance.title, "Controlla il disco");
    EXPECT_EQ(maintenance.message, "Controlla il volume di avvio in sola lettura, senza modificare file.");
    EXPECT_EQ(maintenance.buttons, (std::vector<AlertButton>{{"Controlla il disco", AlertButton::Role::normal},
                                                             {"Annulla", AlertButton::Role::cancel}}));
    // Every task's button names its action once, as its title does, in either language.
    const struct {
        MaintenanceTaskID task;
        const char* italian;
        const char* english;
    } buttons[] = {
        {MaintenanceTaskID::dnsCache, "Svuota cache DNS", "Flush DNS Cache"},
        {MaintenanceTaskID::quickLook, "Ricrea le anteprime", "Rebuild Previews"},
        {MaintenanceTaskID::dailyScripts, "Esegui manutenzione del sistema", "Run System Maintenance"},  // on this host
        {MaintenanceTaskID::spotlight, "Reindicizza Spotlight", "Reindex Spotlight"},
        {MaintenanceTaskID::launchServices, "Ripristina Apri con", "Reset Open With"},
        {MaintenanceTaskID::verifyDisk, "Controlla il disco", "Check Disk"},
    };
    // The English pin lives in the loop body, so it ends with each iteration and the next Italian
    // check runs under the language in force before the loop.
    for (const auto& b : buttons) {
        state.pendingMaintenance = b.task;
        EXPECT_EQ(PerformancePresenter::maintenanceDialog(state).buttons.at(0).title, b.italian);
        const corvane::testing::ScopedLanguage english("en");
        EXPECT_EQ(PerformancePresenter::maintenanceDialog(state).buttons.at(0).title, b.english);
    }
    // On a demo Mac the periodic maintenance, which runs as administrator, acts on this Linux
    // computer, and its confirmation says so; the other tasks and a real Mac say nothing of it.
    const struct {
        MaintenanceTaskID task;
        bool onDemoMac;
        const char* language;
        std::string message;
    } placed[] = {
        {MaintenanceTaskID::dailyScripts, true, "it",
         "Esegue le attività periodiche di pulizia previste da macOS.\n\nSu un Mac dimostrativo questa manutenzione "
         "viene eseguita su questo computer Linux (logrotate e systemd-tmpfiles-clean), come amministratore."},
        {MaintenanceTaskID::dailyScripts, true, "en",
         "Runs the periodic clean-up tasks macOS provides.\n\nOn a demo Mac this maintenance runs on this Linux "
         "computer (logrotate and systemd-tmpfiles-clean), as administrator."},
        {MaintenanceTaskID::dailyScripts, false, "it", "Esegue le attività periodiche di pulizia previste dal sistema."},
        {MaintenanceTaskID::dnsCache, true, "it", "Elimina le risposte DNS memorizzate dal sistema."},
    };
    // The demo root is made once and pinned only for demo-Mac cases. Without it the texts speak of
    // "the system", with it of macOS.
    const corvane::testing::TempDir demo("corvane-demo-mac");
    for (const auto& p : placed) {
        const corvane::testing::ScopedLanguage language(p.language);
        // A demo Mac is a Mac root, where the texts speak of macOS; the host's speak of the system.
        std::optional<corvane::testing::ScopedMacRoot> root;
        if (p.onDemoMac) root.emplace(demo.path());
        state.pendingMaintenance = p.task;
        // The second argument adds the paragraph on the Linux computer, and only to the periodic
        // task; the DNS case on a demo Mac has no such paragraph.
        EXPECT_EQ(PerformancePresenter::maintenanceDialog(state, p.onDemoMac).message, p.message)
            << toString(p.task) << (p.onDemoMac ? " on a demo Mac " : " ") << p.language;
    }
    {
        const corvane::testing::ScopedLanguage english("en");
        state.pendingStartupChange = item("Pixel Updater", "Disabilitato", false);
        EXPECT_EQ(PerformancePresenter::startupChangeDialog(state).message,
                  "Corvane puts the launch file back in place: the item will start again at login.");
        // The disabled subtitle follows the pinned language through the same translation table as
        // every other text.
        EXPECT_EQ(PerformancePresenter::backgroundRow(item("Foo", "Disabilitato", false)).subtitle,
                  L10n::tr("Disattivato", "en"));
    }

    Model model;
    model.logins = {login("A"), login("B"), login("C")};
    state.pendingRemovalCategory = Catalog::login;
    // All three login identities are ticked, so the login removal dialog counts 3.
    for (const auto& each : model.logins) state.selectedLoginItemIDs.insert(each.id());
    AlertRequest removal = PerformancePresenter::removalDialog(state, model.view());
    EXPECT_EQ(removal.title, "Rimuovere 3 elementi selezionati?");
    EXPECT_EQ(removal.message,
              "Corvane rimuoverà la registrazione di avvio automatico. L’applicazione resterà installata.");
    // Off the login list cannot be undone from here: the confirmation opens on "Annulla".
    EXPECT_EQ(removal.buttons, (std::vector<AlertButton>{{"Rimuovi dall’avvio", AlertButton::Role::deletesForGood},
                                                         {"Annulla", AlertButton::Role::cancel}}));
    // With no pending category, the dialog counts nothing (0) despite the ticked login items, and
    // falls back to the background wording about the Trash.
    state.pendingRemovalCategory.reset();
    removal = PerformancePresenter::removalDialog(state, model.view());
    EXPECT_EQ(removal.title, "Rimuovere 0 elementi selezionati?");
    EXPECT_EQ(removal.buttons.at(0).title, "Sposta nel Cestino");
    EXPECT_EQ(removal.message, "Corvane arresterà i processi quando possibile e sposterà i relativi file di avvio nel "
                               "Cestino. Le applicazioni resteranno installate.");
}

// The call takes the listed items whose identity is selected, in the model's order; identities
// left over are dropped; the selection is emptied even when nothing is left to remove.
TEST(PerformancePresenter, SelectedRemovalCallsWithTheListedItemsAndEmptiesTheSelection) {
    Model model;
    model.startup = {item("A"), item("B"), item("C")};
    model.logins = {login("X")};
    PerformanceScreenState state;
    // The set's order is irrelevant. The call lists A then C in the model's order and drops the
    // stale identity.
    state.selectedStartupItemIDs = {model.startup[2].path, model.startup[0].path, "/gone.plist"};
    state.selectedLoginItemIDs = {model.logins[0].id()};
    state.pendingRemovalCategory = Catalog::background;
    StartupRemovalCall call = PerformancePresenter::performSelectedRemoval(state, model.view());
    EXPECT_EQ(call.category, Catalog::background);
    EXPECT_EQ(call.startupItems, (std::vector<StartupItem>{model.startup[0], model.startup[2]}));
    EXPECT_TRUE(state.selectedStartupItemIDs.empty());
    // Only the removed category's selection is emptied; the ticked login item stays.
    EXPECT_EQ(state.selectedLoginItemIDs.size(), 1U);

    // With only stale identities left, the call still names the background category with no items,
    // and the selection is emptied anyway.
    state.selectedStartupItemIDs = {"/gone.plist"};
    call = PerformancePresenter::performSelectedRemoval(state, model.view());
    EXPECT_EQ(call.category, Catalog::background);
    EXPECT_TRUE(call.startupItems.empty());
    EXPECT_TRUE(state.selectedStartupItemIDs.empty());

    // Maintenance has nothing to remove: the call has no category and the login selection is
    // untouched.
    state.pendingRemovalCategory = Catalog::maintenance;
    EXPECT_FALSE(PerformancePresenter::performSelectedRemoval(state, model.view()).category.has_value());
    EXPECT_EQ(state.selectedLoginItemIDs.size(), 1U);
}

TEST(PerformancePresenter, DetailSheet) {
    const struct {
        StartupItem item;
        std::string status;
        RGBColor statusTint;
        std::string scope;
        std::string explanationStart;
        bool toggle;
        std::string toggleTitle;
    } cases[] = {
        {item("A"), "Configurazione di avvio presente", corvane::CorvaneTheme::mint, "Solo il tuo account",
         "È un servizio del tuo account.", true, "Disattiva elemento"},
        {item("A", "Disabilitato", false), "Disattivato da Corvane", corvane::CorvaneTheme::muted,
         "Solo il tuo account · disattivato", "È un servizio del tuo account.", true, "Riattiva elemento"},
        {item("A", "Sistema"), "Configurazione di avvio presente", corvane::CorvaneTheme::mint, "Sistema",
         "È un servizio configurato per le sessioni utente.", false, ""},
        {item("A", "Daemon"), "Configurazione di avvio presente", corvane::CorvaneTheme::mint, "Tutto il sistema",
         "È un servizio configurato per tutto il sistema.", false, ""},
    };
    for (const auto& c : cases) {
        const StartupItemDetail detail =
            PerformancePresenter::detail(c.item, PerformancePresenter::sheetOffersToggle(c.item));
        EXPECT_EQ(detail.statusLine, c.status) << c.item.domain;
        EXPECT_EQ(detail.statusTint, c.statusTint);
        EXPECT_EQ(detail.fields[0].title, "Ambito");
        EXPECT_EQ(detail.fields[0].value, c.scope);
        EXPECT_TRUE(detail.explanation.starts_with(c.explanationStart)) << detail.explanation;
        // Field 0 is the scope and field 1 is always "Non verificato" here; field 2, the program,
        // is checked below.
        EXPECT_EQ(detail.fields[1].value, "Non verificato");
        EXPECT_EQ(detail.showsToggle, c.toggle);
        EXPECT_EQ(detail.toggleTitle, c.toggleTitle);
    }
    StartupItem declared = item("A");
    declared.declaredDisabled = true;
    // A plist that declares itself disabled gets its own status line, even when the sheet offers
    // the switch.
    EXPECT_EQ(PerformancePresenter::detail(declared, true).statusLine, "Disattivazione dichiarata nel plist");
    // The switch label's colour differs between an item declared disabled and one kept in
    // Corvane's store.
    EXPECT_EQ(PerformancePresenter::detail(declared, true).toggleLabel, corvane::CorvaneTheme::text);
    EXPECT_EQ(PerformancePresenter::detail(item("A", "Disabilitato", false), true).toggleLabel, corvane::CorvaneTheme::ink);

    // A missing and an empty program both read as "not stated in the launch file". Otherwise the
    // field shows the last path component and is flagged technical.
    const struct {
        std::optional<std::string> program;
        std::string value;
    } programs[] = {
        {std::nullopt, "Non indicato nel file di avvio"},
        {"", "Non indicato nel file di avvio"},
        {"/Applications/Foo.app/Contents/MacOS/FooAgent", "FooAgent"},
    };
    for (const auto& p : programs) {
        const StartupItemDetail detail = PerformancePresenter::detail(item("A", "Utente", true, p.program), true);
        EXPECT_EQ(detail.fields[2].value, p.value);
        EXPECT_TRUE(detail.fields[2].technical);
    }
}

TEST(PerformancePresenter, CatalogRawValues) {
    // Every catalog round-trips through its string. The parse is case-sensitive ("Login" is
    // rejected) and an empty string is rejected too.
    for (const Catalog catalog : kAllStartupCatalogs) EXPECT_EQ(startupCatalogFromString(toString(catalog)), catalog);
    EXPECT_EQ(toString(Catalog::background), "background");
    EXPECT_FALSE(startupCatalogFromString("Login").has_value());
    EXPECT_FALSE(startupCatalogFromString("").has_value());
}

}  // namespace
}  // namespace corvane::ui
