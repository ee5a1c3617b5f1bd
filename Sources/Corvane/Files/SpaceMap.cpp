// The space map's storage, queries and pruning.
//
// Nodes live packed in chunks of 4,096 (56 bytes each, so a chunk is 56 whole pages) and names
// in 256 KiB arena chunks; both are anonymous mappings of their own, so a chunk's untouched
// pages cost no memory and a freed map gives its memory back to the system at once (the branch
// maps of a scan come and go by the thousand). Ids index the chunks; nothing ever moves.
//
// Invariants kept by every operation here (the scanner builds maps that hold them):
//   parents have smaller ids than their children; each present node but 0 is in its parent's
//   child chain once; chains are sorted by size descending, then name; a folder's size and
//   count are the sums over its present children; `linked_` lists (id, linkedSize) of every
//   node with a linked size, ascending.

#include "Corvane/Files/SpaceMap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/mman.h>
#include <utility>

#include "Corvane/Shared/L10n.h"

namespace corvane {

namespace {

using NodeID = SpaceMap::NodeID;

// One node's fixed-size record in a node chunk; `flags` holds SpaceNodeFlag bits, and `reserved`
// is written as 0 by every append.
struct PackedSpaceNode {
    std::uint64_t inode;
    std::int64_t modified;
    std::int64_t size;
    std::uint64_t nameRef;  // arena offset << 16 | length
    NodeID parent;
    NodeID firstChild;
    NodeID nextSibling;
    std::int32_t count;
    std::uint16_t device;  // index into the device table
    std::uint8_t flags;
    std::uint8_t reserved;
};
static_assert(sizeof(PackedSpaceNode) == 56, "the node layout is part of the memory budget");

constexpr std::size_t kSpaceNodesPerChunk = 4096;
constexpr std::size_t kSpaceNameChunkBytes = 256 * 1024;
// The longest name that can be interned, because a name's length sits in the low 16 bits of
// `nameRef`.
constexpr std::size_t kSpaceMaximumNameBytes = 0xffff;
// `PackedSpaceNode::device` is 16 bits wide. deviceIndex stops adding entries once the table holds
// this many, so every stored index is below 0xffff.
constexpr std::size_t kSpaceMaximumDevices = 0xffff;

// An anonymous private mapping, unmapped with its owner.
class SpaceMappedBlock {
public:
    // Maps `bytes` of zero-filled anonymous memory. A failed mapping throws std::bad_alloc, so a
    // constructed block never holds MAP_FAILED.
    explicit SpaceMappedBlock(std::size_t bytes) : bytes_(bytes) {
        void* address = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (address == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<unsigned char*>(address);
    }
    // A moved-from block has a null `data_` and so unmaps nothing; only the block that still owns
    // the mapping releases it.
    ~SpaceMappedBlock() {
        if (data_ != nullptr) ::munmap(data_, bytes_);
    }
    // The chunk vectors relocate their blocks when they grow, which needs this noexcept move. The
    // mapped memory itself stays at the same address, so node references and name views survive
    // the relocation.
    SpaceMappedBlock(SpaceMappedBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), bytes_(other.bytes_) {}
    SpaceMappedBlock& operator=(SpaceMappedBlock&&) = delete;
    SpaceMappedBlock(const SpaceMappedBlock&) = delete;
    SpaceMappedBlock& operator=(const SpaceMappedBlock&) = delete;

    unsigned char* data() const noexcept { return data_; }

private:
    unsigned char* data_ = nullptr;
    std::size_t bytes_ = 0;
};

// Compares raw bytes through string_view::compare, with no locale or case folding. This is the
// tie-break after size in sortChildren.
bool spaceNameLess(std::string_view a, std::string_view b) { return a.compare(b) < 0; }

}  // namespace

// Owns all memory behind a map's nodes and names. Node id `i` lives in node chunk `i / 4096` at
// slot `i % 4096`; names are appended to the current name chunk and found again through their
// packed references.
struct SpaceMap::Storage {
    std::vector<SpaceMappedBlock> nodeChunks;
    std::vector<SpaceMappedBlock> nameChunks;
    std::size_t nameChunk = 0;  // the chunk being filled
    std::size_t nameUsed = 0;   // bytes used in it
    // The distinct device numbers in the order they were first seen; each node stores an index
    // into this table, never the device number itself.
    std::vector<std::uint64_t> devices;
    // Index of the last device found or added. A scan sees long runs of nodes on one device, so
    // most lookups stop at this first check.
    std::uint16_t lastDevice = 0;
    std::vector<NodeID> scratch;  // sortChildren's list

    // Performs no bounds check, so `id` must fall in an allocated chunk. For example, id 5000
    // reads chunk 1, slot 904 (5000 − 4096).
    PackedSpaceNode& at(NodeID id) {
        const auto index = static_cast<std::size_t>(id);
        return reinterpret_cast<PackedSpaceNode*>(nodeChunks[index / kSpaceNodesPerChunk].data())[index % kSpaceNodesPerChunk];
    }
    const PackedSpaceNode& at(NodeID id) const { return const_cast<Storage*>(this)->at(id); }

    // Adds at most one chunk. This is enough because append hands out ids one after another, so an
    // id beyond the last chunk is always the first id of the next one (4096, 8192, …).
    PackedSpaceNode& slot(NodeID id) {
        if (static_cast<std::size_t>(id) / kSpaceNodesPerChunk >= nodeChunks.size()) {
            nodeChunks.emplace_back(kSpaceNodesPerChunk * sizeof(PackedSpaceNode));
        }
        return at(id);
    }

    // Tries the cached index first, then a linear scan of the table, then appends the new device.
    // It throws std::length_error once the table is full and leaves the table unchanged.
    std::uint16_t deviceIndex(std::uint64_t device) {
        if (lastDevice < devices.size() && devices[lastDevice] == device) return lastDevice;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (devices[i] == device) return lastDevice = static_cast<std::uint16_t>(i);
        }
        if (devices.size() >= kSpaceMaximumDevices) throw std::length_error("too many devices in one space map");
        devices.push_back(device);
        return lastDevice = static_cast<std::uint16_t>(devices.size() - 1);
    }

    // Copies `name` into the arena and returns `global offset << 16 | length`. A name never
    // straddles two chunks: if it doesn't fit, the unused tail of the current chunk is skipped.
    // After resetForReuse, already mapped chunks are refilled before any new one is mapped.
    std::uint64_t intern(std::string_view name) {
        if (name.size() > kSpaceMaximumNameBytes) throw std::invalid_argument("space map name too long");
        if (nameChunks.empty()) nameChunks.emplace_back(kSpaceNameChunkBytes);
        if (nameUsed + name.size() > kSpaceNameChunkBytes) {
            ++nameChunk;
            nameUsed = 0;
            if (nameChunk == nameChunks.size()) nameChunks.emplace_back(kSpaceNameChunkBytes);
        }
        // The offset counts across all chunks. For example, the 100th byte used in chunk 2 gives 2
        // × 262144 + 100 = 524388, and a 7-byte name then packs as 524388 << 16 | 7.
        const std::uint64_t offset = nameChunk * kSpaceNameChunkBytes + nameUsed;
        if (!name.empty()) std::memcpy(nameChunks[nameChunk].data() + nameUsed, name.data(), name.size());
        nameUsed += name.size();
        return offset << 16 | name.size();
    }

    // A zero length returns an empty view without touching any chunk. Any other view points
    // straight into the arena: the chunks never move, but resetForReuse writes over them.
    std::string_view nameAt(std::uint64_t ref) const {
        const std::size_t length = ref & 0xffff;
        if (length == 0) return {};
        const std::uint64_t offset = ref >> 16;
        const auto* base = nameChunks[offset / kSpaceNameChunkBytes].data();
        return {reinterpret_cast<const char*>(base + offset % kSpaceNameChunkBytes), length};
    }
};

// Spreads the inode's bits by multiplying by an odd constant, then folds the device in together
// with shifted copies of that product, so both fields reach the result.
std::size_t SpaceMap::IdentityHash::operator()(const Identity& identity) const noexcept {
    std::uint64_t h = identity.inode * 0x9e3779b97f4a7c15ULL;
    h ^= identity.device + 0x632be59bd9b4e019ULL + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
}

// Every map starts with node 0 as its root: a directory with an empty name, no parent, no siblings
// and zero size and count.
SpaceMap::SpaceMap(std::string root, std::string physicalRoot, std::optional<DiskSnapshot> volume)
    : root_(std::move(root)),
      volume_(std::move(volume)),
      physicalRoot_(std::move(physicalRoot)),
      storage_(std::make_unique<Storage>()) {
    append(std::string_view{}, kNoNode, Identity{}, 0, SpaceNodeFlag::directory, kNoNode, 0, 0, 0);
}

SpaceMap::~SpaceMap() = default;
// Moving hands over the Storage pointer, so the chunk memory stays put and name views taken before
// the move keep pointing at it.
SpaceMap::SpaceMap(SpaceMap&&) noexcept = default;
SpaceMap& SpaceMap::operator=(SpaceMap&&) noexcept = default;

// Rebuilds a map from unpacked nodes after checking their links. Node 0 must have no parent, and
// every other node's parent must have a smaller id. Child and sibling links must lie between
// kNoNode and the last index. Counts must fit in 32 bits.
SpaceMap SpaceMap::fromNodes(std::string root, std::string physicalRoot, const std::vector<Node>& nodes,
                             HardLinks hardLinks, std::set<std::string> alternateRootNames,
                             std::optional<DiskSnapshot> volume) {
    if (nodes.empty()) throw std::invalid_argument("a space map has at least its root node");
    const auto size = static_cast<std::int64_t>(nodes.size());
    if (size > INT32_MAX) throw std::invalid_argument("too many nodes");
    const auto linksInside = [size](NodeID id) { return id >= kNoNode && id < size; };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes[i];
        const bool parentValid = i == 0 ? node.parent == kNoNode : node.parent >= 0 && node.parent < static_cast<NodeID>(i);
        if (!parentValid || !linksInside(node.firstChild) || !linksInside(node.nextSibling)) {
            throw std::invalid_argument("space map node links leave the map");
        }
        // This check makes the 32-bit cast of `count` in append exact.
        if (node.count < 0 || node.count > INT32_MAX) throw std::invalid_argument("space map count out of range");
    }
    SpaceMap map(std::move(root), std::move(physicalRoot), std::move(volume));
    // The constructor already appended a default root. Rewinding `count_` and replacing Storage
    // discards it, so `nodes[0]` becomes id 0 with its own fields and a fresh device table.
    map.count_ = 0;
    map.storage_ = std::make_unique<Storage>();
    for (const Node& node : nodes) map.append(node);
    map.hardLinks_ = std::move(hardLinks);
    map.alternateRootNames_ = std::move(alternateRootNames);
    return map;
}

// Translates the Node's booleans into flag bits. `firstChild` is set afterwards because the packed
// append always starts a node with no children.
SpaceMap::NodeID SpaceMap::append(const Node& node) {
    std::uint8_t flags = 0;
    if (node.isDirectory) flags |= SpaceNodeFlag::directory;
    if (node.isHidden) flags |= SpaceNodeFlag::hidden;
    if (node.mayRemove) flags |= SpaceNodeFlag::mayRemove;
    if (node.incomplete) flags |= SpaceNodeFlag::incomplete;
    if (node.protectedSubtree) flags |= SpaceNodeFlag::protectedSubtree;
    if (node.removed) flags |= SpaceNodeFlag::removed;
    const NodeID id = append(node.name, node.parent, node.identity, node.modified, flags, node.nextSibling, node.size,
                             static_cast<std::int32_t>(node.count), node.linkedSize);
    storage_->at(id).firstChild = node.firstChild;
    return id;
}

// Ids are handed out in order from `count_`, and a node with a linked size is recorded in
// `linked_` with an id larger than every earlier entry. That is how `linked_` stays ascending. The
// limit check comes first, so a throw there changes nothing.
SpaceMap::NodeID SpaceMap::append(std::string_view name, NodeID parent, Identity identity, std::int64_t modified,
                                  std::uint8_t flags, NodeID nextSibling, std::int64_t size, std::int32_t count,
                                  std::int64_t linkedSize) {
    if (count_ == INT32_MAX) throw std::length_error("too many nodes in one space map");
    const NodeID id = count_;
    PackedSpaceNode& node = storage_->slot(id);
    node.inode = identity.inode;
    node.modified = modified;
    node.size = size;
    node.nameRef = storage_->intern(name);
    node.parent = parent;
    node.firstChild = kNoNode;
    node.nextSibling = nextSibling;
    node.count = count;
    node.device = storage_->deviceIndex(identity.device);
    node.flags = flags;
    node.reserved = 0;
    ++count_;
    // Sizes of zero or below are not recorded; linkedSize reports 0 for every node missing from
    // `linked_`.
    if (linkedSize >= 1) linked_.emplace_back(id, linkedSize);
    return id;
}

// Keeps the mapped node and name chunks and only rewinds the id counter and the arena cursor, so
// the next scan writes over memory that is already mapped. The device table restarts, so indices
// are assigned afresh.
void SpaceMap::resetForReuse(std::string root, std::string physicalRoot, std::optional<DiskSnapshot> volume,
                             const Node& rootNode) {
    root_ = std::move(root);
    physicalRoot_ = std::move(physicalRoot);
    volume_ = std::move(volume);
    alternateRootNames_.clear();
    hardLinks_.clear();
    linked_.clear();
    count_ = 0;
    storage_->nameChunk = 0;
    storage_->nameUsed = 0;
    storage_->devices.clear();
    storage_->lastDevice = 0;
    append(rootNode);
}

// Grafts a separately built branch map onto the existing node `target`. Branch node 0 is folded
// into `target`, and each branch node `k ≥ 1` is appended as `base + k − 1`. Because they are
// appended in branch order, every parent still gets a smaller id. The size and count of `target`
// are left as they are.
void SpaceMap::mergeBranch(NodeID target, const SpaceMap& branch) {
    const NodeID base = count_;
    // For example, with `count_` at 100, branch node 3 becomes 102, while a branch link to node 0
    // becomes `target`.
    const auto mapped = [target, base](NodeID k) { return k == 0 ? target : k == kNoNode ? kNoNode : k + base - 1; };
    const PackedSpaceNode& branchRoot = branch.storage_->at(0);
    PackedSpaceNode& into = storage_->at(target);
    into.firstChild = mapped(branchRoot.firstChild);
    into.inode = branchRoot.inode;
    // Device indices belong to each map's own table, so the device number is looked up in the
    // branch's table and then re-interned here.
    into.device = storage_->deviceIndex(branch.storage_->devices[branchRoot.device]);
    // Only the incomplete and protected bits come from the branch root; `target` keeps its own
    // directory, hidden, mayRemove and removed bits.
    constexpr std::uint8_t carried = SpaceNodeFlag::incomplete | SpaceNodeFlag::protectedSubtree;
    into.flags = static_cast<std::uint8_t>((into.flags & ~carried) | (branchRoot.flags & carried));

    // Both `linked_` and the loop over `k` ascend, so a single forward cursor finds each node's
    // linked size in one pass, with no search per node.
    auto linked = branch.linked_.begin();
    for (NodeID k = 1; k < branch.count_; ++k) {
        const PackedSpaceNode& node = branch.storage_->at(k);
        std::int64_t linkedSize = 0;
        while (linked != branch.linked_.end() && linked->first < k) ++linked;
        if (linked != branch.linked_.end() && linked->first == k) linkedSize = linked->second;
        const NodeID id = append(branch.storage_->nameAt(node.nameRef), mapped(node.parent),
                                 Identity{branch.storage_->devices[node.device], node.inode}, node.modified, node.flags,
                                 mapped(node.nextSibling), node.size, node.count, linkedSize);
        storage_->at(id).firstChild = mapped(node.firstChild);
    }
}

// Groups every node that has a linked size by identity. The first link in id order keeps its size
// and later links get size 0, so shared data counts once; for example, links 7, 12 and 40 leave
// only 7 sized and store {7, 12, 40}. Folder totals reflect this only if it runs before rollUp
// sums the sizes.
void SpaceMap::assignHardLinkSizes() {
    for (const auto& [id, linkedSize] : linked_) {
        std::vector<NodeID>& links = hardLinks_[identity(id)];
        if (!links.empty()) storage_->at(id).size = 0;
        links.push_back(id);
    }
}

// Walks ids downward. Because parents have smaller ids, every child has been added to its folder
// before the folder itself is visited. That makes a folder's size final when its children are
// sorted and when it is added to its own parent.
bool SpaceMap::rollUp(const std::stop_token& stop) {
    for (NodeID id = count_ - 1; id >= 0; --id) {
        // Checks for cancellation once per 4096 ids. Returning false leaves totals partly summed.
        if (id % 4096 == 0 && stop.stop_requested()) return false;
        PackedSpaceNode& node = storage_->at(id);
        if ((node.flags & SpaceNodeFlag::directory) != 0) sortChildren(id);
        if (node.parent == kNoNode) continue;
        PackedSpaceNode& parentNode = storage_->at(node.parent);
        parentNode.size += node.size;
        parentNode.count += node.count;
        // An incomplete or protected node marks each of its ancestors the same way, one level per
        // step.
        parentNode.flags |= static_cast<std::uint8_t>(node.flags & (SpaceNodeFlag::incomplete | SpaceNodeFlag::protectedSubtree));
    }
    return true;
}

// Unpacks a node into a self-contained Node, with the name copied out of the arena. Throws
// std::out_of_range for an id outside the map.
SpaceMap::Node SpaceMap::node(NodeID id) const {
    if (!contains(id)) throw std::out_of_range("no such space map node");
    const PackedSpaceNode& packed = storage_->at(id);
    Node node;
    node.name = std::string(storage_->nameAt(packed.nameRef));
    node.parent = packed.parent;
    node.identity = {storage_->devices[packed.device], packed.inode};
    node.modified = packed.modified;
    node.isDirectory = (packed.flags & SpaceNodeFlag::directory) != 0;
    node.isHidden = (packed.flags & SpaceNodeFlag::hidden) != 0;
    node.mayRemove = (packed.flags & SpaceNodeFlag::mayRemove) != 0;
    node.firstChild = packed.firstChild;
    node.nextSibling = packed.nextSibling;
    node.size = packed.size;
    node.count = packed.count;
    node.incomplete = (packed.flags & SpaceNodeFlag::incomplete) != 0;
    node.protectedSubtree = (packed.flags & SpaceNodeFlag::protectedSubtree) != 0;
    node.removed = (packed.flags & SpaceNodeFlag::removed) != 0;
    node.linkedSize = linkedSize(id);
    return node;
}

// Gives each accessor below the same std::out_of_range check; it is undefined again after them.
#define CORVANE_SPACE_CHECKED(id)                                                  \
    do {                                                                           \
        if (!contains(id)) throw std::out_of_range("no such space map node");      \
    } while (false)

// The view points into the name arena; see nameAt for how long it stays meaningful.
std::string_view SpaceMap::name(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    return storage_->nameAt(storage_->at(id).nameRef);
}
SpaceMap::NodeID SpaceMap::parent(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    return storage_->at(id).parent;
}
SpaceMap::NodeID SpaceMap::firstChild(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    return storage_->at(id).firstChild;
}
SpaceMap::NodeID SpaceMap::nextSibling(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    return storage_->at(id).nextSibling;
}
SpaceMap::Identity SpaceMap::identity(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    const PackedSpaceNode& packed = storage_->at(id);
    return {storage_->devices[packed.device], packed.inode};
}
std::int64_t SpaceMap::modified(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    return storage_->at(id).modified;
}
std::int64_t SpaceMap::size(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    return storage_->at(id).size;
}
std::int64_t SpaceMap::count(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    return storage_->at(id).count;
}
// Binary search over `linked_`, which relies on it being ascending by id.
std::int64_t SpaceMap::linkedSize(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    const auto found = std::lower_bound(linked_.begin(), linked_.end(), id,
                                        [](const auto& pair, NodeID wanted) { return pair.first < wanted; });
    return found != linked_.end() && found->first == id ? found->second : 0;
}
std::uint8_t SpaceMap::flags(NodeID id) const {
    CORVANE_SPACE_CHECKED(id);
    return storage_->at(id).flags;
}

#undef CORVANE_SPACE_CHECKED

bool SpaceMap::isDirectory(NodeID id) const { return (flags(id) & SpaceNodeFlag::directory) != 0; }
bool SpaceMap::isHidden(NodeID id) const { return (flags(id) & SpaceNodeFlag::hidden) != 0; }
bool SpaceMap::mayRemove(NodeID id) const { return (flags(id) & SpaceNodeFlag::mayRemove) != 0; }
bool SpaceMap::isIncomplete(NodeID id) const { return (flags(id) & SpaceNodeFlag::incomplete) != 0; }
bool SpaceMap::isProtectedSubtree(NodeID id) const { return (flags(id) & SpaceNodeFlag::protectedSubtree) != 0; }
bool SpaceMap::isRemoved(NodeID id) const { return (flags(id) & SpaceNodeFlag::removed) != 0; }

// Reads the flags unchecked, so the caller must pass an id inside the map. The rule matches
// Entry::isRemovable.
bool SpaceMap::isRemovableNode(NodeID id) const {
    const std::uint8_t f = storage_->at(id).flags;
    return (f & SpaceNodeFlag::mayRemove) != 0 &&
           (f & (SpaceNodeFlag::incomplete | SpaceNodeFlag::protectedSubtree | SpaceNodeFlag::removed)) == 0;
}

// These setters write one node unchecked. They neither re-sort chains nor adjust ancestors'
// totals, so the caller keeps the invariants.
void SpaceMap::setFirstChild(NodeID id, NodeID child) { storage_->at(id).firstChild = child; }
void SpaceMap::setSize(NodeID id, std::int64_t size) { storage_->at(id).size = size; }
// `count` is narrowed to 32 bits before it is added.
void SpaceMap::addToTotals(NodeID id, std::int64_t size, std::int64_t count) {
    PackedSpaceNode& node = storage_->at(id);
    node.size += size;
    node.count += static_cast<std::int32_t>(count);
}
void SpaceMap::setIdentity(NodeID id, Identity identity) {
    PackedSpaceNode& node = storage_->at(id);
    node.inode = identity.inode;
    node.device = storage_->deviceIndex(identity.device);
}
void SpaceMap::setFlag(NodeID id, std::uint8_t flag, bool on) {
    PackedSpaceNode& node = storage_->at(id);
    node.flags = on ? static_cast<std::uint8_t>(node.flags | flag) : static_cast<std::uint8_t>(node.flags & ~flag);
}

std::vector<SpaceMap::NodeID> SpaceMap::childIDs(NodeID id) const {
    std::vector<NodeID> ids;
    const NodeID first = firstChild(id);
    if (first == kNoNode) return ids;
    // A folder's entries are appended together when it is read, so its children usually fill one
    // run of ids around the first. Their links are copied out of that run in id order first: the
    // chain (sorted by size) then hops within a small array instead of across the node chunks,
    // where each hop of a large folder would cost a memory round trip. A child outside the run is
    // followed directly, so any layout gives the same chain.
    NodeID low = first;
    NodeID high = first;
    while (low > 0 && storage_->at(low - 1).parent == id) --low;
    while (high + 1 < count_ && storage_->at(high + 1).parent == id) ++high;
    // For example, children 10 to 14 with the first child at 12 give low 10 and high 14, so five
    // links are copied.
    std::vector<NodeID> next(static_cast<std::size_t>(high - low) + 1);
    for (NodeID node = low; node <= high; ++node) next[static_cast<std::size_t>(node - low)] = storage_->at(node).nextSibling;
    ids.reserve(next.size());
    // A chain never holds more nodes than the map; the bound only guards hand-made maps.
    for (NodeID child = first; child != kNoNode && static_cast<NodeID>(ids.size()) < count_;) {
        ids.push_back(child);
        // Ids inside the run read the copied link; any other id reads its node.
        child = child >= low && child <= high ? next[static_cast<std::size_t>(child - low)] : storage_->at(child).nextSibling;
    }
    return ids;
}

// A removal flags only the removed node, so descendants count as absent through this walk to the
// root. The cost grows with the node's depth.
bool SpaceMap::isPresent(NodeID id) const {
    if (!contains(id)) return false;
    for (NodeID current = id; current != kNoNode; current = storage_->at(current).parent) {
        if ((storage_->at(current).flags & SpaceNodeFlag::removed) != 0) return false;
    }
    return true;
}

// Lists the node first and node 0 last. kNoNode gives an empty list; any other id outside the map
// throws.
std::vector<SpaceMap::NodeID> SpaceMap::lineage(NodeID id) const {
    std::vector<NodeID> ids;
    if (id == kNoNode) return ids;
    if (!contains(id)) throw std::out_of_range("no such space map node");
    for (NodeID current = id; current != kNoNode; current = storage_->at(current).parent) ids.push_back(current);
    return ids;
}

// A display path starts at `root_`. A physical path starts at `physicalRoot_`, unless the
// top-level folder under node 0 is named in `alternateRootNames_`, in which case it starts at
// "/System/Volumes/Data". Node 0's own name is never used. For example, lineage {9, 4, 0} named
// "b" and "a" gives "/a/b" under "/" and "/Users/a/b" under "/Users".
std::string SpaceMap::path(NodeID id, bool physical) const {
    const std::vector<NodeID> ids = lineage(id);
    std::string text;
    if (!physical) {
        text = root_;
    } else if (ids.size() >= 2 && alternateRootNames_.count(std::string(name(ids[ids.size() - 2]))) != 0) {
        text = "/System/Volumes/Data";
    } else {
        text = physicalRoot_;
    }
    // Skipping the separator while the text is exactly "/" avoids a doubled slash at the root.
    for (std::size_t i = ids.size() - 1; i-- > 0;) {
        if (text != "/") text += '/';
        text += name(ids[i]);
    }
    return text;
}

// Built through node(), so an id outside the map throws here too.
SpaceMap::Entry SpaceMap::entry(NodeID id) const {
    const Node node = this->node(id);
    Entry entry;
    entry.id = id;
    entry.name = node.name;
    entry.size = node.size;
    entry.count = node.count;
    entry.modified = node.modified;
    entry.isDirectory = node.isDirectory;
    entry.isHidden = node.isHidden;
    entry.isRemovable = node.mayRemove && !node.incomplete && !node.protectedSubtree && !node.removed;
    entry.isIncomplete = node.incomplete;
    return entry;
}

// A selection holds only topmost nodes, never a node together with one of its ancestors. Selecting
// does nothing if the node or an ancestor is already in; otherwise the node's selected descendants
// are dropped first. Deselecting a node under a selected folder swaps that folder for the
// removable siblings along the way down. Nodes that are absent or not removable are ignored.
void SpaceMap::setSelection(NodeID id, bool selected, Selection& selection) const {
    if (!isPresent(id) || !isRemovableNode(id)) return;
    const std::vector<NodeID> line = lineage(id);
    // True when `candidate` is `id` itself or lies below it.
    const auto hasInLineage = [this, id](NodeID candidate) {
        for (NodeID current = candidate; current != kNoNode; current = storage_->at(current).parent) {
            if (current == id) return true;
        }
        return false;
    };
    const auto dropDescendants = [&] {
        for (auto it = selection.begin(); it != selection.end();) {
            // Ids outside the map are left alone, since walking their lineage would read past the
            // chunks.
            it = contains(*it) && hasInLineage(*it) ? selection.erase(it) : std::next(it);
        }
    };

    if (selected) {
        for (const NodeID member : line) {
            if (selection.count(member) != 0) return;
        }
        dropDescendants();
        selection.insert(id);
        return;
    }

    // The lineage lists the node first, so this finds the nearest selected member going upward.
    const auto top = std::find_if(line.begin(), line.end(), [&](NodeID member) { return selection.count(member) != 0; });
    if (top == line.end()) {
        dropDescendants();
        return;
    }
    const NodeID selectedFolder = *top;
    selection.erase(selectedFolder);
    if (selectedFolder == id) return;
    // The node lies inside the selected folder: select everything there except the way down.
    NodeID kept = id;
    // For example, with folder F selected and `id` at F/a/b, this selects b's removable siblings
    // inside a, then a's removable siblings inside F, and stops there.
    for (;;) {
        const NodeID parentID = storage_->at(kept).parent;
        for (NodeID child = storage_->at(parentID).firstChild; child != kNoNode; child = storage_->at(child).nextSibling) {
            if (child != kept && isRemovableNode(child)) selection.insert(child);
        }
        if (parentID == selectedFolder) break;
        kept = parentID;
    }
}

// Returns nothing for absent or non-removable nodes. Otherwise it bundles the entry, both paths
// and the identities of the node and its ancestors.
std::optional<SpaceMap::Removal> SpaceMap::removal(NodeID id) const {
    if (!isPresent(id) || !isRemovableNode(id)) return std::nullopt;
    Removal removal;
    removal.entry = entry(id);
    removal.path = path(id, false);
    removal.physicalPath = path(id, true);
    removal.identity = identity(id);
    // For lineage {9, 4, 0}, the loop below visits 0 and then 4; 9 is left out.
    const std::vector<NodeID> line = lineage(id);
    // Top down, without the node itself, and without node 0 when the root is "/".
    for (std::size_t i = line.size(); i-- > 1;) {
        if (line[i] == 0 && root_ == "/") continue;
        removal.ancestorIdentities.push_back(identity(line[i]));
    }
    return removal;
}

// `id` must have a parent, because node 0 would make this read the record for kNoNode. It returns
// false and changes nothing when `id` is missing from its parent's chain. The node's own `parent`
// and `nextSibling` are left untouched, and callers still read them afterwards.
bool SpaceMap::unlinkFromParent(NodeID id) {
    PackedSpaceNode& node = storage_->at(id);
    PackedSpaceNode& parentNode = storage_->at(node.parent);
    if (parentNode.firstChild == id) {
        parentNode.firstChild = node.nextSibling;
        return true;
    }
    NodeID previous = parentNode.firstChild;
    while (previous != kNoNode && storage_->at(previous).nextSibling != id) previous = storage_->at(previous).nextSibling;
    if (previous == kNoNode) return false;
    storage_->at(previous).nextSibling = node.nextSibling;
    return true;
}

// Unlinks each node, flags it removed, and subtracts its size and count from every ancestor up to
// node 0. Descendants keep their links and become absent through isPresent. Every folder whose
// totals or chain changed is re-sorted once at the end.
void SpaceMap::remove(const std::set<NodeID>& ids) {
    std::set<NodeID> changed;
    // A comparator on (device, inode) orders identities without needing an operator< on Identity.
    std::set<Identity, bool (*)(const Identity&, const Identity&)> removedLinks(
        [](const Identity& a, const Identity& b) { return a.device != b.device ? a.device < b.device : a.inode < b.inode; });

    // A std::set iterates ascending and parents have smaller ids, so an ancestor in `ids` is
    // always handled before its descendants.
    for (const NodeID id : ids) {
        // Node 0 is never removed; a node whose ancestor went earlier in this call left with it.
        if (id == 0 || !isPresent(id)) continue;
        PackedSpaceNode& node = storage_->at(id);
        const NodeID parentID = node.parent;
        if (!unlinkFromParent(id)) continue;
        node.flags |= SpaceNodeFlag::removed;
        for (NodeID ancestor = parentID; ancestor != kNoNode; ancestor = storage_->at(ancestor).parent) {
            PackedSpaceNode& folder = storage_->at(ancestor);
            folder.size -= node.size;
            folder.count -= node.count;
            changed.insert(ancestor);
        }
        // With no hard links recorded, there are no sizes to move.
        if (hardLinks_.empty()) continue;
        // Every node in the removed subtree is visited, since each of its links leaves along with
        // it.
        std::vector<NodeID> stack{id};
        while (!stack.empty()) {
            const NodeID current = stack.back();
            stack.pop_back();
            if (linkedSize(current) >= 1) removedLinks.insert(identity(current));
            for (NodeID child = storage_->at(current).firstChild; child != kNoNode; child = storage_->at(child).nextSibling) {
                stack.push_back(child);
            }
        }
    }

    // The front of a link list is the node carrying the size. If it is gone, the first present
    // link takes its own linked size as its size, its ancestors gain that amount, and it moves to
    // the front. For example, {7, 12, 40} with 7 removed sets 12's size and becomes {12, 7, 40};
    // counts are unchanged.
    for (const Identity& linkIdentity : removedLinks) {
        const auto found = hardLinks_.find(linkIdentity);
        if (found == hardLinks_.end() || found->second.empty()) continue;
        std::vector<NodeID>& links = found->second;
        // The carrier is still present, so the data is still counted once.
        if (isPresent(links.front())) continue;
        const auto carrier = std::find_if(links.begin(), links.end(), [this](NodeID link) { return isPresent(link); });
        if (carrier == links.end()) continue;
        const NodeID carrierID = *carrier;
        const std::int64_t carried = linkedSize(carrierID);
        storage_->at(carrierID).size = carried;
        for (NodeID ancestor = storage_->at(carrierID).parent; ancestor != kNoNode; ancestor = storage_->at(ancestor).parent) {
            storage_->at(ancestor).size += carried;
            changed.insert(ancestor);
        }
        links.erase(carrier);
        links.insert(links.begin(), carrierID);
    }

    // Re-sorting runs once per changed folder, after all the size changes, rather than once per
    // removed node.
    for (const NodeID folder : changed) sortChildren(folder);
}

// Reparents present nodes under `folder` and returns the ids that actually moved. It skips node 0,
// the folder and its ancestors (which would form a cycle), and nodes already anywhere inside the
// folder. A node that is not in its parent's chain is skipped unchanged.
std::set<SpaceMap::NodeID> SpaceMap::moveInto(const std::set<NodeID>& ids, NodeID folder) {
    std::set<NodeID> moved;
    if (!isPresent(folder) || !isDirectory(folder)) return moved;
    const std::vector<NodeID> folderLineage = lineage(folder);
    std::set<NodeID> changed;
    for (const NodeID id : ids) {
        if (id == 0 || !isPresent(id)) continue;
        // The folder's lineage includes the folder itself, so a node can't be moved into itself.
        if (std::find(folderLineage.begin(), folderLineage.end(), id) != folderLineage.end()) continue;
        bool inside = false;
        for (NodeID ancestor = parent(id); ancestor != kNoNode && !inside; ancestor = parent(ancestor)) {
            inside = ancestor == folder;
        }
        if (inside) continue;
        PackedSpaceNode& node = storage_->at(id);
        if (!unlinkFromParent(id)) continue;
        // `node.parent` still names the old parent here, because unlinkFromParent doesn't change
        // it.
        for (NodeID ancestor = node.parent; ancestor != kNoNode; ancestor = storage_->at(ancestor).parent) {
            storage_->at(ancestor).size -= node.size;
            storage_->at(ancestor).count -= node.count;
            changed.insert(ancestor);
        }
        // The node goes to the head of the chain and the folder re-sort below restores the order.
        // Ancestors shared by both places, such as node 0, first lose and then regain the node's
        // size, so their totals end unchanged.
        PackedSpaceNode& target = storage_->at(folder);
        node.parent = folder;
        node.nextSibling = target.firstChild;
        target.firstChild = id;
        for (NodeID ancestor = folder; ancestor != kNoNode; ancestor = storage_->at(ancestor).parent) {
            storage_->at(ancestor).size += node.size;
            storage_->at(ancestor).count += node.count;
            changed.insert(ancestor);
        }
        moved.insert(id);
    }
    for (const NodeID changedFolder : changed) sortChildren(changedFolder);
    return moved;
}

// Resolves a physical path by matching one component at a time along the child chains. The path
// must start with `physicalRoot_` and continue at a component boundary. Repeated slashes are
// skipped, and only a present node is returned.
SpaceMap::NodeID SpaceMap::find(std::string_view physicalPath) const {
    std::string_view rest = physicalPath;
    const std::string_view rootPath = physicalRoot_;
    if (rest.substr(0, rootPath.size()) != rootPath) return kNoNode;
    rest.remove_prefix(rootPath.size());
    // For example, root "/Users/a" rejects "/Users/al" because "l" doesn't start with a slash.
    if (!rest.empty() && rest.front() != '/' && !(rootPath.ends_with('/'))) return kNoNode;
    NodeID current = 0;
    while (!rest.empty()) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) break;
        // The rest keeps its leading slash, which the skip at the top of the loop removes on the
        // next pass.
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        NodeID child = firstChild(current);
        while (child != kNoNode && name(child) != component) child = nextSibling(child);
        if (child == kNoNode) return kNoNode;
        current = child;
    }
    return isPresent(current) ? current : kNoNode;
}

// Relinks a folder's chain by size descending, then by name bytes. Chains of zero or one child
// return early. For example, sizes a:5, b:9 and c:5 link as b, a, c. std::sort isn't stable, so
// children equal in both size and name may come out in either order.
void SpaceMap::sortChildren(NodeID id) {
    if (!contains(id)) throw std::out_of_range("no such space map node");
    Storage& storage = *storage_;
    PackedSpaceNode& folder = storage.at(id);
    if (folder.firstChild == kNoNode || storage.at(folder.firstChild).nextSibling == kNoNode) return;
    // The buffer is reused, so rollUp's thousands of calls don't allocate a new vector each time.
    std::vector<NodeID>& children = storage.scratch;
    children.clear();
    for (NodeID child = folder.firstChild; child != kNoNode && static_cast<NodeID>(children.size()) < count_;
         child = storage.at(child).nextSibling) {
        children.push_back(child);
    }
    std::sort(children.begin(), children.end(), [&storage](NodeID a, NodeID b) {
        const PackedSpaceNode& left = storage.at(a);
        const PackedSpaceNode& right = storage.at(b);
        if (left.size != right.size) return left.size > right.size;
        return spaceNameLess(storage.nameAt(left.nameRef), storage.nameAt(right.nameRef));
    });
    // The chain was collected from `firstChild` onwards, so `children` is non-empty here.
    folder.firstChild = children.front();
    for (std::size_t i = 0; i + 1 < children.size(); ++i) storage.at(children[i]).nextSibling = children[i + 1];
    storage.at(children.back()).nextSibling = kNoNode;
}

// Counts every mapped chunk in full, even pages never touched, plus the capacities of the linked
// and device vectors. Hard links, root names and the sort buffer are not counted.
std::size_t SpaceMap::storageBytes() const noexcept {
    return storage_->nodeChunks.size() * kSpaceNodesPerChunk * sizeof(PackedSpaceNode) +
           storage_->nameChunks.size() * kSpaceNameChunkBytes +
           linked_.capacity() * sizeof(std::pair<NodeID, std::int64_t>) +
           storage_->devices.capacity() * sizeof(std::uint64_t);
}

// `history.at` throws if `offset` lies outside the history. Opening the current entry does
// nothing.
void SpaceMapNavigation::open(SpaceMap::NodeID id) {
    if (history.at(static_cast<std::size_t>(offset)) == id) return;
    // Forward entries are dropped before the push. For example, {0, 5, 9} at offset 1, opening 7,
    // becomes {0, 5, 7} at offset 2.
    history.resize(static_cast<std::size_t>(offset) + 1);
    history.push_back(id);
    ++offset;
}

// After nodes are removed, moves to the nearest present node on the current entry's lineage,
// falling back to node 0. Absent history entries are dropped and the offset follows the entries
// that survive. For example, {0, 5, 9, 12} at offset 2, with 9 removed and 12 inside it, becomes
// {0, 5} at offset 1, already at 5.
void SpaceMapNavigation::keepPresent(const SpaceMap& map) {
    SpaceMap::NodeID target = 0;
    for (const SpaceMap::NodeID id : map.lineage(current())) {
        if (map.isPresent(id)) {
            target = id;
            break;
        }
    }
    // The entries up to and including the old offset that survive decide the new offset.
    std::int64_t presentUpToCurrent = 0;
    for (std::int64_t i = 0; i <= offset; ++i) {
        if (map.isPresent(history[static_cast<std::size_t>(i)])) ++presentUpToCurrent;
    }
    std::erase_if(history, [&map](SpaceMap::NodeID id) { return !map.isPresent(id); });
    offset = presentUpToCurrent > 0 ? presentUpToCurrent - 1 : 0;
    if (history.empty()) {
        // Node 0 is never removed, so this only guards a history that was not made from this map.
        history.push_back(target);
        offset = 0;
        return;
    }
    // Opening truncates the forward history, as with any other open.
    if (history[static_cast<std::size_t>(offset)] != target) open(target);
}

// Formats an integer with the current language's digit grouping.
std::string spaceNumber(std::int64_t value) { return L10n::groupedInteger(value, L10n::language()); }

}  // namespace corvane
