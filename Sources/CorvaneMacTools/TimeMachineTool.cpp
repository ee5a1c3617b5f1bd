// tmutil for a Mac folder (--mac-root): its local snapshots of the startup volume, kept as data in
// /private/var/db/com.apple.TimeMachine.demo/snapshots, one snapshot date per line
// ("2026-12-13-104107"), oldest or newest first as written:
//   tmutil listlocalsnapshots /          "Snapshots for disk /:" and one
//                                        "com.apple.TimeMachine.<date>.local" line per snapshot
//   tmutil deletelocalsnapshots <date>   drops that line (the file rewritten with its owner and
//                                        mode); "Deleted local snapshot '<date>'"
// A folder that keeps no such list, and this computer itself (Linux has no Time Machine), answer
// status 69: the snapshot list is unavailable, not empty.

#include <algorithm>

#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

constexpr const char* kSnapshotList = "/private/var/db/com.apple.TimeMachine.demo/snapshots";

std::vector<std::string> snapshotNames(std::string_view text) {
    std::vector<std::string> names;
    for (const std::string_view line : lines(text)) {
        const std::string_view name = trimmed(line);
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

}  // namespace

int tmutil(ToolRun& run) {
    const auto& arguments = run.arguments;
    const bool listing = arguments.size() == 2 && arguments[0] == "listlocalsnapshots";
    const bool deleting = arguments.size() == 2 && arguments[0] == "deletelocalsnapshots";
    if (!listing && !deleting) {
        run.err += "Usage: tmutil listlocalsnapshots <mount point> | deletelocalsnapshots <date>\n";
        return 64;
    }
    if (run.macRoot.empty()) {
        run.err += "tmutil: Time Machine is not available on this computer\n";
        return 69;
    }
    if (listing && arguments[1] != "/") {
        run.err += arguments[1] + ": No such file or directory\n";
        return 1;
    }
    try {
        const MacRootFolder root = openMacRootFolder(run);
        std::optional<MacRootFile> list;
        try {
            list.emplace(openMacRootFile(root, kSnapshotList));
        } catch (const fsx::SystemError& error) {
            if (error.errnoValue() != ENOENT && error.errnoValue() != ENOTDIR) throw;
        }
        if (!list) {
            run.err += "tmutil: this Mac keeps no record of its local snapshots\n";
            return 69;
        }
        std::vector<std::string> names = snapshotNames(macRootFileContents(*list));
        if (listing) {
            run.out += "Snapshots for disk /:\n";
            for (const std::string& name : names) run.out += "com.apple.TimeMachine." + name + ".local\n";
            return 0;
        }
        const std::string& date = arguments[1];
        const auto found = std::find(names.begin(), names.end(), date);
        if (date.empty() || found == names.end()) {
            run.err += "Error: no local snapshot named " + date + "\n";
            return 1;
        }
        names.erase(found);
        std::string text;
        for (const std::string& name : names) text += name + "\n";
        rewriteMacRootFile(*list, text);
        run.out += "Deleted local snapshot '" + date + "'\n";
        return 0;
    } catch (const Error& error) {
        return macRootToolFailure(run, "tmutil", error);
    }
}

}  // namespace corvane::mactools
