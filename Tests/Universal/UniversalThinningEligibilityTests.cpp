// Thinning eligibility, rule by rule, on bundles inside a Mac root; the running-application rule
// with a real child process whose executable lies in the bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneUniversalCore/UniversalThinningEligibility.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"
#include "Support/DropPrivileges.h"
#include "Support/ScopedMacRoot.h"
#include "Universal/UniversalProcessesTests.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using Eligibility = UniversalThinningEligibility;

class UniversalThinningEligibilityTest : public ::testing::Test {
protected:
    // Order matters here: the folders exist before the ScopedMacRoot is installed, and
    // MacRoot::current() is read only afterwards, so the environment sees the test's root.
    // realPath resolves the temp folder, so paths built from root_ are resolved and can be
    // compared with what the rules resolve.
    void SetUp() override {
        root_ = *PathUtilities::realPath(folder_.path()) + "/mac";
        std::filesystem::create_directories(root_ + "/Applications");
        // The home Applications folder is created up front so both default roots in roots() are
        // real folders.
        std::filesystem::create_directories(home() + "/Applications");
        macRoot_ = std::make_unique<testing::ScopedMacRoot>(root_);
        environment_.root = MacRoot::current();
        // The stub ignores the uid and always answers with the fixture's home.
        // TheUsersLaunchSettings replaces it with an empty answer to simulate a user without an
        // account.
        environment_.homeDirectory = [this](std::uint32_t) { return std::optional<std::string>(home()); };
        // By default nothing is running, so the running rule never decides a case.
        // ARunningApplication clears this to use the real process table.
        environment_.isRunning = [](const std::string&) { return false; };
    }

    std::string home() const { return root_ + "/Users/tester"; }
    std::string applications() const { return root_ + "/Applications"; }
    std::vector<std::string> roots() const { return {applications(), home() + "/Applications"}; }
    // Every bundle gets a 64-byte thin arm64 executable. The default layout's identifier is
    // "com.example.app", which is what validate returns in LocationRules.
    std::string app(const std::string& relative, const testing::ApplicationBundleLayout& layout = {}) const {
        return testing::makeUniversalApp(root_ + "/" + relative, testing::thinMachO(testing::kCpuArm64, 0, 64), layout);
    }
    // An empty list means the two default roots, so a test cannot ask for "no roots" this way. The
    // result is nullopt when the bundle is eligible, or else the reason's name.
    std::optional<std::string> check(const std::string& path, std::vector<std::string> roots = {}) const {
        return Eligibility::check(path, uid_, roots.empty() ? this->roots() : roots, environment_);
    }
    // Writes the user's LaunchServices preferences as an XML plist with mode 0644, creating the
    // parent folders first.
    void writeLaunchSettings(const PlistValue& value) const {
        const std::string path = home() + "/Library/Preferences/com.apple.LaunchServices/com.apple.LaunchServices.plist";
        std::filesystem::create_directories(PathUtilities::deletingLastPathComponent(path));
        testing::writeBinaryFile(path, PropertyList::toXML(value), 0644);
    }

    // Declared first, so it is destroyed last: the ScopedMacRoot is torn down before the temporary
    // folder goes away.
    testing::TempDir folder_{"corvane-eligibility"};
    std::string root_;
    std::unique_ptr<testing::ScopedMacRoot> macRoot_;
    Eligibility::Environment environment_;
    // The effective uid of the test process; OwnersAndModes also checks on behalf of kNobodyID.
    std::uint32_t uid_ = static_cast<std::uint32_t>(::geteuid());
};

TEST_F(UniversalThinningEligibilityTest, LocationRules) {
    const std::string tool = app("Applications/Tool.APP");
    // validate returns the bundle identifier for an eligible bundle, where check returns nullopt.
    EXPECT_EQ(Eligibility::validate(tool, uid_, roots(), environment_), "com.example.app");
    EXPECT_EQ(check(tool, {"/"}), "invalidApplication") << "a root of / accepts nothing";
    // A subfolder of a root is accepted, not only the root's direct children.
    EXPECT_EQ(check(app("Applications/Utilities/Disk.app")), std::nullopt);
    const std::string nested = app("Applications/Suite.app/Contents/Helpers/Tool.app");
    // A bundle inside another bundle is refused under the default roots, but accepted once the
    // folder that holds it is itself named as a root.
    EXPECT_EQ(check(nested), "invalidApplication");
    EXPECT_EQ(check(nested, {applications() + "/Suite.app/Contents/Helpers"}), std::nullopt);
    EXPECT_EQ(check(app("Users/tester/Applications/Mine.app")), std::nullopt);
    EXPECT_EQ(check(app("Library/Elsewhere.app")), "invalidApplication");
    // Only the .app extension counts; the uppercase .APP on Tool was accepted above.
    EXPECT_EQ(check(app("Applications/Plugin.bundle")), "invalidApplication");
    // The link target is relative and itself eligible; the link alone is what gets refused.
    std::filesystem::create_symlink("Tool.APP", applications() + "/Link.app");
    EXPECT_EQ(check(applications() + "/Link.app"), "invalidApplication");
    const std::string system = app("System/Applications/Mail.app");
    // The System folder is refused even when a test names it as a root.
    EXPECT_EQ(check(system, {root_ + "/System"}), "invalidApplication");

    // Path length: 4,095 bytes pass the rule (and fail later, on disk); 4,096 do not.
    std::string longPath = applications();
    while (longPath.size() < 4095 - 4) longPath += "/" + std::string(std::min<std::size_t>(200, 4095 - 4 - longPath.size() - 1), 'x');
    // The loop appends "/" plus up to 200 x's until the length reaches 4,091, with the last piece
    // sized to land exactly there. Adding ".app" then gives 4,095.
    longPath += ".app";
    ASSERT_EQ(longPath.size(), 4095u);
    // EXPECT_NE accepts any outcome except the location refusal.
    EXPECT_NE(check(longPath), "invalidApplication");
    // Inserting one "y" before ".app" makes the path 4,096 bytes long.
    EXPECT_EQ(check(longPath.substr(0, longPath.size() - 4) + "y.app"), "invalidApplication");
}

TEST_F(UniversalThinningEligibilityTest, IdentityAndArchitectureChoices) {
    struct Case {
        const char* name;
        PlistValue::Dictionary extraInfo;
        std::optional<std::string> identifier;
        std::optional<std::string> expected;
    };
    // An identifier that is missing, empty, or the program's own (here in capitals) is protected.
    // A non-empty LSArchitecturePriority array is an override, while an empty array or a value
    // that is not an array is ignored.
    const std::vector<Case> cases{
        {"Plain", {}, "com.example.plain", std::nullopt},
        {"NoIdentifier", {}, std::nullopt, "protectedApplication"},
        {"EmptyIdentifier", {}, "", "protectedApplication"},
        {"OwnApplication", {}, "IO.CORVANE.Tool", "protectedApplication"},
        {"ArchitecturePriority", {{"LSArchitecturePriority", PlistValue::Array{"x86_64"}}}, "com.example.a", "architectureOverride"},
        {"EmptyPriority", {{"LSArchitecturePriority", PlistValue::Array{}}}, "com.example.b", std::nullopt},
        {"PriorityNotAList", {{"LSArchitecturePriority", "x86_64"}}, "com.example.c", std::nullopt},
    };
    for (const auto& c : cases) {
        testing::ApplicationBundleLayout layout;
        layout.bundleIdentifier = c.identifier;
        layout.extraInfo = c.extraInfo;
        // Each case gets its own bundle, named after the case, so the cases do not collide.
        EXPECT_EQ(check(app(std::string("Applications/") + c.name + ".app", layout)), c.expected) << c.name;
    }
}

TEST_F(UniversalThinningEligibilityTest, TheUsersLaunchSettings) {
    const std::string tool = app("Applications/Tool.app", {.bundleIdentifier = "com.example.Tool"});
    EXPECT_EQ(check(tool), std::nullopt) << "no settings file";
    // The identifier is stored in capitals but still matches com.example.Tool.
    writeLaunchSettings(PlistValue::Dictionary{{"Architectures for x86_64", PlistValue::Dictionary{{"COM.EXAMPLE.TOOL", PlistValue::Array{"x86_64"}}}}});
    EXPECT_EQ(check(tool), "architectureOverride");
    // An entry for another identifier under a different key leaves the bundle eligible.
    writeLaunchSettings(PlistValue::Dictionary{{"Architectures for arm64", PlistValue::Dictionary{{"com.example.other", PlistValue::Array{}}}}});
    EXPECT_EQ(check(tool), std::nullopt);
    writeLaunchSettings(PlistValue::Array{"not", "a", "dictionary"});
    // Settings whose top level is not a dictionary are treated as an override, so unreadable
    // settings block thinning.
    EXPECT_EQ(check(tool), "architectureOverride");
    environment_.homeDirectory = [](std::uint32_t) { return std::optional<std::string>(); };
    EXPECT_EQ(check(tool), "unsafeEntry") << "no account";
}

TEST_F(UniversalThinningEligibilityTest, OwnersAndModes) {
    // Handing files to kNobodyID with chown needs root, so the test skips otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
    const std::string tool = app("Applications/Tool.app");
    const std::string settings = home() + "/Library/Preferences/com.apple.LaunchServices/com.apple.LaunchServices.plist";
    writeLaunchSettings(PlistValue::Dictionary{});
    ASSERT_EQ(::chown(settings.c_str(), testing::kNobodyID, 0), 0);
    EXPECT_EQ(check(tool), "unsafeEntry") << "settings owned by someone else";
    // The settings file is removed so the checks that follow test only the bundle's own owner and
    // mode.
    std::filesystem::remove(settings);
    // A bundle that others can write to (0757) is refused.
    ASSERT_EQ(::chmod(tool.c_str(), 0757), 0);
    EXPECT_EQ(check(tool), "unsafeEntry");
    // The mode is restored first, so only the owner differs in the next check.
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    ASSERT_EQ(::chown(tool.c_str(), testing::kNobodyID, 0), 0);
    EXPECT_EQ(check(tool), "unsafeEntry") << "a bundle of another user";
    // The same bundle passes when checked for the user who owns it.
    EXPECT_EQ(Eligibility::check(tool, testing::kNobodyID, roots(), environment_), std::nullopt) << "that user's own bundle";
}

TEST_F(UniversalThinningEligibilityTest, ARunningApplication) {
    const std::string tool = app("Applications/Tool.app");
    // A copy of /bin/sleep inside the bundle lets a real process run from an executable that lies
    // in the bundle.
    std::filesystem::copy_file("/bin/sleep", tool + "/Contents/MacOS/sleeper");
    environment_.isRunning = nullptr;  // the real process table
    EXPECT_EQ(check(tool), std::nullopt);
    {
        testing::RunningChild child(tool + "/Contents/MacOS/sleeper");
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(check(tool), "applicationRunning");
        // The order of the rules: a running application in the wrong place is in the wrong place.
        EXPECT_EQ(check(tool, {root_ + "/Elsewhere"}), "invalidApplication");
    }
    // The child only lives inside the block; once it has ended, the bundle is eligible again.
    EXPECT_EQ(check(tool), std::nullopt);
}

TEST_F(UniversalThinningEligibilityTest, FilesTheHelperWouldRefuse) {
    const std::string tool = app("Applications/Tool.app");
    // Each file has an arm64 slice and an x86_64 slice of 4,096 bytes each.
    const std::string binary = testing::universalBinary({{testing::kCpuArm64, 0, 4096}, {testing::kCpuX86_64, 3, 4096}});
    testing::writeBinaryFile(tool + "/Contents/MacOS/Helper", binary);
    testing::writeBinaryFile(tool + "/Contents/MacOS/Shared", binary);
    testing::writeBinaryFile(tool + "/Contents/MacOS/Plain", binary, 0644);
    UniversalCodeInventory::Assessment assessment;
    // The assessment pairs each path with its expected saving; Plain is not listed at first.
    assessment.files = {{tool + "/Contents/MacOS/Helper", 4096}, {tool + "/Contents/MacOS/Shared", 4096}};
    EXPECT_EQ(Eligibility::checkFiles(tool, assessment, uid_), std::nullopt);
    // A hard link outside the bundle gives Shared a link count of two.
    ASSERT_EQ(::link((tool + "/Contents/MacOS/Shared").c_str(), (root_ + "/elsewhere").c_str()), 0);
    EXPECT_EQ(Eligibility::checkFiles(tool, assessment, uid_), "unsafeEntry") << "two links";
    assessment.files = {{tool + "/Contents/MacOS/Shared", 0}, {tool + "/Contents/MacOS/Plain", 4096}};
    // Shared still has two links but a saving of 0, so it is skipped. Plain, with mode 0644,
    // passes.
    EXPECT_EQ(Eligibility::checkFiles(tool, assessment, uid_), std::nullopt) << "files without a saving are not rewritten";
    ASSERT_EQ(::chmod((tool + "/Contents/MacOS/Plain").c_str(), 04755), 0);
    EXPECT_EQ(Eligibility::checkFiles(tool, assessment, uid_), "unsafeEntry") << "set-user-ID";

    // A hole appended after the last slice: bytes of no architecture, never offered.
    assessment.files = {{tool + "/Contents/MacOS/Helper", 4096}};
    // Extending the file by 4,096 bytes adds zero bytes after the last slice.
    ASSERT_EQ(::truncate((tool + "/Contents/MacOS/Helper").c_str(), static_cast<off_t>(binary.size() + 4096)), 0);
    EXPECT_EQ(Eligibility::checkFiles(tool, assessment, uid_), Eligibility::dataAfterLastSliceReason);
}

}  // namespace
}  // namespace corvane
