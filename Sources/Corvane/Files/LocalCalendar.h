#pragma once
// Calendar arithmetic in the process's local time zone (TZ), as a user counts "six months ago":
// years and months move the calendar date and keep the wall-clock time, clamping the day to the
// target month (31 August − 6 months = 28 or 29 February); days move the calendar day, so a
// day across a daylight-saving change lasts 23 or 25 hours.
// Thread-safe (localtime_r/mktime); the time zone is read when the process sets it (tzset).

#include <optional>

#include "Corvane/Shared/Date.h"

namespace corvane {

class LocalCalendar {
public:
    struct Offset {
        int years = 0;
        int months = 0;
        int days = 0;
    };

    // `date` moved by `offset` (years and months first, then days); the sub-second part is kept.
    // nullopt when the result cannot be formed (out of the platform's time range).
    std::optional<Date> adding(Date date, Offset offset) const noexcept;
};

}  // namespace corvane
