// What starts with the Mac: the launch agents and daemons and the login items, read and changed
// through the scanner's startup engines (AppModelScanner), and the start-up work that waits until
// the window has painted.
//
// Data flow: every change holds isWorking from its action to its end and runs in a posted task
// (it begins on a later loop turn); the login read runs under the scan runner, so it can be
// stopped. startupItems is only ever a whole scan: a change or removal reads the list again
// instead of editing it. loginItems is replaced by a successful read and shrinks by what a
// removal took. Readings of either list carry a ticket: a reading publishes only while it is the
// newest one asked for, so overlapping rescans (the background refresh is not guarded) and the
// start-up load never put an older list over a newer one.
#include <QThreadPool>

#include <algorithm>
#include <map>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/LaunchItems.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

// What happened, from the error's type: a dismissed prompt, a refused authorisation or program,
// a stop, or a failure (a time-out among them).
StatusOutcome outcomeOf(const Error& error) { return AdministratorPrompt::statusOutcome(error); }
bool isUserCancelled(const Error& error) { return outcomeOf(error) == StatusOutcome::cancelled; }

std::string joinedNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    return joined;
}

}  // namespace

void AppModel::readPrivilegedHelperStatusInBackground() {
    // Asked for before the window painted (the overview's card, as it is shown): the read that
    // beginDeferredStartupWork() starts answers it.
    if (startup_.startupWorkDeferred) return;
    // The controller outlives the read: the task holds its own reference.
    QThreadPool::globalInstance()->start([helper = privilegedHelper_] { helper->refresh(); });
}

void AppModel::beginDeferredStartupWork() {
    if (!startup_.startupWorkDeferred) return;
    startup_.startupWorkDeferred = false;
    // The readings and the helper's child process would take processor time from the first frame.
    if (std::exchange(startup_.startupLoadsOwed, false)) runStartupLoads();  // not kept, as at construction
    readPrivilegedHelperStatusInBackground();
}

void AppModel::setHasReadProtectedLoginItems(bool value) {
    publish(startup_.hasReadProtectedLoginItems, value, &AppModel::hasReadProtectedLoginItemsChanged);
}

void AppModel::publishStartupItemsReading(std::uint64_t ticket, StartupItemsReading reading) {
    if (ticket != startup_.startupReading) return;  // a later reading was asked for meanwhile
    setUnreadStartupFolders(std::move(reading.unreadFolders));
    setStartupItems(std::move(reading.items));
}

std::string AppModel::unreadPlacesList(const std::vector<UnreadStartupFolder>& places) {
    std::string named;
    for (const UnreadStartupFolder& place : places) {
        // The path as found; the reason as the system gives it, in the user's language.
        const std::string reason = AppErrorText::message(Error::posix(place.error), L10n::language());
        named += (named.empty() ? "" : "; ") + place.path + " (" + reason + ")";
    }
    return named;
}

std::string AppModel::unreadStartupFoldersText(const std::vector<UnreadStartupFolder>& folders) {
    if (folders.empty()) return {};
    return L10n::format("Cartelle non lette: {0}. Gli elementi che contengono non sono elencati.",
                        unreadPlacesList(folders));
}

LoginItemsReadingState AppModel::listedLoginItemsReading(std::vector<UnreadStartupFolder> unread) {
    if (unread.empty()) return {StatusOutcome::done, {}, {}};
    std::string reason = unreadStartupFoldersText(unread);
    return {StatusOutcome::partial, std::move(reason), std::move(unread)};
}

void AppModel::setLoginItemsReading(LoginItemsReadingState state) {
    publish(startup_.loginReadingState, std::move(state), &AppModel::loginItemsReadingChanged);
}

void AppModel::setUnreadStartupFolders(std::vector<UnreadStartupFolder> folders) {
    publish(startup_.unreadFolders, std::move(folders), &AppModel::unreadStartupFoldersChanged);
}

QCoro::Task<> AppModel::rescanStartupItems() {
    const std::shared_ptr<Lifetime> life = lifetime_;
    const std::uint64_t ticket = beginStartupItemsReading();
    StartupItemsReading reading;
    try {
        reading = co_await scannerCalls_->readStartupItems();
    } catch (...) {
        co_return;  // the scan does not fail; an engine missing from this build publishes nothing
    }
    if (life->alive) publishStartupItemsReading(ticket, std::move(reading));
}

// ---- Background items ----

void AppModel::refreshStartupItems() {
    startupItemsRefreshTask();  // not kept; several may run side by side; holds the model's lifetime
}

QCoro::Task<> AppModel::startupItemsRefreshTask() {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (life->alive) co_await rescanStartupItems();
}

void AppModel::setStartupItem(const StartupItem& item, bool enabled) {
    if (core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage(L10n::format(enabled ? "Riattivo {0}…" : "Disattivo {0}…", item.name()), StatusOutcome::working);
    startupItemChangeTask(item, enabled);
}

QCoro::Task<> AppModel::startupItemChangeTask(StartupItem item, bool enabled) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    const std::string name = item.name();
    std::shared_ptr<const Error> failure;
    StartupSwitchOutcome switched;
    try {
        switched = co_await scannerCalls_->setStartupItem(item, enabled);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    if (failure) {
        // The list is not read again: nothing changed that it would show. A file changed since
        // the list was read, or one that is no plain file, is refused before anything moves.
        const StatusOutcome outcome = interruptionOutcome(*failure);
        setStatusMessage(L10n::format("Impossibile aggiornare {0}: {1}", name,
                                      AppErrorText::message(*failure, L10n::language())),
                         outcome);
        recordActivity("Elemento in background",
                       LocalizedText::of("Impossibile aggiornare {0}: {1}",
                                         {LocalizedValue::verbatim(name),
                                          AppErrorText::value(*failure)}),
                       outcome, 0, 0);
    } else if (switched.kind == StartupSwitchOutcome::Kind::unchanged ||
               switched.kind == StartupSwitchOutcome::Kind::notStarted) {
        // Read again either way: the list showed something that is not so on the disk, or the
        // item is back in place but not running.
        co_await rescanStartupItems();
        if (!life->alive) co_return;
        const bool unchanged = switched.kind == StartupSwitchOutcome::Kind::unchanged;
        const LocalizedText told =
            unchanged ? LocalizedText::of("{0} non è stato modificato: non è un agente dell’utente che Corvane può "
                                          "attivare o disattivare, oppure è già in quello stato.",
                                          {LocalizedValue::verbatim(name)})
                      : LocalizedText::of("{0} è di nuovo tra gli agenti, ma launchctl non l’ha avviato (stato {1}): "
                                          "partirà al prossimo accesso.",
                                          {LocalizedValue::verbatim(name),
                                           LocalizedValue::verbatim(std::to_string(switched.serviceStatus))});
        const StatusOutcome outcome = unchanged ? StatusOutcome::refused : StatusOutcome::partial;
        setStatusMessage(told.render(), outcome);
        recordActivity("Elemento in background", told, outcome, 0, 0);
    } else if (switched.kind == StartupSwitchOutcome::Kind::notStopped) {
        // In the store, so no longer listed as running; but the service manager did not stop it.
        co_await rescanStartupItems();
        if (!life->alive) co_return;
        forgetRemovedProtectionFindings(RemovedPathSet(startupPathsNoLongerListed({item})));
        const LocalizedText told =
            LocalizedText::of("{0} disattivato e conservato da Corvane, ma launchctl non l’ha fermato (stato {1}): "
                              "resterà in esecuzione fino al prossimo accesso.",
                              {LocalizedValue::verbatim(name),
                               LocalizedValue::verbatim(std::to_string(switched.serviceStatus))});
        setStatusMessage(told.render(), StatusOutcome::partial);
        recordActivity("Elemento in background", told, StatusOutcome::partial, 0, 0);
    } else {
        co_await rescanStartupItems();
        if (!life->alive) co_return;
        // Switched off, its property list left for the store: the integrity report's finding at
        // that path is gone (a switched-off item yields none).
        if (!enabled) forgetRemovedProtectionFindings(RemovedPathSet(startupPathsNoLongerListed({item})));
        const LocalizedText done = LocalizedText::of(enabled ? "{0} riattivato." : "{0} disattivato e conservato da Corvane.",
                                                     {LocalizedValue::verbatim(name)});
        setStatusMessage(done.render(), StatusOutcome::done);
        recordActivity("Elemento in background", done, StatusOutcome::done, 0, 0);
    }
    setIsWorking(false);
}

void AppModel::removeStartupItems(std::vector<StartupItem> items) {
    if (items.empty() || core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage(items.size() == 1 ? std::string("Rimuovo l’elemento in background selezionato…")
                                       : L10n::format("Rimuovo {0} elementi in background…", items.size()),
                     StatusOutcome::working);
    startupItemsRemovalTask(std::move(items));
}

QCoro::Task<> AppModel::startupItemsRemovalTask(std::vector<StartupItem> items) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    const std::vector<StartupItem> asked = items;
    // A refused item is named as the list names it, and so is a single moved one in its record.
    std::map<std::string, std::string> names;
    for (const auto& item : items) names.emplace(item.path, item.name());
    ReviewedRemovalResult result;
    std::shared_ptr<const Error> failure;
    try {
        result = co_await scannerCalls_->removeStartupItems(std::move(items));
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    // After a failure too: machine-wide items may have moved before it. What went leaves the
    // other sections (the integrity findings at those property lists among them).
    co_await rescanStartupItems();
    if (!life->alive) co_return;
    if (failure) {
        forgetRemovedPaths(startupPathsNoLongerListed(asked));
        if (isUserCancelled(*failure)) {
            setStatusMessage("Rimozione degli elementi in background annullata.", StatusOutcome::cancelled);
        } else {
            // A refusal of the guard (nothing moved) is told apart from a failed script by its
            // type: both carry the same domain, and the script's status may be 1.
            const StatusOutcome outcome = interruptionOutcome(*failure);
            setStatusMessage(L10n::format("Rimozione interrotta: {0}", AppErrorText::message(*failure, L10n::language())),
                             outcome);
            recordActivity("Elementi in background",
                           LocalizedText::of("Rimozione interrotta: {0}",
                                             {AppErrorText::value(*failure)}),
                           outcome, 0, 0);
        }
    } else {
        forgetRemovedPaths(result.moved, result.gone);
        const std::size_t removed = result.moved.size();
        const LocalizedText summary =
            removed == 1 ? LocalizedText::of("Elemento in background rimosso e spostato nel Cestino.")
                         : LocalizedText::of("{0} elementi in background rimossi e spostati nel Cestino.",
                                             {LocalizedValue::count(static_cast<std::int64_t>(removed))});
        const auto nameOf = [&names](const std::string& path) {
            const auto found = names.find(path);
            return found == names.end() ? PathUtilities::lastPathComponent(path) : found->second;
        };
        const std::string refused = refusedRemovalsText(result, nameOf);
        // The same for the log, as keys and values: it reads in the language it is shown in.
        const LocalizedText refusedWords = refusedRemovalsWords(result, nameOf);
        // Refused items are named; a removal that moved none of them never reads as a success.
        const StatusOutcome outcome = reviewedRemovalOutcome(result);
        if (removed == 0 && refused.empty()) {
            // Every item was gone already: nothing changed, and the text says so.
            setStatusMessage("Nessun elemento rimosso: gli elementi scelti non c’erano più.", outcome);
        } else if (refused.empty()) {
            setStatusMessage(summary.render(), outcome);
        } else {
            setStatusMessage(removed == 0 ? refused : summary.render() + " " + refused, outcome);
        }
        // What changed goes to the log, and so does a refusal: a removal that found every item
        // gone removed nothing. A single item is named in its record.
        if (removed == 0 && !refused.empty()) {
            recordActivity("Elementi in background", refusedWords, outcome, 0, 0);
        } else if (removed > 0) {
            const LocalizedText detail = refused.empty() ? summary : summary.then(refusedWords);
            const auto named = removed == 1 ? names.find(result.moved.front()) : names.end();
            recordActivity("Elementi in background",
                           named != names.end() ? LocalizedText::verbatim(named->second).then(detail) : detail, outcome,
                           0, 0);
        }
    }
    setIsWorking(false);
}

// ---- Login items ----

void AppModel::refreshLoginItems(bool requestingAuthorization) {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Leggo gli elementi di login registrati da macOS…", StatusOutcome::working);
    performScan([this, requestingAuthorization](std::stop_token stop) {
        return loginItemsReadWork(requestingAuthorization, stop);
    });
}

QCoro::Task<> AppModel::loginItemsReadWork(bool requestingAuthorization, std::stop_token stop) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    const std::uint64_t ticket = beginLoginItemsReading();
    LoginItemsReading reading;
    std::shared_ptr<const Error> failure;
    try {
        reading = co_await scannerCalls_->readLoginItems(requestingAuthorization);
        throwIfStopped(stop);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;  // the model's going stopped the reading
    if (failure) {
        // The lists stay as they were; the reading's own outcome says it was not read.
        if (dynamic_cast<const CancellationError*>(failure.get()) != nullptr) {
            setStatusMessage("Lettura degli elementi di login annullata.", StatusOutcome::stopped);
        } else if (isUserCancelled(*failure)) {
            setStatusMessage("Autorizzazione annullata: l’elenco protetto non è stato letto.", StatusOutcome::cancelled);
        } else {
            setStatusMessage(L10n::format("Impossibile leggere gli elementi di login: {0}",
                                          AppErrorText::message(*failure, L10n::language())),
                             outcomeOf(*failure));
        }
        if (isNewestLoginItemsReading(ticket)) {
            setLoginItemsReading({core_.statusOutcome, core_.statusMessage.value_or(std::string())});
        }
        co_return;  // the runner ends a stopped read with its own text
    }
    const std::size_t count = reading.items.size();
    // A folder of entries left out makes the count one of what was read, and the message says so.
    LoginItemsReadingState state = listedLoginItemsReading(std::move(reading.unreadFolders));
    std::string text = count == 1 ? L10n::tr("Trovato 1 elemento di login.")
                                  : L10n::format("Trovati {0} elementi di login.", count);
    const StatusOutcome outcome = *state.outcome;
    if (outcome == StatusOutcome::partial) text += " " + state.reason;
    if (isNewestLoginItemsReading(ticket)) {
        setLoginItemsReading(std::move(state));
        setLoginItems(std::move(reading.items));
        setHasReadProtectedLoginItems(requestingAuthorization);
    }
    setStatusMessage(std::move(text), outcome);
}

void AppModel::removeLoginItems(std::vector<LoginItem> items) {
    if (items.empty() || core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage(items.size() == 1 ? std::string("Rimuovo l’elemento di login selezionato…")
                                       : L10n::format("Rimuovo {0} elementi di login…", items.size()),
                     StatusOutcome::working);
    loginItemsRemovalTask(std::move(items));
}

QCoro::Task<> AppModel::loginItemsRemovalTask(std::vector<LoginItem> items) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    std::map<std::string, std::string> names;  // by id
    for (const LoginItem& item : items) names.emplace(item.id(), item.name);
    LoginItemRemovalResult result;
    std::shared_ptr<const Error> failure;
    try {
        result = co_await scannerCalls_->removeLoginItems(std::move(items));
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    if (failure) {
        if (isUserCancelled(*failure)) {
            setStatusMessage("Rimozione degli elementi di login annullata.", StatusOutcome::cancelled);
        } else {
            setStatusMessage(L10n::format("Rimozione interrotta: {0}", AppErrorText::message(*failure, L10n::language())),
                             outcomeOf(*failure));
            recordActivity("Elementi di login",
                           LocalizedText::of("Rimozione interrotta: {0}",
                                             {AppErrorText::value(*failure)}),
                           outcomeOf(*failure), 0, 0);
        }
        setIsWorking(false);
        co_return;
    }

    // The removed rows go, the others keep their order; a reading still under way (the start-up
    // load) would bring them back, so it no longer publishes.
    beginLoginItemsReading();
    std::vector<LoginItem> remaining = startup_.loginItems;
    std::erase_if(remaining, [&result](const LoginItem& item) { return result.removedIDs.contains(item.id()); });
    setLoginItems(std::move(remaining));

    const std::size_t removed = result.removedIDs.size();
    if (!result.unremovedNames.empty() && removed > 0) {
        const LocalizedText partial =
            LocalizedText::of("Rimossi {0} elementi; macOS richiede Impostazioni di Sistema per {1}.",
                              {LocalizedValue::count(static_cast<std::int64_t>(removed)),
                               LocalizedValue::verbatim(joinedNames(result.unremovedNames))});
        setStatusMessage(partial.render(), StatusOutcome::partial);
        recordActivity("Elementi di login", partial, StatusOutcome::partial, 0, 0);
    } else if (!result.unremovedNames.empty()) {
        const LocalizedText refused =
            LocalizedText::of("macOS non ha consentito la rimozione di {0}. Puoi intervenire da Impostazioni di Sistema.",
                              {LocalizedValue::verbatim(joinedNames(result.unremovedNames))});
        setStatusMessage(refused.render(), StatusOutcome::refused);
        recordActivity("Elementi di login", refused, StatusOutcome::refused, 0, 0);
    } else if (removed == 0) {
        setStatusMessage("Nessun elemento rimosso: gli elementi scelti non c’erano più.", StatusOutcome::notice);
    } else {
        const LocalizedText done =
            removed == 1 ? LocalizedText::of("Elemento di login rimosso. L’applicazione è rimasta installata.")
                         : LocalizedText::of("{0} elementi di login rimossi. Le applicazioni sono rimaste installate.",
                                             {LocalizedValue::count(static_cast<std::int64_t>(removed))});
        setStatusMessage(done.render(), StatusOutcome::done);
        // A single item is named in its record.
        const auto named = removed == 1 ? names.find(*result.removedIDs.begin()) : names.end();
        recordActivity("Elementi di login", named != names.end() ? LocalizedText::verbatim(named->second).then(done) : done,
                       StatusOutcome::done, 0, 0);
    }
    setIsWorking(false);
}

}  // namespace corvane
