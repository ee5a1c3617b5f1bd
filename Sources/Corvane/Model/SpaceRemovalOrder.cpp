/*
 * Builds a byte key per text whose plain order is the code-point order of its NFC form. ASCII text
 * is its own key; other text goes through ICU to NFC and back to UTF-8. less compares keys, and
 * sort computes each key once, stable-sorts indices by key and then moves the removals into that
 * order.
 */
#include "Corvane/Model/SpaceRemovalOrder.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>


namespace corvane {

namespace {

bool spaceOrderIsASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string SpaceRemovalOrder::key(std::string_view text) {
    // ASCII is already in composed form, and UTF-8's byte order is its code-point order.
    if (spaceOrderIsASCII(text)) return std::string(text);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString composed;
    if (U_SUCCESS(status)) composed = nfc->normalize(source, status);
    // When ICU gives no NFC instance or normalisation fails, the unnormalised text becomes the
    // key, so every text still gets one.
    if (U_FAILURE(status)) composed = source;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

bool SpaceRemovalOrder::less(std::string_view a, std::string_view b) {
    // Two ASCII texts compare directly without building keys; any non-ASCII text on either side
    // sends both through key.
    if (spaceOrderIsASCII(a) && spaceOrderIsASCII(b)) return a < b;
    return key(a) < key(b);
}

void SpaceRemovalOrder::sort(std::vector<SpaceMap::Removal>& removals) {
    std::vector<std::string> keys;
    keys.reserve(removals.size());
    for (const auto& removal : removals) keys.push_back(key(removal.path));
    std::vector<std::size_t> order(removals.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorting indices instead of removals keeps each key aligned with its removal; stable_sort
    // keeps removals with equal keys in their input order.
    std::stable_sort(order.begin(), order.end(), [&keys](std::size_t x, std::size_t y) { return keys[x] < keys[y]; });
    std::vector<SpaceMap::Removal> sorted;
    sorted.reserve(removals.size());
    // Each removal is moved exactly once; the emptied originals are discarded by the assignment
    // below.
    for (const std::size_t index : order) sorted.push_back(std::move(removals[index]));
    removals = std::move(sorted);
}

}  // namespace corvane
