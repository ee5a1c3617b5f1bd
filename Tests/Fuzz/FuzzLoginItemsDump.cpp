// Feeds arbitrary text to the reader of `sfltool dumpbtm` output (printed by the system, and by
// our host stand-in from desktop entries). Every item it gives names an absolute path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/LoginItems.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& item : corvane::LoginItems::loginItems(text)) {
        if (item.path.empty() || item.path.front() != '/') __builtin_trap();
    }
    (void)corvane::LoginItems::removedIndexes(text, 4);
    (void)corvane::LoginItems::loginRemovalTargets(text);
    return 0;
}
