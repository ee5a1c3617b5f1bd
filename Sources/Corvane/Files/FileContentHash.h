#pragma once
// The two content hashes of the duplicate finder, both SHA-256 as 64 lower-case hex digits.
//
// - The quick signature: the first and the last 64 KiB of the file (overlapping below 128 KiB,
//   the whole file once up to 64 KiB) and the size as 8 little-endian bytes. A failed tail read
//   leaves the tail out; an empty or unreadable head gives no signature.
// - The full hash: the whole content streamed in reads of up to 4 MiB through the caller's
//   buffer. No hash when a read fails or when the bytes read differ from the size the file had
//   when it was opened (a file that shrank or grew meanwhile), so a damaged read never matches.
//
// - Shared-content hashes: the full hashes of several files of one size read side by side, each
//   distinct content hashed once and the others compared with it byte for byte, so equal files
//   cost one hash and a comparison instead of one hash each.
//
// The descriptor forms read through an open descriptor with pread and leave its offset alone;
// the path forms open the file with LocalFileOpening (no final link, regular files only).
// Stateless and thread-safe; each call owns its hash state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"

namespace corvane::FileContentHash {

inline constexpr std::size_t kQuickSignatureSpan = 65536;
inline constexpr std::size_t kFullHashReadSize = 4194304;

// The quick signature of the open regular file `descriptor` whose size is `size`. When
// `contentHash` is given and the file fits in the signature's first read (64 KiB or less), it
// also gets the full hash (as sha256 below) from that same read, provided the file held exactly
// `size` bytes; otherwise it is left empty. `readError`, when given, gets the errno of a read
// that failed (the head's, or the tail's that was left out), 0 otherwise.
std::optional<std::string> quickSignature(int descriptor, std::int64_t size,
                                          std::optional<std::string>* contentHash = nullptr, int* readError = nullptr);
// The same for the file at `path`, its size from the status of the opened file.
std::optional<std::string> quickSignature(const std::string& path, const MacRoot& root = MacRoot::current());

// The full hash of the open regular file `descriptor` of `size` bytes (its size when opened),
// read through `buffer` (any non-empty size; kFullHashReadSize is the intended one). Nothing on
// a read error, a byte count other than `size`, or a stop request.
std::optional<std::string> sha256(int descriptor, std::int64_t size, std::span<std::byte> buffer,
                                  std::stop_token stop = {});
// The same for the file at `path`, with a buffer of its own.
std::optional<std::string> sha256(const std::string& path, std::stop_token stop = {},
                                  const MacRoot& root = MacRoot::current());

// The full hash of each of `descriptors` (open regular files of `size` bytes each), read side by
// side in chunks through `buffer` (at least 64 KiB per file). Files are split into groups of
// equal content as the chunks differ; each group's content is hashed once. A file gets the hash
// of its content when another file of the list has the same content (or when `hashUnmatched`,
// also when none has); nullopt when it has no partner, a read fails, or it holds another byte
// count than `size`. All nullopt on a stop request. A file left without a partner is read no
// further unless `hashUnmatched`. `readErrors`, when given, gets one errno per file: that of a
// read that failed (the file was not read, so nothing is known of its content), 0 otherwise.
std::vector<std::optional<std::string>> sharedContentHashes(const std::vector<int>& descriptors, std::int64_t size,
                                                            std::span<std::byte> buffer, bool hashUnmatched,
                                                            std::stop_token stop = {},
                                                            std::vector<int>* readErrors = nullptr);
inline constexpr std::size_t kSharedContentMinimumSlice = 65536;

// Tests: a read of `length` bytes at `offset` through `descriptor` answers with the errno the
// function returns (0: the read is made), as a failing disk would. An empty function ends the
// faults. Thread-safe.
using ReadFault = std::function<int(int descriptor, std::int64_t offset, std::size_t length)>;
void setReadFaultForTesting(ReadFault fault);

}  // namespace corvane::FileContentHash
