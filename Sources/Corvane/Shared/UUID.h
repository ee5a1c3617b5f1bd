#pragma once
// Random (version 4) UUIDs, written in upper case as the platform does; parsing accepts either case.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    static UUID random();
    // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" in either case; nullopt otherwise.
    static std::optional<UUID> parse(std::string_view text);
    // Upper-case canonical text.
    std::string string() const;

    auto operator<=>(const UUID&) const = default;
};

// A fresh upper-case UUID text.
std::string newUUIDString();
// True when `text` is a canonical UUID text (either case).
bool isUUIDString(std::string_view text);

}  // namespace corvane
