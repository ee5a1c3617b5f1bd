// The catalogues' texts on any bytes: a strings file read as the localisation store reads its
// catalogues, then every text of it filled in as the interface fills its placeholders ("%@",
// "%1$@", "%d" …) with arguments of any length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/L10n.h"
#include "Corvane/Shared/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const std::vector<std::string> arguments{"", "Corvane", "%@", std::string(300, 'x')};
    try {
        for (const auto& [key, text] : corvane::StringsFile::parse(bytes)) {
            (void)corvane::L10n::interpolate(text, arguments);
            (void)corvane::L10n::interpolate(key, {});
        }
    } catch (const corvane::Error&) {
    }
    // The bytes themselves as one template.
    (void)corvane::L10n::interpolate(bytes, arguments);
    return 0;
}
