#include "Corvane/UI/Protection/PrivacyRules.h"

#include <algorithm>
#include <numeric>

#include <QCollatorSortKey>

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

namespace corvane::ui::PrivacyRules {

namespace {

bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

icu::UnicodeString unicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

}  // namespace

QString query(const QString& search) { return search.trimmed(); }

// ICU's string search with a collator at secondary strength: case ignored, accents kept,
// canonically equivalent texts equal.
struct Matcher::Search {
    std::unique_ptr<icu::Collator> collator;
    std::unique_ptr<icu::StringSearch> search;
};

Matcher::Matcher(const QString& query, const QLocale& locale)
    : query_(query), folded_(query.toCaseFolded()), asciiQuery_(isAscii(query)), locale_(locale) {}

Matcher::~Matcher() = default;

bool Matcher::matches(const QString& text) const {
    if (query_.isEmpty()) return true;
    // Plain ASCII on both sides: case folding decides exactly as the collation would.
    if (asciiQuery_ && isAscii(text)) return text.toCaseFolded().contains(folded_);
    if (text.toCaseFolded().contains(folded_)) return true;
    if (!search_) {
        auto made = std::make_unique<Search>();
        UErrorCode status = U_ZERO_ERROR;
        made->collator.reset(icu::Collator::createInstance(icu::Locale(locale_.name().toUtf8().constData()), status));
        if (U_FAILURE(status) || !made->collator) return false;
        made->collator->setStrength(icu::Collator::SECONDARY);
        made->collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
        const icu::UnicodeString pattern = unicode(query_);
        const icu::UnicodeString placeholder(u" ");
        made->search = std::make_unique<icu::StringSearch>(pattern, placeholder,
                                                           static_cast<icu::RuleBasedCollator*>(made->collator.get()),
                                                           nullptr, status);
        if (U_FAILURE(status)) return false;
        search_ = std::move(made);
    }
    UErrorCode status = U_ZERO_ERROR;
    search_->search->setText(unicode(text), status);
    if (U_FAILURE(status)) return false;
    const int32_t found = search_->search->first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

Collation::Collation(const QLocale& locale) : collator_(locale) { collator_.setCaseSensitivity(Qt::CaseInsensitive); }

std::vector<std::size_t> Collation::stableOrder(const std::vector<QString>& texts) const {
    return stableOrder(texts, std::vector<long long>(texts.size(), 0));
}

std::vector<std::size_t> Collation::stableOrder(const std::vector<QString>& texts, const std::vector<long long>& first) const {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const auto& text : texts) keys.push_back(collator_.sortKey(text));
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (first[a] != first[b]) return first[a] < first[b];
        return keys[a].compare(keys[b]) < 0;
    });
    return order;
}

}  // namespace corvane::ui::PrivacyRules
