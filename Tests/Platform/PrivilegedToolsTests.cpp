// The programs administrator scripts may run: the secure-path check over a file system the test
// lays out (owners, modes, links), which program stands for a Mac tool on the host and in a Mac
// root, and the build's own tools under the real check.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/AdministratorPrompt.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Platform/PrivilegedTools.h"
#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Shared/L10n.h"
#include "Support/FakeTool.h"
#include "Support/ScopedMacRoot.h"
#include "Support/TempDir.h"
#include "Support/TrustedToolFolders.h"

namespace corvane {
namespace {
// A namespace of its own: the files of a test program share one scope in a unity build.
namespace privilegedToolsTests {

namespace fs = std::filesystem;
using Failure = PrivilegedTools::Failure;

// A file system of the test's making: path -> (type and mode, owner, link target).
struct Node {
    std::uint32_t mode;
    std::uint32_t uid = 0;
    std::string target;
};
using Layout = std::map<std::string, Node>;

constexpr std::uint32_t kFolder = S_IFDIR | 0755;
constexpr std::uint32_t kProgram = S_IFREG | 0755;
constexpr std::uint32_t kLink = S_IFLNK | 0777;

Layout hostLayout() {
    return {
        {"/", {kFolder}},
        {"/usr", {kFolder}},
        {"/usr/bin", {kFolder}},
        {"/usr/bin/tool", {kProgram}},
        {"/bin", {kLink, 0, "usr/bin"}},
        {"/home", {kFolder}},
        {"/home/user", {kFolder, 1000}},
        {"/home/user/tool", {kProgram, 1000}},
        {"/opt", {kFolder}},
        {"/opt/to-home", {kLink, 0, "/home/user/tool"}},
        {"/opt/loop", {kLink, 0, "/opt/loop"}},
        {"/macs", {kFolder}},
        {"/macs/demo", {kFolder}},
        {"/macs/demo/usr", {kFolder}},
        {"/macs/demo/usr/bin", {kFolder}},
        {"/macs/demo/usr/bin/tool", {kProgram}},
        {"/usr/bin/into-mac", {kLink, 0, "/macs/demo/usr/bin/tool"}},
    };
}

class ScopedView {
public:
    explicit ScopedView(Layout layout) : layout_(std::make_shared<Layout>(std::move(layout))) {
        PrivilegedTools::setView({[layout = layout_](const std::string& path) -> std::optional<fsx::Stat> {
                                      const auto found = layout->find(path);
                                      if (found == layout->end()) return std::nullopt;
                                      fsx::Stat st;
                                      st.mode = found->second.mode;
                                      st.uid = found->second.uid;
                                      return st;
                                  },
                                  [layout = layout_](const std::string& path) -> std::optional<std::string> {
                                      const auto found = layout->find(path);
                                      if (found == layout->end() || found->second.target.empty()) return std::nullopt;
                                      return found->second.target;
                                  }});
    }
    ~ScopedView() { PrivilegedTools::setView({}); }
    ScopedView(const ScopedView&) = delete;
    ScopedView& operator=(const ScopedView&) = delete;

private:
    std::shared_ptr<Layout> layout_;
};

TEST(PrivilegedTools, OnlyProgramsRootAloneCanChangeMayRun) {
    struct Case {
        const char* name;
        std::string path;
        std::function<void(Layout&)> change;
        std::optional<Failure> expected;
    };
    const std::vector<Case> cases = {
        {"root's program in root's folders", "/usr/bin/tool", {}, std::nullopt},
        {"through root's link", "/bin/tool", {}, std::nullopt},
        {"written with . and ..", "/usr/./bin/../bin/tool", {}, std::nullopt},
        {"another owner's program", "/usr/bin/tool", [](Layout& l) { l["/usr/bin/tool"].uid = 1000; }, Failure::insecure},
        {"a program the group may write", "/usr/bin/tool", [](Layout& l) { l["/usr/bin/tool"].mode = S_IFREG | 0775; },
         Failure::insecure},
        {"a folder everyone may write", "/usr/bin/tool", [](Layout& l) { l["/usr/bin"].mode = S_IFDIR | 0777; },
         Failure::insecure},
        // Nobody else may rename or remove root's entries in root's sticky folder.
        {"root's program in root's sticky folder everyone may write, as /tmp", "/usr/bin/tool",
         [](Layout& l) { l["/usr/bin"].mode = S_IFDIR | 01777; }, std::nullopt},
        {"root's folder in root's sticky folder, as a build below /tmp", "/usr/bin/tool",
         [](Layout& l) { l["/usr"].mode = S_IFDIR | 01777; }, std::nullopt},
        {"another owner's program in root's sticky folder", "/usr/bin/tool",
         [](Layout& l) {
             l["/usr/bin"].mode = S_IFDIR | 01777;
             l["/usr/bin/tool"].uid = 1000;
         },
         Failure::insecure},
        {"another owner's folder in root's sticky folder", "/usr/bin/tool",
         [](Layout& l) {
             l["/usr"].mode = S_IFDIR | 01777;
             l["/usr/bin"].uid = 1000;
         },
         Failure::insecure},
        {"a sticky folder of another owner", "/usr/bin/tool",
         [](Layout& l) {
             l["/usr/bin"].mode = S_IFDIR | 01777;
             l["/usr/bin"].uid = 1000;
         },
         Failure::insecure},
        {"a folder above of another owner", "/usr/bin/tool", [](Layout& l) { l["/usr"].uid = 1000; }, Failure::insecure},
        {"the top folder writable by the group", "/usr/bin/tool", [](Layout& l) { l["/"].mode = S_IFDIR | 0775; },
         Failure::insecure},
        {"a link of another owner on the way", "/bin/tool", [](Layout& l) { l["/bin"].uid = 1000; }, Failure::insecure},
        {"root's link to a user's program", "/opt/to-home", {}, Failure::insecure},
        {"not executable", "/usr/bin/tool", [](Layout& l) { l["/usr/bin/tool"].mode = S_IFREG | 0644; },
         Failure::notExecutable},
        {"a folder, not a program", "/usr/bin", {}, Failure::missing},
        {"nothing there", "/usr/bin/absent", {}, Failure::missing},
        {"a link that loops", "/opt/loop", {}, Failure::missing},
        {"a relative path", "usr/bin/tool", {}, Failure::missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout = hostLayout();
        if (c.change) c.change(layout);
        const ScopedView view(layout);
        EXPECT_EQ(PrivilegedTools::check(c.path), c.expected);
    }
}

TEST(PrivilegedTools, NothingOfTheMacRootRunsWhoeverOwnsIt) {
    const ScopedView view(hostLayout());  // the Mac root's folders are root's alone
    {
        const testing::ScopedMacRoot root("/macs/demo");
        EXPECT_EQ(PrivilegedTools::check("/macs/demo/usr/bin/tool"), Failure::insideMacRoot);
        EXPECT_EQ(PrivilegedTools::check("/usr/bin/into-mac"), Failure::insideMacRoot) << "a link into it";
        EXPECT_EQ(PrivilegedTools::check("/usr/bin/tool"), std::nullopt);
    }
    const testing::ScopedMacRoot host("/");
    EXPECT_EQ(PrivilegedTools::check("/macs/demo/usr/bin/tool"), std::nullopt) << "no Mac root looked at";
}

TEST(PrivilegedTools, AToolInAFolderOthersMayWriteIsRefusedByName) {
    testing::TempDir dir("corvane-root-tools");
    const testing::FakeTool tool(dir.path(), "networksetup", "exit 0");
    // Root's own folder below the sticky /tmp keeps the tool; opened to everyone, nobody could
    // say who put the tool there.
    if (::geteuid() == 0 && fs::path(dir.path()).parent_path() == "/tmp") {
        EXPECT_EQ(PrivilegedTools::check(tool.path()), std::nullopt);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const ScopedToolOverrides overrides({{"/usr/sbin/networksetup", tool.path()}});
    try {
        (void)PrivilegedTools::find("/usr/sbin/networksetup");
        FAIL() << "found";
    } catch (const PrivilegedTools::Refused& refused) {
        EXPECT_EQ(refused.domain(), "Corvane.AdministratorPrompt");
        EXPECT_EQ(refused.path(), tool.path());
        EXPECT_EQ(refused.description(),
                  "Corvane non esegue " + tool.path() +
                      " come amministratore: il programma, o una cartella che lo contiene, può essere modificato da chi "
                      "non è l’amministratore.");
    }
}

TEST(PrivilegedTools, AMacToolIsTheHostsOrOursNeverTheMacRoots) {
    const testing::BundleToolsFolder bundle;
    const testing::TrustedToolFolders trusted({testing::BundleToolsFolder::path()});
    const std::string ours = testing::BundleToolsFolder::path();
    // The project may be kept at a path that needs quoting (a space, a quote).
    const auto quoted = [](const std::string& path) { return AdministratorPrompt::shellQuoted(path); };
    testing::TempDir dir("corvane-root-tools");
    // A Mac root with tools of its own, runnable by its user.
    for (const char* tool : {"usr/sbin/networksetup", "bin/launchctl", "bin/mv"}) {
        const std::string path = dir / ("mac/" + std::string(tool));
        fs::create_directories(fs::path(path).parent_path());
        testing::writeShellScript(path, "exit 0");
    }
    {
        const testing::ScopedMacRoot root(dir / "mac");
        const auto networksetup = PrivilegedTools::find("/usr/sbin/networksetup");
        ASSERT_TRUE(networksetup);
        EXPECT_EQ(networksetup->path, ours + "/networksetup");
        // Told the Mac root and whose it is (the test's own folder).
        const std::string told = " --mac-root " + quoted(dir / "mac") + " --mac-root-owner " + std::to_string(::geteuid());
        EXPECT_EQ(networksetup->commandText("/usr/sbin/networksetup"), quoted(ours + "/networksetup") + told);
        const auto mv = PrivilegedTools::find("/bin/mv");
        ASSERT_TRUE(mv);
        EXPECT_EQ(mv->commandText("/bin/mv"), "/bin/mv");
        // The Mac root's launchd is data our stand-in reads: never the Mac root's own launchctl.
        const auto launchctl = PrivilegedTools::find("/bin/launchctl");
        ASSERT_TRUE(launchctl);
        EXPECT_TRUE(launchctl->path.starts_with(ours + "/")) << launchctl->path;
        const auto mover = PrivilegedTools::own("corvane-trash-move");
        ASSERT_TRUE(mover);
        EXPECT_EQ(mover->commandText({}), quoted(ours + "/corvane-trash-move") + told);
    }
    const testing::ScopedMacRoot host("/");
    const auto networksetup = PrivilegedTools::find("/usr/sbin/networksetup");
    ASSERT_TRUE(networksetup);
    EXPECT_EQ(networksetup->commandText("/usr/sbin/networksetup"), quoted(ours + "/networksetup"));
    const auto rm = PrivilegedTools::find("/bin/rm");
    ASSERT_TRUE(rm);
    EXPECT_EQ(rm->commandText("/bin/rm"), "/bin/rm");
}

// The build's own tools under the real check: they may run as root exactly where the build tree
// is root's alone, as in CI; otherwise a step that needs them is refused with the check's text.
TEST(PrivilegedTools, TheBuildsToolsRunAsRootOnlyWhereTheBuildTreeIsRootsAlone) {
    const std::string tool = testing::BundleToolsFolder::path() + "/CorvaneMacTools";
    std::error_code error;
    const std::string real = fs::canonical(tool, error).string();
    ASSERT_FALSE(error) << tool;
    bool rootsAlone = true;
    // Root's sticky folders (/tmp) count: nobody else can rename root's entries in them.
    const auto rootsAloneStep = [](const struct stat& st) {
        const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
        return st.st_uid == 0 && (S_ISLNK(st.st_mode) || (st.st_mode & 022) == 0 || sticky);
    };
    for (fs::path step = real; ; step = step.parent_path()) {
        struct stat st {};
        ASSERT_EQ(::lstat(step.c_str(), &st), 0) << step;
        rootsAlone = rootsAlone && rootsAloneStep(st);
        if (step == step.root_path()) break;
    }
    const std::string written = PathUtilities::deletingLastPathComponent(tool);
    for (fs::path step = written; ; step = step.parent_path()) {
        struct stat st {};
        ASSERT_EQ(::lstat(step.c_str(), &st), 0) << step;
        rootsAlone = rootsAlone && rootsAloneStep(st);
        if (step == step.root_path()) break;
    }
    if (rootsAlone) {
        EXPECT_EQ(PrivilegedTools::check(tool), std::nullopt);
        EXPECT_TRUE(testing::BundleToolsFolder::refusal().empty());
    } else {
        EXPECT_EQ(PrivilegedTools::check(tool), Failure::insecure);
        EXPECT_NE(testing::BundleToolsFolder::refusal().find("Corvane non esegue " + tool), std::string::npos);
    }
}

// A refusal names its real reason: a root-owned prompt program without its run bit is not
// executable, which is no trust fault; each failure of the check is worded as itself.
TEST(NothingWhereNothingWasRead, APromptProgramWithoutItsRunBitIsRefusedAsNotExecutable) {
    // The stand-in's own road: pkexec found (a real file, so that it is "there") and checked.
    testing::TempDir folder("corvane-pkexec");
    const std::string pkexec = folder.writeFile("pkexec", "", 0644);
    Layout layout = hostLayout();
    layout["/usr/bin/sh"] = {kProgram};
    std::string walked;
    for (const std::string& component : PathUtilities::pathComponents(folder.path())) {
        if (component == "/") continue;
        walked += "/" + component;
        layout[walked] = {kFolder};
    }
    layout[pkexec] = {S_IFREG | 0644};
    const ScopedView view(layout);
    const testing::ScopedMacRoot host("/");
    const ScopedToolOverrides overrides({{AdministratorPrompt::kPolkitToolPath, pkexec}});
    AdministratorPrompt::Environment asker;
    asker.hasDesktopSession = true;
    int runs = 0;
    const CommandRunnerFunction runner = [&](const std::string&, const std::vector<std::string>&, double, std::stop_token) {
        ++runs;
        return CommandResult{};
    };
    try {
        (void)AdministratorPrompt::run(AdministratorPrompt::script("true"), 10, runner, {}, asker);
        ADD_FAILURE() << "a program without its run bit ran";
    } catch (const PrivilegedTools::Refused& refused) {
        EXPECT_EQ(refused.failure(), Failure::notExecutable);
        EXPECT_EQ(refused.description(), L10n::format(PrivilegedTools::kNotExecutableMessage, pkexec));
        EXPECT_EQ(refused.description().find("modificato"), std::string::npos) << refused.description();
    }
    EXPECT_EQ(runs, 0);

    // Every failure as its own words.
    struct Case {
        Failure failure;
        const char* message;
    };
    const Case cases[] = {
        {Failure::missing, PrivilegedTools::kMissingMessage},
        {Failure::insecure, PrivilegedTools::kInsecureMessage},
        {Failure::insideMacRoot, PrivilegedTools::kInsideMacRootMessage},
        {Failure::notExecutable, PrivilegedTools::kNotExecutableMessage},
    };
    std::set<std::string> said;
    for (const Case& c : cases) {
        const std::string text = PrivilegedTools::Refused("/usr/bin/pkexec", c.failure).description();
        EXPECT_EQ(text, L10n::format(c.message, std::string("/usr/bin/pkexec")));
        said.insert(text);
    }
    EXPECT_EQ(said.size(), std::size(cases)) << "no two reasons share their words";
}

}  // namespace privilegedToolsTests
}  // namespace
}  // namespace corvane
