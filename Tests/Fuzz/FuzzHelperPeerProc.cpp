// The root helper's readers of a peer's /proc files, on any text: the status fields (TracerPid),
// every line of the maps, and the smaps as a whole. The first byte chooses the status field's
// column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvanePrivilegedHelper/HelperPeerCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace corvane::helperproc;
    if (size == 0) return 0;
    const int column = data[0] % 4;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const char* name : {"TracerPid", "Uid", "Name"}) {
        if (const auto value = statusField(text, name, column)) {
            if (value->data() < text.data() || value->data() + value->size() > text.data() + text.size()) std::abort();
        }
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (const auto mapping = parseMapping(line)) {
            if (mapping->range.empty()) std::abort();
            (void)isKernelMapping(*mapping);
        }
    }
    if (const auto mappings = parseSmaps(text)) {
        for (const auto& entry : *mappings) {
            const auto& range = entry.mapping.range;
            if (range.empty() || range.data() < text.data() || range.data() + range.size() > text.data() + text.size()) {
                std::abort();
            }
        }
    }
    return 0;
}
