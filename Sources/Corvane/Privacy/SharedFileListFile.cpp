/*
 * Reads a list file once, through a descriptor opened inside the Mac root, and records the stat of
 * that descriptor as the identity of what was read. replace() later uses that identity to refuse
 * when the file has changed since. It writes a hidden temporary file beside the original, copies
 * the original's owner and mode, syncs it, checks the identity again, and renames it over the
 * original. The folder is then synced. readOutcome and bytesFollowingLinks share readOpened; only
 * the opening flags and the error reporting differ between them.
 */
#include "Corvane/Privacy/SharedFileListFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Platform/InRoot.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/UUID.h"

namespace corvane {

namespace {

using Contents = SharedFileListFile::Contents;

// Device, inode, size and modification time to the nanosecond must all match, so a rewrite that
// keeps the same size but changes the time still counts as a different file.
bool sameFile(const fsx::Stat& a, const fsx::Stat& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modificationSeconds == b.modificationSeconds && a.modificationNanoseconds == b.modificationNanoseconds;
}

// The whole regular file open on `file`, at most `maximum` bytes, with its identity.
std::optional<SharedFileListFile::Contents> readOpened(const fsx::FD& file, std::size_t maximum) {
    Contents contents;
    // The identity comes from the open descriptor, so it describes the bytes actually read, not
    // whatever is at the path by now.
    contents.identity = fsx::statDescriptor(file.get());
    if (!contents.identity.isRegular() || contents.identity.size < 0 ||
        static_cast<std::uint64_t>(contents.identity.size) > maximum) {
        return std::nullopt;
    }
    auto bytes = fsx::readExactly(file.get(), static_cast<std::size_t>(contents.identity.size));
    if (!bytes) return std::nullopt;  // shorter than its size said: changing under us
    contents.bytes = std::move(*bytes);
    return contents;
}

}  // namespace

std::optional<SharedFileListFile::Contents> SharedFileListFile::read(const std::string& hostPath, const MacRoot& root) {
    return readOutcome(hostPath, root).contents;
}

SharedFileListFile::ReadOutcome SharedFileListFile::readOutcome(const std::string& hostPath, const MacRoot& root) {
    try {
        const fsx::FD file = inroot::openRegular(root, hostPath, O_RDONLY | O_NOFOLLOW);
        // The checks are repeated here so that a non-regular file maps to ENXIO and an oversized
        // one to EFBIG, which leaves readOpened's nullopt meaning only a short read (EAGAIN).
        const fsx::Stat identity = fsx::statDescriptor(file.get());
        if (!identity.isRegular()) return {std::nullopt, ENXIO};
        if (identity.size < 0 || static_cast<std::uint64_t>(identity.size) > maximumBytes) return {std::nullopt, EFBIG};
        auto contents = readOpened(file, maximumBytes);
        if (!contents) return {std::nullopt, EAGAIN};  // shorter than its size said: changing under us
        return {std::move(contents), 0};
    } catch (const fsx::SystemError& error) {
        // An error that carries errno 0 becomes EIO, so `failure` is non-zero whenever contents is
        // missing.
        return {std::nullopt, error.errnoValue() != 0 ? error.errnoValue() : EIO};
    }
}

std::optional<std::string> SharedFileListFile::bytesFollowingLinks(const std::string& hostPath, std::size_t maximum,
                                                                  const MacRoot& root) {
    try {
        // Without O_NOFOLLOW a link at the final component is followed. Every SystemError, as well
        // as an oversized or short file, is folded into nullopt.
        auto contents = readOpened(inroot::openRegular(root, hostPath, O_RDONLY), maximum);
        if (!contents) return std::nullopt;
        return std::move(contents->bytes);
    } catch (const fsx::SystemError&) {
        return std::nullopt;
    }
}

void SharedFileListFile::replace(const std::string& hostPath, const Contents& original, std::string_view bytes,
                                 const MacRoot& root) {
    const std::string name = PathUtilities::lastPathComponent(hostPath);
    const fsx::FD folder =
        inroot::open(root, PathUtilities::deletingLastPathComponent(hostPath), O_PATH | O_DIRECTORY);
    // Checked first, before anything is written, so a stale list costs no temporary file.
    if (!sameFile(fsx::statAt(folder.get(), name), original.identity)) throw fsx::SystemError(ESTALE, "replace");

    // The hidden, per-call unique name plus exclusive creation means an existing file is never
    // reused or overwritten. The file stays at mode 0600 until the fchmod below.
    const std::string temporary = "." + name + ".corvane-" + newUUIDString();
    fsx::FD written = fsx::createExclusive(folder.get(), temporary, 0600);
    try {
        if (!fsx::writeAll(written.get(), bytes)) throw fsx::SystemError(EIO, "write");
        // The owner first: changing it may clear the mode's special bits, which fchmod then sets.
        if (::fchown(written.get(), original.identity.uid, original.identity.gid) != 0 &&
            (original.identity.uid != ::geteuid() || errno != EPERM)) {
            fsx::throwErrno("fchown");
        }
        if (::fchmod(written.get(), original.identity.mode & 07777) != 0) fsx::throwErrno("fchmod");
        // Syncing the data before the rename keeps a crash from leaving a renamed but empty list.
        // The descriptor is closed before the last check.
        fsx::syncDescriptor(written.get());
        written.reset();
        // Checked again right before the rename: a list the system rewrote meanwhile stays.
        if (!sameFile(fsx::statAt(folder.get(), name), original.identity)) throw fsx::SystemError(ESTALE, "replace");
        if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) fsx::throwErrno("renameat");
    } catch (...) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        throw;
    }
    // The O_PATH descriptor above only names the folder; a separate read-only one is opened so the
    // directory itself can be synced, making the rename durable.
    const fsx::FD folderForSync = inroot::open(root, PathUtilities::deletingLastPathComponent(hostPath),
                                               O_RDONLY | O_DIRECTORY);
    fsx::syncDescriptor(folderForSync.get());
}

}  // namespace corvane
