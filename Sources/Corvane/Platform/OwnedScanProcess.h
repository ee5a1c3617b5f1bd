#pragma once
// Runs one owned child (the cloud worker, personal-discovery `find` runs) under hard limits:
// clamped time limit, a cap on the standard output kept, SIGTERM -> grace -> SIGKILL ->
// confirmation, and a bounded wait for the output reader. Only standard output is captured
// (through a pipe); standard input and error are the null device.
//
// Admission goes through one process-wide lease table: at most 1 `cloud` and 8
// `personalDiscovery` children at a time, and none of a kind while a child of that kind may still
// be alive unconfirmed (its lease is quarantined until its late exit is seen).
//
// Thread-safe; every call blocks its calling thread for the run (callers run it on a worker).
// Nothing throws: every outcome is in the Result.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane {

class OwnedScanProcess {
public:
    enum class Workload { cloud, personalDiscovery };

    static constexpr int kMaximumPersonalDiscoveryRuns = 8;
    static constexpr std::size_t kReadChunkBytes = 16384;

    struct Configuration {
        std::string executable;  // absolute host path
        std::vector<std::string> arguments;
        double timeout = 55;                   // clamped to 0.01 … 55 (not a number: 0.01)
        double terminationGrace = 0.3;         // clamped to 0 … 1 (negative or not a number: 0)
        double killConfirmationTimeout = 1;    // clamped to 0 … 2
        double drainTimeout = 0.25;            // clamped to 0 … 1
        std::int64_t maximumOutputBytes = 16 * 1024 * 1024;  // below 1 counts as 1
        Workload workload = Workload::cloud;

        // The same configuration with every limit clamped as the run uses it.
        Configuration clamped() const;
    };

    struct Result {
        std::string output;  // bytes of standard output, at most maximumOutputBytes
        bool launched = false;
        bool terminationConfirmed = false;  // true when nothing was launched
        std::optional<std::int32_t> exitStatus;  // exit code, or signal number; only when termination was seen
        bool stdoutComplete = false;  // the reader reached the end of the stream
        bool timedOut = false;
        bool cancelled = false;
        bool outputLimitExceeded = false;
        bool sentSIGKILL = false;  // the kill call succeeded

        bool operator==(const Result&) const = default;
    };

    // A stop request during the run stops the child (SIGTERM, grace, SIGKILL) and wakes a
    // discovery run that waits for a lease.
    static Result run(const Configuration& configuration, std::stop_token stop = {});

    // For listings done inside a planner: only a stop requested before the call counts; the run
    // then ends by its own limits.
    static Result runPlanningListing(const Configuration& configuration, std::stop_token stop = {});

    // Tests: replaces the call that delivers SIGTERM/SIGKILL to a child (same contract as kill(2)).
    // nullptr restores kill(2).
    using SignalSender = std::function<int(pid_t pid, int signalNumber)>;
    static void setSignalSenderForTesting(SignalSender sender);
    // Tests: runs before each read of a child's output (on the reader thread); nullptr: nothing.
    static void setBeforeReadForTesting(std::function<void()> hook);
    // Tests: runs in the parent once a child has started, before the parent closes the child's
    // end of the pipe (on the running thread); nullptr: nothing.
    static void setAfterSpawnForTesting(std::function<void()> hook);
    // Tests: the number of leases (quarantined ones included) held for a workload.
    static int leaseCountForTesting(Workload workload);
};

}  // namespace corvane
