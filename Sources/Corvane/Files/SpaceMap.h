#pragma once
// The measured tree of one folder: every file and folder below it as a node, with sizes and
// entry counts rolled up from the leaves, browsed one folder at a time, selected by whole
// subtrees and pruned after a move to the Trash without a new scan.
//
// Built once by SpaceMapScanner, then changed only by remove() (and by the selection set the
// owner keeps beside it). Node ids are indices and stay valid for the life of the map; a removed
// node stays in the map, marked, and drops out of its parent's child chain.
//
// Storage: a map of a whole disk holds millions of nodes, so nodes are packed (56 bytes) in
// fixed-size chunks that never move or grow by doubling, names are interned in an arena
// (offset + length), and the rare fields (the size carried by a hard link, 64-bit device
// numbers) live in side tables. The accessors give the fields back one by one or as a `Node`.
// A map is large: owners move it, never copy it.
//
// Thread-safety: none; one owner at a time (the scanner while building, then the model).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Corvane/Shared/DeviceStatusSnapshot.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

class SpaceMapScanner;

class SpaceMap {
public:
    using NodeID = std::int32_t;
    static constexpr NodeID kNoNode = -1;

    // An entry's file: device and inode, equal and hashed together. Linux devices are 64 bits.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;

        bool operator==(const Identity&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity& identity) const noexcept;
    };

    // One node with every field, as a plain value (the map stores it packed).
    struct Node {
        std::string name;  // the entry's name in its folder; node 0: the measured folder's display name
        NodeID parent = kNoNode;
        Identity identity;
        std::int64_t modified = 0;  // seconds since 1970
        bool isDirectory = false;
        bool isHidden = false;
        bool mayRemove = false;
        NodeID firstChild = kNoNode;
        NodeID nextSibling = kNoNode;
        std::int64_t size = 0;   // allocated bytes; a folder: the sum over its present children
        std::int64_t count = 0;  // 1 for a non-folder; a folder: the non-folders of its subtree
        bool incomplete = false;
        bool protectedSubtree = false;
        bool removed = false;
        std::int64_t linkedSize = 0;  // a multiply-linked non-folder's size, else 0

        bool operator==(const Node&) const = default;
    };

    // What a screen shows of one node.
    struct Entry {
        NodeID id = kNoNode;
        std::string name;
        std::int64_t size = 0;
        std::int64_t count = 0;
        std::int64_t modified = 0;
        bool isDirectory = false;
        bool isHidden = false;
        bool isRemovable = false;  // mayRemove and not incomplete, protected or removed
        bool isIncomplete = false;

        bool operator==(const Entry&) const = default;
    };

    // One confirmed removal request, checked again on disk before anything moves.
    struct Removal {
        Entry entry;
        std::string path;          // display path
        std::string physicalPath;  // the path on disk
        Identity identity;         // the node's identity at scan time
        // The ancestors' identities from the top down to the parent (node 0 left out when the
        // root is "/").
        std::vector<Identity> ancestorIdentities;

        bool operator==(const Removal&) const = default;
    };

    using HardLinks = std::unordered_map<Identity, std::vector<NodeID>, IdentityHash>;
    // Topmost selected node ids, as the owner keeps them: no id has an ancestor in the set.
    using Selection = std::set<NodeID>;

    // A map holding only its root folder's node (id 0) with the given name and identity.
    SpaceMap(std::string root, std::string physicalRoot, std::optional<DiskSnapshot> volume = std::nullopt);
    // A map of exactly these nodes (their links as given), for fixtures and tools. Throws
    // std::invalid_argument for an empty list, a name over 65,535 bytes or a link that leaves the list.
    static SpaceMap fromNodes(std::string root, std::string physicalRoot, const std::vector<Node>& nodes,
                              HardLinks hardLinks = {}, std::set<std::string> alternateRootNames = {},
                              std::optional<DiskSnapshot> volume = std::nullopt);
    ~SpaceMap();
    SpaceMap(SpaceMap&&) noexcept;
    SpaceMap& operator=(SpaceMap&&) noexcept;
    SpaceMap(const SpaceMap&) = delete;
    SpaceMap& operator=(const SpaceMap&) = delete;

    const std::string& root() const noexcept { return root_; }
    const std::optional<DiskSnapshot>& volume() const noexcept { return volume_; }
    const std::string& physicalRoot() const noexcept { return physicalRoot_; }
    const std::set<std::string>& alternateRootNames() const noexcept { return alternateRootNames_; }
    const HardLinks& hardLinks() const noexcept { return hardLinks_; }

    // The number of nodes, removed ones included.
    NodeID nodeCount() const noexcept { return count_; }
    bool contains(NodeID id) const noexcept { return id >= 0 && id < count_; }

    // Fields of a node; the id must be a node of the map.
    Node node(NodeID id) const;
    std::string_view name(NodeID id) const;
    NodeID parent(NodeID id) const;
    NodeID firstChild(NodeID id) const;
    NodeID nextSibling(NodeID id) const;
    Identity identity(NodeID id) const;
    std::int64_t modified(NodeID id) const;
    std::int64_t size(NodeID id) const;
    std::int64_t count(NodeID id) const;
    std::int64_t linkedSize(NodeID id) const;
    bool isDirectory(NodeID id) const;
    bool isHidden(NodeID id) const;
    bool mayRemove(NodeID id) const;
    bool isIncomplete(NodeID id) const;
    bool isProtectedSubtree(NodeID id) const;
    bool isRemoved(NodeID id) const;

    // The child chain in order (present children, largest first). The id must be a node.
    std::vector<NodeID> childIDs(NodeID id) const;
    // False outside the node list; otherwise no node from `id` up to 0 is removed.
    bool isPresent(NodeID id) const;
    // [id, its parent, …, 0]; empty for kNoNode. The id must be a node or kNoNode.
    std::vector<NodeID> lineage(NodeID id) const;
    // The display path (`physical` false) or the path on disk (`physical` true).
    std::string path(NodeID id, bool physical) const;
    Entry entry(NodeID id) const;
    // Selects or deselects a whole subtree in `selection`, keeping only topmost ids; deselecting
    // inside a selected folder selects the rest of it. Ids outside the map, absent or not
    // removable nodes leave the set unchanged.
    void setSelection(NodeID id, bool selected, Selection& selection) const;
    // The removal request of a removable, present node; nullopt otherwise.
    std::optional<Removal> removal(NodeID id) const;
    // Takes out nodes that were moved to the Trash (each accepted by removal() earlier): their
    // sizes and counts leave every ancestor, a hard-linked file is counted again under its first
    // remaining link, and every changed folder is sorted again. An id its parent's chain does not
    // hold is skipped.
    void remove(const std::set<NodeID>& ids);
    // Moves present nodes into the present folder `folder`, as a move into a Trash inside the
    // measured tree does: each leaves its parent's chain for the folder's, keeping its name, and
    // its size and count leave its old ancestors and join the folder's, so a common ancestor
    // keeps its totals. A node that is the folder, holds it or already lies in it is skipped.
    // Returns the ids moved.
    std::set<NodeID> moveInto(const std::set<NodeID>& ids, NodeID folder);
    // The present node at `physicalPath` (a path on disk, standardized): node 0 for the physical
    // root, kNoNode outside the map or where no present node has that path.
    NodeID find(std::string_view physicalPath) const;
    // Sorts a folder's child chain: size descending, then name ascending by Unicode scalars.
    void sortChildren(NodeID id);

    // Bytes held by the map's storage (chunks, arena and side tables); for benchmarks.
    std::size_t storageBytes() const noexcept;

private:
    friend class SpaceMapScanner;
    struct Storage;

    // Appends a node (its links as given) and returns its id.
    NodeID append(const Node& node);
    NodeID append(std::string_view name, NodeID parent, Identity identity, std::int64_t modified,
                  std::uint8_t flags, NodeID nextSibling, std::int64_t size, std::int32_t count,
                  std::int64_t linkedSize);
    void setFirstChild(NodeID id, NodeID child);
    // Takes a node out of its parent's child chain (its own links stay); false when the chain
    // does not hold it.
    bool unlinkFromParent(NodeID id);
    void setSize(NodeID id, std::int64_t size);
    void addToTotals(NodeID id, std::int64_t size, std::int64_t count);
    void setIdentity(NodeID id, Identity identity);
    void setFlag(NodeID id, std::uint8_t flag, bool on);
    std::uint8_t flags(NodeID id) const;
    bool isRemovableNode(NodeID id) const;
    // Keeps the chunks for another build with a fresh root node; used for branch maps.
    void resetForReuse(std::string root, std::string physicalRoot, std::optional<DiskSnapshot> volume,
                       const Node& rootNode);
    // The scanner's passes. mergeBranch appends a branch map's nodes 1… (ids shifted past this
    // map's) and gives node `target` the branch root's first child, identity and flags.
    void mergeBranch(NodeID target, const SpaceMap& branch);
    // Every multiply-linked file's size stays with its first link only; fills hardLinks.
    void assignHardLinkSizes();
    // Sorts every folder and adds sizes, counts and flags up to node 0, last id first. False when
    // `stop` was requested (checked every 4,096 nodes); the map is then unusable.
    bool rollUp(const std::stop_token& stop);
    // (id, linkedSize) of every node whose linkedSize is at least 1, ascending ids.
    const std::vector<std::pair<NodeID, std::int64_t>>& linkedNodes() const noexcept { return linked_; }

    std::string root_;
    std::optional<DiskSnapshot> volume_;
    std::string physicalRoot_;
    std::set<std::string> alternateRootNames_;
    HardLinks hardLinks_;
    std::unique_ptr<Storage> storage_;
    std::vector<std::pair<NodeID, std::int64_t>> linked_;
    NodeID count_ = 0;
};

// Node flag bits of the packed storage.
namespace SpaceNodeFlag {
inline constexpr std::uint8_t directory = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t mayRemove = 0x04;
inline constexpr std::uint8_t incomplete = 0x08;
inline constexpr std::uint8_t protectedSubtree = 0x10;
inline constexpr std::uint8_t removed = 0x20;
}  // namespace SpaceNodeFlag

// The selection state of a node as the space screen shows it.
enum class SpaceMapSelection { none, partial, selected };

// The back and forward history of the folders opened on one map.
struct SpaceMapNavigation {
    std::vector<SpaceMap::NodeID> history{0};  // oldest first
    std::int64_t offset = 0;                   // index of the current folder in history

    SpaceMap::NodeID current() const { return history.at(static_cast<std::size_t>(offset)); }
    // Makes `id` the current folder; forward history is dropped unless `id` is already current.
    void open(SpaceMap::NodeID id);
    // After nodes were removed: keeps the present entries and stays on the current folder, or
    // moves up to its nearest present ancestor.
    void keepPresent(const SpaceMap& map);

    bool operator==(const SpaceMapNavigation&) const = default;
};

// What a move of space-map items to the Trash did: the node ids moved, the display paths of
// the removals that were not moved, which of those a check refused before anything moved (the
// item changed, is protected or not the user's; the rest failed or were not tried), and why
// each stayed (by display path; a path missing here stayed for a reason nobody reported).
struct SpaceTrashResult {
    std::set<SpaceMap::NodeID> moved;
    std::vector<std::string> failed;
    std::set<std::string> refused;  // a subset of `failed`
    std::map<std::string, std::shared_ptr<const Error>> reasons;

    bool operator==(const SpaceTrashResult&) const = default;
};

// A count in the number format of the application's language (digit grouping, no decimals).
std::string spaceNumber(std::int64_t value);

}  // namespace corvane
