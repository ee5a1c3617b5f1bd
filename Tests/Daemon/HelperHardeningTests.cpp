// The root helper attacked as a local user would attack it, against the real service manager,
// launcher and daemon, in a scratch Mac root that belongs to an ordinary user: records planted
// in the Mac root, folders swapped for links while root works, links at the socket path, a
// Corvane with a library of the user's own loaded into it, and one user's connections and
// calls crowding out an administrator.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <map>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/UUID.h"
#include "CorvanePrivilegedCore/PrivilegedCacheID.h"
#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvaneServiceManager/ServiceLauncher.h"
#include "Daemon/DaemonTestSupport.h"
#include "Support/ForkedRun.h"

namespace corvane {
namespace {

using Op = PrivilegedServiceOperation;
using testing::HelperMac;
using testing::RawHelperConnection;
using testing::replyError;

constexpr uid_t kOrdinaryUser = 4242;  // no account, so never an administrator
constexpr const char* kProbeVariable = "CORVANE_HELPER_PROBE_SOCKET";
constexpr const char* kProbeAnonymousCodeVariable = "CORVANE_HELPER_PROBE_ANONYMOUS_CODE";

// Root-owned files outside any registration that an attack would aim root at, and what they
// were like before.
class Victims {
public:
    Victims() {
        ::chmod(dir_.path().c_str(), 0755);
        dir_.writeFile("precious", "keep me", 0600);
        dir_.writeFile("var/db/io.corvane.ServiceManager/jobs/io.corvane.PrivilegedHelper.plist.json", "{}", 0644);
        dir_.writeFile("Library/PrivilegedHelperTools/io.corvane.PrivilegedHelper", "#!/bin/sh\n", 0755);
        dir_.writeFile("var/run/io.corvane.PrivilegedHelper/helper.sock", "keep me too", 0600);
        before_ = snapshot();
    }

    const std::string& folder() const noexcept { return dir_.path(); }
    std::string file() const { return dir_ / "precious"; }
    bool untouched() const { return snapshot() == before_; }

    // Every entry below the folder: its type, mode, owner and contents.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            std::string text = std::to_string(info.st_mode) + ":" + std::to_string(info.st_uid);
            if (S_ISREG(info.st_mode)) text += ":" + testing::readFile(entry.path());
            entries[entry.path()] = text;
        }
        return entries;
    }

private:
    testing::TempDir dir_{"corvane-victims"};
    std::map<std::string, std::string> before_;
};

// Runs `body` as the ordinary user in a child; true when it went through.
bool asOrdinaryUser(const std::function<bool()>& body) {
    const auto result = testing::runForked([&](int out) { testing::writeString(out, body() ? "ok" : "failed"); },
                                           testing::ForkedIdentity{kOrdinaryUser, kOrdinaryUser});
    return result.output == "ok";
}

bool makeFolders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return !error;
}

bool writeText(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

std::optional<RawHelperConnection> connectAs(const HelperMac& mac, uid_t uid) {
    const testing::ScopedEffectiveUser user(uid, uid);
    if (!user.switched()) return std::nullopt;
    return RawHelperConnection::connect(mac.socketPath());
}

std::optional<RawHelperConnection> connectAsAdministrator(const HelperMac& mac) {
    const testing::ScopedEffectiveUser user(HelperMac::administratorUID(), HelperMac::administratorGID());
    if (!user.switched()) return std::nullopt;
    return RawHelperConnection::connect(mac.socketPath());
}

bool statusAnswered(const HelperMac& mac) {
    auto connection = connectAsAdministrator(mac);
    if (!connection) return false;
    const auto reply = connection->call(Op::status, std::nullopt);
    return reply && replyError(*reply).empty();
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string frames(Op operation, int count) {
    std::string bytes;
    for (int i = 1; i <= count; ++i) bytes += encodePrivilegedFrame(static_cast<std::uint32_t>(i), toString(operation), std::nullopt);
    return bytes;
}

// How many of the connections the peer has closed, waiting until `expected` are or the limit.
std::size_t closedByPeer(std::vector<RawHelperConnection>& connections, std::size_t expected) {
    std::vector<bool> closed(connections.size(), false);
    std::size_t count = 0;
    testing::eventually(
        [&] {
            for (std::size_t i = 0; i < connections.size(); ++i) {
                if (!closed[i] && connections[i].closedByPeer(std::chrono::milliseconds(1))) {
                    closed[i] = true;
                    ++count;
                }
            }
            return count >= expected;
        },
        std::chrono::seconds(10));
    return count;
}

// A forged job record naming root-owned files outside the registration, in the place where
// the service manager once kept its records inside the Mac root.
std::string forgedRecord(const std::string& target) {
    return R"({"label":"io.corvane.PrivilegedHelper","plist":"io.corvane.PrivilegedHelper.plist",)"
           R"("service":"io.corvane.PrivilegedHelper","bundle":"/","program":")" + target +
           R"(","socket":")" + target + R"(","programDigest":")" + std::string(64, 'a') +
           R"(","clientDigest":")" + std::string(64, 'b') + R"(","environment":{},"approved":true})";
}

TEST(HelperHardeningTests, RecordsPlantedInTheMacRootAreNeverActedOn) {
    HelperMac mac(kOrdinaryUser);
    const Victims victims;
    ASSERT_TRUE(mac.registerHelper());
    const std::string root = mac.root();
    // Whatever stands at the records' old place inside the Mac root is renamed away, and a
    // record folder of the user's own takes its place, naming root's file as the daemon and
    // the socket; the installed daemon's old place becomes a link to that file.
    ASSERT_TRUE(asOrdinaryUser([&] {
        const std::string jobs = root + "/private/var/db/io.corvane.ServiceManager/jobs";
        const int renamed = ::rename((root + "/private").c_str(), (root + "/private.renamed").c_str());
        return (renamed == 0 || errno == ENOENT) && makeFolders(jobs) &&
               writeText(jobs + "/io.corvane.PrivilegedHelper.plist.json", forgedRecord(victims.file())) &&
               makeFolders(root + "/Library/PrivilegedHelperTools") &&
               ::symlink(victims.file().c_str(),
                         (root + "/Library/PrivilegedHelperTools/io.corvane.PrivilegedHelper").c_str()) == 0;
    }));

    EXPECT_EQ(mac.manage({"approve"}), 0);
    EXPECT_TRUE(statusAnswered(mac));
    ASSERT_TRUE(mac.unregisterHelper());
    EXPECT_EQ(mac.manage({"approve"}), 65) << "nothing is registered any more";
    EXPECT_TRUE(victims.untouched());
    EXPECT_TRUE(exists(root + "/private/var/db/io.corvane.ServiceManager/jobs/io.corvane.PrivilegedHelper.plist.json"));
    EXPECT_FALSE(exists(mac.store().folder()));
}

// The user keeps swapping the Mac root's folders for links to root's files while an
// administrator registers, uses and unregisters the helper.
TEST(HelperHardeningTests, FoldersSwappedForLinksWhileRootWorksLeadNowhere) {
    HelperMac mac(kOrdinaryUser);
    const Victims victims;
    const std::string root = mac.root();
    for (const char* folder : {"private/var/db", "var/run", "Library", "run"}) {
        ASSERT_TRUE(asOrdinaryUser([&] { return makeFolders(root + "/" + folder); }));
    }
    // Made before the fork: the child of a threaded process makes only system calls.
    std::vector<std::pair<std::string, std::string>> swaps;
    for (const char* name : {"private", "var", "Library", "run"}) {
        swaps.emplace_back(root + "/" + name, root + "/" + name + ".away");
    }
    const std::string target = victims.folder();
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        ::close(stop[1]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryUser) != 0 || ::setuid(kOrdinaryUser) != 0) ::_exit(2);
        for (;;) {
            pollfd done{stop[0], POLLIN, 0};
            if (::poll(&done, 1, 0) > 0) ::_exit(0);
            for (const auto& [path, away] : swaps) {
                if (::rename(path.c_str(), away.c_str()) != 0) continue;
                [[maybe_unused]] const int linked = ::symlink(target.c_str(), path.c_str());
                ::usleep(100);
                ::unlink(path.c_str());
                ::rename(away.c_str(), path.c_str());
            }
        }
    }
    ::close(stop[0]);
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(mac.registerHelper()) << round;
        EXPECT_TRUE(statusAnswered(mac)) << round;
        EXPECT_TRUE(mac.unregisterHelper()) << round;
    }
    ::close(stop[1]);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(victims.untouched());
    EXPECT_FALSE(exists(mac.store().folder()));
}

TEST(HelperHardeningTests, LinksPlantedAtTheSocketPathAreNeverFollowed) {
    HelperMac mac(kOrdinaryUser);
    const Victims victims;
    const std::string root = mac.root();
    ASSERT_TRUE(asOrdinaryUser([&] {
        const std::string folder = root + "/var/run/io.corvane.PrivilegedHelper";
        return makeFolders(folder) && ::symlink(victims.file().c_str(), (folder + "/helper.sock").c_str()) == 0 &&
               ::symlink(victims.folder().c_str(), (root + "/run").c_str()) == 0;
    }));
    ASSERT_TRUE(mac.registerHelper());
    EXPECT_TRUE(statusAnswered(mac));
    struct stat socket {};
    ASSERT_EQ(::lstat(mac.socketPath().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0777, 0666u);
    ASSERT_TRUE(mac.unregisterHelper());
    EXPECT_TRUE(victims.untouched());
    char target[4096] = {};
    EXPECT_GT(::readlink((root + "/var/run/io.corvane.PrivilegedHelper/helper.sock").c_str(), target, sizeof target), 0);
}

// The stand-in for Corvane in the peer-check test below: this very test program, started again
// as another process to ask the helper for its status. Skipped when run on its own.
TEST(HelperPeerProbe, AsksForTheStatus) {
    const char* socket = std::getenv(kProbeVariable);
    if (socket == nullptr) GTEST_SKIP() << "started by HelperHardeningTests.OnlyAnUntouchedCorvaneIsAdmitted";
    // Code copied into a page without a file, as a preloaded library that unmaps itself leaves.
    if (std::getenv(kProbeAnonymousCodeVariable) != nullptr) {
        ASSERT_NE(::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), MAP_FAILED);
    }
    auto connection = RawHelperConnection::connect(socket);
    const auto reply = connection ? connection->call(Op::status, std::nullopt, std::chrono::seconds(5)) : std::nullopt;
    std::printf("probe: %s\n", reply && replyError(*reply).empty() ? "answered" : "refused");
}

// A library of the running test program, to be copied into a file of the user's own.
std::string loadedLibrary(const std::string& name) {
    const std::string maps = testing::readFile("/proc/self/maps");
    const auto at = maps.find(name);
    if (at == std::string::npos) return {};
    const auto start = maps.rfind(' ', at) + 1;
    return maps.substr(start, maps.find('\n', at) - start);
}

// Starts the probe as the ordinary user, with `environment` added, under a tracer when
// `traced`, from `executable` (default: this test program); returns what it printed ("probe:
// answered" or "probe: refused").
std::string runProbe(const std::string& socket, const std::vector<std::string>& extra, bool traced,
                     std::string executable = {}) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=/", "QT_QPA_PLATFORM=offscreen",
                                         std::string(kProbeVariable) + "=" + socket};
    environment.insert(environment.end(), extra.begin(), extra.end());
    std::string self = executable.empty() ? HelperMac::selfExecutable() : executable;
    std::string filter = "--gtest_filter=HelperPeerProbe.AsksForTheStatus";
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOrdinaryUser) != 0 || ::setuid(kOrdinaryUser) != 0) ::_exit(2);
        if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
        ::execve(self.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        const int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
    std::string output;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    const auto line = output.find("probe: ");
    return line == std::string::npos ? "no probe line (status " + std::to_string(status) + ")"
                                     : output.substr(line, output.find('\n', line) - line);
}

// In place of the code signature, the daemon checks what the peer runs: the pinned Corvane,
// untouched, is admitted; with a library of the user's own preloaded, or under a debugger, it
// is refused.
TEST(HelperHardeningTests, OnlyAnUntouchedCorvaneIsAdmitted) {
    HelperMac mac(kOrdinaryUser);
    ASSERT_TRUE(mac.registerHelper());
    const std::string library = loadedLibrary("libacl.so");
    ASSERT_FALSE(library.empty());
    testing::TempDir own("corvane-preload");
    ::chmod(own.path().c_str(), 0755);
    const std::string copy = own / "libacl.so.1";
    std::filesystem::copy_file(library, copy);
    ASSERT_EQ(::chown(copy.c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);

    struct Case {
        const char* name;
        std::vector<std::string> environment;
        bool traced;
        const char* outcome;
    };
    const Case cases[] = {
        {"plain", {}, false, "probe: answered"},
        {"a preloaded library of the user's", {"LD_PRELOAD=" + copy}, false, "probe: refused"},
        {"a preloaded library of root's", {"LD_PRELOAD=" + library}, false, "probe: answered"},
        {"under a debugger", {}, true, "probe: refused"},
        {"with code in an anonymous executable page", {std::string(kProbeAnonymousCodeVariable) + "=1"}, false,
         "probe: refused"},
    };
    for (const auto& c : cases) EXPECT_EQ(runProbe(mac.socketPath(), c.environment, c.traced), c.outcome) << c.name;
}

// A copy of the client grown to 64 GB (a sparse file costs its user nothing) is refused for its
// size, without root reading it: the refusal is logged with the sizes, at once.
TEST(HelperHardeningTests, AGrownClientIsRefusedUnread) {
    HelperMac mac(kOrdinaryUser);
    ASSERT_TRUE(mac.registerHelper());
    testing::TempDir own("corvane-grown");
    ::chmod(own.path().c_str(), 0755);
    const std::string grown = own / "Corvane";
    std::filesystem::copy_file(HelperMac::selfExecutable(), grown);
    ASSERT_EQ(::truncate(grown.c_str(), std::int64_t{64} << 30), 0);
    ASSERT_EQ(::chown(grown.c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    ASSERT_EQ(::chmod(grown.c_str(), 0755), 0);
    EXPECT_EQ(runProbe(mac.socketPath(), {}, false, grown), "probe: refused");
    EXPECT_TRUE(testing::eventually([&] {
        return mac.launcherLog().find(std::to_string(std::int64_t{64} << 30) + " bytes") != std::string::npos;
    })) << mac.launcherLog();
}

// 200 connections of one ordinary user: all but that user's share are closed at once, and an
// administrator's status call is answered.
TEST(HelperHardeningTests, OneUsersConnectionsDoNotLockOutAnAdministrator) {
    HelperMac mac(kOrdinaryUser);
    ASSERT_TRUE(mac.registerHelper());
    std::vector<RawHelperConnection> crowd;
    for (int i = 0; i < 200; ++i) {
        auto connection = connectAs(mac, kOrdinaryUser);
        ASSERT_TRUE(connection) << i;
        crowd.push_back(std::move(*connection));
    }
    EXPECT_EQ(closedByPeer(crowd, 192), 192u);
    EXPECT_TRUE(statusAnswered(mac));
}

// 3,000 scans sent by one ordinary user on connections that close at once: they are dropped
// with their connections, and an administrator's scan is answered within its time-out.
TEST(HelperHardeningTests, WorkOfClosedConnectionsIsDropped) {
    HelperMac mac(kOrdinaryUser);
    const auto made = mac.makeSmallDemo();
    ASSERT_EQ(made.status, 0) << made.error;
    // Caches of many entries, so that every scan takes a while.
    for (const auto id : kAllPrivilegedCacheIDs) {
        const std::string folder = mac.root() + path(id);
        struct stat owner {};
        ASSERT_EQ(::lstat(folder.c_str(), &owner), 0) << folder;
        const std::string bulk = folder + "/bulk";
        ASSERT_EQ(::mkdir(bulk.c_str(), 0755), 0);
        ASSERT_EQ(::chown(bulk.c_str(), owner.st_uid, owner.st_gid), 0);
        for (int i = 0; i < 2000; ++i) {
            const int fd = ::open((bulk + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::fchown(fd, owner.st_uid, owner.st_gid), 0);
            ::close(fd);
        }
    }
    ASSERT_TRUE(mac.registerHelper());
    ASSERT_TRUE(statusAnswered(mac));
    const std::string scans = frames(Op::scanCaches, 15);
    for (int i = 0; i < 200; ++i) {
        auto connection = connectAs(mac, kOrdinaryUser);
        ASSERT_TRUE(connection) << i;
        connection->sendRaw(scans);
    }
    auto administrator = connectAsAdministrator(mac);
    ASSERT_TRUE(administrator);
    const auto reply = administrator->call(Op::scanCaches, std::nullopt, std::chrono::seconds(10));
    ASSERT_TRUE(reply);
    EXPECT_EQ(replyError(*reply), "");
}

}  // namespace
}  // namespace corvane
