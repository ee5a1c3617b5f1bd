/*
 * Tests how ApplicationLanguageRemoval::perform moves the selected language folders of application
 * bundles to a Trash folder, and how it puts them back when something fails partway. The fixture
 * builds two bundles, Alpha.app and Beta.app, in a temporary folder. It hands perform operations
 * that write every call to a shared log and that can be told to fail at a chosen step, so each
 * test can check both the files on disk and the order of calls. Other tests cover the codesign and
 * running-process checks, and the adding of CleanupRemovalResult values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "Corvane/Applications/ApplicationLanguageRemoval.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace applicationLanguageRemovalTests {

using testing::ApplicationBundleLayout;
using testing::TempDir;
using Code = ApplicationLanguageRemoval::FailureCode;
namespace fs = std::filesystem;

// Two applications with optional French and German folders, a Trash folder, and operations
// that can be told to fail at a given step.
class LanguageRemovalTests : public ::testing::Test {
protected:
    TempDir dir{"corvane-removal"};
    // Each move renames a folder into this directory, so trashCount sees exactly what perform
    // moved.
    std::string trash = dir.makeDirectory("Trash");
    // These members are built in declaration order, so dir and trash exist before app() is called.
    std::string alpha = app("Alpha.app");
    std::string beta = app("Beta.app");

    std::vector<std::string> log;           // every operation, in call order
    std::set<std::string> running;          // applications that run now
    std::set<std::string> badSignatures;    // applications whose signature fails
    // A negative value never forces a failure. At 3, checks one to three pass and every later
    // check returns false, whatever badSignatures holds.
    int signatureChecksUntilFailure = -1;   // > 0: that many checks pass, then they fail
    std::string failTrashOf;                // folder whose move to the Trash throws
    std::set<std::string> failRestoreOf;    // folders that cannot be put back
    std::function<void(const std::string&)> afterTrash;  // runs after each successful move

    // Every language is marked optional, yet selection yields only fr and de for each bundle, as
    // the tests below expect; en and Base stay in place.
    std::string app(const std::string& name) {
        ApplicationBundleLayout layout;
        layout.languages = {"Base", "en", "fr", "de"};
        layout.optionalLanguages = {"Base", "en", "fr", "de"};
        return testing::makeApplicationBundle(dir / name, layout);
    }

    // Each operation first appends to log, so tests can check which steps ran, in what order, and
    // that no move happened.
    ApplicationLanguageRemoval::Operations operations() {
        ApplicationLanguageRemoval::Operations ops;
        ops.isRunning = [this](const std::string& application) {
            log.push_back("running " + application);
            return running.count(application) != 0;
        };
        ops.verifySignature = [this](const std::string& application) {
            log.push_back("verify " + application);
            if (signatureChecksUntilFailure == 0) return false;
            if (signatureChecksUntilFailure > 0) --signatureChecksUntilFailure;
            return badSignatures.count(application) == 0;
        };
        ops.trashResource = [this](const std::string& folder) {
            log.push_back("trash " + folder);
            // The throw comes before the rename, so the folder stays where it was and no trash
            // entry appears for it.
            if (folder == failTrashOf) throw Error::cocoa(CocoaCode::fileWriteUnknown, "move failed");
            // The log size is part of the name because both bundles have fr.lproj and de.lproj;
            // without it, the second move would land on the first one's target.
            const std::string target = trash + "/" + std::to_string(log.size()) + "-" + fs::path(folder).filename().string();
            fs::rename(folder, target);
            // The hook runs after the folder has left the bundle, which lets a test change state
            // between two moves of one perform call.
            if (afterTrash) afterTrash(folder);
            return target;
        };
        ops.restoreResource = [this](const std::string& from, const std::string& to) {
            log.push_back("restore " + to);
            // The folder is left in the Trash when this throws.
            if (failRestoreOf.count(to)) throw Error::cocoa(CocoaCode::fileWriteNoPermission);
            fs::rename(from, to);
        };
        // Italian matches none of the bundles' folders, so no selected folder counts as preferred
        // unless a test replaces this.
        ops.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
        ops.appleLanguages = [](const std::string&) { return std::optional<std::vector<std::string>>(); };
        return ops;
    }

    // The removable records of the given applications.
    std::vector<ApplicationLanguageResource> selection(const std::vector<std::string>& applications) {
        std::vector<ApplicationLanguageResource> selected;
        for (const auto& application : applications) {
            // Reads with the same Italian preference as operations(), so the records agree with
            // what perform sees unless a test changes the disk afterwards.
            for (const auto& resource : ApplicationLanguageResources::read(
                     application, {"it"}, 256, 100000, {},
                     [](const std::string&) { return std::optional<std::vector<std::string>>(); })
                                             .resources) {
                // Only records that perform may move are kept, which gives two per bundle here.
                if (resource.isOptional && !resource.isProtectedLanguage) selected.push_back(resource);
            }
        }
        return selected;
    }

    std::string folder(const std::string& application, const std::string& language) {
        return application + "/Contents/Resources/" + language + ".lproj";
    }

    bool inPlace(const std::string& application) {
        return fs::is_directory(folder(application, "fr")) && fs::is_directory(folder(application, "de"));
    }

    // Counts entries directly under the Trash folder without going into subfolders.
    std::size_t trashCount() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(trash), {})); }
};

TEST_F(LanguageRemovalTests, EmptySelectionCallsNothing) {
    // Empty operations are passed, so the result can only be the default one if perform returns
    // before calling any of them.
    const auto result = ApplicationLanguageRemoval::perform({}, ApplicationLanguageRemoval::Operations{});
    EXPECT_EQ(result, CleanupRemovalResult{});
    EXPECT_TRUE(log.empty());
}

TEST_F(LanguageRemovalTests, MovesEachApplicationsFoldersInPathOrder) {
    // Beta is given first, so the expected order below shows that perform sorts by path rather
    // than keeping the caller's order.
    auto selected = selection({beta, alpha});
    ASSERT_EQ(selected.size(), 4u);
    const auto result = ApplicationLanguageRemoval::perform(selected, operations());
    // Within a bundle, de.lproj comes before fr.lproj for the same reason: plain path order.
    const std::vector<std::string> expected{folder(alpha, "de"), folder(alpha, "fr"), folder(beta, "de"),
                                            folder(beta, "fr")};
    EXPECT_EQ(result.movedToTrash, 4);
    EXPECT_EQ(result.completedPaths, expected);
    EXPECT_EQ(result.changedPaths, expected);
    EXPECT_EQ(result.permanentlyRemoved, 0);
    EXPECT_FALSE(fs::exists(folder(alpha, "fr")));
    EXPECT_TRUE(fs::exists(folder(alpha, "en")));
    EXPECT_EQ(trashCount(), 4u);
}

TEST_F(LanguageRemovalTests, ValidationFailuresMoveNothing) {
    struct Case {
        std::string name;
        std::function<void(std::vector<ApplicationLanguageResource>&)> change;
        Code expected;
    };
    // Each change is made after the records were read, so the records describe a state that no
    // longer holds.
    const std::vector<Case> cases{
        {"application running", [&](auto&) { running.insert(beta); }, Code::applicationRunning},
        {"signature invalid", [&](auto&) { badSignatures.insert(alpha); }, Code::signatureInvalid},
        {"folder became a link",
         [&](auto&) {
             // The path still exists but is now a link, so a check that only tests existence would
             // let it pass.
             fs::rename(folder(beta, "fr"), dir / "moved.lproj");
             fs::create_directory_symlink(dir / "moved.lproj", folder(beta, "fr"));
         },
         Code::resourceChanged},
        {"folder now required",
         [&](auto&) {
             // Rewrites alpha's seal so that its language folders no longer match what the records
             // say.
             testing::writeSeal(alpha + "/Contents",
                                {{"Resources/fr.lproj/Localizable.strings", testing::sealedFile(false)},
                                 {"Resources/de.lproj/Localizable.strings", testing::sealedFile(true)}});
         },
         Code::resourceChanged},
        {"language now preferred",
         [&](auto&) { /* handled through the preferred languages below */ }, Code::resourceChanged},
        {"protected record given",
         [&](auto& resources) { resources.front().isProtectedLanguage = true; }, Code::resourceChanged},
        {"folder gone", [&](auto&) { fs::remove_all(folder(alpha, "de")); }, Code::resourceChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rebuilds both bundles and clears the failure switches, so one case's changes
        // cannot leak into the next.
        running.clear();
        badSignatures.clear();
        fs::remove_all(alpha);
        fs::remove_all(beta);
        // Only the link case creates this folder; it is removed anyway so the rename in that case
        // never meets an existing target.
        fs::remove_all(dir / "moved.lproj");
        alpha = app("Alpha.app");
        beta = app("Beta.app");
        auto selected = selection({alpha, beta});
        c.change(selected);
        auto ops = operations();
        // Making French preferred after selection is how the "language now preferred" case is set
        // up.
        if (c.name == "language now preferred") ops.preferredLanguages = [] { return std::vector<std::string>{"fr"}; };
        try {
            ApplicationLanguageRemoval::perform(selected, ops);
            ADD_FAILURE() << "perform succeeded";
        } catch (const ApplicationLanguageRemoval::Failure& failure) {
            EXPECT_EQ(failure.kind(), c.expected);
        } catch (const CleanupRemovalFailure& failure) {
            // The given record itself is checked just before its move: stopped with nothing done.
            EXPECT_EQ(c.name, "protected record given");
            // The failure wraps perform's own error, so its kind is reached through
            // underlyingError.
            const auto* own = dynamic_cast<const ApplicationLanguageRemoval::Failure*>(&failure.underlyingError());
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(own->kind(), c.expected);
            EXPECT_EQ(failure.partialResult(), CleanupRemovalResult{});
        }
        // rfind with position 0 tests whether the entry starts with "trash ", so any move at all
        // fails the case.
        for (const auto& entry : log) EXPECT_NE(entry.rfind("trash ", 0), 0u) << entry;
        log.clear();
    }
}

TEST_F(LanguageRemovalTests, FailuresDuringTheMoveRestoreInReverseAndKeepFinishedApplications) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        Code expected;  // for our own failures; the move failure keeps its Cocoa error
        bool cocoaError = false;
    };
    const std::vector<Case> cases{
        {"signature fails after the second application moved",
         [&] { signatureChecksUntilFailure = 5; },  // 2 validations + alpha x2 + beta's re-validation
         Code::signatureInvalid},
        {"second application starts while its folders move",
         [&] {
             afterTrash = [&](const std::string& moved) {
                 if (moved == folder(beta, "de")) running.insert(beta);
             };
         },
         Code::applicationRunning},
        {"move of the second folder fails", [&] { failTrashOf = folder(beta, "fr"); }, Code::resourceChanged, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(alpha);
        fs::remove_all(beta);
        // Recreating the Trash keeps trashCount from counting folders moved in an earlier case.
        fs::remove_all(trash);
        fs::create_directory(trash);
        alpha = app("Alpha.app");
        beta = app("Beta.app");
        running.clear();
        signatureChecksUntilFailure = -1;
        failTrashOf.clear();
        afterTrash = nullptr;
        log.clear();
        // State is reset before arrange, so arrange may set any switch without it being cleared
        // afterwards.
        c.arrange();
        try {
            ApplicationLanguageRemoval::perform(selection({alpha, beta}), operations());
            ADD_FAILURE() << "perform succeeded";
        } catch (const CleanupRemovalFailure& failure) {
            if (c.cocoaError) {
                EXPECT_TRUE(failure.underlyingError().is(kCocoaErrorDomain, CocoaCode::fileWriteUnknown));
            } else {
                const auto* own = dynamic_cast<const ApplicationLanguageRemoval::Failure*>(&failure.underlyingError());
                ASSERT_NE(own, nullptr);
                EXPECT_EQ(own->kind(), c.expected);
            }
            // In every case alpha finished before beta failed, so alpha's two folders stay in the
            // Trash and count as done.
            const std::vector<std::string> done{folder(alpha, "de"), folder(alpha, "fr")};
            EXPECT_EQ(failure.partialResult().movedToTrash, 2);
            EXPECT_EQ(failure.partialResult().completedPaths, done);
            EXPECT_EQ(failure.partialResult().changedPaths, done);
        }
        EXPECT_TRUE(inPlace(beta));
        EXPECT_FALSE(fs::exists(folder(alpha, "fr")));
        // Two entries remain: beta's folders were moved back out, or never moved.
        EXPECT_EQ(trashCount(), 2u);
        // Restores of beta's folders come last and in reverse order of moving.
        std::vector<std::string> trashed;
        std::vector<std::string> restored;
        for (const auto& entry : log) {
            // The folder whose move threw never left the bundle, so it is not expected among the
            // restores.
            if (entry.rfind("trash " + beta, 0) == 0 && entry != "trash " + failTrashOf) trashed.push_back(entry.substr(6));
            if (entry.rfind("restore ", 0) == 0) restored.push_back(entry.substr(8));
        }
        // Reversed, beta's moves de then fr must match restores of fr then de; in the move-failure
        // case only de moved, so one restore is expected.
        std::reverse(trashed.begin(), trashed.end());
        EXPECT_EQ(restored, trashed);
    }
}

TEST_F(LanguageRemovalTests, AFolderThatCannotBePutBackIsReportedAsMoved) {
    badSignatures.clear();
    // The fourth check, made after alpha's de.lproj has moved, fails and starts the restore.
    signatureChecksUntilFailure = 3;  // the two validations and alpha's re-validation pass
    failRestoreOf = {folder(alpha, "de")};
    try {
        ApplicationLanguageRemoval::perform(selection({alpha, beta}), operations());
        ADD_FAILURE() << "perform succeeded";
    } catch (const CleanupRemovalFailure& failure) {
        const auto* own = dynamic_cast<const ApplicationLanguageRemoval::Failure*>(&failure.underlyingError());
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->kind(), Code::restoreFailed);
        // The folder that could not be put back is still in the Trash, so it is counted as moved
        // and listed as completed.
        EXPECT_EQ(failure.partialResult().movedToTrash, 1);
        EXPECT_EQ(failure.partialResult().completedPaths, std::vector<std::string>{folder(alpha, "de")});
        // The failure's description is the text key of its restore-failed code.
        EXPECT_EQ(failure.description(), ApplicationLanguageRemoval::Failure::textKey(Code::restoreFailed));
    }
    EXPECT_FALSE(fs::exists(folder(alpha, "de")));
    EXPECT_TRUE(fs::exists(folder(alpha, "fr")));
    EXPECT_TRUE(inPlace(beta));
}

TEST_F(LanguageRemovalTests, StandardChecks) {
    std::vector<std::vector<std::string>> calls;
    int status = 0;
    // The fake runner records the executable, the arguments and the timeout cut to whole seconds,
    // and returns the exit status set by the test.
    const auto verify = ApplicationLanguageRemoval::codesignVerifier(
        [&](const std::string& executable, const std::vector<std::string>& args, double timeout, std::stop_token) {
            std::vector<std::string> call{executable};
            call.insert(call.end(), args.begin(), args.end());
            call.push_back(std::to_string(static_cast<int>(timeout)));
            calls.push_back(call);
            return CommandResult{status, {}, {}};
        });
    EXPECT_TRUE(verify(alpha));
    // A timed-out run and a nonzero exit both count as a failed signature, just like a bad one.
    status = kCommandTimedOut;
    EXPECT_FALSE(verify(alpha));
    status = 1;
    EXPECT_FALSE(verify(alpha));
    ASSERT_FALSE(calls.empty());
    // The recorded call shows a 60-second timeout and a deep, strict verify of the bundle path.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"/usr/bin/codesign", "--verify", "--deep", "--strict", alpha, "60"}));

    // A helper's executable inside Alpha.app counts as Alpha running, so the match covers anything
    // nested in the bundle.
    const auto isRunning = ApplicationLanguageRemoval::runningCheck([&] {
        return std::vector<std::string>{alpha + "/Contents/Library/LoginItems/Helper.app/Contents/MacOS/Helper",
                                        dir / "Beta.app2/Contents/MacOS/App"};
    });
    EXPECT_TRUE(isRunning(alpha));
    // Beta.app2 begins with the same characters as Beta.app but is a different folder, so the
    // match must be on whole path parts.
    EXPECT_FALSE(isRunning(beta));
    const auto own = RunningApplications::executablePaths();
    // The real list must contain this test program itself, found through the /proc/self/exe link.
    EXPECT_TRUE(std::find(own.begin(), own.end(), fs::canonical("/proc/self/exe").string()) != own.end());
}

TEST(CleanupRemovalResultTests, AddingSumsCountsAndConcatenatesPaths) {
    CleanupRemovalResult a;
    a.movedToTrash = 1;
    // Adding 5 to this maximum would overflow an int64, so the sum must stay at the maximum.
    a.systemCacheRemovedBytes = std::numeric_limits<std::int64_t>::max();
    a.completedPaths = {"a"};
    a.changedPaths = {"a"};
    CleanupRemovalResult b;
    b.movedToTrash = 2;
    b.thinnedApplications = 3;
    b.systemCacheRemovedBytes = 5;
    b.completedPaths = {"b"};
    b.changedPaths = {"b", "c"};
    const auto sum = a.adding(b);
    EXPECT_EQ(sum.movedToTrash, 3);
    EXPECT_EQ(sum.thinnedApplications, 3);
    EXPECT_EQ(sum.systemCacheRemovedBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(sum.completedPaths, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(sum.changedPaths, (std::vector<std::string>{"a", "b", "c"}));
    // adding returns a new value; the left operand's paths are unchanged.
    EXPECT_EQ(a.completedPaths, std::vector<std::string>{"a"});
}

}  // namespace applicationLanguageRemovalTests
}  // namespace
}  // namespace corvane
