#pragma once
// The cloud scan: walks one folder and reports, for every entry directly inside it, its logical,
// locally allocated and large-file bytes, with the iCloud state of top-level files.
//
// Data flow: run() makes one session; the session counts every directory entry against the
// entry limit, checks the deadline at every name, never follows a link, never lists a dataless
// folder, skips hidden names and ".DS_Store" files, and sums each top-level entry's files into
// its own totals accumulator. Events go to the caller's emit function, in order: a first
// progress event, then progress events (at most every 256 entries or half second, and at every
// top-level folder), snapshots of the row being scanned and its finished row, and one final
// report, which run() also returns. Whatever cannot be examined counts as missing, so every
// total says how complete it is; a stop (deadline, entry or depth limit) ends the whole scan.
//
// Single-threaded: the scan, the emit calls and the file-system calls run on the caller's thread.

#include <functional>
#include <memory>

#include "CorvaneCloudCore/CloudScanConfiguration.h"
#include "CorvaneCloudCore/CloudScanMetadata.h"
#include "CorvaneCloudCore/CloudScanWire.h"

namespace corvane {

class CloudScanEngine {
public:
    // Seconds on a clock that does not jump with the wall clock.
    using Clock = std::function<double()>;
    using Emit = std::function<void(const CloudScanEvent&)>;

    // Progress cadence: more than this many entries, or at least this long, since the last one.
    static constexpr std::int64_t progressEntryInterval = 255;
    static constexpr double progressSecondsInterval = 0.5;
    // Longest name examined, in UTF-8 bytes.
    static constexpr std::size_t maximumNameBytes = 1024;

    // `now` empty: systemUptime.
    explicit CloudScanEngine(std::shared_ptr<CloudMetadataSource> source, Clock now = {});

    // Runs one scan to its end; the final event is emitted before it returns. Throws nothing of
    // its own (file-system failures end up in the report); an exception from `emit` propagates.
    CloudScanReport run(const CloudScanConfiguration& configuration, const Emit& emit) const;

    // Seconds since boot on CLOCK_MONOTONIC_COARSE (does not jump; resolution of a few ms).
    static double systemUptime() noexcept;

private:
    std::shared_ptr<CloudMetadataSource> source_;
    Clock now_;
};

}  // namespace corvane
