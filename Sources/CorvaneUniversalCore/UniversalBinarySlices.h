#pragma once
// Is a file a well-formed universal (fat) Mach-O file, and how many bytes would go if only the
// slices of the Mac's own processor type were kept? A type without instances; `assess` is pure,
// total and thread-safe: the caller reads the first bytes and the size of the file.
//
// The check is strict: a header that is truncated, ambiguous, overlapping or pointing outside
// the file is invalid with a precise reason, so that code cutting files along the declared slice
// boundaries can rely on a header that passed.

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>

namespace corvane {

struct UniversalBinarySlices {
    struct Architecture {
        std::uint32_t cpuType = 0;
        // Subtypes without capability bits that count as runnable for the cpu type.
        std::set<std::uint32_t> compatibleSubtypes;

        // Functions rather than constants, so other files' static initialisers can use them.
        static const Architecture& arm64();   // 0x0100000C, subtypes {0, 1}: arm64e (2) is not native
        static const Architecture& x86_64();  // 0x01000007, subtypes {3}
        // Every deliverable is built for 64-bit Arm, so this is arm64 on any host (also on an
        // x86_64 Linux machine); optional in type because `assess` accepts an absent host.
        static std::optional<Architecture> currentHost();

        bool operator==(const Architecture&) const = default;
    };

    static constexpr std::size_t maximumHeaderLength = 4096;

    enum class InvalidReason {
        truncatedHeader,
        emptyArchitectureTable,
        architectureTableTooLarge,
        duplicateArchitecture,
        invalidAlignment,
        nonzeroReservedField,
        emptySlice,
        sliceOverlapsHeader,
        rangeOverflow,
        sliceBeyondFile,
        overlappingSlices,
        estimateOverflow,
    };

    struct Assessment {
        enum class Kind { invalid, estimate, notUniversal, nativeArchitectureUnavailable, noCompatibleNativeSlice };

        Kind kind = Kind::notUniversal;
        InvalidReason reason = InvalidReason::truncatedHeader;  // meaningful for `invalid` only
        std::int64_t bytes = 0;                                 // meaningful for `estimate` only

        static Assessment invalid(InvalidReason reason) { return {Kind::invalid, reason, 0}; }
        static Assessment estimate(std::int64_t bytes) { return {Kind::estimate, InvalidReason::truncatedHeader, bytes}; }
        static Assessment notUniversal() { return {Kind::notUniversal, InvalidReason::truncatedHeader, 0}; }
        static Assessment nativeArchitectureUnavailable() {
            return {Kind::nativeArchitectureUnavailable, InvalidReason::truncatedHeader, 0};
        }
        static Assessment noCompatibleNativeSlice() {
            return {Kind::noCompatibleNativeSlice, InvalidReason::truncatedHeader, 0};
        }

        bool isInvalid() const noexcept { return kind == Kind::invalid; }
        // The payload of `estimate`; 0 for every other case.
        std::int64_t estimatedBytes() const noexcept { return kind == Kind::estimate ? bytes : 0; }

        bool operator==(const Assessment&) const = default;
    };

    // `header`: the first bytes of the file (at least 4096 when the file is that long; only the
    // first 4096 are examined). `fileSize`: absent when unknown (the checks against it are
    // skipped). The native architecture is consulted only once the header is known valid.
    static Assessment assess(std::string_view header, const std::optional<Architecture>& nativeArchitecture,
                             std::optional<std::uint64_t> fileSize);

    // Where the last slice of a universal header ends (bytes past it belong to no
    // architecture); nullopt when `header` is no universal header that `assess` would pass.
    static std::optional<std::uint64_t> slicesEnd(std::string_view header);
};

std::string_view toString(UniversalBinarySlices::InvalidReason reason) noexcept;
std::optional<UniversalBinarySlices::InvalidReason> universalInvalidReasonFromString(std::string_view raw) noexcept;

}  // namespace corvane
