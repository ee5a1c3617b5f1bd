#pragma once
// The JSON value helper messages are coded in, named without the JSON library itself: records
// declare their coding with it, and only the files that encode or decode include
// PrivilegedCoding.h (the library costs every file that includes it seconds to compile).

#include <nlohmann/json_fwd.hpp>

namespace corvane {

using PrivilegedJSON = nlohmann::ordered_json;

// How each message value is encoded and decoded (PrivilegedCoding.h).
template <class T>
struct PrivilegedCoding;

}  // namespace corvane
