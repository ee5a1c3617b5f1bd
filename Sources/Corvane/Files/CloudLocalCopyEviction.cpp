#include "Corvane/Files/CloudLocalCopyEviction.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/falloc.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>

#include "Corvane/Platform/GuardedFS.h"
#include "Corvane/Platform/PathUtilities.h"
#include "Corvane/Shared/AppErrorText.h"
#include "Corvane/Shared/L10n.h"
#include "CorvaneCloudCore/CloudUbiquityProvider.h"

namespace corvane {

namespace {

struct CloudEvictionRefused {};

// A refusal that names the item, thrown as is.
struct CloudEvictionNamedRefusal {
    std::string reasonKey;
};

bool isEvictableCloudState(const CloudUbiquityState& state) {
    return state.downloadStatus() == CloudScanDownloadStatus::current && state.uploaded == true &&
           state.uploading == false && state.downloading == false && state.conflicts == false &&
           state.dataless != true;
}

// Whether `path` lies strictly inside the root's folder.
bool isInsideMacRoot(const std::string& path, const MacRoot& root) {
    const std::string folder = root.folder();
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The file as the descriptor shows it against what the scan kept: the reason it is another.
std::optional<std::string> cloudFileDifference(const CloudLocalFile& scanned, int fd) {
    const fsx::Stat now = fsx::statDescriptor(fd);
    if (const auto change = RemovalAnchors::itemChange(scanned.anchor, now, RemovalAnchors::birthTime(fd, ""))) {
        return RemovalAnchors::text(*change);
    }
    if (now.linkCount > 1) return CloudLocalCopyEviction::otherNamesNote;
    if (now.size != scanned.size || now.changeSeconds != scanned.changeSeconds ||
        now.changeNanoseconds != scanned.changeNanoseconds || now.linkCount != scanned.linkCount) {
        return CloudLocalCopyEviction::modifiedReason;
    }
    return std::nullopt;
}

}  // namespace

Error CloudLocalCopyEviction::refusal() { return Error::cocoa(refusedCode); }

// Described in the language descriptions are looked up from when shown, so a record of the
// refusal reads right in any later language.
Error CloudLocalCopyEviction::refusal(const std::string& path, const std::string& reasonKey) {
    const std::string language = AppErrorText::kDescriptionLanguage;
    return Error::cocoa(refusedCode, L10n::trFormat("Impossibile liberare la copia locale di {0}: {1}", language,
                                                    PathUtilities::lastPathComponent(path), L10n::tr(reasonKey, language)));
}

std::optional<CloudLocalFile> CloudLocalCopyEviction::scannedLocalFile(RemovalAnchors::Maker& anchors,
                                                                       const std::string& path,
                                                                       std::int64_t scannedSize) {
    fsx::Stat item;
    const std::optional<RemovalAnchor> anchor = anchors.make(path, &item);
    // The folder as reached is its real path: no link on the way, as the eviction will reach it.
    if (!anchor || anchor->folder != PathUtilities::deletingLastPathComponent(path) || !item.isRegular() ||
        item.size != scannedSize) {
        return std::nullopt;
    }
    return CloudLocalFile{*anchor, item.size, item.changeSeconds, item.changeNanoseconds, item.linkCount};
}

void CloudLocalCopyEviction::evict(const CloudItem& item, const MacRoot& root, const CloudUbiquityProvider& ubiquity,
                                   const std::function<bool()>& scanStillComplete,
                                   const std::function<void(Step)>& checkpoint) {
    const std::string& path = item.path;
    fsx::FD file;
    CloudUbiquityState live;
    try {
        // The path: standardised already, strictly inside a Mac root, its local file kept by the scan.
        if (root.isHost() || PathUtilities::standardizedPath(path) != path || !isInsideMacRoot(path, root) ||
            !item.localFile || item.localFile->anchor.name != PathUtilities::lastPathComponent(path)) {
            throw CloudEvictionRefused{};
        }
        const CloudLocalFile& scanned = *item.localFile;
        if (scanned.linkCount != 1) throw CloudEvictionNamedRefusal{otherNamesNote};

        // Its folder by its real path, no link allowed, and the very folder and entry the scan saw.
        std::optional<RemovalAnchors::Reopened> reopened;
        try {
            reopened = RemovalAnchors::reopen(root, scanned.anchor);
        } catch (const RemovalAnchors::ChangedError& changed) {
            throw CloudEvictionNamedRefusal{RemovalAnchors::text(changed.change())};
        }
        if (!reopened) throw CloudEvictionRefused{};

        // The local entry: a regular file (a folder has no single local copy to free), not dataless.
        if (!reopened->item.isRegular() || (reopened->item.flags & MacFileFlag::SF_DATALESS) != 0) {
            throw CloudEvictionRefused{};
        }
        const int fd = ::openat(reopened->folder.get(), scanned.anchor.name.c_str(),
                                O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) throw CloudEvictionRefused{};
        file = fsx::FD(fd);
        // Everything the scan kept, through the descriptor the blocks will go through.
        if (const auto difference = cloudFileDifference(scanned, file.get())) {
            throw CloudEvictionNamedRefusal{*difference};
        }

        // The live state, read from the open file: still current, uploaded, idle and conflict-free.
        const auto state = ubiquity.stateOfDescriptor(file.get(), path);
        if (!state || !isEvictableCloudState(*state) || !scanStillComplete()) throw CloudEvictionRefused{};
        live = *state;
    } catch (const CloudEvictionNamedRefusal& refused) {
        throw refusal(path, refused.reasonKey);
    } catch (const CloudEvictionRefused&) {
        throw refusal();
    } catch (const std::exception&) {
        // A walk, status or state read that failed: the file is not as it must be.
        throw refusal();
    }
    if (checkpoint) checkpoint(Step::checked);

    // The file's dates as they are before anything is written: releasing the blocks is no change
    // of its content, and backups, the Finder and the old-downloads rule read them.
    struct stat before {};
    if (::fstat(file.get(), &before) != 0) throw Error::posix(errno);

    CloudUbiquityState evicted = live;
    evicted.status = std::string(CloudUbiquityState::statusNotDownloaded);
    evicted.dataless = true;
    try {
        ubiquity.writeState(file.get(), path, evicted);
    } catch (const std::system_error& error) {
        throw Error::posix(error.code().value());
    }
    if (checkpoint) checkpoint(Step::marked);

    const auto restore = [&] {
        try {
            ubiquity.writeState(file.get(), path, live);
        } catch (const std::system_error&) {
            // The bytes are all still there; a state that claims otherwise loses nothing.
        }
    };
    // A name linked to the file since it was proved would lose its bytes too.
    struct stat now {};
    if (::fstat(file.get(), &now) != 0 || now.st_nlink != 1) {
        restore();
        throw refusal(path, otherNamesNote);
    }
    if (now.st_size > 0 && ::fallocate(file.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, now.st_size) != 0) {
        const int error = errno;
        restore();
        throw Error::posix(error);
    }
    // The hole punch stamps the modification time; the file keeps its own. A failure here leaves
    // an evicted file with a new date, nothing lost.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    (void)::futimens(file.get(), times);
    if (checkpoint) checkpoint(Step::released);
}

FileFlags::Overlay CloudLocalCopyEviction::datalessFlagOverlay(std::shared_ptr<const CloudUbiquityProvider> ubiquity) {
    if (!ubiquity) ubiquity = std::make_shared<ExtendedAttributeCloudUbiquity>();
    return [ubiquity](std::uint64_t, std::uint64_t, const std::string& path) -> std::uint32_t {
        try {
            const auto state = ubiquity->stateAt(path);
            return state && state->dataless == true ? MacFileFlag::SF_DATALESS : 0u;
        } catch (const std::exception&) {
            return 0u;
        }
    };
}

}  // namespace corvane
