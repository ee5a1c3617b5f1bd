// Universal header assessment: one pass over the architecture table in header order (the first
// broken rule decides), then an overlap check over the slices ordered by offset, and only then
// the native architecture.
#include "CorvaneUniversalCore/UniversalBinarySlices.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "Corvane/Shared/RawValueTable.h"
#include "CorvaneUniversalCore/UniversalByteFields.h"

namespace corvane {

namespace {

// The names are listed in the order of InvalidReason's enumerators, and both toString and
// universalInvalidReasonFromString read this one table, so a reason that is added or renamed must
// change here at the same position.
constexpr std::array<std::string_view, 12> kInvalidReasonNames{
    "truncatedHeader", "emptyArchitectureTable", "architectureTableTooLarge", "duplicateArchitecture",
    "invalidAlignment", "nonzeroReservedField", "emptySlice", "sliceOverlapsHeader",
    "rangeOverflow", "sliceBeyondFile", "overlappingSlices", "estimateOverflow"};

// The high byte of a stored subtype, cleared only when native compatibility is looked up.
constexpr std::uint32_t kSubtypeCapabilityMask = 0xFF000000u;

// One validated table entry. Its end is offset + size, computed once under an overflow check so
// that the overlap pass can compare it directly.
struct HeaderSlice {
    std::uint32_t cpu = 0;
    std::uint32_t subtype = 0;  // as stored, capability bits included
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t end = 0;
};

}  // namespace

const UniversalBinarySlices::Architecture& UniversalBinarySlices::Architecture::arm64() {
    static const Architecture architecture{0x0100000Cu, {0u, 1u}};
    return architecture;
}

const UniversalBinarySlices::Architecture& UniversalBinarySlices::Architecture::x86_64() {
    static const Architecture architecture{0x01000007u, {3u}};
    return architecture;
}

std::optional<UniversalBinarySlices::Architecture> UniversalBinarySlices::Architecture::currentHost() {
    return arm64();
}

std::string_view toString(UniversalBinarySlices::InvalidReason reason) noexcept {
    return rawValues::rawValue(kInvalidReasonNames, reason);
}

std::optional<UniversalBinarySlices::InvalidReason> universalInvalidReasonFromString(std::string_view raw) noexcept {
    return rawValues::fromRawValue<UniversalBinarySlices::InvalidReason>(kInvalidReasonNames, raw);
}

UniversalBinarySlices::Assessment UniversalBinarySlices::assess(std::string_view header,
                                                                const std::optional<Architecture>& nativeArchitecture,
                                                                std::optional<std::uint64_t> fileSize) {
    using universalbytes::readField;
    // Bytes past the first 4096 are ignored. The count limits below keep any accepted table inside
    // this prefix.
    const std::string_view prefix = header.substr(0, std::min(header.size(), maximumHeaderLength));

    // The magic is always read big-endian, and fatLayout maps the byte-swapped values to the
    // little-endian layouts. Any other value means the file is not universal rather than invalid,
    // and fewer than 4 bytes is truncatedHeader.
    const auto magic = universalbytes::readWord(prefix, 0, true);
    if (!magic) return Assessment::invalid(InvalidReason::truncatedHeader);
    const auto layout = universalbytes::fatLayout(*magic);
    if (!layout) return Assessment::notUniversal();
    const bool wide = layout->entrySize == 32;
    const bool big = layout->bigEndian;

    const auto count = universalbytes::readWord(prefix, 4, big);
    if (!count) return Assessment::invalid(InvalidReason::truncatedHeader);
    if (*count == 0) return Assessment::invalid(InvalidReason::emptyArchitectureTable);
    // The limits keep the whole table inside the examined prefix: 8 + 204 × 20 = 4088 and 8 + 127
    // × 32 = 4072, both at most 4096.
    if (*count > (wide ? 127u : 204u)) return Assessment::invalid(InvalidReason::architectureTableTooLarge);

    // Computed in 64 bits. tableEnd is at most 4088 here, and it is also the lowest offset at
    // which any slice may start.
    const std::uint64_t tableEnd = 8 + std::uint64_t{*count} * layout->entrySize;
    if (prefix.size() < tableEnd) return Assessment::invalid(InvalidReason::truncatedHeader);
    // A known file shorter than its own table is reported as sliceBeyondFile, because the prefix
    // itself held the whole table.
    if (fileSize && *fileSize < tableEnd) return Assessment::invalid(InvalidReason::sliceBeyondFile);

    std::vector<HeaderSlice> slices;
    slices.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        // Entry i starts at 8 + i × entrySize. In the 20-byte layout, offset and size are 4 bytes
        // at +8 and +12 and alignment sits at +16. In the 32-byte layout they are 8 bytes at +8
        // and +16, alignment sits at +24, and a reserved word sits at +28.
        const std::uint64_t at = 8 + std::uint64_t{i} * layout->entrySize;
        const auto cpu = universalbytes::readWord(prefix, at, big);
        const auto subtype = universalbytes::readWord(prefix, at + 4, big);
        const auto offset = readField(prefix, at + 8, wide ? 8 : 4, big);
        const auto size = readField(prefix, wide ? at + 16 : at + 12, wide ? 8 : 4, big);
        const auto align = universalbytes::readWord(prefix, wide ? at + 24 : at + 16, big);
        if (!cpu || !subtype || !offset || !size || !align) return Assessment::invalid(InvalidReason::truncatedHeader);

        // The subtype is compared as stored, capability bits included, so two entries that differ
        // only in those bits both pass.
        const bool duplicate = std::any_of(slices.begin(), slices.end(), [&](const HeaderSlice& seen) {
            return seen.cpu == *cpu && seen.subtype == *subtype;
        });
        if (duplicate) return Assessment::invalid(InvalidReason::duplicateArchitecture);
        if (wide) {
            const auto reserved = universalbytes::readWord(prefix, at + 28, big);
            if (!reserved || *reserved != 0) return Assessment::invalid(InvalidReason::nonzeroReservedField);
        }
        if (*size == 0) return Assessment::invalid(InvalidReason::emptySlice);
        if (*offset < tableEnd) return Assessment::invalid(InvalidReason::sliceOverlapsHeader);
        // The offset must be a multiple of 2^align. For example, align 14 gives mask 0x3FFF, so
        // offset 0x4000 passes and 0x4100 fails. The exponent bound keeps the shift below 64 for
        // wide tables and below 32 for narrow ones.
        if ((wide ? *align > 63 : *align >= 32) || (*offset & ((std::uint64_t{1} << *align) - 1)) != 0) {
            return Assessment::invalid(InvalidReason::invalidAlignment);
        }
        std::uint64_t end = 0;
        // An end equal to fileSize is allowed, because end is exclusive.
        if (__builtin_add_overflow(*offset, *size, &end)) return Assessment::invalid(InvalidReason::rangeOverflow);
        if (fileSize && end > *fileSize) return Assessment::invalid(InvalidReason::sliceBeyondFile);
        slices.push_back({*cpu, *subtype, *offset, *size, end});
    }

    std::vector<const HeaderSlice*> byOffset;
    byOffset.reserve(slices.size());
    for (const auto& slice : slices) byOffset.push_back(&slice);
    // Pointers are sorted so that slices keeps header order for the native and estimate passes.
    std::stable_sort(byOffset.begin(), byOffset.end(),
                     [](const HeaderSlice* a, const HeaderSlice* b) { return a->offset < b->offset; });
    // Comparing neighbours is enough. Every size is above zero, so if no neighbours overlap, each
    // end is at most the next offset and no later pair can overlap. Two slices at the same offset
    // always fail here.
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i]->offset < byOffset[i - 1]->end) return Assessment::invalid(InvalidReason::overlappingSlices);
    }

    if (!nativeArchitecture) return Assessment::nativeArchitectureUnavailable();
    // Only here is the capability byte masked: a stored 0x80000001 becomes 1, which arm64's set
    // {0, 1} accepts, while 2 is not accepted.
    const bool hasNative = std::any_of(slices.begin(), slices.end(), [&](const HeaderSlice& slice) {
        return slice.cpu == nativeArchitecture->cpuType &&
               nativeArchitecture->compatibleSubtypes.contains(slice.subtype & ~kSubtypeCapabilityMask);
    });
    if (!hasNative) return Assessment::noCompatibleNativeSlice();

    // Slices of the native cpu type stay whatever their subtype.
    std::uint64_t sum = 0;
    // Every slice of the native cpu type is skipped, whatever its subtype. With native arm64, an
    // arm64 slice of 100 bytes and an x86_64 slice of 200 bytes give 200. The cap at INT64_MAX
    // keeps the sum within the signed result.
    for (const auto& slice : slices) {
        if (slice.cpu == nativeArchitecture->cpuType) continue;
        if (__builtin_add_overflow(sum, slice.size, &sum) ||
            sum > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Assessment::invalid(InvalidReason::estimateOverflow);
        }
    }
    return Assessment::estimate(static_cast<std::int64_t>(sum));
}

std::optional<std::uint64_t> UniversalBinarySlices::slicesEnd(std::string_view header) {
    // assess runs with arm64 and no file size, so only rules internal to the header apply.
    // notUniversal and noCompatibleNativeSlice are not isInvalid; a non-universal magic is caught
    // by the layout check below.
    if (assess(header, Architecture::arm64(), std::nullopt).isInvalid()) return std::nullopt;
    const std::string_view prefix = header.substr(0, std::min(header.size(), maximumHeaderLength));
    const auto magic = universalbytes::readWord(prefix, 0, true);
    const auto layout = magic ? universalbytes::fatLayout(*magic) : std::nullopt;
    if (!layout) return std::nullopt;
    const bool wide = layout->entrySize == 32;
    const auto count = universalbytes::readWord(prefix, 4, layout->bigEndian);
    std::uint64_t end = 0;
    for (std::uint32_t i = 0; count && i < *count; ++i) {
        const std::uint64_t at = 8 + std::uint64_t{i} * layout->entrySize;
        const auto offset = universalbytes::readField(prefix, at + 8, wide ? 8 : 4, layout->bigEndian);
        const auto size = universalbytes::readField(prefix, wide ? at + 16 : at + 12, wide ? 8 : 4, layout->bigEndian);
        if (!offset || !size) return std::nullopt;
        // The largest end over all entries. For example, slices at 4096 with size 100 and at 8192
        // with size 50 give 8242.
        end = std::max(end, *offset + *size);  // no overflow: assess passed
    }
    return end;
}

}  // namespace corvane
