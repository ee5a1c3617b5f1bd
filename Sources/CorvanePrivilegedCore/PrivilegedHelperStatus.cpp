/*
 * Converts the status reply and its recovery entries to and from JSON objects keyed by their field
 * names. The optional cache is written only when present and read as absent when missing or null.
 * pendingRecoveries is a required array decoded element by element through the list coding, so one
 * bad entry fails the whole status.
 */
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"

#include "CorvanePrivilegedCore/PrivilegedCoding.h"

namespace corvane {

PrivilegedJSON PrivilegedRecovery::toJSON() const {
    using namespace privilegedCoding;
    PrivilegedJSON json = PrivilegedJSON::object();
    json["path"] = path;
    // The cache identifier goes through its own coding rather than being written as a plain string
    // here.
    if (cache) json["cache"] = PrivilegedCoding<PrivilegedCacheID>::encode(*cache);
    return json;
}

PrivilegedRecovery PrivilegedRecovery::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, "PrivilegedRecovery");
    PrivilegedRecovery recovery;
    recovery.path = requiredString(o, "path");
    if (const auto* cache = optional(o, "cache")) recovery.cache = PrivilegedCoding<PrivilegedCacheID>::decode(*cache);
    return recovery;
}

PrivilegedJSON PrivilegedHelperStatus::toJSON() const {
    using namespace privilegedCoding;
    PrivilegedJSON json = PrivilegedJSON::object();
    // The stored version is sent as is, so a decoded peer value is re-encoded unchanged.
    json["version"] = version;
    json["build"] = build;
    json["effectiveUID"] = effectiveUID;
    json["pendingRecoveries"] = PrivilegedCoding<std::vector<PrivilegedRecovery>>::encode(pendingRecoveries);
    return json;
}

PrivilegedHelperStatus PrivilegedHelperStatus::fromJSON(const PrivilegedJSON& json) {
    using namespace privilegedCoding;
    const auto& o = object(json, "PrivilegedHelperStatus");
    PrivilegedHelperStatus status;
    // Decoding does not compare this with protocolVersion; that comparison is left to whoever
    // reads the status.
    status.version = requiredInt64(o, "version");
    status.build = requiredString(o, "build");
    // The value must fit 32 bits, so a negative or larger number is a type mismatch.
    status.effectiveUID = requiredUInt32(o, "effectiveUID");
    status.pendingRecoveries =
        PrivilegedCoding<std::vector<PrivilegedRecovery>>::decode(required(o, "pendingRecoveries"));
    return status;
}

}  // namespace corvane
