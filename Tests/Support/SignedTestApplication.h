#pragma once
// Application bundles signed by our test signer (Tests/Support/adhoc_sign.py) without any
// toolchain: a small arm64 executable (the signer's stub), Info.plist, an icon, a strings file
// and, when asked, more resources in nested folders, all listed in the resource seal; signed by
// the team "TEAMID1234" (ad hoc when the openssl command is missing), ad hoc, or not at all.

#include <cstddef>
#include <string>

namespace corvane::testing {

enum class TestSignature { team, adhoc, none };

struct TestApplicationContents {
    std::size_t executableBytes = 20000;
    int extraResources = 0;              // more sealed files, in folders two levels deep
    std::size_t largestResourceBytes = 0;  // their sizes spread from a few bytes up to this
};

// Creates the bundle at `path` (parents made) and returns `path`; throws std::runtime_error when
// the signer fails.
std::string makeTestApplication(const std::string& path, const std::string& identifier, TestSignature signature,
                                const TestApplicationContents& contents = {});
// Whether team signatures can be made here.
bool canSignForTeam();

}  // namespace corvane::testing
