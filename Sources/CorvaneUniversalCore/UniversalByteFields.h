#pragma once
// Integer fields of Mach-O and universal headers, read from the examined prefix of a file.
// Internal to the universal-binary library.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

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

}  // namespace corvane::universalbytes
