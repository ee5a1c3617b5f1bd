/*
 * Turns flat test rows into a SpaceMap. Each row is copied into a node, then sizes, counts and two
 * flags are rolled up from children into parents. Each folder's children are then chained in
 * display order, and SpaceMap::fromNodes takes the result.
 */
#include "Support/SpaceMapRows.h"

#include <algorithm>
#include <utility>

namespace corvane::testing {

SpaceMap makeSpaceMap(const std::vector<SpaceRow>& rows, SpaceMap::HardLinks links, std::string root,
                      std::set<std::string> alternateRootNames, std::optional<DiskSnapshot> volume,
                      std::optional<std::string> physicalRoot) {
    using NodeID = SpaceMap::NodeID;
    std::vector<SpaceMap::Node> nodes(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SpaceRow& row = rows[i];
        SpaceMap::Node& node = nodes[i];
        node.name = row.name;
        node.parent = row.parent;
        node.isDirectory = row.isDirectory;
        node.isHidden = row.isHidden;
        node.modified = row.modified;
        node.mayRemove = row.mayRemove;
        node.protectedSubtree = row.protectedSubtree;
        node.incomplete = row.incomplete;
        // Folders start at zero and gain only what the roll-up adds, so a folder row's own size is
        // ignored.
        node.size = row.isDirectory ? 0 : row.size;
        node.count = row.isDirectory ? 0 : 1;
        node.linkedSize = row.linkedSize;
        node.identity = row.identity.inode != 0 ? row.identity : SpaceMap::Identity{1, 1000 + i};
    }
    std::vector<std::vector<NodeID>> children(nodes.size());
    // Walks from the last row down to row 1; row 0 is the root, whose parent is never read.
    // Parents come before children, so a node's totals are complete before they are added to its
    // parent. Example: root 0, folder 1 under 0, a 10-byte file 2 under 1. i=2 gives folder 1 size
    // 10 and count 1, then i=1 gives the root the same.
    for (std::size_t i = nodes.size(); i-- > 1;) {
        SpaceMap::Node& parent = nodes[static_cast<std::size_t>(nodes[i].parent)];
        parent.size += nodes[i].size;
        parent.count += nodes[i].count;
        parent.incomplete = parent.incomplete || nodes[i].incomplete;
        parent.protectedSubtree = parent.protectedSubtree || nodes[i].protectedSubtree;
        children[static_cast<std::size_t>(nodes[i].parent)].push_back(static_cast<NodeID>(i));
    }
    for (std::size_t folder = 0; folder < nodes.size(); ++folder) {
        std::vector<NodeID>& chain = children[folder];
        // Largest first, then by name, then by row index, so equal entries keep a fixed order.
        std::sort(chain.begin(), chain.end(), [&](NodeID a, NodeID b) {
            if (nodes[a].size != nodes[b].size) return nodes[a].size > nodes[b].size;
            if (nodes[a].name != nodes[b].name) return nodes[a].name < nodes[b].name;
            return a < b;
        });
        for (std::size_t k = 0; k < chain.size(); ++k) {
            nodes[chain[k]].nextSibling = k + 1 < chain.size() ? chain[k + 1] : -1;
        }
        nodes[folder].firstChild = chain.empty() ? -1 : chain.front();
    }
    // For example, root "/r" gives "/physical/r".
    const std::string physical = physicalRoot ? *physicalRoot : root == "/" ? "/" : "/physical" + root;
    return SpaceMap::fromNodes(std::move(root), physical, nodes, std::move(links), std::move(alternateRootNames),
                               std::move(volume));
}

}  // namespace corvane::testing
