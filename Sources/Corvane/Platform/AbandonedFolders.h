#pragma once
// The one sweep of the private folders a killed process leaves in the temporary folder (the
// command runner's output folders, the browser readings' copies). A living process holds a lock
// (flock) on its folder; a folder of this user, of the right name and mode, whose lock is free,
// is removed. What is removed is reached only through the descriptor that was checked and locked:
// a name in a temporary folder may be renamed by others between the checks and the removal, and
// then stands for something that is not ours. Only the emptied folder is removed by name, after a
// last check that the name still stands for it.
//
// Callers serialise the sweep with the making of their own folder; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

struct AbandonedFolderShape {
    std::string_view prefix;   // "corvane-commands-"
    std::size_t suffixSize;    // the random part mkdtemp adds
    // Whether the permission bits (mode & 07777) are those of such a folder.
    std::function<bool(std::uint32_t permissions)> modeFits;
};

// Removes the abandoned folders of `shape` in `temporaryFolder`, except the one whose path is
// `ownPath` (the caller's own). The number removed.
std::size_t removeAbandonedFolders(const std::string& temporaryFolder, const AbandonedFolderShape& shape,
                                   const std::string& ownPath);

// For tests: a call at the sweep's two moments of a folder, with the temporary folder's
// descriptor and the folder's name: `opened` (checked for owner, name and mode, not yet locked)
// and `checked` (locked and still so named, nothing removed yet). Another process may rename, lock
// or replace things then. Empty: none.
enum class AbandonedFolderMoment { opened, checked };
using AbandonedFolderProbe = std::function<void(AbandonedFolderMoment, int temporaryFolder, const std::string& name)>;
void setAbandonedFolderProbe(AbandonedFolderProbe probe);

}  // namespace corvane
