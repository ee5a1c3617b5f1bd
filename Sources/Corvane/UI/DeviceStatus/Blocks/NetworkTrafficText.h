#pragma once
// The two texts of the per-application traffic view: what a reading's diagnostic code means to
// the user, and a byte rate ("—" when unknown; otherwise a file-style count, base 1000 with the
// units B, KB, MB, GB and TB, in the language's locale, inside the localised "{0}/s"). The rate is
// not ByteText (that one starts at KB), but it names its units as ByteText does, so a sheet never
// shows "KB/s" beside "kB/s". Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::ui {

struct NetworkTrafficText {
    // The explanation of a diagnostic code (exact, case-sensitive); the generic text for any other.
    static std::string diagnostic(std::string_view code, const std::string& language);
    static std::string rate(std::optional<std::int64_t> bytesPerSecond, const std::string& language);
    // The file-style byte count alone ("1,5 MB", "0 B").
    static std::string fileBytes(std::int64_t bytes, const std::string& language);
};

}  // namespace corvane::ui
