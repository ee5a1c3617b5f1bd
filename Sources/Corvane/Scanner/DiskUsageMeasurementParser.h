#pragma once
// Turning one `du -sk` run into one honest measurement per requested path, and the result of the
// scanner's batched measurer. Pure functions; callable from any thread.
//
// The parser reads the macOS `du` dialect: size lines "<KiB>\t<path>" and error lines
// "du: <path>: <reason>". GNU `du` output goes through GNUDiskUsageErrorAdapter first.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/DiskUsageMeasurement.h"

namespace corvane {

// What the measurer returns: `sizes` holds the paths whose state is not unavailable, `errors`
// counts the paths whose state is not complete, `measurements` holds every measured path.
struct DiskUsageResult {
    std::map<std::string, std::int64_t> sizes;
    int errors = 0;
    std::map<std::string, DiskUsageMeasurement> measurements;

    // Built from the parser's table.
    static DiskUsageResult from(std::map<std::string, DiskUsageMeasurement> measurements);
    // Adds `other`: a path seen again replaces the earlier entry (in `sizes` too); errors add up.
    void merge(const DiskUsageResult& other);

    bool operator==(const DiskUsageResult&) const = default;
};

class DiskUsageMeasurementParser {
public:
    // Largest KiB count accepted is one below this (2^53).
    static constexpr std::int64_t kSizeLimitKiB = std::int64_t{1} << 53;

    // Exactly one entry per distinct requested path. `status` is the runner's status (negative
    // values included): a non-zero status without any error line marks every path as having errors,
    // and so does an error line that names no requested path.
    static std::map<std::string, DiskUsageMeasurement> parse(const std::vector<std::string>& paths,
                                                             std::string_view output, std::string_view error,
                                                             std::int32_t status);
};

}  // namespace corvane
