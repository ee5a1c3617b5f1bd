#include "CorvaneServiceManager/ServiceManager.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/KernelCalls.h"
#include "Corvane/Shared/Presence.h"
#include "Corvane/Shared/PropertyList.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedHelper/HelperDaemon.h"
#include "CorvaneServiceManager/MacFolderReach.h"
#include "CorvaneServiceManager/ServiceFiles.h"
#include "CorvaneServiceManager/ServiceLauncher.h"
#include "CorvaneServiceManager/SystemdUnits.h"

namespace corvane {

namespace {

constexpr std::array<std::string_view, 4> kStatusNames{"notRegistered", "enabled", "requiresApproval", "notFound"};
constexpr const char* kLaunchDaemons = "Contents/Library/LaunchDaemons/";
constexpr std::size_t kMaximumPropertyListBytes = 1u << 20;
constexpr const char* kDefaultClient = "/Contents/MacOS/Corvane";

ServiceManagementError invalid(const std::string& why) {
    return ServiceManagementError(ServiceManagementError::kInvalid, why);
}

ServiceManagementError failed(const std::string& why) { return ServiceManagementError(ServiceManagementError::kFailed, why); }

Presence presence(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return Presence::there();
    return Presence::ofFailure(errno);
}

// A relative path inside the bundle: no leading "/", no empty, "." or ".." component.
bool isBundleRelative(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        const std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool isGroupName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name.front() == '-') return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

std::string selfExecutable() {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

// What registration reads, opened once, so a name swapped after the checks changes nothing:
// what is judged is what is used.
struct Reached {
    fsx::FD folder;  // the folder it was found in, when the walk kept it
    fsx::FD object;  // a folder (O_PATH), or a regular file open for reading
};

// The walk where the kernel cannot resolve a name in one call: no link on any component.

Reached reachWithoutLinks(int from, const std::string& path, bool wantFolder) {
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        std::string component = path.substr(start, slash - start);
        if (component == "." || component == "..") throw fsx::SystemError(EINVAL, "openat");
        if (!component.empty()) components.push_back(std::move(component));
        start = slash + 1;
    }
    Reached reached;
    if (path.starts_with('/')) {
        reached.folder = fsx::openRootDirectory(fsx::Access::search);
    } else {
        reached.folder = fsx::FD(::fcntl(from, F_DUPFD_CLOEXEC, 0));
        if (!reached.folder) fsx::throwErrno("fcntl");
    }
    if (components.empty()) {
        if (!wantFolder) throw fsx::SystemError(EISDIR, "openat");
        reached.object = fsx::FD(::fcntl(reached.folder.get(), F_DUPFD_CLOEXEC, 0));
        if (!reached.object) fsx::throwErrno("fcntl");
        return reached;
    }
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        reached.folder = fsx::openDirectoryAt(reached.folder.get(), components[i], fsx::Access::search);
    }
    reached.object = wantFolder ? fsx::openDirectoryAt(reached.folder.get(), components.back(), fsx::Access::search)
                                : fsx::openRegularAt(reached.folder.get(), components.back(), O_RDONLY | O_NONBLOCK);
    return reached;
}

// A path from "/", or one below the opened folder `from` that stays below it, resolved in one
// call: links are followed as the kernel follows them, but never the magic links of /proc (a
// process's folders, which reach into other mount namespaces).
Reached reachOnce(int from, const std::string& path, bool wantFolder) {
    const bool absolute = path.starts_with('/');
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | (wantFolder ? O_DIRECTORY : 0);
    how.resolve = RESOLVE_NO_MAGICLINKS | (absolute ? 0 : RESOLVE_BENEATH);
    const long fd = kernel::openat2(absolute ? AT_FDCWD : from, path.c_str(), &how, sizeof how);
    if (fd < 0 && errno == ENOSYS) return reachWithoutLinks(from, path, wantFolder);
    if (fd < 0) fsx::throwErrno("openat2");
    Reached reached;
    reached.object = fsx::FD(static_cast<int>(fd));
    if (!wantFolder) reached.object = fsx::reopenRegular(reached.object.get(), O_RDONLY | O_NONBLOCK);
    return reached;
}

std::string unreachable(const std::string& path, const Error& error) {
    const auto* system = dynamic_cast<const fsx::SystemError*>(&error);
    if (system != nullptr && system->errnoValue() == ELOOP) return path + " is reached through a link not followed";
    if (system != nullptr && system->errnoValue() == EXDEV) return path + " leads out of the bundle";
    return path + ": " + error.description();
}

// Whether what was reached lies in the Mac root `root` under any name (MacFolderReach). A Mac
// root is data: root never installs or pins a program of it, whatever its files' owners say.
bool liesInMacRoot(const MacRoot& root, const Reached& reached) {
    if (root.isHost()) return false;
    return (reached.folder && MacFolderReach::leadsInto(root.folder(), reached.folder.get())) ||
           MacFolderReach::leadsInto(root.folder(), reached.object.get());
}

struct Daemon {
    std::string label;
    std::string program;  // relative to the bundle
    std::string service;
};

Daemon readDaemon(int bundleFD, const std::string& bundle, const std::string& plist) {
    std::optional<PlistValue> value;
    try {
        const Reached file = reachOnce(bundleFD, kLaunchDaemons + plist, false);
        value = PropertyList::parse(serviceFiles::readSmallFile(file.object.get(), kMaximumPropertyListBytes));
    } catch (const Error&) {
    }
    if (!value || !value->dictionary()) throw invalid("No launchd property list " + plist + " in " + bundle);
    Daemon daemon;
    daemon.label = value->stringForKey("Label").value_or("");
    daemon.program = value->stringForKey("BundleProgram").value_or("");
    const PlistValue* services = value->find("MachServices");
    if (services != nullptr && services->dictionary() && !services->dictionary()->empty()) {
        daemon.service = services->dictionary()->begin()->first;
    }
    if (!isServiceName(daemon.label)) throw invalid("The property list has no usable Label");
    if (!isBundleRelative(daemon.program)) throw invalid("The property list has no usable BundleProgram");
    if (!isServiceName(daemon.service)) throw invalid("The property list names no usable Mach service");
    return daemon;
}

}  // namespace

std::string_view toString(ServiceRegistrationStatus status) noexcept {
    return kStatusNames[static_cast<std::size_t>(status)];
}

std::optional<ServiceRegistrationStatus> serviceRegistrationStatusFromString(std::string_view text) noexcept {
    for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
        if (kStatusNames[i] == text) return static_cast<ServiceRegistrationStatus>(i);
    }
    return std::nullopt;
}

ServiceManagementError::ServiceManagementError(int code, std::string description)
    : Error(kDomain, code, std::move(description)) {}

ServiceManager::ServiceManager(ServiceStore store, Activation activation, std::string launcherProgram)
    : store_(std::move(store)), activation_(activation), launcherProgram_(std::move(launcherProgram)) {
    if (launcherProgram_.empty()) launcherProgram_ = selfExecutable();
}

bool ServiceManager::usesSystemd() const {
    switch (activation_) {
        case Activation::launcher: return false;
        case Activation::systemd: return true;
        case Activation::automatic: return store_.root().isHost() && SystemdUnits::hostRunsSystemd();
    }
    return false;
}

void ServiceManager::requireRoot() const {
    if (::geteuid() != 0) {
        throw ServiceManagementError(ServiceManagementError::kNeedsRoot, "Registering a launch daemon needs root");
    }
}

ServiceRegistrationStatus ServiceManager::status(const std::string& plist,
                                                 const std::optional<std::string>& bundle) const {
    if (const auto job = store_.job(plist)) {
        return job->approved ? ServiceRegistrationStatus::enabled : ServiceRegistrationStatus::requiresApproval;
    }
    if (!bundle) return ServiceRegistrationStatus::notRegistered;
    // A property list nobody could look for is neither "not found" nor ready to register.
    const std::string declared = *bundle + "/" + kLaunchDaemons + plist;
    const Presence found = presence(declared);
    if (found.isUnknown()) throw failed("Cannot look for " + declared + ": " + found.reason());
    return found.isThere() ? ServiceRegistrationStatus::notRegistered : ServiceRegistrationStatus::notFound;
}

void ServiceManager::registerService(const ServiceRegistration& registration) {
    requireRoot();
    if (!isServiceName(registration.plist)) throw invalid("Bad property list name");
    if (registration.bundle.empty() || registration.bundle.front() != '/') {
        throw invalid("No application bundle at " + registration.bundle);
    }
    // The bundle, the daemon and the client are each opened once; every check and every use
    // goes through those descriptors. The daemon is reached from the bundle's and stays in it.
    Reached bundle;
    try {
        bundle = reachOnce(-1, registration.bundle, true);
    } catch (const Error& error) {
        throw invalid("No application bundle at " + unreachable(registration.bundle, error));
    }
    if (liesInMacRoot(store_.root(), bundle)) {
        throw invalid("The application bundle " + registration.bundle + " lies in the Mac folder, whose files are only data");
    }
    const std::string client =
        registration.clientExecutable.empty() ? registration.bundle + kDefaultClient : registration.clientExecutable;
    if (client.front() != '/') throw invalid("The client executable must be an absolute path");
    Reached clientFile;
    try {
        clientFile = reachOnce(-1, client, false);
    } catch (const Error& error) {
        throw invalid("Cannot read the client executable " + unreachable(client, error));
    }
    if (liesInMacRoot(store_.root(), clientFile)) {
        throw invalid("The client executable " + client + " lies in the Mac folder, whose files are only data");
    }
    const Daemon daemon = readDaemon(bundle.object.get(), registration.bundle, registration.plist);
    Reached program;
    try {
        program = reachOnce(bundle.object.get(), daemon.program, false);
    } catch (const Error& error) {
        throw invalid("Cannot read the daemon " + unreachable(daemon.program, error));
    }
    if (liesInMacRoot(store_.root(), program)) {
        throw invalid("The daemon " + daemon.program + " leads into the Mac folder, whose files are only data");
    }
    if (!registration.administratorGroup.empty() && !isGroupName(registration.administratorGroup)) {
        throw invalid("Bad administrator group name");
    }
    if (betweenCheckAndUse_) betweenCheckAndUse_();

    ServiceJob job;
    job.label = daemon.label;
    job.plist = registration.plist;
    job.service = daemon.service;
    job.bundle = registration.bundle;
    try {
        // The daemon accepts processes of this very executable content, pinned now; its size
        // lets the daemon refuse any other file without reading it, its first and last MiB a
        // file of the same size after reading 2 MiB.
        const auto seal = serviceFiles::fileSeal(clientFile.object.get());
        job.clientDigest = seal.digest;
        job.environment[HelperDaemon::kClientSizeVariable] = std::to_string(seal.size);
        job.environment[HelperDaemon::kClientEdgeDigestVariable] = seal.edgeDigest;
    } catch (const Error& error) {
        throw invalid("Cannot read the client executable " + client + ": " + error.description());
    }
    try {
        job.programDigest = store_.installProgram(program.object.get(), daemon.label);
    } catch (const Error& error) {
        throw failed("Cannot install " + daemon.program + ": " + error.description());
    }
    if (!store_.root().isHost()) job.environment[HelperDaemon::kMacRootVariable] = store_.root().folder();
    job.environment[HelperDaemon::kClientDigestVariable] = job.clientDigest;
    if (!registration.administratorGroup.empty()) {
        job.environment[HelperDaemon::kAdministratorGroupVariable] = registration.administratorGroup;
    }
    const auto previous = store_.job(registration.plist);
    job.approved = previous ? previous->approved : !store_.approvalRequired();
    store_.save(job);
    if (job.approved) activate(job);
}

void ServiceManager::unregisterService(const std::string& plist) {
    requireRoot();
    const auto job = store_.job(plist);
    if (job) {
        store_.remove(plist);
        deactivate(*job);
        // Named by the store from the label, never by a path a record could carry.
        store_.removeProgram(job->label);
    }
    removeStateWhenUnused(job ? job->service : std::string(PrivilegedHelperIdentity::service));
}

void ServiceManager::approve(const std::string& plist) {
    requireRoot();
    auto job = store_.job(plist);
    if (!job) throw invalid("Nothing is registered as " + plist);
    job->approved = true;
    store_.save(*job);
    activate(*job);
}

void ServiceManager::setApprovalRequired(bool required) {
    requireRoot();
    store_.setApprovalRequired(required);
}

void ServiceManager::activate(const ServiceJob& job) {
    if (usesSystemd()) {
        SystemdUnits::install(job, store_.programPath(job.label), store_.socketPath(job.service));
    } else {
        synchronizeLauncher(job.plist, true);
    }
}

void ServiceManager::deactivate(const ServiceJob& job) {
    if (usesSystemd()) {
        SystemdUnits::remove(job.label);
    } else {
        synchronizeLauncher(job.plist, false);
    }
}

void ServiceManager::removeStateWhenUnused(const std::string& service) {
    if (!store_.trustedJobs().empty()) return;
    // An approval marker there, or one nobody could look at, keeps the state.
    try {
        if (store_.approvalRequired()) return;
    } catch (const Error&) {
        return;
    }
    // The launcher ends with its last job; its lock, state and log go with the folder.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(launcherWaitSeconds);
    while (ServiceLauncher::isRunning(store_)) {
        if (Clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    store_.removeIfUnused(service);
}

void ServiceManager::synchronizeLauncher(const std::string& plist, bool present) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(launcherWaitSeconds);
    std::optional<Clock::time_point> lastStart;
    for (;;) {
        const bool running = ServiceLauncher::isRunning(store_);
        const auto state = running ? store_.launcherState() : std::nullopt;
        bool listed = false;
        bool serving = false;
        if (state) {
            for (const auto& entry : state->jobs) {
                if (entry.plist != plist) continue;
                listed = true;
                // A socket that cannot be looked at is not serving yet: the wait ends as "did not
                // take up", never as a success.
                serving = serving || (!entry.stopping && presence(entry.socket).isThere());
            }
        }
        if (present ? serving : !listed) return;
        if (Clock::now() >= deadline) {
            throw failed(present ? "The launcher did not take up " + plist : "The launcher did not stop " + plist);
        }
        // The launcher re-reads the registrations several times a second; it only has to run.
        const auto now = Clock::now();
        if (!running && (!lastStart || now - *lastStart >= std::chrono::seconds(1))) {
            lastStart = now;
            std::vector<std::string> arguments{"launchd"};
            if (!store_.root().isHost()) arguments.insert(arguments.end(), {"--mac-root", store_.root().folder()});
            const fsx::FD log = store_.openLog();
            if (serviceFiles::startDetached(launcherProgram_, arguments, log.get()) < 0) {
                throw failed("Cannot start the launcher " + launcherProgram_);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace corvane
