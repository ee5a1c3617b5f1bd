#pragma once
// Opening a personal file for reading its content (the duplicate finder's hashes, the image
// thumbnails): one descriptor, never through a final symbolic link, and only a regular file.
// Inside a Mac root the path is resolved beneath the root's folder (an absolute link on the way
// resolves inside it, nothing is reached outside it), by openat2 or, on a kernel without it, by
// InRoot's walk of its own; on the host it is opened as it stands.
// Only a regular file is opened for real: a FIFO or device swapped in is looked at (O_PATH) and
// never opened. The status is taken from the descriptor.
// Stateless and thread-safe.

#include <optional>
#include <string>
#include <sys/stat.h>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane::LocalFileOpening {

struct OpenedFile {
    fsx::FD descriptor;  // O_RDONLY, close-on-exec
    struct stat status {};  // fstat of `descriptor`
};

// The regular file at `path` (an absolute host path), or nullopt: a link, anything but a regular
// file, a path outside `root`'s folder (for a Mac root), or a failed open or status read.
// `error`, when given, gets the errno of a failed open or status read (ENOENT or ENOTDIR: not
// there), 0 otherwise (opened, or found to be no regular file).
std::optional<OpenedFile> openRegularFile(const std::string& path, const MacRoot& root, int* error = nullptr);

}  // namespace corvane::LocalFileOpening
