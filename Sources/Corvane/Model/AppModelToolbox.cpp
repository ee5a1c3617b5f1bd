// The toolbox: running one tool at a time, moving the marked rows of a list tool to the Trash,
// deleting one local snapshot, screen cleaning, and the System Settings shortcuts.
//
// Data flow: a tool run clears every tool's results and marks (and the trash tool's selection,
// with a new revision), then runs the tool's engines through the scan runner, checking for a
// stop after every engine call, and publishes the results with a status text built from them
// and an activity record. The rows of the list tools are anchored where their scan found them
// before they are published, so a move acts only on the very items that were listed: the move
// reports what moved, what was gone and what was refused, and the list loses exactly the rows
// it handled (the marks as they stand at the end do not decide, nor do they count).
//
// Invariants: status and activity texts are stored as built (the banner translates them); a
// stopped or failed run publishes nothing of its tool; a move of browser caches never starts
// while one of the five browsers runs, and refuses a row of another kind before anything moves.
#include <algorithm>
#include <unordered_set>
#include <utility>

#include <QPointer>

#include "Corvane/Applications/RunningApplications.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Privacy/BrowserUnreadText.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

constexpr std::string_view kSettingsScheme = "x-apple.systempreferences:";
constexpr std::string_view kSecurityPane = "x-apple.systempreferences:com.apple.preference.security?";

std::string toolTitle(ToolKind tool) { return std::string(title(tool)); }

// Browsers outside an application bundle (a Linux host) by their program's name.
struct BrowserProgram {
    std::string_view program;
    const char* bundleIdentifier;
    const char* name;
};
constexpr BrowserProgram kBrowserPrograms[] = {
    {"firefox", "org.mozilla.firefox", "Firefox"},
    {"firefox-esr", "org.mozilla.firefox", "Firefox"},
    {"firefox-bin", "org.mozilla.firefox", "Firefox"},
    {"chrome", "com.google.Chrome", "Google Chrome"},
    {"google-chrome", "com.google.Chrome", "Google Chrome"},
    {"chromium", "com.google.Chrome", "Chromium"},
    {"chromium-browser", "com.google.Chrome", "Chromium"},
    {"msedge", "com.microsoft.edgemac", "Microsoft Edge"},
    {"microsoft-edge", "com.microsoft.edgemac", "Microsoft Edge"},
    {"zen", "app.zen-browser.zen", "Zen"},
    {"zen-bin", "app.zen-browser.zen", "Zen"},
};

// The outermost application bundle holding `executable`, or "".
std::string enclosingApplicationBundle(const std::string& executable) {
    const std::vector<std::string> components = PathUtilities::pathComponents(executable);
    std::string path;
    for (const std::string& component : components) {
        path = path.empty() || path == "/" ? path + component : path + "/" + component;
        if (component.size() > 4 && component.ends_with(".app")) return path;
    }
    return {};
}

// A row of a list tool as it stands where its scan found it: rows that came without an anchor
// get theirs now, before they are ever shown.
std::vector<ToolItem> anchoredToolRows(std::vector<ToolItem> rows) {
    RemovalAnchors::Maker anchors;
    for (ToolItem& row : rows) {
        if (!row.anchor) row.anchor = anchors.make(row.path);
    }
    return rows;
}

// How a reading of the permission database ended, as the code that read it reported it.
StatusOutcome permissionReadingOutcome(const AppPermissionReading& reading) {
    if (reading.readable) return reading.unread ? StatusOutcome::partial : StatusOutcome::done;
    if (reading.absent) return StatusOutcome::done;  // nothing there: nothing recorded
    if (!reading.unread) return StatusOutcome::failed;
    switch (reading.unread->problem) {
        case BrowserReadProblem::denied:
        case BrowserReadProblem::refused: return StatusOutcome::refused;
        case BrowserReadProblem::stopped: return StatusOutcome::stopped;
        default: return StatusOutcome::failed;
    }
}

// The status of that reading: what was read, that there is nothing to read, or which file was
// left out and why; the setting that allows reading is asked for only for a refusal by the
// system, and only where it exists.
LocalizedText permissionReadingStatus(const AppPermissionReading& reading, std::size_t kept,
                                      const SettingsPanes::Availability& fullDiskAccess) {
    if (reading.readable) {
        // A readable database without grants of installed applications is not an unreadable one.
        LocalizedText text = kept > 0 ? LocalizedText::of("Lette {0} autorizzazioni TCC.",
                                                          {LocalizedValue::count(static_cast<std::int64_t>(kept))})
                                      : LocalizedText::of("Nessuna autorizzazione TCC registrata per le applicazioni installate.");
        return reading.unread ? text.then(BrowserUnreadText::text(*reading.unread)) : text;
    }
    if (reading.absent) return LocalizedText::of("Nessun database TCC: nessuna autorizzazione registrata.");
    if (reading.unread && reading.unread->problem == BrowserReadProblem::denied) {
        return (fullDiskAccess.canOpen ? LocalizedText::of("Database TCC non letto. Abilita Accesso completo al disco.")
                                       : LocalizedText::of("Database TCC non letto.").then(LocalizedText::of(fullDiskAccess.reasonKey)))
            .then(BrowserUnreadText::text(*reading.unread));
    }
    if (reading.unread) return LocalizedText::of("Database TCC non letto.").then(BrowserUnreadText::text(*reading.unread));
    // Not read, and no reason given: said as such, never as a refusal.
    LocalizedText text = LocalizedText::of("Database TCC non letto.");
    return fullDiskAccess.canOpen ? text : text.then(LocalizedText::of(fullDiskAccess.reasonKey));
}

}  // namespace

void AppModel::installDefaultToolboxOperations() {
    auto& ops = operations_;
    const std::shared_ptr<DiskScanner> scanner = scanner_;
    if (!ops.aiClutterScanOperation) {
        ops.aiClutterScanOperation = [scanner](std::stop_token stop) {
            return blockingTask([scanner, stop] { return scanner->scanAIClutter(stop); });
        };
    }
    if (!ops.privacyItemScanOperation) {
        ops.privacyItemScanOperation = [scanner](std::stop_token stop) {
            return blockingTask([scanner, stop] { return scanner->scanPrivacyItems(stop); });
        };
    }
    if (!ops.mailAttachmentScanOperation) {
        ops.mailAttachmentScanOperation = [scanner](std::optional<std::string> folder, std::stop_token stop) {
            return blockingTask([scanner, folder, stop] { return scanner->scanMailAttachments(folder, stop); });
        };
    }
    if (!ops.orphanResidualScanOperation) {
        ops.orphanResidualScanOperation = [scanner](std::vector<ApplicationItem> installed, std::stop_token stop) {
            return blockingTask([scanner, installed, stop] { return scanner->scanOrphanResiduals(installed, stop); });
        };
    }
    if (!ops.timeMachineSnapshotScanOperation) {
        ops.timeMachineSnapshotScanOperation = [scanner](std::stop_token stop) {
            return blockingTask([scanner, stop] { return scanner->scanTimeMachineSnapshots(stop); });
        };
    }
    if (!ops.snapshotDeletionOperation) {
        ops.snapshotDeletionOperation = [scanner](TimeMachineSnapshot snapshot) {
            return blockingTask([scanner, snapshot] { return scanner->deleteTimeMachineSnapshot(snapshot); });
        };
    }
    if (!ops.appPermissionScanOperation) {
        ops.appPermissionScanOperation = [scanner](std::stop_token stop) {
            return blockingTask([scanner, stop] {
                AppPermissionScanResult scan = scanner->appPermissionScan(stop);
                return AppPermissionReading{std::move(scan.items), scan.readable, scan.absent, std::move(scan.unread)};
            });
        };
    }
    if (!ops.browserCacheTrashOperation) {
        ops.browserCacheTrashOperation = [scanner](std::vector<ReviewedItem> items) {
            return blockingTask([scanner, items] { return scanner->trashBrowserCaches(items); });
        };
    }
}

// ---- Published state ----

void AppModel::setActiveTool(std::optional<ToolKind> tool) {
    publish(toolbox_.activeTool, std::move(tool), &AppModel::activeToolChanged);
}

void AppModel::setToolItems(std::vector<ToolItem> items) {
    publish(toolbox_.toolItems, std::move(items), &AppModel::toolItemsChanged);
}

void AppModel::setSelectedToolIDs(std::set<std::string> ids) {
    publish(toolbox_.selectedToolIDs, std::move(ids), &AppModel::selectedToolIDsChanged);
}

void AppModel::setTimeMachineSnapshots(std::vector<TimeMachineSnapshot> snapshots) {
    publish(toolbox_.snapshots, std::move(snapshots), &AppModel::timeMachineSnapshotsChanged);
}

void AppModel::setToolSearch(ToolSearchState search) {
    publish(toolbox_.search, std::move(search), &AppModel::toolSearchChanged);
}

void AppModel::setAppPermissions(std::vector<AppPermissionItem> permissions, bool readable, bool absent) {
    toolbox_.permissionDatabaseReadable = readable;
    toolbox_.permissionDatabaseAbsent = absent;
    setAppPermissions(std::move(permissions));
}

// ---- Running a tool ----

void AppModel::scanTool(ToolKind tool, const std::optional<std::string>& folder) {
    if (core_.isWorking) return;
    if (tool == ToolKind::trash) {
        scanTrashTool();
        return;
    }
    renewTrashReportRevision();
    setSelectedTrashIDs({});
    setActiveTool(tool);
    setToolItems({});
    // The similar-image groups are also the files section's list: only their own tool replaces
    // them, once it has a folder to search (without one it only asks for it), and a run of it
    // that does not finish leaves that page saying so, not "none found".
    const bool replacesSimilarImages = tool == ToolKind::similarImages && folder.has_value();
    if (replacesSimilarImages) {
        setSimilarImageGroups({});
        setSkippedSimilarImages({});
    }
    setTimeMachineSnapshots({});
    setAppPermissions({}, false, false);
    setSelectedToolIDs({});
    setSelectedSimilarImageIDs({});
    setToolSearch({StatusOutcome::working, {}});
    setIsWorking(true);
    setStatusMessage(toolTitle(tool) + ": scansione in corso…", StatusOutcome::working);
    performScan([this, tool, folder](std::stop_token stop) { return toolScanWork(tool, folder, stop); });
    // A stop or a failure (even one before the work began) stays beside the emptied results.
    if (core_.scanTask) {
        if (replacesSimilarImages) files_.owedSearches = {.similarImages = true};
        core_.scanTask->ended = [this, replacesSimilarImages](StatusOutcome outcome, const std::string& message) {
            setToolSearch({outcome, message});
            if (replacesSimilarImages) dropOwedClutterLists(outcome, message);
        };
    }
}

QCoro::Task<> AppModel::ensureApplicationsLoaded(std::stop_token stop) {
    if (!applications_.applications.empty()) co_return;
    ApplicationInventoryReading reading = co_await operations_.applicationScanOperation(stop);
    throwIfStopped(stop);
    publishApplicationInventory(std::move(reading));
}

QCoro::Task<LocalizedText> AppModel::publishToolRows(std::vector<ToolItem> rows, std::stop_token stop, bool complete) {
    throwIfStopped(stop);
    const auto anchor = [rows = std::move(rows)]() mutable { return anchoredToolRows(std::move(rows)); };
    std::vector<ToolItem> anchored = co_await blockingTask(anchor);
    throwIfStopped(stop);
    const std::int64_t bytes = saturatingSum(anchored, [](const ToolItem& item) { return item.size; });
    const std::size_t count = anchored.size();
    setToolItems(std::move(anchored));
    // "Nothing found" over a listing cut short is about the places read only.
    LocalizedText status =
        count == 0 ? LocalizedText::of(complete ? "Nessun elemento trovato." : "Nessun elemento trovato tra le posizioni lette.")
                   : LocalizedText::of("Trovati {0} elementi per {1}.",
                                       {LocalizedValue::count(static_cast<std::int64_t>(count)), LocalizedValue::bytes(bytes)});
    // A listing cut short counts only what it read, and says so.
    if (!complete) status = status.then(LocalizedText::of("Elenco parziale: alcune posizioni non sono state esaminate completamente."));
    setStatusMessage(status.render(), complete ? StatusOutcome::done : StatusOutcome::partial);
    co_return status;
}

QCoro::Task<LocalizedText> AppModel::publishToolReading(ToolItemsReading reading, std::stop_token stop,
                                                        std::string* partlyRead) {
    const std::vector<UnreadStartupFolder> unread = std::move(reading.unreadPlaces);
    LocalizedText status = co_await publishToolRows(std::move(reading.items), stop, unread.empty());
    if (unread.empty()) co_return status;
    // Each place with the system's reason (one that opened but could not be measured says that),
    // kept as keys and values: the banner and the record word them in the language they are shown in.
    std::optional<LocalizedText> named;
    for (const auto& place : unread) {
        const LocalizedValue reason = place.error != 0 ? AppErrorText::value(Error::posix(place.error))
                                                       : LocalizedValue::key("dimensione non misurabile");
        const LocalizedText one = LocalizedText::of("Posizione non letta: {0} ({1}).", {LocalizedValue::verbatim(place.path), reason});
        named = named ? named->then(one) : one;
    }
    status = status.then(*named);
    setStatusMessage(status.render(), StatusOutcome::partial);
    // The panel names the places beside a list that covers only the rest.
    *partlyRead = named->render();
    co_return status;
}

QCoro::Task<> AppModel::toolScanWork(ToolKind tool, std::optional<std::string> folder, std::stop_token stop) {
    // A status with figures is kept beside it as keys and values; a fixed one is looked up as it is.
    std::optional<LocalizedText> detail;
    std::string partlyRead;  // the places a partial search names
    switch (tool) {
        case ToolKind::screenCleaning:
            detail = LocalizedText::of("Modalità pulizia schermo disponibile. Premi Avvia per coprire tutti i monitor.");
            setStatusMessage(detail->render(), StatusOutcome::notice);
            break;
        case ToolKind::trash:
            co_return;  // handed to the trash tool before the run began
        case ToolKind::aiClutter: {
            ToolItemsReading reading = co_await operations_.aiClutterScanOperation(stop);
            detail = co_await publishToolReading(std::move(reading), stop, &partlyRead);
            break;
        }
        case ToolKind::privacy: {
            ToolItemsReading reading = co_await operations_.privacyItemScanOperation(stop);
            detail = co_await publishToolReading(std::move(reading), stop, &partlyRead);
            break;
        }
        case ToolKind::mailAttachments: {
            ToolItemsReading reading = co_await operations_.mailAttachmentScanOperation(folder, stop);
            detail = co_await publishToolReading(std::move(reading), stop, &partlyRead);
            break;
        }
        case ToolKind::orphanResiduals: {
            co_await ensureApplicationsLoaded(stop);
            ToolItemsReading reading = co_await operations_.orphanResidualScanOperation(applications_.applications, stop);
            detail = co_await publishToolReading(std::move(reading), stop, &partlyRead);
            break;
        }
        case ToolKind::downloads: {
            if (!folder) {
                setStatusMessage("Scegli la cartella Download da analizzare.", StatusOutcome::notice);
                setToolSearch({StatusOutcome::notice, {}});
                co_return;
            }
            DiskScanner::OldDownloadsScan scan = co_await scannerCalls_->scanDownloads(*folder, stop);
            detail = co_await publishToolRows(std::move(scan.items), stop, scan.isComplete);
            break;
        }
        case ToolKind::similarImages: {
            if (!folder) {
                setStatusMessage("Scegli la cartella di immagini da analizzare.", StatusOutcome::notice);
                setToolSearch({StatusOutcome::notice, {}});
                co_return;
            }
            std::vector<DuplicateGroup> duplicates = co_await scannerCalls_->findDuplicates(*folder, duplicateMinimumSize, stop);
            throwIfStopped(stop);
            std::vector<SimilarImageGroup> similar = co_await scannerCalls_->scanSimilarImages(*folder, stop);
            throwIfStopped(stop);
            const auto tidy = [similar = std::move(similar), duplicates = std::move(duplicates)] {
                return removingExactDuplicateCopies(similar, duplicates);
            };
            std::vector<SimilarImageGroup> groups = co_await blockingTask(tidy);
            throwIfStopped(stop);
            const std::size_t count = groups.size();
            setSimilarImageGroups(std::move(groups));
            markClutterSearched({.similarImages = true});
            const std::optional<PersonalScanPlanner::Coverage> coverage =
                co_await scannerCalls_->personalScanCoverage(PersonalScanKind::similarImages);
            throwIfStopped(stop);
            const bool partial = coverage && !coverage->failures.empty();
            noteClutterSearchCoverage(&ClutterSearches::similarImages, partial);
            detail = count == 0 ? LocalizedText::of(partial ? "Nessun gruppo di immagini simili tra le immagini lette."
                                                            : "Nessun gruppo di immagini simili.")
                                : LocalizedText::of("Trovati {0} gruppi di immagini simili.",
                                                    {LocalizedValue::count(static_cast<std::int64_t>(count))});
            // Pictures left out (unreadable, too large) make "none" a finding about the rest only.
            if (partial) {
                detail = detail->then(LocalizedText::of("{0} immagini non esaminate.",
                                                        {LocalizedValue::count(static_cast<std::int64_t>(coverage->failures.size()))}));
            }
            setStatusMessage(detail->render(), partial ? StatusOutcome::partial : StatusOutcome::done);
            break;
        }
        case ToolKind::timeMachine: {
            std::vector<TimeMachineSnapshot> snapshots = co_await operations_.timeMachineSnapshotScanOperation(stop);
            throwIfStopped(stop);
            const std::size_t count = snapshots.size();
            setTimeMachineSnapshots(std::move(snapshots));
            detail = count == 0 ? LocalizedText::of("Nessuna istantanea locale.")
                                : LocalizedText::of("Trovate {0} istantanee locali.",
                                                    {LocalizedValue::count(static_cast<std::int64_t>(count))});
            setStatusMessage(detail->render(), StatusOutcome::done);
            break;
        }
        case ToolKind::appPermissions: {
            co_await ensureApplicationsLoaded(stop);
            AppPermissionReading reading = co_await operations_.appPermissionScanOperation(stop);
            throwIfStopped(stop);
            std::vector<AppPermissionItem> kept = permissionsForInstalledApplications(reading.items, applications_.applications);
            const std::size_t count = kept.size();
            setAppPermissions(std::move(kept), reading.readable, reading.absent);
            detail = permissionReadingStatus(reading, count, fullDiskAccessSettingsAvailability());
            setStatusMessage(detail->render(), permissionReadingOutcome(reading));
            break;
        }
    }
    // The outcome the status carries is the search's own: done, partial (what was left out), or
    // not read and why.
    const bool leftSomething = core_.statusOutcome == StatusOutcome::failed || core_.statusOutcome == StatusOutcome::refused ||
                               core_.statusOutcome == StatusOutcome::partial;
    std::string reason;
    if (core_.statusOutcome == StatusOutcome::partial && !partlyRead.empty()) {
        reason = std::move(partlyRead);
    } else if (leftSomething) {
        reason = core_.statusMessage.value_or(std::string());
    }
    setToolSearch({core_.statusOutcome, std::move(reason)});
    // Every tool that gets here set its detail: the record never takes the status, which is worded
    // in the language current now.
    recordActivity(toolTitle(tool), detail.value_or(LocalizedText::of("Scansione completata.")), core_.statusOutcome, 0, 0);
}

void AppModel::chooseScreenCleaningTool() {
    setActiveTool(ToolKind::screenCleaning);
    setStatusMessage("Premi Avvia per coprire tutti i monitor; Esc termina la modalità.", StatusOutcome::notice);
}

// ---- Moving marked rows ----

void AppModel::trashSelectedToolItems() {
    if (toolbox_.activeTool == ToolKind::trash) return;
    std::vector<ToolItem> rows;
    for (const auto& item : toolbox_.toolItems) {
        if (toolbox_.selectedToolIDs.contains(item.id())) rows.push_back(item);
    }
    if (rows.empty() || core_.isWorking) return;
    const std::optional<ToolKind> tool = toolbox_.activeTool;
    if (tool == ToolKind::privacy) {
        const std::vector<std::string> names = runningBrowserNames(runningApplications_());
        if (!names.empty()) {
            std::string joined;
            for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
            // Refused before anything changed: the running browsers are named.
            setStatusMessage("Chiudi prima i browser attivi: " + joined + ".", StatusOutcome::refused);
            return;
        }
    }
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    toolTrashTask(tool.value_or(ToolKind::trash), std::move(rows));
}

QCoro::Task<> AppModel::toolTrashTask(ToolKind tool, std::vector<ToolItem> rows) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::optional<ReviewedRemovalResult> result;
    std::shared_ptr<const Error> failure;
    try {
        if (tool == ToolKind::privacy) {
            // Browser data is touched only through the browser cache move, and only cache rows.
            if (std::any_of(rows.begin(), rows.end(), [](const ToolItem& row) { return row.kind != ToolKind::privacy; })) {
                throw Error::cocoa(CocoaCode::fileWriteNoPermission);
            }
            result = co_await operations_.browserCacheTrashOperation(reviewedItemsOf(rows));
        } else {
            result = co_await scannerCalls_->trashReportingMoved(reviewedItemsOf(rows));
        }
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    if (!result) {
        reportInterruptedRemoval(*failure);
        setIsWorking(false);
        co_return;
    }

    // The list loses the rows this move handled (moved, or already gone); a refused row stays.
    std::unordered_set<std::string> handledPaths(result->moved.begin(), result->moved.end());
    handledPaths.insert(result->gone.begin(), result->gone.end());
    const std::unordered_set<std::string> movedPaths(result->moved.begin(), result->moved.end());
    std::unordered_set<std::string> handledIDs;
    std::int64_t reclaimed = 0;
    for (const ToolItem& row : rows) {
        if (handledPaths.contains(row.path)) handledIDs.insert(row.id());
        if (movedPaths.contains(row.path)) reclaimed = saturatingAdd(reclaimed, std::max<std::int64_t>(row.size, 0));
    }
    std::vector<ToolItem> remaining = toolbox_.toolItems;
    std::erase_if(remaining, [&handledIDs](const ToolItem& item) { return handledIDs.contains(item.id()); });
    setToolItems(std::move(remaining));
    setSelectedToolIDs({});
    const LocalizedText summary = LocalizedText::of(
        "{0} elementi spostati nel Cestino.", {LocalizedValue::count(static_cast<std::int64_t>(result->moved.size()))});
    const StatusOutcome outcome = reviewedRemovalOutcome(*result);
    setStatusMessage(reviewedRemovalStatus(summary.render(), *result), outcome);
    const std::string title = toolbox_.activeTool ? toolTitle(*toolbox_.activeTool) : std::string("Strumento");
    if (!result->moved.empty()) {
        recordActivity(title, summary, outcome, reclaimed, 0);
    } else if (!result->refused.empty()) {
        // Nothing moved because every row was refused: the log says so with the engine's
        // reasons, as a refusal (or a failure when a row could not be moved for another reason).
        recordActivity(title, refusedRemovalsLog(*result), outcome, 0, 0);
    }
    setIsWorking(false);
}

// ---- Snapshots ----

void AppModel::deleteSnapshot(const TimeMachineSnapshot& snapshot) {
    if (core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    snapshotDeletionTask(snapshot);
}

QCoro::Task<> AppModel::snapshotDeletionTask(TimeMachineSnapshot snapshot) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    MaintenanceResult result;
    try {
        result = co_await operations_.snapshotDeletionOperation(snapshot);
    } catch (...) {
        // The deletion reports failures in its result; an engine that throws all the same fails.
        result = MaintenanceResult::make(MaintenanceTaskID::verifyDisk, StatusOutcome::failed,
                                         AppErrorText::message(*Error::captureCurrent(), AppErrorText::kDescriptionLanguage));
    }
    if (!life->alive) co_return;
    // The engine's message is Italian with its values filled in: the banner shows it looked up
    // now, the record keeps it to be looked up when shown.
    setStatusMessage(L10n::tr(result.message), result.outcome);
    if (!result.succeeded) {
        recordActivity("Time Machine", LocalizedText::verbatim(snapshot.identifier).then(LocalizedText::of(result.message)),
                       result.outcome, 0, 0);
    } else {
        std::vector<TimeMachineSnapshot> remaining = toolbox_.snapshots;
        std::erase_if(remaining, [&snapshot](const TimeMachineSnapshot& item) { return item.identifier == snapshot.identifier; });
        setTimeMachineSnapshots(std::move(remaining));
        // The record keeps the key and the name.
        recordActivity("Time Machine", LocalizedText::of("Istantanea {0} rimossa.", {LocalizedValue::verbatim(snapshot.identifier)}),
                       StatusOutcome::done, 0, 0);
    }
    setIsWorking(false);
}

// ---- Screen cleaning ----

void AppModel::setScreenCleaningStarter(ScreenCleaningStarter starter) { screenCleaningStarter_ = std::move(starter); }

void AppModel::startScreenCleaning() {
    setActiveTool(ToolKind::screenCleaning);
    QPointer<AppModel> self(this);
    const bool started = screenCleaningStarter_ && screenCleaningStarter_([self] {
        if (self) self->setStatusMessage("Modalità pulizia schermo terminata.", StatusOutcome::done);
    });
    if (!started) {
        setStatusMessage("La modalità pulizia schermo non è disponibile in questa versione di Corvane.", StatusOutcome::failed);
        return;
    }
    setStatusMessage("Modalità pulizia schermo: premi Esc per tornare a Corvane.", StatusOutcome::notice);
    recordActivity("Pulizia dello schermo", "Modalità di blocco visivo avviata.", StatusOutcome::done, 0, 0);
}

// ---- Running browsers ----

std::vector<std::string> AppModel::runningBrowserNames(const std::vector<RunningApplication>& running) {
    std::vector<std::string> names;
    for (const auto& application : running) {
        const bool browser = std::any_of(kBrowserBundleIdentifiers.begin(), kBrowserBundleIdentifiers.end(),
                                         [&](const char* identifier) { return application.bundleIdentifier == identifier; });
        if (browser && !application.localizedName.empty()) names.push_back(application.localizedName);
    }
    return names;
}

std::vector<RunningApplication> AppModel::processRunningApplications() {
    std::vector<RunningApplication> running;
    std::set<std::string> seen;  // one entry per bundle or per browser, however many processes
    for (const std::string& executable : RunningApplications::executablePaths()) {
        RunningApplication application;
        std::string key;
        if (const std::string bundle = enclosingApplicationBundle(executable); !bundle.empty()) {
            key = bundle;
            if (seen.contains(key)) continue;
            const auto info = PropertyList::readFile(bundle + "/Contents/Info.plist", 1u << 20);
            if (info) {
                application.bundleIdentifier = info->stringForKey("CFBundleIdentifier").value_or("");
                application.localizedName = info->stringForKey("CFBundleDisplayName")
                                                .value_or(info->stringForKey("CFBundleName").value_or(""));
            }
            if (application.localizedName.empty()) {
                application.localizedName = PathUtilities::lastPathComponent(bundle);
                application.localizedName.resize(application.localizedName.size() - 4);  // ".app"
            }
        } else {
            const std::string program = PathUtilities::lastPathComponent(executable);
            const auto known = std::find_if(std::begin(kBrowserPrograms), std::end(kBrowserPrograms),
                                            [&program](const BrowserProgram& browser) { return browser.program == program; });
            if (known == std::end(kBrowserPrograms)) continue;
            application = {known->bundleIdentifier, known->name};
            key = application.bundleIdentifier + "\n" + application.localizedName;
            if (seen.contains(key)) continue;
        }
        seen.insert(key);
        running.push_back(std::move(application));
    }
    return running;
}

// ---- System Settings shortcuts ----

std::string AppModel::loginItemsSettingsURL() {
    return std::string(kSettingsScheme) + "com.apple.LoginItems-Settings.extension";
}

std::string AppModel::privacySettingsURL(const std::optional<std::string>& service) {
    if (service == "kTCCServiceMicrophone") return std::string(kSecurityPane) + "Privacy_Microphone";
    if (service == "kTCCServiceCamera") return std::string(kSecurityPane) + "Privacy_Camera";
    return std::string(kSecurityPane) + "Privacy";
}

std::string AppModel::fullDiskAccessSettingsURL() { return std::string(kSecurityPane) + "Privacy_AllFiles"; }

void AppModel::openLoginItemsSettings() { settingsPanes_->open(loginItemsSettingsURL()); }

void AppModel::openPrivacySettings(const std::optional<std::string>& service) {
    settingsPanes_->open(privacySettingsURL(service));
}

void AppModel::openFullDiskAccessSettings() { settingsPanes_->open(fullDiskAccessSettingsURL()); }

SettingsPanes::Availability AppModel::loginItemsSettingsAvailability() const {
    return settingsPanes_->availability(loginItemsSettingsURL());
}

SettingsPanes::Availability AppModel::privacySettingsAvailability(const std::optional<std::string>& service) const {
    return settingsPanes_->availability(privacySettingsURL(service));
}

SettingsPanes::Availability AppModel::fullDiskAccessSettingsAvailability() const {
    return settingsPanes_->availability(fullDiskAccessSettingsURL());
}

}  // namespace corvane
