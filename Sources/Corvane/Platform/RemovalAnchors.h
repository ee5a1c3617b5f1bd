#pragma once
// Anchoring the rows a scan offers for removal, and proving them again when they are removed:
// the one mechanism under every road that moves a reviewed item (the cleanup road, the file
// roads, the installers, the uninstall leftovers) and under the freeing of iCloud local copies.
//
// At scan time the row's folder is resolved inside the Mac root (links resolve inside it, as on
// the Mac) and opened; its real path and identity, and the item looked at in it without
// following a link, make the anchor (Shared/RemovalAnchor.h). At removal time the folder is
// opened again by that real path with every link refused, both identities are compared, and the
// item is acted on by name relative to that descriptor: a link put anywhere on the way after the
// scan, a folder moved or swapped, an item replaced (by another file, a link or a folder) or
// given to another owner refuses the row with a ChangedError that says what changed.
//
// Stateless apart from Maker's folder cache; every function is thread-safe. Failures of the
// walk other than the refusals are thrown as fsx::SystemError.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/TrashFolder.h"
#include "Corvane/Shared/Error.h"
#include "Corvane/Shared/RemovalAnchor.h"

namespace corvane::RemovalAnchors {

inline constexpr const char* errorDomain = "Corvane.ReviewedRemoval";

// What is no longer as the scan saw it.
enum class Change {
    notScanned,      // the row has no anchor, or one of another item
    folderLinked,    // a link now lies on the folder's path (in or out of the root)
    folderReplaced,  // the folder at that path is another folder
    itemLinked,      // a link now stands in the item's place
    itemFolder,      // a folder now stands in the place of a file
    itemReplaced,    // another object (a file, or anything else) stands in its place
    ownerChanged,    // the very item, now another user's
};

// The refusal of a row that changed since its scan: domain errorDomain, code 1 + the change's
// number, and a text that says what changed (its Italian key, looked up when shown; the caller
// names the row).
class ChangedError : public Error {
public:
    explicit ChangedError(Change change);
    Change change() const noexcept { return change_; }
    CORVANE_ERROR_BOILERPLATE(ChangedError)

private:
    Change change_;
};
// The Italian text of a change (its localisation key).
const char* text(Change change) noexcept;

// A folder whose entries are being anchored, opened once: its real path and identity.
struct AnchorFolder {
    fsx::FD fd;  // O_PATH
    std::string path;
    fsx::Stat stat;
    std::int64_t birth = 0;  // birthTime() of the folder
};
// The folder `folderPath` resolved inside `root`; nullopt when it cannot be reached.
std::optional<AnchorFolder> openFolder(const MacRoot& root, const std::string& folderPath);
// The anchor of entry `name` of an open folder, the entry looked at without following it (its
// stat goes to `item` when given); nullopt when it is gone or the name is not a plain name.
std::optional<RemovalAnchor> make(const AnchorFolder& folder, const std::string& name, fsx::Stat* item = nullptr);
// The anchor of the item at `path` (a host path): both steps above for its folder and name.
std::optional<RemovalAnchor> make(const MacRoot& root, const std::string& path, fsx::Stat* item = nullptr);

// Anchors many paths, opening each folder once. One thread at a time.
class Maker {
public:
    explicit Maker(MacRoot root = MacRoot::current()) : root_(std::move(root)) {}
    std::optional<RemovalAnchor> make(const std::string& path, fsx::Stat* item = nullptr);

private:
    MacRoot root_;
    std::map<std::string, std::optional<AnchorFolder>> folders_;
};

// Sets `anchor` of every row (any record with `path` and `anchor`) to where its path lies now.
template <class Row>
void anchorRows(std::vector<Row>& rows, const MacRoot& root = MacRoot::current()) {
    Maker maker(root);
    for (Row& row : rows) row.anchor = maker.make(row.path);
}

// The birth time of `name` in `dirfd` (links not followed; "" for `dirfd` itself) in
// nanoseconds since 1970; 0 when the file system keeps none or it cannot be read.
std::int64_t birthTime(int dirfd, const std::string& name) noexcept;

// Whether an observation (with its birth time) is the anchored folder (device, inode, birth).
bool isFolder(const RemovalAnchor& anchor, const fsx::Stat& folder, std::int64_t birth) noexcept;
// What differs between the anchored item and `item` (device, inode, birth, type, owner);
// nullopt when it is the item.
std::optional<Change> itemChange(const RemovalAnchor& anchor, const fsx::Stat& item, std::int64_t birth) noexcept;

// The anchor's folder opened again by its real path, every link refused, and the item looked at.
struct Reopened {
    fsx::FD folder;  // O_PATH
    fsx::Stat item;
};
// What a folder that cannot be reached at its path proves. `gone`: the row is done with (its
// folder went first). `changed`: nothing is proven absent (the folder may be elsewhere, with the
// item in it), so the row is refused as folderReplaced; roads that report an item as gone to
// someone who drops it from a report use this.
enum class MissingFolder { gone, changed };

// nullopt when the item is gone from its proven folder, or the folder is gone (with
// MissingFolder::gone). Throws ChangedError when the folder or the item is not what the scan saw;
// other failures of the walk as they are.
std::optional<Reopened> reopen(const MacRoot& root, const RemovalAnchor& anchor,
                               MissingFolder missingFolder = MissingFolder::gone);

// Moves the anchored item into `trash` by its name in the reopened folder; the object that
// arrives there is checked and put back when it is not the anchored one. False when it was gone
// (as reopen says, or absent from its proven folder after a move that found nothing: a Trash
// that cannot be reached is that failure, never "gone"). Throws ChangedError (also for a swap
// during the move), and the errors of the move.
bool moveToTrash(const TrashFolder& trash, const MacRoot& root, const RemovalAnchor& anchor,
                 const std::string& originalPath, MissingFolder missingFolder = MissingFolder::gone);
// The same, giving the item's path in the Trash; nullopt when it was gone.
std::optional<std::string> moveIntoTrash(const TrashFolder& trash, const MacRoot& root, const RemovalAnchor& anchor,
                                         const std::string& originalPath,
                                         MissingFolder missingFolder = MissingFolder::gone);

// The anchor of a reviewed row; ChangedError(notScanned) when it has none, or one whose name is
// not the row's own.
const RemovalAnchor& anchorOf(const ReviewedItem& item);

// Whether this user may move the item out of its folder, as the kernel decides a rename: the
// folder writable and searchable, a sticky folder's items only by their owner (or the folder's),
// a folder item also writable itself (its ".." changes), and neither protected by an immutable
// or append-only flag. Root passes every access check but not the flags.
bool movableByUser(int folderFD, const fsx::Stat& folder, const std::string& name, const fsx::Stat& item);
// The same for an anchored item, its folder reached again as the removal will reach it; false
// when it cannot be reached so.
bool movableByUser(const MacRoot& root, const RemovalAnchor& anchor);

}  // namespace corvane::RemovalAnchors
