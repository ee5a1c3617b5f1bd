// Feeds arbitrary bytes to the reader of the desktop's recently-used list. A document without all
// its bookmarks must still read, and hold none.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/RecentItemsXBEL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document(reinterpret_cast<const char*>(data), size);
    const auto bookmarks = corvane::RecentItemsXBEL::read(document);
    if (!bookmarks || bookmarks->empty()) return 0;
    const auto rest = corvane::RecentItemsXBEL::read(corvane::RecentItemsXBEL::without(document, *bookmarks));
    if (!rest || !rest->empty()) __builtin_trap();
    return 0;
}
