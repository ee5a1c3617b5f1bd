// Corvane's own files (the defaults, the caches, the store of disabled agents) are kept only in
// folders that nobody but the user and root can change, reached with no link: a folder another
// user can write, or a link anywhere on the way, gives no folder; files are read without
// following a link, replaced by renaming a new file over them, set aside by renaming. The
// owner's own links at every name Corvane keeps lead nowhere outside the Mac root. On the host
// the places follow $HOME and the XDG variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Platform/OwnFiles.h"
#include "Corvane/Platform/UserDefaults.h"
#include "Support/TempDir.h"
#include "Support/TreeSnapshot.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace ownFilesTests {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TreeSnapshot;

constexpr std::uint32_t kUser = 4801;     // no entry in the user database
constexpr std::uint32_t kAnother = 4802;
constexpr std::uint32_t kSudoGroup = 27;  // Debian's administrators

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// An access list on `path` that lets user `uid` write (mask rwx), in the kernel's xattr form.
bool grantWriteTo(const std::string& path, std::uint32_t uid) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    };
    const std::uint32_t version = 2;
    const Entry entries[] = {{0x01, 7, 0xffffffffu}, {0x02, 7, uid},         {0x04, 7, 0xffffffffu},
                             {0x10, 7, 0xffffffffu}, {0x20, 5, 0xffffffffu}};
    std::string bytes(reinterpret_cast<const char*>(&version), sizeof version);
    bytes.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

TEST(OwnFilesTests, AFolderIsTrustedOnlyWhenNoOtherUserCanChangeIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to other users";
    struct Row {
        const char* name;
        std::uint32_t owner;
        std::uint32_t group;
        mode_t mode;
        bool accessList;
        FolderTrust::Verdict expected;
    };
    using V = FolderTrust::Verdict;
    const Row rows[] = {
        {"the user's own", kUser, kUser, 0755, false, V::trusted},
        {"root's", 0, 0, 0755, false, V::trusted},
        {"another user's", kAnother, kAnother, 0755, false, V::ownedByAnother},
        {"another user's, closed", kAnother, kAnother, 0700, false, V::ownedByAnother},
        {"the user's own, everyone may write", kUser, kUser, 0777, false, V::changeableByOthers},
        {"root's, sticky, everyone may write", 0, 0, 01777, false, V::changeableByOthers},
        {"root's, the administrators' group may write", 0, kSudoGroup, 0775, false, V::changeableByOthers},
        {"the user's own, a group of no known user may write", kUser, kUser, 0775, false, V::changeableByOthers},
        {"root's, root's private group may write", 0, 0, 0775, false, V::trusted},
        {"root's, root's group and an access list naming another user", 0, 0, 0775, true, V::changeableByOthers},
    };
    TempDir dir("corvane-trust");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = dir.makeDirectory(row.name);
        ASSERT_EQ(::chown(folder.c_str(), row.owner, row.group), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
        if (row.accessList && !grantWriteTo(folder, kAnother)) {
            ADD_FAILURE() << "no access lists here: " << std::strerror(errno);
            continue;
        }
        const fsx::FD fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        EXPECT_EQ(FolderTrust::judge(fd.get(), kUser), row.expected);
    }
}

// The way below the anchor: walked with no link, through trusted folders only, made when asked.
TEST(OwnFilesTests, AFolderOfOursIsReachedWithNoLinkAndThroughTrustedFoldersOnly) {
    struct Row {
        const char* name;
        std::function<void(const TempDir& anchor, const TempDir& outside)> shape;
        bool create;
        int failure;  // 0: opened
    };
    const bool root = ::geteuid() == 0;
    const std::vector<Row> rows{
        {"all there", [](const TempDir& a, const TempDir&) { a.makeDirectory("a/b/c"); }, false, 0},
        {"missing, made", [](const TempDir&, const TempDir&) {}, true, 0},
        {"missing, not made", [](const TempDir&, const TempDir&) {}, false, ENOENT},
        {"a link on the way, to a folder of ours",
         [](const TempDir& a, const TempDir&) {
             a.makeDirectory("real/b/c");
             a.makeDirectory("a");
             fs::create_directory_symlink(a / "real/b", a / "a/b");
         },
         true, ELOOP},
        {"the folder itself a link, to a folder outside",
         [](const TempDir& a, const TempDir& o) {
             a.makeDirectory("a/b");
             fs::create_directory_symlink(o.path(), a / "a/b/c");
         },
         true, ELOOP},
        {"a file on the way", [](const TempDir& a, const TempDir&) { a.writeFile("a/b", "x"); }, true, ENOTDIR},
        {"a folder everyone may write on the way",
         [](const TempDir& a, const TempDir&) {
             a.makeDirectory("a/b/c");
             ::chmod((a / "a/b").c_str(), 0777);
         },
         true, EPERM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir anchor("corvane-own-anchor");
        TempDir outside("corvane-own-outside");
        row.shape(anchor, outside);
        const TreeSnapshot before = TreeSnapshot::of(outside.path());
        const fsx::FD fd(::open(anchor.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        int failure = -1;
        const std::optional<OwnFolder> folder =
            OwnFolder::open(fd.get(), "a/b/c", static_cast<std::uint32_t>(::geteuid()), row.create, &failure);
        EXPECT_EQ(folder.has_value(), row.failure == 0);
        EXPECT_EQ(failure, row.failure) << std::strerror(failure);
        if (folder) {
            struct stat opened {};
            struct stat named {};
            ASSERT_EQ(::fstat(folder->descriptor(), &opened), 0);
            ASSERT_EQ(::lstat((anchor / "a/b/c").c_str(), &named), 0);
            EXPECT_EQ(opened.st_ino, named.st_ino) << "the folder of that name";
            if (row.create && row.name == std::string("missing, made")) {
                EXPECT_EQ(fs::status(anchor / "a/b/c").permissions(), fs::perms::owner_all);
            }
        }
        EXPECT_EQ(joined(before.changesTo(TreeSnapshot::of(outside.path()))), "");
    }
    if (!root) return;
    // Another user's folder on the way, however open.
    TempDir anchor("corvane-own-anchor");
    anchor.makeDirectory("a/b/c");
    ASSERT_EQ(::chown((anchor / "a/b").c_str(), kAnother, kAnother), 0);
    const fsx::FD fd(::open(anchor.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    int failure = 0;
    EXPECT_FALSE(OwnFolder::open(fd.get(), "a/b/c", 0, true, &failure));
    EXPECT_EQ(failure, EPERM);
}

// A file of ours is read without following a link and only when it is the user's plain file;
// it is replaced by renaming a new file over the name (a link there is replaced, its target left
// alone) and set aside by renaming.
TEST(OwnFilesTests, FilesAreReadWithoutFollowingAndReplacedByRenaming) {
    TempDir dir("corvane-own-files");
    TempDir outside("corvane-own-outside");
    const std::string secret = outside.writeFile("secret.json", R"({"secret": 1})", 0600);
    ::mkfifo((dir / "fifo").c_str(), 0600);
    fs::create_symlink(secret, dir / "link");
    dir.writeFile("plain", "plain bytes", 0600);
    ::link((dir / "plain").c_str(), (dir / "second name").c_str());
    dir.writeFile("mine", "mine", 0600);
    const TreeSnapshot before = TreeSnapshot::of(outside.path());

    const fsx::FD anchor(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<OwnFolder> folder = OwnFolder::open(anchor.get(), "", static_cast<std::uint32_t>(::geteuid()), false);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->read("mine", 100), "mine");
    EXPECT_FALSE(folder->read("link", 100)) << "a link is never followed";
    EXPECT_FALSE(folder->read("fifo", 100)) << "a FIFO is no file of ours (and is not waited on)";
    EXPECT_FALSE(folder->read("plain", 100)) << "a file with a second name may be someone else's";
    EXPECT_FALSE(folder->read("mine", 3)) << "longer than asked";
    EXPECT_FALSE(folder->openFile("link"));
    EXPECT_EQ(folder->presence("link"), OwnFolder::Presence::present);
    EXPECT_EQ(folder->presence("none"), OwnFolder::Presence::absent);

    EXPECT_TRUE(folder->replace("link", "new bytes"));
    EXPECT_EQ(fs::symlink_status(dir / "link").type(), fs::file_type::regular);
    EXPECT_EQ(testing::readFile(dir / "link"), "new bytes");
    EXPECT_EQ(fs::status(dir / "link").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(folder->rename("mine", "mine.corrupt"));
    EXPECT_EQ(testing::readFile(dir / "mine.corrupt"), "mine");
    EXPECT_FALSE(folder->replace("../escape", "x"));
    EXPECT_FALSE(folder->replace("mine", [](int) { return false; })) << "a failed write replaces nothing";
    EXPECT_FALSE(fs::exists(dir / "mine"));
    // No temporary file is left behind.
    std::vector<std::string> names = folder->names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"fifo", "link", "mine.corrupt", "plain", "second name"}));
    EXPECT_EQ(joined(before.changesTo(TreeSnapshot::of(outside.path()))), "");
}

// A Mac root laid out for the user running the tests, her preferences and caches in it, and a
// folder outside it where her links lead.
struct LinkedMac {
    TempDir mac{"corvane-own-mac"};
    TempDir outside{"corvane-own-outside"};
    std::string user = "olga";
    std::string home = mac / ("Users/" + user);
    std::string preferences = home + "/Library/Preferences";
    std::string defaultsFile = preferences + "/io.corvane.app.json";

    LinkedMac() {
        mac.makeDirectory("Users/" + user + "/Library/Preferences");
        mac.makeDirectory("Users/" + user + "/Library/Caches");
        outside.writeFile("secret.json", R"({"Corvane.scanSounds": false, "secret": "root's"})", 0600);
        outside.writeFile("target", "root's own file", 0600);
        outside.makeDirectory("folder");
    }

    void link(const std::string& at, const std::string& to) const {
        std::error_code ignored;
        fs::remove_all(at, ignored);
        fs::create_symlink(to, at);
    }
};

// The owner's own links at every name Corvane keeps in her Mac root (the defaults file, its
// ".corrupt" copy, the folders on the way): reading and saving the defaults reads, makes and
// changes nothing outside the Mac root. (The cache folders are shown with the brand images.)
TEST(OwnFilesTests, TheOwnersLinksAtTheDefaultsLeadNowhereOutsideTheMacRoot) {
    struct Row {
        const char* name;
        std::function<void(const LinkedMac&)> plant;
        bool saved;  // the value reaches a file in the Mac root
    };
    const std::vector<Row> rows{
        {"the defaults file, a link to a file outside",
         [](const LinkedMac& m) { m.link(m.defaultsFile, m.outside / "secret.json"); }, true},
        {"the defaults file, a relative link climbing out",
         [](const LinkedMac& m) {
             m.link(m.defaultsFile, fs::relative(m.outside / "secret.json", m.preferences).string());
         },
         true},
        {"an unreadable file, and its aside name a link outside",
         [](const LinkedMac& m) {
             m.mac.writeFile("Users/olga/Library/Preferences/io.corvane.app.json", "not json", 0600);
             m.link(m.defaultsFile + ".corrupt", m.outside / "target");
         },
         true},
        {"the preferences folder, a link outside",
         [](const LinkedMac& m) { m.link(m.preferences, m.outside / "folder"); }, false},
        {"the Library folder, a link outside", [](const LinkedMac& m) { m.link(m.home + "/Library", m.outside / "folder"); },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LinkedMac m;
        row.plant(m);
        const TreeSnapshot before = TreeSnapshot::of(m.outside.path());
        TreeSnapshot::markUnread(m.outside.path());
        const TreeSnapshot unread = TreeSnapshot::of(m.outside.path(), false);
        {
            const MacRoot root(m.mac.path(), m.user);
            UserDefaults defaults(OwnPlaces::defaults(root, {}), "io.corvane.app.json");
            EXPECT_FALSE(defaults.value("secret")) << "read through a link";
            EXPECT_EQ(defaults.set("Corvane.scanSounds", true), row.saved);
        }
        EXPECT_EQ(joined(unread.readIn(TreeSnapshot::of(m.outside.path(), false))), "") << "read outside the Mac root";
        EXPECT_EQ(joined(before.changesTo(TreeSnapshot::of(m.outside.path()))), "") << "changed outside the Mac root";
        if (row.saved) {
            EXPECT_EQ(fs::symlink_status(m.defaultsFile).type(), fs::file_type::regular);
            EXPECT_EQ(nlohmann::json::parse(testing::readFile(m.defaultsFile)).value("Corvane.scanSounds", false), true);
        }
    }
}

// An unreadable defaults file is set aside beside it, renamed, before the next save replaces it;
// a readable one is read back by a later launch.
TEST(OwnFilesTests, AnUnreadableDefaultsFileIsSetAsideByRenaming) {
    LinkedMac m;
    m.mac.writeFile("Users/olga/Library/Preferences/io.corvane.app.json", "[1, 2", 0600);
    const MacRoot root(m.mac.path(), m.user);
    {
        UserDefaults defaults(OwnPlaces::defaults(root, {}), "io.corvane.app.json");
        EXPECT_FALSE(defaults.value("anything"));
        EXPECT_EQ(testing::readFile(m.defaultsFile + ".corrupt"), "[1, 2");
        EXPECT_TRUE(defaults.set("Corvane.Activity.v1", nlohmann::json::array()));
    }
    UserDefaults later(OwnPlaces::defaults(root, {}), "io.corvane.app.json");
    EXPECT_EQ(later.value("Corvane.Activity.v1"), nlohmann::json::array());
    EXPECT_EQ(testing::readFile(m.defaultsFile + ".corrupt"), "[1, 2");
}

// How the defaults file was read is told as data: a file that cannot be read is never taken for
// one that was never written. What cannot be read is set aside (and the kept copy named); what
// cannot be moved either is left as it is and never written over; a folder that cannot be reached
// keeps values in memory only.
TEST(OwnFilesTests, TheDefaultsSayHowTheirFileWasRead) {
    using Outcome = UserDefaultsReading::Outcome;
    using Problem = UserDefaultsReading::Problem;
    struct Row {
        const char* name;
        std::function<void(const TempDir&)> plant;  // the file is "prefs/<file>"
        Outcome outcome;
        Problem problem;
        bool saves;  // a later set() is written to the file
        const char* kept = ".corrupt";  // the kept copy's name after the file's
        std::string file = "defaults.json";
    };
    const std::vector<Row> rows{
        {"no folder yet", [](const TempDir&) {}, Outcome::absent, Problem::none, true},
        {"a folder without the file", [](const TempDir& d) { d.makeDirectory("prefs", 0700); }, Outcome::absent,
         Problem::none, true},
        {"an object of values", [](const TempDir& d) { d.writeFile("prefs/defaults.json", R"({"kept": 1})", 0600); },
         Outcome::read, Problem::none, true},
        {"an empty file", [](const TempDir& d) { d.writeFile("prefs/defaults.json", "", 0600); }, Outcome::read,
         Problem::none, true},
        {"text that is not JSON", [](const TempDir& d) { d.writeFile("prefs/defaults.json", "[1, 2", 0600); },
         Outcome::setAside, Problem::notJSON, true},
        {"JSON that is no object", [](const TempDir& d) { d.writeFile("prefs/defaults.json", "[1, 2]", 0600); },
         Outcome::setAside, Problem::notObject, true},
        {"a folder with the file's name", [](const TempDir& d) { d.makeDirectory("prefs/defaults.json", 0700); },
         Outcome::setAside, Problem::notRegularFile, true},
        {"a FIFO with the file's name",
         [](const TempDir& d) {
             d.makeDirectory("prefs", 0700);
             ASSERT_EQ(::mkfifo((d / "prefs/defaults.json").c_str(), 0600), 0);
         },
         Outcome::setAside, Problem::notRegularFile, true},
        {"a file with a second link",
         [](const TempDir& d) {
             d.writeFile("prefs/defaults.json", R"({"kept": 1})", 0600);
             ASSERT_EQ(::link((d / "prefs/defaults.json").c_str(), (d / "prefs/other").c_str()), 0);
         },
         Outcome::setAside, Problem::notOwnFile, true},
        {"a file longer than the store reads",
         [](const TempDir& d) {
             const std::string path = d.writeFile("prefs/defaults.json", "{}", 0600);
             ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(UserDefaults::maximumFileBytes) + 1), 0);
         },
         Outcome::setAside, Problem::tooLarge, true},
        {"an unreadable file, with copies kept at earlier starts",
         [](const TempDir& d) {
             d.writeFile("prefs/defaults.json", "[1, 2", 0600);
             d.writeFile("prefs/defaults.json.corrupt", "earlier", 0600);
             d.writeFile("prefs/defaults.json.corrupt-2/inside", "earlier still", 0600);
         },
         Outcome::setAside, Problem::notJSON, true, ".corrupt-3"},
        {"an unreadable file whose aside name cannot be taken",
         [](const TempDir& d) { d.writeFile("prefs/" + std::string(250, 'd'), "[1, 2", 0600); },
         Outcome::leftInPlace, Problem::notJSON, false, "", std::string(250, 'd')},
        {"a folder others can change",
         [](const TempDir& d) {
             d.writeFile("prefs/defaults.json", R"({"kept": 1})", 0600);
             ASSERT_EQ(::chmod((d / "prefs").c_str(), 0777), 0);
         },
         Outcome::unreachable, Problem::folderNotReachable, false},
        {"a file on the way to the folder", [](const TempDir& d) { d.writeFile("prefs", "", 0600); },
         Outcome::unreachable, Problem::folderNotReachable, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir("corvane-defaults-reading");
        row.plant(dir);
        const std::string path = dir / ("prefs/" + row.file);
        const std::optional<std::string> before =
            fs::is_regular_file(path) && fs::file_size(path) < 64 ? std::optional(testing::readFile(path)) : std::nullopt;
        UserDefaults defaults(path);
        const UserDefaultsReading reading = defaults.reading();
        EXPECT_EQ(reading.outcome, row.outcome);
        EXPECT_EQ(reading.problem, row.problem);
        EXPECT_EQ(reading.lostValues(), row.outcome != Outcome::read && row.outcome != Outcome::absent);
        if (row.outcome == Outcome::setAside) {
            EXPECT_EQ(reading.keptPath, path + row.kept);
            EXPECT_NE(fs::symlink_status(reading.keptPath).type(), fs::file_type::not_found);
            if (before) {
                EXPECT_EQ(testing::readFile(reading.keptPath), *before);
            }
        } else {
            EXPECT_EQ(reading.keptPath, "");
        }
        if (row.outcome == Outcome::unreachable) {
            EXPECT_NE(reading.error, 0);
        }
        if (row.problem == Problem::tooLarge) {
            EXPECT_EQ(reading.size, UserDefaults::maximumFileBytes + 1);
        }
        EXPECT_EQ(defaults.value("kept").has_value(), row.outcome == Outcome::read && before && *before != "");
        EXPECT_EQ(defaults.set("new", true), row.saves);
        if (row.outcome == Outcome::leftInPlace) {
            EXPECT_EQ(testing::readFile(path), *before) << "written over what could not be read";
        }
        if (row.outcome == Outcome::unreachable && before) {
            // The folder mended while the store lives: what it never read is still not written over.
            ASSERT_EQ(::chmod((dir / "prefs").c_str(), 0700), 0);
            EXPECT_FALSE(defaults.set("later", true));
            EXPECT_EQ(testing::readFile(path), *before) << "written over what was never read";
        }
        // Copies kept at earlier starts are kept as they were.
        if (std::error_code ignored; fs::exists(path + ".corrupt-2", ignored)) {
            EXPECT_EQ(testing::readFile(path + ".corrupt"), "earlier");
            EXPECT_EQ(testing::readFile(path + ".corrupt-2/inside"), "earlier still");
        }
        // The first reading is what is told, whatever the store did since.
        EXPECT_EQ(defaults.reading(), reading);
    }
}

// On the host the places follow $HOME and the XDG variables, as desktop programs do, and a home
// that another user can change (root started with someone else's $HOME) keeps nothing of ours.
TEST(OwnFilesTests, OnTheHostThePlacesFollowHomeAndTheXdgVariables) {
    const MacRoot host;
    struct Row {
        const char* name;
        OwnPlaces::Environment environment;
        std::string defaults;
        std::string caches;
    };
    const Row rows[] = {
        {"home only", {"/home/olga", std::nullopt, std::nullopt}, "/home/olga/.config/Corvane",
         "/home/olga/.cache/io.corvane.app"},
        {"XDG folders", {"/home/olga", "/srv/olga/config", "/var/cache/olga"}, "/srv/olga/config/Corvane",
         "/var/cache/olga/io.corvane.app"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OwnPlaces::defaults(host, row.environment).path(), row.defaults);
        EXPECT_EQ(OwnPlaces::caches(host, row.environment).path(), row.caches);
    }

    // The process's own environment: $HOME wins over the user database's home.
    TempDir home("corvane-own-home");
    const std::optional<std::string> previousHome =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    const std::optional<std::string> previousConfig =
        std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME")) : std::nullopt;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const OwnPlaces::Environment environment = OwnPlaces::environment();
    EXPECT_EQ(environment.home, home.path());
    EXPECT_EQ(UserDefaults::standardFilePath(), home / ".config/Corvane/defaults.json");
    EXPECT_TRUE(UserDefaults::standard()->set("Corvane.scanSounds", false));
    EXPECT_TRUE(fs::is_regular_file(home / ".config/Corvane/defaults.json"));
    if (previousHome) ::setenv("HOME", previousHome->c_str(), 1);
    if (previousConfig) ::setenv("XDG_CONFIG_HOME", previousConfig->c_str(), 1);

    if (::geteuid() != 0) return;
    // Root given another user's home: nothing of Corvane's is kept there.
    TempDir theirs("corvane-own-theirs");
    ASSERT_EQ(::chown(theirs.path().c_str(), kAnother, kAnother), 0);
    const TreeSnapshot before = TreeSnapshot::of(theirs.path());
    UserDefaults defaults(OwnPlaces::defaults(host, {theirs.path(), std::nullopt, std::nullopt}), "defaults.json");
    EXPECT_FALSE(defaults.set("Corvane.scanSounds", false));
    EXPECT_FALSE(OwnPlaces::caches(host, {theirs.path(), std::nullopt, std::nullopt}).open(true));
    EXPECT_EQ(joined(before.changesTo(TreeSnapshot::of(theirs.path()))), "");
}

}  // namespace ownFilesTests
}  // namespace
}  // namespace corvane
