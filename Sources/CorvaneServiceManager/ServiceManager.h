#pragma once
// The service-management stand-in's operations, as the command line exposes them: the status
// of a registration, registering and unregistering an application's launch daemon by the
// name of its launchd property list, and the optional approval step.
//
// Registering reads the bundle's Contents/Library/LaunchDaemons/<plist> (Label,
// BundleProgram, MachServices), copies the program into the state folder of the Mac root (a
// host folder only root may change, ServiceJob.h), pins the SHA-256 of the copy and of the
// client executable, records the job, and activates it: on a host booted with systemd (and no
// Mac root) as a socket/service unit pair, otherwise through the launcher, started when none
// runs. Unregistering the last job (with approval not required) removes the Mac root's state
// folder and socket folder. Registering, unregistering and approving need root; the status
// does not.
//
// Approval: when the state folder holds "approval-required" (set with `require-approval on`),
// a new registration is recorded but not activated; its status is "requires approval" until an
// administrator runs `approve`. A registration that was approved stays approved when the same
// daemon is registered again.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Shared/Error.h"
#include "CorvaneServiceManager/ServiceJob.h"

namespace corvane {

enum class ServiceRegistrationStatus { notRegistered, enabled, requiresApproval, notFound };

std::string_view toString(ServiceRegistrationStatus status) noexcept;
std::optional<ServiceRegistrationStatus> serviceRegistrationStatusFromString(std::string_view text) noexcept;

// Errors of the service management, with the manager's exit status as code.
class ServiceManagementError : public Error {
public:
    static constexpr const char* kDomain = "Corvane.ServiceManagement";
    static constexpr int kNeedsRoot = 77;
    static constexpr int kInvalid = 65;
    static constexpr int kFailed = 1;

    ServiceManagementError(int code, std::string description);
    CORVANE_ERROR_BOILERPLATE(ServiceManagementError)
};

struct ServiceRegistration {
    std::string bundle;  // the application bundle (absolute)
    std::string plist;   // the property list's name
    // The executable whose content the daemon accepts in its peers (its SHA-256 is pinned at
    // registration); default bundle/Contents/MacOS/Corvane.
    std::string clientExecutable;
    // The administrator group the daemon tests (default: the daemon's own default).
    std::string administratorGroup;
};

class ServiceManager {
public:
    enum class Activation { automatic, launcher, systemd };

    // Seconds to wait for the launcher to take up or drop a job.
    static constexpr double launcherWaitSeconds = 15;

    explicit ServiceManager(ServiceStore store = ServiceStore(), Activation activation = Activation::automatic,
                            std::string launcherProgram = {});

    // `bundle` (optional) decides between "not registered" and "not found" (its property list
    // is missing) when there is no record.
    ServiceRegistrationStatus status(const std::string& plist, const std::optional<std::string>& bundle) const;
    void registerService(const ServiceRegistration& registration);
    // Succeeds when nothing is registered under the name.
    void unregisterService(const std::string& plist);
    void approve(const std::string& plist);
    void setApprovalRequired(bool required);

    const ServiceStore& store() const noexcept { return store_; }

    // Runs in registerService after every check and before what was checked is pinned and
    // installed: tests change the files there.
    void setBetweenCheckAndUse(std::function<void()> step) { betweenCheckAndUse_ = std::move(step); }

private:
    bool usesSystemd() const;
    void requireRoot() const;
    void activate(const ServiceJob& job);
    void deactivate(const ServiceJob& job);
    void removeStateWhenUnused(const std::string& service);
    // Starts the launcher when none runs, tells it to reload, and waits until its published
    // state lists (or, with `present` false, no longer lists) the job.
    void synchronizeLauncher(const std::string& plist, bool present);

    ServiceStore store_;
    Activation activation_;
    std::string launcherProgram_;
    std::function<void()> betweenCheckAndUse_;
};

}  // namespace corvane
