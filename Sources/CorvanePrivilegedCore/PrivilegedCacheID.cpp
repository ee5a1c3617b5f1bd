/*
 * Holds the name and location tables for the four root-owned caches and their JSON coding. Both
 * arrays are indexed by the enumerator's value, so each must keep the enum's declaration order.
 * path resolves macPath through MacRoot::current() at call time. In JSON a cache is its name
 * string, and decoding an unknown name throws a PrivilegedDecodingError that quotes the text.
 */
#include "CorvanePrivilegedCore/PrivilegedCacheID.h"

#include "Corvane/Platform/MacRoot.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"

namespace corvane {

namespace {
constexpr std::array<std::string_view, 4> kCacheIDNames{"coreSymbolication", "iconServices", "inferenceProvider",
                                                 "microsoftUpdateAssistant"};
// Entry i is the location of the cache whose enumerator value is i, for example iconServices (1)
// maps to the iconservices store.
constexpr std::array<std::string_view, 4> kPaths{
    "/System/Library/Caches/com.apple.coresymbolicationd", "/Library/Caches/com.apple.iconservices.store",
    "/Library/Caches/com.apple.InferenceProviderService", "/Library/Caches/com.microsoft.autoupdate.helper"};
}  // namespace

std::string_view toString(PrivilegedCacheID id) noexcept { return kCacheIDNames[static_cast<std::size_t>(id)]; }

std::optional<PrivilegedCacheID> privilegedCacheIDFromString(std::string_view raw) noexcept {
    for (std::size_t i = 0; i < kCacheIDNames.size(); ++i) {
        if (kCacheIDNames[i] == raw) return static_cast<PrivilegedCacheID>(i);
    }
    return std::nullopt;
}

std::string_view macPath(PrivilegedCacheID id) noexcept { return kPaths[static_cast<std::size_t>(id)]; }

// The result depends on whichever MacRoot is current when this is called. Only macPath gives the
// fixed location.
std::string path(PrivilegedCacheID id) { return MacRoot::current().path(macPath(id)); }

PrivilegedJSON PrivilegedCoding<PrivilegedCacheID>::encode(PrivilegedCacheID id) { return std::string(toString(id)); }

PrivilegedCacheID PrivilegedCoding<PrivilegedCacheID>::decode(const PrivilegedJSON& json) {
    const std::string raw = privilegedCoding::string(json, "cache identifier");
    if (auto id = privilegedCacheIDFromString(raw)) return *id;
    // Reached for any string that is not an exact case name, for example "IconServices".
    throw PrivilegedDecodingError("dataCorrupted: unknown cache identifier \"" + raw + "\"");
}

}  // namespace corvane
