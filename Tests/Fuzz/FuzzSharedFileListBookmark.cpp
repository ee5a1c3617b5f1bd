// Feeds arbitrary bytes to the bookmark reader of the shared file lists (bookmark data comes from
// lists any process of the user may write). What it reads must be a path of plain names.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Privacy/SharedFileListBookmark.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bookmark =
        corvane::SharedFileListBookmark::read(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!bookmark) return 0;
    if (bookmark->pathComponents.size() > corvane::SharedFileListBookmark::maximumComponents) __builtin_trap();
    for (const auto& component : bookmark->pathComponents) {
        if (component.empty() || component == "." || component == ".." || component.find('/') != std::string::npos) {
            __builtin_trap();
        }
    }
    return 0;
}
