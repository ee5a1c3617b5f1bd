#pragma once
// Sets the process's time zone (TZ) for one test and restores it afterwards. Tests that count
// calendar days across a daylight-saving change use it with Europe/Rome.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace corvane::testing {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) {
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        struct stat st {};
        available_ = ::stat(("/usr/share/zoneinfo/" + zone).c_str(), &st) == 0;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    // Whether the zone's rules are installed (tzdata); without them the zone reads as UTC.
    bool available() const noexcept { return available_; }

private:
    std::optional<std::string> previous_;
    bool available_ = false;
};

}  // namespace corvane::testing
