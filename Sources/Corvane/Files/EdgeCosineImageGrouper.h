#pragma once
// Groups of similar fingerprints in one pass. Fingerprints are taken in input order; each is
// compared with the earlier ones that one of its four words reaches within 3 bits (one radius
// index per word, so word k is compared only with word k), in the order of their group's
// founding and then their position, and joins the group of the first whose total distance over
// the four words is at most 15 bits; otherwise it founds a group. Groups are never merged: a
// fingerprint close to members of two groups joins the older one.
//
// Pure; not thread-safe per call (each call owns its indexes).

#include <cstdint>
#include <vector>

#include "Corvane/Files/EdgeCosineImageFingerprint.h"

namespace corvane::EdgeCosineImageGrouper {

inline constexpr std::int64_t kWordRadius = 3;
inline constexpr int kMaximumTotalDistance = 15;

struct Witness {
    std::int64_t lhsIndex = 0;  // the earlier fingerprint matched
    std::int64_t rhsIndex = 0;  // the one that joined
    std::int64_t distance = 0;  // their total Hamming distance
    bool operator==(const Witness&) const = default;
};

struct Group {
    std::vector<std::int64_t> memberIndices;  // positions in the input, joining order, founder first
    std::vector<Witness> witnesses;           // one per member after the founder
    bool operator==(const Group&) const = default;
};

// Every group, singletons included, in founding order. Fingerprints with other than four words
// cannot be compared; each founds a group of its own and is offered to no later one.
std::vector<Group> group(const std::vector<EdgeCosineImageFingerprint::Value>& fingerprints);

}  // namespace corvane::EdgeCosineImageGrouper
