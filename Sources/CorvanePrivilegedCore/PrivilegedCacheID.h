#pragma once
// The four root-owned caches the helper reads and cleans. Raw values are the case names; in
// JSON a cache is its raw value as a string, and an unknown string makes the message
// undecodable.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "CorvanePrivilegedCore/PrivilegedJSON.h"

namespace corvane {

enum class PrivilegedCacheID {
    coreSymbolication,
    iconServices,
    inferenceProvider,
    microsoftUpdateAssistant,
};

// Declaration order.
inline constexpr std::array<PrivilegedCacheID, 4> kAllPrivilegedCacheIDs{
    PrivilegedCacheID::coreSymbolication, PrivilegedCacheID::iconServices,
    PrivilegedCacheID::inferenceProvider, PrivilegedCacheID::microsoftUpdateAssistant};

std::string_view toString(PrivilegedCacheID id) noexcept;
// Exact case name only (no other capitalisation); nullopt otherwise.
std::optional<PrivilegedCacheID> privilegedCacheIDFromString(std::string_view raw) noexcept;
// The cache's fixed location as the Mac names it ("/Library/Caches/com.apple.iconservices.store").
std::string_view macPath(PrivilegedCacheID id) noexcept;
// That location on this host, through the current MacRoot.
std::string path(PrivilegedCacheID id);

template <>
struct PrivilegedCoding<PrivilegedCacheID> {
    static PrivilegedJSON encode(PrivilegedCacheID id);
    static PrivilegedCacheID decode(const PrivilegedJSON& json);
};

}  // namespace corvane
