#pragma once
// The one display of byte counts: decimal units (1 KB = 1,000 bytes), only KB, MB, GB and TB,
// 0 fraction digits for KB, 1 for MB, 2 for GB and TB, trailing zeros dropped, with the number
// symbols (separators, grouping, digits) of the language. Stateless; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

struct ByteText {
    // In L10n::language(), read anew on every call.
    static std::string format(std::int64_t bytes);
    // In the given language ("it", "en", …).
    static std::string format(std::int64_t bytes, const std::string& language);
    // As format, with every fraction digit of the unit kept ("6,0 MB", not "6 MB"): a total shown
    // beside the figures it sums reads at their precision.
    static std::string formatKeepingDigits(std::int64_t bytes, const std::string& language);
    // Figures shown together (one line, one row, one block) read at one precision: the figures
    // that share a unit keep as many fraction digits as the most precise of them needs
    // ("5,1 MB · 5,0 MB", never "5,1 MB · 5 MB"); each in the unit format() gives it.
    static std::vector<std::string> formatAlike(const std::vector<std::int64_t>& bytes, const std::string& language);
};

}  // namespace corvane
