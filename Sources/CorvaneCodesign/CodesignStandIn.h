#pragma once
// What corvane-codesign (the stand-in for `codesign`, linked as such beside the other stand-ins)
// prints, in the platform's words: the verifier's command line
// (UniversalCodesignCommand) run for one path at a time, its answers written as `codesign`
// writes them on a Mac for the cases the integrity check reads:
//   - "--verify": nothing for valid code; "<path>: a sealed resource is missing or invalid" with a
//     "file modified: …", "file added: …" or "file missing: …" line naming the file;
//     "<path>: code object is not signed at all"; "<path>: invalid Info.plist (plist or
//     signature have been modified)"; "<path>: invalid signature (code or signature have been
//     modified)"; status 1 for any of them;
//   - "-d" ("--display"): the description ("Identifier=", "Signature=adhoc" or "Authority=",
//     "TeamIdentifier=" …); for code that does not verify (a changed resource, a missing seal,
//     modified code) the main executable's signature is still described, unverified, as the
//     platform's description reads it without checking; "code object is not signed at all"
//     (status 1) for unsigned code.
// Everything goes to standard error, as the platform's tool writes it. Any thread.

#include <string>
#include <vector>

namespace corvane {

struct CodesignStandIn {
    // `arguments` without the program name (a leading "--mac-root DIR [--mac-root-owner UID]", as
    // the stand-ins are told the Mac folder, is passed over). Returns the exit status.
    static int run(const std::vector<std::string>& arguments, std::string& standardError);
};

}  // namespace corvane
