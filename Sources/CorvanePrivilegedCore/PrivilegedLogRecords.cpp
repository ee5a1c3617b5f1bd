#include "CorvanePrivilegedCore/PrivilegedLogRecords.h"

#include <set>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

using namespace privilegedCoding;

namespace {
PrivilegedLogID logID(const PrivilegedJSON& o) { return PrivilegedCoding<PrivilegedLogID>::decode(required(o, "id")); }
}  // namespace

PrivilegedJSON PrivilegedLogRecord::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = id.rawValue();
    json["bytes"] = bytes;
    json["complete"] = complete;
    json["canClean"] = canClean;
    putOptional(json, "token", token);
    putOptional(json, "diagnostic", diagnostic);
    return json;
}

PrivilegedLogRecord PrivilegedLogRecord::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedLogRecord");
    PrivilegedLogRecord record;
    record.id = logID(o);
    record.bytes = requiredInt64(o, "bytes");
    record.complete = requiredBool(o, "complete");
    record.canClean = requiredBool(o, "canClean");
    record.token = optionalString(o, "token");
    record.diagnostic = optionalString(o, "diagnostic");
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

void PrivilegedLogRequest::validate() const {
    const auto refuse = [] { throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest); };
    if (version != PrivilegedHelperIdentity::protocolVersion) refuse();
    if (selections.empty() || selections.size() > PrivilegedLogID::maximumRecords) refuse();
    std::set<std::string> ids;
    for (const auto& selection : selections) ids.insert(selection.id.rawValue());
    if (ids.size() != selections.size()) refuse();
    for (const auto& selection : selections) {
        if (!isUUIDString(selection.token)) refuse();
    }
}

PrivilegedJSON PrivilegedLogRequest::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["version"] = version;
    json["selections"] = PrivilegedCoding<std::vector<PrivilegedLogSelection>>::encode(selections);
    return json;
}

PrivilegedLogRequest PrivilegedLogRequest::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedLogRequest");
    PrivilegedLogRequest request;
    request.version = requiredInt64(o, "version");
    request.selections = PrivilegedCoding<std::vector<PrivilegedLogSelection>>::decode(required(o, "selections"));
    return request;
}

PrivilegedJSON PrivilegedLogOutcome::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = id.rawValue();
    json["completed"] = completed;
    json["changed"] = changed;
    json["removedBytes"] = removedBytes;
    putOptional(json, "error", error);
    putOptional(json, "recoveryPath", recoveryPath);
    return json;
}

PrivilegedLogOutcome PrivilegedLogOutcome::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedLogOutcome");
    PrivilegedLogOutcome outcome;
    outcome.id = logID(o);
    outcome.completed = requiredBool(o, "completed");
    outcome.changed = requiredBool(o, "changed");
    outcome.removedBytes = requiredInt64(o, "removedBytes");
    outcome.error = optionalString(o, "error");
    outcome.recoveryPath = optionalString(o, "recoveryPath");
    return outcome;
}

}  // namespace corvane
