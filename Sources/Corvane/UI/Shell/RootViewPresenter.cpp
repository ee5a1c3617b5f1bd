/*
 * Turns a RootState snapshot into what the main window shows: the banner's inputs and how long it
 * stays, the overlay's inputs, and the sound for a change of the working flag. Each function reads
 * only its arguments, so RootView can call them in any order on every model change.
 */
#include "Corvane/UI/Shell/RootViewPresenter.h"

#include <algorithm>
#include <cstdint>

namespace corvane::ui {

// The banner and the overlay never show together: a status message set during work becomes the
// overlay's message instead, and the banner only appears once work ends.
std::optional<BannerPresentation> bannerPresentation(const RootState& state) {
    if (state.isWorking || !state.statusMessage) return std::nullopt;
    BannerPresentation banner;
    banner.message = *state.statusMessage;
    banner.accent = accent(state.section);
    banner.outcome = state.statusOutcome;
    return banner;
}

std::chrono::milliseconds bannerReadingTime(const std::string& shownText) {
    std::int64_t characters = 0;
    for (const char byte : shownText) {
        // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx), so a two-byte "è"
        // counts once; e.g. a 25-character text gives 3000 + 80 × 25 = 5000 ms.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;  // not a continuation byte
    }
    return std::chrono::milliseconds(3'000 + 80 * characters);
}

std::optional<std::chrono::milliseconds> bannerLifetime(const std::string& shownText, StatusOutcome outcome,
                                                        std::chrono::milliseconds plain,
                                                        std::chrono::milliseconds attention) {
    if (outcome == StatusOutcome::refused) return std::nullopt;
    // E.g. a 100-character notice with plain = 8 s: reading time 3000 + 8000 = 11000 ms wins, so
    // 11 s; a short text gets the floor instead.
    return std::max(needsAttention(outcome) ? attention : plain, bannerReadingTime(shownText));
}

bool bannerYieldsToNextAction(StatusOutcome outcome) { return !needsAttention(outcome); }

std::optional<OverlayInputs> overlayInputs(const RootState& state) {
    if (!state.isWorking) return std::nullopt;
    OverlayInputs inputs;
    inputs.section = state.section;
    // Work reported without a named operation falls back to the section's scan operation.
    inputs.operation = state.workOperation.value_or(WorkOperation::scanFor(state.section));
    inputs.message = state.statusMessage.value_or("Corvane sta leggendo il disco…");
    inputs.progress = state.workProgress;
    inputs.isStopping = state.isStoppingScan;
    // Stop is offered only while scanning, although the overlay shows for any work.
    inputs.canStop = state.isScanning;
    return inputs;
}

std::optional<OperationSound> soundForWorkingChange(bool wasWorking, bool isWorking, bool soundsEnabled) {
    if (!soundsEnabled) return std::nullopt;
    // Only transitions play; a repeated refresh with an unchanged flag yields none.
    if (isWorking && !wasWorking) return OperationSound::opening;
    if (!isWorking && wasWorking) return OperationSound::completion;
    return std::nullopt;
}

}  // namespace corvane::ui
