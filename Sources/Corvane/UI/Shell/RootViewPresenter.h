#pragma once
// What the main window shows for a state of the model, as pure functions: whether the status
// banner is shown and with which inputs, the scan overlay's inputs while the model works, and
// which sound an operation's start or end plays. RootView applies them; tests check them as
// tables. Any thread (pure).

#include <chrono>
#include <optional>
#include <string>

#include "Corvane/Shared/AppSection.h"
#include "Corvane/Shared/StatusOutcome.h"
#include "Corvane/Shared/WorkOperation.h"

namespace corvane::ui {

// The model members the main window reads.
struct RootState {
    AppSection section = AppSection::overview;
    bool isWorking = false;
    std::optional<WorkOperation> workOperation;
    std::optional<double> workProgress;
    std::optional<std::string> statusMessage;
    StatusOutcome statusOutcome = StatusOutcome::notice;  // what the status message reports
    bool isScanning = false;
    bool isStoppingScan = false;
};

struct BannerPresentation {
    std::string message;  // raw; the banner looks it up
    RGBColor accent;
    StatusOutcome outcome = StatusOutcome::notice;  // as the model set it with the message
    bool operator==(const BannerPresentation&) const = default;
};

// None while the model works or when there is no status message (an empty text is a message).
std::optional<BannerPresentation> bannerPresentation(const RootState& state);

// The time a reader needs for a banner's text as shown: 3 s to find it, then 80 ms a character
// (12.5 characters a second, slow enough for a long reason read in a second language).
std::chrono::milliseconds bannerReadingTime(const std::string& shownText);
// How long a banner stays up by itself: the reading time of its text, never less than `plain`
// (or `attention` for an outcome that needs attention). None for a refusal: it says what the user
// must do, so it stays until closed or replaced.
std::optional<std::chrono::milliseconds> bannerLifetime(const std::string& shownText, StatusOutcome outcome,
                                                        std::chrono::milliseconds plain,
                                                        std::chrono::milliseconds attention);
// Whether the user's next click or key press elsewhere in the window dismisses the banner: only
// for an outcome that needs no attention; one that does stays its whole time.
bool bannerYieldsToNextAction(StatusOutcome outcome);

struct OverlayInputs {
    AppSection section = AppSection::overview;
    WorkOperation operation;
    std::string message;  // raw status text or the default text
    std::optional<double> progress;
    bool isStopping = false;
    bool canStop = false;  // the stop action exists (only while scanning)
    bool operator==(const OverlayInputs&) const = default;
};

// None while the model is idle; the operation is the section's scan operation while the model
// names none.
std::optional<OverlayInputs> overlayInputs(const RootState& state);

enum class OperationSound { opening, completion };
// The sound for a change of the working flag: opening when work starts, completion when work
// that had started ends; none when the sounds are off or nothing changed.
std::optional<OperationSound> soundForWorkingChange(bool wasWorking, bool isWorking, bool soundsEnabled);

// The user-defaults key of the sound preference (default on).
inline constexpr const char* kScanSoundsKey = "Corvane.scanSounds";

}  // namespace corvane::ui
