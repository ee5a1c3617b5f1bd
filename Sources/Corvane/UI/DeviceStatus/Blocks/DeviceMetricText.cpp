/*
 * Formats the device status values with ICU number formatters, cached per thread for each language
 * and precision and set to round halves up. number() is the base of every figure here: it turns a
 * value that is not finite, or an ICU failure, into "—". fanSpeed, fanMode and watts first pick or
 * reduce the value from the status and return their Italian keys for the cases with nothing to
 * show.
 */
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

namespace corvane::ui {

namespace {

// The formatter stays alive for the rest of the thread, because the map owns it through unique_ptr
// and entries are never erased, so the raw pointer returned can be kept.
const icu::number::LocalizedNumberFormatter* formatter(const std::string& language, int minimum, int maximum) {
    // One formatter per language and precision, per thread: making one costs far more than using it.
    thread_local std::map<std::tuple<std::string, int, int>, std::unique_ptr<icu::number::LocalizedNumberFormatter>>
        cache;
    // operator[] adds an empty slot for a new key, which the check below then fills.
    auto& slot = cache[{language, minimum, maximum}];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(language, status);
        // If the tag is not a valid BCP 47 tag, the string is passed to the plain Locale
        // constructor instead, so a form such as an underscore-separated id still gets a locale.
        if (U_FAILURE(status) || locale.isBogus()) locale = icu::Locale(language.c_str());
        slot = std::make_unique<icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(locale)
                .precision(icu::number::Precision::minMaxFraction(minimum, maximum))
                .roundingMode(UNUM_ROUND_HALFUP));
    }
    return slot.get();
}

}  // namespace

// std::round sends halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double DeviceMetricText::rounded(double value) { return std::round(value); }

std::string DeviceMetricText::number(double value, int minimumFraction, int maximumFraction,
                                     const std::string& language) {
    // Infinity and NaN are caught here, before they reach ICU.
    if (!std::isfinite(value)) return "—";
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        formatter(language, minimumFraction, maximumFraction)->formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) return "—";
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string DeviceMetricText::integer(double value, const std::string& language) { return number(value, 0, 0, language); }

std::string DeviceMetricText::fanSpeed(const std::optional<DeviceFanStatus>& status, const std::string& language) {
    if (!status) return "Non disponibile";
    if (status->readings.empty()) return "Nessuna ventola";
    // A reading that is not a number never wins (it would print as a speed).
    std::optional<double> fastest;
    for (const auto& reading : status->readings) {
        if (std::isfinite(reading.rpm) && (!fastest || reading.rpm > *fastest)) fastest = reading.rpm;
    }
    if (!fastest) return "Non disponibile";
    return integer(*fastest, language) + " RPM";
}

std::string DeviceMetricText::fanMode(const std::optional<DeviceFanStatus>& status, DeviceFanMode selected) {
    // A selected cool or maximum mode wins over whatever the readings report.
    if (selected == DeviceFanMode::cool) return "Fresco";
    if (selected == DeviceFanMode::maximum) return "Max";
    if (!status || status->readings.empty()) return "Velocità ventole";
    const auto& readings = status->readings;
    // One manual reading is enough: modes [0, 1] give "Manuale", [0, 3] give "Auto", and [0, 2]
    // fall through to "Velocità ventole".
    if (std::any_of(readings.begin(), readings.end(), [](const auto& r) { return r.mode == 1; })) return "Manuale";
    if (std::all_of(readings.begin(), readings.end(), [](const auto& r) { return r.mode == 0 || r.mode == 3; })) {
        return "Auto";
    }
    return "Velocità ventole";
}

std::string DeviceMetricText::watts(std::optional<double> value, bool precise, const std::string& language) {
    if (!value || !std::isfinite(*value)) return "Non disponibile";
    // The sign is dropped, so -3.25 W and 3.25 W print the same.
    const double magnitude = std::fabs(*value);
    // Precise values below 0.01 would round to zero, so they show as "<", a no-break space and
    // 0.01; 0.004 gives that text, while exactly 0 goes on to print 0.
    if (precise && magnitude != 0 && magnitude < 0.01) return "<\u00A0" + number(0.01, 0, 2, language) + " W";
    // Without precision 0.004 prints as 0 W, and 12.35 prints as 12.4 W because halves go up.
    return number(magnitude, 0, precise ? 2 : 1, language) + " W";
}

}  // namespace corvane::ui
