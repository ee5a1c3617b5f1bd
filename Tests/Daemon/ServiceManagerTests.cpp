// The service-management stand-in: registration and its status, the approval step, the
// installed copy of the daemon, the checks before starting it, and the systemd units.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Shared/PropertyList.h"
#include "Corvane/Shared/SHA256.h"
#include "CorvanePrivilegedCore/PrivilegedHelperIdentity.h"
#include "CorvanePrivilegedCore/PrivilegedHostPaths.h"
#include "CorvaneServiceManager/MacFolderReach.h"
#include "CorvaneServiceManager/ServiceLauncher.h"
#include "CorvaneServiceManager/ServiceManager.h"
#include "CorvaneServiceManager/SystemdUnits.h"
#include "Daemon/DaemonTestSupport.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace serviceManagerTests {

using Op = PrivilegedServiceOperation;
using testing::HelperMac;
using testing::RawHelperConnection;

constexpr uid_t kOrdinaryUser = 4242;

std::string status(const HelperMac& mac, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"status"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::string output;
    mac.manage(arguments, &output);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string fileDigest(const std::string& path) { return SHA256::hexHash(testing::readFile(path)); }

// A bundle holding only a launchd property list with the given keys (and a program file).
std::string bundleWith(const testing::TempDir& dir, const PlistValue::Dictionary& keys) {
    const std::string bundle = dir.makeDirectory("Odd.app");
    dir.writeFile("Odd.app/Contents/Library/HelperTools/CorvanePrivilegedHelper", "#!/bin/sh\n", 0755);
    dir.makeDirectory("Odd.app/Contents/Library/LaunchDaemons");
    PropertyList::writeFile(bundle + "/Contents/Library/LaunchDaemons/" + std::string(PrivilegedHelperIdentity::plist),
                            PlistValue(keys));
    return bundle;
}

TEST(ServiceManagerTests, RegistrationLifecycleWithApproval) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    const ServiceStore store = mac.store();
    EXPECT_EQ(status(mac, {"--bundle", HelperMac::bundle()}), "notRegistered");
    EXPECT_EQ(status(mac, {"--bundle", mac.root()}), "notFound");

    ASSERT_EQ(mac.manage({"require-approval", "on"}), 0);
    ASSERT_TRUE(mac.registerHelper());
    EXPECT_EQ(status(mac), "requiresApproval");
    EXPECT_FALSE(exists(mac.socketPath()));
    EXPECT_FALSE(ServiceLauncher::isRunning(store));

    ASSERT_EQ(mac.manage({"approve"}), 0);
    EXPECT_EQ(status(mac), "enabled");
    struct stat socket {};
    ASSERT_EQ(::lstat(mac.socketPath().c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0777, 0666u);
    // Root's records, the daemon's copy and the socket lie in host folders of this Mac root,
    // not inside it.
    const std::string key = PrivilegedHostPaths::registrationKey(MacRoot(mac.root()));
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(mac.socketPath(), "/run/io.corvane.PrivilegedHelper/" + key + "/helper.sock");
    EXPECT_EQ(store.folder(), "/var/lib/io.corvane.ServiceManager/" + key);
    for (const std::string& folder : {store.folder(), store.socketFolder("io.corvane.PrivilegedHelper")}) {
        struct stat info {};
        ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_uid, 0u) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0755u) << folder;
    }
    EXPECT_FALSE(exists(mac.root() + "/private/var/db/io.corvane.ServiceManager"));
    EXPECT_FALSE(exists(mac.root() + "/var/run"));

    // The daemon runs from a root-only copy whose digest the registration pins, and accepts
    // the client whose digest it pins too.
    const auto job = store.job(std::string(PrivilegedHelperIdentity::plist));
    ASSERT_TRUE(job);
    const std::string installed = store.programPath(job->label);
    EXPECT_EQ(installed, store.folder() + "/PrivilegedHelperTools/io.corvane.PrivilegedHelper");
    struct stat program {};
    ASSERT_EQ(::lstat(installed.c_str(), &program), 0);
    EXPECT_EQ(program.st_uid, 0u);
    EXPECT_EQ(program.st_mode & 0777, 0755u);
    EXPECT_EQ(job->programDigest, fileDigest(HelperMac::helperProgram()));
    EXPECT_EQ(job->clientDigest, HelperMac::selfDigest());
    EXPECT_EQ(job->environment.at("CORVANE_MAC_ROOT"), mac.root());
    EXPECT_EQ(job->environment.at("CORVANE_CLIENT_SHA256"), HelperMac::selfDigest());
    std::string printed;
    EXPECT_EQ(mac.manage({"client-digest"}, &printed), 0);
    EXPECT_EQ(printed, HelperMac::selfDigest() + "\n");

    // Registering again keeps the approval.
    ASSERT_TRUE(mac.registerHelper());
    EXPECT_EQ(status(mac), "enabled");

    // Unregistering the last job leaves nothing of this Mac root behind, but the approval
    // setting keeps its folder until it is turned off.
    ASSERT_TRUE(mac.unregisterHelper());
    EXPECT_EQ(status(mac), "notRegistered");
    EXPECT_FALSE(exists(mac.socketPath()));
    EXPECT_FALSE(exists(installed));
    EXPECT_TRUE(testing::eventually([&] { return !ServiceLauncher::isRunning(store); }));
    EXPECT_TRUE(exists(store.folder()));
    ASSERT_EQ(mac.manage({"require-approval", "off"}), 0);
    EXPECT_TRUE(mac.unregisterHelper()) << "unregistering nothing succeeds";
    EXPECT_FALSE(exists(store.folder()));
    EXPECT_FALSE(exists(store.socketFolder("io.corvane.PrivilegedHelper")));
}

TEST(ServiceManagerTests, ChangesNeedRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    const std::string manager = HelperMac::managerProgram();
    const std::vector<std::string> root{"--mac-root", mac.root()};
    const auto as = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), root.begin(), root.end());
        return testing::runProgramAs(manager, arguments, {}, kOrdinaryUser);
    };
    EXPECT_EQ(as({"register", "--bundle", HelperMac::bundle()}), 77);
    EXPECT_EQ(as({"unregister"}), 77);
    EXPECT_EQ(as({"approve"}), 77);
    EXPECT_EQ(as({"require-approval", "on"}), 77);
    EXPECT_EQ(as({"launchd"}), 77);
    EXPECT_EQ(as({"status"}), 0);
    EXPECT_FALSE(exists(mac.store().folder()));
}

TEST(ServiceManagerTests, RefusesBadRegistrations) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    testing::TempDir dir("corvane-bundle");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
    };
    const PlistValue::Dictionary good{{"Label", "io.corvane.PrivilegedHelper"},
                                      {"BundleProgram", "Contents/Library/HelperTools/CorvanePrivilegedHelper"},
                                      {"MachServices", PlistValue::Dictionary{{"io.corvane.PrivilegedHelper", true}}}};
    auto escaping = good;
    escaping["BundleProgram"] = "Contents/../../../bin/sh";
    auto absolute = good;
    absolute["BundleProgram"] = "/bin/sh";
    auto slashedLabel = good;
    slashedLabel["Label"] = "../../etc/evil";
    auto noService = good;
    noService.erase("MachServices");
    testing::TempDir a("corvane-bundle"), b("corvane-bundle"), c("corvane-bundle"), d("corvane-bundle");
    const Case cases[] = {
        {"relative bundle", {"register", "--bundle", "Corvane.app"}, 65},
        {"no bundle", {"register", "--bundle", dir / "Missing.app"}, 65},
        {"bundle without property list", {"register", "--bundle", dir.path()}, 65},
        {"program outside the bundle", {"register", "--bundle", bundleWith(a, escaping)}, 65},
        {"absolute program", {"register", "--bundle", bundleWith(b, absolute)}, 65},
        {"label that is a path", {"register", "--bundle", bundleWith(c, slashedLabel)}, 65},
        {"no Mach service", {"register", "--bundle", bundleWith(d, noService)}, 65},
        {"property list name that is a path", {"register", "--bundle", HelperMac::bundle(), "--plist", "../x.plist"}, 65},
        {"administrator group with a space", {"register", "--bundle", HelperMac::bundle(), "--administrator-group", "a b"}, 65},
        {"unknown option", {"register", "--bundel", HelperMac::bundle()}, 64},
        {"unknown command", {"start"}, 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mac.manage(c.arguments), c.status) << c.name;
        EXPECT_EQ(status(mac), "notRegistered") << c.name;
    }
    EXPECT_FALSE(exists(mac.root() + "/Library/PrivilegedHelperTools/io.corvane.PrivilegedHelper"));
}

PlistValue::Dictionary goodDaemonKeys() {
    return {{"Label", "io.corvane.PrivilegedHelper"},
            {"BundleProgram", "Contents/Library/HelperTools/CorvanePrivilegedHelper"},
            {"MachServices", PlistValue::Dictionary{{"io.corvane.PrivilegedHelper", true}}}};
}

// A bundle of the Mac folder's owner, as she would lay it out in its Applications folder.
std::string bundleInMacFolder(const HelperMac& mac) {
    const std::string inside = mac.root() + "/Applications/Corvane.app";
    for (const std::string folder : {"/Applications", "/Applications/Corvane.app", "/Applications/Corvane.app/Contents",
                                     "/Applications/Corvane.app/Contents/Library",
                                     "/Applications/Corvane.app/Contents/Library/HelperTools",
                                     "/Applications/Corvane.app/Contents/Library/LaunchDaemons",
                                     "/Applications/Corvane.app/Contents/MacOS"}) {
        EXPECT_EQ(::mkdir((mac.root() + folder).c_str(), 0755), 0) << folder;
    }
    const std::string insideProgram = inside + "/Contents/Library/HelperTools/CorvanePrivilegedHelper";
    { std::ofstream(insideProgram) << "#!/bin/sh\n"; }
    { std::ofstream(inside + "/Contents/MacOS/Corvane") << "#!/bin/sh\n"; }
    ::chmod(insideProgram.c_str(), 0755);
    PropertyList::writeFile(inside + "/Contents/Library/LaunchDaemons/" + std::string(PrivilegedHelperIdentity::plist),
                            PlistValue(goodDaemonKeys()));
    return inside;
}

// Root installs and starts the daemon of a registered bundle and trusts its client: none of them
// may come from the Mac folder, whose files are only data, under any name that leads there.
TEST(ServiceManagerTests, NothingOfTheMacFolderIsRegistered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    HelperMac mac;
    const PlistValue::Dictionary good = goodDaemonKeys();
    const std::string inside = bundleInMacFolder(mac);
    const std::string insideProgram = inside + "/Contents/Library/HelperTools/CorvanePrivilegedHelper";

    testing::TempDir outside("corvane-bundle"), linking("corvane-bundle");
    // A bundle outside whose daemon is a link into the Mac folder.
    const std::string leading = bundleWith(outside, good);
    const std::string leadingProgram = leading + "/Contents/Library/HelperTools/CorvanePrivilegedHelper";
    ASSERT_EQ(::unlink(leadingProgram.c_str()), 0);
    ASSERT_EQ(::symlink(insideProgram.c_str(), leadingProgram.c_str()), 0);
    // A name outside for the bundle inside.
    const std::string linked = linking / "Linked.app";
    ASSERT_EQ(::symlink(inside.c_str(), linked.c_str()), 0);

    const std::string client = HelperMac::selfExecutable();
    struct Case {
        const char* name;
        std::string bundle;
        std::string client;
    };
    const Case cases[] = {
        {"bundle in the Mac folder", inside, client},
        {"bundle in the Mac folder, its own client", inside, ""},
        {"link to a bundle in the Mac folder", linked, client},
        {"daemon that is a link into the Mac folder", leading, client},
        {"client in the Mac folder", HelperMac::bundle(), inside + "/Contents/MacOS/Corvane"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"register", "--bundle", c.bundle};
        if (!c.client.empty()) arguments.insert(arguments.end(), {"--client-executable", c.client});
        std::string output;
        EXPECT_EQ(mac.manage(arguments, &output), 65) << c.name << ": " << output;
        EXPECT_EQ(status(mac), "notRegistered") << c.name;
        EXPECT_FALSE(exists(mac.store().programPath("io.corvane.PrivilegedHelper"))) << c.name;
        mac.manage({"unregister"});
    }
    // The same bundle outside the Mac folder registers: the refusal is about where it lies.
    EXPECT_TRUE(mac.registerHelper());
}

// The same through mounts root makes of the Mac folder's insides elsewhere: a bind of a folder
// below it, of the bundle, of a single file, and an overlay standing on it. Made in a mount
// namespace of a child's own, which the service manager it runs shares.
TEST(ServiceManagerTests, NoMountOfTheMacFoldersInsidesIsRegistered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon, and mounting";
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    HelperMac mac;
    const std::string inside = bundleInMacFolder(mac);
    const std::string insideProgram = inside + "/Contents/Library/HelperTools/CorvanePrivilegedHelper";
    const std::string client = HelperMac::selfExecutable();

    testing::TempDir places("corvane-mounted"), leading("corvane-bundle");
    ::chmod(places.path().c_str(), 0755);
    // A bundle outside whose daemon will be a bind of the one in the Mac folder.
    const std::string bound = bundleWith(leading, goodDaemonKeys());
    const std::string outsideClient = places.writeFile("client", "", 0755);
    const std::string emptyLayer = places.makeDirectory("empty");
    const std::string hiddenLayer = places.makeDirectory("hidden");

    // overlayOfAHiddenLayer: an overlay whose layer is a bind of the source that is then taken
    // away, so its name in the mount table leads nowhere.
    enum class Mounting { bind, overlay, overlayOfAHiddenLayer, none };
    struct Case {
        const char* name;
        Mounting mounting;
        std::string source;  // what is mounted (a bind's source, an overlay's upper layer)
        std::string target;  // where
        std::string bundle;
        std::string client;
        int status;          // what register ends with
    };
    const std::vector<Case> cases{
        {"bind of the Mac folder's Applications", Mounting::bind, mac.root() + "/Applications",
         places.makeDirectory("apps"), places / "apps/Corvane.app", client, 65},
        {"bind of the bundle in the Mac folder", Mounting::bind, inside, places.makeDirectory("Bound.app"),
         places / "Bound.app", client, 65},
        {"bind of a deeper folder, the bundle's Contents", Mounting::bind, inside + "/Contents",
         places.makeDirectory("Deep.app/Contents"), places / "Deep.app", client, 65},
        {"bind of the client executable in the Mac folder", Mounting::bind, inside + "/Contents/MacOS/Corvane",
         outsideClient, HelperMac::bundle(), outsideClient, 65},
        {"bind of the daemon program in the Mac folder", Mounting::bind, insideProgram,
         bound + "/Contents/Library/HelperTools/CorvanePrivilegedHelper", bound, client, 65},
        {"overlay standing on the Mac folder's Applications", Mounting::overlay, mac.root() + "/Applications",
         places.makeDirectory("merged"), places / "merged/Corvane.app", client, 65},
        {"overlay whose layer can no longer be reached by its name", Mounting::overlayOfAHiddenLayer,
         mac.root() + "/Applications", places.makeDirectory("hidden-merged"), places / "hidden-merged/Corvane.app",
         client, 65},
        // A bind of a bundle outside the Mac folder registers: the refusal is about the source.
        {"bind of a bundle outside the Mac folder", Mounting::bind, HelperMac::bundle(),
         places.makeDirectory("Good.app"), places / "Good.app", client, 0},
    };

    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string lines;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            lines = "skip no private mount namespace can be made here\n";
        } else {
            for (const Case& c : cases) {
                int made = 0;
                if (c.mounting == Mounting::bind) {
                    made = ::mount(c.source.c_str(), c.target.c_str(), nullptr, MS_BIND, nullptr);
                } else if (c.mounting == Mounting::overlay) {
                    const std::string options = "lowerdir=" + c.source + ":" + emptyLayer;
                    made = ::mount("overlay", c.target.c_str(), "overlay", MS_RDONLY, options.c_str());
                } else if (c.mounting == Mounting::overlayOfAHiddenLayer) {
                    const std::string options = "lowerdir=" + hiddenLayer + ":" + emptyLayer;
                    made = ::mount(c.source.c_str(), hiddenLayer.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                                   ::mount("overlay", c.target.c_str(), "overlay", MS_RDONLY, options.c_str()) != 0 ||
                                   ::umount2(hiddenLayer.c_str(), MNT_DETACH) != 0 || ::rmdir(hiddenLayer.c_str()) != 0
                               ? -1
                               : 0;
                }
                if (made != 0) {
                    lines += std::string("skip cannot mount for ") + c.name + "\n";
                    continue;
                }
                std::vector<std::string> arguments{"register", "--bundle", c.bundle, "--client-executable", c.client,
                                                   "--administrator-group", HelperMac::administratorGroup()};
                const int ended = mac.manage(arguments);
                const bool installed = exists(mac.store().programPath("io.corvane.PrivilegedHelper"));
                lines += std::to_string(ended) + " " + status(mac) + " " + (installed ? "installed" : "none") + "\n";
                mac.manage({"unregister"});
            }
        }
        const ssize_t written = ::write(report[1], lines.data(), lines.size());
        ::_exit(written == static_cast<ssize_t>(lines.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int childStatus = 0;
    ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
    ASSERT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << text;
    if (text.starts_with("skip ")) GTEST_SKIP() << text.substr(5);
    std::istringstream lines(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << text;
        if (line.starts_with("skip ")) {
            // Overlays are not offered everywhere (an overlay root under a container's); binds are.
            EXPECT_NE(c.mounting, Mounting::bind) << line;
            continue;
        }
        std::istringstream fields(line);
        int ended = -1;
        std::string registration, installed;
        fields >> ended >> registration >> installed;
        EXPECT_EQ(ended, c.status) << line;
        EXPECT_EQ(registration, c.status == 0 ? "enabled" : "notRegistered") << line;
        EXPECT_EQ(installed, c.status == 0 ? "installed" : "none") << line;
    }
}

// Whoever may change a folder on the way to the bundle or the client can swap a name between
// the checks and the use: what root pins and installs is then still the file it judged.
TEST(ServiceManagerTests, ASwapAfterTheChecksNeverReachesTheMacFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_EQ(mac.manage({"require-approval", "on"}), 0);  // records without a running launcher
    const std::string inside = bundleInMacFolder(mac);
    const std::string daemonName = "Contents/Library/HelperTools/CorvanePrivilegedHelper";
    { std::ofstream(inside + "/" + daemonName, std::ios::trunc) << "#!/bin/sh\n# the Mac folder's daemon\n"; }
    { std::ofstream(inside + "/Contents/MacOS/Corvane", std::ios::trunc) << "#!/bin/sh\n# the Mac folder's client\n"; }
    const std::string outsideDaemon = "#!/bin/sh\n# the daemon checked\n";
    const std::string outsideClient = "#!/bin/sh\n# the client checked\n";

    const auto replaceByLink = [](const std::string& name, const std::string& target) {
        ASSERT_EQ(::rename(name.c_str(), (name + ".checked").c_str()), 0) << name;
        ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
    };
    struct Case {
        const char* name;
        std::string swapped;  // below the bundle's folder
        std::string target;   // what it then names
    };
    const Case cases[] = {
        {"the bundle", "Odd.app", inside},
        {"the daemon's folder", "Odd.app/Contents/Library/HelperTools", inside + "/Contents/Library/HelperTools"},
        {"the daemon", "Odd.app/" + daemonName, inside + "/" + daemonName},
        {"the client's folder", "Client", inside + "/Contents/MacOS"},
        {"the client", "Client/Corvane", inside + "/Contents/MacOS/Corvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir outside("corvane-bundle");
        const std::string bundle = bundleWith(outside, goodDaemonKeys());
        outside.writeFile("Odd.app/" + daemonName, outsideDaemon, 0755);
        const std::string client = outside.writeFile("Client/Corvane", outsideClient, 0755);

        ServiceManager manager(mac.store(), ServiceManager::Activation::launcher, HelperMac::managerProgram());
        manager.setBetweenCheckAndUse([&] { replaceByLink(outside / c.swapped, c.target); });
        try {
            manager.registerService({bundle, std::string(PrivilegedHelperIdentity::plist), client, ""});
        } catch (const Error& error) {
            // Refusing is as good as using what was checked.
            EXPECT_FALSE(mac.store().job(std::string(PrivilegedHelperIdentity::plist))) << error.description();
            EXPECT_FALSE(exists(mac.store().programPath("io.corvane.PrivilegedHelper"))) << error.description();
            continue;
        }
        const auto job = mac.store().job(std::string(PrivilegedHelperIdentity::plist));
        ASSERT_TRUE(job);
        EXPECT_EQ(job->programDigest, SHA256::hexHash(outsideDaemon));
        EXPECT_EQ(testing::readFile(mac.store().programPath(job->label)), outsideDaemon);
        EXPECT_EQ(job->clientDigest, SHA256::hexHash(outsideClient));
        ASSERT_EQ(mac.manage({"unregister"}), 0);
    }
}

// A process in a mount namespace of its own holds a bind of the Mac folder's Applications; its
// /proc entries reach that mount from here, where the mount table does not hold it. Nothing
// reached so is registered, and the judge of a Mac folder's reach takes such a file as lying in
// it, having no place to tie it to.
TEST(ServiceManagerTests, NothingReachedThroughAnotherMountNamespaceIsRegistered) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon, and mounting";
    if (const std::string refused = HelperMac::serviceManagerRefusal(); !refused.empty()) GTEST_SKIP() << refused;
    HelperMac mac;
    const std::string inside = bundleInMacFolder(mac);
    testing::TempDir places("corvane-mounted");
    ::chmod(places.path().c_str(), 0755);
    const std::string apps = places.makeDirectory("apps");
    const std::string source = mac.root() + "/Applications";

    int ready[2], hold[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        const bool made = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                          ::mount(source.c_str(), apps.c_str(), nullptr, MS_BIND, nullptr) == 0 && ::chdir(apps.c_str()) == 0;
        const char answer = made ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
        char end = 0;
        while (::read(hold[0], &end, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    char answer = 0;
    const bool childReady = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    const auto release = [&] {
        ::close(hold[1]);
        int ended = 0;
        ::waitpid(child, &ended, 0);
    };
    if (!childReady) {
        release();
        GTEST_SKIP() << "no mount namespace with a bind can be made here";
    }

    const std::string process = "/proc/" + std::to_string(child);
    const std::string client = HelperMac::selfExecutable();
    struct Case {
        const char* name;
        std::string bundle;
        std::string client;
    };
    const Case cases[] = {
        {"bundle through the process's folder", process + "/cwd/Corvane.app", client},
        {"bundle through the process's root", process + "/root" + apps + "/Corvane.app", client},
        {"client through the process's folder", HelperMac::bundle(), process + "/cwd/Corvane.app/Contents/MacOS/Corvane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output;
        EXPECT_EQ(mac.manage({"register", "--bundle", c.bundle, "--client-executable", c.client}, &output), 65) << output;
        EXPECT_EQ(status(mac), "notRegistered");
        EXPECT_FALSE(exists(mac.store().programPath("io.corvane.PrivilegedHelper")));
        mac.manage({"unregister"});
    }

    struct Judged {
        const char* name;
        std::string path;  // opened as open(2) follows it
        bool leadsInto;
    };
    const Judged judged[] = {
        {"the bundle through the process's folder", process + "/cwd/Corvane.app", true},
        {"the daemon through the process's root",
         process + "/root" + apps + "/Corvane.app/Contents/Library/HelperTools/CorvanePrivilegedHelper", true},
        {"the build's bundle, reached here", HelperMac::bundle(), false},
    };
    for (const Judged& j : judged) {
        const fsx::FD fd(::open(j.path.c_str(), O_PATH | O_CLOEXEC));
        ASSERT_TRUE(fd) << j.name;
        EXPECT_EQ(MacFolderReach::leadsInto(mac.root(), fd.get()), j.leadsInto) << j.name;
    }
    release();
}

TEST(ServiceManagerTests, ChangedProgramIsNotStarted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_TRUE(mac.registerHelper());
    const auto job = mac.store().job(std::string(PrivilegedHelperIdentity::plist));
    ASSERT_TRUE(job);
    {
        std::ofstream program(mac.store().programPath(job->label), std::ios::app | std::ios::binary);
        program << "tampered";
    }
    auto connection = RawHelperConnection::connect(mac.socketPath());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->closedByPeer());
    EXPECT_EQ(mac.job()->launches, 0);
    EXPECT_NE(testing::readFile(mac.store().folder() + "/launcher.log").find("no longer matches"), std::string::npos);
}

// The launcher log never grows past its limit for long: its content moves to launcher.log.1 and
// the file is emptied in place, so the launcher and every daemon holding it (each appends) go on
// writing at its start. Any other file on standard error is left alone.
TEST(ServiceManagerTests, LauncherLogIsRotatedInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    const ServiceStore store = mac.store();
    const fsx::FD launcher = store.openLog();
    const fsx::FD daemon = store.openLog();  // another process's own description of the file
    const std::string log = store.folder() + "/launcher.log";
    const std::string old = store.folder() + "/launcher.log.1";
    const std::string lines(600, 'a');
    ASSERT_EQ(::write(launcher.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    EXPECT_FALSE(store.rotateLog(launcher.get(), 1000));  // within the limit
    ASSERT_EQ(::write(daemon.get(), lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));

    testing::TempDir dir("corvane-other-log");
    const std::string otherPath = dir / "other.log";
    const int other = ::open(otherPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::write(other, lines.data(), lines.size() * 2), static_cast<ssize_t>(lines.size() * 2));
    EXPECT_FALSE(store.rotateLog(other, 1000));
    EXPECT_EQ(testing::readFile(otherPath).size(), lines.size() * 2);
    ::close(other);

    ASSERT_TRUE(store.rotateLog(launcher.get(), 1000));
    EXPECT_EQ(testing::readFile(old), lines + lines);
    EXPECT_EQ(testing::readFile(log), "");
    ASSERT_EQ(::write(daemon.get(), "next\n", 5), 5);
    ASSERT_EQ(::write(launcher.get(), "and\n", 4), 4);
    EXPECT_EQ(testing::readFile(log), "next\nand\n");
    struct stat info {};
    ASSERT_EQ(::stat(old.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, 0u);
}

TEST(ServiceManagerTests, UnregisteringStopsTheDaemon) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_TRUE(mac.registerHelper());
    std::optional<RawHelperConnection> connection;
    {
        const testing::ScopedEffectiveUser user(kOrdinaryUser, kOrdinaryUser);
        ASSERT_TRUE(user.switched());
        connection.emplace(*RawHelperConnection::connect(mac.socketPath()));
    }
    ASSERT_TRUE(connection && connection->call(Op::status, std::nullopt));
    // The launcher records the daemon's pid after handing it the connection.
    ASSERT_TRUE(testing::eventually([&] { return mac.daemonPID() > 0; }));
    const pid_t daemon = mac.daemonPID();
    ASSERT_TRUE(mac.unregisterHelper());
    EXPECT_TRUE(connection->closedByPeer());
    EXPECT_TRUE(testing::eventually([&] { return ::kill(daemon, 0) != 0; }));
}

TEST(ServiceManagerTests, OnlyRootOwnedRecordsAreTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_EQ(mac.manage({"require-approval", "on"}), 0);  // records without a running launcher
    ASSERT_TRUE(mac.registerHelper());
    const ServiceStore store = mac.store();
    const std::string jobsFolder = store.folder() + "/jobs";
    const std::string record = jobsFolder + "/" + std::string(PrivilegedHelperIdentity::plist) + ".json";
    ASSERT_EQ(store.trustedJobs().size(), 1u);

    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
    };
    const std::string copy = testing::readFile(record);
    const Case cases[] = {
        {"group-writable", [&] { ::chmod(record.c_str(), 0664); }, [&] { ::chmod(record.c_str(), 0644); }},
        {"owned by another user", [&] { ::lchown(record.c_str(), kOrdinaryUser, 0); }, [&] { ::lchown(record.c_str(), 0, 0); }},
        {"a link", [&] {
             ::rename(record.c_str(), (record + ".real").c_str());
             ::symlink((record + ".real").c_str(), record.c_str());
         },
         [&] {
             ::unlink(record.c_str());
             ::rename((record + ".real").c_str(), record.c_str());
         }},
        {"a folder others may write", [&] { ::chmod(jobsFolder.c_str(), 0777); },
         [&] { ::chmod(jobsFolder.c_str(), 0755); }},
        {"under another name", [&] { ::rename(record.c_str(), (jobsFolder + "/other.plist.json").c_str()); },
         [&] { ::rename((jobsFolder + "/other.plist.json").c_str(), record.c_str()); }},
    };
    for (const auto& c : cases) {
        c.change();
        std::vector<std::string> rejected;
        EXPECT_TRUE(store.trustedJobs(&rejected).empty()) << c.name;
        c.undo();
        EXPECT_EQ(store.trustedJobs().size(), 1u) << c.name;
    }
}

TEST(ServiceManagerTests, SystemdUnits) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"/opt/Corvane.app/x", "\"/opt/Corvane.app/x\""},
        {"/Users/Ada Lovelace/Applications", "\"/Users/Ada Lovelace/Applications\""},
        {"50%", "\"50%%\""},
        {R"(a"b\c)", R"("a\"b\\c")"},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemdUnits::quoted(c.text), c.quoted) << c.text;
    EXPECT_THROW(SystemdUnits::quoted("line\nExecStartPre=/bin/sh"), Error);

    ServiceJob job;
    job.label = "io.corvane.PrivilegedHelper";
    job.plist = "io.corvane.PrivilegedHelper.plist";
    job.service = "io.corvane.PrivilegedHelper";
    job.environment = {{"CORVANE_MAC_ROOT", "/opt/Corvane 100%/Mac"}};
    const ServiceStore store{MacRoot()};
    const std::string socket = SystemdUnits::socketUnit(job, store.socketPath(job.service));
    EXPECT_NE(socket.find("ListenStream=\"/run/io.corvane.PrivilegedHelper/host/helper.sock\"\n"), std::string::npos);
    EXPECT_NE(socket.find("SocketMode=0666\n"), std::string::npos);
    EXPECT_NE(socket.find("Service=io.corvane.PrivilegedHelper.service\n"), std::string::npos);
    const std::string service = SystemdUnits::serviceUnit(job, store.programPath(job.label));
    EXPECT_NE(service.find("ExecStart=\"/var/lib/io.corvane.ServiceManager/host/PrivilegedHelperTools/"
                           "io.corvane.PrivilegedHelper\"\n"),
              std::string::npos);
    EXPECT_NE(service.find("Environment=\"CORVANE_MAC_ROOT=/opt/Corvane 100%%/Mac\"\n"), std::string::npos);
    job.environment["X"] = "a\nb";
    EXPECT_THROW(SystemdUnits::serviceUnit(job, store.programPath(job.label)), Error);
}

// An approval setting nobody could look at is never taken for "no approval needed": a state
// folder others may change is not read, so the question has no answer and a registration would
// not be approved on it.
TEST(NothingWhereNothingWasRead, AnApprovalSettingNobodyCouldLookAtIsNeverNoApproval) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: registering a launch daemon";
    HelperMac mac;
    ASSERT_EQ(mac.manage({"require-approval", "on"}), 0);
    const ServiceStore store = mac.store();
    EXPECT_TRUE(store.approvalRequired());
    ASSERT_EQ(::chmod(store.folder().c_str(), 0777), 0);
    EXPECT_ANY_THROW((void)store.approvalRequired());
    ASSERT_EQ(::chmod(store.folder().c_str(), 0755), 0);
    EXPECT_TRUE(store.approvalRequired());
    ASSERT_EQ(mac.manage({"require-approval", "off"}), 0);
    EXPECT_FALSE(store.approvalRequired());
}

}  // namespace serviceManagerTests
}  // namespace
}  // namespace corvane
