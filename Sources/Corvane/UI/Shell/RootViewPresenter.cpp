#include "Corvane/UI/Shell/RootViewPresenter.h"

namespace corvane::ui {

std::optional<BannerPresentation> bannerPresentation(const RootState& state) {
    if (state.isWorking || !state.statusMessage) return std::nullopt;
    BannerPresentation banner;
    banner.message = *state.statusMessage;
    banner.accent = accent(state.section);
    banner.outcome = state.statusOutcome;
    return banner;
}

std::optional<OverlayInputs> overlayInputs(const RootState& state) {
    if (!state.isWorking) return std::nullopt;
    OverlayInputs inputs;
    inputs.section = state.section;
    inputs.operation = state.workOperation.value_or(WorkOperation::scanFor(state.section));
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
