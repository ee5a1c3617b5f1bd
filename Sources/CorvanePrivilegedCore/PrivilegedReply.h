#pragma once
// The envelope of every helper reply: {"version": 4, "value": ..., "error": "..."}, value and
// error each left out when absent. A success carries a value and no error; a failure an error
// text and no value. Decoding checks only the form; `read` applies the receiving side's rules.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

// The text a failed reply carries for an error: the raw value of a PrivilegedOperationError or
// of a thinning error ("staleScan"), otherwise the error's own description.
std::string privilegedErrorText(const Error& error);

template <class T>
struct PrivilegedReply {
    std::int64_t version = PrivilegedHelperIdentity::protocolVersion;
    std::optional<T> value;
    std::optional<std::string> error;

    PrivilegedReply(std::optional<T> value, std::optional<std::string> error)
        : value(std::move(value)), error(std::move(error)) {}

    static PrivilegedReply success(T value) { return PrivilegedReply(std::move(value), std::nullopt); }
    static PrivilegedReply failure(std::string text) { return PrivilegedReply(std::nullopt, std::move(text)); }
    static PrivilegedReply failure(const Error& error) { return failure(privilegedErrorText(error)); }

    // The JSON text, or an empty text when it cannot be encoded (the receiver then fails to
    // decode it).
    std::string encoded() const {
        try {
            PrivilegedJSON json = PrivilegedJSON::object();
            json["version"] = version;
            if (value) json["value"] = PrivilegedCoding<T>::encode(*value);
            privilegedCoding::putOptional(json, "error", error);
            return privilegedCoding::encode(json);
        } catch (const std::exception&) {
            return {};
        }
    }

    // Form only: version a required integer, value and error read when present.
    // Throws PrivilegedDecodingError (or a record's own error).
    static PrivilegedReply decode(std::string_view bytes) {
        const PrivilegedJSON json = privilegedCoding::parse(bytes);
        const auto& o = privilegedCoding::object(json, "PrivilegedReply");
        PrivilegedReply reply(std::nullopt, std::nullopt);
        reply.version = privilegedCoding::requiredInt64(o, "version");
        if (const auto* v = privilegedCoding::optional(o, "value")) reply.value = PrivilegedCoding<T>::decode(*v);
        reply.error = privilegedCoding::optionalString(o, "error");
        return reply;
    }

    // The receiving side's checks, in order: more than maximumMessageBytes -> invalidRequest
    // (not decoded); undecodable -> invalidRequest (a record's own PrivilegedOperationError is
    // thrown unchanged); version other than protocolVersion -> unsupportedPeer; a value without
    // an error -> the value; otherwise the case named by the error text, or unavailable.
    static T read(std::string_view bytes) {
        if (bytes.size() > PrivilegedHelperIdentity::maximumMessageBytes) {
            throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest);
        }
        std::optional<PrivilegedReply> reply;
        try {
            reply = decode(bytes);
        } catch (const PrivilegedDecodingError&) {
            throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest);
        }
        if (reply->version != PrivilegedHelperIdentity::protocolVersion) {
            throw PrivilegedOperationError(PrivilegedOperationErrorCode::unsupportedPeer);
        }
        if (reply->value && !reply->error) return std::move(*reply->value);
        const auto code = privilegedOperationErrorCodeFromString(reply->error.value_or(""));
        throw PrivilegedOperationError(code.value_or(PrivilegedOperationErrorCode::unavailable));
    }
};

}  // namespace corvane
