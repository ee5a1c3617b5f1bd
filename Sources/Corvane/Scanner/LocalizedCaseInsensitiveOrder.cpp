#include "Corvane/Scanner/LocalizedCaseInsensitiveOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace corvane {

namespace {

// Configured once; each order clones it, because ICU collators must not be shared between threads.
const icu::Collator* prototype() {
    static const icu::Collator* const collator = []() -> const icu::Collator* {
        for (const icu::Locale& locale : {icu::Locale::getDefault(), icu::Locale::getRoot()}) {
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
