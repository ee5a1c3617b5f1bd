// Whose Mac a Mac root is: the window opens one only when it and every folder down to the running
// user's home in it belong to that user or to root and can be changed by no other user. Shown as
// a table of Mac root shapes and the users who start Corvane on them (the owner, another user, an
// administrator, root), each in a process of that user; and with the application itself, started
// as those users on their Mac roots: refused, it says whose Mac it is and ends having read and
// written nothing in the Mac root; allowed, it opens.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRootOwnership.h"
#include "Support/TempDir.h"
#include "Support/TreeSnapshot.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace macRootOwnershipTests {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TreeSnapshot;
using Verdict = MacRootOwnership::Verdict;

// Users without an entry in the user database (Corvane names them "user<uid>"), and root.
struct User {
    const char* role;
    std::uint32_t uid;
    std::vector<gid_t> groups;  // supplementary
};
constexpr std::uint32_t kOwner = 4801;
constexpr std::uint32_t kAnother = 4802;
constexpr std::uint32_t kAdministrator = 4803;
constexpr gid_t kSudoGroup = 27;  // Debian's administrators
const User kUsers[] = {
    {"the owner", kOwner, {}},
    {"another user", kAnother, {}},
    {"an administrator", kAdministrator, {kSudoGroup}},
    {"root", 0, {}},
};

std::string homeName(std::uint32_t uid) { return uid == 0 ? "root" : "user" + std::to_string(uid); }

// A Mac root of a given shape in a folder every user may reach.
struct Shape {
    const char* name;
    std::function<void(const std::string& mac)> make;
};

void folder(const std::string& path, std::uint32_t owner, mode_t mode, gid_t group) {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}
void folder(const std::string& path, std::uint32_t owner, mode_t mode = 0755) { folder(path, owner, mode, owner); }

// Some of the Mac's content, so that a run that read or wrote in it would show.
void content(const std::string& mac, std::uint32_t owner) {
    for (const char* relative : {"Library/Caches/com.example/cache.db", "Users/Shared/notes.txt"}) {
        const fs::path path = fs::path(mac) / relative;
        fs::create_directories(path.parent_path());
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, relative, std::strlen(relative)), static_cast<ssize_t>(std::strlen(relative)));
        ::close(fd);
        ::chown(path.c_str(), owner, owner);
    }
    const std::string preferences = mac + "/Users/" + homeName(kOwner) + "/Library/Preferences";
    if (fs::is_directory(mac + "/Users/" + homeName(kOwner))) {
        fs::create_directories(preferences);
        const std::string file = preferences + "/io.corvane.app.json";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "{}", 2), 2);
        ::close(fd);
        ::chown(preferences.c_str(), kOwner, kOwner);
        ::chown((mac + "/Users/" + homeName(kOwner) + "/Library").c_str(), kOwner, kOwner);
        ::chown(file.c_str(), kOwner, kOwner);
    }
}

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all{
        {"the owner's Mac",
         [](const std::string& mac) {
             folder(mac, kOwner);
             folder(mac + "/Users", kOwner);
             folder(mac + "/Users/" + homeName(kOwner), kOwner);
         }},
        {"a real Mac's shape: root's, each user's own home in it",
         [](const std::string& mac) {
             folder(mac, 0);
             folder(mac + "/Users", 0);
             for (const std::uint32_t uid : {kOwner, kAnother, kAdministrator}) folder(mac + "/Users/" + homeName(uid), uid);
         }},
        {"root's, the owner's home given to another user",
         [](const std::string& mac) {
             folder(mac, 0);
             folder(mac + "/Users", 0);
             folder(mac + "/Users/" + homeName(kOwner), kAnother);
         }},
        {"root's, Users open to everyone",
         [](const std::string& mac) {
             folder(mac, 0);
             folder(mac + "/Users", 0, 01777);
             folder(mac + "/Users/" + homeName(kOwner), kOwner);
         }},
        {"root's, the owner's home writable by the administrators' group",
         [](const std::string& mac) {
             folder(mac, 0);
             folder(mac + "/Users", 0);
             folder(mac + "/Users/" + homeName(kOwner), kOwner, 0775, kSudoGroup);
         }},
        {"another user's Mac, the owner's home in it",
         [](const std::string& mac) {
             folder(mac, kAnother);
             folder(mac + "/Users", kAnother);
             folder(mac + "/Users/" + homeName(kOwner), kOwner);
         }},
        {"root's, the owner's home a link to the owner's folder",
         [](const std::string& mac) {
             folder(mac, 0);
             folder(mac + "/Users", 0);
             folder(mac + "/Users/real", kOwner);
             fs::create_directory_symlink("real", mac + "/Users/" + homeName(kOwner));
         }},
    };
    return all;
}

struct Expected {
    Verdict verdict = Verdict::allowed;
    std::string folder;
    std::uint32_t owner = 0;
};
const Expected kAllowed{};

// shape × user, in the order of shapes() and kUsers.
const std::vector<std::array<Expected, 4>>& expectations() {
    const std::string ownersHome = "/Users/" + homeName(kOwner);
    static const std::vector<std::array<Expected, 4>> all{
        {Expected{}, Expected{Verdict::ownedByAnother, "/", kOwner}, Expected{Verdict::ownedByAnother, "/", kOwner},
         Expected{Verdict::ownedByAnother, "/", kOwner}},
        {kAllowed, kAllowed, kAllowed, kAllowed},
        {Expected{Verdict::ownedByAnother, ownersHome, kAnother}, kAllowed, kAllowed, kAllowed},
        {Expected{Verdict::changeableByOthers, "/Users", 0}, Expected{Verdict::changeableByOthers, "/Users", 0},
         Expected{Verdict::changeableByOthers, "/Users", 0}, Expected{Verdict::changeableByOthers, "/Users", 0}},
        {Expected{Verdict::changeableByOthers, ownersHome, kOwner}, kAllowed, kAllowed, kAllowed},
        {Expected{Verdict::ownedByAnother, "/", kAnother}, kAllowed, Expected{Verdict::ownedByAnother, "/", kAnother},
         Expected{Verdict::ownedByAnother, "/", kAnother}},
        {Expected{Verdict::notAFolder, ownersHome, 0}, kAllowed, kAllowed, kAllowed},
    };
    return all;
}

std::string text(const Expected& e) {
    if (e.verdict == Verdict::allowed) return "allowed";
    return std::to_string(static_cast<int>(e.verdict)) + " " + e.folder + " " + std::to_string(e.owner);
}

// Runs `body` in a child process of `user` (its groups included); what the body returns comes
// back through a pipe.
std::string runAs(const User& user, const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.uid) != 0 ||
            ::setuid(user.uid) != 0) {
            ::_exit(2);
        }
        const std::string answer = body();
        [[maybe_unused]] const auto written = ::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? answer : "child failed";
}

TEST(MacRootOwnershipTests, AMacRootIsOpenedOnlyForItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start processes of other users";
    for (std::size_t s = 0; s < shapes().size(); ++s) {
        const Shape& shape = shapes()[s];
        TempDir dir("corvane-whose-mac");
        const std::string mac = dir / "Mac";
        shape.make(mac);
        for (std::size_t u = 0; u < std::size(kUsers); ++u) {
            const User& user = kUsers[u];
            SCOPED_TRACE(std::string(shape.name) + ", started by " + user.role);
            const std::string found = runAs(user, [&] {
                // As the application: the folder opened once, then judged from that opening.
                const fsx::FD root(::open(mac.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!root) return std::string("cannot open");
                const MacRootOwnership ownership = MacRootOwnership::check(root.get(), user.uid, homeName(user.uid));
                return text({ownership.verdict, ownership.folder, ownership.owner});
            });
            EXPECT_EQ(found, text(expectations()[s][u]));
        }
    }
}

// The refusal says whose Mac it is and as whom Corvane opens it, in Italian and in English.
TEST(MacRootOwnershipTests, TheRefusalNamesWhoseMacItIs) {
    MacRootOwnership refused;
    refused.verdict = Verdict::ownedByAnother;
    refused.folder = "/Users/olga";
    refused.ownerName = "bruno";
    const std::string italian = refused.message("it");
    const std::string english = refused.message("en");
    EXPECT_EQ(italian, "Questo Mac è di bruno: la cartella /Users/olga appartiene a bruno. Corvane lo apre solo quando è "
                       "avviato come bruno.");
    EXPECT_EQ(english, "This Mac belongs to bruno: the folder /Users/olga is bruno’s. Corvane opens it only when it is "
                       "run as bruno.");
    EXPECT_EQ(refused.title("en"), "Corvane won’t open this Mac");
    for (const Verdict verdict : {Verdict::changeableByOthers, Verdict::notAFolder, Verdict::unreachable}) {
        refused.verdict = verdict;
        SCOPED_TRACE(static_cast<int>(verdict));
        EXPECT_NE(refused.message("it").find("/Users/olga"), std::string::npos);
        EXPECT_NE(refused.message("en"), refused.message("it")) << "no English text";
    }
    // Where nobody can be told as the medium's maker, the words name no owner, and say who may
    // open it where the medium keeps the owners it states.
    refused.verdict = Verdict::makerUnknown;
    for (const bool stated : {false, true}) {
        SCOPED_TRACE(stated);
        refused.ownersAsStated = stated;
        const std::string says = refused.message("en");
        EXPECT_NE(says.find("Corvane cannot tell who made the volume the folder /Users/olga of this Mac lies on"),
                  std::string::npos)
            << says;
        EXPECT_EQ(says.find("bruno"), std::string::npos) << says;
        EXPECT_EQ(says.find("never as root") != std::string::npos, stated) << says;
        EXPECT_EQ(refused.message("it").find("bruno"), std::string::npos);
    }
    refused.ownersAsStated = false;
    EXPECT_EQ(MacRootOwnership{}.message("it"), "");

    // The folder is named below the Mac root that was given, never as the Mac's bare "/".
    const struct {
        const char* given;
        const char* folder;
        const char* shown;
    } named[] = {
        {"/home/cvother/Mac demo", "/", "/home/cvother/Mac demo"},
        {"/home/cvother/Mac demo/", "/Users", "/home/cvother/Mac demo/Users"},
        {"/srv/mac", "/Users/olga", "/srv/mac/Users/olga"},
        {"", "/", "/"},
    };
    for (const auto& n : named) {
        refused.verdict = Verdict::ownedByAnother;
        refused.folder = n.folder;
        refused.givenFolder = n.given;
        EXPECT_EQ(refused.shownFolder(), n.shown);
        EXPECT_NE(refused.message("it").find(std::string("la cartella ") + n.shown + " appartiene"), std::string::npos)
            << refused.message("it");
    }
}

// ---- The application itself ----

struct CorvaneRun {
    int status = -1;
    std::string output;
    std::string error;
};

// Starts Corvane as `user` with `arguments`, its home a folder of its own, offscreen; waits at
// most a minute.
CorvaneRun runCorvaneAs(const User& user, const std::vector<std::string>& arguments, const std::string& home) {
    const std::string program = std::string(CORVANE_APP_CONTENTS) + "/MacOS/Corvane";
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.uid) != 0 ||
            ::setuid(user.uid) != 0) {
            ::_exit(126);
        }
        std::vector<std::string> words{program};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables{"HOME=" + home, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen",
                                           "LANG=C.UTF-8", "XDG_CACHE_HOME=" + home + "/.cache",
                                           "XDG_CONFIG_HOME=" + home + "/.config"};
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    CorvaneRun run;
    pollfd descriptors[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (::poll(descriptors, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (descriptors[i].fd < 0 || descriptors[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(descriptors[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? run.output : run.error).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(descriptors[i].fd);
                descriptors[i].fd = -1;
                --open;
            }
        }
    }
    if (open > 0) ::kill(pid, SIGKILL);
    for (const pollfd& descriptor : descriptors) {
        if (descriptor.fd >= 0) ::close(descriptor.fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Started on a Mac root that is not theirs, each user gets the refusal on the terminal (in the
// language asked for) and exit status 3, and the Mac root is as it was: no file or folder read,
// made or changed (every entry's bytes hashed, and access times that a read would move). On the
// real Mac's shape the owner's Corvane opens its window.
TEST(MacRootOwnershipTests, CorvaneRefusesAMacThatIsNotTheUsersReadingAndWritingNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start Corvane as other users";
    struct Cell {
        std::size_t shape;
        std::size_t user;
        const char* language;
        std::string says;  // on standard error
    };
    const std::vector<Cell> refused{
        // Users without a name in the user database are named by their number.
        // The folder is named below the Mac root as it was given ("@" stands for it).
        {0, 1, "it", "Questo Mac è di 4801: la cartella @ appartiene a 4801."},  // the owner's Mac, another user
        {0, 3, "en", "This Mac belongs to 4801: the folder @ is 4801’s."},      // the owner's Mac, root
        {2, 0, "en", "This Mac belongs to 4802: the folder @/Users/user4801 is 4802’s."},
        {3, 3, "it", "Altri utenti possono modificare la cartella @/Users"},
        {5, 2, "en", "This Mac belongs to 4802: the folder @ is 4802’s."},
    };
    for (const Cell& cell : refused) {
        const User& user = kUsers[cell.user];
        SCOPED_TRACE(std::string(shapes()[cell.shape].name) + ", started by " + user.role);
        TempDir dir("corvane-whose-mac");
        const std::string mac = dir / "Mac";
        shapes()[cell.shape].make(mac);
        content(mac, 0);
        const std::string home = dir.makeDirectory("home");
        ASSERT_EQ(::chown(home.c_str(), user.uid, user.uid), 0);

        const TreeSnapshot before = TreeSnapshot::of(mac);
        TreeSnapshot::markUnread(mac);
        const TreeSnapshot unread = TreeSnapshot::of(mac, false);
        const CorvaneRun run = runCorvaneAs(user, {"--mac-root", mac, "--language", cell.language, "--startup-probe"}, home);
        EXPECT_EQ(run.status, 3) << run.error;
        std::string says = cell.says;
        says.replace(says.find('@'), 1, mac);
        EXPECT_NE(run.error.find(says), std::string::npos) << run.error;
        EXPECT_NE(run.output.find("mac-root-refused"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("first-paint"), std::string::npos);

        std::string read;
        for (const std::string& path : unread.readIn(TreeSnapshot::of(mac, false))) read += path + "\n";
        EXPECT_EQ(read, "") << "read in the Mac root";
        std::string changed;
        for (const std::string& line : before.changesTo(TreeSnapshot::of(mac))) changed += line + "\n";
        EXPECT_EQ(changed, "") << "changed in the Mac root";
    }
}

// On the real Mac's shape the owner's Corvane opens its window.
TEST(MacRootOwnershipTests, CorvaneOpensTheOwnersHomeInARootOwnedMac) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start Corvane as another user";
    TempDir dir("corvane-whose-mac");
    const std::string mac = dir / "Mac";
    shapes()[1].make(mac);
    const std::string home = dir.makeDirectory("home");
    ASSERT_EQ(::chown(home.c_str(), kOwner, kOwner), 0);
    const CorvaneRun run = runCorvaneAs(kUsers[0], {"--mac-root", mac, "--startup-probe"}, home);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_NE(run.output.find("first-paint"), std::string::npos) << run.output << run.error;
}

}  // namespace macRootOwnershipTests
}  // namespace
}  // namespace corvane
