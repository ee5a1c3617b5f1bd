#include "Corvane/UI/DeviceStatus/Blocks/NetworkTrafficText.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "Corvane/Shared/L10n.h"
#include "Corvane/UI/DeviceStatus/Blocks/DeviceMetricText.h"

namespace corvane::ui {

std::string NetworkTrafficText::diagnostic(std::string_view code, const std::string& language) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTexts{{
        {"notPermitted", "macOS non consente di leggere il traffico delle app."},
        {"timeout", "La lettura del traffico delle app ha impiegato troppo tempo."},
        {"partial", "Alcuni processi non sono leggibili. L’elenco può essere incompleto."},
        {"noSamples", "Non è ancora disponibile un intervallo di traffico valido."},
        {"malformedOutput", "I dati del traffico delle app non sono disponibili in un formato leggibile."},
    }};
    for (const auto& [known, text] : kTexts) {
        if (code == known) return L10n::tr(text, language);
    }
    return L10n::tr("Impossibile leggere il traffico delle app.", language);
}

std::string NetworkTrafficText::fileBytes(std::int64_t bytes, const std::string& language) {
    // The file style: base 1000, the largest unit in which the count is at least 1; no fraction
    // digits for B and KB, up to one for MB, up to two above (trailing zeros dropped).
    static constexpr std::array<const char*, 5> kUnits{"B", "KB", "MB", "GB", "TB"};
    const bool negative = bytes < 0;
    double value = std::fabs(static_cast<double>(bytes));
    std::size_t unit = 0;
    while (value >= 1000 && unit + 1 < kUnits.size()) {
        value /= 1000;
        ++unit;
    }
    // A value that rounds up to 1000 moves to the next unit ("999,96 KB" reads "1 MB").
    const auto digitsOf = [](std::size_t u) { return u <= 1 ? 0 : u == 2 ? 1 : 2; };
    int digits = digitsOf(unit);
    const double scale = std::pow(10.0, digits);
    if (unit + 1 < kUnits.size() && std::round(value * scale) / scale >= 1000) {
        value /= 1000;
        ++unit;
        digits = digitsOf(unit);
    }
    const std::string number = DeviceMetricText::number(negative ? -value : value, 0, digits, language);
    return number + " " + kUnits[unit];
}

std::string NetworkTrafficText::rate(std::optional<std::int64_t> bytesPerSecond, const std::string& language) {
    if (!bytesPerSecond) return "—";
    return L10n::trFormat("{0}/s", language, fileBytes(*bytesPerSecond, language));
}

}  // namespace corvane::ui
