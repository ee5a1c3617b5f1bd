// The helper's records in the model and the model's helper actions.
//
// A batch of cache or log records is accepted only as a whole (caches: exactly the four ids;
// logs: at most 128 distinct ids; every size 0 or more; a cleanable record complete with a
// UUID token), otherwise dropped without a word. An accepted batch replaces the records of its
// kind and rebuilds their rows, which are never preselected; log rows of logs the helper no
// longer lists go away. When the helper stops being usable (refresh, deactivation, a failed or
// stopped read, the removal road) the rows stay but become stale: size 0, not removable,
// unavailable, with a note asking for a new read.
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {

// Stored untranslated and passed through L10n::tr where it is used: after an enable that leaves
// the helper registered but not enabled, and when a read finds the helper not enabled.
constexpr const char* kApproveText = "Approva Corvane nelle Impostazioni di Sistema, poi torna a leggere le cache.";
// The {0} slot takes AppErrorText::message of the error in the current L10n language;
// helperFailureMessage and both enable and disable tasks share this template.
constexpr const char* kUnavailableTemplate = "Helper amministrativo non disponibile: {0}";
// What a failed change of the helper amounts to: the prompt dismissed is cancelled; a program the
// check would not run as root is refused (the text says who may change it); anything else failed.
StatusOutcome helperChangeOutcome(const Error& error) {
    // Cancellation is tested before the chain walk, so a cancelled error that also wraps a Refused
    // still counts as cancelled.
    if (isCancellation(error)) return StatusOutcome::cancelled;
    // Follows underlying() until it returns null, so a Refused anywhere down the chain, not only
    // at the top, makes the outcome refused.
    for (const Error* e = &error; e != nullptr; e = e->underlying()) {
        if (dynamic_cast<const PrivilegedTools::Refused*>(e) != nullptr) return StatusOutcome::refused;
    }
    return StatusOutcome::failed;
}

// Written into removalNoteKey by invalidatedRow as untranslated source text, one for cache rows
// and one for log rows.
constexpr const char* kCacheStaleNote = "Ripeti la lettura delle cache di sistema";
constexpr const char* kLogStaleNote = "Ripeti la lettura dei log di sistema";

template <class Record>
bool acceptableRecord(const Record& record) {
    // Callers apply this with all_of, so one negative size drops the entire batch, not just that
    // record.
    if (record.bytes < 0) return false;
    // Only cleanable records need a token; e.g. canClean with complete true and a token that fails
    // isUUIDString is rejected, while a non-cleanable record without a token passes.
    if (record.canClean && (!record.complete || !record.token || !isUUIDString(*record.token))) return false;
    return true;
}

bool acceptCacheBatch(const std::vector<PrivilegedCacheRecord>& records) {
    // The count test plus the distinct-id test together forbid duplicates: four records with one
    // id repeated give a set of three and are rejected.
    if (records.size() != kAllPrivilegedCacheIDs.size()) return false;
    std::set<PrivilegedCacheID> ids;
    for (const auto& record : records) ids.insert(record.id);
    if (ids.size() != kAllPrivilegedCacheIDs.size()) return false;
    return std::all_of(records.begin(), records.end(), acceptableRecord<PrivilegedCacheRecord>);
}

bool acceptLogBatch(const std::vector<PrivilegedLogRecord>& records) {
    // An empty batch passes; applyPrivilegedLogRecords then removes every log row the helper
    // listed before.
    if (records.size() > PrivilegedLogID::maximumRecords) return false;
    std::set<PrivilegedLogID> ids;
    for (const auto& record : records) {
        // insert reports false for an id already seen, so the first duplicate rejects the batch.
        if (!ids.insert(record.id).second) return false;
    }
    return std::all_of(records.begin(), records.end(), acceptableRecord<PrivilegedLogRecord>);
}

// The first row at each of `paths`.
std::map<std::string, CleanupItem> existingRows(const std::vector<CleanupItem>& items,
                                                const std::set<std::string>& paths) {
    std::map<std::string, CleanupItem> rows;
    for (const auto& item : items) {
        // std::map::emplace does nothing when the key exists, so a later row with the same path
        // never overwrites the first.
        if (paths.contains(item.path)) rows.emplace(item.path, item);  // keeps the first
    }
    return rows;
}

// The installed application that owns a cache, by the last component of its path, in the
// identities of the last general scan (none without a report or identities).
std::optional<CleanupApplicationIdentity::Application> cacheRowApplication(
    const std::optional<CleanupScanResult>& report, const std::string& key) {
    // Without a report or its identities the lookup yields nothing, and cacheRow can only keep
    // names from an existing row.
    if (!report || !report->applicationIdentities) return std::nullopt;
    return report->applicationIdentities->application(key);
}

CleanupItem cacheRow(const PrivilegedCacheRecord& record, const CleanupItem* existing,
                     const std::optional<CleanupScanResult>& report) {
    CleanupItem row;
    row.path = path(record.id);
    row.size = record.bytes;
    row.category = CleanupCategory::systemCaches;
    // For an accepted batch a cleanable record is already complete with a token, so this equals
    // canClean there; the extra terms only matter for unchecked records.
    row.isRemovable = record.canClean && record.complete && record.token.has_value();
    row.measurementState = record.complete ? DiskMeasurementState::complete : DiskMeasurementState::unavailable;
    // The key is the text after the last '/'; with no '/', npos + 1 wraps to 0 and the whole path
    // is used.
    const auto application = cacheRowApplication(report, row.path.substr(row.path.find_last_of('/') + 1));
    // An existing row's value wins over the scan identities; name and path are chosen separately,
    // so one may come from the old row and the other from the report.
    row.applicationName = existing && existing->applicationName
                              ? existing->applicationName
                              : (application ? std::optional<std::string>(application->name) : std::nullopt);
    row.applicationPath = existing && existing->applicationPath
                              ? existing->applicationPath
                              : (application ? std::optional<std::string>(application->path) : std::nullopt);
    // A cleanable record always gets the helper note; "empty" counts only on a complete record,
    // and any other case gets the generic refusal note.
    if (record.canClean) {
        row.removalNoteKey = "Rimozione definitiva tramite helper amministrativo";
    } else if (record.complete && record.diagnostic == "empty") {
        row.removalNoteKey = "Vuota";
    } else {
        row.removalNoteKey = "La cache non supera i controlli per la rimozione amministrativa";
    }
    row.requiresAdministratorRemoval = true;
    return row;
}

CleanupItem logRow(const PrivilegedLogRecord& record, const CleanupItem* existing) {
    CleanupItem row;
    row.path = record.id.path();
    // Size depends on the record: incomplete gives 0, cleanable gives the helper's bytes, complete
    // but not cleanable keeps an existing row's size. Example: old row 500, record complete, not
    // cleanable, bytes 0, gives 500.
    if (!record.complete) {
        row.size = 0;
    } else if (record.canClean) {
        row.size = record.bytes;
    } else {
        row.size = existing ? existing->size : record.bytes;
    }
    row.category = CleanupCategory::systemLogs;
    row.isRemovable = record.canClean && record.complete && record.token.has_value();
    row.measurementState = record.complete ? DiskMeasurementState::complete : DiskMeasurementState::unavailable;
    // Log rows get application identity only from their previous row, never from the scan report.
    if (existing) {
        row.applicationName = existing->applicationName;
        row.applicationPath = existing->applicationPath;
    }
    if (record.canClean) {
        row.removalNoteKey = "Pulizia definitiva dei log tramite helper amministrativo";
    } else if (record.diagnostic == "emptyOrCurrent") {
        row.removalNoteKey = "Nessun log archiviato da pulire";
    } else {
        row.removalNoteKey = "Il log non supera i controlli per la pulizia amministrativa";
    }
    row.requiresAdministratorRemoval = true;
    return row;
}

// Keeps only the path and application identity of the old row; size, removability and measurement
// are reset so a stale row can never be selected for removal.
CleanupItem invalidatedRow(const CleanupItem& old, CleanupCategory category, const char* note) {
    CleanupItem row;
    row.path = old.path;
    row.size = 0;
    row.category = category;
    row.isRemovable = false;
    row.measurementState = DiskMeasurementState::unavailable;
    row.applicationName = old.applicationName;
    row.applicationPath = old.applicationPath;
    row.removalNoteKey = note;
    row.requiresAdministratorRemoval = true;
    return row;
}

// Clamps sizes above int's maximum to that maximum instead of letting the cast wrap.
int rowCount(std::size_t count) {
    return count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                               : static_cast<int>(count);
}

}  // namespace

void AppModel::applyPrivilegedCacheRecords(const std::vector<PrivilegedCacheRecord>& records) {
    // A rejected batch leaves the previous records, rows and selection untouched and shows no
    // message.
    if (!acceptCacheBatch(records)) return;
    cleanup_.cacheRecords.clear();
    for (const auto& record : records) cleanup_.cacheRecords.emplace(record.id, record);

    std::set<std::string> paths;
    for (const auto& record : records) paths.insert(path(record.id));
    // Old rows are captured before the list is rebuilt so their application names and paths can be
    // carried into the new rows.
    const auto existing = existingRows(cleanupItems(), paths);
    // Deselecting every affected path is what keeps the rebuilt helper rows from starting
    // selected.
    deselectCleanupIDs(paths);

    // Rows at other paths keep their order; the helper rows are appended afterwards in batch
    // order, so each read moves them to the end.
    std::vector<CleanupItem> rows;
    for (const auto& item : cleanupItems()) {
        if (!paths.contains(item.path)) rows.push_back(item);
    }
    for (const auto& record : records) {
        const auto found = existing.find(path(record.id));
        rows.push_back(cacheRow(record, found == existing.end() ? nullptr : &found->second, cleanup_.report));
    }
    setCleanupItems(std::move(rows));
    updateReportForHelperRows(true);
}

void AppModel::applyPrivilegedLogRecords(const std::vector<PrivilegedLogRecord>& records) {
    if (!acceptLogBatch(records)) return;
    std::set<std::string> paths;
    for (const auto& record : records) paths.insert(record.id.path());
    // The previous records' paths are added too, so a log the helper no longer lists has its row
    // filtered out and not rebuilt: old A and B with a new batch of only A leaves just A's row.
    for (const auto& [id, record] : cleanup_.logRecords) paths.insert(id.path());
    const auto existing = existingRows(cleanupItems(), paths);
    deselectCleanupIDs(paths);

    // The old records are cleared only after their paths were collected above; clearing first
    // would leave vanished logs' rows in place.
    cleanup_.logRecords.clear();
    for (const auto& record : records) cleanup_.logRecords.emplace(record.id, record);

    std::vector<CleanupItem> rows;
    for (const auto& item : cleanupItems()) {
        if (!paths.contains(item.path)) rows.push_back(item);
    }
    for (const auto& record : records) {
        const auto found = existing.find(record.id.path());
        rows.push_back(logRow(record, found == existing.end() ? nullptr : &found->second));
    }
    setCleanupItems(std::move(rows));
    updateReportForHelperRows(true);
}

void AppModel::updateReportForHelperRows(bool raiseMeasuredPaths) {
    // With no report only the item list changes; there is no summary to recompute.
    if (!cleanup_.report) return;
    CleanupScanResult report = *cleanup_.report;
    report.items = cleanupItems();
    // measuredPaths only grows and only after rows were rebuilt: 40 with 45 rows becomes 45, with
    // 30 rows it stays 40.
    if (raiseMeasuredPaths) report.measuredPaths = std::max(report.measuredPaths, rowCount(cleanupItems().size()));
    report.measurementSummary = CleanupMeasurementSummary(cleanupItems(), report.inaccessiblePaths > 0);
    setCleanupReport(std::move(report));
}

void AppModel::invalidatePrivilegedCacheRows() {
    std::set<std::string> paths;
    // Paths come from the current records before they are cleared; a second invalidation therefore
    // finds no records and changes no row.
    for (const auto& [id, record] : cleanup_.cacheRecords) paths.insert(path(id));
    cleanup_.cacheRecords.clear();
    deselectCleanupIDs(paths);
    // Affected rows are replaced where they stand, so stale rows keep their position in the list.
    std::vector<CleanupItem> rows = cleanupItems();
    for (auto& row : rows) {
        if (paths.contains(row.path)) row = invalidatedRow(row, CleanupCategory::systemCaches, kCacheStaleNote);
    }
    setCleanupItems(std::move(rows));
    // Stale rows are not new measurements, so measuredPaths is left as it is.
    updateReportForHelperRows(false);
}

void AppModel::invalidatePrivilegedLogRows() {
    std::set<std::string> paths;
    for (const auto& [id, record] : cleanup_.logRecords) paths.insert(id.path());
    cleanup_.logRecords.clear();
    deselectCleanupIDs(paths);
    std::vector<CleanupItem> rows = cleanupItems();
    for (auto& row : rows) {
        if (paths.contains(row.path)) row = invalidatedRow(row, CleanupCategory::systemLogs, kLogStaleNote);
    }
    setCleanupItems(std::move(rows));
    updateReportForHelperRows(false);
}

void AppModel::refreshPrivilegedHelper() {
    privilegedHelper_->refresh();
    // Each kind is invalidated only when it has records, so repeated refreshes of a disabled
    // helper leave rows and selection alone.
    if (privilegedHelper_->state() != PrivilegedHelperController::State::enabled && !cleanup_.cacheRecords.empty()) {
        invalidatePrivilegedCacheRows();
    }
    if (privilegedHelper_->state() != PrivilegedHelperController::State::enabled && !cleanup_.logRecords.empty()) {
        invalidatePrivilegedLogRows();
    }
}

StatusMessage AppModel::helperFailureMessage(const Error& error) const {
    // Only the top error is checked for unsupportedPeer; a wrapped one falls through to the
    // generic message.
    if (const auto* helper = dynamic_cast<const PrivilegedOperationError*>(&error);
        helper != nullptr && helper->kind() == PrivilegedOperationErrorCode::unsupportedPeer) {
        // The helper turned the call away: an older helper that does not know it.
        return {L10n::tr("Aggiorna l’helper per usare le nuove operazioni di pulizia."), StatusOutcome::refused};
    }
    return {L10n::format(kUnavailableTemplate, AppErrorText::message(error, L10n::language())), helperChangeOutcome(error)};
}

void AppModel::enablePrivilegedHelper() {
    // Returns without any message while another operation holds isWorking.
    if (core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    // The returned task is not awaited; its body runs on a later loop turn after this action
    // returns.
    enableHelperTask();
}

QCoro::Task<> AppModel::enableHelperTask() {
    // The lifetime is copied before the first suspension so the checks after each wait can tell
    // that the model has gone without touching it.
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::shared_ptr<const Error> failure;
    try {
        const auto enable = [helper = privilegedHelper_] { helper->enable(); };
        co_await blockingTask(enable);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    if (failure) {
        setStatusMessage(L10n::format(kUnavailableTemplate, AppErrorText::message(*failure, L10n::language())),
                         helperChangeOutcome(*failure));
    } else if (privilegedHelper_->state() == PrivilegedHelperController::State::enabled) {
        setStatusMessage(L10n::tr("Helper amministrativo attivo. Puoi leggere cache e log di sistema."), StatusOutcome::done);
    } else {
        // Registered, but waiting for the user's approval in the settings.
        setStatusMessage(L10n::tr(kApproveText), StatusOutcome::notice);
    }
    // Every path that does not return because the model went ends here, so a failed or successful
    // change never leaves the model busy.
    setIsWorking(false);
}

void AppModel::disablePrivilegedHelper() {
    if (core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    disableHelperTask();
}

QCoro::Task<> AppModel::disableHelperTask() {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::shared_ptr<const Error> failure;
    try {
        const auto disable = [helper = privilegedHelper_] { helper->disable(); };
        co_await blockingTask(disable);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    if (failure) {
        setStatusMessage(L10n::format(kUnavailableTemplate, AppErrorText::message(*failure, L10n::language())),
                         helperChangeOutcome(*failure));
    } else {
        // After a successful disable, helper rows go stale because their records can no longer be
        // trusted.
        invalidatePrivilegedCacheRows();
        invalidatePrivilegedLogRows();
        setStatusMessage(L10n::tr("Helper amministrativo disattivato."), StatusOutcome::done);
    }
    setIsWorking(false);
}

void AppModel::readPrivilegedCaches() {
    if (core_.isWorking) return;
    privilegedHelper_->refresh();
    // A helper that is not enabled after the refresh ends the action silently, before isWorking is
    // set.
    if (privilegedHelper_->state() != PrivilegedHelperController::State::enabled) return;
    setIsWorking(true);
    setStatusMessage(L10n::tr("Lettura di cache e log di sistema tramite helper…"), StatusOutcome::working);
    performScan([this](std::stop_token stop) { return readPrivilegedCachesWork(stop); });
}

QCoro::Task<> AppModel::readPrivilegedCachesWork(std::stop_token stop) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    // Runs outside the try, so a failure or stop here reaches the runner directly and leaves the
    // helper rows untouched; it also supplies the report whose identities name cache rows.
    co_await ensureGeneralCleanupScanned(stop);
    std::shared_ptr<const Error> failure;
    try {
        co_await readPrivilegedCachesSteps(stop);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;  // the model's going stopped the steps
    if (failure) {
        // Also for a stop: the rows go stale, then the runner shows its stop text.
        invalidatePrivilegedCacheRows();
        invalidatePrivilegedLogRows();
        setStatusMessage(helperFailureMessage(*failure));
    }
}

QCoro::Task<> AppModel::readPrivilegedCachesSteps(std::stop_token stop) {
    throwIfStopped(stop);
    privilegedHelper_->refresh();
    // An unusable helper mid-run is a notice, not a failure: nothing is thrown, so existing rows
    // are not invalidated.
    if (privilegedHelper_->state() != PrivilegedHelperController::State::enabled) {
        setStatusMessage(L10n::tr(kApproveText), StatusOutcome::notice);
        co_return;
    }
    const auto caches = co_await operations_.privilegedCacheScanOperation(stop);
    // Each wait is followed by a stop check before the model is touched again.
    throwIfStopped(stop);
    // Caches are applied before the logs are read, so a later failure makes the caller invalidate
    // these fresh rows too.
    applyPrivilegedCacheRecords(caches);
    const auto logs = co_await operations_.privilegedLogScanOperation(stop);
    throwIfStopped(stop);
    applyPrivilegedLogRecords(logs);
    // The status is read last; a failure here also makes the caller stale the rows just applied.
    const PrivilegedHelperStatus status = co_await operations_.privilegedHelperStatusOperation(stop);
    throwIfStopped(stop);

    if (status.pendingRecoveries.empty()) {
        setStatusMessage(L10n::tr("Cache e log di sistema letti. La pulizia richiede una selezione e una conferma."),
                         StatusOutcome::done);
        co_return;
    }
    std::string text = L10n::tr("Contenuti conservati per il recupero:");
    // Each pending recovery path goes on its own line under the heading.
    for (const auto& recovery : status.pendingRecoveries) text += "\n" + recovery.path;
    // Read; what an earlier removal kept for recovery is still waiting for the user.
    setStatusMessage(std::move(text), StatusOutcome::notice);
}

}  // namespace corvane
