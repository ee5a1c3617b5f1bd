#pragma once
// An index of 64-bit words that finds the stored words within Hamming distance r of a word
// without comparing against all of them. A word is filed under r + 1 segments of its bits (the
// first 64 mod (r + 1) segments one bit wider, from the least significant bit up); two words
// within distance r agree exactly in at least one segment, so looking up the word's own r + 1
// buckets and checking the full distance of their members finds every such word.
//
// For r = 64 every stored word is within reach; above 64, and below 0, nothing is. One owner;
// not thread-safe.

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace corvane {

class ExactHashRadiusIndex {
public:
    using Identifier = std::int64_t;

    struct Bucket {
        std::int64_t segment = 0;
        std::uint64_t value = 0;
        bool operator==(const Bucket&) const = default;
    };

    explicit ExactHashRadiusIndex(std::int64_t maximumDistance) : maximumDistance_(maximumDistance) {}

    std::int64_t maximumDistance() const noexcept { return maximumDistance_; }
    std::size_t size() const noexcept { return values_.size(); }

    // Stores `word` under a new identifier. An identifier stored already is a program error:
    // it is refused (false) and nothing changes.
    bool insert(std::uint64_t word, Identifier identifier);
    // The identifiers of the stored words within the radius of `word`, ascending.
    std::vector<Identifier> identifiersWithinRadius(std::uint64_t word) const;

    // The buckets `word` is filed under, in segment order (none for r >= 64 or r < 0).
    std::vector<Bucket> keys(std::uint64_t word) const;

private:
    struct BucketHash {
        std::size_t operator()(const Bucket& bucket) const noexcept;
    };

    std::int64_t maximumDistance_;
    std::unordered_map<Identifier, std::uint64_t> values_;
    std::unordered_map<Bucket, std::vector<Identifier>, BucketHash> buckets_;
};

}  // namespace corvane
