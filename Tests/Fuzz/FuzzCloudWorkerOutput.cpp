// Feeds arbitrary bytes to the cloud worker client as a worker's whole output (a clean exit 0):
// the reading must never crash, keep at most one row per path in path order, and call a result
// complete only with exact totals.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Corvane/Scanner/CloudWorkerClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const corvane::CloudScanConfiguration configuration("/icloud/Drive", 50.0, 200000);
    corvane::OwnedScanProcess::Result run;
    run.output.assign(reinterpret_cast<const char*>(data), size);
    run.launched = true;
    run.terminationConfirmed = true;
    run.exitStatus = 0;
    run.stdoutComplete = true;
    const auto result = corvane::CloudWorkerClient::parse(run, configuration);
    for (std::size_t i = 1; i < result.rows.size(); ++i) {
        if (!(result.rows[i - 1].path < result.rows[i].path)) std::abort();
    }
    if (result.isComplete && (!result.report || !result.totals.logicalBytes.bytes)) std::abort();
    if (!result.isComplete && result.totals.logicalBytes.bytes) std::abort();
    return 0;
}
