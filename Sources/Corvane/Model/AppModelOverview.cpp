// The overview analysis: one pass of the read-only scans behind the overview screen.
//
// Data flow: runOverview() hands the body to the scan runner. The integrity check H, the longest
// part on a Mac, needs the installed applications B and the startup items C, and every scan
// takes the scanner's one operation slot in turn (the cleanup scan A for its whole run, the
// inventory B for its reading but not its measurements). So the body starts B and C alone, with
// I (the privacy report, which takes no slot and needs nothing published); once C is read, A, D
// (the disk), E (the AI-tool caches) and F (the browser caches) start, A taking the slot as B's
// reading gives it up; once B is read, H starts on the readings (its signature work runs outside
// the slot) and G (the home folder's space map, only while the model holds none, no slot). The
// results are then published in the fixed order A, B, C, D, E, F, H, I, G
// whatever order they finish in, into the state the dedicated screens read; H inspects exactly
// what is published as the applications and the startup items. The AI-tool and browser caches
// are counted for the summary only; the toolbox's own list is left alone, and so are the root
// helper's cache and log records.
//
// Invariants: publication order and progress values never depend on the scanner's timing; a
// stop is noticed right after every await, and then every child still running is cancelled and
// awaited (newest first) before the body leaves, so none outlives it; what was published before
// the stop stays, while the summary, the activity record and the switch to the cleanup section
// come only at the end of a complete pass. Nothing here removes or changes anything on disk.
// The step texts are stored as written: the status banner looks them up. The summary is rendered
// from keys and values in the window's language, and its record keeps them.
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Privacy/IntegrityChecks.h"

namespace corvane {

namespace {

constexpr const char* kMeasuringCaches = "Misuro cache, log e aree temporanee";
constexpr const char* kReadingApplications = "Leggo le applicazioni installate";
constexpr const char* kCheckingStartup = "Controllo elementi di avvio e spazio disponibile";
constexpr const char* kLookingForCaches = "Cerco cache locali di strumenti IA e browser";
constexpr const char* kVerifyingIntegrity = "Verifico firme, protezioni e persistenza";
constexpr const char* kMeasuringFolders = "Misuro le cartelle principali";
// The record of the one-pass analysis carries the section's name, as the sidebar shows it.
const std::string kActivityTitle(title(AppSection::overview));

}  // namespace

void AppModel::runOverview() {
    if (core_.isWorking) return;
    setWorkProgress(0.06);
    setIsWorking(true);
    setStatusMessage(kMeasuringCaches, StatusOutcome::working);  // also clears scanWasStopped
    performScan([this](std::stop_token stop) { return overviewWork(stop); });
}

LocalizedText AppModel::overviewSummary(std::size_t cleanupItems, std::size_t applications, std::size_t toolItems,
                                       bool complete) {
    const auto count = [](std::size_t n) { return LocalizedValue::count(static_cast<std::int64_t>(n)); };
    // The headline's word follows the outcome: a pass that left parts unread is no "completata".
    return LocalizedText::of(complete ? "Analisi completata: {0} elementi, {1} app, {2} elementi IA/privacy e controllo integrità."
                                      : "Analisi parziale: {0} elementi, {1} app, {2} elementi IA/privacy e controllo integrità.",
                             {count(cleanupItems), count(applications), count(toolItems)});
}

LocalizedText AppModel::overviewUnreadNote(const std::vector<std::string>& unreadParts) {
    std::vector<LocalizedValue> parts;
    for (const std::string& part : unreadParts) parts.push_back(LocalizedValue::key(part));
    return LocalizedText::of("Lette solo in parte: {0}.", {LocalizedValue::list(std::move(parts))});
}

LocalizedText AppModel::overviewActivityDetail(std::size_t cleanupItems, std::size_t applications,
                                               std::size_t spaceAreas, std::size_t toolItems) {
    const auto count = [](std::size_t n) { return LocalizedValue::count(static_cast<std::int64_t>(n)); };
    return LocalizedText::of("{0} elementi pulibili, {1} app, {2} aree e {3} elementi IA/privacy analizzati.",
                             {count(cleanupItems), count(applications), count(spaceAreas), count(toolItems)});
}

QCoro::Task<> AppModel::overviewWork(std::stop_token stop) {
    TaskGroup group(stop);
    std::exception_ptr failure;
    try {
        co_await overviewSteps(group, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A stop (or an error) leaves children running: none may outlive the body.
        co_await group.cancelAndDrain();
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AppModel::overviewSteps(TaskGroup& group, std::stop_token stop) {
    // The children see the group's token: a stop of the scan reaches it, and so does the drain.
    const std::stop_token children = group.token();
    const std::shared_ptr<DiskScanner> scanner = scanner_;
    auto applicationsChild = group.start(operations_.applicationScanOperation(children));
    auto startupChild = group.start(scannerCalls_->readStartupItems());
    auto privacyChild = group.start(readPrivacyReport(children));  // awaited after H

    // C takes the slot a moment beside B, so once it is in, the inventory's reading has had the
    // slot (or holds it): the cleanup scan queues behind that reading alone, not behind its
    // measurements, which run outside the slot. Then the other scans.
    StartupItemsReading startupReading = co_await group.take(startupChild);
    const std::vector<StartupItem> checkedStartupItems = startupReading.items;
    throwIfStopped(stop);
    auto cleanupChild = group.start(operations_.cleanupScanOperation(children));
    auto diskChild = group.start(scannerCalls_->diskSnapshot());
    auto aiToolsChild = group.start(operations_.aiClutterScanOperation(children));
    auto browserCachesChild = group.start(operations_.privacyItemScanOperation(children));

    // B (published after A); G starts once the applications are in, and is awaited last; a map
    // already held is kept, not measured again. H on the readings it will be published with
    // (awaited after F).
    ApplicationInventoryReading inventory = co_await group.take(applicationsChild);
    throwIfStopped(stop);
    std::optional<TaskGroup::Child<SpaceMap>> spaceChild;
    if (!space_.map) spaceChild = group.start(scannerCalls_->scanSpace(MacRoot::current().home(), children));
    auto protectionChild =
        group.start(scannerCalls_->inspectProtection(inventory.applications, checkedStartupItems, children));

    // A: the cleanup rows with the recommended selection (its measurement follows the selection).
    const CleanupScanResult cleanup = co_await group.take(cleanupChild);
    dropStoppedCleanupScan(*scanner, children);  // a result dropped here leaves the scanner's admissions as they were
    throwIfStopped(stop);
    // The user-level rows only; the root helper's cache and log records are neither read nor
    // cleared here (a cleanup scan reads them again).
    setCleanupReport(cleanup);
    setCleanupItems(cleanup.items);
    setSelectedCleanupIDs(recommendedCleanupIDs(cleanup.items));
    setWorkProgress(0.24);
    setStatusMessage(kReadingApplications, StatusOutcome::working);

    // B: the installed applications and whether that reading was complete.
    const bool inventoryPartial = inventory.isPartial;
    publishApplicationInventory(std::move(inventory));
    setWorkProgress(0.42);
    setStatusMessage(kCheckingStartup, StatusOutcome::working);

    // C, with the folders it could not read (the integrity check did not see what they hold).
    const std::vector<UnreadStartupFolder> unreadStartupFolders = startupReading.unreadFolders;
    setUnreadStartupFolders(std::move(startupReading.unreadFolders));
    setStartupItems(checkedStartupItems);

    // D.
    DiskSnapshot disk = co_await group.take(diskChild);
    throwIfStopped(stop);
    setDisk(std::move(disk));
    setWorkProgress(0.58);
    setStatusMessage(kLookingForCaches, StatusOutcome::working);

    // E, F: counted for the summary only, which says when either left a place unread.
    const ToolItemsReading aiReading = co_await group.take(aiToolsChild);
    throwIfStopped(stop);
    const ToolItemsReading browserReading = co_await group.take(browserCachesChild);
    throwIfStopped(stop);
    const std::vector<ToolItem>& aiTools = aiReading.items;
    const std::vector<ToolItem>& browserCaches = browserReading.items;

    // H, then I: the integrity check and the four parts of the privacy report.
    setWorkProgress(0.71);
    setStatusMessage(kVerifyingIntegrity, StatusOutcome::working);
    ProtectionReport protection = co_await group.take(protectionChild);
    throwIfStopped(stop);
    protection_.checkedStartupItems = checkedStartupItems;
    IntegrityChecks::noteUnreadPlaces(protection, unreadStartupFolders);
    const bool startupUnread = !protection.unreadPersistencePlaces.empty();
    // Applications whose signature was not assessed were not checked: Integrità says so too.
    const bool signaturesUnread = !protection.unassessedApplications.empty();
    setProtectionReport(std::move(protection), inventoryPartial, applications_.unreadBundles);

    ProtectionPrivacyReport privacy = co_await group.take(privacyChild);
    throwIfStopped(stop);
    setAppPermissions(publishPrivacyReport(std::move(privacy)));  // installed applications' grants only
    setSelectedSecurityFindingIDs({});
    setWorkProgress(0.86);
    setStatusMessage(kMeasuringFolders, StatusOutcome::working);

    bool spaceUnread = false;
    if (spaceChild) {
        std::optional<SpaceMap> map;
        try {
            map.emplace(co_await group.take(*spaceChild));
        } catch (...) {
            // A home folder that cannot be measured gives no map; a stop is seen just below.
        }
        throwIfStopped(stop);
        if (map) installSpaceMap(std::move(*map));
        spaceUnread = !map;
    }

    setWorkProgress(0.97);
    const std::size_t toolItems = aiTools.size() + browserCaches.size();
    const std::size_t areas = space_.map ? space_.map->childIDs(0).size() : 0;
    // The figures count what was read; a part read only in part, or not at all, is named. The
    // names stay keys: the banner and the record word them in the language they are shown in.
    std::vector<std::string> unread;
    if (cleanup.inaccessiblePaths >= 1) unread.push_back("aree di pulizia");
    if (applications_.hasPartialInventory) unread.push_back("app installate");
    if (spaceUnread) unread.push_back("cartelle principali");
    if (startupUnread) unread.push_back("elementi in background");
    if (signaturesUnread) unread.push_back("firme delle app");
    if (!aiReading.unreadPlaces.empty()) unread.push_back("cache degli strumenti IA");
    if (!browserReading.unreadPlaces.empty()) unread.push_back("cache dei browser");
    const StatusOutcome outcome = unread.empty() ? StatusOutcome::done : StatusOutcome::partial;
    LocalizedText summary =
        overviewSummary(cleanup.items.size(), applications_.applications.size(), toolItems, unread.empty());
    LocalizedText detail = overviewActivityDetail(cleanup.items.size(), applications_.applications.size(), areas, toolItems);
    if (!unread.empty()) {
        summary = summary.then(overviewUnreadNote(unread));
        detail = detail.then(overviewUnreadNote(unread));
    }
    setStatusMessage(summary.render(), outcome);
    recordActivity(kActivityTitle, detail, outcome, 0, 0);
    // The model is still working, so the switch keeps the summary on the cleanup screen.
    setSection(AppSection::cleanup);
}

}  // namespace corvane
