#pragma once
// Message shapes that several helper operations share. A kind (PrivilegedCacheKind,
// PrivilegedLogKind, PrivilegedApplicationKind) is a traits struct naming its identifier, its
// messages' names in decoding errors and its request rules; each kind's header gives the shapes
// it uses their own names (PrivilegedCacheRecord is PrivilegedScanRecord<PrivilegedCacheKind>).
// The member functions live in PrivilegedRecordCoding.h and are instantiated only in the kind's
// .cpp, so every kind keeps its exact JSON keys, key order and checks.
//
// A kind keyed by an identifier (record, selection, outcome) provides: `using ID`,
// `static ID defaultID()`, `recordName`, `selectionName`, `outcomeName`. A kind with a request
// provides: `using Selection`, `requestName`, `maximumSelections` and
// `static void validateSelections(const std::vector<Selection>&)`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CorvanePrivilegedCore/PrivilegedJSON.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"

namespace corvane {

// One item as measured by one scan: {"id", "bytes", "complete", "canClean", "token"?,
// "diagnostic"?}. `token` is present exactly when `canClean` is true.
template <class Kind>
struct PrivilegedScanRecord {
    typename Kind::ID id = Kind::defaultID();
    std::int64_t bytes = 0;
    bool complete = false;
    bool canClean = false;
    std::optional<std::string> token;
    std::optional<std::string> diagnostic;

    PrivilegedJSON toJSON() const;
    static PrivilegedScanRecord fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedScanRecord&) const = default;
};

// An item the user chose, with the token its scan record carried: {"id", "token"}.
template <class Kind>
struct PrivilegedItemSelection {
    typename Kind::ID id = Kind::defaultID();
    std::string token;

    PrivilegedJSON toJSON() const;
    static PrivilegedItemSelection fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedItemSelection&) const = default;
};

// A request of selections: {"version", "selections"}.
template <class Kind>
struct PrivilegedSelectionRequest {
    using Selection = typename Kind::Selection;

    std::vector<Selection> selections;
    std::int64_t version = PrivilegedHelperIdentity::protocolVersion;

    PrivilegedSelectionRequest() = default;
    PrivilegedSelectionRequest(std::vector<Selection> selections, std::int64_t version)
        : selections(std::move(selections)), version(version) {}

    // Throws PrivilegedOperationError(invalidRequest) unless the version is the protocol's and
    // there are 1 to Kind::maximumSelections selections; then the kind's own checks follow.
    void validate() const;

    PrivilegedJSON toJSON() const;
    static PrivilegedSelectionRequest fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedSelectionRequest&) const = default;
};

// What cleaning one item did: {"id", "completed", "changed", "removedBytes", "error"?,
// "recoveryPath"?}.
template <class Kind>
struct PrivilegedItemOutcome {
    typename Kind::ID id = Kind::defaultID();
    bool completed = false;
    bool changed = false;
    std::int64_t removedBytes = 0;
    std::optional<std::string> error;
    std::optional<std::string> recoveryPath;

    PrivilegedJSON toJSON() const;
    static PrivilegedItemOutcome fromJSON(const PrivilegedJSON& json);
    bool operator==(const PrivilegedItemOutcome&) const = default;
};

}  // namespace corvane
