// Which process rows quit in one click, which ask first and which offer nothing. On a Linux host
// the one click is for what a user knows as an application (a program an installed desktop entry
// starts, or one in her home), never for the session's machinery whoever runs it, and anything
// else of hers asks first; inside a Mac root the rule by the Mac's folders holds, read with the
// Mac's spelling. As a table over processes described to the identification, and on real ones.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "Corvane/Device/DeviceProcessIdentification.h"
#include "Corvane/Device/DeviceProcessRoles.h"
#include "Corvane/Platform/ProcessHandle.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Support/DesktopApplicationsFixture.h"
#include "Support/Eventually.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
namespace processRolesTests {

using testing::DesktopApplicationsFixture;
using testing::TempDir;
using Offer = DeviceProcessQuitOffer;

struct Described {
    unsigned owner = 0;
    std::string executable;
};

// The inspection of a described process table, as `currentUser` sees it, with `role` judging.
DeviceProcessInspection inspectionOf(const std::map<std::int32_t, Described>& table, unsigned currentUser,
                                     std::function<std::optional<DeviceProcessRole>(const std::string&)> role,
                                     std::function<std::string(const std::string&)> macPath = {}) {
    DeviceProcessInspection inspection;
    const auto find = [&table](std::int32_t pid) -> const Described* {
        const auto found = table.find(pid);
        return found == table.end() ? nullptr : &found->second;
    };
    inspection.isAlive = [find](std::int32_t pid) { return find(pid) != nullptr; };
    inspection.executablePath = [find](std::int32_t pid) {
        return find(pid) ? std::optional<std::string>(find(pid)->executable) : std::nullopt;
    };
    inspection.processName = [](std::int32_t) { return std::optional<std::string>(); };
    inspection.startTime = [find](std::int32_t pid) { return find(pid) ? std::optional<std::uint64_t>(5000) : std::nullopt; };
    inspection.ownsProcess = [find, currentUser](std::int32_t pid, std::uint64_t) {
        return find(pid) && find(pid)->owner == currentUser;
    };
    inspection.runningApplication = [](std::int32_t) { return std::optional<DeviceProcessInspection::RunningApplication>(); };
    inspection.resolvedPath = [](const std::string& path) { return path; };
    inspection.macPath = macPath ? std::move(macPath) : [](const std::string& path) { return path; };
    inspection.isKernelThread = [](std::int32_t) { return false; };
    inspection.role = std::move(role);
    return inspection;
}

// The row ps gives for the process, identified.
DeviceProcessUsage listed(std::int32_t pid, const Described& process, const DeviceProcessInspection& inspection) {
    const auto rows = DiskScanner::processUsage({0, std::to_string(pid) + " 90000 40.0 " + process.executable + "\n", ""});
    EXPECT_EQ(rows.size(), 1u);
    return DeviceProcessIdentification::identifiedListedRow(rows.at(0), inspection);
}

const char* offerName(Offer offer) {
    switch (offer) {
        case Offer::none: return "none";
        case Offer::afterQuestion: return "after a question";
        case Offer::oneClick: return "one click";
    }
    return "?";
}

TEST(ProcessRoles, OnAHostOneClickIsForApplicationsAndNeverForTheSession) {
    constexpr unsigned user = 1000;
    DesktopApplicationsFixture entries;
    const TempDir& tree = entries.dir();
    // Debian's browser, named by its full path; an application found in PATH through a link, as
    // /usr/bin/<app> -> /usr/lib/<app>/<app> is; the shell's own entry (NoDisplay, and the
    // session's program anyway); an entry that runs a script with python.
    entries.addApplication("firefox-esr", "/usr/lib/firefox-esr/firefox-esr %u");
    tree.writeFile("lib/lumen/lumen", "#!/bin/sh\n", 0755);
    tree.makeDirectory("bin");
    std::filesystem::create_symlink("../lib/lumen/lumen", tree / "bin/lumen");
    entries.addApplication("lumen", "lumen %F");
    entries.addApplication("org.gnome.Shell", "/usr/bin/gnome-shell", "NoDisplay=true\n");
    entries.addApplication("Xorg-session", "/usr/lib/xorg/Xorg :0");
    entries.addApplication("tool", "python3 /usr/share/tool/tool.py");
    const std::string home = tree / "home/ada";
    tree.makeDirectory("home/ada/bin");

    DesktopApplicationPrograms::Context context = DesktopApplicationPrograms::Context::fromEnvironment(home);
    context.searchPath = {tree / "bin", "/usr/bin"};
    const std::set<std::string> applications = DesktopApplicationPrograms::read(context);
    const auto role = [&](const std::string& executable) -> std::optional<DeviceProcessRole> {
        return DeviceProcessRoles::hostRole(executable, applications, home);
    };

    struct Case {
        const char* what;
        Described process;
        unsigned currentUser;
        Offer offer;
    };
    const std::vector<Case> cases{
        {"the session's Xorg, run as the user", {user, "/usr/lib/xorg/Xorg"}, user, Offer::none},
        {"the session's Xorg, run as root with Corvane as root", {0, "/usr/lib/xorg/Xorg"}, 0, Offer::none},
        {"Xwayland", {user, "/usr/bin/Xwayland"}, user, Offer::none},
        {"systemd --user", {user, "/usr/lib/systemd/systemd"}, user, Offer::none},
        {"gnome-shell, though an entry names it", {user, "/usr/bin/gnome-shell"}, user, Offer::none},
        {"kwin_wayland", {user, "/usr/bin/kwin_wayland"}, user, Offer::none},
        {"pipewire-pulse", {user, "/usr/bin/pipewire-pulse"}, user, Offer::none},
        {"wireplumber", {user, "/usr/bin/wireplumber"}, user, Offer::none},
        {"dbus-daemon", {user, "/usr/bin/dbus-daemon"}, user, Offer::none},
        {"gdm's X session helper", {user, "/usr/libexec/gdm-x-session"}, user, Offer::none},
        {"a compositor the user built in her home", {user, home + "/bin/sway"}, user, Offer::none},
        {"Firefox from its desktop entry", {user, "/usr/lib/firefox-esr/firefox-esr"}, user, Offer::oneClick},
        {"an application found through PATH and a link", {user, std::filesystem::canonical(tree / "lib/lumen/lumen")}, user,
         Offer::oneClick},
        {"another user's Firefox", {1001, "/usr/lib/firefox-esr/firefox-esr"}, user, Offer::none},
        {"a program in the user's home", {user, home + "/bin/backup"}, user, Offer::oneClick},
        {"a user's /usr/lib helper", {user, "/usr/lib/gnome-settings-daemon/gsd-color"}, user, Offer::afterQuestion},
        {"a user's /usr/bin tool", {user, "/usr/bin/yes"}, user, Offer::afterQuestion},
        {"python, though an entry starts a script with it", {user, "/usr/bin/python3.11"}, user, Offer::afterQuestion},
        {"root's daemon", {0, "/usr/sbin/cupsd"}, user, Offer::none},
    };
    std::map<std::int32_t, Described> table;
    for (std::size_t index = 0; index < cases.size(); ++index) table[static_cast<std::int32_t>(7000 + index)] = cases[index].process;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        const auto pid = static_cast<std::int32_t>(7000 + index);
        const DeviceProcessUsage row = listed(pid, c.process, inspectionOf(table, c.currentUser, role));
        EXPECT_EQ(offerName(row.quitOffer(1)), std::string(offerName(c.offer)));
        EXPECT_EQ(row.canQuit(1), c.offer != Offer::none);
        EXPECT_TRUE(row.role.has_value()) << "judged from its executable";
    }
    // The same rows through the energy and graphics monitors' identification.
    const DeviceProcessInspection asUser = inspectionOf(table, user, role);
    for (const auto& [pid, expected] : std::vector<std::pair<std::int32_t, Offer>>{{7000, Offer::none}, {7011, Offer::oneClick},
                                                                                  {7015, Offer::afterQuestion}}) {
        const auto row = DeviceProcessIdentification::identified(pid, std::nullopt, 1.0, std::nullopt, std::nullopt,
                                                                 std::nullopt, asUser);
        ASSERT_TRUE(row);
        EXPECT_EQ(offerName(row->quitOffer(1)), std::string(offerName(expected))) << row->name;
    }
}

// What the entries start: the user's copy of an entry replaces the machine's, subfolders give
// their own ids, `env` and its settings stand before the program, and neither a hidden, a
// NoDisplay, a link entry, an unreadable or an oversized file, nor a launcher makes an application.
TEST(ProcessRoles, TheProgramsTheInstalledEntriesStart) {
    DesktopApplicationsFixture entries;
    const TempDir& tree = entries.dir();
    entries.addApplication("editor", "/opt/editor/editor %F");
    entries.addApplication("hidden-by-user", "/opt/hidden/hidden");
    entries.addUserApplication("hidden-by-user", "/opt/hidden/hidden", "Hidden=true\n");
    entries.addApplication("replaced", "/opt/old/old");
    entries.addUserApplication("replaced", "/opt/new/new");
    entries.write("machine/applications/kde/viewer.desktop", DesktopApplicationsFixture::entry("viewer", "/opt/viewer/viewer"));
    entries.addApplication("wrapped", "env GDK_BACKEND=x11 LANG=C /opt/wrapped/wrapped --new-window");
    entries.addApplication("quoted", "\"/opt/with space/app\" %U");
    entries.addApplication("nodisplay", "/opt/nodisplay/nodisplay", "NoDisplay=true\n");
    entries.write("machine/applications/link.desktop",
                  "[Desktop Entry]\nType=Link\nName=Site\nExec=/opt/link/link\nURL=https://example.org\n");
    entries.addApplication("flatpak-app", "/usr/bin/flatpak run org.example.App");
    entries.addApplication("shell-wrapper", "sh -c \"/opt/sh/sh-app\"");
    entries.addApplication("env-option", "env -C /tmp /opt/envdir/app");
    entries.write("machine/applications/oversized.desktop",
                  DesktopApplicationsFixture::entry("big", "/opt/big/big") + "X-Padding=" +
                      std::string(DesktopApplicationPrograms::kMaximumEntryBytes, 'x') + "\n");
    entries.write("machine/applications/broken.desktop", "not a desktop file\n");
    entries.write("machine/applications/not-an-entry.txt", DesktopApplicationsFixture::entry("txt", "/opt/txt/txt"));

    const auto context = DesktopApplicationPrograms::Context::fromEnvironment(tree / "home");
    EXPECT_EQ(context.folders, (std::vector<std::string>{entries.userFolder(), entries.machineFolder()}));
    EXPECT_EQ(DesktopApplicationPrograms::read(context),
              (std::set<std::string>{"/opt/editor/editor", "/opt/new/new", "/opt/viewer/viewer", "/opt/wrapped/wrapped",
                                     "/opt/with space/app"}));

    // Kept while nothing changed; a new entry, or one rewritten, is read again once looked at.
    using std::chrono::milliseconds;
    EXPECT_EQ(DesktopApplicationPrograms::current(context, milliseconds(0)), DesktopApplicationPrograms::read(context));
    entries.addUserApplication("added", "/opt/added/added");
    EXPECT_FALSE(DesktopApplicationPrograms::current(context, std::chrono::hours(1)).contains("/opt/added/added"))
        << "not looked at again within the interval";
    EXPECT_TRUE(DesktopApplicationPrograms::current(context, milliseconds(0)).contains("/opt/added/added"));
    entries.addUserApplication("added", "/opt/added/renamed");
    const auto rewritten = DesktopApplicationPrograms::current(context, milliseconds(0));
    EXPECT_TRUE(rewritten.contains("/opt/added/renamed"));
    EXPECT_FALSE(rewritten.contains("/opt/added/added"));

    // Without the variables: the user's own folder below her home, then the machine's.
    {
        const char* saved = std::getenv("XDG_DATA_DIRS");
        const std::string dirs = saved ? saved : "";
        ::unsetenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(DesktopApplicationPrograms::Context::fromEnvironment("/home/ada").folders,
                  (std::vector<std::string>{"/home/ada/.local/share/applications", "/usr/local/share/applications",
                                            "/usr/share/applications"}));
        ::setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    }

    // The program of a command line: in PATH, links resolved; a launcher is none.
    tree.writeFile("lib/app/app", "", 0755);
    tree.makeDirectory("bin");
    std::filesystem::create_symlink("../lib/app/app", tree / "bin/app");
    const std::vector<std::string> path{"relative/bin", tree / "bin"};
    EXPECT_EQ(DesktopApplicationPrograms::program({"app", "--new"}, path),
              std::optional<std::string>(std::filesystem::canonical(tree / "lib/app/app")));
    EXPECT_EQ(DesktopApplicationPrograms::program({"missing"}, path), std::nullopt);
    EXPECT_EQ(DesktopApplicationPrograms::program({"./app"}, path), std::nullopt) << "a relative program";
    EXPECT_EQ(DesktopApplicationPrograms::program({"/usr/bin/env", "/opt/x", "-v"}, path), std::optional<std::string>("/opt/x"));
    for (const char* launcher : {"/usr/bin/python3.11", "/bin/sh", "/usr/bin/perl5.36.0", "/usr/bin/xdg-open", "/usr/bin/flatpak"}) {
        EXPECT_EQ(DesktopApplicationPrograms::program({launcher, "/opt/x"}, path), std::nullopt) << launcher;
    }
}

// An entry decides that a program quits in one click: only entries nobody else can change count.
// An applications folder, a subfolder or an entry of another user, an entry others may write,
// and a link out to a file in another user's folder make nothing an application; the user's and
// root's own beside them still do.
TEST(ProcessRoles, EntriesAnotherUserCanChangeStartNoApplication) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t kOther = 65534;
    DesktopApplicationsFixture entries;
    const TempDir& tree = entries.dir();
    const auto giveAway = [](const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path; };
    entries.addApplication("own", "/opt/own/own");
    entries.addUserApplication("users-own", "/opt/users-own/users-own");
    giveAway(entries.addApplication("others-entry", "/usr/sbin/cron"));
    const std::string writable = entries.addApplication("writable-entry", "/usr/sbin/rsyslogd");
    ::chmod(writable.c_str(), 0666);
    tree.makeDirectory("machine/applications/others-folder");
    entries.write("machine/applications/others-folder/inner.desktop", DesktopApplicationsFixture::entry("inner", "/usr/sbin/atd"));
    giveAway(tree / "machine/applications/others-folder");
    tree.makeDirectory("elsewhere");
    entries.write("elsewhere/target.desktop", DesktopApplicationsFixture::entry("target", "/usr/sbin/NetworkManager"));
    giveAway(tree / "elsewhere");
    std::filesystem::create_symlink(tree / "elsewhere/target.desktop", tree / "machine/applications/linked.desktop");
    // A whole data folder whose applications folder another user owns.
    tree.makeDirectory("shared/applications");
    entries.write("shared/applications/shared.desktop", DesktopApplicationsFixture::entry("shared", "/usr/sbin/cupsd"));
    giveAway(tree / "shared/applications");

    DesktopApplicationPrograms::Context context;
    context.folders = {entries.userFolder(), entries.machineFolder(), tree / "shared/applications"};
    EXPECT_EQ(DesktopApplicationPrograms::read(context), (std::set<std::string>{"/opt/own/own", "/opt/users-own/users-own"}));
    EXPECT_EQ(DesktopApplicationPrograms::current(context, std::chrono::milliseconds(0)),
              (std::set<std::string>{"/opt/own/own", "/opt/users-own/users-own"}));
}

// A child running `program 60` with SIGTERM blocked; killed and reaped at the end.
class Sleeper {
public:
    explicit Sleeper(const std::string& program) : program_(program) {
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        sigset_t mask;
        sigemptyset(&mask);
        sigaddset(&mask, SIGTERM);
        ::posix_spawnattr_setsigmask(&attributes, &mask);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::string seconds = "60";
        char* argv[] = {program_.data(), seconds.data(), nullptr};
        if (::posix_spawn(&pid_, program_.c_str(), nullptr, &attributes, argv, environ) != 0) pid_ = -1;
        ::posix_spawnattr_destroy(&attributes);
        testing::eventually([&] {
            const auto handle = ProcessHandle::open(pid_);
            const auto identity = handle ? handle->identity() : std::nullopt;
            return identity && identity->executable == program_;
        });
    }
    ~Sleeper() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;
    pid_t pid() const { return pid_; }

private:
    std::string program_;
    pid_t pid_ = -1;
};

std::string copyOfSleep(const TempDir& dir, const std::string& relative) {
    const std::string path = dir / relative;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file("/bin/sleep", path);
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return std::filesystem::canonical(path).string();
}

// The standard inspection on this host, on real processes of this user: a display server of its
// own making, an application its fixture entry starts, any other program.
TEST(ProcessRoles, RealProcessesOnThisHost) {
    TempDir programs("corvane-roles");
    DesktopApplicationsFixture entries;
    const std::string xorg = copyOfSleep(programs, "xorg/Xorg");
    const std::string lumen = copyOfSleep(programs, "lumen/lumen");
    const std::string other = copyOfSleep(programs, "tools/worker");
    entries.addApplication("lumen", lumen + " %U");
    Sleeper server(xorg);
    Sleeper application(lumen);
    Sleeper program(other);

    const DeviceProcessInspection inspection = DeviceProcessInspection::standard();
    for (const auto& [pid, path, expected] : {std::tuple{server.pid(), xorg, Offer::none},
                                             std::tuple{application.pid(), lumen, Offer::oneClick},
                                             std::tuple{program.pid(), other, Offer::afterQuestion}}) {
        SCOPED_TRACE(path);
        const auto rows = DiskScanner::processUsage({0, std::to_string(pid) + " 1000 1.0 " + path + "\n", ""});
        ASSERT_EQ(rows.size(), 1u);
        const DeviceProcessUsage row = DeviceProcessIdentification::identifiedListedRow(rows.front(), inspection);
        EXPECT_EQ(row.ownedByCurrentUser, std::optional<bool>(true));
        EXPECT_EQ(offerName(row.quitOffer()), std::string(offerName(expected)));
    }
}

// Inside a Mac root the Mac's folders decide, read with the Mac's spelling, and the session's
// machinery (the host's processes are listed there too) is never quit.
TEST(ProcessRoles, InsideAMacRootTheMacsFoldersHold) {
    TempDir mac("corvane-roles-mac");
    mac.makeDirectory("Users");
    testing::ScopedMacRoot scoped(mac.path());
    const MacRoot root = MacRoot::current();
    constexpr unsigned user = 1000;
    struct Case {
        const char* what;
        std::string executable;
        Offer offer;
    };
    const std::vector<Case> cases{
        {"an application of the Mac", mac / "Applications/Lumen.app/Contents/MacOS/Lumen", Offer::oneClick},
        {"a helper in the Mac's /usr/libexec", mac / "usr/libexec/helperd", Offer::none},
        {"a tool in the Mac's /usr/bin", mac / "usr/bin/tool", Offer::none},
        {"a daemon below the Mac's /System", mac / "System/Library/CoreServices/Dock.app/Contents/MacOS/Dock", Offer::none},
        {"the host's Xorg", "/usr/lib/xorg/Xorg", Offer::none},
        {"the host's systemd --user", "/usr/lib/systemd/systemd", Offer::none},
        {"the host's /usr/lib helper", "/usr/lib/gnome-settings-daemon/gsd-color", Offer::oneClick},
    };
    std::map<std::int32_t, Described> table;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        table[static_cast<std::int32_t>(8000 + index)] = {user, cases[index].executable};
    }
    const DeviceProcessInspection inspection = inspectionOf(
        table, user, [root](const std::string& executable) { return DeviceProcessRoles::of(executable, root); },
        [root](const std::string& path) { return root.shownPath(path); });
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.what);
        const auto pid = static_cast<std::int32_t>(8000 + index);
        const DeviceProcessUsage row = listed(pid, table.at(pid), inspection);
        EXPECT_EQ(offerName(row.quitOffer(1)), std::string(offerName(c.offer)));
    }
}

}  // namespace processRolesTests
}  // namespace
}  // namespace corvane
