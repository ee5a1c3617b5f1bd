// A Mac root is data: no program inside it runs, for its owner, another user or root. Whoever looks
// at it gets our stand-ins, told the Mac root and whose it is, or the host's own tools, for every
// step that starts a program: the protected login read, the Wi-Fi listing and forgetting, every
// maintenance task. And root's stand-ins work only on the Mac root they were started for: swapped
// for a link or another user's folder afterwards, they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Device/DeviceMaintenance.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/LoginItems.h"
#include "Corvane/Privacy/PreferredWifiNetworks.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/L10n.h"
#include "Startup/StartupTestSupport.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace macRootOwnerProgramsTests {

namespace fs = std::filesystem;
using testing::airportPreferences;
using testing::kAirportPreferencesPath;
using testing::kBackgroundRecordsPath;
using testing::RecordingRunner;
using testing::TempDir;
using testing::TemporaryMac;

constexpr const char* kRecords =
    " #1:\n                 UUID: 1\n                 Name: Lumen\n                 Type: login item (0x4)\n"
    "                  URL: file:///Applications/Lumen.app/\n";

// The Mac root's own tools, each printing what the flows need from it: none of them may run.
const std::vector<std::pair<std::string, std::string>> kMacRootTools = {
    {LoginItems::kDumpToolPath, std::string("printf '%s' '") + kRecords + "'"},
    {PreferredWifiNetworks::kToolPath,
     "case \"$1\" in -listallhardwareports) printf '\\nHardware Port: Wi-Fi\\nDevice: en0\\n' ;;"
     " *) printf 'Preferred networks on en0:\\n\\tCasa\\n\\tUfficio\\n' ;; esac"},
    {"/usr/bin/dscacheutil", "exit 0"},
    {"/usr/bin/qlmanage", "exit 0"},
    {"/usr/sbin/diskutil", "exit 0"},
    {DeviceMaintenance::kLsregisterPath, "exit 0"},
    {DeviceMaintenance::kPeriodicPath, "exit 0"},
    {DeviceMaintenance::kMdutilPath, "exit 0"},
    {DeviceMaintenance::kLaunchctlPath, "exit 0"},
};


// The owner of the Mac roots of these tests: when the tests run as root, a user other than root,
// so that root is one of the others.
std::uint32_t macOwner() { return ::geteuid() == 0 ? 501u : static_cast<std::uint32_t>(::geteuid()); }

void chownTree(const std::string& folder, std::uint32_t uid) {
    if (::geteuid() != 0) return;  // already the running user's
    ASSERT_EQ(::lchown(folder.c_str(), uid, uid), 0) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
    }
}

// A Mac root with its own tools and data, belonging to macOwner(); our stand-ins as the bundle's,
// and an osascript that records the administrator commands it is given.
struct OwnedMac {
    OwnedMac() {
        L10n::setPreferredLanguagesOverride({"it"});
        for (const auto& [macPath, body] : kMacRootTools) {
            fs::create_directories(fs::path(mac.host(macPath)).parent_path());
            testing::writeShellScript(mac.host(macPath), body);
        }
        mac.write(kBackgroundRecordsPath, kRecords, 0600);
        mac.write(kAirportPreferencesPath, airportPreferences({"Casa", "Ufficio"}), 0600);
        chownTree(mac.root(), macOwner());
        // Corvane starts once the Mac is its owner's: the root is opened (and its owner taken) now,
        // not when the fixture first named it (the host in between, so that it is opened afresh).
        betweenStarts.emplace("/");
        started.emplace(mac.root());
        osascript.setRecordingOnly(true);
    }

    bool insideMac(const std::string& path) const { return path == mac.root() || path.starts_with(mac.root() + "/"); }

    TemporaryMac mac;
    std::optional<testing::ScopedMacRoot> betweenStarts;
    std::optional<testing::ScopedMacRoot> started;
    testing::BundleToolsFolder bundle;
    testing::TrustedToolFolders trusted{{testing::BundleToolsFolder::path()}};
    TempDir prompts{"corvane-owner-prompt"};
    testing::FakeOsascript osascript{prompts / "bin", prompts / "sandbox"};
    ScopedToolOverrides overrides{osascript.toolOverrides()};
    // Runs the data tools and the prompt for real (the Mac root's, or our stand-ins); the others
    // answer success without running.
    RecordingRunner runner{[this](const RecordingRunner::Call& call) {
        const std::string name = fs::path(call.executable).filename();
        if (name == "sfltool" || name == "networksetup" || call.executable == osascript.path()) {
            return runCommand(call.executable, call.arguments, call.timeout);
        }
        return CommandResult{0, {}, {}};
    }};
};

enum class Viewer { owner, anotherUser, root };

TEST(MacRootOwnerPrograms, NoViewerRunsTheMacRootsPrograms) {
    const struct {
        Viewer viewer;
        const char* name;
    } viewers[] = {{Viewer::owner, "owner"}, {Viewer::anotherUser, "another user"}, {Viewer::root, "root"}};
    const auto maintenanceTasks = {MaintenanceTaskID::dnsCache,     MaintenanceTaskID::quickLook,
                                   MaintenanceTaskID::dailyScripts, MaintenanceTaskID::spotlight,
                                   MaintenanceTaskID::launchServices, MaintenanceTaskID::verifyDisk};
    for (const auto& v : viewers) {
        SCOPED_TRACE(v.name);
        OwnedMac bench;
        const std::uint32_t user =
            v.viewer == Viewer::owner ? macOwner() : v.viewer == Viewer::root ? 0u : macOwner() + 1;
        const ScopedProcessUser process(user);
        const CommandRunnerFunction run = bench.runner.function();

        // The programs one flow was handed: none of the Mac root's.
        std::size_t seen = 0;
        const auto handed = [&](const char* flow) {
            const auto calls = bench.runner.calls();
            for (std::size_t i = seen; i < calls.size(); ++i) {
                EXPECT_FALSE(bench.insideMac(calls[i].executable)) << flow << ": " << calls[i].executable;
            }
            seen = calls.size();
        };

        // The protected login read: the records are read all the same, through ours for the others.
        const LoginItems login(LoginItems::standard(run, bench.mac.home(), MacRoot::current(), "it"));
        const std::vector<LoginItem> items = login.scan(true);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].name, "Lumen");
        handed("login read");

        // The Wi-Fi listing and forgetting (its removal behind the prompt, root's own programs).
        const PreferredWifiNetworks::Tools wifi{run, &DiskScanner::wifiInterface};
        const std::vector<WiFiPrivacyEntry> networks = PreferredWifiNetworks::list(wifi).networks;
        ASSERT_EQ(networks.size(), 2u);
        EXPECT_EQ(networks[0].name, "Casa");
        handed("Wi-Fi listing");
        PreferredWifiNetworks::forget(wifi, {networks[0]});
        handed("Wi-Fi forgetting");

        // Every maintenance task: ours stand in for the plain ones (the runner answers them).
        const DeviceMaintenance maintenance(run);
        for (const MaintenanceTaskID task : maintenanceTasks) {
            const MaintenanceResult result = maintenance.runMaintenance(task);
            handed(DeviceMaintenance::title(task));
            const bool plain = task == MaintenanceTaskID::dnsCache || task == MaintenanceTaskID::quickLook ||
                               task == MaintenanceTaskID::launchServices || task == MaintenanceTaskID::verifyDisk;
            if (plain) {
                EXPECT_TRUE(result.succeeded) << DeviceMaintenance::title(task) << ": " << result.message;
            }
        }

        // Root ran none of the Mac root's programs either: its commands name no path inside it.
        for (const std::string& command : bench.osascript.commands()) {
            EXPECT_EQ(command.find(bench.mac.root() + "/"), std::string::npos) << command;
        }
        // Our stand-ins were told whose Mac root they serve, the owner's included.
        bool toldOwner = false;
        for (const auto& call : bench.runner.calls()) {
            const std::vector<std::string> told{"--mac-root", bench.mac.root(), "--mac-root-owner",
                                                std::to_string(macOwner())};
            toldOwner = toldOwner || (call.arguments.size() > told.size() &&
                                      std::equal(told.begin(), told.end(), call.arguments.begin()));
        }
        EXPECT_TRUE(toldOwner);
    }
}

// Root's own stand-ins, started for a Mac root that its owner then swaps for a link to another
// folder, or (as root) for another user's folder: the administrator steps refuse, and the other
// folder's data is neither printed nor changed.
TEST(MacRootOwnerPrograms, RootsStandInsRefuseAMacRootSwappedAfterStart) {
    enum class Swap { linkToAnotherFolder, anotherUsersFolder };
    for (const Swap swap : {Swap::linkToAnotherFolder, Swap::anotherUsersFolder}) {
        if (swap == Swap::anotherUsersFolder && ::geteuid() != 0) continue;  // needs chown
        SCOPED_TRACE(swap == Swap::linkToAnotherFolder ? "link" : "another user's folder");
        OwnedMac bench;
        bench.osascript.setRecordingOnly(false);  // root's commands run
        // The victim: a folder laid out like a Mac, with records and networks of its own.
        TempDir other("corvane-victim");
        const std::string secret = " #1:\n Name: Secret\n Type: login item (0x4)\n URL: file:///Applications/Secret.app/\n";
        const std::string victim = other.makeDirectory("mac");
        other.writeFile(std::string("mac") + kBackgroundRecordsPath, secret, 0600);
        const std::string victimPreferences =
            other.writeFile(std::string("mac") + kAirportPreferencesPath, airportPreferences({"Casa"}), 0600);
        chownTree(victim, swap == Swap::anotherUsersFolder ? 4242u : macOwner());
        const std::string before = testing::readFile(victimPreferences);

        // Corvane has started on the Mac root and seen whose it is; then the swap.
        ASSERT_EQ(ToolPaths::macRootOwner(), macOwner());
        const std::string root = bench.mac.root();
        fs::rename(root, root + ".kept");
        if (swap == Swap::linkToAnotherFolder) {
            fs::create_symlink(victim, root);
        } else {
            fs::rename(victim, root);
        }

        const std::optional<PrivilegedTools::Program> sfltool = PrivilegedTools::find(LoginItems::kDumpToolPath);
        ASSERT_TRUE(sfltool);
        const CommandResult read =
            runCommand("/bin/sh", {"-c", sfltool->commandText(LoginItems::kDumpToolPath) + " dumpbtm"}, 30);
        EXPECT_NE(read.status, 0);
        EXPECT_EQ(read.output.find("Secret"), std::string::npos) << read.output;

        const PreferredWifiNetworks::Tools wifi{bench.runner.function(), &DiskScanner::wifiInterface};
        EXPECT_THROW(PreferredWifiNetworks::forget(wifi, {{"Casa", "en0"}}), Error);
        const std::string victimNow = swap == Swap::linkToAnotherFolder ? victimPreferences : root + kAirportPreferencesPath;
        EXPECT_EQ(testing::readFile(victimNow), before) << "the other folder's networks are untouched";

        if (swap == Swap::linkToAnotherFolder) {
            fs::remove(root);
        } else {
            fs::remove_all(root);
        }
        fs::rename(root + ".kept", root);
    }
}


// The Mac root as the application takes it at start: resolved and opened once.
class ScopedResolvedMacRoot {
public:
    explicit ScopedResolvedMacRoot(const std::string& folder) : previous_(MacRoot::current()) {
        MacRoot::setCurrent(MacRoot::resolved(folder));
    }
    ~ScopedResolvedMacRoot() { MacRoot::setCurrent(previous_); }
    ScopedResolvedMacRoot(const ScopedResolvedMacRoot&) = delete;
    ScopedResolvedMacRoot& operator=(const ScopedResolvedMacRoot&) = delete;

private:
    MacRoot previous_;
};

// The Mac root's programs of these tests: each writes "<folder's mark>:<name>" to one log.
const std::vector<std::string> kLoggingTools = {"/usr/sbin/networksetup", "/usr/bin/dscacheutil"};

void makeLoggingMac(const std::string& folder, const std::string& mark, const std::string& log, std::uint32_t owner) {
    for (const std::string& tool : kLoggingTools) {
        fs::create_directories(fs::path(folder + tool).parent_path());
        testing::writeShellScript(folder + tool, "echo " + mark + ":" + fs::path(tool).filename().string() + " >> " +
                                                     testing::shellQuoted(log));
    }
    chownTree(folder, owner);
}

std::set<std::string> loggedRuns(const std::string& log) {
    std::set<std::string> runs;
    if (!fs::exists(log)) return runs;
    std::istringstream lines(testing::readFile(log));
    for (std::string line; std::getline(lines, line);) runs.insert(line);
    return runs;
}

// {the Mac root's path: plain, a link at start swapped afterwards for one to another user's Mac,
// a link one level up swapped the same way, a root-owned Mac root whose tool folder is a user's}
// × {process: the owner, another user, root}: every program a flow is handed runs for real.
// No program of the folder opened at start, nor of the Mac swapped in afterwards, runs for anyone.
TEST(MacRootOwnerPrograms, NoMacRootProgramRunsWhateverTheWayToIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "the Mac roots of other users are made with chown";
    L10n::setPreferredLanguagesOverride({"it"});
    const testing::BundleToolsFolder bundle;
    constexpr std::uint32_t kUser = 501;
    constexpr std::uint32_t kOtherUser = 4242;
    enum class Path { plain, linkSwapped, linkOneLevelUp, rootOwnedUserToolFolder };
    const struct {
        Path path;
        const char* name;
    } paths[] = {{Path::plain, "plain"},
                 {Path::linkSwapped, "a link at start, then swapped"},
                 {Path::linkOneLevelUp, "a link one level up, then swapped"},
                 {Path::rootOwnedUserToolFolder, "root-owned, with a user's tool folder"}};
    for (const auto& p : paths) {
        for (const Viewer viewer : {Viewer::owner, Viewer::anotherUser, Viewer::root}) {
            SCOPED_TRACE(std::string(p.name) + " / " +
                         (viewer == Viewer::owner ? "owner" : viewer == Viewer::root ? "root" : "another user"));
            TempDir dir("corvane-mac-paths");
            const std::string base = *PathUtilities::realPath(dir.path());
            const std::string log = base + "/ran.log";
            std::string given;      // what Corvane is started with
            std::string opened;     // the folder that path leads to at start
            std::string swappedIn;  // where the path leads afterwards ("" when it stays)
            std::function<void()> swap = [] {};
            std::uint32_t owner = kUser;
            switch (p.path) {
            case Path::plain:
                given = opened = base + "/mac";
                makeLoggingMac(opened, "opened", log, kUser);
                break;
            case Path::linkSwapped:
                opened = base + "/start";
                swappedIn = base + "/victim";
                given = base + "/mac";
                makeLoggingMac(opened, "opened", log, kUser);
                makeLoggingMac(swappedIn, "swapped", log, kOtherUser);
                fs::create_symlink(opened, given);
                swap = [&] {
                    fs::remove(given);
                    fs::create_symlink(swappedIn, given);
                };
                break;
            case Path::linkOneLevelUp:
                opened = base + "/first/mac";
                swappedIn = base + "/second/mac";
                given = base + "/x/mac";
                makeLoggingMac(opened, "opened", log, kUser);
                makeLoggingMac(swappedIn, "swapped", log, kOtherUser);
                fs::create_symlink(base + "/first", base + "/x");
                swap = [&] {
                    fs::remove(base + "/x");
                    fs::create_symlink(base + "/second", base + "/x");
                };
                break;
            case Path::rootOwnedUserToolFolder:
                given = opened = base + "/mac";
                makeLoggingMac(opened, "opened", log, 0);
                // The folder of one tool is a user's: that user can put any program in its place.
                ASSERT_EQ(::chown((opened + "/usr/bin").c_str(), kUser, kUser), 0);
                owner = 0;
                break;
            }
            const std::uint32_t user = viewer == Viewer::owner ? owner : viewer == Viewer::root ? 0u
                                                                     : owner == kUser      ? kUser + 1
                                                                                           : kUser;

            const ScopedResolvedMacRoot start(given);
            ASSERT_EQ(MacRoot::current().folder(), opened);
            ASSERT_EQ(ToolPaths::macRootOwner(), owner);
            swap();
            const ScopedProcessUser process(user);

            RecordingRunner runner{[](const RecordingRunner::Call& call) {
                return runCommand(call.executable, call.arguments, call.timeout);
            }};
            const CommandRunnerFunction run = runner.function();
            for (const std::string& tool : kLoggingTools) (void)runMacTool(run, tool, {"-listallhardwareports"}, 30);
            // And straight at the runner, by the Mac root's own spelling of each program.
            for (const std::string& tool : kLoggingTools) {
                (void)runCommand(MacRoot::current().path(tool), {}, 30);
            }

            EXPECT_EQ(loggedRuns(log), std::set<std::string>{});
            for (const auto& call : runner.calls()) {
                if (!swappedIn.empty()) {
                    EXPECT_FALSE(call.executable.starts_with(swappedIn + "/")) << call.executable;
                }
                EXPECT_FALSE(call.executable.starts_with(opened + "/")) << call.executable;
                // Our stand-ins are told the folder opened at start, never the path given.
                for (std::size_t i = 0; i + 1 < call.arguments.size(); ++i) {
                    if (call.arguments[i] == "--mac-root") {
                        EXPECT_EQ(call.arguments[i + 1], opened);
                    }
                }
            }
        }
    }
}

}  // namespace macRootOwnerProgramsTests
}  // namespace
}  // namespace corvane
