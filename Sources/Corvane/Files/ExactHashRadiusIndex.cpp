/*
 * keys cuts a word into its segments. insert files the identifier under each segment and remembers
 * the whole word, and lookup gathers the members of the query's own buckets and keeps those whose
 * full popcount distance is within the radius.
 */
#include "Corvane/Files/ExactHashRadiusIndex.h"

#include <algorithm>
#include <bit>

namespace corvane {

std::size_t ExactHashRadiusIndex::BucketHash::operator()(const Bucket& bucket) const noexcept {
    // A 64-bit mix of both fields (splitmix64 finaliser).
    std::uint64_t x = bucket.value ^ (static_cast<std::uint64_t>(bucket.segment) * 0x9e3779b97f4a7c15ULL);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return static_cast<std::size_t>(x);
}

std::vector<ExactHashRadiusIndex::Bucket> ExactHashRadiusIndex::keys(std::uint64_t word) const {
    std::vector<Bucket> keys;
    // A radius outside 0...63 gives no segments; insert still records the word in values_, which
    // the r = 64 lookup scans.
    if (maximumDistance_ < 0 || maximumDistance_ >= 64) return keys;
    const std::int64_t segments = maximumDistance_ + 1;
    // For r = 4 there are 5 segments, width is 12 and wider is 4, so the word splits into four
    // 13-bit segments and then one 12-bit segment (52 + 12 = 64).
    const std::int64_t width = 64 / segments;
    const std::int64_t wider = 64 % segments;
    std::int64_t start = 0;
    for (std::int64_t segment = 0; segment < segments; ++segment) {
        const std::int64_t bits = width + (segment < wider ? 1 : 0);
        // bits reaches 64 only with one segment (r = 0); shifting 1 by 64 is undefined, so the
        // full mask is taken directly.
        const std::uint64_t mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
        keys.push_back({segment, (word >> start) & mask});
        start += bits;
    }
    return keys;
}

bool ExactHashRadiusIndex::insert(std::uint64_t word, Identifier identifier) {
    // emplace refuses a duplicate identifier before any bucket is touched, so a refused insert
    // leaves the buckets unchanged.
    if (!values_.emplace(identifier, word).second) return false;
    for (const Bucket& bucket : keys(word)) buckets_[bucket].push_back(identifier);
    return true;
}

std::vector<ExactHashRadiusIndex::Identifier> ExactHashRadiusIndex::identifiersWithinRadius(std::uint64_t word) const {
    std::vector<Identifier> found;
    if (maximumDistance_ == 64) {
        for (const auto& [identifier, stored] : values_) found.push_back(identifier);
        std::sort(found.begin(), found.end());
        return found;
    }
    for (const Bucket& bucket : keys(word)) {
        const auto members = buckets_.find(bucket);
        if (members == buckets_.end()) continue;
        for (const Identifier identifier : members->second) {
            // Sharing a bucket only means one segment agrees, so the full distance decides. A word
            // agreeing in several segments is found once per bucket, which is why duplicates are
            // removed below.
            if (std::popcount(values_.at(identifier) ^ word) <= maximumDistance_) found.push_back(identifier);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace corvane
