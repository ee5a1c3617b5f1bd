// Feeds arbitrary bytes to the bulk directory reader as one batch of getdents64 records. The
// records are read relative to an empty folder, so every name is looked up and found missing.
// The reader must never read outside the bytes (AddressSanitizer watches a copy of exactly that
// size), and must deliver only NUL-terminated names that lie inside the batch.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "CorvaneSpaceFS/SpaceDirectory.h"

namespace {

struct Batch {
    const unsigned char* begin;
    const unsigned char* end;
};

int checkName(void* context, const char* name, const corvane_space_entry* entry) {
    const auto* batch = static_cast<const Batch*>(context);
    const auto* start = reinterpret_cast<const unsigned char*>(name);
    if (start < batch->begin || start >= batch->end || name[0] == '\0') __builtin_trap();
    if (std::memchr(start, '\0', static_cast<std::size_t>(batch->end - start)) == nullptr) __builtin_trap();
    if (entry->error == 0 && entry->type == CORVANE_SPACE_TYPE_OTHER) __builtin_trap();
    return 1;
}

int emptyFolder() {
    static const int fd = [] {
        char folder[] = "/tmp/corvane-fuzz-spacefs-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        const int opened = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::rmdir(folder);  // the descriptor keeps it; nothing is left behind
        return opened;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(copy.get(), data, size);
    Batch batch{copy.get(), copy.get() + size};
    const int status = corvane_space_deliver_records(emptyFolder(), copy.get(), size, &batch, &checkName);
    if (status != 0 && status != EIO) __builtin_trap();
    return 0;
}
