// The rows of the memory and processor lists: ps tells neither owner nor start time, and the quit
// rule says "may quit" for an unknown owner. Identified from the processes themselves, each row
// offers a quit only where the rule allows once owner and executable are known: as a table of
// processes of the test's own making (seen by a user and by root), and on real processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "Corvane/Device/DeviceProcessIdentification.h"
#include "Corvane/Device/ProcessStatus.h"
#include "Corvane/Platform/ProcessHandle.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "Support/DropPrivileges.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace processListIdentificationTests {

using testing::TempDir;

// One process as the kernel would describe it.
struct FakeProcess {
    unsigned owner = 0;
    std::optional<std::string> executable;  // none: the link cannot be read
    bool kernelThread = false;
    std::optional<std::uint64_t> startTime = 4000;
};

DeviceProcessInspection inspectionOf(const std::map<std::int32_t, FakeProcess>& table, unsigned currentUser) {
    DeviceProcessInspection inspection;
    const auto find = [&table](std::int32_t pid) -> const FakeProcess* {
        const auto found = table.find(pid);
        return found == table.end() ? nullptr : &found->second;
    };
    inspection.isAlive = [find](std::int32_t pid) { return find(pid) != nullptr; };
    inspection.executablePath = [find](std::int32_t pid) { return find(pid) ? find(pid)->executable : std::nullopt; };
    inspection.processName = [](std::int32_t) { return std::optional<std::string>(); };
    inspection.startTime = [find](std::int32_t pid) { return find(pid) ? find(pid)->startTime : std::nullopt; };
    inspection.ownsProcess = [find, currentUser](std::int32_t pid, std::uint64_t start) {
        const FakeProcess* process = find(pid);
        return process && process->startTime == start && process->owner == currentUser;
    };
    inspection.runningApplication = [](std::int32_t) { return std::optional<DeviceProcessInspection::RunningApplication>(); };
    inspection.resolvedPath = [](const std::string& path) { return path; };
    inspection.macPath = [](const std::string& path) { return path; };
    inspection.isKernelThread = [find](std::int32_t pid) { return find(pid) && find(pid)->kernelThread; };
    return inspection;
}

// Kernel threads by their flag, or as children of process 2 when that one is kthreadd; inside a
// process namespace process 2 is an ordinary process, and so are its children.
TEST(ProcessListIdentification, KernelThreadsByTheirFlag) {
    const auto stat = [](int pid, const char* name, int parent, unsigned long flags) {
        return std::to_string(pid) + " (" + name + ") S " + std::to_string(parent) + " 0 0 0 -1 " + std::to_string(flags) +
               " 0 0 0 0 0 0 0 0 20 0 1 0 " + std::to_string(100 + pid) + " 0 0 18446744073709551615 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    };
    TempDir host;
    host.writeFile("2/stat", stat(2, "kthreadd", 0, 0x208040));
    host.writeFile("80/stat", stat(80, "kdamond.0", 2, 0x208040));
    host.writeFile("81/stat", stat(81, "kworker/0:1", 2, 0x4208060 & ~0x200000UL));  // an old kernel's, no flag
    host.writeFile("900/stat", stat(900, "gnome-shell", 1, 0x400100));
    TempDir container;
    container.writeFile("2/stat", stat(2, "sh", 1, 0x400100));
    container.writeFile("3/stat", stat(3, "sleep", 2, 0x400000));

    const auto parsed = ProcessStatus::parseStat(stat(80, "kdamond.0", 2, 0x208040));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->flags, 0x208040u);
    EXPECT_EQ(parsed->startTicks, 180u);
    EXPECT_TRUE(parsed->isKernelThread());

    const int hostProc = ::open(host.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int containerProc = ::open(container.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_TRUE(ProcessStatus::isKernelThread(hostProc, 2));
    EXPECT_TRUE(ProcessStatus::isKernelThread(hostProc, 80));
    EXPECT_TRUE(ProcessStatus::isKernelThread(hostProc, 81)) << "a child of kthreadd";
    EXPECT_FALSE(ProcessStatus::isKernelThread(hostProc, 900));
    EXPECT_FALSE(ProcessStatus::isKernelThread(hostProc, 4242)) << "unreadable";
    EXPECT_FALSE(ProcessStatus::isKernelThread(containerProc, 2));
    EXPECT_FALSE(ProcessStatus::isKernelThread(containerProc, 3));
    ::close(hostProc);
    ::close(containerProc);
}

TEST(ProcessListIdentification, QuitOnlyWhereOwnerAndFolderAllowIt) {
    // As ps prints them: a command path where the process's executable could be read, else the
    // kernel's short name.
    const std::string ps =
        " 4100 512000 12.0 /opt/Lumen/Lumen.app/Contents/MacOS/Lumen\n"
        " 4101   2000 99.0 /usr/bin/yes\n"
        " 4102  90000  3.0 /opt/other/bin/worker\n"
        " 4103      0  1.0 kdamond.0\n"
        " 4104  40000  2.0 /usr/sbin/sshd\n"
        " 4105  30000  4.0 hidden\n"
        " 4106  20000  0.5 /opt/backup/agent\n"
        " 4107  20000  0.5 /opt/Lumen/Lumen.app/Contents/MacOS/Lumen\n";
    const unsigned user = 1000;
    const std::map<std::int32_t, FakeProcess> table{
        {4100, {user, "/opt/Lumen/Lumen.app/Contents/MacOS/Lumen"}},
        {4101, {user, "/usr/bin/yes"}},
        {4102, {1001, "/opt/other/bin/worker"}},
        {4103, {0, std::nullopt, true}},
        {4104, {0, "/usr/sbin/sshd"}},
        {4105, {1001, std::nullopt}},  // another user's, its link unreadable
        {4106, {0, "/opt/backup/agent"}},
        {4107, {user, "/usr/bin/python3"}},  // the identifier now names another program
    };
    const std::vector<DeviceProcessUsage> rows = DiskScanner::processUsage({0, ps, ""});
    ASSERT_EQ(rows.size(), table.size());

    struct Case {
        const char* what;
        bool asPsGivesIt;  // the rule on the bare row: an unknown owner may be quit
        bool byTheUser;
        bool byRoot;
    };
    const std::vector<Case> cases{
        {"the user's application", true, true, false},
        {"the user's /usr/bin tool", true, false, false},
        {"another user's process", true, false, false},
        {"a kernel thread", true, false, false},
        {"root's daemon in /usr/sbin", true, false, false},
        {"an unreadable process", true, false, false},
        {"root's agent outside the system folders", true, false, true},
        {"an identifier that names another program now", true, false, false},
    };
    const DeviceProcessInspection asUser = inspectionOf(table, user);
    const DeviceProcessInspection asRoot = inspectionOf(table, 0);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rows[index].canQuit(1), c.asPsGivesIt);
        const DeviceProcessUsage mine = DeviceProcessIdentification::identifiedListedRow(rows[index], asUser);
        const DeviceProcessUsage roots = DeviceProcessIdentification::identifiedListedRow(rows[index], asRoot);
        EXPECT_EQ(mine.canQuit(1), c.byTheUser);
        EXPECT_EQ(roots.canQuit(1), c.byRoot);
        EXPECT_TRUE(mine.ownedByCurrentUser.has_value()) << "the owner is never left unknown";
        // Name and figures stay as ps gave them.
        EXPECT_EQ(mine.name, rows[index].name);
        EXPECT_EQ(mine.residentMemoryBytes, rows[index].residentMemoryBytes);
        EXPECT_EQ(mine.cpuPercentage, rows[index].cpuPercentage);
    }
    const DeviceProcessUsage application = DeviceProcessIdentification::identifiedListedRow(rows[0], asUser);
    EXPECT_EQ(application.startTime, std::optional<std::uint64_t>(4000)) << "the quit checks it at the click";
    EXPECT_FALSE(DeviceProcessIdentification::identifiedListedRow(rows[3], asRoot).executablePath);
    EXPECT_FALSE(DeviceProcessIdentification::identifiedListedRow(rows[7], asUser).startTime);

    // A process whose start time cannot be read (it ended) offers nothing either.
    std::map<std::int32_t, FakeProcess> ended = table;
    ended[4100].startTime.reset();
    EXPECT_FALSE(DeviceProcessIdentification::identifiedListedRow(rows[0], inspectionOf(ended, user)).canQuit(1));
}

bool awaitCondition(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A child running `program 60`, as `user` when given; killed and reaped at the end.
class Child {
public:
    Child(const std::string& program, std::optional<unsigned> user = std::nullopt) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (user) {
                const gid_t group = *user;
                if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
                    ::setresuid(*user, *user, *user) != 0) {
                    ::_exit(127);
                }
            }
            char seconds[] = "60";
            char* argv[] = {const_cast<char*>(program.c_str()), seconds, nullptr};
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        // Running its program once the executable link names it (the owner's rights may hide
        // the link from this process; then the start of the program is awaited by its name).
        awaitCondition([&] {
            char link[4096] = {};
            const std::string at = "/proc/" + std::to_string(pid_);
            if (const ssize_t length = ::readlink((at + "/exe").c_str(), link, sizeof link - 1); length > 0) {
                return std::string(link, static_cast<std::size_t>(length)) == program;
            }
            const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            const auto stat = ProcessStatus::readStat(proc, pid_);
            ::close(proc);
            return stat && program.ends_with("/" + stat->name);
        });
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// The first kernel thread this process can see (none inside a process namespace of its own).
std::optional<std::int32_t> someKernelThread() {
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::optional<std::int32_t> found;
    for (const std::int32_t pid : ProcessStatus::processIdentifiers(proc)) {
        if (ProcessStatus::isKernelThread(proc, pid)) {
            found = pid;
            break;
        }
    }
    ::close(proc);
    return found;
}

TEST(ProcessListIdentification, RealProcessesAsTheStandInListsThem) {
    TempDir folder("corvane-process-list");
    const std::string application = folder / "Lumen.app/Contents/MacOS/Lumen";
    std::filesystem::create_directories(folder / "Lumen.app/Contents/MacOS");
    std::filesystem::copy_file("/usr/bin/sleep", application);
    std::filesystem::permissions(application, std::filesystem::perms(0755));
    ASSERT_EQ(::access("/usr/bin/sleep", X_OK), 0);

    Child lumen(application);
    Child tool("/usr/bin/sleep");
    std::optional<Child> foreign;
    if (testing::canDropPrivileges()) foreign.emplace("/usr/bin/sleep", testing::kNobodyID);
    const std::optional<std::int32_t> kernelThread = someKernelThread();
    // A process that ended after ps listed it: its identifier reads as nothing now.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);

    // On this host neither program is started by an installed desktop entry nor lies in the
    // user's home: both are hers and ask first.
    using Offer = DeviceProcessQuitOffer;
    struct Case {
        std::string what;
        std::int32_t pid;
        Offer offer;
    };
    std::vector<Case> cases{{"the user's program", lumen.pid(), Offer::afterQuestion},
                            {"the user's /usr/bin tool", tool.pid(), Offer::afterQuestion},
                            {"process 1", 1, Offer::none}};
    if (foreign) cases.push_back({"another user's process", foreign->pid(), Offer::none});
    if (kernelThread) cases.push_back({"a kernel thread", *kernelThread, Offer::none});

    std::string pids;
    for (const Case& c : cases) pids += (pids.empty() ? "" : ",") + std::to_string(c.pid);
    mactools::ToolRun run;
    run.arguments = {"-o", "pid=,rss=,%cpu=,comm=", "-p", pids};
    ASSERT_EQ(mactools::ps(run), 0) << run.err;
    std::vector<DeviceProcessUsage> rows = DiskScanner::processUsage({0, run.out + std::to_string(ended) + " 100 0.0 /opt/gone/tool\n", ""});
    cases.push_back({"an unreadable process", ended, Offer::none});

    const DeviceProcessInspection inspection = DeviceProcessInspection::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.processIdentifier == c.pid; });
        ASSERT_NE(row, rows.end()) << run.out;
        const DeviceProcessUsage identified = DeviceProcessIdentification::identifiedListedRow(*row, inspection);
        EXPECT_EQ(identified.quitOffer(), c.offer);
        EXPECT_TRUE(identified.ownedByCurrentUser.has_value());
    }
    EXPECT_TRUE(lumen.running() && tool.running()) << "identifying signals nothing";
}

// At the click the quit reads the process through its pidfd: a kernel thread says so there too.
TEST(ProcessListIdentification, TheHandleAtTheClickKnowsAKernelThread) {
    const auto own = ProcessHandle::open(::getpid());
    ASSERT_TRUE(own);
    const auto identity = own->identity();
    ASSERT_TRUE(identity);
    EXPECT_FALSE(identity->kernelThread);
    const std::optional<std::int32_t> kernelThread = someKernelThread();
    if (!kernelThread) GTEST_SKIP() << "no kernel thread in sight (a process namespace of its own)";
    const auto handle = ProcessHandle::open(*kernelThread);
    if (!handle) GTEST_SKIP() << "no pidfd for a kernel thread here";
    const auto threadIdentity = handle->identity();
    ASSERT_TRUE(threadIdentity);
    EXPECT_TRUE(threadIdentity->kernelThread);
    EXPECT_FALSE(threadIdentity->executable);
}

}  // namespace processListIdentificationTests
}  // namespace
}  // namespace corvane
