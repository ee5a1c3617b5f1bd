// The root helper attacked as a local user would attack it, against the real service manager,
// launcher and daemon, in a scratch Mac root that belongs to an ordinary user: records planted
// in the Mac root, folders swapped for links while root works, links at the socket path, a
// Corvane with a library of the user's own loaded into it, and one user's connections and
// calls crowding out an administrator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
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
#include "CorvanePrivilegedCore/PrivilegedCoding.h"
#include "CorvanePrivilegedCore/PrivilegedFrame.h"
#include "CorvanePrivilegedCore/PrivilegedCacheRecords.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedHelperStatus.h"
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon and acting as other users";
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon and acting as other users";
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon and acting as other users";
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

// Foreign code that the probe puts into itself before it connects, as a library of an attacker's
// would leave it; false when the probe could not.
bool placeForeignCode(const std::string& placement) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (placement == "anonymous page") {
        // Copied into a page without a file, as a preloaded library that unmaps itself leaves it.
        return ::mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED;
    }
    if (placement == "memfd") {
        const int fd = ::memfd_create("probe", MFD_CLOEXEC);
        return fd >= 0 && ::ftruncate(fd, static_cast<off_t>(page)) == 0 &&
               ::mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_PRIVATE, fd, 0) != MAP_FAILED;
    }
    if (placement == "heap page") {
        // The middle page of three, so that the allocator's own bookkeeping stays writable.
        auto* block = static_cast<char*>(std::aligned_alloc(page, 3 * page));
        return block != nullptr && ::mprotect(block + page, page, PROT_READ | PROT_EXEC) == 0;
    }
    if (placement == "patched library text") {
        // A page of libc's code made writable, written over (here with its own bytes), and made
        // executable again: the mapping still names libc, but the page is the process's own.
        void* function = ::dlsym(RTLD_DEFAULT, "strfry");
        if (function == nullptr) return false;
        auto* text = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(function) & ~(page - 1));
        std::vector<char> copy(text, text + page);
        if (::mprotect(text, page, PROT_READ | PROT_WRITE) != 0) return false;
        std::memcpy(text, copy.data(), page);
        return ::mprotect(text, page, PROT_READ | PROT_EXEC) == 0;
    }
    return placement.empty();
}

// The stand-in for Corvane in the peer-check tests (testing::startHelperProbe): this very test
// program, started again as another process to ask the helper for its status. Skipped when run
// on its own.
TEST(HelperPeerProbe, AsksForTheStatus) {
    const char* socket = std::getenv(testing::kHelperProbeSocketVariable);
    if (socket == nullptr) GTEST_SKIP() << "started by the peer-check tests";
    const char* placement = std::getenv(testing::kHelperProbePlacementVariable);
    if (!placeForeignCode(placement != nullptr ? placement : "")) {
        std::printf("probe: placement failed\n");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    auto connection = RawHelperConnection::connect(socket);
    const auto reply = connection ? connection->call(Op::status, std::nullopt, std::chrono::seconds(5)) : std::nullopt;
    const double milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("probe: %s\nprobe time: %.1f\n", reply && replyError(*reply).empty() ? "answered" : "refused",
                milliseconds);
}

// A library of the running test program, to be copied into a file of the user's own.
std::string loadedLibrary(const std::string& name) {
    const std::string maps = testing::readFile("/proc/self/maps");
    const auto at = maps.find(name);
    if (at == std::string::npos) return {};
    const auto start = maps.rfind(' ', at) + 1;
    return maps.substr(start, maps.find('\n', at) - start);
}

std::string probeOutcome(const std::string& socket, std::vector<std::string> environment, bool traced,
                         std::string placement = {}, std::string executable = {}) {
    testing::HelperProbeOptions options;
    options.socket = socket;
    options.uid = kOrdinaryUser;
    options.gid = kOrdinaryUser;
    options.environment = std::move(environment);
    options.traced = traced;
    options.placement = std::move(placement);
    options.executable = std::move(executable);
    return testing::runHelperProbe(options).outcome;
}

// In place of the code signature, the daemon checks what the peer runs: the pinned Corvane,
// untouched, is admitted; foreign code anywhere in it refuses it: a library of the user's own
// kept loaded, code in an anonymous page, in a memfd, in a heap page, or written over a page of
// a root-owned library's code, and a debugger attached.
TEST(HelperHardeningTests, ForeignCodeInCorvaneIsRefusedWhereverItLies) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon and acting as other users";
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
        const char* placement;
        bool traced;
        const char* outcome;
    };
    const Case cases[] = {
        {"untouched", {}, "", false, "probe: answered"},
        {"a preloaded library of root's", {"LD_PRELOAD=" + library}, "", false, "probe: answered"},
        {"a library of the user's kept loaded", {"LD_PRELOAD=" + copy}, "", false, "probe: refused"},
        {"code in an anonymous page", {}, "anonymous page", false, "probe: refused"},
        {"code in a memfd", {}, "memfd", false, "probe: refused"},
        {"code in a heap page", {}, "heap page", false, "probe: refused"},
        {"code written over libc's text", {}, "patched library text", false, "probe: refused"},
        {"under a debugger", {}, "", true, "probe: refused"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(probeOutcome(mac.socketPath(), c.environment, c.traced, c.placement), c.outcome) << c.name;
    }
}

// A copy of the client grown to 64 GB (a sparse file costs its user nothing) is refused for its
// size, without root reading it: the refusal is logged with the sizes, at once.
TEST(HelperHardeningTests, AGrownClientIsRefusedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon and acting as other users";
    HelperMac mac(kOrdinaryUser);
    ASSERT_TRUE(mac.registerHelper());
    testing::TempDir own("corvane-grown");
    ::chmod(own.path().c_str(), 0755);
    const std::string grown = own / "Corvane";
    std::filesystem::copy_file(HelperMac::selfExecutable(), grown);
    ASSERT_EQ(::truncate(grown.c_str(), std::int64_t{64} << 30), 0);
    ASSERT_EQ(::chown(grown.c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    ASSERT_EQ(::chmod(grown.c_str(), 0755), 0);
    EXPECT_EQ(probeOutcome(mac.socketPath(), {}, false, {}, grown), "probe: refused");
    EXPECT_TRUE(testing::eventually([&] {
        return mac.launcherLog().find(std::to_string(std::int64_t{64} << 30) + " bytes") != std::string::npos;
    })) << mac.launcherLog();
}

// The owner of the Mac root renames aside the folder that holds the Mac's staging places and
// makes folders of her own there, one holding a stray entry: root's staging lies elsewhere, so
// no user's status lists a pending recovery and the administrator's scan still offers tokens.
TEST(HelperHardeningTests, StagingPlacesInTheMacRootAreNotRoots) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon and acting as other users";
    HelperMac mac(kOrdinaryUser);
    const std::string root = mac.root();
    // One root cache with an entry of root's, as the Mac has it.
    const std::string cache = root + path(PrivilegedCacheID::iconServices);
    ASSERT_TRUE(makeFolders(cache));
    ASSERT_TRUE(writeText(cache + "/entry", "icons"));
    ASSERT_TRUE(mac.registerHelper());
    ASSERT_TRUE(asOrdinaryUser([&] {
        const int renamed = ::rename((root + "/private").c_str(), (root + "/private.renamed").c_str());
        return (renamed == 0 || errno == ENOENT) && makeFolders(root + "/private/var/db/io.corvane.PrivilegedHelper.logs") &&
               makeFolders(root + "/private/var/db/io.corvane.PrivilegedHelper/0F5C3B4E-8D1A-4E0B-9C2D-7A6B5C4D3E2F") &&
               writeText(root + "/private/var/db/io.corvane.PrivilegedHelper/0F5C3B4E-8D1A-4E0B-9C2D-7A6B5C4D3E2F/x", "x");
    }));
    for (const bool administrator : {true, false}) {
        auto connection = administrator ? connectAsAdministrator(mac) : connectAs(mac, kOrdinaryUser);
        ASSERT_TRUE(connection);
        const auto status = connection->call(Op::status, std::nullopt);
        ASSERT_TRUE(status);
        EXPECT_TRUE(PrivilegedHelperStatus::fromJSON(testing::replyValue(*status)).pendingRecoveries.empty())
            << testing::replyValue(*status).dump();
    }
    auto administrator = connectAsAdministrator(mac);
    ASSERT_TRUE(administrator);
    const auto scan = administrator->call(Op::scanCaches, std::nullopt);
    ASSERT_TRUE(scan);
    const auto records = PrivilegedCoding<std::vector<PrivilegedCacheRecord>>::decode(testing::replyValue(*scan));
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& record) { return record.token.has_value(); }))
        << testing::replyValue(*scan).dump();
}

// 200 connections of one ordinary user: all but that user's share are closed at once, and an
// administrator's status call is answered.
TEST(HelperHardeningTests, OneUsersConnectionsDoNotLockOutAnAdministrator) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon and acting as other users";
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon and acting as other users";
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
