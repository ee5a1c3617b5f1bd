#include "Corvane/Files/FileContentHash.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "Corvane/Files/LocalFileOpening.h"
#include "Corvane/Shared/SHA256.h"

namespace corvane::FileContentHash {

namespace {

// Up to `length` bytes at `offset`, fewer only at the end of the file; -1 on a read error.
ssize_t preadContentFully(int descriptor, std::byte* into, std::size_t length, off_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(descriptor, into + done, length - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

std::optional<std::string> quickSignature(int descriptor, std::int64_t size) {
    if (size < 0) return std::nullopt;
    auto buffer = std::make_unique<std::byte[]>(kQuickSignatureSpan);
    SHA256 hasher;
    const ssize_t head = preadContentFully(descriptor, buffer.get(), kQuickSignatureSpan, 0);
    if (head <= 0) return std::nullopt;
    hasher.update(buffer.get(), static_cast<std::size_t>(head));
    if (static_cast<std::uint64_t>(size) > kQuickSignatureSpan) {
        const auto tailStart = static_cast<off_t>(static_cast<std::uint64_t>(size) - kQuickSignatureSpan);
        const ssize_t tail = preadContentFully(descriptor, buffer.get(), kQuickSignatureSpan, tailStart);
        if (tail > 0) hasher.update(buffer.get(), static_cast<std::size_t>(tail));
    }
    std::uint8_t sizeBytes[8];
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(size) >> (8 * i));
    hasher.update(sizeBytes, sizeof sizeBytes);
    return SHA256::hex(hasher.finish());
}

std::optional<std::string> quickSignature(const std::string& path, const MacRoot& root) {
    const auto opened = LocalFileOpening::openRegularFile(path, root);
    if (!opened) return std::nullopt;
    return quickSignature(opened->descriptor.get(), opened->status.st_size);
}

std::optional<std::string> sha256(int descriptor, std::int64_t size, std::span<std::byte> buffer,
                                  std::stop_token stop) {
    if (size < 0 || buffer.empty() || stop.stop_requested()) return std::nullopt;
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    SHA256 hasher;
    std::int64_t total = 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor, buffer.data(), buffer.size(), static_cast<off_t>(total));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        hasher.update(buffer.data(), static_cast<std::size_t>(got));
        total += got;
        if (total > size || stop.stop_requested()) return std::nullopt;
    }
    if (total != size) return std::nullopt;
    return SHA256::hex(hasher.finish());
}

std::optional<std::string> sha256(const std::string& path, std::stop_token stop, const MacRoot& root) {
    const auto opened = LocalFileOpening::openRegularFile(path, root);
    if (!opened) return std::nullopt;
    auto buffer = std::make_unique<std::byte[]>(kFullHashReadSize);
    return sha256(opened->descriptor.get(), opened->status.st_size, {buffer.get(), kFullHashReadSize},
                  std::move(stop));
}

}  // namespace corvane::FileContentHash
