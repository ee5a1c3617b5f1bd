// Feeds arbitrary bytes through the traffic CSV parser and the snapshot builder (delta and
// cumulative, identities taken as unchanged for every listed process).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>

#include "Corvane/Device/NetworkTrafficCSVParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvane::NetworkTrafficCSVParser;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const NetworkTrafficCSVParser::Parsed parsed = NetworkTrafficCSVParser::parse(input);
    std::map<std::int32_t, corvane::NetworkTrafficProcessIdentity> identities;
    std::size_t listed = 0;
    if (!parsed.samples.empty()) {
        for (const auto& [pid, counter] : parsed.samples.back()) {
            if (counter.pid != pid || pid < 1) __builtin_trap();
            identities[pid] = {pid, 1, std::to_string(pid) + ":1:0", std::nullopt};
        }
        listed = parsed.samples.back().size();
    }
    for (const auto mode : {NetworkTrafficCSVParser::Mode::delta, NetworkTrafficCSVParser::Mode::cumulative}) {
        const auto snapshot = NetworkTrafficCSVParser::snapshot(parsed, mode, 1.0, identities, identities, {}, {});
        std::size_t processes = 0;
        for (const auto& row : snapshot.entries) {
            if (!std::is_sorted(row.processIDs.begin(), row.processIDs.end())) __builtin_trap();
            if (row.downloadBytesPerSecond && *row.downloadBytesPerSecond < 0) __builtin_trap();
            processes += row.processIDs.size();
        }
        // Every listed process is in exactly one row.
        if (processes != listed) __builtin_trap();
    }
    return 0;
}
