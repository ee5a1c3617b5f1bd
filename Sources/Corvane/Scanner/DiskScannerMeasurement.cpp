// Disk usage of many paths through `du -skx`: runs of at most 40 paths, 20 s each, one at a time;
// a run that times out is halved until a run succeeds or one path remains. The host's own du is
// answered by a walk in this process with its figures (one process start costs more than the
// walk of most runs); a stand-in of the Mac root or a test's fake still runs, its GNU error lines
// rewritten into the macOS form before the parser reads them.

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/Chunked.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/DiskUsageWalk.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"

namespace corvane {

namespace {
constexpr const char* kBatchedDiskUsageTool = "/usr/bin/du";
}  // namespace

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
    const std::string du = ToolPaths::resolve(kBatchedDiskUsageTool);
    std::map<std::string, DiskUsageMeasurement> measured;
    bool timedOut = false;
    if (du == kBatchedDiskUsageTool) {
        auto walked = DiskUsageWalk::measureTogether(paths, kDiskUsageTimeLimit, stop);
        timedOut = !walked && !stop.stop_requested();
        measured = walked ? std::move(*walked) : DiskUsageMeasurementParser::parse(paths, {}, {}, kCommandTimedOut);
    } else {
        std::vector<std::string> arguments;
        arguments.reserve(paths.size() + 1);
        arguments.emplace_back("-skx");
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        const CommandResult run = runTool(du, arguments, kDiskUsageTimeLimit, stop);
        timedOut = run.status == kCommandTimedOut;
        measured = DiskUsageMeasurementParser::parse(paths, run.output, GNUDiskUsageErrorAdapter::adapt(run.error),
                                                     run.status);
    }
    if (timedOut && paths.size() > 1) {
        const auto middle = paths.begin() + static_cast<std::ptrdiff_t>(paths.size() / 2);
        DiskUsageResult result = measureDiskUsageChunk(std::vector<std::string>(paths.begin(), middle), stop);
        result.merge(measureDiskUsageChunk(std::vector<std::string>(middle, paths.end()), stop));
        return result;
    }
    return DiskUsageResult::from(std::move(measured));
}

}  // namespace corvane
