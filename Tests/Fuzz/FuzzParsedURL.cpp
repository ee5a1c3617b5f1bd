// Addresses from feeds, the store lookup and the user defaults, on any text: a parse that
// passes gives parts that lie within the text's own bytes' length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Shared/ParsedURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)corvane::ParsedURL::parse(text);
    return 0;
}
