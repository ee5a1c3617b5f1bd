#include "TemperatureSensors/SmcKeyData.h"

#include <cstring>

namespace corvane {

std::uint32_t smcFourCharacterCode(std::string_view text) noexcept {
    std::uint32_t code = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Missing characters become spaces, so "ui8" encodes as "ui8 ". The first character lands
        // in the top byte.
        const auto c = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
        code = (code << 8) | c;
    }
    return code;
}

std::string smcFourCharacterText(std::uint32_t code) {
    std::string text(4, ' ');
    // Reads the top byte first, mirroring smcFourCharacterCode.
    for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

bool answerSmcStructCall(std::uint32_t selector, const void* input, std::size_t inputSize, void* output,
                         std::size_t* outputSize,
                         const std::function<std::uint8_t(const SMCKeyData& request, SMCKeyData& answer)>& handle) {
    if (selector != kSMCUserClientSelector || input == nullptr || output == nullptr || outputSize == nullptr ||
        inputSize != sizeof(SMCKeyData) || *outputSize < sizeof(SMCKeyData)) {
        return false;
    }
    SMCKeyData request;
    std::memcpy(&request, input, sizeof request);
    SMCKeyData answer;
    answer.key = request.key;
    // handle fills type, size and bytes in the answer. A failing key still makes the call return
    // true, with a non-zero result.
    answer.result = handle(request, answer);
    // The copy happens only after handle returns.
    std::memcpy(output, &answer, sizeof answer);
    *outputSize = sizeof answer;
    return true;
}

}  // namespace corvane
