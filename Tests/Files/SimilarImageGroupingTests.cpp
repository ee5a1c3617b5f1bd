#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>
#include <vector>

#include "Corvane/Files/EdgeCosineImageGrouper.h"
#include "Corvane/Files/ExactHashRadiusIndex.h"
#include "Corvane/Scanner/DiskScanner.h"

namespace corvane {
namespace {

namespace G = EdgeCosineImageGrouper;
using Value = EdgeCosineImageFingerprint::Value;

// `word` with its lowest `bits` bits (from bit `from`) flipped.
std::uint64_t flipped(std::uint64_t word, int bits, int from = 0) {
    for (int i = 0; i < bits; ++i) word ^= std::uint64_t{1} << ((from + i) % 64);
    return word;
}

TEST(ExactHashRadiusIndex, SegmentsCoverTheWordFromItsLowestBitUp) {
    const std::uint64_t word = 0x0123456789ABCDEFULL;
    using B = ExactHashRadiusIndex::Bucket;
    EXPECT_EQ(ExactHashRadiusIndex(3).keys(word),
              (std::vector<B>{{0, 0xCDEF}, {1, 0x89AB}, {2, 0x4567}, {3, 0x0123}}));
    // Radius 4: five segments of 13, 13, 13, 13 and 12 bits.
    EXPECT_EQ(ExactHashRadiusIndex(4).keys(word),
              (std::vector<B>{{0, word & 0x1FFF}, {1, (word >> 13) & 0x1FFF}, {2, (word >> 26) & 0x1FFF},
                              {3, (word >> 39) & 0x1FFF}, {4, word >> 52}}));
    EXPECT_EQ(ExactHashRadiusIndex(0).keys(word), (std::vector<B>{{0, word}}));
    EXPECT_TRUE(ExactHashRadiusIndex(64).keys(word).empty());
    EXPECT_TRUE(ExactHashRadiusIndex(-1).keys(word).empty());
}

TEST(ExactHashRadiusIndex, FindsExactlyWhatAComparisonWithEveryWordFinds) {
    std::mt19937_64 random(2024);
    std::vector<std::uint64_t> words;
    for (int i = 0; i < 20000; ++i) words.push_back(random());
    // Planted neighbours at distances 0 to 5, spread over the segments.
    for (int i = 0; i < 2000; ++i) {
        const int distance = i % 6;
        std::uint64_t near = words[static_cast<std::size_t>(i) * 7];
        std::set<int> bits;
        while (static_cast<int>(bits.size()) < distance) bits.insert(static_cast<int>(random() % 64));
        for (const int bit : bits) near ^= std::uint64_t{1} << bit;
        words.push_back(near);
    }
    ExactHashRadiusIndex index(3);
    for (std::size_t i = 0; i < words.size(); ++i) ASSERT_TRUE(index.insert(words[i], static_cast<std::int64_t>(i)));
    EXPECT_FALSE(index.insert(words[0], 0));  // an identifier is stored once
    EXPECT_EQ(index.size(), words.size());

    std::size_t planted = 0;
    for (std::size_t q = 0; q < words.size(); q += 11) {
        std::vector<std::int64_t> expected;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (std::popcount(words[i] ^ words[q]) <= 3) expected.push_back(static_cast<std::int64_t>(i));
        }
        planted += expected.size() - 1;
        ASSERT_EQ(index.identifiersWithinRadius(words[q]), expected) << q;
    }
    EXPECT_GT(planted, 100u);  // the comparison did meet planted neighbours

    ExactHashRadiusIndex everything(64);
    everything.insert(1, 5);
    everything.insert(~0ULL, 2);
    EXPECT_EQ(everything.identifiersWithinRadius(0), (std::vector<std::int64_t>{2, 5}));
    ExactHashRadiusIndex beyond(65);
    beyond.insert(1, 5);
    EXPECT_TRUE(beyond.identifiersWithinRadius(1).empty());
}

TEST(EdgeCosineImageGrouper, TotalDistanceDecidesOnceAWordOffersThePair) {
    const Value base{{0x1111222233334444ULL, 0x5555666677778888ULL, 0x9999AAAABBBBCCCCULL, 0xDDDDEEEEFFFF0000ULL}};
    const auto with = [&](std::array<int, 4> bits) {
        Value value = base;
        for (int k = 0; k < 4; ++k) value.words[k] = flipped(value.words[k], bits[k], 16 * k);
        return value;
    };
    const struct {
        std::array<int, 4> bits;
        bool grouped;
    } cases[] = {
        {{3, 3, 4, 5}, true},    // word 0 within 3 offers it; 15 in all
        {{0, 0, 0, 15}, true},   // three words equal
        {{3, 4, 4, 5}, false},   // offered by word 0, but 16 in all
        {{4, 4, 4, 4}, false},   // 16, and no word offers it
        {{4, 4, 4, 3}, true},    // offered by word 3 alone
    };
    // With 4 bits in every word, no word's index even offers the pair.
    const Value far = with({4, 4, 4, 4});
    for (int k = 0; k < 4; ++k) {
        ExactHashRadiusIndex index(G::kWordRadius);
        index.insert(base.words[k], 0);
        EXPECT_TRUE(index.identifiersWithinRadius(far.words[k]).empty()) << k;
    }
    for (const auto& c : cases) {
        const auto groups = G::group({base, with(c.bits)});
        const int total = c.bits[0] + c.bits[1] + c.bits[2] + c.bits[3];
        EXPECT_EQ(groups.size(), c.grouped ? 1u : 2u) << total;
        if (c.grouped) {
            EXPECT_EQ(groups[0].witnesses, (std::vector<G::Witness>{{0, 1, total}}));
        }
    }
}

TEST(EdgeCosineImageGrouper, ChainsJoinTheFirstGroupAndGroupsAreNeverMerged) {
    const std::uint64_t a = 0;
    const auto value = [](std::uint64_t word) { return Value{{word, word, word, word}}; };
    // B is 3 bits from A in each word (12 in all); C is 3 from B and 6 from A in each word.
    const Value A = value(a);
    const Value B = value(flipped(a, 3));
    const Value C = value(flipped(a, 6));
    const auto chain = G::group({A, B, C});
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0].memberIndices, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(chain[0].witnesses, (std::vector<G::Witness>{{0, 1, 12}, {1, 2, 12}}));

    // E and D found two groups (5 bits a word apart); F is within reach of both and joins the
    // one founded first, although D is closer.
    const Value D = value(0);
    const Value E = value(flipped(0, 5, 20));
    const Value F = value(flipped(0, 2, 20));  // 8 from D, 12 from E
    const Value G1 = value(flipped(0, 4, 40));  // 4 bits a word from each: no index offers it
    const auto groups = G::group({E, D, F, G1});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].memberIndices, (std::vector<std::int64_t>{0, 2}));  // E founded first
    EXPECT_EQ(groups[0].witnesses, (std::vector<G::Witness>{{0, 2, 12}}));
    EXPECT_EQ(groups[1].memberIndices, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(groups[2].memberIndices, (std::vector<std::int64_t>{3}));

    // An incomplete fingerprint is alone and offered to nobody.
    const auto incomplete = G::group({A, Value{{a}}, A});
    ASSERT_EQ(incomplete.size(), 2u);
    EXPECT_EQ(incomplete[0].memberIndices, (std::vector<std::int64_t>{0, 2}));
}

SimilarImage imageNamed(const std::string& path, std::int64_t size) { return SimilarImage{path, size, 0, {}, {}, {}, {}}; }

TEST(SimilarImageRanking, LargerTotalsFirstThenTheSmallestPath) {
    const std::vector<SimilarImageGroup> groups = {
        {1, {imageNamed("/p/c.jpg", 1'000'000), imageNamed("/p/d.jpg", 2'000'000)}},  // 3 MB
        {2, {imageNamed("/p/z.jpg", 4'000'000), imageNamed("/p/b.jpg", 1'000'000)}},  // 5 MB, smallest "/p/b"
        {3, {imageNamed("/p/a.jpg", 2'500'000), imageNamed("/p/y.jpg", 2'500'000)}},  // 5 MB, smallest "/p/a"
        {4, {imageNamed("/p/Z.jpg", 1'500'000), imageNamed("/p/x.jpg", 1'500'000)}},  // 3 MB, "/p/Z" < "/p/c"
        {5, {}},
    };
    std::vector<std::uint64_t> order;
    for (const auto& group : DiskScanner::rankSimilarImageGroups(groups)) order.push_back(group.representativeHash);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{3, 2, 4, 1, 5}));
}

}  // namespace
}  // namespace corvane
