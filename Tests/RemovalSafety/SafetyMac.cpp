/*
 * Provides the test fixture that builds a miniature Mac inside a scratch folder, with an "outside"
 * sibling folder for things that must stay untouched. SetUp creates the root, a home with Library
 * folders and a private Trash, and a map from system tool paths to local scripts. Path helpers
 * resolve relative names against the Mac root, the current home, or the outside folder. scan()
 * creates a fresh scanner that remove() then uses, so remove() needs a prior scan(). Tree
 * snapshots from everything() feed expectUnchangedOutside, which fails on anything lost, changed
 * or added beyond the allowed paths.
 */
#include "SafetyMac.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Corvane/Applications/ApplicationRegistry.h"

namespace corvane::safetytest {

namespace fs = std::filesystem;

void SafetyMac::SetUp() {
    // The scratch area is required before any folder is made in it.
    CORVANE_REQUIRE_SCRATCH(scratch);
    fs::create_directories(scratch / "mac/Users");
    fs::create_directories(scratch / "outside");
    // The home() calls below resolve through MacRoot::current(), so the root is set up before
    // them.
    macRoot.emplace(scratch / "mac");
    fs::create_directories(home("Library/Logs/DiagnosticReports"));
    fs::create_directories(home("Library/Caches"));
    fs::create_directories(home(".Trash"));
    ::chmod(home(".Trash").c_str(), 0700);
    // A stand-in that an ordinary user may run too (tests drop privileges).
    const std::string getconf =
        testing::writeShellScript(toolsDir / "getconf", "echo /private/var/folders/ab/xyz0000gn/C/");
    ::chmod(toolsDir.path().c_str(), 0755);
    // xcrun and mdfind point at a name in toolsDir that SetUp never writes.
    tools.emplace(std::map<std::string, std::string>{{"/usr/bin/getconf", getconf},
                                                     {"/usr/bin/xcrun", toolsDir / "none"},
                                                     {"/usr/bin/mdfind", toolsDir / "none"}});
}

std::string SafetyMac::mac(const std::string& relative) const {
    // An empty argument returns the folder itself, with no trailing slash.
    return relative.empty() ? scratch / "mac" : scratch / ("mac/" + relative);
}
std::string SafetyMac::home(const std::string& relative) const {
    const std::string folder = MacRoot::current().home();
    return relative.empty() ? folder : folder + "/" + relative;
}
std::string SafetyMac::outside(const std::string& relative) const {
    return relative.empty() ? scratch / "outside" : scratch / ("outside/" + relative);
}

void SafetyMac::emptyMac() {
    // Only these three top-level folders are cleared. Removing Users also deletes the home and its
    // Trash, which are recreated below with the same 0700 mode.
    for (const char* folder : {"Users", "Applications", "Volumes"}) fs::remove_all(mac(folder));
    fs::remove_all(outside());
    fs::create_directories(outside());
    fs::create_directories(home(".Trash"));
    ::chmod(home(".Trash").c_str(), 0700);
}

std::string SafetyMac::write(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(path).parent_path());
    // Truncation replaces any earlier contents. The path is returned so the caller can chain calls
    // such as makeOld.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
    return path;
}

void SafetyMac::link(const std::string& target, const std::string& at) {
    fs::create_directories(fs::path(at).parent_path());
    // create_symlink throws if something already exists at `at`.
    fs::create_symlink(target, at);
}

DiskScanner::Dependencies SafetyMac::dependencies() const {
    DiskScanner::Dependencies result;
    // There are no running applications, Italian is the preferred language, and the registry is
    // empty.
    result.runningApplications = [] { return std::vector<std::string>{}; };
    result.preferredLanguages = [] { return std::vector<std::string>{"it"}; };
    result.applicationRegistry =
        std::make_shared<FixtureApplicationRegistry>(std::map<std::string, std::vector<std::string>>{});
    return result;
}

CleanupScanResult SafetyMac::scan() {
    // Each scan gets a new scanner, discarding earlier state; remove() dereferences it.
    scanner.emplace(dependencies());
    return scanner->scanCleanup();
}

std::vector<std::string> SafetyMac::removable(const CleanupScanResult& result) {
    std::vector<std::string> paths;
    for (const auto& row : result.items) {
        if (row.isRemovable) paths.push_back(row.path);
    }
    return paths;
}

std::optional<CleanupRemovalFailure> SafetyMac::remove(const std::vector<std::string>& paths) {
    try {
        scanner->removeCleanupItems(paths);
    } catch (const CleanupRemovalFailure& failure) {
        // Only CleanupRemovalFailure becomes a return value; any other exception propagates to the
        // test.
        return failure;
    }
    return std::nullopt;
}

std::shared_ptr<const Error> thrownBy(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        // The clone lets the error outlive the catch block; if body throws nothing, the result is
        // null.
        return error.clone();
    }
    return nullptr;
}

testing::Tree everything(const testing::ScratchFileSystem& scratch) { return testing::treeOf(scratch.path()); }

void expectUnchangedOutside(const testing::Tree& before, const testing::Tree& after,
                            const std::vector<std::string>& changed, const std::string& trash) {
    const auto excluded = [&](const std::string& path) {
        const auto within = [&](const std::string& folder) {
            // Matching on folder plus "/" means a folder "a/b" excludes "a/b/x" but not "a/bc".
            return path == folder || path.rfind(folder + "/", 0) == 0;
        };
        return within(trash) || std::any_of(changed.begin(), changed.end(), within);
    };
    for (const auto& [path, kind] : before) {
        if (excluded(path)) continue;
        const auto found = after.find(path);
        if (found == after.end()) {
            ADD_FAILURE() << "lost: " << path;
        } else if (found->second != kind && kind != "dir") {
            ADD_FAILURE() << "changed: " << path << " " << kind << " -> " << found->second;
        }
    }
    for (const auto& [path, kind] : after) {
        if (!excluded(path) && before.count(path) == 0) ADD_FAILURE() << "appeared: " << path;
    }
}

std::vector<std::string> anchoredPaths(const DiskScanner& scanner, const std::vector<std::string>& rows,
                                       const std::string& scratch) {
    // The anchors are copied from a snapshot of the scanner's state and looked up by row path.
    const auto anchors = scanner.stateSnapshot().cleanup.cleanupRemovalAnchors;
    std::vector<std::string> paths;
    for (const auto& row : rows) {
        const auto anchor = anchors.find(row);
        // Rows without an anchor are skipped rather than failing.
        if (anchor == anchors.end()) continue;
        const std::string real = anchor->second.folder + "/" + anchor->second.name;
        EXPECT_EQ(real.rfind(scratch + "/mac/", 0), 0u) << "anchored outside the Mac root: " << real;
        // A real path outside the Mac root but inside scratch fails the expectation above yet is
        // still returned, relative to scratch; paths outside scratch are dropped.
        if (real.rfind(scratch + "/", 0) == 0) paths.push_back(real.substr(scratch.size() + 1));
    }
    return paths;
}

}  // namespace corvane::safetytest
