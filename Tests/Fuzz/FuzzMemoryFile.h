#pragma once
// The fuzz input as an open file, as the readers under test get one: a memory file holding the
// bytes, positioned at its start. -1 when it cannot be made. Header only; the caller closes it.

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace corvane::fuzz {

inline int memoryFile(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The reader starts where the descriptor stands, as with a file just opened.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace corvane::fuzz
