#pragma once
// The answer of the status operation and the staged data the daemon's engines still keep.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedCacheID.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"

namespace corvane {

// One piece of staged data kept for recovery; `cache` is absent for the log and
// application engines.
struct PrivilegedRecovery {
    std::string path;
    std::optional<PrivilegedCacheID> cache;

    PrivilegedJSON toJSON() const;
    static PrivilegedRecovery fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedRecovery&) const = default;
};

struct PrivilegedHelperStatus {
    // Always protocolVersion when built here; a decoded status carries what the peer sent.
    std::int64_t version = PrivilegedHelperIdentity::protocolVersion;
    std::string build;
    std::uint32_t effectiveUID = 0;
    // Cache engine first, then log engine, then application engine.
    std::vector<PrivilegedRecovery> pendingRecoveries;

    PrivilegedHelperStatus() = default;
    PrivilegedHelperStatus(std::string build, std::uint32_t effectiveUID,
                           std::vector<PrivilegedRecovery> pendingRecoveries)
        : build(std::move(build)), effectiveUID(effectiveUID), pendingRecoveries(std::move(pendingRecoveries)) {}

    PrivilegedJSON toJSON() const;
    static PrivilegedHelperStatus fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedHelperStatus&) const = default;
};

}  // namespace corvane
