#pragma once
// A move to the Trash that never resolves the item's path: the caller holds the folder it
// checked, open, and names the entry in it and the object it expects there.
//
// The entry is looked at relative to the folder (no link followed) and must still be the
// expected object; one renameat2(RENAME_NOREPLACE) relative to that folder puts it into the
// Trash under a free name; the object that arrived there is checked again and moved back if it
// is not the expected one. The Trash must be the user's real folder: opened without following
// a link in its own folders, owned by the user and not writable by others, else nothing moves.
// An item on another file system than the home Trash goes to that file system's
// "<top>/.Trash-<uid>" (freedesktop), under the same rules; in a Mac root's layout it fails
// with EXDEV. Blocks on the file system; thread-safe.

#include <cstdint>
#include <string>

#include "Corvane/Platform/TrashFolder.h"

namespace corvane {

// Moves the entry `name` of the open folder `folderFD` (any descriptor of the folder, O_PATH
// included) into `trash` and returns its path there. `originalPath` is recorded for the
// desktop's Trash. Throws fsx::SystemError: ESTALE when the entry is not (device, inode) or
// changed during the move, EXDEV for a mount point or another file system a Mac root cannot
// take, EACCES when no Trash folder passes the rules, EINVAL for a name that is not a single
// component, and the errno of any failing call.
std::string moveEntryToTrash(const TrashFolder& trash, int folderFD, const std::string& name, std::uint64_t device,
                             std::uint64_t inode, const std::string& originalPath);

}  // namespace corvane
