/*
 * Reads small files and slices their text: readText hands the reading to smallfiles, and readLine,
 * readInteger and tableRows narrow its result step by step. lines, trimmed and whitespaceFields
 * split text for tableRows and keyedNumbers, and format, jsonString and xmlEscaped build output
 * text. No function keeps state between calls.
 */
#include "CorvaneMacTools/ToolText.h"

#include "Corvane/Platform/SmallFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::mactools {

std::optional<std::string> readText(const std::string& path, std::size_t maximumBytes) {
    return smallfiles::read(path, maximumBytes);
}

std::optional<std::string> readLine(const std::string& path) {
    const auto text = readText(path, 64 * 1024);
    if (!text) return std::nullopt;
    // With no line feed, find gives npos and substr keeps the whole text. A file that starts with
    // an empty line yields nullopt even when later lines hold text.
    const std::string_view first = trimmed(std::string_view(*text).substr(0, text->find('\n')));
    if (first.empty()) return std::nullopt;
    return std::string(first);
}

std::optional<std::int64_t> readInteger(const std::string& path) {
    const auto line = readLine(path);
    if (!line) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(line->c_str(), &end, 10);
    // The line is already trimmed, so trailing text fails the end check: "42" gives 42, while "12
    // kB" or "0x10" give nullopt. ERANGE from an overflowing value also gives nullopt.
    if (errno != 0 || end == line->c_str() || *end != '\0') return std::nullopt;
    return value;
}

std::optional<std::string> readLink(const std::string& path) {
    char buffer[4096];
    // readlink adds no NUL, so the length it returns bounds the string. A result that fills the
    // whole buffer may be cut short, so it is refused.
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

bool isFolder(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> folderNames(const std::string& path) { return smallfiles::folderNames(path); }

std::vector<std::string> whitespaceFields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each pass skips a run of blanks and then takes one field: "  a\tb  " gives {"a", "b"}, and
    // an empty line gives no fields.
    while (start < line.size()) {
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
        std::size_t end = start;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
        if (end > start) fields.emplace_back(line.substr(start, end - start));
        start = end;
    }
    return fields;
}

std::optional<std::vector<std::vector<std::string>>> tableRows(const std::string& path) {
    const auto text = readText(path);
    if (!text) return std::nullopt;
    std::vector<std::vector<std::string>> rows;
    const auto all = lines(*text);
    // Starting at 1 drops the header line. A blank line inside the table gives an empty row, and
    // an empty file gives no rows.
    for (std::size_t i = 1; i < all.size(); ++i) rows.push_back(whitespaceFields(all[i]));
    return rows;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The views point into `text`, which must outlive them. "a\n\nb\n" gives "a", "", "b": a final
// line feed adds no empty line, and a '\r' stays in the line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::map<std::string, std::int64_t> keyedNumbers(std::string_view text) {
    std::map<std::string, std::int64_t> numbers;
    for (const std::string_view line : lines(text)) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;
        const std::string value(trimmed(line.substr(colon + 1)));
        char* end = nullptr;
        errno = 0;
        const long long number = std::strtoll(value.c_str(), &end, 10);
        // Unlike readInteger, trailing text is allowed: in "MemTotal:   16318480 kB", strtoll
        // stops at the space and gives 16318480. A key with no digits after its colon is skipped,
        // and emplace keeps the first of duplicate keys.
        if (errno != 0 || end == value.c_str()) continue;
        numbers.emplace(std::string(trimmed(line.substr(0, colon))), number);
    }
    return numbers;
}

std::string format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    va_list copy;
    // The first vsnprintf only measures and uses up its va_list, so the copy is measured and the
    // original is kept for writing.
    va_copy(copy, arguments);
    const int size = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string text;
    if (size > 0) {
        // One more byte leaves room for the NUL that vsnprintf writes, which the next resize
        // drops. A size of zero or an error leaves the text empty.
        text.resize(static_cast<std::size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), pattern, arguments);
        text.resize(static_cast<std::size_t>(size));
    }
    va_end(arguments);
    return text;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += format("\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default:
                // Control characters other than tab and line breaks are not allowed in XML 1.0.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
        }
    }
    return out;
}

}  // namespace corvane::mactools
