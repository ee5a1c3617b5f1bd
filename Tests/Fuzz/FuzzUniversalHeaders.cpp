// libFuzzer target: any bytes as the head of a file (the first eight bytes choose its size) go
// through the universal header assessment, the code inventory's parse and the choice of the
// architecture to keep; a parse that passes must describe a header the assessment accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CorvaneUniversalCore/UniversalBinarySlices.h"
#include "CorvaneUniversalCore/UniversalCodeInventory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvane::UniversalBinarySlices;
    using corvane::UniversalCodeInventory;
    std::uint64_t fileSize = 0;
    for (std::size_t i = 0; i < 8 && i < size; ++i) fileSize = (fileSize << 8) | data[i];
    const std::string_view header(reinterpret_cast<const char*>(data) + (size < 8 ? size : 8), size < 8 ? 0 : size - 8);

    const auto native = UniversalBinarySlices::assess(header, UniversalBinarySlices::Architecture::arm64(), fileSize);
    const auto unsized = UniversalBinarySlices::assess(header, UniversalBinarySlices::Architecture::arm64(), std::nullopt);
    const auto hostless = UniversalBinarySlices::assess(header, std::nullopt, fileSize);
    if (native.estimatedBytes() < 0 || unsized.estimatedBytes() < 0) std::abort();
    // A header is invalid with or without a host, except for an estimate too large to hold,
    // which only a host's choice of slices makes.
    using Reason = UniversalBinarySlices::InvalidReason;
    const bool estimateTooLarge = native.isInvalid() && native.reason == Reason::estimateOverflow;
    if (native.isInvalid() != hostless.isInvalid() && !estimateTooLarge) std::abort();

    const auto parsed = UniversalCodeInventory::parse({std::string(header), fileSize});
    if (parsed) {
        if (parsed->isUniversal && native.isInvalid()) std::abort();
        for (const auto context : {UniversalCodeInventory::ExecutionContext::appleSilicon,
                                   UniversalCodeInventory::ExecutionContext::intel,
                                   UniversalCodeInventory::ExecutionContext::unknown}) {
            (void)UniversalCodeInventory::selectArchitecture(*parsed, context);
        }
        const std::string binary(header);
        const auto assessment = UniversalCodeInventory::assess(
            "/Applications/Fuzz.app", {binary, fileSize},
            {{"/Applications/Fuzz.app/Contents/MacOS/Tool", "/Applications/Fuzz.app/Contents/MacOS/Tool", {binary, fileSize}}},
            {}, UniversalCodeInventory::ExecutionContext::appleSilicon);
        if (assessment.logicalAlternativeSliceBytes < 0) std::abort();
    }
    return 0;
}
