#pragma once
// What the service-management stand-in (our launchd) knows of one registered launch daemon,
// and where it keeps it.
//
// The state of one Mac root lives in a host folder that only root may change, never inside the
// Mac root (which its user may write): PrivilegedHostPaths::stateFolder(root), that is
// /var/lib/io.corvane.ServiceManager/<key>/ with
//       jobs/<plist name>.json    one record per registered daemon (0644, readable by all, so
//                                 the application can read its status without rights)
//       approval-required         when present, new registrations wait for `approve`
//       launcher.lock             flock held by the running launcher
//       launcher.json             the launcher's state: its pid, each job's socket and daemon
//       launcher.log              what the launcher and the daemons it starts write
//       launcher.log.1            the log before it was last emptied (rotateLog)
//       PrivilegedHelperTools/<label>   the installed copy of each daemon (root, 0755)
// and the job's socket in PrivilegedHostPaths::socketFolder(service, root). Every place is
// reached by a descriptor walk from "/" that refuses links and folders others may write; the
// record pins the SHA-256 of the installed daemon (checked before every start) and of the
// application executable the daemon accepts as its client. Paths are never taken from a
// record: the program and socket of a job follow from its label and service name.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane {

struct ServiceJob {
    std::string label;          // the launchd Label ("io.corvane.PrivilegedHelper")
    std::string plist;          // the property list's name inside the bundle
    std::string service;        // the Mach service the daemon listens for
    std::string bundle;         // the registering application bundle (host path, for people)
    std::string programDigest;  // lower-case hexadecimal SHA-256 of the installed daemon
    std::string clientDigest;   // lower-case hexadecimal SHA-256 of the accepted client executable
    std::map<std::string, std::string> environment;
    bool approved = true;

    bool operator==(const ServiceJob&) const = default;

    std::string toJSON() const;
    // Throws Error("Corvane.ServiceManagement") for anything but a complete record with sound
    // names and digests.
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
    static constexpr const char* programsFolderName = "PrivilegedHelperTools";

    explicit ServiceStore(MacRoot root = MacRoot::current()) : root_(std::move(root)) {}

    const MacRoot& root() const noexcept { return root_; }
    // Host paths, for messages and for systemd's units.
    std::string folder() const;
    std::string programsFolder() const;
    std::string programPath(const std::string& label) const;
    std::string socketFolder(const std::string& service) const;
    std::string socketPath(const std::string& service) const;

    // The state folder (see above); with `create`, made when missing. Throws when it or a
    // folder on its way is not a real folder that only root may change.
    fsx::FD openFolder(bool create) const;

    // The record, or nullopt when there is none or it cannot be trusted: a regular file owned
    // by root, writable by root only, under its own name in the state folder.
    std::optional<ServiceJob> job(const std::string& plist) const;
    // Every record that job() would give. Others are skipped (and named in `rejected`).
    std::vector<ServiceJob> trustedJobs(std::vector<std::string>* rejected = nullptr) const;
    // Root only: writes the record atomically.
    void save(const ServiceJob& job) const;
    void remove(const std::string& plist) const;

    bool approvalRequired() const;
    void setApprovalRequired(bool required) const;

    // Root only: copies the daemon, open for reading as `sourceFD`, to programPath(label);
    // returns its SHA-256.
    std::string installProgram(int sourceFD, const std::string& label) const;
    // The installed daemon opened for execution once it proves root-only and of `digest`.
    fsx::FD openProgram(const std::string& label, const std::string& digest) const;
    void removeProgram(const std::string& label) const;

    // launcher.lock: created with `create` (root), else nullopt-like invalid FD when absent.
    fsx::FD openLock(bool create) const;
    // launcher.log opened for appending (root; created 0600).
    fsx::FD openLog() const;
    static constexpr std::uint64_t maximumLogBytes = 1u << 20;
    // When `logFD` is launcher.log itself and holds more than `limit` bytes: keeps its content
    // as launcher.log.1 (in place of the one before) and empties it in place, so that every
    // process appending to it (the launcher and the daemons it started) goes on at its start
    // and the two files never hold much more than twice the limit. True when it did.
    bool rotateLog(int logFD, std::uint64_t limit = maximumLogBytes) const;
    // nullopt when no launcher has published its state or it cannot be read.
    std::optional<LauncherState> launcherState() const;
    void saveLauncherState(const LauncherState& state) const;
    void removeLauncherState() const;

    // Root only: when no record is left, approval is not required and no thinning run is
    // pending, removes the state folder with everything in it (launcher log included) and the
    // empty socket folder of `service`. False when something is still registered or pending
    // (nothing is removed then).
    bool removeIfUnused(const std::string& service) const;

private:
    MacRoot root_;
};

// Label and service names: letters, digits, ".", "-" and "_", 1 to 128 characters.
bool isServiceName(const std::string& name);
// 64 lower-case hexadecimal digits.
bool isHexDigest(const std::string& text);

}  // namespace corvane
