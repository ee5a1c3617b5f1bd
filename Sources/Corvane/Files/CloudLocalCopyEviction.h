#pragma once
// Frees the local copy of one iCloud Drive file: the stand-in for the system's eviction of an
// ubiquitous item, inside a Mac root.
//
// The file is reached from the Mac root's folder one component at a time without following a
// link, checked (a regular file, not dataless), opened O_RDWR|O_NOFOLLOW and matched against the
// status read before; its live iCloud state is read from the open descriptor and must still say
// uploaded, idle, conflict-free and current. Then the state is set to notDownloaded and dataless
// and the file's blocks are released with fallocate(PUNCH_HOLE|KEEP_SIZE): the size stays, the
// space goes. The state is written before the blocks go, and put back when they cannot go, so a
// failure never leaves a file whose bytes are gone while its state claims a local copy.
//
// Stateless and thread-safe.

#include <functional>
#include <memory>
#include <string>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

class CloudUbiquityProvider;

struct CloudLocalCopyEviction {
    // The one refusal: Cocoa fileWriteUnsupportedScheme without further information.
    static constexpr int refusedCode = 518;
    static Error refusal();

    // Checks and evicts the file at `path` (a host path strictly inside `root`'s folder, already
    // standardised). `scanStillComplete` is asked right before the eviction whether the scan that
    // admitted the item still stands. Throws refusal() for every failed check (nothing changed,
    // and always on a host root), and the POSIX error of a failed eviction.
    static void evict(const std::string& path, const MacRoot& root, const CloudUbiquityProvider& ubiquity,
                      const std::function<bool()>& scanStillComplete);

    // A FileFlags overlay that reports SF_DATALESS for the items whose iCloud state says
    // dataless, so every search that skips dataless files skips the evicted ones. For a Mac root.
    static FileFlags::Overlay datalessFlagOverlay(std::shared_ptr<const CloudUbiquityProvider> ubiquity = nullptr);
};

}  // namespace corvane
