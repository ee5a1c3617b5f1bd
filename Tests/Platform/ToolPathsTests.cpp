// Which program runs for a Mac tool while a Mac root is looked at: never the Mac root's own, for
// its owner, another user or root; our stand-in told the Mac root, or the host's own tool, else a
// refusal that says so; and the runner itself never starts a program that lies in the Mac root
// (by its path, or by a link that leads there), while a test's override still runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/CommandRunner.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/L10n.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace toolPathsTests {

namespace fs = std::filesystem;

// The Mac root's owner: another user than root when the tests run as root.
std::uint32_t macOwner() { return ::geteuid() == 0 ? 501u : static_cast<std::uint32_t>(::geteuid()); }

TEST(ToolPaths, AMacRootsProgramNeverRuns) {
    L10n::setPreferredLanguagesOverride({"it"});
    const testing::BundleToolsFolder bundle;
    const testing::TrustedToolFolders trusted({testing::BundleToolsFolder::path()});
    const std::string ours = testing::BundleToolsFolder::path();
    testing::TempDir dir("corvane-tool-paths");
    const std::string mac = dir.makeDirectory("mac");
    const std::string ran = dir / "ran";
    // Tools of the Mac root, each leaving a mark when it runs: one we stand in for, one that only
    // a Mac root's data answers, one the host has at the same path, one nothing but the Mac root has.
    const char* kAbsent = "/usr/libexec/corvane-nowhere-else";
    for (const std::string tool : {"/usr/bin/sfltool", "/usr/bin/qlmanage", "/usr/bin/env", kAbsent}) {
        fs::create_directories(fs::path(mac + tool).parent_path());
        testing::writeShellScript(mac + tool, "echo mac; : > " + testing::shellQuoted(ran));
    }
    // A link outside the Mac root that leads to one of its programs.
    const std::string outside = dir / "outside-link";
    fs::create_symlink(mac + kAbsent, outside);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(mac.c_str(), macOwner(), macOwner()), 0);
    }
    const testing::ScopedMacRoot root(mac);
    const std::vector<std::string> told{"--mac-root", mac, "--mac-root-owner", std::to_string(macOwner())};

    const struct {
        const char* viewer;
        std::uint32_t uid;
    } viewers[] = {{"owner", macOwner()}, {"another user", macOwner() + 1}, {"root", 0}};
    for (const auto& v : viewers) {
        SCOPED_TRACE(v.viewer);
        const ScopedProcessUser process(v.uid);
        const bool owns = v.uid == macOwner();
        const std::string refusal = L10n::format(ToolPaths::kRefusedMessage, std::string(kAbsent));
        const struct {
            std::string macPath;
            ToolPaths::Located located;
        } cases[] = {
            {"/usr/bin/sfltool", {ours + "/sfltool", told, {}}},
            {"/usr/bin/qlmanage", {ours + "/MacRoot/qlmanage", told, {}}},
            {"/usr/bin/env", {"/usr/bin/env", {}, {}}},
            // Nothing stands in: for the owner a launch failure, for the others a refusal.
            {kAbsent, {kAbsent, {}, owns ? std::nullopt : std::optional(refusal)}},
        };
        for (const auto& c : cases) EXPECT_EQ(ToolPaths::locate(c.macPath), c.located) << c.macPath;

        // The runner is the last guard: handed the Mac root's program by its path, or by a link
        // outside that leads to it, it starts nothing, whoever runs.
        for (const std::string& program : {mac + kAbsent, mac + "/usr/bin/env", outside}) {
            fs::remove(ran);
            const CommandResult run = runCommand(program, {}, 10);
            EXPECT_FALSE(fs::exists(ran)) << program;
            EXPECT_EQ(run.status, kCommandLaunchFailed) << program;
            EXPECT_EQ(run.error, L10n::format(ToolPaths::kInsideMacRootMessage, program)) << program;
        }
        // And through the flows' entry: refused before any runner is asked, for the others.
        bool asked = false;
        const CommandRunnerFunction recording = [&](const std::string&, const std::vector<std::string>&, double,
                                                    std::stop_token) {
            asked = true;
            return CommandResult{};
        };
        const CommandResult located = runMacTool(recording, kAbsent, {"-r", "cache"}, 10);
        EXPECT_EQ(asked, owns);
        if (!owns) {
            EXPECT_EQ(located, (CommandResult{kCommandLaunchFailed, {}, refusal}));
        }
    }

    // A test's override runs, even one that lies in the Mac root.
    const ScopedToolOverrides overrides({{kAbsent, mac + kAbsent}});
    fs::remove(ran);
    EXPECT_EQ(ToolPaths::locate(kAbsent), (ToolPaths::Located{mac + kAbsent, {}, {}}));
    EXPECT_EQ(runCommand(mac + kAbsent, {}, 10), (CommandResult{0, "mac\n", ""}));
    EXPECT_TRUE(fs::exists(ran));
}

// A host program that the Mac root's owner (or anyone but root and the process's user) can
// change is no safer than the Mac root's own: for the others it is refused like one.
TEST(ToolPaths, AHostToolOthersCanChangeIsNoStandIn) {
    if (::geteuid() != 0) GTEST_SKIP() << "lays out files of other owners";
    testing::TempDir dir("corvane-tool-paths-host");
    const std::string mac = dir.makeDirectory("mac");
    ASSERT_EQ(::chown(mac.c_str(), macOwner(), macOwner()), 0);
    dir.makeDirectory("shared");
    const std::string program = testing::writeShellScript(dir / "shared/tool", "exit 0");
    const testing::ScopedMacRoot root(mac);
    const ScopedProcessUser process(0);
    const struct {
        const char* layout;
        std::uint32_t owner;
        mode_t mode;
        bool runs;
    } cases[] = {
        {"root's alone", 0, 0755, true},
        {"the Mac root owner's", macOwner(), 0755, false},
        {"writable by everyone", 0, 0777, false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chown(program.c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(program.c_str(), c.mode), 0);
        // Every folder above the program counts as root's alone (/tmp is everyone's); the
        // program and its own folder are seen as they are.
        const testing::TrustedToolFolders above({dir / "anchor"});
        EXPECT_EQ(ToolPaths::refusal(program).has_value(), !c.runs) << c.layout;
    }
}

}  // namespace toolPathsTests
}  // namespace
}  // namespace corvane
