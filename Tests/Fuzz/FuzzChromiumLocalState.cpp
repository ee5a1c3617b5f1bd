// Feeds arbitrary text as Chrome's "Local State" to the profile choice and as Firefox's
// profiles.ini to its profile list. Every profile is an absolute, standardized path other than
// "/"; one outside the data folder can only come from an absolute Path= (IsRelative=0), which
// does not depend on the data folder: the same text read for another data folder lists it too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Privacy/BrowserPrivacySources.h"
#include "Corvane/Privacy/ChromiumPrivacyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvane::BrowserPrivacySources;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto name = corvane::ChromiumPrivacyReader::chromiumActiveProfileName(text);
    if (name && name->empty()) __builtin_trap();
    const std::string folder = "/home/u/.mozilla/firefox";
    const auto profiles = BrowserPrivacySources::profilesFromIni(text, folder);
    const auto elsewhere = BrowserPrivacySources::profilesFromIni(text, "/home/w/.mozilla/firefox");
    for (const auto& profile : profiles) {
        if (!profile.starts_with("/") || profile == "/" || corvane::PathUtilities::standardizedPath(profile) != profile) {
            __builtin_trap();
        }
        const bool inside = profile == folder || profile.starts_with(folder + "/");
        if (!inside && std::find(elsewhere.begin(), elsewhere.end(), profile) == elsewhere.end()) __builtin_trap();
    }
    return 0;
}
