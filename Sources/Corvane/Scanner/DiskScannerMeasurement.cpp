// Disk usage of many paths through `du -skx`: runs of at most 40 paths, 20 s each, one at a time;
// a run that times out is halved until a run succeeds or one path remains. GNU error lines are
// rewritten into the macOS form before the parser reads them.

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/Chunked.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"

namespace corvane {

DiskUsageResult DiskScanner::measureDiskUsage(const std::vector<std::string>& paths, std::stop_token stop) const {
    DiskUsageResult total;
    for (const auto& chunk : chunked(paths, kDiskUsageChunkSize)) {
        if (stop.stop_requested()) break;
        total.merge(measureDiskUsageChunk(chunk, stop));
    }
    return total;
}

DiskUsageResult DiskScanner::measureDiskUsageChunk(const std::vector<std::string>& paths, std::stop_token stop) const {
    if (paths.empty()) return {};
    std::vector<std::string> arguments;
    arguments.reserve(paths.size() + 1);
    arguments.emplace_back("-skx");
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    const CommandResult run = runTool(ToolPaths::resolve("/usr/bin/du"), arguments, kDiskUsageTimeLimit, stop);

    if (run.status == kCommandTimedOut && paths.size() > 1) {
        const auto middle = paths.begin() + static_cast<std::ptrdiff_t>(paths.size() / 2);
        DiskUsageResult result = measureDiskUsageChunk(std::vector<std::string>(paths.begin(), middle), stop);
        result.merge(measureDiskUsageChunk(std::vector<std::string>(middle, paths.end()), stop));
        return result;
    }
    return DiskUsageResult::from(DiskUsageMeasurementParser::parse(
        paths, run.output, GNUDiskUsageErrorAdapter::adapt(run.error), run.status));
}

}  // namespace corvane
