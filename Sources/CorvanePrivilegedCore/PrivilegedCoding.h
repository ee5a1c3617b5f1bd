#pragma once
// JSON form shared by every helper message: objects keyed by the record's field names, optional
// fields left out when absent (a missing key or null reads as absent), every other field
// required with its exact JSON type. Integers must be JSON integers within the field's width;
// unknown keys are ignored. Decoding checks only this form; content rules belong to validate()
// and to the readers' checks. Objects keep their keys in field order when encoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/Error.h"
#include "CorvanePrivilegedCore/PrivilegedJSON.h"

namespace corvane {

// A message that does not have the form its record demands (the decoder's own error). Its
// description names what was wrong; it crosses the connection as that text.
class PrivilegedDecodingError : public Error {
public:
    explicit PrivilegedDecodingError(std::string description);
    CORVANE_ERROR_BOILERPLATE(PrivilegedDecodingError)
};

namespace privilegedCoding {

// Parses UTF-8 JSON text (any top-level value); throws PrivilegedDecodingError.
PrivilegedJSON parse(std::string_view bytes);
// Compact JSON text. Throws PrivilegedOperationError(invalidRequest) when a text is not valid
// UTF-8 and so cannot be encoded.
std::string encode(const PrivilegedJSON& value);

// `json` must be an object; returns it. `record` names the record in the error.
const PrivilegedJSON& object(const PrivilegedJSON& json, std::string_view record);
std::int64_t requiredInt64(const PrivilegedJSON& object, const char* key);
std::uint32_t requiredUInt32(const PrivilegedJSON& object, const char* key);
bool requiredBool(const PrivilegedJSON& object, const char* key);
std::string requiredString(const PrivilegedJSON& object, const char* key);
std::optional<std::string> optionalString(const PrivilegedJSON& object, const char* key);
// The member, which must be present and not null.
const PrivilegedJSON& required(const PrivilegedJSON& object, const char* key);
// The member, or nullptr when missing or null.
const PrivilegedJSON* optional(const PrivilegedJSON& object, const char* key);
// A bare JSON string value.
std::string string(const PrivilegedJSON& json, std::string_view what);
bool boolean(const PrivilegedJSON& json);

void putOptional(PrivilegedJSON& object, const char* key, const std::optional<std::string>& value);

}  // namespace privilegedCoding

// How each message value is encoded and decoded. Records provide toJSON() and
// static fromJSON(); lists and Booleans are handled here.
template <class T>
struct PrivilegedCoding {
    static PrivilegedJSON encode(const T& value) { return value.toJSON(); }
    static T decode(const PrivilegedJSON& json) { return T::fromJSON(json); }
};

template <class T>
struct PrivilegedCoding<std::vector<T>> {
    static PrivilegedJSON encode(const std::vector<T>& values) {
        PrivilegedJSON array = PrivilegedJSON::array();
        for (const auto& value : values) array.push_back(PrivilegedCoding<T>::encode(value));
        return array;
    }
    static std::vector<T> decode(const PrivilegedJSON& json) {
        if (!json.is_array()) throw PrivilegedDecodingError("typeMismatch: expected an array");
        std::vector<T> values;
        values.reserve(json.size());
        for (const auto& element : json) values.push_back(PrivilegedCoding<T>::decode(element));
        return values;
    }
};

template <>
struct PrivilegedCoding<bool> {
    static PrivilegedJSON encode(bool value) { return value; }
    static bool decode(const PrivilegedJSON& json) { return privilegedCoding::boolean(json); }
};

// Encodes a value to JSON text (see privilegedCoding::encode for the error).
template <class T>
std::string encodePrivileged(const T& value) {
    return privilegedCoding::encode(PrivilegedCoding<T>::encode(value));
}

// Decodes JSON text; throws PrivilegedDecodingError, or PrivilegedOperationError where a
// record says so (an unknown log identifier).
template <class T>
T decodePrivileged(std::string_view bytes) {
    return PrivilegedCoding<T>::decode(privilegedCoding::parse(bytes));
}

}  // namespace corvane
