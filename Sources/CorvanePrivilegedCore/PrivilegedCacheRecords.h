#pragma once
// Messages of the root-cache operations: the scan's records, the user's selections with the
// scan's tokens, the cleanup request and its per-cache outcomes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedCacheID.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"

namespace corvane {

// One cache as measured by one scan. `token` is present exactly when `canClean` is true.
struct PrivilegedCacheRecord {
    PrivilegedCacheID id = PrivilegedCacheID::coreSymbolication;
    std::int64_t bytes = 0;
    bool complete = false;
    bool canClean = false;
    std::optional<std::string> token;
    std::optional<std::string> diagnostic;

    PrivilegedJSON toJSON() const;
    static PrivilegedCacheRecord fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedCacheRecord&) const = default;
};

struct PrivilegedCacheSelection {
    PrivilegedCacheID id = PrivilegedCacheID::coreSymbolication;
    std::string token;

    PrivilegedJSON toJSON() const;
    static PrivilegedCacheSelection fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedCacheSelection&) const = default;
};

struct PrivilegedCleanupRequest {
    std::vector<PrivilegedCacheSelection> selections;
    std::int64_t version = PrivilegedHelperIdentity::protocolVersion;

    PrivilegedCleanupRequest() = default;
    PrivilegedCleanupRequest(std::vector<PrivilegedCacheSelection> selections, std::int64_t version)
        : selections(std::move(selections)), version(version) {}

    // Throws PrivilegedOperationError(invalidRequest) unless: version 4; 1 to 4 selections; no
    // cache twice; every token a UUID text (either case). Checked in that order.
    void validate() const;

    PrivilegedJSON toJSON() const;
    static PrivilegedCleanupRequest fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedCleanupRequest&) const = default;
};

struct PrivilegedCacheOutcome {
    PrivilegedCacheID id = PrivilegedCacheID::coreSymbolication;
    bool completed = false;
    bool changed = false;
    std::int64_t removedBytes = 0;
    std::optional<std::string> error;
    std::optional<std::string> recoveryPath;

    PrivilegedJSON toJSON() const;
    static PrivilegedCacheOutcome fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedCacheOutcome&) const = default;
};

}  // namespace corvane
