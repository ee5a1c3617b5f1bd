#pragma once
// Small readers and writers the stand-in tools share: whole small files (the kernel's /proc and
// /sys files report no size, so they are read to their end), "Key: value" tables, and the
// number formats the Mac's tools print.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::mactools {

// The whole file, at most `maximumBytes`; nullopt when it cannot be opened or read.
std::optional<std::string> readText(const std::string& path, std::size_t maximumBytes = 1u << 20);
// The file's first line without its line feed and surrounding blanks; nullopt when unreadable
// or empty.
std::optional<std::string> readLine(const std::string& path);
// A file holding one decimal integer (sysfs attributes); nullopt otherwise.
std::optional<std::int64_t> readInteger(const std::string& path);
// The target of a link, nullopt when it is none.
std::optional<std::string> readLink(const std::string& path);
bool isFolder(const std::string& path);
// The names in a folder (no "." and ".."), sorted; empty when it cannot be listed.
std::vector<std::string> folderNames(const std::string& path);

std::string_view trimmed(std::string_view text);
std::vector<std::string_view> lines(std::string_view text);
// The fields of a line separated by runs of blanks and tabs.
std::vector<std::string> whitespaceFields(std::string_view line);
// The rows of a kernel table with a header line (/proc/swaps, /proc/net/route) as fields, the
// header left out; nullopt when the file cannot be read.
std::optional<std::vector<std::vector<std::string>>> tableRows(const std::string& path);
// "MemTotal:   16318480 kB" lines as name -> the first number (kB as written).
std::map<std::string, std::int64_t> keyedNumbers(std::string_view text);

// printf-style formatting into a string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Text for a JSON string literal, quotes included.
std::string jsonString(std::string_view text);
// Text for XML character data.
std::string xmlEscaped(std::string_view text);

}  // namespace corvane::mactools
