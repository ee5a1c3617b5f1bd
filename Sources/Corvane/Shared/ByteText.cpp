// Byte counts as text: unit choice and rounding are integer arithmetic here (exact for every
// Int64, including the most negative); only the number symbols come from ICU, cached per
// language and thread.
#include "Corvane/Shared/ByteText.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>

#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

constexpr std::size_t kMaximumCachedLanguages = 32;

struct NumberSymbols {
    std::string decimalSeparator = ".";
    std::string groupingSeparator = ",";
    std::string minusSign = "-";
    std::array<std::string, 10> digits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    int groupingSize = 3;
    int secondaryGroupingSize = 3;
    int minimumGroupingDigits = 1;
    bool groupingUsed = true;
};

std::string byteTextUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

NumberSymbols readSymbols(const std::string& language) {
    NumberSymbols result;
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(language, status);
    if (U_FAILURE(status) || locale.isBogus()) locale = icu::Locale(language.c_str());

    status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(locale, status);
    if (U_SUCCESS(status)) {
        using S = icu::DecimalFormatSymbols;
        result.decimalSeparator = byteTextUTF8(symbols.getConstSymbol(S::kDecimalSeparatorSymbol));
        result.groupingSeparator = byteTextUTF8(symbols.getConstSymbol(S::kGroupingSeparatorSymbol));
        result.minusSign = byteTextUTF8(symbols.getConstSymbol(S::kMinusSignSymbol));
        constexpr std::array<S::ENumberFormatSymbol, 10> digitSymbols{
            S::kZeroDigitSymbol, S::kOneDigitSymbol,   S::kTwoDigitSymbol,   S::kThreeDigitSymbol,
            S::kFourDigitSymbol, S::kFiveDigitSymbol,  S::kSixDigitSymbol,   S::kSevenDigitSymbol,
            S::kEightDigitSymbol, S::kNineDigitSymbol};
        for (std::size_t i = 0; i < digitSymbols.size(); ++i) {
            std::string digit = byteTextUTF8(symbols.getConstSymbol(digitSymbols[i]));
            if (!digit.empty()) result.digits[i] = std::move(digit);
        }
    }

    status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (const auto* decimal = dynamic_cast<const icu::DecimalFormat*>(format.get()); U_SUCCESS(status) && decimal) {
        result.groupingUsed = decimal->isGroupingUsed();
        if (decimal->getGroupingSize() > 0) result.groupingSize = decimal->getGroupingSize();
        result.secondaryGroupingSize =
            decimal->getSecondaryGroupingSize() > 0 ? decimal->getSecondaryGroupingSize() : result.groupingSize;
        if (decimal->getMinimumGroupingDigits() > 0) result.minimumGroupingDigits = decimal->getMinimumGroupingDigits();
    }

    // The legacy formatter does not expose the locale's minimum grouping digits (Spanish and
    // Polish leave four-digit numbers ungrouped); the current one applies them, so ask it
    // whether 1000 gets a separator.
    status = U_ZERO_ERROR;
    const icu::UnicodeString thousand =
        icu::number::NumberFormatter::withLocale(locale).formatInt(1000, status).toString(status);
    const icu::UnicodeString separator = icu::UnicodeString::fromUTF8(result.groupingSeparator);
    if (U_SUCCESS(status) && !separator.isEmpty() && result.groupingSize == 3 && thousand.indexOf(separator) < 0) {
        result.minimumGroupingDigits = std::max(result.minimumGroupingDigits, 2);
    }
    return result;
}

const NumberSymbols& symbolsFor(const std::string& language) {
    thread_local std::unordered_map<std::string, NumberSymbols> cache;
    auto found = cache.find(language);
    if (found != cache.end()) return found->second;
    if (cache.size() >= kMaximumCachedLanguages) cache.clear();
    return cache.emplace(language, readSymbols(language)).first->second;
}

std::string localizedDigits(const std::string& ascii, const NumberSymbols& symbols) {
    std::string out;
    for (const char c : ascii) out += symbols.digits[static_cast<std::size_t>(c - '0')];
    return out;
}

// The integer part with the locale's grouping: the first group from the right has
// `groupingSize` digits, the others `secondaryGroupingSize`; numbers shorter than
// groupingSize + minimumGroupingDigits are not grouped.
std::string groupedInteger(std::uint64_t value, const NumberSymbols& symbols) {
    const std::string ascii = std::to_string(value);
    const auto length = static_cast<int>(ascii.size());
    if (!symbols.groupingUsed || length < symbols.groupingSize + symbols.minimumGroupingDigits) {
        return localizedDigits(ascii, symbols);
    }
    std::vector<std::string> groups;  // from the right
    int end = length;
    int size = symbols.groupingSize;
    while (end > 0) {
        const int start = end > size ? end - size : 0;
        groups.push_back(ascii.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        end = start;
        size = symbols.secondaryGroupingSize;
    }
    std::string out;
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        if (!out.empty()) out += symbols.groupingSeparator;
        out += localizedDigits(*group, symbols);
    }
    return out;
}

struct Unit {
    const char* name;
    std::uint64_t bytes;
    int fractionDigits;
};

constexpr std::array<Unit, 4> kUnits{{
    {"TB", 1'000'000'000'000ull, 2},
    {"GB", 1'000'000'000ull, 2},
    {"MB", 1'000'000ull, 1},
    {"KB", 1'000ull, 0},
}};

// A count rounded to its unit's precision: the whole part and every fraction digit.
struct Rounded {
    const Unit* unit = nullptr;
    bool negative = false;
    std::uint64_t scaled = 0;  // in units of the last fraction digit
    std::uint64_t whole = 0;
    std::string fraction;  // every digit of the unit's precision

    // The fraction digits left once trailing zeros are dropped.
    std::size_t neededDigits() const {
        const auto last = fraction.find_last_not_of('0');
        return last == std::string::npos ? 0 : last + 1;
    }
};

Rounded rounded(std::int64_t bytes) {
    Rounded out;
    out.negative = bytes < 0;
    const std::uint64_t magnitude =
        out.negative ? static_cast<std::uint64_t>(-(bytes + 1)) + 1u : static_cast<std::uint64_t>(bytes);

    // The largest unit in which the value is at least 1; KB below that.
    out.unit = &kUnits.back();
    for (const Unit& candidate : kUnits) {
        if (magnitude >= candidate.bytes) {
            out.unit = &candidate;
            break;
        }
    }
    std::uint64_t scale = 1;
    for (int i = 0; i < out.unit->fractionDigits; ++i) scale *= 10;
    // Round half up to the unit's precision: `step` bytes make one unit of the last digit.
    const std::uint64_t step = out.unit->bytes / scale;
    out.scaled = magnitude / step;
    if (magnitude % step >= step - magnitude % step) ++out.scaled;  // remainder >= half a step

    out.whole = out.scaled / scale;
    if (out.unit->fractionDigits > 0) {
        out.fraction = std::to_string(out.scaled % scale);
        out.fraction.insert(0, static_cast<std::size_t>(out.unit->fractionDigits) - out.fraction.size(), '0');
    }
    return out;
}

// The rounded count with `digits` of its fraction digits (at most the unit's).
std::string written(const Rounded& value, std::size_t digits, const std::string& language) {
    const NumberSymbols& symbols = symbolsFor(language);
    const std::string fraction = value.fraction.substr(0, std::min(digits, value.fraction.size()));
    std::string text;
    if (value.negative && value.scaled != 0) text += symbols.minusSign;
    text += groupedInteger(value.whole, symbols);
    if (!fraction.empty()) text += symbols.decimalSeparator + localizedDigits(fraction, symbols);
    text += ' ';
    text += value.unit->name;
    return text;
}

}  // namespace

std::string ByteText::format(std::int64_t bytes) { return format(bytes, L10n::language()); }

std::string ByteText::format(std::int64_t bytes, const std::string& language) {
    const Rounded value = rounded(bytes);
    return written(value, value.neededDigits(), language);
}

std::string ByteText::formatKeepingDigits(std::int64_t bytes, const std::string& language) {
    const Rounded value = rounded(bytes);
    return written(value, value.fraction.size(), language);
}

std::vector<std::string> ByteText::formatAlike(const std::vector<std::int64_t>& bytes, const std::string& language) {
    std::vector<Rounded> values;
    values.reserve(bytes.size());
    for (const std::int64_t count : bytes) values.push_back(rounded(count));
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const Rounded& value : values) {
        std::size_t digits = 0;
        for (const Rounded& other : values) {
            if (other.unit == value.unit) digits = std::max(digits, other.neededDigits());
        }
        texts.push_back(written(value, digits, language));
    }
    return texts;
}

}  // namespace corvane
