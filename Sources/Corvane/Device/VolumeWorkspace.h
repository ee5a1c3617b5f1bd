#pragma once
// The workspace's "unmount and eject the device of this volume", the road an ejection takes when
// the volume's source is no /dev/disk… name (always on Linux). Implementations:
//   - UDisks (the standard one on a Linux host): over the system bus, every mounted file system
//     of the volume's drive is unmounted (Filesystem.Unmount), then the drive is powered off
//     (Drive.PowerOff, else Drive.Eject); a loop device is detached (Loop.Delete). When the bus
//     or the service cannot be reached, `udisksctl` does the same steps.
//   - inside a Mac root nothing of the host is touched: the workspace refuses.
//   - tests inject their own.
// Thread-safe; blocks the caller for the whole ejection.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/DBus/SdBus.h"

namespace corvane {

class VolumeWorkspace {
public:
    struct Volume {
        std::string mountPath;
        std::string source;  // the mounted device ("/dev/sdb1", "/dev/loop3")
    };

    virtual ~VolumeWorkspace();
    // nullopt when the device was unmounted and ejected; otherwise the system's error text.
    virtual std::optional<std::string> unmountAndEject(const Volume& volume, std::stop_token stop) = 0;

    // The host's: udisks2 over the system bus, `udisksctl` through `runner` as the fallback.
    static std::shared_ptr<VolumeWorkspace> standard(CommandRunnerFunction runner = {});
};

// udisks2 over the system bus (`bus`; empty: the system bus), with `fallback` when the bus or the
// service cannot be reached.
class UDisksWorkspace final : public VolumeWorkspace {
public:
    UDisksWorkspace(dbus::BusOpener bus, std::shared_ptr<VolumeWorkspace> fallback);
    std::optional<std::string> unmountAndEject(const Volume& volume, std::stop_token stop) override;

private:
    dbus::BusOpener bus_;
    std::shared_ptr<VolumeWorkspace> fallback_;
};

// The `udisksctl` road alone (the fallback of the standard workspace).
class UDisksCommandWorkspace final : public VolumeWorkspace {
public:
    static constexpr const char* kToolPath = "/usr/bin/udisksctl";
    static constexpr double kStepTimeLimit = 30;

    explicit UDisksCommandWorkspace(CommandRunnerFunction runner = {});
    std::optional<std::string> unmountAndEject(const Volume& volume, std::stop_token stop) override;

private:
    CommandRunnerFunction runner_;
};

}  // namespace corvane
