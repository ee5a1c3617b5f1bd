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
// its last component: the folders on both sides are resolved once and then opened component
// by component without following links, and the item must still be the object that was looked
// at. Nothing is ever copied and then deleted, so a failure leaves the item where it was.
// Values are immutable and thread-safe; every operation blocks on the file system.

#include <string>

#include "Corvane/Platform/MacRoot.h"

namespace corvane {

class TrashFolder {
public:
    enum class Layout { macOS, freedesktop };

    // The Trash of `home` (a host path) under `root`: macOS inside a Mac root, freedesktop on the host.
    static TrashFolder forHome(const std::string& home, const MacRoot& root = MacRoot::current());
    // `folder` is "<home>/.Trash" for macOS and the Trash folder itself (holding "files" and
    // "info") for freedesktop.
    TrashFolder(Layout layout, const std::string& folder);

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

    // Moves the item at the absolute `path` (standardized first; a link is moved as the link)
    // into the Trash under a free name and returns its path there. Throws POSIX errors of the
    // failing call (EACCES/EPERM when the item's folder may not be changed, EXDEV for another
    // file system of a Mac root) and Cocoa fileWriteNoPermission, moving nothing, when the
    // path is "/", is the Trash or holds it, or changed between the look and the move.
    std::string moveToTrash(const std::string& path) const;

    // Moves an item back from the Trash to `originalPath` (never replacing an existing item)
    // and drops its freedesktop record. Throws like moveToTrash.
    void restore(const std::string& trashedPath, const std::string& originalPath) const;

    // For an item that something else (an administrator's move) put at `trashedPath` in the
    // items folder: writes its freedesktop record. Best effort; does nothing for macOS.
    void recordMovedItem(const std::string& trashedPath, const std::string& originalPath) const noexcept;
    // After `trashedPath`, a direct child of a freedesktop items folder, was deleted: removes
    // its record. Best effort; does nothing for macOS.
    void forgetItem(const std::string& trashedPath) const noexcept;

    // Deletes the item at the absolute `path` and everything below it, descriptor by
    // descriptor, never following a link and never entering another file system (EXDEV).
    // Stops at the first failing call and throws its POSIX error; what was deleted before stays
    // deleted (as with the platform's own removal).
    static void removeItem(const std::string& path);

private:
    Layout layout_;
    std::string folder_;
    std::string itemsFolder_;
};

}  // namespace corvane
