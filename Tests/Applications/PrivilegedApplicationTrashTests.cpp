/*
 * Tests PrivilegedApplicationTrash in two tiers: pure helpers (which paths count as global
 * applications, the shell and AppleScript quoting of the move command, the choice of a free name
 * in the Trash) and the whole move run through a fake osascript. The PrivilegedMoveTests fixture
 * builds an Applications folder, a user Trash and an outside folder inside one temporary
 * directory, routes tool lookups to the fake osascript and lists the bundle's tools folder with
 * TrustedToolFolders. Those tests check that only the bundle recorded by its anchor is moved, that
 * checks made before the prompt ask for no password, and how each runner answer becomes an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "Corvane/Applications/PrivilegedApplicationTrash.h"
#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/Error.h"
#include "Support/AdministratorAnswers.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/FakeOsascript.h"
#include "Support/FakeTool.h"
#include "Support/FolderTree.h"
#include "Support/TempDir.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedApplicationTrashTests {

using testing::TempDir;
namespace fs = std::filesystem;

// Only a bundle directly inside the given Applications folder counts, after "." and ".." are
// resolved: "Sub/../Foo.app" passes while "Utilities/Foo.app" does not. The ".app" suffix is
// matched without regard to case. A path inside a bundle, the folder itself, a sibling named
// "Applications.app" and a relative path are all refused.
TEST(PrivilegedApplicationTrashTests, GlobalApplicationsAreDirectlyInsideApplications) {
    const std::pair<std::string, bool> cases[] = {
        {"/Mac/Applications/Foo.app", true},
        {"/Mac/Applications/Foo.APP", true},
        {"/Mac/Applications/./Foo.app", true},
        {"/Mac/Applications/Sub/../Foo.app", true},
        {"/Mac/Applications/Utilities/Foo.app", false},
        {"/Mac/Users/me/Applications/Foo.app", false},
        {"/Mac/Applications/Foo.APP/Contents", false},
        {"/Mac/Applications/Foo.txt", false},
        {"/Mac/Applications", false},
        {"/Mac/Applications.app", false},
        {"Applications/Foo.app", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(PrivilegedApplicationTrash::isGlobalApplication(path, "/Mac/Applications"), expected) << path;
    }
}

TEST(PrivilegedApplicationTrashTests, CommandAndScriptQuoting) {
    // Each single quote ends the quoted run, is written as \' and then reopens the run, so '
    // becomes '\''.
    EXPECT_EQ(PrivilegedApplicationTrash::shellQuoted("/Applications/Bob's App.app"), R"('/Applications/Bob'\''s App.app')");
    PrivilegedTrashMove::Request request;
    request.trash = "/Users/me/.Trash";
    request.owner = 501;
    // In the command, the three folder numbers print as 1:2:3. The item's numbers are followed by
    // its type and the last field, giving 4:5:6:16384:0, since S_IFDIR is 16384.
    request.anchor = RemovalAnchor{"/Applications", 1, 2, 3, "Bob's App.app", 4, 5, 6, S_IFDIR, 0};
    request.originalPath = "/Applications/Bob's App.app";
    EXPECT_EQ(PrivilegedApplicationTrash::moveCommand("'/T/mover'", request),
              R"('/T/mover' --trash '/Users/me/.Trash' --owner 501 --tag 0 --folder '/Applications' )"
              R"(--folder-identity 1:2:3 --name 'Bob'\''s App.app' --identity 4:5:6:16384:0 )"
              R"(--original '/Applications/Bob'\''s App.app')");
    EXPECT_EQ(PrivilegedApplicationTrash::appleScript(R"(/bin/mv -n '/A/a\b "c".app' '/T/x')"),
              R"(do shell script "/bin/mv -n '/A/a\\b \"c\".app' '/T/x'" with administrator privileges)");
}

TEST(PrivilegedApplicationTrashTests, DestinationTakesAFreeNameWhenTheTrashHoldsOne) {
    TempDir dir("corvane-trash");
    const std::string trash = dir.makeDirectory(".Trash");
    EXPECT_EQ(PrivilegedApplicationTrash::destination("/Applications/Foo.app", trash), trash + "/Foo.app");
    dir.makeDirectory(".Trash/Foo.app");
    dir.writeFile(".Trash/Tool", "t");
    const std::string taken = PrivilegedApplicationTrash::destination("/Applications/Foo.app", trash);
    const std::string prefix = trash + "/Foo – ";
    // A taken name gains " – ", eight characters and the original extension. The size is counted
    // in bytes on both sides, so the multi-byte en dash cancels out.
    ASSERT_EQ(taken.size(), prefix.size() + 8 + 4);
    EXPECT_EQ(taken.substr(0, prefix.size()), prefix);
    EXPECT_EQ(taken.substr(taken.size() - 4), ".app");
    for (char c : taken.substr(prefix.size(), 8)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) || c == '-');
    // A name with no extension gets no suffix, so the result is exactly eight characters longer
    // than the prefix.
    const std::string plain = PrivilegedApplicationTrash::destination("/Applications/Tool", trash);
    EXPECT_EQ(plain.size(), (trash + "/Tool – ").size() + 8);
}

// The administrator's move as the application drives it: the prompt answered by the fake
// osascript, which runs the real script with /bin/sh, and our corvane-trash-move from the build.
class PrivilegedMoveTests : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so dir must come first: every later member
    // builds its paths inside it.
    TempDir dir{"corvane-privileged"};
    std::string applications = dir.makeDirectory("Applications");
    std::string trash = dir.makeDirectory("Users/me/.Trash");
    std::string outside = dir.makeDirectory("Outside");
    // The fake osascript keeps its prompt and sandbox folders under dir. The sandbox is where a
    // stray shell command from the script would leave its files.
    testing::FakeOsascript osascript{dir / "prompt", dir / "sandbox"};
    ScopedToolOverrides overrides{osascript.toolOverrides()};
    testing::BundleToolsFolder bundle;
    testing::TrustedToolFolders trusted{{testing::BundleToolsFolder::path()}};

    // Each call builds a fresh macOS-layout Trash at the fixture's Trash path, so tests can change
    // its mode between calls.
    TrashFolder userTrash() const { return TrashFolder(TrashFolder::Layout::macOS, trash, MacRoot()); }
    // Records the path's identity as it is at this moment. A failure to read it fails the test,
    // and an empty anchor is returned in its place.
    RemovalAnchor anchorOf(const std::string& path) const {
        const auto anchor = RemovalAnchors::make(MacRoot(), path);
        EXPECT_TRUE(anchor) << path;
        return anchor.value_or(RemovalAnchor{});
    }
    // A private Trash is the baseline: RootMovesOnlyTheReviewedBundle shows that a world-writable
    // one is refused.
    void SetUp() override { ::chmod(trash.c_str(), 0700); }
};

TEST_F(PrivilegedMoveTests, MovesAnApplicationWithAwkwardCharactersIntoTheTrash) {
    // A quote, double quotes, a backslash and a command substitution. Quoting at any layer that
    // let the shell see $(...) would create sandbox/pwned.
    const std::string name = R"(Bob's "Best" \ App $(touch pwned).app)";
    const std::string app = testing::makeApplicationBundle(applications + "/" + name);
    // The Trash already holds a folder of that name, so the move must pick another name and leave
    // Keep where it was.
    dir.makeDirectory("Users/me/.Trash/" + name + "/Keep");
    const std::string destination =
        PrivilegedApplicationTrash::moveToTrash(anchorOf(app), app, userTrash(), defaultCommandRunner());
    EXPECT_EQ(osascript.scripts().size(), 1u);
    EXPECT_FALSE(fs::exists(app));
    EXPECT_NE(destination, trash + "/" + name) << "the name was taken";
    EXPECT_TRUE(fs::exists(destination + "/Contents/Info.plist")) << destination;
    EXPECT_TRUE(fs::exists(trash + "/" + name + "/Keep"));
    EXPECT_FALSE(fs::exists(trash + "/" + name + "/Contents"));
    EXPECT_FALSE(fs::exists(dir / "sandbox/pwned"));
}

// Only osascript's -128 "User canceled" in the error text is a cancel. Each other answer becomes a
// Corvane.PrivilegedTrash error carrying the runner's status, or 1 when that status is 0.
TEST_F(PrivilegedMoveTests, RunnerOutcomes) {
    struct Case {
        CommandResult result;
        bool cancelled;
        std::int64_t code;
    };
    const Case cases[] = {
        {{1, "", "execution error: User canceled. (-128)"}, true, 0},
        // Words of a cancel in what a failing run printed are no cancel.
        {{1, "Operation CANCELED by user", ""}, false, 1},
        {{1, "", "corvane-trash-move: permission denied"}, false, 1},
        {{1, "", "0:61: execution error: corvane-trash-move: refused (5)"}, false, 1},  // osascript's own status
        {{kCommandLaunchFailed, "", "No such file or directory"}, false, kCommandLaunchFailed},
        {{0, "", ""}, false, 1},  // no word from the mover: not moved
    };
    const std::string app = testing::makeApplicationBundle(applications + "/Foo.app");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.error + c.result.output);
        try {
            PrivilegedApplicationTrash::moveToTrash(
                anchorOf(app), app, userTrash(),
                [&](const std::string& executable, const std::vector<std::string>& args, double timeout, std::stop_token) {
                    EXPECT_EQ(executable, osascript.path());
                    EXPECT_EQ(args.size(), 2u);
                    EXPECT_EQ(timeout, 600);
                    return c.result;
                });
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            if (c.cancelled) {
                EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::userCancelled));
            } else {
                EXPECT_EQ(error.domain(), "Corvane.PrivilegedTrash");
                EXPECT_EQ(error.code(), c.code);
                EXPECT_EQ(error.description(), "L’operazione amministrativa non è riuscita. Codice di errore: " +
                                                   std::to_string(c.code) + ".");
            }
        }
    }
    // No faked answer actually moved anything, so the bundle is still in place.
    EXPECT_TRUE(fs::exists(app));
    // Every kind of answer, each told as what it was (a time-out among them, which is no cancel).
    for (const testing::AdministratorAnswer& answer : testing::administratorAnswers()) {
        SCOPED_TRACE(answer.name);
        const std::shared_ptr<const Error> error = testing::thrownError([&] {
            PrivilegedApplicationTrash::moveToTrash(
                anchorOf(app), app, userTrash(),
                [&](const std::string&, const std::vector<std::string>&, double, std::stop_token) { return answer.answer; });
        });
        ASSERT_TRUE(error);
        EXPECT_EQ(AdministratorPrompt::statusOutcome(*error), answer.outcome) << error->description();
        // A time-out must surface as the TimedOut type exactly when the answer says so.
        EXPECT_EQ(dynamic_cast<const AdministratorPrompt::TimedOut*>(error.get()) != nullptr, answer.timedOut);
    }
    EXPECT_TRUE(fs::exists(app));
}

// What the review proved is what root moves: a bundle replaced since the review, or a Trash that
// is not the user's own, is refused before any prompt; the folder of the bundle swapped for a
// link out of it while the prompt is open is refused by root, and the outside bundle stays.
TEST_F(PrivilegedMoveTests, RootMovesOnlyTheReviewedBundle) {
    const std::string app = testing::makeApplicationBundle(applications + "/Foo.app");
    const RemovalAnchor reviewed = anchorOf(app);

    // The original bundle is set aside and a new one made at the same path. The stored anchor no
    // longer matches, so the move is refused as itemReplaced.
    fs::rename(app, dir / "Foo.app.real");
    testing::makeApplicationBundle(app);  // another bundle of that name
    try {
        PrivilegedApplicationTrash::moveToTrash(reviewed, app, userTrash(), defaultCommandRunner());
        ADD_FAILURE() << "moved";
    } catch (const RemovalAnchors::ChangedError& error) {
        EXPECT_EQ(error.change(), RemovalAnchors::Change::itemReplaced);
    }
    EXPECT_TRUE(osascript.scripts().empty()) << "no password asked for a changed item";
    fs::remove_all(app);
    // The reviewed bundle is put back so the later stages start from the anchored item.
    fs::rename(dir / "Foo.app.real", app);

    ::chmod(trash.c_str(), 0777);
    // A world-writable Trash is refused before the prompt, and the mode is then restored.
    EXPECT_THROW(PrivilegedApplicationTrash::moveToTrash(reviewed, app, userTrash(), defaultCommandRunner()), Error);
    ::chmod(trash.c_str(), 0700);
    EXPECT_TRUE(osascript.scripts().empty());

    // While the prompt is open, /Applications becomes a link to a folder beside the Mac that holds
    // a bundle of the same name.
    testing::makeApplicationBundle(outside + "/Foo.app");
    const testing::Tree before = testing::treeOf(outside);
    // The hook runs while the prompt is open. It moves Applications aside and links the name to
    // the outside folder, so only the mover's own check can notice the swap.
    osascript.setPromptHook("mv " + testing::shellQuoted(applications) + " " + testing::shellQuoted(applications + ".real") +
                            " && ln -s " + testing::shellQuoted(outside) + " " + testing::shellQuoted(applications));
    try {
        PrivilegedApplicationTrash::moveToTrash(reviewed, app, userTrash(), defaultCommandRunner());
        ADD_FAILURE() << "moved";
    } catch (const RemovalAnchors::ChangedError& error) {
        EXPECT_EQ(error.change(), RemovalAnchors::Change::folderLinked);
    }
    // Exactly one script ran: the prompt happened, and the refusal came from the mover after it.
    EXPECT_EQ(osascript.scripts().size(), 1u);
    EXPECT_EQ(testing::treeOf(outside), before) << "the outside bundle stays";
    EXPECT_TRUE(testing::namesIn(trash).empty());
    // The reviewed bundle survives in the moved-aside folder, and nothing reached the Trash.
    EXPECT_TRUE(fs::exists(applications + ".real/Foo.app/Contents/Info.plist"));
}

TEST_F(PrivilegedMoveTests, ANameTakenInTheTrashMeanwhileKeepsBoth) {
    const std::string app = testing::makeApplicationBundle(applications + "/Foo.app");
    // The name chosen before the prompt is taken while the prompt is open. The move must still
    // land under another name and leave the planted file intact.
    osascript.setPromptHook("mkdir " + testing::shellQuoted(trash + "/Foo.app") + " && echo planted > " +
                            testing::shellQuoted(trash + "/Foo.app/planted"));
    const std::string destination = PrivilegedApplicationTrash::moveToTrash(anchorOf(app), app, userTrash(), defaultCommandRunner());
    EXPECT_NE(destination, trash + "/Foo.app");
    EXPECT_TRUE(fs::exists(destination + "/Contents/Info.plist"));
    EXPECT_EQ(testing::readFile(trash + "/Foo.app/planted"), "planted\n");
    EXPECT_FALSE(fs::exists(app));
}

}  // namespace privilegedApplicationTrashTests
}  // namespace
}  // namespace corvane
