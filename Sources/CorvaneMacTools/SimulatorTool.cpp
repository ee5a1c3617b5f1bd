// xcrun for a Mac folder (--mac-root): the simulator runtime verbs of simctl, from the runtimes
// the folder records as data in /private/var/db/io.corvane.demo/simulator-runtimes.json:
//   {"runtimes": [{"identifier": "<UUID>", "runtimeBundlePath": "/Library/Developer/CoreSimulator/
//     Volumes/iOS_21F79/…/iOS 17.5.simruntime", "mountPath": "/Library/Developer/CoreSimulator/
//     Volumes/iOS_21F79", "deletable": true, "platformName": "iOS", "version": "17.5", "build":
//     "21F79", …}, …]}
// A runtime is installed while its bundle is a folder of the Mac folder (its disk image mounted).
//   xcrun simctl runtime list -j       the installed runtimes by identifier, each record as written
//   xcrun simctl runtime list          "== Disk Images ==" and one line per installed runtime
//   xcrun simctl runtime delete <ID>   a deletable runtime's volume folder is removed, as the Mac
//                                      unmounts and deletes its disk image; only a folder directly
//                                      below /Library/Developer/CoreSimulator/Volumes, of the Mac
//                                      folder's owner, removed by descriptor without following links
// Anything else, and this computer itself (no developer tools on Linux): xcrun's "unable to find
// utility", status 72.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>

#include "Corvane/Platform/DescriptorTree.h"
#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "CorvaneMacTools/MacRootData.h"
#include "CorvaneMacTools/MacToolFunctions.h"
#include "CorvaneMacTools/ToolText.h"

namespace corvane::mactools {

namespace {

namespace P = PathUtilities;

constexpr const char* kRuntimeRecords = "/private/var/db/io.corvane.demo/simulator-runtimes.json";
constexpr std::string_view kVolumesFolder = "/Library/Developer/CoreSimulator/Volumes/";
constexpr const char* kSimctlErrorDomain = "CorvaneMacTools.simctl";

std::string runtimeText(const nlohmann::json& record, const char* key) {
    const auto value = record.find(key);
    return value != record.end() && value->is_string() ? value->get<std::string>() : std::string();
}

bool isFolderIn(const MacRootFolder& root, const std::string& macPath) {
    if (macPath.empty() || macPath.front() != '/') return false;
    try {
        (void)inroot::openInFolder(root.fd.get(), macPath, O_PATH | O_DIRECTORY);
        return true;
    } catch (const fsx::SystemError&) {
        return false;
    }
}

// The records of the runtimes whose bundle is there now.
std::vector<nlohmann::json> installedRuntimes(const MacRootFolder& root) {
    const nlohmann::json document =
        nlohmann::json::parse(macRootFileContents(openMacRootFile(root, kRuntimeRecords)), nullptr, false);
    const auto list = document.is_object() ? document.find("runtimes") : document.end();
    if (document.is_discarded() || !document.is_object() || list == document.end() || !list->is_array()) {
        throw Error(kSimctlErrorDomain, EINVAL, "the simulator runtime records are not readable");
    }
    std::vector<nlohmann::json> installed;
    for (const nlohmann::json& record : *list) {
        if (!record.is_object() || runtimeText(record, "identifier").empty()) continue;
        if (isFolderIn(root, runtimeText(record, "runtimeBundlePath"))) installed.push_back(record);
    }
    return installed;
}

bool sameIdentifier(std::string a, std::string b) {
    const auto lower = [](std::string& text) {
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    };
    lower(a);
    lower(b);
    return a == b;
}

// Removes the runtime's volume folder: one component right below the volumes folder, a folder
// of the Mac folder's owner, and everything in it (links removed, never followed).
void removeVolume(const MacRootFolder& root, const std::string& mountPath) {
    const std::string name = P::lastPathComponent(mountPath);
    if (!mountPath.starts_with(kVolumesFolder) || name.empty() || name == "." || name == ".." ||
        mountPath.size() != kVolumesFolder.size() + name.size()) {
        throw Error(kSimctlErrorDomain, EINVAL, "the runtime's volume is not in the simulator volumes folder");
    }
    const fsx::FD volumes = inroot::openInFolder(root.fd.get(), kVolumesFolder.substr(0, kVolumesFolder.size() - 1),
                                                 O_RDONLY | O_DIRECTORY);
    const fsx::Stat volume = fsx::statAt(volumes.get(), name);
    if (!volume.isDirectory()) throw fsx::SystemError(ENOTDIR, "openat");
    if (volume.uid != root.owner) throw fsx::SystemError(EPERM, "openat");
    fsx::removeTree(volumes.get(), name);
}

int noSuchUtility(ToolRun& run) {
    run.err += "xcrun: error: unable to find utility \"" + (run.arguments.empty() ? std::string() : run.arguments[0]) +
               "\", not a developer tool or in PATH\n";
    return 72;
}

}  // namespace

int xcrun(ToolRun& run) {
    const auto& arguments = run.arguments;
    const bool runtimeVerb = arguments.size() >= 3 && arguments[0] == "simctl" && arguments[1] == "runtime";
    if (run.macRoot.empty() || !runtimeVerb) return noSuchUtility(run);
    const bool listing = arguments[2] == "list" && (arguments.size() == 3 || (arguments.size() == 4 && arguments[3] == "-j"));
    const bool deleting = arguments[2] == "delete" && arguments.size() == 4;
    if (!listing && !deleting) {
        run.err += "usage: simctl runtime list [-j] | simctl runtime delete <identifier>\n";
        return 64;
    }
    try {
        const MacRootFolder root = openMacRootFolder(run);
        const std::vector<nlohmann::json> installed = installedRuntimes(root);
        if (listing && arguments.size() == 4) {
            nlohmann::json listed = nlohmann::json::object();
            for (const nlohmann::json& record : installed) listed[runtimeText(record, "identifier")] = record;
            run.out += listed.dump(2) + "\n";
            return 0;
        }
        if (listing) {
            run.out += "== Disk Images ==\n";
            for (const nlohmann::json& record : installed) {
                run.out += runtimeText(record, "platformName") + " " + runtimeText(record, "version") + " (" + runtimeText(record, "build") +
                           ") - " + runtimeText(record, "identifier") + " (Ready)\n";
            }
            return 0;
        }
        for (const nlohmann::json& record : installed) {
            if (!sameIdentifier(runtimeText(record, "identifier"), arguments[3])) continue;
            const auto deletable = record.find("deletable");
            if (deletable == record.end() || !deletable->is_boolean() || !deletable->get<bool>()) {
                run.err += "Unable to delete runtime: the runtime is not deletable.\n";
                return 1;
            }
            removeVolume(root, runtimeText(record, "mountPath"));
            return 0;
        }
        run.err += "Unable to delete runtime: No runtime matching " + arguments[3] + "\n";
        return 1;
    } catch (const Error& error) {
        return macRootToolFailure(run, "simctl", error);
    }
}

}  // namespace corvane::mactools
