#pragma once
// The cloud worker program: `CorvaneCloudWorker --root P --deadline-seconds S --maximum-entries N`
// (the three pairs in any order) scans P with the system metadata source and writes every event
// as one JSON line on its standard output, unbuffered. Exit statuses: 0 complete, 64 refused
// arguments, 74 output failure (an event that cannot be encoded, is too long or cannot be
// written; the stream then ends without a final event), 75 a scan that ended incomplete or
// stopped early. The worker reads no input, environment or files of its own, writes one of three
// fixed messages on standard error when it fails, and sets up no signal handling.
//
// The program's logic is `run`, which returns its outcome instead of ending the process, so it
// can be exercised in-process; `main` runs it on the real streams and ends with `fail` or the status.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "CorvaneCloudCore/CloudScanConfiguration.h"
#include "CorvaneCloudCore/CloudScanEngine.h"
#include "CorvaneCloudCore/CloudScanMetadata.h"

namespace corvane {

struct CorvaneCloudWorkerMain {
    static constexpr int exitComplete = 0;
    static constexpr int exitUsage = 64;         // EX_USAGE
    static constexpr int exitOutputFailure = 74;  // EX_IOERR
    static constexpr int exitIncomplete = 75;    // EX_TEMPFAIL

    static constexpr std::string_view argumentsMessage = "Invalid cloud worker arguments.\n";
    static constexpr std::string_view outputFailedMessage = "Cloud worker output failed.\n";
    static constexpr std::string_view lineLimitMessage = "Cloud worker output exceeded the line limit.\n";

    // A floating-point number in the C library's "C"-locale syntax (decimal, hexadecimal, the
    // words for infinity and NaN) covering the whole text; no leading white space.
    static std::optional<double> parseDeadline(std::string_view text);
    // An optional "+" or "-", one or more ASCII digits, within the signed 64-bit range.
    static std::optional<std::int64_t> parseEntryLimit(std::string_view text);
    // Exactly six arguments (the program's name not included): three flag-value pairs, each flag
    // once, the values parsed as above and accepted by CloudScanConfiguration.
    static std::optional<CloudScanConfiguration> configuration(const std::vector<std::string>& arguments);

    // One write(2)-like call.
    using WriteFunction = std::function<ssize_t(int fd, const void* bytes, std::size_t count)>;
    // Writes every byte to `fd`, going on after partial writes, EINTR, and EAGAIN (after waiting
    // until the descriptor is writable). False on any other failure or a write that made no progress.
    static bool writeAll(int fd, std::string_view bytes, const WriteFunction& write);

    struct Outcome {
        int status = exitComplete;
        std::string_view message;  // empty unless the run failed

        bool operator==(const Outcome&) const = default;
    };
    // One worker run on `source` and `now`, its events written to `outputFd` through `write`.
    static Outcome run(const std::vector<std::string>& arguments, std::shared_ptr<CloudMetadataSource> source,
                       const CloudScanEngine::Clock& now, int outputFd, const WriteFunction& write);

    // The process: run on the system source, the system's uptime and standard output; ends
    // through fail() when the run failed, else returns the status.
    static int main(int argc, char** argv);
    // Writes `message` to standard error (ignoring a failure of that write) and ends the process
    // at once with `status`.
    [[noreturn]] static void fail(std::string_view message, int status);
};

}  // namespace corvane
