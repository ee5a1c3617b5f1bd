// Sizes measured in process against the host's `du -skx` given the same paths, alone and several
// in one run: links counted once, sparse files, links pointing out, deep folders, overlapping and
// repeated paths, another device, unreadable folders (as an ordinary user), and the scanner
// answering its measurements so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Scanner/DiskUsageMeasurementParser.h"
#include "Corvane/Scanner/DiskUsageWalk.h"
#include "Corvane/Scanner/GNUDiskUsageErrorAdapter.h"
#include "Support/ApplicationBundleFixture.h"
#include "Support/DemoMac.h"
#include "Support/ForkedRun.h"
#include "Support/TempDir.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// What the host's du reports for `path`, as the application scan reads it: (KiB × 1024, state).
DiskUsageMeasurement duMeasurement(const std::string& path, const std::vector<std::string>& asUser = {}) {
    std::vector<std::string> command = asUser;
    command.insert(command.end(), {"/usr/bin/du", "-skx", path});
    const auto run = testing::runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
    DiskUsageMeasurement measured{path, 0, DiskMeasurementState::unavailable};
    const auto tab = run.output.find('\t');
    if (tab == std::string::npos) return measured;
    measured.size = std::stoll(run.output.substr(0, tab)) * 1024;
    measured.state = run.status == 0 && run.error.empty() ? DiskMeasurementState::complete
                     : measured.size > 0                   ? DiskMeasurementState::partial
                                                           : DiskMeasurementState::unavailable;
    return measured;
}

std::string describe(const DiskUsageMeasurement& measured) {
    const char* state = measured.state == DiskMeasurementState::complete  ? "complete"
                        : measured.state == DiskMeasurementState::partial ? "partial"
                                                                          : "unavailable";
    return std::to_string(measured.size) + " " + state;
}

std::string describeAll(const std::map<std::string, DiskUsageMeasurement>& measurements) {
    std::string text;
    for (const auto& [path, measured] : measurements) text += path + ": " + describe(measured) + "\n";
    return text;
}

// What one run of the host's du over `paths` gives, read by the scanner's parser.
std::string duTogether(const std::vector<std::string>& paths, const std::vector<std::string>& asUser = {}) {
    std::vector<std::string> command = asUser;
    command.insert(command.end(), {"/usr/bin/du", "-skx"});
    command.insert(command.end(), paths.begin(), paths.end());
    const auto run = testing::runProgram(command.front(), std::vector<std::string>(command.begin() + 1, command.end()));
    return describeAll(DiskUsageMeasurementParser::parse(paths, run.output, GNUDiskUsageErrorAdapter::adapt(run.error),
                                                         run.status));
}

std::string walkTogether(const std::vector<std::string>& paths) {
    const auto measured = DiskUsageWalk::measureTogether(paths, 30);
    return measured ? describeAll(*measured) : "ended";
}

// A small application-like tree: files of a few sizes, a file with three links inside and one
// outside, a sparse file, links pointing out of the tree (to a large file and a folder), an
// empty folder and a chain of 40 nested folders with a file at each level.
class DiskUsageWalkTests : public ::testing::Test {
protected:
    void SetUp() override {
        dir.writeFile("Outside/large", std::string(300000, 'o'));
        dir.writeFile("App.app/Contents/Info.plist", std::string(900, 'i'));
        dir.writeFile("App.app/Contents/MacOS/App", std::string(70000, 'x'), 0755);
        dir.writeFile("App.app/Contents/Resources/empty", "");
        dir.writeFile("App.app/Contents/Resources/one", "1");
        dir.writeFile("App.app/Contents/Resources/linked", std::string(20000, 'l'));
        fs::create_hard_link(root + "/Contents/Resources/linked", root + "/Contents/Resources/linked again");
        fs::create_hard_link(root + "/Contents/Resources/linked", root + "/Contents/linked third");
        fs::create_hard_link(root + "/Contents/Resources/linked", dir / "Outside/linked outside");
        const std::string sparse = root + "/Contents/Resources/sparse";
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "data", 4, 6 * 1024 * 1024), 4);
        ::close(fd);
        fs::create_symlink(dir / "Outside/large", root + "/Contents/Resources/large out");
        fs::create_directory_symlink(dir / "Outside", root + "/Contents/Frameworks");
        dir.makeDirectory("App.app/Contents/PlugIns");
        std::string deep = "App.app/Contents/Deep";
        for (int level = 0; level < 40; ++level) {
            deep += "/d" + std::to_string(level);
            dir.writeFile(deep + "/f", std::string(static_cast<std::size_t>(level) * 300, 'd'));
        }
    }

    TempDir dir{"corvane-du-walk"};
    std::string root = dir / "App.app";
};

TEST_F(DiskUsageWalkTests, EqualDuOnFoldersFilesAndLinks) {
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"the bundle", root},
        {"a folder of it", root + "/Contents/Resources"},
        {"a folder of the nested chain", root + "/Contents/Deep/d0/d1/d2"},
        {"a file with other links", root + "/Contents/Resources/linked"},
        {"a sparse file", root + "/Contents/Resources/sparse"},
        {"a link pointing out (not followed)", root + "/Contents/Frameworks"},
        {"an empty file", root + "/Contents/Resources/empty"},
        {"the folder holding the outside link", dir / "Outside"},
    };
    for (const auto& c : cases) {
        const DiskUsageMeasurement du = duMeasurement(c.path);
        ASSERT_EQ(du.state, DiskMeasurementState::complete) << c.name;
        EXPECT_EQ(describe(DiskUsageWalk::measure(c.path, 30)), describe(du)) << c.name;
        EXPECT_EQ(DiskUsageWalk::measure(c.path, 30).path, c.path) << c.name;
    }
    // The fixture shows what it claims: the sparse file allocates far less than its length, and
    // the bundle counts the linked file once.
    struct stat status {};
    ASSERT_EQ(::stat((root + "/Contents/Resources/sparse").c_str(), &status), 0);
    EXPECT_LT(status.st_blocks * 512, status.st_size / 8);
    fs::remove(root + "/Contents/Resources/linked again");
    fs::remove(root + "/Contents/linked third");
    EXPECT_EQ(describe(DiskUsageWalk::measure(root, 30)), describe(duMeasurement(root)));
}

// Several paths in one run, as the cleanup scan and the leftover searches batch them: a file
// linked under two paths counts under the first given, a path inside or holding an earlier one
// counts nothing twice, and a problem below a given path marks that path too.
TEST_F(DiskUsageWalkTests, TogetherEqualOneDuRunGivenTheSamePaths) {
    const std::string resources = root + "/Contents/Resources";
    const std::string outside = dir / "Outside";
    struct Case {
        const char* name;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {"a link shared with a later path", {root, outside}},
        {"a link shared with an earlier path", {outside, root}},
        {"a path inside an earlier one", {root, resources, root + "/Contents/Deep/d0"}},
        {"a path holding an earlier one", {resources, root + "/Contents/Deep/d0", root}},
        {"a path given twice", {resources, outside, resources}},
        {"links of one file given each", {resources + "/linked", root + "/Contents/linked third", outside + "/linked outside"}},
        {"a missing path below a given one", {resources, resources + "/missing", outside}},
        {"files and links out", {resources + "/sparse", resources + "/large out", root + "/Contents/Frameworks",
                                 resources + "/empty"}},
        {"one path", {root}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(walkTogether(c.paths), duTogether(c.paths)) << c.name;
    }
    // The fixture shows what it claims: together the outside folder loses the link counted in the
    // bundle, and a path inside an earlier one gets no reading.
    const auto together = DiskUsageWalk::measureTogether({root, outside, resources}, 30);
    ASSERT_TRUE(together.has_value());
    EXPECT_LT(together->at(outside).size, DiskUsageWalk::measure(outside, 30).size);
    EXPECT_EQ(together->at(resources).state, DiskMeasurementState::unavailable);
}

TEST_F(DiskUsageWalkTests, WhatCannotBeMeasuredIsUnavailable) {
    std::stop_source stopped;
    stopped.request_stop();
    struct Case {
        const char* name;
        std::string path;
        double limit;
        std::stop_token stop;
    };
    const std::vector<Case> cases = {
        {"a path that does not exist", root + "/Contents/missing", 30, {}},
        {"an empty path", "", 30, {}},
        {"a stop requested before", root, 30, stopped.get_token()},
        {"no time left", root, 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskUsageWalk::measure(c.path, c.limit, c.stop),
                  (DiskUsageMeasurement{c.path, 0, DiskMeasurementState::unavailable}))
            << c.name;
    }
    EXPECT_EQ(duMeasurement(root + "/Contents/missing").state, DiskMeasurementState::unavailable);
    // A run that the stop or the time limit ends gives no reading at all, as a killed du.
    EXPECT_FALSE(DiskUsageWalk::measureTogether({root, dir / "Outside"}, 0).has_value());
    EXPECT_FALSE(DiskUsageWalk::measureTogether({root, dir / "Outside"}, 30, stopped.get_token()).has_value());
}

// Another device inside the folder is neither counted nor entered (root: a tmpfs is mounted).
TEST_F(DiskUsageWalkTests, StaysOnTheFoldersDeviceAsDuDoes) {
    const std::string volume = dir.makeDirectory("App.app/Contents/Volume");
    const DiskUsageMeasurement unmounted = DiskUsageWalk::measure(root, 30);
    if (::geteuid() != 0 || ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=2m,mode=0755") != 0) {
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    }
    dir.writeFile("App.app/Contents/Volume/on tmpfs", std::string(500000, 'v'));
    const DiskUsageMeasurement du = duMeasurement(root);
    const DiskUsageMeasurement measured = DiskUsageWalk::measure(root, 30);
    const DiskUsageMeasurement onVolume = DiskUsageWalk::measure(volume, 30);
    ::umount2(volume.c_str(), MNT_DETACH);
    EXPECT_EQ(describe(measured), describe(du));
    EXPECT_LE(measured.size, unmounted.size);  // nothing of the volume, not even its folder
    EXPECT_GE(onVolume.size, 500000);          // measured from inside, the volume is the device
}

// Unreadable folders as an ordinary user: the same partial figure as du, whose error lines mark it.
TEST_F(DiskUsageWalkTests, UnreadableFoldersGiveDusPartialFigure) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root to act as another user";
    dir.writeFile("App.app/Contents/Closed/hidden", std::string(40000, 'h'));
    dir.writeFile("App.app/Contents/Listed only/unstatable", std::string(40000, 'u'));
    dir.writeFile("App.app/Contents/Entered only/unlisted", std::string(40000, 'e'));
    ASSERT_EQ(::chmod((root + "/Contents/Closed").c_str(), 0), 0);
    ASSERT_EQ(::chmod((root + "/Contents/Listed only").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((root + "/Contents/Entered only").c_str(), 0111), 0);
    // The test folder is 0755 under the shared temporary folder: the ordinary user reaches it as is.

    struct Case {
        const char* name;
        std::string path;
        DiskMeasurementState state;
    };
    const std::vector<Case> cases = {
        {"a bundle holding them", root, DiskMeasurementState::partial},
        {"a folder it cannot open", root + "/Contents/Closed", DiskMeasurementState::partial},
        {"a folder it can list but not enter", root + "/Contents/Listed only", DiskMeasurementState::partial},
        {"a folder it can enter but not list", root + "/Contents/Entered only", DiskMeasurementState::partial},
        {"a readable folder beside them", root + "/Contents/Resources", DiskMeasurementState::complete},
    };
    const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                                               "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
    for (const auto& c : cases) {
        const DiskUsageMeasurement du = duMeasurement(c.path, asNobody);
        EXPECT_EQ(du.state, c.state) << c.name;
        const auto result = testing::runForked(
            [&](int out) { testing::writeString(out, describe(DiskUsageWalk::measure(c.path, 30))); },
            testing::ForkedIdentity{nobody->pw_uid, nobody->pw_gid});
        ASSERT_TRUE(result.exited && result.exitStatus == 0) << c.name << ": " << result.output;
        EXPECT_EQ(result.output, describe(du)) << c.name;
    }
    // In one run: a problem names every given path it lies below, even one walked later.
    const std::vector<std::vector<std::string>> runs = {
        {root + "/Contents/Closed", root + "/Contents/Resources", root},
        {root + "/Contents/Resources", root, root + "/Contents/Listed only"},
        {root + "/Contents/Entered only", root + "/Contents/Listed only"},
    };
    for (const auto& paths : runs) {
        const auto result = testing::runForked([&](int out) { testing::writeString(out, walkTogether(paths)); },
                                               testing::ForkedIdentity{nobody->pw_uid, nobody->pw_gid});
        ASSERT_TRUE(result.exited && result.exitStatus == 0) << result.output;
        EXPECT_EQ(result.output, duTogether(paths, asNobody));
    }
}

// The scanner answers its application measurements in process when the host's du is the tool:
// each bundle's size is du's figure.
TEST_F(DiskUsageWalkTests, TheApplicationScanSizesBundlesAsDu) {
    dir.makeDirectory("Users/me/Library");
    testing::ApplicationBundleLayout layout;
    layout.name = "Real";
    layout.bundleIdentifier = "com.example.real";
    const std::string real = testing::makeApplicationBundle(dir / "Applications/Real.app", layout);
    dir.writeFile("Applications/Real.app/Contents/Resources/payload", std::string(123457, 'p'));
    fs::create_hard_link(real + "/Contents/Resources/payload", real + "/Contents/Resources/payload link");
    DiskScanner::Dependencies dependencies;
    dependencies.home = dir / "Users/me";
    dependencies.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
    DiskScanner scanner(std::move(dependencies));
    const auto items = scanner.scanApplications(std::vector<std::string>{real}, dir / "Users/me");
    ASSERT_EQ(items.size(), 1u);
    const DiskUsageMeasurement du = duMeasurement(real);
    ASSERT_EQ(du.state, DiskMeasurementState::complete);
    EXPECT_EQ(items.front().size, du.size);
    EXPECT_FALSE(items.front().storage->bundleIsPartial);
}

// The cleanup scan's batch is one du run: folders sharing a linked file count it once between them.
TEST_F(DiskUsageWalkTests, TheCleanupScanMeasuresItsBatchAsOneDuRun) {
    dir.writeFile("home/Library/Caches/Codex/model", std::string(90000, 'c'));
    dir.writeFile("home/.claude/cache/session", std::string(50000, 's'));
    dir.makeDirectory("home/.gemini/tmp");
    fs::create_hard_link(dir / "home/Library/Caches/Codex/model", dir / "home/.gemini/tmp/model link");
    const std::vector<std::string> folders = {dir / "home/Library/Caches/Codex", dir / "home/.claude/cache",
                                              dir / "home/.gemini/tmp"};
    std::int64_t separately = 0;
    for (const auto& folder : folders) separately += duMeasurement(folder).size;
    std::int64_t oneRun = 0;
    const auto du = testing::runProgram("/usr/bin/du", {"-skx", folders[0], folders[1], folders[2]});
    for (const auto& [path, measured] :
         DiskUsageMeasurementParser::parse(folders, du.output, GNUDiskUsageErrorAdapter::adapt(du.error), du.status)) {
        EXPECT_EQ(measured.state, DiskMeasurementState::complete) << path;
        oneRun += measured.size;
    }
    ASSERT_LT(oneRun, separately);  // the link is counted once in one run

    ASSERT_EQ(ToolPaths::resolve("/usr/bin/du"), "/usr/bin/du");
    DiskScanner scanner(DiskScanner::Dependencies{{}, dir / "home"});
    std::int64_t scanned = 0;
    for (const auto& item : scanner.scanAIClutter().items) scanned += item.size;
    EXPECT_EQ(scanned, oneRun);
}

}  // namespace
}  // namespace corvane
