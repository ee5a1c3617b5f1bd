/*
 * Four radius indexes, one per word, hold only fingerprints already placed. Each new fingerprint
 * gathers candidates from them, orders them by the group they belong to, and joins the first whose
 * total distance is small enough. Only then is it added to the indexes, so that later fingerprints
 * can reach it.
 */
#include "Corvane/Files/EdgeCosineImageGrouper.h"

#include <algorithm>
#include <array>

#include "Corvane/Files/ExactHashRadiusIndex.h"

namespace corvane::EdgeCosineImageGrouper {

std::vector<Group> group(const std::vector<EdgeCosineImageFingerprint::Value>& fingerprints) {
    constexpr int words = EdgeCosineImageFingerprint::kWordCount;
    std::array<ExactHashRadiusIndex, words> indexes{ExactHashRadiusIndex(kWordRadius), ExactHashRadiusIndex(kWordRadius),
                                                    ExactHashRadiusIndex(kWordRadius), ExactHashRadiusIndex(kWordRadius)};
    // groupOf[p] is the group number of position p. It is -1 only until p is visited, and every
    // candidate comes from the indexes, so a candidate's entry is always set.
    std::vector<std::int64_t> groupOf(fingerprints.size(), -1);
    std::vector<Group> groups;
    for (std::size_t p = 0; p < fingerprints.size(); ++p) {
        const auto& fingerprint = fingerprints[p];
        const auto position = static_cast<std::int64_t>(p);
        if (fingerprint.words.size() != words) {
            groupOf[p] = static_cast<std::int64_t>(groups.size());
            groups.push_back({{position}, {}});
            continue;
        }
        std::vector<std::int64_t> candidates;
        for (int k = 0; k < words; ++k) {
            const auto reached = indexes[k].identifiersWithinRadius(fingerprint.words[k]);
            candidates.insert(candidates.end(), reached.begin(), reached.end());
        }
        // A candidate reached through several words would appear once per word; sorting and unique
        // leave each position once, in ascending order.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        // Because the input is ascending, the stable sort by group keeps position order inside
        // each group: candidates 5 (group 2), 1 (group 0) and 3 (group 2) become 1, 3, 5.
        std::stable_sort(candidates.begin(), candidates.end(), [&](std::int64_t a, std::int64_t b) {
            return groupOf[static_cast<std::size_t>(a)] < groupOf[static_cast<std::size_t>(b)];
        });

        bool joined = false;
        for (const std::int64_t candidate : candidates) {
            const int distance = EdgeCosineImageFingerprint::distance(fingerprints[static_cast<std::size_t>(candidate)],
                                                                      fingerprint);
            // Being within 3 bits in one word does not bound the total. For example, 2 bits in one
            // word and 6 in each of the other three gives 20 > 15, so that candidate is skipped.
            if (distance > kMaximumTotalDistance) continue;
            const std::int64_t number = groupOf[static_cast<std::size_t>(candidate)];
            groupOf[p] = number;
            auto& joinedGroup = groups[static_cast<std::size_t>(number)];
            joinedGroup.memberIndices.push_back(position);
            joinedGroup.witnesses.push_back({candidate, position, distance});
            joined = true;
            break;
        }
        if (!joined) {
            groupOf[p] = static_cast<std::int64_t>(groups.size());
            groups.push_back({{position}, {}});
        }
        // Inserting after the search keeps a fingerprint from matching itself. Fingerprints with
        // the wrong word count never get here, so no later one reaches them.
        for (int k = 0; k < words; ++k) indexes[k].insert(fingerprint.words[k], position);
    }
    return groups;
}

}  // namespace corvane::EdgeCosineImageGrouper
