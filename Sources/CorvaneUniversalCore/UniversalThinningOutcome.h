#pragma once
// The result of thinning or recovering one application, and the failure of a run that had
// already begun its journal.

#include <cstdint>
#include <optional>
#include <string>

#include "Corvane/Shared/Error.h"

namespace corvane {

struct UniversalThinningOutcome {
    std::string applicationPath;
    std::int64_t removedBytes = 0;
    // The bundle on disk was modified.
    bool changed = false;

    bool operator==(const UniversalThinningOutcome&) const = default;
};

// Thrown once a run's stage exists. Its description is `reason` (for a thinning error its case
// name), which is also the text the helper passes on.
class UniversalThinningFailure : public Error {
public:
    static constexpr const char* kDomain = "Corvane.UniversalThinningFailure";

    UniversalThinningFailure(std::string reason, bool changed, std::optional<std::string> recoveryPath,
                             std::int64_t removedBytes = 0);

    const std::string& reason() const noexcept { return description(); }
    bool changed() const noexcept { return changed_; }
    const std::optional<std::string>& recoveryPath() const noexcept { return recoveryPath_; }
    std::int64_t removedBytes() const noexcept { return removedBytes_; }

    CORVANE_ERROR_BOILERPLATE(UniversalThinningFailure)

private:
    bool changed_;
    std::optional<std::string> recoveryPath_;
    std::int64_t removedBytes_;
};

}  // namespace corvane
