#pragma once
// One reviewed item moved into its owner's Trash with root's rights: the command an administrator
// script runs for it (our tool "corvane-trash-move" from the bundle, see PrivilegedTools), what
// that tool does as root, and how the script's output is read back. The removal of machine-wide
// launch items and the administrator's move of an application use it.
//
// Root acts only on what the review proved. The tool reopens the item's folder inside the Mac
// root by its real path refusing every link, compares the folder and the item with the
// identities taken at review time, and renames the item by name relative to that descriptor into
// the Trash, which must be the owner's own folder (RemovalAnchors, TrashFolder): a folder on the
// way swapped for a link, a replaced item or another Trash refuses, and nothing moves. The Mac
// root is only data: nothing in it is run or believed.
//
// The tool prints one line: "<tag>\tmoved\t<path in the Trash>", "<tag>\tgone",
// "<tag>\tchanged\t<RemovalAnchors::Change as a number>" or "<tag>\tfailed\t<errno>"; the path
// has '%', control bytes and DEL written as "%XX", so no name can add a field or a line. "gone"
// means the name is absent from its proven folder; a folder that cannot be reached is
// "changed" (folderReplaced), a Trash that cannot be reached "failed". With `checkOnly` it
// prints nothing and only answers whether the item is still the reviewed one.
// Stateless; any thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane::PrivilegedTrashMove {

inline constexpr const char* kToolName = "corvane-trash-move";
inline constexpr int kChangedStatus = 75;
inline constexpr int kFailedStatus = 1;
inline constexpr int kUsageStatus = 64;

struct Request {
    std::string macRoot = "/";  // the Mac root's folder; "/" for the host (given to the tool as --mac-root)
    std::string trash;          // the Trash folder, "<home>/.Trash" (a host path inside the Mac root)
    std::uint32_t owner = 0;    // whose Trash it is
    RemovalAnchor anchor;
    std::string originalPath;  // the item's path as the review showed it
    int tag = 0;               // names the item's line in a script that moves several
    bool checkOnly = false;

    bool operator==(const Request&) const = default;
};

// The words after the program (the Mac root excepted: the program's own command text adds it),
// each quoted for the shell.
std::string argumentsText(const Request& request);
// The request those words (unquoted) make, the Mac root given apart; nullopt for anything else.
std::optional<Request> parse(const std::vector<std::string>& arguments, const std::string& macRoot);

// Carries the request out in this process: the line it prints goes to `out`, a failure's reason
// to `err`. Returns 0 once its line is printed (an administrator script passes on the output of
// a command that succeeded only); for checkOnly 0 when the item is still the reviewed one,
// kChangedStatus when it changed, kFailedStatus otherwise.
int run(const Request& request, std::string& out, std::string& err);

struct Outcome {
    enum class Kind { moved, gone, changed, failed };
    Kind kind = Kind::failed;
    std::string destination;                                        // moved
    RemovalAnchors::Change change = RemovalAnchors::Change::notScanned;  // changed
    int errorNumber = 0;                                            // failed

    // The reason a changed or failed item was not moved.
    std::shared_ptr<const Error> reason() const;
};
// The outcomes that `output` (the script's standard output; osascript ends lines with carriage
// returns) reports, by tag. Lines of any other form are ignored, and a tag answered twice has no
// outcome (the caller refuses what it cannot believe).
std::map<int, Outcome> outcomes(std::string_view output);

}  // namespace corvane::PrivilegedTrashMove
