#pragma once
// The fields of /proc/PID/stat after the process's name. The name stands in parentheses and may
// itself hold spaces and parentheses, so it ends at the last ')'. Header-only, so that the small
// programs (the stand-in tools) use it without the base library.

#include <optional>
#include <string_view>
#include <vector>

namespace corvane::procstat {

// Indices into the fields after the name (the stat(5) field number minus 3).
inline constexpr std::size_t kState = 0;       // field 3
inline constexpr std::size_t kParent = 1;      // field 4, ppid
inline constexpr std::size_t kUserTime = 11;   // field 14, utime (clock ticks)
inline constexpr std::size_t kSystemTime = 12; // field 15, stime
inline constexpr std::size_t kStartTime = 19;  // field 22, starttime (clock ticks after boot)
inline constexpr std::size_t kResidentPages = 21;  // field 24, rss (pages, as statm's second field)

// The fields after the name, pointing into `text`; nullopt when the text has no name or fewer
// fields than the start time needs.
inline std::optional<std::vector<std::string_view>> fields(std::string_view text) {
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> result;
    std::size_t start = close + 1;
    while (start < text.size()) {
        while (start < text.size() && (text[start] == ' ' || text[start] == '\n')) ++start;
        std::size_t end = start;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        if (end > start) result.push_back(text.substr(start, end - start));
        start = end;
    }
    if (result.size() <= kStartTime) return std::nullopt;
    return result;
}

}  // namespace corvane::procstat
