#include "TemperatureSensors/SmcKeyData.h"

namespace corvane {

std::uint32_t smcFourCharacterCode(std::string_view text) noexcept {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto c = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
        code = (code << 8) | c;
    }
    return code;
}

std::string smcFourCharacterText(std::uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

}  // namespace corvane
