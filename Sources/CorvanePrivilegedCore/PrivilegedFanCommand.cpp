/*
 * Maps the four fan commands to and from their wire names by position. The enum's order must match
 * kFanCommandNames, since toString indexes the array by the enum value and parsing casts the
 * matching index back. Decoding accepts only a bare JSON string equal to one name, case included.
 */
#include "CorvanePrivilegedCore/PrivilegedFanCommand.h"

#include <array>
#include <string>

#include "CorvanePrivilegedCore/PrivilegedCoding.h"

namespace corvane {

namespace {
constexpr std::array<std::string_view, 4> kFanCommandNames{"automatic", "cool", "maximum", "renew"};
}

std::string_view toString(PrivilegedFanCommand command) noexcept {
    // Expects one of the four enumerators; for example maximum has value 2 and gives "maximum".
    return kFanCommandNames[static_cast<std::size_t>(command)];
}

std::optional<PrivilegedFanCommand> privilegedFanCommandFromString(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kFanCommandNames.size(); ++i) {
        if (kFanCommandNames[i] == raw) return static_cast<PrivilegedFanCommand>(i);
    }
    return std::nullopt;
}

PrivilegedJSON PrivilegedCoding<PrivilegedFanCommand>::encode(PrivilegedFanCommand command) {
    return std::string(toString(command));
}

PrivilegedFanCommand PrivilegedCoding<PrivilegedFanCommand>::decode(const PrivilegedJSON& json) {
    const std::string raw = privilegedCoding::string(json, "fan command");
    if (auto command = privilegedFanCommandFromString(raw)) return *command;
    // A string that names no command is dataCorrupted, while a value that is not a string has
    // already thrown typeMismatch from string().
    throw PrivilegedDecodingError("dataCorrupted: unknown fan command \"" + raw + "\"");
}

}  // namespace corvane
