// The device status area of the model: fresh snapshots for the device status screens (at most
// one in flight), the one-shot location request the Wi-Fi name needs on a Mac, quitting a listed
// process, freeing memory, the network test, and fan modes with their lease.
//
// Quitting: a row names a process as a snapshot (or a monitor) saw it, seconds ago. Every check
// and every signal goes through a pidfd of the process at the click (ProcessHandle): its start
// time (the row's own, else no later than the snapshot that listed it), its owner (this user)
// and its executable (the row's, and none of the session's own programs) must still hold, or
// nothing is sent. The wait then polls the same pidfd, twelve pauses of 0.25 s after a first
// check. Whether a row asks first is the process lists' concern: the model quits what it is given.
//
// Fans: a manual mode lives while the helper's lease is renewed every 4 s by a task that holds
// the model weakly (its lifetime, which the model ends when it goes) and stops when a new mode
// is set. Every task of this area that is not kept holds that lifetime the same way.
// A failed return to automatic leaves the fans reporting mode 1; automatic is then still sent,
// as often as the user asks, while any reading reports mode 1.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>

#include "Corvane/Model/AppModel.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Model/ModelTask.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/ProcessHandle.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Device/DeviceProcessRoles.h"
#include "Corvane/Device/ProcessStatus.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The refusal of a process that may not be quit ("{0}" its name; the catalogue's key).
constexpr const char* kSystemProcessMessage = "{0} è un processo di sistema: Corvane non può farlo uscire.";
constexpr const char* kProcessUnreachableMessage =
    "Corvane non può raggiungere {0} in modo sicuro su questo sistema: nessuna richiesta di uscita è stata inviata.";

// Its extension is "app" in any letter case.
bool hasAppExtension(std::string_view name) {
    std::string extension = PathUtilities::pathExtension(name);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "app";
}

// Both spellings name the same file: equal, the Mac root's spelling of the other, or the same
// file once links are resolved.
bool sameExecutable(const std::string& listed, const std::optional<std::string>& running) {
    if (!running) return false;
    if (listed == *running) return true;
    if (const std::string host = MacRoot::current().path(listed); host == *running) return true;
    std::error_code error;
    const fs::path resolved = fs::canonical(listed, error);
    return !error && resolved == fs::path(*running);
}

// The process table, opened once.
int procFolder() {
    static const int descriptor = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return descriptor;
}

}  // namespace

// ---- Construction ----

void AppModel::installDeviceArea(Dependencies::Device device) {
    device_.locationManager = device.locationManager ? std::move(device.locationManager) : LocationManager::standIn();
    device_.sleep = device.sleep ? std::move(device.sleep) : ModelSleep(sleepFor);
    device_.inspection = device.inspection ? std::move(*device.inspection) : DeviceProcessInspection::standard();
    device_.processIdentifiers = device.processIdentifiers ? std::move(device.processIdentifiers)
                                                           : [] { return ProcessStatus::processIdentifiers(procFolder()); };
    device_.signal = device.signal ? std::move(device.signal)
                                   : [](const ProcessHandle& handle, int signal) { return handle.send(signal); };
    if (device.volumeAccess) {
        device_.volumeAccess = std::move(device.volumeAccess);
    } else {
        DeviceVolumeAccess::Dependencies access;
        // Its tools run as operations of the scanner, like every other system tool.
        access.runCommand = [scanner = scanner_](const std::string& executable, const std::vector<std::string>& arguments,
                                                 double timeoutSeconds, std::stop_token stop) {
            return scanner->runCommand(executable, arguments, timeoutSeconds, std::move(stop));
        };
        device_.volumeAccess = std::make_shared<DeviceVolumeAccess>(std::move(access));
    }
    device_.now = device.now ? std::move(device.now) : std::function<Date()>([] { return std::chrono::system_clock::now(); });
    LocationManager::Delegate delegate;
    // The manager answers on the main thread while the model lives (it owns the manager).
    delegate.didChangeAuthorization = [this] { locationManagerDidChangeAuthorization(); };
    delegate.didUpdateLocations = [this] { locationManagerDidUpdateLocations(); };
    delegate.didFail = [this] { locationManagerDidFail(); };
    device_.locationManager->setDelegate(std::move(delegate));
}

void AppModel::installDefaultDeviceOperations() {
    auto& ops = operations_;
    if (!ops.freeMemoryOperation) {
        ops.freeMemoryOperation = [scanner = scanner_] { return blockingTask([scanner] { scanner->freeMemory(); }); };
    }
    if (!ops.networkQualityOperation) {
        ops.networkQualityOperation = [scanner = scanner_] {
            return blockingTask([scanner] { return scanner->testNetworkQuality(); });
        };
    }
    // The client is read at each call: the controller may replace it.
    if (!ops.fanControlOperation) {
        ops.fanControlOperation = [helper = privilegedHelper_](PrivilegedFanCommand command) {
            return blockingTask([client = helper->client(), command] { return client->fanControl(command); });
        };
    }
    if (!ops.fanControlDisconnect) {
        ops.fanControlDisconnect = [helper = privilegedHelper_] { helper->client()->disconnect(); };
    }
    installDefaultTrafficOperations();
}

// ---- Published properties ----

void AppModel::setIsRefreshingDeviceStatus(bool value) {
    publish(device_.isRefreshing, value, &AppModel::isRefreshingDeviceStatusChanged);
}
void AppModel::setQuittingProcessIDs(std::set<std::int32_t> value) {
    publish(device_.quittingProcessIDs, std::move(value), &AppModel::quittingProcessIDsChanged);
}
void AppModel::setProcessQuitNote(std::optional<ProcessQuitNote> value) {
    publish(device_.processQuitNote, std::move(value), &AppModel::processQuitMessageChanged);
}
void AppModel::clearProcessQuitMessage() { setProcessQuitNote(std::nullopt); }
void AppModel::setIsFreeingMemory(bool value) { publish(device_.isFreeingMemory, value, &AppModel::isFreeingMemoryChanged); }
void AppModel::setIsTestingNetwork(bool value) {
    publish(device_.isTestingNetwork, value, &AppModel::isTestingNetworkChanged);
}
void AppModel::setNetworkTestResult(std::optional<DeviceNetworkTestResult> value) {
    publish(device_.networkTestResult, std::move(value), &AppModel::networkTestResultChanged);
}
void AppModel::setActiveFanMode(DeviceFanMode value) { publish(device_.activeFanMode, value, &AppModel::activeFanModeChanged); }
void AppModel::setIsApplyingFanMode(bool value) {
    publish(device_.isApplyingFanMode, value, &AppModel::isApplyingFanModeChanged);
}
void AppModel::setFanControlMessage(std::optional<StatusMessage> value) {
    publish(device_.fanControlMessage, std::move(value), &AppModel::fanControlMessageChanged);
}

// ---- Readings ----

void AppModel::refreshDeviceStatus() {
    if (device_.isRefreshing) return;
    setIsRefreshingDeviceStatus(true);
    refreshDeviceStatusTask();  // not kept; cannot fail; holds the model's lifetime
}

QCoro::Task<> AppModel::refreshDeviceStatusTask() {
    const std::shared_ptr<Lifetime> life = lifetime_;
    std::optional<DeviceStatusSnapshot> snapshot;
    std::shared_ptr<const Error> error;
    try {
        snapshot = co_await scannerCalls_->deviceStatusSnapshot(life->stop.get_token());
    } catch (...) {
        error = Error::captureCurrent();  // nothing of the model here: it may be gone
    }
    if (!life->alive) co_return;  // the model went while the machine was read
    std::optional<DeviceReadingFailure> failure;
    if (!snapshot) failure = readingFailure(error);
    if (snapshot) {
        DiskSnapshot disk = snapshot->disk;
        setDeviceStatus(std::move(*snapshot));
        setDisk(std::move(disk));
    }
    // A failed reading keeps the older snapshot, which the screens show as of its own time.
    publish(device_.statusFailure, std::move(failure), &AppModel::deviceStatusFailureChanged);
    setIsRefreshingDeviceStatus(false);
}

AppModel::DeviceReadingFailure AppModel::readingFailure(std::shared_ptr<const Error> error) const {
    // A stop is the user's (or the model's) doing, not a fault of the machine.
    const bool stopped = error && isCancellation(*error);
    return DeviceReadingFailure{stopped ? StatusOutcome::stopped : StatusOutcome::failed, std::move(error),
                                device_.now()};
}

void AppModel::measureTrash() {
    if (device_.isMeasuringTrash) return;
    publish(device_.isMeasuringTrash, true, &AppModel::isMeasuringTrashChanged);
    measureTrashTask();  // not kept; cannot fail
}

QCoro::Task<> AppModel::measureTrashTask() {
    // The model is held weakly: a sheet closed with the window may leave the measurement running.
    const std::shared_ptr<Lifetime> life = lifetime_;
    std::optional<DiskScanner::UserTrashSize> size;
    std::shared_ptr<const Error> error;
    try {
        size = co_await scannerCalls_->measureUserTrash(life->stop.get_token());
    } catch (...) {
        error = Error::captureCurrent();  // nothing of the model here: it may be gone
    }
    if (!life->alive) co_return;
    // A failure keeps the last reading, as of its own time; the card says this one failed and why.
    std::optional<DeviceReadingFailure> failure;
    if (!size) failure = readingFailure(error);
    if (size) {
        publish(device_.trashSize, std::optional(TrashSizeReading{size->bytes, size->complete, device_.now()}),
                &AppModel::trashSizeChanged);
    }
    publish(device_.trashFailure, std::move(failure), &AppModel::trashSizeFailureChanged);
    publish(device_.isMeasuringTrash, false, &AppModel::isMeasuringTrashChanged);
}

void AppModel::requestNetworkLocation() {
    switch (device_.locationManager->authorizationStatus()) {
        case LocationManager::Authorization::notDetermined:
            device_.locationManager->requestWhenInUseAuthorization();
            break;
        case LocationManager::Authorization::authorized:
            startNetworkLocationRequest();
            break;
        case LocationManager::Authorization::restricted:
        case LocationManager::Authorization::denied:
            break;
    }
}

void AppModel::startNetworkLocationRequest() {
    if (device_.isRequestingNetworkLocation) return;
    device_.isRequestingNetworkLocation = true;
    device_.locationManager->setDesiredAccuracy(LocationManager::kThreeKilometers);
    device_.locationManager->requestLocation();
}

void AppModel::locationManagerDidChangeAuthorization() {
    if (device_.locationManager->authorizationStatus() == LocationManager::Authorization::authorized) {
        startNetworkLocationRequest();
    }
}

void AppModel::locationManagerDidUpdateLocations() {
    device_.isRequestingNetworkLocation = false;
    refreshDeviceStatus();
}

void AppModel::locationManagerDidFail() {
    device_.isRequestingNetworkLocation = false;
    refreshDeviceStatus();
}

// ---- Quitting ----

std::optional<std::string> AppModel::enclosingApplicationURL(const std::optional<std::string>& path) {
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    const fs::path standardised = fs::path(*path).lexically_normal();
    std::optional<fs::path> candidate;
    // The outermost bundle wins: every folder on the way up replaces the candidate.
    for (fs::path folder = standardised.parent_path(); folder != folder.root_path() && !folder.empty();
         folder = folder.parent_path()) {
        if (hasAppExtension(folder.filename().native())) candidate = folder;
    }
    if (!candidate) return std::nullopt;
    return candidate->native();
}

void AppModel::quitProcess(const DeviceProcessUsage& process) {
    [](AppModel* model, std::shared_ptr<Lifetime> life, DeviceProcessUsage row) -> QCoro::Task<> {
        co_await nextMainLoopTurn();
        if (life->alive) co_await model->performProcessQuit(std::move(row), false);
    }(this, lifetime_, process);
}

void AppModel::forceQuitDeviceProcess(const DeviceProcessUsage& process) {
    if (!process.startTime) return;
    [](AppModel* model, std::shared_ptr<Lifetime> life, DeviceProcessUsage row) -> QCoro::Task<> {
        co_await nextMainLoopTurn();
        if (life->alive) co_await model->performProcessQuit(std::move(row), true);
    }(this, lifetime_, process);
}

void AppModel::reportProcessQuit(const std::string& text, ProcessQuitOutcome outcome) {
    // A process already gone and a quit on its way leave the status line alone.
    if (outcome != ProcessQuitOutcome::quitting && outcome != ProcessQuitOutcome::gone) {
        setStatusMessage(text, corvane::statusOutcome(outcome));  // clears scanWasStopped
    }
    setProcessQuitNote(ProcessQuitNote{text, outcome});
}

QCoro::Task<std::optional<ProcessQuitNote>> AppModel::performProcessQuit(DeviceProcessUsage process, bool force) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    const std::int32_t pid = process.processIdentifier;
    if (device_.quittingProcessIDs.contains(pid)) co_return std::nullopt;
    const std::string language = L10n::language();
    if (!process.canQuit()) {
        const std::string text =
            L10n::trFormat(kSystemProcessMessage, language, process.name);
        reportProcessQuit(text, ProcessQuitOutcome::refused);
        co_return ProcessQuitNote{text, ProcessQuitOutcome::refused};
    }

    // The application of the row: by its bundle for a row without start time (a helper inside
    // an application quits the whole application), else by its process identifier.
    const DeviceProcessInspection& inspection = device_.inspection;
    std::optional<DeviceProcessInspection::RunningApplication> application;
    std::int32_t applicationIdentifier = pid;
    if (!process.startTime) {
        if (const auto bundle = enclosingApplicationURL(process.executablePath)) {
            for (const std::int32_t candidate : device_.processIdentifiers()) {
                auto running = inspection.runningApplication(candidate);
                if (running && !running->isTerminated &&
                    fs::path(running->bundlePath).lexically_normal().native() == *bundle) {
                    application = std::move(running);
                    applicationIdentifier = candidate;
                    break;
                }
            }
        }
    }
    if (!application) {
        application = inspection.runningApplication(pid);
        if (application && application->isTerminated) application.reset();
        applicationIdentifier = pid;
    }
    const std::string name = application && application->localizedName ? *application->localizedName : process.name;
    const std::int32_t target = application ? applicationIdentifier : pid;

    if (target <= 1 || target == static_cast<std::int32_t>(::getpid())) {
        const std::string text = L10n::trFormat("Corvane non può far uscire {0}.", language, name);
        reportProcessQuit(text, ProcessQuitOutcome::refused);
        co_return ProcessQuitNote{text, ProcessQuitOutcome::refused};
    }

    {
        auto quitting = device_.quittingProcessIDs;
        quitting.insert(pid);
        setQuittingProcessIDs(std::move(quitting));
    }
    reportProcessQuit(L10n::trFormat("Uscita da {0}…", language, name), ProcessQuitOutcome::quitting);

    using Outcome = ProcessQuitOutcome;
    const auto finish = [&](Outcome outcome) -> ProcessQuitNote {
        std::string text;
        switch (outcome) {
            case Outcome::closed:
                text = L10n::trFormat("Uscita da {0} completata.", language, name);
                break;
            case Outcome::stillOpen:
                text = L10n::trFormat(kProcessStillOpenMessage, language, name);
                break;
            case Outcome::refused:
                text = L10n::trFormat("{0} non ha accettato la richiesta di uscita.", language, name);
                break;
            case Outcome::gone:
                text = L10n::tr("Il processo è già terminato o non è più disponibile.", language);
                break;
            case Outcome::quitting:
                break;
        }
        reportProcessQuit(text, outcome);
        if (outcome == Outcome::closed || outcome == Outcome::stillOpen) refreshDeviceStatus();
        auto quitting = device_.quittingProcessIDs;
        quitting.erase(pid);
        setQuittingProcessIDs(std::move(quitting));
        return ProcessQuitNote{text, outcome};
    };

    // Nothing is sent: the row leaves its quitting state and the refusal is told.
    const auto refuse = [this, pid](std::string text) {
        auto quitting = device_.quittingProcessIDs;
        quitting.erase(pid);
        setQuittingProcessIDs(std::move(quitting));
        reportProcessQuit(text, ProcessQuitOutcome::refused);
        return ProcessQuitNote{std::move(text), ProcessQuitOutcome::refused};
    };

    // The process at the click, pinned by a pidfd, must still be the one listed.
    int openError = 0;
    auto handle = ProcessHandle::open(target, &openError);
    if (!handle && openError != ESRCH) {
        // It may well run, but it cannot be pinned (a kernel without pidfds, a refused /proc): a
        // bare identifier may name another process by the time it is signalled, so nothing is
        // sent, and the process is not told gone.
        co_return refuse(L10n::trFormat(kProcessUnreachableMessage, language, name));
    }
    const auto identity = handle ? handle->identity() : std::nullopt;
    if (!identity || identity->kernelThread || (force && !process.startTime)) co_return finish(Outcome::gone);
    // The session's machinery is refused by what runs at the click, whatever the row said.
    if (identity->executable && DeviceProcessRoles::isSessionProgram(*identity->executable)) {
        co_return refuse(L10n::trFormat(kSystemProcessMessage, language, name));
    }
    const uid_t user = ::getuid();
    const bool ownedByUser = identity->realUser == user && identity->effectiveUser == user;
    if (target == pid) {
        if (process.startTime) {
            if (identity->startTicks != *process.startTime || !ownedByUser) co_return finish(Outcome::gone);
            if (process.executablePath && inspection.macPath(*process.executablePath).starts_with("/System/") &&
                !DeviceProcessIdentification::regularSystemApplication(pid, *process.executablePath, inspection)) {
                co_return finish(Outcome::gone);
            }
        } else if (deviceStatus()) {
            // A process that started after the snapshot listing the row is another process.
            const auto boot = ProcessStatus::bootTime(procFolder());
            const long ticks = ::sysconf(_SC_CLK_TCK);
            if (boot && ticks > 0) {
                const double started = static_cast<double>(*boot) +
                                       static_cast<double>(identity->startTicks) / static_cast<double>(ticks);
                if (started > secondsSince1970(deviceStatus()->capturedAt) + 1.0) co_return finish(Outcome::gone);
            }
        }
        if (process.executablePath && !sameExecutable(*process.executablePath, identity->executable)) {
            co_return finish(Outcome::gone);
        }
    } else if (!application || !application->executablePath ||
               !sameExecutable(*application->executablePath, identity->executable)) {
        // The application was found by its identifier before the pidfd held it: what the pidfd
        // holds must run the application's executable, or the identifier went to another program.
        co_return finish(Outcome::gone);
    }
    // Another user's process: the system refuses the request, as it would on a Mac.
    if (!ownedByUser) co_return finish(Outcome::refused);

    const int error = device_.signal(*handle, force ? SIGKILL : SIGTERM);
    if (error == ESRCH) co_return finish(Outcome::gone);
    if (error != 0) co_return finish(Outcome::refused);

    bool gone = handle->hasExited();
    const ModelSleep sleep = device_.sleep;
    for (int pause = 1; !gone && pause <= kProcessQuitPauses; ++pause) {
        try {
            co_await sleep(kProcessQuitPause, life->stop.get_token());
        } catch (const CancellationError&) {
            // A cancelled pause does not end the wait, unless the model itself went.
        }
        if (!life->alive) co_return std::nullopt;
        if (pause < kProcessQuitPauses) gone = handle->hasExited();
    }
    co_return finish(gone ? Outcome::closed : Outcome::stillOpen);
}

// ---- Memory and network test ----

void AppModel::freeMemory() {
    if (device_.isFreeingMemory) return;
    setIsFreeingMemory(true);
    setStatusMessage("Libero la memoria inattiva senza chiudere le app…", StatusOutcome::working);
    freeMemoryTask();
}

QCoro::Task<> AppModel::freeMemoryTask() {
    const std::shared_ptr<Lifetime> life = lifetime_;
    try {
        co_await operations_.freeMemoryOperation();
        if (!life->alive) co_return;
        std::optional<DeviceStatusSnapshot> snapshot;
        std::shared_ptr<const Error> readError;
        try {
            snapshot = co_await scannerCalls_->deviceStatusSnapshot(life->stop.get_token());
        } catch (...) {
            readError = Error::captureCurrent();  // nothing of the model here: it may be gone
        }
        if (!life->alive) co_return;
        // The memory was freed either way; after a failed reading the figures shown are older.
        std::optional<DeviceReadingFailure> readFailure;
        if (!snapshot) readFailure = readingFailure(readError);
        if (snapshot) setDeviceStatus(std::move(*snapshot));
        publish(device_.statusFailure, std::move(readFailure), &AppModel::deviceStatusFailureChanged);
        setStatusMessage("Memoria inattiva liberata. macOS continuerà a gestirla automaticamente.", StatusOutcome::done);
        recordActivity("Memoria", core_.statusMessage.value_or("Memoria liberata."), StatusOutcome::done, 0, 0);
    } catch (const Error& error) {
        if (!life->alive) co_return;
        // What happened comes from the error's type: a dismissed prompt, a stop, a refused
        // authorisation, or a failure (a time-out among them).
        const StatusOutcome outcome = AdministratorPrompt::statusOutcome(error);
        if (outcome == StatusOutcome::cancelled || outcome == StatusOutcome::stopped) {
            setStatusMessage("Liberazione della memoria annullata.", outcome);
        } else {
            setStatusMessage(
                L10n::format("Impossibile liberare la memoria: {0}", AppErrorText::message(error, L10n::language())),
                outcome);
            recordActivity("Memoria",
                           LocalizedText::of("Impossibile liberare la memoria: {0}",
                                             {AppErrorText::value(error)}),
                           outcome, 0, 0);
        }
    } catch (...) {
        const auto error = Error::captureCurrent();
        if (!life->alive) co_return;
        setStatusMessage(
            L10n::format("Impossibile liberare la memoria: {0}", AppErrorText::message(*error, L10n::language())),
            StatusOutcome::failed);
        recordActivity("Memoria",
                       LocalizedText::of("Impossibile liberare la memoria: {0}",
                                         {AppErrorText::value(*error)}),
                       StatusOutcome::failed, 0, 0);
    }
    setIsFreeingMemory(false);
}

void AppModel::testNetworkQuality() {
    if (device_.isTestingNetwork) return;
    setIsTestingNetwork(true);
    setNetworkTestResult(std::nullopt);
    setStatusMessage("Misuro velocità e reattività della connessione…", StatusOutcome::working);
    networkQualityTask();
}

QCoro::Task<> AppModel::networkQualityTask() {
    const std::shared_ptr<Lifetime> life = lifetime_;
    try {
        const DeviceNetworkTestResult result = co_await operations_.networkQualityOperation();
        if (!life->alive) co_return;
        setNetworkTestResult(result);
        // One decimal each, half away from zero (92.34 reads 92.3, 11.06 reads 11.1).
        const auto tenth = [](double value) {
            char text[64];
            const auto end = std::to_chars(text, text + sizeof text, std::round(value * 10) / 10,
                                           std::chars_format::fixed, 1);
            return std::string(text, end.ptr);
        };
        setStatusMessage(L10n::format("Test completato: {0} Mbps in download · {1} Mbps in upload.",
                                      tenth(result.downloadMegabitsPerSecond), tenth(result.uploadMegabitsPerSecond)),
                         StatusOutcome::done);
    } catch (...) {
        const auto error = Error::captureCurrent();
        if (!life->alive) co_return;
        setStatusMessage(
            L10n::format("Test della connessione interrotto: {0}", AppErrorText::message(*error, L10n::language())),
            StatusOutcome::failed);
    }
    setIsTestingNetwork(false);
}

// ---- Fans ----

void AppModel::setDeviceFanMode(DeviceFanMode mode) {
    if (device_.isApplyingFanMode) return;
    const auto& fans = device_.deviceStatus ? device_.deviceStatus->fans : std::nullopt;
    // A failed return to automatic leaves fans in mode 1: automatic is sent again then.
    const bool heldManually = fans && std::any_of(fans->readings.begin(), fans->readings.end(),
                                                  [](const auto& reading) { return reading.mode == 1; });
    if (mode == device_.activeFanMode && !(mode == DeviceFanMode::automatic && heldManually)) return;
    if (mode != DeviceFanMode::automatic && !(fans && fans->supportsControl)) return;
    if (!hasCurrentPrivilegedHelper()) return;

    setIsApplyingFanMode(true);
    setFanControlMessage(std::nullopt);
    if (device_.fanLease) {
        device_.fanLease->stop.request_stop();
        device_.fanLease.reset();
    }
    fanModeTask(mode);
}

QCoro::Task<> AppModel::fanModeTask(DeviceFanMode mode) {
    const std::shared_ptr<Lifetime> life = lifetime_;
    const PrivilegedFanCommand command = mode == DeviceFanMode::cool      ? PrivilegedFanCommand::cool
                                         : mode == DeviceFanMode::maximum ? PrivilegedFanCommand::maximum
                                                                          : PrivilegedFanCommand::automatic;
    bool confirmed = false;
    std::shared_ptr<const Error> failure;
    try {
        confirmed = co_await operations_.fanControlOperation(command);
    } catch (...) {
        failure = Error::captureCurrent();  // the helper could not be asked
    }
    if (!life->alive) co_return;  // the helper ends a manual mode whose lease is not renewed
    if (confirmed) {
        setActiveFanMode(mode);
        if (mode != DeviceFanMode::automatic) maintainDeviceFanLease();
        refreshDeviceStatus();
    } else {
        operations_.fanControlDisconnect();
        setActiveFanMode(DeviceFanMode::automatic);
        // The helper's "no" is a refusal; a call that failed says why.
        setFanControlMessage(
            failure ? StatusMessage{L10n::format("Non è stato possibile applicare la modalità delle ventole: {0}",
                                                 AppErrorText::message(*failure, L10n::language())),
                                    StatusOutcome::failed}
                    : StatusMessage{L10n::tr("Non è stato possibile applicare la modalità delle ventole."),
                                    StatusOutcome::refused});
    }
    setIsApplyingFanMode(false);
}

void AppModel::maintainDeviceFanLease() {
    if (device_.fanLease) device_.fanLease->stop.request_stop();
    device_.fanLease = std::make_shared<FanLease>();
    fanLeaseTask(device_.fanLease);
}

QCoro::Task<> AppModel::fanLeaseTask(std::shared_ptr<FanLease> lease) {
    // The model is held weakly: `alive` turns false when it goes, and the task then ends quietly.
    const std::shared_ptr<Lifetime> life = lifetime_;
    const ModelSleep sleep = device_.sleep;
    const auto renew = operations_.fanControlOperation;
    const auto disconnect = operations_.fanControlDisconnect;
    const std::stop_token stop = lease->stop.get_token();
    for (;;) {
        if (stop.stop_requested() || !life->alive) break;
        bool renewed = false;
        std::shared_ptr<const Error> failure;
        try {
            co_await sleep(kFanLeaseRenewal, stop);
            // Not cancellable once sent: the reply is awaited whatever happens meanwhile.
            renewed = co_await renew(PrivilegedFanCommand::renew);
        } catch (...) {
            renewed = false;
            failure = Error::captureCurrent();
        }
        if (renewed) continue;
        if (stop.stop_requested() || !life->alive) break;
        disconnect();
        if (stop.stop_requested() || !life->alive) break;
        setActiveFanMode(DeviceFanMode::automatic);
        // The manual mode ended without the user: a failure, with why when the call said it.
        setFanControlMessage(StatusMessage{
            failure ? L10n::format("La regolazione manuale delle ventole è terminata: {0}",
                                   AppErrorText::message(*failure, L10n::language()))
                    : L10n::tr("La regolazione manuale delle ventole è terminata."),
            StatusOutcome::failed});
        break;
    }
    lease->ended.signal();
}

}  // namespace corvane
