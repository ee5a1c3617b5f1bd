// A path handed to a dot-command of SQLite's shell reaches it whole, whatever a user's folder
// names hold: a build or a home at such a path must not break the shell's scripts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Corvane/Platform/SQLiteDotArgument.h"
#include "Support/DemoMac.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

TEST(SQLiteDotArgument, TheShellReadsAScriptFromAnyFolderName) {
    if (!std::filesystem::exists("/usr/bin/sqlite3")) GTEST_SKIP() << "needs /usr/bin/sqlite3";
    const testing::TempDir scratch("corvane-dot-argument");
    for (const std::string folder : {"plain", "with space", "quote ' single", "quote \" double", "back\\slash",
                                     "-leading dash", "non-ASCII ñ è", "line\nbreak", "both ' and \" and \\"}) {
        const std::string script = scratch.writeFile(folder + "/script.sql", "SELECT 40 + 2;\n");
        const testing::ProgramRun run = testing::runProgram(
            "/usr/bin/sqlite3", {"-init", "/dev/null", "-bail", ":memory:", ".read " + sqliteDotArgument(script)});
        EXPECT_EQ(run.status, 0) << folder << ": " << run.error;
        EXPECT_EQ(run.output, "42\n") << folder;
    }
}

}  // namespace
}  // namespace corvane
