// What our codesign stand-in prints for the cases the integrity check reads, as the platform's
// tool prints them.
#include <gtest/gtest.h>

#include <filesystem>

#include "Startup/StartupTestSupport.h"
#include "Support/CodeSigner.h"
#include "Support/DemoMac.h"
#include "Support/FixtureFiles.h"

namespace corvane {
namespace {

using testing::makeTestApplication;
using testing::runProgram;
using testing::TempDir;
using testing::TestSignature;

testing::ProgramRun codesign(const std::vector<std::string>& arguments) {
    return runProgram(testing::codesignStandIn(), arguments);
}

// Each bundle has one outcome. The ad hoc bundle that stays intact exits 0 and prints nothing. The
// other three exit 1, and their messages must match to the last newline.
TEST(CodesignStandIn, VerificationFailuresInThePlatformsWords) {
    TempDir folder("corvane-codesign");
    const std::string valid = makeTestApplication(folder / "Valida.app", "com.example.valid", TestSignature::adhoc);
    const std::string altered = makeTestApplication(folder / "Alterata.app", "com.example.altered", TestSignature::adhoc);
    testing::writeFileChecked(altered + "/Contents/Resources/AppIcon.icns", "changed");
    const std::string plist = makeTestApplication(folder / "Plist.app", "com.example.plist", TestSignature::adhoc);
    testing::writeFileChecked(plist + "/Contents/Info.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                              "<key>CFBundleExecutable</key><string>App</string></dict></plist>");
    const std::string bare = makeTestApplication(folder / "Nuda.app", "com.example.bare", TestSignature::none);

    struct Case {
        std::string path;
        int status;
        std::string error;
    };
    // The altered bundle's error has two lines: the verdict, then a "file modified:" line naming
    // the changed resource by its full path.
    const std::vector<Case> cases = {
        {valid, 0, ""},
        {altered, 1, altered + ": a sealed resource is missing or invalid\nfile modified: " + altered +
                         "/Contents/Resources/AppIcon.icns\n"},
        {plist, 1, plist + ": invalid Info.plist (plist or signature have been modified)\n"},
        {bare, 1, bare + ": code object is not signed at all\n"},
    };
    for (const auto& c : cases) {
        const auto run = codesign({"--verify", "--strict", c.path});
        EXPECT_EQ(run.status, c.status) << c.path;
        EXPECT_EQ(run.error, c.error);
    }
}

// A description (-dv) does not verify the seal. So a team-signed bundle whose icon changed still
// exits 0 and shows its identifier. Only a bundle with no signature fails it.
TEST(CodesignStandIn, TheDescriptionNamesTheSignatureEvenWhenTheBundleNoLongerVerifies) {
    TempDir folder("corvane-codesign");
    const std::string altered = makeTestApplication(folder / "Alterata.app", "com.example.altered", TestSignature::team);
    testing::writeFileChecked(altered + "/Contents/Resources/AppIcon.icns", "changed");
    const std::string unsealed = makeTestApplication(folder / "Locale.app", "com.example.local", TestSignature::adhoc);
    std::filesystem::remove(unsealed + "/Contents/_CodeSignature/CodeResources");
    const std::string bare = makeTestApplication(folder / "Nuda.app", "com.example.bare", TestSignature::none);

    const auto shown = codesign({"-dv", "--verbose=4", altered});
    EXPECT_EQ(shown.status, 0) << shown.error;
    EXPECT_NE(shown.error.find("\nIdentifier=com.example.altered\n"), std::string::npos) << shown.error;
    // Team signing depends on the host. Where it is unavailable, the bundle carries no team, so
    // the team lines cannot be checked.
    if (testing::canSignForTeam()) {
        EXPECT_NE(shown.error.find("\nTeamIdentifier=TEAMID1234\n"), std::string::npos) << shown.error;
        EXPECT_EQ(shown.error.find("Signature=adhoc"), std::string::npos);
    }
    // The ad hoc bundle has lost CodeResources. It is described with an ad hoc signature, no team
    // and "Sealed Resources=none", which is what the integrity check reads as a local signature.
    const auto local = codesign({"-dv", "--verbose=4", unsealed});
    EXPECT_EQ(local.status, 0) << local.error;
    EXPECT_NE(local.error.find("\nSignature=adhoc\n"), std::string::npos) << local.error;
    EXPECT_NE(local.error.find("\nTeamIdentifier=not set\n"), std::string::npos);
    EXPECT_NE(local.error.find("\nSealed Resources=none\n"), std::string::npos);
    const auto none = codesign({"-dv", "--verbose=4", bare});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.error, bare + ": code object is not signed at all\n");
    EXPECT_EQ(codesign({"-dv"}).status, 2);
}

// Told of a Mac folder, the stand-in reads nothing a path leads to outside it: a link in the way
// to a bundle elsewhere is refused as it stands, whatever that bundle is.
TEST(CodesignStandIn, APathThatLeadsOutOfTheMacFolderIsNotRead) {
    TempDir folder("corvane-codesign");
    // "Mac" is the Mac folder given with --mac-root. Its parent, the temporary folder, lies
    // outside it.
    const std::string mac = folder.makeDirectory("Mac");
    folder.makeDirectory("Mac/Applications");
    const std::string inside = makeTestApplication(mac + "/Applications/Dentro.app", "com.example.inside", TestSignature::adhoc);
    const std::string outside = makeTestApplication(folder / "Fuori.app", "com.example.outside", TestSignature::adhoc);
    // Fuori.app is a link inside the Mac folder to a real bundle outside it. Su links to the
    // folder above the Mac folder, so Su/Fuori.app also reaches the outside bundle.
    std::filesystem::create_symlink(outside, mac + "/Applications/Fuori.app");
    std::filesystem::create_symlink(folder.path(), mac + "/Applications/Su");
    struct Case {
        std::string path;
        int status;
        std::string error;
    };
    // Only the real bundle inside passes. A direct link, a link to a parent folder and a ".."
    // climb are each refused with the path written as given, not resolved.
    const std::vector<Case> cases = {
        {inside, 0, ""},
        {mac + "/Applications/Fuori.app", 1, mac + "/Applications/Fuori.app: not a path in the Mac folder\n"},
        {mac + "/Applications/Su/Fuori.app", 1, mac + "/Applications/Su/Fuori.app: not a path in the Mac folder\n"},
        {mac + "/Applications/../../Fuori.app", 1, mac + "/Applications/../../Fuori.app: not a path in the Mac folder\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The path is judged against the Mac folder before any signature is read, so a valid
        // bundle behind it still fails.
        const auto run = codesign({"--mac-root", mac, "--verify", "--strict", c.path});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.error, c.error);
        // The same bundle verifies where no Mac folder is told.
        EXPECT_EQ(codesign({"--verify", "--strict", c.path}).status, 0);
    }
}

}  // namespace
}  // namespace corvane
