/*
 * Turns one statx record into a Status and derives the records the engines use from it. Both read
 * and readAt go through statxStatusOf, which asks statx for kStatxMask with kStatxFlags, so a walk
 * reading statx itself gets the same Status from fromStatx. largeFileItem and resourceValues take
 * a Status already read; their path-only overloads read it first, once, and give nothing when that
 * read fails.
 */
#include "Corvane/Files/LocalFileStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "Corvane/Files/LargeFileScanPolicy.h"
#include "Corvane/Files/PersonalPaths.h"
#include "Corvane/Platform/FileFlags.h"
#include "Corvane/Platform/PathUtilities.h"

namespace corvane::LocalFileStatus {

namespace {

// Seconds and nanoseconds are summed before the cast to Date's duration, so tv_sec 10 with tv_nsec
// 500000000 gives 10.5 seconds after the epoch.
Date dateOfStatxTimestamp(const struct statx_timestamp& stamp) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(stamp.tv_sec) +
                                                           std::chrono::nanoseconds(stamp.tv_nsec)));
}

std::optional<Status> statxStatusOf(int directoryFD, const char* name, const std::string& path) {
    struct statx sx {};
    // A failed statx gives nullopt and leaves its errno in place; no partial status is built.
    if (::statx(directoryFD, name, kStatxFlags, kStatxMask, &sx) != 0) return std::nullopt;
    return fromStatx(sx, path);
}

}  // namespace

std::optional<Status> fromStatx(const struct statx& sx, const std::string& path) {
    // Without STATX_TYPE the mode bits cannot be relied on, so no type flag could be set.
    if ((sx.stx_mask & STATX_TYPE) == 0) return std::nullopt;
    Status status;
    status.isDirectory = S_ISDIR(sx.stx_mode);
    status.isRegularFile = S_ISREG(sx.stx_mode);
    status.isSymbolicLink = S_ISLNK(sx.stx_mode);
    // makedev joins major and minor into the same form st_dev holds, so device and inode compare
    // with a stat result.
    status.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    status.inode = sx.stx_ino;
    status.size = static_cast<std::int64_t>(sx.stx_size);
    // stx_blocks counts 512-byte units whatever the file system's block size: 8 blocks give 4096
    // bytes.
    status.allocatedSize = static_cast<std::int64_t>(sx.stx_blocks) * 512;
    // Each date stays absent unless its mask bit came back, so a file system without birth time
    // leaves createdAt empty.
    if (sx.stx_mask & STATX_MTIME) status.modifiedAt = dateOfStatxTimestamp(sx.stx_mtime);
    if (sx.stx_mask & STATX_ATIME) status.accessedAt = dateOfStatxTimestamp(sx.stx_atime);
    if (sx.stx_mask & STATX_BTIME) status.createdAt = dateOfStatxTimestamp(sx.stx_btime);
    // Without the overlay, isDataless and hasHiddenFlag stay false.
    if (FileFlags::hasOverlay()) {
        const std::uint32_t flags = FileFlags::overlayFor(status.device, status.inode, path);
        status.isDataless = (flags & MacFileFlag::SF_DATALESS) != 0;
        status.hasHiddenFlag = (flags & MacFileFlag::UF_HIDDEN) != 0;
    }
    return status;
}

std::optional<Status> read(const std::string& path) {
    if (path.empty()) return std::nullopt;
    return statxStatusOf(AT_FDCWD, path.c_str(), path);
}

std::optional<Status> readAt(int directoryFD, const char* name, const std::string& path) {
    return statxStatusOf(directoryFD, name, path);
}

std::optional<LargeFileItem> largeFileItem(const std::string& path, const Status& status) {
    // Folders, links, special files and dataless placeholders give nothing; size and dates come
    // straight from the status.
    if (!status.isRegularFile || status.isDataless) return std::nullopt;
    return LargeFileItem{path, status.size, status.modifiedAt, status.createdAt, status.accessedAt};
}

std::optional<LargeFileItem> largeFileItem(const std::string& path) {
    const auto status = read(path);
    if (!status) return std::nullopt;
    return largeFileItem(path, *status);
}

ResourceValues resourceValues(const std::string& path, const Status& status, const CloudItemPredicate& isCloudItem) {
    ResourceValues values;
    values.isDirectory = status.isDirectory;
    values.contentType = UniformType::contentType(path, status.isDirectory);
    // Only a folder counts as a package, by its lowercased extension: a plain file named x.app is
    // not one.
    values.isPackage = status.isDirectory && LargeFileScanPolicy::managedPackageExtensions().count(
                                                 PersonalPaths::lowercasedExtension(path)) != 0;
    const std::string name = PathUtilities::lastPathComponent(path);
    // Either a dot name such as ".cache" or the UF_HIDDEN flag hides the entry.
    values.isHidden = (!name.empty() && name.front() == '.') || status.hasHiddenFlag;
    // An empty predicate reports nothing as an iCloud item.
    values.isCloudItem = isCloudItem ? isCloudItem(path) : false;
    return values;
}

std::optional<ResourceValues> resourceValues(const std::string& path, const CloudItemPredicate& isCloudItem) {
    const auto status = read(path);
    if (!status) return std::nullopt;
    return resourceValues(path, *status, isCloudItem);
}

}  // namespace corvane::LocalFileStatus
