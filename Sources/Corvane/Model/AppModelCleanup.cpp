// The cleanup scan in the model.
//
// scanCleanup() runs through the scan runner: the general scan, then (helper enabled) the
// helper's cache read and log read, then one summary text built from the general scan alone,
// with a helper failure on its own line after it. A stop is seen after every await: nothing of
// a stopped general scan is applied (and the scanner keeps, or gets back, the removal state of
// the rows still shown), helper rows applied before the stop stay. The general
// scan's result replaces every row (helper and installer rows included) and preselects the
// recommended rows; a folder scan for installers replaces only the installer rows and re-sorts
// all rows by size, largest first, keeping the order of equal sizes.
#include <algorithm>
#include <string>
#include <utility>


#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/RemovalGuidance.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

constexpr const char* kScanningSafeAreas = "Analisi delle aree sicure…";

}  // namespace

void AppModel::scanCleanup() {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage(kScanningSafeAreas, StatusOutcome::working);
    performScan([this](std::stop_token stop) { return cleanupScanWork(stop); });
    cleanup_.listPending = true;
    // A stop keeps an earlier scan's rows (the scanner keeps their removal state): the screen
    // says they are that scan's, or that the helper's part of this one was not read.
    if (core_.scanTask) {
        core_.scanTask->ended = [this](StatusOutcome outcome, const std::string&) {
            if (outcome == StatusOutcome::stopped) {
                cleanup_.scanStop = cleanup_.listPending ? CleanupScanStop::beforeList : CleanupScanStop::duringHelperReads;
            }
            cleanup_.listPending = false;
            emit changed();
        };
    }
}

QCoro::Task<> AppModel::cleanupScanWork(std::stop_token stop) {
    const std::shared_ptr<DiskScanner> scanner = scanner_;
    const CleanupScanResult result = co_await operations_.cleanupScanOperation(stop);
    dropStoppedCleanupScan(*scanner, stop);
    throwIfStopped(stop);
    applyGeneralCleanupReport(result);

    privilegedHelper_->refresh();
    std::optional<StatusMessage> helperFailure;
    // Only the state counts: an outdated registration still reads.
    if (privilegedHelper_->state() == PrivilegedHelperController::State::enabled) {
        std::shared_ptr<const Error> failure;
        try {
            const auto caches = co_await operations_.privilegedCacheScanOperation(stop);
            throwIfStopped(stop);
            applyPrivilegedCacheRecords(caches);
            const auto logs = co_await operations_.privilegedLogScanOperation(stop);
            throwIfStopped(stop);
            applyPrivilegedLogRecords(logs);
        } catch (...) {
            failure = Error::captureCurrent();
        }
        if (failure) {
            throwIfStopped(stop);
            helperFailure = helperFailureMessage(*failure);
            cleanup_.helperPartUnread = true;
        }
    }

    StatusMessage summary = cleanupScanSummary(result, !helperFailure);
    if (helperFailure) {
        // The general scan's rows stand; the helper's part is what was not read. Both lines are
        // in the window's language already.
        summary.text += "\n" + helperFailure->text;
    }
    setStatusMessage(summary);
}

StatusMessage AppModel::cleanupScanSummary(const CleanupScanResult& result, bool helperPartRead) {
    const std::string language = L10n::language();
    std::string inaccessible;
    if (result.inaccessiblePaths >= 1) {
        inaccessible = L10n::trFormat(" · {0} percorsi non accessibili", language,
                                      L10n::groupedInteger(result.inaccessiblePaths, language));
    }
    // Nothing to suggest is a finding only when everything was read, and the headline's word
    // follows the outcome: a scan that left paths (or the helper's part) unread is no "completa".
    const bool complete = result.inaccessiblePaths < 1 && helperPartRead;
    const StatusOutcome outcome = complete ? StatusOutcome::done : StatusOutcome::partial;
    if (result.items.empty() && complete) {
        return {L10n::tr("Scansione completa: nessun elemento da suggerire.", language), outcome};
    }
    if (result.items.empty()) {
        return {L10n::trFormat("Nessun elemento da suggerire tra i percorsi letti{0}.", language, inaccessible), outcome};
    }
    return {L10n::trFormat(complete ? "Scansione completa: {0} percorsi in {1} s{2}." : "Scansione parziale: {0} percorsi in {1} s{2}.",
                           language, L10n::groupedInteger(result.measuredPaths, language),
                           L10n::decimal(result.elapsed, language), inaccessible),
            outcome};
}

void AppModel::applyGeneralCleanupReport(const CleanupScanResult& report) {
    cleanup_.listPending = false;
    cleanup_.scanStop = CleanupScanStop::none;
    cleanup_.helperPartUnread = false;
    cleanup_.cacheRecords.clear();
    cleanup_.logRecords.clear();
    setCleanupReport(report);
    setCleanupItems(report.items);
    setSelectedCleanupIDs(recommendedCleanupIDs(report.items));
}

std::set<std::string> AppModel::recommendedCleanupIDs(const std::vector<CleanupItem>& items) {
    // Corvane's own data (the caches it writes while it runs) is listed but never chosen for the
    // user: its folders carry the application's bundle identifier as their name.
    const std::string own = AppBundle::bundleIdentifier();
    std::set<std::string> ids;
    for (const auto& item : items) {
        if (PathUtilities::lastPathComponent(item.path) == own) continue;
        const bool routineCategory = item.category == CleanupCategory::caches ||
                                     item.category == CleanupCategory::logs ||
                                     item.category == CleanupCategory::diagnostics;
        if (item.isRemovable && !item.cacheRootPath && routineCategory &&
            RemovalGuidance::forCategory(item.category, false).level == RemovalGuidance::Level::disposable &&
            item.measurementState == DiskMeasurementState::complete) {
            ids.insert(item.path);
        }
    }
    return ids;
}

QCoro::Task<> AppModel::ensureGeneralCleanupScanned(std::stop_token stop) {
    if (cleanup_.report) co_return;
    setStatusMessage(kScanningSafeAreas, StatusOutcome::working);
    const std::shared_ptr<DiskScanner> scanner = scanner_;
    const CleanupScanResult result = co_await operations_.cleanupScanOperation(stop);
    if (stop.stop_requested()) {
        dropStoppedCleanupScan(*scanner, stop);
        co_return;
    }
    applyGeneralCleanupReport(result);
}

void AppModel::dropStoppedCleanupScan(DiskScanner& scanner, std::stop_token stop) {
    // The scan may have finished before the stop came: its state would then stand behind rows
    // the screen no longer shows. The scanner puts the previous state back.
    if (stop.stop_requested()) scanner.withdrawCleanupScan(stop);
}

void AppModel::scanInstallers(const std::string& folder) {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Cerco installer e archivi nella cartella autorizzata…", StatusOutcome::working);
    performScan([this, folder](std::stop_token stop) { return installerScanWork(folder, stop); });
}

QCoro::Task<> AppModel::installerScanWork(std::string folder, std::stop_token stop) {
    const std::vector<CleanupItem> found = co_await scannerCalls_->scanInstallers(folder, stop);
    throwIfStopped(stop);

    std::vector<CleanupItem> rows;
    rows.reserve(cleanupItems().size() + found.size());
    for (const auto& item : cleanupItems()) {
        if (item.category != CleanupCategory::installers) rows.push_back(item);
    }
    rows.insert(rows.end(), found.begin(), found.end());
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
    setCleanupItems(std::move(rows));

    std::set<std::string> selection = selectedCleanupIDs();
    for (const auto& item : found) {
        if (item.isRemovable) selection.insert(item.path);
    }
    setSelectedCleanupIDs(std::move(selection));

    setStatusMessage(found.empty() ? std::string("Nessun installer trovato.")
                                   : "Trovati " + L10n::groupedCount(found.size()) + " installer nella cartella scelta.",
                     StatusOutcome::done);
}

}  // namespace corvane
