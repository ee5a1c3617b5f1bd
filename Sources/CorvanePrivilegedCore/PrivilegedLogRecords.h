#pragma once
// Messages of the system-log operations, mirroring the cache ones: scan records, selections
// with the scan's tokens, the cleanup request and its per-log outcomes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedLogID.h"

namespace corvane {

struct PrivilegedLogRecord {
    PrivilegedLogID id = PrivilegedLogID::asl();
    std::int64_t bytes = 0;
    bool complete = false;
    bool canClean = false;
    std::optional<std::string> token;
    std::optional<std::string> diagnostic;

    PrivilegedJSON toJSON() const;
    static PrivilegedLogRecord fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedLogRecord&) const = default;
};

struct PrivilegedLogSelection {
    PrivilegedLogID id = PrivilegedLogID::asl();
    std::string token;

    PrivilegedJSON toJSON() const;
    static PrivilegedLogSelection fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedLogSelection&) const = default;
};

struct PrivilegedLogRequest {
    std::vector<PrivilegedLogSelection> selections;
    std::int64_t version = PrivilegedHelperIdentity::protocolVersion;

    PrivilegedLogRequest() = default;
    PrivilegedLogRequest(std::vector<PrivilegedLogSelection> selections, std::int64_t version)
        : selections(std::move(selections)), version(version) {}

    // Throws PrivilegedOperationError(invalidRequest) unless: version 4; 1 to 128 selections;
    // no log twice; every token a UUID text (either case). Checked in that order.
    void validate() const;

    PrivilegedJSON toJSON() const;
    static PrivilegedLogRequest fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedLogRequest&) const = default;
};

struct PrivilegedLogOutcome {
    PrivilegedLogID id = PrivilegedLogID::asl();
    bool completed = false;
    bool changed = false;
    std::int64_t removedBytes = 0;
    std::optional<std::string> error;
    std::optional<std::string> recoveryPath;

    PrivilegedJSON toJSON() const;
    static PrivilegedLogOutcome fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedLogOutcome&) const = default;
};

}  // namespace corvane
