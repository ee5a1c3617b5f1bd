#pragma once
// Checks a whole cloud worker output against the wire format's framing, canonical encoding and
// stream invariants, independently of the client's own (more forgiving) reading. Used by the
// worker's tests and by the client's tests on the real worker and on fake worker outputs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane::testing {

struct CloudScanStream {
    std::vector<std::string> problems;  // empty when the stream is valid
    std::vector<CloudScanEvent> events;
    std::vector<CloudScanRow> finishedRows;  // the last row event of each path, in order
    std::optional<CloudScanReport> report;

    bool valid() const noexcept { return problems.empty(); }
    std::string describe() const;  // the problems, one a line
};

// `output`: the worker's standard output in full; `rootPath` and `maximumEntries`: the
// configuration it ran with (the root normalised).
CloudScanStream validateCloudScanStream(std::string_view output, const std::string& rootPath,
                                        std::int64_t maximumEntries);

}  // namespace corvane::testing
