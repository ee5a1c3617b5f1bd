#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizedCollator.h"

namespace corvane {
namespace {

using Kind = LocalizedCollator::Kind;

int sign(int value) { return (value > 0) - (value < 0); }

TEST(LocalizedCollatorTest, Orders) {
    struct Case {
        Kind kind;
        std::string a;
        std::string b;
        int expected;
    };
    const std::vector<Case> cases = {
        {Kind::caseInsensitive, "abc", "ABC", 0},
        {Kind::caseInsensitive, "alpha", "Beta", -1},
        {Kind::caseInsensitive, "Zeta", "alpha", 1},
        {Kind::caseInsensitive, "eclair", "éclair", -1},   // accents count
        {Kind::caseInsensitive, "éclair", "zeta", -1},     // but sort with their letter
        {Kind::caseInsensitive, "Foto 10", "Foto 9", -1},  // digits one by one
        {Kind::standard, "Foto 9", "Foto 10", -1},         // digit runs by value
        {Kind::standard, "foto 10", "FOTO 10", 0},
        {Kind::caseInsensitive, "", "a", -1},
        {Kind::caseInsensitive, std::string("\xff\xfe", 2), "a", 1},  // malformed UTF-8 sorts as U+FFFD
    };
    for (const Case& c : cases) {
        const auto& collator = LocalizedCollator::forLanguage("it", c.kind);
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(sign(collator.compare(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(collator.compare(c.b, c.a)), -c.expected);
        const std::string keyA = collator.sortKey(c.a);
        const std::string keyB = collator.sortKey(c.b);
        EXPECT_EQ(sign(keyA.compare(keyB)), c.expected) << "sort keys agree with the comparison";
    }
}

TEST(LocalizedCollatorTest, SortKeysSortLikeTheComparison) {
    std::vector<std::string> names = {"Zebra", "ábaco", "abaco", "Abaco", "mela", "Mela 2", "mela 10", "_x", "1", "ß", "ss"};
    const auto& collator = LocalizedCollator::forLanguage("en", Kind::caseInsensitive);
    auto byCompare = names;
    std::stable_sort(byCompare.begin(), byCompare.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a, b) < 0; });
    auto byKey = names;
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](const auto& a, const auto& b) { return collator.sortKey(a) < collator.sortKey(b); });
    EXPECT_EQ(byKey, byCompare);
    std::string packed = "prefix";
    collator.appendSortKey("mela", packed);
    EXPECT_EQ(packed, "prefix" + collator.sortKey("mela"));
}

TEST(LocalizedCollatorTest, CurrentFollowsTheLanguageAndThreadsGetTheirOwn) {
    L10n::setPreferredLanguagesOverride({"it"});
    EXPECT_EQ(&LocalizedCollator::current(Kind::caseInsensitive), &LocalizedCollator::forLanguage("it", Kind::caseInsensitive));
    EXPECT_NE(&LocalizedCollator::forLanguage("it", Kind::standard), &LocalizedCollator::forLanguage("it", Kind::caseInsensitive));
    L10n::clearPreferredLanguagesOverride();

    const LocalizedCollator* mine = &LocalizedCollator::forLanguage("it", Kind::caseInsensitive);
    const LocalizedCollator* theirs = nullptr;
    std::vector<int> results(4, 99);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const auto& collator = LocalizedCollator::forLanguage("it", Kind::caseInsensitive);
            if (t == 0) theirs = &collator;
            int total = 0;
            for (int i = 0; i < 2000; ++i) total += sign(collator.compare("alpha " + std::to_string(i), "Beta"));
            results[static_cast<std::size_t>(t)] = total;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_NE(theirs, mine);
    for (int total : results) EXPECT_EQ(total, -2000);
}

TEST(LocalizedCollatorTest, UnknownLanguagesUseTheRootOrder) {
    const auto& collator = LocalizedCollator::forLanguage("qq-unknown", Kind::caseInsensitive);
    EXPECT_LT(collator.compare("a", "B"), 0);
    EXPECT_EQ(collator.compare("a", "A"), 0);
}

}  // namespace
}  // namespace corvane
