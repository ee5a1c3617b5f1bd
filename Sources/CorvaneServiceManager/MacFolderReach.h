#pragma once
// Whether a path root is asked to install, pin or read a program from reaches into a Mac folder,
// under any name. A Mac folder is data its owner can change: root never takes a program of it.
//
// A path reaches into it when the path as written, or the path its links resolve to, or any
// folder on either of those ways, is the Mac folder or lies below it, found by:
//   - the spelling, for the written path and the real path;
//   - device and inode: a step that is the Mac folder itself (a link to it, a bind of it or of a
//     folder above it);
//   - the mount's identity: every step is placed in its file system by the mount it lies on
//     (mountinfo's device and root, the mount found by the descriptor's mount id), so a bind of
//     any folder or file below the Mac folder, mounted anywhere, places its files below the Mac
//     folder's own place in the same file system;
//   - what a mount stands on: a step on an overlay is looked for in each layer at the same place,
//     and one on a loop device by the device's backing file, each judged the same way (a few
//     levels deep; a layer or file no longer reachable in this mount namespace is not followed).
// A program served by FUSE from the Mac folder (a mirror of it) cannot be told from any other.
// Reads /proc/self/mountinfo and /sys; any thread.

#include <string>

namespace corvane {

struct MacFolderReach {
    // `macFolder`: the Mac folder (absolute); `path`: absolute.
    static bool leadsInto(const std::string& macFolder, const std::string& path);
};

}  // namespace corvane
