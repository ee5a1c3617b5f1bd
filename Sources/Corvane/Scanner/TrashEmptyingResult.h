#pragma once
// The outcome of one emptying request: one outcome per requested entry, in request order, and
// the journals an emptying leaves inside its recovery folder (written, never read back by the
// program; they tell a person what a left-over recovery folder holds).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct TrashEmptyingOutcome {
    std::string id;
    std::string sourceID;
    bool completed = false;      // deleted entirely and the recovery folder removed
    bool changed = false;        // at least one object was deleted
    std::int64_t removedBytes = 0;
    std::optional<std::string> error;         // nullopt on success; a case name for trash errors
    std::optional<std::string> recoveryPath;  // a recovery folder left behind

    bool operator==(const TrashEmptyingOutcome&) const = default;
};

struct TrashEmptyingResult {
    std::vector<TrashEmptyingOutcome> outcomes;

    std::vector<std::string> recoveryPaths() const;
    // Sum of the non-negative removedBytes, saturating.
    std::int64_t removedBytes() const;
    std::vector<std::string> completedIDs() const;
    int removedCount() const;  // completed outcomes only
    std::vector<std::string> changedIDs() const;

    bool operator==(const TrashEmptyingResult&) const = default;
};

// "transaction.json": which item of which trash folder the recovery folder holds as "payload".
struct TrashTransactionJournal {
    int version = 1;
    std::string sourceID;
    std::string rootPath;
    std::string originalName;
    std::string entryID;
    std::string fingerprint;

    bool operator==(const TrashTransactionJournal&) const = default;
};

// "deleting.json": the one object held as "deleting" and where it came from.
struct TrashLeafJournal {
    std::string relative;
    std::string parentPath;
    std::string identity;

    bool operator==(const TrashLeafJournal&) const = default;
};

// Encoded compactly with the keys in declaration order; decoding accepts the same keys.
std::string encodeJournal(const TrashTransactionJournal& journal);
std::string encodeJournal(const TrashLeafJournal& journal);
// Throw nlohmann::json exceptions on malformed input.
TrashTransactionJournal decodeTransactionJournal(const std::string& text);
TrashLeafJournal decodeLeafJournal(const std::string& text);

}  // namespace corvane
