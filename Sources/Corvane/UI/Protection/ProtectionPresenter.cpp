/*
 * Turns the model's protection and privacy reports, together with the screen's
 * ProtectionScreenState, into ready-to-draw texts, tints, counts and button states for each page.
 * It also applies selection and navigation changes back to that state. Each builder reads a
 * ProtectionModelView snapshot made by ProtectionModelView::of. Its report pointers are null until
 * the model has a report, and every builder has a branch for that case. Selections are sets of
 * keys built by keyOf, so they outlive a new report, and each count only includes keys that still
 * name a record of the current report. Texts are looked up through L10n by their Italian wording;
 * counts use the language's grouping or ICU's compact notation.
 */
#include "Corvane/UI/Protection/ProtectionPresenter.h"

#include <algorithm>
#include <array>
#include <limits>

#include <unicode/numberformatter.h>

#include "Corvane/Applications/RunningBrowsers.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/BrowserUnreadText.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/ParsedURL.h"
#include "Corvane/Shared/ProtectionVerdict.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/UI/Protection/PrivacyRules.h"

namespace corvane::ui {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
// The text of a key in the current language.
QString tr(std::string_view key) { return q(L10n::tr(key)); }
// A count as every count is shown: with the language's grouping.
std::string digits(std::int64_t value) { return L10n::groupedInteger(value); }

// "{0} {1}": a count and its word, each looked up, then the whole looked up once more.
QString countWithWord(const std::string& count, std::int64_t value, const char* one, const char* other) {
    // The pattern "{0} {1}" and the word are each looked up first, and the filled text is then
    // used as a lookup key in its own right. For example, value 3 fills in "3 elementi"; only
    // value 1 takes the singular word, and 0 takes the plural.
    const std::string text = L10n::interpolate(L10n::tr("{0} {1}"), {count, L10n::tr(value == 1 ? one : other)});
    return tr(text);
}

// The records of every category of every browser source, in report order.
std::vector<const BrowserPrivacyRecord*> allBrowserRecords(const ProtectionPrivacyReport* privacy) {
    // The pointers point into the report, so they are only usable while that report is alive;
    // callers copy whatever they keep.
    std::vector<const BrowserPrivacyRecord*> records;
    if (privacy == nullptr) return records;
    for (const auto& source : privacy->browsers) {
        for (const auto& item : source.items) {
            for (const auto& record : item.records) records.push_back(&record);
        }
    }
    return records;
}

// Entries are gathered group by group in report order; a null report gives an empty list.
std::vector<const RecentItemEntry*> allRecentEntries(const ProtectionPrivacyReport* privacy) {
    std::vector<const RecentItemEntry*> entries;
    if (privacy == nullptr) return entries;
    for (const auto& group : privacy->recentItems) {
        for (const auto& entry : group.items) entries.push_back(&entry);
    }
    return entries;
}

template <class Entry, class Key>
int countSelected(const std::vector<const Entry*>& entries, const std::set<Key>& selection) {
    int count = 0;
    // keyOf is chosen by overload on the entry type. Keys in the selection that name no entry are
    // never counted, so stale keys from an earlier report do not raise the count.
    for (const Entry* entry : entries) count += selection.contains(keyOf(*entry)) ? 1 : 0;
    return count;
}

const std::vector<WiFiPrivacyEntry>& wifiNetworksOf(const ProtectionPrivacyReport* privacy) {
    // A static empty list lets the function return a reference even when there is no report.
    static const std::vector<WiFiPrivacyEntry> none;
    return privacy == nullptr ? none : privacy->wifiNetworks;
}

}  // namespace

// Any value other than name maps to "quantity".
std::string_view toString(PrivacySort sort) noexcept { return sort == PrivacySort::name ? "name" : "quantity"; }

// Reverses toString(); an unknown string gives nullopt rather than a default sort.
std::optional<PrivacySort> privacySortFromString(std::string_view raw) noexcept {
    if (raw == "name") return PrivacySort::name;
    if (raw == "quantity") return PrivacySort::quantity;
    return std::nullopt;
}

PermissionKey keyOf(const AppPermissionItem& item) { return {item.client, item.service}; }
BrowserRecordKey keyOf(const BrowserPrivacyRecord& record) {
    return {record.browser, record.kind, record.sourcePath, record.key};
}
BrowserItemKey keyOf(const BrowserPrivacyItem& item) { return {item.browser, item.category, item.path}; }
RecentEntryKey keyOf(const RecentItemEntry& entry) {
    // The last field is the URL when there is one, otherwise the name. The has_value flag keeps a
    // URL apart from a name that happens to have the same text.
    return {entry.category, entry.itemID, entry.urlString.has_value(), entry.urlString.value_or(entry.name)};
}
// The interface is part of the key, so a network with the same name on two interfaces counts as
// two entries.
WiFiNetworkKey keyOf(const WiFiPrivacyEntry& entry) { return {entry.interface, entry.name}; }

ProtectionModelView ProtectionModelView::of(const AppModel& model) {
    ProtectionModelView view;
    // A missing report gives a null pointer here, which every builder below checks before reading
    // it.
    view.report = model.protectionReport() ? &*model.protectionReport() : nullptr;
    view.privacy = model.protectionPrivacyReport() ? &*model.protectionPrivacyReport() : nullptr;
    view.applications = &model.applications();
    view.selectedFindingIDs = &model.selectedSecurityFindingIDs();
    view.isWorking = model.isWorking();
    view.runningBrowsers = model.runningBrowsers();
    view.forgettingWiFiDeletesPasswords = model.forgettingWiFiNetworksDeletesPasswords();
    view.fullDiskAccessPane = model.fullDiskAccessSettingsAvailability();
    // The availability of the two services used by the permission tabs is read once per view;
    // view.privacyPane picks between them.
    view.microphonePane = model.privacySettingsAvailability(std::string("kTCCServiceMicrophone"));
    view.cameraPane = model.privacySettingsAvailability(std::string("kTCCServiceCamera"));
    view.onLinuxHost = MacRoot::current().isHost();
    view.reportOverPartialApplications = model.protectionReportOverPartialApplications();
    view.reportUnreadApplications = model.protectionReportUnreadApplications();
    return view;
}

// The switch covers every tint; the final return only applies to a value outside the enumeration.
RGBColor tintColour(ProtectionTint tint) {
    using Theme = corvane::CorvaneTheme;
    switch (tint) {
        case ProtectionTint::text: return Theme::text;
        case ProtectionTint::muted: return Theme::muted;
        case ProtectionTint::accent: return kProtectionAccent;
        case ProtectionTint::mint: return Theme::mint;
        case ProtectionTint::amber: return Theme::amber;
        case ProtectionTint::ice: return Theme::ice;
        case ProtectionTint::coral: return Theme::coral;
        case ProtectionTint::violet: return Theme::violet;
        case ProtectionTint::danger: return Theme::danger;
        case ProtectionTint::orange: return kWarningOrange;
    }
    return Theme::text;
}

// ==== Shell ====

namespace ProtectionShell {

// The comparison is strict, so a width exactly at the limit is not compact.
bool isCompact(double width) { return width < compactWidthLimit; }

// Always three rows. Only the first row changes with the host: it either names the macOS
// protections or says that Gatekeeper and XProtect are not part of this system.
std::vector<IntroRow> introRows(bool onLinuxHost) {
    return {
        onLinuxHost ? IntroRow{QStringLiteral("checkmark.shield.fill"), tr("Processi in background"),
                               tr("Gatekeeper e XProtect non fanno parte di questo sistema")}
                    : IntroRow{QStringLiteral("checkmark.shield.fill"), tr("Protezioni di macOS"),
                               tr("Gatekeeper, XProtect e processi in background")},
        {QStringLiteral("signature"), tr("Firme delle applicazioni"), tr("Stato della firma e motivo")},
        {QStringLiteral("hand.raised.fill"), tr("Accessi e dati locali"), tr("Permessi, browser, elementi recenti e reti Wi-Fi")},
    };
}

Content content(const ProtectionModelView& view, const ProtectionScreenState& state) {
    // Without a protection report the intro is shown even if a detail page is set in the state.
    if (view.report == nullptr) return Content::intro;
    return state.detail ? Content::detail : Content::summary;
}

DetailHeader detailHeader(ProtectionDetail detail) {
    switch (detail) {
        case ProtectionDetail::applications:
            return {tr("Integrità delle applicazioni"), tr("Ogni esito include il motivo tecnico della verifica.")};
        case ProtectionDetail::permissions:
            return {tr("Accessi a microfono e videocamera"), tr("Elenco letto dal database privacy di macOS, senza stime.")};
        case ProtectionDetail::privacy:
            return {tr("Elementi di privacy"),
                    tr("Scegli la sorgente, apri una categoria e rimuovi solo ciò che riconosci.")};
    }
    // Reached only for a value outside the enumeration; it gives an empty header.
    return {};
}

// Leaving a detail page drops every selection, the expanded categories and the search. The chosen
// browser, privacy source, permission service and sort are kept.
void back(ProtectionScreenState& state) {
    state.selectedPermissions.clear();
    state.selectedBrowserRecords.clear();
    state.expandedBrowserCategories.clear();
    state.selectedRecentItems.clear();
    state.selectedWiFiNetworks.clear();
    state.privacySearch.clear();
    state.detail.reset();
}

// Picks the first browser that has a source, in the order firefox, chrome, safari, zen. It then
// expands only that browser's first category that has records, replacing any other expansion; if
// no category has records, the expansion set is left as it was.
void openPrivacyHub(ProtectionScreenState& state, const ProtectionPrivacyReport* privacy) {
    const BrowserPrivacySource* chosen = nullptr;
    if (privacy != nullptr) {
        for (const auto browser : {BrowserPrivacyBrowser::firefox, BrowserPrivacyBrowser::chrome,
                                   BrowserPrivacyBrowser::safari, BrowserPrivacyBrowser::zen}) {
            chosen = PrivacyHub::sourceFor(privacy, browser);
            if (chosen != nullptr) break;
        }
    }
    // Without a browser source it falls back, in order, to: the firefox slot when the whole
    // browser reading failed, recent items when there are any, and otherwise Wi-Fi.
    if (chosen != nullptr) {
        state.selectedBrowser = chosen->browser;
        state.selectedPrivacySource = PrivacyHubSource::ofBrowser(chosen->browser);
        const auto withRecords = std::find_if(chosen->items.begin(), chosen->items.end(),
                                              [](const BrowserPrivacyItem& item) { return !item.records.empty(); });
        if (withRecords != chosen->items.end()) state.expandedBrowserCategories = {keyOf(*withRecords)};
    } else {
        // A browser reading that failed as a whole is shown first: its row says why.
        state.selectedPrivacySource = privacy != nullptr && privacy->browsersUnread
                                          ? PrivacyHubSource::ofBrowser(BrowserPrivacyBrowser::firefox)
                                      : privacy != nullptr && !privacy->recentItems.empty() ? PrivacyHubSource::recents()
                                                                                            : PrivacyHubSource::wifi();
    }
    // Opening the detail is done last, after the source has been chosen.
    state.detail = ProtectionDetail::privacy;
}

}  // namespace ProtectionShell

// ==== Confirmations ====

namespace ProtectionDialogs {

// Walks the report rather than the key set, so keys that no longer match a grant are left out; the
// grants are copied.
std::vector<AppPermissionItem> selectedPermissions(const ProtectionModelView& view, const ProtectionScreenState& state) {
    std::vector<AppPermissionItem> items;
    if (view.privacy == nullptr) return items;
    for (const auto& permission : view.privacy->permissions) {
        if (state.selectedPermissions.contains(keyOf(permission))) items.push_back(permission);
    }
    return items;
}

std::vector<BrowserPrivacyRecord> selectedBrowserRecords(const ProtectionModelView& view,
                                                         const ProtectionScreenState& state) {
    std::vector<BrowserPrivacyRecord> records;
    // Covers the records of every browser, not only the browser the hub shows.
    for (const BrowserPrivacyRecord* record : allBrowserRecords(view.privacy)) {
        if (state.selectedBrowserRecords.contains(keyOf(*record))) records.push_back(*record);
    }
    return records;
}

std::vector<RecentItemEntry> selectedRecentItems(const ProtectionModelView& view, const ProtectionScreenState& state) {
    std::vector<RecentItemEntry> entries;
    for (const RecentItemEntry* entry : allRecentEntries(view.privacy)) {
        if (state.selectedRecentItems.contains(keyOf(*entry))) entries.push_back(*entry);
    }
    return entries;
}

std::vector<WiFiPrivacyEntry> selectedWiFiNetworks(const ProtectionModelView& view, const ProtectionScreenState& state) {
    std::vector<WiFiPrivacyEntry> networks;
    // Uses the report's order, with copies of each network whose key is selected.
    for (const auto& network : wifiNetworksOf(view.privacy)) {
        if (state.selectedWiFiNetworks.contains(keyOf(network))) networks.push_back(network);
    }
    return networks;
}

namespace {

AlertRequest alert(const std::string& title, const std::string& message, const char* confirm, AlertButton::Role role) {
    // Always two buttons: the confirming one with the given role, then "Annulla" as cancel.
    return AlertRequest{title, message, {{L10n::tr(confirm), role}, {L10n::tr("Annulla"), AlertButton::Role::cancel}}};
}

// A counted title: the singular for exactly one, else the count in digits, looked up whole.
std::string countedTitle(std::size_t count, const char* one, const std::string& before, const std::string& after) {
    // For 1 it uses the singular key. Otherwise the grouped count is placed between `before` and
    // `after` and the whole sentence is looked up, e.g. 3 gives "Revocare 3 accessi?". A count of
    // 0 takes the plural form.
    return count == 1 ? L10n::tr(one) : L10n::tr(before + L10n::groupedInteger(static_cast<std::int64_t>(count)) + after);
}

}  // namespace

// The findings go to the Trash and can come back; a revoked grant, browser data, recent items
// and forgotten networks cannot be brought back from here, so those confirmations open on
// "Annulla".
AlertRequest request(Kind kind, const ProtectionModelView& view, const ProtectionScreenState& state) {
    switch (kind) {
        case Kind::findings:
            return alert(L10n::tr("Spostare gli elementi selezionati nel Cestino?"),
                         L10n::tr("La rilevazione è euristica: controlla il motivo e i dettagli prima di rimuovere "
                                  "un’app o un elemento di avvio."),
                         "Sposta nel Cestino", AlertButton::Role::destructive);
        case Kind::permissions: {
            // The message speaks of one grant when the title does.
            const std::size_t count = selectedPermissions(view, state).size();
            const char* message = count == 1 ? "macOS azzererà questo consenso. Al prossimo utilizzo del microfono o "
                                               "della videocamera, l’app dovrà chiedere nuovamente il permesso."
                                             : "macOS azzererà questi consensi. Al prossimo utilizzo del microfono o "
                                               "della videocamera, le app dovranno chiedere nuovamente il permesso.";
            return alert(countedTitle(count, "Revocare l’accesso selezionato?", "Revocare ", " accessi?"),
                         L10n::tr(message), "Revoca", AlertButton::Role::deletesForGood);
        }
        case Kind::browserData: {
            // What will go, and from which browsers, whatever browser the hub shows.
            const std::vector<BrowserPrivacyRecord> records = selectedBrowserRecords(view, state);
            std::int64_t items = 0;
            std::set<BrowserPrivacyBrowser> browsers;
            for (const auto& record : records) {
                // Item counts are summed with saturation, so very large counts stop at the int64
                // maximum. The set removes repeated browsers and keeps them in a fixed order for
                // the list of names.
                items = saturatingAdd(items, static_cast<std::int64_t>(record.itemCount));
                browsers.insert(record.browser);
            }
            const std::string names = AppModel::browserNames(browsers);
            // The sentence is singular only when the total is exactly 1 item; a total of 0 uses
            // the plural.
            const std::string what = items == 1 ? L10n::format("Verrà rimosso 1 elemento locale di {0}.", names)
                                                : L10n::format("Verranno rimossi {0} elementi locali di {1}.",
                                                               L10n::groupedInteger(items, L10n::language()), names);
            return alert(L10n::tr("Rimuovere gli elementi selezionati dal browser?"),
                         what + " " +
                             L10n::tr("Il browser interessato deve essere chiuso. Cookie, cronologia e dati selezionati "
                                      "verranno eliminati dal profilo locale e non possono essere ripristinati da "
                                      "Corvane."),
                         "Rimuovi", AlertButton::Role::deletesForGood);
        }
        case Kind::recentItems: {
            // The screen's word for them, and one count for the title and the message.
            const std::string count =
                L10n::groupedInteger(static_cast<std::int64_t>(selectedRecentItems(view, state).size()));
            return alert(L10n::format("Rimuovere {0} collegamenti?", count),
                         L10n::format("Corvane rimuove soltanto {0} collegamenti dal menu Elementi recenti di macOS. "
                                      "App, documenti e server originali non vengono eliminati.",
                                      count),
                         "Rimuovi dagli Elementi recenti", AlertButton::Role::deletesForGood);
        }
        case Kind::wifiNetworks: {
            // The message speaks of one network when the title does.
            const std::size_t count = selectedWiFiNetworks(view, state).size();
            // One of four messages: whether forgetting also deletes the saved passwords, crossed
            // with one network or several.
            const char* message =
                view.forgettingWiFiDeletesPasswords
                    ? (count == 1 ? "Questa rete verrà rimossa dalle connessioni salvate e il computer non vi si "
                                    "collegherà più automaticamente: anche la password salvata viene eliminata."
                                  : "Queste reti verranno rimosse dalle connessioni salvate e il computer non vi si "
                                    "collegherà più automaticamente: anche la password salvata viene eliminata.")
                    : (count == 1 ? "macOS rimuoverà questa rete dall’elenco preferito e non vi si collegherà più "
                                    "automaticamente. La password salvata nel Portachiavi non viene eliminata."
                                  : "macOS rimuoverà queste reti dall’elenco preferito e non vi si collegherà più "
                                    "automaticamente. Le password salvate nel Portachiavi non vengono eliminate.");
            return alert(countedTitle(count, "Dimenticare la rete selezionata?", "Dimenticare ", " reti?"),
                         L10n::tr(message), "Dimentica", AlertButton::Role::deletesForGood);
        }
    }
    // Reached only for a kind outside the enumeration; it gives an empty request.
    return {};
}

}  // namespace ProtectionDialogs

// ==== Summary ====

namespace ProtectionSummary {

std::optional<QString> completionDetail(const ProtectionModelView& view) {
    if (view.report == nullptr) return std::nullopt;
    // "{0} app in {1} s": the number of inspected applications and the elapsed time written as a
    // decimal in the current language.
    return q(L10n::format("{0} app in {1} s", view.report->inspectedApplications,
                          L10n::decimal(view.report->elapsed, L10n::language())));
}

std::optional<QString> completionState(const ProtectionModelView& view) {
    if (view.report == nullptr) return std::nullopt;
    // Complete only when every background place was read, every application was assessed and the
    // application list was not partial.
    const bool complete = view.report->unreadPersistencePlaces.empty() && view.report->unassessedApplications.empty() &&
                          !view.reportOverPartialApplications;
    return tr(complete ? "Controllo completato" : "Controllo non completo");
}

QString compactCount(std::int64_t value, const std::string& language) {
    // Values from 0 to 999 are shown as plain digits. Negative values skip this branch and fall
    // into the next one, since they are all below 10 000.
    if (value >= 0 && value < 1'000) return QString::number(value);  // no group to separate
    // From 1 000 to 9 999 the value is written in full with the language's grouping, e.g. 1234
    // with a group separator.
    if (value < 10'000) return q(L10n::groupedInteger(value, language));
    // From 10 000 up, ICU's short compact notation is used with at most one fraction digit, so 12
    // 345 becomes a value in thousands with one decimal.
    UErrorCode status = U_ZERO_ERROR;
    const auto formatter = icu::number::NumberFormatter::withLocale(icu::Locale(language.c_str()))
                               .notation(icu::number::Notation::compactShort())
                               .precision(icu::number::Precision::minMaxFraction(0, 1));
    const icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    // If ICU fails, the grouped digits are used instead, so the function always returns a count.
    if (U_FAILURE(status)) return q(L10n::groupedInteger(value, language));
    std::string utf8;
    text.toUTF8String(utf8);
    return q(utf8);
}

QString compactCount(std::int64_t value) { return compactCount(value, L10n::language()); }

std::vector<ProtectionCheck> protectionRows(const ProtectionReport& report) {
    std::vector<ProtectionCheck> rows;
    for (const auto& check : report.checks) {
        // The signatures check is left out; signature results are counted separately from
        // applicationIntegrityItems.
        if (check.id != "signatures") rows.push_back(check);
    }
    return rows;
}

bool protectionsHealthy(const ProtectionReport& report) {
    const auto rows = protectionRows(report);
    // With no other checks the result is true, because all_of holds over an empty list.
    return std::all_of(rows.begin(), rows.end(), [](const ProtectionCheck& check) { return check.level == ProtectionLevel::good; });
}

// The title comes from the first branch that applies: any finding, then an incomplete reading
// under a good verdict, then no application checked, then the plain all-clear, and otherwise the
// verdict's own headline. For example, 0 findings, a good verdict and unread places give
// "Controllo non completo".
Hero hero(const ProtectionReport& report, bool isWorking, bool overPartialApplications) {
    Hero hero;
    const std::size_t count = report.findings.size();
    // The verdict Stato del Mac gives too: Gatekeeper off or definitions missing is no all-clear,
    // findings or not.
    const DeviceHealthLevel verdict = ProtectionVerdict::level(report);
    const bool placesUnread = !report.unreadPersistencePlaces.empty();
    // Nothing found is a verdict on what was read, decided with how much was read: a partial
    // reading is no all-clear, and a check of no application clears no application.
    const bool applicationsUnchecked = !report.unassessedApplications.empty();
    // Any one of three gaps makes the reading incomplete: unread places, a partial application
    // list, or applications not assessed.
    const bool incompleteReading = placesUnread || overPartialApplications || applicationsUnchecked;
    const bool noApplicationChecked = report.inspectedApplications <= 0;
    if (count > 0) {
        hero.title = count == 1 ? tr("1 elemento richiede attenzione")
                                : tr(digits(static_cast<std::int64_t>(count)) + " elementi richiedono attenzione");
        hero.detail = tr("Controlla la segnalazione prima di rimuovere file o applicazioni.");
    } else if (verdict == DeviceHealthLevel::good && incompleteReading) {
        // Nothing found in what was read: what was not read is not cleared.
        hero.title = tr("Controllo non completo");
        // The detail names both gaps when places and the application list are both short, and
        // otherwise names the first gap that applies.
        hero.detail = tr(placesUnread && overPartialApplications
                             ? "Alcune app e alcuni elementi in background non sono stati letti: non sono stati controllati."
                         : placesUnread ? "Alcuni elementi in background non sono stati letti: l’elenco sotto dice quali e perché."
                         : overPartialApplications
                             ? "L’elenco delle app è parziale: le app non lette non sono state controllate."
                             : "Alcune app non sono state verificate: la loro firma non è stata controllata.");
    } else if (verdict == DeviceHealthLevel::good && noApplicationChecked) {
        hero.title = tr("Nessuna app controllata");
        hero.detail = tr("Non è stata trovata nessuna app da controllare; negli elementi in background non risultano "
                         "segnalazioni ad alta confidenza.");
    } else if (verdict == DeviceHealthLevel::good) {
        hero.title = tr("Nessun problema urgente");
        hero.detail = tr("Non risultano segnalazioni ad alta confidenza.");
    } else {
        // Stato del Mac's own headline for the level, so both screens say the same.
        hero.title = tr(verdict == DeviceHealthLevel::attention ? "Il Mac richiede attenzione" : "C’è qualcosa da controllare");
        hero.detail = tr("Nessun elemento da rimuovere: controlla le protezioni segnalate qui sotto.");
    }
    // A reading that left places out is said as such: an incomplete check, not a protection that
    // needs checking. Gatekeeper or XProtect not good still comes first.
    const auto systemRow = [](const ProtectionCheck& check) { return check.id == "gatekeeper" || check.id == "xprotect"; };
    const auto rows = protectionRows(report);
    const bool systemHealthy = std::all_of(rows.begin(), rows.end(), [&](const ProtectionCheck& check) {
        return !systemRow(check) || check.level == ProtectionLevel::good;
    });
    // A report without Gatekeeper and XProtect was made where they are not part of the system:
    // nothing is known of them, so no green tick says they are active.
    const bool systemRead = std::any_of(rows.begin(), rows.end(), systemRow);
    // The protections line calls the reading incomplete only when Gatekeeper and XProtect are good
    // and some places were not read. A system row that is not good takes precedence.
    const bool incomplete = systemHealthy && !report.unreadPersistencePlaces.empty();
    const bool nothingWrong = !incomplete && protectionsHealthy(report);
    const bool healthy = nothingWrong && systemRead;
    // Example: a report with no Gatekeeper or XProtect rows whose other rows are all good is not
    // called healthy. It gets the info symbol, the muted tint and the "not part of this system"
    // text.
    const bool notPartOfSystem = nothingWrong && !systemRead;
    hero.protectionsText = incomplete        ? tr("Controllo non completo: alcuni elementi in background non sono stati letti")
                           : healthy         ? tr("Le protezioni di macOS risultano attive")
                           : notPartOfSystem ? tr("Gatekeeper e XProtect non fanno parte di questo sistema")
                                             : tr("Una protezione di macOS va controllata");
    hero.protectionsSymbol = healthy           ? QStringLiteral("checkmark.shield.fill")
                             : notPartOfSystem ? QStringLiteral("info.circle")
                                               : QStringLiteral("exclamationmark.shield.fill");
    hero.protectionsTint = healthy ? ProtectionTint::mint : notPartOfSystem ? ProtectionTint::muted : ProtectionTint::amber;
    // The accent takes the first match: an attention verdict gives danger; a watch verdict or an
    // incomplete reading gives amber; no finding and no application checked gives muted; anything
    // else gives mint.
    hero.accent = verdict == DeviceHealthLevel::attention                  ? ProtectionTint::danger
                  : verdict == DeviceHealthLevel::watch || incompleteReading ? ProtectionTint::amber
                  : count == 0 && noApplicationChecked                    ? ProtectionTint::muted
                                                                          : ProtectionTint::mint;
    hero.inspectedValue = q(digits(report.inspectedApplications));
    const std::size_t signatures = report.applicationIntegrityItems.size();
    hero.signatureValue = q(digits(static_cast<std::int64_t>(signatures)));
    // The label is singular only for exactly one signature result; 0 uses the plural.
    hero.signatureLabel = signatures == 1 ? tr("firma da esaminare") : tr("firme da esaminare");
    // Repeating the check is disabled while the model is working.
    hero.repeatEnabled = !isWorking;
    return hero;
}

ProtectionTint levelTint(ProtectionLevel level) {
    switch (level) {
        case ProtectionLevel::good: return ProtectionTint::mint;
        case ProtectionLevel::warning: return ProtectionTint::orange;
        case ProtectionLevel::critical: return ProtectionTint::danger;
    }
    // Reached only for a level outside the enumeration.
    return ProtectionTint::mint;
}

CheckRow checkRow(const ProtectionCheck& check) {
    CheckRow row;
    row.title = tr(check.title);
    row.detail = tr(check.detail);
    row.symbol = q(check.symbol);
    row.tint = levelTint(check.level);
    switch (check.level) {
        case ProtectionLevel::good:
            row.status = tr("Attivo");
            row.statusSymbol = QStringLiteral("checkmark.circle.fill");
            break;
        case ProtectionLevel::warning:
            // A check that found nothing in what it read but could not read everything.
            row.status = check.incomplete ? tr("Non completo") : tr("Da controllare");
            // An incomplete warning is drawn in amber instead of the warning orange, and it is
            // labelled "Non completo".
            if (check.incomplete) row.tint = ProtectionTint::amber;
            row.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
            break;
        case ProtectionLevel::critical:
            row.status = tr("Problema");
            row.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
            break;
    }
    return row;
}

std::int64_t privacyTotal(const ProtectionPrivacyReport* privacy) {
    if (privacy == nullptr) return 0;
    // Browser items, recent items and saved Wi-Fi networks are added with saturation; camera and
    // microphone grants are not part of this total.
    return saturatingAdd(saturatingAdd(privacy->browserItemCount(), privacy->recentItemCount()),
                         static_cast<std::int64_t>(privacy->wifiNetworks.size()));
}

// Always returns exactly three links, in order: application signatures, camera and microphone, and
// privacy data.
std::vector<AuditLink> auditLinks(const ProtectionModelView& view, const ProtectionReport& report) {
    std::vector<AuditLink> links;
    const std::size_t signatures = report.applicationIntegrityItems.size();
    // When nothing was inspected the link is muted. When no result was found over a partial list
    // it is amber and "Non completo". Only otherwise does it show either the count to examine or
    // the all-clear.
    if (signatures == 0 && report.inspectedApplications <= 0) {
        // No application was checked: nothing passed, so no all-clear.
        links.push_back({tr("Firme delle applicazioni"), tr("Nessuna app"), tr("Nessuna applicazione è stata controllata."),
                         QStringLiteral("signature"), ProtectionTint::muted, ProtectionDetail::applications});
    } else if (signatures == 0 && view.reportOverPartialApplications) {
        // Nothing found in the apps read: the apps not read were not checked, so no all-clear.
        links.push_back({tr("Firme delle applicazioni"), tr("Non completo"),
                         tr("Elenco delle app parziale: le app non lette non sono state controllate."),
                         QStringLiteral("signature"), ProtectionTint::amber, ProtectionDetail::applications});
    } else {
        links.push_back({tr("Firme delle applicazioni"),
                         signatures > 0 ? tr(digits(static_cast<std::int64_t>(signatures)) + " da esaminare")
                                        : tr("Tutto regolare"),
                         signatures > 0 ? tr("Controlla il motivo e i dettagli prima di intervenire.")
                                        : tr("Le app hanno superato la verifica della firma."),
                         QStringLiteral("signature"), signatures > 0 ? ProtectionTint::amber : ProtectionTint::mint,
                         ProtectionDetail::applications});
    }
    // The value and detail come from the first case that applies: no privacy report, permissions
    // not read, database readable, database absent, read refused with the Full Disk Access pane
    // available, any other unread reason, or an unexplained miss.
    AuditLink permissions{tr("Microfono e videocamera"), {}, {}, QStringLiteral("video.fill"), ProtectionTint::ice,
                          ProtectionDetail::permissions};
    if (view.privacy == nullptr) {
        permissions.value = QStringLiteral("—");
        permissions.detail = tr("Analisi non ancora disponibile.");
    } else if (view.privacy->permissionsUnread) {
        // The reading itself failed: say why, not that access is missing.
        permissions.value = tr("Non letto");
        permissions.detail = PrivacyHub::gapText(*view.privacy->permissionsUnread);
    } else if (view.privacy->permissionDatabaseReadable) {
        // The count is of clients allowed the camera or microphone. A reading that lacks its last
        // changes replaces the plain invitation with the unread text.
        permissions.value = q(digits(static_cast<std::int64_t>(view.privacy->allowedCameraAndMicrophoneClients().size())));
        // Read without its last changes: the count says so, not the plain invitation.
        permissions.detail = view.privacy->permissionDatabaseUnread
                                 ? BrowserPage::unreadText(*view.privacy->permissionDatabaseUnread)
                                 : tr("Apri l’elenco delle app che possono usare sensori audio e video.");
    } else if (view.privacy->permissionDatabaseAbsent) {
        // Not a matter of access: there is nothing to read, so nothing was recorded.
        if (view.onLinuxHost) {
            permissions.value = tr("Non disponibile");
            permissions.detail = tr("Questo sistema non ha un database dei permessi.");
        } else {
            permissions.value = tr("Nessuno registrato");
            permissions.detail = tr("Su questo Mac non c’è un database dei permessi: nessun permesso è registrato.");
        }
    } else if (view.privacy->permissionDatabaseUnread &&
               view.privacy->permissionDatabaseUnread->problem == BrowserReadProblem::denied &&
               view.fullDiskAccessPane.canOpen) {
        // The system refused it, and the setting that allows it exists here.
        permissions.value = tr("Accesso richiesto");
        permissions.detail = tr("Concedi Accesso completo al disco per leggere i permessi reali.");
    } else if (view.privacy->permissionDatabaseUnread) {
        // It is there and was not read: say why, not that access is missing.
        permissions.value = tr("Non letto");
        permissions.detail = BrowserPage::unreadText(*view.privacy->permissionDatabaseUnread);
    } else {
        // A reading that said neither what it read nor why not: never taken as a refusal.
        permissions.value = tr("Non letto");
        permissions.detail = tr("Il database dei permessi non è stato letto.");
    }
    links.push_back(permissions);
    // The total counts what was read: a browser left out in part says so, not a smaller number alone.
    const bool leftOut = view.privacy != nullptr &&
                         std::any_of(view.privacy->browsers.begin(), view.privacy->browsers.end(),
                                     [](const BrowserPrivacySource& source) { return !source.unread.empty(); });
    // A source not read at all, or a list of it, is named: the total holds none of it.
    QStringList unreadSources;
    // Each source that was not read at all is named; Wi-Fi is named only when its gap counts as
    // left out.
    if (view.privacy != nullptr) {
        if (view.privacy->browsersUnread) unreadSources.push_back(tr("browser"));
        if (view.privacy->recentItemsLeftOut()) unreadSources.push_back(tr("elementi recenti"));
        if (view.privacy->wifiUnread && view.privacy->wifiUnread->isLeftOut()) unreadSources.push_back(tr("reti Wi-Fi"));
    }
    QString privacyDetail = tr("Browser, elementi recenti e reti Wi-Fi salvati sul Mac.");
    // Precedence: unread sources are named first, then browser files left out, then profiles not
    // read, then categories not read, and otherwise the default sentence.
    if (!unreadSources.isEmpty()) {
        privacyDetail = q(L10n::format("Non letti: {0}. L’elenco dice perché.", unreadSources.join(QStringLiteral(", ")).toStdString()));
    } else if (leftOut) {
        privacyDetail = tr("Alcuni file dei browser non sono stati letti: l’elenco dice quali e perché.");
    } else if (view.privacy != nullptr && view.privacy->browserProfilesNotRead()) {
        // The total holds nothing of them: named where the browser is, never a count that looks whole.
        privacyDetail = tr("Alcuni profili dei browser non sono letti da Corvane: l’elenco dice quali e perché.");
    } else if (view.privacy != nullptr && view.privacy->browserCategoriesNotRead()) {
        // The total holds none of them: it says so, never a count that looks whole.
        privacyDetail = tr("Alcune categorie dei browser non sono lette da Corvane: l’elenco dice quali e perché.");
    }
    // The compact total and " elementi" are looked up as one text, e.g. "12 elementi"; the plural
    // word is used even for 1.
    links.push_back({tr("Dati di privacy"), tr(compactCount(privacyTotal(view.privacy)).toStdString() + " elementi"),
                     privacyDetail,
                     QStringLiteral("hand.raised.fingers.spread.fill"), ProtectionTint::violet, ProtectionDetail::privacy});
    return links;
}

bool isFindingSelected(const ProtectionModelView& view, const SecurityFinding& finding) {
    // Findings are selected by their path; with no selection set, nothing is selected.
    return view.selectedFindingIDs != nullptr && view.selectedFindingIDs->contains(finding.path);
}

QString unreadPlacesText(const ProtectionReport& report) {
    // Gives an empty string when every place was read, so callers can test it with isEmpty().
    if (report.unreadPersistencePlaces.empty()) return {};
    return q(L10n::format("Posizioni non lette: {0}. Quello che contengono non è stato controllato.",
                          AppModel::unreadPlacesList(report.unreadPersistencePlaces)));
}

QString unreadApplicationsText(const ProtectionModelView& view) {
    if (view.reportUnreadApplications.empty()) return {};
    // Gives an empty string when every application was read.
    return q(AppModel::unreadApplicationsText(view.reportUnreadApplications).render());
}

Findings findings(const ProtectionModelView& view, const ProtectionReport& report) {
    Findings result;
    const std::size_t count = report.findings.size();
    result.empty = count == 0;
    const QString places = unreadPlacesText(report);
    const QString applications = unreadApplicationsText(view);
    // A sentence, then the applications not read and why when there are some.
    const auto naming = [&applications](const QString& text) {
        if (applications.isEmpty()) return text;
        return text.isEmpty() ? applications : text + QStringLiteral(" ") + applications;
    };
    // Empty when every place and every application was read.
    result.unreadNote = naming(places);
    // The all-clear only over a whole reading that checked some application.
    if (!places.isEmpty()) {
        result.emptyTitle = tr("Elementi in background non letti per intero");
        result.emptyDetail =
            view.reportOverPartialApplications
                ? naming(places + QStringLiteral(" ") + tr("Anche le app non lette non sono state controllate."))
                : places;
        result.emptySymbol = QStringLiteral("exclamationmark.shield.fill");
        result.emptyTint = ProtectionTint::amber;
    } else if (view.reportOverPartialApplications) {
        result.emptyTitle = tr("Elenco delle app letto in parte");
        result.emptyDetail =
            naming(tr("Nessuna segnalazione in quanto è stato letto; le app non lette non sono state controllate."));
        result.emptySymbol = QStringLiteral("exclamationmark.shield.fill");
        result.emptyTint = ProtectionTint::amber;
    } else if (!report.unassessedApplications.empty()) {
        // Nothing found in the applications checked says nothing of those not checked.
        result.emptyTitle = tr("Controllo non completo");
        result.emptyDetail = tr("Alcune app non sono state verificate: la loro firma non è stata controllata.");
        result.emptySymbol = QStringLiteral("exclamationmark.shield.fill");
        result.emptyTint = ProtectionTint::amber;
    } else if (report.inspectedApplications <= 0) {
        result.emptyTitle = tr("Nessuna app controllata");
        result.emptyDetail = tr("Nessuna segnalazione negli elementi in background; non è stata trovata nessuna app da "
                                "controllare.");
        result.emptySymbol = QStringLiteral("shield.lefthalf.filled");
        result.emptyTint = ProtectionTint::muted;
    } else {
        result.emptyTitle = tr("Nessun intervento richiesto");
        result.emptyDetail = tr("Corvane non ha trovato segnalazioni ad alta confidenza.");
        result.emptySymbol = QStringLiteral("checkmark.shield.fill");
        result.emptyTint = ProtectionTint::mint;
    }
    // The count line is singular only for exactly 1; 0 findings gives "0 elementi da verificare".
    result.countLine = count == 1 ? tr("1 elemento da verificare")
                                  : tr(digits(static_cast<std::int64_t>(count)) + " elementi da verificare");
    // Only selected paths that belong to findings of this report are counted, so a leftover
    // selection does not enable the move.
    for (const auto& finding : report.findings) result.matchedSelection += isFindingSelected(view, finding) ? 1 : 0;
    result.footer = result.matchedSelection == 0
                        ? tr("Seleziona un elemento solo dopo averne controllato il motivo.")
                        : countWithWord(digits(result.matchedSelection), result.matchedSelection, "elemento selezionato",
                                        "elementi selezionati");
    // Moving to the Trash needs at least one matching selection and an idle model.
    result.moveEnabled = result.matchedSelection > 0 && !view.isWorking;
    return result;
}

}  // namespace ProtectionSummary

// ==== Application integrity ====

namespace IntegrityPage {

QString header(const std::vector<ApplicationIntegrityItem>& items) {
    // The count is the number of results passed in, formatted into the sentence as is.
    return q(L10n::format("{0} app non hanno superato la verifica stretta", items.size()));
}

QString badge(ApplicationIntegrityKind kind) {
    switch (kind) {
        case ApplicationIntegrityKind::altered: return tr("Contenuto alterato");
        case ApplicationIntegrityKind::unsigned_: return tr("Senza firma");
        case ApplicationIntegrityKind::local: return tr("Firma locale");
        case ApplicationIntegrityKind::invalid: return tr("Firma non valida");
    }
    return {};
}

ProtectionTint badgeTint(const ApplicationIntegrityItem& item) {
    // High-confidence results are drawn as danger, all others as amber.
    return item.isHighConfidence ? ProtectionTint::danger : ProtectionTint::amber;
}

std::optional<QString> teamLine(const ApplicationIntegrityItem& item) {
    // No team identifier means no team line, not an empty one.
    if (!item.teamIdentifier) return std::nullopt;
    return q(L10n::format("Team {0}", *item.teamIdentifier));
}

}  // namespace IntegrityPage

// ==== Camera and microphone ====

namespace PermissionPage {

const std::vector<Tab>& tabs() {
    // One static list: the microphone tab first, then the camera tab. The service strings are the
    // two for which ProtectionModelView::of reads settings availability.
    static const std::vector<Tab> all{{"Microfono", "kTCCServiceMicrophone", "mic.fill"},
                                      {"Videocamera", "kTCCServiceCamera", "video.fill"}};
    return all;
}

namespace {

// Only grants of the given service whose authorization field is 2 are kept, in report order.
std::vector<const AppPermissionItem*> listed(const ProtectionModelView& view, const std::string& service) {
    std::vector<const AppPermissionItem*> items;
    if (view.privacy == nullptr) return items;
    for (const auto& permission : view.privacy->permissions) {
        if (permission.authorization == 2 && permission.service == service) items.push_back(&permission);
    }
    return items;
}

// Keeps only items whose isDirectlyRevocable() is true; selection and select-all work on this
// subset.
std::vector<const AppPermissionItem*> revocable(const std::vector<const AppPermissionItem*>& items) {
    std::vector<const AppPermissionItem*> kept;
    for (const AppPermissionItem* item : items) {
        if (item->isDirectlyRevocable()) kept.push_back(item);
    }
    return kept;
}

}  // namespace

// Example: 3 grants listed, 2 revocable, both selected gives "Deseleziona"; 1 of them selected
// gives "Seleziona tutte". With nothing revocable the select-all text stays empty.
Page page(const AppModel& model, const ProtectionModelView& view, const ProtectionScreenState& state) {
    Page page;
    page.showsList = view.privacy != nullptr && view.privacy->permissionDatabaseReadable;
    const auto items = listed(view, state.permissionService);
    const auto canRevoke = revocable(items);
    page.selectedCount = countSelected(canRevoke, state.selectedPermissions);
    if (!canRevoke.empty()) {
        page.selectAll = page.selectedCount == static_cast<int>(canRevoke.size()) ? tr("Deseleziona") : tr("Seleziona tutte");
    }
    for (const AppPermissionItem* item : items) {
        Row row;
        // The row holds a copy of the grant, so it does not point into the report.
        row.item = *item;
        row.name = q(model.displayName(*item));  // a name, shown as it stands
        row.revocable = item->isDirectlyRevocable();
        // A grant that cannot be revoked is never shown as selected, even if its key is in the
        // set.
        row.selected = row.revocable && state.selectedPermissions.contains(keyOf(*item));
        // A grant that cannot be revoked is labelled as a way to open Settings, in the accent
        // tint.
        row.state = row.revocable ? tr("Consentito") : tr("Apri Impostazioni");
        row.stateTint = row.revocable ? ProtectionTint::mint : ProtectionTint::accent;
        page.rows.push_back(std::move(row));
    }
    // The empty text applies only when the list is shown and has no grant for the current tab's
    // service.
    if (page.showsList && page.rows.empty()) {
        page.emptyText = state.permissionService == "kTCCServiceCamera"
                             ? tr("Il database dei permessi è stato letto: nessuna app ha accesso alla videocamera.")
                             : tr("Il database dei permessi è stato letto: nessuna app ha accesso al microfono.");
    }
    page.footerTitle = page.selectedCount == 0 ? tr("Nessun accesso selezionato")
                                               : countWithWord(digits(page.selectedCount), page.selectedCount,
                                                               "accesso selezionato", "accessi selezionati");
    page.revokeEnabled = page.selectedCount > 0 && !view.isWorking;
    // The Settings button follows the availability of the current tab's pane, and shows the reason
    // when it cannot open.
    const SettingsPanes::Availability& pane = view.privacyPane(state.permissionService);
    page.settingsEnabled = pane.canOpen;
    if (!pane.canOpen) page.settingsReason = tr(pane.reasonKey);
    // The pointer is null only when there is no privacy report. Every branch that dereferences it
    // comes after the null-report branch.
    const std::optional<BrowserUnreadFile>* unread = view.privacy != nullptr ? &view.privacy->permissionDatabaseUnread : nullptr;
    if (view.privacy == nullptr) {
        page.accessTitle = tr("Permessi non ancora letti");
        page.accessDetail = tr("Avvia il controllo per leggere i permessi di microfono e videocamera.");
    } else if (view.privacy->permissionsUnread) {
        // It was not read for a reason of its own: that reason, not a request for access.
        page.accessTitle = tr("Corvane non ha letto il database dei permessi");
        page.accessDetail = PrivacyHub::gapText(*view.privacy->permissionsUnread);
    } else if (view.privacy->permissionDatabaseReadable) {
        // The list is shown: a reading without the last changes says so under it.
        if (*unread) {
            const QString partly = BrowserPage::unreadText(**unread);
            page.emptyText = page.emptyText.isEmpty() ? partly : page.emptyText + QStringLiteral(" ") + partly;
        }
    } else if (view.privacy->permissionDatabaseAbsent) {
        if (view.onLinuxHost) {
            page.accessTitle = tr("Questo sistema non ha un database dei permessi");
            page.accessDetail = tr("Microfono e videocamera non hanno qui permessi per applicazione da elencare o revocare.");
        } else {
            page.accessTitle = tr("Nessun permesso registrato");
            page.accessDetail = tr("Su questo Mac non c’è un database dei permessi: non ci sono permessi di microfono o "
                                   "videocamera da elencare o revocare.");
        }
    } else if (*unread && (*unread)->problem == BrowserReadProblem::denied) {
        // The system refused it: ask for the setting where it exists, else say why there is none.
        page.accessTitle = tr("Corvane non può leggere il database dei permessi");
        // When the Full Disk Access pane cannot open, the detail gives the unread reason followed
        // by the pane's own reason.
        page.accessDetail = view.fullDiskAccessPane.canOpen
                                ? tr("Concedi Accesso completo al disco, poi ripeti il controllo. Il conteggio non viene stimato.")
                                : BrowserPage::unreadText(**unread) + QStringLiteral(" ") + tr(view.fullDiskAccessPane.reasonKey);
    } else if (*unread) {
        page.accessTitle = tr("Corvane non ha letto il database dei permessi");
        page.accessDetail = BrowserPage::unreadText(**unread);
    } else {
        page.accessTitle = tr("Corvane non ha letto il database dei permessi");
        page.accessDetail = tr("Il database dei permessi non è stato letto.");
    }
    return page;
}

void toggleSelectAll(const ProtectionModelView& view, ProtectionScreenState& state) {
    const auto canRevoke = revocable(listed(view, state.permissionService));
    // If every revocable grant of the tab is selected, all of them are deselected; otherwise all
    // of them are selected. Keys of the other service are never touched.
    const bool all = !canRevoke.empty() && countSelected(canRevoke, state.selectedPermissions) == static_cast<int>(canRevoke.size());
    for (const AppPermissionItem* item : canRevoke) {
        if (all) {
            state.selectedPermissions.erase(keyOf(*item));
        } else {
            state.selectedPermissions.insert(keyOf(*item));
        }
    }
}

void chooseTab(ProtectionScreenState& state, const std::string& service) {
    state.permissionService = service;
    // The selection is cleared because selectedPermissions() in the confirmations matches keys of
    // every service, so a revoke would otherwise also cover grants of the hidden tab.
    state.selectedPermissions.clear();
}

}  // namespace PermissionPage

// ==== Privacy hub ====

namespace PrivacyHub {

const BrowserPrivacySource* sourceFor(const ProtectionPrivacyReport* privacy, BrowserPrivacyBrowser browser) {
    if (privacy == nullptr) return nullptr;
    // Returns the first source of that browser in report order, or null when the browser was not
    // read.
    for (const auto& source : privacy->browsers) {
        if (source.browser == browser) return &source;
    }
    return nullptr;
}

PrivacyHubSource currentSource(const ProtectionPrivacyReport* privacy, const ProtectionScreenState& state) {
    // An explicit choice wins. Otherwise the first browser source, then the firefox slot when the
    // browser reading failed as a whole, then recent items, and finally Wi-Fi.
    if (state.selectedPrivacySource) return *state.selectedPrivacySource;
    if (privacy != nullptr && !privacy->browsers.empty()) return PrivacyHubSource::ofBrowser(privacy->browsers.front().browser);
    if (privacy != nullptr && privacy->browsersUnread) return PrivacyHubSource::ofBrowser(BrowserPrivacyBrowser::firefox);
    if (privacy != nullptr && !privacy->recentItems.empty()) return PrivacyHubSource::recents();
    return PrivacyHubSource::wifi();
}

std::int64_t sourceTotal(const BrowserPrivacySource& source) { return source.readItemCount(); }

QString stateWord(const BrowserPrivacySource& source, bool running) {
    // A running browser is called open whatever its scan state.
    if (running) return tr("aperto");
    switch (source.state) {
        case BrowserPrivacyScanState::accessRequired: return tr("accesso richiesto");
        case BrowserPrivacyScanState::profileMissing: return tr("nessun profilo");
        case BrowserPrivacyScanState::partlyRead: return tr("letto in parte");
        case BrowserPrivacyScanState::notRead: return tr("non letto");
        case BrowserPrivacyScanState::ready: break;
    }
    // "pronto" only for what was read: a category Corvane does not read keeps it partial.
    if (source.hasCategoriesNotRead()) return tr("letto in parte");
    // A ready source with nothing read says there is no trace; "pronto" requires at least one item
    // read.
    return sourceTotal(source) == 0 ? tr("nessuna traccia") : tr("pronto");
}

QString statusLine(const BrowserPrivacySource& source) {
    // The profile wording replaces the source's own status only when the source was partly read,
    // or was not read and lists no unread file.
    const bool profilesTold = source.state == BrowserPrivacyScanState::partlyRead ||
                              (source.state == BrowserPrivacyScanState::notRead && source.unread.empty());
    if (source.hasProfilesNotRead() && profilesTold) {
        return q(BrowserPrivacySources::profilesNotReadStatus(source.profilesRead, source.profilesNotRead,
                                                              static_cast<int>(source.unread.size()))
                     .render());
    }
    return tr(source.statusDetail);
}

QString gapReason(const PrivacyReadGap& gap) {
    switch (gap.problem) {
        case PrivacyReadProblem::notKept: return tr("questo sistema non tiene una lista di questo tipo");
        case PrivacyReadProblem::noDevice: return tr("questo computer non ha un’interfaccia Wi-Fi");
        case PrivacyReadProblem::denied: return tr("il sistema non ne consente la lettura");
        case PrivacyReadProblem::refused: return tr("non è un file ordinario della misura di una lista, o è cambiato mentre veniva letto");
        case PrivacyReadProblem::malformed: return tr("non è una lista nel formato atteso");
        case PrivacyReadProblem::failed: return tr("la lettura non è riuscita");
        case PrivacyReadProblem::stopped: return tr("la lettura è stata interrotta");
    }
    // Reached only for a problem outside the enumeration.
    return tr("la lettura non è riuscita");
}

QString gapText(const PrivacyReadGap& gap) {
    const std::string reason = gapReason(gap).toStdString();
    // The name is the text after the last '/'. With no slash, npos + 1 wraps to 0 and the whole
    // string is used; for an empty `what`, or one ending in '/', the name is empty and the
    // sentence without a name is used.
    const std::string name = gap.what.substr(gap.what.find_last_of('/') + 1);
    std::string text = name.empty() ? L10n::format("Non letto, perché {0}.", reason)
                                    : L10n::format("{0}: non letto, perché {1}.", name, reason);
    // The gap's own detail is appended unchanged after the reason.
    if (!gap.detail.empty()) text += " " + gap.detail;  // the error's own words, already in the language
    return q(text);
}

BrowserUnavailable browserUnavailable(const ProtectionModelView& view) {
    // Three cases in order: no privacy report yet, the browser reading failed as a whole, or this
    // browser is simply absent from the reading.
    if (view.privacy == nullptr) return {tr("Browser non ancora letti"), tr("Avvia il controllo per leggere i dati dei browser.")};
    if (view.privacy->browsersUnread) return {tr("Browser non letti"), gapText(*view.privacy->browsersUnread)};
    return {tr("Browser non disponibile"), tr("Questo browser non è stato trovato in questa lettura.")};
}

QString browserName(BrowserPrivacyBrowser browser) { return q(std::string(RunningBrowsers::displayName(browser))); }

QString fallbackSymbol(BrowserPrivacyBrowser browser) {
    switch (browser) {
        case BrowserPrivacyBrowser::safari: return QStringLiteral("safari");
        case BrowserPrivacyBrowser::chrome: return QStringLiteral("circle.hexagongrid.fill");
        case BrowserPrivacyBrowser::firefox: return QStringLiteral("flame.fill");
        // Gives the fallback symbol name for each browser; a value outside the enumeration gets an
        // empty name.
        case BrowserPrivacyBrowser::zen: return QStringLiteral("circle.dotted");
    }
    return {};
}

// The fallback symbol is 48% of the icon size and the corner radius 25%; for a 40-point icon these
// are 19.2 and 10.
double fallbackSymbolSize(double size) { return size * 0.48; }
double fallbackCornerRadius(double size) { return size * 0.25; }

// Row order: the whole-browsers-unread row when there is no browser source, then firefox, chrome,
// recent items, Wi-Fi, safari and zen. Browsers without a source get no row, while recent items
// and Wi-Fi always have one.
std::vector<RailRow> rail(const ProtectionModelView& view, const ProtectionScreenState& state) {
    const PrivacyHubSource current = currentSource(view.privacy, state);
    std::vector<RailRow> rows;
    const auto browserRow = [&](BrowserPrivacyBrowser browser) {
        const BrowserPrivacySource* source = sourceFor(view.privacy, browser);
        if (source == nullptr) return;
        RailRow row;
        row.source = PrivacyHubSource::ofBrowser(browser);
        row.browserSource = source;
        row.title = browserName(browser);
        row.detail = stateWord(*source, view.runningBrowsers.contains(browser));
        row.accent = ProtectionTint::violet;
        // A count only for what was read.
        if (source->state == BrowserPrivacyScanState::ready || source->state == BrowserPrivacyScanState::partlyRead) {
            row.count = tr(ProtectionSummary::compactCount(sourceTotal(*source)).toStdString());
        }
        // A source that needs access is drawn as locked.
        row.locked = source->state == BrowserPrivacyScanState::accessRequired;
        row.selected = current == row.source;
        rows.push_back(std::move(row));
    };
    // `count` only for what was read; the detail says when it was not, or only in part.
    const auto systemRow = [&](PrivacyHubSource source, const char* title, const QString& detail, const char* symbol,
                               std::optional<std::int64_t> count, ProtectionTint accent) {
        RailRow row;
        row.source = source;
        row.title = tr(title);
        row.detail = detail;
        row.symbol = QString::fromLatin1(symbol);
        row.accent = accent;
        if (count) row.count = tr(ProtectionSummary::compactCount(*count).toStdString());
        row.selected = current == source;
        rows.push_back(std::move(row));
    };
    const ProtectionPrivacyReport* privacy = view.privacy;
    if (privacy != nullptr && privacy->browsersUnread && privacy->browsers.empty()) {
        // The browser reading failed as a whole: one row that leads to why.
        RailRow row;
        // The row uses the firefox source slot, the same slot that currentSource and
        // openPrivacyHub fall back to, so it is the selected row when the browser reading failed.
        row.source = PrivacyHubSource::ofBrowser(BrowserPrivacyBrowser::firefox);
        row.title = tr("Browser");
        row.detail = tr("non letti");
        row.symbol = QStringLiteral("globe");
        row.accent = ProtectionTint::violet;
        row.selected = current == row.source;
        rows.push_back(std::move(row));
    }
    browserRow(BrowserPrivacyBrowser::firefox);
    browserRow(BrowserPrivacyBrowser::chrome);
    {
        QString detail = tr("Menu Apple");
        std::optional<std::int64_t> count;
        // The detail takes the first case that applies: a Linux host, no report yet, lists not
        // read, and otherwise the count, with "letto in parte" when some list was left out.
        if (view.onLinuxHost) {
            // The Apple menu's list is a Mac's: said up front, not left to a reading that fails.
            detail = tr("non fa parte di questo sistema");
        } else if (privacy == nullptr) {
            detail = tr("non ancora letto");
        } else if (privacy->recentItemsNotRead()) {
            detail = tr("non letto");
        } else {
            count = privacy->recentItemCount();
            if (privacy->recentItemsLeftOut()) detail = tr("letto in parte");
        }
        systemRow(PrivacyHubSource::recents(), "Elementi recenti", detail, "list.bullet.rectangle", count, ProtectionTint::coral);
    }
    {
        QString detail = tr("Reti ricordate");
        std::optional<std::int64_t> count;
        if (privacy == nullptr) {
            detail = tr("non ancora letto");
        } else if (privacy->wifiUnread) {
            // A Wi-Fi reading that found no interface says so; every other gap is "non letto", and
            // neither shows a count.
            detail = privacy->wifiUnread->problem == PrivacyReadProblem::noDevice ? tr("nessuna interfaccia")
                                                                                : tr("non letto");
        } else {
            count = static_cast<std::int64_t>(privacy->wifiNetworks.size());
        }
        systemRow(PrivacyHubSource::wifi(), "Network Wi-Fi", detail, "wifi", count, ProtectionTint::ice);
    }
    browserRow(BrowserPrivacyBrowser::safari);
    browserRow(BrowserPrivacyBrowser::zen);
    return rows;
}

QString sortLabel(PrivacySort sort) {
    // The sort word is looked up on its own and then placed into the "Ordina" label.
    return q(L10n::format("Ordina: {0}", L10n::tr(sort == PrivacySort::name ? "Nome" : "Quantità")));
}

}  // namespace PrivacyHub

// ==== Browser data ====

namespace BrowserPage {

Detail detail(const ProtectionModelView& view, const ProtectionScreenState& state, const BrowserPrivacySource& source) {
    Detail detail;
    detail.running = view.runningBrowsers.contains(source.browser);
    // Quick selections are offered only for sources that were at least partly read.
    detail.showsQuickSelections =
        source.state == BrowserPrivacyScanState::ready || source.state == BrowserPrivacyScanState::partlyRead;
    // Unread profiles are listed first, then unread files.
    for (const auto& profile : source.profilesNotRead) detail.unreadLines.push_back(q(BrowserUnreadText::text(profile).render()));
    for (const auto& file : source.unread) detail.unreadLines.push_back(unreadText(file));
    std::int64_t selected = 0;
    for (const auto& item : source.items) {
        for (const auto& record : item.records) {
            // The footer count sums the item counts of the selected records of this source only,
            // with saturation, and is then clamped to the int range.
            if (state.selectedBrowserRecords.contains(keyOf(record))) selected = saturatingAdd(selected, static_cast<std::int64_t>(record.itemCount));
        }
    }
    detail.selectedItemCount = static_cast<int>(std::min<std::int64_t>(selected, std::numeric_limits<int>::max()));
    // A selection counts only where it names records of the report (of any browser).
    const bool anySelected = countSelected(allBrowserRecords(view.privacy), state.selectedBrowserRecords) > 0;
    detail.anySelected = anySelected;
    detail.footerTitle = anySelected ? tr(ProtectionSummary::compactCount(selected).toStdString() + " elementi selezionati")
                                     : tr("Nessun elemento selezionato");
    detail.footerDetail = detail.running ? tr("Chiudi il browser per rendere disponibile la rimozione.")
                                         : tr("Le categorie sensibili richiedono una selezione esplicita.");
    // Removal also needs an idle model and the browser closed.
    detail.removeEnabled = anySelected && !view.isWorking && !detail.running;
    detail.profileMissingDetail = q(L10n::format("Apri {0} almeno una volta, poi ripeti il controllo.",
                                                 std::string(RunningBrowsers::displayName(source.browser))));
    return detail;
}

// Replaces the whole selection, other browsers' records included. `none` clears it, `recommended`
// takes every record outside sensitive categories, and any other selection takes every record of
// the source.
void quickSelect(ProtectionScreenState& state, const BrowserPrivacySource& source, QuickSelection selection) {
    std::set<BrowserRecordKey> keys;
    if (selection != QuickSelection::none) {
        for (const auto& item : source.items) {
            if (selection == QuickSelection::recommended && item.isSensitive) continue;
            for (const auto& record : item.records) keys.insert(keyOf(record));
        }
    }
    state.selectedBrowserRecords = std::move(keys);
}

std::vector<const BrowserPrivacyRecord*> visibleRecords(const BrowserPrivacyItem& item, const ProtectionScreenState& state) {
    const PrivacyRules::Matcher matcher(PrivacyRules::query(state.privacySearch));
    std::vector<const BrowserPrivacyRecord*> visible;
    std::vector<std::string_view> titles;
    std::vector<long long> counts;
    visible.reserve(item.records.size());
    titles.reserve(item.records.size());
    counts.reserve(item.records.size());
    const bool byQuantity = state.privacySort == PrivacySort::quantity;
    for (const auto& record : item.records) {
        // A record is kept when the search is empty or matches its title or subtitle.
        if (!matcher.isEmpty() && !matcher.matches(std::string_view(record.title)) &&
            !matcher.matches(std::string_view(record.subtitle))) {
            continue;
        }
        visible.push_back(&record);
        titles.emplace_back(record.title);
        // Under quantity sort the counts are negated, and under name sort they are all 0, so there
        // they tie and only the titles order the records. The string_views point into the records
        // and are used only inside this call.
        counts.push_back(byQuantity ? -static_cast<long long>(record.itemCount) : 0);
    }
    const auto order = PrivacyRules::Collation().stableOrder(titles, counts);
    std::vector<const BrowserPrivacyRecord*> sorted;
    sorted.reserve(visible.size());
    for (const std::size_t index : order) sorted.push_back(visible[index]);
    return sorted;
}

// Example: 5 visible records with 5 selected gives the all check; 2 selected gives partial; with
// no visible record the check is an empty circle and disabled.
CategoryRow categoryRow(const BrowserPrivacyItem& item, const ProtectionScreenState& state) {
    CategoryRow row;
    row.visible = visibleRecords(item, state);
    row.selectedVisible = countSelected(row.visible, state.selectedBrowserRecords);
    const int visible = static_cast<int>(row.visible.size());
    if (visible > 0 && row.selectedVisible == visible) {
        row.check = CheckState::all;
        row.checkSymbol = QStringLiteral("checkmark.circle.fill");
    } else if (visible > 0 && row.selectedVisible > 0) {
        row.check = CheckState::partial;
        row.checkSymbol = QStringLiteral("minus.circle.fill");
    } else {
        row.checkSymbol = QStringLiteral("circle");
    }
    row.checkEnabled = visible > 0;
    row.expanded = state.expandedBrowserCategories.contains(keyOf(item));
    row.symbol = categorySymbol(item.category);
    row.description = tr(categoryDescription(item.category).toStdString());
    row.count = tr(ProtectionSummary::compactCount(item.itemCount).toStdString());
    // The empty text depends on whether a search is active.
    row.emptyText = PrivacyRules::query(state.privacySearch).empty() ? tr("Nessun elemento registrato in questa categoria.")
                                                                          : tr("Nessun risultato in questa categoria.");
    // A category no reader fills shows a dash instead of a count. Its tooltip and empty text give
    // the reason, and it cannot be checked; the early return skips the unread-file handling.
    if (!item.isRead()) {
        // No reader of Corvane fills it: not a count of 0, and nothing to select.
        row.count = QStringLiteral("—");
        row.description = tr("non letti da Corvane");
        row.toolTip = item.notReadReason ? tr(BrowserUnreadText::notReadKey(*item.notReadReason)) : row.description;
        row.emptyText = row.toolTip;
        row.checkEnabled = false;
        return row;
    }
    // A file that was left out and is not marked withoutLog counts as missing as a whole.
    const bool wholeLeftOut = std::any_of(item.unread.begin(), item.unread.end(),
                                          [](const BrowserUnreadFile& file) { return !file.withoutLog; });
    if (!item.unread.empty()) {
        // What was left out is said where its rows would be: never "nothing recorded".
        QStringList lines;
        for (const auto& file : item.unread) lines.push_back(unreadText(file));
        row.description = lines.join(QLatin1Char(' '));
        // The unread lines replace the empty text only when no record is visible and no search is
        // active, so a search without results still says so.
        if (row.visible.empty() && PrivacyRules::query(state.privacySearch).empty()) row.emptyText = row.description;
        // The count becomes a dash only when a whole file was left out and nothing was counted;
        // otherwise the partial count stays.
        if (wholeLeftOut && item.itemCount == 0) row.count = QStringLiteral("—");
    }
    return row;
}

QString unreadReason(const BrowserUnreadFile& file) { return q(BrowserUnreadText::reason(file).render()); }

QString unreadText(const BrowserUnreadFile& file) { return q(BrowserUnreadText::text(file).render()); }

void toggleCategory(ProtectionScreenState& state, const BrowserPrivacyItem& item) {
    // Only the records that pass the current search are toggled; hidden records keep their
    // selection.
    const auto visible = visibleRecords(item, state);
    const bool all = !visible.empty() && countSelected(visible, state.selectedBrowserRecords) == static_cast<int>(visible.size());
    for (const BrowserPrivacyRecord* record : visible) {
        if (all) {
            state.selectedBrowserRecords.erase(keyOf(*record));
        } else {
            state.selectedBrowserRecords.insert(keyOf(*record));
        }
    }
}

void toggleExpanded(ProtectionScreenState& state, const BrowserPrivacyItem& item) {
    // erase returns the number removed, so a key that was absent is inserted instead: a toggle in
    // one lookup.
    if (!state.expandedBrowserCategories.erase(keyOf(item))) state.expandedBrowserCategories.insert(keyOf(item));
}

void toggleRecord(ProtectionScreenState& state, const BrowserPrivacyRecord& record) {
    if (!state.selectedBrowserRecords.erase(keyOf(record))) state.selectedBrowserRecords.insert(keyOf(record));
}

QString recordCount(const BrowserPrivacyRecord& record) { return recordCount(record, L10n::language()); }

// The pattern and words are cached per thread and reloaded only when the language changes. For
// example, 1 gives "1 elemento" and 2 500 gives the grouped count followed by "elementi".
QString recordCount(const BrowserPrivacyRecord& record, const std::string& currentLanguage) {
    // The pattern and the words looked up once per language (lists show thousands of rows).
    static thread_local std::string language;
    static thread_local std::string pattern, one, other;
    if (language != currentLanguage) {
        language = currentLanguage;
        pattern = L10n::tr("{0} {1}", language);
        one = L10n::tr("elemento", language);
        other = L10n::tr("elementi", language);
    }
    return q(L10n::interpolate(pattern, {ProtectionSummary::compactCount(record.itemCount, language).toStdString(),
                                         record.itemCount == 1 ? one : other}));
}

QString categorySymbol(const std::string& category) {
    const QString lower = q(category).toLower();
    static const std::array<std::pair<const char*, const char*>, 8> table{{
        {"html5", "externaldrive.fill"},
        {"archivio locale", "externaldrive.fill"},
        {"cookie", "birthday.cake"},
        {"download", "arrow.down.circle"},
        {"query", "magnifyingglass"},
        {"password", "key.fill"},
        {"sessione", "rectangle.stack"},
        {"riempimento", "text.cursor"},
    }};
    // The match is a lowercase substring and the first entry in table order wins. "Cronologia
    // download" matches "download", while "Cronologia browser" matches nothing and gets the
    // fallback clock symbol.
    for (const auto& [needle, symbol] : table) {
        if (lower.contains(QString::fromUtf8(needle))) return QString::fromLatin1(symbol);
    }
    return QStringLiteral("clock.arrow.circlepath");
}

QString categoryDescription(const std::string& category) {
    static const std::array<std::pair<const char*, const char*>, 8> table{{
        {"Archivio locale HTML5", "Dati dei siti conservati nello spazio locale di Safari"},
        {"Cookie", "Siti che mantengono accessi e preferenze locali"},
        {"Cronologia browser", "Domini visitati e aperture registrate dal browser"},
        {"Cronologia download", "Origini dei file scaricati"},
        {"Query di ricerca", "Termini cercati dalla barra degli indirizzi"},
        {"Pannelli dell’ultima sessione", "Schede conservate per il ripristino"},
        {"Password salvate", "Credenziali cifrate memorizzate nel profilo"},
        {"Riempimento automatico", "Valori ricordati nei moduli"},
    }};
    for (const auto& [name, description] : table) {
        // The match must be exact; the Italian text returned here is looked up later by
        // categoryRow.
        if (category == name) return QString::fromUtf8(description);
    }
    return QStringLiteral("Dati locali registrati dal browser");
}

}  // namespace BrowserPage

// ==== Recent items ====

namespace RecentPage {

// Three static descriptions; a value outside the enumeration gets the applications description.
const CategoryFacts& facts(RecentItemCategory category) {
    static const CategoryFacts applications{"Applicazioni", "app.badge.clock", "app.badge.clock",
                                            "Applicazioni avviate di recente", "Le app mostrate nel menu Elementi recenti."};
    static const CategoryFacts documents{"Documenti", "doc.badge.clock", "doc.badge.clock", "Documenti aperti di recente",
                                         "I documenti mostrati nel menu Elementi recenti."};
    static const CategoryFacts servers{"Server", "network.badge.shield.half.filled", "server.rack", "Server usati di recente",
                                       "Le connessioni di rete mostrate nel menu Elementi recenti."};
    switch (category) {
        case RecentItemCategory::applications: return applications;
        case RecentItemCategory::documents: return documents;
        case RecentItemCategory::servers: return servers;
    }
    return applications;
}

namespace {

// Null when there are no groups. When the chosen category has no group, the first group is used.
const RecentItemGroup* currentGroup(const ProtectionModelView& view, const ProtectionScreenState& state) {
    if (view.privacy == nullptr || view.privacy->recentItems.empty()) return nullptr;
    for (const auto& group : view.privacy->recentItems) {
        if (group.category == state.selectedRecentCategory) return &group;
    }
    return &view.privacy->recentItems.front();
}

std::vector<const RecentItemEntry*> visibleEntries(const RecentItemGroup* group, const ProtectionScreenState& state) {
    std::vector<const RecentItemEntry*> visible;
    if (group == nullptr) return visible;
    const PrivacyRules::Matcher matcher(PrivacyRules::query(state.privacySearch));
    std::vector<std::string_view> names;
    for (const auto& entry : group->items) {
        // The location as written (untranslated), so "alias" finds unresolved ones in any language.
        if (!matcher.isEmpty() && !matcher.matches(std::string_view(entry.name)) && !matcher.matches(entry.locationText())) {
            continue;
        }
        visible.push_back(&entry);
        names.emplace_back(entry.name);
    }
    std::vector<const RecentItemEntry*> sorted;
    for (const std::size_t index : PrivacyRules::Collation().stableOrder(names)) sorted.push_back(visible[index]);
    return sorted;
}

}  // namespace

Page page(const ProtectionModelView& view, const ProtectionScreenState& state) {
    Page page;
    // Every entry of every group, used for the header count, select-all and the footer.
    const auto all = allRecentEntries(view.privacy);
    page.hasGroups = view.privacy != nullptr && !view.privacy->recentItems.empty();
    // Groups come with every reading: none means the lists were not read yet.
    page.noGroupsText = tr("Elementi recenti non ancora letti: avvia il controllo per leggerli.");
    page.subtitle = tr("Letti direttamente dalle liste condivise di macOS");
    if (page.hasGroups) {
        QStringList unread;
        for (const auto& group : view.privacy->recentItems) {
            // Only lists whose gap counts as left out are named in the warning subtitle.
            if (!group.unread || !group.unread->isLeftOut()) continue;
            unread.push_back(q(L10n::format("{0}: {1}", L10n::tr(facts(group.category).title), PrivacyHub::gapReason(*group.unread).toStdString())));
        }
        if (!unread.isEmpty()) {
            page.subtitle = q(L10n::format("Liste non lette: {0}.", unread.join(QStringLiteral("; ")).toStdString()));
            page.subtitleWarns = true;
        }
    }
    page.selectedTotal = countSelected(all, state.selectedRecentItems);
    page.header = q(L10n::format("{0} collegamenti recenti", L10n::groupedInteger(static_cast<std::int64_t>(all.size()))));
    // "Deseleziona" only when every entry of every group is selected and there is at least one
    // entry.
    page.selectAll = page.selectedTotal == static_cast<int>(all.size()) && !all.empty() ? tr("Deseleziona") : tr("Seleziona tutti");
    page.selectAllEnabled = !all.empty();
    const RecentItemGroup* current = currentGroup(view, state);
    if (view.privacy != nullptr) {
        for (const auto& group : view.privacy->recentItems) {
            CategoryButton button;
            button.category = group.category;
            button.title = tr(facts(group.category).title);
            const auto count = static_cast<std::int64_t>(group.items.size());
            // A list not read has no count: it says so instead of "0 elementi".
            if (group.unread) {
                // A group with a gap shows why instead of a count: "non letto" when it was left
                // out, "non disponibile" otherwise.
                button.count = group.unread->isLeftOut() ? tr("non letto") : tr("non disponibile");
            } else {
                button.count = q(L10n::interpolate(L10n::tr("{0} {1}"), {digits(count), L10n::tr(count == 1 ? "elemento" : "elementi")}));
            }
            // Each category button counts its own selected entries, which may include entries
            // hidden by the search.
            for (const auto& entry : group.items) button.selected += state.selectedRecentItems.contains(keyOf(entry)) ? 1 : 0;
            // Compared by address, so this is the group that currentGroup picked, including its
            // fallback to the first group.
            button.current = &group == current;
            page.categories.push_back(std::move(button));
        }
    }
    if (current != nullptr) page.current = current->category;
    page.visible = visibleEntries(current, state);
    const int visibleSelected = countSelected(page.visible, state.selectedRecentItems);
    // The category button acts on the visible entries of the current group only.
    page.categoryButton = !page.visible.empty() && visibleSelected == static_cast<int>(page.visible.size())
                              ? tr("Deseleziona categoria")
                              : tr("Seleziona categoria");
    page.categoryButtonEnabled = !page.visible.empty();
    // A list with a gap explains itself before the search and empty cases are considered.
    if (current != nullptr && current->unread) {
        page.emptyTitle = current->unread->isLeftOut() ? tr("Lista non letta") : tr("Lista non disponibile qui");
        page.emptyDetail = PrivacyHub::gapText(*current->unread);
    } else if (!PrivacyRules::query(state.privacySearch).empty()) {
        page.emptyTitle = tr("Nessun risultato in questa lista");
        page.emptyDetail = tr("Nessun collegamento di questa lista corrisponde alla ricerca.");
    } else {
        page.emptyTitle = tr("Nessun elemento in questa lista");
        page.emptyDetail = tr("macOS non registra al momento collegamenti recenti di questo tipo.");
    }
    // The footer is singular only for exactly 1; 0 gives "0 collegamenti selezionati".
    page.footerTitle = page.selectedTotal == 1 ? tr("1 collegamento selezionato")
                                               : tr(digits(page.selectedTotal) + " collegamenti selezionati");
    page.removeEnabled = page.selectedTotal > 0 && !view.isWorking;
    return page;
}

void toggleSelectAll(const ProtectionModelView& view, ProtectionScreenState& state) {
    const auto all = allRecentEntries(view.privacy);
    // When everything is selected the whole set is cleared; otherwise every entry is added and
    // keys already in the set stay.
    if (!all.empty() && countSelected(all, state.selectedRecentItems) == static_cast<int>(all.size())) {
        state.selectedRecentItems.clear();  // stale keys too
        return;
    }
    for (const RecentItemEntry* entry : all) state.selectedRecentItems.insert(keyOf(*entry));
}

void toggleCategory(const ProtectionModelView& view, ProtectionScreenState& state) {
    const auto visible = visibleEntries(currentGroup(view, state), state);
    // Only entries that pass the search are toggled, all on or all off together.
    const bool all = !visible.empty() && countSelected(visible, state.selectedRecentItems) == static_cast<int>(visible.size());
    for (const RecentItemEntry* entry : visible) {
        if (all) {
            state.selectedRecentItems.erase(keyOf(*entry));
        } else {
            state.selectedRecentItems.insert(keyOf(*entry));
        }
    }
}

void toggleEntry(ProtectionScreenState& state, const RecentItemEntry& entry) {
    // Toggles the entry's key: it is removed if present, otherwise inserted.
    if (!state.selectedRecentItems.erase(keyOf(entry))) state.selectedRecentItems.insert(keyOf(entry));
}

bool hasValidURL(const RecentItemEntry& entry) {
    // True only when a URL string is present and parses.
    return entry.urlString && ParsedURL::parse(*entry.urlString).has_value();
}

std::optional<std::string> filePath(const RecentItemEntry& entry) {
    if (!entry.urlString) return std::nullopt;
    const auto url = ParsedURL::parse(*entry.urlString);
    // Only a parsed file URL gives a path, decoded from its URL form.
    if (!url || !url->isFileURL()) return std::nullopt;
    return url->decodedPath();
}

}  // namespace RecentPage

// ==== Wi-Fi ====

namespace WiFiPage {

Page page(const ProtectionModelView& view, const ProtectionScreenState& state) {
    Page page;
    const auto& networks = wifiNetworksOf(view.privacy);
    const PrivacyRules::Matcher matcher(PrivacyRules::query(state.privacySearch));
    std::vector<std::string_view> names;
    std::vector<const WiFiPrivacyEntry*> passing;
    for (const auto& network : networks) {
        // Every network is tested against the matcher; the ones that pass are then ordered by name
        // collation.
        if (!matcher.matches(std::string_view(network.name))) continue;
        passing.push_back(&network);
        names.emplace_back(network.name);
    }
    for (const std::size_t index : PrivacyRules::Collation().stableOrder(names)) page.shown.push_back(passing[index]);
    // No networks at all gives noNetworks, networks that all fail the search give noMatch, and
    // otherwise the list. A missing report or a Wi-Fi gap then overrides this with notRead.
    page.content = networks.empty() ? Content::noNetworks : page.shown.empty() ? Content::noMatch : Content::list;
    // An empty list is "nothing remembered" only when it was read.
    if (view.privacy == nullptr) {
        page.content = Content::notRead;
        page.notReadTitle = tr("Reti non ancora lette");
        page.notReadDetail = tr("Avvia il controllo per leggere le reti Wi-Fi ricordate.");
    } else if (view.privacy->wifiUnread) {
        page.content = Content::notRead;
        page.notReadTitle = view.privacy->wifiUnread->problem == PrivacyReadProblem::noDevice ? tr("Nessuna interfaccia Wi-Fi")
                                                                                             : tr("Reti non lette");
        page.notReadDetail = PrivacyHub::gapText(*view.privacy->wifiUnread);
    }
    // The count covers every network, including those hidden by the search, matching what the
    // confirmation will forget.
    for (const auto& network : networks) page.selectedCount += state.selectedWiFiNetworks.contains(keyOf(network)) ? 1 : 0;
    page.selectAll = !networks.empty() && page.selectedCount == static_cast<int>(networks.size()) ? tr("Deseleziona")
                                                                                                   : tr("Seleziona tutte");
    page.selectAllEnabled = !networks.empty();
    page.footerTitle = page.selectedCount == 1 ? tr("1 rete selezionata") : tr(digits(page.selectedCount) + " reti selezionate");
    page.forgetEnabled = page.selectedCount > 0 && !view.isWorking;
    return page;
}

// Deselects all when every network is selected; otherwise it clears the set first and selects
// every network, so stale keys are dropped in both cases.
void toggleSelectAll(const ProtectionModelView& view, ProtectionScreenState& state) {
    const auto& networks = wifiNetworksOf(view.privacy);
    int selected = 0;
    for (const auto& network : networks) selected += state.selectedWiFiNetworks.contains(keyOf(network)) ? 1 : 0;
    if (!networks.empty() && selected == static_cast<int>(networks.size())) {
        state.selectedWiFiNetworks.clear();
        return;
    }
    state.selectedWiFiNetworks.clear();
    for (const auto& network : networks) state.selectedWiFiNetworks.insert(keyOf(network));
}

void toggleNetwork(ProtectionScreenState& state, const WiFiPrivacyEntry& entry) {
    // Toggles the network's key: it is removed if present, otherwise inserted.
    if (!state.selectedWiFiNetworks.erase(keyOf(entry))) state.selectedWiFiNetworks.insert(keyOf(entry));
}

}  // namespace WiFiPage

}  // namespace corvane::ui
