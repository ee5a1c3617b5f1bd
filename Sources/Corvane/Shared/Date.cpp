/*
 * Converts system_clock dates to and from floating-point seconds counted from 1970 or from the
 * reference date, reads monotonic uptime, and stores dates in JSON as numbers of reference-date
 * seconds.
 */
#include "Corvane/Shared/Date.h"

#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

namespace corvane {

double secondsSince1970(Date date) noexcept {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

Date dateFromSeconds1970(double seconds) noexcept {
    // A NaN or infinite input becomes the epoch instead of failing, which keeps the function
    // noexcept.
    if (!std::isfinite(seconds)) seconds = 0;
    // Keep the duration inside what system_clock can hold (about ±292 years in nanoseconds).
    constexpr double limit = 9.0e9;
    if (seconds > limit) seconds = limit;
    if (seconds < -limit) seconds = -limit;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

double secondsSinceReferenceDate(Date date) noexcept {
    // The Unix epoch gives -978307200 here, and the reference date gives 0.
    return secondsSince1970(date) - kReferenceDateOffsetSeconds;
}

Date dateFromReferenceSeconds(double seconds) noexcept {
    return dateFromSeconds1970(seconds + kReferenceDateOffsetSeconds);
}

double systemUptime() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Joins the whole and nanosecond parts: 5 s and 250000000 ns give 5.25.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void toReferenceJson(nlohmann::json& json, Date date) { json = secondsSinceReferenceDate(date); }

Date fromReferenceJson(const nlohmann::json& json) {
    if (!json.is_number()) {
        // Throws the library's own type_error, so JSON readers catch a bad date as they catch any
        // other type mismatch.
        throw nlohmann::json::type_error::create(302, "date must be a number", &json);
    }
    return dateFromReferenceSeconds(json.get<double>());
}

}  // namespace corvane
