/*
 * Converts activity records to and from JSON and decodes whole activity logs. Dates are stored as
 * a double of seconds since the reference date, and every date passes through the same microsecond
 * rounding on creation and on decoding, so a stored record reads back equal. `from_json` requires
 * "id", "date", "title", "detail" and "reclaimedBytes" and tolerates the optional keys.
 * `decodeActivityLog` keeps the records that decode and counts the ones that do not, instead of
 * failing the whole log.
 */
#include "Corvane/Shared/ActivityRecord.h"

#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/L10n.h"

namespace corvane {

using nlohmann::json;

namespace {

// The key names behind `toString` and `activityRecordCodingKeyFromString` for
// `ActivityRecord::CodingKey`.
constexpr std::array<std::string_view, 6> kKeyNames{"id",     "date",           "title",
                                                    "detail", "reclaimedBytes", "logicalCodeRemovedBytes"};

// The reference date measured from the epoch of Date's clock: 978'307'200 seconds, here in
// microseconds.
constexpr std::int64_t kReferenceOffsetMicroseconds = 978'307'200LL * 1'000'000LL;
// Dates are kept within ±8·10^9 s of the reference date (about the years 1747 to 2254): there a
// double of seconds is finer than half a microsecond, so a microsecond date and its stored
// number convert into each other without loss.
constexpr double kLargestReferenceSeconds = 8.0e9;

using Microseconds = std::chrono::microseconds;

// Microseconds since the reference date, rounded to the nearest microsecond.
std::int64_t referenceMicroseconds(Date date) noexcept {
    // Rounded in the wider type first, so that no time point can overflow the subtraction.
    const auto micros = std::chrono::round<Microseconds>(date.time_since_epoch()).count();
    // Subtracting the offset from a value below `min + offset` would overflow, so such values
    // clamp to the smallest int64 instead.
    return micros < std::numeric_limits<std::int64_t>::min() + kReferenceOffsetMicroseconds
               ? std::numeric_limits<std::int64_t>::min()
               : micros - kReferenceOffsetMicroseconds;
}

Date dateFromReferenceMicroseconds(std::int64_t micros) noexcept {
    return Date(std::chrono::duration_cast<Date::duration>(Microseconds(micros + kReferenceOffsetMicroseconds)));
}

// One correctly rounded division (the microseconds fit a double exactly).
double referenceSeconds(Date date) noexcept { return static_cast<double>(referenceMicroseconds(date)) / 1e6; }

// Seconds outside ±8·10^9 are clamped to that range before any conversion to integers.
Date dateFromReferenceSecondsRounded(double seconds) noexcept {
    if (seconds > kLargestReferenceSeconds) seconds = kLargestReferenceSeconds;
    if (seconds < -kLargestReferenceSeconds) seconds = -kLargestReferenceSeconds;
    // Whole seconds and the fraction apart: both steps are exact but the last rounding.
    const double whole = std::floor(seconds);
    // Example: 1.5 gives whole 1 and fraction 0.5, so 1'000'000 + 500'000 µs. For -1.25, floor
    // gives -2 and the fraction 0.75, so -2'000'000 + 750'000 = -1'250'000 µs.
    const auto micros = static_cast<std::int64_t>(whole) * 1'000'000 + std::llround((seconds - whole) * 1e6);
    return dateFromReferenceMicroseconds(micros);
}

// The message names the key, for example `activity record "date": not a number`.
[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    throw ActivityRecordDecodingError("activity record \"" + std::string(key) + "\": " + std::string(problem));
}

const json& requiredMember(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) fail(key, "missing");
    return *it;
}

std::int64_t int64Value(const json& value, const char* key) {
    // Unsigned is tested first because nlohmann reports unsigned numbers as integers too. This
    // keeps values above INT64_MAX from being read through the signed path.
    if (value.is_number_unsigned()) {
        const auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail(key, "out of range");
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Exactly integral numbers written with a fraction still read, as the platform's decoder does.
        const double raw = value.get<double>();
        constexpr double limit = 9223372036854775808.0;  // 2^63
        // 2^63 is excluded because INT64_MAX has no exact double, while -2^63 is exactly
        // INT64_MIN. Example: 3.0 reads as 3, 3.5 and infinity fail.
        if (std::isfinite(raw) && std::trunc(raw) == raw && raw >= -limit && raw < limit) {
            return static_cast<std::int64_t>(raw);
        }
        fail(key, "not an integer of 64 bits");
    }
    fail(key, "not a number");
}

std::string stringValue(const json& value, const char* key) {
    if (!value.is_string()) fail(key, "not a string");
    return value.get<std::string>();
}

}  // namespace

std::string_view toString(ActivityRecord::CodingKey key) noexcept { return rawValues::rawValue(kKeyNames, key); }

std::optional<ActivityRecord::CodingKey> activityRecordCodingKeyFromString(std::string_view text) noexcept {
    return rawValues::fromRawValue<ActivityRecord::CodingKey>(kKeyNames, text);
}

// The date is rounded through the stored seconds here, so a new record compares equal to its JSON
// round trip.
ActivityRecord ActivityRecord::make(std::string title, std::string detail, std::int64_t reclaimedBytes,
                                    std::optional<std::int64_t> logicalCodeRemovedBytes, Date date) {
    ActivityRecord record;
    record.id = UUID::random();
    record.date = dateFromReferenceSecondsRounded(referenceSeconds(date));
    record.title = std::move(title);
    record.detail = std::move(detail);
    record.reclaimedBytes = reclaimedBytes;
    record.logicalCodeRemovedBytes = logicalCodeRemovedBytes;
    return record;
}

// `detail` keeps the Italian rendering for readers that show it as stored, and `detailText` keeps
// the localisable form.
ActivityRecord ActivityRecord::make(std::string title, LocalizedText detail, std::int64_t reclaimedBytes,
                                    std::optional<std::int64_t> logicalCodeRemovedBytes, Date date) {
    // The Italian text, for readers that show "detail" as it is stored.
    ActivityRecord record = make(std::move(title), detail.render("it"), reclaimedBytes, logicalCodeRemovedBytes, date);
    record.detailText = std::move(detail);
    return record;
}

// Prefers the structured text. Records without it translate the stored `detail` through L10n.
std::string ActivityRecord::detailIn(const std::string& language) const {
    return detailText ? detailText->render(language) : L10n::tr(detail, language);
}

// Empty optionals are left out of the object rather than written as null.
void to_json(json& j, const ActivityRecord& record) {
    j = json::object();
    j["id"] = record.id.string();
    j["date"] = referenceSeconds(record.date);
    j["title"] = record.title;
    j["detail"] = record.detail;
    j["reclaimedBytes"] = record.reclaimedBytes;
    if (record.logicalCodeRemovedBytes) j["logicalCodeRemovedBytes"] = *record.logicalCodeRemovedBytes;
    if (record.detailText) j["detailText"] = *record.detailText;
    if (record.outcome) j["outcome"] = std::string(toString(*record.outcome));
}

// Decodes into a local record and assigns only at the end, so `record` stays untouched whenever a
// check throws.
void from_json(const json& j, ActivityRecord& record) {
    if (!j.is_object()) throw ActivityRecordDecodingError("activity record: not an object");
    ActivityRecord out;

    const auto id = UUID::parse(stringValue(requiredMember(j, "id"), "id"));
    if (!id) fail("id", "not a UUID");
    out.id = *id;

    const json& date = requiredMember(j, "date");
    if (!date.is_number()) fail("date", "not a number");
    out.date = dateFromReferenceSecondsRounded(date.get<double>());

    out.title = stringValue(requiredMember(j, "title"), "title");
    out.detail = stringValue(requiredMember(j, "detail"), "detail");
    out.reclaimedBytes = int64Value(requiredMember(j, "reclaimedBytes"), "reclaimedBytes");

    // An explicit null reads as absent.
    const auto logical = j.find("logicalCodeRemovedBytes");
    if (logical != j.end() && !logical->is_null()) {
        out.logicalCodeRemovedBytes = int64Value(*logical, "logicalCodeRemovedBytes");
    }
    if (const auto text = j.find("detailText"); text != j.end()) {
        try {
            out.detailText = text->get<LocalizedText>();
        } catch (const std::exception&) {
            // Written by a later version, or damaged: the stored detail text still reads.
        }
    }
    // A non-string outcome is ignored. A string is handed to `statusOutcomeFromString` as it is.
    if (const auto outcome = j.find("outcome"); outcome != j.end() && outcome->is_string()) {
        out.outcome = statusOutcomeFromString(outcome->get_ref<const std::string&>());
    }
    record = std::move(out);
}

// A non-array log yields no records and `notList`. Only `ActivityRecordDecodingError` is caught
// per element, so each failing element adds one to `skippedRecords` and the rest still decode.
ActivityLogDecoding decodeActivityLog(const json& log) {
    ActivityLogDecoding result;
    if (!log.is_array()) {
        result.notRead = ActivityLogUnreadReason::notList;
        return result;
    }
    result.records.reserve(log.size());
    for (const auto& element : log) {
        try {
            ActivityRecord record;
            from_json(element, record);
            result.records.push_back(std::move(record));
        } catch (const ActivityRecordDecodingError&) {
            ++result.skippedRecords;
        }
    }
    return result;
}

ActivityLogDecoding decodeActivityLog(std::string_view bytes) {
    // Parsing with exceptions disabled gives a discarded value on bad input, which is reported as
    // `notJSON` instead of thrown.
    const json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
        ActivityLogDecoding result;
        result.notRead = ActivityLogUnreadReason::notJSON;
        return result;
    }
    return decodeActivityLog(parsed);
}

// Each record goes through `to_json`, keeping the order of `records`.
json encodeActivityLog(const std::vector<ActivityRecord>& records) {
    json log = json::array();
    for (const auto& record : records) log.push_back(record);
    return log;
}

}  // namespace corvane
