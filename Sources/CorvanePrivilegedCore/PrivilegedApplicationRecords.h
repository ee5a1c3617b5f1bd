#pragma once
// Messages of application thinning: the preparation of bundles, its per-bundle records with
// plan tokens, the thinning request of chosen bundles and the per-bundle outcomes of thinning
// and of recovery.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedJSON.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedItemMessages.h"

namespace corvane {

namespace PrivilegedApplicationLimits {

// The most bundles in one preparation or thinning request and outcomes in a recovery reply.
inline constexpr std::size_t maximumApplications = 128;
inline constexpr std::size_t maximumPathBytes = 4096;

// True only for an absolute path of at most 4096 UTF-8 bytes, without NUL, ending in ".app"
// (exact case), with no ".." component, and equal to its standardized form. Pure; touches no
// file.
bool validPath(std::string_view path);

// The lexical standardization of an absolute path: "." and empty components dropped, ".."
// removing the component before it, no trailing "/". A doubled slash therefore counts as a
// difference in validPath.
std::string standardizedPath(std::string_view path);

}  // namespace PrivilegedApplicationLimits

struct PrivilegedApplicationPreparation {
    std::vector<std::string> paths;
    std::int64_t version = PrivilegedHelperIdentity::protocolVersion;

    PrivilegedApplicationPreparation() = default;
    PrivilegedApplicationPreparation(std::vector<std::string> paths, std::int64_t version)
        : paths(std::move(paths)), version(version) {}

    // Throws PrivilegedOperationError(invalidRequest) unless: version 4; 1 to 128 paths; no
    // path twice; every path validPath. Checked in that order.
    void validate() const;

    PrivilegedJSON toJSON() const;
    static PrivilegedApplicationPreparation fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedApplicationPreparation&) const = default;
};

// The preparation result for one bundle. `token` is present when `canThin` is true.
struct PrivilegedApplicationRecord {
    std::string applicationPath;
    std::int64_t bytes = 0;
    std::optional<std::string> architecture;
    std::int64_t fileCount = 0;
    bool canThin = false;
    std::optional<std::string> token;
    std::optional<std::string> diagnostic;

    PrivilegedJSON toJSON() const;
    static PrivilegedApplicationRecord fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedApplicationRecord&) const = default;
};

struct PrivilegedApplicationSelection {
    std::string applicationPath;
    std::string token;

    PrivilegedJSON toJSON() const;
    static PrivilegedApplicationSelection fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedApplicationSelection&) const = default;
};

struct PrivilegedApplicationKind {
    using Selection = PrivilegedApplicationSelection;

    // The name decoding errors give the request.
    static constexpr std::string_view requestName = "PrivilegedApplicationRequest";

    static constexpr std::size_t maximumSelections = PrivilegedApplicationLimits::maximumApplications;
    // After the version and count: no path twice; no token twice; every path validPath and
    // every token a UUID text.
    static void validateSelections(const std::vector<Selection>& selections);
};

// validate() throws PrivilegedOperationError(invalidRequest) unless: version 4; 1 to 128
// selections; no path twice; no token twice; every path validPath and every token a UUID text.
using PrivilegedApplicationRequest = PrivilegedSelectionRequest<PrivilegedApplicationKind>;
extern template struct PrivilegedSelectionRequest<PrivilegedApplicationKind>;

struct PrivilegedApplicationOutcome {
    std::string applicationPath;
    bool completed = false;
    bool changed = false;
    std::int64_t removedBytes = 0;
    std::optional<std::string> error;
    std::optional<std::string> recoveryPath;

    PrivilegedJSON toJSON() const;
    static PrivilegedApplicationOutcome fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedApplicationOutcome&) const = default;
};

}  // namespace corvane
