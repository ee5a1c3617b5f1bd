#pragma once
// What the service-management stand-in (our launchd) knows of one registered launch daemon,
// and where it keeps it.
//
// The state lives inside the Mac root, in a folder only root may write:
//   /private/var/db/io.corvane.ServiceManager/
//       jobs/<plist name>.json    one record per registered daemon (0644, readable by all, so
//                                 the application can read its status without rights)
//       approval-required         when present, new registrations wait for `approve`
//       launcher.lock             flock held by the running launcher
//       launcher.json             the launcher's state: its pid, each job's socket and daemon
//       launcher.log              what the launcher and the daemons it starts write
// Registered programs are copied to /Library/PrivilegedHelperTools/<label> (root, 0755), so
// what runs as root never lies in a folder a user can write; the record pins the copy's
// SHA-256, which the launcher checks before every start.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/MacRoot.h"

namespace corvane {

struct ServiceJob {
    std::string label;          // the launchd Label ("io.corvane.PrivilegedHelper")
    std::string plist;          // the property list's name inside the bundle
    std::string bundle;         // the registering application bundle (host path)
    std::string program;        // the installed copy of the daemon (host path)
    std::string programDigest;  // lower-case hexadecimal SHA-256 of `program`
    std::string socket;         // the listening socket (host path)
    std::map<std::string, std::string> environment;
    bool approved = true;

    bool operator==(const ServiceJob&) const = default;

    std::string toJSON() const;
    // Throws Error("Corvane.ServiceManagement") for anything but a complete record.
    static ServiceJob fromJSON(const std::string& text);
};

// The launcher's published state (launcher.json).
struct LauncherJobState {
    std::string label;
    std::string plist;
    std::string socket;
    std::int64_t daemonPID = 0;  // 0 when the daemon is not running
    std::int64_t launches = 0;
    // How the last daemon run ended: exit status, or the signal that ended it.
    std::optional<int> lastExitStatus;
    std::optional<int> lastSignal;
    // Unregistered or replaced: its daemon is being stopped.
    bool stopping = false;

    bool operator==(const LauncherJobState&) const = default;
};

struct LauncherState {
    std::int64_t pid = 0;
    std::vector<LauncherJobState> jobs;

    const LauncherJobState* job(const std::string& plist) const;
    std::string toJSON() const;
    static LauncherState fromJSON(const std::string& text);
};

class ServiceStore {
public:
    static constexpr const char* stateMacPath = "/private/var/db/io.corvane.ServiceManager";
    static constexpr const char* programsMacPath = "/Library/PrivilegedHelperTools";

    explicit ServiceStore(MacRoot root = MacRoot::current()) : root_(std::move(root)) {}

    const MacRoot& root() const noexcept { return root_; }
    std::string folder() const;
    std::string jobsFolder() const;
    std::string jobPath(const std::string& plist) const;
    std::string approvalMarkerPath() const;
    std::string lockPath() const;
    std::string launcherStatePath() const;
    std::string logPath() const;
    std::string programsFolder() const;

    // The record, or nullopt when there is none or it cannot be read.
    std::optional<ServiceJob> job(const std::string& plist) const;
    // Every record that passes the checks a root reader needs: a regular file owned by root,
    // writable by root only, in root-owned folders. Others are skipped (and named in
    // `rejected`).
    std::vector<ServiceJob> trustedJobs(std::vector<std::string>* rejected = nullptr) const;
    // Root only: creates the folders (root-owned, 0755) and writes the record atomically.
    void save(const ServiceJob& job) const;
    void remove(const std::string& plist) const;

    bool approvalRequired() const;
    void setApprovalRequired(bool required) const;

    // nullopt when no launcher has published its state or it cannot be read.
    std::optional<LauncherState> launcherState() const;
    void saveLauncherState(const LauncherState& state) const;

    // Makes `path` (and its missing parents) a folder owned by root, mode 0755. Throws when
    // the folder exists but is not a root-owned folder that only root may write.
    static void makeRootFolder(const std::string& path);

private:
    MacRoot root_;
};

// Label and service names: letters, digits, ".", "-" and "_", 1 to 128 characters.
bool isServiceName(const std::string& name);

}  // namespace corvane
