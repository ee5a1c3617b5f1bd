#include "Corvane/Files/LocalCalendar.h"

#include <cerrno>
#include <climits>
#include <ctime>

namespace corvane {

namespace {

bool isGregorianLeapYear(long long year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInCalendarMonth(long long year, int month) noexcept {  // month 0…11
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 1 && isGregorianLeapYear(year) ? 29 : kDays[month];
}

}  // namespace

std::optional<Date> LocalCalendar::adding(Date date, Offset offset) const noexcept {
    using namespace std::chrono;
    const auto sinceEpoch = date.time_since_epoch();
    auto wholeSeconds = duration_cast<seconds>(sinceEpoch);
    if (wholeSeconds > sinceEpoch) wholeSeconds -= seconds(1);  // floor for dates before 1970
    const auto fraction = sinceEpoch - wholeSeconds;

    const std::time_t seconds1970 = static_cast<std::time_t>(wholeSeconds.count());
    std::tm local{};
    if (::localtime_r(&seconds1970, &local) == nullptr) return std::nullopt;

    // Years and months on the calendar date, the day clamped to the target month.
    const long long totalMonths = static_cast<long long>(local.tm_year) * 12 + local.tm_mon +
                                  static_cast<long long>(offset.years) * 12 + offset.months;
    long long year = totalMonths / 12;
    long long month = totalMonths % 12;
    if (month < 0) {
        month += 12;
        year -= 1;
    }
    if (year < INT_MIN + 1900 || year > INT_MAX - 1900) return std::nullopt;
    local.tm_year = static_cast<int>(year);
    local.tm_mon = static_cast<int>(month);
    const int lastDay = daysInCalendarMonth(year + 1900, local.tm_mon);
    if (local.tm_mday > lastDay) local.tm_mday = lastDay;

    // Days on the calendar day; mktime normalises the day count across months and years and
    // finds the offset in force at the new date.
    const long long day = static_cast<long long>(local.tm_mday) + offset.days;
    if (day < INT_MIN || day > INT_MAX) return std::nullopt;
    local.tm_mday = static_cast<int>(day);
    local.tm_isdst = -1;
    errno = 0;
    const std::time_t moved = ::mktime(&local);
    if (moved == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return Date(duration_cast<Date::duration>(seconds(moved)) + fraction);
}

}  // namespace corvane
