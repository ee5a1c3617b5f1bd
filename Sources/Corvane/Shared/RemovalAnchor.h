#pragma once
// Where a scan found a row it offers for removal, so that the removal reaches that very item and
// nothing else: the real path of the folder the scan checked (every link resolved inside the Mac
// root, so it holds none) with that folder's identity, and the item's name in it with the item's
// identity (links not followed). A row travels with its anchor from the scan to the removal; the
// removal proves both identities again (Platform/RemovalAnchors.h) and acts on the name by
// descriptor. Plain values.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Shared/Error.h"

namespace corvane {

// An inode number is soon given to a new file once its file is deleted, so an object is also
// told by its birth time (nanoseconds since 1970; 0 where the file system keeps none).
struct RemovalAnchor {
    std::string folder;  // real host path of the folder holding the item, inside the Mac root
    std::uint64_t folderDevice = 0;
    std::uint64_t folderInode = 0;
    std::int64_t folderBirth = 0;
    std::string name;  // the item's name in that folder
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t birth = 0;
    std::uint32_t type = 0;   // the S_IFMT bits of the item itself
    std::uint32_t owner = 0;  // its owner's user id

    bool operator==(const RemovalAnchor&) const = default;
};

// One reviewed row handed to a removal: its path as shown, and where its scan found it (none
// when the scan could not anchor it; such a row is refused).
struct ReviewedItem {
    std::string path;
    std::optional<RemovalAnchor> anchor;

    bool operator==(const ReviewedItem&) const = default;
};

// The reviewed rows of `rows` (any record with `path` and `anchor`), in order.
template <class Row>
std::vector<ReviewedItem> reviewedItemsOf(const std::vector<Row>& rows) {
    std::vector<ReviewedItem> items;
    items.reserve(rows.size());
    for (const Row& row : rows) items.push_back({row.path, row.anchor});
    return items;
}

// What a removal of reviewed rows did with each: moved, found gone where the scan saw it, or
// refused with the reason (a row that changed since the scan, or a failed move). Rows a stop
// request left untried are in none of the three.
struct ReviewedRemovalResult {
    struct Refusal {
        std::string path;
        std::shared_ptr<const Error> reason;
    };
    std::vector<std::string> moved;  // as given, in order
    std::vector<std::string> gone;
    std::vector<Refusal> refused;
};

}  // namespace corvane
