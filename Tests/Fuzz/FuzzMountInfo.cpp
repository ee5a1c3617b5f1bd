// /proc/self/mountinfo as any text: the Trash's volume list and the thinning stage's volume are
// read from it, and mount points may hold any byte a user puts in a folder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Corvane/Scanner/TrashMountedVolumes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& volume : corvane::parseMountInfo(text)) {
        if (volume.path.empty()) std::abort();
        (void)corvane::isTrashFileSystemType(volume.fileSystemType);
    }
    return 0;
}
