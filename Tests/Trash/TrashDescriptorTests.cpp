/*
 * Tests the engine's descriptor-level helpers one at a time: opening a trash directory from a
 * path, checking that an open descriptor still sits at its path, listing names under a budget,
 * deriving object identities, reading a trash root's ACL, and the error type's texts. Each fixture
 * test starts with a fresh trash folder named vol in the scratch area. Refusals are turned into
 * comparable values, either through trashErrorOf or through the errno of the system error.
 */
#include "TrashTestSupport.h"

#include "Corvane/Scanner/TrashRootACL.h"
#include "Corvane/Shared/Date.h"
#include "Support/ChangeTime.h"

namespace corvane::trashtest {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace trashDescriptorTests {

using Engine = TrashInventoryEngine;
using Kind = TrashEmptyingError::Kind;

class TrashDescriptorTests : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_TRASH_SCRATCH(t);
        folder = t.makeTrash("vol");
    }
    TrashScratch t;
    TrashFolder folder;
};

// Relative paths, . and .. components and an embedded NUL byte are refused as invalidSelection. A
// path that passes those checks but crosses a symbolic link, or names nothing, fails instead with
// the system's ELOOP or ENOENT.
TEST_F(TrashDescriptorTests, OpenDirectoryRefusesBadPathsAndLinks) {
    struct Case {
        std::string path;
        std::optional<Kind> trashError;
        int posixError;
    };
    // link points at the volume, so link/.Trash reaches the real trash folder only by following
    // the link.
    ASSERT_EQ(::symlink(folder.volume.c_str(), (t.scratch / "link").c_str()), 0);
    const std::vector<Case> cases = {
        {folder.path, std::nullopt, 0},
        {"/", std::nullopt, 0},
        {"vol/.Trash", Kind::invalidSelection, 0},
        {folder.volume + "/../vol/.Trash", Kind::invalidSelection, 0},
        {folder.volume + "/./.Trash", Kind::invalidSelection, 0},
        {folder.path + std::string("\0x", 2), Kind::invalidSelection, 0},
        {t.scratch / "link/.Trash", std::nullopt, ELOOP},
        {folder.volume + "/missing", std::nullopt, ENOENT},
    };
    // Each case records which of the two error kinds was thrown, if any. A successful open must
    // also yield a valid descriptor.
    for (const auto& c : cases) {
        std::optional<Kind> trashError;
        int posixError = 0;
        try {
            const auto fd = Engine::openDirectory(c.path);
            EXPECT_TRUE(fd.valid());
        } catch (const TrashEmptyingError& error) {
            trashError = error.kind();
        } catch (const fsx::SystemError& error) {
            posixError = error.errnoValue();
        }
        EXPECT_EQ(trashError, c.trashError) << c.path;
        EXPECT_EQ(posixError, c.posixError) << c.path;
    }
}

// The given path may carry doubled slashes, . components and a trailing slash and still match. A
// different directory, the same descriptor after its folder is renamed, or an invalid descriptor
// all report changed.
TEST_F(TrashDescriptorTests, CheckBindingComparesTheKernelsPath) {
    const auto fd = Engine::openDirectory(folder.path);
    EXPECT_EQ(trashErrorOf([&] { Engine::checkBinding(fd.get(), folder.path); }), std::nullopt);
    EXPECT_EQ(trashErrorOf([&] { Engine::checkBinding(fd.get(), folder.volume + "//./.Trash/"); }), std::nullopt);
    EXPECT_EQ(trashErrorOf([&] { Engine::checkBinding(fd.get(), folder.volume); }), Kind::changed);
    // Moved away after opening: the descriptor no longer is where it should be.
    ASSERT_EQ(::rename(folder.path.c_str(), (folder.volume + "/.Trash-moved").c_str()), 0);
    EXPECT_EQ(trashErrorOf([&] { Engine::checkBinding(fd.get(), folder.path); }), Kind::changed);
    // -1 is not an open descriptor, so there is no path to compare against.
    EXPECT_EQ(trashErrorOf([&] { Engine::checkBinding(-1, folder.path); }), Kind::changed);
}

TEST_F(TrashDescriptorTests, NamesAreSortedCheckedAndBudgeted) {
    for (const char* name : {"b", "a", "C", "é"}) folder.put(name, "x");
    const auto fd = Engine::openDirectory(folder.path);
    // Names come back sorted by byte value: uppercase C before the lowercase letters, and the
    // multibyte é after every ASCII name.
    EXPECT_EQ(Engine::names(fd.get(), nullptr), (std::vector<std::string>{"C", "a", "b", "é"}));

    // The budget takes a deadline on the systemUptime clock, a cap on directory entries read, and
    // the clock to check against; every entry read, . and .. included, counts toward the cap.
    Engine::Budget budget(systemUptime() + 60, 100, [] { return systemUptime(); });
    (void)Engine::names(fd.get(), &budget);
    EXPECT_EQ(budget.entries, 7);  // four names, "." and "..", and the end

    Engine::Budget expired(systemUptime() - 1, 100, [] { return systemUptime(); });
    EXPECT_EQ(trashErrorOf([&] { (void)Engine::names(fd.get(), &expired); }), Kind::scanLimit);
    EXPECT_EQ(expired.entries, 1);  // failed before reading anything

    // A cap of three is below the seven entries this listing needs, so it trips before the end.
    Engine::Budget small(systemUptime() + 60, 3, [] { return systemUptime(); });
    EXPECT_EQ(trashErrorOf([&] { (void)Engine::names(fd.get(), &small); }), Kind::scanLimit);

    std::stop_source stop;
    stop.request_stop();
    // A stop request surfaces as CancellationError, not as one of the TrashEmptyingError kinds.
    Engine::Budget cancelled(systemUptime() + 60, 100, [] { return systemUptime(); }, stop.get_token());
    EXPECT_THROW((void)Engine::names(fd.get(), &cancelled), CancellationError);

    // A name holding the byte 0xff, which never occurs in UTF-8 text, fails the whole listing as
    // changed rather than being skipped.
    folder.put("bad-\xff-name", "x");
    EXPECT_EQ(trashErrorOf([&] { (void)Engine::names(fd.get(), nullptr); }), Kind::changed);
}

TEST_F(TrashDescriptorTests, NamesHoldAtMostOneHundredThousand) {
    // Names are hard links to two files (cheaper than 100,000 inodes; ext4 caps links at 65,000).
    const std::string big = folder.folder("big");
    // The links are made relative to a search-only descriptor on the folder, through openat and
    // linkat.
    const auto dir = fsx::openPath(big, fsx::Access::search);
    for (const char* base : {"base-a", "base-b"}) {
        const int fd = ::openat(dir.get(), base, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const auto addNames = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_EQ(::linkat(dir.get(), i % 2 == 0 ? "base-a" : "base-b", dir.get(), std::to_string(i).c_str(), 0), 0);
        }
    };
    addNames(0, 99998);  // with the two bases: 100,000 names
    const auto read = Engine::openDirectory(big);
    EXPECT_EQ(Engine::names(read.get(), nullptr).size(), 100000u);
    // One more name makes 100,001, which fails as scanLimit even though no budget is passed.
    addNames(99998, 99999);
    EXPECT_EQ(trashErrorOf([&] { (void)Engine::names(read.get(), nullptr); }), Kind::scanLimit);
    // Removed here: much faster than the scratch disk's own clean-up.
    for (int i = 0; i < 99999; ++i) ::unlinkat(dir.get(), std::to_string(i).c_str(), 0);
}

// With true, identity leaves the change time out, so it matches across a rename. With false the
// change time counts, and the wait ensures the rename moves it to a later value.
TEST_F(TrashDescriptorTests, IdentityWithoutChangeTimeSurvivesAMove) {
    folder.put("file", "content");
    const auto fd = Engine::openDirectory(folder.path);
    const auto before = fsx::statAt(fd.get(), "file");
    ASSERT_TRUE(corvane::testing::waitForChangeTimeAfter(folder.path, corvane::testing::changeTimeOf(folder.path + "/file")));
    ASSERT_EQ(::renameat(fd.get(), "file", fd.get(), "renamed"), 0);
    const auto after = fsx::statAt(fd.get(), "renamed");
    EXPECT_EQ(Engine::identity(after, true), Engine::identity(before, true));
    EXPECT_NE(Engine::identity(after, false), Engine::identity(before, false));
    EXPECT_EQ(Engine::stable(after), Engine::stable(before));
    // hash gives a fixed 64-digit lowercase hex digest of its input, the same length checked for a
    // transaction journal's fingerprint.
    EXPECT_EQ(Engine::hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The trash folder itself reports 1. A folder with an added access entry for nobody, one with only
// a default (inherited) entry, and a plain file all report 0.
TEST_F(TrashDescriptorTests, SafeTrashRootAcl) {
    const std::string file = folder.put("file", "x");
    const std::string withAcl = folder.folder("with-acl");
    ASSERT_TRUE(shell("setfacl -m u:nobody:rx " + shellQuoted(withAcl)));
    const std::string inheriting = folder.folder("inheriting");
    ASSERT_TRUE(shell("setfacl -d -m u:nobody:rx " + shellQuoted(inheriting)));
    const std::pair<std::string, int> cases[] = {{folder.path, 1}, {withAcl, 0}, {inheriting, 0}, {file, 0}};
    for (const auto& [path, expected] : cases) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(corvane_directory_has_safe_trash_root_acl(fd), expected) << path;
        ::close(fd);
    }
}

// Each kind's raw text is its enumerator name, and the description adds the Corvane.Trash. prefix.
// Parsing the raw text gives the kind back, and clone keeps the dynamic type and compares equal.
TEST(TrashEmptyingErrorTests, TextsAndEquality) {
    const std::pair<Kind, const char*> cases[] = {
        {Kind::invalidSelection, "invalidSelection"}, {Kind::changed, "changed"},
        {Kind::permissionRequired, "permissionRequired"}, {Kind::scanLimit, "scanLimit"},
        {Kind::cloudOnly, "cloudOnly"}, {Kind::recoveryPending, "recoveryPending"},
    };
    for (const auto& [kind, raw] : cases) {
        const TrashEmptyingError error(kind);
        EXPECT_EQ(error.rawValue(), raw);
        EXPECT_EQ(error.description(), std::string("Corvane.Trash.") + raw);
        EXPECT_EQ(trashEmptyingErrorKindFromString(raw), kind);
        const auto copy = error.clone();
        ASSERT_NE(dynamic_cast<const TrashEmptyingError*>(copy.get()), nullptr);
        EXPECT_EQ(*dynamic_cast<const TrashEmptyingError*>(copy.get()), error);
    }
    EXPECT_NE(TrashEmptyingError(Kind::changed), TrashEmptyingError(Kind::scanLimit));
}

}  // namespace trashDescriptorTests
}  // namespace
}  // namespace corvane::trashtest
