/*
 * Checks LocalizedCollator, the language-aware string order used to sort names: single comparisons
 * against expected signs, sort keys that agree with compare, instances per language, kind and
 * thread, the ASCII shortcut against ICU, and bulk ranking against pairwise compare. Collators
 * come from forLanguage or current, by language and Kind; in these cases both kinds ignore letter
 * case, and the standard kind also orders runs of digits by value. Reference answers come from ICU
 * collators built inside the tests, so the shortcut and the ranking are checked against ICU
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <random>

#include <unicode/coll.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/LocalizedCollator.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace localizedCollatorTests {

using Kind = LocalizedCollator::Kind;

// Reduces a comparison to -1, 0 or 1, since only the sign of compare and of ICU's result carries
// meaning.
int sign(int value) { return (value > 0) - (value < 0); }

// Each case is checked in both directions and through sort keys, so compare must be antisymmetric
// and the byte order of sortKey must match it.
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

// Sorting by compare and sorting by sort key must give the same list; both sorts are stable, so
// ties such as abaco and Abaco must also line up.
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
    // appendSortKey adds the key after what the buffer already holds and leaves the prefix intact,
    // so several keys can be packed into one string.
    std::string packed = "prefix";
    collator.appendSortKey("mela", packed);
    EXPECT_EQ(packed, "prefix" + collator.sortKey("mela"));
}

// current follows the preferred-language override, and forLanguage gives one instance per language
// and kind on a thread but a different one on another thread.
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
            // Only thread 0 writes theirs, so no two threads write it.
            if (t == 0) theirs = &collator;
            int total = 0;
            // alpha sorts before Beta when case is ignored, so each of the 2000 comparisons adds
            // -1.
            for (int i = 0; i < 2000; ++i) total += sign(collator.compare("alpha " + std::to_string(i), "Beta"));
            results[static_cast<std::size_t>(t)] = total;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_NE(theirs, mine);
    for (int total : results) EXPECT_EQ(total, -2000);
}

// Plain ASCII texts take a shortcut past ICU; it must give ICU's answers exactly, and stay off
// where a language joins ASCII letters ("ch" in Czech, "aa" in Danish).
TEST(LocalizedCollatorTest, AsciiShortcutAgreesWithICU) {
    struct Case {
        std::string language;
        bool shortcut;
    };
    // it and en get the shortcut for the case-insensitive kind; cs and da do not, because their
    // rules join ASCII letters; the standard kind has no shortcut in any of these languages.
    for (const Case& c : {Case{"it", true}, Case{"en", true}, Case{"cs", false}, Case{"da", false}}) {
        SCOPED_TRACE(c.language);
        const auto& collator = LocalizedCollator::forLanguage(c.language, Kind::caseInsensitive);
        EXPECT_EQ(collator.hasAsciiShortcut(), c.shortcut);
        EXPECT_FALSE(LocalizedCollator::forLanguage(c.language, Kind::standard).hasAsciiShortcut());

        UErrorCode status = U_ZERO_ERROR;
        // The ICU reference uses the same language at secondary strength, which tells accents
        // apart but not case, matching the caseInsensitive kind.
        std::unique_ptr<icu::Collator> reference(icu::Collator::createInstance(icu::Locale(c.language.c_str()), status));
        ASSERT_TRUE(U_SUCCESS(status));
        reference->setStrength(icu::Collator::SECONDARY);
        const auto icuSign = [&](const std::string& a, const std::string& b) {
            UErrorCode error = U_ZERO_ERROR;
            return sign(reference->compareUTF8(a, b, error));
        };

        // Texts from a small alphabet, so that prefixes, case pairs and ignored characters meet often.
        static constexpr char kAlphabet[] = "aAbBcChHzZ09 -_.~!/\x01\x1f\x7f\t\0";
        const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);  // with the NUL, without the terminator
        // A fixed seed gives the same 20000 pairs on every run, so a failure can be reproduced.
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> length(0, 6);
        std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
        const auto text = [&] {
            std::string out;
            for (std::size_t n = length(random); n > 0; --n) out.push_back(alphabet[pick(random)]);
            return out;
        };
        for (int i = 0; i < 20000; ++i) {
            const std::string a = text();
            const std::string b = text();
            // ASSERT stops at the first mismatch and prints that pair instead of repeating the
            // failure thousands of times.
            ASSERT_EQ(sign(collator.compare(a, b)), icuSign(a, b)) << "\"" << a << "\" / \"" << b << "\"";
        }
        // A fixed pair on which Czech's order differs from the others, checked whatever the random
        // texts happened to cover.
        EXPECT_EQ(sign(collator.compare("chata", "hrad")), icuSign("chata", "hrad"));
    }
    EXPECT_GT(LocalizedCollator::forLanguage("cs", Kind::caseInsensitive).compare("chata", "hrad"), 0)
        << "Czech sorts ch after h";
}

// The shortcut relies on the root order weighing each ASCII character alone, with one weight.
TEST(LocalizedCollatorTest, RootOrderHasNoAsciiContractionsOrExpansions) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> root(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    const auto* rules = dynamic_cast<const icu::RuleBasedCollator*>(root.get());
    ASSERT_NE(rules, nullptr);
    icu::UnicodeSet contractions;
    icu::UnicodeSet expansions;
    // Asks ICU for every contraction and expansion of the root collator, including prefix
    // contractions.
    ucol_getContractionsAndExpansions(rules->toUCollator(), contractions.toUSet(), expansions.toUSet(), true, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // No ASCII code point may expand to several weights.
    EXPECT_FALSE(expansions.containsSome(0, 0x7F));
    icu::UnicodeSetIterator it(contractions);
    while (it.next()) {
        // Single code points in the contraction set must lie outside ASCII.
        if (!it.isString()) {
            EXPECT_GE(it.getCodepoint(), 0x80);
            continue;
        }
        const icu::UnicodeString& text = it.getString();
        bool allAscii = true;
        // A contraction that includes any non-ASCII character does no harm; only an all-ASCII one
        // would put the shortcut at odds with ICU.
        for (int32_t k = 0; k < text.length(); ++k) allAscii = allAscii && text.charAt(k) < 0x80;
        std::string utf8;
        EXPECT_FALSE(allAscii) << text.toUTF8String(utf8);
    }
}

// Ranking many texts at once must give the order of `compare` (equal texts by their bytes) and
// classes that are equal exactly where `compare` finds no difference, whichever route a text
// takes: ASCII weights, ICU, or a mix of both in one list.
TEST(LocalizedCollatorTest, RankAgreesWithCompare) {
    struct Case {
        std::string language;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"it", Kind::caseInsensitive}, {"en", Kind::caseInsensitive}, {"da", Kind::caseInsensitive},
        {"cs", Kind::caseInsensitive}, {"it", Kind::standard},        {"qq-unknown", Kind::caseInsensitive},
    };
    // Pieces that make long shared beginnings, case pairs, ignored characters, accents, letters
    // a language joins ("ch", "aa"), digits and malformed UTF-8.
    const std::vector<std::string> pieces = {
        "a", "A", "b", "B", "ch", "h", "aa", "z", "Z", "9", "10", " ", "-", "_", ".", "~", "\x01", "é", "É", "e",
        "ß", "ss", "Ö", "日本", std::string("\xff", 1), "Photos Library ", "abcdefgh", "ABCDEFGH"};
    // Each language and kind gets 40 rounds from a fixed seed: 30 small lists of up to 11 texts
    // and 10 large ones of 200 to 499.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language + (c.kind == Kind::standard ? " standard" : " case-insensitive"));
        const auto& collator = LocalizedCollator::forLanguage(c.language, c.kind);
        std::mt19937 random(11);
        for (int round = 0; round < 40; ++round) {
            // Distinct texts, as the callers hand them over; sizes across the shortcut's thresholds.
            std::vector<std::string> owned;
            const std::size_t count = round < 30 ? random() % 12 : 200 + random() % 300;
            while (owned.size() < count) {
                std::string text;
                // Up to four pieces per text, so the empty text can occur; duplicates are skipped
                // because rank is given distinct texts.
                for (std::size_t n = random() % 5; n > 0; --n) text += pieces[random() % pieces.size()];
                if (std::find(owned.begin(), owned.end(), text) == owned.end()) owned.push_back(text);
            }
            // rank takes views, so owned must outlive both texts and ranking.
            const std::vector<std::string_view> texts(owned.begin(), owned.end());
            const LocalizedCollator::Ranking ranking = collator.rank(texts);

            std::vector<std::uint32_t> expected(texts.size());
            for (std::uint32_t i = 0; i < expected.size(); ++i) expected[i] = i;
            // The expected order breaks compare's ties by raw bytes, which gives a single total
            // order to check against.
            std::sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
                if (const int order = collator.compare(texts[a], texts[b]); order != 0) return order < 0;
                return texts[a] < texts[b];
            });
            ASSERT_EQ(ranking.order, expected) << "round " << round;
            ASSERT_EQ(ranking.classes.size(), texts.size());
            for (std::size_t k = 1; k < expected.size(); ++k) {
                const std::uint32_t before = expected[k - 1];
                const std::uint32_t here = expected[k];
                const bool equal = collator.compare(texts[before], texts[here]) == 0;
                // Classes count up from 0 along the order and step by one exactly where compare
                // sees a difference, so texts that compare equal share a class.
                ASSERT_EQ(ranking.classes[here], ranking.classes[before] + (equal ? 0 : 1))
                    << "\"" << texts[before] << "\" / \"" << texts[here] << "\"";
            }
            if (!expected.empty()) {
                EXPECT_EQ(ranking.classes[expected.front()], 0U);
            }
        }
    }
}

// An unknown language falls back to the root order and stays case-insensitive.
TEST(LocalizedCollatorTest, UnknownLanguagesUseTheRootOrder) {
    const auto& collator = LocalizedCollator::forLanguage("qq-unknown", Kind::caseInsensitive);
    EXPECT_LT(collator.compare("a", "B"), 0);
    EXPECT_EQ(collator.compare("a", "A"), 0);
}

}  // namespace localizedCollatorTests
}  // namespace
}  // namespace corvane
