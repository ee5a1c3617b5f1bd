// Feeds arbitrary bytes to the activity-log reader; every record it keeps must survive its
// stored form unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Shared/ActivityRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = corvane::decodeActivityLog(bytes);
    const auto again = corvane::decodeActivityLog(std::string_view(corvane::encodeActivityLog(decoded.records).dump()));
    if (again.records != decoded.records || again.skippedRecords != 0) std::abort();
    return 0;
}
