// iCloud local copies: measuring the local copies of an iCloud Drive folder and freeing the
// marked ones; the files themselves stay in iCloud.
//
// Data flow: a measurement runs the cloud worker through the scanner in the scan runner and
// publishes its items, its totals and whether it was complete, with the folder it measured as
// the root of the list shown. An eviction frees the marked eligible copies one after the other
// in a plain task, removes the freed ones from the list, measures the list's own folder again
// when at least one was freed, and reports.
//
// Invariants: the root kept is always the folder of the list on screen (a stopped measurement
// changes neither); whenever a list is published the marks keep only items of it that may still
// be freed, so nothing is counted or sent that the screen could no longer unmark; status texts
// are stored as built (the banner translates them).
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

// The records of the section carry its name, as the sidebar shows it.
const std::string kCloudActivityTitle(title(AppSection::cloudCleanup));
constexpr int kCloudRefusedCode = 518;  // the eviction's refusal (Cocoa fileWriteUnsupportedScheme)

// What one item that could not be freed tells, kept as keys and values so that its record reads
// in the language it is shown in. A refusal that says why (a file with other names, a file
// changed since the scan) already names the file, so it stands alone: its description is Italian
// with its values filled in, looked up when shown.
LocalizedText cloudFailureText(const CloudItem& item, const Error& error) {
    if (error.domain() == kCocoaErrorDomain && error.code() == kCloudRefusedCode && !error.description().empty()) {
        return LocalizedText::of(error.description());
    }
    return LocalizedText::of("Impossibile liberare {0}: {1}", {LocalizedValue::verbatim(PathUtilities::lastPathComponent(item.path)),
                                                              AppErrorText::value(error)});
}

}  // namespace

void AppModel::installDefaultCloudOperations() {
    auto& ops = operations_;
    if (!ops.cloudScanOperation) {
        ops.cloudScanOperation = [scanner = scanner_](std::string folder, std::stop_token stop) {
            return blockingTask([scanner, folder, stop] { return scanner->scanCloud(folder, stop); });
        };
    }
    if (!ops.cloudEvictionOperation) {
        ops.cloudEvictionOperation = [scanner = scanner_](CloudItem item) {
            return blockingTask([scanner, item] { scanner->evictCloudItem(item); });
        };
    }
}

void AppModel::setSelectedCloudIDs(std::set<std::string> ids) {
    publish(cloud_.selectedIDs, std::move(ids), &AppModel::selectedCloudIDsChanged);
}

void AppModel::toggleCloudItemSelection(const std::string& path) {
    if (!cloud_.selectedIDs.erase(path)) cloud_.selectedIDs.insert(path);
    emit selectedCloudIDsChanged();
    emit changed();
}

bool AppModel::canEvictCloudItem(const CloudItem& item) const { return canEvictCloudItem(item, cloud_.partial); }

bool AppModel::canEvictCloudItem(const CloudItem& item, bool partialScan) {
    const auto& sync = item.syncState;
    return !partialScan && item.measurementCoverage == CloudScanCoverage::complete && item.isUbiquitous &&
           item.availability == CloudAvailability::current && item.localSize > 0 && sync.isRegularFile &&
           sync.isUploaded == true && sync.isUploading == false && sync.isDownloading == false &&
           sync.hasUnresolvedConflicts == false &&
           // The eviction frees only the file the scan kept, and never one with other names.
           item.localFile.has_value() && !item.evictionNoteKey;
}

void AppModel::scanCloud(const std::string& folder) {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Misuro le copie locali del cloud…", StatusOutcome::working);
    setCloudMeasurement({StatusOutcome::working, {}});
    performScan([this, folder](std::stop_token stop) { return cloudScanWork(folder, stop); });
    // A stop or a failure is kept with its reason: the screen says so instead of an empty list.
    if (core_.scanTask) {
        core_.scanTask->ended = [this](StatusOutcome outcome, const std::string& message) {
            setCloudMeasurement({outcome, message});
        };
    }
}

void AppModel::setCloudMeasurement(ToolSearchState state) {
    publish(cloud_.measurement, std::move(state), &AppModel::cloudMeasurementChanged);
}

void AppModel::publishCloudScan(CloudScanResult result, const std::string& folder) {
    const bool partial = !result.isComplete;
    std::vector<CloudItem> items = result.items;
    cloud_.rootPath = folder;
    publish(cloud_.partial, partial, &AppModel::hasPartialCloudScanChanged);
    publish(cloud_.items, std::move(items), &AppModel::cloudItemsChanged);
    cloud_.result = std::move(result);
    // A list measured in full or in part, whichever road measured it.
    setCloudMeasurement({partial ? StatusOutcome::partial : StatusOutcome::done, {}});
    emit cloudScanResultChanged();
    emit changed();
    // Only marks of listed items that may still be freed stay.
    std::set<std::string> kept;
    for (const auto& item : cloud_.items) {
        if (cloud_.selectedIDs.contains(item.path) && canEvictCloudItem(item)) kept.insert(item.path);
    }
    setSelectedCloudIDs(std::move(kept));
}

QCoro::Task<> AppModel::cloudScanWork(std::string folder, std::stop_token stop) {
    CloudScanResult result = co_await operations_.cloudScanOperation(folder, stop);
    throwIfStopped(stop);
    setSelectedCloudIDs({});
    publishCloudScan(std::move(result), folder);

    LocalizedText status = LocalizedText::of("Nessun elemento locale misurabile.");
    if (cloud_.partial) {
        status = LocalizedText::of("Elenco parziale: alcune posizioni non sono state esaminate completamente.");
    } else if (!cloud_.items.empty()) {
        const auto kept = std::count_if(cloud_.items.begin(), cloud_.items.end(),
                                        [](const CloudItem& item) { return item.evictionNoteKey.has_value(); });
        const LocalizedValue measured = LocalizedValue::count(static_cast<std::int64_t>(cloud_.items.size()));
        status = kept == 0 ? LocalizedText::of("{0} elementi cloud misurati.", {measured})
                           : LocalizedText::of("{0} elementi cloud misurati; {1} restano sul Mac perché hanno altri nomi sul disco.",
                                               {measured, LocalizedValue::count(kept)});
    }
    // A partial list is partial whatever it holds; an empty one is a finding only when complete.
    const StatusOutcome outcome = cloud_.partial ? StatusOutcome::partial : StatusOutcome::done;
    setStatusMessage(status.render(), outcome);
    recordActivity(kCloudActivityTitle, status, outcome, 0, 0);
}

void AppModel::evictSelectedCloudItems() {
    if (core_.isWorking || cloud_.partial) return;
    std::vector<CloudItem> items;
    for (const auto& item : cloud_.items) {
        if (cloud_.selectedIDs.contains(item.path) && canEvictCloudItem(item)) items.push_back(item);
    }
    if (items.empty()) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    cloudEvictionTask(std::move(items));
}

QCoro::Task<> AppModel::cloudEvictionTask(std::vector<CloudItem> items) {
    // The model may go while a copy is freed: after each wait the task goes on only while it lives.
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::unordered_set<std::string> freed;
    std::optional<LocalizedText> lastFailure;
    for (const CloudItem& item : items) {
        std::shared_ptr<const Error> failure;
        try {
            co_await operations_.cloudEvictionOperation(item);
        } catch (...) {
            failure = Error::captureCurrent();  // nothing of the model here: it may be gone
        }
        if (!life->alive) co_return;
        if (failure) {
            lastFailure = cloudFailureText(item, *failure);
            setStatusMessage(lastFailure->render(), StatusOutcome::failed);
        } else {
            freed.insert(item.path);
        }
    }

    std::vector<CloudItem> remaining = cloud_.items;
    std::erase_if(remaining, [&freed](const CloudItem& item) { return freed.contains(item.path); });
    publish(cloud_.items, std::move(remaining), &AppModel::cloudItemsChanged);
    std::set<std::string> marks = cloud_.selectedIDs;
    std::erase_if(marks, [&freed](const std::string& path) { return freed.contains(path); });
    setSelectedCloudIDs(std::move(marks));

    if (!freed.empty()) {
        // The list's own folder is measured again: the one the freed items were listed from.
        std::shared_ptr<const Error> remeasureFailure;
        if (cloud_.rootPath) {
            const std::string folder = *cloud_.rootPath;
            std::optional<CloudScanResult> fresh;
            try {
                fresh = co_await operations_.cloudScanOperation(folder, life->stop.get_token());
            } catch (...) {
                // The trimmed list stays, but its figures are the earlier measurement's: said below.
                remeasureFailure = Error::captureCurrent();
            }
            if (!life->alive) co_return;
            if (fresh) publishCloudScan(std::move(*fresh), folder);
        }
        const LocalizedText summary = LocalizedText::of("Rimosse {0} copie locali; i file restano su iCloud.",
                                                        {LocalizedValue::count(static_cast<std::int64_t>(freed.size()))});
        // A partial success says what was freed, then what was not; figures not measured again
        // after the freeing are no current total, and the status says so with why.
        std::string status = lastFailure ? summary.render() + " " + lastFailure->render() : summary.render();
        if (remeasureFailure) {
            status += " " + L10n::format("Le cifre mostrate precedono la rimozione: nuova misura non riuscita ({0}).",
                                         AppErrorText::message(*remeasureFailure, L10n::language()));
        }
        setStatusMessage(status, lastFailure || remeasureFailure ? StatusOutcome::partial : StatusOutcome::done);
        // The record says what was freed: the file when there was one, and the space it gave back.
        std::int64_t freedBytes = 0;
        std::string freedName;
        for (const CloudItem& item : items) {
            if (!freed.contains(item.path)) continue;
            freedBytes = saturatingAdd(freedBytes, std::max<std::int64_t>(item.localSize, 0));
            freedName = PathUtilities::lastPathComponent(item.path);
        }
        recordActivity(kCloudActivityTitle, freed.size() == 1 ? LocalizedText::verbatim(freedName).then(summary) : summary,
                       lastFailure ? StatusOutcome::partial : StatusOutcome::done, freedBytes, 0);
    } else if (lastFailure) {
        // Nothing freed: the failure stays in the banner and goes to the log.
        recordActivity(kCloudActivityTitle, *lastFailure, StatusOutcome::failed, 0, 0);
    }
    setIsWorking(false);
}

}  // namespace corvane
