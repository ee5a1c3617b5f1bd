// Feeds arbitrary bytes to the iCloud stand-in's state parser (the extended attribute a user can
// write on any file); a parsed state must serialise and parse back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneCloudCore/CloudUbiquityProvider.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto state = corvane::CloudUbiquityState::parse(bytes);
    if (state && corvane::CloudUbiquityState::parse(state->serialized()) != state) std::abort();
    if (state && size > corvane::CloudUbiquityState::maximumBytes) std::abort();
    return 0;
}
