#pragma once
// The command line of our stand-in for the platform's "codesign" tool, over the same verifier the
// helper uses in process (UniversalSignatureVerifier): "--verify" (or "-v") checks each path
// strictly, every architecture and nested code included; "--display" (or "-d") with verbosity
// prints the description. Output goes where the platform's tool writes it (standard error).
// Signing is not offered. Exit status: 0 valid, 1 a path did not verify, 2 bad arguments.
// A type without instances; any thread.

#include <string>
#include <vector>

namespace corvane {

struct UniversalCodesignCommand {
    static constexpr int valid = 0;
    static constexpr int invalid = 1;
    static constexpr int usage = 2;

    // `arguments` without the program name; what the tool prints goes to `standardError`.
    static int run(const std::vector<std::string>& arguments, std::string& standardError);
};

}  // namespace corvane
