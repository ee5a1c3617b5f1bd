/*
 * Test support for the privileged helper daemon: fake cache, log and thinning engines that record
 * what they are asked in one shared, mutex-guarded `FakeEngines::Shared`; an in-process helper
 * that listens on a Unix socket and runs its listener on its own thread; a raw client that speaks
 * the length-prefixed frames; a wrapper around a temporary Mac root that drives the service
 * manager program; and forked children (probe runs, a knock flood, a held file lock) that act as
 * other users. Each child is set up before `fork` and then makes only system calls, because the
 * test process has threads. Every `InProcessHelper` session is built from the helper's own queue,
 * ledger, scan memory, fans and engine factory.
 */
#include "Daemon/DaemonTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Shared/AppBundle.h"
#include "Corvane/Shared/L10n.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "PrivilegedMembership/PrivilegedMembership.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvanePrivilegedCore/PrivilegedOperationError.h"
#include "CorvaneServiceManager/ServiceFiles.h"
#include "CorvaneServiceManager/ServiceLauncher.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"
#include "Support/FixtureFiles.h"
#include "TemperatureSensors/CorvaneFans.h"

namespace corvane::testing {

namespace {

// Builds SMC fan key names: fan 1 with suffix "Mx" gives "F1Mx".
std::string fanKey(std::size_t fan, const std::string& suffix) { return "F" + std::to_string(fan) + suffix; }

// `scan` counts each call and returns the configured records. `clean` records the request and
// reports every selection as done with 100 bytes.
class FakeCacheEngine final : public HelperCacheEngine {
public:
    explicit FakeCacheEngine(std::shared_ptr<FakeEngines::Shared> shared) : shared_(std::move(shared)) {}
    std::vector<PrivilegedCacheRecord> scan() override {
        // The hook runs before the lock is taken, so it may block or lock the shared mutex itself
        // without deadlocking.
        if (shared_->onScan) shared_->onScan();
        std::lock_guard lock(shared_->mutex);
        ++shared_->cacheScans;
        return shared_->cacheRecords;
    }
    std::vector<PrivilegedCacheOutcome> clean(const PrivilegedCleanupRequest& request) override {
        // Validation comes before recording, so a request that `validate` rejects by throwing
        // never reaches `cacheCleans`.
        request.validate();
        std::lock_guard lock(shared_->mutex);
        shared_->cacheCleans.push_back(request);
        std::vector<PrivilegedCacheOutcome> outcomes;
        // One outcome per selection, in request order, always with the same fixed values.
        for (const auto& selection : request.selections) outcomes.push_back({selection.id, true, true, 100, {}, {}});
        return outcomes;
    }
    std::vector<PrivilegedRecovery> pendingRecoveries() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->cacheRecoveries;
    }

private:
    std::shared_ptr<FakeEngines::Shared> shared_;
};

// Mirrors the cache fake with 10 bytes per selection, but has no scan counter and no hook.
class FakeLogEngine final : public HelperLogEngine {
public:
    explicit FakeLogEngine(std::shared_ptr<FakeEngines::Shared> shared) : shared_(std::move(shared)) {}
    std::vector<PrivilegedLogRecord> scan() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->logRecords;
    }
    std::vector<PrivilegedLogOutcome> clean(const PrivilegedLogRequest& request) override {
        request.validate();
        std::lock_guard lock(shared_->mutex);
        shared_->logCleans.push_back(request);
        std::vector<PrivilegedLogOutcome> outcomes;
        for (const auto& selection : request.selections) outcomes.push_back({selection.id, true, true, 10, {}, {}});
        return outcomes;
    }
    std::vector<std::string> pendingRecoveries() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->logRecoveries;
    }

private:
    std::shared_ptr<FakeEngines::Shared> shared_;
};

// `prepare` either throws a configured error for the path or returns a three-file plan. `perform`
// records every plan before it can throw.
class FakeThinningEngine final : public HelperThinningEngine {
public:
    explicit FakeThinningEngine(std::shared_ptr<FakeEngines::Shared> shared) : shared_(std::move(shared)) {}
    std::vector<std::string> pendingRecoveries() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->thinningRecoveries;
    }
    UniversalThinningPlan prepare(const std::string& path) override {
        // Like `onScan`, this runs outside the lock.
        if (shared_->onPrepare) shared_->onPrepare();
        std::lock_guard lock(shared_->mutex);
        // `prepareFailures` maps a path to an error code name. The name is converted and
        // dereferenced, so a test must give a name that converts.
        if (const auto failure = shared_->prepareFailures.find(path); failure != shared_->prepareFailures.end()) {
            throw UniversalThinningError(*universalThinningErrorCodeFromString(failure->second));
        }
        UniversalThinningPlan plan;
        const auto other = shared_->preparedPathFor.find(path);
        // `preparedPathFor` lets a test make the plan name a different application than the one
        // asked about. Otherwise the plan keeps the requested path.
        plan.applicationPath = other == shared_->preparedPathFor.end() ? path : other->second;
        plan.estimatedBytes = 4096;
        plan.architectureName = "arm64";
        plan.files.resize(3);
        return plan;
    }
    void validate(const UniversalThinningPlan&) override {}
    UniversalThinningOutcome perform(const UniversalThinningPlan& plan) override {
        std::lock_guard lock(shared_->mutex);
        // Pushed before the failure check, so `performed` also lists attempts that throw.
        shared_->performed.push_back(plan.applicationPath);
        if (const auto failure = shared_->performFailures.find(plan.applicationPath);
            failure != shared_->performFailures.end()) {
            // The failure carries the configured text and a recovery path made by appending
            // ".recovery" to the application path.
            throw UniversalThinningFailure(failure->second, true, plan.applicationPath + ".recovery", 10);
        }
        // Success always reports 4000, which differs from the 4096 that `prepare` estimated.
        return {plan.applicationPath, 4000, true};
    }
    std::vector<UniversalThinningOutcome> recoverPending() override {
        std::lock_guard lock(shared_->mutex);
        return shared_->recovered;
    }

private:
    std::shared_ptr<FakeEngines::Shared> shared_;
};

}  // namespace

// Blocks until `run` hands its answer to the callback. The promise lives in a `shared_ptr` so the
// callback's copy keeps it alive whichever thread calls it.
bool ranFanCommand(FanControl& fans, PrivilegedFanCommand command, const std::shared_ptr<FanControlSession>& session) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto result = answer->get_future();
    fans.run(command, session, [answer](bool value) { answer->set_value(value); });
    return result.get();
}

// `FNum` holds the fan count. For fan index i, the mode key comes from `fan.modeKey`, "Mn", "Mx"
// and "Ac" are floats, and "Tg" is fpe2 only when `targetType` is "fpe2". Two fans give keys F0…
// and F1….
SmcKeyStore::Contents fanStore(const std::vector<FanSetup>& fans) {
    SmcKeyStore::Contents contents;
    contents.thermalState = ThermalState::nominal;
    contents.keys["FNum"] = SmcKeyStore::ui8Key(static_cast<std::uint8_t>(fans.size()));
    for (std::size_t i = 0; i < fans.size(); ++i) {
        const FanSetup& fan = fans[i];
        contents.keys[fanKey(i, fan.modeKey)] = SmcKeyStore::ui8Key(fan.mode);
        contents.keys[fanKey(i, "Mn")] = SmcKeyStore::floatKey(fan.minimum);
        contents.keys[fanKey(i, "Mx")] = SmcKeyStore::floatKey(fan.maximum);
        contents.keys[fanKey(i, "Ac")] = SmcKeyStore::floatKey(fan.actual);
        contents.keys[fanKey(i, "Tg")] =
            fan.targetType == "fpe2" ? SmcKeyStore::fpe2Key(fan.target) : SmcKeyStore::floatKey(fan.target);
    }
    return contents;
}

double keyValue(const SmcKeyStore& store, const std::string& key) { return store.number(key); }

// Every returned callback shares one promise and one counter. Only the first call sets the value,
// and later replies are counted and dropped, so `set_value` is never called twice.
CorvanePrivilegedService::Reply ReplyBox::reply() {
    return [promise = promise_, count = count_](std::string data) {
        if (++*count == 1) promise->set_value(std::move(data));
    };
}

// A timeout returns an empty string, which a caller cannot tell apart from an empty reply.
std::string ReplyBox::wait(std::chrono::milliseconds limit) {
    if (future_.wait_for(limit) != std::future_status::ready) return "";
    return future_.get();
}

// Each of the three creators captures the shared state. Under the lock it stores what the helper
// passed (staging folder, allowed roots, uid, state folder) for the test to check, then returns a
// fake engine that shares the same state.
HelperEngineFactory FakeEngines::factory() const {
    return HelperEngineFactory{
        [shared = shared](std::uint32_t, std::string staging, std::uint32_t) -> std::unique_ptr<HelperCacheEngine> {
            std::lock_guard lock(shared->mutex);
            shared->cacheStaging = staging;
            return std::make_unique<FakeCacheEngine>(shared);
        },
        [shared = shared](std::string staging, std::uint32_t) -> std::unique_ptr<HelperLogEngine> {
            std::lock_guard lock(shared->mutex);
            shared->logStaging = staging;
            return std::make_unique<FakeLogEngine>(shared);
        },
        [shared = shared](std::vector<std::string> roots, std::uint32_t uid,
                          std::string state) -> std::unique_ptr<HelperThinningEngine> {
            std::lock_guard lock(shared->mutex);
            shared->allowedRoots = std::move(roots);
            shared->thinningUID = uid;
            shared->thinningState = std::move(state);
            return std::make_unique<FakeThinningEngine>(shared);
        },
    };
}

// One record per ID in `kAllPrivilegedCacheIDs`, with sizes doubling: 1000, 2000, 4000 and so on.
// Each record gets a fresh UUID.
std::vector<PrivilegedCacheRecord> sampleCacheRecords() {
    std::vector<PrivilegedCacheRecord> records;
    std::int64_t bytes = 1000;
    for (const auto id : kAllPrivilegedCacheIDs) {
        records.push_back({id, bytes, true, true, newUUIDString(), std::nullopt});
        bytes *= 2;
    }
    return records;
}

// A single ASL log record of 512 bytes.
std::vector<PrivilegedLogRecord> sampleLogRecords() {
    return {{PrivilegedLogID::asl(), 512, true, true, newUUIDString(), std::nullopt}};
}

// Only addresses are stored, so each passed object must outlive every session built from this
// context.
HelperSessionContext sessionContext(SerialQueue& operations, HelperWorkLedger& work, HelperScanMemory& scans,
                                    FanControl& fans, FakeEngines& engines) {
    HelperSessionContext context;
    context.operations = &operations;
    context.work = &work;
    context.scans = &scans;
    context.fans = &fans;
    context.engines = engines.factory();
    return context;
}

// Sets up fans, seeded records and a bound, listening socket, then starts the listener thread.
InProcessHelper::InProcessHelper(HelperPeerPolicy policy, HelperListenerLimits limits,
                                 std::function<bool(std::uint32_t uid)> isAdministrator)
    : fans([] {
          FanControl::Environment environment;
          // Fan control's process exit is replaced by a no-op, so nothing it does can end the test
          // process.
          environment.exitProcess = [](int) {};
          return environment;
      }()) {
    ::chmod(dir.path().c_str(), 0755);
    // Seeded before the listener starts, so the first session already sees the sample records.
    engines.shared->cacheRecords = sampleCacheRecords();
    // With no check given, every uid counts as an administrator.
    if (!isAdministrator) isAdministrator = [](std::uint32_t) { return true; };
    listenFD_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most `sizeof sun_path - 1` bytes, so the zeroed address keeps its terminator. A
    // longer path is cut short.
    std::memcpy(address.sun_path, socketPath.data(), std::min(socketPath.size(), sizeof address.sun_path - 1));
    // `EXPECT` rather than `ASSERT` lets the constructor go on; a failed bind is reported together
    // with the path.
    EXPECT_EQ(::bind(listenFD_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << socketPath;
    ::chmod(socketPath.c_str(), 0666);
    EXPECT_EQ(::listen(listenFD_, 128), 0);
    // Called for each accepted connection. It records the peer uid and builds a fresh context,
    // reading `answerSpacing` at that moment, so a change affects only later sessions.
    listener = std::make_unique<HelperListener>(
        listenFD_, std::move(policy),
        [this, isAdministrator](std::uint32_t uid) {
            lastUID = uid;
            HelperSessionContext context = sessionContext(operations, work, scans, fans, engines);
            context.isAdministrator = isAdministrator;
            context.answerSpacing = answerSpacing.load();
            return HelperSession::make(uid, context);
        },
        fans, std::move(limits));
    // The listener blocks in `run` on this thread until the destructor stops it.
    thread_ = std::thread([this] { listener->run(); });
}

// A policy that accepts only a client whose file seal (digest, size and edge digest) matches the
// given executable.
HelperPeerPolicy InProcessHelper::pinning(const std::string& client) {
    const auto seal = serviceFiles::fileSeal(client);
    HelperPeerPolicy policy;
    policy.clientDigest = seal.digest;
    policy.clientSize = seal.size;
    policy.clientEdgeDigest = seal.edgeDigest;
    return policy;
}

// `stop` comes before `join` so that `run` can return. The socket is closed only after the thread
// has ended, so the listener never polls a closed descriptor.
InProcessHelper::~InProcessHelper() {
    listener->stop();
    thread_.join();
    ::close(listenFD_);
}

// Unlike the helper's bind, this refuses a path that does not fit `sun_path` with its terminator.
// It closes the descriptor when connecting fails.
std::optional<RawHelperConnection> RawHelperConnection::connect(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return RawHelperConnection(fd);
}

RawHelperConnection::RawHelperConnection(RawHelperConnection&& other) noexcept
    : fd_(other.fd_), nextCall_(other.nextCall_), received_(std::move(other.received_)) {
    // The moved-from object gets -1, so its destructor leaves the descriptor open for the new
    // owner.
    other.fd_ = -1;
}

RawHelperConnection::~RawHelperConnection() { close(); }

// Safe to call repeatedly: after the first call `fd_` is -1.
void RawHelperConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Loops until every byte is sent and retries on EINTR. `MSG_NOSIGNAL` turns a closed peer into a
// failed send instead of SIGPIPE.
bool RawHelperConnection::sendRaw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Appends the bytes from one read to `received_`. It returns false at the deadline, at end of
// stream or on a read error.
bool RawHelperConnection::receiveMore(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // What has come already is read even when the time is up.
        const auto left = std::max<std::int64_t>(
            0, std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        // The remaining time is rounded up, so 0.3 ms left polls for 1 ms. Once past the deadline
        // it polls with 0, which still reports data already waiting.
        pollfd descriptor{fd_, POLLIN, 0};
        // A timeout or poll error is retried until the deadline has passed.
        if (::poll(&descriptor, 1, static_cast<int>(left)) <= 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        char buffer[16384];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        received_.append(buffer, static_cast<std::size_t>(n));
        // Returns after a single read; `nextReply` decides whether it has a whole frame yet.
        return true;
    }
}

std::optional<std::string> RawHelperConnection::call(PrivilegedServiceOperation operation,
                                                     const std::optional<std::string>& data,
                                                     std::chrono::milliseconds limit) {
    // Call IDs start from `nextCall_` and increase per call. They tell this call's reply apart
    // from late replies to earlier ones.
    const std::uint32_t callID = nextCall_++;
    std::optional<std::string_view> view;
    if (data) view = *data;
    if (!sendRaw(encodePrivilegedFrame(callID, toString(operation), view))) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At least 1 ms, so even after the deadline one last check of the buffered frames happens.
        auto reply = nextReply(std::max(left, std::chrono::milliseconds(1)));
        if (!reply) return std::nullopt;
        // Frames answering other IDs, such as calls that timed out earlier, are dropped here.
        if (reply->first == callID) return std::move(reply->second);
    }
}

// Header bytes 0–3 give the big-endian body length and bytes 4–7 the call ID. Byte 9 counts the
// extra bytes between the header and the body. With length 5 and byte 9 equal to 3, the body
// starts 3 bytes after the header, and header plus 8 bytes leave the buffer.
std::optional<std::pair<std::uint32_t, std::string>> RawHelperConnection::nextReply(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (received_.size() >= kPrivilegedFrameHeaderBytes) {
            const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(received_[i])); };
            const std::uint32_t length = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
            const std::uint32_t id = (byte(4) << 24) | (byte(5) << 16) | (byte(6) << 8) | byte(7);
            const std::size_t bodyStart = kPrivilegedFrameHeaderBytes + byte(9);
            // Waits until the whole frame is buffered; a partial frame stays in `received_` for
            // the next read.
            if (received_.size() >= bodyStart + length) {
                std::string body = received_.substr(bodyStart, length);
                received_.erase(0, bodyStart + length);
                return std::make_pair(id, std::move(body));
            }
        }
        if (!receiveMore(deadline)) return std::nullopt;
    }
}

// A half-close: the helper sees end of input while this side can still read its answer.
void RawHelperConnection::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

// Polls in 50 ms steps and discards any data. It is true on end of stream or a hard read error;
// EINTR and EAGAIN count as still open.
bool RawHelperConnection::closedByPeer(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string ignored;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{fd_, POLLIN, 0};
        if (::poll(&descriptor, 1, 50) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
    return false;
}

// Returns the envelope's error string, or "" when it has a value and no string error. It returns
// "?" when the text does not parse or has neither.
std::string replyError(const std::string& envelope) {
    try {
        const auto json = PrivilegedJSON::parse(envelope);
        if (json.contains("error") && json["error"].is_string()) return json["error"].get<std::string>();
        if (json.contains("value")) return "";
    } catch (const std::exception&) {
    }
    return "?";
}

// The value is returned only when no "error" key is present. Otherwise, and on a parse failure,
// the result is JSON null, just like a null value.
PrivilegedJSON replyValue(const std::string& envelope) {
    try {
        const auto json = PrivilegedJSON::parse(envelope);
        if (json.contains("value") && !json.contains("error")) return json["value"];
    } catch (const std::exception&) {
    }
    return nullptr;
}

// A valid one-selection request padded with trailing spaces up to `bytes`, which keeps the JSON
// parseable. Text already that long is returned unchanged.
std::string paddedCleanupRequest(std::size_t bytes) {
    PrivilegedCleanupRequest request({{PrivilegedCacheID::iconServices, newUUIDString()}}, 4);
    std::string text = request.toJSON().dump();
    if (text.size() < bytes) text.append(bytes - text.size(), ' ');
    return text;
}

HelperMac::HelperMac(std::optional<uid_t> owner) {
    ::chmod(dir_.path().c_str(), 0755);
    // A failed chown is only printed; the test goes on with the folder as it is.
    if (owner && ::chown(dir_.path().c_str(), *owner, *owner) != 0) std::perror("HelperMac: chown");
}

HelperMac::~HelperMac() {
    // With approval off, unregistering the last job removes the Mac root's host folders.
    manage({"require-approval", "off"});
    unregisterHelper();
    // A launcher that did not end with its last job (a failed test) is stopped here.
    const ServiceStore store = this->store();
    // Only a launcher that is still running after unregistering, and has a recorded pid, is sent
    // SIGTERM. The wait for it to stop lasts up to 15 seconds.
    if (ServiceLauncher::isRunning(store)) {
        if (const auto state = store.launcherState(); state && state->pid > 0) {
            ::kill(static_cast<pid_t>(state->pid), SIGTERM);
            eventually([&] { return !ServiceLauncher::isRunning(store); }, std::chrono::seconds(15));
        }
    }
    // Errors are printed rather than thrown, so the destructor never throws.
    try {
        store.removeIfUnused(std::string(PrivilegedHelperIdentity::service));
    } catch (const Error& error) {
        std::fprintf(stderr, "HelperMac: %s\n", error.description().c_str());
    }
    // The staging folders the daemon made for this Mac root at the top of its file system, and
    // their bases when no other Mac root's are left in them.
    for (const auto name : {PrivilegedHostPaths::cacheStagingFolderName, PrivilegedHostPaths::logStagingFolderName}) {
        // The object lives for one loop iteration only, so its destructor runs before the next
        // folder name.
        const FolderRemovedAtScopeEnd staging{PrivilegedHostPaths::stagingFolderPath(MacRoot(root()), name)};
    }
}

std::string HelperMac::socketPath() const {
    return PrivilegedHostPaths::socketPath(PrivilegedHelperIdentity::service, MacRoot(root()));
}

// Creates the store file's parent folder inside the Mac root first, so the store can be written
// there.
SmcKeyStore HelperMac::keyStore() const {
    const std::string path = root() + SmcKeyStore::macPath;
    std::filesystem::create_directories(path.substr(0, path.find_last_of('/')));
    return SmcKeyStore(path);
}

// 0 when there is no job state or no running daemon.
pid_t HelperMac::daemonPID() const {
    const auto state = job();
    return state ? static_cast<pid_t>(state->daemonPID) : 0;
}

ServiceStore HelperMac::store() const { return ServiceStore(MacRoot(root())); }

// Every command is pointed at this Mac root by appending `--mac-root`. When asked, standard output
// then standard error are handed back.
int HelperMac::manage(std::vector<std::string> arguments, std::string* output) const {
    arguments.insert(arguments.end(), {"--mac-root", root()});
    const CommandResult result = runCommand(managerProgram(), arguments, 60);
    if (output != nullptr) *output = result.output + result.error;
    return result.status;
}

// A demo Mac at 5% scale. The root is made world-readable afterwards.
ProgramRun HelperMac::makeSmallDemo() const {
    DemoMacOptions options;
    options.scale = 0.05;
    const auto made = makeDemoMac(root(), options);
    ::chmod(root().c_str(), 0755);
    return made;
}

// Registers this test executable as the only client, with the administrator group from
// `administratorGroup`. A failure prints the status and the manager's output.
bool HelperMac::registerHelper() const {
    std::string output;
    const int status = manage({"register", "--bundle", bundle(), "--client-executable", selfExecutable(),
                               "--administrator-group", administratorGroup()},
                              &output);
    if (status != 0) std::fprintf(stderr, "register: %d %s\n", status, output.c_str());
    return status == 0;
}

bool HelperMac::unregisterHelper() const { return manage({"unregister"}) == 0; }

// Empty when the launcher has no state or no job for the helper's plist. Otherwise a copy of that
// job's state is returned.
std::optional<LauncherJobState> HelperMac::job() const {
    const auto state = store().launcherState();
    if (!state) return std::nullopt;
    const auto* job = state->job(std::string(PrivilegedHelperIdentity::plist));
    if (job == nullptr) return std::nullopt;
    return *job;
}

// The whole launcher log; a missing file gives an empty string.
std::string HelperMac::launcherLog() const {
    std::ifstream file(store().folder() + "/launcher.log");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Done when the job has launched at least once and has no daemon pid now. The last state seen is
// returned even on timeout, so callers check its fields.
std::optional<LauncherJobState> HelperMac::waitForDaemonExit(std::chrono::milliseconds limit) const {
    std::optional<LauncherJobState> last;
    eventually(
        [&] {
            last = job();
            return last && last->daemonPID == 0 && last->launches > 0;
        },
        limit);
    return last;
}

std::string HelperMac::managerProgram() { return CORVANE_APP_CONTENTS "/Library/HelperTools/CorvaneServiceManager"; }

std::string HelperMac::helperProgram() {
    return CORVANE_APP_CONTENTS "/Library/HelperTools/CorvanePrivilegedHelper";
}

// An empty string means registration can run. Otherwise the reason is returned, and the root check
// comes before the tool check.
std::string HelperMac::serviceManagerRefusal() {
    // Only root registers a launch daemon; anyone else's service manager refuses, from any build.
    if (::geteuid() != 0) return "needs root: registering a launch daemon";
    const std::string manager = std::string(CORVANE_APP_CONTENTS) + "/Library/HelperTools/CorvaneServiceManager";
    if (const auto failure = PrivilegedTools::check(manager)) return PrivilegedTools::Refused(manager, *failure).description();
    return {};
}

// Drops the last path component of the contents folder: "/x/App.app/Contents" gives "/x/App.app".
std::string HelperMac::bundle() {
    const std::string contents = CORVANE_APP_CONTENTS;
    return contents.substr(0, contents.find_last_of('/'));
}

// `readlink` writes no terminator, so the returned length builds the string. A failure gives an
// empty string.
std::string HelperMac::selfExecutable() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Hashed once per process and reused on later calls.
std::string HelperMac::selfDigest() {
    static const std::string digest = serviceFiles::fileDigest(selfExecutable());
    return digest;
}

// The name of the group `administratorGID` returns, or "" when no group has that id.
std::string HelperMac::administratorGroup() {
    const group* primary = ::getgrgid(administratorGID());
    return primary != nullptr ? primary->gr_name : "";
}

// The tests use the "nobody" account, falling back to 65534 when it has no entry.
uid_t HelperMac::administratorUID() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

gid_t HelperMac::administratorGID() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_gid : 65534;
}

ScopedEffectiveUser::ScopedEffectiveUser(uid_t uid, gid_t gid) {
    // The group is changed first, while the effective user is still root; after `seteuid` to
    // another user, `setegid` would fail. `switched_` is true only if both calls succeed.
    switched_ = ::setegid(gid) == 0 && ::seteuid(uid) == 0;
    // Changing the effective user makes the process undumpable, which hands /proc/self to root;
    // a program started as that user reads its own /proc/self/fd (access lists are read there).
    if (switched_) ::prctl(PR_SET_DUMPABLE, 1);
}

ScopedEffectiveUser::~ScopedEffectiveUser() {
    // The user goes back to 0 first, because `setegid(0)` needs root as the effective user. This
    // runs even when the switch failed.
    [[maybe_unused]] const int user = ::seteuid(0);
    [[maybe_unused]] const int group = ::setegid(0);
}

// `argv` and `envp` are built before the fork, and the given environment replaces the caller's
// entirely. The result is the exit status, or -1 when the fork fails, the wait fails or the child
// ends by a signal.
int runProgramAs(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, std::optional<uid_t> user) {
    std::vector<std::string> storage{program};
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentStorage = environment;
    std::vector<char*> envp;
    for (auto& entry : environmentStorage) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The group id is set to the same number as the user id. A failed drop exits with 126 and
        // a failed exec with 127.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    // Retried on EINTR so a signal does not lose the child's status.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The condition is checked before the deadline, so it runs at least once even with a zero limit.
// Checks are spaced 20 ms apart.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Delivers Qt events for up to 20 ms between checks, so queued signals on this thread arrive while
// it waits.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// App contents, the administrator group and Italian as the preferred language are overridden for
// this object's lifetime. The destructor clears all three.
ModelProcessSettings::ModelProcessSettings(const std::string& administratorGroup) {
    AppBundle::setContentsPathOverride(CORVANE_APP_CONTENTS);
    corvane_set_administrator_group(administratorGroup.c_str());
    L10n::setPreferredLanguagesOverride({"it"});
}

ModelProcessSettings::~ModelProcessSettings() {
    AppBundle::setContentsPathOverride("");
    corvane_set_administrator_group(nullptr);
    L10n::setPreferredLanguagesOverride({});
}

// Runs a test binary, by default this one, filtered to the single probe test. The child gets a
// minimal environment and the socket path, runs as the given user, and writes its standard output
// into a pipe.
HelperProbeRun startHelperProbe(const HelperProbeOptions& options) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    // Everything the child needs is made before the fork: a child of a threaded process makes
    // only system calls.
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=/", "QT_QPA_PLATFORM=offscreen",
                                         std::string(kHelperProbeSocketVariable) + "=" + options.socket};
    // A placement is passed only when one is set. The caller's extra entries come after the
    // defaults.
    if (!options.placement.empty()) {
        environment.push_back(std::string(kHelperProbePlacementVariable) + "=" + options.placement);
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::string program = options.executable.empty() ? HelperMac::selfExecutable() : options.executable;
    std::string filter = "--gtest_filter=HelperPeerProbe.AsksForTheStatus";
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The child uses these plain copies after the fork instead of reading `options`.
    const uid_t uid = options.uid;
    const gid_t gid = options.gid;
    const bool traced = options.traced;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    if (child == 0) {
        ::dup2(out[1], 1);
        // Exit codes tell the failures apart: 2 for dropping the user, 3 for ptrace, 127 for exec.
        // Only standard output is redirected.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
        // With `PTRACE_TRACEME` this process becomes the tracer, so the probe stops at its exec
        // and at signals until `finishHelperProbe` continues it.
        if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's copy of the write end is closed, so reading meets end of file once the child
    // has exited.
    return {child, out[0], traced};
}

HelperProbeResult finishHelperProbe(HelperProbeRun run) {
    if (run.pid < 0) return {"no probe started", -1};
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(run.pid, &status, 0);
        if (ended < 0 && errno == EINTR) continue;
        // The loop ends once the child has exited, or when `waitpid` fails.
        if (ended != run.pid || !WIFSTOPPED(status)) break;
        // A traced probe stops at its exec and at every signal: let it go on.
        const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, run.pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    std::string output;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(run.output, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(run.output);
    HelperProbeResult result;
    // Takes the first "probe: " line up to its newline. With no newline, the rest of the output is
    // taken.
    const auto line = output.find("probe: ");
    if (line == std::string::npos) {
        // The reported status is the raw wait status, not an exit code.
        result.outcome = "no probe line (status " + std::to_string(status) + ")";
        return result;
    }
    result.outcome = output.substr(line, output.find('\n', line) - line);
    // The number after "probe time: " is parsed with `strtod`. Without that line, `milliseconds`
    // keeps its default.
    if (const auto time = output.find("probe time: "); time != std::string::npos) {
        result.milliseconds = std::strtod(output.c_str() + time + std::strlen("probe time: "), nullptr);
    }
    return result;
}

HelperProbeResult runHelperProbe(const HelperProbeOptions& options) { return finishHelperProbe(startHelperProbe(options)); }

// The group id is set to the same number as the user id.
HelperProbeRun startHelperProbeAs(const std::string& socket, uid_t uid, const std::string& executable) {
    HelperProbeOptions options;
    options.socket = socket;
    options.uid = uid;
    options.gid = uid;
    options.executable = executable;
    return startHelperProbe(options);
}

namespace {

// A short read counts as failure; the caller gets whole values or nothing.
bool knockFloodRead(int fd, void* data, std::size_t size) {
    return ::read(fd, data, size) == static_cast<ssize_t>(size);
}

// Likewise, a short write counts as failure.
bool knockFloodWrite(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

// The flood's own process: waits for 'g' and a socket path, then runs waves until 's'.
void serveKnockFlood(const std::vector<std::pair<uid_t, std::string>>& programs, int commands, int answers) {
    // Bytes other than 'g' are skipped while waiting for a start. The socket path that follows is
    // capped at 4096 bytes.
    char command = 0;
    while (::read(commands, &command, 1) == 1) {
        if (command != 'g') continue;
        std::uint32_t length = 0;
        if (!knockFloodRead(commands, &length, sizeof length) || length > 4096) return;
        std::string socket(length, '\0');
        if (!knockFloodRead(commands, socket.data(), length)) return;
        ::fcntl(commands, F_SETFL, O_NONBLOCK);
        KnockFlood::Count count;
        bool first = true;
        for (;;) {
            const ssize_t got = ::read(commands, &command, 1);
            if (got == 0 || (got == 1 && command == 's')) break;  // stopped, or the caller is gone
            std::vector<HelperProbeRun> runs;
            // Every program's probe starts before any is awaited, so each wave connects
            // concurrently, one probe per program. Each program is made executable again before
            // every start.
            for (const auto& [uid, path] : programs) {
                ::chmod(path.c_str(), 0755);
                runs.push_back(startHelperProbeAs(socket, uid, path));
            }
            // Only probes that printed "probe: answered" count as answered, while every started
            // run counts as a connection.
            for (auto& run : runs) count.answered += finishHelperProbe(run).outcome == "probe: answered" ? 1 : 0;
            count.connections += runs.size();
            // 'f' is written only after the first wave, which is what `start` waits for.
            if (first && !knockFloodWrite(answers, "f", 1)) return;
            first = false;
        }
        ::fcntl(commands, F_SETFL, 0);
        if (!knockFloodWrite(answers, &count, sizeof count)) return;
    }
}

}  // namespace

// Forks the flood process. The parent keeps the command write end and the answer read end; the
// child keeps the opposite ends.
KnockFlood::KnockFlood(const std::vector<std::pair<uid_t, std::string>>& programs) {
    int commands[2];
    int answers[2];
    if (::pipe2(commands, O_CLOEXEC) != 0) return;
    if (::pipe2(answers, O_CLOEXEC) != 0) {
        ::close(commands[0]);
        ::close(commands[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(commands[1]);
        ::close(answers[0]);
        serveKnockFlood(programs, commands[0], answers[1]);
        ::_exit(0);
    }
    ::close(commands[0]);
    ::close(answers[1]);
    commands_ = commands[1];
    answers_ = answers[0];
}

// Closing the command pipe gives the flood process end of file, which ends its loops so `waitpid`
// returns.
KnockFlood::~KnockFlood() {
    if (commands_ >= 0) ::close(commands_);
    if (answers_ >= 0) ::close(answers_);
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Sends 'g', the path length in host byte order and the path, then blocks until the first wave has
// finished.
bool KnockFlood::start(const std::string& socket) {
    const auto length = static_cast<std::uint32_t>(socket.size());
    char first = 0;
    return knockFloodWrite(commands_, "g", 1) && knockFloodWrite(commands_, &length, sizeof length) &&
           knockFloodWrite(commands_, socket.data(), socket.size()) && knockFloodRead(answers_, &first, 1);
}

// After 's' the flood finishes its current wave before it sends the totals as raw `Count` bytes.
std::optional<KnockFlood::Count> KnockFlood::stop() {
    Count count;
    if (!knockFloodWrite(commands_, "s", 1) || !knockFloodRead(answers_, &count, sizeof count)) return std::nullopt;
    return count;
}

// A child process opens the file as the given user, takes an exclusive `flock`, reports 'y' or
// 'n', and holds the lock until the release pipe closes.
HeldFileLock::HeldFileLock(const std::string& path, uid_t uid, gid_t gid) {
    int locked[2];
    int release[2];
    if (::pipe2(locked, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(locked[0]);
        ::close(locked[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only system calls here: the test process has threads.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(locked[0]);
        ::close(release[1]);  // the end of the test's scope is the end of this pipe
        // Uid 0 keeps root. Any other uid drops supplementary groups, then sets real, effective
        // and saved group and user ids.
        const bool dropped = uid == 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                                          ::setresuid(uid, uid, uid) == 0);
        const int fd = dropped ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        const char answer = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        // An answer is written even on failure, so the parent's read never hangs.
        [[maybe_unused]] const auto written = ::write(locked[1], &answer, 1);
        char byte = 0;
        // Blocks until the parent closes its end, or dies. The lock goes away when the child
        // exits.
        while (::read(release[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 0;
    // Held only when the fork worked and the child answered 'y'.
    held_ = pid_ > 0 && ::read(locked[0], &answer, 1) == 1 && answer == 'y';
    ::close(locked[0]);
}

// Closing the release pipe ends the child's wait, so it exits and frees the lock. `waitpid` is
// retried on EINTR.
HeldFileLock::~HeldFileLock() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace corvane::testing
