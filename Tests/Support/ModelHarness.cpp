/*
 * Test support for the app model. AppModelTesting forwards to AppModel's private setters and state
 * so tests can drive it directly. Gate is a coroutine latch that tasks suspend on until open() or
 * a stop request. FakeClock hands the model a sleep whose every wait parks on a Gate that
 * advance() opens. FakeScanner answers each scanner call from fields the test sets, records the
 * arguments, and routes the call through enter(), which logs its name and may hold it on a named
 * gate or hook. Resumptions are queued on the Qt event loop, so tests move time forward by
 * spinning it; ModelHarness wires all of this into an AppModel.
 */
#include "Support/ModelHarness.h"

#include <algorithm>
#include <cerrno>
#include <coroutine>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <nlohmann/json.hpp>

#include "Corvane/Model/ModelTask.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

// Refuses when the model is already busy, returning false and changing nothing. Otherwise it marks
// the model working with a working status before calling performScan.
bool AppModelTesting::startScan(AppModel& model, Work work) {
    if (model.core_.isWorking) return false;
    model.setIsWorking(true);
    model.setStatusMessage("Analisi…", StatusOutcome::working);
    model.performScan(std::move(work));
    return true;
}

// Marks the model busy with a modifying operation but starts no task. endPlainTask clears only
// isWorking and leaves the work operation as set.
void AppModelTesting::beginPlainTask(AppModel& model) {
    model.setIsWorking(true);
    model.setWorkOperation(WorkOperation::modifying());
}

void AppModelTesting::endPlainTask(AppModel& model) { model.setIsWorking(false); }

// nullopt clears the status rather than setting an empty message.
void AppModelTesting::setStatusMessage(AppModel& model, std::optional<std::string> text, StatusOutcome outcome) {
    if (text) {
        model.setStatusMessage(std::move(*text), outcome);
    } else {
        model.clearStatusMessage();
    }
}

void AppModelTesting::setCleanupItems(AppModel& model, std::vector<CleanupItem> items) {
    model.setCleanupItems(std::move(items));
}

void AppModelTesting::setCleanupReport(AppModel& model, std::optional<CleanupScanResult> report) {
    model.setCleanupReport(std::move(report));
}

void AppModelTesting::setIsWorking(AppModel& model, bool value) { model.setIsWorking(value); }

void AppModelTesting::setWorkOperation(AppModel& model, std::optional<WorkOperation> value) {
    model.setWorkOperation(std::move(value));
}

void AppModelTesting::setWorkProgress(AppModel& model, std::optional<double> value) {
    model.setWorkProgress(value);
}


void AppModelTesting::setDisk(AppModel& model, DiskSnapshot disk) { model.setDisk(std::move(disk)); }

bool AppModelTesting::hasScanTask(const AppModel& model) { return model.core_.scanTask != nullptr; }

void AppModelTesting::recordActivity(AppModel& model, const std::string& title, const std::string& detail,
                                     std::int64_t reclaimed, std::int64_t logical, StatusOutcome outcome) {
    model.recordActivity(title, detail, outcome, reclaimed, logical);
}

void AppModelTesting::recordActivity(AppModel& model, const std::string& title, const LocalizedText& detail,
                                     std::int64_t reclaimed, std::int64_t logical, StatusOutcome outcome) {
    model.recordActivity(title, detail, outcome, reclaimed, logical);
}

void AppModelTesting::invalidateCacheRows(AppModel& model) { model.invalidatePrivilegedCacheRows(); }
void AppModelTesting::invalidateLogRows(AppModel& model) { model.invalidatePrivilegedLogRows(); }
void AppModelTesting::forgetRemovedPaths(AppModel& model, const std::vector<std::string>& trashed) {
    model.forgetRemovedPaths(trashed);
}

namespace testing {

// Each turn handles the events queued so far, including queued coroutine resumptions. A chain of
// awaits that each resume through the loop needs one turn per link.
void spinLoop(int turns) {
    for (int turn = 0; turn < turns; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- Gate ----

struct Gate::State {
    // Once true it stays true; nothing resets it.
    bool open = false;
    // Filled by suspended awaiters and emptied by open(). Each entry finishes its wait as not
    // cancelled.
    std::vector<std::function<void()>> waiters;
    // Counts awaiters suspended and not yet finished, whether they end by open or by stop.
    int waiting = 0;
};

namespace {

// Suspends until the gate opens or `stop` fires, whichever comes first; resumes on a later
// loop turn either way.
// (A constructor, not aggregate initialisation: g++ 12 destroys an aggregate awaiter made in
// the co_await expression twice.)
struct GateAwaiter {
    GateAwaiter(std::shared_ptr<Gate::State> gate, std::stop_token stop) : gate(std::move(gate)), stop(std::move(stop)) {}

    std::shared_ptr<Gate::State> gate;
    std::stop_token stop;
    // Shared with the finish lambda, which is held both by the gate's waiter list and by the stop
    // callback. Whichever of open or stop runs first sets finished, and the other then returns
    // without effect.
    std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    std::unique_ptr<std::stop_callback<std::function<void()>>> onStop;

    // An already open gate does not suspend, and the wait is not counted in waiting.
    bool await_ready() const noexcept { return gate->open; }

    void await_suspend(std::coroutine_handle<> handle) {
        ++gate->waiting;
        // The gate keeps its waiters until it opens, so they hold it weakly: a wait that a stop
        // ended on a gate never opened would otherwise keep that gate alive for ever.
        auto finish = [weakGate = std::weak_ptr<Gate::State>(gate), finished = finished, cancelled = cancelled,
                       handle](bool byStop) {
            if (*finished) return;
            *finished = true;
            *cancelled = byStop;
            if (const auto state = weakGate.lock()) --state->waiting;
            // Resumption is queued on the application object rather than run inline, so open() or
            // a stop request returns before the waiting coroutine continues; a test sees the
            // effect on its next spinLoop.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                      Qt::QueuedConnection);
        };
        gate->waiters.push_back([finish] { finish(false); });
        if (stop.stop_possible()) {
            // std::stop_callback runs its callback at once in this constructor if stop was already
            // requested, so such a wait finishes as cancelled immediately.
            onStop = std::make_unique<std::stop_callback<std::function<void()>>>(
                stop, std::function<void()>([finish] { finish(true); }));
        }
    }

    // True when the stop came first. (Throwing here instead would leave the exception in flight
    // while the awaiter is destroyed; the caller throws after the co_await.)
    bool await_resume() {
        // Dropping the callback deregisters it, so a later stop request no longer reaches a wait
        // that has already ended.
        onStop.reset();
        return *cancelled;
    }
};

}  // namespace

Gate::Gate() : state_(std::make_shared<State>()) {}

void Gate::open() {
    state_->open = true;
    // Waiters are moved out before being called, so any re-entry sees an empty list. Each call
    // only queues a resumption; the clear makes the moved-from vector surely empty.
    auto waiters = std::move(state_->waiters);
    state_->waiters.clear();
    for (auto& waiter : waiters) waiter();
}

bool Gate::isOpen() const { return state_->open; }

int Gate::waiting() const { return state_->waiting; }

QCoro::Task<> Gate::wait(std::stop_token stop) {
    throwIfStopped(stop);
    const bool cancelled = co_await GateAwaiter(state_, stop);
    // Only the stop path throws CancellationError; an opened gate returns normally.
    if (cancelled) throw CancellationError();
}

// ---- FakeClock ----

ModelSleep FakeClock::sleep() {
    // Each sleep records its duration and parks on a fresh Gate kept in pending. The duration is
    // never measured, so time passes only through advance(). Gate copies share one State, so the
    // copy in pending opens the very gate being awaited.
    return [this](std::chrono::milliseconds duration, std::stop_token stop) -> QCoro::Task<> {
        requested.push_back(duration);
        Gate gate;
        pending.push_back(gate);
        co_await gate.wait(stop);
    };
}

// Sums suspended waiters over all pending gates; a gate whose waits have already finished adds 0.
int FakeClock::waiting() const {
    int count = 0;
    for (const auto& gate : pending) count += gate.waiting();
    return count;
}

// pending is swapped out first, so a sleep started by a coroutine that resumes during spinLoop
// lands in the new list and waits for the next advance.
void FakeClock::advance() {
    auto ending = std::move(pending);
    pending.clear();
    for (auto& gate : ending) gate.open();
    spinLoop();
}

// ---- FakeScanner ----

// The value of a member to answer with: QCoro's return_value(U&&) moves from an lvalue, so
// `co_return member;` would empty the member after its first answer.
namespace {
template <class T>
T answerCopy(const T& value) {
    return value;
}
}  // namespace

// Only names mapped to a non-null failure raise it; names absent from the map pass.
void FakeScanner::throwReadingFailure(const std::string& name) const {
    if (const auto failure = readingFailures.find(name); failure != readingFailures.end() && failure->second) {
        failure->second->raise();
    }
}

// Every call is logged before it can block, so calls also lists calls still held. The named gate
// is awaited with the call's stop token, and onCall runs only after the gate opens.
QCoro::Task<> FakeScanner::enter(std::string name, std::stop_token stop) {
    calls.push_back(name);
    if (const auto gate = gates.find(name); gate != gates.end() && gate->second != nullptr) {
        co_await gate->second->wait(stop);
    }
    if (onCall) co_await onCall(name, stop);
}

QCoro::Task<DiskSnapshot> FakeScanner::diskSnapshot() {
    co_await enter("diskSnapshot");
    co_return answerCopy(disk);
}

QCoro::Task<StartupItemsReading> FakeScanner::readStartupItems() {
    // Copied before any suspension, so changes the test makes while the call is held do not show
    // in this answer.
    const std::vector<UnreadStartupFolder> unread = unreadStartupFolders;  // as it was when called
    StartupItemsReading reading;
    reading.items = co_await scanStartupItems();
    reading.unreadFolders = unread;
    co_return reading;
}

QCoro::Task<std::vector<StartupItem>> FakeScanner::scanStartupItems() {
    // Each scan takes the next of startupScanGates in call order, so concurrent scans can be
    // released one by one. That gate is awaited after enter and without a stop token.
    std::vector<StartupItem> items = startupItems;  // as it was when the scan was called
    Gate* own = nullptr;
    if (!startupScanGates.empty()) {
        own = startupScanGates.front();
        startupScanGates.pop_front();
    }
    co_await enter("scanStartupItems");
    if (own != nullptr) co_await own->wait();
    co_return items;
}

QCoro::Task<LoginItemsReading> FakeScanner::readLoginItems(bool requestingAuthorization) {
    const std::optional<std::vector<LoginItem>> items = loginItems;
    const std::vector<UnreadStartupFolder> unread = unreadLoginFolders;  // as it was when called
    co_await enter(requestingAuthorization ? "scanLoginItems(prompt)" : "scanLoginItems");
    // loginReadError takes precedence over a missing list, and a nullopt loginItems is answered as
    // a permission failure.
    if (loginReadError) loginReadError->raise();
    if (!items) throw Error::cocoa(CocoaCode::fileReadNoPermission);
    co_return LoginItemsReading{*items, unread};
}

QCoro::Task<StartupSwitchOutcome> FakeScanner::setStartupItem(StartupItem item, bool enabled) {
    startupChanges.emplace_back(item, enabled);
    co_await enter("setStartupItem");
    if (startupChangeError) startupChangeError->raise();
    co_return startupSwitchOutcome;
}

QCoro::Task<ReviewedRemovalResult> FakeScanner::removeStartupItems(std::vector<StartupItem> items) {
    startupRemovals.push_back(items);
    co_await enter("removeStartupItems");
    if (startupRemovalError) startupRemovalError->raise();
    // Taking items, an item no longer listed is gone, as the engine finds it.
    const auto listed = [this](const StartupItem& item) {
        return !startupRemovalTakesItems || std::any_of(startupItems.begin(), startupItems.end(), [&item](const StartupItem& entry) {
                   return entry.path == item.path;
               });
    };
    ReviewedRemovalResult result;
    // startupRemovalCount limits how many items, in order, can count as moved. For example, 3
    // items with a count of 1 put the first in moved (if still listed) and the other two in gone;
    // without a count, every item is a candidate.
    const std::size_t moved = static_cast<std::size_t>(startupRemovalCount.value_or(static_cast<int>(items.size())));
    for (std::size_t index = 0; index < items.size(); ++index) {
        (index < moved && listed(items[index]) ? result.moved : result.gone).push_back(items[index].path);
    }
    // Removed items leave startupItems, so a later scan no longer lists them.
    if (startupRemovalTakesItems) {
        std::erase_if(startupItems, [&items](const StartupItem& entry) {
            return std::any_of(items.begin(), items.end(), [&entry](const StartupItem& item) { return item.path == entry.path; });
        });
    }
    // A preset result replaces the computed one, but the recording and erasing above have already
    // happened.
    if (startupRemovalResult) co_return *startupRemovalResult;
    co_return result;
}

QCoro::Task<LoginItemRemovalResult> FakeScanner::removeLoginItems(std::vector<LoginItem> items) {
    loginRemovals.push_back(items);
    co_await enter("removeLoginItems");
    if (loginRemovalError) loginRemovalError->raise();
    // Without a preset result, every requested item's id is reported removed.
    if (loginRemovalResult) co_return *loginRemovalResult;
    LoginItemRemovalResult result;
    for (const auto& item : items) result.removedIDs.insert(item.id());
    co_return result;
}

QCoro::Task<DeviceStatusSnapshot> FakeScanner::deviceStatusSnapshot(std::stop_token stop) {
    co_await enter("deviceStatusSnapshot", stop);
    if (deviceFailure) deviceFailure->raise();
    co_return answerCopy(device);
}

QCoro::Task<DiskScanner::UserTrashSize> FakeScanner::measureUserTrash(std::stop_token stop) {
    co_await enter("measureUserTrash", stop);
    // A missing userTrash answers as a permission failure.
    if (!userTrash) throw Error::posix(EACCES);
    co_return *userTrash;
}

QCoro::Task<std::vector<CleanupItem>> FakeScanner::scanInstallers(std::string folder, std::stop_token stop) {
    installerFolders.push_back(folder);
    co_await enter("scanInstallers", stop);
    co_return answerCopy(installers);
}

QCoro::Task<std::vector<CleanupItem>> FakeScanner::measureProtectedCleanupCachesWithAuthorization(
    std::stop_token stop) {
    co_await enter("measureProtectedCaches", stop);
    co_return protectedMeasurement();
}

QCoro::Task<SpaceMap> FakeScanner::scanSpace(std::string folder, std::stop_token stop) {
    spaceFolders.push_back(folder);
    co_await enter("scanSpace", stop);
    // Without a builder, the answer is an empty map with the folder passed as both arguments.
    if (spaceMap) co_return spaceMap(folder);
    co_return SpaceMap(folder, folder);
}

QCoro::Task<SpaceTrashResult> FakeScanner::trashSpaceItems(std::vector<SpaceMap::Removal> removals) {
    spaceRemovals.push_back(removals);
    co_await enter("trashSpaceItems");
    // Without a hook, every removal's entry id is reported moved.
    if (spaceTrash) co_return spaceTrash(removals);
    SpaceTrashResult result;
    for (const auto& removal : removals) result.moved.insert(removal.entry.id);
    co_return result;
}

QCoro::Task<std::vector<LargeFileItem>> FakeScanner::scanLargeFiles(std::string folder, std::int64_t minimumSize,
                                                                    std::stop_token stop) {
    // Arguments are recorded as one string per call, in call order.
    fileScans.push_back("scanLargeFiles " + folder + " " + std::to_string(minimumSize));
    co_await enter("scanLargeFiles", stop);
    co_return answerCopy(largeFiles);
}

QCoro::Task<std::vector<DuplicateGroup>> FakeScanner::findDuplicates(std::string folder, std::int64_t minimumSize,
                                                                     std::stop_token stop) {
    fileScans.push_back("findDuplicates " + folder + " " + std::to_string(minimumSize));
    co_await enter("findDuplicates", stop);
    co_return answerCopy(duplicateGroups);
}

QCoro::Task<std::vector<SimilarImageGroup>> FakeScanner::scanSimilarImages(std::string folder, std::stop_token stop) {
    fileScans.push_back("scanSimilarImages " + folder);
    co_await enter("scanSimilarImages", stop);
    co_return answerCopy(similarImageGroups);
}

QCoro::Task<DiskScanner::OldDownloadsScan> FakeScanner::scanDownloads(std::string folder, std::stop_token stop) {
    fileScans.push_back("scanDownloads " + folder);
    co_await enter("scanDownloads", stop);
    co_return answerCopy(downloads);
}

QCoro::Task<std::optional<PersonalScanPlanner::Coverage>> FakeScanner::personalScanCoverage(PersonalScanKind kind) {
    co_await enter("personalScanCoverage");
    const auto found = coverage.find(kind);
    // A kind absent from coverage answers nullopt.
    if (found == coverage.end()) co_return std::nullopt;
    co_return found->second;
}

QCoro::Task<ReviewedRemovalResult> FakeScanner::trashReportingMoved(std::vector<ReviewedItem> items) {
    std::vector<std::string> paths;
    for (const auto& item : items) paths.push_back(item.path);
    trashRequests.push_back(paths);
    reviewedRequests.push_back(items);
    co_await enter("trash");
    ReviewedRemovalResult result;
    for (const auto& path : paths) {
        // Throws at the failing path; paths before it already went into movedPaths, but the result
        // is lost.
        if (failingTrashPath && path == *failingTrashPath) throw Error::posix(EACCES);
        // Precedence per path: missing, then refused, then moved.
        if (missingPaths.contains(path)) {
            result.gone.push_back(path);
        } else if (const auto refused = refusedPaths.find(path); refused != refusedPaths.end()) {
            // Cloned so the same stored refusal can be reported again on later calls.
            result.refused.push_back({path, refused->second.clone()});
        } else {
            result.moved.push_back(path);
            movedPaths.push_back(path);
        }
    }
    co_return result;
}

// ---- Integrity check and privacy ----

QCoro::Task<AppPermissionScanResult> FakeScanner::appPermissionScan(std::stop_token stop) {
    co_await enter("appPermissionScan", stop);
    // Checked after enter, so the call is logged and can be held before it fails.
    throwReadingFailure("appPermissionScan");
    co_return answerCopy(permissions);
}

QCoro::Task<std::vector<BrowserPrivacySource>> FakeScanner::browserPrivacySources(std::stop_token stop) {
    co_await enter("browserPrivacySources", stop);
    throwReadingFailure("browserPrivacySources");
    co_return answerCopy(browserSources);
}

QCoro::Task<std::vector<RecentItemGroup>> FakeScanner::recentItemGroups(std::stop_token stop) {
    co_await enter("recentItemGroups", stop);
    throwReadingFailure("recentItemGroups");
    co_return answerCopy(recentGroups);
}

QCoro::Task<WiFiNetworksReading> FakeScanner::preferredWiFiNetworks(std::stop_token stop) {
    co_await enter("preferredWiFiNetworks", stop);
    throwReadingFailure("preferredWiFiNetworks");
    co_return WiFiNetworksReading{answerCopy(wifiNetworks), wifiUnread};
}

QCoro::Task<ProtectionReport> FakeScanner::inspectProtection(std::vector<ApplicationItem> applications,
                                                             std::vector<StartupItem> startupItems, std::stop_token stop) {
    inspections.emplace_back(std::move(applications), std::move(startupItems));
    co_await enter("inspectProtection", stop);
    co_return answerCopy(protection);
}

// Shared by the four privacy removals. The count answered defaults to the number requested, and
// afterChange runs before changeFailure, so a hook can change state even on a failing call.
QCoro::Task<int> FakeScanner::change(std::string name, std::size_t count) {
    co_await enter(name);
    if (afterChange) afterChange();
    if (changeFailure) changeFailure->raise();
    co_return changeResult.value_or(static_cast<int>(count));
}

QCoro::Task<int> FakeScanner::revokeAppPermissions(std::vector<AppPermissionItem> items) {
    revocations.push_back(items);
    co_return co_await change("revokeAppPermissions", items.size());
}

QCoro::Task<BrowserPrivacyRemovalOutcome> FakeScanner::removeBrowserPrivacyRecords(std::vector<BrowserPrivacyRecord> records) {
    browserRemovals.push_back(records);
    const int removed = co_await change("removeBrowserPrivacyRecords", records.size());
    co_return BrowserPrivacyRemovalOutcome{removed, browserScrubbings, browserRemovalProfiles};
}

QCoro::Task<int> FakeScanner::removeRecentItems(std::vector<RecentItemEntry> entries) {
    recentRemovals.push_back(entries);
    co_return co_await change("removeRecentItems", entries.size());
}

QCoro::Task<int> FakeScanner::forgetWiFiNetworks(std::vector<WiFiPrivacyEntry> entries) {
    wifiRemovals.push_back(entries);
    co_return co_await change("forgetWiFiNetworks", entries.size());
}


// ---- ModelHarness ----

ModelHarness::ModelHarness(std::shared_ptr<PrivilegedHelperClient> client)
    : defaults(std::make_shared<UserDefaults>(dir / "defaults.json")),
      registration(std::make_shared<FakePrivilegedServiceRegistration>(PrivilegedServiceStatus::notRegistered)) {
    PrivilegedHelperController::Environment environment;
    environment.client = std::move(client);
    // The helper controller's sleep returns at once, so its waits cost no time in tests.
    environment.sleep = [](double, std::stop_token) {};
    helper = std::make_shared<PrivilegedHelperController>(registration, std::string(revision), defaults,
                                                          std::move(environment));
}

// Nothing to do unless a model was made. Opening the held gates lets pending tasks finish; the
// harness then waits up to 10 s for idle and spins once more for queued resumptions. Destroying
// the model here happens before the other members are destroyed, so the fakes it uses still exist.
ModelHarness::~ModelHarness() {
    if (!model) return;
    for (Gate& gate : gates_) gate.open();
    waitUntil([&] { return !model->isWorking(); }, 10);
    spinLoop();
    model.reset();
}

AppModel& ModelHarness::make(bool loadInitialState) {
    AppModel::Dependencies dependencies;
    dependencies.loadInitialState = loadInitialState;
    dependencies.defaults = defaults;
    dependencies.applicationReviewHomeDirectory = dir.path();
    // scannerCalls, when set, replaces the fake scanner as the model's scanner.
    dependencies.scannerCalls = scannerCalls ? scannerCalls : scanner;
    dependencies.privilegedHelperController = helper;
    dependencies.operations = operations;
    dependencies.device = device;
    // configure runs last, so it can override any dependency set above.
    if (configure) configure(dependencies);
    model = std::make_unique<AppModel>(std::move(dependencies));
    return *model;
}

void ModelHarness::setHelper(PrivilegedServiceStatus status, bool current) {
    registration->setStatus(status);
    // Any revision other than `revision` marks the helper as out of date; refresh then re-reads
    // status and revision.
    defaults->set(PrivilegedHelperController::revisionKey, current ? revision : "an-older-build");
    helper->refresh();
}

void ModelHarness::waitIdle(double seconds) {
    ASSERT_TRUE(model != nullptr);
    // ASSERT_ macros return from this void function on failure, so nothing after them runs.
    ASSERT_TRUE(waitUntil([&] { return !model->isWorking(); }, seconds)) << "the model stayed busy";
}

CleanupItem row(std::string path, std::int64_t size, CleanupCategory category) {
    CleanupItem item;
    item.path = std::move(path);
    item.size = size;
    item.category = category;
    return item;
}

CleanupItem adminRow(std::string path, std::int64_t size, CleanupCategory category) {
    CleanupItem item = row(std::move(path), size, category);
    item.requiresAdministratorRemoval = true;
    return item;
}

CleanupScanResult scanResult(std::vector<CleanupItem> items, int measured, int inaccessible, double elapsed) {
    CleanupScanResult result;
    // The summary is built before the items are moved into the result; any inaccessible path sets
    // its flag.
    result.measurementSummary = CleanupMeasurementSummary(items, inaccessible > 0);
    result.items = std::move(items);
    result.measuredPaths = measured;
    result.inaccessiblePaths = inaccessible;
    result.elapsed = elapsed;
    return result;
}

LargeFileItem largeFileItem(std::string path, std::int64_t size, std::optional<Date> lastAccessedAt) {
    LargeFileItem item;
    item.path = std::move(path);
    item.size = size;
    item.lastAccessedAt = lastAccessedAt;
    return item;
}

ScopedLanguage::ScopedLanguage(const std::string& language) { L10n::setPreferredLanguagesOverride({language}); }
// Restores "it", not whatever override was in place before.
ScopedLanguage::~ScopedLanguage() { L10n::setPreferredLanguagesOverride({"it"}); }

}  // namespace testing
}  // namespace corvane
