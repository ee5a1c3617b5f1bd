// The cleanup removal.
//
// The selected removable rows are split into four groups and removed in this order: root
// caches and system logs through the helper, universal applications through the helper's
// preparation and thinning, plain paths through the scanner. The first step that fails ends the
// removal: later steps do not run, the rows of the failed kind go stale, and what earlier
// steps did travels in a CleanupRemovalFailure (the root-cache step has nothing before it and
// throws its errors bare). A successful helper step also makes every other row of its kind
// stale, so removing again needs a new read. Afterwards the rows whose removal completed are
// dropped, the disk snapshot is refreshed (success only), one activity "Pulizia" is stored
// and the summary is shown. Byte totals from the helper are summed with saturation; a thinning
// reply whose total does not fit 64 bits is refused. A failure the scanner names a path for
// shows that path on its own line after the failure text, in the status and the activity; a
// removal stopped midway then says, from the counts its failure carries, how many of the
// selected rows went and how many were never tried, and a row deleted only in part says how
// much of it went and why the rest stayed. Nothing here can be stopped.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"

namespace corvane {

namespace {

constexpr const char* kHelperDomain = "Corvane.Helper";
constexpr int kCacheStepIncomplete = 2;
constexpr int kLogStepIncomplete = 3;
constexpr int kApplicationRefused = 4;
constexpr int kThinningIncomplete = 5;
constexpr const char* kRecoveryHeading = "Contenuti conservati per il recupero:";

[[noreturn]] void throwInvalidRequest() { throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest); }

// A step that did not finish every selection: the step's text, the line that names what stopped
// it (when known), then the recovery folders the helper kept, under their heading, one per line.
template <class Outcome>
Error incompleteStepError(int code, const char* stepText, const std::vector<Outcome>& outcomes,
                          const std::string& stoppedLine = {}) {
    // Italian, each line looked up when shown (AppErrorText): a record reads in any later language.
    std::string description = stepText;
    if (!stoppedLine.empty()) description += "\n" + stoppedLine;
    std::vector<std::string> recoveryPaths;
    for (const auto& outcome : outcomes) {
        if (outcome.recoveryPath) recoveryPaths.push_back(*outcome.recoveryPath);
    }
    if (!recoveryPaths.empty()) {
        description += "\n" + std::string(kRecoveryHeading);
        for (const auto& path : recoveryPaths) description += "\n" + path;
    }
    return Error(kHelperDomain, code, std::move(description));
}

std::string lowercased(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Why the helper refused to thin an application, from its diagnostic word.
std::string refusalReason(const std::optional<std::string>& diagnostic) {
    const std::string word = lowercased(diagnostic.value_or(""));
    static constexpr std::pair<const char*, const char*> kReasons[] = {
        {"applicationrunning", "Chiudi l’app e ripeti l’analisi"},
        {"architectureoverride", "Scelta di architettura personalizzata"},
        {"signatureinvalid", "La firma originale dell’app non supera la verifica."},
        {"staleplan", "L’app è cambiata. Ripeti l’analisi."},
        {"pendingrecovery", "Ripristina le app in sospeso prima di continuare."},
    };
    for (const auto& [needle, reason] : kReasons) {
        if (word.find(needle) != std::string::npos) return L10n::tr(reason);
    }
    return L10n::tr("I controlli di compatibilità e integrità non sono stati superati.");
}

// Why the helper stopped thinning an application, from the word of its outcome: a check that
// refused it (nothing of it changed for that reason), or a failure. Unknown text is shown as given.
struct ThinningStop {
    std::string reason;
    bool refused = false;
};

ThinningStop thinningStop(const std::optional<std::string>& word) {
    const std::string raw = word.value_or("");
    if (const auto helper = privilegedOperationErrorCodeFromString(raw)) {
        using Code = PrivilegedOperationErrorCode;
        const bool refused = *helper == Code::staleScan || *helper == Code::unsafeEntry ||
                             *helper == Code::incompleteScan || *helper == Code::pendingRecovery ||
                             *helper == Code::unsupportedPeer;
        return {AppErrorText::message(PrivilegedOperationError(*helper), L10n::language()), refused};
    }
    if (const auto thinning = universalThinningErrorCodeFromString(raw)) {
        if (*thinning == UniversalThinningErrorCode::restoreFailed) {
            return {L10n::tr("L’app non è stata riportata com’era."), false};
        }
        return {refusalReason(word), true};
    }
    if (raw.empty()) return {L10n::tr("Il motivo non è stato indicato."), false};
    return {raw, false};
}

template <class Outcome, class PathOf>
void addPaths(CleanupRemovalResult& result, const std::vector<Outcome>& outcomes, PathOf pathOf) {
    for (const auto& outcome : outcomes) {
        if (outcome.completed) result.completedPaths.push_back(pathOf(outcome));
    }
    for (const auto& outcome : outcomes) {
        if (outcome.changed) result.changedPaths.push_back(pathOf(outcome));
    }
}

template <class Outcome>
bool everySelectionCompleted(const std::vector<Outcome>& outcomes, std::size_t selections) {
    return outcomes.size() == selections &&
           std::all_of(outcomes.begin(), outcomes.end(), [](const auto& outcome) { return outcome.completed; });
}

std::int64_t removedItemCount(const CleanupRemovalResult& result) {
    return std::int64_t{result.movedToTrash} + result.permanentlyRemoved + result.removedSimulatorRuntimes +
           result.removedSystemCaches + result.removedSystemLogs + result.thinnedApplications;
}

// Helper bytes plus the sizes of the changed plain rows; thinned code is stored beside it. A row
// deleted only in part counts nothing: what of its size went is not known.
std::int64_t reclaimedBytes(const CleanupRemovalResult& result, const std::vector<CleanupItem>& selected) {
    std::set<std::string> changed(result.changedPaths.begin(), result.changedPaths.end());
    for (const CleanupPartialDeletion& row : result.partlyDeleted) changed.erase(row.path);
    std::int64_t total = saturatingAdd(result.systemCacheRemovedBytes, result.systemLogRemovedBytes);
    for (const auto& row : selected) {
        if (row.requiresAdministratorRemoval || row.category == CleanupCategory::universalBinaries) continue;
        if (changed.contains(row.path)) total = saturatingAdd(total, row.size);
    }
    return total;
}

// The selected applications the thinning changed without freeing a byte: changed, so listed as
// changed, but not counted among the thinned ones (which freed space).
int changedWithoutFreeing(const CleanupRemovalResult& result, const std::vector<CleanupItem>& selected) {
    const std::set<std::string> changed(result.changedPaths.begin(), result.changedPaths.end());
    int applications = 0;
    for (const auto& row : selected) {
        if (row.category == CleanupCategory::universalBinaries && changed.contains(row.path)) ++applications;
    }
    return std::max(0, applications - result.thinnedApplications);
}

LocalizedText removalSummary(const CleanupRemovalResult& result, int unfreedApplications) {
    const std::pair<int, const char*> parts[] = {
        {result.movedToTrash, "{0} nel Cestino"},
        {result.permanentlyRemoved, "{0} rimossi dal Cestino"},
        {result.removedSimulatorRuntimes, "{0} runtime rimosso tramite Xcode"},
        {result.removedSystemCaches, "{0} cache di sistema pulite"},
        {result.removedSystemLogs, "{0} gruppi di log di sistema puliti"},
        {result.thinnedApplications, "{0} app ridotte all’architettura compatibile"},
        {unfreedApplications, "{0} app modificate senza liberare spazio"},
    };
    LocalizedText summary;
    for (const auto& [count, text] : parts) {
        if (count >= 1) summary = summary.then(LocalizedText::of(text, {LocalizedValue::count(count)}));
    }
    return summary.empty() ? LocalizedText::of("Nessun elemento rimosso.") : summary;
}

// Why the rest of a row deleted in part stayed, from the kind of its cause: a dismissed, refused
// or stopped administrator step is said as such (its own text says that nothing ran, which is
// not true of the row); any other cause in its own words.
LocalizedValue partlyDeletedReason(const Error& cause, StatusOutcome kind) {
    switch (kind) {
        case StatusOutcome::cancelled:
            return LocalizedValue::key("Il resto non è stato eliminato: la richiesta di autorizzazione è stata annullata.");
        case StatusOutcome::refused:
            if (dynamic_cast<const AdministratorPrompt::Refused*>(&cause) != nullptr ||
                cause.is(AdministratorPrompt::kDomain, AdministratorPrompt::Refused().code())) {
                return LocalizedValue::key("Il resto non è stato eliminato: l’autorizzazione da amministratore è stata negata.");
            }
            break;
        case StatusOutcome::stopped: return LocalizedValue::key("Il resto non è stato eliminato: l’operazione è stata interrotta.");
        default: break;
    }
    return AppErrorText::value(cause);
}

// The lines a stopped removal adds after its reason (and the path that stopped it): how much of a
// row deleted in part went, and, when it stopped midway, how many of the selected rows went and
// how many it never reached, each on a line of its own.
LocalizedText stoppedRemovalLines(const CleanupRemovalResult& partial, const std::vector<CleanupItem>& selected) {
    LocalizedText lines;
    for (const CleanupPartialDeletion& row : partial.partlyDeleted) {
        lines = lines.thenLine(LocalizedText::of("{0}: eliminato solo in parte, {1} oggetti eliminati e {2} ancora nel Cestino.",
                                          {LocalizedValue::verbatim(row.path),
                                           LocalizedValue::count(static_cast<std::int64_t>(
                                               std::min<std::uint64_t>(row.deletedObjects, INT64_MAX))),
                                           LocalizedValue::count(static_cast<std::int64_t>(
                                               std::min<std::uint64_t>(row.remainingObjects, INT64_MAX)))}));
    }
    const std::set<std::string> completed(partial.completedPaths.begin(), partial.completedPaths.end());
    const std::set<std::string> notTried(partial.notTriedPaths.begin(), partial.notTriedPaths.end());
    std::int64_t removed = 0, untried = 0;
    for (const auto& row : selected) {
        if (completed.contains(row.path)) ++removed;
        if (notTried.contains(row.path)) ++untried;
    }
    if (removed > 0 || untried > 0) {
        lines = lines.thenLine(LocalizedText::of("{0} di {1} elementi rimossi, {2} non tentati.",
                                                 {LocalizedValue::count(removed),
                                                  LocalizedValue::count(static_cast<std::int64_t>(selected.size())),
                                                  LocalizedValue::count(untried)}));
    }
    return lines;
}

// `failure` (a step's stop) with the rows of the steps after it listed as never tried.
[[noreturn]] void throwNotReaching(const std::shared_ptr<const Error>& failure, const std::vector<std::string>& untried) {
    if (untried.empty()) failure->raise();
    const auto* named = dynamic_cast<const CleanupRemovalFailure*>(failure.get());
    CleanupRemovalResult partial = named != nullptr ? named->partialResult() : CleanupRemovalResult{};
    partial.notTriedPaths.insert(partial.notTriedPaths.end(), untried.begin(), untried.end());
    throw CleanupRemovalFailure(named != nullptr ? named->underlyingShared() : failure, std::move(partial))
        .namingFailedPath(named != nullptr ? named->failedPath() : std::nullopt);
}

}  // namespace

void AppModel::trashSelectedCleanup() {
    if (core_.isWorking) return;
    std::vector<CleanupItem> selected;
    for (const auto& item : cleanupItems()) {
        if (item.isRemovable && selectedCleanupIDs().contains(item.path)) selected.push_back(item);
    }
    if (selected.empty()) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setWorkProgress(std::nullopt);
    setStatusMessage("Pulizia degli elementi selezionati…", StatusOutcome::working);
    cleanupRemovalTask(std::move(selected));
}

QCoro::Task<> AppModel::cleanupRemovalTask(std::vector<CleanupItem> selected) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::optional<CleanupRemovalResult> result;
    std::shared_ptr<const Error> failure;
    try {
        result = co_await performCleanupRemoval(selected);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;

    if (result) {
        reconcileCleanupRemoval(*result, selected);
        std::optional<DiskSnapshot> disk;
        try {
            disk = co_await scannerCalls_->diskSnapshot();
        } catch (...) {
            // The snapshot does not fail; an engine missing from this build keeps the old one.
        }
        if (!life->alive) co_return;
        if (disk) setDisk(std::move(*disk));
        const int unfreed = changedWithoutFreeing(*result, selected);
        const LocalizedText summary = removalSummary(*result, unfreed);
        // A removal that changed nothing (every row already gone) is no success to report; an
        // application changed without freeing space did only part of what was asked.
        const StatusOutcome outcome = unfreed > 0                                                  ? StatusOutcome::partial
                                      : result->changedPaths.empty() && removedItemCount(*result) == 0 ? StatusOutcome::notice
                                                                                                       : StatusOutcome::done;
        setStatusMessage(summary.render(), outcome);
        recordActivity("Pulizia", summary, outcome, reclaimedBytes(*result, selected), result->universalRemovedBytes);
    } else {
        const auto* named = dynamic_cast<const CleanupRemovalFailure*>(failure.get());
        const Error& cause = named != nullptr ? named->underlyingError() : *failure;
        // The row that stopped it deleted in part: the rest stayed for the cause's kind of reason.
        const bool stoppedInPart =
            named != nullptr && named->failedPath() &&
            std::any_of(named->partialResult().partlyDeleted.begin(), named->partialResult().partlyDeleted.end(),
                        [&](const CleanupPartialDeletion& row) { return row.path == *named->failedPath(); });
        // Kept as keys and values (the error as data), so the log reads it in any later language.
        LocalizedText text = LocalizedText::of(
            "Pulizia interrotta: {0}",
            {stoppedInPart ? partlyDeletedReason(cause, AppModel::interruptionOutcome(cause)) : AppErrorText::value(*failure)});
        // The row that could not be removed, on its own line (as the recovery paths are).
        if (named != nullptr && named->failedPath()) text = text.thenLine(LocalizedText::verbatim(*named->failedPath()));
        if (named != nullptr) text = text.thenLine(stoppedRemovalLines(named->partialResult(), selected));
        // Nothing went: a check's refusal (a stale or unsafe reading, a row changed since its
        // scan, an app that cannot be thinned) is told as refused, not as a failure.
        StatusOutcome outcome = AppModel::interruptionOutcome(*failure);
        if (cause.is(kHelperDomain, kApplicationRefused)) outcome = StatusOutcome::refused;
        std::int64_t reclaimed = 0, universal = 0;
        if (const auto* removal = named) {
            const CleanupRemovalResult& partial = removal->partialResult();
            reconcileCleanupRemoval(partial, selected);
            // Stopped midway after some rows went, or after one was deleted in part: partly done.
            if (removedItemCount(partial) >= 1 || !partial.partlyDeleted.empty()) {
                outcome = StatusOutcome::partial;
                reclaimed = reclaimedBytes(partial, selected);
                universal = partial.universalRemovedBytes;
            }
        }
        setStatusMessage(text.render(), outcome);
        recordActivity("Pulizia", text, outcome, reclaimed, universal);
    }
    setIsWorking(false);
    setWorkProgress(std::nullopt);
}

QCoro::Task<CleanupRemovalResult> AppModel::performCleanupRemoval(std::vector<CleanupItem> selected) {
    std::vector<CleanupItem> caches, logs, universal, plain;
    std::size_t administratorRows = 0;
    std::size_t administratorUniversalRows = 0;
    for (const auto& row : selected) {
        if (row.requiresAdministratorRemoval) ++administratorRows;
        if (row.requiresAdministratorRemoval && row.category == CleanupCategory::systemCaches) {
            caches.push_back(row);
        } else if (row.requiresAdministratorRemoval && row.category == CleanupCategory::systemLogs) {
            logs.push_back(row);
        } else if (row.category == CleanupCategory::universalBinaries) {
            universal.push_back(row);
            if (row.requiresAdministratorRemoval) ++administratorUniversalRows;
        } else if (!row.requiresAdministratorRemoval) {
            plain.push_back(row);
        }
    }
    // An administrator row of any other kind would otherwise be silently skipped.
    if (administratorRows != caches.size() + logs.size() + administratorUniversalRows) throwInvalidRequest();

    // The rows of each step, in order: a step that stops leaves those of the later ones untried.
    std::array<std::vector<std::string>, 4> stepPaths;
    for (std::size_t step = 0; const auto* rows : {&caches, &logs, &universal, &plain}) {
        for (const auto& row : *rows) stepPaths[step].push_back(row.path);
        ++step;
    }
    CleanupRemovalResult soFar;
    std::size_t step = 0;
    std::shared_ptr<const Error> failure;
    try {
        if (!caches.empty()) soFar = co_await removeRootCaches(std::move(caches));
        step = 1;
        if (!logs.empty()) soFar = co_await removeSystemLogs(std::move(logs), std::move(soFar));
        step = 2;
        if (!universal.empty()) soFar = co_await thinUniversalApplications(std::move(universal), std::move(soFar));
        step = 3;
        if (!plain.empty()) soFar = co_await removePlainPaths(std::move(plain), std::move(soFar));
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (failure) {
        std::vector<std::string> untried;
        for (std::size_t later = step + 1; later < stepPaths.size(); ++later) {
            untried.insert(untried.end(), stepPaths[later].begin(), stepPaths[later].end());
        }
        throwNotReaching(failure, untried);
    }
    co_return soFar;
}

QCoro::Task<CleanupRemovalResult> AppModel::removeRootCaches(std::vector<CleanupItem> rows) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    std::vector<PrivilegedCacheSelection> selections;
    for (const auto& row : rows) {
        const auto id = std::find_if(kAllPrivilegedCacheIDs.begin(), kAllPrivilegedCacheIDs.end(),
                                     [&](PrivilegedCacheID candidate) { return path(candidate) == row.path; });
        const auto record = id == kAllPrivilegedCacheIDs.end() ? cleanup_.cacheRecords.end()
                                                              : cleanup_.cacheRecords.find(*id);
        if (record == cleanup_.cacheRecords.end() || !record->second.canClean || !record->second.complete ||
            !record->second.token) {
            invalidatePrivilegedCacheRows();
            throw PrivilegedOperationError(PrivilegedOperationErrorCode::staleScan);
        }
        selections.push_back({*id, *record->second.token});
    }

    std::vector<PrivilegedCacheOutcome> outcomes;
    std::shared_ptr<const Error> failure;
    try {
        outcomes = co_await operations_.privilegedRemovalOperation(selections);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) throw CancellationError();  // the model went: the step ends touching nothing of it
    if (failure) {
        invalidatePrivilegedCacheRows();
        failure->raise();
    }

    CleanupRemovalResult result;
    addPaths(result, outcomes, [](const PrivilegedCacheOutcome& outcome) { return path(outcome.id); });
    for (const auto& outcome : outcomes) {
        if (outcome.changed) ++result.removedSystemCaches;
        result.systemCacheRemovedBytes =
            saturatingAdd(result.systemCacheRemovedBytes, std::max<std::int64_t>(0, outcome.removedBytes));
    }
    invalidatePrivilegedCacheRows();
    if (!everySelectionCompleted(outcomes, selections.size())) {
        throw CleanupRemovalFailure(
            incompleteStepError(kCacheStepIncomplete,
                                "Pulizia delle cache interrotta. Ripeti la lettura prima di riprovare.", outcomes),
            result);
    }
    co_return result;
}

QCoro::Task<CleanupRemovalResult> AppModel::removeSystemLogs(std::vector<CleanupItem> rows,
                                                             CleanupRemovalResult soFar) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    std::vector<PrivilegedLogSelection> selections;
    for (const auto& row : rows) {
        const auto record = std::find_if(cleanup_.logRecords.begin(), cleanup_.logRecords.end(),
                                         [&](const auto& entry) { return entry.first.path() == row.path; });
        if (record == cleanup_.logRecords.end() || !record->second.canClean || !record->second.complete ||
            !record->second.token) {
            invalidatePrivilegedLogRows();
            throw CleanupRemovalFailure(PrivilegedOperationError(PrivilegedOperationErrorCode::staleScan), soFar);
        }
        selections.push_back({record->first, *record->second.token});
    }

    std::vector<PrivilegedLogOutcome> outcomes;
    std::shared_ptr<const Error> failure;
    try {
        outcomes = co_await operations_.privilegedLogRemovalOperation(selections);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) throw CancellationError();  // the model went: the step ends touching nothing of it
    if (failure) {
        invalidatePrivilegedLogRows();
        throw CleanupRemovalFailure(failure, soFar);
    }

    CleanupRemovalResult result;
    addPaths(result, outcomes, [](const PrivilegedLogOutcome& outcome) { return outcome.id.path(); });
    for (const auto& outcome : outcomes) {
        if (outcome.changed) ++result.removedSystemLogs;
        result.systemLogRemovedBytes =
            saturatingAdd(result.systemLogRemovedBytes, std::max<std::int64_t>(0, outcome.removedBytes));
    }
    soFar = soFar.adding(result);
    invalidatePrivilegedLogRows();
    if (!everySelectionCompleted(outcomes, selections.size())) {
        throw CleanupRemovalFailure(
            incompleteStepError(kLogStepIncomplete, "Pulizia dei log interrotta. Ripeti la lettura prima di riprovare.",
                                outcomes),
            soFar);
    }
    co_return soFar;
}

QCoro::Task<CleanupRemovalResult> AppModel::thinUniversalApplications(std::vector<CleanupItem> rows,
                                                                      CleanupRemovalResult soFar) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.path);
    const std::set<std::string> pathSet(paths.begin(), paths.end());

    // Every failure of this step makes the run's rows stale and carries the result so far.
    std::shared_ptr<const Error> failure;
    auto fail = [&](const Error& error) {
        invalidateUniversalRows(pathSet);
        throw CleanupRemovalFailure(error, soFar);
    };
    const PrivilegedOperationError invalidRequest(PrivilegedOperationErrorCode::invalidRequest);

    if (pathSet.size() != paths.size()) fail(invalidRequest);

    std::vector<PrivilegedApplicationRecord> records;
    try {
        records = co_await operations_.privilegedApplicationPrepareOperation(paths);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) throw CancellationError();  // the model went: the step ends touching nothing of it
    if (failure) fail(*failure);

    {
        std::set<std::string> recordPaths;
        bool sound = records.size() == paths.size();
        for (const auto& record : records) {
            if (!recordPaths.insert(record.applicationPath).second) sound = false;
            if (record.bytes < 0 || record.fileCount < 0) sound = false;
        }
        if (!sound || recordPaths != pathSet) fail(invalidRequest);
    }

    std::vector<PrivilegedApplicationSelection> selections;
    for (const auto& record : records) {
        if (!record.canThin) {
            fail(Error(kHelperDomain, kApplicationRefused,
                       L10n::format("Impossibile ridurre {0}: {1}", record.applicationPath,
                                    refusalReason(record.diagnostic))));
        }
        if (record.fileCount <= 0 || !record.architecture || record.architecture->empty() || !record.token ||
            !isUUIDString(*record.token)) {
            fail(invalidRequest);
        }
        selections.push_back({record.applicationPath, *record.token});
    }

    std::vector<PrivilegedApplicationOutcome> outcomes;
    try {
        outcomes = co_await operations_.privilegedApplicationRemovalOperation(selections);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) throw CancellationError();  // the model went: the step ends touching nothing of it
    if (failure) fail(*failure);

    CleanupRemovalResult result;
    {
        bool sound = outcomes.size() <= paths.size();
        std::set<std::string> outcomePaths;
        std::int64_t total = 0;
        for (const auto& outcome : outcomes) {
            if (!outcomePaths.insert(outcome.applicationPath).second) sound = false;
            if (!pathSet.contains(outcome.applicationPath)) sound = false;
            if (outcome.removedBytes < 0) sound = false;
            if (__builtin_add_overflow(total, outcome.removedBytes, &total)) sound = false;
        }
        if (!sound) fail(invalidRequest);
        result.universalRemovedBytes = total;
    }
    for (const auto& outcome : outcomes) {
        if (outcome.changed && outcome.removedBytes > 0) ++result.thinnedApplications;
    }
    addPaths(result, outcomes, [](const PrivilegedApplicationOutcome& outcome) { return outcome.applicationPath; });
    soFar = soFar.adding(result);

    if (!everySelectionCompleted(outcomes, paths.size())) {
        // The application that stopped the step is named with its reason; one a check refused
        // before anything of it changed is a refusal, not a failure.
        const auto stopped = std::find_if(outcomes.begin(), outcomes.end(),
                                          [](const PrivilegedApplicationOutcome& outcome) { return !outcome.completed; });
        std::string stoppedLine;
        bool refused = false;
        if (stopped != outcomes.end()) {
            const ThinningStop stop = thinningStop(stopped->error);
            stoppedLine = L10n::format("{0}: {1}", stopped->applicationPath, stop.reason);
            refused = stop.refused && !stopped->changed;
        }
        fail(incompleteStepError(refused ? kApplicationRefused : kThinningIncomplete,
                                 "Riduzione delle app interrotta. Ripeti l’analisi prima di riprovare.", outcomes,
                                 stoppedLine));
    }
    invalidateUniversalRows(pathSet);
    co_return soFar;
}

QCoro::Task<CleanupRemovalResult> AppModel::removePlainPaths(std::vector<CleanupItem> rows,
                                                             CleanupRemovalResult soFar) {
    std::vector<std::string> paths;
    for (const auto& row : rows) paths.push_back(row.path);

    CleanupRemovalResult removed;
    std::shared_ptr<const Error> failure;
    try {
        removed = co_await operations_.cleanupRemovalOperation(paths);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (failure) {
        if (const auto* partial = dynamic_cast<const CleanupRemovalFailure*>(failure.get())) {
            throw CleanupRemovalFailure(partial->underlyingShared(), soFar.adding(partial->partialResult()))
                .namingFailedPath(partial->failedPath());
        }
        throw CleanupRemovalFailure(failure, soFar);
    }
    co_return soFar.adding(removed);
}

void AppModel::reconcileCleanupRemoval(const CleanupRemovalResult& result, const std::vector<CleanupItem>& selected) {
    const std::set<std::string> completed(result.completedPaths.begin(), result.completedPaths.end());
    const std::set<std::string> changed(result.changedPaths.begin(), result.changedPaths.end());
    std::set<std::string> removed;
    // What left its place, for the other sections: plain rows only (the helper empties its
    // folders in place, thinning keeps the application), moved to the Trash unless the row was
    // deleted for good (the Trash's own items, simulator runtimes) or was already gone.
    std::vector<std::string> trashed;
    std::vector<std::string> gone;
    const std::string trashItems = userTrashItemsFolder();
    for (const auto& row : selected) {
        if (!completed.contains(row.path)) continue;
        removed.insert(row.path);
        if (row.requiresAdministratorRemoval || row.category == CleanupCategory::universalBinaries) continue;
        const bool deletedForGood = row.category == CleanupCategory::trash || row.isSimulatorRuntime() ||
                                    (!trashItems.empty() && row.path.starts_with(trashItems + "/"));
        if (changed.contains(row.path) && !deletedForGood) {
            trashed.push_back(row.path);
        } else {
            gone.push_back(row.path);
        }
    }
    dropCleanupRows(removed);
    forgetRemovedPaths(trashed, gone);
}

void AppModel::invalidateUniversalRows(const std::set<std::string>& paths) {
    deselectCleanupIDs(paths);
    std::vector<CleanupItem> rows = cleanupItems();
    for (auto& row : rows) {
        if (row.category == CleanupCategory::universalBinaries && paths.contains(row.path)) {
            row.isRemovable = false;
            row.removalNoteKey = "Ripeti l’analisi prima di riprovare.";
        }
    }
    setCleanupItems(std::move(rows));
}

}  // namespace corvane
