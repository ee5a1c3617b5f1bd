// Feeds arbitrary text as Chrome's "Local State" to the profile choice and as Firefox's
// profiles.ini to its profile list, which must stay inside the data folder.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto name = corvane::ChromiumPrivacyReader::chromiumActiveProfileName(text);
    if (name && name->empty()) __builtin_trap();
    for (const auto& profile : corvane::BrowserPrivacySources::profilesFromIni(text, "/home/u/.mozilla/firefox")) {
        if (!profile.starts_with("/home/u/.mozilla/firefox/")) __builtin_trap();
    }
    return 0;
}
