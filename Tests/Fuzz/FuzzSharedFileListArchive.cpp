// Feeds arbitrary bytes to the keyed-archive reader of the shared file lists (*.sfl2,
// backgrounditems.btm). An archive without all its items must read again, and hold no item.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>

#include "Corvane/Privacy/SharedFileListArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto archive =
        corvane::SharedFileListArchive::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!archive || archive->items().empty()) return 0;
    std::set<std::size_t> all;
    for (const auto& item : archive->items()) all.insert(item.object);
    const auto rest = corvane::SharedFileListArchive::parse(archive->withoutItems(all));
    if (!rest || !rest->items().empty()) __builtin_trap();
    return 0;
}
