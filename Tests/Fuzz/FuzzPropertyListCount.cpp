// Feeds arbitrary bytes as Safari's Downloads.plist or LastSession.plist to the entry count.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/SafariPrivacyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto count = corvane::SafariPrivacyReader::propertyListEntryCount(bytes); count && *count < 0) __builtin_trap();
    return 0;
}
