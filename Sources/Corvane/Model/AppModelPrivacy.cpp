// The privacy actions: revoking camera and microphone grants, removing browser data, removing
// aliases from the recent-items lists and forgetting remembered Wi-Fi networks.
//
// Data flow: each action checks its entry (nothing to do, another operation running, for the
// browser data a browser still open), takes the busy flag, shows its start text and starts a
// plain task: the engine on the scanner, then the four readings of the privacy report, which
// replaces the published one whether the engine succeeded or not (what it changed before a
// failure is visible at once); then the outcome in the status message and, on success, an
// activity. Counts in the texts are the engine's; work done before a failure is not counted.
// A reading that fails is published as not read with why (never as an empty list), and an
// engine whose lists cannot be read again throws: a count of 0 is what the engine found.
#include <algorithm>
#include <iterator>
#include <set>
#include <memory>
#include <utility>

#include "Corvane/Applications/RunningBrowsers.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/BrowserUnreadText.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

std::string lastPathComponentWithoutExtension(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::set<BrowserPrivacyBrowser> browsersOf(const std::vector<BrowserPrivacyRecord>& records) {
    std::set<BrowserPrivacyBrowser> browsers;
    for (const auto& record : records) browsers.insert(record.browser);
    return browsers;
}

// Why a reading that threw read nothing (inside its catch block): stopped, or failed with the
// error's own words.
PrivacyReadGap readingGap(const std::stop_token& stop) {
    const std::shared_ptr<const Error> error = Error::captureCurrent();
    if (stop.stop_requested() || isCancellation(*error)) return {PrivacyReadProblem::stopped, {}, {}};
    return {PrivacyReadProblem::failed, {}, AppErrorText::message(*error, L10n::language())};
}

// The browser removal on the scanner, keeping what its databases were left holding in `outcome`
// for the texts; answers the items removed.
QCoro::Task<int> removeBrowserRecordsKeepingOutcome(std::shared_ptr<AppModelScanner> calls,
                                                    std::vector<BrowserPrivacyRecord> records,
                                                    std::shared_ptr<BrowserPrivacyRemovalOutcome> outcome) {
    *outcome = co_await calls->removeBrowserPrivacyRecords(std::move(records));
    co_return outcome->removed;
}

// A database as the texts name it: its file and the folder of its profile ("Default/History").
std::string databaseLabel(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return path;
    const std::size_t before = path.find_last_of('/', slash - 1);
    return path.substr(before == std::string::npos ? 0 : before + 1);
}

// The databases a removal left holding a removed text, in the order it changed them: those so
// left (or all that hold one, with none).
std::vector<std::string> databasesHoldingTraces(const BrowserPrivacyRemovalOutcome& outcome,
                                                std::optional<BrowserDatabaseScrub> left = std::nullopt) {
    std::vector<std::string> labels;
    for (const auto& database : outcome.databases) {
        if (left ? database.scrub == *left : holdsRemovedText(database.scrub)) {
            labels.push_back(databaseLabel(database.path));
        }
    }
    return labels;
}

std::string joinedLabels(const std::vector<std::string>& labels) {
    std::string joined;
    for (const auto& label : labels) joined += (joined.empty() ? "" : ", ") + label;
    return joined;
}

}  // namespace

std::string AppModel::browserNames(const std::set<BrowserPrivacyBrowser>& browsers) {
    std::vector<std::string> names;
    for (const auto browser : browsers) names.emplace_back(RunningBrowsers::displayName(browser));
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

std::set<BrowserPrivacyBrowser> AppModel::runningBrowsers() const { return scannerCalls_->runningBrowsers(); }

bool AppModel::forgettingWiFiNetworksDeletesPasswords() const {
    return scannerCalls_->forgettingWiFiNetworksDeletesPasswords();
}

std::string AppModel::displayName(const AppPermissionItem& item) const {
    for (const auto& application : applications_.applications) {
        if (application.bundleIdentifier && *application.bundleIdentifier == item.client) return application.name;
    }
    if (item.client.starts_with('/')) return lastPathComponentWithoutExtension(item.client);
    std::string last;
    std::size_t start = 0;
    while (start <= item.client.size()) {
        const std::size_t end = std::min(item.client.find('.', start), item.client.size());
        if (end > start) last = item.client.substr(start, end - start);
        start = end + 1;
    }
    return last.empty() ? item.client : last;
}

// ---- The privacy report ----

QCoro::Task<ProtectionPrivacyReport> AppModel::readPrivacyReport(std::stop_token stop) {
    // Only the engines are used once it has started: the model may go while it reads.
    const std::shared_ptr<AppModelScanner> calls = scannerCalls_;
    ProtectionPrivacyReport report;
    // A reading that throws read nothing: the report says so and why, never an empty list.
    try {
        const AppPermissionScanResult permissions = co_await calls->appPermissionScan(stop);
        report.permissions = permissions.items;
        report.permissionDatabaseReadable = permissions.readable;
        report.permissionDatabaseUnread = permissions.unread;
        report.permissionDatabaseAbsent = permissions.absent;
    } catch (...) {
        report.permissionsUnread = readingGap(stop);
    }
    try {
        report.browsers = co_await calls->browserPrivacySources(stop);
    } catch (...) {
        report.browsersUnread = readingGap(stop);
    }
    try {
        report.recentItems = co_await calls->recentItemGroups(stop);
    } catch (...) {
        const PrivacyReadGap gap = readingGap(stop);
        report.recentItems.clear();
        for (const RecentItemCategory category : kAllRecentItemCategories) report.recentItems.push_back({category, {}, gap});
    }
    try {
        WiFiNetworksReading wifi = co_await calls->preferredWiFiNetworks(stop);
        report.wifiNetworks = std::move(wifi.networks);
        report.wifiUnread = std::move(wifi.unread);
    } catch (...) {
        report.wifiUnread = readingGap(stop);
    }
    co_return report;
}

std::vector<AppPermissionItem> AppModel::publishPrivacyReport(ProtectionPrivacyReport report) {
    report.permissions = permissionsForInstalledApplications(report.permissions, applications_.applications);
    std::vector<AppPermissionItem> permissions = report.permissions;
    setProtectionPrivacyReport(std::move(report));
    return permissions;
}

// ---- Actions ----

void AppModel::startPrivacyAction(std::function<QCoro::Task<int>()> change, PrivacyActionTexts texts,
                                  bool setsAppPermissions) {
    privacyActionTask(std::move(change), std::move(texts), setsAppPermissions);  // not kept; clears isWorking
}

QCoro::Task<> AppModel::privacyActionTask(std::function<QCoro::Task<int>()> change, PrivacyActionTexts texts,
                                          bool setsAppPermissions) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // the action returns first, as a task started now would
    if (!life->alive) co_return;
    int count = 0;
    std::shared_ptr<const Error> failure;
    try {
        count = co_await change();
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    ProtectionPrivacyReport report = co_await readPrivacyReport(life->stop.get_token());
    if (!life->alive) co_return;
    std::vector<AppPermissionItem> permissions = publishPrivacyReport(std::move(report));
    if (setsAppPermissions) setAppPermissions(std::move(permissions));
    if (failure) {
        // The error travels as a value, so the log reads it in whatever language it is opened in.
        // The action's prefix with the error's place makes its catalogue key.
        const LocalizedValue error = AppErrorText::value(*failure);
        LocalizedText told = LocalizedText::of(texts.failurePrefix + "{0}", {error});
        StatusOutcome outcome = StatusOutcome::failed;
        // What a browser removal applied before it stopped is the engine's count, not a guess.
        if (const auto* removal = dynamic_cast<const BrowserPrivacyRemovalError*>(failure.get())) {
            told = removal->removedBefore() == 0
                       ? LocalizedText::of("Nessun elemento rimosso: {0}", {error})
                       : LocalizedText::of("Rimossi {0} elementi, poi la rimozione si è fermata: {1}",
                                           {LocalizedValue::count(removal->removedBefore()), error});
            if (removal->removedBefore() > 0) outcome = StatusOutcome::partial;
        }
        setStatusMessage(told.render(), outcome);
        recordActivity(texts.title, told, outcome, 0, 0);
    } else if (count < 1) {
        // The engine read its lists again and found none of what was chosen (a list it could not
        // read throws above): nothing changed, and the text says so.
        setStatusMessage("Nessuna modifica: gli elementi scelti non c’erano più.", StatusOutcome::notice);
    } else {
        const LocalizedText done = texts.success(count);
        const StatusOutcome outcome = texts.successOutcome ? texts.successOutcome(count) : StatusOutcome::done;
        setStatusMessage(done.render(), outcome);
        recordActivity(texts.title, done.empty() ? LocalizedText::of(texts.fallback) : done, outcome, 0, 0);
    }
    setIsWorking(false);
}

void AppModel::revokeAppPermissions(std::vector<AppPermissionItem> items) {
    std::erase_if(items, [](const AppPermissionItem& item) { return !item.isDirectlyRevocable(); });
    if (items.empty() || core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage(items.size() == 1 ? std::string("Revoco l’accesso selezionato…")
                                       : "Revoco " + L10n::groupedCount(items.size()) + " accessi selezionati…",
                     StatusOutcome::working);
    PrivacyActionTexts texts{"Permessi privacy", "Accessi revocati.", "", [](int n) {
                                 return n == 1 ? LocalizedText::of("Accesso revocato. L’app dovrà chiedere nuovamente il permesso.")
                                               : LocalizedText::of("{0} accessi revocati. Le app dovranno chiedere nuovamente il permesso.",
                                                                   {LocalizedValue::count(n)});
                             }};
    startPrivacyAction([calls = scannerCalls_, items] { return calls->revokeAppPermissions(items); }, std::move(texts),
                       true);
}

bool AppModel::removeBrowserPrivacyRecords(std::vector<BrowserPrivacyRecord> records) {
    if (records.empty() || core_.isWorking) return false;
    const std::set<BrowserPrivacyBrowser> browsers = browsersOf(records);
    std::set<BrowserPrivacyBrowser> running;
    const std::set<BrowserPrivacyBrowser> open = runningBrowsers();
    std::set_intersection(browsers.begin(), browsers.end(), open.begin(), open.end(), std::inserter(running, running.end()));
    if (!running.empty()) {
        setStatusMessage("Chiudi " + browserNames(running) + " prima di rimuovere cookie, cronologia o dati della sessione.",
                         StatusOutcome::refused);
        return false;
    }
    const std::string names = browserNames(browsers);
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage("Rimuovo gli elementi selezionati da " + names + "…", StatusOutcome::working);
    // Filled by the removal before the texts are asked for.
    const auto outcome = std::make_shared<BrowserPrivacyRemovalOutcome>();
    PrivacyActionTexts texts{"Privacy browser", "Elementi rimossi.", "Rimozione interrotta: ", [names, outcome](int n) {
                                 LocalizedText text = LocalizedText::of("Rimossi {0} elementi locali da {1}.",
                                                                        {LocalizedValue::count(n), LocalizedValue::verbatim(names)});
                                 // What the read-back found, as it placed it: rows that stay (by
                                 // table), or a file where it could not tell; the schema's own
                                 // names and chance bytes are no trace of the user's data.
                                 for (const auto& database : outcome->databases) {
                                     std::set<std::string> tables;
                                     bool unplaced = false;
                                     for (const auto& finding : database.found) {
                                         if (finding.place == BrowserTracePlace::rows) {
                                             tables.insert(finding.tables.begin(), finding.tables.end());
                                         }
                                         unplaced = unplaced || finding.place == BrowserTracePlace::unplaced ||
                                                    (finding.place == BrowserTracePlace::rows && finding.tables.empty());
                                     }
                                     const auto label = LocalizedValue::verbatim(databaseLabel(database.path));
                                     if (!tables.empty()) {
                                         text = text.then(LocalizedText::of(
                                             "Un testo rimosso resta in {0}, in dati che restano (tabelle {1}): un "
                                             "segnalibro, un sito o la pagina di una ricerca rimasti nella cronologia.",
                                             {label, LocalizedValue::verbatim(joinedLabels({tables.begin(), tables.end()}))}));
                                     }
                                     if (unplaced || (database.scrub == BrowserDatabaseScrub::rebuiltHolding &&
                                                      tables.empty())) {
                                         text = text.then(LocalizedText::of(
                                             "Un testo rimosso compare ancora nel file {0}; non si è potuto dire se in "
                                             "dati che restano.",
                                             {label}));
                                     }
                                     if (!wasReadBack(database.scrub)) {
                                         const char* why =
                                             database.gap == BrowserReadBackGap::notItsFile
                                                 ? "un file accanto al database non è il suo"
                                             : database.gap == BrowserReadBackGap::notReadBack
                                                 ? "SQLite si è fermato dopo aver salvato la modifica"
                                                 : "un file non si è potuto leggere per intero";
                                         text = text.then(LocalizedText::of(
                                             "Non verificato che {0} non conservi tracce dei dati rimossi: {1}.",
                                             {label, LocalizedValue::key(why)}));
                                     }
                                 }
                                 // A side database (icons, shortcuts) whose rows went but whose file
                                 // was not rebuilt where it needed to be.
                                 const auto unrebuilt =
                                     databasesHoldingTraces(*outcome, BrowserDatabaseScrub::notRebuiltHolding);
                                 if (!unrebuilt.empty()) {
                                     text = text.then(LocalizedText::of(
                                         "Possono restarne tracce in {0}: i dati scelti sono stati rimossi, ma il file non "
                                         "è stato ricostruito (mancava lo spazio sul disco, oppure SQLite si è fermato dopo "
                                         "aver salvato la modifica).",
                                         {LocalizedValue::verbatim(joinedLabels(unrebuilt))}));
                                 }
                                 // The profiles Corvane does not read kept all they held: named,
                                 // so a cleaned profile is not taken for a cleaned browser.
                                 for (const auto& profiles : outcome->profiles) {
                                     const LocalizedText left = BrowserUnreadText::removalText(
                                         std::string(RunningBrowsers::displayName(profiles.browser)), profiles.cleaned,
                                         profiles.left);
                                     if (!left.empty()) text = text.then(left);
                                 }
                                 return text;
                             }};
    // Done only for what was read back and found clean of the user's data: a database that
    // holds a removed text, or was not checked, makes it partial.
    texts.successOutcome = [outcome](int) {
        const bool unchecked = std::any_of(outcome->databases.begin(), outcome->databases.end(),
                                           [](const auto& database) { return !wasReadBack(database.scrub); });
        // A profile left untouched keeps its own traces of the browser: not a whole cleaning.
        const bool profilesLeft = std::any_of(outcome->profiles.begin(), outcome->profiles.end(),
                                              [](const auto& profiles) { return !profiles.left.empty(); });
        return databasesHoldingTraces(*outcome).empty() && !unchecked && !profilesLeft ? StatusOutcome::done
                                                                                        : StatusOutcome::partial;
    };
    startPrivacyAction(
        [calls = scannerCalls_, records = std::move(records), outcome] {
            return removeBrowserRecordsKeepingOutcome(calls, records, outcome);
        },
        std::move(texts), false);
    return true;
}

bool AppModel::removeRecentItems(std::vector<RecentItemEntry> entries) {
    if (entries.empty() || core_.isWorking) return false;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    // The screen's word for the entries: links ("collegamenti").
    setStatusMessage(entries.size() == 1 ? std::string("Rimuovo il collegamento selezionato dagli Elementi recenti…")
                                         : "Rimuovo " + L10n::groupedCount(entries.size()) +
                                               " collegamenti dagli Elementi recenti…",
                     StatusOutcome::working);
    PrivacyActionTexts texts{"Elementi recenti", "Collegamenti rimossi.", "Rimozione interrotta: ", [](int n) {
                                 return n == 1 ? LocalizedText::of("Collegamento rimosso dagli Elementi recenti. L’originale è "
                                                                   "rimasto al suo posto.")
                                               : LocalizedText::of("Rimossi {0} collegamenti dagli Elementi recenti. Gli "
                                                                   "originali sono rimasti al loro posto.",
                                                                   {LocalizedValue::count(n)});
                             }};
    startPrivacyAction([calls = scannerCalls_, entries = std::move(entries)] { return calls->removeRecentItems(entries); },
                       std::move(texts), false);
    return true;
}

bool AppModel::forgetWiFiNetworks(std::vector<WiFiPrivacyEntry> entries) {
    if (entries.empty() || core_.isWorking) return false;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage(entries.size() == 1 ? std::string("Dimentico la rete selezionata…")
                                         : "Dimentico " + L10n::groupedCount(entries.size()) + " reti selezionate…",
                     StatusOutcome::working);
    PrivacyActionTexts texts{"Network Wi-Fi", "Reti dimenticate.", "Operazione interrotta: ", [](int n) {
                                 return n == 1 ? LocalizedText::of("Rete rimossa dall’elenco Wi-Fi di macOS.")
                                               : LocalizedText::of("{0} reti rimosse dall’elenco Wi-Fi di macOS.",
                                                                   {LocalizedValue::count(n)});
                             }};
    startPrivacyAction([calls = scannerCalls_, entries = std::move(entries)] { return calls->forgetWiFiNetworks(entries); },
                       std::move(texts), false);
    return true;
}

}  // namespace corvane
