/*
 * Builds the fixtures that the startup tests share. The first is a temporary folder laid out as a
 * Mac disk, made current through ScopedMacRoot for the object's lifetime, which maps Mac paths
 * such as "/Library/x" or "~/y" to host paths under it. Keyed archives and bookmark data are
 * produced by the repository's Python script from JSON written to scratch folders. A command
 * runner records each call under a mutex and answers through an optional callback.
 */
#include "Startup/StartupTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <stdexcept>

#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/PropertyList.h"
#include "Support/DemoMac.h"
#include "Support/FakeTool.h"

namespace corvane::testing {

namespace {

std::string makeRoot(const TempDir& folder) {
    // The resolved path of the temporary folder plus "/mac". The user's Library is created at
    // once, so the home folder exists before any test writes into it.
    const std::string root = *PathUtilities::realPath(folder.path()) + "/mac";
    std::filesystem::create_directories(root + "/Users/" + currentUserName() + "/Library");
    return root;
}

std::string script() { return std::string(CORVANE_SOURCE_DIR) + "/Tests/Support/shared_file_list.py"; }

}  // namespace

// folder_ is declared before root_, so the temporary folder exists when makeRoot reads its path.
// scoped_ comes last, so it is built from the finished root.
TemporaryMac::TemporaryMac()
    : root_(makeRoot(folder_)), home_(root_ + "/Users/" + currentUserName()), scoped_(root_) {}

std::string TemporaryMac::host(const std::string& macPath) const {
    // "~" and "~/…" map under the home folder. Any other path is appended to the root as it
    // stands, so it is expected to start with "/".
    if (macPath == "~" || macPath.starts_with("~/")) return home_ + macPath.substr(1);
    return root_ + macPath;
}

std::string TemporaryMac::write(const std::string& macPath, const std::string& contents, int mode) const {
    const std::string path = host(macPath);
    std::filesystem::create_directories(PathUtilities::deletingLastPathComponent(path));
    // filesystem::remove deletes a link itself rather than its target. The write that follows
    // therefore never goes through a link left at the path.
    std::filesystem::remove(path);
    {
        std::ofstream out(path, std::ios::binary);
        out << contents;
        // The stream is checked, then closed by its scope, before chmod sets the requested mode.
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
    return path;
}

void writeSharedFileList(const std::string& path, const std::string& kind, const nlohmann::json& items) {
    TempDir scratch("corvane-sfl");
    const std::string request = scratch.writeFile("request.json", nlohmann::json{{"kind", kind}, {"items", items}}.dump());
    // The request reaches the script on standard input through a shell redirect. Each path is
    // shell-quoted, so spaces in the source or temporary paths survive.
    const ProgramRun run = runProgram("/bin/sh", {"-c", "/usr/bin/python3 " + shellQuoted(script()) + " " +
                                                            shellQuoted(path) + " < " + shellQuoted(request)});
    if (run.status != 0) throw std::runtime_error("shared_file_list.py: " + run.error);
}

std::string airportPreferences(const std::vector<std::string>& names) {
    PlistValue::Dictionary known;
    PlistValue::Array order;
    for (const std::string& name : names) {
        known["wifi.network.ssid." + name] = PlistValue::Dictionary{{"SSIDString", name}, {"SecurityType", "Open"}};
        // PreferredOrder lists the same keys as KnownNetworks, in the order of `names`.
        order.emplace_back("wifi.network.ssid." + name);
    }
    return PropertyList::toBinary(PlistValue::Dictionary{{"KnownNetworks", known}, {"PreferredOrder", order}, {"Version", 3200}});
}

std::string bookmarkData(const nlohmann::json& item) {
    TempDir scratch("corvane-bookmark");
    const std::string itemFile = scratch.writeFile("item.json", item.dump());
    const std::string out = scratch / "bookmark";
    const std::string code =
        "import json, sys; sys.path.insert(0, sys.argv[1]); import shared_file_list as s; "
        "i = json.load(open(sys.argv[2])); "
        "open(sys.argv[3], 'wb').write(s.bookmark(path=i.get('path'), url=i.get('url'), name=i.get('name')))";
    // -B: the module imported from the tree leaves no bytecode there (ctest may run without the
    // scripts' setting, or as another user than the tree's).
    const ProgramRun run = runProgram("/usr/bin/python3", {"-B", "-c", code,
                                                           std::string(CORVANE_SOURCE_DIR) + "/Tests/Support", itemFile, out});
    if (run.status != 0) throw std::runtime_error("bookmark: " + run.error);
    return readFile(out);
}

CommandRunnerFunction RecordingRunner::function() {
    return [this](const std::string& executable, const std::vector<std::string>& arguments, double timeout,
                  std::stop_token) {
        // The call is recorded before answering, so even a throwing answer leaves it in the log.
        // The stop token is not consulted.
        Call call{executable, arguments, timeout};
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        // Without an answer callback, each call gets a default-constructed CommandResult.
        return answer_ ? answer_(call) : CommandResult{};
    };
}

std::vector<RecordingRunner::Call> RecordingRunner::calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, so callers never see the vector while another thread
    // appends to it.
    return calls_;
}

}  // namespace corvane::testing
