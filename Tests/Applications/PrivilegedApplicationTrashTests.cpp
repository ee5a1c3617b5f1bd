#include <gtest/gtest.h>

#include <filesystem>

#include "Corvane/Applications/PrivilegedApplicationTrash.h"
#include "Corvane/Shared/Error.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedApplicationTrashTests {

using testing::TempDir;
namespace fs = std::filesystem;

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
    EXPECT_EQ(PrivilegedApplicationTrash::shellQuoted("/Applications/Bob's App.app"), R"('/Applications/Bob'\''s App.app')");
    EXPECT_EQ(PrivilegedApplicationTrash::moveCommand("/A/x.app", "/T/x.app"), "/bin/mv -n '/A/x.app' '/T/x.app'");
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
    ASSERT_EQ(taken.size(), prefix.size() + 8 + 4);
    EXPECT_EQ(taken.substr(0, prefix.size()), prefix);
    EXPECT_EQ(taken.substr(taken.size() - 4), ".app");
    for (char c : taken.substr(prefix.size(), 8)) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) || c == '-');
    const std::string plain = PrivilegedApplicationTrash::destination("/Applications/Tool", trash);
    EXPECT_EQ(plain.size(), (trash + "/Tool – ").size() + 8);
}

// Stands in for osascript: takes the script apart as AppleScript would and runs the command.
CommandResult runScriptAsShell(const std::string&, const std::vector<std::string>& arguments, double timeout,
                               std::stop_token stop) {
    const std::string prefix = "do shell script \"";
    const std::string suffix = "\" with administrator privileges";
    if (arguments.size() != 2 || arguments[0] != "-e" || !arguments[1].starts_with(prefix) ||
        !arguments[1].ends_with(suffix)) {
        return {64, {}, "bad script"};
    }
    const std::string quoted = arguments[1].substr(prefix.size(), arguments[1].size() - prefix.size() - suffix.size());
    std::string command;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) ++i;
        command += quoted[i];
    }
    return runCommand("/bin/sh", {"-c", command}, timeout, stop);
}

class PrivilegedMoveTests : public ::testing::Test {
protected:
    TempDir dir{"corvane-privileged"};
    std::string applications = dir.makeDirectory("Applications");
    std::string trash = dir.makeDirectory("Users/me/.Trash");
    int runs = 0;

    CommandRunnerFunction counting(CommandRunnerFunction inner) {
        return [this, inner](const std::string& e, const std::vector<std::string>& a, double t, std::stop_token s) {
            ++runs;
            return inner(e, a, t, s);
        };
    }
};

TEST_F(PrivilegedMoveTests, MovesAnApplicationWithAwkwardCharactersIntoTheTrash) {
    const std::string name = R"(Bob's "Best" \ App.app)";
    const std::string app = testing::makeApplicationBundle(applications + "/" + name);
    dir.makeDirectory("Users/me/.Trash/" + name + "/Keep");
    const std::string destination = PrivilegedApplicationTrash::destination(app, trash);
    ASSERT_NE(destination, trash + "/" + name);
    PrivilegedApplicationTrash::moveToTrash(app, destination, counting(runScriptAsShell));
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(fs::exists(app));
    EXPECT_TRUE(fs::exists(destination + "/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(trash + "/" + name + "/Keep"));
    EXPECT_FALSE(fs::exists(trash + "/" + name + "/Contents"));
}

TEST_F(PrivilegedMoveTests, RunnerOutcomes) {
    struct Case {
        CommandResult result;
        bool cancelled;
        std::int64_t code;
    };
    const Case cases[] = {
        {{1, "", "execution error: User canceled. (-128)"}, true, 0},
        {{1, "Operation CANCELED by user", ""}, true, 0},
        {{1, "", "mv: permission denied"}, false, 1},
        {{kCommandTimedOut, "", "Tempo massimo superato per /usr/bin/osascript."}, false, kCommandTimedOut},
        {{kCommandLaunchFailed, "", "No such file or directory"}, false, kCommandLaunchFailed},
    };
    const std::string app = testing::makeApplicationBundle(applications + "/Foo.app");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.error + c.result.output);
        try {
            PrivilegedApplicationTrash::moveToTrash(
                app, trash + "/Foo.app",
                [&](const std::string& executable, const std::vector<std::string>& args, double timeout, std::stop_token) {
                    EXPECT_TRUE(executable.ends_with("osascript"));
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
    EXPECT_TRUE(fs::exists(app));
}

TEST_F(PrivilegedMoveTests, RefusesRedirectablePathsWithoutRunning) {
    const std::string app = testing::makeApplicationBundle(applications + "/Foo.app");
    fs::create_directory_symlink(applications, dir / "LinkedApplications");
    fs::create_directory_symlink(app, applications + "/Alias.app");
    dir.makeDirectory("Elsewhere");
    fs::create_directory_symlink(dir / "Elsewhere", dir / "Users/me/LinkedTrash");
    dir.makeDirectory("Users/me/.Trash/Taken.app");
    const std::pair<std::string, std::string> cases[] = {
        {dir / "LinkedApplications/Foo.app", trash + "/Foo.app"},
        {applications + "/Alias.app", trash + "/Alias.app"},
        {app, dir / "Users/me/LinkedTrash/Foo.app"},
        {app, trash + "/Taken.app"},
        {app, dir / "Users/me/Missing/Foo.app"},
        {applications + "/Ghost.app", trash + "/Ghost.app"},
    };
    for (const auto& [source, destination] : cases) {
        SCOPED_TRACE(source + " -> " + destination);
        try {
            PrivilegedApplicationTrash::moveToTrash(source, destination, counting(runScriptAsShell));
            ADD_FAILURE() << "moved";
        } catch (const Error& error) {
            EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::fileWriteNoPermission));
        }
    }
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(fs::exists(app + "/Contents/Info.plist"));
    EXPECT_TRUE(fs::is_empty(dir / "Elsewhere"));
}

TEST_F(PrivilegedMoveTests, SuccessWithoutArrivingIsAFailure) {
    // The name is taken between the check and the run. A file there makes "mv -n" move nothing;
    // a folder there makes mv move the application into it. Both report success.
    for (const bool plantFolder : {false, true}) {
        SCOPED_TRACE(plantFolder ? "folder planted" : "file planted");
        fs::remove_all(trash + "/Foo.app");
        const std::string app = testing::makeApplicationBundle(applications + "/Foo.app");
        auto planting = [&](const std::string& e, const std::vector<std::string>& a, double t, std::stop_token s) {
            if (plantFolder) {
                fs::create_directory(trash + "/Foo.app");
            } else {
                dir.writeFile("Users/me/.Trash/Foo.app", "planted");
            }
            return runScriptAsShell(e, a, t, s);
        };
        try {
            PrivilegedApplicationTrash::moveToTrash(app, trash + "/Foo.app", planting);
            ADD_FAILURE() << "no error";
        } catch (const Error& error) {
            EXPECT_TRUE(error.is(kCocoaErrorDomain, CocoaCode::fileWriteUnknown));
        }
        // Nothing is lost: the application is where it was or inside the planted folder.
        EXPECT_TRUE(fs::exists(app + "/Contents/Info.plist") ||
                    fs::exists(trash + "/Foo.app/Foo.app/Contents/Info.plist"));
        fs::remove_all(app);
    }
}

}  // namespace privilegedApplicationTrashTests
}  // namespace
}  // namespace corvane
