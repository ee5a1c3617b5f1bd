/*
 * Decoding helpers that turn parsed JSON into record fields, throwing a PrivilegedDecodingError
 * whose text starts with a kind (keyNotFound, typeMismatch, dataCorrupted) followed by the key or
 * record. A record's fromJSON calls object() first and then one required or optional accessor per
 * field. A missing key and a null value are treated alike throughout. Encoding goes the other way
 * through encode(), whose failure becomes an operation error rather than a decoding one.
 */
#include "CorvanePrivilegedCore/PrivilegedCoding.h"

#include <limits>

#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

// The domain and code are the same for every decoding error; only the description varies.
PrivilegedDecodingError::PrivilegedDecodingError(std::string description)
    : Error(kCocoaErrorDomain, 4864, std::move(description)) {}

namespace privilegedCoding {

namespace {

// Never returns, so accessors can call it as their last statement without returning a value.
[[noreturn]] void missing(const char* key) {
    throw PrivilegedDecodingError(std::string("keyNotFound: \"") + key + "\"");
}

[[noreturn]] void mismatch(const char* key, const char* expected) {
    throw PrivilegedDecodingError(std::string("typeMismatch: \"") + key + "\" is not " + expected);
}

}  // namespace

// Any nlohmann error while parsing, such as bad syntax or text that ends early, becomes
// dataCorrupted with the library's message appended.
PrivilegedJSON parse(std::string_view bytes) {
    try {
        return PrivilegedJSON::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception& error) {
        throw PrivilegedDecodingError(std::string("dataCorrupted: ") + error.what());
    }
}

std::string encode(const PrivilegedJSON& value) {
    try {
        // Indent -1 gives compact text with no newlines; false keeps non-ASCII characters as UTF-8
        // instead of escaping them; strict makes dump throw on invalid UTF-8 instead of replacing
        // it.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest);
    }
}

const PrivilegedJSON& object(const PrivilegedJSON& json, std::string_view record) {
    if (!json.is_object()) {
        throw PrivilegedDecodingError("typeMismatch: " + std::string(record) + " is not an object");
    }
    return json;
}

const PrivilegedJSON& required(const PrivilegedJSON& object, const char* key) {
    const auto found = object.find(key);
    // A key that is present with a null value counts as missing, matching optional() below, so a
    // null required field reports keyNotFound rather than typeMismatch.
    if (found == object.end() || found->is_null()) missing(key);
    return *found;
}

const PrivilegedJSON* optional(const PrivilegedJSON& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::int64_t requiredInt64(const PrivilegedJSON& object, const char* key) {
    const PrivilegedJSON& value = required(object, key);
    // is_number_integer is also true for unsigned values, hence the second test. A non-negative
    // number parsed from text is stored as unsigned and handled below; a float such as 3.0 passes
    // neither test.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        // Example: 9223372036854775808 is unsigned but above the int64 maximum, so it falls
        // through to mismatch.
        if (raw <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(raw);
        }
    }
    mismatch(key, "a signed 64-bit integer");
}

std::uint32_t requiredUInt32(const PrivilegedJSON& object, const char* key) {
    const PrivilegedJSON& value = required(object, key);
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        // Example: 4294967295 fits; 4294967296 fails the bound and reports a mismatch.
        if (raw <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(raw);
    } else if (value.is_number_integer()) {
        const auto raw = value.get<std::int64_t>();
        // Signed values, such as negative numbers from parsed text, must lie in 0 to 4294967295,
        // so -1 is a mismatch.
        if (raw >= 0 && raw <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(raw);
    }
    mismatch(key, "an unsigned 32-bit integer");
}

bool requiredBool(const PrivilegedJSON& object, const char* key) {
    const PrivilegedJSON& value = required(object, key);
    if (!value.is_boolean()) mismatch(key, "a Boolean");
    return value.get<bool>();
}

std::string requiredString(const PrivilegedJSON& object, const char* key) {
    const PrivilegedJSON& value = required(object, key);
    if (!value.is_string()) mismatch(key, "a string");
    return value.get<std::string>();
}

std::optional<std::string> optionalString(const PrivilegedJSON& object, const char* key) {
    const PrivilegedJSON* value = optional(object, key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) mismatch(key, "a string");
    return value->get<std::string>();
}

// For values that are not objects, such as the fan command's bare string; `what` names the value
// in the error.
std::string string(const PrivilegedJSON& json, std::string_view what) {
    if (!json.is_string()) throw PrivilegedDecodingError("typeMismatch: " + std::string(what) + " is not a string");
    return json.get<std::string>();
}

bool boolean(const PrivilegedJSON& json) {
    if (!json.is_boolean()) throw PrivilegedDecodingError("typeMismatch: expected a Boolean");
    return json.get<bool>();
}

void putOptional(PrivilegedJSON& object, const char* key, const std::optional<std::string>& value) {
    // An absent value writes no key at all, which optionalString reads back as absent.
    if (value) object[key] = *value;
}

}  // namespace privilegedCoding

}  // namespace corvane
