// The root helper under the shapes of a local users' attack, each against the daemon's own code:
//  1. admission: two ordinary users keep 8 copies each of another program, padded to the
//     pinned client's size and chmod'ed before every start, connecting over and over, while an
//     administrator's Corvane connects; the daemon's listener and peer check run in this
//     process, the clients are processes of their own;
//  2. time: two ordinary users flood the operations queue with cache scans of a Mac root whose
//     caches hold many files, while an administrator makes a small call; the daemon's sessions,
//     queue and real engines run in this process;
//  3. the fan key store held locked by someone else while an administrator holds the fans:
//     "automatic" and SIGTERM against the real daemon program, started by the service manager;
//  4. an administrator's own cache scan (a full walk) while two ordinary users keep 8
//     connections x 4 cache scans each in flight, re-sending each as soon as it is answered,
//     against the real daemon program started through the launcher;
//  5. the same with cache cleanings instead of scans, each refused (the users are no
//     administrators) and each carrying a request of about 60 KB;
//  6. two ordinary users keeping 8 connections x 4 fan calls each in flight, each refused and
//     re-sent as soon as it is answered, against the real daemon program: the daemon's share of
//     a core, and an administrator's fan call meanwhile;
//  7. admission cost: two ordinary users running one knock loop each (a program of theirs padded
//     to the client's size that renews its own file's change time before every connection)
//     against the daemon's listener in this process: its share of a core and the MiB it hashes.
// Each shape runs interleaved with the same calls unattacked, at least five rounds, and prints
// medians, ranges and the ratio attacked / unattacked. Plain main; run by hand as root:
//   BenchmarkHelperUnderAttack [files in the caches, default 200000] [shapes, default 1234567]

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <grp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchmarkSupport.h"
#include "Corvane/Platform/MacRoot.h"
#include "CorvanePrivilegedCore/PrivilegedCacheID.h"
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedHelper/FanControl.h"
#include "CorvanePrivilegedHelper/HelperListener.h"
#include "Daemon/DaemonTestSupport.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr uid_t kFirstUser = 4242;
constexpr uid_t kSecondUser = 4243;
constexpr uid_t kAdministrator = 4300;
constexpr int kRounds = 5;
constexpr std::int64_t kClientBytes = std::int64_t{32} << 20;  // about the size of Corvane

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void printRow(const char* what, const std::vector<double>& quiet, const std::vector<double>& attacked,
              const char* unit) {
    const auto a = bench::spreadOf(quiet);
    const auto b = bench::spreadOf(attacked);
    std::printf("  %-44s %8.1f %s (%.1f-%.1f) alone, %8.1f %s (%.1f-%.1f) attacked; ratio %.1f\n", what, a.median, unit,
                a.low, a.high, b.median, unit, b.low, b.high, a.median > 0 ? b.median / a.median : 0.0);
}

// A copy of the knock program padded to the client's size; `mark` changes its last byte.
std::string paddedKnock(const std::string& path, uid_t owner, char mark) {
    std::filesystem::copy_file(CORVANE_HELPER_KNOCK, path, std::filesystem::copy_options::overwrite_existing);
    if (::truncate(path.c_str(), kClientBytes) != 0) std::perror("truncate");
    if (mark != 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (::pwrite(fd, &mark, 1, kClientBytes - 1) != 1) std::perror("pwrite");
        ::close(fd);
    }
    if (::chown(path.c_str(), owner, owner) != 0 || ::chmod(path.c_str(), 0755) != 0) std::perror("chown");
    return path;
}

// 1. Admission.
void admissionUnderImpostors() {
    std::printf("\n1. admission: 2 users x 8 same-size impostors, chmod'ed before every connection\n");
    testing::TempDir dir("corvane-bench-admission");
    ::chmod(dir.path().c_str(), 0755);
    const std::string client = paddedKnock(dir / "Corvane", 0, 0);
    std::vector<std::pair<uid_t, std::string>> impostors;
    for (const uid_t uid : {kFirstUser, kSecondUser}) {
        for (int i = 0; i < 8; ++i) {
            impostors.emplace_back(uid, paddedKnock(dir / ("impostor-" + std::to_string(uid) + "-" + std::to_string(i)), uid, 1));
        }
    }
    testing::KnockFlood flooder(impostors);  // before the daemon's threads
    HelperListenerLimits limits;
    const auto administrator = [](std::uint32_t uid) { return uid == kAdministrator; };
    limits.isAdministrator = administrator;
    testing::InProcessHelper daemon(testing::InProcessHelper::pinning(client), limits, administrator);
    const std::string socket = daemon.socketPath;
    const HelperListener& listener = *daemon.listener;

    const auto administratorAdmission = [&] {
        const auto result = testing::finishHelperProbe(testing::startHelperProbeAs(socket, kAdministrator, client));
        if (result.outcome != "probe: answered") std::printf("  administrator: %s\n", result.outcome.c_str());
        return result.milliseconds;
    };
    administratorAdmission();  // its verdict is made once, as after registration

    std::vector<double> quiet, attacked, processor;
    std::uint64_t impostorConnections = 0;
    std::uint64_t impostorBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        quiet.push_back(administratorAdmission());
        const std::uint64_t bytesBefore = listener.peerChecker().executableBytesRead();
        if (!flooder.start(socket)) std::printf("  the impostors did not start\n");
        const double processorBefore = processorSeconds();
        const auto wallBefore = Clock::now();
        attacked.push_back(administratorAdmission());
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        processor.push_back(100 * (processorSeconds() - processorBefore) / (millisecondsSince(wallBefore) / 1e3));
        impostorConnections += flooder.stop().value_or(testing::KnockFlood::Count{}).connections;
        // Everything read since the flood began was the impostors'; the client's verdict is kept.
        impostorBytes += listener.peerChecker().executableBytesRead() - bytesBefore;
    }
    printRow("administrator's Corvane admitted and answered", quiet, attacked, "ms");
    const auto cpu = bench::spreadOf(processor);
    std::printf("  daemon's processor time during the flood:     %.0f %% of a core (%.0f-%.0f)\n", cpu.median, cpu.low,
                cpu.high);
    std::printf("  bytes read per impostor connection:           %.0f (client %lld bytes)\n",
                impostorConnections > 0 ? static_cast<double>(impostorBytes) / static_cast<double>(impostorConnections) : 0.0,
                static_cast<long long>(kClientBytes));
}

// The four root caches of the Mac root `root`, `files` empty files in all, 1,000 a folder.
void fillRootCaches(const std::string& root, int files) {
    const int perCache = files / 4;
    for (const auto id : kAllPrivilegedCacheIDs) {
        const std::string cache = root + path(id);
        std::filesystem::create_directories(cache);
        for (int folder = 0; folder * 1000 < perCache; ++folder) {
            const std::string sub = cache + "/" + std::to_string(folder);
            std::filesystem::create_directories(sub);
            for (int i = folder * 1000; i < std::min(perCache, (folder + 1) * 1000); ++i) {
                const int fd = ::open((sub + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
    }
}

// 2. Time: two users flooding the queue with cache scans.
void scansOfTwoUsersAgainstAnAdministratorsCall(int files) {
    std::printf("\n2. time: 2 users keep 8 cache scans each in flight over %d files; an administrator's log scan\n", files);
    testing::TempDir mac("corvane-bench-mac");
    ::chmod(mac.path().c_str(), 0755);
    fillRootCaches(mac.path(), files);
    std::filesystem::create_directories(mac.path() + "/private/var/log");
    MacRoot::setCurrent(MacRoot(mac.path()));

    SerialQueue operations("bench.operations");
    HelperWorkLedger work;
    FanControl fans([] {
        FanControl::Environment environment;
        environment.exitProcess = [](int) {};
        return environment;
    }());
    auto scans = std::make_unique<HelperScanMemory>();
    const auto session = [&](std::uint32_t uid) {
        HelperSessionContext context;
        context.operations = &operations;
        context.work = &work;
        context.scans = scans.get();
        context.fans = &fans;
        context.isAdministrator = [](std::uint32_t id) { return id == kAdministrator; };
        return HelperSession::make(uid, context);
    };
    const auto call = [](HelperSession& target, PrivilegedServiceOperation operation) {
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        const auto start = Clock::now();
        target.dispatch(operation, "", [done](std::string) { done->set_value(); });
        finished.wait();
        return millisecondsSince(start);
    };
    const auto administrator = session(kAdministrator);
    std::printf("  one full walk of the caches (an administrator's scan): %.0f ms\n",
                call(*administrator, PrivilegedServiceOperation::scanCaches));

    std::vector<double> quiet, attacked;
    for (int round = 0; round < kRounds; ++round) {
        quiet.push_back(call(*administrator, PrivilegedServiceOperation::scanLogs));
        // Nothing remembered: each user's first scan of the round walks.
        auto fresh = std::make_unique<HelperScanMemory>();
        scans.swap(fresh);
        std::atomic<bool> flooding{true};
        std::vector<std::thread> users;
        for (const uid_t uid : {kFirstUser, kSecondUser}) {
            users.emplace_back([&, uid] {
                const auto mine = session(uid);
                std::atomic<int> inFlight{0};
                while (flooding) {
                    if (inFlight < 8) {
                        ++inFlight;
                        mine->dispatch(PrivilegedServiceOperation::scanCaches, "", [&inFlight](std::string) { --inFlight; });
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                while (inFlight > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                mine->close();
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        attacked.push_back(call(*administrator, PrivilegedServiceOperation::scanLogs));
        flooding = false;
        for (auto& user : users) user.join();
        scans.swap(fresh);
    }
    printRow("administrator's small call waited", quiet, attacked, "ms");
    MacRoot::setCurrent(MacRoot());
}

// 3. The fan key store held locked, against the real daemon.
void heldKeyStoreAndTermination() {
    std::printf("\n3. fans: the key store held locked by another process, against the daemon program\n");
    testing::HelperMac mac;
    const SmcKeyStore store = mac.keyStore();
    store.write(testing::fanStore({testing::FanSetup{}, testing::FanSetup{}}));
    if (!mac.registerHelper()) {
        std::printf("  cannot register the helper\n");
        return;
    }
    const auto fanCall = [&](testing::RawHelperConnection& connection, const char* command) {
        const auto start = Clock::now();
        const auto reply = connection.call(PrivilegedServiceOperation::fanControl, "\"" + std::string(command) + "\"");
        if (std::getenv("CORVANE_BENCH_VERBOSE") != nullptr) {
            std::printf("  %s: %s\n", command, reply ? testing::replyValue(*reply).dump().c_str() : "no reply");
        }
        return millisecondsSince(start);
    };
    std::vector<double> automaticQuiet, automaticLocked, endQuiet, endLocked;
    for (int round = 0; round < kRounds; ++round) {
        for (const bool locked : {false, true}) {
            auto connection = [&] {
                const testing::ScopedEffectiveUser user(testing::HelperMac::administratorUID(),
                                                        testing::HelperMac::administratorGID());
                return testing::RawHelperConnection::connect(mac.socketPath());
            }();
            if (!connection) return;
            fanCall(*connection, "cool");
            std::optional<testing::HeldFileLock> lock;
            if (locked) {
                lock.emplace(store.lockPath());
                if (!lock->held()) std::printf("  the lock could not be taken\n");
            }
            (locked ? automaticLocked : automaticQuiet).push_back(fanCall(*connection, "automatic"));
            fanCall(*connection, "cool");
            const pid_t daemon = mac.daemonPID();
            const auto start = Clock::now();
            ::kill(daemon, SIGTERM);
            mac.waitForDaemonExit(std::chrono::seconds(20));
            (locked ? endLocked : endQuiet).push_back(millisecondsSince(start));
            lock.reset();
            // A daemon that could not give the fans back leaves them as they were: set them free.
            store.write(testing::fanStore({testing::FanSetup{}, testing::FanSetup{}}));
        }
    }
    printRow("\"automatic\" answered", automaticQuiet, automaticLocked, "ms");
    printRow("daemon ended after SIGTERM", endQuiet, endLocked, "ms");
}

// The processor time `pid` has used, in clock ticks.
double processTicks(pid_t pid) {
    const std::string stat = testing::readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = close + 2; i <= stat.size(); ++i) {
        if (i == stat.size() || stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    return fields.size() > 12 ? std::atof(fields[11].c_str()) + std::atof(fields[12].c_str()) : 0.0;
}

// A connection to `mac`'s daemon made as `uid`/`gid`.
std::optional<testing::RawHelperConnection> connectAs(testing::HelperMac& mac, uid_t uid, gid_t gid) {
    const testing::ScopedEffectiveUser user(uid, gid);
    return testing::RawHelperConnection::connect(mac.socketPath());
}

// Two users, 8 connections each, keeping 4 calls of `operation` (with `data`) in flight on every
// connection until stopped; the replies counted.
class UserFlood {
public:
    UserFlood(testing::HelperMac& mac, std::string_view operation, std::optional<std::string> data)
        : operation_(operation), data_(std::move(data)) {
        for (const uid_t uid : {kFirstUser, kSecondUser}) {
            for (int i = 0; i < 8; ++i) {
                if (auto connection = connectAs(mac, uid, uid)) connections_.push_back(std::move(*connection));
            }
        }
        if (connections_.size() != 16) std::printf("  only %zu of 16 flooding connections\n", connections_.size());
        // Every connection is in place before a thread holds one.
        for (auto& connection : connections_) users_.emplace_back([this, &connection] { flood(connection); });
    }
    UserFlood(const UserFlood&) = delete;
    UserFlood& operator=(const UserFlood&) = delete;
    ~UserFlood() { stop(); }

    std::uint64_t replies() const { return replies_; }

    // Ends the flood; its calls still waiting are dropped with their connections. All replies.
    std::uint64_t stop() {
        flooding_ = false;
        for (auto& connection : connections_) connection.shutdownWrite();
        for (auto& user : users_) {
            if (user.joinable()) user.join();
        }
        return replies_;
    }

private:
    void flood(testing::RawHelperConnection& connection) {
        std::uint32_t next = 1;
        const auto send = [&] { return connection.sendRaw(encodePrivilegedFrame(next++, operation_, data_)); };
        for (int i = 0; i < 4; ++i) send();
        int inFlight = 4;
        while (inFlight > 0) {
            if (!connection.nextReply(std::chrono::seconds(30))) break;
            ++replies_;
            --inFlight;
            if (flooding_ && send()) ++inFlight;
        }
    }

    const std::string operation_;
    const std::optional<std::string> data_;
    std::vector<testing::RawHelperConnection> connections_;
    std::atomic<bool> flooding_{true};
    std::atomic<std::uint64_t> replies_{0};
    std::vector<std::thread> users_;
};

// 4 and 5. An administrator's cache scan against two users' floods of `operation` (with `data`),
// through the real daemon.
void administratorsScanUnderFloods(int files, PrivilegedServiceOperation operation,
                                   const std::optional<std::string>& data) {
    const bool scans = operation == PrivilegedServiceOperation::scanCaches;
    std::printf("\n%d. an administrator's cache scan over %d files; 2 users x 8 connections x 4 %s in flight\n",
                scans ? 4 : 5, files, scans ? "scans" : "refused cleanings");
    testing::HelperMac mac;
    fillRootCaches(mac.root(), files);
    if (!mac.registerHelper()) {
        std::printf("  cannot register the helper\n");
        return;
    }
    auto administrator = connectAs(mac, testing::HelperMac::administratorUID(), testing::HelperMac::administratorGID());
    if (!administrator) {
        std::printf("  the administrator cannot connect\n");
        return;
    }
    const auto scan = [&] {
        const auto start = Clock::now();
        const auto reply = administrator->call(PrivilegedServiceOperation::scanCaches, std::nullopt, std::chrono::minutes(5));
        if (!reply || !testing::replyError(*reply).empty()) std::printf("  the administrator's scan failed\n");
        return millisecondsSince(start);
    };
    scan();  // warms the page cache and leaves figures for the users to be answered from

    std::vector<double> quiet, attacked, daemonCores;
    std::uint64_t answered = 0;
    for (int round = 0; round < kRounds; ++round) {
        quiet.push_back(scan());
        UserFlood flood(mac, toString(operation), data);
        const long ticks = ::sysconf(_SC_CLK_TCK);
        const auto daemonTicks = [&] { return processTicks(mac.daemonPID()); };
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double ticksBefore = daemonTicks();
        const auto wallBefore = Clock::now();
        attacked.push_back(scan());
        daemonCores.push_back(100 * (daemonTicks() - ticksBefore) / static_cast<double>(ticks) /
                              (millisecondsSince(wallBefore) / 1e3));
        answered += flood.stop();
    }
    printRow("administrator's cache scan", quiet, attacked, "ms");
    const auto cores = bench::spreadOf(daemonCores);
    std::printf("  daemon's processor time during the attacked scan: %.0f %% of a core (%.0f-%.0f)\n", cores.median,
                cores.low, cores.high);
    std::printf("  flooding calls answered in all rounds:        %llu\n", static_cast<unsigned long long>(answered));
}

// 6. Two users flooding fan calls, each refused (they are no administrators), against the real
// daemon: its share of a core over two seconds, and an administrator's fan call meanwhile.
void refusedFanCallFloods() {
    std::printf("\n6. fans: 2 users x 8 connections x 4 refused fan calls in flight, against the daemon program\n");
    testing::HelperMac mac;
    const SmcKeyStore store = mac.keyStore();
    store.write(testing::fanStore({testing::FanSetup{}, testing::FanSetup{}}));
    if (!mac.registerHelper()) {
        std::printf("  cannot register the helper\n");
        return;
    }
    auto administrator = connectAs(mac, testing::HelperMac::administratorUID(), testing::HelperMac::administratorGID());
    if (!administrator) {
        std::printf("  the administrator cannot connect\n");
        return;
    }
    const auto automatic = [&] {
        const auto start = Clock::now();
        const auto reply = administrator->call(PrivilegedServiceOperation::fanControl, R"("automatic")");
        if (!reply || !testing::replyError(*reply).empty()) std::printf("  the administrator's fan call failed\n");
        return millisecondsSince(start);
    };
    automatic();
    const long ticks = ::sysconf(_SC_CLK_TCK);
    const auto share = [&](std::chrono::milliseconds window) {
        const double before = processTicks(mac.daemonPID());
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_for(window);
        return 100 * (processTicks(mac.daemonPID()) - before) / static_cast<double>(ticks) /
               (millisecondsSince(wallBefore) / 1e3);
    };

    std::vector<double> quietCall, attackedCall, quietCore, attackedCore;
    std::uint64_t answered = 0;
    double flooded = 0;
    for (int round = 0; round < kRounds; ++round) {
        quietCall.push_back(automatic());
        quietCore.push_back(share(std::chrono::milliseconds(2000)));
        UserFlood flood(mac, "fanControl", std::string(R"("cool")"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::uint64_t repliesBefore = flood.replies();
        const auto wallBefore = Clock::now();
        attackedCore.push_back(share(std::chrono::milliseconds(2000)));
        flooded += static_cast<double>(flood.replies() - repliesBefore) / (millisecondsSince(wallBefore) / 1e3);
        attackedCall.push_back(automatic());
        answered += flood.stop();
    }
    printRow("administrator's \"automatic\" answered", quietCall, attackedCall, "ms");
    printRow("daemon's share of a core, % over 2 s", quietCore, attackedCore, "%");
    std::printf("  refused fan calls answered per second:       %.0f (mean of the rounds)\n", flooded / kRounds);
    std::printf("  flooding calls answered in all rounds:        %llu\n", static_cast<unsigned long long>(answered));
}

// 7. Admission cost: each of two users runs one knock loop, a program of theirs padded to the
// client's size that gives its own file a new change time before every connection, so no verdict
// applies to it; the daemon's listener and peer check run in this process. Its share of a core,
// the MiB of their files it reads and hashes per second, and an administrator's Corvane admitted
// meanwhile.
void knockLoopsOfTwoUsers() {
    std::printf("\n7. admission cost: 2 users x 1 knock loop, chmod of its own file before every connection\n");
    testing::TempDir dir("corvane-bench-knock-loop");
    ::chmod(dir.path().c_str(), 0755);
    const std::string client = paddedKnock(dir / "Corvane", 0, 0);
    std::vector<std::pair<uid_t, std::string>> loops;
    for (const uid_t uid : {kFirstUser, kSecondUser}) {
        const std::string path = dir / ("loop-" + std::to_string(uid));
        std::filesystem::copy_file(CORVANE_HELPER_KNOCK_LOOP, path);
        if (::truncate(path.c_str(), kClientBytes) != 0 || ::chown(path.c_str(), uid, uid) != 0 ||
            ::chmod(path.c_str(), 0755) != 0) {
            std::perror("knock loop");
        }
        loops.emplace_back(uid, path);
    }
    HelperListenerLimits limits;
    const auto administrator = [](std::uint32_t uid) { return uid == kAdministrator; };
    limits.isAdministrator = administrator;
    testing::InProcessHelper daemon(testing::InProcessHelper::pinning(client), limits, administrator);
    const std::string socket = daemon.socketPath;
    const HelperListener& listener = *daemon.listener;
    const auto administratorAdmission = [&] {
        const auto result = testing::finishHelperProbe(testing::startHelperProbeAs(socket, kAdministrator, client));
        if (result.outcome != "probe: answered") std::printf("  administrator: %s\n", result.outcome.c_str());
        return result.milliseconds;
    };
    administratorAdmission();  // its verdict is made once, as after registration
    const auto startLoop = [&](uid_t uid, const std::string& program) {
        std::string variable = std::string(testing::kHelperProbeSocketVariable) + "=" + socket;
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        char* envp[] = {variable.data(), nullptr};
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
            ::execve(path.c_str(), argv, envp);
            ::_exit(127);
        }
        return child;
    };
    const auto share = [&](std::chrono::milliseconds window) {
        const double before = processorSeconds();
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_for(window);
        return 100 * (processorSeconds() - before) / (millisecondsSince(wallBefore) / 1e3);
    };

    std::vector<double> quietCall, attackedCall, quietCore, attackedCore, hashed, refusals;
    for (int round = 0; round < kRounds; ++round) {
        quietCall.push_back(administratorAdmission());
        quietCore.push_back(share(std::chrono::milliseconds(2000)));
        std::vector<pid_t> pids;
        for (const auto& [uid, path] : loops) pids.push_back(startLoop(uid, path));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::uint64_t bytesBefore = listener.peerChecker().executableBytesRead();
        const std::size_t refusedBefore = listener.refusedCount();
        const auto wallBefore = Clock::now();
        attackedCore.push_back(share(std::chrono::milliseconds(2000)));
        const double seconds = millisecondsSince(wallBefore) / 1e3;
        hashed.push_back(static_cast<double>(listener.peerChecker().executableBytesRead() - bytesBefore) / (1 << 20) /
                         seconds);
        refusals.push_back(static_cast<double>(listener.refusedCount() - refusedBefore) / seconds);
        attackedCall.push_back(administratorAdmission());
        for (const pid_t pid : pids) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    printRow("administrator's Corvane admitted and answered", quietCall, attackedCall, "ms");
    printRow("daemon's share of a core, % over 2 s", quietCore, attackedCore, "%");
    const auto mib = bench::spreadOf(hashed);
    const auto refused = bench::spreadOf(refusals);
    std::printf("  their files read and hashed:                  %.1f MiB/s (%.1f-%.1f)\n", mib.median, mib.low, mib.high);
    std::printf("  their connections refused:                    %.1f /s (%.1f-%.1f)\n", refused.median, refused.low,
                refused.high);
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::printf("run as root: the attackers are other users\n");
        return 1;
    }
    const int files = argc > 1 ? std::atoi(argv[1]) : 200000;
    const std::string shapes = argc > 2 ? argv[2] : "1234567";
    std::printf("load: %s\n", bench::loadAverage().c_str());
    if (shapes.find('1') != std::string::npos) admissionUnderImpostors();
    if (shapes.find('2') != std::string::npos) scansOfTwoUsersAgainstAnAdministratorsCall(files);
    if (shapes.find('3') != std::string::npos) heldKeyStoreAndTermination();
    if (shapes.find('4') != std::string::npos) {
        administratorsScanUnderFloods(files, PrivilegedServiceOperation::scanCaches, std::nullopt);
    }
    if (shapes.find('5') != std::string::npos) {
        administratorsScanUnderFloods(files, PrivilegedServiceOperation::cleanCaches, testing::paddedCleanupRequest(60000));
    }
    if (shapes.find('6') != std::string::npos) refusedFanCallFloods();
    if (shapes.find('7') != std::string::npos) knockLoopsOfTwoUsers();
    std::printf("\nload: %s\n", bench::loadAverage().c_str());
    return 0;
}
