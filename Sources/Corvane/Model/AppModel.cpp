// Construction, published properties with their observers, the helper re-announcement and the
// start-up loads.
//
// Data flow: the constructor stores the given engines or makes the defaults, wires every
// injected operation (given or default), subscribes to the helper controller and, when asked,
// loads the activity log and starts one task that runs the four start-up readings together
// and publishes them in a fixed order (disk, startup items, login items, device status); a
// model that defers its start-up work starts that task at beginDeferredStartupWork() instead.
// Invariants kept here: selectedCleanupItems/selectedCleanupMeasurement always follow
// cleanupItems and selectedCleanupIDs, and are current before either is announced (the
// selection index updates them per edited id; the rows share one store with the presentation,
// so neither copies them); the presentation revision is renewed at every
// assignment of cleanupItems; workOperation is none whenever isWorking is false; every
// status text assignment clears scanWasStopped.
#include "Corvane/Model/AppModel.h"

#include <algorithm>
#include <concepts>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QMetaObject>

#include "Corvane/Model/ApplicationDiskScanner.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

// The helper controller calls its change handler on whatever thread changed it; the relay
// posts the re-announcement to the model's thread while the model is alive.
struct AppModel::HelperRelay {
    std::mutex mutex;
    AppModel* model = nullptr;

    void post() {
        std::lock_guard lock(mutex);
        if (model == nullptr) return;
        // Queued even on the main thread: observers hear of the change one loop turn later,
        // never inside the controller's own change.
        QMetaObject::invokeMethod(
            model,
            [target = model] {
                emit target->privilegedHelperChanged();
                emit target->changed();
            },
            Qt::QueuedConnection);
    }
};

AppModel::AppModel(QObject* parent) : AppModel(Dependencies{}, parent) {}

AppModel::AppModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      defaults_(dependencies.defaults ? std::move(dependencies.defaults) : UserDefaults::standard()),
      applicationReviewHomeDirectory_(dependencies.applicationReviewHomeDirectory.empty()
                                          ? MacRoot::current().home()
                                          : std::move(dependencies.applicationReviewHomeDirectory)),
      scanner_(dependencies.scanner ? std::move(dependencies.scanner) : makeApplicationDiskScanner()),
      scannerCalls_(dependencies.scannerCalls ? std::move(dependencies.scannerCalls)
                                              : makeDiskScannerModelCalls(scanner_)),
      helperRelay_(std::make_shared<HelperRelay>()) {
    privilegedHelper_ = dependencies.privilegedHelperController
                            ? std::move(dependencies.privilegedHelperController)
                            : std::make_shared<PrivilegedHelperController>(
                                  PrivilegedHelperController::Bundle::main(), defaults_, PrivilegedHelperController::Environment{},
                                  PrivilegedHelperController::FirstStatusRead::whenRefreshed);
    openURL_ = std::move(dependencies.openURL);
    settingsPanes_ = dependencies.settingsPanes ? std::move(dependencies.settingsPanes) : SettingsPanes::system();
    runningApplications_ = dependencies.runningApplications ? std::move(dependencies.runningApplications)
                                                            : &AppModel::processRunningApplications;
    openApplication_ = std::move(dependencies.openApplication);
    installDefaultOperations(std::move(dependencies.operations));
    installDeviceArea(std::move(dependencies.device));
    observePrivilegedHelper();
    startup_.startupWorkDeferred = dependencies.defersStartupWork;
    if (dependencies.loadInitialState) {
        loadActivities();
        loadLastIntegrityCheck();
        reportUnreadSettings();
        if (startup_.startupWorkDeferred) {
            startup_.startupLoadsOwed = true;
        } else {
            runStartupLoads();  // not kept; publishes as results arrive, nothing once the model is gone
        }
    }
}

AppModel::~AppModel() {
    // Tasks still waiting on an engine end quietly when they resume (a fan lease among them).
    lifetime_->alive = false;
    lifetime_->stop.request_stop();
    if (device_.fanLease) device_.fanLease->stop.request_stop();
    if (device_.trafficLoop) device_.trafficLoop->stop.request_stop();
    {
        std::lock_guard lock(helperRelay_->mutex);
        helperRelay_->model = nullptr;
    }
    privilegedHelper_->setChangeHandler({});
}

void AppModel::installDefaultOperations(Operations given) {
    operations_ = std::move(given);
    auto& ops = operations_;
    const std::shared_ptr<PrivilegedHelperController> helper = privilegedHelper_;

    if (!ops.cleanupScanOperation) {
        ops.cleanupScanOperation = [scanner = scanner_](std::stop_token stop) {
            return blockingTask([scanner, stop] { return scanner->scanCleanup(stop); });
        };
    }
    if (!ops.cleanupRemovalOperation) {
        ops.cleanupRemovalOperation = [scanner = scanner_](std::vector<std::string> paths) {
            return blockingTask([scanner, paths] { return scanner->removeCleanupItems(paths); });
        };
    }

    // Helper operations read the controller's client at each call.
    if (!ops.privilegedCacheScanOperation) {
        ops.privilegedCacheScanOperation = [helper](std::stop_token stop) {
            return blockingTask([client = helper->client(), stop] { return client->scan(stop); });
        };
    }
    if (!ops.privilegedRemovalOperation) {
        ops.privilegedRemovalOperation = [helper](std::vector<PrivilegedCacheSelection> selections) {
            return blockingTask([client = helper->client(), selections] { return client->clean(selections); });
        };
    }
    if (!ops.privilegedLogScanOperation) {
        ops.privilegedLogScanOperation = [helper](std::stop_token stop) {
            return blockingTask([client = helper->client(), stop] { return client->scanLogs(stop); });
        };
    }
    if (!ops.privilegedLogRemovalOperation) {
        ops.privilegedLogRemovalOperation = [helper](std::vector<PrivilegedLogSelection> requested) {
            return blockingTask([client = helper->client(), requested] {
                const std::vector<PrivilegedLogRecord> records = client->scanLogs();
                std::vector<PrivilegedLogSelection> fresh;
                fresh.reserve(requested.size());
                for (const auto& selection : requested) {
                    const auto record = std::find_if(records.begin(), records.end(),
                                                     [&](const auto& r) { return r.id == selection.id; });
                    if (record == records.end() || !record->complete || !record->canClean || !record->token) {
                        throw PrivilegedOperationError(PrivilegedOperationErrorCode::staleScan);
                    }
                    fresh.push_back({selection.id, *record->token});
                }
                return client->cleanLogs(fresh);
            });
        };
    }
    if (!ops.privilegedApplicationPrepareOperation) {
        ops.privilegedApplicationPrepareOperation = [helper](std::vector<std::string> paths) {
            return blockingTask([client = helper->client(), paths] { return client->prepareApplications(paths); });
        };
    }
    if (!ops.privilegedApplicationRemovalOperation) {
        ops.privilegedApplicationRemovalOperation = [helper](std::vector<PrivilegedApplicationSelection> selections) {
            return blockingTask([client = helper->client(), selections] { return client->thinApplications(selections); });
        };
    }
    if (!ops.privilegedApplicationRecoveryOperation) {
        ops.privilegedApplicationRecoveryOperation = [helper] {
            return blockingTask([client = helper->client()] { return client->recoverApplications(); });
        };
    }
    if (!ops.privilegedHelperStatusOperation) {
        ops.privilegedHelperStatusOperation = [helper](std::stop_token stop) {
            return blockingTask([client = helper->client(), stop] { return client->status(true, stop); });
        };
    }
    installDefaultApplicationOperations();
    installDefaultDeviceOperations();
    installDefaultToolboxOperations();
    installDefaultTrashToolOperations();
    installDefaultCloudOperations();
    installDefaultMaintenanceOperation();
}

void AppModel::observePrivilegedHelper() {
    helperRelay_->model = this;
    privilegedHelper_->setChangeHandler([relay = helperRelay_] { relay->post(); });
}

QCoro::Task<> AppModel::runStartupLoads() {
    const std::shared_ptr<Lifetime> life = lifetime_;
    // Like any unstructured task, the loads begin after the constructor has returned.
    co_await nextMainLoopTurn();
    if (!life->alive) co_return;
    TaskGroup group(life->stop.get_token());
    auto disk = group.start(scannerCalls_->diskSnapshot());
    const std::uint64_t startupReading = beginStartupItemsReading();
    auto startupItems = group.start(scannerCalls_->readStartupItems());
    const std::uint64_t loginReading = beginLoginItemsReading();
    auto loginItems = group.start(scannerCalls_->readLoginItems(false));
    auto deviceStatus = group.start(scannerCalls_->deviceStatusSnapshot(group.token()));

    // The disk, startup-item and device readings do not fail; one that throws anyway (an engine
    // missing from this build) publishes nothing and keeps its initial value.
    // The model gone, the readings not taken yet are drained and nothing is published.
    std::optional<DiskSnapshot> diskReading;
    try {
        diskReading = co_await group.take(disk);
    } catch (...) {
    }
    if (!life->alive) {
        co_await group.cancelAndDrain();
        co_return;
    }
    if (diskReading) setDisk(std::move(*diskReading));
    std::optional<StartupItemsReading> startupReadingItems;
    try {
        startupReadingItems = co_await group.take(startupItems);
    } catch (...) {
    }
    if (!life->alive) {
        co_await group.cancelAndDrain();
        co_return;
    }
    if (startupReadingItems) publishStartupItemsReading(startupReading, std::move(*startupReadingItems));
    LoginItemsReading login;
    std::shared_ptr<const Error> loginFailure;
    try {
        login = co_await group.take(loginItems);
    } catch (...) {
        loginFailure = Error::captureCurrent();
        login = {};  // a failed read publishes an empty list, told as not read
    }
    if (!life->alive) {
        co_await group.cancelAndDrain();
        co_return;
    }
    // A read or removal the user started meanwhile has the newer list.
    if (isNewestLoginItemsReading(loginReading)) {
        setLoginItemsReading(loginFailure ? LoginItemsReadingState{StatusOutcome::failed,
                                                                   AppErrorText::message(*loginFailure, L10n::language()),
                                                                   {}}
                                          : listedLoginItemsReading(std::move(login.unreadFolders)));
        setLoginItems(std::move(login.items));
    }
    std::optional<DeviceStatusSnapshot> device;
    try {
        device = co_await group.take(deviceStatus);
    } catch (...) {
    }
    if (life->alive && device) setDeviceStatus(std::move(*device));
}

// ---- Published properties ----

void AppModel::setSection(AppSection section) {
    const AppSection old = core_.section;
    publish(core_.section, std::move(section), &AppModel::sectionChanged);
    if (core_.section == old || core_.isWorking) return;
    clearStatusMessage();
    // Leaving the applications section closes its removal review (the applications area).
    if (old == AppSection::applications) closeApplicationRemovalReview();
}

void AppModel::dismissStatusMessage() {
    clearStatusMessage();  // also clears scanWasStopped
}

void AppModel::setDisk(DiskSnapshot disk) { publish(core_.disk, std::move(disk), &AppModel::diskChanged); }

void AppModel::setIsWorking(bool value) {
    publish(core_.isWorking, std::move(value), &AppModel::isWorkingChanged);
    if (!core_.isWorking) setWorkOperation(std::nullopt);
}

void AppModel::setWorkOperation(std::optional<WorkOperation> value) {
    publish(core_.workOperation, std::move(value), &AppModel::workOperationChanged);
}

void AppModel::setWorkProgress(std::optional<double> value) {
    publish(core_.workProgress, std::move(value), &AppModel::workProgressChanged);
}

void AppModel::setIsScanning(bool value) { publish(core_.isScanning, std::move(value), &AppModel::isScanningChanged); }

void AppModel::setIsStoppingScan(bool value) { publish(core_.isStoppingScan, std::move(value), &AppModel::isStoppingScanChanged); }

void AppModel::setStatusMessage(std::string text, StatusOutcome outcome) {
    core_.statusMessage = std::move(text);
    core_.statusOutcome = outcome;
    emit statusMessageChanged();  // observers run for every assignment
    emit changed();
    publish(core_.scanWasStopped, outcome == StatusOutcome::stopped, &AppModel::scanWasStoppedChanged);
}

void AppModel::clearStatusMessage() {
    core_.statusMessage.reset();
    core_.statusOutcome = StatusOutcome::notice;
    emit statusMessageChanged();
    emit changed();
    publish(core_.scanWasStopped, false, &AppModel::scanWasStoppedChanged);
}

void AppModel::setActivities(std::vector<ActivityRecord> value) {
    publish(activity_.activities, std::move(value), &AppModel::activitiesChanged);
}

void AppModel::setCleanupItems(std::vector<CleanupItem> items) {
    cleanup_.rows = std::make_shared<const std::vector<CleanupItem>>(std::move(items));
    // Runs even for an unchanged list: the presentation gets a new revision every time.
    cleanup_.presentation = CleanupPresentationSnapshot(cleanup_.rows, UUID::random());
    cleanup_.selection.reset(cleanup_.rows);
    emit cleanupItemsChanged();
    emit changed();
}

// The selected rows and their measurement follow before anyone hears of a change.
void AppModel::setSelectedCleanupIDs(std::set<std::string> ids) {
    if (cleanup_.selection.assign(std::move(ids))) emit selectedCleanupIDsChanged();
    emit changed();
}

void AppModel::toggleCleanupSelection(std::string_view id) {
    cleanup_.selection.toggle(id);
    emit selectedCleanupIDsChanged();
    emit changed();
}

void AppModel::selectAllCleanup(std::span<const std::string_view> ids) { editCleanupSelection(ids, true); }

void AppModel::deselectAllCleanup(std::span<const std::string_view> ids) { editCleanupSelection(ids, false); }

void AppModel::setCleanupReport(std::optional<CleanupScanResult> report) {
    cleanup_.report = std::move(report);
    emit cleanupReportChanged();
    emit changed();
}

void AppModel::setStartupItems(std::vector<StartupItem> value) {
    // Every list set here is a reading's. The first one is news even when it is empty: the
    // screens stop saying "not read yet".
    if (!std::exchange(startup_.startupItemsRead, true) && value == startup_.startupItems) {
        emit startupItemsChanged();
        emit changed();
        return;
    }
    publish(startup_.startupItems, std::move(value), &AppModel::startupItemsChanged);
}

void AppModel::setLoginItems(std::vector<LoginItem> value) {
    publish(startup_.loginItems, std::move(value), &AppModel::loginItemsChanged);
}

void AppModel::setDeviceStatus(std::optional<DeviceStatusSnapshot> value) {
    publish(device_.deviceStatus, std::move(value), &AppModel::deviceStatusChanged);
}

void AppModel::deselectCleanupIDs(const std::set<std::string>& ids) {
    const std::vector<std::string_view> sorted(ids.begin(), ids.end());
    editCleanupSelection(sorted, false);
}

void AppModel::editCleanupSelection(std::span<const std::string_view> ids, bool select) {
    if (cleanup_.selection.edit(ids, select)) emit selectedCleanupIDsChanged();
    emit changed();
}

}  // namespace corvane
