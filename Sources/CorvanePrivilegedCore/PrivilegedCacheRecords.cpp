/*
 * Converts the cache messages to and from JSON and validates cleanup requests. Every message
 * carries "id" as the cache's name string. The cacheID helper decodes a required "id" and throws
 * on an unknown name. Records and outcomes add their remaining fields through the shared scan and
 * outcome helpers. The request reuses the generic requestJSON and requestFromJSON helpers.
 */
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"

#include "CorvanePrivilegedCore/PrivilegedRecordCoding.h"

namespace corvane {

using namespace privilegedCoding;

namespace {
// Throws if "id" is missing or names no known cache.
PrivilegedCacheID cacheID(const PrivilegedJSON& o) {
    return PrivilegedCoding<PrivilegedCacheID>::decode(required(o, "id"));
}
}  // namespace

PrivilegedJSON PrivilegedCacheRecord::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = PrivilegedCoding<PrivilegedCacheID>::encode(id);
    putScanFields(json, *this);
    return json;
}

PrivilegedCacheRecord PrivilegedCacheRecord::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedCacheRecord");
    PrivilegedCacheRecord record;
    record.id = cacheID(o);
    readScanFields(o, record);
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
    // The maximum count equals the number of caches, which is 4. With no cache allowed twice, a
    // fifth selection could never pass anyway.
    requireVersionAndCount(version, selections.size(), kAllPrivilegedCacheIDs.size());
    // Distinctness is keyed on the cache alone, so two iconServices selections with different
    // tokens are refused.
    requireDistinct(selections, [](const PrivilegedCacheSelection& selection) { return selection.id; });
    requireUUIDTokens(selections);
}

PrivilegedJSON PrivilegedCleanupRequest::toJSON() const { return requestJSON(*this); }

PrivilegedCleanupRequest PrivilegedCleanupRequest::fromJSON(const PrivilegedJSON& json) {
    return requestFromJSON<PrivilegedCleanupRequest>(json, "PrivilegedCleanupRequest");
}

PrivilegedJSON PrivilegedCacheOutcome::toJSON() const {
    PrivilegedJSON json = PrivilegedJSON::object();
    json["id"] = PrivilegedCoding<PrivilegedCacheID>::encode(id);
    putOutcomeFields(json, *this);
    return json;
}

PrivilegedCacheOutcome PrivilegedCacheOutcome::fromJSON(const PrivilegedJSON& json) {
    const auto& o = object(json, "PrivilegedCacheOutcome");
    PrivilegedCacheOutcome outcome;
    outcome.id = cacheID(o);
    readOutcomeFields(o, outcome);
    return outcome;
}

}  // namespace corvane
