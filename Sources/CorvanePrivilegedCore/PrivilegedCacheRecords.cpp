#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"

#include <set>

#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"

namespace corvane {

using namespace privilegedCoding;

namespace {
PrivilegedCacheID cacheID(const PrivilegedJSON& o) {
    return PrivilegedCoding<PrivilegedCacheID>::decode(required(o, "id"));
}
}  // namespace

PrivilegedJSON PrivilegedCacheRecord::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = PrivilegedCoding<PrivilegedCacheID>::encode(id);
    json["bytes"] = bytes;
    json["complete"] = complete;
    json["canClean"] = canClean;
    putOptional(json, "token", token);
    putOptional(json, "diagnostic", diagnostic);
    return json;
}

PrivilegedCacheRecord PrivilegedCacheRecord::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedCacheRecord");
    PrivilegedCacheRecord record;
    record.id = cacheID(o);
    record.bytes = requiredInt64(o, "bytes");
    record.complete = requiredBool(o, "complete");
    record.canClean = requiredBool(o, "canClean");
    record.token = optionalString(o, "token");
    record.diagnostic = optionalString(o, "diagnostic");
    return record;
}

PrivilegedJSON PrivilegedCacheSelection::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = PrivilegedCoding<PrivilegedCacheID>::encode(id);
    json["token"] = token;
    return json;
}

PrivilegedCacheSelection PrivilegedCacheSelection::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedCacheSelection");
    PrivilegedCacheSelection selection;
    selection.id = cacheID(o);
    selection.token = requiredString(o, "token");
    return selection;
}

void PrivilegedCleanupRequest::validate() const {
    const auto refuse = [] { throw PrivilegedOperationError(PrivilegedOperationErrorCode::invalidRequest); };
    if (version != PrivilegedHelperIdentity::protocolVersion) refuse();
    if (selections.empty() || selections.size() > kAllPrivilegedCacheIDs.size()) refuse();
    std::set<PrivilegedCacheID> ids;
    for (const auto& selection : selections) ids.insert(selection.id);
    if (ids.size() != selections.size()) refuse();
    for (const auto& selection : selections) {
        if (!isUUIDString(selection.token)) refuse();
    }
}

PrivilegedJSON PrivilegedCleanupRequest::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["version"] = version;
    json["selections"] = PrivilegedCoding<std::vector<PrivilegedCacheSelection>>::encode(selections);
    return json;
}

PrivilegedCleanupRequest PrivilegedCleanupRequest::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedCleanupRequest");
    PrivilegedCleanupRequest request;
    request.version = requiredInt64(o, "version");
    request.selections = PrivilegedCoding<std::vector<PrivilegedCacheSelection>>::decode(required(o, "selections"));
    return request;
}

PrivilegedJSON PrivilegedCacheOutcome::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = PrivilegedCoding<PrivilegedCacheID>::encode(id);
    json["completed"] = completed;
    json["changed"] = changed;
    json["removedBytes"] = removedBytes;
    putOptional(json, "error", error);
    putOptional(json, "recoveryPath", recoveryPath);
    return json;
}

PrivilegedCacheOutcome PrivilegedCacheOutcome::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedCacheOutcome");
    PrivilegedCacheOutcome outcome;
    outcome.id = cacheID(o);
    outcome.completed = requiredBool(o, "completed");
    outcome.changed = requiredBool(o, "changed");
    outcome.removedBytes = requiredInt64(o, "removedBytes");
    outcome.error = optionalString(o, "error");
    outcome.recoveryPath = optionalString(o, "recoveryPath");
    return outcome;
}

}  // namespace corvane
