/*
 * Computes SHA-256 hex digests of an already open file descriptor. edgeDigest hashes only the
 * first and last edgeBytes of the given size, while fullDigest hashes everything up to end of file
 * or until a deadline passes. Both read with pread in 1 MiB chunks, retry on EINTR, and return an
 * empty string on failure. The optional counter accumulates every byte read, including bytes read
 * before a failure.
 */
#include "CorvanePrivilegedCore/PrivilegedClientSeal.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

#include "Corvane/Shared/SHA256.h"

namespace corvane::PrivilegedClientSeal {

namespace {

constexpr std::size_t kReadBytes = std::size_t{1} << 20;

// Hashes exactly `length` bytes from `offset`; false when a read fails or the file ends first.
bool hashRange(int fd, std::int64_t offset, std::int64_t length, SHA256& hash, std::vector<char>& buffer,
               std::uint64_t* bytesRead) {
    while (length > 0) {
        // Each read asks for the smaller of the remaining length and the buffer size.
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer.size())));
        const ssize_t n = ::pread(fd, buffer.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A result of zero means the file ended before `length` bytes were read, and that counts
        // as failure just like a read error.
        if (n <= 0) return false;
        if (bytesRead != nullptr) *bytesRead += static_cast<std::uint64_t>(n);
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
        length -= n;
    }
    return true;
}

}  // namespace

std::string edgeDigest(int fd, std::int64_t size, std::uint64_t* bytesRead) {
    if (size < 0) return {};
    // When size is at most edgeBytes, part equals size and the same bytes are hashed twice. A size
    // of 0 skips both ranges and returns the digest of empty input, not an empty string.
    const std::int64_t part = std::min(size, edgeBytes);
    std::vector<char> buffer(kReadBytes);
    SHA256 hash;
    // The second range starts at size - part, so a file shorter than the stated size makes that
    // range fail.
    if (!hashRange(fd, 0, part, hash, buffer, bytesRead) || !hashRange(fd, size - part, part, hash, buffer, bytesRead)) {
        return {};
    }
    return SHA256::hex(hash.finish());
}

std::string fullDigest(int fd, std::chrono::steady_clock::time_point deadline, std::uint64_t* bytesRead) {
    std::vector<char> buffer(kReadBytes);
    SHA256 hash;
    off_t offset = 0;
    for (;;) {
        // The deadline is checked before each read, so a read already in progress is not cut
        // short. Once the deadline has passed, the partial hash is discarded.
        if (std::chrono::steady_clock::now() >= deadline) return {};
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        if (bytesRead != nullptr) *bytesRead += static_cast<std::uint64_t>(n);
        hash.update(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    return SHA256::hex(hash.finish());
}

}  // namespace corvane::PrivilegedClientSeal
