/*
 * Turns search text into a trimmed query, tests texts for containment of that query, and orders
 * texts by a locale collator. A Matcher prepares its query once: a lower-cased copy when it is
 * plain ASCII, and an NFKC case-folded ICU copy in every case. Each matches call then uses a byte
 * search when both sides are ASCII, and otherwise folds the text and searches it for the folded
 * query. Collation keeps a pointer to the collator looked up for the locale's BCP 47 name and
 * builds stable index orders from one ranking pass.
 */
#include "Corvane/UI/Protection/PrivacyRules.h"

#include <algorithm>
#include <numeric>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "Corvane/Shared/LocalizedCollator.h"

namespace corvane::ui::PrivacyRules {

namespace {

bool isAscii(std::string_view text) {
    // The cast keeps the test right where char is signed; any byte of 0x80 or above belongs to a
    // multi-byte UTF-8 sequence.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lower-cases A to Z only, whatever the locale; every other byte, UTF-8 bytes included, passes
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Qt's and ICU's white space: what QString::trimmed removes.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

QString query(const QString& search) { return search.trimmed(); }

std::string query(const std::string& search) {
    // Non-ASCII white space (no-break spaces, line separators) takes the QString road.
    if (!isAscii(search)) return query(QString::fromStdString(search)).toStdString();
    // For "  ab\t", begin stops at 2 and end at 4, giving "ab"; an all-space input leaves begin
    // equal to end and gives an empty string.
    std::size_t begin = 0;
    std::size_t end = search.size();
    while (begin < end && isSpace(search[begin])) ++begin;
    while (end > begin && isSpace(search[end - 1])) --end;
    return search.substr(begin, end - begin);
}

struct Matcher::Folded {
    icu::UnicodeString text;
};

namespace {

// The text in NFKC case folding; the text as it is when ICU has no normaliser.
icu::UnicodeString folded(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normaliser = icu::Normalizer2::getNFKCCasefoldInstance(status);
    // On any ICU failure the text comes back unfolded, so matching falls back to an exact
    // comparison.
    if (U_FAILURE(status) || normaliser == nullptr) return text;
    icu::UnicodeString result = normaliser->normalize(text, status);
    return U_FAILURE(status) ? text : result;
}

}  // namespace

Matcher::Matcher(const QString& query) : query_(query), folded_(std::make_unique<Folded>()) {
    const std::string utf8 = query.toStdString();
    ascii_ = isAscii(utf8);
    if (ascii_) {
        asciiQuery_ = utf8;
        std::transform(asciiQuery_.begin(), asciiQuery_.end(), asciiQuery_.begin(), lower);
    }
    // Always computed, because the text may be non-ASCII even when the query is ASCII.
    folded_->text = folded(icu::UnicodeString::fromUTF8(utf8));
}

Matcher::Matcher(const std::string& query) : Matcher(QString::fromStdString(query)) {}

Matcher::~Matcher() = default;

bool Matcher::matches(std::string_view utf8) const {
    // Tests the untrimmed query_, so only a truly empty query matches every text, empty ones
    // included.
    if (query_.isEmpty()) return true;
    // The query is already lower-case, so only the text's byte needs lower(); for example
    // "Privacy" contains "VAC" stored as "vac".
    if (ascii_ && isAscii(utf8)) {
        // Plain ASCII on both sides: NFKC case folding is lower case.
        const auto found = std::search(utf8.begin(), utf8.end(), asciiQuery_.begin(), asciiQuery_.end(),
                                       [](char a, char b) { return lower(a) == b; });
        return found != utf8.end();
    }
    // The text is folded again on every call, so the cost grows with each row searched.
    const icu::UnicodeString text = folded(icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))));
    return text.indexOf(folded_->text) >= 0;
}

// The temporary UTF-8 string lives until the end of the full expression, so it outlasts the call
// that views it.
bool Matcher::matches(const QString& text) const { return matches(std::string_view(text.toStdString())); }

Collation::Collation(const QLocale& locale)
    : collator_(&LocalizedCollator::forLanguage(locale.bcp47Name().toStdString(), LocalizedCollator::Kind::caseInsensitive)) {}

int Collation::compare(std::string_view a, std::string_view b) const { return collator_->compare(a, b); }

std::vector<std::size_t> Collation::stableOrder(const std::vector<std::string_view>& texts) const {
    // With all keys zero, only the collator's ranking decides the order.
    return stableOrder(texts, std::vector<long long>(texts.size(), 0));
}

std::vector<std::size_t> Collation::stableOrder(const std::vector<std::string_view>& texts,
                                                const std::vector<long long>& first) const {
    // The collator ranks the texts once; equal ranks mean texts it holds equal.
    const LocalizedCollator::Ranking ranking = collator_->rank(texts);
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort keeps the input order among rows with equal key and rank; texts
    // ["b","A","a"] with ranks 1,0,0 give [1,2,0].
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (first[a] != first[b]) return first[a] < first[b];
        return ranking.classes[a] < ranking.classes[b];
    });
    return order;
}

}  // namespace corvane::ui::PrivacyRules
