#include "Corvane/UI/Shell/RootViewPresenter.h"

namespace corvane::ui {

std::optional<BannerPresentation> bannerPresentation(const RootState& state) {
    if (state.isWorking || !state.statusMessage) return std::nullopt;
    BannerPresentation banner;
    banner.message = *state.statusMessage;
    banner.accent = accent(state.section);
    banner.requiresAttention = state.section == AppSection::cloudCleanup && state.hasPartialCloudScan;
    banner.isScanStopped = state.scanWasStopped;
    return banner;
}

WorkOperation impliedOperation(AppSection section) {
    switch (section) {
        case AppSection::cleanup:
        case AppSection::spaceMap:
        case AppSection::cloudCleanup:
            return WorkOperation::measuringStorage();
        case AppSection::protection:
        case AppSection::performance:
            return WorkOperation::checkingSystem();
        case AppSection::applications:
            return WorkOperation::readingApplications();
        case AppSection::deviceStatus:
        case AppSection::overview:
        case AppSection::clutter:
        case AppSection::toolbox:
        case AppSection::activity:
            return WorkOperation::readingDisk();
    }
    return WorkOperation::readingDisk();
}

std::optional<OverlayInputs> overlayInputs(const RootState& state) {
    if (!state.isWorking) return std::nullopt;
    OverlayInputs inputs;
    inputs.section = state.section;
    inputs.operation = state.workOperation.value_or(impliedOperation(state.section));
    inputs.message = state.statusMessage.value_or("Corvane sta leggendo il disco…");
    inputs.progress = state.workProgress;
    inputs.isStopping = state.isStoppingScan;
    inputs.canStop = state.isScanning;
    return inputs;
}

std::optional<OperationSound> soundForWorkingChange(bool wasWorking, bool isWorking, bool soundsEnabled) {
    if (!soundsEnabled) return std::nullopt;
    if (isWorking && !wasWorking) return OperationSound::opening;
    if (!isWorking && wasWorking) return OperationSound::completion;
    return std::nullopt;
}

}  // namespace corvane::ui
