#pragma once
// Ejects an external volume's device and, when that is refused, names the processes that keep
// files open on it.
//
// Data flow of an ejection: prepareEject (the volume still external; its whole disk from its
// source; `diskutil list -plist` -> DeviceDiskTopology; the startup disk refused; the other
// mounted volumes of the same physical device) -> the user confirms the plan -> eject (prepare
// again and refuse a changed scope; `diskutil eject` for a /dev/disk… volume, else the
// workspace's unmount-and-eject) -> `ejected`, or `blocked` with the processes using the
// volumes (the one diskutil names as dissenter included).
//
// Actor semantics on plain threads: callable from any thread; the three operations are
// serialised by one operation lock, held across their tool runs (one preparation, ejection or
// inspection at a time). Nothing is cached between calls: every operation reads the system again.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Corvane/Device/DeviceProcessIdentification.h"
#include "Corvane/Device/VolumeWorkspace.h"
#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Shared/DeviceExternalVolume.h"
#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

class DeviceVolumeAccess {
public:
    using Mount = DeviceVolumeMount;

    static constexpr const char* kDiskutilPath = "/usr/sbin/diskutil";
    static constexpr double kListTimeLimit = 8;
    static constexpr double kEjectTimeLimit = 30;

    struct UseReport {
        std::vector<DeviceProcessUsage> processes;  // by name, then pid
        bool scanFailed = false;  // the process listing failed for a volume still mounted

        bool operator==(const UseReport&) const = default;
    };

    struct EjectPlan {
        DeviceExternalVolume volume;
        std::vector<Mount> mounts;  // the volume's own mount first, then the others by path
        std::vector<std::string> otherVolumeNames;  // parallel to mounts after the first

        bool operator==(const EjectPlan&) const = default;
    };

    struct Ejection {
        enum class Kind { ejected, blocked };
        Kind kind = Kind::ejected;
        UseReport report;                    // blocked only
        std::optional<std::string> message;  // the workspace's refusal text; none when diskutil refused

        bool operator==(const Ejection&) const = default;
    };

    enum class FailureCode { volumeChanged, scopeChanged, startupDevice, deviceUnavailable };

    // A refusal before anything was ejected; the description is the Italian user text.
    class Failure : public Error {
    public:
        static constexpr const char* kDomain = "Corvane.VolumeAccess";
        explicit Failure(FailureCode code);
        FailureCode code() const noexcept { return code_; }
        static const char* text(FailureCode code) noexcept;
        CORVANE_ERROR_BOILERPLATE(Failure)

    private:
        FailureCode code_;
    };

    struct Dependencies {
        // The scanner's command runner (tools run as its operations); empty: the plain runner.
        CommandRunnerFunction runCommand;
        // The mount holding a (host) path; empty: DeviceVolumeMount::read.
        std::function<std::optional<Mount>(const std::string& path)> readMount;
        // Whether the volume is still mounted and external; empty: DeviceExternalVolume's test.
        std::function<bool(const DeviceExternalVolume& volume)> isStillExternal;
        // The pids using the volume mounted at a (host) path; nullopt when the listing failed.
        std::function<std::optional<std::vector<std::int32_t>>(const std::string& mountPath)> processesUsing;
        std::shared_ptr<VolumeWorkspace> workspace;   // null: VolumeWorkspace::standard
        std::optional<DeviceProcessInspection> inspection;  // empty: standard
        // Where the startup disk is mounted (a host path); empty: the current Mac root's "/".
        std::string startupPath;
        // diskutil speaks the Mac's paths, mounts are host paths: the two spellings of a mount
        // point; empty: the current Mac root's.
        std::function<std::string(const std::string& macPath)> hostPath;
        std::function<std::string(const std::string& hostPath)> macPath;
    };

    explicit DeviceVolumeAccess(Dependencies dependencies);

    EjectPlan prepareEject(const DeviceExternalVolume& volume, std::stop_token stop = {});
    Ejection eject(const EjectPlan& plan, std::stop_token stop = {});
    UseReport inspect(const std::vector<Mount>& mounts, std::stop_token stop = {});

    // The process diskutil names as having blocked the ejection: "dissented by PID <n> (<exe>)".
    static std::optional<std::pair<std::int32_t, std::optional<std::string>>> dissenter(std::string_view text);

private:
    EjectPlan prepareLocked(const DeviceExternalVolume& volume, std::stop_token stop);
    UseReport inspectLocked(const std::vector<Mount>& mounts,
                            const std::optional<std::pair<std::int32_t, std::optional<std::string>>>& dissenter);

    Dependencies dependencies_;
    DeviceProcessInspection inspection_;
    std::mutex operation_;
};

}  // namespace corvane
