// Feeds arbitrary bytes as a Firefox session file (mozLz40: magic, declared size, LZ4 block,
// JSON) to the tab count.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/GeckoPrivacyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto tabs = corvane::GeckoPrivacyReader::sessionTabCount(bytes); tabs && *tabs < 0) __builtin_trap();
    return 0;
}
