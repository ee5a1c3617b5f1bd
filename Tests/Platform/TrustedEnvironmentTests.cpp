// The environment's names of folders, files and programs are taken only when nobody but the
// process's user and root can change what they name: as the user herself, with her own home and
// XDG folders, everything is kept; as root with her home (sudo -E), her folders are left out,
// HOME becomes root's own, lists keep their other entries. Judged in a forked child as each user.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <grp.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/TrustedEnvironment.h"
#include "Support/ForkedRun.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace trustedEnvironmentTests {

namespace fs = std::filesystem;
using testing::TempDir;
using Target = TrustedEnvironment::Target;
using Change = TrustedEnvironment::Change;

constexpr std::uint32_t kUser = 4841;  // no entry in the user database
constexpr std::uint32_t kOther = 4842;

void give(const std::string& path, std::uint32_t uid, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
    if (!fs::is_symlink(path)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

// The fixture, below a root-owned folder everyone can enter:
//   mine/ (the user's): cfg/, bin/, fonts.conf, open.conf (0666), toTheirs -> ../theirs
//   theirs/ (another user's): cfg/, bin/, browser, module.so, locale/, root/ (root's, in hers)
//   root/ (root's): cfg/, home/, toMine -> ../mine, toTheirs -> ../theirs
//   open/ (root's, 0777): cfg/ (root's)
//   sticky/ (root's, 1777): mine/ (the user's), root/ (root's), theirs/ (hers),
//           theirsLink -> ../root (hers)
struct Fixture {
    TempDir dir{"corvane-trusted-environment"};
    std::string at(const std::string& relative) const { return dir / relative; }

    Fixture() {
        ::chmod(dir.path().c_str(), 0755);
        for (const char* folder : {"mine/cfg", "mine/bin", "theirs/cfg", "theirs/bin", "theirs/locale", "theirs/root",
                                   "root/cfg", "root/home", "open/cfg", "sticky/mine", "sticky/root", "sticky/theirs"}) {
            dir.makeDirectory(folder);
        }
        dir.writeFile("mine/fonts.conf", "<fontconfig/>\n");
        dir.writeFile("mine/open.conf", "<fontconfig/>\n");
        dir.writeFile("theirs/browser", "#!/bin/sh\n", 0755);
        dir.writeFile("theirs/module.so", "", 0755);
        fs::create_directory_symlink("../theirs", at("mine/toTheirs"));
        fs::create_directory_symlink("../mine", at("root/toMine"));
        fs::create_directory_symlink("../theirs", at("root/toTheirs"));
        fs::create_directory_symlink("../root", at("sticky/theirsLink"));
        for (const char* mine : {"mine", "mine/cfg", "mine/bin", "sticky/mine"}) give(at(mine), kUser, 0755);
        give(at("mine/fonts.conf"), kUser, 0644);
        give(at("mine/open.conf"), kUser, 0666);
        give(at("mine/toTheirs"), kUser, 0);
        for (const char* theirs : {"theirs", "theirs/cfg", "theirs/bin", "theirs/locale", "sticky/theirs"}) {
            give(at(theirs), kOther, 0755);
        }
        give(at("theirs/browser"), kOther, 0755);
        give(at("theirs/module.so"), kOther, 0755);
        give(at("sticky/theirsLink"), kOther, 0);
        ::chmod(at("open").c_str(), 0777);
        ::chmod(at("sticky").c_str(), 01777);
    }
};

// Runs `body` as `uid` (root stays root) in a forked child; what it printed.
std::string as(std::uint32_t uid, const std::function<std::string()>& body) {
    const auto result = testing::runForked([&](int out) { testing::writeString(out, body()); },
                                           uid == 0 ? std::nullopt
                                                    : std::optional<testing::ForkedIdentity>({uid, uid}));
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.output;
    return result.output;
}

std::string describe(const std::vector<Change>& changes) {
    std::string text;
    for (const Change& change : changes) {
        text += change.variable + (change.value ? "=" + *change.value : " unset") + (change.named ? "" : " (not told)") + "\n";
    }
    return text;
}

TEST(TrustedEnvironmentTests, APathIsTrustedWhenNobodyElseCanChangeTheWayOrTheEnd) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
    const Fixture f;
    struct Row {
        std::string path;
        Target target;
        bool forUser;  // judged for the user
        bool forRoot;  // judged for root
    };
    const std::vector<Row> rows{
        {"mine", Target::folder, true, false},
        {"mine/cfg", Target::folder, true, false},
        {"mine/missing/deeper", Target::folder, true, false},  // she would make it; root would not go there
        {"theirs", Target::folder, false, false},
        {"theirs/cfg", Target::folder, false, false},
        {"theirs/root", Target::folder, false, false},          // root's folder in hers: she can swap it
        {"mine/toTheirs/cfg", Target::folder, false, false},    // her own link to another user's
        {"root", Target::folder, true, true},
        {"root/home", Target::folder, true, true},
        {"root/missing", Target::folder, true, true},
        {"root/toMine/cfg", Target::folder, true, false},       // root's link to the user's folder
        {"root/toTheirs", Target::folder, false, false},
        {"root/toMine/../root/cfg", Target::folder, true, true},  // ".." after a link: from where it led
        {"open", Target::folder, false, false},                 // anyone may add or rename entries
        {"open/cfg", Target::folder, false, false},
        {"open/missing", Target::folder, false, false},
        {"sticky/root", Target::folder, true, true},            // nobody else may rename it there
        {"sticky/mine", Target::folder, true, false},
        {"sticky/theirs", Target::folder, false, false},
        {"sticky/theirsLink", Target::folder, false, false},    // her link in a sticky folder
        {"sticky/missing", Target::folder, false, false},       // anyone could make it first
        {"sticky", Target::folder, false, false},
        {"sticky", Target::temporaryFolder, true, true},        // as /tmp, for temporary files
        {"open", Target::temporaryFolder, false, false},
        {"mine/fonts.conf", Target::file, true, false},
        {"mine/open.conf", Target::file, false, false},         // anyone may write it
        {"mine/missing.conf", Target::file, true, false},
        {"theirs/browser", Target::file, false, false},
        {"mine/cfg", Target::file, false, false},               // a folder is no file
        {"mine/fonts.conf", Target::folder, false, false},
    };
    const auto judge = [&](std::uint32_t uid) {
        return as(uid, [&] {
            std::string answers;
            for (const Row& row : rows) answers += TrustedEnvironment::isTrusted(f.at(row.path), uid, row.target) ? '1' : '0';
            // Not a path of the fixture: relative, and the top itself.
            answers += TrustedEnvironment::isTrusted("relative/cfg", uid, Target::folder) ? '1' : '0';
            answers += TrustedEnvironment::isTrusted("/", uid, Target::folder) ? '1' : '0';
            return answers;
        });
    };
    const std::string user = judge(kUser);
    const std::string root = judge(0);
    ASSERT_EQ(user.size(), rows.size() + 2);
    ASSERT_EQ(root.size(), rows.size() + 2);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].path + " as a " +
                     (rows[i].target == Target::file ? "file" : rows[i].target == Target::folder ? "folder" : "temporary folder"));
        EXPECT_EQ(user[i] == '1', rows[i].forUser) << "for the user";
        EXPECT_EQ(root[i] == '1', rows[i].forRoot) << "for root";
    }
    EXPECT_EQ(user.substr(rows.size()), "01");
    EXPECT_EQ(root.substr(rows.size()), "01");
}

TEST(TrustedEnvironmentTests, OnlyTheNamesTheUserCanTrustAreKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
    const Fixture f;
    const std::string mine = f.at("mine");
    const std::string theirs = f.at("theirs");
    const std::string rootHome = f.at("root/home");
    struct Row {
        const char* shape;
        TrustedEnvironment::Variables environment;
        std::string forUser;  // the changes, as describe() writes them
        std::string forRoot;
    };
    const std::vector<Row> rows{
        {"her own environment",
         {{"HOME", mine},
          {"XDG_CONFIG_HOME", mine + "/cfg"},
          {"XDG_CACHE_HOME", mine + "/missing"},
          {"XDG_DATA_DIRS", mine + "/share:/usr/share"},
          {"PATH", mine + "/bin:/usr/bin:/bin"},
          {"FONTCONFIG_FILE", "~/fonts.conf"},
          {"LANG", "it_IT.UTF-8"}},
         "",
         "HOME=" + rootHome + "\nXDG_CONFIG_HOME unset\nXDG_CACHE_HOME unset\nXDG_DATA_DIRS=/usr/share\n"
         "PATH=/usr/bin:/bin\n"},
        {"another user's, as sudo -E leaves it",
         {{"HOME", theirs},
          {"XDG_CONFIG_HOME", theirs + "/cfg"},
          {"XDG_RUNTIME_DIR", theirs + "/run"},
          {"XDG_CONFIG_DIRS", theirs + "/cfg:/etc/xdg"},
          {"QT_PLUGIN_PATH", theirs},
          {"FONTCONFIG_PATH", theirs + "/cfg"},
          {"TMPDIR", theirs},
          {"BROWSER", theirs + "/browser %s:firefox"},
          {"GTK_MODULES", theirs + "/module.so:canberra-gtk-module"},
          {"LANG", theirs + "/locale"},
          {"LANGUAGE", "it:../../" + theirs + ":en"}},
         "HOME=/\nXDG_CONFIG_HOME unset\nXDG_RUNTIME_DIR unset\nXDG_CONFIG_DIRS=/etc/xdg\nTMPDIR unset\n"
         "FONTCONFIG_PATH unset\nQT_PLUGIN_PATH unset\nGTK_MODULES=canberra-gtk-module\nBROWSER=firefox\n"
         "LANG unset\nLANGUAGE=it:en\n",
         "HOME=" + rootHome + "\nXDG_CONFIG_HOME unset\nXDG_RUNTIME_DIR unset\nXDG_CONFIG_DIRS=/etc/xdg\n"
         "TMPDIR unset\nFONTCONFIG_PATH unset\nQT_PLUGIN_PATH unset\nGTK_MODULES=canberra-gtk-module\n"
         "BROWSER=firefox\nLANG unset\nLANGUAGE=it:en\n"},
        {"root's own, as CI has it",
         {{"HOME", rootHome}, {"PATH", "/usr/sbin:/usr/bin"}, {"TMPDIR", "/tmp"}, {"LANG", "C.UTF-8"}},
         "",  // root's folders are trusted by everyone
         ""},
        {"names that depend on the working folder",
         {{"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_DIRS", ":share:/usr/share"}, {"PATH", ".:bin"}, {"LC_ALL", "../x"}},
         "XDG_CONFIG_HOME unset\nXDG_DATA_DIRS=/usr/share\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\nLC_ALL unset\n",
         "XDG_CONFIG_HOME unset\nXDG_DATA_DIRS=/usr/share\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\nLC_ALL unset\n"},
        {"her home, her file by its path; \"~\" is the home that replaces hers",
         {{"HOME", theirs}, {"FONTCONFIG_FILE", theirs + "/fonts.conf"}, {"XCURSOR_PATH", "~/.icons:/usr/share/icons"}},
         "HOME=/\nFONTCONFIG_FILE unset\n",
         "HOME=" + rootHome + "\nFONTCONFIG_FILE unset\n"},
        {"empty values mean the defaults", {{"HOME", ""}, {"XDG_CONFIG_HOME", ""}, {"PATH", ""}}, "", ""},
        {"a file that anyone may write, and a bare name looked up in fontconfig's judged folders",
         {{"HOME", mine}, {"FONTCONFIG_FILE", "~/open.conf"}, {"CORVANE_CODESIGN", "corvane-codesign"}},
         "FONTCONFIG_FILE unset\n",
         "HOME=" + rootHome + "\n"},
        // A bare name of a file opened as named is read from the working folder, hers when root
        // runs in her folder; the input method's file names the bus it connects to (a program).
        {"files opened as named: bare names, hers, the user's own",
         {{"HOME", mine},
          {"QT_LOGGING_CONF", "qtlogging.ini"},
          {"GDK_PIXBUF_MODULE_FILE", "loaders.cache"},
          {"XCOMPOSEFILE", "~/fonts.conf"},
          {"IBUS_ADDRESS_FILE", theirs + "/browser"}},
         "GDK_PIXBUF_MODULE_FILE unset\nQT_LOGGING_CONF unset\nIBUS_ADDRESS_FILE unset\n",
         "HOME=" + rootHome + "\nGDK_PIXBUF_MODULE_FILE unset\nQT_LOGGING_CONF unset\nIBUS_ADDRESS_FILE unset\n"},
        // The window is shown on the session's display and takes input from it only: a platform
        // that serves it on the network (vnc) or draws on a device, or plugins that take input
        // from the network (tuiotouch) or devices, would let anyone on the machine drive it.
        {"platforms and input plugins that let others drive the window",
         {{"QT_QPA_PLATFORM", "vnc:port=5999;xcb;offscreen:configfile=/tmp/screens.json;offscreen"},
          {"QT_QPA_GENERIC_PLUGINS", "tuiotouch"}},
         "QT_QPA_PLATFORM=xcb;offscreen\nQT_QPA_GENERIC_PLUGINS unset\n",
         "QT_QPA_PLATFORM=xcb;offscreen\nQT_QPA_GENERIC_PLUGINS unset\n"},
        {"the session's own platforms", {{"QT_QPA_PLATFORM", "wayland;xcb"}}, "", ""},
        {"only a network platform", {{"QT_QPA_PLATFORM", "vnc"}}, "QT_QPA_PLATFORM unset\n", "QT_QPA_PLATFORM unset\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        // Her own Corvane (no entry in the user database: "/" is her password home) and root's.
        const std::string user = as(kUser, [&] { return describe(TrustedEnvironment::changesFor(row.environment, kUser, "/")); });
        const std::string root = as(0, [&] { return describe(TrustedEnvironment::changesFor(row.environment, 0, rootHome)); });
        EXPECT_EQ(user, row.forUser) << "for the user";
        EXPECT_EQ(root, row.forRoot) << "for root";
    }
}

// Every variable that names a file, folder, module or server is judged as the others are:
// OpenSSL's configuration and modules, the time zone file, the sound stack's plugins and servers,
// the loader's and the graphics stack's, the subfolders readers take entries from below a trusted
// data or settings folder. Root keeps, besides, only plain names.
TEST(TrustedEnvironmentTests, EveryVariableNamingAPlaceIsJudgedAndRootKeepsOnlyPlainNames) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
    const Fixture f;
    const std::string mine = f.at("mine");
    const std::string theirs = f.at("theirs");
    const std::string rootHome = f.at("root/home");
    // Root's data and settings folders, with one subfolder of hers each.
    const std::string share = f.dir.makeDirectory("root/share/applications");
    give(share, kOther, 0755);
    const std::string autostart = f.dir.makeDirectory("root/cfg/autostart");
    give(autostart, kOther, 0755);
    f.dir.makeDirectory("root/share2/icons");
    struct Row {
        const char* shape;
        TrustedEnvironment::Variables environment;
        std::string forUser;
        std::string forRoot;
    };
    const std::vector<Row> rows{
        {"OpenSSL's configuration and modules",
         {{"HOME", rootHome}, {"OPENSSL_CONF", mine + "/fonts.conf"}, {"OPENSSL_MODULES", theirs},
          {"OPENSSL_ENGINES", "/usr/lib"}, {"SSL_CERT_FILE", theirs + "/browser"}},
         "OPENSSL_MODULES unset\nSSL_CERT_FILE unset\n",
         "OPENSSL_CONF unset\nOPENSSL_MODULES unset\nSSL_CERT_FILE unset\n"},
        {"a time zone file of hers", {{"TZ", ":" + theirs + "/browser"}}, "TZ unset\n", "TZ unset\n"},
        {"a time zone name climbing out of the zone folder", {{"TZ", "../../.." + theirs + "/browser"}}, "TZ unset\n",
         "TZ unset\n"},
        {"time zone names and rules", {{"TZ", "Europe/Rome"}}, "", ""},
        {"a POSIX time zone rule", {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}}, "", ""},
        {"her subfolders below root's data and settings folders",
         {{"XDG_DATA_DIRS", f.at("root/share") + ":" + f.at("root/share2")}, {"XDG_CONFIG_DIRS", f.at("root/cfg")}},
         "XDG_CONFIG_DIRS unset\nXDG_DATA_DIRS=" + f.at("root/share2") + "\n",
         "XDG_CONFIG_DIRS unset\nXDG_DATA_DIRS=" + f.at("root/share2") + "\n"},
        {"the sound stack's plugins, settings and servers",
         {{"GST_PLUGIN_PATH", theirs + ":/usr/lib"}, {"GST_PLUGIN_SCANNER", theirs + "/browser"},
          {"ALSA_CONFIG_PATH", theirs + "/browser:/usr/share/alsa/alsa.conf"}, {"ALSA_PLUGIN_DIR", theirs},
          {"PULSE_SERVER", "tcp:far:4713 unix:" + theirs + "/pulse"}, {"PULSE_CLIENTCONFIG", theirs + "/browser"},
          {"PIPEWIRE_REMOTE", "pipewire-0"}, {"PIPEWIRE_MODULE_DIR", theirs}},
         "GST_PLUGIN_PATH=/usr/lib\nGST_PLUGIN_SCANNER unset\nALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf\n"
         "ALSA_PLUGIN_DIR unset\nPULSE_SERVER unset\nPULSE_CLIENTCONFIG unset\nPIPEWIRE_MODULE_DIR unset\n",
         "GST_PLUGIN_PATH=/usr/lib\nGST_PLUGIN_SCANNER unset\nALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf\n"
         "ALSA_PLUGIN_DIR unset\nPULSE_SERVER unset\nPULSE_CLIENTCONFIG unset\nPIPEWIRE_MODULE_DIR unset\n"},
        {"a sound server socket path of hers", {{"PIPEWIRE_REMOTE", theirs + "/pipewire-0"}}, "PIPEWIRE_REMOTE unset\n",
         "PIPEWIRE_REMOTE unset\n"},
        {"the loader's, Qt's and message catalogues' places",
         {{"LD_LIBRARY_PATH", theirs + ":/usr/lib"}, {"LD_PRELOAD", theirs + "/module.so"},
          {"QML2_IMPORT_PATH", theirs}, {"NLSPATH", theirs + "/%N:/usr/share/locale/%L/%N"}},
         "LD_LIBRARY_PATH=/usr/lib\nLD_PRELOAD unset\nQML2_IMPORT_PATH unset\nNLSPATH=/usr/share/locale/%L/%N\n",
         "LD_LIBRARY_PATH=/usr/lib\nLD_PRELOAD unset\nQML2_IMPORT_PATH unset\nNLSPATH=/usr/share/locale/%L/%N\n"},
        {"names not judged: the user keeps hers, root only plain ones",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"TERM", "xterm-256color"}, {"LS_COLORS", "di=34"}, {"EDITOR", theirs + "/browser"},
          {"MESA_LOADER_DRIVER_OVERRIDE", "swrast"}},
         "",
         "EDITOR unset (not told)\nLS_COLORS unset (not told)\nMESA_LOADER_DRIVER_OVERRIDE unset (not told)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        const std::string user = as(kUser, [&] { return describe(TrustedEnvironment::changesFor(row.environment, kUser, "/")); });
        const std::string root = as(0, [&] { return describe(TrustedEnvironment::changesFor(row.environment, 0, rootHome)); });
        EXPECT_EQ(user, row.forUser) << "for the user";
        EXPECT_EQ(root, row.forRoot) << "for root";
    }
}

// A Unix socket listening at `address` (sun_path bytes; a leading NUL makes it abstract), kept
// open for the scope; made by this process, or by a child running as `uid`.
struct Listener {
    int fd = -1;
    pid_t child = -1;

    Listener(const std::string& address, std::uint32_t uid = 0) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        const auto listen = [&]() -> int {
            sockaddr_un socketAddress{};
            socketAddress.sun_family = AF_UNIX;
            std::memcpy(socketAddress.sun_path, address.data(), address.size());
            const int socketFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
            if (socketFD < 0 || ::bind(socketFD, reinterpret_cast<const sockaddr*>(&socketAddress), length) != 0 ||
                ::listen(socketFD, 16) != 0) {
                return -1;
            }
            return socketFD;
        };
        if (uid == 0) {
            fd = listen();
        } else {
            child = ::fork();
            if (child == 0) {
                if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || listen() < 0) ::_exit(1);
                (void)::write(ready[1], "r", 1);
                for (;;) ::pause();
            }
            char byte = 0;
            ::close(ready[1]);
            ready[1] = -1;
            if (::read(ready[0], &byte, 1) != 1) child = -1;
        }
        ::close(ready[0]);
        if (ready[1] >= 0) ::close(ready[1]);
    }
    ~Listener() {
        if (fd >= 0) ::close(fd);
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    bool listening() const { return fd >= 0 || child > 0; }
};

// A D-Bus address is kept only where it is a Unix socket that the user or root listens on (the
// socket's way judged too); anything else, a program to start among them, leaves the system bus
// to the system's socket and the session without a bus.
TEST(TrustedEnvironmentTests, BusAddressesAreKeptOnlyWhereTheUserOrRootListens) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
    const Fixture f;
    const Listener roots(f.at("root/bus"));
    const Listener mine(f.at("mine/bus"));  // the user's socket, with root listening
    const Listener theirs(f.at("theirs/bus"));
    ASSERT_EQ(::chmod(f.at("root/bus").c_str(), 0666), 0);  // as the system bus's socket: anyone connects
    ASSERT_EQ(::lchown(f.at("mine/bus").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::lchown(f.at("theirs/bus").c_str(), kOther, kOther), 0);
    const std::string tag = std::to_string(::getpid());
    const Listener rootAbstract(std::string(1, '\0') + "corvane-root-bus-" + tag);
    const Listener otherAbstract(std::string(1, '\0') + "corvane-other-bus-" + tag, kOther);
    for (const Listener* listener : {&roots, &mine, &theirs, &rootAbstract, &otherAbstract}) {
        ASSERT_TRUE(listener->listening());
    }
    const std::string disabled = "DBUS_SESSION_BUS_ADDRESS=disabled:\n";
    const std::string quiet = "DBUS_SESSION_BUS_ADDRESS=disabled: (not told)\n";
    struct Row {
        const char* shape;
        TrustedEnvironment::Variables environment;
        std::string forUser;
        std::string forRoot;
    };
    const std::vector<Row> rows{
        {"the user's session bus, root's system bus",
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + f.at("mine/bus")},
          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + f.at("root/bus")}},
         "",
         disabled},
        {"another user's session bus", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + f.at("theirs/bus")}}, disabled, disabled},
        {"programs to start",
         {{"DBUS_SYSTEM_BUS_ADDRESS", "unixexec:path=/bin/true"}, {"DBUS_SESSION_BUS_ADDRESS", "unixexec:path=/bin/true"}},
         "DBUS_SYSTEM_BUS_ADDRESS unset\n" + disabled,
         "DBUS_SYSTEM_BUS_ADDRESS unset\n" + disabled},
        {"root listening on an abstract socket",
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=corvane-root-bus-" + tag + ",guid=0123"}},
         "",
         ""},
        {"another user listening on an abstract socket",
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=corvane-other-bus-" + tag}},
         disabled,
         disabled},
        {"a second entry another user serves",
         {{"DBUS_SESSION_BUS_ADDRESS",
           "unix:path=" + f.at("root/bus") + ";unix:abstract=corvane-other-bus-" + tag}},
         disabled,
         disabled},
        {"an escaped path", {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + f.at("root/b%75s")}}, "", ""},
        {"a network address", {{"DBUS_SYSTEM_BUS_ADDRESS", "tcp:host=127.0.0.1,port=1"}},
         "DBUS_SYSTEM_BUS_ADDRESS unset\n", "DBUS_SYSTEM_BUS_ADDRESS unset\n"},
        {"no session bus", {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}, "", ""},
        // Qt connects to the accessibility bus named, else asks the session bus for it.
        {"the accessibility bus: a program to start",
         {{"AT_SPI_BUS_ADDRESS", "unixexec:path=/bin/true"}},
         "AT_SPI_BUS_ADDRESS unset\n",
         "AT_SPI_BUS_ADDRESS unset\n"},
        {"the accessibility bus another user listens on",
         {{"AT_SPI_BUS_ADDRESS", "unix:abstract=corvane-other-bus-" + tag}},
         "AT_SPI_BUS_ADDRESS unset\n",
         "AT_SPI_BUS_ADDRESS unset\n"},
        {"root's accessibility bus", {{"AT_SPI_BUS_ADDRESS", "unix:path=" + f.at("root/bus")}}, "", ""},
        // libdbus would ask the display for a bus.
        {"a display, no bus named, no runtime folder", {{"DISPLAY", ":99"}}, quiet, quiet},
        {"a display and a runtime folder with root's bus", {{"DISPLAY", ":99"}, {"XDG_RUNTIME_DIR", f.at("root")}}, "", ""},
        {"a display and the user's runtime folder",
         {{"DISPLAY", ":99"}, {"XDG_RUNTIME_DIR", f.at("mine")}},
         "",
         "XDG_RUNTIME_DIR unset\n" + quiet},
        {"no display: nothing is launched", {{"XDG_RUNTIME_DIR", f.at("theirs")}}, "XDG_RUNTIME_DIR unset\n",
         "XDG_RUNTIME_DIR unset\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shape);
        const std::string user = as(kUser, [&] { return describe(TrustedEnvironment::changesFor(row.environment, kUser, "/")); });
        const std::string root = as(0, [&] { return describe(TrustedEnvironment::changesFor(row.environment, 0, "/root")); });
        EXPECT_EQ(user, row.forUser) << "for the user";
        EXPECT_EQ(root, row.forRoot) << "for root";
    }
}

// The process's own environment: changed in place, and the terminal told once what was left out.
TEST(TrustedEnvironmentTests, TheProcessLeavesOutWhatItCannotTrust) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
    const Fixture f;
    const std::string theirs = f.at("theirs");
    const std::string output = as(0, [&] {
        ::clearenv();
        ::setenv("HOME", theirs.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (theirs + "/cache").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (theirs + ":/usr/share").c_str(), 1);
        ::setenv("QT_QPA_PLATFORMTHEME", "gtk3", 1);  // a name, looked up in judged folders
        const auto changes = TrustedEnvironment::applyToProcess();
        std::ostringstream text;
        text << (std::getenv("HOME") ? std::getenv("HOME") : "(none)") << "\n"
             << (std::getenv("XDG_CACHE_HOME") ? "kept" : "unset") << "\n"
             << std::getenv("XDG_DATA_DIRS") << "\n"
             << std::getenv("QT_QPA_PLATFORMTHEME") << "\n"
             << TrustedEnvironment::notice(changes, "en") << "\n"
             << TrustedEnvironment::applyToProcess().size() << "\n";  // nothing left to change
        return text.str();
    });
    EXPECT_EQ(output, "/root\nunset\n/usr/share\ngtk3\n"
                      "The environment names folders or programs that other users can change: Corvane does not use "
                      "them (HOME=/root, XDG_CACHE_HOME, XDG_DATA_DIRS=/usr/share).\n0\n");
    EXPECT_EQ(TrustedEnvironment::notice({}, "en"), "");
    EXPECT_EQ(TrustedEnvironment::notice({{"DBUS_SESSION_BUS_ADDRESS", "disabled:", false}}, "en"), "");
}

// ---- The application ----

struct CorvaneRun {
    int status = -1;
    std::string output;
};

// Corvane as `uid` with `environment` only, offscreen, with the start-up probe; a minute at most.
CorvaneRun runCorvaneAs(std::uint32_t uid, std::vector<std::string> environment) {
    const std::string program = std::string(CORVANE_APP_CONTENTS) + "/MacOS/Corvane";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::string path = program;
    std::string probe = "--startup-probe";
    char* argv[] = {path.data(), probe.data(), nullptr};
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    CorvaneRun run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pollfd descriptor{out[0], POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        if (::poll(&descriptor, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    ::kill(pid, SIGKILL);  // ended already unless the minute passed
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Her own Corvane, with her own home, follows her font settings: the cache folder her setting
// names is made, and the terminal is told nothing. The same home given to root is left out.
TEST(TrustedEnvironmentTests, CorvaneFollowsTheSettingsOfTheUsersOwnHomeOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start Corvane as another user";
    if (!fs::exists("/etc/fonts/conf.d/50-user.conf")) GTEST_SKIP() << "fontconfig reads no user settings here";
    TempDir dir("corvane-own-home");
    ::chmod(dir.path().c_str(), 0755);
    const std::string home = dir.makeDirectory("home");
    const std::string cache = home + "/font-cache";
    dir.makeDirectory("home/fonts");
    dir.writeFile("home/.config/fontconfig/fonts.conf",
                  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                  "  <dir>" + home + "/fonts</dir>\n  <cachedir>" + cache + "</cachedir>\n</fontconfig>\n");
    for (const auto& entry : fs::recursive_directory_iterator(home)) ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(home.c_str(), kUser, kUser), 0);
    const std::vector<std::string> environment{"HOME=" + home, "PATH=/usr/bin:/bin", "LANG=C.UTF-8",
                                               "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + home + "/.config",
                                               "XDG_CACHE_HOME=" + home + "/.cache"};

    const CorvaneRun hers = runCorvaneAs(kUser, environment);
    EXPECT_EQ(hers.status, 0) << hers.output;
    EXPECT_NE(hers.output.find("first-paint"), std::string::npos) << hers.output;
    EXPECT_TRUE(fs::is_directory(cache)) << "her own setting was not followed for her\n" << hers.output;
    EXPECT_EQ(hers.output.find("Corvane: "), std::string::npos) << hers.output;

    fs::remove_all(cache);
    const CorvaneRun roots = runCorvaneAs(0, environment);
    EXPECT_EQ(roots.status, 0) << roots.output;
    EXPECT_FALSE(fs::exists(cache)) << "root followed her setting";
    EXPECT_NE(roots.output.find("Corvane: "), std::string::npos) << "root was not told\n" << roots.output;
    EXPECT_NE(roots.output.find("HOME="), std::string::npos) << roots.output;
}

}  // namespace trustedEnvironmentTests
}  // namespace
}  // namespace corvane
