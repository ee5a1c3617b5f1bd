#pragma once
// The per-application network traffic monitor: one reading runs `nettop` once (about one second)
// and turns its CSV into a NetworkTrafficSnapshot whose rows are applications and loose processes.
//
// Actor semantics on plain threads: every member may be called from any thread. At most one
// reading runs at a time; a `sample()` that finds one under way joins it and gets the same
// snapshot. The reading runs on the thread of the caller that started it; no lock is held while
// it waits for the tool. A stop request of any waiting caller cancels the shared reading, and so
// does `stop()`, which also empties the display-name cache. `generation` counts stops, so a
// reading that ends after a stop leaves the clean-up to that stop.
//
// One reading: process table (before) -> the collect operation (by default `nettop -n -P -d -x
// -L 2 -s 1 -J bytes_in,bytes_out -t external` through NetworkTrafficProcessRunner, 5 s, 4 MiB)
// -> NetworkTrafficCSVParser::parse -> the identities of the listed processes and their
// ancestors (after) -> attribution (outermost application bundle of the executable, else of the
// running application, else of the parent chain, else a loose process) -> snapshot (delta mode,
// 1 s). Every failure but cancellation becomes an unavailable snapshot with a diagnostic code.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "Corvane/Device/NetworkTrafficCSVParser.h"
#include "Corvane/Device/NetworkTrafficProcessReader.h"
#include "Corvane/Device/NetworkTrafficProcessRunner.h"
#include "Corvane/Device/NetworkTrafficRecords.h"

namespace corvane {

class NetworkTrafficMonitor {
public:
    static constexpr const char* kToolPath = "/usr/bin/nettop";
    static constexpr double kToolTimeout = 5;
    static constexpr std::int64_t kToolOutputCap = 4194304;
    static constexpr double kSampleInterval = 1.0;
    static constexpr std::size_t kMaximumCachedNames = 256;
    static constexpr std::size_t kMaximumInfoPlistBytes = 1048576;
    static constexpr std::size_t kMaximumNameBytes = 512;
    static constexpr int kMaximumAttributionSteps = 32;

    // One run of the traffic tool. Throws CancellationError on a stop request,
    // NetworkTrafficCommandError or anything else on failure.
    using CollectOperation = std::function<NetworkTrafficCommandResult(std::stop_token)>;
    // The running applications: process identifier -> bundle path.
    using RunningApplications = std::function<std::map<std::int32_t, std::string>()>;

    struct Dependencies {
        CollectOperation collect;                                 // empty: runNettop
        std::shared_ptr<const NetworkTrafficProcessReader> reader;  // null: /proc
        RunningApplications runningApplications;                  // empty: standardRunningApplications
        std::function<Date()> now;                                // empty: the system clock
    };

    NetworkTrafficMonitor();
    explicit NetworkTrafficMonitor(CollectOperation collect);
    explicit NetworkTrafficMonitor(Dependencies dependencies);
    ~NetworkTrafficMonitor();
    NetworkTrafficMonitor(const NetworkTrafficMonitor&) = delete;
    NetworkTrafficMonitor& operator=(const NetworkTrafficMonitor&) = delete;

    // One reading, or the one under way. Throws only CancellationError.
    NetworkTrafficSnapshot sample(std::stop_token stop = {});
    // Cancels and awaits the reading under way; empties the display-name cache.
    void stop();

    // The default collect operation: the tool (resolved through ToolPaths) with the arguments above.
    static NetworkTrafficCommandResult runNettop(std::stop_token stop);
    static const std::vector<std::string>& nettopArguments();
    // Running processes whose executable lies inside an application bundle, mapped to the
    // outermost bundle (the stand-in for the workspace's running applications).
    static std::map<std::int32_t, std::string> standardRunningApplications();

    // "/" followed by the components up to the first one whose lower-cased form ends in ".app";
    // nullopt for a relative path, a NUL or no such component.
    static std::optional<std::string> outermostApplication(std::string_view path);

    // The attribution of one process identifier (the latest sample gives loose processes their
    // names); `applicationName` names a bundle path; `macPath` spells an executable's path as the
    // Mac does (inside a Mac root), for the test of the system folders.
    static NetworkTrafficApplicationIdentity attribute(
        std::int32_t pid, const std::map<std::int32_t, NetworkTrafficProcessIdentity>& identitiesAfter,
        const std::map<std::int32_t, std::string>& runningApplications, const NetworkTrafficCSVParser::Sample& latest,
        const std::function<std::string(const std::string&)>& applicationName,
        const std::function<std::string(const std::string&)>& macPath = {});

    // The display name of an application bundle from its Contents/Info.plist (CFBundleDisplayName,
    // then CFBundleName), else its file name without extension; cached by the file's identity.
    std::string applicationName(const std::string& bundlePath);
    std::size_t cachedNameCount() const;
    std::uint64_t generation() const;
    bool isReading() const;
    // The callers waiting for the reading under way (0 when idle).
    int waitingCallers() const;

private:
    struct Reading;

    NetworkTrafficSnapshot collect(std::stop_token stop);
    static NetworkTrafficSnapshot unavailableSnapshot(std::string diagnostic, Date now);
    static NetworkTrafficSnapshot await(const std::shared_ptr<Reading>& reading, std::stop_token stop);

    CollectOperation collect_;
    std::shared_ptr<const NetworkTrafficProcessReader> reader_;
    RunningApplications runningApplications_;
    std::function<Date()> now_;

    mutable std::mutex mutex_;
    std::shared_ptr<Reading> active_;
    std::uint64_t generation_ = 0;

    struct CachedName {
        std::string identity;
        std::string name;
    };
    mutable std::mutex namesMutex_;
    std::map<std::string, CachedName> bundleNames_;
};

}  // namespace corvane
