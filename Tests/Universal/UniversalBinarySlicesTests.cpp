// Universal header assessment: one case per rule on byte-built headers, and the same rules on
// files built by the LLVM tools, cross-checked against llvm-lipo and llvm-objdump.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "Support/DemoMac.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using testing::FatEntry;
using testing::fatFile;
using testing::fatHeader;
using testing::kCpuArm64;
using testing::kCpuX86_64;
using Slices = UniversalBinarySlices;
using Reason = Slices::InvalidReason;
using Assessment = Slices::Assessment;

// Native architecture for almost every row below; rows that test a missing native architecture
// pass std::nullopt instead.
const std::optional<Slices::Architecture> kArm64 = Slices::Architecture::arm64();

// One row of the rule table: raw header bytes for Slices::assess, the file size it is told
// (std::nullopt passes none), the native architecture, and the exact Assessment expected, compared
// in full by EXPECT_EQ.
struct HeaderCase {
    const char* name;
    std::string header;
    std::optional<std::uint64_t> fileSize;
    std::optional<Slices::Architecture> native;
    Assessment expected;
};

// Appends zero bytes until the string is at least size long and never shortens it. For example, a
// 20-byte header padded to 68 gains 48 zeros.
std::string padded(std::string bytes, std::size_t size) {
    bytes.resize(std::max(bytes.size(), size), '\0');
    return bytes;
}

std::vector<HeaderCase> headerCases() {
    // Entry fields as used here are cpu, subtype, offset, size and alignment exponent. The arm64
    // slice spans 16384 to 32768, and 16384 is 2^14, so the offset satisfies alignment 14.
    const FatEntry arm{kCpuArm64, 0, 16384, 16384, 14};
    // The x86_64 slice starts where the arm64 one ends and spans 32768 to 49152. That is why a
    // file size of 49152 passes, 49151 fails with sliceBeyondFile, and the estimate for this pair
    // is 16384.
    const FatEntry intel{kCpuX86_64, 3, 32768, 16384, 14};
    const std::vector<FatEntry> pair{arm, intel};
    // Two-entry header in the default layout. The first flag of the options is the wide layout,
    // the second is little-endian and the third overrides the written count. The Count205, Wide128
    // and LittleEndianHeader rows show each flag.
    const std::string valid = fatHeader(pair);
    // Wide big-endian layout with the true count. ReservedField, RangeOverflow and
    // EstimateOverflow use it; their values are 64-bit or a reserved word.
    const testing::FatLayoutOptions wide{true, false, std::nullopt};

    std::vector<FatEntry> full;  // 204 distinct architectures: the largest 20-byte table
    // Entry 0 is arm64 and entries 1 to 203 have CPU types 101 to 303, so no two collide. Each
    // 4096-byte slice starts where the previous one ends, and the last ends at 4096 + 4096 * 204,
    // the file size of that row. The estimate counts only the 203 non-native slices: 203 * 4096.
    // The header is 8 + 204 * 20 = 4088 bytes, padded to 4096.
    for (std::uint32_t i = 0; i < 204; ++i) full.push_back({i == 0 ? kCpuArm64 : 100 + i, 0, 4096 + 4096ull * i, 4096, 12});
    // Two x86_64 slices of 2^62 bytes each end at 32768 + 2^63, which still fits in 64 bits, so
    // the range checks pass. Their summed size, 2^63, is one more than the largest int64_t, so
    // only the estimate overflows.
    const std::uint64_t huge = std::uint64_t{1} << 62;

    // Worked edges. RangeOverflow: offset 2^63 plus size 2^63 wraps to 0. SliceInsideHeader:
    // offset 16 lies inside the 28-byte one-entry header. TableCutShort: a count of 3 needs 68
    // bytes but only 20 are given. TableLongerThanFile: the same 68 bytes against a file of 40.
    // SlicesOverlap: size 16385 ends one byte past 32768. CapabilityBitsAreNoDuplicate: the
    // subtypes differ only in the high bit and both are arm64, so the estimate is 0.
    // Arm64eBesideArm64IsKept: only the Intel slice is counted.
    return {
        {"NoBytes", "", std::nullopt, kArm64, Assessment::invalid(Reason::truncatedHeader)},
        {"ThreeBytes", "\xCA\xFE\xBA", std::nullopt, kArm64, Assessment::invalid(Reason::truncatedHeader)},
        {"ThinMachO", testing::thinMachO(kCpuArm64, 0, 64), 64, kArm64, Assessment::notUniversal()},
        {"Text", "just some text", 14, kArm64, Assessment::notUniversal()},
        {"CountMissing", "\xCA\xFE\xBA\xBE", 4, kArm64, Assessment::invalid(Reason::truncatedHeader)},
        {"NoArchitectures", fatHeader({}), 8, kArm64, Assessment::invalid(Reason::emptyArchitectureTable)},
        {"Count205", fatHeader(pair, {false, false, 205}), std::nullopt, kArm64,
         Assessment::invalid(Reason::architectureTableTooLarge)},
        {"Wide128", fatHeader(pair, {true, false, 128}), std::nullopt, kArm64,
         Assessment::invalid(Reason::architectureTableTooLarge)},
        {"Count204ReadInFull", padded(fatHeader(full), 4096), 4096 + 4096ull * 204, kArm64,
         Assessment::estimate(203 * 4096)},
        {"TableCutShort", fatHeader(pair, {false, false, 3}).substr(0, 20), 40, kArm64,
         Assessment::invalid(Reason::truncatedHeader)},
        {"TableLongerThanFile", padded(fatHeader(pair, {false, false, 3}), 68), 40, kArm64,
         Assessment::invalid(Reason::sliceBeyondFile)},
        {"DuplicateArchitecture", fatHeader({arm, {kCpuArm64, 0, 32768, 16384, 14}}), 49152, kArm64,
         Assessment::invalid(Reason::duplicateArchitecture)},
        {"CapabilityBitsAreNoDuplicate", fatHeader({arm, {kCpuArm64, 0x80000000u, 32768, 16384, 14}}), 49152, kArm64,
         Assessment::estimate(0)},
        {"ReservedField", fatHeader({arm, {kCpuX86_64, 3, 32768, 16384, 14, 1}}, wide), 49152, kArm64,
         Assessment::invalid(Reason::nonzeroReservedField)},
        {"EmptySlice", fatHeader({arm, {kCpuX86_64, 3, 32768, 0, 14}}), 49152, kArm64,
         Assessment::invalid(Reason::emptySlice)},
        {"SliceInsideHeader", fatHeader({{kCpuArm64, 0, 16, 100, 0}}), 200, kArm64,
         Assessment::invalid(Reason::sliceOverlapsHeader)},
        {"OffsetNotAligned", fatHeader({{kCpuArm64, 0, 4096, 100, 14}}), 8192, kArm64,
         Assessment::invalid(Reason::invalidAlignment)},
        {"OffsetAligned", fatHeader({{kCpuArm64, 0, 4096, 100, 12}}), 8192, kArm64, Assessment::estimate(0)},
        {"AlignmentOf32", fatHeader({{kCpuArm64, 0, 4096, 100, 32}}), 8192, kArm64,
         Assessment::invalid(Reason::invalidAlignment)},
        {"WideAlignmentOf64", fatHeader({{kCpuArm64, 0, 4096, 100, 64}}, wide), 8192, kArm64,
         Assessment::invalid(Reason::invalidAlignment)},
        {"RangeOverflow", fatHeader({{kCpuArm64, 0, std::uint64_t{1} << 63, std::uint64_t{1} << 63, 14}}, wide),
         std::nullopt, kArm64, Assessment::invalid(Reason::rangeOverflow)},
        {"SliceBeyondFile", valid, 49151, kArm64, Assessment::invalid(Reason::sliceBeyondFile)},
        {"SlicesTouch", valid, 49152, kArm64, Assessment::estimate(16384)},
        {"SlicesOverlap", fatHeader({{kCpuArm64, 0, 16384, 16385, 14}, intel}), 49152, kArm64,
         Assessment::invalid(Reason::overlappingSlices)},
        {"SlicesOverlapInReverseTableOrder", fatHeader({intel, {kCpuArm64, 0, 16384, 16385, 14}}), 49152, kArm64,
         Assessment::invalid(Reason::overlappingSlices)},
        {"EstimateOverflow",
         fatHeader({arm, {kCpuX86_64, 3, 32768, huge, 14}, {kCpuX86_64, 8, 32768 + huge, huge, 14}}, wide),
         std::nullopt, kArm64, Assessment::invalid(Reason::estimateOverflow)},
        {"NativeAndIntel", valid, 49152, kArm64, Assessment::estimate(16384)},
        {"NoNativeArchitecture", valid, 49152, std::nullopt, Assessment::nativeArchitectureUnavailable()},
        {"InvalidWithoutNativeArchitecture", fatHeader({}), 8, std::nullopt,
         Assessment::invalid(Reason::emptyArchitectureTable)},
        {"NativeOfAnotherCpu", valid, 49152, Slices::Architecture{18, {0}}, Assessment::noCompatibleNativeSlice()},
        {"OnlyArm64eAndIntel", fatHeader({{kCpuArm64, 0x80000002u, 16384, 16384, 14}, intel}), 49152, kArm64,
         Assessment::noCompatibleNativeSlice()},
        {"Arm64eBesideArm64IsKept",
         fatHeader({arm, intel, {kCpuArm64, 0x80000002u, 49152, 16384, 14}}), 65536, kArm64,
         Assessment::estimate(16384)},
        {"LittleEndianHeader", fatHeader(pair, {false, true, std::nullopt}), 49152, kArm64, Assessment::estimate(16384)},
        {"WideLittleEndianHeader", fatHeader(pair, {true, true, std::nullopt}), 49152, kArm64,
         Assessment::estimate(16384)},
        {"BytesBeyond4096AreIgnored", padded(valid, 4096) + "\xFF\xFF", 49152, kArm64, Assessment::estimate(16384)},
    };
}

// Each row runs through assess on its own. The streamed message names the row and shows the full
// result, because one EXPECT covers thirty-odd cases.
TEST(UniversalBinarySlices, EveryRuleOnByteBuiltHeaders) {
    for (const auto& c : headerCases()) {
        const Assessment result = Slices::assess(c.header, c.native, c.fileSize);
        EXPECT_EQ(result, c.expected) << c.name << ": got kind " << static_cast<int>(result.kind) << " reason "
                                      << toString(result.reason) << " bytes " << result.bytes;
        // estimatedBytes must give the byte count for an estimate and 0 for every other kind,
        // including notUniversal and every invalid result.
        EXPECT_EQ(result.estimatedBytes(), c.expected.kind == Assessment::Kind::estimate ? c.expected.bytes : 0) << c.name;
    }
}

// Casts each integer from 0 through estimateOverflow to a reason and checks that its string form
// parses back to the same reason.
TEST(UniversalBinarySlices, InvalidReasonsRoundTripTheirRawValues) {
    for (int i = 0; i <= static_cast<int>(Reason::estimateOverflow); ++i) {
        const auto reason = static_cast<Reason>(i);
        EXPECT_EQ(universalInvalidReasonFromString(toString(reason)), reason);
    }
    // The parser is case-sensitive: the capitalised spelling is rejected.
    EXPECT_FALSE(universalInvalidReasonFromString("TruncatedHeader").has_value());
    // This expects the host running the tests to report arm64.
    EXPECT_EQ(Slices::Architecture::currentHost(), Slices::Architecture::arm64());
}

// ---- Built files ----

struct ObjdumpSlice {
    // Architecture name as llvm-objdump prints it, for example "x86_64".
    std::string architecture;
    // Slice size parsed from the token after "size"; it stays 0 if no such token follows.
    std::uint64_t size = 0;
};

// "architecture NAME … size N" blocks of llvm-objdump --universal-headers.
std::vector<ObjdumpSlice> objdumpSlices(const std::string& path) {
    // Fixture path is passed on the command line, so the tool reads the same file the test
    // assessed from bytes.
    const auto run = testing::runProgram(testing::llvmObjdump(), {"--macho", "--universal-headers", path});
    std::vector<ObjdumpSlice> slices;
    std::istringstream lines(run.output);
    std::string word;
    // Splits the output on whitespace. "architecture" opens a new slice and the next token is its
    // name. A "size" before any architecture is ignored, and a later "size" overwrites the latest
    // slice's size.
    while (lines >> word) {
        if (word == "architecture") {
            slices.push_back({});
            lines >> slices.back().architecture;
        } else if (word == "size" && !slices.empty()) {
            lines >> slices.back().size;
        }
    }
    return slices;
}

TEST(UniversalBinarySlices, BuiltFilesMatchTheLLVMTools) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    // fat-arm64e-x86_64 has no compatible native slice for an arm64 host, as in the byte-built
    // OnlyArm64eAndIntel row. Thin files are notUniversal.
    const std::map<std::string, Assessment::Kind> expectedKinds{
        {"fat-arm64-x86_64", Assessment::Kind::estimate},   {"fat-x86_64-arm64", Assessment::Kind::estimate},
        {"fat-arm64-arm64e", Assessment::Kind::estimate},   {"fat-arm64-arm64e-x86_64", Assessment::Kind::estimate},
        {"fat-dylib", Assessment::Kind::estimate},          {"fat-arm64e-x86_64", Assessment::Kind::noCompatibleNativeSlice},
        {"thin-arm64", Assessment::Kind::notUniversal},     {"thin-x86_64", Assessment::Kind::notUniversal}};
    for (const auto& [name, kind] : expectedKinds) {
        const std::string path = *testing::machOFixtureFolder() + "/" + name;
        const std::string bytes = testing::machOFixture(name);
        // The whole file is passed with its own length as the file size, so the slice-range rules
        // check against the real end of the file.
        const Assessment result = Slices::assess(bytes, kArm64, bytes.size());
        EXPECT_EQ(result.kind, kind) << name;
        // llvm-lipo must accept every fixture, thin ones included, so each fixture is a file the
        // LLVM tools consider well formed.
        EXPECT_EQ(testing::runProgram(testing::llvmLipo(), {"-info", path}).status, 0) << name;
        // Only estimates carry a byte count to compare with llvm-objdump.
        if (kind != Assessment::Kind::estimate) continue;
        std::int64_t intel = 0;
        for (const auto& slice : objdumpSlices(path)) {
            // Sums every x86_64 slice objdump reports. With arm64 native, the estimate should
            // equal exactly this Intel total.
            if (slice.architecture == "x86_64") intel += static_cast<std::int64_t>(slice.size);
        }
        EXPECT_EQ(result.estimatedBytes(), intel) << name;
    }
}

// The entries of a built (big-endian, 20-byte) universal header.
std::vector<FatEntry> builtEntries(const std::string& bytes) {
    // Reads a big-endian 32-bit word at byte offset at, casting each char to uint8_t first so high
    // bytes do not sign-extend.
    const auto word = [&](std::size_t at) {
        return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24) |
               (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16) |
               (std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8) | static_cast<std::uint8_t>(bytes[at + 3]);
    };
    std::vector<FatEntry> entries;
    // word(4) is the architecture count that follows the 4-byte magic. Entries start at byte 8 and
    // are 20 bytes each, read as five words in FatEntry field order.
    for (std::uint32_t i = 0; i < word(4); ++i) {
        const std::size_t at = 8 + 20 * i;
        entries.push_back({word(at), word(at + 4), word(at + 8), word(at + 12), word(at + 16)});
    }
    return entries;
}

struct BuiltMutation {
    const char* name;
    // Receives its own copies of the file and its parsed entries, so a mutation can edit both
    // without affecting the next one.
    std::function<std::string(std::string bytes, std::vector<FatEntry> entries)> mutate;
    Reason expected;
    bool lipoRefuses;  // llvm-lipo -info fails on the same file
};

// Overwrites the first header.size() bytes with a header rebuilt from entries. The file keeps its
// length and slice data stays in place, so only the edited entry fields change.
std::string withHeader(std::string bytes, const std::vector<FatEntry>& entries, const testing::FatLayoutOptions& options = {}) {
    const std::string header = fatHeader(entries, options);
    bytes.replace(0, header.size(), header);
    return bytes;
}

TEST(UniversalBinarySlices, BuiltFilesBrokenOneRuleAtATime) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    const std::string original = testing::machOFixture("fat-x86_64-arm64");
    // Each mutation edits e[0] and e[1], so the fixture must have exactly two entries.
    ASSERT_EQ(builtEntries(original).size(), 2u);
    // Rebuilding the untouched entries in the wide layout must still assess as an estimate. The
    // wide-layout mutations below then fail only on the rule they break.
    ASSERT_EQ(Slices::assess(withHeader(original, builtEntries(original), {true, false, std::nullopt}), kArm64,
                             original.size())
                  .kind,
              Assessment::Kind::estimate);
    const std::vector<BuiltMutation> mutations{
        {"Truncated", [](std::string b, auto) { return b.substr(0, 20); }, Reason::truncatedHeader, true},
        {"NoArchitectures", [](std::string b, auto e) { return withHeader(b, e, {false, false, 0}); },
         Reason::emptyArchitectureTable, true},
        {"Count205", [](std::string b, auto e) { return withHeader(b, e, {false, false, 205}); },
         Reason::architectureTableTooLarge, true},
        {"Duplicate",
         [](std::string b, auto e) {
             // Copies both cpu and subtype, since entries that differ in subtype are different
             // architectures.
             e[1].cpu = e[0].cpu;
             e[1].subtype = e[0].subtype;
             return withHeader(b, e);
         },
         Reason::duplicateArchitecture, true},
        {"Misaligned",
         [](std::string b, auto e) {
             // Asks for 2^15 alignment of the existing second offset, which the expected
             // invalidAlignment shows it does not meet.
             e[1].align = 15;
             return withHeader(b, e);
         },
         Reason::invalidAlignment, true},
        // llvm-lipo does not look at the reserved field: the assessment is stricter here.
        {"ReservedField",
         [](std::string b, auto e) {
             e[1].reserved = 1;
             return withHeader(b, e, {true, false, std::nullopt});
         },
         Reason::nonzeroReservedField, false},
        {"EmptySlice",
         [](std::string b, auto e) {
             e[1].size = 0;
             return withHeader(b, e);
         },
         Reason::emptySlice, true},
        {"InsideHeader",
         [](std::string b, auto e) {
             // Alignment 0 means 2^0 = 1, so offset 0 passes the alignment rule and the overlap
             // with the header is what fails.
             e[0].offset = 0;
             e[0].align = 0;
             return withHeader(b, e);
         },
         Reason::sliceOverlapsHeader, true},
        {"RangeOverflow",
         [](std::string b, auto e) {
             // These values do not fit the 32-bit fields of the default layout, so the wide layout
             // is used. Offset plus size wraps to 0.
             e[1].offset = std::uint64_t{1} << 63;
             e[1].size = std::uint64_t{1} << 63;
             return withHeader(b, e, {true, false, std::nullopt});
         },
         Reason::rangeOverflow, true},
        {"BeyondFile",
         [](std::string b, auto e) {
             // A slice as long as the whole file, starting at a nonzero offset, must run past the
             // end.
             e[1].size = b.size();
             return withHeader(b, e);
         },
         Reason::sliceBeyondFile, true},
        {"Overlapping",
         [](std::string b, auto e) {
             // Copying the alignment as well keeps the alignment rule satisfied, so only the
             // overlap is reported.
             e[1].offset = e[0].offset;
             e[1].align = e[0].align;
             return withHeader(b, e);
         },
         Reason::overlappingSlices, true},
    };
    testing::TempDir folder("corvane-fat");
    for (const auto& mutation : mutations) {
        // Every mutation starts from the unmodified fixture and freshly parsed entries.
        const std::string bytes = mutation.mutate(original, builtEntries(original));
        const std::string path = testing::writeBinaryFile(folder / mutation.name, bytes);
        EXPECT_EQ(Slices::assess(bytes, kArm64, bytes.size()), Assessment::invalid(mutation.expected)) << mutation.name;
        // The assessment is checked against llvm-lipo's exit status on the same written file; a
        // nonzero status counts as refusal.
        EXPECT_EQ(testing::runProgram(testing::llvmLipo(), {"-info", path}).status != 0, mutation.lipoRefuses)
            << mutation.name;
    }
}

}  // namespace
}  // namespace corvane
