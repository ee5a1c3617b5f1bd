#pragma once
// The failure signal of every trash check, of the trash scan's item walks and of the emptying.
// Two texts, never to be mixed up: `rawValue()` is the case name ("changed"), which outcomes and
// diagnostics carry; `description()` is "Corvane.Trash." + the case name.

#include <optional>
#include <string_view>

#include "Corvane/Shared/Error.h"

namespace corvane {

class TrashEmptyingError : public Error {
public:
    enum class Kind { invalidSelection, changed, permissionRequired, scanLimit, cloudOnly, recoveryPending };

    explicit TrashEmptyingError(Kind kind);

    Kind kind() const noexcept { return kind_; }
    std::string_view rawValue() const noexcept;

    static constexpr const char* domainName = "Corvane.Trash";

    bool operator==(const TrashEmptyingError& other) const noexcept { return kind_ == other.kind_; }

    CORVANE_ERROR_BOILERPLATE(TrashEmptyingError)

private:
    Kind kind_;
};

std::string_view toString(TrashEmptyingError::Kind kind) noexcept;
std::optional<TrashEmptyingError::Kind> trashEmptyingErrorKindFromString(std::string_view raw) noexcept;

}  // namespace corvane
