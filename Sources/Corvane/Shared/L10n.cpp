// Placeholder implementation: returns keys unchanged until the catalogues are built.
#include "Corvane/Shared/L10n.h"

#include <cstdio>

namespace corvane {

std::string L10n::language() { return "it"; }
std::vector<std::string> L10n::supportedLanguages() { return {"en", "it"}; }
std::string L10n::tr(std::string_view key, const std::string&) { return std::string(key); }

std::string L10n::interpolate(std::string_view templateText, const std::vector<std::string>& arguments) {
    std::string out;
    for (std::size_t i = 0; i < templateText.size();) {
        if (templateText[i] == '{') {
            std::size_t j = i + 1;
            while (j < templateText.size() && templateText[j] >= '0' && templateText[j] <= '9') ++j;
            if (j > i + 1 && j < templateText.size() && templateText[j] == '}' && j - i - 1 < 9) {
                const auto index = std::stoul(std::string(templateText.substr(i + 1, j - i - 1)));
                if (index < arguments.size()) {
                    out += arguments[index];
                    i = j + 1;
                    continue;
                }
            }
        }
        out.push_back(templateText[i]);
        ++i;
    }
    return out;
}

std::string L10n::decimal(double value, const std::string&) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}
std::string L10n::date(Date, const std::string&) { return {}; }
std::string L10n::time(Date, const std::string&) { return {}; }

}  // namespace corvane
