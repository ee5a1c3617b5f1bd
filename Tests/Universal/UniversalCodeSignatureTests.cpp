// The signature verifier on real signatures: bundles signed by our test signer (both special
// slots, SHA-1 and SHA-256 CodeDirectories, a nested framework) changed one way at a time, the
// linker's own ad-hoc signatures, CMS signatures with a team, the identity kept through
// thinning, and the codesign stand-in's command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

#include "CorvaneUniversalCore/UniversalCodesignCommand.h"
#include "CorvaneUniversalCore/UniversalSignatureVerifier.h"
#include "CorvaneUniversalCore/UniversalThinningError.h"
#include "Support/CodeSigner.h"
#include "Support/DemoMac.h"
#include "Universal/ThinningTestSupport.h"
#include "Universal/UniversalTestSupport.h"

namespace corvane {
namespace {

using Verifier = UniversalSignatureVerifier;
namespace fs = std::filesystem;

// "" when the code verifies, else the verifier's reason.
std::string verdict(const std::string& path) {
    // Failures give their bare detail and any other Error gets an "error: " prefix, so the
    // expectations can tell the two apart.
    try {
        (void)Verifier::verifyPath(path);
        return "";
    } catch (const UniversalCodeSignature::Failure& failure) {
        return failure.detail();
    } catch (const Error& error) {
        return "error: " + error.description();
    }
}

void flipByte(const std::string& path, std::size_t offset) {
    std::string bytes = testing::readFile(path);
    // Toggling the lowest bit always changes the byte; the offset must lie inside the file, since
    // operator[] is unchecked.
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x01);
    // Rewritten with mode 0755 so executables stay executable and only the content differs.
    testing::writeBinaryFile(path, bytes, 0755);
}

// Where a slice of a universal file begins (its header's entry `index`, 32-bit header).
std::size_t sliceOffset(const std::string& bytes, int index) {
    std::size_t value = 0;
    // Reads the big-endian offset field: 8 header bytes, 20 bytes per entry, the offset 8 bytes
    // into the entry; index 1 reads bytes 36 to 39.
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[8 + 20 * index + 8 + i]);
    return value;
}

// An application as a signer leaves it: a universal main executable, a required and an optional
// language, an icon, a versioned framework sealed as nested code, rules that put Resources/ in
// the seal's scope.
std::string makeSignedApp(const std::string& path, const std::optional<testing::SigningIdentity>& identity = std::nullopt) {
    testing::makeUniversalApp(path, testing::machOFixture("fat-arm64-x86_64"),
                              {.languages = {"en", "fr"}, .optionalLanguages = {"fr"}, .sealed = false});
    const std::string contents = path + "/Contents";
    const std::string version = contents + "/Frameworks/Kit.framework/Versions/A";
    testing::writeBinaryFile(version + "/Kit", testing::machOFixture("fat-dylib"));
    testing::writePlist(version + "/Resources/Info.plist",
                        {{"CFBundleIdentifier", "com.example.kit"}, {"CFBundleExecutable", "Kit"}});
    // The framework carries its own seal, so the application's seal can record it as nested code.
    testing::writeSeal(version, {{"Resources/Info.plist", testing::sealedFile(false)}});
    // Relative links, so recursive copies with copy_symlinks keep pointing inside the copy.
    fs::create_symlink("A", contents + "/Frameworks/Kit.framework/Versions/Current");
    fs::create_symlink("Versions/Current/Kit", contents + "/Frameworks/Kit.framework/Kit");
    testing::writeBinaryFile(contents + "/Resources/AppIcon.icns", "icns", 0644);
    // The Resources/ rule puts that directory in the seal's scope; a file added there is reported,
    // one added under Library is not.
    const PlistValue::Dictionary rules{{"^Resources/", PlistValue::Dictionary{{"weight", 20.0}}},
                                       {"^Resources/.*\\.lproj/", PlistValue::Dictionary{{"optional", true}, {"weight", 1000.0}}}};
    testing::writePlist(contents + "/_CodeSignature/CodeResources",
                        {{"files2", PlistValue::Dictionary{{"Resources/AppIcon.icns", testing::sealedFile(false)},
                                                           {"Resources/en.lproj/Localizable.strings", testing::sealedFile(false)},
                                                           {"Resources/fr.lproj/Localizable.strings", testing::sealedFile(true)},
                                                           {"Frameworks/Kit.framework", testing::sealedCode()}}},
                         {"rules2", rules}});
    std::string error;
    // A signing failure is recorded as a test failure, but the path is still returned.
    EXPECT_TRUE(testing::signBundle(path, identity, &error)) << error;
    return path;
}

TEST(UniversalCodeSignature, SignedBundleChangedOneWayAtATime) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    testing::TempDir folder("corvane-signature");
    const std::string pristine = makeSignedApp(folder / "Pristine.app");
    const auto code = Verifier::verifyPath(pristine);
    EXPECT_TRUE(code.bundle);
    EXPECT_EQ(code.slices.size(), 2u) << "every architecture";
    EXPECT_EQ(code.nestedCode, 1u);
    // Two CodeDirectories must be present, one per hash type.
    EXPECT_EQ(code.displayed().directories.size(), 2u) << "SHA-1 and SHA-256";
    const std::string identity = Verifier::identity(code);
    // The identity begins with the identifier and a CDHash line, and ends with the team line.
    EXPECT_EQ(identity.rfind("Identifier=com.example.app\nCDHash=", 0), 0u) << identity;
    EXPECT_EQ(identity.substr(identity.rfind('\n') + 1), "TeamIdentifier=not set");
    EXPECT_EQ(identity.find("Authority="), std::string::npos) << "ad hoc";

    const std::string contents = "/Contents";
    const std::string main = contents + "/MacOS/App";
    struct Case {
        const char* label;
        std::function<void(const std::string& app)> change;
        std::string expected;  // a part of the reason; "" verifies
    };
    const std::string fat = testing::machOFixture("fat-arm64-x86_64");
    // Each case changes one thing and gives a substring of the expected reason; 5000 bytes into a
    // slice lands in its code.
    const Case cases[] = {
        {"a code byte of the first slice", [&](const std::string& app) { flipByte(app + main, sliceOffset(testing::readFile(app + main), 0) + 5000); },
         "code or signature have been modified"},
        {"a code byte of the second slice", [&](const std::string& app) { flipByte(app + main, sliceOffset(testing::readFile(app + main), 1) + 5000); },
         "code or signature have been modified"},
        {"Info.plist", [&](const std::string& app) {
             testing::writePlist(app + contents + "/Info.plist", testing::infoDictionary({.extraInfo = {{"LSUIElement", true}}}));
         }, "Info.plist modified"},
        {"a sealed resource", [&](const std::string& app) { testing::writeBinaryFile(app + contents + "/Resources/AppIcon.icns", "icnz", 0644); },
         "file modified: Resources/AppIcon.icns"},
        {"an optional seal gone", [&](const std::string& app) { fs::remove_all(app + contents + "/Resources/fr.lproj"); }, ""},
        {"a required seal gone", [&](const std::string& app) { fs::remove(app + contents + "/Resources/en.lproj/Localizable.strings"); },
         "file missing: Resources/en.lproj/Localizable.strings"},
        {"a file added in the seal's scope", [&](const std::string& app) { testing::writeBinaryFile(app + contents + "/Resources/extra.txt", "x", 0644); },
         "file added: Resources/extra.txt"},
        {"a file outside the seal's scope", [&](const std::string& app) { testing::writeBinaryFile(app + contents + "/Library/extra.txt", "x", 0644); },
         ""},
        {"a code byte of the nested framework", [&](const std::string& app) {
             const std::string kit = app + contents + "/Frameworks/Kit.framework/Versions/A/Kit";
             flipByte(kit, sliceOffset(testing::readFile(kit), 1) + 100);
         }, "nested code is modified or invalid"},
        {"the nested framework signed again", [&](const std::string& app) {
             const std::string kit = app + contents + "/Frameworks/Kit.framework";
             testing::writePlist(kit + "/Versions/A/Resources/Info.plist",
                                 {{"CFBundleIdentifier", "com.example.other"}, {"CFBundleExecutable", "Kit"}});
             ASSERT_TRUE(testing::signBundle(kit));
         }, "nested code is modified or invalid: Frameworks/Kit.framework"},
        {"the main executable a link", [&](const std::string& app) {
             fs::rename(app + main, app + contents + "/MacOS/Real");
             fs::create_symlink("Real", app + main);
         }, "must be a regular file"},
    };
    // Numbered copies give each case a fresh bundle, so changes never accumulate.
    int copy = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const std::string app = folder / ("Copy" + std::to_string(copy++) + ".app");
        // copy_symlinks keeps the framework's links as links instead of copying what they point
        // to.
        fs::copy(pristine, app, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // Verifying the untouched copy first shows that copying alone breaks nothing.
        ASSERT_EQ(verdict(app), "");
        test.change(app);
        const std::string reason = verdict(app);
        if (test.expected.empty()) {
            EXPECT_EQ(reason, "");
        } else {
            // Only a substring is required, since reasons can carry more detail.
            EXPECT_NE(reason.find(test.expected), std::string::npos) << reason;
        }
    }
}

TEST(UniversalCodeSignature, TheLinkersOwnAdHocSignatures) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    testing::TempDir folder("corvane-signature-lld");
    for (const char* name : {"thin-arm64", "thin-x86_64", "fat-arm64-x86_64", "fat-dylib"}) {
        SCOPED_TRACE(name);
        const std::string file = testing::writeBinaryFile(folder / name, testing::machOFixture(name));
        const auto code = Verifier::verifyPath(file);
        EXPECT_FALSE(code.bundle);
        EXPECT_EQ(code.displayed().directories.front().identifier, name) << "lld names the signature after the file";
        EXPECT_TRUE(code.displayed().adhoc());
        const std::string bytes = testing::readFile(file);
        // Inside a slice: the padding between the slices of a universal file is no one's code.
        const bool universal = bytes.compare(0, 4, "\xca\xfe\xba\xbe") == 0;
        // For a universal file the flip lands inside the second slice, never in the padding
        // between slices; for a thin file, at byte 1000.
        flipByte(file, (universal ? sliceOffset(bytes, 1) : 0) + 1000);
        EXPECT_NE(verdict(file), "") << "one flipped byte";
    }
    const std::string unsigned_ = testing::writeBinaryFile(folder / "unsigned", testing::machOFixture("thin-arm64-unsigned"));
    // An unsigned file gives this exact reason rather than a generic failure.
    EXPECT_EQ(verdict(unsigned_), "code object is not signed at all");
}

TEST(UniversalCodeSignature, TeamsAndCertificates) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    if (!testing::canSignWithIdentity()) GTEST_SKIP() << "no openssl command to make certificates";
    testing::TempDir folder("corvane-signature-team");
    const std::string ours = makeSignedApp(folder / "Ours.app", testing::SigningIdentity{"OURTEAM123", "Developer ID Application: Ours (OURTEAM123)"});
    const std::string theirs = makeSignedApp(folder / "Theirs.app", testing::SigningIdentity{"FOREIGN123", "Developer ID Application: Foreign (FOREIGN123)"});
    const std::string ourIdentity = Verifier::identity(Verifier::verifyPath(ours));
    EXPECT_NE(ourIdentity.find("\nAuthority=Developer ID Application: Ours (OURTEAM123)\nAuthority=Corvane Test Certification Authority\n"),
              std::string::npos)
        << ourIdentity;
    EXPECT_NE(ourIdentity.find("TeamIdentifier=OURTEAM123"), std::string::npos);
    const std::string theirIdentity = Verifier::identity(Verifier::verifyPath(theirs));
    EXPECT_NE(theirIdentity, ourIdentity);
    EXPECT_NE(theirIdentity.find("TeamIdentifier=FOREIGN123"), std::string::npos);

    // A byte of the CMS signature changed.
    const std::string main = ours + "/Contents/MacOS/App";
    const std::string bytes = testing::readFile(main);
    // The authority's name is found in the file's bytes, and a byte inside it is changed.
    const std::size_t certificate = bytes.find("Corvane Test Certification Authority");
    ASSERT_NE(certificate, std::string::npos);
    flipByte(main, certificate + 3);
    EXPECT_NE(verdict(ours), "");
}

TEST(UniversalCodeSignature, IdentityKeptThroughThinningAndANewTeamRefused) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    testing::ThinningRig rig(true);
    const std::string app = makeSignedApp(rig.applications() + "/Signed.app");
    auto engine = rig.engine();
    const auto plan = engine.prepare(app);
    // The plan covers two files: the main executable and the framework's binary.
    EXPECT_EQ(plan.fileCount(), 2) << "the main executable and the framework";
    const auto outcome = engine.perform(plan);
    EXPECT_TRUE(outcome.changed);
    const auto after = Verifier::verifyPath(app);
    // The signature identity recorded at planning is the one found after thinning.
    EXPECT_EQ(Verifier::identity(after), plan.signatureIdentity);
    EXPECT_EQ(after.slices.size(), 1u) << "the main executable keeps arm64 only";

    // Without certificate tools the refusal check below is skipped.
    if (!testing::canSignWithIdentity()) return;
    const std::string other = makeSignedApp(rig.applications() + "/Resigned.app");
    const auto planned = engine.prepare(other);
    // Re-signed with another team between prepare and perform, so perform must detect the change.
    ASSERT_TRUE(testing::signBundle(other, testing::SigningIdentity{"FOREIGN123", "Developer ID Application: Foreign (FOREIGN123)"}));
    try {
        (void)engine.perform(planned);
        // Reached only if perform did not throw.
        ADD_FAILURE() << "a new team must be refused";
    } catch (const UniversalThinningError& error) {
        EXPECT_EQ(error.kind(), UniversalThinningErrorCode::signatureInvalid);
    }
}

TEST(UniversalCodeSignature, CodesignStandInCommandLine) {
    CORVANE_REQUIRE_MACHO_FIXTURES();
    testing::TempDir folder("corvane-codesign-command");
    const std::string app = makeSignedApp(folder / "Tool.app");
    const auto run = [](std::vector<std::string> arguments) {
        std::string output;
        // Returns the exit status along with the captured output.
        const int status = UniversalCodesignCommand::run(arguments, output);
        return std::pair{status, output};
    };
    // A successful verification prints nothing and exits with 0.
    EXPECT_EQ(run({"--verify", "--deep", "--strict", app}), (std::pair{0, std::string()}));
    EXPECT_EQ(run({"-vv", app}).second, app + ": valid on disk\n" + app + ": satisfies its Designated Requirement\n");
    const auto display = run({"-dvvvv", app});
    EXPECT_EQ(display.first, 0);
    EXPECT_NE(display.second.find("\nIdentifier=com.example.app\n"), std::string::npos) << display.second;
    // The format line lists the architectures x86_64 and then arm64.
    EXPECT_NE(display.second.find("\nFormat=app bundle with Mach-O universal (x86_64 arm64)\n"), std::string::npos);
    EXPECT_NE(display.second.find("\nCDHash="), std::string::npos);
    EXPECT_NE(display.second.find("\nSignature=adhoc\n"), std::string::npos);
    EXPECT_EQ(run({}).first, UniversalCodesignCommand::usage);
    EXPECT_EQ(run({"-x", app}).first, UniversalCodesignCommand::usage);
    // Missing, unknown or signing arguments all return the usage status.
    EXPECT_EQ(run({"--sign", "-", app}).first, UniversalCodesignCommand::usage) << "signing is not offered";
    EXPECT_EQ(run({"-v", folder / "Missing.app"}).first, UniversalCodesignCommand::invalid);

    testing::writeBinaryFile(app + "/Contents/Resources/AppIcon.icns", "changed", 0644);
    // Run as a separate program, so the exit status and standard error text are checked as a
    // caller would see them.
    const auto program = testing::runProgram(testing::codesignStandIn(), {"--verify", "--deep", "--strict", app});
    EXPECT_EQ(program.status, 1);
    EXPECT_EQ(program.error, app + ": a sealed resource is missing or invalid\nfile modified: " + app +
                                 "/Contents/Resources/AppIcon.icns\n");
}

}  // namespace
}  // namespace corvane
