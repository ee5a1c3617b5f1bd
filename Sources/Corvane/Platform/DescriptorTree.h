#pragma once
// Walking and deleting one item and everything below it by descriptor, with no limit of depth
// or path length: a folder is entered by a descriptor opened without following links and left
// through "..", which must be the very folder it was entered from (device and inode). Only one
// folder descriptor is open at a time, so a tree deeper than the descriptor limit walks too.
// Links are never followed (a link is a leaf), and a folder on another file system than the
// item (a mount point) stops the walk with EXDEV.
//
// Thread-safe and stateless; failures throw fsx::SystemError with the failing call's errno
// (ESTALE when a folder is no longer the one that was entered).

#include <cstdint>
#include <string>

#include "Corvane/Platform/GuardedFS.h"

namespace corvane::fsx {

// Deletes `name` in `parentFD` and everything below it, leaves before their folder. Stops at
// the first failing call and throws its error; what was deleted before stays deleted and is
// counted in `removed` (objects, the item itself included), when given.
void removeTree(int parentFD, const std::string& name, std::uint64_t* removed = nullptr);

// The number of objects of the item (itself included), at most `limit`: a walk that reaches the
// limit stops there and answers `limit`.
std::uint64_t countTree(int parentFD, const std::string& name, std::uint64_t limit = UINT64_MAX);

}  // namespace corvane::fsx
