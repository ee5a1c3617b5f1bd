// Collation through ICU, with a shortcut for plain ASCII texts (most file and application names):
// when the language leaves ASCII as the root order has it (every character weighed alone, with
// one weight), characters differ only at the first level or not at all, and the case-insensitive
// order is asked for, comparing two ASCII texts is comparing their weights one by one, skipping
// the characters the collator ignores. The shortcut is worked out from the collator itself and
// checked against it once per language and process; a collator that fails any check is used as
// it is.
#include "Corvane/Shared/LocalizedCollator.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

using AsciiWeights = std::array<std::uint8_t, 128>;  // 0: ignored; else the weight's rank

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t word(const char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

bool allAscii(std::string_view text) {
    std::size_t k = 0;
    for (; k + 8 <= text.size(); k += 8) {
        if (word(text.data() + k) & kHighBits) return false;
    }
    for (; k < text.size(); ++k) {
        if (static_cast<unsigned char>(text[k]) >= 0x80) return false;
    }
    return true;
}

// The order of two texts by their ASCII weights, or nullopt when either holds a non-ASCII byte.
std::optional<int> compareAscii(const AsciiWeights& weights, std::string_view a, std::string_view b) {
    // Equal bytes weigh the same: skip the common ASCII beginning, eight bytes at a time.
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i + 8 <= common) {
        const std::uint64_t x = word(a.data() + i);
        if (x != word(b.data() + i) || (x & kHighBits) != 0) break;
        i += 8;
    }
    while (i < common && a[i] == b[i] && static_cast<unsigned char>(a[i]) < 0x80) ++i;
    std::size_t j = i;
    const auto weightOf = [&](std::string_view text, std::size_t& k) -> int {
        // The next weight at or after k: 0 at the end, -1 for a non-ASCII byte.
        for (; k < text.size(); ++k) {
            const auto byte = static_cast<unsigned char>(text[k]);
            if (byte >= 0x80) return -1;
            if (weights[byte] != 0) return weights[byte];
        }
        return 0;
    };
    for (;;) {
        const int wa = weightOf(a, i);
        const int wb = weightOf(b, j);
        if (wa < 0 || wb < 0) return std::nullopt;
        if (wa != wb) {
            // Decided, as long as no later character could join an earlier one.
            if (!allAscii(a.substr(i)) || !allAscii(b.substr(j))) return std::nullopt;
            return wa < wb ? -1 : 1;
        }
        if (wa == 0) return 0;
        ++i;
        ++j;
    }
}

int sign(int value) { return (value > 0) - (value < 0); }

int icuCompare(const icu::Collator& collator, std::string_view a, std::string_view b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator.compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                             icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return U_FAILURE(status) ? sign(a.compare(b)) : static_cast<int>(result);
}

// True when the language changes how some ASCII character sorts (a new weight, or a sequence
// such as "ch" that sorts as one letter). The root order itself weighs every ASCII character
// alone, with one weight each (a test holds ICU to that).
bool languageTailorsAscii(const icu::Collator& collator) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::UnicodeSet> tailored(collator.getTailoredSet(status));
    return U_FAILURE(status) || !tailored || tailored->containsSome(0, 0x7F);
}

// The ASCII weights of a case-insensitive collator, or nullopt when the shortcut would not give
// exactly its answers.
std::optional<AsciiWeights> asciiWeights(const icu::Collator& collator) {
    if (languageTailorsAscii(collator)) return std::nullopt;
    std::unique_ptr<icu::Collator> primary(collator.clone());
    if (!primary) return std::nullopt;
    primary->setStrength(icu::Collator::PRIMARY);

    std::vector<std::string> characters;
    for (int c = 0; c < 128; ++c) characters.emplace_back(1, static_cast<char>(c));
    std::vector<int> order;
    for (int c = 0; c < 128; ++c) {
        if (icuCompare(collator, characters[c], "") != 0) order.push_back(c);  // the rest are ignored
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int x, int y) { return icuCompare(collator, characters[x], characters[y]) < 0; });
    AsciiWeights weights{};
    int rank = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::string& here = characters[static_cast<std::size_t>(order[k])];
        if (k > 0) {
            const std::string& before = characters[static_cast<std::size_t>(order[k - 1])];
            const int difference = icuCompare(collator, before, here);
            // Characters that differ must differ at the first level: characters equal there
            // sit next to each other in this order, so neighbours are enough to check.
            if (difference != 0 && icuCompare(*primary, before, here) == 0) return std::nullopt;
            if (difference != 0) ++rank;
        } else {
            rank = 1;
        }
        if (rank > 255) return std::nullopt;
        weights[static_cast<std::size_t>(order[k])] = static_cast<std::uint8_t>(rank);
    }

    // A last check on texts where ignored characters, prefixes and case meet.
    const std::vector<std::string> samples = {
        "", "a", "A", "ab", "aB", "a b", "a-b", "a_b", "a.b", "ab.", "a\x01" "b", "\x7f", "file10", "file9",
        "File 2", "file-2", "x~", "x!", "Zz", "zZ", "a1", "a01", "a 1", " a", "a  b", "@home", "#1", "[x]", "{x}",
        "ch", "cz", "hz", "aa", "az", "ll", "lz", "dz", "dzs",
    };
    for (const std::string& x : samples) {
        for (const std::string& y : samples) {
            const auto shortcut = compareAscii(weights, x, y);
            if (!shortcut || sign(*shortcut) != sign(icuCompare(collator, x, y))) return std::nullopt;
        }
    }
    return weights;
}

// Worked out once per language for the whole process.
std::optional<AsciiWeights> sharedAsciiWeights(const std::string& language, const icu::Collator& collator) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::optional<AsciiWeights>> known;
    std::lock_guard lock(mutex);
    auto found = known.find(language);
    if (found == known.end()) found = known.emplace(language, asciiWeights(collator)).first;
    return found->second;
}

// An ASCII text being ranked, with eight bytes of its weights at the depth being sorted.
struct WeightChunk {
    std::uint64_t chunk;
    std::uint32_t index;
};

// The eight bytes of `key` from `offset` as a number whose order is theirs (missing bytes 0).
std::uint64_t chunkAt(std::string_view key, std::size_t offset) {
    if (offset + 8 <= key.size()) return __builtin_bswap64(word(key.data() + offset));
    std::uint64_t chunk = 0;
    for (std::size_t k = 0; k < 8; ++k) {
        chunk = (chunk << 8) | (offset + k < key.size() ? static_cast<unsigned char>(key[offset + k]) : 0U);
    }
    return chunk;
}

// Sorts by weight strings (which hold no zero byte), eight weights at a time, so that most
// comparisons compare two integers; texts with equal weights by their bytes.
template <typename KeyOf>
void sortByWeights(std::span<WeightChunk> entries, std::size_t offset, const KeyOf& keyOf,
                   std::span<const std::string_view> texts) {
    for (WeightChunk& entry : entries) entry.chunk = chunkAt(keyOf(entry.index), offset);
    std::sort(entries.begin(), entries.end(), [](const WeightChunk& a, const WeightChunk& b) { return a.chunk < b.chunk; });
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t end = i + 1;
        while (end < entries.size() && entries[end].chunk == entries[i].chunk) ++end;
        if (end - i > 1) {
            const auto run = entries.subspan(i, end - i);
            if ((entries[i].chunk & 0xFF) == 0) {
                // The weights ended inside this chunk, so they are equal.
                std::sort(run.begin(), run.end(),
                          [&](const WeightChunk& a, const WeightChunk& b) { return texts[a.index] < texts[b.index]; });
            } else {
                sortByWeights(run, offset + 8, keyOf, texts);
            }
        }
        i = end;
    }
}

}  // namespace

struct LocalizedCollator::Impl {
    std::unique_ptr<icu::Collator> collator;
    std::optional<AsciiWeights> ascii;
};

LocalizedCollator::LocalizedCollator(const std::string& language, Kind kind) : language_(language), kind_(kind) {}

// Opened on first use: a collator is asked for (an empty list's, at start-up) long before any
// text is compared, and opening one loads ICU's rules for the language.
const LocalizedCollator::Impl* LocalizedCollator::impl() const {
    if (opened_) return impl_.get();
    opened_ = true;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(language_.c_str()), status));
    if (U_FAILURE(status) || !collator) return nullptr;
    // Secondary strength: letter case is ignored, accents are not.
    collator->setStrength(icu::Collator::SECONDARY);
    if (kind_ == Kind::standard) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status)) return nullptr;
    auto impl = std::make_unique<Impl>();
    if (kind_ == Kind::caseInsensitive) impl->ascii = sharedAsciiWeights(language_, *collator);
    impl->collator = std::move(collator);
    impl_ = std::move(impl);
    return impl_.get();
}

bool LocalizedCollator::hasAsciiShortcut() const {
    const Impl* opened = impl();
    return opened != nullptr && opened->ascii.has_value();
}

LocalizedCollator::~LocalizedCollator() = default;

const LocalizedCollator& LocalizedCollator::forLanguage(const std::string& language, Kind kind) {
    // A handful of languages per thread at most (L10n offers only the bundle's), so the cache
    // never needs to drop an entry, and references handed out stay valid.
    thread_local std::unordered_map<std::string, std::unique_ptr<LocalizedCollator>> cache;
    std::string key = language;
    key.push_back(kind == Kind::standard ? '#' : '~');
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.emplace(std::move(key), std::unique_ptr<LocalizedCollator>(new LocalizedCollator(language, kind)))
                    .first;
    }
    return *found->second;
}

const LocalizedCollator& LocalizedCollator::current(Kind kind) { return forLanguage(L10n::language(), kind); }

int LocalizedCollator::compare(std::string_view a, std::string_view b) const {
    const Impl* opened = impl();
    if (opened == nullptr) return sign(a.compare(b));
    if (opened->ascii) {
        if (const auto order = compareAscii(*opened->ascii, a, b)) return *order;
    }
    return icuCompare(*opened->collator, a, b);
}

LocalizedCollator::Ranking LocalizedCollator::rank(std::span<const std::string_view> texts) const {
    const auto count = static_cast<std::uint32_t>(texts.size());
    // ASCII texts are sorted by their strings of weights (ignored characters left out, never a
    // zero byte): their plain order is the shortcut's, so ICU is asked only about the others.
    std::vector<std::uint32_t> ascii;
    std::vector<std::uint32_t> other;
    std::string weights;
    std::vector<std::uint32_t> keyStart(count + 1, 0);
    const Impl* opened = count > 0 ? impl() : nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        keyStart[i] = static_cast<std::uint32_t>(weights.size());
        if (opened && opened->ascii && allAscii(texts[i])) {
            for (const char c : texts[i]) {
                if (const std::uint8_t weight = (*opened->ascii)[static_cast<unsigned char>(c)]; weight != 0) {
                    weights.push_back(static_cast<char>(weight));
                }
            }
            ascii.push_back(i);
        } else {
            other.push_back(i);
        }
    }
    keyStart[count] = static_cast<std::uint32_t>(weights.size());
    const auto keyOf = [&](std::uint32_t i) {
        return std::string_view(weights).substr(keyStart[i], keyStart[i + 1] - keyStart[i]);
    };
    {
        std::vector<WeightChunk> entries;
        entries.reserve(ascii.size());
        for (const std::uint32_t i : ascii) entries.push_back({0, i});
        sortByWeights(std::span(entries), 0, keyOf, texts);
        for (std::size_t k = 0; k < entries.size(); ++k) ascii[k] = entries[k].index;
    }
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        if (const int order = compare(texts[a], texts[b]); order != 0) return order < 0;
        return texts[a] < texts[b];
    };
    std::sort(other.begin(), other.end(), less);

    Ranking ranking;
    ranking.order.reserve(count);
    std::vector<bool> isOther(count, false);
    for (const std::uint32_t i : other) isOther[i] = true;
    // The others go in where they belong among the ASCII texts (both lists are sorted).
    auto from = ascii.begin();
    for (const std::uint32_t i : other) {
        const auto to = std::upper_bound(from, ascii.end(), i, less);
        ranking.order.insert(ranking.order.end(), from, to);
        ranking.order.push_back(i);
        from = to;
    }
    ranking.order.insert(ranking.order.end(), from, ascii.end());

    ranking.classes.assign(count, 0);
    std::uint32_t place = 0;
    for (std::uint32_t k = 1; k < count; ++k) {
        const std::uint32_t before = ranking.order[k - 1];
        const std::uint32_t here = ranking.order[k];
        const bool equal = !isOther[before] && !isOther[here] ? keyOf(before) == keyOf(here)
                                                              : compare(texts[before], texts[here]) == 0;
        if (!equal) ++place;
        ranking.classes[here] = place;
    }
    return ranking;
}

std::string LocalizedCollator::sortKey(std::string_view text) const {
    std::string key;
    appendSortKey(text, key);
    return key;
}

void LocalizedCollator::appendSortKey(std::string_view text, std::string& out) const {
    const Impl* opened = impl();
    if (opened == nullptr) {
        out.append(text);
        return;
    }
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const std::size_t start = out.size();
    std::size_t capacity = 2 * static_cast<std::size_t>(unicode.length()) + 16;
    for (;;) {
        out.resize(start + capacity);
        const int32_t length = opened->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(out.data() + start),
                                                             static_cast<int32_t>(capacity));
        if (length <= 0) {
            out.resize(start);
            return;
        }
        if (static_cast<std::size_t>(length) <= capacity) {
            // The length counts the terminating zero byte, which no key needs for byte order.
            out.resize(start + static_cast<std::size_t>(length) - 1);
            return;
        }
        capacity = static_cast<std::size_t>(length);
    }
}

}  // namespace corvane
