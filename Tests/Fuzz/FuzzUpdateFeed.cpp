// Feeds arbitrary bytes to the update feed's readers as a downloaded feed reaches them: the
// signature comment is split off and decoded, the document parsed, and the newest item chosen.
// Version ordering must stay a total order over the versions found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Corvane/UI/Shell/Appcast.h"
#include "Corvane/UI/Shell/UpdateFeedError.h"
#include "Corvane/UI/Shell/UpdateSignature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view feed(reinterpret_cast<const char*>(data), size);
    std::string_view document = feed;
    if (const auto split = corvane::Appcast::splitSignedFeed(feed)) {
        if (split->document.size() + split->signature.size() > feed.size()) __builtin_trap();
        if (const auto signature = corvane::UpdateSignature::decodeBase64(split->signature)) {
            (void)corvane::UpdateSignature::verifyEd25519(std::string(32, '\0'), split->document, *signature);
        }
        document = split->document;
    }
    try {
        const auto items = corvane::Appcast::parse(document);
        for (const auto& item : items) {
            if (item.version.empty()) __builtin_trap();
            for (const auto& other : items) {
                const auto forward = corvane::Appcast::compareVersions(item.version, other.version);
                const auto backward = corvane::Appcast::compareVersions(other.version, item.version);
                if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) __builtin_trap();
            }
        }
        (void)corvane::Appcast::newestUpdate(items, "1");
    } catch (const corvane::UpdateFeedError&) {
    }
    return 0;
}
