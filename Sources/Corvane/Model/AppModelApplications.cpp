// The applications area of the model: the inventory read once and reviewed by family, the
// installers of the home folder, the update check, and the uninstall review.
//
// Data flow: scans run through the scan runner (stoppable) and publish only after their last
// cancellation check; the two moves to the Trash run as plain tasks. Every assignment of
// `applications` rebuilds the review snapshot, so a reading made by any area shows at once.
// A leftover search publishes only into the review it was started for (same application path).
// The uninstall moves one path at a time in selection order, each with the anchor its leftovers
// scan gave it; a path that is not moved is named with the reason and the others are still
// tried, and the model is reconciled with exactly the paths that moved. The installer move
// drops the rows the engine handled and counts and records the moved ones. What either moved
// leaves every other section's results too (forgetRemovedPaths).
#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include <QDesktopServices>
#include <QUrl>

#include "Corvane/Applications/InstallerInventory.h"
#include "Corvane/Applications/InstallerInventorySummary.h"
#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Scanner/CleanupApplicationIdentity.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/ByteText.h"
#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/ParsedURL.h"
#include "Corvane/Shared/Saturating.h"

namespace corvane {

namespace {

// An http or https address with a host; anything else (file:, a custom scheme, a relative
// reference) is never handed to the desktop, which could run it.
bool isOpenableWebAddress(const std::string& text) {
    const std::optional<ParsedURL> parsed = ParsedURL::parse(text);
    if (!parsed || !parsed->scheme || !parsed->host || parsed->host->empty()) return false;
    const std::string scheme = CleanupApplicationIdentity::lowercased(*parsed->scheme);
    if (scheme != "http" && scheme != "https") return false;
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

}  // namespace

// ---- Default engines ----

void AppModel::installDefaultApplicationOperations() {
    auto& ops = operations_;
    if (!ops.applicationScanOperation) {
        ops.applicationScanOperation = [scanner = scanner_](std::stop_token stop) {
            return blockingTask([scanner, stop] {
                auto scan = scanner->scanApplicationInventory(std::nullopt, std::nullopt, stop);
                ApplicationInventoryReading reading;
                reading.applications = std::move(scan.applications);
                reading.isPartial = scan.isPartial;
                reading.unreadBundles = std::move(scan.unreadBundles);
                return reading;
            });
        };
    }
    if (!ops.residualScanOperation) {
        ops.residualScanOperation = [scanner = scanner_](ApplicationItem application, std::stop_token stop) {
            return blockingTask([scanner, application, stop] { return scanner->scanResiduals(application, stop); });
        };
    }
    if (!ops.applicationUpdateScanOperation) {
        ops.applicationUpdateScanOperation = [scanner = scanner_](std::vector<ApplicationItem> applications,
                                                                  std::stop_token stop) {
            return blockingTask(
                [scanner, applications, stop] { return scanner->scanApplicationUpdates(applications, stop); });
        };
    }
    if (!ops.applicationInstallerScanOperation) {
        ops.applicationInstallerScanOperation = [calls = scannerCalls_](std::string folder, std::stop_token stop) {
            return calls->scanInstallers(std::move(folder), stop);
        };
    }
    if (!ops.installerTrashOperation) {
        ops.installerTrashOperation = [scanner = scanner_](std::vector<CleanupItem> rows) {
            return blockingTask([scanner, rows] {
                return InstallerInventory::trashInstallers(
                    rows, [&scanner](const std::vector<ReviewedItem>& items) { return scanner->trashReportingMoved(items); },
                    InstallerInventory::Environment::current().ubiquity);
            });
        };
    }
    if (!ops.trashPathsOperation) {
        ops.trashPathsOperation = [scanner = scanner_](std::vector<ReviewedItem> items) {
            return blockingTask([scanner, items] { return scanner->trashApplicationLeftovers(items); });
        };
    }
    if (!openURL_) {
        openURL_ = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    }
}

// ---- Published state ----

void AppModel::setApplications(std::vector<ApplicationItem> applications) {
    publish(applications_.applications, std::move(applications), &AppModel::applicationsChanged);
    rebuildApplicationReview();
}

void AppModel::rebuildApplicationReview() {
    // The engine's snapshot sorts by known bytes, largest first, then by family id.
    publish(applications_.reviewSnapshot,
            ApplicationInventoryReview::snapshot(applications_.reviewScope, applications_.applications,
                                                 applicationReviewHomeDirectory_),
            &AppModel::applicationReviewSnapshotChanged);
}

void AppModel::setApplicationReviewScope(ApplicationInventoryReview::Scope scope) {
    const bool different = scope != applications_.reviewScope;
    publish(applications_.reviewScope, scope, &AppModel::applicationReviewScopeChanged);
    if (different) rebuildApplicationReview();
}

void AppModel::setHasPartialApplicationInventory(bool value) {
    publish(applications_.hasPartialInventory, value, &AppModel::hasPartialApplicationInventoryChanged);
}

void AppModel::publishApplicationInventory(ApplicationInventoryReading reading) {
    setApplications(std::move(reading.applications));
    // A list that lacks a bundle it could not read is partial, whatever else the reading says.
    const bool partial = reading.isPartial || !reading.unreadBundles.empty();
    publish(applications_.unreadBundles, std::move(reading.unreadBundles), &AppModel::unreadApplicationBundlesChanged);
    setHasPartialApplicationInventory(partial);
    publish(applications_.inventoryRead, true, &AppModel::applicationInventoryReadChanged);
}

void AppModel::setApplicationRemovalReview(std::optional<ApplicationRemovalReview> review) {
    publish(applications_.removalReview, std::move(review), &AppModel::applicationRemovalReviewChanged);
}

void AppModel::setApplicationRemovalIncludesApp(bool includesApp) {
    if (!applications_.removalReview || core_.isWorking) return;
    ApplicationRemovalReview review = *applications_.removalReview;
    review.includesApp = includesApp;
    setApplicationRemovalReview(std::move(review));
}

void AppModel::setApplicationResidualSelected(const std::string& path, bool selected) {
    if (!applications_.removalReview || core_.isWorking) return;
    ApplicationRemovalReview review = *applications_.removalReview;
    if (selected) {
        review.selectedResidualIDs.insert(path);
    } else {
        review.selectedResidualIDs.erase(path);
    }
    setApplicationRemovalReview(std::move(review));
}

void AppModel::closeApplicationRemovalReview() { setApplicationRemovalReview(std::nullopt); }

void AppModel::setApplicationInstallers(std::vector<CleanupItem> installers) {
    publish(applications_.installers, std::move(installers), &AppModel::applicationInstallersChanged);
}

void AppModel::setApplicationInstallerReviewScope(InstallerReviewScope scope) {
    if (scope == applications_.installerScope) return;
    publish(applications_.installerScope, scope, &AppModel::applicationInstallerReviewScopeChanged);
    setSelectedApplicationInstallerIDs({});
    if (core_.isWorking) return;
    clearStatusMessage();  // also clears scanWasStopped
}

void AppModel::setSelectedApplicationInstallerIDs(std::set<std::string> ids) {
    publish(applications_.selectedInstallerIDs, std::move(ids), &AppModel::selectedApplicationInstallerIDsChanged);
}

std::vector<CleanupItem> AppModel::reviewableApplicationInstallers() const {
    std::vector<CleanupItem> rows;
    for (const auto& item : applications_.installers) {
        if (installerReviewScopeKeeps(applications_.installerScope, item)) rows.push_back(item);
    }
    return rows;
}

std::vector<CleanupItem> AppModel::selectedRemovableApplicationInstallers() const {
    std::vector<CleanupItem> rows;
    for (const auto& item : applications_.installers) {
        if (item.isRemovable && applications_.selectedInstallerIDs.contains(item.path)) rows.push_back(item);
    }
    return rows;
}

void AppModel::setApplicationUpdates(std::vector<ApplicationUpdate> updates) {
    publish(applications_.updates, std::move(updates), &AppModel::applicationUpdatesChanged);
}

void AppModel::setDidCheckApplicationUpdates(bool value) {
    publish(applications_.didCheckUpdates, value, &AppModel::didCheckApplicationUpdatesChanged);
}

void AppModel::setApplicationUpdateCheck(ToolSearchState state) {
    publish(applications_.updateCheck, std::move(state), &AppModel::applicationUpdateCheckChanged);
}

void AppModel::setApplicationUpdateSourcesUnavailable(bool value) {
    publish(applications_.updateSourcesUnavailable, value, &AppModel::applicationUpdateSourcesUnavailableChanged);
}

// ---- After another removal ----

void AppModel::forgetRemovedApplicationItems(const RemovedPathSet& removed) {
    const auto goes = [&removed](const auto& item) { return removed.covers(item.path); };
    if (std::any_of(applications_.applications.begin(), applications_.applications.end(), goes)) {
        std::vector<ApplicationItem> remaining = applications_.applications;
        std::erase_if(remaining, goes);
        setApplications(std::move(remaining));
    }
    if (std::any_of(applications_.installers.begin(), applications_.installers.end(), goes)) {
        std::vector<CleanupItem> remaining = applications_.installers;
        std::erase_if(remaining, goes);
        setApplicationInstallers(std::move(remaining));
        std::set<std::string> marks = applications_.selectedInstallerIDs;
        std::erase_if(marks, [&removed](const std::string& path) { return removed.covers(path); });
        setSelectedApplicationInstallerIDs(std::move(marks));
    }
    if (applications_.removalReview) {
        std::set<std::string> reviewed;
        if (removed.covers(applications_.removalReview->app.path)) reviewed.insert(applications_.removalReview->app.path);
        if (applications_.removalReview->scan) {
            for (const AppResidual& residual : applications_.removalReview->scan->items) {
                if (removed.covers(residual.path)) reviewed.insert(residual.path);
            }
        }
        if (!reviewed.empty()) {
            ApplicationRemovalReview review = *applications_.removalReview;
            review.recordTrashedPaths(reviewed);
            setApplicationRemovalReview(std::move(review));
        }
    }
}

// ---- Loading the applications ----

void AppModel::loadApplications() {
    if (!applications_.applications.empty()) return;
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Misuro le applicazioni installate…", StatusOutcome::working);
    performScan([this](std::stop_token stop) { return loadApplicationsWork(stop); });
}

QCoro::Task<> AppModel::loadApplicationsWork(std::stop_token stop) {
    ApplicationInventoryReading reading = co_await operations_.applicationScanOperation(stop);
    throwIfStopped(stop);
    publishApplicationInventory(std::move(reading));
    const bool partial = applications_.hasPartialInventory;
    setStatusMessage(applicationInventorySummary(applications_.reviewSnapshot.families.size(), partial,
                                                 applications_.unreadBundles)
                         .render(),
                     partial ? StatusOutcome::partial : StatusOutcome::done);
}

LocalizedText AppModel::applicationInventorySummary(std::size_t families, bool partial,
                                                    const std::vector<ApplicationInventory::UnreadBundle>& unread) {
    const LocalizedValue count = LocalizedValue::count(static_cast<std::int64_t>(families));
    // Over a partial reading the count is of what was read, never a bare number (nor a bare 0).
    if (!partial && unread.empty()) return LocalizedText::of("{0} applicazioni trovate.", {count});
    LocalizedText summary =
        LocalizedText::of("{0} applicazioni trovate nelle posizioni lette.", {count})
            .then(LocalizedText::of("Elenco parziale: alcune posizioni non sono state esaminate completamente."));
    if (!unread.empty()) summary = summary.then(unreadApplicationsText(unread));
    return summary;
}

LocalizedText AppModel::unreadApplicationsText(const std::vector<ApplicationInventory::UnreadBundle>& bundles) {
    LocalizedText named;
    const MacRoot root = MacRoot::current();
    for (const auto& bundle : bundles) {
        // The bundle as the user knows it; the reason as the system gives it, worded when shown.
        const LocalizedValue reason = AppErrorText::value(Error::posix(bundle.error != 0 ? bundle.error : EIO));
        const LocalizedText one = LocalizedText::of("Applicazione non letta: {0} ({1}).",
                                                    {LocalizedValue::verbatim(root.shownPath(bundle.url)), reason});
        named = named.empty() ? one : named.then(one);
    }
    return named;
}

// ---- Installers ----

void AppModel::scanApplicationInstallers() {
    if (core_.isWorking) return;
    setIsWorking(true);
    setStatusMessage("Cerco installer e immagini di sistema nella cartella utente…", StatusOutcome::working);
    performScan([this](std::stop_token stop) { return installerScanWorkForApplications(stop); });
}

QCoro::Task<> AppModel::installerScanWorkForApplications(std::stop_token stop) {
    std::vector<CleanupItem> rows = co_await operations_.applicationInstallerScanOperation(applicationReviewHomeDirectory_, stop);
    throwIfStopped(stop);
    setApplicationInstallers(std::move(rows));
    setSelectedApplicationInstallerIDs({});
    const std::vector<CleanupItem> reviewable = reviewableApplicationInstallers();
    if (reviewable.empty()) {
        setStatusMessage("Nessun installer inutilizzato trovato.", StatusOutcome::done);
        co_return;
    }
    const InstallerInventorySummary summary(reviewable);
    const std::vector<std::string> figures =
        ByteText::formatAlike({summary.localBytes, summary.onlineOnlyBytes}, L10n::language());
    setStatusMessage(L10n::format("{0} sul Mac · {1} solo online", figures[0], figures[1]), StatusOutcome::done);
}

void AppModel::trashSelectedApplicationInstallers() {
    std::vector<CleanupItem> selection = selectedRemovableApplicationInstallers();
    if (selection.empty() || core_.isWorking) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    installerTrashTask(std::move(selection));  // not kept; clears the working flag itself
}

QCoro::Task<> AppModel::installerTrashTask(std::vector<CleanupItem> selection) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    std::shared_ptr<const Error> failure;
    ReviewedRemovalResult result;
    try {
        result = co_await operations_.installerTrashOperation(selection);
    } catch (...) {
        failure = Error::captureCurrent();
    }
    if (!life->alive) co_return;
    if (failure) {
        const StatusOutcome outcome = interruptionOutcome(*failure);
        setStatusMessage("Operazione interrotta: " + AppErrorText::message(*failure, L10n::language()), outcome);
        recordActivity("Installer", LocalizedText::of("Operazione interrotta: {0}", {AppErrorText::value(*failure)}),
                       outcome, 0, 0);
    } else {
        // Only the rows the engine handled are dropped (moved, or already gone; from every
        // section), and only the moved ones counted: a refused row, or one never handed over,
        // stays listed.
        const std::set<std::string> moved(result.moved.begin(), result.moved.end());
        std::int64_t reclaimed = 0;
        for (const auto& row : selection) {
            if (moved.contains(row.path)) reclaimed = saturatingAdd(reclaimed, std::max<std::int64_t>(row.size, 0));
        }
        forgetRemovedPaths(result.moved, result.gone);
        setSelectedApplicationInstallerIDs({});
        const LocalizedText summary = LocalizedText::of(
            "{0} installer spostati nel Cestino.", {LocalizedValue::count(static_cast<std::int64_t>(result.moved.size()))});
        const StatusOutcome outcome = reviewedRemovalOutcome(result);
        setStatusMessage(reviewedRemovalStatus(summary.render(), result), outcome);
        if (!result.moved.empty()) recordActivity("Installer", summary, outcome, reclaimed, 0);
    }
    setIsWorking(false);
}

// ---- The uninstall review ----

void AppModel::reviewApplicationRemoval(const ApplicationItem& application) {
    if (core_.isWorking) return;
    setApplicationRemovalReview(ApplicationRemovalReview::opening(application));
    setIsWorking(true);
    setStatusMessage(L10n::format("Cerco dati e configurazioni collegati a {0}…", application.name), StatusOutcome::working);
    performScan([this, application](std::stop_token stop) { return residualScanWork(application, stop); });
}

QCoro::Task<> AppModel::residualScanWork(ApplicationItem application, std::stop_token stop) {
    const ApplicationResidualScan scan = co_await operations_.residualScanOperation(application, stop);
    throwIfStopped(stop);
    // The review was closed or replaced meanwhile: the result belongs to nobody.
    if (!applications_.removalReview || applications_.removalReview->app.path != application.path) co_return;
    ApplicationRemovalReview review = *applications_.removalReview;
    review.scan = scan;
    review.selectedResidualIDs = recommendedResidualIDs(scan.items, review.app);
    setApplicationRemovalReview(std::move(review));
    // A search that could not list every folder ends partial, naming them: its list, empty or
    // not, covers only the rest.
    if (!scan.unreadFolders.empty()) {
        setStatusMessage(L10n::format("Cartelle non lette: {0}. I file collegati che contengono non sono elencati.",
                                      unreadPlacesList(scan.unreadFolders)),
                         StatusOutcome::partial);
    } else {
        clearStatusMessage();
    }
}

void AppModel::trashReviewedApplicationItems() {
    if (core_.isWorking) return;
    if (!applications_.removalReview || !applications_.removalReview->scan) return;
    std::vector<DiskUsageMeasurement> selection = applications_.removalReview->selection();
    if (selection.empty()) return;
    setIsWorking(true);
    setWorkOperation(WorkOperation::modifying());
    setStatusMessage(L10n::tr("Spostamento nel Cestino…"), StatusOutcome::working);
    applicationRemovalTask(*applications_.removalReview, std::move(selection));  // not kept
}

QCoro::Task<> AppModel::applicationRemovalTask(ApplicationRemovalReview review,
                                               std::vector<DiskUsageMeasurement> selection) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    co_await nextMainLoopTurn();  // a plain task starts after its action has returned
    if (!life->alive) co_return;
    const auto trashPaths = operations_.trashPathsOperation;
    const std::string language = L10n::language();
    std::set<std::string> movedPaths;
    std::vector<DiskUsageMeasurement> moved;
    std::optional<std::string> failureText;
    ReviewedRemovalResult notMoved;  // each item left, with its reason
    // The same failures as keys and values, so the record reads in the language it is shown in.
    std::optional<LocalizedText> failures;
    for (const auto& measurement : selection) {
        if (!life->alive) break;
        std::shared_ptr<const Error> failure;
        try {
            std::vector<ReviewedItem> one{review.reviewedItem(measurement.path)};
            const ReviewedRemovalResult result = co_await trashPaths(std::move(one));
            if (!result.refused.empty()) {
                failure = result.refused.front().reason;
                if (!failure) failure = std::make_shared<const Error>(Error::cocoa(CocoaCode::fileNoSuchFile));
            } else if (result.moved.size() != 1) {
                failure = std::make_shared<const Error>(Error::cocoa(CocoaCode::fileNoSuchFile));
            }
        } catch (...) {
            failure = Error::captureCurrent();
        }
        if (failure) {
            notMoved.refused.push_back({measurement.path, failure});
            // Named with what went wrong (what changed, for a row changed since the scan); the
            // other items are still tried.
            const LocalizedText told =
                LocalizedText::of("Impossibile spostare {0} nel Cestino: {1}",
                                  {LocalizedValue::verbatim(PathUtilities::lastPathComponent(measurement.path)),
                                   AppErrorText::value(*failure)});
            const std::string text = told.render(language);
            failureText = failureText ? *failureText + " " + text : text;
            failures = failures ? failures->then(told) : told;
            continue;
        }
        movedPaths.insert(measurement.path);
        moved.push_back(measurement);
    }
    // The model gone, nothing more is moved (each move stands alone) and nothing is reported.
    if (!life->alive) co_return;

    review.recordTrashedPaths(movedPaths);
    const std::string application = review.app.name;  // the review may be handed on below
    // The application and its leftovers leave every other list too (its caches in the cleanup).
    forgetRemovedPaths(std::vector<std::string>(movedPaths.begin(), movedPaths.end()));
    if (failureText) {
        setApplicationRemovalReview(std::move(review));
    } else {
        setApplicationRemovalReview(std::nullopt);
    }

    const std::string done = L10n::trFormat("Elementi spostati nel Cestino: {0}.", language, moved.size());
    if (!failureText) {
        setStatusMessage(done, StatusOutcome::done);
    } else if (!moved.empty()) {
        setStatusMessage(done + " " + *failureText, StatusOutcome::partial);
    } else {
        // Nothing moved: refused when a check kept every item (what changed is named), cancelled
        // when the administrator prompt was dismissed for each, else failed.
        const StatusOutcome outcome = reviewedRemovalOutcome(notMoved);
        setStatusMessage(*failureText, outcome);
        recordActivity("Disinstallazione", LocalizedText::verbatim(application).then(*failures), outcome, 0, 0);
    }
    // The record names the application the items belonged to.
    if (!moved.empty()) {
        recordActivity("Disinstallazione",
                       LocalizedText::verbatim(application)
                           .then(LocalizedText::of("Elementi spostati nel Cestino: {0}.",
                                                   {LocalizedValue::count(static_cast<std::int64_t>(moved.size()))})),
                       failureText ? StatusOutcome::partial : StatusOutcome::done,
                       ApplicationRemovalReview::measuredBytes(moved), 0);
    }
    setIsWorking(false);
    setWorkProgress(std::nullopt);
}

std::set<std::string> AppModel::recommendedResidualIDs(const std::vector<AppResidual>& items) {
    std::set<std::string> ids;
    for (const auto& item : items) {
        if (item.kind == AppResidualKind::cache || item.kind == AppResidualKind::logs) ids.insert(item.path);
    }
    return ids;
}

std::set<std::string> AppModel::recommendedResidualIDs(const std::vector<AppResidual>& items,
                                                       const ApplicationItem& application) {
    std::set<std::string> ids;
    if (!application.bundleIdentifier) return ids;
    const std::string identifier = ApplicationResiduals::normalizedToken(*application.bundleIdentifier);
    if (identifier.empty()) return ids;
    for (const auto& id : recommendedResidualIDs(items)) {
        const std::string name = ApplicationResiduals::normalizedToken(PathUtilities::lastPathComponent(id));
        if (name.find(identifier) != std::string::npos) ids.insert(id);
    }
    return ids;
}

std::vector<AppPermissionItem> AppModel::permissionsForInstalledApplications(
    const std::vector<AppPermissionItem>& permissions, const std::vector<ApplicationItem>& applications) {
    std::set<std::string> identifiers;
    for (const auto& application : applications) {
        if (application.bundleIdentifier) identifiers.insert(CleanupApplicationIdentity::lowercased(*application.bundleIdentifier));
    }
    std::vector<AppPermissionItem> kept;
    for (const auto& permission : permissions) {
        if (identifiers.contains(CleanupApplicationIdentity::lowercased(permission.client))) kept.push_back(permission);
    }
    return kept;
}

// ---- Updates ----

void AppModel::scanApplicationUpdates() {
    if (core_.isWorking) return;
    setIsWorking(true);
    setDidCheckApplicationUpdates(false);
    setApplicationUpdateSourcesUnavailable(false);
    setApplicationUpdateCheck({StatusOutcome::working, {}});
    setStatusMessage("Controllo i feed di aggiornamento pubblicati dalle app…", StatusOutcome::working);
    performScan([this](std::stop_token stop) { return applicationUpdateScanWork(stop); });
    // A stop or a failure of the check is kept beside the card's empty list.
    if (core_.scanTask) {
        core_.scanTask->ended = [this](StatusOutcome outcome, const std::string& message) {
            setApplicationUpdateCheck({outcome, message});
        };
    }
}

QCoro::Task<> AppModel::applicationUpdateScanWork(std::stop_token stop) {
    if (applications_.applications.empty()) {
        ApplicationInventoryReading reading = co_await operations_.applicationScanOperation(stop);
        throwIfStopped(stop);
        publishApplicationInventory(std::move(reading));
    }
    const ApplicationUpdateScanResult result =
        co_await operations_.applicationUpdateScanOperation(applications_.applications, stop);
    throwIfStopped(stop);
    setApplicationUpdates(result.updates);
    const bool unavailable = result.totalSources > 0 && result.reachableSources == 0;
    setApplicationUpdateSourcesUnavailable(unavailable);
    setDidCheckApplicationUpdates(true);
    // Stored as built, like the engine's other summaries.
    LocalizedText status = LocalizedText::of("Nessun aggiornamento rilevato nei feed ufficiali disponibili.");
    StatusOutcome outcome = StatusOutcome::done;
    if (unavailable) {
        status = LocalizedText::of("Impossibile contattare i cataloghi di aggiornamento. Controlla la rete e riprova.");
        outcome = StatusOutcome::failed;
    } else if (!applications_.updates.empty()) {
        status = LocalizedText::of("Trovati {0} aggiornamenti.",
                                   {LocalizedValue::count(static_cast<std::int64_t>(applications_.updates.size()))});
    }
    if (!unavailable && result.reachableSources < result.totalSources) {
        // Some catalogues did not answer: what they would list is missing, and that is said.
        status = status.then(LocalizedText::of(
            "{0} cataloghi su {1} non raggiungibili.",
            {LocalizedValue::count(static_cast<std::int64_t>(result.totalSources - result.reachableSources)),
             LocalizedValue::count(static_cast<std::int64_t>(result.totalSources))}));
        outcome = StatusOutcome::partial;
    }
    setStatusMessage(status.render(), outcome);
    setApplicationUpdateCheck({outcome, outcome == StatusOutcome::done ? std::string() : status.render()});
    recordActivity("Aggiornamenti app", status, outcome, 0, 0);
}

std::optional<std::string> AppModel::openableUpdateURL(const ApplicationUpdate& update) {
    const std::string& text = update.downloadURL ? *update.downloadURL : update.feedURL;
    if (!isOpenableWebAddress(text)) return std::nullopt;
    return text;
}

void AppModel::openUpdate(const ApplicationUpdate& update) {
    const std::optional<std::string> url = openableUpdateURL(update);
    if (url && openURL_) openURL_(*url);
}

}  // namespace corvane
