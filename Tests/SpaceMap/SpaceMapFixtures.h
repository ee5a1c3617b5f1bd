#pragma once
// Shared by the space-map tests: finding nodes by path, checking a map's invariants, the
// totals that find reports for a tree, and scanner options for a fixture home.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "Corvane/Files/SpaceMap.h"
#include "Corvane/Files/SpaceMapScanner.h"
#include "Corvane/Shared/Error.h"
#include "Support/FakeTool.h"

namespace corvane::spacetest {

using NodeID = SpaceMap::NodeID;

// The id of the present node at `relative` ("a/b"; "" for node 0), or -1.
inline NodeID nodeAt(const SpaceMap& map, const std::string& relative) {
    NodeID current = 0;
    std::stringstream parts(relative);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        NodeID found = -1;
        for (const NodeID child : map.childIDs(current)) {
            if (map.name(child) == part) found = child;
        }
        if (found < 0) return -1;
        current = found;
    }
    return current;
}

// Every invariant a scanned map keeps, as one text of violations ("" when none).
inline std::string invariantViolations(const SpaceMap& map) {
    std::ostringstream out;
    std::vector<int> chained(static_cast<std::size_t>(map.nodeCount()), 0);
    for (NodeID id = 0; id < map.nodeCount(); ++id) {
        if (id == 0 ? map.parent(0) != -1 : map.parent(id) < 0 || map.parent(id) >= id) out << "parent of " << id << "\n";
        if (map.isRemoved(id) || !map.isPresent(id)) continue;
        std::int64_t size = 0;
        std::int64_t count = 0;
        const std::vector<NodeID> children = map.childIDs(id);
        for (std::size_t k = 0; k < children.size(); ++k) {
            const NodeID child = children[k];
            ++chained[static_cast<std::size_t>(child)];
            if (map.parent(child) != id) out << "chain of " << id << " holds " << child << "\n";
            size += map.size(child);
            count += map.count(child);
            if (k > 0) {
                const NodeID before = children[k - 1];
                const bool ordered = map.size(before) > map.size(child) ||
                                     (map.size(before) == map.size(child) && map.name(before) <= map.name(child));
                if (!ordered) out << "order in " << id << " at " << child << "\n";
            }
        }
        if (map.isDirectory(id) && (size != map.size(id) || count != map.count(id))) {
            out << "totals of " << id << ": " << map.size(id) << "/" << map.count(id) << " vs " << size << "/" << count << "\n";
        }
        if (!map.isDirectory(id) && (!children.empty() || map.count(id) != 1)) out << "file " << id << " as a folder\n";
    }
    for (NodeID id = 1; id < map.nodeCount(); ++id) {
        if (map.isPresent(id) && chained[static_cast<std::size_t>(id)] != 1) out << "node " << id << " chained " << chained[static_cast<std::size_t>(id)] << "x\n";
    }
    for (const auto& [identity, links] : map.hardLinks()) {
        for (std::size_t k = 0; k < links.size(); ++k) {
            if (map.identity(links[k]) != identity || map.linkedSize(links[k]) < 1) out << "link list of " << identity.inode << "\n";
            // A removed link keeps its own numbers; among present ones only the first carries the size.
            if (map.isPresent(links[k]) && (k == 0) != (map.size(links[k]) != 0)) out << "link sizes of " << identity.inode << "\n";
        }
    }
    return out.str();
}

// The POSIX code of the error `body` throws; 0 when it throws nothing, -1 for another domain.
inline int posixCode(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.domain() == kPOSIXErrorDomain ? static_cast<int>(error.code()) : -1;
    }
    return 0;
}

// stdout of a shell command (fixtures only).
inline std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

struct FindTotals {
    std::int64_t bytes = 0;  // 512 × Σ %b over unique %D:%i of the regular files
    std::int64_t entries = 0;  // everything that is not a folder
};

inline FindTotals findTotals(const std::string& folder) {
    FindTotals totals;
    const std::string quoted = testing::shellQuoted(folder);
    std::istringstream files(commandOutput("find " + quoted + " -xdev -type f -printf '%D:%i %b\\n'"));
    std::set<std::string> seen;
    std::string identity;
    std::int64_t blocks = 0;
    while (files >> identity >> blocks) {
        if (seen.insert(identity).second) totals.bytes += 512 * blocks;
    }
    totals.entries = std::stoll(commandOutput("find " + quoted + " -xdev ! -type d | wc -l"));
    return totals;
}

// A small tmpfs mounted on an existing folder for the life of the object (another device for
// the tests); `mounted()` is false when this process may not mount (not root, or a container).
class ScopedTmpfs {
public:
    explicit ScopedTmpfs(std::string folder) : folder_(std::move(folder)) {
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0;
    }
    ~ScopedTmpfs() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
    bool mounted() const noexcept { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// Options for a scan on this host with `home` as the user's home folder and four workers.
inline SpaceMapScanner::Options hostOptions(const std::string& home) {
    SpaceMapScanner::Options options;
    options.home = home;
    options.macRoot = MacRoot();
    options.processors = 8;
    return options;
}

}  // namespace corvane::spacetest
