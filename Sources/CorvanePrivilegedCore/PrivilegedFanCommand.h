#pragma once
// The argument of the fan operation. In JSON it is a bare string ("renew" in quotes), not an
// object.

#include <optional>
#include <string_view>

#include "CorvanePrivilegedCore/PrivilegedJSON.h"

namespace corvane {

enum class PrivilegedFanCommand { automatic, cool, maximum, renew };

std::string_view toString(PrivilegedFanCommand command) noexcept;
std::optional<PrivilegedFanCommand> privilegedFanCommandFromString(std::string_view raw) noexcept;

template <>
struct PrivilegedCoding<PrivilegedFanCommand> {
    static PrivilegedJSON encode(PrivilegedFanCommand command);
    static PrivilegedFanCommand decode(const PrivilegedJSON& json);
};

}  // namespace corvane
