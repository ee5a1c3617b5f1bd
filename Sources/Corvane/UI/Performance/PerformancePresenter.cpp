/*
 * Turns the model's startup, login and maintenance state into the texts, tints, symbols and
 * enabled flags of the performance screen, and applies the screen's selection changes. modelView
 * reads the model into one PerformanceModelView; every other function here works from that view
 * and, where selections or pending dialogs matter, a PerformanceScreenState. Of these, only
 * refreshCurrentCatalog and performSelectedRemoval change the state, and only by clearing a
 * selection. Selections are sets of identities (a startup item's path, a login item's id()), and
 * counts include only identities still present in the current lists. The catalog and maintenance
 * tables are indexed by enum value, so their row order must follow the enums.
 */
#include "Corvane/UI/Performance/PerformancePresenter.h"

#include <algorithm>
#include <cctype>

#include <QString>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane::ui {

namespace {

// Looks a text key up in the current language; figures and names sent through it are meant to come
// back unchanged.
std::string tr(std::string_view key) { return L10n::tr(key); }

// Compared with StartupItem::domain; the user and disabled domains are the ones isUserStartupItem
// treats as the account's own, and the daemon domain gets system-wide wording.
constexpr const char* kUserDomain = "Utente";
constexpr const char* kDisabledDomain = "Disabilitato";
constexpr const char* kDaemonDomain = "Daemon";

// The program's file name, or none for an absent or empty program.
std::optional<std::string> programName(const StartupItem& item) {
    // An empty program is treated like an absent one, so callers fall back to another text instead
    // of showing a blank name.
    if (!item.program || item.program->empty()) return std::nullopt;
    return PathUtilities::lastPathComponent(*item.program);
}

// The identities of `items` that `selection` holds.
template <class Item, class Identity>
std::size_t matchedCount(const std::vector<Item>& items, const std::set<std::string>& selection, Identity identity) {
    // An empty selection matches nothing, so the items are not walked at all.
    if (selection.empty()) return 0;
    // A set is used so an identity that occurs twice in the list counts once, and selected
    // identities missing from the list do not count. For example, selection {a, b, c} over items
    // a, a, d gives 1.
    std::set<std::string> matched;
    for (const auto& item : items) {
        std::string id = identity(item);
        if (selection.contains(id)) matched.insert(std::move(id));
    }
    return matched.size();
}

std::string startupIdentity(const StartupItem& item) { return item.path; }
std::string loginIdentity(const LoginItem& item) { return item.id(); }

}  // namespace

// A value outside the three enumerators falls back to "background".
std::string_view toString(StartupCatalog catalog) noexcept {
    switch (catalog) {
        case StartupCatalog::login: return "login";
        case StartupCatalog::background: return "background";
        case StartupCatalog::maintenance: return "maintenance";
    }
    return "background";
}

// Parsing goes through toString for each catalog, so the two stay inverse; any other string gives
// nullopt.
std::optional<StartupCatalog> startupCatalogFromString(std::string_view raw) noexcept {
    for (const StartupCatalog catalog : kAllStartupCatalogs) {
        if (toString(catalog) == raw) return catalog;
    }
    return std::nullopt;
}

PerformanceModelView PerformancePresenter::modelView(const AppModel& model) {
    // The aggregate initialisers are positional, so their order must match PerformanceModelView's
    // member order; the last one records whether the root is the host system.
    return PerformanceModelView{model.startupItems(),       model.loginItems(),
                                model.hasReadProtectedLoginItems(), model.maintenanceResults(),
                                model.isWorking(),          model.unreadStartupFolders(),
                                model.loginItemsReading(),  model.hasReadStartupItems(),
                                MacRoot::current().isHost()};
}

PerformanceLayout PerformancePresenter::layout(double width, double height) {
    PerformanceLayout layout;
    // Either dimension alone makes the layout compact: 1200 × 700 is compact because of its
    // height. Otherwise the struct's default sizes stay.
    layout.compact = width < 1000 || height < 740;
    if (layout.compact) {
        layout.horizontalPadding = 24;
        layout.topPadding = 22;
        layout.railWidth = 210;
        layout.heroSpacing = 18;
        layout.mascotSide = 104;
        layout.heroHeadingSize = 24;
        layout.readoutSpacing = 14;
        layout.readoutWidth = 84;
        layout.heroMinimumHeight = 136;
    }
    return layout;
}

PerformanceHero PerformancePresenter::hero(const PerformanceModelView& view) {
    PerformanceHero hero;
    hero.mascotActive = view.isWorking;
    // The mascot moves to phase 0.34 while the model works and rests at 0.18 otherwise.
    hero.mascotPhase = view.isWorking ? 0.34 : 0.18;
    hero.showsProtectedLabel = view.hasReadProtectedLoginItems;
    if (view.hasReadProtectedLoginItems) {
        // The list was read; with folders left out the count is only of what was read.
        const bool partlyRead = !view.loginReading.unreadFolders.empty();
        hero.statusText = tr(partlyRead ? "Elenco di login letto in parte" : "Elenco di login letto da macOS");
        hero.statusSymbol = partlyRead ? "exclamationmark.circle.fill" : "checkmark.circle.fill";
        hero.statusTint = partlyRead ? CorvaneTheme::amber : CorvaneTheme::mint;
        hero.readouts[0] = {L10n::groupedCount(view.loginItems.size()),
                            tr(partlyRead ? "elementi di login, letti in parte" : "elementi di login")};
    } else {
        hero.statusText = tr("Leggi elementi di login");
        hero.statusSymbol = "lock.open";
        // A reading that failed is not one still to do: the count is unknown, and says why. One
        // that listed the unprotected part, whole or not, leaves the protected list to read.
        const bool notRead = view.loginReading.outcome && needsAttention(*view.loginReading.outcome) &&
                             *view.loginReading.outcome != StatusOutcome::partial;
        hero.readouts[0] = {tr("—"), tr(notRead ? "elenco non letto" : "elenco da leggere")};
    }
    // The login button depends only on whether the model works, not on whether the protected list
    // was read.
    hero.loginButtonEnabled = !view.isWorking;
    // The second readout shows a dash until startup items were read, then the grouped count, with
    // "letti in parte" while folders were left unread.
    if (!view.hasReadStartupItems) {
        hero.readouts[1] = {tr("—"), tr("elementi in background, non ancora letti")};
    } else {
        hero.readouts[1] = {L10n::groupedCount(view.startupItems.size()),
                            tr(view.unreadStartupFolders.empty() ? "elementi in background"
                                                                 : "elementi in background, letti in parte")};
    }
    return hero;
}

const StartupCatalogTexts& PerformancePresenter::catalogTexts(StartupCatalog catalog) {
    // Indexed by the enum's value: rows must stay in the order login, background, maintenance.
    static const std::array<StartupCatalogTexts, 3> texts{{
        {CorvaneTheme::ice, "power", "Elementi di login", "App aperte quando accedi",
         "Rimuovere una voce non disinstalla l’applicazione."},
        {CorvaneTheme::amber, "switch.2", "Elementi in background", "Servizi configurati per l’avvio",
         "Solo gli agenti del tuo account possono essere disattivati da Corvane."},
        {CorvaneTheme::mint, "wrench.and.screwdriver.fill", "Manutenzione", "Manutenzione di macOS",
         "Avvia uno strumento solo quando riconosci il problema descritto."},
    }};
    return texts[static_cast<std::size_t>(catalog)];
}

std::string PerformancePresenter::categoryRailValue(StartupCatalog catalog, const PerformanceModelView& view) {
    switch (catalog) {
        case StartupCatalog::login:
            // Without the protected list no count is shown, only that authorisation is needed.
            if (!view.hasReadProtectedLoginItems) return tr("Richiede autorizzazione");
            // A count of what was read only: a list read in part says so.
            if (!view.loginReading.unreadFolders.empty()) {
                // One item has its own key so the phrase agrees in number; any other count uses
                // the plural pattern.
                if (view.loginItems.size() == 1) return tr("1 app, letta in parte");
                return L10n::format("{0} app, lette in parte", view.loginItems.size());
            }
            return L10n::format("{0} app", view.loginItems.size());
        case StartupCatalog::background:
            if (!view.hasReadStartupItems) return tr("Non ancora letti");
            // A count of what was read only: a list read in part says so.
            if (!view.unreadStartupFolders.empty()) {
                if (view.startupItems.size() == 1) return tr("1 servizio, letto in parte");
                // Background counts are grouped by the current language's digit grouping, unlike
                // the login counts, which are formatted as plain sizes.
                return L10n::format("{0} servizi, letti in parte",
                                    L10n::groupedInteger(static_cast<std::int64_t>(view.startupItems.size()), L10n::language()));
            }
            if (view.startupItems.size() == 1) return tr("1 servizio");
            return L10n::format("{0} servizi", L10n::groupedInteger(static_cast<std::int64_t>(view.startupItems.size()),
                                                                     L10n::language()));
        case StartupCatalog::maintenance: {
            // Every run counted by its own outcome: one that failed or was refused is never left
            // out of the summary because none was done.
            std::size_t done = 0;
            std::size_t toCheck = 0;
            std::size_t notRun = 0;
            for (const auto& [task, result] : view.maintenanceResults) {
                if (result.outcome == StatusOutcome::done) {
                    ++done;
                } else if (needsAttention(result.outcome)) {
                    ++toCheck;
                } else {
                    ++notRun;  // cancelled at the prompt or stopped
                }
            }
            // With no result yet the rail shows the number of tools, six, the size of the
            // maintenance table.
            if (done + toCheck + notRun == 0) return tr("6 strumenti");
            std::string summary;
            // Parts are joined with " · " and empty buckets are left out: 2 done and 1 to check
            // give "2 completati · 1 da controllare".
            const auto add = [&summary](std::string part) { summary += (summary.empty() ? "" : " · ") + part; };
            if (done > 0) add(L10n::format("{0} completati", done));
            if (toCheck > 0) add(L10n::format("{0} da controllare", toCheck));
            if (notRun > 0) add(L10n::format("{0} da rifare", notRun));
            return summary;
        }
    }
    return {};
}

PerformanceHeader PerformancePresenter::header(StartupCatalog catalog, const PerformanceModelView& view) {
    const StartupCatalogTexts& texts = catalogTexts(catalog);
    PerformanceHeader header;
    header.title = tr(texts.headerTitle);
    header.subtitle = tr(texts.headerSubtitle);
    // Maintenance has nothing to re-read, so its header gets no refresh button and its refresh
    // fields keep their defaults.
    header.showsRefresh = catalog != StartupCatalog::maintenance;
    if (header.showsRefresh) {
        // Before the protected login list has been read, the button offers a first reading with
        // the unlock symbol instead of a re-read.
        const bool readFirst = catalog == StartupCatalog::login && !view.hasReadProtectedLoginItems;
        header.refreshTitle = tr(readFirst ? "Leggi elenco" : "Rileggi elenco");
        header.refreshSymbol = readFirst ? "lock.open" : "arrow.clockwise";
        header.refreshEnabled = !view.isWorking;
    }
    return header;
}

// The catalog's selection is cleared before its list is read again, so nothing stays selected
// across the re-read; the returned value tells the caller which list to read.
StartupRefresh PerformancePresenter::refreshCurrentCatalog(PerformanceScreenState& state) {
    switch (state.startupCategory) {
        case StartupCatalog::login:
            state.selectedLoginItemIDs.clear();
            return StartupRefresh::loginItems;
        case StartupCatalog::background:
            state.selectedStartupItemIDs.clear();
            return StartupRefresh::startupItems;
        case StartupCatalog::maintenance: return StartupRefresh::none;
    }
    return StartupRefresh::none;
}

bool PerformancePresenter::canSelectStartupItems(StartupCatalog catalog, const PerformanceModelView& view) {
    switch (catalog) {
        // Login items are selectable only once the protected list has been read and holds at least
        // one item.
        case StartupCatalog::login: return view.hasReadProtectedLoginItems && !view.loginItems.empty();
        case StartupCatalog::background: return !view.startupItems.empty();
        case StartupCatalog::maintenance: return false;
    }
    return false;
}

// ---- Selections ----

bool PerformancePresenter::isUserStartupItem(const StartupItem& item) {
    return item.domain == kUserDomain || item.domain == kDisabledDomain;
}

std::size_t PerformancePresenter::selectedStartupCount(StartupCatalog catalog, const PerformanceScreenState& state,
                                                       const PerformanceModelView& view) {
    switch (catalog) {
        // Counts only selected identities that still occur in the current list, so entries left
        // from a previous reading add nothing.
        case StartupCatalog::login: return matchedCount(view.loginItems, state.selectedLoginItemIDs, loginIdentity);
        case StartupCatalog::background:
            return matchedCount(view.startupItems, state.selectedStartupItemIDs, startupIdentity);
        case StartupCatalog::maintenance: return 0;
    }
    return 0;
}

// For the background catalog only the account's own items are collected, so "select all" never
// picks a system item; maintenance gives an empty set.
std::set<std::string> PerformancePresenter::selectAllIDs(StartupCatalog catalog, const PerformanceModelView& view) {
    std::set<std::string> ids;
    if (catalog == StartupCatalog::login) {
        for (const auto& item : view.loginItems) ids.insert(loginIdentity(item));
    } else if (catalog == StartupCatalog::background) {
        for (const auto& item : view.startupItems) {
            if (isUserStartupItem(item)) ids.insert(startupIdentity(item));
        }
    }
    return ids;
}

SelectionLinks PerformancePresenter::selectionLinks(StartupCatalog catalog, const PerformanceScreenState& state,
                                                    const PerformanceModelView& view) {
    // Any catalog other than login uses the startup selection; for maintenance the set of all ids
    // is empty and the count is 0, so both links are off.
    const std::set<std::string>& selection =
        catalog == StartupCatalog::login ? state.selectedLoginItemIDs : state.selectedStartupItemIDs;
    const std::set<std::string> all = selectAllIDs(catalog, view);
    SelectionLinks links;
    // "Select all" stays on while at least one selectable id is unselected: with every user item
    // selected it turns off, even if system items remain.
    links.selectAllEnabled =
        std::any_of(all.begin(), all.end(), [&selection](const std::string& id) { return !selection.contains(id); });
    links.deselectEnabled = selectedStartupCount(catalog, state, view) > 0;
    return links;
}

SelectionFooter PerformancePresenter::footer(const PerformanceScreenState& state, const PerformanceModelView& view) {
    const std::size_t count = selectedStartupCount(state.startupCategory, state, view);
    const bool login = state.startupCategory == StartupCatalog::login;
    SelectionFooter footer;
    footer.symbol = count > 0 ? "checkmark.circle.fill" : "circle";
    footer.symbolTint = count > 0 ? catalogTexts(state.startupCategory).accent : CorvaneTheme::muted;
    // Zero and one have their own keys; from two upwards the count is grouped into the plural
    // pattern.
    footer.countText = count == 0   ? tr("Nessuna voce selezionata")
                       : count == 1 ? tr("1 voce selezionata")
                                    : L10n::format("{0} voci selezionate", L10n::groupedInteger(static_cast<std::int64_t>(count)));
    footer.explanation = tr(login ? "Corvane rimuove l’avvio automatico. L’app resta installata."
                                  : "Corvane sposta il file di avvio nel Cestino. L’app resta installata.");
    footer.showsOpenSettings = login;
    footer.removalTitle = tr(login ? "Rimuovi dall’avvio" : "Sposta file nel Cestino");
    // Removal needs at least one selected item that is still listed, and an idle model.
    footer.removalEnabled = count > 0 && !view.isWorking;
    return footer;
}

// ---- Lists ----

LoginListContent PerformancePresenter::loginListContent(const PerformanceModelView& view) {
    // The authorisation prompt takes precedence over the empty state: an unread protected list
    // shows the prompt even when no items are known.
    if (!view.hasReadProtectedLoginItems) return LoginListContent::authorizationPrompt;
    return view.loginItems.empty() ? LoginListContent::empty : LoginListContent::list;
}

StartupEmptyTexts PerformancePresenter::loginEmpty(const PerformanceModelView& view) {
    // An empty list read in full says there are no items; with unread folders it names them
    // instead of implying none exist.
    if (view.loginReading.unreadFolders.empty()) {
        return {tr("Nessuna app si apre al login"), tr("L’elenco protetto di macOS non contiene elementi attivi.")};
    }
    return {tr("Elenco non letto per intero"), loginUnreadNote(view)};
}

std::string PerformancePresenter::loginUnreadNote(const PerformanceModelView& view) {
    return AppModel::unreadStartupFoldersText(view.loginReading.unreadFolders);
}

StartupEmptyTexts PerformancePresenter::backgroundEmpty(const PerformanceModelView& view) {
    if (!view.hasReadStartupItems) {
        return {tr("Elenco non ancora letto"), tr("Gli agenti e i servizi che partono all’avvio non sono ancora stati letti.")};
    }
    if (view.unreadStartupFolders.empty()) {
        return {tr("Nessun processo in background"),
                tr("Non sono visibili LaunchAgent o LaunchDaemon installati da applicazioni.")};
    }
    return {tr("Elenco non letto per intero"), backgroundUnreadNote(view)};
}

std::string PerformancePresenter::backgroundUnreadNote(const PerformanceModelView& view) {
    return AppModel::unreadStartupFoldersText(view.unreadStartupFolders);
}

LoginRowPresentation PerformancePresenter::loginRow(const LoginItem& item, const std::optional<std::string>& bundleIdentifier) {
    LoginRowPresentation row;
    row.name = item.name;
    // The subtitle falls back from developer to bundle identifier to the item's own name, so it is
    // never empty when the name is not.
    row.subtitle = tr(item.developer ? *item.developer : bundleIdentifier ? *bundleIdentifier : item.name);
    row.state = tr(item.isEnabled ? "Attivo" : "Disattivato");
    row.stateTint = item.isEnabled ? CorvaneTheme::mint : CorvaneTheme::muted;
    return row;
}

std::optional<std::string> PerformancePresenter::appBundlePath(const StartupItem& item) {
    if (!item.program) return std::nullopt;
    const std::string& program = *item.program;
    // The search ignores ASCII case and stops at the first match, so
    // "/Applications/Foo.app/Contents/MacOS/foo" gives "/Applications/Foo.app", and an app nested
    // inside another gives the outer one.
    static constexpr std::string_view marker = ".app/";
    const auto found = std::search(program.begin(), program.end(), marker.begin(), marker.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    if (found == program.end()) return std::nullopt;
    // found points at the dot, so 4 more characters keep ".app" and drop the slash.
    return std::string(program.begin(), found + 4);  // up to and including ".app"
}

std::string PerformancePresenter::domainLabel(const std::string& domain) {
    // The store's items read as the list's state and button call them ("Disattivato",
    // "Riattiva"), not by the store's own name.
    return tr(domain == kDisabledDomain ? "Disattivato" : domain);
}

// Parts are joined with " · ": domain "Utente" and program "/usr/local/bin/tool" give "Utente ·
// tool", plus the too-large note when the file could not be read.
std::string PerformancePresenter::backgroundSubtitle(const StartupItem& item) {
    std::string subtitle = domainLabel(item.domain);
    if (const auto name = programName(item)) subtitle += " · " + *name;
    if (item.tooLargeToRead) subtitle += " · " + std::string(kStartupFileTooLargeNote);
    return subtitle;
}

BackgroundRowPresentation PerformancePresenter::backgroundRow(const StartupItem& item) {
    BackgroundRowPresentation row;
    row.name = item.name();
    row.subtitle = tr(backgroundSubtitle(item));
    row.iconPath = appBundlePath(item);
    // Only the account's own items get an active toggle, red to disable and mint to re-enable;
    // others show their domain, muted, with the first field false.
    if (isUserStartupItem(item)) {
        row.control = {true, tr(item.isEnabled ? "Disattiva" : "Riattiva"),
                       item.isEnabled ? CorvaneTheme::danger : CorvaneTheme::mint};
    } else {
        row.control = {false, domainLabel(item.domain), CorvaneTheme::muted};
    }
    return row;
}

// ---- Maintenance ----

const MaintenanceTaskTexts& PerformancePresenter::maintenanceTexts(MaintenanceTaskID task) {
    // Indexed by MaintenanceTaskID's value, so rows must follow the enum's order; the last field
    // marks the daily scripts and Spotlight as tasks that may ask for a password.
    static const std::array<MaintenanceTaskTexts, 6> texts{{
        {DeviceMaintenance::title(MaintenanceTaskID::dnsCache), "Elimina le risposte DNS memorizzate dal sistema.",
         "network", false},
        {DeviceMaintenance::title(MaintenanceTaskID::quickLook), "Elimina e ricrea le anteprime mostrate nel Finder.",
         "eye.fill", false},
        {DeviceMaintenance::title(MaintenanceTaskID::dailyScripts),
         "Esegue le attività periodiche di pulizia previste da macOS.", "clock.arrow.circlepath", true},
        {DeviceMaintenance::title(MaintenanceTaskID::spotlight), "Ricrea l’indice usato nelle ricerche di Spotlight.",
         "magnifyingglass.circle.fill", true},
        {DeviceMaintenance::title(MaintenanceTaskID::launchServices),
         "Ricostruisce le associazioni tra documenti e applicazioni.", "arrow.triangle.2.circlepath", false},
        {DeviceMaintenance::title(MaintenanceTaskID::verifyDisk),
         "Controlla il volume di avvio in sola lettura, senza modificare file.", "stethoscope", false},
    }};
    return texts[static_cast<std::size_t>(task)];
}

MaintenanceRowPresentation PerformancePresenter::maintenanceRow(MaintenanceTaskID task, const PerformanceModelView& view) {
    const MaintenanceTaskTexts& texts = maintenanceTexts(task);
    MaintenanceRowPresentation row;
    row.title = tr(texts.title);
    row.symbol = texts.symbol;
    if (texts.asksForPassword) row.passwordNote = tr("Può richiedere la password");
    row.enabled = !view.isWorking;
    const auto result = view.maintenanceResults.find(task);
    // On a host system Spotlight shows as unavailable only while it has no result; a recorded
    // result is shown like any other.
    if (view.onLinuxHost && task == MaintenanceTaskID::spotlight && result == view.maintenanceResults.end()) {
        // Spotlight is a Mac's index: on a host the row stays where it is, said up front as not there.
        row.secondLine = tr("Non disponibile su questo sistema: Spotlight non ne fa parte.");
        row.passwordNote.reset();  // nothing to run, so no password to ask
        row.status = MaintenanceRowStatus::notRun;
        row.statusText = tr("Non disponibile");
        row.statusTint = CorvaneTheme::muted;
        row.enabled = false;
    } else if (result == view.maintenanceResults.end()) {
        row.secondLine = tr(texts.description);
        row.status = MaintenanceRowStatus::notRun;
        row.statusText = tr("Esegui");
        row.statusTint = CorvaneTheme::amber;
    } else {
        row.secondLine = tr(result->second.message);
        // The status says whether the run succeeded, while symbol and tint follow its outcome: a
        // cancelled or stopped run gets an amber cross, a refusal a red hand.
        row.status = result->second.succeeded ? MaintenanceRowStatus::done : MaintenanceRowStatus::failed;
        // The mark tells the run's own outcome: a refusal or a declined prompt is no failure of macOS.
        switch (result->second.outcome) {
            case StatusOutcome::done:
                row.statusSymbol = "checkmark.circle.fill";
                row.statusTint = CorvaneTheme::mint;
                break;
            case StatusOutcome::refused:
                row.statusSymbol = "hand.raised.fill";
                row.statusTint = CorvaneTheme::danger;
                break;
            case StatusOutcome::cancelled:
            case StatusOutcome::stopped:
                row.statusSymbol = "xmark.circle.fill";
                row.statusTint = CorvaneTheme::amber;
                break;
            default:
                row.statusSymbol = "exclamationmark.circle.fill";
                row.statusTint = CorvaneTheme::danger;
                break;
        }
    }
    return row;
}

// ---- Dialogs ----

std::string PerformancePresenter::startupChangeTitle(const PerformanceScreenState& state) {
    if (!state.pendingStartupChange) return tr("Modificare questo elemento?");
    const StartupItem& item = *state.pendingStartupChange;
    // The question follows the item's current state: an enabled item is asked about disabling, a
    // disabled one about re-enabling.
    return L10n::format(item.isEnabled ? "Disattivare {0}?" : "Riattivare {0}?", item.name());
}

AlertRequest PerformancePresenter::startupChangeDialog(const PerformanceScreenState& state) {
    // Without a pending item, disabling is false and the re-enable texts are used.
    const bool disabling = state.pendingStartupChange && state.pendingStartupChange->isEnabled;
    // Each way says what happens to the launch file.
    return AlertRequest{startupChangeTitle(state),
                        tr(disabling ? "Corvane conserva il file di avvio disattivato, così potrai riattivarlo in seguito."
                                     : "Corvane rimette il file di avvio al suo posto: l’elemento partirà di nuovo "
                                       "all’accesso."),
                        {{tr(disabling ? "Disattiva" : "Riattiva"), AlertButton::Role::normal},
                         {tr("Annulla"), AlertButton::Role::cancel}}};
}

AlertRequest PerformancePresenter::maintenanceDialog(const PerformanceScreenState& state) {
    // The root not being the host system counts as a demo Mac.
    return maintenanceDialog(state, !MacRoot::current().isHost());
}

AlertRequest PerformancePresenter::maintenanceDialog(const PerformanceScreenState& state, bool onDemoMac) {
    AlertRequest request;
    if (state.pendingMaintenance) {
        const MaintenanceTaskTexts& texts = maintenanceTexts(*state.pendingMaintenance);
        const std::string title = tr(texts.title);
        request.title = title;
        request.message = tr(texts.description);
        // Only the daily scripts on a demo Mac get the extra paragraph saying the task runs on
        // this Linux computer as administrator.
        if (onDemoMac && *state.pendingMaintenance == MaintenanceTaskID::dailyScripts) {
            // The demo's files are a folder, but this task runs as administrator on the computer.
            request.message += "\n\n" + tr("Su un Mac dimostrativo questa manutenzione viene eseguita su questo computer "
                                            "Linux (logrotate e systemd-tmpfiles-clean), come amministratore.");
        }
        // Every title already names the action ("Svuota cache DNS", "Esegui manutenzione di
        // macOS"): the button is the title, translated as a whole.
        request.buttons.push_back({title, AlertButton::Role::normal});
    } else {
        request.title = tr("Eseguire manutenzione?");
        request.buttons.push_back({tr("Esegui"), AlertButton::Role::normal});
    }
    request.buttons.push_back({tr("Annulla"), AlertButton::Role::cancel});
    return request;
}

std::string PerformancePresenter::removalConfirmationTitle(const PerformanceScreenState& state,
                                                           const PerformanceModelView& view) {
    // With no pending category the count is 0; only a count of exactly 1 uses the singular title,
    // every other count the plural pattern.
    const std::size_t count =
        state.pendingRemovalCategory ? selectedStartupCount(*state.pendingRemovalCategory, state, view) : 0;
    if (count == 1) return tr("Rimuovere l’elemento selezionato?");
    return L10n::format("Rimuovere {0} elementi selezionati?", L10n::groupedInteger(static_cast<std::int64_t>(count)));
}

std::string PerformancePresenter::removalConfirmationMessage(const PerformanceScreenState& state) {
    return tr(state.pendingRemovalCategory == StartupCatalog::login
                  ? "Corvane rimuoverà la registrazione di avvio automatico. L’applicazione resterà installata."
                  : "Corvane arresterà i processi quando possibile e sposterà i relativi file di avvio nel Cestino. "
                    "Le applicazioni resteranno installate.");
}

std::string PerformancePresenter::removalButtonTitle(const PerformanceScreenState& state) {
    return tr(state.pendingRemovalCategory == StartupCatalog::login ? "Rimuovi dall’avvio" : "Sposta nel Cestino");
}

AlertRequest PerformancePresenter::removalDialog(const PerformanceScreenState& state, const PerformanceModelView& view) {
    // Launch files go to the Trash and can come back; a login item taken off the login list
    // cannot be put back from here, so that confirmation opens on "Annulla".
    const bool login = state.pendingRemovalCategory == StartupCatalog::login;
    // The confirm button's role follows the category: deletesForGood for login items, destructive
    // for launch files, and the cancel button comes second.
    return AlertRequest{removalConfirmationTitle(state, view), removalConfirmationMessage(state),
                        {{removalButtonTitle(state), login ? AlertButton::Role::deletesForGood : AlertButton::Role::destructive},
                         {tr("Annulla"), AlertButton::Role::cancel}}};
}

// Collects, in list order, the listed items whose identity is selected, then clears that catalog's
// selection; with no pending category the call keeps its defaults and no selection is cleared.
StartupRemovalCall PerformancePresenter::performSelectedRemoval(PerformanceScreenState& state,
                                                               const PerformanceModelView& view) {
    StartupRemovalCall call;
    if (state.pendingRemovalCategory == StartupCatalog::background) {
        call.category = StartupCatalog::background;
        for (const auto& item : view.startupItems) {
            if (state.selectedStartupItemIDs.contains(startupIdentity(item))) call.startupItems.push_back(item);
        }
        state.selectedStartupItemIDs.clear();
    } else if (state.pendingRemovalCategory == StartupCatalog::login) {
        call.category = StartupCatalog::login;
        for (const auto& item : view.loginItems) {
            if (state.selectedLoginItemIDs.contains(loginIdentity(item))) call.loginItems.push_back(item);
        }
        state.selectedLoginItemIDs.clear();
    }
    return call;
}

// ---- Detail sheet ----

StartupItemDetail PerformancePresenter::detail(const StartupItem& item, bool showsToggle) {
    StartupItemDetail detail;
    detail.name = item.name();
    detail.iconPath = appBundlePath(item);
    // Being disabled by Corvane wins over a plist declaration, and declaredDisabled has to compare
    // equal to true to count, so any other value falls through to the generic line.
    if (!item.isEnabled) {
        detail.statusLine = tr("Disattivato da Corvane");
    } else if (item.declaredDisabled == true) {
        detail.statusLine = tr("Disattivazione dichiarata nel plist");
    } else {
        detail.statusLine = tr("Configurazione di avvio presente");
    }
    detail.statusTint = item.isEnabled ? CorvaneTheme::mint : CorvaneTheme::muted;

    // Known domains get a readable scope; any other domain is shown under its own name.
    std::string scope;
    if (item.domain == kUserDomain) {
        scope = "Solo il tuo account";
    } else if (item.domain == kDisabledDomain) {
        scope = "Solo il tuo account · disattivato";
    } else if (item.domain == kDaemonDomain) {
        scope = "Tutto il sistema";
    } else {
        scope = item.domain;
    }
    if (isUserStartupItem(item)) {
        detail.explanation = tr("È un servizio del tuo account. Corvane può disattivarlo senza eliminare l’applicazione "
                                "che lo ha installato.");
    } else if (item.domain == kDaemonDomain) {
        detail.explanation = tr("È un servizio configurato per tutto il sistema. Rimuoverlo può impedire ad alcune "
                                "funzioni dell’app di lavorare.");
    } else {
        detail.explanation = tr("È un servizio configurato per le sessioni utente. Controlla il programma prima di "
                                "modificarlo.");
    }
    // A present but empty program reads as none, as the row's subtitle does; a file too large to
    // read says so rather than that it names none.
    const std::optional<std::string> program = programName(item);
    // A program name wins; without one, a file too large to read says so, and only otherwise is
    // the program reported as not given.
    const std::string programValue = program                ? tr(*program)
                                     : item.tooLargeToRead ? tr(kStartupFileTooLargeNote)
                                                           : tr("Non indicato nel file di avvio");
    detail.fields = {{{tr("Ambito"), tr(scope), false},
                      {tr("Stato di esecuzione"), tr("Non verificato"), false},
                      {tr("Programma configurato"), programValue, true}}};

    detail.showsToggle = showsToggle;
    // The toggle's fields are filled only when the caller asks for it; the label colour contrasts
    // with the tint, text on the red fill and ink on the mint one.
    if (showsToggle) {
        detail.toggleTitle = tr(item.isEnabled ? "Disattiva elemento" : "Riattiva elemento");
        detail.toggleTint = item.isEnabled ? CorvaneTheme::danger : CorvaneTheme::mint;
        detail.toggleLabel = item.isEnabled ? CorvaneTheme::text : CorvaneTheme::ink;
    }
    return detail;
}

}  // namespace corvane::ui
