// Feeds arbitrary bytes as the output of each device status tool to its parser: ps rows,
// memory_pressure, vm_stat with sysctl's swap line, pmset with ioreg's battery list,
// system_profiler's JSON and networksetup's port list. The first byte picks the parser.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Corvane/Scanner/DiskScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using corvane::DiskScanner;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0:
            for (const auto& row : DiskScanner::processUsage({0, std::string(input), ""})) {
                if (row.name.empty() || row.residentMemoryBytes < 0 || !(row.cpuPercentage >= 0)) __builtin_trap();
            }
            break;
        case 1:
            if (const auto free = DiskScanner::memoryFreePercentage(input); free && (*free < 0 || *free > 100)) __builtin_trap();
            break;
        case 2:
            if (const auto memory = DiskScanner::memoryStatus(input, 1 << 30, input, 50, {})) {
                if (memory->availableBytes < 0 || memory->availableBytes > memory->totalBytes) __builtin_trap();
            }
            if (DiskScanner::byteCount(input) < 0) __builtin_trap();
            break;
        case 3:
            if (const auto battery = DiskScanner::batteryStatus(input, std::string(input))) {
                if (battery->percentage < 0 || battery->percentage > 100) __builtin_trap();
                if (battery->temperatureCelsius && (*battery->temperatureCelsius < 0 || *battery->temperatureCelsius > 100)) {
                    __builtin_trap();
                }
            }
            break;
        case 4:
            (void)DiskScanner::hardwareIdentity(input);
            break;
        default:
            if (const auto port = DiskScanner::wifiInterface(input); port && port->find('\n') != std::string::npos) __builtin_trap();
            break;
    }
    return 0;
}
