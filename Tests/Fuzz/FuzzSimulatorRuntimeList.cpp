// Feeds arbitrary bytes as `xcrun simctl runtime list -j` output to the runtime list parser.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/PathText.h"
#include "Corvane/Shared/UUID.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto records = corvane::DiskScanner::simulatorRuntimeRecords(input);
    for (const auto& record : records) {
        // Every record names a UUID and an absolute, standardized bundle path.
        if (!corvane::isUUIDString(record.identifier)) __builtin_trap();
        if (!corvane::isAbsolutePath(record.bundlePath)) __builtin_trap();
        if (corvane::standardizedPath(record.bundlePath) != record.bundlePath) __builtin_trap();
    }
    return 0;
}
