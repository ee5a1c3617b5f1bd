#pragma once
// Signs test fixtures with our small signer (Tests/Support/adhoc_sign.py): Mach-O files alone, or
// whole bundles whose resource seal lists what is sealed (the signer fills in the hashes and the
// CDHashes of nested code). Ad hoc by default; with a team and an authority name the signature
// carries a CMS blob from throwaway certificates (needs the openssl command).

#include <optional>
#include <string>

namespace corvane::testing {

struct SigningIdentity {
    std::string team;       // "ABCDE12345"
    std::string authority;  // leaf certificate name
};

// True when signing succeeded; the signer's message goes to `error` otherwise.
bool signBundle(const std::string& bundle, const std::optional<SigningIdentity>& identity = std::nullopt,
                std::string* error = nullptr);
bool signFile(const std::string& file, const std::string& identifier, std::string* error = nullptr);
// Whether the openssl command (for signatures with an identity) can be run.
bool canSignWithIdentity();

// The corvane-codesign stand-in of the build.
std::string codesignStandIn();

}  // namespace corvane::testing
