/*
 * Runs one launcher process for a Mac root. It keeps a listening socket for each approved, trusted
 * record and starts that record's daemon only when a client connects, handing the socket over as a
 * listen descriptor. Launcher::run takes the exclusive flock on launcher.lock, receives signals
 * through a signalfd, and polls that signalfd together with the sockets of jobs that have no
 * daemon running. reload() runs every 250 ms and on SIGHUP; it compares the records with jobs_,
 * retiring jobs whose record changed or disappeared and binding sockets for new ones. launch, reap
 * and stopRetired change each job's daemon state, and publish writes it to launcher.json after
 * each change; shutDown stops every daemon when the loop ends.
 */
#include "CorvaneServiceManager/ServiceLauncher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Shared/Error.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedHelper/HelperDaemon.h"
#include "CorvaneServiceManager/ServiceFiles.h"

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// A daemon that ended is started again only once a second has passed since its last launch, so one
// that fails at start cannot spin; meanwhile its clients stay queued on the socket.
constexpr auto kRestartInterval = std::chrono::seconds(1);
// Records are rescanned, and launcher.log checked for rotation, at this pace even without a
// SIGHUP.
constexpr auto kReloadInterval = std::chrono::milliseconds(250);
// How long a daemon sent SIGTERM has before it gets SIGKILL, both in stopRetired and in shutDown.
constexpr auto kStopGrace = std::chrono::seconds(10);
constexpr int kListenBacklog = 128;
// The verified program descriptor is duplicated to at least this number.
constexpr int kProgramDescriptorFloor = 10;

void log(const std::string& message) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(stderr, "%s launcher[%d]: %s\n", stamp, static_cast<int>(::getpid()), message.c_str());
    std::fflush(stderr);
}

// Accepts upper-case letters, underscore and digits, with no digit first: "FOO_1" passes, while
// "foo", "1A" and "A-B" do not; launch drops entries that fail.
bool isEnvironmentName(const std::string& name) {
    if (name.empty()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool ok = (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

// Writes `value` in decimal after `prefix` into `buffer` using only async-signal-safe steps.
void formatNumber(char* buffer, std::size_t size, const char* prefix, long value) {
    std::size_t length = 0;
    while (prefix[length] != '\0' && length + 1 < size) {
        buffer[length] = prefix[length];
        ++length;
    }
    char digits[24];
    int count = 0;
    // Digits are gathered least significant first and copied back in reverse, so 1234 gives "4321"
    // and then "1234"; the do-while writes "0" for zero.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 23);
    while (count > 0 && length + 1 < size) buffer[length++] = digits[--count];
    buffer[length] = '\0';
}

// One record the launcher serves, with its socket and the run status that publish reports.
struct ActiveJob {
    ServiceJob job;
    int listenFD = -1;
    // The socket's folder, held from its check to the socket's removal.
    std::shared_ptr<fsx::FD> socketFolder;
    // The daemon's pid; set by launch and reset to 0 by reap, and a job is polled for connections
    // only while it is 0.
    pid_t daemon = 0;
    // Set at every launch attempt, failed ones included, and used for the restart interval.
    std::optional<Clock::time_point> lastLaunch;
    std::int64_t launches = 0;
    std::optional<int> lastExitStatus;
    std::optional<int> lastSignal;
    // Set once the job is unregistered or replaced: the daemon is being stopped.
    std::optional<Clock::time_point> stopDeadline;
};

// Binds the job's socket in its folder (root-only, reached by descriptor) and listens. The
// socket is made with mode 0666 at once (by the umask around bind), so no later chmod can be
// led anywhere else.
int makeListeningSocket(const ServiceStore& store, const std::string& service, std::shared_ptr<fsx::FD>& folderOut) {
    // The folder is created when missing. A socket left by an earlier launcher is unlinked, while
    // any other file under the name makes this throw. The held folder descriptor lets removeSocket
    // unlink later in the same folder.
    auto folder = std::make_shared<fsx::FD>(serviceFiles::openRootFolder(store.socketFolder(service), true));
    const std::string name(PrivilegedHostPaths::socketName);
    struct stat info {};
    if (::fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(info.st_mode)) throw Error::posix(EEXIST, "Not a socket: " + store.socketPath(service));
        if (::unlinkat(folder->get(), name.c_str(), 0) != 0) throw Error::posix(errno);
    }
    const sockaddr_un address = PrivilegedHostPaths::socketAddressIn(folder->get(), name);
    // Non-blocking, so draining waiting connections never blocks the launcher.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw Error::posix(errno);
    const mode_t previous = ::umask(0111);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // errno is saved before the umask is restored so the bind failure is what gets thrown;
    // listen's errno is read only when bind succeeded.
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0 || ::listen(fd, kListenBacklog) != 0) {
        const int error = bound != 0 ? bindError : errno;
        ::close(fd);
        throw Error::posix(error);
    }
    folderOut = std::move(folder);
    return fd;
}

// Unlinks the name only while it is still a socket, so anything else placed there stays.
void removeSocket(const ActiveJob& job) {
    if (!job.socketFolder) return;
    const std::string name(PrivilegedHostPaths::socketName);
    struct stat info {};
    if (::fstatat(job.socketFolder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode)) {
        ::unlinkat(job.socketFolder->get(), name.c_str(), 0);
    }
}

// Accepts and closes every connection waiting on `fd`, so clients fail at once.
void refuseWaiting(int fd) {
    // The socket is non-blocking, so the loop ends once accept4 finds the queue empty.
    for (;;) {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) return;
        ::close(client);
    }
}

// jobs_ is keyed by plist name. retired_ holds dropped jobs whose daemon is still stopping.
// unusable_ only keeps a socket failure from being logged at every reload.
class Launcher {
public:
    explicit Launcher(ServiceStore store) : store_(std::move(store)) {}

    int run();

private:
    void reload();
    void retire(ActiveJob job);
    bool launch(ActiveJob& job);
    void reap();
    void stopRetired(Clock::time_point now);
    void shutDown();
    void publish();
    bool anyDaemonRunning() const;

    ServiceStore store_;
    std::map<std::string, ActiveJob> jobs_;
    std::vector<ActiveJob> retired_;
    std::set<std::string> unusable_;  // jobs whose socket could not be made
    bool stopping_ = false;
};

// Returns 1 when the state folder or the lock cannot be had, or the signalfd cannot be made, and 0
// after an orderly stop.
int Launcher::run() {
    fsx::FD lock;
    try {
        lock = store_.openLock(true);
    } catch (const Error& error) {
        log("state folder unusable: " + error.description());
        return 1;
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        log("another launcher serves " + store_.folder());
        return 1;
    }
    // The raw descriptor keeps the flock for the whole run and is closed only after launcher.json
    // is removed.
    const int lockFD = lock.release();

    // These signals are blocked so they arrive as signalfd records instead of acting; the child in
    // launch unblocks them again.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGCHLD, SIGHUP, SIGTERM, SIGINT}) sigaddset(&signals, signal);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    const int signalFD = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFD < 0) {
        ::close(lockFD);
        return 1;
    }
    log("serving " + store_.folder());

    reload();
    auto nextReload = Clock::now() + kReloadInterval;
    // Runs while anything is served, so a launcher whose first reload finds no approved record
    // stops at once.
    while (!stopping_ && !(jobs_.empty() && retired_.empty())) {
        const auto now = Clock::now();
        std::vector<pollfd> descriptors{{signalFD, POLLIN, 0}};
        std::vector<ActiveJob*> waiting;
        // The wake time is the earliest of the next reload, a restart allowance and a retired
        // job's stop deadline.
        auto wake = nextReload;
        for (auto& [plist, job] : jobs_) {
            if (job.daemon != 0) continue;
            // Example: last launch at t and now t+0.4 s gives allowed t+1 s, so the socket is not
            // polled and poll wakes within 0.6 s.
            const auto allowed = job.lastLaunch ? *job.lastLaunch + kRestartInterval : now;
            if (allowed > now) {
                wake = std::min(wake, allowed);
                continue;
            }
            // descriptors[i] pairs with waiting[i - 1], because index 0 is the signalfd.
            descriptors.push_back({job.listenFD, POLLIN, 0});
            waiting.push_back(&job);
        }
        for (const auto& job : retired_) {
            if (job.stopDeadline) wake = std::min(wake, *job.stopDeadline);
        }
        // A wake time already past gives a timeout of 0.
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
        const int ready = ::poll(descriptors.data(), descriptors.size(), static_cast<int>(std::max<long long>(timeout, 0)));
        // A poll failure other than an interrupt ends the loop and goes to shutDown.
        if (ready < 0 && errno != EINTR) break;

        if ((descriptors[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            bool reloadNow = false;
            // Drains every queued record; several SIGCHLDs may arrive as one, which is why reap
            // collects every exited child.
            while (::read(signalFD, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stopping_ = true;
                if (info.ssi_signo == SIGHUP) reloadNow = true;
            }
            // Reaping on any signal also covers SIGCHLD.
            reap();
            if (reloadNow && !stopping_) {
                reload();
                nextReload = Clock::now() + kReloadInterval;
            }
        }
        if (stopping_) break;
        for (std::size_t i = 1; i < descriptors.size(); ++i) {
            // A launch that fails drains the queue so clients fail at once instead of waiting for
            // the retry after a second.
            if ((descriptors[i].revents & POLLIN) != 0 && waiting[i - 1]->daemon == 0) {
                if (!launch(*waiting[i - 1])) refuseWaiting(waiting[i - 1]->listenFD);
                publish();
            }
        }
        // The periodic reload also rotates the log.
        if (Clock::now() >= nextReload) {
            reload();
            store_.rotateLog(STDERR_FILENO);
            nextReload = Clock::now() + kReloadInterval;
        }
        stopRetired(Clock::now());
    }
    shutDown();
    ::close(signalFD);
    // Removing launcher.json lets readers see that no launcher serves.
    store_.removeLauncherState();
    ::close(lockFD);
    log("stopped");
    return 0;
}

// Keeps only approved trusted records. Each is compared whole, so any change (a new programDigest,
// say) retires the job and starts it afresh.
void Launcher::reload() {
    std::vector<std::string> rejected;
    std::map<std::string, ServiceJob> wanted;
    for (auto& job : store_.trustedJobs(&rejected)) {
        if (job.approved) wanted.emplace(job.plist, std::move(job));
    }
    bool changed = false;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        const auto found = wanted.find(it->first);
        if (found != wanted.end() && found->second == it->second.job) {
            ++it;
            continue;
        }
        log("retiring " + it->first);
        retire(std::move(it->second));
        it = jobs_.erase(it);
        changed = true;
    }
    // A job whose socket cannot be made is left out of jobs_ and tried again at the next reload.
    for (auto& [plist, job] : wanted) {
        if (jobs_.count(plist) != 0) continue;
        ActiveJob active;
        active.job = job;
        try {
            active.listenFD = makeListeningSocket(store_, job.service, active.socketFolder);
        } catch (const Error& error) {
            // Tried again at every reload; said once.
            if (unusable_.insert(plist).second) log("cannot listen for " + plist + ": " + error.description());
            continue;
        }
        unusable_.erase(plist);
        log("listening for " + plist + " at " + store_.socketPath(job.service));
        jobs_.emplace(plist, std::move(active));
        changed = true;
    }
    if (changed) publish();
}

// The listening socket is closed first so no new connection reaches the job. A job without a
// daemon ends here; one with a daemon gets SIGTERM and waits in retired_ until reaped.
void Launcher::retire(ActiveJob job) {
    if (job.listenFD >= 0) {
        ::close(job.listenFD);
        job.listenFD = -1;
    }
    // A replacement may already listen at the same path; the socket goes only with the job.
    bool replaced = false;
    // Checked against jobs_ as it stands at the call.
    for (const auto& [plist, other] : jobs_) replaced = replaced || other.job.service == job.job.service;
    if (!replaced) removeSocket(job);
    job.socketFolder.reset();
    if (job.daemon != 0) {
        ::kill(job.daemon, SIGTERM);
        job.stopDeadline = Clock::now() + kStopGrace;
        retired_.push_back(std::move(job));
    }
}

// Returns false when the program fails its check or fork fails; the caller then refuses the
// waiting clients.
bool Launcher::launch(ActiveJob& active) {
    const ServiceJob& job = active.job;
    active.lastLaunch = Clock::now();
    int program = -1;
    try {
        // openProgram checks the installed daemon against the record's digest; the duplicate
        // outlives `verified`, which closes at the end of the try.
        const fsx::FD verified = store_.openProgram(job.label, job.programDigest);
        program = ::fcntl(verified.get(), F_DUPFD_CLOEXEC, kProgramDescriptorFloor);
        if (program < 0) throw Error::posix(errno);
    } catch (const Error& error) {
        log("refusing to start " + job.plist + ": " + error.description());
        return false;
    }

    // PATH and the listen variables come first, and the record's entries are appended only when
    // their names pass isEnvironmentName and their values hold no NUL.
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                         std::string(HelperDaemon::kListenFDsVariable) + "=1",
                                         std::string(HelperDaemon::kListenFDNamesVariable) + "=" + job.label};
    for (const auto& [name, value] : job.environment) {
        if (isEnvironmentName(name) && value.find('\0') == std::string::npos) environment.push_back(name + "=" + value);
    }
    // The slot for the listen pid is filled in the child because only there is its pid known;
    // everything else is built before fork so the child allocates nothing.
    char listenPID[48] = {};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(listenPID);
    envp.push_back(nullptr);
    std::string programPath = store_.programPath(job.label);
    char* argv[] = {programPath.data(), nullptr};
    const std::string listenPIDPrefix = std::string(HelperDaemon::kListenPIDVariable) + "=";
    // Lets the child see whether the launcher ended before the death signal was armed.
    const pid_t launcher = ::getpid();
    const int listenFD = active.listenFD;

    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(program);
        log("cannot start " + job.plist + ": fork failed");
        return false;
    }
    if (pid == 0) {
        // Async-signal-safe steps only.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the launcher already ended, PR_SET_PDEATHSIG would never fire, so the child gives up.
        if (::getppid() != launcher) ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::setsid();
        // Stdin becomes /dev/null unless the open itself landed on descriptor 0; stdout and stderr
        // stay as inherited.
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0 && null != 0) ::dup2(null, 0);
        // The listen socket must sit at kFirstActivatedFD without close-on-exec: the flag is
        // cleared in place, and dup2 yields a copy without it.
        if (listenFD == HelperDaemon::kFirstActivatedFD) {
            ::fcntl(listenFD, F_SETFD, 0);
        } else if (::dup2(listenFD, HelperDaemon::kFirstActivatedFD) < 0) {
            ::_exit(127);
        }
        ::close_range(HelperDaemon::kFirstActivatedFD + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        // Fills the slot already placed in envp.
        formatNumber(listenPID, sizeof listenPID, listenPIDPrefix.c_str(), static_cast<long>(::getpid()));
        if (::chdir("/") != 0) ::_exit(127);
        ::fexecve(program, argv, envp.data());
        ::_exit(127);
    }
    ::close(program);
    // Only the parent records the pid, which reap later matches.
    active.daemon = pid;
    ++active.launches;
    log("started " + job.plist + " as process " + std::to_string(pid));
    return true;
}

// Collects every exited child without blocking, matches it against jobs_ and retired_, drops
// retired jobs whose daemon ended and always publishes.
void Launcher::reap() {
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0) break;
        // Both status fields are reset, so only the latest ending shows.
        const auto record = [&](ActiveJob& job) {
            if (job.daemon != pid) return false;
            job.daemon = 0;
            job.lastExitStatus.reset();
            job.lastSignal.reset();
            if (WIFEXITED(status)) job.lastExitStatus = WEXITSTATUS(status);
            if (WIFSIGNALED(status)) job.lastSignal = WTERMSIG(status);
            log(job.job.plist + " daemon " + std::to_string(pid) + " ended " +
                (job.lastExitStatus ? "with status " + std::to_string(*job.lastExitStatus)
                                    : "by signal " + std::to_string(job.lastSignal.value_or(0))));
            return true;
        };
        bool found = false;
        // The || stops at the first job that owns the pid.
        for (auto& [plist, job] : jobs_) found = found || record(job);
        for (auto& job : retired_) found = found || record(job);
    }
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(), [](const ActiveJob& job) { return job.daemon == 0; }),
                   retired_.end());
    publish();
}

// SIGKILL is sent once; the cleared deadline stops repeats, and reap removes the job after it
// exits.
void Launcher::stopRetired(Clock::time_point now) {
    for (auto& job : retired_) {
        if (job.daemon != 0 && job.stopDeadline && now >= *job.stopDeadline) {
            log(job.job.plist + " daemon did not stop; killing it");
            ::kill(job.daemon, SIGKILL);
            job.stopDeadline.reset();
        }
    }
}

bool Launcher::anyDaemonRunning() const {
    for (const auto& [plist, job] : jobs_) {
        if (job.daemon != 0) return true;
    }
    for (const auto& job : retired_) {
        if (job.daemon != 0) return true;
    }
    return false;
}

// jobs_ is emptied before retiring, so retire finds no replacement and removes every socket.
void Launcher::shutDown() {
    auto jobs = std::move(jobs_);
    jobs_.clear();
    for (auto& [plist, job] : jobs) retire(std::move(job));
    // Reaps every 20 ms until all daemons end or the grace runs out, then kills the rest and waits
    // for them blocking.
    const auto deadline = Clock::now() + kStopGrace;
    while (anyDaemonRunning() && Clock::now() < deadline) {
        ::usleep(20000);
        reap();
    }
    for (auto& job : retired_) {
        if (job.daemon != 0) ::kill(job.daemon, SIGKILL);
    }
    while (anyDaemonRunning()) {
        int status = 0;
        // ECHILD means no child is left to wait for.
        if (::waitpid(-1, &status, 0) < 0 && errno == ECHILD) break;
        reap();
    }
    retired_.clear();
}

// Active jobs are published with stopping false and retired ones with true; a save failure is only
// logged, so serving goes on.
void Launcher::publish() {
    LauncherState state;
    state.pid = ::getpid();
    for (const auto& [plist, job] : jobs_) {
        state.jobs.push_back({job.job.label, plist, store_.socketPath(job.job.service), job.daemon, job.launches,
                              job.lastExitStatus, job.lastSignal, false});
    }
    for (const auto& job : retired_) {
        state.jobs.push_back({job.job.label, job.job.plist, store_.socketPath(job.job.service), job.daemon,
                              job.launches, job.lastExitStatus, job.lastSignal, true});
    }
    try {
        store_.saveLauncherState(state);
    } catch (const Error& error) {
        log("cannot publish state: " + error.description());
    }
}

}  // namespace

int ServiceLauncher::run() { return Launcher(store_).run(); }

// A running launcher holds the exclusive flock, so only EWOULDBLOCK means one runs; a lock taken
// here is released when `lock` closes at return. A missing lock file or any error gives false.
bool ServiceLauncher::isRunning(const ServiceStore& store) {
    try {
        const fsx::FD lock = store.openLock(false);
        return ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace corvane
