// One trust rule for every check: Corvane's own files, the environment's places, the programs
// administrator steps run and the SQLite file layer the browser readings load agree on each
// layout of a build folder (a clone below /tmp among them). A private group counts every member,
// those only the shadow group file lists included. A save killed midway leaves a temporary that
// the next save removes, and only that. A second window on one store is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Corvane/Platform/FolderTrust.h"
#include "Corvane/Platform/OwnFiles.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Platform/TrustedEnvironment.h"
#include "Corvane/Privacy/BrowserDatabaseShell.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace folderTrustTests {

namespace fs = std::filesystem;
using testing::TempDir;
using Verdict = FolderTrust::Verdict;

// Two account ids that differ from root's 0; owned() uses each as both owner and group, and
// accountsWith names them mara and luca.
constexpr std::uint32_t kUser = 4841;
constexpr std::uint32_t kOther = 4842;

// lchown changes a link itself rather than its target, and giving the group the same id as the
// owner keeps each layout's group under the layout's control. chmod then sets the mode.
void owned(const std::string& path, std::uint32_t owner, mode_t mode) {
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A build's tools folder below `top`: top/clone/build/Tools/corvane-sqlite-guard.so, every folder
// root's 0755 and the layer root's 0755 unless the layout changes it.
struct Clone {
    std::string clone;
    std::string tools;
    std::string layer;
    // Builds clone, build and Tools below top, then writes a placeholder layer file and gives all
    // four to root at 0755. top itself is left alone here; the test sets it to 0755 before
    // building the clone.
    explicit Clone(const std::string& top) {
        clone = top + "/clone";
        tools = clone + "/build/Tools";
        fs::create_directories(tools);
        layer = tools + "/" + std::string(BrowserDatabaseShell::kGuardFile);
        std::ofstream(layer) << "layer";
        for (const std::string& folder : {clone, clone + "/build", tools}) owned(folder, 0, 0755);
        owned(layer, 0, 0755);
    }
};

// Each layout is judged for root's uid and for kUser's. All four checks must give the same answer
// the layout expects for that uid.
TEST(FolderTrustTests, EveryCheckJudgesABuildFolderByTheOneRule) {
    // Only root can hand folders to kUser, kOther or root with lchown.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the layout's folders away";
    struct Layout {
        const char* name;
        std::function<void(const Clone&)> change;
        bool forRoot;  // root's process may use the layer, run the program, trust the place
        bool forUser;  // the same for kUser's
    };
    // The expected pair (false, true) for "the user's own clone" says a tree owned by kUser is
    // accepted for kUser's process but not for root's. Every other layout expects one answer for
    // both uids.
    const std::vector<Layout> layouts = {
        {"root's clone in root's sticky folder, as below /tmp", {}, true, true},
        {"the clone open to everyone", [](const Clone& c) { owned(c.clone, 0, 0777); }, false, false},
        {"the clone a sticky folder of root's, the build in it root's", [](const Clone& c) { owned(c.clone, 0, 01777); },
         true, true},
        {"the build another's in root's sticky clone",
         [](const Clone& c) {
             // The clone is made a sticky folder of root's, but the build inside it belongs to
             // kOther. Both uids must then refuse it.
             owned(c.clone, 0, 01777);
             owned(c.clone + "/build", kOther, 0755);
         },
         false, false},
        {"the layer another's", [](const Clone& c) { owned(c.layer, kOther, 0755); }, false, false},
        {"the layer writable by another's group",
         [](const Clone& c) {
             // The layer is group-writable, and its group is then set to kOther.
             owned(c.layer, 0, 0775);
             ASSERT_EQ(::chown(c.layer.c_str(), 0, kOther), 0);
         },
         false, false},
        {"the user's own clone",
         [](const Clone& c) {
             for (const std::string& folder : {c.clone, c.clone + "/build", c.tools}) owned(folder, kUser, 0755);
             owned(c.layer, kUser, 0755);
         },
         false, true},
        {"a link of another's on the way",
         [](const Clone& c) {
             // build becomes a relative link to real. The link itself is given to kOther, so the
             // way to the layer now passes a link of another's.
             fs::rename(c.clone + "/build", c.clone + "/real");
             fs::create_directory_symlink("real", c.clone + "/build");
             ASSERT_EQ(::lchown((c.clone + "/build").c_str(), kOther, kOther), 0);
         },
         false, false},
    };
    // Each layout gets a fresh top folder, so one layout's changes never carry into the next.
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        TempDir top("corvane-clone");  // in the sticky /tmp of root's, or where TMPDIR says
        ::chmod(top.path().c_str(), 0755);
        // Skips unless top sits directly in /tmp and /tmp is root's. Masking with 01777 keeps the
        // sticky bit and all nine permission bits: mode 041777 gives 01777 and passes, 040755
        // gives 0755 and skips. The skip ends the whole test, not only this layout.
        const std::string parent = fs::path(top.path()).parent_path();
        struct stat above {};
        ASSERT_EQ(::stat(parent.c_str(), &above), 0);
        if (parent != "/tmp" || above.st_uid != 0 || (above.st_mode & 01777) != 01777) {
            GTEST_SKIP() << "the temporary folder is not a sticky folder of root's below /: " << parent;
        }
        const Clone clone(top.path());
        if (layout.change) layout.change(clone);
        BrowserDatabaseShell::setGuardFolder(clone.tools);
        for (const auto& [uid, expected] : {std::pair{std::uint32_t{0}, layout.forRoot}, std::pair{kUser, layout.forUser}}) {
            SCOPED_TRACE(uid);
            // The optional must hold a value, and the descriptor in it must also test true, for
            // the way to count as trusted.
            const std::optional<fsx::FD> end = FolderTrust::way(clone.layer, uid, FolderTrust::Target::file);
            EXPECT_EQ(end && *end, expected) << "FolderTrust::way";
            EXPECT_EQ(TrustedEnvironment::isTrusted(clone.layer, uid, TrustedEnvironment::Target::file), expected)
                << "TrustedEnvironment";
            // The check returns no value when it accepts the layer.
            EXPECT_EQ(!PrivilegedTools::check(clone.layer, uid).has_value(), expected) << "PrivilegedTools";
            // guardLayer and guard take no uid. They run inside the scope of a ScopedProcessUser
            // built from uid.
            const ScopedProcessUser user(uid);
            const BrowserDatabaseShell::GuardLayer layer = BrowserDatabaseShell::guardLayer();
            EXPECT_EQ(layer.availability, expected ? BrowserDatabaseShell::GuardAvailability::available
                                                   : BrowserDatabaseShell::GuardAvailability::changeableByOthers)
                << "the SQLite layer";
            EXPECT_EQ(BrowserDatabaseShell::guard().has_value(), expected);
        }
        BrowserDatabaseShell::setGuardFolder({});
    }
}

// A layer that does not exist is reported as missing, not as changeable by others. The reported
// path is still the folder joined with kGuardFile.
TEST(FolderTrustTests, TheLayerMissingIsSaidApartFromOneOthersCanChange) {
    TempDir top("corvane-clone");
    BrowserDatabaseShell::setGuardFolder(top / "no-tools");
    const BrowserDatabaseShell::GuardLayer layer = BrowserDatabaseShell::guardLayer();
    EXPECT_EQ(layer.availability, BrowserDatabaseShell::GuardAvailability::missing);
    EXPECT_EQ(layer.path, top / "no-tools/" + std::string(BrowserDatabaseShell::kGuardFile));
    BrowserDatabaseShell::setGuardFolder({});
}

// ---- Private groups ----

AccountDatabase accountsWith(std::vector<AccountDatabase::User> extraUsers, std::vector<std::string> groupMembers,
                             std::optional<std::vector<AccountDatabase::ShadowGroup>> shadow) {
    // Every database starts from the same three accounts. Extra users are appended, kUser's group
    // lists groupMembers, and shadow is returned as given, with nullopt standing for an unreadable
    // shadow file. The lambdas capture by value, so the database outlives the arguments.
    AccountDatabase database;
    std::vector<AccountDatabase::User> users = {{0, 0, "root"}, {kUser, kUser, "mara"}, {kOther, kOther, "luca"}};
    users.insert(users.end(), extraUsers.begin(), extraUsers.end());
    database.users = [users] { return std::optional(users); };
    database.groups = [groupMembers] {
        return std::optional<std::vector<AccountDatabase::Group>>(
            {{0, "root", {}}, {kUser, "mara", groupMembers}, {kOther, "luca", {}}});
    };
    database.shadowGroups = [shadow] { return shadow; };
    return database;
}

TEST(FolderTrustTests, APrivateGroupCountsEveryMemberTheDatabasesList) {
    using Shadow = AccountDatabase::ShadowGroup;
    struct Row {
        const char* name;
        AccountDatabase accounts;
        Verdict expected;
    };
    // In "luca in another group's shadow entry", the shadow entry belongs to group luca, so mara's
    // group stays private. In the last row, ugo (4843) has kUser as his primary group, which makes
    // the group shared.
    const std::vector<Row> rows = {
        {"mara alone in her group", accountsWith({}, {}, std::vector<Shadow>{{"mara", {}, {}}}), Verdict::trusted},
        {"mara listed as her own member", accountsWith({}, {"mara"}, std::vector<Shadow>{{"mara", {"mara"}, {}}}),
         Verdict::trusted},
        {"luca listed in the group file", accountsWith({}, {"luca"}, std::vector<Shadow>{}), Verdict::changeableByOthers},
        {"luca listed only in the shadow group file", accountsWith({}, {}, std::vector<Shadow>{{"mara", {"luca"}, {}}}),
         Verdict::changeableByOthers},
        {"luca the shadow group's administrator", accountsWith({}, {}, std::vector<Shadow>{{"mara", {}, {"luca"}}}),
         Verdict::changeableByOthers},
        {"luca in another group's shadow entry", accountsWith({}, {}, std::vector<Shadow>{{"luca", {"luca", "mara"}, {}}}),
         Verdict::trusted},
        {"the shadow group file unreadable", accountsWith({}, {}, std::nullopt), Verdict::changeableByOthers},
        {"another user with mara's group as primary", accountsWith({{4843, kUser, "ugo"}}, {}, std::vector<Shadow>{}),
         Verdict::changeableByOthers},
    };
    // The Stat describes a 0775 folder of kUser and kUser's group. Being group-writable, it is
    // trusted only when that group is kUser's private group.
    TempDir dir;
    const std::string folder = dir.makeDirectory("home");
    fsx::Stat st;
    st.mode = S_IFDIR | 0775;
    st.uid = kUser;
    st.gid = kUser;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FolderTrust::setAccounts(row.accounts);
        // A group counts as private exactly when the row expects the folder to be trusted.
        EXPECT_EQ(FolderTrust::isPrivateGroupOf(kUser, kUser), row.expected == Verdict::trusted);
        const fsx::FD fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // The observation stands for a group-writable folder of mara's; the descriptor is asked
        // only for an access list, of which the test's folder has none.
        EXPECT_EQ(FolderTrust::judge(fd.get(), st, kUser), row.expected);
    }
    FolderTrust::setAccounts({});
}

// ---- Temporaries of saves killed midway ----

pid_t deadProcess() {
    // The child exits at once and waitpid reaps it, so the returned pid names a process that has
    // ended.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(FolderTrustTests, TheNextSaveRemovesOnlyTheDeadTemporariesOfItsFile) {
    TempDir dir;
    // Opens the temporary folder as the OwnFolder itself ("" relative to the anchor), owned by
    // this process's effective uid.
    const fsx::FD anchor(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<OwnFolder> folder =
        OwnFolder::open(anchor.get(), "", static_cast<std::uint32_t>(::geteuid()), false);
    ASSERT_TRUE(folder);
    const std::string dead = std::to_string(deadProcess());
    // The parent process stays alive while the test runs, so its pid stands for a save still in
    // flight.
    const std::string alive = std::to_string(::getppid());
    struct Entry {
        std::string name;
        bool removed;
    };
    // Only a name of the form .defaults.json.tmp-<pid>-<n>-<n>, whose pid is dead, is expected to
    // go. Wrong file, a live or own pid, too few or too many fields, or no leading dot all stay.
    const std::vector<Entry> entries = {
        {".defaults.json.tmp-" + dead + "-3-123456", true},
        {".defaults.json.tmp-" + alive + "-1-99", false},          // a save in flight elsewhere
        {".defaults.json.tmp-" + std::to_string(::getpid()) + "-7-1", false},  // ours, another thread's
        {".other.json.tmp-" + dead + "-1-2", false},                // another file's: its own save sweeps it
        {".defaults.json.tmp-" + dead + "-1", false},               // not our naming
        {".defaults.json.tmp-" + dead + "-1-2-x", false},
        {"defaults.json.tmp-" + dead + "-1-2", false},
    };
    // Each candidate gets the same half-written content.
    for (const Entry& entry : entries) dir.writeFile(entry.name, "half");
    // A link named like a temporary is not a temporary of ours: left, and not followed.
    const std::string target = dir.writeFile("target", "kept");
    fs::create_symlink(target, dir / (".defaults.json.tmp-" + dead + "-9-9"));
    // A second name of a file is not ours alone to remove.
    const std::string linked = dir.writeFile("elsewhere", "kept");
    // A hard link gives elsewhere a second name that matches the temporary pattern, so the file's
    // link count is 2.
    ASSERT_EQ(::link(linked.c_str(), (dir / (".defaults.json.tmp-" + dead + "-8-8")).c_str()), 0);

    // Saving defaults.json is what sweeps the dead temporaries. The checks below run after it.
    ASSERT_TRUE(folder->replace("defaults.json", "{}"));
    for (const Entry& entry : entries) {
        EXPECT_EQ(fs::exists(dir / entry.name), !entry.removed) << entry.name;
    }
    // The link is still a link, and its target's content is unchanged.
    EXPECT_TRUE(fs::is_symlink(dir / (".defaults.json.tmp-" + dead + "-9-9")));
    EXPECT_TRUE(fs::exists(dir / (".defaults.json.tmp-" + dead + "-8-8")));
    EXPECT_EQ(testing::readFile(target), "kept");
    EXPECT_EQ(testing::readFile(dir / "defaults.json"), "{}");
}

// ---- One window per store ----

TEST(FolderTrustTests, ASecondWindowOnTheSameStoreIsRefusedUntilTheFirstEnds) {
    // store and another are two places below one folder; only store is claimed twice.
    TempDir dir;
    const OwnPlace store = OwnPlace::named(dir.path(), "config/Corvane");
    const OwnPlace another = OwnPlace::named(dir.path(), "config/Other");
    // ready carries the child's claim result to the parent. release stays open until the parent
    // wants the child to exit.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t first = ::fork();
    // The child closes its copies of the ends it doesn't use. Its own write end of release would
    // otherwise keep its read from ever seeing end of file.
    if (first == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const OwnFolderClaim claim = OwnFolderClaim::claim(store);
        const char state = claim.outcome() == OwnFolderClaim::Outcome::claimed ? 'c' : 'x';
        [[maybe_unused]] const auto written = ::write(ready[1], &state, 1);
        char ignored = 0;
        // Blocks until the parent closes release[1]. read then returns 0, and the child exits.
        [[maybe_unused]] const auto read = ::read(release[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char state = 0;
    // Waiting for the child's byte ensures its claim exists before the parent tries the same
    // store.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    EXPECT_EQ(state, 'c');
    EXPECT_EQ(OwnFolderClaim::claim(store).outcome(), OwnFolderClaim::Outcome::heldElsewhere);
    // A claim on one store does not block a differently named store.
    EXPECT_EQ(OwnFolderClaim::claim(another).outcome(), OwnFolderClaim::Outcome::claimed);
    ::close(release[1]);  // the first window ends
    // Reaping the child ensures it has exited before store is claimed again.
    int status = 0;
    ::waitpid(first, &status, 0);
    ::close(ready[0]);
    EXPECT_EQ(OwnFolderClaim::claim(store).outcome(), OwnFolderClaim::Outcome::claimed);
    // A default-built OwnPlace cannot be claimed at all.
    EXPECT_EQ(OwnFolderClaim::claim(OwnPlace()).outcome(), OwnFolderClaim::Outcome::unavailable);
}

}  // namespace folderTrustTests
}  // namespace
}  // namespace corvane
