#pragma once
// Fixtures of the daemon tests: fan key stores, scripted engines, a frame-level client that
// also works in forked children (no threads), and a temporary Mac root with the helper
// registered through the service manager.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "CorvanePrivilegedCore/CorvanePrivilegedService.h"
#include "CorvanePrivilegedHelper/FanControl.h"
#include "CorvanePrivilegedHelper/HelperEngines.h"
#include "CorvanePrivilegedHelper/HelperListener.h"
#include "CorvaneServiceManager/ServiceJob.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"
#include "TemperatureSensors/SmcKeyStore.h"

namespace corvane::testing {

// One fan as the key store describes it.
struct FanSetup {
    double minimum = 2000;
    double maximum = 6000;
    double actual = 1500;
    double target = 1500;
    std::string targetType = "flt ";  // or "fpe2"
    std::string modeKey = "md";       // or "Md"
    std::uint8_t mode = 0;
};

// A store with "FNum" and the keys of each fan, thermal state nominal.
SmcKeyStore::Contents fanStore(const std::vector<FanSetup>& fans);
// The decoded value of a key (not-a-number when absent).
double keyValue(const SmcKeyStore& store, const std::string& key);
// `command` run on `fans` for `session`, waiting for its answer.
bool ranFanCommand(FanControl& fans, PrivilegedFanCommand command, const std::shared_ptr<FanControlSession>& session);

// A Reply that keeps what it was given; wait() blocks until then (at most 10 s; "" when none).
class ReplyBox {
public:
    CorvanePrivilegedService::Reply reply();
    std::string wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
    int count() const { return *count_; }

private:
    std::shared_ptr<std::promise<std::string>> promise_ = std::make_shared<std::promise<std::string>>();
    std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
    std::shared_future<std::string> future_ = promise_->get_future().share();
};

// Engines whose answers a test scripts, and which record what they were given.
struct FakeEngines {
    struct Shared {
        std::mutex mutex;
        std::vector<PrivilegedCacheRecord> cacheRecords;
        std::vector<PrivilegedLogRecord> logRecords;
        std::vector<PrivilegedRecovery> cacheRecoveries;
        std::vector<std::string> logRecoveries;
        std::vector<std::string> thinningRecoveries;
        std::vector<PrivilegedCleanupRequest> cacheCleans;
        std::vector<PrivilegedLogRequest> logCleans;
        // Thinning: the plan's path for a requested path (default: the same), failures by path.
        std::map<std::string, std::string> preparedPathFor;
        std::map<std::string, std::string> prepareFailures;  // path -> thinning error case
        std::map<std::string, std::string> performFailures;  // path -> reason (UniversalThinningFailure)
        std::vector<std::string> performed;
        // Runs at the start of every prepare() (tests move the clock here).
        std::function<void()> onPrepare;
        // Runs at the start of every cache scan, outside the lock (tests hold the queue here).
        std::function<void()> onScan;
        int cacheScans = 0;
        std::vector<UniversalThinningOutcome> recovered;
        // What the session built its engines with.
        std::vector<std::string> allowedRoots;
        std::uint32_t thinningUID = 0;
        std::string thinningState;
        std::string cacheStaging;
        std::string logStaging;
    };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    HelperEngineFactory factory() const;
};

// Four cache records with tokens and one log record, as an administrator's scan shows them.
std::vector<PrivilegedCacheRecord> sampleCacheRecords();
std::vector<PrivilegedLogRecord> sampleLogRecords();

// A session's context over the given queue, work ledger, scan memory, fans and fake engines;
// the user callbacks (administrator, uptime, identity, home) are the caller's to set.
HelperSessionContext sessionContext(SerialQueue& operations, HelperWorkLedger& work, HelperScanMemory& scans,
                                    FanControl& fans, FakeEngines& engines);

// The daemon's listener, sessions and operations queue in the test process, over a socket in a
// temporary folder that every user may reach, with fake engines and fans that never end the
// process: admission and transport as the daemon has them, without its program. Serving from
// construction until the end of the scope.
class InProcessHelper {
public:
    // A policy that admits processes of `client` (its size, edge digest and digest, read now).
    static HelperPeerPolicy pinning(const std::string& client);

    // `isAdministrator` empty: every user is one.
    InProcessHelper(HelperPeerPolicy policy, HelperListenerLimits limits,
                    std::function<bool(std::uint32_t uid)> isAdministrator = {});
    ~InProcessHelper();
    InProcessHelper(const InProcessHelper&) = delete;
    InProcessHelper& operator=(const InProcessHelper&) = delete;

    TempDir dir{"corvane-listener"};
    std::string socketPath = dir / "helper.sock";
    SerialQueue operations{"test.operations"};
    HelperWorkLedger work;
    HelperScanMemory scans;
    FanControl fans;
    FakeEngines engines;
    // The user of the last session made.
    std::atomic<std::uint32_t> lastUID{0};
    // How long a user's calls wait after a refusal, for the sessions made from now on.
    std::atomic<std::chrono::steady_clock::duration> answerSpacing{kHelperAnswerSpacing};
    std::unique_ptr<HelperListener> listener;

private:
    int listenFD_ = -1;
    std::thread thread_;
};

// A frame-level client of the helper socket: one call at a time, blocking with a time limit.
// Safe in a forked child (no threads, no allocation-heavy machinery beyond std::string).
class RawHelperConnection {
public:
    // Connects; nullopt when the socket refuses.
    static std::optional<RawHelperConnection> connect(const std::string& socketPath);
    // Takes over a connected socket.
    static RawHelperConnection adopt(int fd) { return RawHelperConnection(fd); }
    RawHelperConnection(RawHelperConnection&& other) noexcept;
    RawHelperConnection& operator=(RawHelperConnection&&) = delete;
    ~RawHelperConnection();

    // Sends one request and returns the reply data; nullopt when the connection ended or no
    // reply came within the limit.
    std::optional<std::string> call(PrivilegedServiceOperation operation, const std::optional<std::string>& data,
                                    std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The next reply frame: its call id and data; nullopt when the connection ended or no whole
    // frame came within the limit. The bytes of a frame that came in part are kept for the next
    // call: a reader that was not scheduled for a while (a loaded machine) loses no reply.
    std::optional<std::pair<std::uint32_t, std::string>> nextReply(
        std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Sends bytes as they are (malformed frames).
    bool sendRaw(const std::string& bytes);
    // Ends the sending side (the peer reads an end of stream).
    void shutdownWrite();
    // True when the peer closed the connection within the limit.
    bool closedByPeer(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void close();

private:
    explicit RawHelperConnection(int fd) : fd_(fd) {}
    // Appends what the socket holds to received_, waiting for it until `deadline`; false when
    // nothing came by then or the connection ended.
    bool receiveMore(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    std::uint32_t nextCall_ = 1;
    std::string received_;  // bytes read and not yet handed out as a whole frame
};

// The error text of a reply envelope, "" for a success, "?" when it is no envelope.
std::string replyError(const std::string& envelope);
// The value of a successful reply envelope (null JSON otherwise).
PrivilegedJSON replyValue(const std::string& envelope);
// A cleanup request for one cache, padded with spaces to exactly `bytes` (valid JSON).
std::string paddedCleanupRequest(std::size_t bytes);

// A temporary Mac root (searchable by every user) with the build's Corvane.app registered
// through the service manager, the test program as the accepted client, and the primary group
// of "nobody" as the administrator group. Its records, daemon copy and socket lie in the host
// folders of this Mac root (PrivilegedHostPaths). Unregisters at the end (stopping launcher and
// daemon) and removes those host folders.
class HelperMac {
public:
    // `owner`: the user the Mac root folder belongs to (default root), as a user's demo Mac
    // belongs to that user.
    explicit HelperMac(std::optional<uid_t> owner = std::nullopt);
    ~HelperMac();
    HelperMac(const HelperMac&) = delete;
    HelperMac& operator=(const HelperMac&) = delete;

    const std::string& root() const noexcept { return dir_.path(); }
    std::string socketPath() const;
    // The Mac root's fan key store (its folder is made on first use).
    SmcKeyStore keyStore() const;
    // The running daemon's process id, 0 when none runs.
    pid_t daemonPID() const;
    ServiceStore store() const;

    // Runs the service manager with the arguments and --mac-root; returns its exit status.
    int manage(std::vector<std::string> arguments, std::string* output = nullptr) const;
    // Lays a small demo Mac (scale 0.05) out in the root and opens the root to other users
    // (0755), as the ordinary user's steps need; the make-demo-mac run.
    ProgramRun makeSmallDemo() const;
    // Registers the helper (true when the manager succeeded).
    bool registerHelper() const;
    bool unregisterHelper() const;
    // The launcher's record of the helper job.
    std::optional<LauncherJobState> job() const;
    // What the launcher and its daemons wrote to launcher.log so far.
    std::string launcherLog() const;
    // Waits until the job's daemon is no longer running; its record then.
    std::optional<LauncherJobState> waitForDaemonExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    static std::string managerProgram();
    static std::string helperProgram();
    static std::string bundle();
    // Why this run cannot register the build's helper: it is not root's, or root may not run
    // this build's service manager (the check's message: the build tree is not root's alone,
    // as under /tmp or a home folder); empty where it can, as in CI.
    static std::string serviceManagerRefusal();
    static std::string selfExecutable();
    // Lower-case hexadecimal SHA-256 of this test program, the client the registration pins.
    static std::string selfDigest();
    // The primary group of "nobody" (the administrator group of these tests) and nobody's ids.
    static std::string administratorGroup();
    static uid_t administratorUID();
    static gid_t administratorGID();

private:
    TempDir dir_{"corvane-daemon"};
};

// Another process holding an exclusive flock of a file (as the owner of a Mac root may hold its
// fan key store's lock) from construction until the end of the scope; as user `uid` (group
// `gid`) when that is not 0, else as the test's own user. The file is opened for reading only.
class HeldFileLock {
public:
    explicit HeldFileLock(const std::string& path, uid_t uid = 0, gid_t gid = 0);
    ~HeldFileLock();
    HeldFileLock(const HeldFileLock&) = delete;
    HeldFileLock& operator=(const HeldFileLock&) = delete;
    // Whether the other process holds the lock now.
    bool held() const noexcept { return held_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

// The stand-in for Corvane in the peer-check tests: this very test program started again (from
// `executable`, default itself) as `uid`, running only HelperPeerProbe.AsksForTheStatus, which
// puts `placement` into itself (foreign code, see HelperHardeningTests.cpp), connects to
// `socket`, asks for the status once (within 5 s, the client's limit) and prints its outcome.
inline constexpr const char* kHelperProbeSocketVariable = "CORVANE_HELPER_PROBE_SOCKET";
inline constexpr const char* kHelperProbePlacementVariable = "CORVANE_HELPER_PROBE_PLACEMENT";

struct HelperProbeOptions {
    std::string socket;
    uid_t uid = 4242;
    gid_t gid = 4242;
    std::string executable;                // default: this test program
    std::string placement;                 // default: none
    std::vector<std::string> environment;  // added to the probe's own
    bool traced = false;                   // started under this process as its tracer
};

struct HelperProbeResult {
    // "probe: answered" or "probe: refused" (or what went wrong with the probe itself).
    std::string outcome;
    // From the connection to the answer, as the probe measured it.
    double milliseconds = -1;
};

// A probe started and not yet waited for.
struct HelperProbeRun {
    pid_t pid = -1;
    int output = -1;
    bool traced = false;
};

HelperProbeRun startHelperProbe(const HelperProbeOptions& options);
HelperProbeResult finishHelperProbe(HelperProbeRun run);
HelperProbeResult runHelperProbe(const HelperProbeOptions& options);
// A probe of `executable` alone, as `uid` (and the group of that number).
HelperProbeRun startHelperProbeAs(const std::string& socket, uid_t uid, const std::string& executable);

// Other users' programs knocking at the helper socket over and over, from a process of their
// own as theirs would be (forking them from the process that runs the daemon's threads would
// stall those threads on every fork). Make it before the caller starts any thread. start()
// begins waves of all the programs at once, each file chmod'ed (a new change time) right
// before its start, and returns once the first wave has ended; stop() ends the waves.
class KnockFlood {
public:
    struct Count {
        std::uint64_t connections = 0;
        std::uint64_t answered = 0;
    };

    // The programs and the users they run as.
    explicit KnockFlood(const std::vector<std::pair<uid_t, std::string>>& programs);
    ~KnockFlood();
    KnockFlood(const KnockFlood&) = delete;
    KnockFlood& operator=(const KnockFlood&) = delete;

    // False when the flood's process does not answer.
    bool start(const std::string& socket);
    // The connections made and answered since start(); nullopt when the process does not answer.
    std::optional<Count> stop();

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    int answers_ = -1;
};

// Switches the effective user and group of the whole test process for a scope (connections
// opened meanwhile carry that user as their peer credentials), then back to root.
class ScopedEffectiveUser {
public:
    ScopedEffectiveUser(uid_t uid, gid_t gid);
    ~ScopedEffectiveUser();
    ScopedEffectiveUser(const ScopedEffectiveUser&) = delete;
    ScopedEffectiveUser& operator=(const ScopedEffectiveUser&) = delete;
    bool switched() const noexcept { return switched_; }

private:
    bool switched_ = false;
};

// Runs `program` with exactly `arguments` and `environment` (optionally as another user) and
// returns its exit status, or -1.
int runProgramAs(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, std::optional<uid_t> user = std::nullopt);

// Waits until `condition` holds, checking every 20 ms; false after `limit` (long enough for a
// loaded two-core machine).
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));

// As eventually(), running the Qt event loop meanwhile (the model's tasks resume on it).
bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit);

// What a test of the application model against the real helper sets in the process (the app's
// contents, the administrators' group, Italian), restored however the test ends.
struct ModelProcessSettings {
    explicit ModelProcessSettings(const std::string& administratorGroup);
    ~ModelProcessSettings();
    ModelProcessSettings(const ModelProcessSettings&) = delete;
    ModelProcessSettings& operator=(const ModelProcessSettings&) = delete;
};

}  // namespace corvane::testing
