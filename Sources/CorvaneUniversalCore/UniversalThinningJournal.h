#pragma once
// The records the thinning engine writes into a run's stage folder and recovery reads back
// ("intent.json", "transaction.json", "committed"), with their JSON form. Encoding writes every
// key in field order, compactly; decoding requires every key with exactly its JSON type and an
// integer within its field's range, ignores keys it does not know, and checks nothing else (the
// engine compares the content with the disk when it uses it). Thread-safe; no state.
//
// Beside the plan's fields a journal records the volume its application lies on
// ("volumeIdentifier": the file system's UUID, or its f_fsid where it has none): device
// numbers can change across a restart, so recovery compares identities without their device
// field and the volume by this text instead.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvaneUniversalCore/UniversalThinningPlan.h"

namespace corvane {

struct UniversalThinningJournal {
    std::string application;
    std::uint32_t authenticatedUID = 0;
    std::string bundleIdentifier;
    std::string rootIdentity;
    std::string signatureIdentity;
    std::int64_t estimatedBytes = 0;
    std::vector<UniversalThinningFilePlan> files;
    // One per file once the thin copies exist (empty in "intent.json").
    std::vector<std::string> outputIdentities;
    std::vector<std::string> outputDigests;
    std::string volumeIdentifier;

    bool operator==(const UniversalThinningJournal&) const = default;

    // Compact JSON, keys in field order.
    std::string encoded() const;
    // The same content with keys sorted (two journals compare equal as texts this way).
    std::string sortedEncoding() const;
    // Throws Error (domain "Corvane.UniversalThinningJournal") for malformed JSON, a missing key,
    // a wrong type or an integer out of range.
    static UniversalThinningJournal decode(std::string_view text);
};

namespace universaljournal {
// The JSON objects of the two nested records (field order kept).
nlohmann::ordered_json toJSON(const UniversalThinningSlice& slice);
nlohmann::ordered_json toJSON(const UniversalThinningFilePlan& file);
UniversalThinningSlice sliceFromJSON(const nlohmann::json& json);
UniversalThinningFilePlan filePlanFromJSON(const nlohmann::json& json);
}  // namespace universaljournal

}  // namespace corvane
