#pragma once
// Whether a file or folder root has opened to install, pin or read a program from lies in a Mac
// folder. A Mac folder is data its owner can change: root never takes a program of it.
//
// The caller opens the file once, with no link on the way, and asks about that descriptor (and
// about the folder it found it in); what it then reads is what was judged. It leads in when it,
// or any folder above where it lies (walked up by ".."), is the Mac folder or lies below it,
// found by:
//   - its path in this mount namespace;
//   - device and inode: a step that is the Mac folder itself (a bind of it elsewhere);
//   - the mount's identity: every step is placed in its file system by the mount it lies on
//     (mountinfo's device and root, the mount found by the descriptor's mount id), so a bind of
//     any folder or file below the Mac folder, mounted anywhere, places its files below the Mac
//     folder's own place in the same file system;
//   - what a mount stands on: an overlay by each of its layers (the layer itself, and the file's
//     place in it), a loop device by its backing file, each judged the same way (a few levels).
// What cannot be tied to a place is taken as leading in: a mount this namespace's table does not
// hold (another namespace's, reached through /proc/<pid>/root), an overlay layer or a backing
// file that cannot be reached here (unless the Mac folder itself lies on that very medium, whose
// places then judge), a Mac folder that is there but cannot be looked at.
// A program served by FUSE from the Mac folder (a mirror of it) cannot be told from any other.
// Reads /proc/self/mountinfo and /sys; any thread.

#include <string>

namespace corvane {

struct MacFolderReach {
    // `macFolder`: the Mac folder (absolute); `fd`: an open file or folder (O_PATH is enough).
    static bool leadsInto(const std::string& macFolder, int fd);
};

}  // namespace corvane
