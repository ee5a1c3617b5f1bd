#pragma once
// The user's Trash, as the platform's file manager keeps it: what "move to the Trash", "put
// back" and "delete from the Trash" do underneath the scanner.
//
// Layouts:
//   - macOS (inside a Mac root): the folder "<home>/.Trash"; trashed items are its children.
//   - freedesktop (on a Linux host): the home Trash "<home>/.local/share/Trash" (or
//     "$XDG_DATA_HOME/Trash" for the running user's own home); items lie in "files", and each has
//     "info/<name>.trashinfo" with its original path and deletion date, so the desktop's file
//     manager can show and restore it. An item on another file system goes to that file
//     system's "<top>/.Trash-<uid>" as the freedesktop rules say.
//
// Every move is a rename that never replaces an existing name and never follows a link in
// its last component: the item's folder is resolved once (inside the Mac root: a link there
// never leads outside it) and opened by its real path refusing any link; the Trash must be the
// user's real folder (openChecked), else nothing is moved into it. Nothing is ever copied and
// then deleted, so a failure leaves the item where it was. What arrives in the Trash is looked at
// again: an object swapped in between the look and the rename is put back (ESTALE).
// Values are immutable and thread-safe; every operation blocks on the file system.

#include <cstdint>
#include <string>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane {

class TrashFolder {
public:
    enum class Layout { macOS, freedesktop };

    // The Trash of `home` (a host path) under `root`: macOS inside a Mac root, freedesktop on the host.
    static TrashFolder forHome(const std::string& home, const MacRoot& root = MacRoot::current());
    // `folder` is "<home>/.Trash" for macOS and the Trash folder itself (holding "files" and
    // "info") for freedesktop. Paths of items are reached inside `root` (links resolve within it).
    TrashFolder(Layout layout, const std::string& folder, const MacRoot& root = MacRoot::current());

    Layout layout() const noexcept { return layout_; }
    // The folder itself (standardized).
    const std::string& folder() const noexcept { return folder_; }
    // The folder whose direct children are the trashed items (standardized): the folder for
    // macOS, its "files" for freedesktop.
    const std::string& itemsFolder() const noexcept { return itemsFolder_; }

    // The free-name rule inside `folder`: "<folder>/<name>" when nothing (not even a dangling
    // link) lies there; otherwise "<folder>/<name without extension> – <first 8 characters of a
    // fresh UUID>[.<extension>]", not tested again.
    static std::string freeDestination(const std::string& itemPath, const std::string& folder);
    // The same rule in the items folder; for freedesktop a name is also taken while its
    // ".trashinfo" record exists.
    std::string freeDestination(const std::string& itemPath) const;

    // The Trash as it must be to take items in or to give them up: the user's real folder. No
    // link at the Trash itself (its parent folders resolve inside the Mac root), a folder owned
    // by this user that group and others may not write; for freedesktop the same holds for its
    // "files" and "info". `create`: missing folders are made (mode 0700), as a move does.
    struct Checked {
        fsx::FD items;          // the folder whose children are the trashed items (read access)
        fsx::FD info;           // freedesktop's "info"; closed for macOS
        std::string itemsPath;  // the items folder's real path
        fsx::Stat itemsStat;
    };
    // Throws Cocoa fileWriteNoPermission when the Trash is not such a folder (a link, another
    // owner, writable by others), POSIX errors of the walk otherwise (ENOENT: no Trash yet).
    Checked openChecked(bool create) const;
    // The one rule for a trash folder: a directory owned by this user (or `owner`), not writable
    // by group or others.
    static bool isUsableTrashFolder(const fsx::Stat& st) noexcept;
    static bool isUsableTrashFolder(const fsx::Stat& st, std::uint32_t owner) noexcept;

    // The same Trash as another user's (root moving an item for that user): its folders must be
    // that user's. By default the owner is this process's effective user.
    TrashFolder ownedBy(std::uint32_t owner) const;
    std::uint32_t owner() const noexcept { return owner_; }

    // Moves the item at the absolute `path` (standardized first; a link is moved as the link)
    // into the Trash under a free name and returns its path there. The item's folder is reached
    // inside the Mac root. Throws POSIX errors of the failing call (EACCES/EPERM when the item's
    // folder may not be changed, EXDEV for another file system of a Mac root) and Cocoa
    // fileWriteNoPermission, moving nothing, when the path is "/", is the Trash or holds it, or
    // the Trash is not the user's real folder (openChecked).
    std::string moveToTrash(const std::string& path) const;
    // The same for `name` in the open folder `parentFD`, an item the caller has already proved to
    // be the one it means. `originalPath` is the path the desktop's record keeps.
    std::string moveToTrashAt(int parentFD, const std::string& name, const std::string& originalPath) const;
    // The same, and the entry must be the object (`device`, `inode`): ESTALE, moving nothing,
    // when it is another.
    std::string moveToTrashAt(int parentFD, const std::string& name, const std::string& originalPath,
                              std::uint64_t device, std::uint64_t inode) const;

    // Moves an item back from the Trash to `originalPath` (never replacing an existing item)
    // and drops its freedesktop record. Throws like moveToTrash.
    void restore(const std::string& trashedPath, const std::string& originalPath) const;

    // For an item that something else (an administrator's move) put at `trashedPath` in the
    // items folder: writes its freedesktop record. Best effort; does nothing for macOS.
    void recordMovedItem(const std::string& trashedPath, const std::string& originalPath) const noexcept;
    // After `trashedPath`, a direct child of a freedesktop items folder, was deleted: removes
    // its record. Best effort; does nothing for macOS.
    void forgetItem(const std::string& trashedPath) const noexcept;

    // Deletes the item at the absolute `path` (its folder reached inside the current Mac root)
    // and everything below it, descriptor by descriptor, at any depth, never following a link
    // and never entering another file system (EXDEV). Stops at the first failing call and throws
    // its POSIX error; what was deleted before stays deleted (as with the platform's own removal).
    static void removeItem(const std::string& path);
    // The same for `name` in the open folder `parentFD`; `removed` counts the objects deleted.
    static void removeItemAt(int parentFD, const std::string& name, std::uint64_t* removed = nullptr);

    // The free-name rule's new name for a taken `name`: "<name without extension> – <8 characters
    // of a fresh UUID>[.<extension>]", short enough to keep a ".trashinfo" record within NAME_MAX.
    static std::string alternativeName(const std::string& name);

private:
    std::string moveFromFolder(int parentFD, const std::string& parentPhysical, const std::string& name,
                               const fsx::Stat& found, const std::string& originalPath) const;

    Layout layout_;
    std::string folder_;
    std::string itemsFolder_;
    MacRoot root_;
    std::uint32_t owner_;
};

}  // namespace corvane
