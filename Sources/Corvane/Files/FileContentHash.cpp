#include "Corvane/Files/FileContentHash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <unistd.h>

#include "Corvane/Files/LocalFileOpening.h"
#include "Corvane/Shared/SHA256.h"

namespace corvane::FileContentHash {

namespace {

std::atomic<bool> readFaultInstalled{false};

std::mutex& readFaultMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const ReadFault>& readFaultSlot() {
    static std::shared_ptr<const ReadFault> fault;
    return fault;
}

// pread(2), asking the test seam first when one is installed.
ssize_t contentPread(int descriptor, void* into, std::size_t length, off_t offset) {
    if (readFaultInstalled.load(std::memory_order_acquire)) {
        std::shared_ptr<const ReadFault> fault;
        {
            std::lock_guard lock(readFaultMutex());
            fault = readFaultSlot();
        }
        if (fault) {
            if (const int error = (*fault)(descriptor, offset, length)) {
                errno = error;
                return -1;
            }
        }
    }
    return ::pread(descriptor, into, length, offset);
}

// Up to `length` bytes at `offset`, fewer only at the end of the file; -1 on a read error.
ssize_t preadContentFully(int descriptor, std::byte* into, std::size_t length, off_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = contentPread(descriptor, into + done, length - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Up to `length` bytes at `offset` in one read (again only when interrupted): a regular file
// gives fewer only at its end, so a short read needs no second one to prove it. -1 on an error.
ssize_t preadRegularFile(int descriptor, std::byte* into, std::size_t length, off_t offset) {
    for (;;) {
        const ssize_t got = contentPread(descriptor, into, length, offset);
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace

void setReadFaultForTesting(ReadFault fault) {
    auto installed = fault ? std::make_shared<const ReadFault>(std::move(fault)) : nullptr;
    std::lock_guard lock(readFaultMutex());
    readFaultInstalled.store(installed != nullptr, std::memory_order_release);
    readFaultSlot() = std::move(installed);
}

std::optional<std::string> quickSignature(int descriptor, std::int64_t size, std::optional<std::string>* contentHash,
                                          int* readError) {
    if (contentHash != nullptr) contentHash->reset();
    if (readError != nullptr) *readError = 0;
    if (size < 0) return std::nullopt;
    // One buffer per thread: the finder's workers read thousands of small files in a row.
    thread_local const std::unique_ptr<std::byte[]> buffer =
        std::make_unique_for_overwrite<std::byte[]>(kQuickSignatureSpan);
    SHA256 hasher;
    const ssize_t head = preadRegularFile(descriptor, buffer.get(), kQuickSignatureSpan, 0);
    if (head < 0 && readError != nullptr) *readError = errno != 0 ? errno : EIO;
    if (head <= 0) return std::nullopt;
    hasher.update(buffer.get(), static_cast<std::size_t>(head));
    if (static_cast<std::uint64_t>(size) > kQuickSignatureSpan) {
        const auto tailStart = static_cast<off_t>(static_cast<std::uint64_t>(size) - kQuickSignatureSpan);
        const ssize_t tail = preadContentFully(descriptor, buffer.get(), kQuickSignatureSpan, tailStart);
        if (tail > 0) hasher.update(buffer.get(), static_cast<std::size_t>(tail));
        // A signature without its tail is no longer the file's: it would part it from its copies.
        if (tail < 0 && readError != nullptr) *readError = errno != 0 ? errno : EIO;
    } else if (contentHash != nullptr && head == size) {
        // The whole content was read once: its hash is the full hash, when nothing follows it. A
        // head shorter than the span was cut by the end of the file.
        std::byte probe[1];
        if (static_cast<std::size_t>(head) < kQuickSignatureSpan ||
            preadContentFully(descriptor, probe, 1, static_cast<off_t>(size)) == 0) {
            *contentHash = SHA256::hex(hasher.clone().finish());
        }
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
        const ssize_t got = contentPread(descriptor, buffer.data(), buffer.size(), static_cast<off_t>(total));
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

std::vector<std::optional<std::string>> sharedContentHashes(const std::vector<int>& descriptors, std::int64_t size,
                                                            std::span<std::byte> buffer, bool hashUnmatched,
                                                            std::stop_token stop, std::vector<int>* readErrors) {
    const std::size_t count = descriptors.size();
    std::vector<std::optional<std::string>> hashes(count);
    if (readErrors != nullptr) readErrors->assign(count, 0);
    // A read that failed: the file leaves its group, and its errno is kept.
    const auto failed = [&](std::size_t file, ssize_t got) {
        if (got < 0 && readErrors != nullptr) (*readErrors)[file] = errno != 0 ? errno : EIO;
        return got;
    };
    if (count == 0 || size < 0) return hashes;
    // Each file reads into its own slice of the buffer, a whole number of 4 KiB pages.
    const std::size_t slice = (buffer.size() / count) & ~std::size_t{4095};
    if (slice < kSharedContentMinimumSlice) return hashes;

    // Groups of files whose content agreed so far, each with the hash of that content so far.
    struct ContentGroup {
        std::vector<std::size_t> files;
        SHA256 hasher;
    };
    std::vector<ContentGroup> groups;
    groups.push_back({{}, SHA256()});
    for (std::size_t i = 0; i < count; ++i) groups.front().files.push_back(i);
    const std::size_t keepFrom = hashUnmatched ? 1 : 2;
    const auto slot = [&](std::size_t file) { return buffer.data() + file * slice; };

    std::int64_t offset = 0;
    for (;;) {
        std::erase_if(groups, [&](const ContentGroup& group) { return group.files.size() < keepFrom; });
        if (groups.empty() || stop.stop_requested()) return std::vector<std::optional<std::string>>(count);
        if (offset == size) break;
        const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(slice, size - offset));
        std::vector<ContentGroup> split;
        for (auto& group : groups) {
            // Read; a file that fails or ends early leaves its group.
            std::erase_if(group.files, [&](std::size_t file) {
                return failed(file, preadContentFully(descriptors[file], slot(file), length, static_cast<off_t>(offset))) !=
                       static_cast<ssize_t>(length);
            });
            if (group.files.empty()) continue;
            // Files that differ from the group's first one leave it, together with those equal to them.
            const std::byte* reference = slot(group.files.front());
            const std::size_t before = split.size();
            std::vector<std::size_t> staying;
            for (const std::size_t file : group.files) {
                if (std::memcmp(slot(file), reference, length) == 0) {
                    staying.push_back(file);
                    continue;
                }
                auto joined = std::find_if(split.begin() + static_cast<std::ptrdiff_t>(before), split.end(),
                                           [&](const ContentGroup& other) {
                                               return std::memcmp(slot(other.files.front()), slot(file), length) == 0;
                                           });
                if (joined != split.end()) {
                    joined->files.push_back(file);
                } else {
                    split.push_back({{file}, group.hasher.clone()});  // the same content up to here
                }
            }
            group.files = std::move(staying);
            group.hasher.update(reference, length);
            for (auto other = split.begin() + static_cast<std::ptrdiff_t>(before); other != split.end(); ++other) {
                other->hasher.update(slot(other->files.front()), length);
            }
        }
        for (auto& group : split) groups.push_back(std::move(group));
        offset += static_cast<std::int64_t>(length);
    }
    // Every file ends where its size says: a file that grew meanwhile has no hash.
    std::byte probe[1];
    for (auto& group : groups) {
        std::erase_if(group.files, [&](std::size_t file) {
            return failed(file, preadContentFully(descriptors[file], probe, 1, static_cast<off_t>(size))) != 0;
        });
        if (group.files.size() < keepFrom) continue;
        const std::string hash = SHA256::hex(group.hasher.finish());
        for (const std::size_t file : group.files) hashes[file] = hash;
    }
    return hashes;
}

std::optional<std::string> sha256(const std::string& path, std::stop_token stop, const MacRoot& root) {
    const auto opened = LocalFileOpening::openRegularFile(path, root);
    if (!opened) return std::nullopt;
    auto buffer = std::make_unique_for_overwrite<std::byte[]>(kFullHashReadSize);
    return sha256(opened->descriptor.get(), opened->status.st_size, {buffer.get(), kFullHashReadSize},
                  std::move(stop));
}

}  // namespace corvane::FileContentHash
