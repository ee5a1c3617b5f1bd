#pragma once
// Integer fields of Mach-O and universal headers, read from the examined prefix of a file.
// Internal to the universal-binary library.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::universalbytes {

// `width` bytes (1 to 8) at `offset`, most significant first when `bigEndian`; nullopt when the
// field does not lie wholly inside `bytes`.
inline std::optional<std::uint64_t> readField(std::string_view bytes, std::uint64_t offset, std::size_t width,
                                              bool bigEndian) noexcept {
    if (width == 0 || width > 8 || offset > bytes.size() || bytes.size() - offset < width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(offset) + (bigEndian ? i : width - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

inline std::optional<std::uint32_t> readWord(std::string_view bytes, std::uint64_t offset, bool bigEndian) noexcept {
    const auto value = readField(bytes, offset, 4, bigEndian);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// The four universal (fat) magics as read big-endian from the first four bytes.
inline constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
inline constexpr std::uint32_t kFatMagic64 = 0xCAFEBABF;
inline constexpr std::uint32_t kFatCigam = 0xBEBAFECA;
inline constexpr std::uint32_t kFatCigam64 = 0xBFBAFECA;

// The layout a universal magic chooses.
struct FatLayout {
    std::size_t entrySize = 20;  // 20, or 32 for the 64-bit magics
    bool bigEndian = true;
};

inline std::optional<FatLayout> fatLayout(std::uint32_t magic) noexcept {
    switch (magic) {
        case kFatMagic: return FatLayout{20, true};
        case kFatMagic64: return FatLayout{32, true};
        case kFatCigam: return FatLayout{20, false};
        case kFatCigam64: return FatLayout{32, false};
        default: return std::nullopt;
    }
}

// One entry of a universal header's architecture table.
struct FatEntry {
    std::uint32_t cpu = 0;
    std::uint32_t subtype = 0;  // as stored, capability bits included
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t alignment = 0;  // power-of-two exponent
};

// The architecture table of the universal header at the start of `bytes`, in header order;
// nullopt when the magic is no universal one, the count is 0 or above `maximumCount`, or an
// entry does not lie wholly inside `bytes`. Nothing else is checked.
inline std::optional<std::vector<FatEntry>> fatEntries(std::string_view bytes, std::uint32_t maximumCount) {
    const auto magic = readWord(bytes, 0, true);
    const auto layout = magic ? fatLayout(*magic) : std::nullopt;
    if (!layout) return std::nullopt;
    const auto count = readWord(bytes, 4, layout->bigEndian);
    if (!count || *count == 0 || *count > maximumCount) return std::nullopt;
    const bool wide = layout->entrySize == 32;
    std::vector<FatEntry> entries;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::uint64_t at = 8 + std::uint64_t{i} * layout->entrySize;
        const auto cpu = readWord(bytes, at, layout->bigEndian);
        const auto subtype = readWord(bytes, at + 4, layout->bigEndian);
        const auto offset = readField(bytes, at + 8, wide ? 8 : 4, layout->bigEndian);
        const auto size = readField(bytes, at + (wide ? 16 : 12), wide ? 8 : 4, layout->bigEndian);
        const auto alignment = readWord(bytes, at + (wide ? 24 : 16), layout->bigEndian);
        if (!cpu || !subtype || !offset || !size || !alignment) return std::nullopt;
        entries.push_back({*cpu, *subtype, *offset, *size, *alignment});
    }
    return entries;
}

}  // namespace corvane::universalbytes
