/*
 * Builds the argument list for the signer script in the source tree and runs it under
 * /usr/bin/python3; success is an exit status of zero. The signer's standard error is copied into
 * the caller's string only when signing fails.
 */
#include "Support/CodeSigner.h"

#include <unistd.h>
#include <vector>

#include "Support/DemoMac.h"

namespace corvane::testing {

namespace {

// Takes the arguments by value so the script path can go in front without touching the caller's
// vector; `error` is left alone on success or when null.
bool runSigner(std::vector<std::string> arguments, std::string* error) {
    arguments.insert(arguments.begin(), std::string(CORVANE_SOURCE_DIR) + "/Tests/Support/adhoc_sign.py");
    const ProgramRun run = runProgram("/usr/bin/python3", arguments);
    if (run.status != 0 && error != nullptr) *error = run.error;
    return run.status == 0;
}

}  // namespace

bool signBundle(const std::string& bundle, const std::optional<SigningIdentity>& identity, std::string* error) {
    std::vector<std::string> arguments{"bundle", bundle};
    // Without an identity neither flag is passed, so the signature stays ad hoc.
    if (identity) arguments.insert(arguments.end(), {"--team", identity->team, "--authority", identity->authority});
    return runSigner(arguments, error);
}

bool signFile(const std::string& file, const std::string& identifier, std::string* error) {
    return runSigner({"file", file, "--identifier", identifier}, error);
}

bool canSignWithIdentity() {
    // Only these fixed locations are checked; an openssl found only through PATH does not count.
    for (const char* path : {"/usr/bin/openssl", "/bin/openssl", "/usr/local/bin/openssl"}) {
        if (::access(path, X_OK) == 0) return true;
    }
    return false;
}

std::string codesignStandIn() { return std::string(CORVANE_APP_CONTENTS) + "/MacOS/corvane-codesign"; }

}  // namespace corvane::testing
