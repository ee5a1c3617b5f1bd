#pragma once
// Universal (fat) and thin Mach-O files written byte by byte, for header tests that need shapes
// no linker makes (truncated, overlapping, overflowing) and for bundles of many executables.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

inline constexpr std::uint32_t kCpuArm64 = 0x0100000C;
inline constexpr std::uint32_t kCpuX86_64 = 0x01000007;
inline constexpr std::uint32_t kCpuPowerPC = 0x00000012;
inline constexpr std::uint32_t kSubtypeArm64All = 0;
inline constexpr std::uint32_t kSubtypeArm64E = 2;
inline constexpr std::uint32_t kSubtypeX86_64All = 3;

struct FatEntry {
    std::uint32_t cpu = kCpuArm64;
    std::uint32_t subtype = kSubtypeArm64All;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t align = 14;
    std::uint32_t reserved = 0;  // 64-bit entries only
};

struct FatLayoutOptions {
    bool wide = false;     // FAT_MAGIC_64 with 32-byte entries
    bool swapped = false;  // the magic and every field stored little-endian
    std::optional<std::uint32_t> count;  // the architecture count written (default: the entries')
};

// The magic, the count and the entries (no slice data).
std::string fatHeader(const std::vector<FatEntry>& entries, const FatLayoutOptions& options = {});

// A 64-bit little-endian Mach-O header (MH_EXECUTE) of this cpu type and subtype, padded with a
// repeating pattern to `size` bytes (at least 32).
std::string thinMachO(std::uint32_t cpu, std::uint32_t subtype, std::size_t size);

// A whole universal file: the header, then at each entry's offset a thin Mach-O of the entry's
// cpu type, subtype and size; zeros in between.
std::string fatFile(const std::vector<FatEntry>& entries, const FatLayoutOptions& options = {});

struct SliceShape {
    std::uint32_t cpu = kCpuArm64;
    std::uint32_t subtype = kSubtypeArm64All;
    std::uint64_t size = 4096;
};

// A valid universal file of these slices, each starting on a 2^14 boundary after the header.
std::string universalBinary(const std::vector<SliceShape>& slices);

// Writes bytes to a new file (parents included) with this mode; returns the path.
std::string writeBinaryFile(const std::string& path, const std::string& bytes, int mode = 0755);

}  // namespace corvane::testing
