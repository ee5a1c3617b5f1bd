#pragma once
// Limits on property lists read from outside (other applications' Info.plist and seals, user
// preferences read by root), checked on the raw bytes before any tree is built: nesting depth,
// and for binary lists an object graph without reference cycles whose tree is no larger than
// the file could hold without shared containers. Pure; thread-safe; never recursive.

#include <cstddef>
#include <string_view>

namespace corvane::PropertyListLimits {

inline constexpr std::size_t maximumDepth = 512;

// True when the bytes may be handed to the property-list parser: an XML list whose array and
// dictionary elements nest at most `maximumDepth` deep, or a well-formed binary list (every
// reference inside its object table) without cycles, at most `maximumDepth` deep, whose
// expanded tree has at most one node per byte of the file (plus 1,024), and without a text
// object holding a NUL character (libplist aborts the process on those). Other bytes pass
// through unchanged (the parser refuses them).
bool acceptable(std::string_view bytes) noexcept;

}  // namespace corvane::PropertyListLimits
