#pragma once
// What registration pins of the Corvane executable that the root helper accepts, and how both
// sides read it: its size, the SHA-256 of its first and last MiB (the "edge digest", which lets
// the daemon refuse a file of the right size but other content after reading 2 MiB at most),
// and the SHA-256 of the whole file. The service manager computes them at registration; the
// daemon checks a peer's executable against them in that order, cheapest first.
// Safe from any thread.

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane::PrivilegedClientSeal {

inline constexpr std::int64_t edgeBytes = std::int64_t{1} << 20;

// Lower-case hexadecimal SHA-256 of the first `edgeBytes` and then the last `edgeBytes` of the
// open regular file of `size` bytes (the two parts overlap in a file shorter than twice that,
// and are the whole file when it is shorter than one). Empty when a read fails or the file ends
// early. `bytesRead`, when given, grows by the bytes read.
std::string edgeDigest(int fd, std::int64_t size, std::uint64_t* bytesRead = nullptr);

// Lower-case hexadecimal SHA-256 of the whole open file, read from its start until its end;
// empty when a read fails or `deadline` passes first. `bytesRead` as above.
std::string fullDigest(int fd, std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max(),
                       std::uint64_t* bytesRead = nullptr);

}  // namespace corvane::PrivilegedClientSeal
