#pragma once
// The records of one per-application network traffic reading: the reading itself, its rows, and
// what the process table and the attribution say about each process. Plain values compared by
// value; produced by the traffic monitor, published by the model, shown by the traffic view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Shared/Date.h"

namespace corvane {

// available: the rates are valid; warmingUp: no valid interval yet; unavailable: the reading failed.
enum class NetworkTrafficState { available, warmingUp, unavailable };

std::string_view toString(NetworkTrafficState state) noexcept;

// One application (or loose process) of a reading.
struct NetworkAppTraffic {
    std::string id;  // the grouping key: the attribution's id
    std::string displayName;
    std::optional<std::string> applicationPath;  // none for a loose process
    std::vector<std::int32_t> processIDs;        // ascending
    std::optional<std::int64_t> downloadBytesPerSecond;  // none without a valid rate
    std::optional<std::int64_t> uploadBytesPerSecond;
    std::optional<std::int64_t> receivedBytes;  // during the interval; none when any process lacks it
    std::optional<std::int64_t> sentBytes;
    bool isSystemProcess = false;

    bool operator==(const NetworkAppTraffic&) const = default;
};

struct NetworkTrafficSnapshot {
    std::vector<NetworkAppTraffic> entries;
    Date capturedAt{};
    double sampleDuration = 0;  // seconds the rates refer to; 0 without valid rates
    NetworkTrafficState state = NetworkTrafficState::unavailable;
    // A machine code, never a user text: "partial", "malformedOutput", "notPermitted",
    // "unavailable", "timeout", "outputLimit", "launchFailed", "ioFailure", "noSamples",
    // "collectionFailed".
    std::optional<std::string> diagnostic;

    bool operator==(const NetworkTrafficSnapshot&) const = default;
};

// What the process table says about one process.
struct NetworkTrafficProcessIdentity {
    std::int32_t pid = 0;
    std::int32_t parentPID = 0;
    // "<pid>:<start seconds>:<microseconds>": tells a process from a later one reusing its pid.
    std::optional<std::string> startToken;
    std::optional<std::string> executablePath;  // absolute

    bool operator==(const NetworkTrafficProcessIdentity&) const = default;
};

// What a process is attributed to.
struct NetworkTrafficApplicationIdentity {
    // "app:<bundle path>" or "process:<pid>:<start token or unknown>"
    std::string id;
    std::string name;
    std::optional<std::string> path;  // the bundle path of an application
    bool isSystemProcess = false;     // always false for an application

    bool operator==(const NetworkTrafficApplicationIdentity&) const = default;
};

}  // namespace corvane
