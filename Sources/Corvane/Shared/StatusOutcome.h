#pragma once
// What happened to an operation, as the code that ran it knows it. Status messages and activity
// records carry it next to their text, so screens show the outcome itself and never guess it
// from the words of a message, a count of zero or the absence of an error.

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class StatusOutcome {
    working,    // an operation is running; the text says what it does
    notice,     // nothing was attempted: a hint or a choice the user still has to make
    done,       // everything asked was done (including "there was nothing to do")
    partial,    // some of it was done or read; the text names what was left and why
    refused,    // not done because a check refused it; the text says why
    failed,     // tried and failed; the text says why
    stopped,    // stopped by the user while it ran
    cancelled,  // the user declined a prompt it needed, so nothing was done
};

std::string_view toString(StatusOutcome outcome) noexcept;
// The outcome whose name equals the text; nullopt for any other text.
std::optional<StatusOutcome> statusOutcomeFromString(std::string_view text) noexcept;

// Partly done, refused or failed: the user has to look.
constexpr bool needsAttention(StatusOutcome outcome) noexcept {
    return outcome == StatusOutcome::partial || outcome == StatusOutcome::refused || outcome == StatusOutcome::failed;
}

// The model's status message: its text (an Italian source text or one already translated) and
// the outcome it reports.
struct StatusMessage {
    std::string text;
    StatusOutcome outcome = StatusOutcome::notice;
    bool operator==(const StatusMessage&) const = default;
};

}  // namespace corvane
