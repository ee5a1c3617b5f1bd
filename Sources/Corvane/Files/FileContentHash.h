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
// The descriptor forms read through an open descriptor with pread and leave its offset alone;
// the path forms open the file with LocalFileOpening (no final link, regular files only).
// Stateless and thread-safe; each call owns its hash state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "Corvane/Platform/MacRoot.h"

namespace corvane::FileContentHash {

inline constexpr std::size_t kQuickSignatureSpan = 65536;
inline constexpr std::size_t kFullHashReadSize = 4194304;

// The quick signature of the open regular file `descriptor` whose size is `size`.
std::optional<std::string> quickSignature(int descriptor, std::int64_t size);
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

}  // namespace corvane::FileContentHash
