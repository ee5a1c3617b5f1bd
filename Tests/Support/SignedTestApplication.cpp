/*
 * Builds a Mac-style bundle without Apple tools. The Python signer writes the stub executable,
 * Info.plist and two fixed resources are written, and optional extra resources are generated. Each
 * resource is listed in a seal, which is written and signed only when a signature is asked for. A
 * failing stub step or signer becomes std::runtime_error.
 */
#include "Support/SignedTestApplication.h"

#include <filesystem>
#include <random>
#include <stdexcept>

#include "Support/ApplicationBundleFixture.h"
#include "Support/CodeSigner.h"
#include "Support/DemoMac.h"
#include "Support/FixtureFiles.h"

namespace corvane::testing {

bool canSignForTeam() { return canSignWithIdentity(); }

std::string makeTestApplication(const std::string& path, const std::string& identifier, TestSignature signature,
                                const TestApplicationContents& contents) {
    const std::string bundle = path + "/Contents";
    std::filesystem::create_directories(bundle + "/MacOS");
    const ProgramRun stub = runProgram("/usr/bin/python3", {std::string(CORVANE_SOURCE_DIR) + "/Tests/Support/adhoc_sign.py",
                                                            "stub", bundle + "/MacOS/App",
                                                            std::to_string(contents.executableBytes), "--seed", identifier});
    if (stub.status != 0) throw std::runtime_error("stub: " + stub.error);
    ApplicationBundleLayout layout;
    layout.bundleIdentifier = identifier;
    writePlist(bundle + "/Info.plist", infoDictionary(layout));
    std::filesystem::create_directories(bundle + "/Resources/it.lproj");
    writeFileChecked(bundle + "/Resources/it.lproj/Localizable.strings", "\"Apri\" = \"Apri\";\n");
    writeFileChecked(bundle + "/Resources/AppIcon.icns", "icns");
    PlistValue::Dictionary sealed{{"Resources/AppIcon.icns", sealedFile(false)},
                                  {"Resources/it.lproj/Localizable.strings", sealedFile(false)}};
    // Seeded from the identifier, so one identifier gives the same resource sizes and bytes from
    // run to run with a given standard library.
    std::mt19937_64 random(std::hash<std::string>{}(identifier));
    for (int i = 0; i < contents.extraResources; ++i) {
        const std::string relative = "Resources/Parte" + std::to_string(i % 7) + "/Sezione" + std::to_string(i % 3) +
                                     "/risorsa-" + std::to_string(i) + ".dat";
        std::filesystem::create_directories(std::filesystem::path(bundle + "/" + relative).parent_path());
        // Sizes spread over orders of magnitude, as a bundle's resources are.
        const double fraction = std::uniform_real_distribution<double>(0, 1)(random);
        // Cubing the fraction skews sizes toward small ones: with largestResourceBytes 1,000,000,
        // a fraction of 0.5 gives 125,000 bytes and 0.1 gives 1,000. With the default 0, every
        // extra file is empty.
        const auto size = static_cast<std::size_t>(static_cast<double>(contents.largestResourceBytes) * fraction * fraction * fraction);
        std::string bytes(size, '\0');
        for (auto& byte : bytes) byte = static_cast<char>(random());
        writeFileChecked(bundle + "/" + relative, bytes);
        sealed.emplace(relative, sealedFile(false));
    }
    // An unsigned bundle gets no seal either.
    if (signature == TestSignature::none) return path;
    writeSeal(bundle, sealed);
    std::optional<SigningIdentity> identity;
    // Left empty for adhoc, and for team when canSignWithIdentity() is false, so that team case
    // makes the same call without an identity.
    if (signature == TestSignature::team && canSignWithIdentity()) {
        identity = SigningIdentity{"TEAMID1234", "Developer ID Application: Corvane Tests (TEAMID1234)"};
    }
    std::string error;
    if (!signBundle(path, identity, &error)) throw std::runtime_error("sign: " + error);
    return path;
}

}  // namespace corvane::testing
