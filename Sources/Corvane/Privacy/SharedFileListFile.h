#pragma once
// Reading and replacing the files behind the shared file lists (the recent-items lists, the
// legacy login list, the desktop's recently-used list). A list is read once into memory; a
// change writes the whole new list beside it and renames it into place, so a reader sees the
// old list or the new one, never a mix, and a crash leaves the old one. The new file keeps the
// old one's mode and owner, and the replacement is refused when the file changed since it was
// read (the system wrote it meanwhile), so nothing written by someone else is lost.
//
// Paths are host paths; their folders are reached inside the Mac root (links there resolve
// within it) and the file itself is never a link. Blocking; any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/MacRoot.h"

namespace corvane {

struct SharedFileListFile {
    static constexpr std::size_t maximumBytes = 16777216;

    struct Contents {
        std::string bytes;
        fsx::Stat identity;  // of the file that was read
    };

    // The file's bytes; nullopt when it is missing, not a regular file (a link included),
    // larger than maximumBytes or unreadable.
    static std::optional<Contents> read(const std::string& hostPath, const MacRoot& root = MacRoot::current());

    // read() with why it gave nothing: `failure` is ENOENT when the file is missing, EACCES or
    // EPERM when reading it was denied, ELOOP, EISDIR or ENXIO when it is not a regular file (a
    // link included), ESTALE when it was swapped while opened, EFBIG when it is larger than
    // maximumBytes, EAGAIN when it changed while read, another errno value when the system
    // failed otherwise; 0 with contents.
    struct ReadOutcome {
        std::optional<Contents> contents;
        int failure = 0;
    };
    static ReadOutcome readOutcome(const std::string& hostPath, const MacRoot& root = MacRoot::current());

    // The bytes of a small file read through links (resolved inside the Mac root): a launchd
    // property list, an application's Info.plist. nullopt when it is not a readable regular
    // file of at most `maximum` bytes.
    static std::optional<std::string> bytesFollowingLinks(const std::string& hostPath, std::size_t maximum,
                                                          const MacRoot& root = MacRoot::current());

    // Replaces the file read as `original` by `bytes`. Throws fsx::SystemError: ESTALE when the
    // file is no longer the one read (another object, size or modification time), the errors of
    // the folder walk, of writing and of the rename otherwise; the old file then stays.
    static void replace(const std::string& hostPath, const Contents& original, std::string_view bytes,
                        const MacRoot& root = MacRoot::current());
};

}  // namespace corvane
