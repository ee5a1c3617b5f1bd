#pragma once
// Frees the local copy of one iCloud Drive file: the stand-in for the system's eviction of an
// ubiquitous item, inside a Mac root.
//
// The scan keeps what it saw of each file row (scannedLocalFile): its folder resolved inside the
// root with no link on the way (the removal anchor) and the file's device, inode, type, owner,
// size, change time and link count. The eviction opens that folder again by its real path with
// every link refused, proves the folder, looks at the entry (a regular file, not dataless), opens
// it once (O_RDWR|O_NOFOLLOW) and compares everything the scan kept through that descriptor; any
// difference refuses the item by name. A file with more than one link is never evicted: freeing
// its blocks would empty its other names too. Its live iCloud state is read from the descriptor
// and must still say uploaded, idle, conflict-free and current. Then the state is set to
// notDownloaded and dataless, the link count is looked at once more, and the file's blocks are
// released through the same descriptor with fallocate(PUNCH_HOLE|KEEP_SIZE): the size stays, the
// space goes, and the access and modification times are put back as they were. The state is
// written before the blocks go, and put back when they cannot go, so neither a failure nor a
// kill ever leaves a file whose bytes are gone while its state claims a
// local copy.
//
// Stateless and thread-safe.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/MacRoot.h"
#include "Corvane/Platform/RemovalAnchors.h"
#include "Corvane/Shared/CloudItem.h"
#include "Corvane/Shared/Error.h"

namespace corvane {

class CloudUbiquityProvider;

struct CloudLocalCopyEviction {
    // The one refusal: Cocoa fileWriteUnsupportedScheme without further information.
    static constexpr int refusedCode = 518;
    static Error refusal();
    // The same code, with a text that names the item and says why (Italian with its values filled
    // in, looked up when shown).
    static Error refusal(const std::string& path, const std::string& reasonKey);

    // CloudItem::evictionNoteKey of a file with other names.
    static constexpr const char* otherNamesNote =
        "Il file ha altri nomi sul disco: liberarne la copia locale li svuoterebbe tutti.";
    // The refusal's reason for a file that is no longer as the scan saw it.
    static constexpr const char* modifiedReason = "Dopo l’analisi il file è stato modificato.";

    // What the scan keeps of the file at `path` (a standardised host path strictly inside the
    // Mac root of `anchors`): nullopt unless it is a regular file reached with no link on the
    // way whose size is `scannedSize` (the size the worker measured).
    static std::optional<CloudLocalFile> scannedLocalFile(RemovalAnchors::Maker& anchors, const std::string& path,
                                                          std::int64_t scannedSize);

    // The steps an eviction passes, in order, for a crash matrix: the item proved, its state
    // marked as evicted, its blocks released.
    enum class Step { checked, marked, released };

    // Checks and evicts the local copy of `item` (already admitted against the scan: remembered
    // and evictable as scanned). `scanStillComplete` is asked right before the eviction whether
    // the scan that admitted the item still stands. Throws refusal() for every failed check
    // (nothing changed, and always on a host root), refusal(path, reason) for a file with other
    // names or one that changed since the scan, and the POSIX error of a failed eviction.
    static void evict(const CloudItem& item, const MacRoot& root, const CloudUbiquityProvider& ubiquity,
                      const std::function<bool()>& scanStillComplete,
                      const std::function<void(Step)>& checkpoint = {});

    // A FileFlags overlay that reports SF_DATALESS for the items whose iCloud state says
    // dataless, so every search that skips dataless files skips the evicted ones. For a Mac root.
    static FileFlags::Overlay datalessFlagOverlay(std::shared_ptr<const CloudUbiquityProvider> ubiquity = nullptr);
};

}  // namespace corvane
