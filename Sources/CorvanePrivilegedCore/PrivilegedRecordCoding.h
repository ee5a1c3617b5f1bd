#pragma once
// Coding and checks that several helper messages share; included by the message .cpp files only.
// Each message still codes its own identifying key (cache, log or bundle) first and then these
// fields, so every message keeps its exact keys, key order and rules.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <type_traits>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane::privilegedCoding {

// "bytes", "complete", "canClean", "token", "diagnostic" of a cache or log scan record.
template <class Record>
void putScanFields(PrivilegedJSON& json, const Record& record) {
    json["bytes"] = record.bytes;
    json["complete"] = record.complete;
    json["canClean"] = record.canClean;
    putOptional(json, "token", record.token);
    putOptional(json, "diagnostic", record.diagnostic);
}

template <class Record>
void readScanFields(const PrivilegedJSON& object, Record& record) {
    record.bytes = requiredInt64(object, "bytes");
    record.complete = requiredBool(object, "complete");
    record.canClean = requiredBool(object, "canClean");
    record.token = optionalString(object, "token");
    record.diagnostic = optionalString(object, "diagnostic");
}

// "completed", "changed", "removedBytes", "error", "recoveryPath" of a per-item outcome.
template <class Outcome>
void putOutcomeFields(PrivilegedJSON& json, const Outcome& outcome) {
    json["completed"] = outcome.completed;
    json["changed"] = outcome.changed;
    json["removedBytes"] = outcome.removedBytes;
    putOptional(json, "error", outcome.error);
    putOptional(json, "recoveryPath", outcome.recoveryPath);
}

template <class Outcome>
void readOutcomeFields(const PrivilegedJSON& object, Outcome& outcome) {
    outcome.completed = requiredBool(object, "completed");
    outcome.changed = requiredBool(object, "changed");
    outcome.removedBytes = requiredInt64(object, "removedBytes");
    outcome.error = optionalString(object, "error");
    outcome.recoveryPath = optionalString(object, "recoveryPath");
}

// A request of selections: {"version", "selections"}. `record` names the request in errors.
template <class Request>
PrivilegedJSON requestJSON(const Request& request) {
    using Selections = decltype(request.selections);
    PrivilegedJSON json = PrivilegedJSON::object();
    json["version"] = request.version;
    json["selections"] = PrivilegedCoding<Selections>::encode(request.selections);
    return json;
}

template <class Request>
Request requestFromJSON(const PrivilegedJSON& json, std::string_view record) {
    using Selections = decltype(Request::selections);
    const auto& o = object(json, record);
    Request request;
    request.version = requiredInt64(o, "version");
    request.selections = PrivilegedCoding<Selections>::decode(required(o, "selections"));
    return request;
}

// The checks of a request's validate(); each throws PrivilegedOperationError(invalidRequest).
[[noreturn]] inline void refuseRequest() {
    throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest);
}

// The protocol version, and 1 to `maximum` items.
inline void requireVersionAndCount(std::int64_t version, std::size_t count, std::size_t maximum) {
    if (version != PrivilegedHelperIdentity::protocolVersion) refuseRequest();
    if (count == 0 || count > maximum) refuseRequest();
}

// No two items with the same key(item).
template <class Items, class Key>
void requireDistinct(const Items& items, Key key) {
    std::set<std::decay_t<decltype(key(*items.begin()))>> seen;
    for (const auto& item : items) seen.insert(key(item));
    if (seen.size() != items.size()) refuseRequest();
}

// Every selection's token a UUID text (either case).
template <class Selections>
void requireUUIDTokens(const Selections& selections) {
    for (const auto& selection : selections) {
        if (!isUUIDString(selection.token)) refuseRequest();
    }
}

}  // namespace corvane::privilegedCoding
