#pragma once
// Turns the CSV that `nettop -P -d -x -J bytes_in,bytes_out` prints into one traffic reading.
//
// Data flow: bytes -> `records` (a strict CSV tokeniser walking user-perceived characters, with
// limits checked after every character) -> `parse` (samples split at each header line, one
// counter per process, problems counted) -> `snapshot` (same-process check against the process
// table before and after the run, per-interval bytes, grouping by attribution, rates, order).
// Pure functions on values: no I/O, no clock; any thread.
//
// Bounds, checked before any work grows: 4 MiB of input, 8,192 bytes per field, 64 commas per
// row, 50,000 rows. Oversized or broken CSV gives no rows, never an error.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Device/NetworkTrafficRecords.h"
#include "Corvane/Shared/Date.h"

namespace corvane {

struct NetworkTrafficCSVParser {
    static constexpr std::size_t kMaximumInputBytes = 4194304;
    static constexpr std::size_t kMaximumFieldBytes = 8192;
    static constexpr std::size_t kMaximumCommasPerRow = 64;
    static constexpr std::size_t kMaximumRows = 50000;
    static constexpr std::size_t kMaximumNameBytes = 4096;

    // One process in one sample.
    struct Counter {
        std::int32_t pid = 0;
        std::string name;  // cleaned: trimmed, control and format characters turned into spaces
        std::optional<std::int64_t> received;  // bytes_in
        std::optional<std::int64_t> sent;      // bytes_out

        bool operator==(const Counter&) const = default;
    };
    using Sample = std::map<std::int32_t, Counter>;

    struct Parsed {
        std::vector<Sample> samples;  // in output order
        int issueCount = 0;           // problems met; 0 for clean output

        bool operator==(const Parsed&) const = default;
    };

    // delta: a sample's values are the bytes of its interval; cumulative: running totals.
    enum class Mode { delta, cumulative };

    struct Records {
        std::vector<std::vector<std::string>> rows;
        bool malformed = false;

        bool operator==(const Records&) const = default;
    };

    // The tokeniser (valid UTF-8 in). Exposed for tests and the fuzz target.
    static Records records(std::string_view text);
    // Never fails.
    static Parsed parse(std::string_view bytes);
    static NetworkTrafficSnapshot snapshot(const Parsed& parsed, Mode mode, double duration,
                                           const std::map<std::int32_t, NetworkTrafficProcessIdentity>& identitiesBefore,
                                           const std::map<std::int32_t, NetworkTrafficProcessIdentity>& identitiesAfter,
                                           const std::map<std::int32_t, NetworkTrafficApplicationIdentity>& applications,
                                           Date capturedAt);

    // The loose-process identity of a process without an attribution: "process:<pid>:<token>".
    static std::string looseProcessID(std::int32_t pid, const std::optional<std::string>& startToken);
};

}  // namespace corvane
