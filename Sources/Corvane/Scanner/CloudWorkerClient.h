#pragma once
// The application's side of the cloud worker: starts `CorvaneCloudWorker` for one folder through
// the owned-process runner (workload `cloud`: one worker at a time in the whole application;
// a second scan is refused at once), reads its JSON lines and trusts a result only when every
// line, the process's end and the final report agree. Whatever goes wrong, the rows that could
// be trusted come back, marked incomplete, with totals that say how much is unknown.
//
// No state; thread-safe. scan() blocks its calling thread for the run (at most 55 s plus the
// runner's stop limits); a stop request stops the worker.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Corvane/Platform/OwnedScanProcess.h"
#include "CorvaneCloudCore/CloudScanConfiguration.h"
#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {

struct CloudWorkerClient {
    static constexpr const char* workerName = "CorvaneCloudWorker";
    static constexpr double deadlineSeconds = 50.0;
    static constexpr std::int64_t maximumEntries = 200'000;
    static constexpr double timeout = 55;
    static constexpr double terminationGrace = 0.3;
    static constexpr double killConfirmationTimeout = 1;
    static constexpr double drainTimeout = 0.25;
    // Output read beyond the rows: progress events and snapshots of the row being scanned.
    static constexpr std::int64_t progressOutputBytes = 16 * 1024 * 1024;
    // Bounds of a believable measure's missing count, and the cap of the partial totals.
    static constexpr std::int64_t maximumMissingCount = 800'000;
    // Longest row path accepted, in UTF-8 bytes.
    static constexpr std::size_t maximumRowPathBytes = 8192;

    struct Result {
        std::vector<CloudScanRow> rows;  // ascending by path, one per path
        CloudScanByteTotals totals;
        std::optional<CloudScanReport> report;  // the accepted final report
        bool isComplete = false;
        bool terminationConfirmed = true;
    };

    // No rows, every measure {absent, 0, 1, false}, no report, incomplete, termination confirmed.
    static Result emptyResult();

    // Runs the worker on `rootPath` with 50 s and 200,000 entries and returns what it could trust.
    // `executable` empty: the worker beside the running executable (executableURL()). A root the
    // configuration refuses, or no worker, gives the empty result without starting anything.
    static Result scan(const std::string& rootPath, std::stop_token stop = {}, const std::string& executable = {});

    // "CorvaneCloudWorker" in the folder of the running executable (/proc/self/exe, links
    // resolved: Corvane.app/Contents/MacOS), when an executable regular file is there.
    static std::optional<std::string> executableURL();

    // The worker's arguments for a configuration: --root, --deadline-seconds ("50.0"),
    // --maximum-entries ("200000").
    static std::vector<std::string> arguments(const CloudScanConfiguration& configuration);

    // The most output read of a worker run: progressOutputBytes, and room for one finished row
    // per allowed entry, each as long as the row of a file directly in the root with a 255-byte
    // name and every field at its longest; so a folder within the entry limit is read whole.
    static std::int64_t maximumOutputBytes(const CloudScanConfiguration& configuration);

    // The reading of one run's output against the configuration it was started with.
    static Result parse(const OwnedScanProcess::Result& run, const CloudScanConfiguration& configuration);
};

}  // namespace corvane
