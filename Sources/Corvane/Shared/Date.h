#pragma once
// Dates and clocks. Dates are system_clock time points; where a date is stored or crosses a
// process it is written as seconds since 2001-01-01 00:00:00 UTC (the platform reference date).
// Work budgets count seconds of monotonic uptime, never wall-clock time.

#include <chrono>
#include <optional>

#include <nlohmann/json_fwd.hpp>

namespace corvane {

using Date = std::chrono::system_clock::time_point;

// Seconds between the Unix epoch and 2001-01-01 UTC.
inline constexpr double kReferenceDateOffsetSeconds = 978307200.0;

double secondsSinceReferenceDate(Date date) noexcept;
Date dateFromReferenceSeconds(double seconds) noexcept;
double secondsSince1970(Date date) noexcept;
Date dateFromSeconds1970(double seconds) noexcept;

// Seconds of monotonic uptime (CLOCK_MONOTONIC), the clock of every work budget.
double systemUptime() noexcept;

// JSON numbers of reference-date seconds. A non-number throws nlohmann::json::type_error.
void toReferenceJson(nlohmann::json& json, Date date);
Date fromReferenceJson(const nlohmann::json& json);

}  // namespace corvane
