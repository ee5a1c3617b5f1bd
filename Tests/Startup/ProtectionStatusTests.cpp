// Gatekeeper and the definitions' version: spctl's answer, XProtect's lists, and the Linux
// host's stand-ins (AppArmor or SELinux enforcing, ClamAV's database).
#include <gtest/gtest.h>

#include "Corvane/Platform/ToolPaths.h"
#include "Corvane/Privacy/ProtectionStatus.h"
#include "Corvane/Scanner/DiskScanner.h"
#include "Corvane/Shared/PropertyList.h"
#include "Startup/StartupTestSupport.h"
#include "Support/FakeTool.h"
#include "Support/PatientRunner.h"

namespace corvane {
namespace {

using testing::FakeTool;
using testing::TempDir;
using testing::TemporaryMac;

// Only status 0 counts, and "enabled" in standard output is matched regardless of case. A run that
// fails is off even when its error text says enabled.
TEST(ProtectionStatus, GatekeeperIsOnOnlyWhenTheOutputSaysEnabled) {
    EXPECT_TRUE(ProtectionStatus::gatekeeperEnabled({0, "assessments enabled\n", ""}));
    EXPECT_TRUE(ProtectionStatus::gatekeeperEnabled({0, "Assessments ENABLED", ""}));
    EXPECT_FALSE(ProtectionStatus::gatekeeperEnabled({1, "assessments disabled\n", ""}));
    EXPECT_FALSE(ProtectionStatus::gatekeeperEnabled({-2, "", "enabled"})) << "the error output is not read";
}

// With no list present the version is nullopt. kXProtectInfo is consulted before
// kLegacyXProtectInfo. Binary and XML lists both parse, and either CFBundleShortVersionString or
// CFBundleVersion supplies the version.
TEST(ProtectionStatus, TheDefinitionsVersionComesFromTheFirstListThatHasOne) {
    TemporaryMac mac;
    EXPECT_EQ(ProtectionStatus::definitionsVersion(), std::nullopt);
    mac.write(ProtectionStatus::kLegacyXProtectInfo,
              PropertyList::toBinary(PlistValue::Dictionary{{"CFBundleShortVersionString", "2100"}}));
    EXPECT_EQ(ProtectionStatus::definitionsVersion(), "2100") << "only the second list exists";
    mac.write(ProtectionStatus::kXProtectInfo, PropertyList::toXML(PlistValue::Dictionary{{"CFBundleVersion", "5287"}}));
    EXPECT_EQ(ProtectionStatus::definitionsVersion(), "5287") << "the first list has only CFBundleVersion";
    // A first list that does not parse is passed over without error, so the legacy list's 2100
    // comes back.
    mac.write(ProtectionStatus::kXProtectInfo, "broken");
    EXPECT_EQ(ProtectionStatus::definitionsVersion(), "2100");
}

// The scanner runs the overridden spctl with --status exactly once, and pairs its answer with the
// version from kXProtectInfo.
TEST(ProtectionStatus, TheSnapshotReadingRunsSpctlOfTheMacRoot) {
    TemporaryMac mac;
    TempDir tools("corvane-spctl");
    FakeTool spctl(tools.path(), "spctl", "echo 'assessments enabled'");
    ScopedToolOverrides overrides({{"/usr/sbin/spctl", spctl.path()}});
    mac.write(ProtectionStatus::kXProtectInfo, PropertyList::toXML(PlistValue::Dictionary{{"CFBundleShortVersionString", "1"}}));
    // The fake answers, however long a busy machine takes to start it.
    DiskScanner scanner(DiskScanner::Dependencies{.runCommand = testing::PatientRunner(), .home = mac.home()});
    // true comes from the echoed text, "1" from the list's CFBundleShortVersionString.
    EXPECT_EQ(scanner.protectionStatus(), (DeviceProtectionStatus{true, "1"}));
    ASSERT_EQ(spctl.calls().size(), 1U);
    EXPECT_EQ(spctl.calls()[0], std::vector<std::string>{"--status"});
}

// hostAssessmentStatus reads files under the given root. SELinux enforce set to 1, or AppArmor
// enabled set to Y, counts as enabled. When AppArmor's profile list exists, at least one profile
// must be in enforce mode. No files at all means disabled.
TEST(ProtectionStatus, TheHostsStandInsReadTheKernelAndClamAV) {
    struct Case {
        std::map<std::string, std::string> files;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {{}, false},
        {{{"fs/selinux/enforce", "1\n"}}, true},
        {{{"fs/selinux/enforce", "0\n"}}, false},
        {{{"module/apparmor/parameters/enabled", "Y\n"}}, true},
        {{{"module/apparmor/parameters/enabled", "N\n"}}, false},
        {{{"module/apparmor/parameters/enabled", "Y\n"}, {"kernel/security/apparmor/profiles", "a (complain)\n"}}, false},
        {{{"module/apparmor/parameters/enabled", "Y\n"}, {"kernel/security/apparmor/profiles", "a (complain)\nb (enforce)\n"}}, true},
    };
    for (const auto& c : cases) {
        TempDir sys("corvane-sys");
        for (const auto& [path, text] : c.files) sys.writeFile(path, text);
        // The answer is spctl's own wording, so gatekeeperEnabled reads it unchanged.
        EXPECT_EQ(ProtectionStatus::hostAssessmentStatus(sys.path()),
                  c.enabled ? "assessments enabled\n" : "assessments disabled\n")
            << c.files.size();
    }

    // An empty folder has no database, so nullopt. The version is the third colon-separated field
    // of the header; the padding and body after it do not disturb the read.
    TempDir clamav("corvane-clamav");
    EXPECT_EQ(ProtectionStatus::clamAVVersion(clamav.path()), std::nullopt);
    clamav.writeFile("main.cvd", "ClamAV-VDB:16 Sep 2021 08-32 -0400:62:6647427:90:md5:sig:builder:1631795543" +
                                     std::string(300, ' ') + "body");
    EXPECT_EQ(ProtectionStatus::clamAVVersion(clamav.path()), "62");
    clamav.writeFile("daily.cld", "ClamAV-VDB:14 Mar 2024 09-30 -0400:27214:2055541:90:x:y:z:1\n");
    // daily.cld is preferred over main.cvd. A daily header whose field is not a number falls back
    // to main's 62.
    EXPECT_EQ(ProtectionStatus::clamAVVersion(clamav.path()), "27214") << "the daily database first";
    clamav.writeFile("daily.cld", "ClamAV-VDB:date:not-a-number:1\n");
    EXPECT_EQ(ProtectionStatus::clamAVVersion(clamav.path()), "62");
}

}  // namespace
}  // namespace corvane
