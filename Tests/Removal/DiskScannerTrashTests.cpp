/*
 * Tests the scanner's moves to the Trash, its administrator deletion of items already in the
 * Trash, and the Full Disk Access check, all against a Mac root built in a scratch folder.
 * MacTrashTest sets up the root and its home with a .Trash and a Desktop, an osascript whose
 * prompts run commands inside a sandbox, and a DiskScanner that is built last. Tests that need
 * scripted prompt answers build their own DiskScanner with a command runner in its Dependencies,
 * and that runner records the arguments and timeout it is given. The scanner's own removal helpers
 * are reached through DiskScannerRemovalTesting, aliased as Testing. Tests that need chattr or a
 * second user skip themselves when the host cannot provide these.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RemovalTestSupport.h"

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/FullDiskAccessStatus.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/CleanupRemovalResult.h"
#include "Corvane/Shared/L10n.h"
#include "Support/AdministratorAnswers.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/DiskScannerRemovalTesting.h"
#include "Support/DropPrivileges.h"
#include "Support/FakeOsascript.h"
#include "Support/TrustedToolFolders.h"
#include "Support/ScopedMacRoot.h"
#include "Support/ScratchFileSystem.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace diskScannerTrashTests {

namespace fs = std::filesystem;
using testing::FakeOsascript;
using testing::shellQuoted;
using Testing = DiskScannerRemovalTesting;
using removaltest::thrownBy;

// A Mac root in a scratch folder (ext4, so flags work), its home, the scanner, and a fake
// osascript whose commands run as root inside `sandbox`.
class MacTrashTest : public ::testing::Test {
protected:
    // Order matters here. The home is read from a MacRoot built on root before the scoped root is
    // installed. The tool overrides come from the osascript made just before them. The scanner is
    // emplaced last, so the root and the overrides are both in place when it is built. The Italian
    // override makes the error descriptions compared below come out in Italian.
    void SetUp() override {
        CORVANE_REQUIRE_SCRATCH(scratch);
        L10n::setPreferredLanguagesOverride({"it"});
        root = scratch / "mac";
        fs::create_directories(root + "/Applications");
        home = MacRoot(root).home();
        fs::create_directories(home + "/.Trash");
        fs::create_directories(home + "/Desktop");
        macRoot.emplace(root);
        osascript.emplace(scratch / "osascript", scratch / "sandbox");
        tools.emplace(osascript->toolOverrides());
        scanner.emplace();
    }
    // Undoes the language override that SetUp sets (the language test also sets it again), so
    // later tests in the binary start from the default.
    void TearDown() override { L10n::clearPreferredLanguagesOverride(); }

    // Creates any missing parent folders first. It writes in binary mode, so text such as a
    // newline is stored byte for byte. It returns the path, so one call both creates a file and
    // names it.
    static std::string write(const std::string& path, const std::string& text = "x") {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Gives the path an item named `name` has once moved straight into the home's Trash with no
    // name clash; a name with slashes points inside a trashed folder.
    std::string trashed(const std::string& name) const { return home + "/.Trash/" + name; }

    // Declared first, so it is built before everything that lives in it and destroyed after it;
    // the optionals below are destroyed in reverse order, the scanner first and the Mac root last.
    testing::ScratchFileSystem scratch{"corvane-removal"};
    std::string root;
    std::string home;
    std::optional<testing::ScopedMacRoot> macRoot;
    std::optional<FakeOsascript> osascript;
    std::optional<ScopedToolOverrides> tools;
    std::optional<DiskScanner> scanner;
    // The administrator's move runs our corvane-trash-move from the build.
    testing::BundleToolsFolder bundle;
    // The bundle's tools folder is the only folder listed as trusted.
    testing::TrustedToolFolders trusted{{testing::BundleToolsFolder::path()}};
};

// The return value counts only the moved items: b.txt never existed, so three paths give 2, and
// the missing one is skipped without an error.
TEST_F(MacTrashTest, MovesWhatExistsInOrderAndSkipsWhatDoesNot) {
    const std::string first = write(home + "/Desktop/a.txt", "a");
    const std::string third = write(home + "/Desktop/c.txt", "c");
    EXPECT_EQ(scanner->trash({first, home + "/Desktop/b.txt", third}), 2);
    EXPECT_EQ(testing::readFile(trashed("a.txt")), "a");
    EXPECT_EQ(testing::readFile(trashed("c.txt")), "c");
    EXPECT_FALSE(fs::exists(first));

    // A link whose target is gone still exists: it is moved as the link.
    fs::create_symlink(home + "/nowhere", home + "/Desktop/dangling");
    // The count of 1 shows that the existence check does not follow the link, since following it
    // would find nothing.
    EXPECT_EQ(scanner->trash({home + "/Desktop/dangling"}), 1);
    EXPECT_TRUE(fs::is_symlink(trashed("dangling")));
}

TEST_F(MacTrashTest, LooksAtAndMovesTheSameStandardisedPath) {
    // Desktop/link -> Elsewhere/sub: "Desktop/link/../x" reads Elsewhere/x through the link but
    // standardises to Desktop/x.
    fs::create_directories(home + "/Elsewhere/sub");
    fs::create_directory_symlink(home + "/Elsewhere/sub", home + "/Desktop/link");
    const std::string onlyBeside = write(home + "/Desktop/beside.txt", "b");
    const std::string onlyThroughLink = write(home + "/Elsewhere/through.txt", "t");

    // Standardised as text, link/../beside.txt becomes Desktop/beside.txt, which exists, so that
    // file is moved and lands in the Trash under its own name.
    EXPECT_EQ(scanner->trash({home + "/Desktop/link/../beside.txt"}), 1);
    EXPECT_FALSE(fs::exists(onlyBeside));
    EXPECT_TRUE(fs::exists(trashed("beside.txt")));

    // This path standardises to Desktop/through.txt, which does not exist, so the count is 0. The
    // file that can be reached through the link stays, which shows the scanner never checks one
    // path and then moves another.
    EXPECT_EQ(scanner->trash({home + "/Desktop/link/../through.txt"}), 0);
    EXPECT_EQ(testing::readFile(onlyThroughLink), "t");
}

TEST_F(MacTrashTest, TheFirstFailureEndsTheList) {
    const std::string first = write(home + "/Desktop/1");
    const std::string third = write(home + "/Desktop/3");
    fs::create_directory_symlink("loop", home + "/Desktop/loop");  // lstat through it fails with ELOOP
    // The loop error comes out as the thrown POSIX error. The item before it is already in the
    // Trash and the one after it is never tried, so moves already done are not undone.
    const Error error = *thrownBy([&] { scanner->trash({first, home + "/Desktop/loop/2", third}); });
    EXPECT_TRUE(error.is(kPOSIXErrorDomain, ELOOP)) << error.description();
    EXPECT_TRUE(fs::exists(trashed("1")));
    EXPECT_TRUE(fs::exists(third));
    // A relative path throws; it is not skipped or resolved against the working folder.
    EXPECT_THROW(scanner->trash({"Desktop/relative"}), Error);
}

TEST_F(MacTrashTest, OnlyGlobalApplicationsAreMovedWithAdministratorRights) {
    if (!scratch.canSetImmutable()) GTEST_SKIP() << "needs root and a file system that takes chattr +i (an immutable file)";
    // The immutable folder refuses the move even to root; the "administrator" (the fake's
    // prompt hook) lifts the flag, standing in for rights the user lacks.
    const std::string applications = root + "/Applications";
    osascript->setPromptHook("chattr -i " + shellQuoted(applications));
    struct Case {
        std::string path;
        bool isBundle;
        bool administratorMove;
    };
    // Only Editor.app, a bundle directly inside the global Applications folder, may use the
    // prompt. A bundle one folder deeper and a plain folder in Applications must fail with EPERM
    // and must not prompt.
    const Case cases[] = {
        {applications + "/Sub/Tool.app", true, false},
        {applications + "/Folder", false, false},
        {applications + "/Editor.app", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.isBundle) {
            testing::makeApplicationBundle(c.path);
        } else {
            fs::create_directories(c.path);
        }
        const std::string folder = fs::path(c.path).parent_path().string();
        // Each case freezes its own parent folder. For Sub/Tool.app that folder is Sub, and the
        // prompt hook lifts the flag only on Applications, so it could not help that case anyway.
        ASSERT_TRUE(testing::shell("chattr +i " + shellQuoted(folder)));
        // Prompts are counted by the scripts the osascript received, so a difference of 1 or 0
        // shows whether the administrator path ran.
        const std::size_t promptsBefore = osascript->scripts().size();
        if (c.administratorMove) {
            EXPECT_EQ(scanner->trash({c.path}), 1);
            EXPECT_FALSE(fs::exists(c.path));
            EXPECT_TRUE(fs::exists(trashed("Editor.app/Contents/Info.plist")));
            EXPECT_EQ(osascript->scripts().size(), promptsBefore + 1);
        } else {
            const Error error = *thrownBy([&] { scanner->trash({c.path}); });
            EXPECT_TRUE(error.is(kPOSIXErrorDomain, EPERM)) << error.description();
            EXPECT_TRUE(fs::exists(c.path));
            EXPECT_EQ(osascript->scripts().size(), promptsBefore);
        }
        // Lifts the flag again so the next case and the scratch cleanup can change the folder; its
        // result is not checked, since the prompt may already have lifted it.
        testing::shell("chattr -i " + shellQuoted(folder));
    }
}

TEST_F(MacTrashTest, BrowserCachesMustBeTheHomesOwnCacheFolders) {
    const std::string chrome = home + "/Library/Caches/Google/Chrome";
    write(chrome + "/Default/Cache/data_0");
    fs::create_directories(root + "/Elsewhere/Profiles");
    fs::create_directories(home + "/Library/Caches/Firefox");
    fs::create_directory_symlink(root + "/Elsewhere/Profiles", home + "/Library/Caches/Firefox/Profiles");

    // Each list starts with the valid Chrome folder, yet the whole call throws and Chrome stays,
    // so one bad path refuses the batch before anything moves. The bad entries are a link that
    // resolves outside, an unrelated folder in Caches, and a relative path.
    const std::vector<std::string> refused[] = {
        {chrome, home + "/Library/Caches/Firefox/Profiles"},  // a link resolving elsewhere
        {chrome, home + "/Library/Caches/Other"},
        {chrome, "Library/Caches/Google/Chrome"},
    };
    // The rows as the toolbox's scan anchored them.
    const auto reviewed = [](const std::vector<std::string>& paths) {
        std::vector<ReviewedItem> items;
        // Anchors are taken now, from the files as they stand, so any refusal comes from the paths
        // alone and not from a change since anchoring.
        for (const auto& path : paths) items.push_back({path, RemovalAnchors::make(MacRoot::current(), path)});
        return items;
    };
    for (const auto& paths : refused) {
        const Error error = *thrownBy([&] { scanner->trashBrowserCaches(reviewed(paths)); });
        EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission));
        EXPECT_TRUE(fs::exists(chrome));
    }
    // The ./ spelling is accepted once standardised, and moved reports the path exactly as it was
    // given.
    const ReviewedRemovalResult result = scanner->trashBrowserCaches(reviewed({home + "/Library/Caches/Google/./Chrome"}));
    EXPECT_EQ(result.moved, (std::vector<std::string>{home + "/Library/Caches/Google/./Chrome"}));
    EXPECT_TRUE(result.refused.empty());
    EXPECT_FALSE(fs::exists(chrome));
    EXPECT_TRUE(fs::exists(trashed("Chrome/Default/Cache/data_0")));
}

TEST_F(MacTrashTest, TrashNamesAndDirectChildren) {
    write(trashed("report.pdf"));
    // With no clash, a new name goes into the Trash unchanged.
    EXPECT_EQ(Testing::trashDestination(*scanner, "/x/new.pdf"), trashed("new.pdf"));
    const std::string taken = fs::path(Testing::trashDestination(*scanner, "/x/report.pdf")).filename().string();
    // report.pdf is taken, so the new name is "report – " followed by eight more bytes and then
    // .pdf. The dash takes three bytes in UTF-8, so the prefix is 11 bytes (9 + 2) and the whole
    // name is 23.
    EXPECT_TRUE(taken.starts_with("report – ") && taken.ends_with(".pdf") && taken.size() == 9 + 2 + 8 + 4) << taken;

    // A direct child is exactly one level under the Trash after standardising: ./a and sub/../a
    // both become .Trash/a. The Trash itself, with or without a slash, anything deeper and
    // anything outside do not count.
    const std::pair<std::string, bool> cases[] = {
        {trashed("a"), true},
        {trashed("a/b"), false},
        {home + "/.Trash", false},
        {home + "/.Trash/", false},
        {home + "/.Trash/./a", true},
        {home + "/.Trash/sub/../a", true},
        {home + "/Desktop/a", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(Testing::isDirectChildOfUserTrash(*scanner, path), expected) << path;
}

TEST(DiskScannerTrashTests, PermissionErrors) {
    const auto posix = [](int code) { return Error::posix(code); };
    // An error counts as a permission error by its own domain and code, or by any error it wraps,
    // down to two levels deep in the eighth case; a CleanupRemovalFailure is judged by the error
    // it carries. Missing-file codes do not count, and neither does an unrelated POSIX code made
    // by adding 1000 to EACCES.
    const std::pair<Error, bool> cases[] = {
        {Error::cocoa(CocoaCode::fileReadNoPermission), true},
        {Error::cocoa(CocoaCode::fileWriteNoPermission), true},
        {posix(EACCES), true},
        {posix(EPERM), true},
        {Error::cocoa(CocoaCode::fileNoSuchFile), false},
        {posix(ENOENT), false},
        {Error("Corvane.Other", 1, "", posix(EACCES).clone()), true},
        {Error("Corvane.Other", 1, "", Error("Corvane.Deeper", 2, "", posix(EPERM).clone()).clone()), true},
        {Error(kPOSIXErrorDomain, EACCES + 1000, ""), false},
        {CleanupRemovalFailure(posix(EACCES), {}), true},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(Testing::isPermissionError(error), expected) << error.domain() << " " << error.code();
    }
}

TEST_F(MacTrashTest, WithoutRightsAFolderThatMayNotChangeStopsTheList) {
    if (!testing::canDropPrivileges()) GTEST_SKIP() << "needs a second user";
    const std::string mine = write(home + "/Desktop/mine");
    const std::string locked = write(home + "/Locked/file");
    const std::string later = write(home + "/Desktop/later");
    // Desktop and the Trash are given to the unprivileged user while Locked stays with root. In
    // the child, mine moves, locked fails with EACCES, and later is never reached.
    ASSERT_TRUE(testing::shell("chown -R 65534:65534 " + shellQuoted(home + "/Desktop") + " " + shellQuoted(home + "/.Trash")));
    // The child returns 0 for the expected EACCES, 1 for any other error and 2 when nothing threw.
    const int outcome = testing::runWithoutPrivileges([&] {
        DiskScanner unprivileged;
        try {
            unprivileged.trash({mine, locked, later});
        } catch (const Error& error) {
            return error.is(kPOSIXErrorDomain, EACCES) ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_TRUE(fs::exists(trashed("mine")));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(later));
    // The EACCES is thrown as it is; no administrator prompt is offered for a folder outside
    // Applications.
    EXPECT_TRUE(osascript->scripts().empty());
}

TEST(DiskScannerTrashTests, OnALinuxHostTheFreedesktopTrashIsUsed) {
    testing::TempDir dir("corvane-desktop-trash");
    const std::string home = dir.makeDirectory("home");
    // A home given in Dependencies makes the scanner use the freedesktop layout under it: the file
    // goes to files, and a .trashinfo record holding its original Path goes to info.
    DiskScanner scanner(DiskScanner::Dependencies{{}, home});
    const std::string item = dir.writeFile("home/Documents/draft.txt", "d");
    EXPECT_EQ(scanner.trash({item}), 1);
    const std::string trashed = home + "/.local/share/Trash/files/draft.txt";
    const std::string record = home + "/.local/share/Trash/info/draft.txt.trashinfo";
    EXPECT_EQ(testing::readFile(trashed), "d");
    EXPECT_NE(testing::readFile(record).find("Path=" + dir.path() + "/home/Documents/draft.txt\n"), std::string::npos);
    EXPECT_TRUE(Testing::isDirectChildOfUserTrash(scanner, trashed));

    // The state is set by hand instead of by a scan, with the two entries a cleanup scan would
    // record for the trashed file: its eligibility, and anchors taken from it as it is now.
    DiskScanner::CleanupState state;
    state.cleanupRemovalEligibility[trashed] = true;
    state.cleanupRemovalAnchors[trashed] = CleanupRemovalAnchors::make(MacRoot::current(), trashed).value();
    DiskScannerRemovalTesting::setCleanupState(scanner, state);
    // An item already in the Trash is deleted rather than moved again, and its info record is
    // deleted with it.
    const CleanupRemovalResult removed = scanner.removeCleanupItems({trashed});
    EXPECT_EQ(removed.permanentlyRemoved, 1);
    EXPECT_FALSE(fs::exists(trashed));
    EXPECT_FALSE(fs::exists(record));
}

// ---- Deleting an item of the Trash with administrator rights ----

TEST_F(MacTrashTest, HostileNamesAreDeletedAsOneArgument) {
    // There are two canaries, one in the sandbox where root's commands run and one in the Trash;
    // either would vanish if a name's quotes let part of it run as a command of its own, and a
    // file named pwned would appear if $(...) or backticks were run.
    const std::string canary = write(scratch / "sandbox/canary", "stay");
    const std::string trashCanary = write(trashed("canary"), "stay");
    // The names mix single and double quotes, backslashes, shell substitutions and a newline,
    // which touch both the shell's quoting and the quoting of the script string.
    const std::string names[] = {
        "it's", "say \"hi\"", R"(back\slash)", "$HOME $(touch pwned)", "`touch pwned`",
        "line\nbreak", "'; rm -rf canary; '", R"(\"; rm -rf canary; \")", R"(x\n)",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        write(trashed(name + "/inner"), "i");
        // Each name is a folder with a file inside, so the removal must work on a whole folder.
        Testing::removeTrashItemWithPrivileges(*scanner, trashed(name));
        EXPECT_FALSE(fs::exists(trashed(name)));
        EXPECT_TRUE(fs::exists(canary));
        EXPECT_TRUE(fs::exists(trashCanary));
        EXPECT_FALSE(fs::exists(scratch / "sandbox/pwned"));
    }
}

TEST_F(MacTrashTest, ALinkSwappedInWhileThePromptIsOpenIsRefused) {
    const std::string victim = write(trashed("old"), "trash");
    const std::string decoy = write(root + "/Important/old/data", "precious");
    const std::string trash = home + "/.Trash";
    // While the prompt is open, the Trash is renamed and a link to Important is put in its place,
    // so a command that followed the path would delete Important/old.
    osascript->setPromptHook("mv " + shellQuoted(trash) + " " + shellQuoted(trash + ".moved") + " && ln -s " +
                             shellQuoted(root + "/Important") + " " + shellQuoted(trash));
    const Error error = *thrownBy([&] { Testing::removeTrashItemWithPrivileges(*scanner, victim); });
    // The change is reported as a write-permission refusal with the plain Italian text and no
    // error code.
    EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission)) << error.description();
    EXPECT_EQ(error.description(), "Non è stato possibile eliminare l’elemento dal Cestino.");
    EXPECT_EQ(testing::readFile(decoy), "precious");
    // Exactly one prompt was shown, so the refusal came from inside the administrator command, not
    // from a check before it.
    EXPECT_EQ(osascript->scripts().size(), 1u);
}

TEST_F(MacTrashTest, RefusedBeforeAnyPrompt) {
    write(trashed("deep/item"));
    write(root + "/Important/x/data", "precious");
    const std::string trash = home + "/.Trash";
    const std::string deep = trashed("deep/item");
    // These are refused without prompting: an item two levels deep, a path outside the Trash, and
    // the Trash folder itself.
    EXPECT_THROW(Testing::removeTrashItemWithPrivileges(*scanner, deep), Error);
    EXPECT_THROW(Testing::removeTrashItemWithPrivileges(*scanner, home + "/Desktop/x"), Error);
    EXPECT_THROW(Testing::removeTrashItemWithPrivileges(*scanner, trash), Error);
    // A Trash that is a link already.
    fs::rename(trash, trash + ".real");
    fs::create_directory_symlink(root + "/Important", trash);
    // A Trash that already is a link is refused before the prompt, so Important/x survives.
    const Error error = *thrownBy([&] { Testing::removeTrashItemWithPrivileges(*scanner, trash + "/x"); });
    EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission));
    EXPECT_TRUE(fs::exists(root + "/Important/x/data"));
    // A Trash that others may write to.
    fs::remove(trash);
    fs::rename(trash + ".real", trash);
    ::chmod(trash.c_str(), 0777);
    // Mode 0777 lets any user write into the Trash, so its entries are refused as well.
    EXPECT_THROW(Testing::removeTrashItemWithPrivileges(*scanner, trash + "/deep"), Error);
    EXPECT_TRUE(fs::exists(deep));
    // No case reached the prompt.
    EXPECT_TRUE(osascript->scripts().empty());
}

TEST_F(MacTrashTest, PromptOutcomes) {
    struct Case {
        CommandResult answer;
        std::string domain;
        std::int64_t code;
        std::string description;
    };
    // Each answer is a status, the command's output and its error text; the expected domain, code
    // and description follow. A cancel is read only from the error text. The guard's marker maps
    // to a write-permission refusal only with status 75, and with status 1 it stays failure 1.
    // kCommandTimedOut becomes TimedOut, and kCommandCancelled goes to the cancellation domain.
    const Case cases[] = {
        {{1, "", "0:40: execution error: User canceled. (-128)"}, kCocoaErrorDomain, CocoaCode::userCancelled, ""},
        // Words of a cancel in what a failing command printed are no cancel.
        {{1, "The operation was Canceled", ""}, "Corvane.PrivilegedTrashRemoval", 1,
         "Non è stato possibile eliminare l’elemento dal Cestino. Codice di errore: 1."},
        {{1, "", "0:40: execution error: rm: Operation not permitted (1)"}, "Corvane.PrivilegedTrashRemoval", 1,
         "Non è stato possibile eliminare l’elemento dal Cestino. Codice di errore: 1."},
        {{kCommandTimedOut, "", ""}, AdministratorPrompt::kDomain, AdministratorPrompt::TimedOut().code(),
         AdministratorPrompt::TimedOut::kMessage},
        // The guard's status: a folder on the way changed while the prompt was open.
        {{1, "", "0:40: execution error: __CORVANE_TRASH_PATH_CHANGED__ (75)"}, kCocoaErrorDomain,
         CocoaCode::fileWriteNoPermission, ""},
        {{1, "", "0:40: execution error: __CORVANE_TRASH_PATH_CHANGED__ (1)"}, "Corvane.PrivilegedTrashRemoval", 1, ""},
        {{kCommandCancelled, "", ""}, kCancellationErrorDomain, 1, ""},
    };
    // The same Trash item is used throughout. Each case gets a new scanner whose command runner
    // stores the arguments and timeout and returns the scripted answer without running anything.
    const std::string item = write(trashed("stuck"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.error + c.answer.output);
        std::vector<std::string> arguments;
        double timeout = 0;
        DiskScanner answering(DiskScanner::Dependencies{
            [&](const std::string&, const std::vector<std::string>& args, double seconds, std::stop_token) {
                arguments = args;
                timeout = seconds;
                return c.answer;
            },
            {}});
        const Error error = *thrownBy([&] { Testing::removeTrashItemWithPrivileges(answering, item); });
        EXPECT_EQ(error.domain(), c.domain);
        EXPECT_EQ(error.code(), c.code);
        if (!c.description.empty()) {
            EXPECT_EQ(error.description(), c.description);
        }
        // osascript is called with -e and one script.
        ASSERT_EQ(arguments.size(), 2u);
        EXPECT_EQ(arguments[0], "-e");
        // Root enters the Trash it checked and removes the item by its name there.
        EXPECT_NE(arguments[1].find("cd -P -- '" + home + "/.Trash' && "), std::string::npos) << arguments[1];
        // The item is passed as ./ plus its single-quoted name after cd -P into the Trash, so a
        // name starting with a dash cannot be read as an option, and the shell command runs with
        // administrator privileges.
        EXPECT_TRUE(arguments[1].ends_with("/bin/rm -rf -- './stuck'\" with administrator privileges")) << arguments[1];
        // Each prompt is given 600 seconds.
        EXPECT_EQ(timeout, 600);
    }
    // No scripted answer deleted anything.
    EXPECT_TRUE(fs::exists(item));
    // Every kind of answer, each told as what it was.
    for (const testing::AdministratorAnswer& answer : testing::administratorAnswers()) {
        SCOPED_TRACE(answer.name);
        DiskScanner answering(DiskScanner::Dependencies{
            [&](const std::string&, const std::vector<std::string>&, double, std::stop_token) { return answer.answer; },
            {}});
        const std::shared_ptr<const Error> error =
            testing::thrownError([&] { Testing::removeTrashItemWithPrivileges(answering, item); });
        ASSERT_TRUE(error);
        EXPECT_EQ(AdministratorPrompt::statusOutcome(*error), answer.outcome) << error->description();
        EXPECT_EQ(dynamic_cast<const AdministratorPrompt::TimedOut*>(error.get()) != nullptr, answer.timedOut);
    }
    EXPECT_TRUE(fs::exists(item));
}

// The administrator step's failure is described in the words AppErrorText looks up, so the same
// error reads in the language it is shown in, whichever language was current when it was thrown;
// a prompt program ended by a signal is told as stopped by that signal, never as an exit code.
TEST_F(MacTrashTest, TheAdministratorStepsFailureReadsInTheLanguageItIsShownIn) {
    // The status and the signal are both 15. The text must name SIGTERM, not an error code of 15,
    // so a signal that is set takes precedence.
    CommandResult terminated{15, "", ""};
    terminated.signal = 15;
    struct Case {
        const char* name;
        CommandResult answer;
        std::string italian;
        std::string english;
    };
    const Case cases[] = {
        {"a failed command", {69, "", ""},
         "Non è stato possibile eliminare l’elemento dal Cestino. Codice di errore: 69.",
         "The item could not be deleted from the Trash. Error code: 69."},
        {"a prompt ended by SIGTERM", terminated,
         "Non è stato possibile eliminare l’elemento dal Cestino. Il comando è stato interrotto dal segnale 15 (SIGTERM).",
         "The item could not be deleted from the Trash. The command was stopped by signal 15 (SIGTERM)."},
    };
    // Checks that the English entry exists, so a failure of the English expectations below cannot
    // come from a missing translation.
    ASSERT_EQ(L10n::tr("Non è stato possibile eliminare l’elemento dal Cestino.", "en"),
              "The item could not be deleted from the Trash.");
    const std::string item = write(trashed("stuck"));
    for (const Case& c : cases) {
        // Each answer is thrown once under Italian and once under English, and the message must
        // still depend only on the language asked of AppErrorText.
        for (const char* written : {"it", "en"}) {
            SCOPED_TRACE(std::string(c.name) + ", thrown in " + written);
            L10n::setPreferredLanguagesOverride({written});
            DiskScanner answering(DiskScanner::Dependencies{
                [&](const std::string&, const std::vector<std::string>&, double, std::stop_token) { return c.answer; },
                {}});
            const std::shared_ptr<const Error> error =
                testing::thrownError([&] { Testing::removeTrashItemWithPrivileges(answering, item); });
            // Restored before the ASSERT, so a failing case does not leave English current for the
            // rest of the loop.
            L10n::setPreferredLanguagesOverride({"it"});
            ASSERT_TRUE(error);
            EXPECT_EQ(AppErrorText::message(*error, "it"), c.italian);
            EXPECT_EQ(AppErrorText::message(*error, "en"), c.english);
            EXPECT_EQ(AdministratorPrompt::statusOutcome(*error), StatusOutcome::failed);
        }
    }
    EXPECT_TRUE(fs::exists(item));
}

// ---- Full Disk Access ----

TEST(FullDiskAccessStatusTests, DetectionByOpeningThePrivacyDatabase) {
    testing::TempDir dir("corvane-fda");
    const std::string database = std::string("Library/Application Support/com.apple.TCC/TCC.db");
    dir.writeFile("granted/" + database, "db");
    dir.writeFile("target.db", "db");
    fs::create_directories(fs::path(dir / ("linked/" + database)).parent_path());
    fs::create_symlink(dir / "target.db", dir / ("linked/" + database));
    // Mode 0000 makes the database unreadable, but only to a user without root rights, so that
    // case runs later in the unprivileged child.
    dir.writeFile("denied/" + database, "db", 0000);
    dir.makeDirectory("missing");

    // A readable database gives granted. A missing database gives unknown, and so does a database
    // that is a link, even though its target is readable.
    EXPECT_EQ(FullDiskAccessStatus::detect(dir / "granted"), FullDiskAccessStatus::granted);
    EXPECT_EQ(FullDiskAccessStatus::detect(dir / "missing"), FullDiskAccessStatus::unknown);
    EXPECT_EQ(FullDiskAccessStatus::detect(dir / "linked"), FullDiskAccessStatus::unknown);
    // A default-constructed status reads as checking.
    EXPECT_EQ(toString(FullDiskAccessStatus()), "checking");
    if (!testing::canDropPrivileges()) GTEST_SKIP() << "needs a second user";
    const std::string denied = dir / "denied";
    // The status comes back from the child as an int and is compared as one.
    EXPECT_EQ(testing::runWithoutPrivileges([&] { return static_cast<int>(FullDiskAccessStatus::detect(denied)); }),
              static_cast<int>(FullDiskAccessStatus::denied));
}

}  // namespace diskScannerTrashTests
}  // namespace
}  // namespace corvane
