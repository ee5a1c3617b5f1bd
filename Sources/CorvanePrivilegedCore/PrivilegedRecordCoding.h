#pragma once
// Coding and checks that several helper messages share, and the member functions of the shapes in
// PrivilegedItemMessages.h; included by the message .cpp files only, which instantiate the shapes
// for their kind. Each message codes its identifying key (cache, log or bundle) first, so every
// message keeps its exact keys, key order and rules.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <type_traits>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedItemMessages.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane::privilegedCoding {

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

namespace corvane {

template <class Kind>
PrivilegedJSON PrivilegedScanRecord<Kind>::toJSON() const {
    using namespace privilegedCoding;
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = PrivilegedCoding<typename Kind::ID>::encode(id);
    json["bytes"] = bytes;
    json["complete"] = complete;
    json["canClean"] = canClean;
    putOptional(json, "token", token);
    putOptional(json, "diagnostic", diagnostic);
    return json;
}

template <class Kind>
PrivilegedScanRecord<Kind> PrivilegedScanRecord<Kind>::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, Kind::recordName);
    PrivilegedScanRecord record;
    record.id = PrivilegedCoding<typename Kind::ID>::decode(required(o, "id"));
    record.bytes = requiredInt64(o, "bytes");
    record.complete = requiredBool(o, "complete");
    record.canClean = requiredBool(o, "canClean");
    record.token = optionalString(o, "token");
    record.diagnostic = optionalString(o, "diagnostic");
    return record;
}

template <class Kind>
PrivilegedJSON PrivilegedItemSelection<Kind>::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = PrivilegedCoding<typename Kind::ID>::encode(id);
    json["token"] = token;
    return json;
}

template <class Kind>
PrivilegedItemSelection<Kind> PrivilegedItemSelection<Kind>::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, Kind::selectionName);
    PrivilegedItemSelection selection;
    selection.id = PrivilegedCoding<typename Kind::ID>::decode(required(o, "id"));
    selection.token = requiredString(o, "token");
    return selection;
}

template <class Kind>
void PrivilegedSelectionRequest<Kind>::validate() const {
    privilegedCoding::requireVersionAndCount(version, selections.size(), Kind::maximumSelections);
    Kind::validateSelections(selections);
}

template <class Kind>
PrivilegedJSON PrivilegedSelectionRequest<Kind>::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["version"] = version;
    json["selections"] = PrivilegedCoding<std::vector<Selection>>::encode(selections);
    return json;
}

template <class Kind>
PrivilegedSelectionRequest<Kind> PrivilegedSelectionRequest<Kind>::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, Kind::requestName);
    PrivilegedSelectionRequest request;
    request.version = requiredInt64(o, "version");
    request.selections = PrivilegedCoding<std::vector<Selection>>::decode(required(o, "selections"));
    return request;
}

template <class Kind>
PrivilegedJSON PrivilegedItemOutcome<Kind>::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = PrivilegedCoding<typename Kind::ID>::encode(id);
    privilegedCoding::putOutcomeFields(json, *this);
    return json;
}

template <class Kind>
PrivilegedItemOutcome<Kind> PrivilegedItemOutcome<Kind>::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, Kind::outcomeName);
    PrivilegedItemOutcome outcome;
    outcome.id = PrivilegedCoding<typename Kind::ID>::decode(required(o, "id"));
    readOutcomeFields(o, outcome);
    return outcome;
}

}  // namespace corvane
