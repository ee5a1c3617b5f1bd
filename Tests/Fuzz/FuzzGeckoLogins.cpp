// Feeds arbitrary text as a Firefox logins.json to the reader's grouping and to the deletion's
// rewrite; what the rewrite gives back must read again and hold none of the removed hosts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Privacy/BrowserPrivacyDeletion.h"
#include "Corvane/Privacy/GeckoPrivacyReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view json(reinterpret_cast<const char*>(data), size);
    const auto hosts = corvane::GeckoPrivacyReader::loginHosts(json);
    std::vector<std::string> chosen;
    if (hosts && !hosts->empty()) chosen.push_back(hosts->front().first);
    const auto rewritten = corvane::BrowserPrivacyDeletion::loginStoreWithout(json, chosen);
    if (rewritten) {
        const auto again = corvane::GeckoPrivacyReader::loginHosts(rewritten->first);
        if (!again) __builtin_trap();
        for (const auto& [host, count] : *again) {
            if (!chosen.empty() && host == chosen.front()) __builtin_trap();
        }
    }
    return 0;
}
