#pragma once
// Where the cleanup scan found a removable row, so that the removal reaches that very item and
// nothing else: the real path of the folder the scan checked (every link resolved inside the
// Mac root, so it holds none), that folder's identity, the item's name in it and the item's
// identity. The removal opens the folder again by its real path refusing any link, proves both
// identities and then acts on the name by descriptor; a link put anywhere on the way after the
// scan, or an item swapped for another, refuses the row. Plain values; the scanner keeps them
// beside its removal eligibility (DiskScanner.h includes this header, so it stays light).

#include <optional>
#include <string>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

struct CleanupRemovalAnchor {
    std::string folder;     // real host path of the folder holding the item, inside the Mac root
    std::string folderKey;  // its device and inode at scan time
    std::string name;       // the item's name in that folder
    std::string itemKey;    // the item's device, inode and file type at scan time (links not followed)

    bool operator==(const CleanupRemovalAnchor&) const = default;
};

namespace CleanupRemovalAnchors {

inline constexpr const char* errorDomain = "Corvane.CleanupRemoval";
inline constexpr const char* changedText = "L’elemento è cambiato dopo l’analisi. Ripeti l’analisi prima di rimuoverlo.";

// The refusal of a row whose folder or item is no longer what the scan saw (code 1), in the
// current language.
Error changedError();

// A folder whose entries are being anchored, opened once: its real path and identity.
struct AnchorFolder {
    fsx::FD fd;  // O_PATH
    std::string path;
    fsx::Stat stat;
};
// The folder `folderPath` resolved inside `root`; nullopt when it cannot be reached.
std::optional<AnchorFolder> openFolder(const MacRoot& root, const std::string& folderPath);
// The anchor of entry `name` of an open folder, the entry looked at without following it (its
// stat goes to `item` when given); nullopt when it is gone or the name is not a plain name.
std::optional<CleanupRemovalAnchor> make(const AnchorFolder& folder, const std::string& name,
                                         fsx::Stat* item = nullptr);
// The anchor of the item at `path`: both steps above for its folder and name.
std::optional<CleanupRemovalAnchor> make(const MacRoot& root, const std::string& path);

// The anchor's folder opened again by its real path, every link refused, and the item looked at.
struct Reopened {
    fsx::FD folder;
    fsx::Stat item;
};
// nullopt when the item or its folder is gone (nothing left to remove). Throws changedError()
// when the folder or the item is another object than at scan time, or a link now lies on the
// folder's path; other failures of the walk are thrown as they are.
std::optional<Reopened> reopen(const MacRoot& root, const CleanupRemovalAnchor& anchor);

// Whether this user may move the item out of its folder, as the kernel decides a rename: the
// folder writable and searchable, a sticky folder's items only by their owner (or the folder's),
// a folder item also writable itself (its ".." changes), and neither protected by an immutable
// or append-only flag. Root passes every access check but not the flags.
bool movableByUser(int folderFD, const fsx::Stat& folder, const std::string& name, const fsx::Stat& item);
// The same for an anchored item, its folder reached again as the removal will reach it; false
// when it cannot be reached so.
bool movableByUser(const MacRoot& root, const CleanupRemovalAnchor& anchor);

}  // namespace CleanupRemovalAnchors

}  // namespace corvane
