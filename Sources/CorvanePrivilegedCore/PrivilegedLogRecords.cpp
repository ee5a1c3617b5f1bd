/*
 * Encodes and decodes the log operations' four messages and checks the cleanup request. Each
 * message writes "id" first, then the fields it shares with the cache messages, through the
 * privilegedCoding helpers; decoding reads the same fields. The "id" is decoded by
 * PrivilegedCoding<PrivilegedLogID>, so an unknown log key refuses the message as invalidRequest.
 */
#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"

#include "CorvanePrivilegedCore/PrivilegedRecordCoding.h"

namespace corvane {

using namespace privilegedCoding;

namespace {
// Reads the required "id" and turns it into a log identifier, failing on a missing key, a
// non-string or a key outside the catalogue.
PrivilegedLogID logID(const PrivilegedJSON& o) { return PrivilegedCoding<PrivilegedLogID>::decode(required(o, "id")); }
}  // namespace

PrivilegedJSON PrivilegedLogRecord::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    // Set first so that the ordered JSON object keeps "id" as its first key.
    json["id"] = id.rawValue();
    putScanFields(json, *this);
    return json;
}

PrivilegedLogRecord PrivilegedLogRecord::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedLogRecord");
    PrivilegedLogRecord record;
    record.id = logID(o);
    readScanFields(o, record);
    return record;
}

PrivilegedJSON PrivilegedLogSelection::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = id.rawValue();
    json["token"] = token;
    return json;
}

PrivilegedLogSelection PrivilegedLogSelection::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedLogSelection");
    PrivilegedLogSelection selection;
    selection.id = logID(o);
    selection.token = requiredString(o, "token");
    return selection;
}

// Checks in this order: protocol version, then 1 to 128 selections, then distinct raw values (two
// "asl" selections leave a set of 1 for a count of 2), then UUID tokens. Each failure throws
// invalidRequest.
void PrivilegedLogRequest::validate() const {
    requireVersionAndCount(version, selections.size(), PrivilegedLogID::maximumRecords);
    requireDistinct(selections, [](const PrivilegedLogSelection& selection) { return selection.id.rawValue(); });
    requireUUIDTokens(selections);
}

PrivilegedJSON PrivilegedLogRequest::toJSON() const { return requestJSON(*this); }

PrivilegedLogRequest PrivilegedLogRequest::fromJSON(const PrivilegedJSON& json) {
    return requestFromJSON<PrivilegedLogRequest>(json, "PrivilegedLogRequest");
}

PrivilegedJSON PrivilegedLogOutcome::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = id.rawValue();
    putOutcomeFields(json, *this);
    return json;
}

PrivilegedLogOutcome PrivilegedLogOutcome::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedLogOutcome");
    PrivilegedLogOutcome outcome;
    outcome.id = logID(o);
    readOutcomeFields(o, outcome);
    return outcome;
}

}  // namespace corvane
