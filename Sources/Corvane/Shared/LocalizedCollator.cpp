#include "Corvane/Shared/LocalizedCollator.h"

#include <unordered_map>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Corvane/Shared/L10n.h"

namespace corvane {

struct LocalizedCollator::Impl {
    std::unique_ptr<icu::Collator> collator;
};

LocalizedCollator::LocalizedCollator(const std::string& language, Kind kind) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(language.c_str()), status));
    if (U_FAILURE(status) || !collator) return;
    // Secondary strength: letter case is ignored, accents are not.
    collator->setStrength(icu::Collator::SECONDARY);
    if (kind == Kind::standard) collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status)) return;
    impl_ = std::make_unique<Impl>(Impl{std::move(collator)});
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
    if (!impl_) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = impl_->collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return static_cast<int>(result);
}

std::string LocalizedCollator::sortKey(std::string_view text) const {
    std::string key;
    appendSortKey(text, key);
    return key;
}

void LocalizedCollator::appendSortKey(std::string_view text, std::string& out) const {
    if (!impl_) {
        out.append(text);
        return;
    }
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const std::size_t start = out.size();
    std::size_t capacity = 2 * static_cast<std::size_t>(unicode.length()) + 16;
    for (;;) {
        out.resize(start + capacity);
        const int32_t length = impl_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(out.data() + start),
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
