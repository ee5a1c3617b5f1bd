#include "Corvane/Scanner/LocalizedCaseInsensitiveOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace corvane {

namespace {

// The process's locale; the C/POSIX locale (ICU's "en_US_POSIX", whose order is byte order and
// so not case-insensitive) gives the root order instead.
icu::Locale collationLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    const std::string_view variant = locale.getVariant();
    if (locale.isBogus() || std::string_view(locale.getLanguage()).empty() || variant == "POSIX") {
        return icu::Locale::getRoot();
    }
    return locale;
}

// Configured once; each order clones it, because ICU collators must not be shared between threads.
const icu::Collator* prototype() {
    static const icu::Collator* const collator = []() -> const icu::Collator* {
        for (const icu::Locale& locale : {collationLocale(), icu::Locale::getRoot()}) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
            if (U_FAILURE(status) || !made) continue;
            made->setStrength(icu::Collator::SECONDARY);  // base letters and accents, not case
            return made.release();
        }
        return nullptr;
    }();
    return collator;
}

}  // namespace

LocalizedCaseInsensitiveOrder::LocalizedCaseInsensitiveOrder() {
    if (const icu::Collator* base = prototype()) collator_.reset(base->clone());
}

bool LocalizedCaseInsensitiveOrder::operator()(std::string_view a, std::string_view b) const {
    if (!collator_) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                               icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a < b;
    return result == UCOL_LESS;
}

}  // namespace corvane
