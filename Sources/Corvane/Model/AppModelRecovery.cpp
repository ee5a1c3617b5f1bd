// Two actions beside the removal: the recovery of interrupted thinning runs through the helper
// (a plain task, only with a current helper) and the measurement of the two protected system
// caches behind the administrator prompt (a stoppable scan). The recovery's reply is checked
// before anything changes; its applications' rows go stale whatever the outcome, and only a
// complete recovery is recorded. The measurement only shows sizes: its rows are never
// removable nor selected, and it changes no row when it fails.
#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

namespace {

// The outcomes of a recovery reply as the model accepts them.
void checkRecoveryOutcomes(const std::vector<PrivilegedApplicationOutcome>& outcomes) {
    const PrivilegedOperationError invalid(PrivilegedOperationErrorCode::invalidRequest);
    if (outcomes.size() > PrivilegedApplicationLimits::maximumApplications) throw invalid;
    std::set<std::string> paths;
    for (const auto& outcome : outcomes) {
        if (!paths.insert(outcome.applicationPath).second) throw invalid;
    }
    for (const auto& outcome : outcomes) {
        if (outcome.removedBytes < 0) throw invalid;
    }
}

std::vector<std::string> protectedCachePaths() {
    return {path(PrivilegedCacheID::coreSymbolication), path(PrivilegedCacheID::iconServices)};
}

}  // namespace

void AppModel::recoverUniversalApplications() {
    if (core_.isWorking || !hasCurrentPrivilegedHelper()) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage(L10n::tr("Ripristino delle app in sospeso…"), StatusOutcome::working);
    recoveryTask();
}

QCoro::Task<> AppModel::recoveryTask() {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::vector<PrivilegedApplicationOutcome> outcomes;
    std::shared_ptr<const Error> failure;
    try {
        outcomes = co_await operations_.privilegedApplicationRecoveryOperation();
        checkRecoveryOutcomes(outcomes);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;

    if (failure) {
        setStatusMessage(
            L10n::format("Impossibile ripristinare le app: {0}", AppErrorText::message(*failure, L10n::language())),
            StatusOutcome::failed);
        recordActivity("Ripristino app",
                       LocalizedText::of("Impossibile ripristinare le app: {0}",
                                         {AppErrorText::value(*failure)}),
                       StatusOutcome::failed, 0, 0);
    } else {
        std::set<std::string> paths;
        for (const auto& outcome : outcomes) paths.insert(outcome.applicationPath);
        invalidateUniversalRows(paths);

        const bool incomplete =
            std::any_of(outcomes.begin(), outcomes.end(), [](const auto& outcome) { return !outcome.completed; });
        if (outcomes.empty()) {
            setStatusMessage(L10n::tr("Nessuna app richiede un ripristino."), StatusOutcome::done);
        } else if (incomplete) {
            std::string text = L10n::tr("Il ripristino di alcune app non è completo. Non aprire le app interessate.");
            std::string folders;
            for (const auto& outcome : outcomes) {
                if (outcome.recoveryPath) folders += "\n" + *outcome.recoveryPath;
            }
            if (!folders.empty()) text += "\n" + L10n::tr("Contenuti conservati per il recupero:") + folders;
            setStatusMessage(std::move(text), StatusOutcome::partial);
            recordActivity("Ripristino app",
                           LocalizedText::of("Il ripristino di alcune app non è completo. Non aprire le app interessate."),
                           StatusOutcome::partial, 0, 0);
        } else {
            // The record keeps the key: the status is already in the window's language.
            const LocalizedText text =
                LocalizedText::of("Operazioni in sospeso risolte. Ripeti l’analisi prima di modificare altre app.");
            setStatusMessage(text.render(), StatusOutcome::done);
            recordActivity("Ripristino app", text, StatusOutcome::done, 0, 0);
        }
    }
    setIsWorking(false);
}

void AppModel::measureProtectedCleanupCaches() {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Lettura autorizzata delle cache di sistema…", StatusOutcome::working);
    performScan([this](std::stop_token stop) { return protectedCacheMeasurementWork(stop); });
}

QCoro::Task<> AppModel::protectedCacheMeasurementWork(std::stop_token stop) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    std::vector<CleanupItem> measured;
    std::shared_ptr<const Error> failure;
    try {
        measured = co_await scannerCalls_->measureProtectedCleanupCachesWithAuthorization(stop);
        throwIfStopped(stop);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;  // the model's going stopped the measurement

    if (!failure) {
        applyProtectedCacheMeasurements(measured);
        const bool partial = std::any_of(measured.begin(), measured.end(), [](const auto& row) {
            return row.measurementState != DiskMeasurementState::complete;
        });
        if (partial) {
            setStatusMessage("Alcune misure sono parziali o non disponibili.", StatusOutcome::partial);
        } else {
            setStatusMessage("Misurazione completata. Nessun file è stato modificato.", StatusOutcome::done);
        }
    } else if (const StatusOutcome outcome = AdministratorPrompt::statusOutcome(*failure);
               outcome == StatusOutcome::cancelled) {
        setStatusMessage("Lettura delle cache protette annullata.", StatusOutcome::cancelled);
    } else if (outcome != StatusOutcome::stopped) {
        // Refused or failed (a prompt left unanswered past the time limit among the failures).
        setStatusMessage(L10n::format("Impossibile misurare le cache protette: {0}",
                                      AppErrorText::message(*failure, L10n::language())),
                         outcome);
    }
    // A stopped scan ends through the runner, which shows its own text.
}

void AppModel::applyProtectedCacheMeasurements(const std::vector<CleanupItem>& measured) {
    const std::vector<std::string> protectedPaths = protectedCachePaths();

    // Kept rows in the order their paths first appear; a later row for a path replaces it.
    std::vector<CleanupItem> kept;
    std::map<std::string, std::size_t> keptIndex;
    for (const auto& row : measured) {
        if (std::find(protectedPaths.begin(), protectedPaths.end(), row.path) == protectedPaths.end()) continue;
        if (row.category != CleanupCategory::systemCaches || row.size < 0) continue;
        CleanupItem analysisOnly = row;
        analysisOnly.isRemovable = false;
        if (const auto found = keptIndex.find(row.path); found != keptIndex.end()) {
            kept[found->second] = std::move(analysisOnly);
        } else {
            keptIndex.emplace(row.path, kept.size());
            kept.push_back(std::move(analysisOnly));
        }
    }

    int newlyComplete = 0;
    for (const auto& item : cleanupItems()) {
        const auto found = keptIndex.find(item.path);
        if (item.measurementState != DiskMeasurementState::complete && found != keptIndex.end() &&
            kept[found->second].measurementState == DiskMeasurementState::complete) {
            ++newlyComplete;
        }
    }

    std::vector<CleanupItem> rows;
    for (const auto& item : cleanupItems()) {
        if (!keptIndex.contains(item.path)) rows.push_back(item);
    }
    rows.insert(rows.end(), kept.begin(), kept.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    setCleanupItems(std::move(rows));

    deselectCleanupIDs(std::set<std::string>(protectedPaths.begin(), protectedPaths.end()));

    if (cleanup_.report) {
        CleanupScanResult report = *cleanup_.report;
        const int remainingInaccessible = report.inaccessiblePaths - newlyComplete;
        report.items = cleanupItems();
        const auto rowTotal =
            static_cast<int>(std::min<std::size_t>(cleanupItems().size(), std::numeric_limits<int>::max()));
        report.measuredPaths = std::max(report.measuredPaths, rowTotal);
        report.inaccessiblePaths = std::max(0, remainingInaccessible);
        report.measurementSummary = CleanupMeasurementSummary(cleanupItems(), remainingInaccessible > 0);
        setCleanupReport(std::move(report));
    }
}

}  // namespace corvane
