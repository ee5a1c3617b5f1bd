// The scanner actor: construction, the operation slot and the public tool runner.
//
// Data flow: a public operation takes the operation slot (one operation at a time, waiting
// cancellably), runs its engines and tools, reads and writes its area's state through
// withState(), and gives the slot back when it returns. The state mutex is never held while an
// operation waits on a child, so a snapshot of the state is always quick.

#include "Corvane/Scanner/DiskScanner.h"

#include <algorithm>
#include <thread>

#include "Corvane/Device/InProcessToolAnswers.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane {

DiskScanner::DiskScanner() : DiskScanner(Dependencies{}) {}

DiskScanner::DiskScanner(Dependencies dependencies)
    : personal_(personalDefaults(std::move(dependencies.personal), dependencies.cloud.ubiquity)),
      // Our own stand-in tools and a Mac root's recorded answers need no process.
      runner_(dependencies.runCommand ? std::move(dependencies.runCommand)
                                      : InProcessToolAnswers::answering(defaultCommandRunner())),
      home_(dependencies.home.empty() ? MacRoot::current().home() : std::move(dependencies.home)),
      runningApplications_(dependencies.runningApplications ? std::move(dependencies.runningApplications)
                                                            : RunningApplications::standardProvider()),
      preferredLanguages_(dependencies.preferredLanguages ? std::move(dependencies.preferredLanguages)
                                                          : PreferredLanguagesProvider(
                                                                &ApplicationLanguageResources::systemPreferredLanguages)),
      applicationRegistry_(std::move(dependencies.applicationRegistry)),
      universalBinaryEstimates_(dependencies.universalBinaryEstimates
                                    ? std::move(dependencies.universalBinaryEstimates)
                                    : standardUniversalBinaryEstimates(home_)),
      overlapsCleanupWork_(dependencies.overlapsCleanupWork),
      cloud_(std::move(dependencies.cloud)),
      device_(std::move(dependencies.device)),
      applicationUpdateFetch_(std::move(dependencies.applicationUpdateFetch)),
      storeLookupBaseURL_(dependencies.storeLookupBaseURL
                              ? std::move(dependencies.storeLookupBaseURL)
                              : std::function<std::optional<std::string>()>(
                                    &ApplicationUpdateCheck::configuredStoreLookupBaseURL)) {
    // Starting a process costs more than most measurement runs take, so a few run at once even
    // on two processors; more than four gain nothing but contention on the disk.
    const int runs = dependencies.measurementRuns > 0
                         ? dependencies.measurementRuns
                         : std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, kMaximumMeasurementRuns);
    cleanupMeasurementRuns_ = overlapsCleanupWork_ ? std::min(runs, kMaximumMeasurementRuns) : 1;
    // The snapshot's Gatekeeper and definitions readings (it holds the operation slot already).
    if (!device_.protectionStatus) device_.protectionStatus = [this] { return protectionStatus(); };
}

DiskScanner::~DiskScanner() = default;

DiskScanner::OperationSlot::~OperationSlot() {
    if (owner_ == nullptr) return;
    {
        std::lock_guard lock(owner_->operationMutex_);
        owner_->operationRunning_ = false;
    }
    owner_->operationEnded_.notify_all();
}

std::optional<DiskScanner::OperationSlot> DiskScanner::beginOperation(std::stop_token stop) {
    std::unique_lock lock(operationMutex_);
    if (!operationEnded_.wait(lock, stop, [this] { return !operationRunning_; })) return std::nullopt;
    operationRunning_ = true;
    return OperationSlot(this);
}

DiskScanner::PrivacyAccess::~PrivacyAccess() {
    if (owner_ == nullptr) return;
    {
        std::lock_guard lock(owner_->operationMutex_);
        if (changing_) {
            owner_->privacyChanging_ = false;
        } else {
            --owner_->privacyReadings_;
        }
    }
    owner_->operationEnded_.notify_all();
}

std::optional<DiskScanner::PrivacyAccess> DiskScanner::beginPrivacyReading(std::stop_token stop) {
    std::unique_lock lock(operationMutex_);
    if (!operationEnded_.wait(lock, stop, [this] { return !privacyChanging_; })) return std::nullopt;
    ++privacyReadings_;
    return PrivacyAccess(this, false);
}

std::optional<DiskScanner::PrivacyAccess> DiskScanner::beginPrivacyChange(std::stop_token stop) {
    std::unique_lock lock(operationMutex_);
    if (!operationEnded_.wait(lock, stop, [this] { return privacyReadings_ == 0; })) return std::nullopt;
    privacyChanging_ = true;
    return PrivacyAccess(this, true);
}

CommandResult DiskScanner::runTool(const std::string& executable, const std::vector<std::string>& arguments,
                                   double timeoutSeconds, std::stop_token stop) const {
    return runner_(executable, arguments, timeoutSeconds, std::move(stop));
}

CommandRunnerFunction DiskScanner::toolRunner() const {
    return [this](const std::string& executable, const std::vector<std::string>& arguments, double timeoutSeconds,
                  std::stop_token stop) { return runTool(executable, arguments, timeoutSeconds, std::move(stop)); };
}

CommandResult DiskScanner::runCommand(const std::string& executable, const std::vector<std::string>& arguments,
                                      double timeoutSeconds, std::stop_token stop) {
    const auto slot = beginOperation(stop);
    if (!slot) return {kCommandCancelled, {}, {}};
    return runTool(executable, arguments, timeoutSeconds, stop);
}

DiskScanner::State DiskScanner::stateSnapshot() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

}  // namespace corvane
